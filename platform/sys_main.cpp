// sys_main.cpp: fatal errors, the normal exit, dedicated-console output, the message pump and
// the memory status. The entry point and main loop are in sys_entry.cpp.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/console.h"
#include "host/host.h"
#include "core/sys.h"
#include "platform/sys_bridge.h"
#include "platform/sys_local.h"
#include "platform/sys_video.h"
#include "render/render.h"
#include "render/vid.h"
#include "sound/sound.h"

//==== State ===================================================================================

int sys_dedicated;
int vid_app_active;
int vid_app_minimized;
int vid_skip_swap;

void (*sys_error_hook)(const char *message);

static int sys_error_entered;       // a second entry (from inside the shutdown) skips it
static int sys_error_shut_down;
static int sys_error_box_shown;     // a later error box says it is the second

//==== Helpers =================================================================================

static void Sys_WriteDedicated(const char *text) {
    Sys_ConsoleWrite(text, (int)strlen(text));
}

// Waits for Enter on a terminal so that the operator can read the error; never when input
// is a pipe or a file, where nobody would press it.
static void Sys_WaitForEnter(void) {
    if (!Sys_ConsoleIsTerminal())
        return;
    sys_return_on_enter = 1;
    double start = Sys_Seconds();
    while (!Sys_ReadConsoleLine() && Sys_Seconds() - start < 60.0)
        Sys_Nap();
}

//==== Entry points ============================================================================

void Sys_Error(const char *format, ...) {
    char    text[4096];
    char    line[4096];
    VID_ReleaseLockState();
    va_list args;
    va_start(args, format);
    COM_FormatV("Sys_Error", text, sizeof(text) - 1, format, args);
    va_end(args);
    COM_Format("Sys_Error", line, sizeof(line) - 1, "ERROR: %s\n", text);

    if (sys_error_hook)
        sys_error_hook(text);

    fputs(line, stderr);
    fflush(stderr);
    if (sys_dedicated) {
        const char *stars = "***********************************\n";
        Sys_WriteDedicated("\n");
        Sys_WriteDedicated(stars);
        Sys_WriteDedicated(line);
        Sys_WriteDedicated("Press Enter to exit\n");
        Sys_WriteDedicated(stars);
        Sys_WaitForEnter();
    } else {
        int show_box = !COM_CheckParm("-nomsgbox");
        // Drawing is blocked before the print: an error raised inside the screen update must
        // not run it again through the console.
        vid.block_drawing = 1;
        Con_DPrintf("\n%s", line);
        S_ClearBuffer();
        // The box waits for the player, so the mouse must be free and nothing drawn meanwhile.
        if (!sys_error_box_shown) {
            sys_error_box_shown = 1;
            VID_ReleaseInput();
            if (show_box)
                Sys_ShowErrorBox("Vorth Error", text);
        } else if (show_box) {
            Sys_ShowErrorBox("Double Vorth Error", text);
        }
        vid.block_drawing = 0;
    }

    if (!sys_error_entered) {
        sys_error_entered = 1;
        if (!sys_error_shut_down) {
            sys_error_shut_down = 1;
            Host_ShutdownEngine();
        }
    }
    // Also from an error inside the shutdown: the thread must not outlive the console.
    Sys_ShutdownHostBridge();
    exit(1);
}

void Sys_Exit(void) {
    VID_ReleaseLockState();
    Host_ShutdownEngine();
    Sys_ShutdownHostBridge();
    fflush(stdout);
    exit(0);
}

void Sys_Printf(const char *format, ...) {
    if (!sys_dedicated)
        return;
    char    text[4096];
    va_list args;
    va_start(args, format);
    COM_FormatV("Sys_Printf", text, sizeof(text) - 1, format, args);
    va_end(args);
    Sys_WriteDedicated(text);
}

void Sys_PrintText(const char *text) {
    if (sys_dedicated)
        Sys_WriteDedicated(text);
}

// The window procedure runs inside this call; a quit request from the session (a signal, the
// desktop logging out) ends the program as the quit command does.
void Sys_PumpMessages(void) {
    if (Sys_DispatchVideoEvents())
        Sys_Exit();
}

void Sys_WaitForInput(int milliseconds) {
    if (Sys_HasWindow()) {
        Sys_WaitVideoEvent(milliseconds);
        return;
    }
    for (int i = 0; i < milliseconds; i++)
        Sys_Nap();
}

void Sys_MemoryStatus(double *available, double *total) {
    long page = sysconf(_SC_PAGESIZE);
    long free_pages = sysconf(_SC_AVPHYS_PAGES);
    long all_pages = sysconf(_SC_PHYS_PAGES);
    *available = page > 0 && free_pages > 0 ? (double)page * (double)free_pages : 0.0;
    *total = page > 0 && all_pages > 0 ? (double)page * (double)all_pages : 0.0;
}

int Sys_ChooseMemorySize(double available, double total) {
    const char *heapsize = COM_ParmValue("-heapsize");
    if (heapsize) {
        // KB from the command line, computed wide: a huge value must not wrap into a small
        // or negative block; the host's minimum check catches what is too small.
        long long kb = COM_ParseInt(heapsize);
        long long bytes = kb * 1024;
        if (bytes < 0)
            bytes = 0;
        if (bytes > 0x7ff00000)
            bytes = 0x7ff00000;
        return (int)bytes;
    }
    double size = available;
    if (size < 0xC00000)
        size = 0xC00000;
    if (size < total / 2)
        size = total / 2;
    if (size > 0x2000000)
        size = 0x2000000;
    return (int)size;
}

volatile int sys_touch_sum;

void Sys_TouchMemory(const void *base, int size) {
    const int *words = (const int *)base;
    int        count = (size - 0x10000) / 4;    // words that have a partner 64 KB further on
    unsigned   sum = 0;
    for (int pass = 0; pass < 4; pass++)
        for (int i = 0; i < count; i++)
            sum += (unsigned)words[i] + (unsigned)words[i + 0x10000 / 4];
    sys_touch_sum = (int)sum;
}
