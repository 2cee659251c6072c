// pr_bi_text_test.cpp: the text, console-variable and console builtins, called from game code:
// numbers, vectors and entities as text in the shared buffer, variables read and set by name
// only, debug prints and local commands.
#include <string.h>

#include <string>

#include "core/cmd.h"
#include "host/host.h"
#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static const char PR_BI_TEXT_PROGRAM[] = R"(
builtin 25 void dprint(string, ...)
builtin 26 string ftos(float f)
builtin 27 string vtos(vector v)
builtin 45 float cvar(string name)
builtin 46 void localcmd(string text)
builtin 65 string etos(entity e)
builtin 72 void cvar_set(string name, string value)
global float x
global vector v
global entity pe
global string s1
global string s2
global float result
function void do_ftos()
    s1 = ftos(x)
end
function void do_vtos()
    s1 = vtos(v)
end
function void do_etos()
    s1 = etos(pe)
end
function void do_two_ftos()
    s1 = ftos(3)
    s2 = ftos(4)
end
function void do_cvar()
    result = cvar(s1)
end
function void do_cvar_set()
    cvar_set(s1, s2)
end
function void do_localcmd()
    localcmd(s1)
end
function void do_dprint()
    dprint(s1)
end
function void do_dprint2()
    dprint(s1, s2)
end
)";

static void PrBiText_Start(void) {
    PrBi_Start(PR_BI_TEXT_PROGRAM);
    Test_TakeConsole();
}

// The global is given by name because cvar_set and the two-part dprint read s2 as well as s1.
static void PrBiText_SetString(const char *global, const char *text) {
    PrTest_Global(global)->i = PrTest_EngineString(text);
}

// Returns a std::string of its own, so the text a case holds does not change when a later builtin
// writes the shared buffer again.
static std::string PrBiText_String(const char *global) {
    return PrTest_Text(PrTest_Global(global)->i);
}

//==== Text values =============================================================================

TEST(PrBiText, NumbertostringChoosesItsForm) {
    // There are three forms: a whole number within the int range prints as an integer, a value
    // with one decimal is padded to five characters, and the rest print as %f with the trailing
    // zeros removed. So 0.25 goes from 0.250000 to 0.25, while 2147483648.000000 loses all its
    // zeros but keeps the point.
    static const struct {
        const char *what;
        float       x;
        const char *text;
    } cases[] = {
        {"a whole number as an integer", 3, "3"},
        {"a negative whole number", -7, "-7"},
        {"zero", 0, "0"},
        {"tenths in the padded one-decimal form", 2.5f, "  2.5"},
        {"a tenth whose float is just above 0.1", 0.1f, "  0.1"},
        {"hundredths: %f without trailing zeros", 0.25f, "0.25"},
        {"a negative fraction", -0.125f, "-0.125"},
        {"1.05 keeps its hundredths", 1.05f, "1.05"},
        {"2^31 is no integer of the int range", 2147483648.0f, "2147483648."},
        {"beyond the int range", 1e10f, "10000000000."},
    };
    PrBiText_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrTest_Global("x")->f = c.x;
        PrTest_Run("do_ftos");
        EXPECT_EQ(PrBiText_String("s1"), c.text);
    }
}

TEST(PrBiText, VectortostringAndEtosWriteTheirForms) {
    PrBiText_Start();
    // Each component takes the padded one-decimal form whether it is whole or not: 1 gives two
    // blanks and 1.0, -2.5 gives one blank, and 300.0 fills the five characters. A single blank
    // separates them, inside single quotes.
    PrBi_SetVector("v", 1, -2.5f, 300);
    PrTest_Run("do_vtos");
    EXPECT_EQ(PrBiText_String("s1"), "'  1.0  -2.5 300.0'");

    PrBi_SetEdict("pe", ED_EdictAt(1));
    PrTest_Run("do_etos");
    EXPECT_EQ(PrBiText_String("s1"), "entity 1");
    PrBi_SetEdict("pe", ED_EdictAt(0));
    PrTest_Run("do_etos");
    EXPECT_EQ(PrBiText_String("s1"), "entity 0");
}

// Three components near the float maximum need about 140 characters: the text is cut at the
// buffer, terminated, and what lies after the buffer is untouched (the sanitizer build
// watches the hunk block's bounds).
TEST(PrBiText, AHugeVectorIsCutToTheBuffer) {
    PrBiText_Start();
    PrBi_SetVector("v", -3.4e38f, -3.4e38f, -3.4e38f);
    PrTest_Run("do_vtos");
    std::string text = PrBiText_String("s1");
    // One byte of the buffer is kept for the terminator, so the longest text is PF_NUMBER_TEXT - 1
    // characters.
    EXPECT_EQ(text.size(), (size_t)PF_NUMBER_TEXT - 1);
    EXPECT_EQ(text.substr(0, 3), "'-3");

    // The float nearest to 3.4e38 is slightly smaller, so its digits begin with 3399 and not 3400.
    // The value is far outside the int range and must not be printed through an int.
    PrTest_Global("x")->f = -3.4e38f;
    PrTest_Run("do_ftos");
    EXPECT_EQ(PrBiText_String("s1").substr(0, 5), "-3399");
}

TEST(PrBiText, TheTextBuiltinsShareOneBuffer) {
    PrBiText_Start();
    PrTest_Run("do_two_ftos");
    // Both globals hold the same string value, so the second call has replaced the 3 under s1 as
    // well. Game code must use or copy such a text before it calls ftos, vtos or etos again.
    EXPECT_EQ(PrTest_Global("s1")->i, PrTest_Global("s2")->i);
    EXPECT_EQ(PrBiText_String("s1"), "4");
}

//==== Console variables =======================================================================

TEST(PrBiText, CvarReadsTheVariableOrZero) {
    static const struct {
        const char *what;
        const char *name;
        float       value;
    } cases[] = {
        {"a registered variable", "deathmatch", 3},
        {"no such variable", "no_such_variable", 0},
        {"a command's name is no variable", "edicts", 0},
        {"the empty name", "", 0},
    };
    PrBiText_Start();
    Cvar_Set("deathmatch", "3");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiText_SetString("s1", c.name);
        // The preset of -1 tells a returned 0 from a result that was never written.
        PrTest_Global("result")->f = -1;
        PrTest_Run("do_cvar");
        EXPECT_EQ(PrTest_Global("result")->f, c.value);
    }
    EXPECT_EQ(Test_TakeConsole(), "") << "nothing ran";
}

TEST(PrBiText, CvarSetSetsTheVariableAndRunsNothing) {
    PrBiText_Start();
    PrBiText_SetString("s1", "deathmatch");
    // The value holds a semicolon and a newline, which would separate commands if it passed
    // through the command buffer. It must be stored whole, and its number is read from the leading
    // 2.
    PrBiText_SetString("s2", "2; edicts\nquit");
    PrTest_Run("do_cvar_set");
    EXPECT_STREQ(Cvar_String("deathmatch"), "2; edicts\nquit");
    EXPECT_EQ(Cvar_Value("deathmatch"), 2);

    PrBiText_SetString("s1", "edicts");
    PrBiText_SetString("s2", "1");
    PrTest_Run("do_cvar_set");
    // Running the buffer brings out anything that either set may have queued. The console has not
    // been emptied since the start, so the one refusal message must be all that was printed.
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "Cvar_Set: variable edicts not found\n")
        << "a command's name sets nothing and runs nothing";
}

// With a client, every set applies changed display settings at once (the hook counts here).
static int pr_text_settings_checks;
TEST(PrBiText, CvarSetAppliesTheClientsSettingsAtOnce) {
    PrBiText_Start();
    pr_text_settings_checks = 0;
    // The lambda captures nothing and counts in the file-level variable, which is why that is set
    // to 0 first.
    pr_client_hooks.VariableSet = [] { pr_text_settings_checks++; };
    PrBiText_SetString("s1", "deathmatch");
    PrBiText_SetString("s2", "1");
    PrTest_Run("do_cvar_set");
    // The second set stores the same value again and still counts, so the hook does not depend on
    // a change.
    PrTest_Run("do_cvar_set");
    // The hooks are global state: they are cleared before the checks, so that neither the third
    // set nor a later test reaches this counter.
    pr_client_hooks = {};
    EXPECT_EQ(pr_text_settings_checks, 2);
    PrTest_Run("do_cvar_set");
    EXPECT_EQ(pr_text_settings_checks, 2) << "without a client nothing is called";
}

//==== Console =================================================================================

TEST(PrBiText, LocalcmdQueuesTheTextForTheCommandBuffer) {
    PrBiText_Start();
    // The text carries its own newline, which ends the command in the buffer.
    PrBiText_SetString("s1", "deathmatch 5\n");
    PrTest_Run("do_localcmd");
    EXPECT_EQ(Cvar_Value("deathmatch"), 0) << "queued, not run at once";
    Cbuf_ExecutePending();
    EXPECT_EQ(Cvar_Value("deathmatch"), 5);
}

TEST(PrBiText, DprintSkipsARepeatedLoneNewline) {
    static const struct {
        const char *what;
        const char *texts[4];           // one dprint each, up to a null
        const char *printed;
    } cases[] = {
        {"two lone newlines print one", {"\n", "\n"}, "\n"},
        {"a text between newlines keeps all three", {"\n", "a", "\n"}, "\na\n"},
        {"a newline inside a text is no lone newline", {"a\n", "\n", "\n"}, "a\n\n"},
    };
    PrBiText_Start();
    Cvar_Set("developer", "1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Whether a lone newline is dropped depends on the print before it, and that memory
        // outlasts a case. The first case ends on a lone newline, so without this line the opening
        // newline of the second would be lost. Its own output is thrown away.
        PrBiText_SetString("s1", "start\n");
        PrTest_Run("do_dprint");
        Test_TakeConsole();
        for (const char *text : c.texts) {
            // Unset entries of texts are null and end the case early; the longest case fills three
            // of the four.
            if (!text)
                break;
            PrBiText_SetString("s1", text);
            PrTest_Run("do_dprint");
        }
        EXPECT_EQ(Test_TakeConsole(), c.printed);
    }
}

TEST(PrBiText, DprintJoinsItsArgumentsForDevelopersOnly) {
    PrBiText_Start();
    Cvar_Set("developer", "1");
    PrBiText_SetString("s1", "ab");
    PrBiText_SetString("s2", "cd\n");
    // The two arguments come out as one text with nothing put between them.
    PrTest_Run("do_dprint2");
    EXPECT_EQ(Test_TakeConsole(), "abcd\n");

    Cvar_Set("developer", "0");
    host_initialized = 1;               // before start-up ends every debug print shows
    PrTest_Run("do_dprint2");
    // The flag is global and is put back before the check, so the tests that follow run as before
    // start-up has ended.
    host_initialized = 0;
    EXPECT_EQ(Test_TakeConsole(), "");
}
