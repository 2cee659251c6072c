// host.h: the host: start-up in its fixed order, one frame of the whole program, server
// shutdown, level memory, engine shutdown and "config.cfg". What the floors below read of it
// (clocks, settings, error exits) is in core/host_state.h.
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "core/host_state.h"

#define HOST_MIN_MEMORY        0x550000   // with the standard item set
#define HOST_MIN_MEMORY_PACK   0x650000   // with a mission-pack switch

extern int         host_level_mark;
extern int         host_recovery_set;     // a frame's recovery point exists

extern cvar_t host_speeds, host_sleep, host_maxfps, sys_ticrate, serverprofile, fraglimit,
    timelimit, samelevel, noexit, pausable, temp1;

void Host_Init(hostparms_t *parms);
void Host_RegisterCommands(void);
// Client slots from "-dedicated" and "-listen": the slot count, the "clients" block on the
// low hunk and `deathmatch`.
void Host_ParseClientSlots(void);
void Host_RunFrame(float time);
void Host_ShutdownEngine(void);
void Host_WriteConfig(void);
// "quit": the quit page while a game or a menu has the keys; from the console or on a
// dedicated server the program ends.
void Host_Quit_f(void);
void Host_Sleep(double time);
// Returns whether a frame runs for this elapsed time (the cap, slowmo and the clamps).
int  Host_AdvanceClock(float time);
