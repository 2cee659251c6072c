// sys_main_test.cpp: the size of the memory block and the dedicated console's line input.
#include <unistd.h>

#include <string>

#include "core/common.h"
#include "core/sys.h"
#include "tests/support/test_support.h"

namespace {

// Checks two start-up services: choosing the memory block's size from the machine's memory and the
// arguments, and collecting typed lines from standard input. The size cases install a fresh
// argument list before each call. The console case puts a pipe in place of descriptor 0, so it can
// feed input in pieces and then end it.
const double MB = 1024.0 * 1024.0;

void SetArgs(std::initializer_list<const char *> args) {
    // Static, so the pointers stay valid after this returns, when the size is chosen from them.
    static const char *argv[16];
    int                count = 0;
    argv[count++] = "";
    for (const char *arg : args)
        argv[count++] = arg;
    COM_SetupArgs(count, argv);
}

}  // namespace

TEST(SysMain, ChoosesTheMemoryBlockSize) {
    // Half of 64 MB is 32, more than the 8 available; half of 16 is 8, raised to 12. With
    // -heapsize, 20000 * 1024 gives 20480000. A size of -1 marks a case with no exact value
    // expected.
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        double                             available, total;
        int                                size;
    } cases[] = {
        {"half the total wins", {}, 8 * MB, 64 * MB, 32 * 1024 * 1024},
        {"at least 12 MB", {}, 8 * MB, 16 * MB, 12 * 1024 * 1024},
        {"at most 32 MB", {}, 900 * MB, 1000 * MB, 32 * 1024 * 1024},
        {"-heapsize in KB", {"-heapsize", "20000"}, 8 * MB, 64 * MB, 20480000},
        {"-heapsize last is ignored", {"-heapsize"}, 8 * MB, 16 * MB, 12 * 1024 * 1024},
        {"negative -heapsize", {"-heapsize", "-5"}, 8 * MB, 16 * MB, 0},
        {"-heapsize beyond an int", {"-heapsize", "99999999999"}, 8 * MB, 16 * MB, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetArgs(c.args);
        int size = Sys_ChooseMemorySize(c.available, c.total);
        if (c.size >= 0)
            EXPECT_EQ(size, c.size);
        else
            EXPECT_GE(size, 0);     // wraps as an int; the block size is still not negative
    }
}

TEST(SysMain, ReadsConsoleLinesWithBackspaceAndKeepsPartialLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(0);
    dup2(fds[0], 0);
    sys_dedicated = 1;

    const char *input = "abc\bd\n\nxy";
    // Ten bytes are the nine characters and the literal's terminating zero, which must leave no
    // trace in "xyz" below.
    ASSERT_EQ(write(fds[1], input, 10), 10);
    char *line = Sys_ReadConsoleLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "abd");
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);      // the empty line yields nothing
    ASSERT_EQ(write(fds[1], "z\n", 2), 2);
    line = Sys_ReadConsoleLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "xyz");

    // At the end of input the console goes quiet instead of failing.
    close(fds[1]);
    // With the pipe's only write end closed, reads meet the end of input; the second call shows
    // that the quiet lasts.
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);

    sys_dedicated = 0;
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
}
