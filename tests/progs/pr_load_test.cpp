// pr_load_test.cpp: loading "progs.dat": every broken program ends with its exact fatal text,
// the tolerated faults are reported and loading goes on, blocks at odd offsets still load,
// and the lookups by name and word index.
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/progs/pr_test_fixture.h"

//==== Fixture =================================================================================

// A program with a builtin, a saved global, a jump to its last statement and a few fields.
static const char *const pr_load_source =
    "builtin 12 float vlen(vector v)\n"
    "field float speed\nfield vector place\n"
    "global saved float kept\nglobal float plain\n"
    "function float jumps()\n"
    "    goto last\n"
    "last:\n"
    "    return 1\n"
    "end\n"
    "function void worldspawn()\n    plain = jumps()\nend\n";

// Each caller gets its own byte vector built from the same source, so a test can break one spot
// and still read correct offsets and counts from an untouched copy.
static bytes_t PrLoad_Valid(void) {
    return PrTest_Build(pr_load_source);
}

// The header sits at the start of the file, so a header field's number is also its byte offset.
// For a block, the word at the field is its file offset and the word 4 bytes later is its count of
// records.
static int PrLoad_Header(const bytes_t &bytes, int field) {
    return Tool_GetLong(bytes, (size_t)field);
}

// The 32-bit sum that a message prints for a block's end.
static int PrLoad_End(const bytes_t &bytes, int header, int record) {
    // Widened to 64 bits first, because broken counts would overflow a signed int. With offset
    // 100, count 2147483647 and 8-byte records the sum is 17179869276, and its low 32 bits give
    // 92. With offset 60, count -1 and 36-byte records the result is 24.
    int64_t end = (int64_t)PrLoad_Header(bytes, header) +
                  (int64_t)PrLoad_Header(bytes, header + 4) * record;
    return (int)(int32_t)(uint32_t)(uint64_t)end;
}

// Declared apart from the definition because GCC does not accept the attribute after the parameter
// list of a function definition. It lets the compiler check each call's arguments against its
// format.
static std::string PrLoad_Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
static std::string PrLoad_Format(const char *format, ...) {
    // Longer text is cut to 511 characters, so an expected message must stay below that to compare
    // equal.
    char    text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Starts the engine anew for the given program, then returns the text the loader dies with.
// Calling it in a loop therefore gives every broken program its own start.
static std::string PrLoad_Fatal(const bytes_t &bytes) {
    PrTest_Start(bytes);
    return Test_ExpectFatal([] { PR_LoadProgs(); });
}

// Statement 0 (the unused first one) rewritten.
static void PrLoad_SetStatement0(bytes_t &bytes, int op, int a, int b, int c) {
    // A statement is four 16-bit values, 8 bytes in all, written at offsets 0, 2, 4 and 6. The
    // block's place is read from the bytes passed in, so an edit to the header must come after
    // this call or keep that offset.
    size_t at = (size_t)PrLoad_Header(bytes, PROG_HDR_STATEMENTS);
    int values[4] = {op, a, b, c};
    for (int i = 0; i < 4; i++)
        Tool_SetShort(bytes, at + 2 * i, values[i]);
}

//==== Broken programs =========================================================================

TEST(PrLoad, BrokenProgramsEndWithTheirFatalText) {
    const bytes_t valid = PrLoad_Valid();
    // Sizes and counts come from the unbroken program, so they stay usable as limits in the
    // expected texts after a copy has been damaged.
    const int size = (int)valid.size();
    const int statements = PrLoad_Header(valid, PROG_HDR_STATEMENTS + 4);
    const int globals = PrLoad_Header(valid, PROG_HDR_GLOBALS + 4);
    const int functions = PrLoad_Header(valid, PROG_HDR_FUNCTIONS + 4);
    // The order here must match the order of the break kinds, and the two arrays below must follow
    // it too, since one index picks from all three.
    const char *const block_names[6] = {"functions", "strings", "globaldefs", "fielddefs",
                                        "statements", "globals"};
    const int block_headers[6] = {PROG_HDR_FUNCTIONS, PROG_HDR_STRINGS, PROG_HDR_GLOBALDEFS,
                                  PROG_HDR_FIELDDEFS, PROG_HDR_STATEMENTS, PROG_HDR_GLOBALS};
    // Bytes per record of each block, needed to turn a count into the block's end.
    const int block_records[6] = {36, 1, 8, 8, 8, 4};

    for (int kind = 0; kind < PROG_BREAK_COUNT; kind++) {
        // These two do not stop the loader, so waiting for a fatal text would fail. Each has its
        // own test further down.
        if (kind == PROG_BREAK_BAD_NAMES || kind == PROG_BREAK_EXCESSIVE_GLOBALS)
            continue;                           // tolerated: see below
        SCOPED_TRACE(prog_break_names[kind]);
        bytes_t bytes = valid;
        std::string error;
        // A failed ASSERT leaves the whole test, so the remaining kinds are not tried after it.
        ASSERT_TRUE(Prog_Break(bytes, kind, error)) << error;

        std::string expect;
        if (kind >= PROG_BREAK_FUNCTIONS_NEGATIVE && kind <= PROG_BREAK_GLOBALS_WRAP) {
            // Each block has four consecutive break kinds. Kinds 0 to 3 after the first give block
            // 0, 4 to 7 give block 1, and so on up to block 5.
            int block = (kind - PROG_BREAK_FUNCTIONS_NEGATIVE) / 4;
            // The end is computed from the broken header, not the valid one, because the message
            // prints the damaged sum.
            expect = PrLoad_Format("PR_LoadProgs: progs object '%s' is outside file (%d, "
                                   "max = %d)", block_names[block],
                                   PrLoad_End(bytes, block_headers[block], block_records[block]),
                                   (int)bytes.size());
        }
        // Stays 0 unless an operand check is expected. Those messages differ only in the digit
        // after the function name, so the cases set the digit and the text is built once after the
        // switch.
        int digit = 0;
        // The block kinds have no case here and keep the text built above.
        switch (kind) {
        case PROG_BREAK_TRUNCATE_HEADER:
            expect = "PR_LoadProgs: progs.dat is shorter than its header (59, min = 60)";
            break;
        case PROG_BREAK_TRUNCATE:
            // The string block ends exactly at the end of the file, so dropping one byte leaves
            // its end at size against a limit of size - 1.
            expect = PrLoad_Format("PR_LoadProgs: progs object 'strings' is outside file (%d, "
                                   "max = %d)", size, size - 1);
            break;
        case PROG_BREAK_VERSION:
            expect = "progs.dat has wrong version number (7 should be 6)";
            break;
        case PROG_BREAK_CRC:
            expect = "progs.dat system vars have been modified, progdefs is out of date";
            break;
        case PROG_BREAK_FIRST_STATEMENT:
            // The last function record is the one broken. Its start equals the statement count,
            // one past the last valid index, and the printed max is the count itself.
            expect = PrLoad_Format("PR_LoadProgs: invalid pr_functions[%d].first_statement (%d, "
                                   "max = %d)", functions - 1, statements, statements);
            break;
        case PROG_BREAK_FIELDDEF_SAVEGLOBAL:
            expect = "PR_LoadProgs: pr_fielddefs[1].type & DEF_SAVEGLOBAL (32770)";
            break;
        case PROG_BREAK_BAD_OPCODE:
            expect = "PR_LoadProgs1: statement 0: bad opcode 66";
            break;
        case PROG_BREAK_OPERAND_A: digit = 2; break;
        case PROG_BREAK_OPERAND_B: digit = 3; break;
        case PROG_BREAK_OPERAND_C: digit = 4; break;
        case PROG_BREAK_NOT_A:     digit = 5; break;
        case PROG_BREAK_NOT_C:     digit = 6; break;
        case PROG_BREAK_STORE_A:   digit = 7; break;
        case PROG_BREAK_STORE_B:   digit = 8; break;
        case PROG_BREAK_CALL_A:    digit = 9; break;
        case PROG_BREAK_IF_A:      digit = 1; break;
        case PROG_BREAK_IF_BEFORE:
            // The two jump kinds test both edges: a target of -1 just before the first statement,
            // and below a target equal to the count, just past the last one.
            expect = PrLoad_Format("PR_LoadProgs1: statement 0: invalid IF/IFNOT statement -1 "
                                   "(max = %d)", statements);
            break;
        case PROG_BREAK_IF_PAST_END:
            expect = PrLoad_Format("PR_LoadProgs1: statement 0: invalid IF/IFNOT statement %d "
                                   "(max = %d)", statements, statements);
            break;
        case PROG_BREAK_GOTO_BEFORE:
            expect = PrLoad_Format("PR_LoadProgs1: statement 0: invalid GOTO statement -1 "
                                   "(max = %d)", statements);
            break;
        case PROG_BREAK_GOTO_PAST_END:
            expect = PrLoad_Format("PR_LoadProgs1: statement 0: invalid GOTO statement %d "
                                   "(max = %d)", statements, statements);
            break;
        }
        // The bad operand equals the global count, the first index outside the block, so an
        // off-by-one in the loader's comparison would show.
        if (digit)
            expect = PrLoad_Format("PR_LoadProgs%d: statement 0: invalid global %d, max = %d",
                                   digit, globals, globals);
        // A break kind added without an expected text stops here instead of being compared with an
        // empty string.
        ASSERT_FALSE(expect.empty());
        EXPECT_EQ(PrLoad_Fatal(bytes), expect);
    }
}

// Faults the format allows but the engine must not trust: counts that leave the engine's
// own words out, definitions and operands past their blocks, blocks that share bytes with
// what the program writes.
TEST(PrLoad, UnsafeProgramsEndWithTheirFatalText) {
    const bytes_t valid = PrLoad_Valid();
    const int globals = PrLoad_Header(valid, PROG_HDR_GLOBALS + 4);
    const int fields = PrLoad_Header(valid, PROG_HDR_ENTITYFIELDS);
    const size_t globaldefs = (size_t)PrLoad_Header(valid, PROG_HDR_GLOBALDEFS);
    const size_t fielddefs = (size_t)PrLoad_Header(valid, PROG_HDR_FIELDDEFS);
    // Function record 1, found by stepping over the 36 bytes of record 0.
    const size_t function1 = (size_t)PrLoad_Header(valid, PROG_HDR_FUNCTIONS) + 36;
    const int statements_at = PrLoad_Header(valid, PROG_HDR_STATEMENTS);

    // Each number selects a case in the switch below, so a new row needs a matching case that sets
    // the expected text.
    static const struct { const char *what; int kind; } rows[] = {
        {"globals fewer than the engine's words", 0},
        {"fields fewer than the engine's fields", 1},
        {"edicts too large for 32-bit entity values", 2},
        {"a vector global definition past the globals", 3},
        {"a field definition past the field area", 4},
        {"nine parameters", 5},
        {"negative locals", 6},
        {"a string block without its last zero", 7},
        {"globals over the statements", 8},
        {"function records over the statements", 9},
        {"RETURN copies three words from the last word", 10},
        {"ADD_V writes past the globals", 11},
        {"LOAD_V writes past the globals", 12},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        bytes_t bytes = valid;
        std::string expect;
        switch (row.kind) {
        case 0:
            // One below the minimum. Only the count in the header changes and the block itself
            // stays as it was.
            Tool_SetLong(bytes, PROG_HDR_GLOBALS + 4, 91);
            expect = "PR_LoadProgs: too few globals (91, min = 92)";
            break;
        case 1:
            Tool_SetLong(bytes, PROG_HDR_ENTITYFIELDS, 100);
            expect = "PR_LoadProgs: too few entity fields (100, min = 101)";
            break;
        case 2:
            // One above the maximum. An edict takes 88 bytes plus 4 per field word, so 65514 words
            // make 262144 bytes, and 8192 such edicts would span 2^31 bytes, more than a signed
            // 32-bit value can hold. With 65513 words they still fit.
            Tool_SetLong(bytes, PROG_HDR_ENTITYFIELDS, 65514);
            expect = "PR_LoadProgs: too many entity fields (65514, max = 65513)";
            break;
        case 3:                                 // definition 1 is return_value
            // A definition takes 8 bytes and its ofs is at byte 2, hence + 8 + 2 for definition 1.
            // A vector at globals - 2 would cover globals - 2, globals - 1 and globals, so the
            // last offset allowed is globals - 3.
            Tool_SetShort(bytes, globaldefs + 8 + 2, globals - 2);
            expect = PrLoad_Format("PR_LoadProgs: invalid pr_globaldefs[1].ofs (%d, max = %d)",
                                   globals - 2, globals - 3);
            break;
        case 4:                                 // definition 1 is model_index
            // One word is enough for this field, so the limit is fields - 1 and the first bad
            // offset is fields itself.
            Tool_SetShort(bytes, fielddefs + 8 + 2, fields);
            expect = PrLoad_Format("PR_LoadProgs: invalid pr_fielddefs[1].ofs (%d, max = %d)",
                                   fields, fields - 1);
            break;
        case 5:
            // The parameter count is at byte 24 of a function record. Nine is the first value
            // above the limit.
            Tool_SetLong(bytes, function1 + 24, 9);
            expect = "PR_LoadProgs: invalid pr_functions[1].parm_count (9, max = 8)";
            break;
        case 6:
            // The locals count is at byte 8 of a function record.
            Tool_SetLong(bytes, function1 + 8, -1);
            expect = "PR_LoadProgs: invalid pr_functions[1].locals (-1, min = 0)";
            break;
        case 7:
            // Overwriting the closing zero leaves the last string without an end inside the file.
            bytes.back() = 'x';                 // the string block is the file's last
            expect = "PR_LoadProgs: progs object 'strings' does not end with a zero byte";
            break;
        case 8:
            // Both blocks now start at the same byte, so storing to a global would rewrite
            // statements that had already been checked.
            Tool_SetLong(bytes, PROG_HDR_GLOBALS, statements_at);
            expect = "PR_LoadProgs: progs object 'globals' overlaps 'statements'";
            break;
        case 9:
            Tool_SetLong(bytes, PROG_HDR_FUNCTIONS, statements_at);
            expect = "PR_LoadProgs: progs object 'functions' overlaps 'statements'";
            break;
        case 10:
            // Three words are read from operand a: globals - 2, globals - 1 and globals. The
            // message names the last word of the three, which is the one outside.
            PrLoad_SetStatement0(bytes, PROG_OP_RETURN, globals - 2, 0, 0);
            expect = PrLoad_Format("PR_LoadProgs9: statement 0: invalid global %d, max = %d",
                                   globals, globals);
            break;
        case 11:
            // The result starts at the last valid word and runs to globals + 1. The message again
            // gives the last word written, not the first one outside.
            PrLoad_SetStatement0(bytes, PROG_OP_ADD_V, 0, 0, globals - 1);
            expect = PrLoad_Format("PR_LoadProgs4: statement 0: invalid global %d, max = %d",
                                   globals + 1, globals);
            break;
        case 12:
            // Operand a is word 28, the global self, so it passes its own check and the three-word
            // result is what gets rejected.
            PrLoad_SetStatement0(bytes, PROG_OP_LOAD_V, 28, 0, globals - 2);
            expect = PrLoad_Format("PR_LoadProgs4: statement 0: invalid global %d, max = %d",
                                   globals, globals);
            break;
        }
        EXPECT_EQ(PrLoad_Fatal(bytes), expect);
    }
}

TEST(PrLoad, MissingProgramIsFatal) {
    Test_StartEngine();
    // The options start at index 1, since index 0 is the place of the program's name. The
    // arguments are set before the search path is built so that the missing directory is the one
    // used.
    static const char *argv[] = {"", "-basedir", "/nonexistent-kelvorth"};
    COM_SetupArgs(3, argv);
    COM_InitSearchPath();
    EXPECT_EQ(Test_ExpectFatal([] { PR_LoadProgs(); }),
              "PR_LoadProgs: couldn't load progs.dat");
}

//==== Accepted programs =======================================================================

TEST(PrLoad, ValidProgramLoadsWithItsTables) {
    bytes_t bytes = PrLoad_Valid();
    PrTest_Start(bytes);
    PR_LoadProgs();
    std::string text = Test_TakeConsole();
    // Compared whole rather than searched, so an extra warning from a valid program also fails.
    // The size is a whole division: 2047 bytes print as 1K.
    EXPECT_EQ(text, PrLoad_Format("Programs occupy %iK, %d statements, %d globals\n",
                                  (int)bytes.size() / 1024,
                                  PrLoad_Header(bytes, PROG_HDR_STATEMENTS + 4),
                                  PrLoad_Header(bytes, PROG_HDR_GLOBALS + 4)));
    // The checksum covers every byte of the file, header included, and is worked out again here
    // from the same bytes.
    unsigned short crc;
    COM_CrcInit(&crc);
    for (byte b : bytes)
        COM_CrcAddByte(&crc, b);
    EXPECT_EQ(progs_crc, COM_CrcValue(crc));
    // An edict is an 88-byte part of the engine's own followed by 4 bytes per field word. With 101
    // words that makes 492 bytes.
    EXPECT_EQ(progs_edict_size, 88 + 4 * PrLoad_Header(bytes, PROG_HDR_ENTITYFIELDS));
    // The engine's named variables and the program's globals are the same memory, so a store
    // through one is seen through the other.
    EXPECT_EQ((void *)pr_sysvars, (void *)progs_globals);
    // A builtin record, a saved global and a jump to the last statement all passed.
    EXPECT_EQ(ED_FindFunction("vlen")->first_statement, -12);
    EXPECT_TRUE(ED_FindGlobal("kept")->type & DEF_SAVEGLOBAL);
    EXPECT_EQ(pr_exec.depth, 0);
}

// A block at an odd offset is copied, so no word is read at a misaligned address.
TEST(PrLoad, BlocksAtOddOffsetsLoadAndRun) {
    bytes_t bytes = PrLoad_Valid();
    // Each block is copied to the end of the file and its header offset redirected. The old bytes
    // stay in place unused, so no other offset needs to change.
    for (int header : {PROG_HDR_STATEMENTS, PROG_HDR_GLOBALS, PROG_HDR_FUNCTIONS}) {
        int at = PrLoad_Header(bytes, header);
        int length = PrLoad_Header(bytes, header + 4) *
                     (header == PROG_HDR_GLOBALS ? 4 : header == PROG_HDR_FUNCTIONS ? 36 : 8);
        // Taken out into its own vector first, because growing bytes can move its storage and make
        // iterators into it invalid.
        bytes_t block(bytes.begin() + at, bytes.begin() + at + length);
        bytes.push_back(0);
        // One or two zeros are added so that the size, and with it the new offset, is odd. A size
        // of 100 becomes 101, while 101 becomes 102 and then 103.
        if (bytes.size() % 2 == 0)
            bytes.push_back(0);
        // Written before the insert, while the size is still the offset where the block will
        // begin.
        Tool_SetLong(bytes, header, (int64_t)bytes.size());
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    // The string block must still end the file with its zero.
    int strings_at = PrLoad_Header(bytes, PROG_HDR_STRINGS);
    // The strings move after the loop, so that nothing is appended behind them.
    int strings_size = PrLoad_Header(bytes, PROG_HDR_STRINGS + 4);
    bytes_t strings(bytes.begin() + strings_at, bytes.begin() + strings_at + strings_size);
    Tool_SetLong(bytes, PROG_HDR_STRINGS, (int64_t)bytes.size());
    bytes.insert(bytes.end(), strings.begin(), strings.end());

    PrTest_Start(bytes);
    PR_LoadProgs();
    PrTest_SpawnTable();
    // An odd file offset that still gives an address divisible by 4 shows that the loader did not
    // use the block where it lay.
    EXPECT_EQ((uintptr_t)progs_statements % 4, 0u);
    EXPECT_EQ((uintptr_t)progs_globals % 4, 0u);
    // Running worldspawn calls jumps, follows its goto and stores the result, so the moved
    // statements, functions and globals are all used before plain reads 1.
    PrTest_Run("worldspawn");
    EXPECT_EQ(PrTest_Global("plain")->f, 1);
}

TEST(PrLoad, BadStringOffsetsAreCountedAndReadAsEmpty) {
    bytes_t bytes = PrLoad_Valid();
    std::string error;
    ASSERT_TRUE(Prog_Break(bytes, PROG_BREAK_BAD_NAMES, error)) << error;
    PrTest_Start(bytes);
    PR_LoadProgs();
    std::string text = Test_TakeConsole();
    // The count of 3 belongs to global definitions 1 to 3, whose names are read back as empty
    // below.
    EXPECT_NE(text.find("\002PR_LoadProgs: 3 invalid string offsets found\n"), std::string::npos)
        << text;
    for (int i = 1; i <= 3; i++)
        EXPECT_STREQ(PR_DefName(&progs_global_defs[i]), "");
}

TEST(PrLoad, ExcessiveGlobalsAreReportedOncePerRun) {
    bytes_t bytes = PrLoad_Valid();
    std::string error;
    ASSERT_TRUE(Prog_Break(bytes, PROG_BREAK_EXCESSIVE_GLOBALS, error)) << error;
    PrTest_Start(bytes);
    PR_LoadProgs();
    // Kept in one variable so that both searches look for the same text; a typing slip in a second
    // copy would make the "not found" check pass for nothing.
    const char *warning = "\002PR_LoadProgs: excessive globals (normal max = 32768)\n";
    EXPECT_NE(Test_TakeConsole().find(warning), std::string::npos);
    // One above the normal maximum, the smallest count that brings the warning. The value also
    // shows that the count is kept and not cut down to the limit.
    EXPECT_EQ(progs_header.globals_count, 32769);
    // The second load happens in the same engine run, and the console text of the first was
    // already taken, so the next search sees only what this load printed.
    PR_LoadProgs();
    EXPECT_EQ(Test_TakeConsole().find(warning), std::string::npos);
}

TEST(PrLoad, NoCrashIsDecidedAtTheFirstLoad) {
    PrTest_Start(PrLoad_Valid(), {"-nocrash"});
    PR_LoadProgs();
    EXPECT_EQ(pr_nocrash, 1);
    EXPECT_TRUE(ED_FindField("speed"));         // names now read through the checked accessor
    static const char *argv[] = {""};
    // The option is gone from the arguments before the second load, so a loader that looked again
    // would find it missing. The setting must stay at 1.
    COM_ReplaceArgs(1, argv);
    PR_LoadProgs();
    EXPECT_EQ(pr_nocrash, 1);
}

//==== Lookups =================================================================================

TEST(PrLoad, LookupsByNameAndWord) {
    PrTest_Load(pr_load_source);
    const progs_def_t *speed = ED_FindField("speed");
    ASSERT_TRUE(speed);
    // speed is the first field the source declares, so it takes the first word after the engine's
    // own fields.
    EXPECT_EQ(speed->ofs, PROGS_SYSTEM_FIELDS);
    // Pointers are compared, so the lookup by word must return the same record as the lookup by
    // name, not just an equal one.
    EXPECT_EQ(ED_FieldAtOfs(speed->ofs), speed);
    EXPECT_FALSE(ED_FindField("Speed"));        // exact case
    EXPECT_FALSE(ED_FindField("nothing"));

    // A vector's first word belongs to the vector, not to its _x component.
    const progs_def_t *place = ED_FindField("place");
    // place and place_x start at the same word, and the next word is place_y alone, which is why
    // only the first one needs a rule.
    EXPECT_EQ(ED_FieldAtOfs(place->ofs), place);
    EXPECT_STREQ(PR_DefName(ED_FieldAtOfs(place->ofs + 1)), "place_y");

    const progs_def_t *self = ED_FindGlobal("self");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->ofs, 28);
    EXPECT_EQ(ED_GlobalAtOfs(28), self);
    EXPECT_FALSE(ED_GlobalAtOfs(30));           // reserved, unnamed
    // The fixture finds the function's index on its own, so the engine's lookup is checked against
    // a second source.
    EXPECT_EQ(ED_FindFunction("jumps"), &pr_functions[PrTest_Function("jumps")]);
    EXPECT_FALSE(ED_FindFunction("Jumps"));
}

TEST(PrLoad, EdictFieldValueByNameRemembersTwoNames) {
    PrTest_Load(pr_load_source);
    edict_t *e = ED_EdictAt(1);
    // Set through the fixture's accessor, so the value read back does not depend on the function
    // under test.
    PrTest_Field(e, "speed")->f = 4;
    EXPECT_EQ(GetEdictFieldValue(e, "speed")->f, 4);
    EXPECT_FALSE(GetEdictFieldValue(e, "gravity"));
    EXPECT_FALSE(GetEdictFieldValue(e, "gravity"));    // remembered as missing
    // A third name after speed and gravity, more than the two that are remembered. speed is asked
    // for again next and must still be right, whether it was kept or looked up anew.
    EXPECT_EQ(GetEdictFieldValue(e, "place"), PrTest_Field(e, "place"));
    EXPECT_EQ(GetEdictFieldValue(e, "speed")->f, 4);
    std::string long_name(70, 'x');                     // too long to remember: looked up
    EXPECT_FALSE(GetEdictFieldValue(e, long_name.c_str()));
}

TEST(PrLoad, InitRegistersCommandsAndVariables) {
    PrTest_Start(PrLoad_Valid());
    for (const char *name : {"edict", "edicts", "edictcount", "profile"})
        EXPECT_TRUE(Cmd_IsCommand(name)) << name;
    for (const char *name : {"nomonsters", "gamecfg", "scratch1", "scratch4", "savedgamecfg",
                             "saved1", "saved4", "edict_reuse"})
        EXPECT_TRUE(Cvar_Find(name)) << name;
    // Only the saved variables carry the archive flag; the scratch ones exist without it. One of
    // each group is checked.
    EXPECT_TRUE(Cvar_Find("saved2")->archive);
    EXPECT_FALSE(Cvar_Find("scratch2")->archive);
}
