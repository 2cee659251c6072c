// sys_bridge_test.cpp: the console bridge in this process: this test plays the host program
// with a memory file and two eventfds, places requests and waits for the bridge's answer on
// the child event (bounded, never slept for). Covers the request codes and their results, the
// screen's lines, wrapping and scrolling, the height limit of a terminal, fields and text kept
// inside the block, typed text reaching the console input, and the thread's end.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "core/sys.h"
#include "platform/sys_bridge.h"
#include "tests/support/test_support.h"

namespace {

#define GUARD_MS 20000

// Standard output goes to a file for the test's length: the screen is fed from what the
// console writes there, and the thread's own report lands there too.
struct captured_output_t {
    int         saved = -1;
    std::string path;
    captured_output_t() {
        path = Test_TempDir() + "/stdout.txt";
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        saved = dup(STDOUT_FILENO);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    std::string Text(void) const {
        std::string text;
        FILE       *file = fopen(path.c_str(), "rb");
        char        chunk[4096];
        size_t      got;
        while (file && (got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            text.append(chunk, got);
        if (file)
            fclose(file);
        return text;
    }
    ~captured_output_t() {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

// The host program's side: the block, the two events, and the bridge started on them.
struct host_side_t {
    int            block_fd = -1, parent = -1, child = -1;
    unsigned char *block = nullptr;
    size_t         size = 0;

    explicit host_side_t(size_t block_size) : size(block_size) {
        block_fd = memfd_create("bridge_test", MFD_CLOEXEC);
        parent = eventfd(0, EFD_CLOEXEC);
        child = eventfd(0, EFD_CLOEXEC);
        EXPECT_EQ(ftruncate(block_fd, (off_t)size), 0);
        if (size) {
            void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block_fd, 0);
            EXPECT_NE(view, MAP_FAILED);
            block = (unsigned char *)view;
        }
        sys_dedicated = 1;
        Sys_InitHostBridge(block_fd, parent, child);
    }
    ~host_side_t() {
        Sys_ShutdownHostBridge();
        if (block)
            munmap(block, size);
        close(block_fd);
        close(parent);
        close(child);
        sys_dedicated = 0;
    }

    void PutInt(size_t at, int32_t value) {
        memcpy(block + at, &value, 4);          // this machine is little-endian, as the block
    }
    int32_t Int(size_t at) const {
        int32_t value;
        memcpy(&value, block + at, 4);
        return value;
    }
    std::string Text(size_t at) const {
        return std::string((const char *)block + at, strnlen((const char *)block + at, size - at));
    }

    // Signals the request and waits for the child event; false when none came.
    bool Serve(void) {
        uint64_t one = 1;
        if (write(parent, &one, 8) != 8)
            return false;
        pollfd wait = {child, POLLIN, 0};
        if (poll(&wait, 1, GUARD_MS) != 1)
            return false;
        uint64_t signal;
        return read(child, &signal, 8) == 8;
    }
    int Request(int code, int a = 0, int b = 0) {
        PutInt(0, code);
        if (size >= 8)
            PutInt(4, a);
        if (size >= 12)
            PutInt(8, b);
        EXPECT_TRUE(Serve());
        return Int(0);
    }
};

std::string Padded(const std::string &text) {
    size_t width = SYS_SCREEN_COLUMNS;
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

// Everything typed so far that the console has completed into lines.
std::string TypedLines(void) {
    std::string lines;
    for (char *line = Sys_ReadConsoleLine(); line; line = Sys_ReadConsoleLine())
        lines += std::string(line) + "|";
    return lines;
}

}  // namespace

TEST(SysBridge, ServesEveryRequestCode) {
    captured_output_t output;
    host_side_t       host(4096);
    ASSERT_NE(Sys_BridgeInputDescriptor(), -1);
    Sys_PrintText("hello\nworld\n");

    // Lines 0 and 1: 160 characters and a terminator, over what was there before.
    memset(host.block, 'x', host.size);
    EXPECT_EQ(host.Request(SYS_BRIDGE_READ_LINES, 0, 1), 1);
    EXPECT_EQ(host.Text(4), Padded("hello") + Padded("world"));

    EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 1);
    EXPECT_EQ(host.Int(4), SYS_SCREEN_START_LINES);

    // The output is a file, so the screen may grow to the grid.
    EXPECT_EQ(host.Request(SYS_BRIDGE_SET_HEIGHT, 50), 1);
    EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 1);
    EXPECT_EQ(host.Int(4), 50);
    EXPECT_EQ(host.Request(SYS_BRIDGE_SET_HEIGHT, 0), 0);
    EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 1);
    EXPECT_EQ(host.Int(4), 50);

    // An unknown code completes and stays.
    for (int code : {7, 0, 1, -3})
        EXPECT_EQ(host.Request(code, 99), code);

    // Typing: the line feed becomes a carriage return in the block itself, and the console
    // reads the line as if it had been typed on it.
    memset(host.block, 0, host.size);
    host.PutInt(0, SYS_BRIDGE_TYPE_TEXT);
    memcpy(host.block + 4, "status\nab\bc\n", 12);
    ASSERT_TRUE(host.Serve());
    EXPECT_EQ(host.Int(0), 1);
    EXPECT_EQ(host.Text(4), "status\rab\bc\r");
    EXPECT_EQ(TypedLines(), "status|ac|");
}

TEST(SysBridge, ReadsLinesOnlyInsideTheScreenAndTheBlock) {
    captured_output_t output;
    host_side_t       host(200);
    Sys_PrintText("first\nsecond\n");
    static const struct {
        const char *what;
        int         first, last, result;
        size_t      length;         // characters returned on success
    } cases[] = {
        {"one line", 1, 1, 1, 80},
        {"two lines fit in 196 bytes", 0, 1, 1, 160},
        {"three lines do not", 0, 2, 0, 0},
        {"the last line", 24, 24, 1, 80},
        {"past the end: as far as the screen goes", 24, 0x7fffffff, 1, 80},
        {"last before first", 2, 1, 0, 0},
        {"negative first", -1, 0, 0, 0},
        {"first below the screen", 25, 25, 0, 0},
        {"the widest span", (int)0x80000000, 0x7fffffff, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(host.block, 'x', host.size);
        EXPECT_EQ(host.Request(SYS_BRIDGE_READ_LINES, c.first, c.last), c.result);
        if (c.result)
            EXPECT_EQ(host.Text(4).size(), c.length);
        else
            EXPECT_EQ(host.block[4 + 160], 'x');    // nothing written past the fields
    }
    memset(host.block, 'x', host.size);
    EXPECT_EQ(host.Request(SYS_BRIDGE_READ_LINES, 1, 1), 1);
    EXPECT_EQ(host.Text(4), Padded("second"));
}

TEST(SysBridge, KeepsEveryFieldInsideASmallBlock) {
    captured_output_t output;
    {
        // Room for the code alone: the requests with fields fail, the text is empty.
        host_side_t host(4);
        EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 0);
        EXPECT_EQ(host.Request(SYS_BRIDGE_SET_HEIGHT), 0);
        EXPECT_EQ(host.Request(SYS_BRIDGE_READ_LINES), 0);
        EXPECT_EQ(host.Request(SYS_BRIDGE_TYPE_TEXT), 1);
        EXPECT_EQ(TypedLines(), "");
    }
    {
        // Text without a terminator ends at the block's end.
        host_side_t host(11);
        host.PutInt(0, SYS_BRIDGE_TYPE_TEXT);
        memcpy(host.block + 4, "abc\ndef", 7);
        ASSERT_TRUE(host.Serve());
        EXPECT_EQ(host.Int(0), 1);
        EXPECT_EQ(TypedLines(), "abc|");       // "def" waits for its Enter
        host.PutInt(0, SYS_BRIDGE_TYPE_TEXT);
        memcpy(host.block + 4, "\n\n\n\n\n\n\n", 7);
        ASSERT_TRUE(host.Serve());
        EXPECT_EQ(TypedLines(), "def|");
    }
}

TEST(SysBridge, WrapsLongLinesAndScrollsAtTheBottom) {
    captured_output_t output;
    host_side_t       host(8192);
    Sys_PrintText(std::string(100, 'a').c_str());
    Sys_PrintText("\tb\rc\n");
    EXPECT_EQ(host.Request(SYS_BRIDGE_READ_LINES, 0, 1), 1);
    std::string second = "c";
    second.append(19, 'a');
    second.append("    b");
    EXPECT_EQ(host.Text(4), std::string(80, 'a') + Padded(second));

    for (int i = 0; i < 30; i++)
        Sys_PrintText(("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(host.Request(SYS_BRIDGE_READ_LINES, 0, 24), 1);
    std::string screen = host.Text(4);
    EXPECT_EQ(screen.substr(0, 80), Padded("line 6"));
    EXPECT_EQ(screen.substr(23 * 80, 80), Padded("line 29"));
    EXPECT_EQ(screen.substr(24 * 80, 80), Padded(""));          // where the cursor waits
}

// A terminal of 40 lines allows no taller screen.
TEST(SysBridge, SetHeightStopsAtTheTerminalsSize) {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        GTEST_SKIP() << "this system offers no pseudo-terminals";
    struct winsize size = {};
    size.ws_row = 40;
    size.ws_col = 100;
    ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
    int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    int saved = dup(STDOUT_FILENO);
    dup2(screen, STDOUT_FILENO);
    {
        host_side_t host(64);
        EXPECT_EQ(host.Request(SYS_BRIDGE_SET_HEIGHT, 50), 1);
        EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 1);
        EXPECT_EQ(host.Int(4), 40);
        EXPECT_EQ(host.Request(SYS_BRIDGE_SET_HEIGHT, 30), 1);
        EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 1);
        EXPECT_EQ(host.Int(4), 30);
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(screen);
    close(terminal);
}

TEST(SysBridge, StartsOnlyWithThreeOpenDescriptors) {
    captured_output_t output;
    int               open_fd = eventfd(0, EFD_CLOEXEC);
    int               closed_fd = eventfd(0, EFD_CLOEXEC);
    close(closed_fd);
    static const struct {
        const char *what;
        int         file, parent, child;
    } cases[] = {
        {"no -HCHILD", 1, 1, 0},
        {"no -HFILE", 0, 1, 1},
        {"no -HPARENT", 1, 0, 1},
        {"a descriptor that is not open", 1, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto pick = [&](int which) { return which == 0 ? 0 : which == 1 ? open_fd : closed_fd; };
        Sys_InitHostBridge(pick(c.file), pick(c.parent), pick(c.child));
        EXPECT_EQ(Sys_BridgeInputDescriptor(), -1);
        Sys_ShutdownHostBridge();
    }
    close(open_fd);
}

TEST(SysBridge, CommandLineGivesTheDescriptors) {
    captured_output_t output;
    host_side_t       host(64);
    Sys_ShutdownHostBridge();
    std::string block = std::to_string(host.block_fd), parent = std::to_string(host.parent);
    std::string child = std::to_string(host.child);
    char        child_hex[16];
    snprintf(child_hex, sizeof(child_hex), "0x%x", host.child);
    static const struct {
        const char *what;
        bool        hex_child, drop_child, child_last;
        bool        starts;
    } cases[] = {
        {"decimal and hexadecimal", true, false, false, true},
        {"-HCHILD missing", false, true, false, false},
        {"-HCHILD last: 0", false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const char *argv[8] = {"", "-HFILE", block.c_str(), "-HPARENT", parent.c_str()};
        int         count = 5;
        if (!c.drop_child) {
            argv[count++] = "-HCHILD";
            if (!c.child_last)
                argv[count++] = c.hex_child ? child_hex : child.c_str();
        }
        COM_SetupArgs(count, argv);
        Sys_InitHostBridgeFromArgs();
        EXPECT_EQ(Sys_BridgeInputDescriptor() != -1, c.starts);
        if (c.starts) {
            EXPECT_EQ(host.Request(SYS_BRIDGE_GET_HEIGHT), 1);
        }
        Sys_ShutdownHostBridge();
    }
}

// A block that cannot be mapped ends the thread with its report; a request placed before the
// shutdown is still served, and the bridge starts again afterwards.
TEST(SysBridge, ThreadEndsOnAnEmptyBlockAndAtShutdown) {
    captured_output_t output;
    {
        host_side_t host(0);
        uint64_t    one = 1;
        ASSERT_EQ(write(host.parent, &one, 8), 8);
        Sys_ShutdownHostBridge();           // joins the thread, which has reported by now
        EXPECT_NE(output.Text().find("Invalid hfileBuffer\n"), std::string::npos);
        pollfd wait = {host.child, POLLIN, 0};
        EXPECT_EQ(poll(&wait, 1, 0), 0);    // never signalled
    }
    {
        host_side_t host(64);
        host.PutInt(0, SYS_BRIDGE_GET_HEIGHT);
        uint64_t one = 1;
        ASSERT_EQ(write(host.parent, &one, 8), 8);
        Sys_ShutdownHostBridge();
        pollfd wait = {host.child, POLLIN, 0};
        EXPECT_EQ(poll(&wait, 1, 0), 1);
        EXPECT_EQ(host.Int(0), 1);
        EXPECT_EQ(Sys_BridgeInputDescriptor(), -1);
    }
    host_side_t again(64);
    EXPECT_EQ(again.Request(SYS_BRIDGE_GET_HEIGHT), 1);
}
