// com_parse_test.cpp: the tokenizer (white space, comments, quotes, single-character tokens,
// the length limit and its checked form), the number readers and COM_FloatToInt.
#include <limits.h>
#include <math.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/support/test_support.h"

// Copies com_token right away, since the next parse overwrites it. The loop ends on a null
// position, so a last token that arrives together with null, as from an unterminated quote, is not
// collected.
static std::vector<std::string> AllTokens(const char *text) {
    std::vector<std::string> tokens;
    for (const char *p = COM_ParseToken(text); p; p = COM_ParseToken(p))
        tokens.emplace_back(com_token);
    return tokens;
}

TEST(ComParse, ScriptTextSplitsIntoItsTokens) {
    const char *text = "  //a comment\n{\"two words\" c:d}";
    std::vector<std::string> expected = {"{", "two words", "c", ":", "d", "}"};
    EXPECT_EQ(AllTokens(text), expected);

    // Makes exactly as many calls as there are tokens: the last "}" still returns a position, and
    // the call after it finds the end, gives null and empties com_token.
    const char *p = text;
    for (size_t i = 0; i < expected.size(); i++)
        p = COM_ParseToken(p);
    EXPECT_EQ(COM_ParseToken(p), nullptr);
    EXPECT_STREQ(com_token, "");
}

// The position, not the token, tells the end. Empty quotes give an empty token with a position
// behind them, while an unterminated quote gives its text with null. A word stops in front of the
// character that ends it: in ab"cd ef the text goes on at offset 5, the blank itself.
TEST(ComParse, OneTokenAndWhereTheTextGoesOn) {
    static const struct {
        const char *what;
        const char *text;
        const char *token;
        int         rest;            // offset of the returned position; -1 for null
    } cases[] = {
        {"quote inside a word",       "ab\"cd ef",          "ab\"cd",          5},
        {"byte 200 separates",        "one\xC8two",         "one",             3},
        {"control byte is space",     "\x01word",           "word",            5},
        {"comment mark inside word",  "a//b c",             "a//b",            4},
        {"word stops at a brace",     "abc(def",            "abc",             3},
        {"apostrophe stands alone",   "'x",                 "'",               1},
        {"colon stands alone",        ":x",                 ":",               1},
        {"quotes keep breaks, marks", "\"a\n//b\" c",       "a\n//b",          7},
        {"empty quotes are a token",  "\"\"",               "",                2},
        {"unterminated quote",        "\"open text",        "open text",      -1},
        {"only blanks",               "   ",                "",               -1},
        {"only a comment",            "// nothing\n  ",     "",               -1},
        {"comment runs to the end",   "//x",                "",               -1},
        {"empty text",                "",                   "",               -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const char *rest = COM_ParseToken(c.text);
        EXPECT_STREQ(com_token, c.token);
        if (c.rest < 0)
            EXPECT_EQ(rest, nullptr);
        else
            EXPECT_EQ(rest, c.text + c.rest);
    }

    EXPECT_EQ(COM_ParseToken(nullptr), nullptr);
    EXPECT_STREQ(com_token, "");
}

TEST(ComParse, UnterminatedQuoteEndsTheTextAfterAWord) {
    const char *p = COM_ParseToken("word \"open text");
    EXPECT_STREQ(com_token, "word");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(COM_ParseToken(p), nullptr);
    EXPECT_STREQ(com_token, "open text");
}

// com_token has 1024 bytes with its terminator, so 1023 characters are the most it takes. The
// quotes are not stored and do not count: "quoted 1023" passes although its text is 1025 long.
TEST(ComParse, TokenOf1023FitsAnd1024IsFatalInGameData) {
    static const struct {
        const char *what;
        std::string text;
        bool        fits;
    } cases[] = {
        {"word of 1023",        std::string(1023, 'w'),               true },
        {"quoted 1023",         "\"" + std::string(1023, 'q') + "\"", true },
        {"word of 1024",        std::string(1024, 'w'),               false},
        {"quoted 1024",         "\"" + std::string(1024, 'q') + "\"", false},
        {"unterminated 1024",   "\"" + std::string(1024, 'q'),        false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fits) {
            EXPECT_NE(COM_ParseToken(c.text.c_str()), nullptr);
            EXPECT_EQ(strlen(com_token), 1023u);
            continue;
        }
        std::string message = Test_ExpectFatal([&] { COM_ParseToken(c.text.c_str()); });
        EXPECT_EQ(message, "IncLen: com_token overflow (max = 1024)");
    }
}

// A peer's overlong word must not stop the server: the checked form reports it instead.
TEST(ComParse, CheckedFormReportsAnOverlongTokenAndEmptiesIt) {
    Test_CatchFatal();
    std::string line = "say " + std::string(5000, 'x') + " tail";
    int too_long = 0;
    const char *p = COM_ParseTokenChecked(line.c_str(), &too_long);
    EXPECT_STREQ(com_token, "say");
    EXPECT_EQ(too_long, 0);
    ASSERT_NE(p, nullptr);

    // The rest of the line is given up along with the 5000-character word: null comes back, so a
    // caller does not get to "tail".
    EXPECT_EQ(COM_ParseTokenChecked(p, &too_long), nullptr);
    EXPECT_EQ(too_long, 1);
    EXPECT_STREQ(com_token, "");

    std::string quoted = "\"" + std::string(2000, 'q') + "\"";
    too_long = 0;
    EXPECT_EQ(COM_ParseTokenChecked(quoted.c_str(), &too_long), nullptr);
    EXPECT_EQ(too_long, 1);

    // The flag speaks for the last call only.
    EXPECT_NE(COM_ParseTokenChecked("next", &too_long), nullptr);
    EXPECT_EQ(too_long, 0);
    EXPECT_STREQ(com_token, "next");
}

// Reading stops at the first character that does not fit and keeps the value so far, or 0. Large
// values keep their low 32 bits instead of saturating: 4294967297 is 2^32 + 1 and gives 1, and
// 0x123456789 loses its top digit. The byte after an apostrophe is taken as signed: 0xC8 is 200,
// and 200 - 256 = -56.
TEST(ComParse, ParseIntReadsDecimalHexAndCharacterForms) {
    static const struct {
        const char *what;
        const char *text;
        int         value;
    } cases[] = {
        {"hex",                      "0x1F",        31},
        {"hex upper prefix, digits", "0XfF",        255},
        {"negative hex",             "-0x10",       -16},
        {"digits then letters",      "-12abc",      -12},
        {"character",                "'A",          65},
        {"negative character",       "-'A",         -65},
        {"high character is signed", "'\xC8",       -56},
        {"no leading space skipped", " 5",          0},
        {"no plus sign",             "+5",          0},
        {"stops at the point",       "12.7",        12},
        {"empty",                    "",            0},
        {"hex prefix alone",         "0x",          0},
        {"wraps past 2^32",          "4294967297",  1},
        {"2^31 wraps negative",      "2147483648",  INT_MIN},
        {"most negative",            "-2147483648", INT_MIN},
        {"long hex wraps",           "0x123456789", 0x23456789},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(COM_ParseInt(c.text), c.value);
    }
}

// A further point restarts the count of decimal places while the digits keep adding up: "1.2.3"
// collects 123 with one digit behind the last point, which gives 12.3. There is no exponent form,
// so "1e5" stops at the e with 1.
TEST(ComParse, ParseFloatReadsPointsAndTheShortForms) {
    static const struct {
        const char *what;
        const char *text;
        float       value;
    } cases[] = {
        {"plain",                    "1.25",    1.25f},
        {"second point counts",      "1.2.3",   12.3f},
        {"negative",                 "-0.5",    -0.5f},
        {"leading point",            ".5",      0.5f},
        {"trailing point",           "5.",      5.0f},
        {"no exponent",              "1e5",     1.0f},
        {"hex",                      "0x10",    16.0f},
        {"character",                "'A",      65.0f},
        {"no leading space skipped", " 5",      0.0f},
        {"empty",                    "",        0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(COM_ParseFloat(c.text), c.value);
    }
}

// Long digit strings must still give a defined float. Ten to the 400th is beyond even a double and
// becomes infinity, 400 zeros behind the point shrink the value to 0, and 30 digits on both sides
// of the point still come out close to the true value.
TEST(ComParse, ParseFloatKeepsLongDigitStringsDefined) {
    std::string big = "1" + std::string(400, '0');
    std::string tiny = "0." + std::string(400, '0') + "1";
    std::string long_fraction = "0." + std::string(300, '3');
    std::string long_both = std::string(30, '9') + "." + std::string(30, '9');

    // Compared exactly, because EXPECT_FLOAT_EQ allows a few units in the last place and would
    // take the largest finite float for infinity.
    EXPECT_EQ(COM_ParseFloat(big.c_str()), HUGE_VALF);
    EXPECT_EQ(COM_ParseFloat(("-" + big).c_str()), -HUGE_VALF);
    EXPECT_EQ(COM_ParseFloat(tiny.c_str()), 0.0f);
    EXPECT_FLOAT_EQ(COM_ParseFloat(long_fraction.c_str()), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(COM_ParseFloat(long_both.c_str()), 1e30f);
    EXPECT_FLOAT_EQ(COM_ParseFloat("123456789012345678901234567890"), 1.2345679e29f);
    // 300 hex digits come to about 16^300, or 1e361, so the hex form has to reach infinity as
    // well, where an integer would wrap.
    EXPECT_EQ(COM_ParseFloat(("0x" + std::string(300, 'f')).c_str()), HUGE_VALF);
}

// Converting a double outside the int range is undefined in C++, so such values and NaN need their
// own answers: the nearer limit, and 0 for NaN. What counts is the truncated value, so
// 2147483647.9 and -2147483648.9 are still in range and truncate to INT_MAX and INT_MIN.
TEST(ComParse, FloatToIntTruncatesAndSaturates) {
    static const struct {
        const char *what;
        // Held as double because a float has too few bits for 2147483647: it would round to 2^31
        // and blur the rows around the limit.
        double      value;
        int         result;
    } cases[] = {
        {"truncates down",       1.9,           1},
        {"truncates up",         -1.9,          -1},
        {"negative fraction",    -0.5,          0},
        {"NaN",                  NAN,           0},
        {"largest int",          2147483647.0,  INT_MAX},
        {"just below 2^31",      2147483647.9,  INT_MAX},
        {"2^31",                 2147483648.0,  INT_MAX},
        {"far above",            1e10,          INT_MAX},
        {"infinity",             INFINITY,      INT_MAX},
        {"smallest int",         -2147483648.0, INT_MIN},
        {"just above -2^31 - 1", -2147483648.9, INT_MIN},
        {"far below",            -1e10,         INT_MIN},
        {"minus infinity",       -INFINITY,     INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(COM_FloatToInt(c.value), c.result);
    }
}
