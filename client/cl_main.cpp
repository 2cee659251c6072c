// cl_main.cpp: the client's state records, its start-up and variables, and the dropping of
// its connection.
#include "client/client.h"

//==== State ===================================================================================

clstatic_t clstatic;
clstate_t  cl;

cvar_t cl_name = {"_cl_name", "player", 1};
cvar_t cl_color = {"_cl_color", "0", 1};

//==== Entry points ============================================================================

void CL_Init(void) {
    SZ_Create(&clstatic.message, CL_MESSAGE_SIZE);
    clstatic.message.name = "CL_Init";
    // TODO: the input commands, the temp-entity sounds, the movement and mouse variables and
    // the client's commands arrive with the client's connection and input.
    Cvar_RegisterVariable(&cl_name);
    Cvar_RegisterVariable(&cl_color);
}

void CL_DropConnection(void) {
    if (clstatic.state != CA_CONNECTED)
        return;
    clstatic.state = CA_DISCONNECTED;
    clstatic.signon = 0;
    clstatic.demoplayback = 0;
    cl.paused = 0;
}
