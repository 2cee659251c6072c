// prog_asm_test.cpp: programs assembled and read back by the independent reader: the engine's
// globals and fields at their words, a program with every opcode, the opcodes picked for the
// three-address forms, what assembled functions compute when run, and the errors and
// warnings a source gets.

#include <gtest/gtest.h>

#include "tests/tools/hex_bytes.h"
#include "tests/tools/prog_test_reader.h"
#include "tools/prog_build.h"

//==== Fixture ==================================================================================

static bool ProgAsm_Build(const std::string &text, bytes_t &out, std::string &error,
                          std::vector<std::string> *warnings = nullptr) {
    // The single source is always called t.kpa, which is why the messages expected further down
    // begin with that name and a line number.
    return Prog_Build({{"t.kpa", text}}, out, error, warnings);
}

// Assembles the text, parses it with the test reader and runs the loader's checks on the same
// bytes. The checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
// function returning a program can't do; after a failure the caller goes on with whatever p holds.
static pt_program_t ProgAsm_Read(const std::string &text) {
    bytes_t out;
    std::string error;
    pt_program_t p;
    EXPECT_TRUE(ProgAsm_Build(text, out, error)) << error;
    EXPECT_TRUE(PT_Read(out, p));
    EXPECT_EQ(PT_LoaderCheck(out), "");
    return p;
}

// Gives the word where a global lives, which is also the number an operand uses to name it. A
// missing name is recorded as a failure and gives -1, so the caller's comparison fails as well.
static int ProgAsm_Word(const pt_program_t &p, const std::string &name) {
    const pt_def_t *d = PT_Find(p.globaldefs, name);
    EXPECT_TRUE(d) << "no global " << name;
    return d ? d->ofs : -1;
}

// Lists the opcode names of one function, separated by spaces, so that a test can compare a whole
// body with one string.
static std::string ProgAsm_Ops(const pt_program_t &p, const std::string &function) {
    int index = PT_FunctionIndex(p, function);
    if (index < 0)
        return "no function";
    std::string ops;
    // Up to the function's closing DONE: the statement before the next function's first.
    int first = p.functions[index].first_statement;
    // The next function's first statement marks the end, which relies on the statements lying in
    // the same order as the function table. The last function runs to the end of the statements.
    int end = index + 1 < (int)p.functions.size() ? p.functions[index + 1].first_statement
                                                  : (int)p.statements.size();
    // Stopping at end - 1 drops only the closing DONE. A DONE from the body stays, so a function
    // holding just "return" gives "DONE".
    for (int i = first; i < end - 1; i++)
        ops += (ops.empty() ? "" : " ") + std::string(prog_op_names[p.statements[i].op]);
    return ops;
}

//==== The engine-known layout ==================================================================

// The words, types (s string, f float, v vector, e entity, n function) and names that the
// header's checksum 5927 stands for, written out here once more from the format's tables.
static const char *const prog_asm_engine_globals[] = {
    "1 v return_value", "4 v parm_values0", "25 v parm_values7", "28 e self", "29 e other",
    "31 f time", "32 f frame_time", "33 f force_retouch", "34 s map_name", "35 f deathmatch",
    "36 f coop", "37 f teamplay", "38 f server_flags", "39 f total_secrets",
    "40 f total_monsters", "41 f found_secrets", "42 f killed_monsters",
    "43 f spawn_parameters0", "58 f spawn_parameters15", "59 v axis_forward", "62 v axis_up",
    "65 v axis_right", "68 f trace_all_solid", "69 f trace_start_solid",
    "70 f trace_fraction", "71 v trace_end_pos", "74 v trace_plane_normal",
    "77 f trace_plane_dist", "78 e trace_entity", "79 f trace_in_open", "80 f trace_in_water",
    "81 e msg_target", "83 n StartFrame", "84 n PlayerPreThink", "85 n PlayerPostThink",
    "86 n ClientKill", "87 n ClientConnect", "88 n PutClientInServer", "89 n ClientDisconnect",
    "90 n SetNewParms", "91 n SetChangeParms",
};

// The number is the word inside an entity's fields. A vector takes three, so abs_mins at 1 is
// followed by abs_maxs at 4. Jumps of one word more than a type needs, such as touch at 42 to
// think at 44, are the reserved words checked in the empty-program test.
static const char *const prog_asm_engine_fields[] = {
    "0 f model_index", "1 v abs_mins", "4 v abs_maxs", "7 f local_time", "8 f movetype",
    "9 f solid", "10 v origin", "13 v old_origin", "16 v velocity", "19 v angles",
    "22 v angular_velocity", "25 v kick_angles", "28 s classname", "29 s model", "30 f frame",
    "31 f skin", "32 f effects", "33 v mins", "36 v maxs", "39 v size", "42 n touch",
    "44 n think", "45 n blocked", "46 f next_think", "47 e ground_entity", "48 f health",
    "49 f frags", "50 f weapon", "51 s weapon_model", "52 f weapon_frame",
    "53 f current_ammo", "54 f ammo_shells", "55 f ammo_nails", "56 f ammo_rockets",
    "57 f ammo_cells", "58 f items", "59 f take_damage", "60 e chain", "62 v view_offset",
    "65 f button_attack", "67 f button_jump", "68 f impulse", "69 f fix_angle",
    "70 v view_angles", "73 f idealpitch", "74 s player_name", "75 e enemy", "76 f flags",
    "77 f colormap", "78 f team", "80 f teleport_time", "82 f armor_value",
    "83 f water_level", "84 f water_type", "85 f ideal_yaw", "86 f yaw_speed",
    "87 e aim_entity", "88 e goal_entity", "89 f spawn_flags", "90 s target",
    "91 s targetname", "92 f damage_taken", "93 f damage_saved", "94 e damage_inflictor",
    "95 e owner", "96 v move_dir", "99 s message", "100 f sounds",
};

// Looks up each row by name and compares word and type. The ASSERTs here leave only this helper,
// so the calling test still goes on to its next checks.
static void ProgAsm_CheckKnown(const std::vector<pt_def_t> &defs, const char *const *rows,
                               size_t count) {
    // The definition's type number indexes this string: 1 gives 's', 3 gives 'v', 6 gives 'n'. Its
    // order has to follow the format's type numbers.
    static const char codes[] = "?sfvefnp";      // by type code
    for (size_t i = 0; i < count; i++) {
        int ofs;
        char type;
        char name[64];
        // The width of 63 leaves room for the terminating zero in name; a longer limit would let
        // sscanf write past the array.
        ASSERT_EQ(sscanf(rows[i], "%d %c %63s", &ofs, &type, name), 3);
        SCOPED_TRACE(name);
        const pt_def_t *d = PT_Find(defs, name);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->ofs, ofs);
        // The top bit, 0x8000, marks a saved global and is no part of the type. Without the mask a
        // saved float would have the code 0x8002 and index far outside the string.
        EXPECT_EQ(codes[d->type & 0x7fff], type);
        if (type != 'v')
            continue;
        static const char *const parts[] = {"_x", "_y", "_z"};
        for (int k = 0; k < 3; k++) {
            // A vector also has a float definition for each component, on the same three words:
            // origin at 10 needs origin_x at 10, origin_y at 11 and origin_z at 12. The type is
            // compared without the mask, so a component carrying the save bit fails.
            const pt_def_t *c = PT_Find(defs, std::string(name) + parts[k]);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->ofs, ofs + k);
            EXPECT_EQ(c->type, 2);
        }
    }
}

TEST(ProgAsm, EmptyProgramHoldsTheEngineKnownLayout) {
    bytes_t out;
    std::string error;
    ASSERT_TRUE(ProgAsm_Build("", out, error)) << error;
    pt_program_t p;
    ASSERT_TRUE(PT_Read(out, p));
    EXPECT_EQ(p.header[PT_VERSION], 6);
    EXPECT_EQ(p.header[PT_CRC], 5927);
    // The header holds pairs of offset and count, so a step of two visits the offsets only. The
    // blocks are made of 16-bit and 32-bit values, and a block that starts off a multiple of four
    // would leave them misaligned.
    for (int block = PT_STATEMENTS; block <= PT_GLOBALS; block += 2)
        EXPECT_EQ(p.header[block] % 4, 0) << "block at header word " << block;
    // One more than the last known field, sounds at word 100.
    EXPECT_EQ(p.header[PT_ENTITYFIELDS], 101);
    // The last engine slot is SetChangeParms at word 91, so there must be at least 92 words.
    ASSERT_GE(p.globals.size(), 92u);
    ProgAsm_CheckKnown(p.globaldefs, prog_asm_engine_globals,
                       sizeof(prog_asm_engine_globals) / sizeof(prog_asm_engine_globals[0]));
    ProgAsm_CheckKnown(p.fielddefs, prog_asm_engine_fields,
                       sizeof(prog_asm_engine_fields) / sizeof(prog_asm_engine_fields[0]));

    // The printers skip the first field definition and a function value 0 means none.
    EXPECT_EQ(p.fielddefs[0].text, "");
    EXPECT_EQ(p.fielddefs[0].type, 0);
    EXPECT_EQ(p.globaldefs[0].text, "");
    ASSERT_GE(p.functions.size(), 1u);
    // Name offset 0 leads to the zero byte at the start of the strings, which keeps function 0 a
    // nameless placeholder; real functions start at index 1.
    EXPECT_EQ(p.functions[0].name, 0);
    EXPECT_EQ(p.strings[0], '\0');
    // Reserved words stay unnamed.
    for (int word : {30, 82})
        for (const pt_def_t &d : p.globaldefs)
            EXPECT_NE(d.ofs, word) << d.text;
    for (int word : {43, 61, 66, 79, 81})
        for (const pt_def_t &d : p.fielddefs)
            EXPECT_NE(d.ofs, word) << d.text;
    // Only the level's totals and flags are saved.
    for (const pt_def_t &d : p.globaldefs)
        EXPECT_TRUE(!(d.type & 0x8000) || (d.ofs >= 38 && d.ofs <= 42)) << d.text;
    EXPECT_EQ(PT_LoaderCheck(out), "");
}

// Worked out by hand: 1 statement (the unused DONE) at 60. Global definitions at 68: the
// empty first, return_value and parm_values0..7 with their components (36), self to
// server_flags (10), the four totals, 16 spawn parameters, three axes with components (12),
// the trace results (15: two of them vectors), msg_target and the 9 function slots: 104.
// Field definitions at 68 + 104 x 8 = 900: the empty first, 68 fields and the components of
// their 14 vectors: 111. One function at 900 + 111 x 8 = 1788; 92 + 2 spare global words at
// 1824; the strings at 1824 + 94 x 4 = 2200, to the end; 101 field words.
TEST(ProgAsm, EmptyProgramHeaderWorkedOutByHand) {
    bytes_t out;
    std::string error;
    ASSERT_TRUE(ProgAsm_Build("", out, error)) << error;
    // The words are little-endian: "27 17 00 00" is 0x1727 = 5927, "84 03 00 00" is 0x384 = 900
    // and "fc 06 00 00" is 0x6fc = 1788. A statement and a definition take 8 bytes each, a
    // function record 36, which gives the step from 1788 to 1824.
    EXPECT_EQ(HexSpan(out, 0, 40), "06 00 00 00 27 17 00 00 3c 00 00 00 01 00 00 00 44 00 00 00 "
                                   "68 00 00 00 84 03 00 00 6f 00 00 00 fc 06 00 00 01 00 00 00");
    EXPECT_EQ(PT_Long(out, 40), 2200);
    // The strings come last, so their offset plus their size must land exactly on the end of the
    // file.
    EXPECT_EQ(PT_Long(out, 40) + PT_Long(out, 44), (int)out.size());
    EXPECT_EQ(PT_Long(out, 48), 1824);
    EXPECT_EQ(PT_Long(out, 52), 94);
    EXPECT_EQ(PT_Long(out, 56), 101);
}

// Defining a function under an engine name has to fill the fixed slot with its index. helper comes
// first so that StartFrame is not the first function defined, and SetChangeParms covers the last
// slot.
TEST(ProgAsm, EngineFunctionSlotsHoldTheFunctionsOfTheirName) {
    pt_program_t p = ProgAsm_Read("function void helper()\nend\n"
                                  "function void StartFrame()\nend\n"
                                  "function void SetChangeParms()\nend\n");
    EXPECT_EQ(p.globals[83], (uint32_t)PT_FunctionIndex(p, "StartFrame"));
    EXPECT_EQ(p.globals[91], (uint32_t)PT_FunctionIndex(p, "SetChangeParms"));
    EXPECT_EQ(p.globals[84], 0u);                       // PlayerPreThink: not defined
    // A function without an engine slot gets a global of its own, which holds its index in the
    // same way.
    EXPECT_EQ(p.globals[ProgAsm_Word(p, "helper")], (uint32_t)PT_FunctionIndex(p, "helper"));
    // One definition per name: the slot itself, not a second global.
    int named = 0;
    for (const pt_def_t &d : p.globaldefs)
        named += d.text == "StartFrame";
    EXPECT_EQ(named, 1);
}

//==== Every opcode =============================================================================

// One raw statement per opcode, numbered from the opcode table. "=first" and "=last" stand for
// the jump distance to the first and the last statement of the function.
static const struct { int op; const char *mnemonic; const char *operands; const char *a, *b, *c; }
// The operands text is what gets assembled; a, b and c are the names whose words must then stand
// in the statement. nullptr means the operand must be 0: "NOT_F f1, fr" has only two operands in
// the text, yet its result belongs in c and b stays 0. "@20" is a raw word number that is taken as
// it is.
prog_asm_every[] = {
    {0, "DONE", "", nullptr, nullptr, nullptr},
    {1, "MUL_F", "f1, f2, fr", "f1", "f2", "fr"},
    {2, "MUL_V", "v1, v2, fr", "v1", "v2", "fr"},
    {3, "MUL_FV", "f1, v1, vr", "f1", "v1", "vr"},
    {4, "MUL_VF", "v1, f1, vr", "v1", "f1", "vr"},
    {5, "DIV", "f1, f2, fr", "f1", "f2", "fr"},
    {6, "ADD_F", "f1, f2, fr", "f1", "f2", "fr"},
    {7, "ADD_V", "v1, v2, vr", "v1", "v2", "vr"},
    {8, "SUB_F", "f1, f2, fr", "f1", "f2", "fr"},
    {9, "SUB_V", "v1, v2, vr", "v1", "v2", "vr"},
    {10, "EQ_F", "f1, f2, fr", "f1", "f2", "fr"},
    {11, "EQ_V", "v1, v2, fr", "v1", "v2", "fr"},
    {12, "EQ_S", "s1, s2, fr", "s1", "s2", "fr"},
    {13, "EQ_E", "e1, e2, fr", "e1", "e2", "fr"},
    {14, "EQ_FNC", "fn1, fn2, fr", "fn1", "fn2", "fr"},
    {15, "NE_F", "f1, f2, fr", "f1", "f2", "fr"},
    {16, "NE_V", "v1, v2, fr", "v1", "v2", "fr"},
    {17, "NE_S", "s1, s2, fr", "s1", "s2", "fr"},
    {18, "NE_E", "e1, e2, fr", "e1", "e2", "fr"},
    {19, "NE_FNC", "fn1, fn2, fr", "fn1", "fn2", "fr"},
    {20, "LE", "f1, f2, fr", "f1", "f2", "fr"},
    {21, "GE", "f1, f2, fr", "f1", "f2", "fr"},
    {22, "LT", "f1, f2, fr", "f1", "f2", "fr"},
    {23, "GT", "f1, f2, fr", "f1", "f2", "fr"},
    {24, "LOAD_F", "e1, fd, fr", "e1", "fd", "fr"},
    {25, "LOAD_V", "e1, fd, vr", "e1", "fd", "vr"},
    {26, "LOAD_S", "e1, fd, s1", "e1", "fd", "s1"},
    {27, "LOAD_ENT", "e1, fd, e2", "e1", "fd", "e2"},
    {28, "LOAD_FLD", "e1, fd, fd", "e1", "fd", "fd"},
    {29, "LOAD_FNC", "e1, fd, fn1", "e1", "fd", "fn1"},
    {30, "ADDRESS", "e1, fd, pw", "e1", "fd", "pw"},
    {31, "STORE_F", "f1, f2", "f1", "f2", nullptr},
    {32, "STORE_V", "v1, v2", "v1", "v2", nullptr},
    {33, "STORE_S", "s1, s2", "s1", "s2", nullptr},
    {34, "STORE_ENT", "e1, e2", "e1", "e2", nullptr},
    {35, "STORE_FLD", "fd, fd", "fd", "fd", nullptr},
    {36, "STORE_FNC", "fn1, fn2", "fn1", "fn2", nullptr},
    {37, "STOREP_F", "f1, pw", "f1", "pw", nullptr},
    {38, "STOREP_V", "v1, pw", "v1", "pw", nullptr},
    {39, "STOREP_S", "s1, pw", "s1", "pw", nullptr},
    {40, "STOREP_ENT", "e1, pw", "e1", "pw", nullptr},
    {41, "STOREP_FLD", "fd, pw", "fd", "pw", nullptr},
    {42, "STOREP_FNC", "fn1, pw", "fn1", "pw", nullptr},
    {43, "RETURN", "v1", "v1", nullptr, nullptr},
    {44, "NOT_F", "f1, fr", "f1", nullptr, "fr"},
    {45, "NOT_V", "v1, fr", "v1", nullptr, "fr"},
    {46, "NOT_S", "s1, fr", "s1", nullptr, "fr"},
    {47, "NOT_ENT", "e1, fr", "e1", nullptr, "fr"},
    {48, "NOT_FNC", "fn1, fr", "fn1", nullptr, "fr"},
    {49, "IF", "f1, last", "f1", "=last", nullptr},
    {50, "IFNOT", "f1, first", "f1", "=first", nullptr},
    {51, "CALL0", "fn1", "fn1", nullptr, nullptr},
    {52, "CALL1", "fn1", "fn1", nullptr, nullptr},
    {53, "CALL2", "fn1", "fn1", nullptr, nullptr},
    {54, "CALL3", "fn1", "fn1", nullptr, nullptr},
    {55, "CALL4", "fn1", "fn1", nullptr, nullptr},
    {56, "CALL5", "fn1", "fn1", nullptr, nullptr},
    {57, "CALL6", "fn1", "fn1", nullptr, nullptr},
    {58, "CALL7", "fn1", "fn1", nullptr, nullptr},
    {59, "CALL8", "fn1", "fn1", nullptr, nullptr},
    {60, "STATE", "f1, fn1", "f1", "fn1", nullptr},
    {61, "GOTO", "first", "=first", nullptr, nullptr},
    {62, "AND", "f1, f2, fr", "f1", "f2", "fr"},
    {63, "OR", "f1, f2, fr", "f1", "f2", "fr"},
    {64, "BITAND", "f1, f2, fr", "f1", "f2", "fr"},
    {65, "BITOR", "f1, @20, fr", "f1", "@20", "fr"},
};

// Writes the table above as one function, reads the program back and compares each statement with
// its row. The code is only assembled, not run, which is why the jumps and calls need not make
// sense together.
TEST(ProgAsm, ProgramWithEveryOpcodeReadsBackAsWritten) {
    const size_t count = sizeof(prog_asm_every) / sizeof(prog_asm_every[0]);
    ASSERT_EQ(count, 66u);
    // fn1 = every names a function that is defined further down, so this also covers a forward
    // reference in an initial value. pw is declared float, though the pointer opcodes use it as an
    // address word.
    std::string text =
        "global float f1 = 1.5\nglobal float f2\nglobal float fr\nglobal float pw\n"
        "global vector v1 = '1 2 3'\nglobal vector v2\nglobal vector vr\n"
        "global string s1 = \"one\"\nglobal string s2\nglobal entity e1\nglobal entity e2\n"
        "global field fd = origin\nglobal function fn1 = every\nglobal function fn2\n"
        "function void every()\n";
    for (size_t i = 0; i < count; i++) {
        // The labels go in front of the statement on the same line, so first is the DONE of row 0
        // and last is the BITOR of row 65.
        if (i == 0)
            text += "first: ";
        if (i == count - 1)
            text += "last: ";
        text += std::string("    ") + prog_asm_every[i].mnemonic + " " +
                prog_asm_every[i].operands + "\n";
    }
    text += "end\n";
    pt_program_t p = ProgAsm_Read(text);

    int every = PT_FunctionIndex(p, "every");
    // A missing function gives a negative index and 0 is the nameless placeholder, so only a
    // positive index is a real one.
    ASSERT_GT(every, 0);
    const pt_function_t &f = p.functions[every];
    EXPECT_EQ(f.parm_count, 0);
    EXPECT_EQ(f.locals, 0);
    EXPECT_EQ(f.file_text, "t.kpa");
    // every is the last function, so after its first statement there are the 66 rows and the
    // closing DONE, and nothing else.
    ASSERT_EQ(p.statements.size(), (size_t)f.first_statement + count + 1);
    for (size_t i = 0; i < count; i++) {
        const auto &row = prog_asm_every[i];
        SCOPED_TRACE(row.mnemonic);
        const pt_statement_t &s = p.statements[f.first_statement + i];
        EXPECT_EQ(s.op, row.op);
        const char *names[3] = {row.a, row.b, row.c};
        int values[3] = {s.a, s.b, s.c};
        for (int k = 0; k < 3; k++) {
            std::string name = names[k] ? names[k] : "";
            int want = 0;
            // Jumps are stored as distances from the jump itself, in 16 bits. IFNOT in row 50 goes
            // back 50 statements, and -50 & 0xffff is 65486; IF in row 49 goes forward 65 - 49 =
            // 16.
            if (name == "=first")
                want = (int)(0 - i) & 0xffff;
            else if (name == "=last")
                want = (int)(count - 1 - i);
            else if (name[0] == '@')
                want = atoi(name.c_str() + 1);
            else if (!name.empty())
                want = ProgAsm_Word(p, name);
            // The unused operands are compared too, so stray values in them fail the test.
            EXPECT_EQ(values[k], want) << "operand " << "abc"[k];
        }
    }
    const pt_statement_t &end = p.statements.back();
    EXPECT_EQ(end.op, 0);
    // Initial values: a float, a vector, a string, a field index and a function index.
    EXPECT_EQ(PT_Float(p.globals[ProgAsm_Word(p, "f1")]), 1.5f);
    // A vector fills three words in a row, so the third component of '1 2 3' is two words after
    // v1.
    EXPECT_EQ(PT_Float(p.globals[ProgAsm_Word(p, "v1") + 2]), 3.0f);
    EXPECT_EQ(PT_StringAt(p, p.globals[ProgAsm_Word(p, "s1")]), "one");
    // A field global holds the field's word inside an entity, and origin is at word 10.
    EXPECT_EQ(p.globals[ProgAsm_Word(p, "fd")], 10u);
    EXPECT_EQ(p.globals[ProgAsm_Word(p, "fn1")], (uint32_t)every);
}

//==== Opcode selection =========================================================================

static const char *const prog_asm_prelude =
    "global float f\nglobal float g\nglobal vector v\nglobal vector w\nglobal string s\n"
    "global entity e\nglobal function fnv\nfield float ff\nfield vector fv\n"
    "function float ret_f(float x)\n    return x\nend\n";

TEST(ProgAsm, ThreeAddressFormsPickTheOpcodeOfTheirTypes) {
    // Simple operations write straight into the target: "f = f / 2" is DIV alone, without a
    // STORE_F after it. A store into an entity needs its address first, and the value is computed
    // before that: "e.fv = v + w" gives ADD_V, ADDRESS, STOREP_V. The sign counts as well: "f =
    // -2" is a negative literal and only stored, while "f = g -2" is a subtraction even without a
    // space after the minus.
    static const struct { const char *body; const char *ops; } cases[] = {
        {"f = g", "STORE_F"},
        {"v = w", "STORE_V"},
        {"s = \"x\"", "STORE_S"},
        {"e = null", "STORE_ENT"},
        {"fnv = t", "STORE_FNC"},
        {"f = v * w", "MUL_V"},
        {"v = f * v", "MUL_FV"},
        {"v = v * 2", "MUL_VF"},
        {"f = f / 2", "DIV"},
        {"v = v - w", "SUB_V"},
        {"f = s == \"a\"", "EQ_S"},
        {"f = s != null", "NE_S"},
        {"f = null == e", "EQ_E"},
        {"f = fnv != t", "NE_FNC"},
        {"f = f >= g", "GE"},
        {"f = f && g", "AND"},
        {"f = f | 4", "BITOR"},
        {"f = !s", "NOT_S"},
        {"f = !v", "NOT_V"},
        {"f = !e", "NOT_ENT"},
        {"f = !fnv", "NOT_FNC"},
        {"f = -f", "SUB_F"},
        {"v = -v", "SUB_V"},
        {"f = -2", "STORE_F"},
        {"f = g -2", "SUB_F"},
        {"f = e.ff", "LOAD_F"},
        {"v = e.fv", "LOAD_V"},
        {"f = e.fv_y", "LOAD_F"},
        {"f = e.ff * 2", "LOAD_F MUL_F"},
        {"e.ff = f", "ADDRESS STOREP_F"},
        {"e.fv = v + w", "ADD_V ADDRESS STOREP_V"},
        {"e.ff = e.ff + 1", "LOAD_F ADD_F ADDRESS STOREP_F"},
        {"e.fv = e.fv", "LOAD_V ADDRESS STOREP_V"},
        {"f = ret_f(e.ff)", "LOAD_F CALL1 STORE_F"},
        {"e.ff = ret_f(2)", "STORE_F CALL1 ADDRESS STOREP_F"},
        {"ret_f(f)", "STORE_F CALL1"},
        {"fnv()", "CALL0"},
        {"e.think()", "LOAD_FNC CALL0"},
        {"if f < g goto x\nx:", "LT IF"},
        {"ifnot s goto x\nx:", "IFNOT"},
        {"if !e.fv goto x\nx:", "LOAD_V NOT_V IF"},
        {"goto x\nx:", "GOTO"},
        {"return", "DONE"},
        {"state 1, t", "STATE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // Each body stands alone in a function t, placed after the prelude that declares its
        // names. For the jump rows the label x is at the end of the body, so its target is the
        // closing DONE.
        pt_program_t p = ProgAsm_Read(std::string(prog_asm_prelude) + "function void t()\n" +
                                      c.body + "\nend\n");
        EXPECT_EQ(ProgAsm_Ops(p, "t"), c.ops);
    }
}

// The opcode test above compares only names; this one follows the operands through six statements:
// ADD_V, ADDRESS and STOREP_V for the first line, then LOAD_F, CALL1 and STORE_F for the second.
TEST(ProgAsm, OperandsNameTheirWords) {
    pt_program_t p = ProgAsm_Read(std::string(prog_asm_prelude) +
                                  "function void t()\n"
                                  "    e.fv = v + w\n"
                                  "    f = ret_f(e.ff)\n"
                                  "end\n");
    const pt_statement_t *s = &p.statements[p.functions[PT_FunctionIndex(p, "t")].first_statement];
    // The sum can't go straight into an entity's field, so it first lands in a word of the
    // assembler's choosing. The test takes that word from the statement and only asks that
    // STOREP_V reads the same one.
    int scratch = s[0].c;
    EXPECT_EQ(s[0].a, ProgAsm_Word(p, "v"));
    EXPECT_EQ(s[0].b, ProgAsm_Word(p, "w"));
    // ADDRESS e, the global holding fv's word index, a pointer word; STOREP from the sum.
    EXPECT_EQ(s[1].a, ProgAsm_Word(p, "e"));
    // The operand is not the field's number itself but the word of a global that holds it, so the
    // check goes through globals first.
    EXPECT_EQ(p.globals[s[1].b], (uint32_t)PT_Find(p.fielddefs, "fv")->ofs);
    EXPECT_EQ(s[2].a, scratch);
    EXPECT_EQ(s[2].b, s[1].c);
    // The argument is loaded straight into parameter word 4; the result comes from word 1.
    EXPECT_EQ(s[3].c, 4);
    EXPECT_EQ(p.globals[s[4].a], (uint32_t)PT_FunctionIndex(p, "ret_f"));
    EXPECT_EQ(s[5].a, 1);
    EXPECT_EQ(s[5].b, ProgAsm_Word(p, "f"));
    // Equal literals share one word, and each function's parameters and locals are one block.
    const pt_function_t &r = p.functions[PT_FunctionIndex(p, "ret_f")];
    // The parameter counts among the locals: ret_f has one float parameter and no local of its
    // own, and both parm_count and locals are 1. first_parm is the word where that block starts,
    // here the word of x.
    EXPECT_EQ(r.parm_count, 1);
    EXPECT_EQ(r.sizes[0], 1);
    EXPECT_EQ(r.locals, 1);
    EXPECT_EQ(r.first_parm, ProgAsm_Word(p, "x"));
}

//==== Running assembled code ===================================================================

static const char *const prog_asm_running =
    "builtin 14 entity spawn()\n"
    "builtin 26 string make_abc()\n"
    "field float hp\nfield vector place\n"
    "global float r_fact\nglobal float r_loop\nglobal vector r_vec\nglobal float r_dot\n"
    "global float r_eq\nglobal float r_ne\nglobal float r_ne2\nglobal float r_bits\n"
    "global float r_value\nglobal float r_empty\nglobal entity ent\n"
    "global string abc = \"abc\"\n"
    "function float fact(float n)\n"
    "    local float r\n"
    "    if n > 1 goto more\n"
    "    return 1\n"
    "more:\n"
    "    r = n - 1\n"
    "    r = fact(r)\n"              // the caller's r and n survive the recursion
    "    r = r * n\n"
    "    return r\n"
    "end\n"
    "function vector scaled(vector v, float k)\n"
    "    local vector out\n"
    "    out = v * k\n"
    "    return out\n"
    "end\n"
    "function void main()\n"
    "    local float i, sum\n"
    "    local function through\n"
    "    local string other_abc\n"
    "    r_fact = fact(5)\n"
    "    sum = 0\n"
    "    i = 1\n"
    "loop:\n"
    "    sum = sum + i\n"
    "    i = i + 1\n"
    "    if i <= 10 goto loop\n"
    "    r_loop = sum\n"
    "    r_vec = scaled('1 2 3', 2)\n"
    "    r_dot = r_vec * '1 1 1'\n"
    "    other_abc = make_abc()\n"
    "    r_eq = abc == other_abc\n"
    "    r_ne = abc != \"abd\"\n"
    "    r_ne2 = \"abd\" != abc\n"
    "    r_empty = !\"\"\n"
    "    r_bits = 12 & 10\n"
    "    r_bits = r_bits | 1\n"
    "    ent = spawn()\n"
    "    ent.hp = 7\n"
    "    ent.place = '1 2 3'\n"
    "    ent.place_z = ent.hp * 3\n"
    "    through = fact\n"
    "    r_value = through(4)\n"
    "end\n";

// Runs main in the test's own interpreter and reads the results from globals and from the spawned
// entity, so wrong operands or jumps show up as wrong numbers even where the opcodes look right.
TEST(ProgAsm, AssembledFunctionsComputeWhatTheSourceSays) {
    bytes_t out;
    std::string error;
    ASSERT_TRUE(ProgAsm_Build(prog_asm_running, out, error)) << error;
    pt_vm_t vm;
    ASSERT_TRUE(PT_VmStart(vm, out, 4));
    // The numbers must match those in the source's builtin lines. A builtin hands back its result
    // in word 1, and spawn gives entity 1, the one the field checks below read.
    vm.builtins[14] = [](pt_vm_t &m) { m.g[1] = m.Entity(1); };
    // make_abc returns a new string, so its offset differs from that of the literal "abc" and the
    // comparison has to look at the text.
    vm.builtins[26] = [](pt_vm_t &m) { m.g[1] = m.NewString("abc"); };
    ASSERT_TRUE(PT_VmCall(vm, "main")) << vm.error;
    auto global = [&](const char *name) { return PT_Find(vm.prog.globaldefs, name)->ofs; };
    // fact calls itself down to 1 and multiplies on the way back: 5 x 4 x 3 x 2 x 1 = 120. If a
    // call did not keep the caller's n, the products would come out wrong.
    EXPECT_EQ(vm.F(global("r_fact")), 120.0f);
    // The loop adds 1 to 10, which is 55; a backward jump one statement off would change the sum
    // or never end.
    EXPECT_EQ(vm.F(global("r_loop")), 55.0f);
    EXPECT_EQ(vm.F(global("r_vec") + 2), 6.0f);
    // scaled gives (2, 4, 6), and the product of two vectors is their dot product with '1 1 1': 2
    // + 4 + 6 = 12.
    EXPECT_EQ(vm.F(global("r_dot")), 12.0f);
    EXPECT_EQ(vm.F(global("r_eq")), 1.0f);          // equal text at different offsets
    // Unequal strings give the sign of their order, not a plain 1: "abc" comes before "abd", so
    // this is -1, and the swapped operands in r_ne2 give 1. Code must test such a result against
    // 0, not against 1.
    EXPECT_EQ(vm.F(global("r_ne")), -1.0f);
    EXPECT_EQ(vm.F(global("r_ne2")), 1.0f);
    EXPECT_EQ(vm.F(global("r_empty")), 1.0f);
    // 12 & 10 is 8, and 8 | 1 is 9.
    EXPECT_EQ(vm.F(global("r_bits")), 9.0f);
    // The call goes through a local that holds fact's index, so this covers a function value as
    // the callee: 4 x 3 x 2 x 1 = 24.
    EXPECT_EQ(vm.F(global("r_value")), 24.0f);
    int hp = PT_Find(vm.prog.fielddefs, "hp")->ofs;
    int place = PT_Find(vm.prog.fielddefs, "place")->ofs;
    EXPECT_EQ(vm.FieldF(1, hp), 7.0f);
    // The vector store wrote (1, 2, 3), then place_z was overwritten with hp x 3 = 21. The middle
    // component still being 2 shows that the component store touched its own word only.
    EXPECT_EQ(vm.FieldF(1, place + 1), 2.0f);
    EXPECT_EQ(vm.FieldF(1, place + 2), 21.0f);
}

//==== Errors and warnings ======================================================================

TEST(ProgAsm, SourceErrorsNameTheirLine) {
    static const struct { const char *what; const char *text; const char *error; } cases[] = {
        {"unknown name", "function void f()\n    x = 1\nend\n", "t.kpa:2: unknown name x"},
        {"type mismatch", "global float x\nfunction void f()\n    x = \"a\"\nend\n",
         "t.kpa:3: x is float, the value string"},
        {"field of a non-entity", "global float x\nfunction void f()\n    x = x.health\nend\n",
         "t.kpa:3: x is no entity, so it has no field health"},
        {"not a field", "global entity e\nfunction void f()\n    e.nothing = 1\nend\n",
         "t.kpa:3: nothing is not a field"},
        {"no operator for the types", "global string s\nfunction void f()\n    s = s + s\nend\n",
         "t.kpa:3: no \"+\" for string and string"},
        {"null with null", "global float x\nfunction void f()\n    x = null == null\nend\n",
         "t.kpa:3: comparing null with null"},
        {"vector null", "global vector v\nfunction void f()\n    v = null\nend\n",
         "t.kpa:3: v is vector, the value null"},
        {"assign to a constant", "const float k = 1\nfunction void f()\n    k = 2\nend\n",
         "t.kpa:3: can't assign to k: it is a constant"},
        {"assign to a field name", "function void f()\n    health = 2\nend\n",
         "t.kpa:2: can't assign to health: it is a field; assign to ENTITY.health"},
        {"unknown label", "function void f()\n    goto nowhere\nend\n",
         "t.kpa:2: no label nowhere in f"},
        {"label twice", "function void f()\nhere:\nhere:\nend\n",
         "t.kpa:3: label here is already used in f"},
        {"declared twice", "global float x\nglobal float x\n",
         "t.kpa:2: x is already declared at t.kpa:1"},
        {"vector component clash", "global vector v\nglobal float v_y\n",
         "t.kpa:2: v_y is already declared at t.kpa:1"},
        {"engine name", "global float self\n", "t.kpa:1: self is one of the engine's names"},
        {"engine field name", "field float origin\n",
         "t.kpa:1: origin is one of the engine's names"},
        {"local hides a global", "global float x\nfunction void f()\n    local float x\nend\n",
         "t.kpa:3: x is already declared at t.kpa:1"},
        {"too few arguments", "function void g(float a)\nend\nfunction void f()\n    g()\nend\n",
         "t.kpa:4: g takes 1 argument, found 0"},
        {"too many arguments", "builtin 7 float r()\nfunction void f()\n    r(1)\nend\n",
         "t.kpa:3: r takes 0 arguments, found 1"},
        {"argument type", "function void g(entity a)\nend\nfunction void f()\n    g(1)\nend\n",
         "t.kpa:4: argument 1 of g is entity, the value float"},
        {"void result used",
         "function void g()\nend\nglobal float x\nfunction void f()\n    x = g()\nend\n",
         "t.kpa:5: g returns nothing"},
        {"not a function", "global float x\nfunction void f()\n    x()\nend\n",
         "t.kpa:3: x is no function"},
        {"return value in void", "function void f()\n    return 1\nend\n",
         "t.kpa:2: f returns nothing, so \"return\" takes no value"},
        {"return without value", "function float f()\n    return\nend\n",
         "t.kpa:2: f must return float"},
        {"return type", "function float f()\n    return \"a\"\nend\n",
         "t.kpa:2: the result of f is float, the value string"},
        {"state types", "function void f()\n    state f, f\nend\n",
         "t.kpa:2: the frame of \"state\" is float, the value function"},
        {"raw word outside raw", "global float x\nfunction void f()\n    x = @3\nend\n",
         "t.kpa:3: @3 belongs in raw statements only"},
        {"engine slot with parameters", "function void StartFrame(float x)\nend\n",
         "t.kpa:1: the engine calls StartFrame as a function without parameters or result"},
        {"saved vector", "global saved vector v\n",
         "t.kpa:1: save games keep string, float and entity globals only, not vector"},
        {"initial value of another type", "global float x = \"a\"\n",
         "t.kpa:1: the initial value does not fit float x"},
        {"initial value name", "global float y\nglobal function g = y\n",
         "t.kpa:2: the initial value of function g must be a literal, or a function or field name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t out;
        std::string error;
        EXPECT_FALSE(ProgAsm_Build(c.text, out, error));
        // Comparing for equality, not searching, also makes sure that only one error is reported
        // for each source.
        EXPECT_EQ(error, c.error);
    }
}

TEST(ProgAsm, ErrorInALaterSourceNamesThatSource) {
    bytes_t out;
    std::string error;
    EXPECT_FALSE(Prog_Build({{"a.kpa", "global float x\n"},
                             {"game/b.kpa", "\n\nfunction void f()\n    y = x\nend\n"}},
                            out, error));
    EXPECT_EQ(error, "game/b.kpa:4: unknown name y");
}

TEST(ProgAsm, WarningsForWhatTheEngineWillMiss) {
    bytes_t out;
    std::string error;
    std::vector<std::string> warnings;
    // Warnings must not stop the build, so it has to succeed although the source earns several of
    // them.
    ASSERT_TRUE(ProgAsm_Build("builtin 79 void beyond()\nfield float pos_a\n"
                              "function void StartFrame()\nend\n",
                              out, error, &warnings)) << error;
    // The warnings are joined and searched, so neither their order nor further ones, such as those
    // for the other undefined engine functions, matter to this test.
    std::string all;
    for (const std::string &w : warnings)
        all += w + "\n";
    EXPECT_NE(all.find("t.kpa:1: builtin 79 is beyond the engine's table (1 to 78)"),
              std::string::npos) << all;
    EXPECT_NE(all.find("t.kpa:2: save games leave out field pos_a"), std::string::npos) << all;
    EXPECT_NE(all.find("the engine calls PlayerPreThink, which the program does not define"),
              std::string::npos) << all;
    // StartFrame is defined, so it must not be listed among the functions the engine would miss.
    EXPECT_EQ(all.find("the engine calls StartFrame"), std::string::npos) << all;
}

// Operands are 16 bits: a program past 65536 global words can't be addressed.
TEST(ProgAsm, RefusesMoreGlobalsThanOperandsReach) {
    std::string text;
    // 21815 vectors of 3 words make 65445. With the 94 words an empty program already has, that is
    // 65539, three above the limit; one vector fewer would give exactly 65536. If the fixed part
    // of the layout grows, the total in the message below changes with it.
    for (int i = 0; i < 21815; i++)
        text += "global vector g" + std::to_string(i) + "\n";
    bytes_t out;
    std::string error;
    EXPECT_FALSE(ProgAsm_Build(text, out, error));
    EXPECT_EQ(error, "the program needs 65539 global words, max = 65536");
}
