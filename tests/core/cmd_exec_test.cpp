// cmd_exec_test.cpp: tokenising, the lookup order of commands, aliases and cvars, the
// registry, the built-in commands and forwarding to the server.
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "host/host.h"
#include "core/mem.h"
#include "tests/support/test_support.h"

//==== Fixture =================================================================================

static std::vector<std::string> probe_calls;    // "<name>:<origin>:<args...>" per call

// Records the origin and the arguments instead of printing, so a test can tell a call from console
// output. The recorded name is always "probe", whatever case the line used. Origin 0 is a client
// and 1 is the buffer.
static void Probe_f(void) {
    std::string call = std::string("probe:") + std::to_string(cmd_origin);
    for (int i = 1; i < Cmd_ArgCount(); i++)
        call += std::string(":") + Cmd_Arg(i);
    probe_calls.push_back(call);
}

// probe_calls outlives a single test, so it is emptied here; otherwise calls from an earlier test
// or table row would be counted again.
static void StartWithProbe(std::initializer_list<const char *> args = {}) {
    Test_StartEngine(args);
    probe_calls.clear();
    Cmd_AddCommand("probe", Probe_f);
}

// Makes a single pass, so text behind a wait would stay pending. The lines run with the buffer's
// origin.
static void RunText(const char *text) {
    Cbuf_AddText(text);
    Cbuf_ExecutePending();
}

static std::string BufferText(void) {
    return std::string((const char *)cmd_buffer.data, cmd_buffer.cursize);
}

//==== Tokenising ==============================================================================

TEST(CmdExec, SplitsArgumentsAndKeepsTheRestOfTheLine) {
    static const struct {
        const char              *what;
        const char              *line;
        std::vector<std::string> args;
        // The rest begins at the first argument and is the raw text: quotes, comments, newlines
        // and trailing blanks stay in it although the argument list drops them. A line without
        // arguments has a null rest, not an empty one.
        const char              *rest;      // null: no rest-of-line text
    } cases[] = {
        {"single word",        "kill",                  {"kill"},                 nullptr},
        {"words and blanks",   "  say  hi   there ",    {"say", "hi", "there"},   "hi   there "},
        {"quotes are dropped", "say \"hi there\" x",    {"say", "hi there", "x"}, "\"hi there\" x"},
        {"one-char tokens",    "bind a{b}",             {"bind", "a", "{", "b", "}"}, "a{b}"},
        {"comment ends it",    "echo a // b c",         {"echo", "a"},            "a // b c"},
        {"newline ends it",    "echo a\nb",             {"echo", "a"},            "a\nb"},
        {"high bytes blank",   "echo\xa0" "a\x80" "b",  {"echo", "a", "b"},       "a\x80" "b"},
        {"empty line",         "   ",                   {},                       nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        // The line goes straight to Cmd_Execute, because the buffer would split "echo a\nb" at the
        // newline and the tokeniser would never see it.
        Cmd_Execute(c.line, CMD_FROM_BUFFER);
        Test_TakeConsole();
        ASSERT_EQ(Cmd_ArgCount(), (int)c.args.size());
        for (size_t i = 0; i < c.args.size(); i++)
            EXPECT_EQ(Cmd_Arg((int)i), c.args[i]);
        // An index just past the end and a negative one both give an empty string, never null.
        EXPECT_EQ(Cmd_Arg((int)c.args.size()), std::string(""));
        EXPECT_EQ(Cmd_Arg(-1), std::string(""));
        if (c.rest)
            EXPECT_EQ(Cmd_ArgsText() ? Cmd_ArgsText() : "(null)", std::string(c.rest));
        else
            EXPECT_EQ(Cmd_ArgsText(), nullptr);
    }
}

TEST(CmdExec, ALineOf85WordsKeeps80ArgumentsAndTheWholeRest) {
    StartWithProbe();
    // The line is probe followed by w1 to w84. Arguments 0 to 79 are kept, so the last is w79; w80
    // to w84 are reachable only through the rest of the line, which starts after the 6 characters
    // of "probe ".
    std::string line = "probe";
    for (int i = 1; i < 85; i++)
        line += " w" + std::to_string(i);
    Cmd_Execute(line.c_str(), CMD_FROM_BUFFER);
    ASSERT_EQ(Cmd_ArgCount(), 80);
    EXPECT_EQ(Cmd_Arg(79), std::string("w79"));
    EXPECT_EQ(Cmd_Arg(80), std::string(""));
    EXPECT_EQ(std::string(Cmd_ArgsText()), line.substr(6));
    ASSERT_EQ(probe_calls.size(), 1u);
}

// A token that com_token cannot hold refuses the whole line: running the line without it
// would run something its sender never wrote.
TEST(CmdExec, ATokenOf1024CharactersRefusesTheLine) {
    StartWithProbe();
    // 1023 characters is the longest token accepted, and it must arrive uncut.
    Cmd_Execute(("probe a " + std::string(1023, 'k')).c_str(), CMD_FROM_BUFFER);
    ASSERT_EQ(probe_calls.size(), 1u);
    EXPECT_EQ(Cmd_Arg(2), std::string(1023, 'k'));

    // Only the line with the long token is lost: the text after the semicolon still runs. The next
    // call shows that a quoted token has the same limit.
    RunText(("probe a " + std::string(1024, 'k') + "; echo next").c_str());
    RunText(("probe \"" + std::string(3000, 'q') + "\"").c_str());
    // The one call is the accepted line from above. The argument count is 0 after a refusal, so
    // nothing of the refused line can be read as an argument.
    EXPECT_EQ(probe_calls.size(), 1u);
    EXPECT_EQ(Cmd_ArgCount(), 0);
    EXPECT_EQ(Test_TakeConsole(),
              "Cmd_Execute: token too long (max = 1023 characters), line ignored\n"
              "next \n"
              "Cmd_Execute: token too long (max = 1023 characters), line ignored\n");
}

//==== Lookup order and origin =================================================================

TEST(CmdExec, CommandsBeatAliasesBeatCvarsWithTheirCaseRules) {
    // These are static because their addresses are handed to the cvar registry, and that must not
    // be left pointing at a finished stack frame.
    static cvar_t probe_var, shadowed_var;
    static const struct {
        const char *what;
        const char *line;
        const char *printed;
        size_t      probe_runs;
    } cases[] = {
        {"command of any case",          "PROBE x",      "",                                   1},
        {"command beats an alias",       "probe",        "",                                   1},
        {"alias of any case",            "ALIASED",      "from alias \n",                      0},
        {"alias beats a cvar",           "shadow",       "shadow alias \n",                    0},
        {"cvar matches exactly",         "probevar",     "\"probevar\" is \"7\"\n",            0},
        {"cvar of another case unknown", "ProbeVar 1",   "Unknown command \"ProbeVar\"\n",     0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartWithProbe();
        // A fresh value in each round removes whatever the previous round left in the struct.
        probe_var = cvar_t{"probevar", "7"};
        shadowed_var = cvar_t{"shadow", "1"};
        Cvar_RegisterVariable(&probe_var);
        Cvar_RegisterVariable(&shadowed_var);
        // An alias may take the name of a command or a cvar. "alias probe" is therefore defined,
        // yet a command of that name is found first and the alias never runs.
        RunText("alias probe \"echo alias lost\"; alias aliased \"echo from alias\";"
            "alias shadow \"echo shadow alias\"");
        Test_TakeConsole();
        RunText(c.line);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(probe_calls.size(), c.probe_runs);
        // "ProbeVar 1" must not have set the variable through a match that ignores case.
        EXPECT_STREQ(probe_var.string, "7");
    }
}

TEST(CmdExec, OriginTellsTheBufferFromAClient) {
    StartWithProbe();
    // The recorded origins are 0 for the client's line and 1 for the other two, so text run from
    // the buffer cannot be told from a direct call with CMD_FROM_BUFFER.
    Cmd_Execute("probe a", CMD_FROM_CLIENT);
    RunText("probe b");
    Cmd_Execute("probe c", CMD_FROM_BUFFER);
    EXPECT_EQ(probe_calls, (std::vector<std::string>{"probe:0:a", "probe:1:b", "probe:1:c"}));
}

// A client's line never reaches the server's aliases or variables, and the admitted words
// match whole: a word that merely begins with one is refused.
TEST(CmdExec, AClientLineReachesOnlyAdmittedCommands) {
    static cvar_t probe_var;
    // The list ends with a null pointer. It admits "pro", "shadow" and "probevar" on purpose
    // although none of them is a command: being admitted opens the way to commands only, so an
    // alias or a cvar of that name is still reported as unknown.
    static const char *const admitted[] = {"probe", "pro", "shadow", "probevar", nullptr};
    static const struct {
        const char *what;
        const char *line;
        // 0 means the word was not admitted, and then nothing is printed or run. An admitted word
        // gives 1 even if no such command exists, and so does an empty line.
        int         ran;                // Cmd_ExecuteClientLine's result
        const char *printed;
        const char *calls;              // probe calls, joined
    } cases[] = {
        {"admitted command",         "PROBE x",        1, "",                         "probe:0:x"},
        {"quoted word",              "\"probe\" y",    1, "",                         "probe:0:y"},
        {"longer word",              "prober z",       0, "",                         ""},
        {"shorter word",             "pro",            1, "Unknown command \"pro\"\n", ""},
        {"alias of an admitted name", "shadow",        1, "Unknown command \"shadow\"\n", ""},
        {"cvar of an admitted name", "probevar 9",     1, "Unknown command \"probevar\"\n", ""},
        {"not admitted",             "echo hi",        0, "",                         ""},
        {"empty line",               "  ",             1, "",                         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartWithProbe();
        probe_var = cvar_t{"probevar", "7"};
        Cvar_RegisterVariable(&probe_var);
        RunText("alias shadow \"probe from alias\"");
        Test_TakeConsole();
        EXPECT_EQ(Cmd_ExecuteClientLine(c.line, admitted), c.ran);
        // An alias would act by putting its value into the buffer, so the buffer is run as well;
        // otherwise a wrongly expanded "shadow" would go unnoticed.
        Cbuf_ExecutePending();
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        std::string calls;
        for (const auto &call : probe_calls)
            calls += call;
        EXPECT_EQ(calls, c.calls);
        EXPECT_STREQ(probe_var.string, "7");
    }

    // Run directly with the client's origin, the same holds.
    StartWithProbe();
    // Cmd_Execute has no list of admitted words, so here the origin alone must keep the alias out
    // of reach.
    RunText("alias shadow \"probe from alias\"");
    Test_TakeConsole();
    Cmd_Execute("shadow", CMD_FROM_CLIENT);
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "Unknown command \"shadow\"\n");
    EXPECT_TRUE(probe_calls.empty());
}

//==== Registry ================================================================================

static void Other_f(void) {}

TEST(CmdExec, RegistrationRefusesClashesAndLateCommands) {
    static cvar_t taken;
    StartWithProbe();
    taken = cvar_t{"taken", "0"};
    Cvar_RegisterVariable(&taken);

    // The check for clashes compares exact names. "probe" and "taken" are refused, while "PROBE"
    // is accepted as a further command, so just two messages appear.
    Cmd_AddCommand("probe", Other_f);
    Cmd_AddCommand("taken", Other_f);
    Cmd_AddCommand("PROBE", Other_f);
    EXPECT_EQ(Test_TakeConsole(), "Cmd_AddCommand: probe already defined\n"
                                  "Cmd_AddCommand: taken already defined as a var\n");
    EXPECT_TRUE(Cmd_IsCommand("probe"));
    EXPECT_TRUE(Cmd_IsCommand("PROBE"));
    // Cmd_IsCommand compares case too: both registered spellings are found, a third one is not,
    // and a cvar is not a command.
    EXPECT_FALSE(Cmd_IsCommand("Probe"));
    EXPECT_FALSE(Cmd_IsCommand("taken"));

    // "PROBE" is newer, so a line in any case finds it first.
    RunText("probe");
    EXPECT_TRUE(probe_calls.empty());

    // The flag is global and is set only around this one call. Left at 1, it would make later
    // registrations in the same process fatal, so it is cleared before the result is checked.
    host_initialized = 1;
    std::string fatal = Test_ExpectFatal([] { Cmd_AddCommand("late", Other_f); });
    host_initialized = 0;
    EXPECT_EQ(fatal, "Cmd_AddCommand after host_initialized");
    EXPECT_FALSE(Cmd_IsCommand("late"));
}

// Among several matches the one registered last wins, even over an exact one: "probe" completes to
// "probe2". Unlike running a line, completion heeds case, and an empty prefix matches nothing.
TEST(CmdExec, CompletionTakesTheNewestMatchCaseSensitively) {
    StartWithProbe();
    Cmd_AddCommand("probe2", Other_f);
    RunText("alias zeta 1; alias zebra 2; alias Zulu 3");
    EXPECT_STREQ(Cmd_CompleteName("pro"), "probe2");
    EXPECT_STREQ(Cmd_CompleteName("probe"), "probe2");
    EXPECT_STREQ(Cmd_CompleteName("ech"), "echo");
    EXPECT_EQ(Cmd_CompleteName("PRO"), nullptr);
    EXPECT_EQ(Cmd_CompleteName(""), nullptr);
    EXPECT_STREQ(Cmd_CompleteAliasName("ze"), "zebra");
    EXPECT_STREQ(Cmd_CompleteAliasName("Z"), "Zulu");
    EXPECT_EQ(Cmd_CompleteAliasName(""), nullptr);
    EXPECT_EQ(Cmd_CompleteAliasName("q"), nullptr);
}

//==== Aliases =================================================================================

TEST(CmdExec, AliasesAreCaseSensitiveNamesAndTheNewestWins) {
    Test_StartEngine();
    // These are two separate aliases, as definition compares exact names. Running one ignores case
    // and takes the newest, so all three spellings reach foo.
    RunText("alias Foo \"echo upper\"; alias foo \"echo lower\"");
    RunText("FOO; Foo; foo");
    EXPECT_EQ(Test_TakeConsole(), "lower \nlower \nlower \n");

    // Redefinition matches the exact name and replaces only that value.
    RunText("alias Foo \"echo again\"; alias foo \"echo replaced\"; foo; alias");
    // Redefining keeps an alias's place: Foo was set again later than foo was created, but foo is
    // still found and listed first. Each value is stored with its own line end and the listing
    // adds another, hence the empty lines.
    EXPECT_EQ(Test_TakeConsole(), "replaced \nCurrent alias commands:\n"
                                  "foo : echo replaced\n\nFoo : echo again\n\n");
}

// Quotes protect semicolons when the alias line is split, and the tokeniser then drops the quotes.
// The stored value has bare semicolons, which separate commands once it runs.
TEST(CmdExec, AliasValueJoinsItsArgumentsAndRunsAsLines) {
    static const struct {
        const char *what;
        const char *define;
        const char *listed;
    } cases[] = {
        {"words joined by blanks", "alias a b   c",              "a : b c\n\n"},
        {"no value: a lone line",  "alias a",                    "a : \n\n"},
        {"quoted semicolons kept", "alias a \"echo 1; echo 2\"", "a : echo 1; echo 2\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        RunText(c.define);
        Test_TakeConsole();
        RunText("alias");
        EXPECT_EQ(Test_TakeConsole(), std::string("Current alias commands:\n") + c.listed);
    }
    // This uses the alias left by the last row of the table, "echo 1; echo 2", so that row has to
    // stay last. The value runs ahead of the pending "echo 3".
    RunText("a; echo 3");
    EXPECT_EQ(Test_TakeConsole(), "1 \n2 \n3 \n");
}

TEST(CmdExec, AliasNamesOf32CharactersAreRefused) {
    Test_StartEngine();
    // 31 characters is the longest name accepted.
    std::string longest(31, 'n');
    RunText(("alias " + longest + " \"echo ok\"; alias " + std::string(32, 'm') + " x").c_str());
    EXPECT_EQ(Test_TakeConsole(), "Alias name is too long\n");
    RunText(longest.c_str());
    EXPECT_EQ(Test_TakeConsole(), "ok \n");
    // The refused name is not stored in a shortened form either.
    EXPECT_EQ(Cmd_CompleteAliasName("m"), nullptr);
}

//==== stuffcmds ===============================================================================

TEST(CmdExec, StuffcmdsQueuesThePlusCommandsOfTheCommandLine) {
    // The arguments are joined with blanks. A plus starts a command that runs to the next plus, to
    // a minus at the start of a word, or to the end. The blank before the next switch is kept, so
    // "+map start +skill 2" gives "map start \nskill 2\n".
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        const char                        *queued;
    } cases[] = {
        {"switches before, blank kept", {"-game", "x", "+map", "start", "+skill", "2"},
         "map start \nskill 2\n"},
        {"plus inside a word",          {"+map", "a+b"},                  "map a\nb\n"},
        {"minus after a blank ends",    {"+map", "e1", "-nosound"},       "map e1 \n"},
        {"minus inside a word stays",   {"+name", "foo-bar"},             "name foo-bar\n"},
        {"minus right after plus",      {"+-x", "+echo", "y"},            "\necho y\n"},
        {"no plus commands",            {"-dedicated", "-port", "26001"}, ""},
        {"no arguments at all",         {},                               ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine(c.args);
        Cbuf_AddText("echo pending\n");
        // Calling the command directly leaves its output unexecuted in the buffer, where it can be
        // compared. The text queued beforehand shows that the new lines go in front.
        Cmd_Execute("stuffcmds", CMD_FROM_BUFFER);
        EXPECT_EQ(BufferText(), std::string(c.queued) + "echo pending\n");
    }

    Test_StartEngine({"+map", "x"});
    // Any argument brings up the usage text, and nothing is queued even though the command line
    // holds a plus command.
    Cmd_Execute("stuffcmds now", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "stuffcmds : execute command line parameters\n");
    EXPECT_EQ(cmd_buffer.cursize, 0);
}

//==== exec ====================================================================================

static std::string exec_base;

// StartWithGameDir must have run first, as it sets exec_base and makes the directory. Binary mode
// writes the newlines unchanged on every platform.
static void WriteScript(const char *name, const std::string &text) {
    std::string path = exec_base + "/kelvane/" + name;
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// The game directory is made before the search path is set up. exec_base is static, so the pointer
// passed with -basedir stays valid after this helper returns.
static void StartWithGameDir(void) {
    exec_base = Test_TempDir();
    std::string gamedir = exec_base + "/kelvane";
    ASSERT_TRUE(std::filesystem::create_directory(gamedir));
    Test_StartEngine({"-basedir", exec_base.c_str()});
    COM_InitSearchPath();
    Test_TakeConsole();
}

TEST(CmdExec, ExecRunsAScriptFromTheGameDirectoryBeforeThePendingText) {
    StartWithGameDir();
    // The script ends in a comment without a newline. A line end has to be added when it is put in
    // front of the pending text, or "echo after" would become part of that comment.
    WriteScript("x.cfg", "echo one // a comment\necho \"two;three\"; echo four\n// end");
    // The low mark is taken before the script is loaded: exec must give back any hunk memory it
    // used, whether or not the file was found.
    int mark = Hunk_GetLowMark();
    RunText("exec x.cfg; echo after");
    EXPECT_EQ(Test_TakeConsole(), "execing x.cfg\none \ntwo;three \nfour \nafter \n");
    EXPECT_EQ(Hunk_GetLowMark(), mark);

    // exec takes exactly one argument; none or two bring up the usage text.
    RunText("exec missing.cfg; exec; exec a b");
    EXPECT_EQ(Test_TakeConsole(), "couldn't exec missing.cfg\n"
                                  "exec <filename> : execute a script file\n"
                                  "exec <filename> : execute a script file\n");
    EXPECT_EQ(Hunk_GetLowMark(), mark);
}

// Each round puts the whole script in front of the pending text again, so the limit that stops
// aliases feeding themselves has to stop this too, dropping "echo after". A later line must still
// run.
TEST(CmdExec, AScriptThatExecsItselfIsStopped) {
    StartWithGameDir();
    WriteScript("self.cfg", "echo round\nexec self.cfg\n");
    RunText("exec self.cfg; echo after");
    std::string printed = Test_TakeConsole();
    EXPECT_NE(printed.find("Cbuf_PrependText: too many expansions in one frame"),
              std::string::npos);
    EXPECT_EQ(printed.find("after"), std::string::npos);
    RunText("echo alive");
    EXPECT_EQ(Test_TakeConsole(), "alive \n");
}

//==== Forwarding to the server ================================================================

TEST(CmdExec, ForwardedCommandsBecomeOneStringCommand) {
    // The lengths include the terminating zero, which is sent as well: "kill \n" is 6 characters
    // and takes 7 bytes. The name is always followed by a blank, and a line without arguments gets
    // a line end in place of the rest.
    static const struct {
        const char *what;
        const char *line;
        std::string sent;           // the message after the clc_stringcmd byte
    } cases[] = {
        {"name and a blank, then a line end", "kill",              std::string("kill \n", 7)},
        {"rest of the line as typed",         "say hi  there",   std::string("say hi  there", 14)},
        {"quotes are kept in the rest",       "say \"a;b\"",       std::string("say \"a;b\"", 10)},
        {"cmd alone sends a line end",        "cmd",               std::string("\n", 2)},
        {"cmd drops its own name",            "CMD pause",         std::string("pause", 6)},
    };
    // clstatic.message keeps a pointer to this array, so it is static and not a local of the test.
    static byte data[1024];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        Cmd_AddCommand("kill", Cmd_SendToServer);
        Cmd_AddCommand("say", Cmd_SendToServer);
        clstatic.state = CA_CONNECTED;
        clstatic.demo_playing = 0;
        clstatic.message = sizebuf_t{0, 0, data, (int)sizeof(data), 0, "test message"};
        Cmd_Execute(c.line, CMD_FROM_BUFFER);
        // This has to stop the test: with a size of 0 the length below would be -1, which becomes
        // a huge unsigned count.
        ASSERT_GE(clstatic.message.cursize, 1);
        EXPECT_EQ(data[0], 4);
        EXPECT_EQ(std::string((char *)data + 1, clstatic.message.cursize - 1), c.sent);
    }

    // The commands and the connection from the last round are still in place, so the demo flag is
    // the only thing that can hold the message back.
    clstatic.message.cursize = 0;
    clstatic.demo_playing = 1;
    Cmd_Execute("say hi", CMD_FROM_BUFFER);
    EXPECT_EQ(clstatic.message.cursize, 0);

    clstatic.demo_playing = 0;
    clstatic.state = CA_DISCONNECTED;
    Test_TakeConsole();
    Cmd_Execute("cmd pause", CMD_FROM_BUFFER);
    Cmd_Execute("Say hi", CMD_FROM_BUFFER);
    EXPECT_EQ(clstatic.message.cursize, 0);
    // The refusal names the command as it was typed, "Say" and not the registered "say".
    EXPECT_EQ(Test_TakeConsole(), "Can't \"cmd\", not connected\nCan't \"Say\", not connected\n");
    // The message is a global, so it is detached from this test's array before other tests run.
    clstatic.message = sizebuf_t{};
}
