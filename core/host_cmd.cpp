// host_cmd.cpp: the host's console commands. They are registered in their fixed order as
// each one's work becomes possible; the rest arrive with the server and client.
#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/sys.h"
#include "render/model.h"
#include "ui/keys.h"

//==== Commands ================================================================================

static void Host_Quit_f(void) {
    if (key_dest != KEYDEST_CONSOLE && !sys_dedicated) {
        // TODO: open the quit menu once menus exist; a client cannot run before them.
        return;
    }
    CL_DropConnection();
    Host_ShutdownServer();
    Sys_Exit();
}

//==== Registration ============================================================================

void Host_RegisterCommands(void) {
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("mcache", Mod_PrintCache_f);
}
