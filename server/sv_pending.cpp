// sv_pending.cpp: entry points of the server frame whose work belongs to parts not built yet.
// Each one is called where the frame and the spawn need it, so filling it in changes no caller.
#include "server/server.h"

// TODO: the server side of client input (messages, movement commands, pings).
void SV_ProcessClients(void) {}

// TODO: the ideal pitch from the ground ahead, with the client input.
void SV_ComputeIdealPitch(struct edict_s *) {}
