// cvar_main_test.cpp: registration, setting from the console and from code, completion and
// the archived lines of "config.cfg" read back through the command buffer.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/support/test_support.h"

// Pushes the text through the command buffer and runs it before returning, so a caller can check
// variables and console output on the next line. The tests pass single lines without a final
// newline as well as a whole config text.
static void RunText(const char *text) {
    Cbuf_AddText(text);
    Cbuf_ExecutePending();
}

// Gives the archived lines as one string by writing them to a temporary file and reading that
// back. An empty result can mean that nothing was archived or that tmpfile failed, and the latter
// also fails the test.
static std::string WriteArchived(void) {
    FILE *file = tmpfile();
    EXPECT_NE(file, nullptr);
    if (!file)
        return "";
    Cvar_WriteArchived(file);
    std::string text;
    // The stream was just written, so it must be repositioned before it can be read, and reading
    // has to start at the first byte.
    rewind(file);
    // The character is held in an int because byte 0xFF, which one of the config values contains,
    // would look like EOF in a signed char and end the loop early.
    for (int c; (c = fgetc(file)) != EOF;)
        text += (char)c;
    fclose(file);
    return text;
}

TEST(CvarMain, TypingTheNameShowsItAndAValueSetsIt) {
    // The registry hands back the address of the record itself, as the Cvar_Find checks further
    // down show. Records therefore have static storage and outlive the test body.
    static cvar_t var;
    static const struct {
        const char *what;
        const char *line;
        const char *printed;
        const char *string;
        float       value;
    } cases[] = {
        {"name alone shows it",     "testvar",      "\"testvar\" is \"1.5\"\n",       "1.5", 1.5f},
        {"a value sets it quietly", "testvar 5",    "",                               "5",   5.0f},
        {"further arguments left",  "testvar 6 7",  "",                               "6",   6.0f},
        {"quoted empty value",      "testvar \"\"", "",                               "",    0.0f},
        {"another case is unknown", "TestVar 9",    "Unknown command \"TestVar\"\n", "1.5", 1.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine();
        // Filled again after each restart, so a value set by one row, such as "5", cannot reach
        // the next and the last row can still expect "1.5".
        var = cvar_t{"testvar", "1.5"};
        Cvar_RegisterVariable(&var);
        RunText(c.line);
        // The console is compared whole, so for the setting rows an empty string means that
        // nothing at all was printed.
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_STREQ(var.string, c.string);
        EXPECT_FLOAT_EQ(var.value, c.value);
    }
}

TEST(CvarMain, NonNumericTextIsKeptAndParsedAsFarAsItGoes) {
    static cvar_t var;
    // The text is kept as given while the number follows the parser's own rules. "12abc" stops at
    // the letter, "0x1F" is hexadecimal (16 + 15 = 31), a quote mark gives the character code (A
    // is 65) and a leading space stops parsing at once. "1.2.3" gives 12.3, as if the digits 123
    // had one place after the last point.
    static const struct {
        const char *text;
        float       value;
    } cases[] = {
        {"abc",   0.0f}, {"12abc", 12.0f}, {"-1.5", -1.5f}, {"1.2.3", 12.3f},
        {"0x1F", 31.0f}, {" 5",    0.0f},  {"'A",   65.0f}, {"",      0.0f},
    };
    Test_StartEngine();
    var = cvar_t{"num", "0"};
    Cvar_RegisterVariable(&var);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Cvar_Set("num", c.text);
        EXPECT_STREQ(Cvar_String("num"), c.text);
        // The number is checked both through a lookup by name and in the record itself, since game
        // code may read either.
        EXPECT_FLOAT_EQ(Cvar_Value("num"), c.value);
        EXPECT_FLOAT_EQ(var.value, c.value);
    }
}

TEST(CvarMain, SetFloatStoresSixDecimals) {
    static cvar_t var;
    Test_StartEngine();
    var = cvar_t{"f", "0"};
    Cvar_RegisterVariable(&var);
    // The float is stored by way of its text, so fractions finer than six decimals do not survive
    // in the string.
    Cvar_SetFloat("f", 0.5f);
    EXPECT_STREQ(var.string, "0.500000");
    Cvar_SetFloat("f", -2.25f);
    EXPECT_STREQ(var.string, "-2.250000");
    EXPECT_FLOAT_EQ(var.value, -2.25f);
    // Its text does not fit the 32-byte buffer: cut, never written past it.
    Cvar_SetFloat("f", 1e30f);
    // Printed in full, 1e30 would need 31 digits, a point and 6 decimals, which is 38 characters.
    // A 32-byte buffer holds 31 and the terminator.
    EXPECT_LE(strlen(var.string), 31u);
}

TEST(CvarMain, ClashingRegistrationsLeaveTheFirstInForce) {
    static cvar_t first, second, clash;
    Test_StartEngine();
    // Two records share a name and the third bears the name of a console command. Both kinds of
    // clash are reported and turned away, not fatal.
    first = cvar_t{"dup", "1"};
    second = cvar_t{"dup", "2"};
    clash = cvar_t{"echo", "3"};
    Cvar_RegisterVariable(&first);
    Cvar_RegisterVariable(&second);
    Cvar_RegisterVariable(&clash);
    EXPECT_EQ(Test_TakeConsole(), "Can't register variable dup, allready defined\n"
                                  "Cvar_RegisterVariable: echo is a command\n");
    // Compared by address, because a lookup by text alone would not tell which of the two records
    // is in the list.
    EXPECT_EQ(Cvar_Find("dup"), &first);
    EXPECT_STREQ(Cvar_String("dup"), "1");
    // A refused record is never parsed: its number stays at the zero it was initialised with,
    // although its text is "2".
    EXPECT_FLOAT_EQ(second.value, 0.0f);
    EXPECT_EQ(Cvar_Find("echo"), nullptr);
    RunText("echo still a command");
    // echo puts a space after each argument, hence the one before the newline.
    EXPECT_EQ(Test_TakeConsole(), "still a command \n");
}

TEST(CvarMain, UnknownNamesAreReportedAndHaveNeutralValues) {
    static cvar_t var;
    Test_StartEngine();
    var = cvar_t{"known", "abc"};
    Cvar_RegisterVariable(&var);
    Cvar_Set("unknown", "1");
    EXPECT_EQ(Test_TakeConsole(), "Cvar_Set: variable unknown not found\n");
    // An unknown name reads as zero and as an empty string, not null, so the result can be used
    // without a check. Cvar_Find is the call that tells a missing variable from an empty one.
    EXPECT_FLOAT_EQ(Cvar_Value("unknown"), 0.0f);
    EXPECT_STREQ(Cvar_String("unknown"), "");
    EXPECT_EQ(Cvar_Find("Known"), nullptr);

    // Setting a variable to its own text must not read the text after freeing it.
    Cvar_Set("known", Cvar_String("known"));
    EXPECT_STREQ(var.string, "abc");
}

TEST(CvarMain, CompletionTakesTheNewestMatchCaseSensitively) {
    static cvar_t a, b, c;
    Test_StartEngine();
    a = cvar_t{"sv_a", "0"};
    b = cvar_t{"sv_b", "0"};
    c = cvar_t{"Sv_c", "0"};
    Cvar_RegisterVariable(&a);
    Cvar_RegisterVariable(&b);
    Cvar_RegisterVariable(&c);
    // Both sv_a and sv_b match, and sv_b was registered later. Sv_c is newer still but differs in
    // case, so it is passed over.
    EXPECT_STREQ(Cvar_CompleteName("sv_"), "sv_b");
    EXPECT_STREQ(Cvar_CompleteName("sv_a"), "sv_a");
    EXPECT_STREQ(Cvar_CompleteName("Sv"), "Sv_c");
    EXPECT_EQ(Cvar_CompleteName("SV"), nullptr);
    // An empty prefix completes to nothing, although it would match every name.
    EXPECT_EQ(Cvar_CompleteName(""), nullptr);

    // A fresh start forgets the list and leaves the records readable, with their first
    // default: a second start in the same process registers them as the first did.
    Cvar_Set("sv_a", "7");
    Cvar_ResetState();
    EXPECT_EQ(Cvar_Find("sv_a"), nullptr);
    // The text is back at "0", not the "7" set just before, so the record can be registered again
    // as it stands.
    EXPECT_STREQ(a.string, "0");
    Test_StartEngine();
    Cvar_RegisterVariable(&a);
    EXPECT_STREQ(Cvar_String("sv_a"), "0");
}

TEST(CvarMain, ArchivedLinesAreWrittenNewestFirst) {
    static cvar_t older, kept, newer;
    Test_StartEngine();
    // The third member marks a variable for archiving. The unmarked one is registered between the
    // two marked ones and must leave no trace in the output.
    older = cvar_t{"older", "1", 1};
    kept = cvar_t{"notsaved", "2", 0};
    newer = cvar_t{"newer", "a b", 1};
    Cvar_RegisterVariable(&older);
    Cvar_RegisterVariable(&kept);
    Cvar_RegisterVariable(&newer);
    EXPECT_EQ(WriteArchived(), "newer \"a b\"\nolder \"1\"\n");
}

// Values that would end the quotes or the line of config.cfg lose those bytes, so reading the
// file back sets every variable to what was written and runs nothing else.
TEST(CvarMain, ConfigLinesReadBackAsTheSameValuesAndNothingElse) {
    // Each value is set, written, and then read back as a command line. In the third row, keeping
    // the quotes would have written saved2 "1"; victim "pwned", whose second half is a command of
    // its own. Without them the semicolon stays inside one quoted argument. Only the control bytes
    // go: the escape byte is lost, the printable "[0m" after it stays.
    static const struct {
        const char *what;
        std::string value;
        std::string read_back;
    } cases[] = {
        {"plain",                     "plain",                     "plain"},
        {"semicolon inside quotes",   "a;victim pwned",            "a;victim pwned"},
        {"quote then semicolon",      "1\"; victim \"pwned",       "1; victim pwned"},
        {"newline starts a line",     "1\nvictim pwned",           "1victim pwned"},
        {"carriage returns",          "1\rvictim pwned\r",         "1victim pwned"},
        {"other control bytes",       "tab\there\x1b[0m",          "tabhere[0m"},
        {"comment mark stays quoted", "// not a comment",          "// not a comment"},
        {"high bytes stay",           "caf\xc3\xa9 \xff",          "caf\xc3\xa9 \xff"},
        {"a lone quote",              "\"",                        ""},
        {"empty",                     "",                          ""},
        {"cut to one token",          std::string(2000, 'v'),      std::string(1023, 'v')},
    };
    static cvar_t vars[sizeof(cases) / sizeof(cases[0])];
    // The records point at the text of these strings, so the strings live in a fixed array, where
    // they do not move, and last as long as the records.
    static std::string names[sizeof(cases) / sizeof(cases[0])];
    static cvar_t victim;

    Test_StartEngine();
    victim = cvar_t{"victim", "safe"};
    Cvar_RegisterVariable(&victim);
    for (size_t i = 0; i < std::size(cases); i++) {
        names[i] = "saved" + std::to_string(i);
        vars[i] = cvar_t{names[i].c_str(), "", 1};
        Cvar_RegisterVariable(&vars[i]);
        // Set from code and not through the console, so quotes and newlines reach the variable
        // unparsed and the writer has to deal with them.
        Cvar_Set(names[i].c_str(), cases[i].value.c_str());
    }
    std::string config = WriteArchived();
    // Without this, a line missing from the config text would go unnoticed, as the variable would
    // still hold its old value.
    for (size_t i = 0; i < std::size(cases); i++)
        Cvar_Set(names[i].c_str(), "before reading");
    Test_TakeConsole();

    RunText(config.c_str());
    // A fragment that broke out of its line and was no known command would be reported here. One
    // that named the victim variable would show in the next check.
    EXPECT_EQ(Test_TakeConsole(), "");
    EXPECT_STREQ(victim.string, "safe");
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(std::string(vars[i].string), cases[i].read_back);
    }
}
