// cl_main.cpp: the client's state records and the dropping of its connection.
#include "client/client.h"

//==== State ===================================================================================

clstatic_t clstatic;
clstate_t  cl;

//==== Entry points ============================================================================

void CL_DropConnection(void) {
    if (clstatic.state != CA_CONNECTED)
        return;
    clstatic.state = CA_DISCONNECTED;
    clstatic.signon = 0;
    clstatic.demoplayback = 0;
    cl.paused = 0;
}
