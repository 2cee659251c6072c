// host_demo.cpp: the demo loop's host commands: "startdemos" fills the loop and starts it when
// no game runs, "demos" restarts it, "stopdemo" ends the demo that plays.
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "host/host_local.h"
#include "server/server.h"
#include "ui/menu.h"
#include "ui/ui.h"

// The loop belongs to the local player: a client's string command leaves it alone.
void Host_Startdemos_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    if (game_mode_on && installed_data == DATA_DEMO) {
        Menu_Main_f();
        return;
    }
    if (clstatic.state == CA_DEDICATED) {
        if (!sv.active)
            Cbuf_AddText("map start\n");
        return;
    }
    int count = Cmd_ArgCount() - 1;
    if (count > MAX_DEMOS) {
        Con_Printf("Max %i demos in demoloop\n", MAX_DEMOS);
        count = MAX_DEMOS;
    }
    Con_Printf("%i demo(s) in loop\n", count);
    // The loop is exactly the names given: no slot keeps a name of an earlier list.
    for (int i = 0; i < MAX_DEMOS; i++)
        COM_StrCopyN(clstatic.demos[i], i < count ? Cmd_Arg(i + 1) : "", MAX_DEMO_NAME - 1);
    if (!sv.active && clstatic.demo_index != -1 && !clstatic.demo_playing) {
        clstatic.demo_index = 0;
        CL_PlayNextDemo();
    } else {
        clstatic.demo_index = -1;
    }
}

void Host_Demos_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER || game_mode_on || clstatic.state == CA_DEDICATED)
        return;
    if (clstatic.demo_index == -1)
        clstatic.demo_index = 1;
    CL_Disconnect_f();
    CL_PlayNextDemo();
}

void Host_Stopdemo_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER || clstatic.state == CA_DEDICATED || !clstatic.demo_playing)
        return;
    CL_EndDemoPlayback();
    CL_DropConnection();
}
