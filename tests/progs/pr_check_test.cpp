// pr_check_test.cpp: the guarded accessors: entity values and pointers at the edges of the
// table and of an edict's field area, global words, functions, fields, string values inside
// and outside the engine's memory, and the warning about a free edict.
#include <string>

#include "tests/progs/pr_test_fixture.h"

//==== Fixture =================================================================================

// Three edicts in use (the world, one client slot, one more).
static void PrCheck_Load(void) {
    PrTest_Load("field vector fv\nglobal entity aim\n"
                "function void remover()\n    aim = null\nend\n");
    // The edict table has room for many more, but entity values are checked against the number in
    // use. Fixing it at 3 makes edict 2 the last valid one and gives the messages a known maximum.
    sv.num_edicts = 3;
    Test_TakeConsole();
}

//==== Edicts ==================================================================================

TEST(PrCheck, EntityValuesAndPointers) {
    PrCheck_Load();
    const int size = progs_edict_size;
    // The two kinds of failure have different messages: an offset outside the edicts in use is
    // invalid, and one inside them that does not fit an edict's start or fields is misaligned.
    enum { OK, INVALID, MISALIGNED };
    // With bytes 0 the offset is taken as an entity and must be the start of an edict. Otherwise
    // it points to that many bytes, which must lie in one edict's field area, after the 88-byte
    // header. A vector at 3 * size - 8 needs 12 bytes but has 8 left, so it is refused.
    const struct { const char *what; int offset; int bytes; int result; } cases[] = {
        {"the world",                           0,               0,  OK        },
        {"the last edict",                      2 * size,        0,  OK        },
        {"one past the last edict",             3 * size,        0,  INVALID   },
        {"negative",                            -size,           0,  INVALID   },
        {"inside an edict, taken as an entity", 2 * size + 4,    0,  MISALIGNED},
        {"a pointer to the first field word",   2 * size + 88,   4,  OK        },
        {"a pointer to the last field word",    3 * size - 4,    4,  OK        },
        {"a pointer into the 88-byte header",   2 * size + 40,   4,  MISALIGNED},
        {"a vector ending at the edict's end",  3 * size - 12,   12, OK        },
        {"a vector running past the edict",     3 * size - 8,    12, MISALIGNED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.result == OK) {
            EXPECT_EQ(pr_ChkEdictOffset("t", c.offset, c.bytes), c.offset);
            continue;
        }
        char expect[64];
        // An invalid offset is reported as a whole edict number, a misaligned one as a fraction
        // that shows how far into the edict it points.
        if (c.result == INVALID)
            snprintf(expect, sizeof(expect), "t: invalid edict %d, max = 3", c.offset / size);
        else
            snprintf(expect, sizeof(expect), "t: misaligned edict %g", c.offset / (double)size);
        EXPECT_EQ(Test_ExpectFatal([&] { pr_ChkEdictOffset("t", c.offset, c.bytes); }), expect);
    }
    // The fields start right after the header, so offset 88 within edict 2 is the address of its v
    // member.
    EXPECT_EQ(pr_EdictOffset("t", 2 * size + 88, 4), (byte *)&ED_EdictAt(2)->v);
}

TEST(PrCheck, EdictNumbersAndParameters) {
    PrCheck_Load();
    // Lookup by number is limited by the size of the whole table, 8192, and not by the 3 edicts in
    // use, so edict 8191 is accepted. Entity values read from globals, below, are held to the
    // edicts in use.
    EXPECT_EQ(pr_EdictByNumber("t", 8191), ED_EdictAt(8191));
    EXPECT_EQ(Test_ExpectFatal([] { pr_EdictByNumber("t", 8192); }),
              "t: bad edict 8192, max = 8192");
    EXPECT_EQ(Test_ExpectFatal([] { pr_EdictByNumber("t", -1); }), "t: bad edict -1, max = 8192");
    EXPECT_EQ(pr_EdictNumber("t", ED_EdictAt(2)), 2);

    progs_globals[4].i = 2 * progs_edict_size;
    EXPECT_EQ(pr_GetEdict("PF_test", 4), ED_EdictAt(2));
    // Edict 5 exists in the table but is not in use, so the same value that a lookup by number
    // would accept is refused here.
    progs_globals[4].i = 5 * progs_edict_size;
    EXPECT_EQ(Test_ExpectFatal([] { pr_GetEdict("PF_test", 4); }),
              "PF_test: invalid edict 5, max = 3");
}

TEST(PrCheck, FreeEdictAccessWarnsWithDeveloperAndGoesAhead) {
    PrCheck_Load();
    edict_t *e = ED_EdictAt(2);
    e->v.classname = PrTest_EngineString("monster_dog");
    e->v.model = PrTest_EngineString("progs/dog.mdl");
    // Freeing an edict records the function and statement being run, for the later warning. No
    // program is running in this test, so the state is set up by hand, at the first statement of
    // remover, which the warning shows as statement 0.
    pr_exec.xfunction = &pr_functions[PrTest_Function("remover")];
    pr_exec.xstatement = pr_exec.xfunction->first_statement;
    sv.time = 3.0;
    ED_Free(e);
    // Cleared again once the place has been recorded, so the accesses below do not look as if they
    // came from running code.
    pr_exec.xfunction = nullptr;
    // The warning gives the time since the edict was freed: 3.25 - 3.0 is printed as 0.250s.
    sv.time = 3.25;
    progs_globals[4].i = 2 * progs_edict_size;

    // Level 1 is not enough for the warning; it needs level 2. The edict is returned either way,
    // so the check only informs and never stops an access.
    Cvar_Set("developer", "1");
    Test_TakeConsole();
    EXPECT_EQ(pr_GetEdict("PF_test", 4), e);
    EXPECT_EQ(Test_TakeConsole(), "");

    Cvar_Set("developer", "2");
    EXPECT_EQ(pr_GetEdict("PF_test", 4), e);
    EXPECT_EQ(Test_TakeConsole(), "removed at t.kpa : remover : statement 0\n"
                                  "\002pr_GetEdict: accessing free edict 2, monster_dog, "
                                  "progs/dog.mdl, 0.250s\n");
}

//==== Words, functions and fields =============================================================

TEST(PrCheck, GlobalWordsFunctionsAndFields) {
    PrCheck_Load();
    const int globals = progs_header.globals_count;
    const int functions = progs_header.functions_count;
    const int fields = progs_header.entityfield_count;
    const std::string g = std::to_string(globals);
    // Each of these checks returns the index it was given, so it can be used inside an expression.
    // The last valid index is the count minus one, and the count itself is the first one refused.
    EXPECT_EQ(pr_ChkGlobals(globals - 1), globals - 1);
    EXPECT_EQ(Test_ExpectFatal([&] { pr_ChkGlobals(globals); }),
              "pr_ChkGlobals: invalid global " + g + ", max = " + g);
    // Operands are 16 bits: -1 is word 65535.
    EXPECT_EQ(Test_ExpectFatal([] { pr_ChkGlobalNamed("t", -1); }),
              "t: invalid global 65535, max = " + g);
    // This check takes the whole number and not a 16-bit operand: cut to 16 bits, 70000 would
    // become 4464 and the message would name the wrong word.
    EXPECT_EQ(Test_ExpectFatal([] { pr_ChkStatementGlobal("t", 70000, 5); }),
              "t: statement 5: invalid global 70000, max = " + g);

    EXPECT_EQ(pr_ChkFunction("t", functions - 1), functions - 1);
    EXPECT_EQ(Test_ExpectFatal([&] { pr_ChkFunction("t", functions); }),
              "t: invalid function " + std::to_string(functions) + ", max = " +
                  std::to_string(functions));
    // Function numbers are not cut to 16 bits either, so a negative one is refused and shown as it
    // is.
    EXPECT_EQ(Test_ExpectFatal([] { pr_ChkFunction("t", -3); }),
              "t: invalid function -3, max = " + std::to_string(functions));

    EXPECT_EQ(pr_ChkField("t", fields - 1), fields - 1);
    EXPECT_EQ(Test_ExpectFatal([&] { pr_ChkFieldNamed("t", fields); }),
              "t: invalid entity field (" + std::to_string(fields) + ", max = " +
                  std::to_string(fields) + ")");
}

//==== Strings =================================================================================

TEST(PrCheck, StringsMustEndInsideTheEnginesMemory) {
    PrCheck_Load();
    EXPECT_STREQ(pr_StringPtr("t", 0), "");
    string_t engine = PrTest_EngineString("from the engine");
    EXPECT_STREQ(pr_StringPtr("t", engine), "from the engine");

    // Far outside the block, whatever lies there.
    string_t outside = 0x7ff00000;
    std::string message = Test_ExpectFatal([&] { pr_ChkString("t", outside); });
    char expect[64];
    // A string value is an offset from progs_strings, and the message shows the address it leads
    // to, cut to 32 bits. The value is widened with its sign first, as it would be when the
    // address is formed.
    snprintf(expect, sizeof(expect), "t: invalid string pointer 0x%08x",
             (unsigned)((uintptr_t)progs_strings + (uintptr_t)(intptr_t)outside));
    EXPECT_EQ(message, expect);

    // Text at the very end of the block without its zero: refused, never read past.
    const int length = 4096;
    char *tail = (char *)Hunk_HighAllocName(length, "tail");
    ASSERT_TRUE(tail);
    // The allocation need not end exactly where the block does. Moving on until one more byte
    // would no longer fit puts the text against the very end.
    while (Hunk_Contains(tail, length + 1))     // the block's last bytes
        tail++;
    ASSERT_TRUE(Hunk_Contains(tail, length));
    memset(tail, 'x', length);
    string_t unterminated = PR_StringValue(tail);
    EXPECT_EQ(Test_ExpectFatal([&] { pr_ChkString("t", unterminated); }).rfind(
                  "t: invalid string pointer 0x", 0),
              0u);
    // Compares read both texts at once and stop at the block's end as well.
    EXPECT_EQ(Test_ExpectFatal([&] { pr_CompareStrings("t", unterminated, unterminated); })
                  .rfind("t: invalid string pointer 0x", 0),
              0u);
    string_t abc = PrTest_EngineString("abc");
    // The first bytes, x and a, already differ, so the order is known before the missing zero
    // matters. Only a compare that gets as far as the end of the block is refused.
    EXPECT_EQ(pr_CompareStrings("t", unterminated, abc), 1);
    EXPECT_EQ(Test_ExpectFatal([&] { pr_CompareStrings("t", abc, outside); }), expect);

    // With its last byte set to zero the same text is valid, which shows that it was refused for
    // the missing zero and not for its place.
    tail[length - 1] = 0;
    EXPECT_EQ(pr_ChkString("t", unterminated), unterminated);
    EXPECT_EQ(pr_CompareStrings("t", unterminated, unterminated), 0);
    EXPECT_EQ(pr_CompareStrings("t", abc, PrTest_EngineString("abd")), -1);
}

// The compare reads many bytes at a time: a difference or an end at every place of the first
// blocks gives the order of unsigned bytes, and a text ending at the very end of the memory
// block is read to its zero and no further.
TEST(PrCheck, CompareOrdersTextsByTheirFirstDifferentByte) {
    PrCheck_Load();
    const int room = 64;
    char *first = (char *)Hunk_Alloc(room, "first");
    char *second = (char *)Hunk_Alloc(room, "second");
    string_t a = PR_StringValue(first), b = PR_StringValue(second);
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1, the values
    // pr_CompareStrings returns. It compares bytes as unsigned, which is the order wanted here.
    auto order = [](const std::string &x, const std::string &y) {
        int o = strcmp(x.c_str(), y.c_str());
        return (o > 0) - (o < 0);
    };
    for (int length = 0; length <= 40; length++) {
        std::string text(length, 'm');
        for (int at = 0; at <= length; at++) {
            SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
            // The other text differs at `at`, or goes on past the end when `at` is the end.
            for (int change : {-1, 1, 0x80}) {
                // The changes turn m into l, n or the byte 0xED. The last is negative as a signed
                // char, so a compare of signed bytes would put it before m instead of after it.
                std::string other = text;
                if (at < length)
                    other[at] = (char)('m' + change);
                else
                    other.push_back((char)('m' + change));
                memcpy(first, text.c_str(), text.size() + 1);
                memcpy(second, other.c_str(), other.size() + 1);
                EXPECT_EQ(pr_CompareStrings("t", a, b), order(text, other));
                // Asked in both directions, since a fault in handling the end of one text might
                // show only when that text comes first.
                EXPECT_EQ(pr_CompareStrings("t", b, a), order(other, text));
            }
            memcpy(second, text.c_str(), text.size() + 1);
            EXPECT_EQ(pr_CompareStrings("t", a, b), 0);
        }
    }

    // Texts whose zero is the last byte of the block.
    char *block = (char *)Hunk_HighAllocName(room, "tail");
    ASSERT_TRUE(block);
    while (Hunk_Contains(block, room + 1))
        block++;
    for (int length = 0; length < room; length++) {
        SCOPED_TRACE("at the end, length " + std::to_string(length));
        // Places the text so that its zero falls on the last byte: length 0 starts at block + 63,
        // length 63 at block itself. Reading even one byte past the zero would leave the memory
        // block.
        char *tail = block + room - 1 - length;
        memset(tail, 'm', (size_t)length);
        tail[length] = 0;
        string_t t = PR_StringValue(tail);
        std::string text(length, 'm');
        memcpy(first, text.c_str(), text.size() + 1);
        EXPECT_EQ(pr_CompareStrings("t", t, a), 0);
        EXPECT_EQ(pr_CompareStrings("t", a, t), 0);
        // The other text now goes on for one more letter, so the text at the block's end is its
        // beginning and must come first.
        memcpy(first, (text + "m").c_str(), text.size() + 2);
        EXPECT_EQ(pr_CompareStrings("t", t, a), -1);
        EXPECT_EQ(pr_CompareStrings("t", a, t), 1);
    }
}

TEST(PrCheck, StringsOfGlobalsAndFields) {
    PrCheck_Load();
    progs_globals[4].i = PrTest_EngineString("parm");
    EXPECT_STREQ(pr_GetString(4), "parm");
    edict_t *e = ED_EdictAt(2);
    e->v.classname = PrTest_EngineString("light");
    EXPECT_STREQ(pr_GetEString(e, ENTFIELD_WORD(classname)), "light");
    // The bad value can be stored without complaint; it is checked only when the string is read.
    e->v.model = 0x7ff00000;
    EXPECT_EQ(Test_ExpectFatal([&] { pr_GetEString(e, ENTFIELD_WORD(model)); }).rfind(
                  "pr_GetEString: invalid string pointer", 0),
              0u);

    Test_TakeConsole();
    // A member without text prints nothing, not even the comma, whether its value is 0 or an empty
    // string. Only the third call leaves anything on the console.
    pr_PrMember(0);
    pr_PrMember(PrTest_EngineString(""));
    pr_PrMember(PrTest_EngineString("shown"));
    EXPECT_EQ(Test_TakeConsole(), ", shown");
}
