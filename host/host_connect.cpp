// host_connect.cpp: the host commands that connect the local client to a server and make it
// sign on again; the connection itself is the client's (client/cl_main.cpp).
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "host/host_local.h"
#include "render/render.h"

//==== Console commands ========================================================================

void Host_Connect_f(void) {
    clstatic.demo_index = -1;
    if (clstatic.demo_playing) {
        CL_EndDemoPlayback();
        CL_DropConnection();
    }
    char host[64];
    COM_StrCopyN(host, Cmd_Arg(1), (int)sizeof(host) - 1);
    CL_EstablishConnection(host);
    Host_Reconnect_f();
}

// Also what a server stuffs into its clients when it changes level.
void Host_Reconnect_f(void) {
    SCR_BeginLoading();
    clstatic.signon = 0;
}
