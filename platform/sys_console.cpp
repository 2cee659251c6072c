// sys_console.cpp: the dedicated server's text console on standard input and output. Input is
// polled without blocking; at the end of standard input only what a host program types through
// the console bridge (sys_bridge.cpp) still arrives.
#include <poll.h>
#include <unistd.h>

#include "core/sys.h"
#include "platform/sys_bridge.h"

//==== State ===================================================================================

static char sys_console_line[MAX_SYS_CONSOLE];
static int  sys_console_pos;
static int  sys_console_closed;     // standard input ended or failed
int         sys_return_on_enter;    // Sys_Error is waiting: an empty line ends the wait

//==== Helpers =================================================================================

// One byte of a descriptor if one is waiting: 1 read, 0 none, -1 closed.
static int Sys_ReadyByte(int descriptor, char *out) {
    struct pollfd input = {descriptor, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0)
        return 0;
    if (!(input.revents & (POLLIN | POLLHUP)))
        return input.revents ? -1 : 0;
    ssize_t got = read(descriptor, out, 1);
    if (got == 1)
        return 1;
    return got == 0 ? -1 : 0;
}

// One byte of console input if one is waiting, from standard input or else from the bridge:
// 1 read, 0 none.
static int Sys_ConsoleByte(char *out) {
    if (!sys_console_closed) {
        int got = Sys_ReadyByte(STDIN_FILENO, out);
        if (got > 0)
            return 1;
        if (got < 0)
            sys_console_closed = 1;
    }
    int typed = Sys_BridgeInputDescriptor();
    return typed != -1 && Sys_ReadyByte(typed, out) > 0;
}

//==== Entry points ============================================================================

char *Sys_ReadConsoleLine(void) {
    if (!sys_dedicated)
        return nullptr;

    char c;
    for (;;) {
        if (!Sys_ConsoleByte(&c))
            return nullptr;

        if (c == '\n' || c == '\r') {
            if (sys_console_pos) {
                sys_console_line[sys_console_pos] = 0;
                sys_console_pos = 0;
                return sys_console_line;
            }
            if (sys_return_on_enter) {
                sys_console_line[0] = '\r';
                sys_console_line[1] = 0;
                return sys_console_line;
            }
            continue;
        }
        if (c == 8 || c == 127) {
            if (sys_console_pos)
                sys_console_pos--;
            continue;
        }
        if ((signed char)c < 32)
            continue;
        // A line longer than the buffer wraps onto its start; the terminator still fits,
        // since the position never passes the last byte.
        sys_console_line[sys_console_pos] = c;
        sys_console_pos = (sys_console_pos + 1) % MAX_SYS_CONSOLE;
    }
}

int Sys_ConsoleIsTerminal(void) {
    return isatty(STDIN_FILENO);
}

void Sys_ConsoleWrite(const char *text, int length) {
    Sys_BridgeScreenWrite(text, length);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, (size_t)length);
        if (written <= 0)
            return;
        text += written;
        length -= (int)written;
    }
}
