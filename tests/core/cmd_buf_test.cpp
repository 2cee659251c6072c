// cmd_buf_test.cpp: the command buffer: line splitting, wait, overflow limits, prepending and
// the bound on self-feeding expansions.
#include <string>

#include "core/cmd.h"
#include "core/console.h"
#include "tests/support/test_support.h"

// Feeds text to the command buffer and judges the outcome by two things: the bytes still pending
// in cmd_buffer and the console output that Test_TakeConsole hands over. Each test starts the
// engine afresh, queues text at the back or the front and, where running matters, makes passes
// with Cbuf_ExecutePending, one pass standing for one frame. The size tests first fill the buffer
// close to its 65536 bytes, so that a single byte decides between accepted and refused. Refused
// text must leave the pending bytes as they were, which the tests check by comparing copies taken
// before and after.
static std::string BufferText(void) {
    return std::string((const char *)cmd_buffer.data, cmd_buffer.cursize);
}

// The buffer must be empty on entry, since the check compares its whole size with bytes. A failed
// ASSERT here leaves only this helper, and the calling test runs on.
static void FillBuffer(int bytes) {
    std::string filler(bytes, ' ');
    Cbuf_AddText(filler.c_str());
    ASSERT_EQ(cmd_buffer.cursize, bytes);
}

// In the expected output echo puts a blank after every word, so "echo a" prints "a \n". Several
// cases end without a separator, which shows that the last piece of text runs too.
TEST(CmdBuf, SplitsLinesAtSemicolonsOutsideQuotesAndAtEveryNewline) {
    static const struct {
        const char *what;
        const char *text;
        const char *printed;
    } cases[] = {
        {"semicolon separates",          "echo a;echo b",         "a \nb \n"},
        {"newline separates",            "echo a\necho b\n",      "a \nb \n"},
        {"quoted semicolon stays",       "echo \"a;b\"",          "a;b \n"},
        {"quoted arg then second line",  "echo \"x y\";echo z",   "x y \nz \n"},
        {"empty lines do nothing",       ";;\n\necho a;",         "a \n"},
        // The newline ends the line inside the quotes: the unterminated quoted token is lost
        // and the second piece starts with the word b".
        {"newline inside quotes splits", "echo \"a\nb\"",         "\nUnknown command \"b\"\"\n"},
        {"unknown keeps the rest going", "nosuch;echo a",    "Unknown command \"nosuch\"\na \n"},
        {"commands ignore case",         "ECHO hi",               "hi \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        Cbuf_AddText(c.text);
        Cbuf_ExecutePending();
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(cmd_buffer.cursize, 0);
    }
}

TEST(CmdBuf, WaitLeavesTheRestForTheNextFrame) {
    Test_StartEngine();
    // Each pass ends at a wait: the first prints a, the second b, the third meets only the second
    // of the two adjacent waits and prints nothing, and the fourth prints c.
    Cbuf_AddText("echo a; wait; echo b; wait; wait; echo c");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "a \n");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "b \n");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "c \n");
    EXPECT_EQ(cmd_wait_flag, 0);
}

// The append is made first and the prepend second, so the order of output in the test below comes
// from the place in the buffer and not from the order of the calls.
static void AppendLate_f(void) {
    Cbuf_AddText("echo appended\n");
    Cbuf_PrependText("echo prepended");
}

TEST(CmdBuf, TextAddedWhileRunningRunsInTheSamePassPrependedFirst) {
    Test_StartEngine();
    Cmd_AddCommand("late", AppendLate_f);
    // While "late" runs, "echo pending" is still in the buffer. The prepended line goes in front
    // of it and the appended one behind it, and the same pass goes on until all three have run.
    Cbuf_AddText("late\necho pending\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "prepended \npending \nappended \n");
}

TEST(CmdBuf, AppendIsRefusedWhenTheBufferWouldReachItsSize) {
    static const struct {
        const char *what;
        int         pending;
        int         length;
        // Text is accepted while pending plus length stays below 65536: 65530 + 5 = 65535 fits,
        // 65530 + 6 = 65536 does not.
        bool        accepted;
    } cases[] = {
        {"65530 + 5 fits",          65530, 5,     true },
        {"65530 + 6 is refused",    65530, 6,     false},
        {"70000 at once refused",   0,     70000, false},
        {"empty text always fits",  65535, 0,     true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        FillBuffer(c.pending);
        std::string before = BufferText();
        Cbuf_AddText(std::string(c.length, 'x').c_str());
        std::string warning = Test_TakeConsole();
        if (c.accepted) {
            EXPECT_EQ(cmd_buffer.cursize, c.pending + c.length);
            EXPECT_EQ(warning, "");
        } else {
            // Refusal is all or nothing: no part of the text may have been copied.
            EXPECT_EQ(BufferText(), before);
            EXPECT_NE(warning.find("Cbuf_AddText: overflow for '"), std::string::npos);
            // The warning gives the size the buffer would have reached, not the length of the new
            // text alone.
            EXPECT_NE(warning.find(std::to_string(c.pending + c.length) + ", max = 65536)"),
                      std::string::npos);
        }
    }
}

TEST(CmdBuf, OverflowWarningShowsAPrintablePreview) {
    Test_StartEngine();
    std::string text = "ab\x01\x1b[2Jc\xff";
    text += std::string(70000, 'z');
    Cbuf_AddText(text.c_str());
    // The preview holds 60 characters: 9 from the start of the text, with each unprintable byte
    // turned into one blank, and 51 of the z's. The dots mark the cut. The total is 9 + 70000 =
    // 70009.
    std::string preview = "ab  [2Jc " + std::string(51, 'z') + "...";
    EXPECT_EQ(Test_TakeConsole(),
              "Cbuf_AddText: overflow for '" + preview + "' (70009, max = 65536)\n");

    Test_StartEngine();
    FillBuffer(65530);
    Cbuf_AddText("short\n");
    // Text shorter than the preview is shown whole without dots, and its newline becomes a blank.
    EXPECT_EQ(Test_TakeConsole(), "Cbuf_AddText: overflow for 'short ' (65536, max = 65536)\n");
}

TEST(CmdBuf, PrependPutsTextAndALineEndInFront) {
    Test_StartEngine();
    Cbuf_AddText("echo b\n");
    Cbuf_PrependText("echo a");
    EXPECT_EQ(BufferText(), "echo a\necho b\n");
    // Text that already ends in a newline gets no second one, and empty text adds nothing, not
    // even a blank line.
    Cbuf_PrependText("echo 0\n");
    EXPECT_EQ(BufferText(), "echo 0\necho a\necho b\n");
    Cbuf_PrependText("");
    EXPECT_EQ(BufferText(), "echo 0\necho a\necho b\n");
}

// Prepending more than fits is dropped with the append warning; the pending text is kept
// whole, where a plain append of the saved text would end the program.
TEST(CmdBuf, PrependThatDoesNotFitIsDroppedAndThePendingTextKept) {
    static const struct {
        const char *what;
        int         pending;
        int         length;         // without a line end: the prepend adds one
        bool        accepted;
    } cases[] = {
        {"fits with its line end",     65530, 4,    true },
        {"line end is the last straw", 65530, 5,    false},
        {"far too long",               65000, 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        FillBuffer(c.pending);
        std::string before = BufferText();
        std::string text(c.length, 'p');
        Cbuf_PrependText(text.c_str());
        std::string warning = Test_TakeConsole();
        if (c.accepted) {
            EXPECT_EQ(BufferText(), text + "\n" + before);
            // The added line end counts towards the limit: 65530 + 4 + 1 = 65535 fits, 65530 + 5 +
            // 1 = 65536 does not.
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_EQ(BufferText(), before);
            // rfind with position 0 matches only at the very start, so no other message may come
            // before this one.
            EXPECT_EQ(warning.rfind("Cbuf_PrependText: overflow for '", 0), 0u) << warning;
            EXPECT_NE(warning.find(std::to_string(c.pending + c.length + 1) + ", max = 65536)"),
                      std::string::npos);
        }
    }
}

// An alias's value goes in front of the pending text, so "echo after" is never reached while the
// alias keeps feeding itself. The limit on expansions has to end the pass, and everything still
// pending goes with it.
TEST(CmdBuf, SelfFeedingAliasesAreStoppedAndTheBufferDropped) {
    static const struct {
        const char *what;
        const char *setup;
        const char *run;
    } cases[] = {
        {"alias runs itself",     "alias loop loop",                      "loop; echo after"},
        {"two aliases ping-pong", "alias ping pong; alias pong ping",     "ping; echo after"},
        {"alias grows the text",  "alias grow \"echo x; grow; grow\"",    "grow; echo after"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        Cbuf_AddText(c.setup);
        Cbuf_ExecutePending();
        Test_TakeConsole();

        Cbuf_AddText(c.run);
        Cbuf_ExecutePending();
        std::string printed = Test_TakeConsole();
        EXPECT_NE(printed.find("Cbuf_PrependText: too many expansions in one frame"),
                  std::string::npos);
        EXPECT_EQ(printed.find("after"), std::string::npos);
        EXPECT_EQ(cmd_buffer.cursize, 0);

        // The next frame starts a fresh count: the buffer works again.
        Cbuf_AddText("echo next");
        Cbuf_ExecutePending();
        EXPECT_EQ(Test_TakeConsole(), "next \n");
    }
}

TEST(CmdBuf, StuffedPlaydemoIsKeptOffAnUnterminatedLine) {
    Test_StartEngine();
    Cbuf_AddText("echo a");
    // The buffer ends inside a line here, so a line end is put before playdemo and a warning is
    // printed.
    Cbuf_AddText2("playdemo x\n");
    EXPECT_EQ(BufferText(), "echo a\nplaydemo x\n");
    EXPECT_EQ(Test_TakeConsole(), "Cbuf_AddText2: possibly corrupt stufftext found\n");

    Test_StartEngine();
    Cbuf_AddText("echo a\n");
    Cbuf_AddText2("playdemo x\n");
    // An open line followed by a word that merely begins with playdemo is joined as it stands,
    // without a warning, so a line can still be built from two calls.
    Cbuf_AddText2("echo b");
    Cbuf_AddText2("playdemox\n");
    EXPECT_EQ(BufferText(), "echo a\nplaydemo x\necho bplaydemox\n");
    EXPECT_EQ(Test_TakeConsole(), "");
}
