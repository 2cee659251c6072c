// sys_entry.cpp: the program's entry point: the argument vector, the memory block, the clock
// and the host, then the main loop that hands each elapsed time to the host.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "client/client.h"
#include "host/host.h"
#include "core/mem.h"
#include "core/sys.h"
#include "platform/sys_bridge.h"
#include "platform/sys_local.h"
#include "render/render.h"
#include "sound/sound.h"

//==== Limits and state ========================================================================

static char        sys_cmdline[MAX_SYS_CMDLINE];
static const char *sys_argv[MAX_SYS_ARGV];
static char        sys_basedir[1024];

//==== Helpers =================================================================================

static void Sys_FindBaseDir(void) {
    if (!getcwd(sys_basedir, sizeof(sys_basedir)))
        Sys_Error("Couldn't determine current directory");
    size_t length = strlen(sys_basedir);
    // The length test keeps a root directory of "/" intact; any longer path loses its trailing
    // slash, so "/games/" becomes "/games".
    if (length > 1 && sys_basedir[length - 1] == '/')
        sys_basedir[length - 1] = 0;
}

// Each pass measures from the clock value of the pass before, so time spent waiting or running a
// frame is carried into the next elapsed time and none is dropped.
static void Sys_MainLoop(void) {
    double previous = Sys_Seconds();
    for (;;) {
        double now;
        if (sys_dedicated) {
            now = Sys_Seconds();
            // A dedicated host naps until a full tick has passed. With a tick rate of 0.05 and
            // 0.03 seconds gone, it keeps napping and rereads the clock after each nap.
            while (sys_ticrate.value > now - previous) {
                Sys_Nap();
                now = Sys_Seconds();
            }
        } else {
            // With nothing to show, the loop waits up to 50 ms for input and asks for the buffer
            // swap to be skipped. A merely inactive window waits 20 ms and still swaps.
            if ((cl.paused && !vid_app_active) || vid_app_minimized || vid.block_drawing) {
                Sys_WaitForInput(50);
                vid_skip_swap = 1;
            } else if (!vid_app_active) {
                Sys_WaitForInput(20);
            }
            now = Sys_Seconds();
        }
        Host_RunFrame((float)(now - previous));
        previous = now;
#ifdef KELVORTH_DIAGNOSTIC
        Z_CheckHeap();
        Hunk_Check();
#endif
    }
}

//==== Entry point =============================================================================

int main(int argc, char **argv) {
    double available, total;
    Sys_MemoryStatus(&available, &total);
    Sys_FindBaseDir();

    Sys_JoinArguments(argc, argv, sys_cmdline, MAX_SYS_CMDLINE);
    int count = Sys_SplitCommandLine(sys_cmdline, sys_argv);
    // This has to come before the checks for -dedicated here and -heapsize in
    // Sys_ChooseMemorySize, which look up the arguments. The words were split in place, so they
    // point into the static sys_cmdline.
    COM_SetupArgs(count, sys_argv);
    sys_dedicated = COM_CheckParm("-dedicated") != 0;

    hostparms_t parms = {};
    parms.basedir = sys_basedir;
    parms.cachedir = nullptr;
    parms.argc = com_arg_count;
    parms.argv = com_arg_vector;
    parms.memsize = Sys_ChooseMemorySize(available, total);
    // At least one byte is requested because malloc may return null for a size of zero, which
    // would look like a failed allocation.
    parms.membase = malloc(parms.memsize > 0 ? (size_t)parms.memsize : 1);
    if (!parms.membase)
        Sys_Error("Not enough memory free; check disk space\n");
    Sys_TouchMemory(parms.membase, parms.memsize);
    if (sys_dedicated)
        Sys_InitHostBridgeFromArgs();

    Sys_Startup();
    // Sound starts blocked; the window's first activation lets it play.
    S_DeviceBlock();

    Sys_Printf("Host_Init\n");
    Host_Init(&parms);
    Sys_MainLoop();
    return 0;
}
