// cl_pending.cpp: entry points of the client whose work belongs to its parts not built yet:
// input commands and moves, temporary entities and beams, entity relinking, the damage
// feedback of the view, and demos. Each is called where the client needs it, so filling it in
// changes no caller.
#include <string.h>

#include "client/client.h"
#include "core/msg.h"
#include "net/protocol.h"

//==== Input buttons and movement commands =====================================================

// TODO: the button commands and "impulse" with the movement commands.
void CL_RegisterInputCommands(void) {}

// TODO: the command from the buttons; until then the player stands still.
void CL_BuildMove(movecmd_t *cmd) {
    memset(cmd, 0, sizeof(*cmd));
}

// TODO: the clc_move message with the movement commands.
void CL_SendMove(movecmd_t *cmd) {}

//==== Temporary entities and beams ============================================================

// TODO: the seven impact and explosion sounds with the temporary entities.
void CL_InitTempEntities(void) {}

// TODO: effects, lights, sounds and beams with the temporary entities; until then the payload
// is read and dropped, so the services after it still parse.
void CL_ParseTEnt(void) {
    net_tent_t tent;
    NET_ReadTempEntity(&tent);
}

// TODO: the beam segments with the temporary entities.
void CL_UpdateBeams(void) {}

//==== Entity relinking and view effects =======================================================

// TODO: interpolation, effects and the visible list with the entity relinking.
void CL_RelinkEntities(void) {}

// TODO: the damage kick and colour shift with the view effects; until then the payload
// (armour byte, blood byte, source position) is read and dropped.
void V_DamageFeedback(void) {
    NET_ReadByte();
    NET_ReadByte();
    for (int i = 0; i < 3; i++)
        NET_ReadCoord();
}

//==== Demos ===================================================================================

// TODO: recording and playback with the demos. No demo can start until then, so the
// commands do nothing and the branches of CL_GetMessage are never taken with a file.
void CL_Record_f(void) {}
void CL_Stop_f(void) {}
void CL_PlayDemo_f(void) {}
void CL_TimeDemo_f(void) {}

void CL_EndDemoPlayback(void) {
    if (!clstatic.demo_playing)
        return;
    clstatic.demo_playing = 0;
    clstatic.state = CA_DISCONNECTED;
    clstatic.demo_paused = 0;
}

int CL_GetDemoMessage(void) {
    return 0;
}

int CL_DemoWriteMessage(void) {
    return 1;
}
