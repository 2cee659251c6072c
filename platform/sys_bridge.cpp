// sys_bridge.cpp: the console bridge for a host program: the thread that serves requests on the
// shared block, the dedicated console's screen that those requests read and resize, and the
// pipe that carries typed text to the console's input. The engine's main thread takes part
// only through the console (sys_console.cpp writes the screen and reads the pipe).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/console.h"
#include "platform/sys_bridge.h"

//==== Limits and local types ==================================================================

#define SYS_BRIDGE_HEAD     4       // the request code
#define SYS_TAB_WIDTH       8

// The console's screen as a console window keeps it: a grid of characters written at a
// cursor, scrolled up when the cursor passes the last line.
typedef struct {
    char cells[SYS_SCREEN_MAX_LINES][SYS_SCREEN_MAX_COLUMNS];
    int  width;                     // columns in use
    int  height;                    // lines in use
    int  cursor_x, cursor_y;
} sys_screen_t;

typedef struct {
    int       file;                 // the host program's descriptors
    int       parent;
    int       child;
    int       done;                 // eventfd: the thread ends
    int       input[2];             // typed text: read by the console, written by the thread
    pthread_t thread;
    int       running;              // the thread was started and not yet joined
} sys_bridge_t;

//==== State ===================================================================================

// The screen is the one thing the two threads share; the lock stands for the serialisation a
// system console gives its calls.
static sys_screen_t    sys_screen;
static pthread_mutex_t sys_screen_lock = PTHREAD_MUTEX_INITIALIZER;
static sys_bridge_t    sys_bridge = {0, 0, 0, -1, {-1, -1}, {}, 0};

//==== Screen ==================================================================================

static void Sys_ScreenClearLine(int line, int from) {
    memset(sys_screen.cells[line] + from, ' ', (size_t)(SYS_SCREEN_MAX_COLUMNS - from));
}

static void Sys_ScreenNewLine(void) {
    sys_screen.cursor_x = 0;
    if (++sys_screen.cursor_y < sys_screen.height)
        return;
    memmove(sys_screen.cells[0], sys_screen.cells[1],
            (size_t)(sys_screen.height - 1) * SYS_SCREEN_MAX_COLUMNS);
    Sys_ScreenClearLine(sys_screen.height - 1, 0);
    sys_screen.cursor_y = sys_screen.height - 1;
}

static void Sys_ScreenPut(char c) {
    switch (c) {
    case '\n':
        Sys_ScreenNewLine();
        return;
    case '\r':
        sys_screen.cursor_x = 0;
        return;
    case '\b':
        if (sys_screen.cursor_x > 0)
            sys_screen.cursor_x--;
        return;
    case '\t':
        do
            Sys_ScreenPut(' ');
        while (sys_screen.cursor_x % SYS_TAB_WIDTH);
        return;
    default:
        break;
    }
    if ((unsigned char)c < 32)
        return;
    sys_screen.cells[sys_screen.cursor_y][sys_screen.cursor_x] = c;
    if (++sys_screen.cursor_x >= sys_screen.width)
        Sys_ScreenNewLine();
}

// The top left of the old screen stays; what the new size uncovers is blank.
static void Sys_ScreenResize(int width, int height) {
    for (int line = 0; line < SYS_SCREEN_MAX_LINES; line++)
        Sys_ScreenClearLine(line, line < height ? width : 0);
    sys_screen.width = width;
    sys_screen.height = height;
    if (sys_screen.cursor_x >= width)
        sys_screen.cursor_x = width - 1;
    if (sys_screen.cursor_y >= height)
        sys_screen.cursor_y = height - 1;
}

static void Sys_ScreenReset(void) {
    pthread_mutex_lock(&sys_screen_lock);
    for (int line = 0; line < SYS_SCREEN_MAX_LINES; line++)
        Sys_ScreenClearLine(line, 0);
    sys_screen.cursor_x = sys_screen.cursor_y = 0;
    sys_screen.width = SYS_SCREEN_COLUMNS;
    sys_screen.height = SYS_SCREEN_START_LINES;
    pthread_mutex_unlock(&sys_screen_lock);
}

// The terminal's size when the output is one, else the grid.
static void Sys_ScreenLargest(int *width, int *height) {
    *width = SYS_SCREEN_MAX_COLUMNS;
    *height = SYS_SCREEN_MAX_LINES;
    struct winsize size;
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return;
    if (size.ws_col > 0 && size.ws_col < *width)
        *width = size.ws_col;
    if (size.ws_row > 0 && size.ws_row < *height)
        *height = size.ws_row;
}

//==== Console helpers =========================================================================

int Sys_ConsoleTypeText(char *text, const char *end) {
    for (char *c = text; c < end && *c; c++) {
        if (*c == '\n')
            *c = '\r';
        // The write end does not block: a console that reads nothing makes the typing fail
        // instead of holding the thread, which shutdown must be able to end.
        if (write(sys_bridge.input[1], c, 1) != 1)
            return 0;
    }
    return 1;
}

int Sys_ConsoleReadLines(char *dest, size_t room, int first, int last) {
    pthread_mutex_lock(&sys_screen_lock);
    int result = 0;
    if (first >= 0 && first <= last && first < sys_screen.height) {
        // Counted wide: the line numbers come from the host program.
        long long wanted = ((long long)last - first + 1) * SYS_SCREEN_COLUMNS;
        long long there = (long long)(sys_screen.height - first) * sys_screen.width;
        long long count = wanted < there ? wanted : there;
        if ((unsigned long long)count < room) {
            for (long long i = 0; i < count; i++) {
                long long cell = (long long)first * sys_screen.width + i;
                dest[i] = sys_screen.cells[cell / sys_screen.width][cell % sys_screen.width];
            }
            dest[count] = 0;
            result = 1;
        }
    }
    pthread_mutex_unlock(&sys_screen_lock);
    return result;
}

int Sys_ConsoleGetHeight(int *out) {
    pthread_mutex_lock(&sys_screen_lock);
    *out = sys_screen.height;
    pthread_mutex_unlock(&sys_screen_lock);
    return 1;
}

int Sys_ConsoleSetSize(int width, int height) {
    int largest_width, largest_height;
    Sys_ScreenLargest(&largest_width, &largest_height);
    if (width > largest_width)
        width = largest_width;
    if (height > largest_height)
        height = largest_height;
    if (width < 1 || height < 1)
        return 0;
    pthread_mutex_lock(&sys_screen_lock);
    Sys_ScreenResize(width, height);
    pthread_mutex_unlock(&sys_screen_lock);
    return 1;
}

int Sys_ConsoleSetHeight(int lines) {
    return Sys_ConsoleSetSize(SYS_SCREEN_COLUMNS, lines);
}

//==== The bridge thread =======================================================================

static int32_t Sys_BlockInt(const byte *at) {
    uint32_t word = 0;
    for (int i = 0; i < 4; i++)
        word |= (uint32_t)at[i] << (8 * i);
    return (int32_t)word;
}

static void Sys_BlockPutInt(byte *at, int32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = (byte)((uint32_t)value >> (8 * i));
}

// One request against the screen. Every field is looked for inside the block: a request whose
// fields do not fit fails, and text ends at the block's end if no terminator comes first.
static void Sys_BridgeServe(byte *block, size_t size) {
    int32_t code = Sys_BlockInt(block);
    int     result = 0;
    int     height = 0;
    switch (code) {
    case SYS_BRIDGE_TYPE_TEXT:
        result = Sys_ConsoleTypeText((char *)block + 4, (const char *)block + size);
        break;
    case SYS_BRIDGE_READ_LINES:
        if (size >= 12)
            result = Sys_ConsoleReadLines((char *)block + 4, size - 4, Sys_BlockInt(block + 4),
                                          Sys_BlockInt(block + 8));
        break;
    case SYS_BRIDGE_GET_HEIGHT:
        if (size >= 8 && (result = Sys_ConsoleGetHeight(&height)) != 0)
            Sys_BlockPutInt(block + 4, height);
        break;
    case SYS_BRIDGE_SET_HEIGHT:
        if (size >= 8)
            result = Sys_ConsoleSetHeight(Sys_BlockInt(block + 4));
        break;
    default:
        return;                     // unknown: the code stays
    }
    Sys_BlockPutInt(block, result);
}

// The thread's own report goes straight to the console: the engine's printing is the main
// thread's alone.
static void Sys_BridgeReport(const char *text) {
    ssize_t written = write(STDOUT_FILENO, text, strlen(text));
    (void)written;
}

// Maps the block for this request only, so a block the host program has grown is seen whole.
static int Sys_BridgeMapAndServe(void) {
    struct stat info;
    if (fstat(sys_bridge.file, &info) != 0 || info.st_size < SYS_BRIDGE_HEAD)
        return 0;
    size_t size = (size_t)info.st_size;
    void  *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, sys_bridge.file, 0);
    if (view == MAP_FAILED)
        return 0;
    Sys_BridgeServe((byte *)view, size);
    munmap(view, size);
    return 1;
}

static void Sys_BridgeSignal(int descriptor) {
    uint64_t one = 1;
    ssize_t  written = write(descriptor, &one, sizeof(one));
    (void)written;                  // a host that went away is not waiting for it
}

// A request placed before shutdown is still served: the parent event is looked at first.
static void *Sys_HostBridgeThread(void *arg) {
    // Signals belong to the main thread; a host that closed its end of a pipe makes the
    // signalling write fail instead of ending the process.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    for (;;) {
        struct pollfd waits[2] = {{sys_bridge.parent, POLLIN, 0}, {sys_bridge.done, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        if (waits[0].revents & POLLIN) {
            uint64_t signal;
            ssize_t  got = read(sys_bridge.parent, &signal, sizeof(signal));
            if (got == 0)
                return nullptr;     // the host program closed its end
            if (got < 0)
                continue;
            if (!Sys_BridgeMapAndServe()) {
                Sys_BridgeReport("Invalid hfileBuffer\n");
                return nullptr;
            }
            Sys_BridgeSignal(sys_bridge.child);
            continue;
        }
        if (waits[0].revents)
            return nullptr;         // hung up or no longer a descriptor
        if (waits[1].revents)
            return nullptr;
    }
}

//==== Entry points ============================================================================

static void Sys_BridgeCloseDescriptors(void) {
    if (sys_bridge.done != -1)
        close(sys_bridge.done);
    for (int &end : sys_bridge.input) {
        if (end != -1)
            close(end);
        end = -1;
    }
    sys_bridge.done = -1;
}

void Sys_InitHostBridge(int file, int parent, int child) {
    if (!file || !parent || !child || sys_bridge.running)
        return;
    const int given[] = {file, parent, child};
    for (int descriptor : given) {
        if (fcntl(descriptor, F_GETFD) == -1) {
            Con_SafePrintf("Sys_InitHostBridge: descriptor %d is not open\n", descriptor);
            return;
        }
    }
    sys_bridge.file = file;
    sys_bridge.parent = parent;
    sys_bridge.child = child;

    sys_bridge.done = eventfd(0, EFD_CLOEXEC);
    if (sys_bridge.done == -1 || pipe2(sys_bridge.input, O_CLOEXEC) != 0) {
        Sys_BridgeCloseDescriptors();
        Con_SafePrintf("Couldn't create heventDone\n");
        return;
    }
    fcntl(sys_bridge.input[1], F_SETFL, O_NONBLOCK);
    Sys_ScreenReset();
    Sys_ConsoleSetSize(SYS_SCREEN_COLUMNS, SYS_SCREEN_START_LINES);

    if (pthread_create(&sys_bridge.thread, nullptr, Sys_HostBridgeThread, nullptr) != 0) {
        Sys_BridgeCloseDescriptors();
        Con_SafePrintf("Couldn't create VHOST thread\n");
        return;
    }
    sys_bridge.running = 1;
}

static int Sys_BridgeArgument(const char *name) {
    const char *value = COM_ParmValue(name);
    return value ? COM_ParseInt(value) : 0;
}

void Sys_InitHostBridgeFromArgs(void) {
    Sys_InitHostBridge(Sys_BridgeArgument("-HFILE"), Sys_BridgeArgument("-HPARENT"),
                       Sys_BridgeArgument("-HCHILD"));
}

void Sys_ShutdownHostBridge(void) {
    if (!sys_bridge.running)
        return;
    Sys_BridgeSignal(sys_bridge.done);
    pthread_join(sys_bridge.thread, nullptr);
    sys_bridge.running = 0;
    Sys_BridgeCloseDescriptors();
}

int Sys_BridgeInputDescriptor(void) {
    return sys_bridge.running ? sys_bridge.input[0] : -1;
}

void Sys_BridgeScreenWrite(const char *text, int length) {
    if (!sys_bridge.running)
        return;
    pthread_mutex_lock(&sys_screen_lock);
    for (int i = 0; i < length; i++)
        Sys_ScreenPut(text[i]);
    pthread_mutex_unlock(&sys_screen_lock);
}
