// com_format_test.cpp: bounded formatting and its warning, the va buffer, the scratch buffer's
// reuse rules, warning and fatal limits, and the throttle on the test clock.
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "tests/support/test_support.h"

static ::testing::AssertionResult Contains(const std::string &text, const std::string &piece) {
    if (text.find(piece) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << piece << "\" not in \"" << text << "\"";
}

static int CountOf(const std::string &text, const std::string &piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        count++;
    return count;
}

// A text exactly as long as max already returns -1, although all of its characters are kept. The
// terminator goes behind them at buffer[max], so a caller must own max + 1 bytes.
TEST(ComFormat, ResultAndKeptTextAtEachLength) {
    static const struct {
        const char *what;
        const char *text;
        int         max;
        int         result;
        const char *kept;
    } cases[] = {
        {"shorter than max",          "abc",         8, 3,  "abc"     },
        {"one below max",             "abcdefg",     8, 7,  "abcdefg" },
        {"exactly max counts as cut", "abcdefgh",    8, -1, "abcdefgh"},
        {"longer keeps max",          "abcdefghijk", 8, -1, "abcdefgh"},
        {"max 0",                     "a",           0, -1, ""        },
    };
    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(c.max + 2, '#');    // the last byte must stay untouched
        EXPECT_EQ(COM_Format("Test_Caller", buffer.data(), c.max, "%s", c.text), c.result);
        EXPECT_STREQ(buffer.data(), c.kept);
        // Checked apart from the text: for "abc" the comparison above stops at index 3, while this
        // needs a zero at index 8 as well.
        EXPECT_EQ(buffer[c.max], 0);
        EXPECT_EQ(buffer[c.max + 1], '#');

        // Taking the console text also empties it, so no row sees the warning of the one before.
        std::string printed = Test_TakeConsole();
        if (c.result >= 0) {
            EXPECT_EQ(printed, "");
            continue;
        }
        EXPECT_TRUE(Contains(printed, "Test_Caller: excessive string length, max = " +
                                       std::to_string(c.max) + "\n"));
    }
}

TEST(ComFormat, VaCutsAt4095AndWarnsUnderItsName) {
    Test_StartEngine();
    std::string text(5000, 'x');
    const char *result = va("%s", text.c_str());
    EXPECT_EQ(std::string(result), std::string(4095, 'x'));
    EXPECT_TRUE(Contains(Test_TakeConsole(), "va: excessive string length, max = 4095\n"));

    EXPECT_STREQ(va("%d-%s", 7, "up"), "7-up");
    EXPECT_EQ(Test_TakeConsole(), "");
}

// The warning prints through the console, which formats too: a caller name too long for it
// must not start the warning over again.
TEST(ComFormat, WarningThatOverflowsItselfPrintsOnce) {
    Test_StartEngine();
    std::string caller(6000, 'c');
    char buffer[5];
    EXPECT_EQ(COM_Format(caller.c_str(), buffer, 4, "%s", "too long"), -1);
    std::string printed = Test_TakeConsole();
    EXPECT_EQ(CountOf(printed, "excessive string length"), 1);
    EXPECT_TRUE(Contains(printed, "excessive string length, max = 4\n"));

    // The guard is down again afterwards.
    EXPECT_EQ(COM_Format("Again", buffer, 4, "%s", "too long"), -1);
    EXPECT_TRUE(Contains(Test_TakeConsole(), "Again: excessive string length, max = 4\n"));
}

// A new buffer gets at least 524288 bytes, and exactly the need above that. An old one is replaced
// when it is too small, and a 4M one also when less than half of it is needed: 2097152 keeps it,
// 2097151 does not. The half rule does not reach down to 1M, which is kept for 102400 bytes.
TEST(ComFormat, ScratchReusesOnlyASuitableBuffer) {
    static const struct {
        const char *what;
        int         current;         // 0: no buffer yet
        int         need;
        int         size;            // size afterwards
        bool        reused;
    } cases[] = {
        {"small first need gets 512k",     0,           1000,            524288,      false},
        {"zero need gets 512k",            0,           0,               524288,      false},
        {"4M kept for exactly half",       4 << 20,     2 << 20,         4 << 20,     true },
        {"4M given up for 1M",             4 << 20,     1 << 20,         1 << 20,     false},
        {"4M given up below half",         4 << 20,     (2 << 20) - 1,   (2 << 20) - 1, false},
        {"1M kept for 100k",               1 << 20,     100 * 1024,      1 << 20,     true },
        {"1M kept for the same size",      1 << 20,     1 << 20,         1 << 20,     true },
        {"1M replaced for one byte more",  1 << 20,     (1 << 20) + 1,   (1 << 20) + 1, false},
        {"512k kept for 1 byte",           524288,      1,               524288,      true },
    };
    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        byte *buffer = nullptr;
        int   size = 0;
        if (c.current)
            COM_ScratchAlloc("Test", &buffer, &size, c.current, 0, "setup");
        // The setup sizes are 0 or at least 524288, so the minimum does not round them up and the
        // row really starts from the size it names.
        ASSERT_EQ(size, c.current);
        byte *before = buffer;

        byte *result = COM_ScratchAlloc("Test", &buffer, &size, c.need, 0, "work");
        EXPECT_EQ(result, buffer);
        EXPECT_EQ(size, c.size);
        // A replacement may come back at the same address, so a different pointer cannot be
        // demanded in the other rows.
        if (c.reused) {
            EXPECT_EQ(result, before);
        }
        COM_MemFill(result, 0x5A, size);            // the whole size is ours to use
        COM_ScratchFree(buffer);
    }
    EXPECT_EQ(Test_TakeConsole(), "");
}

// Going over the maximum only warns: the buffer is still handed out at the full need. Sizes print
// in units of 1024 bytes, so 8 << 20 appears as 8192k. A normal_max of 0 turns the check off,
// which is why the 2M row prints nothing.
TEST(ComFormat, ScratchWarnsAboveTheNormalMaximum) {
    static const struct {
        const char *what;
        int         need;
        int         normal_max;
        const char *warning;         // null: nothing printed
    } cases[] = {
        {"above the maximum", 9000 * 1024, 8 << 20,
         "GL_Upload8: excessive 'skin' size 9000k (normal max 8192k)\n"},
        {"at the maximum",    8 << 20,     8 << 20, nullptr},
        {"no maximum",        2 << 20,     0,       nullptr},
    };
    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        byte *buffer = nullptr;
        int   size = 0;
        COM_ScratchAlloc("GL_Upload8", &buffer, &size, c.need, c.normal_max, "skin");
        std::string printed = Test_TakeConsole();
        if (c.warning)
            EXPECT_TRUE(Contains(printed, c.warning));
        else
            EXPECT_EQ(printed, "");
        EXPECT_GE(size, c.need);
        COM_ScratchFree(buffer);
    }
}

// The upper bound is exclusive: 1 << 30 itself fails and prints as 1024M. For -1 the message shows
// 0M, since one byte below zero is no whole megabyte when rounded toward zero.
TEST(ComFormat, ScratchNeedOutsideZeroToOneGigabyteIsFatal) {
    static const struct {
        const char *what;
        int         need;
        const char *message;
    } cases[] = {
        {"one gigabyte", 1 << 30, "R_Test: invalid size for 'huge': 1024M"},
        {"negative",     -1,      "R_Test: invalid size for 'huge': 0M"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        byte *buffer = nullptr;
        int   size = 0;
        EXPECT_EQ(Test_ExpectFatal([&] {
                      COM_ScratchAlloc("R_Test", &buffer, &size, c.need, 0, "huge");
                  }),
                  c.message);
        // The refusal leaves the caller's pointer at the null it started with, so the row has
        // nothing to free.
        EXPECT_EQ(buffer, nullptr);
    }
}

// The stamp holds the time of the last firing and moves only when the throttle fires. An interval
// that has just been reached counts: 102.0 - 100.0 = 2 fires, 130.0 - 102.5 = 27.5 is short of 30,
// and 132.5 - 102.5 = 30 fires again.
TEST(ComFormat, ThrottleFiresOncePerInterval) {
    static const struct {
        const char *what;
        double      now;
        float       interval;
        int         fires;
        float       stamp;           // afterwards
    } steps[] = {
        {"zero stamp fires at once",   100.0,  2.0f,  1, 100.0f},
        {"half a second later",        100.5,  2.0f,  0, 100.0f},
        {"just short of the interval", 101.99, 2.0f,  0, 100.0f},
        {"exactly the interval",       102.0,  2.0f,  1, 102.0f},
        {"a shorter interval",         102.5,  0.25f, 1, 102.5f},
        {"a long interval",            130.0,  30.0f, 0, 102.5f},
        {"the long interval over",     132.5,  30.0f, 1, 132.5f},
    };
    double clock = 0;
    sys_test_clock = &clock;
    // Lives outside the loop because a step builds on the stamp left by the one before it; the
    // rows cannot be reordered.
    float stamp = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        clock = step.now;
        EXPECT_EQ(COM_Throttle(&stamp, step.interval), step.fires);
        EXPECT_FLOAT_EQ(stamp, step.stamp);
    }
    // clock is a local, so the global must let go of it before the test returns. The loop uses
    // EXPECT and not ASSERT, which would return early on a failure and skip this line.
    sys_test_clock = nullptr;
}
