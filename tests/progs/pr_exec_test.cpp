// pr_exec_test.cpp: the interpreter: every opcode's effect, calls with 0 to 8 parameters,
// recursion and the locals stack, builtins, the runaway and depth limits, the two kinds of
// program error with their context and stack prints, tracing and "profile".
#include <math.h>
#include <stdio.h>

#include <sstream>
#include <string>

#include "tests/progs/pr_test_fixture.h"

//==== Fixture =================================================================================

// pN(1, 2, ..., N) returns the number whose digits are its parameters in order.
static std::string PrExec_DigitFunctions(void) {
    std::string text;
    // The eight letters cover the largest parameter count. For n = 3 the function multiplies and
    // adds three times, 0, 1, 12, 123, so a parameter passed in the wrong slot shows as a wrong
    // digit. The largest result, 12345678, is below 2^24 and therefore exact in a float.
    const char *names = "abcdefgh";
    for (int n = 0; n <= 8; n++) {
        text += "function float p" + std::to_string(n) + "(";
        for (int i = 0; i < n; i++)
            text += std::string(i ? ", " : "") + "float " + names[i];
        text += ")\n    local float s\n    s = 0\n";
        for (int i = 0; i < n; i++)
            text += std::string("    s = s * 10\n    s = s + ") + names[i] + "\n";
        text += "    return s\nend\n";
    }
    return text;
}

// Shared definitions put before each test's own source. Builtin 79 is the first number past the
// builtin table. fn_a and fn_b name p0 and p1, which PrExec_Load appends after this text, so an
// initializer may refer to a later function. rec calls itself while depth_left lasts, so
// depth_left = n gives n + 1 nested calls. e1, e_bad, fnan and the engine strings are filled in
// after loading.
static const char *const pr_exec_prelude =
    "builtin 5 void fixme()\n"
    "builtin 29 void traceon()\n"
    "builtin 30 void traceoff()\n"
    "builtin 79 void beyond()\n"
    "field float ff\nfield vector fv\nfield string fs\nfield entity fe\nfield function ffn\n"
    "field field ffld\n"
    "global float r\nglobal vector rv\nglobal entity re\nglobal string rs\nglobal field rfld\n"
    "global function rfn\n"
    "global float f1 = 1.5\nglobal float f2 = 2\nglobal float negzero = -0.0\n"
    "global float fnan\n"
    "global vector v1 = '1 2 3'\nglobal vector v2 = '4 5 6'\n"
    "global string s_abc = \"abc\"\nglobal string s_abd = \"abd\"\n"
    "global string s_high = \"\xc3\xa9\"\nglobal string s_engine\nglobal string s_engine_empty\n"
    "global entity e1\nglobal entity e2\nglobal entity e_bad\n"
    "global function fn_a = p0\nglobal function fn_b = p1\nglobal function fn_null\n"
    "global field gf = ff\n"
    "global float depth_left\n"
    "function void think_fn()\nend\n"
    "function float fact(float n)\n"
    "    local float x\n"
    "    if n > 1 goto more\n"
    "    return 1\n"
    "more:\n"
    "    x = n - 1\n"
    "    x = fact(x)\n"
    "    x = x * n\n"
    "    return x\n"
    "end\n"
    "function vector scaled(vector v, float k)\n"
    "    local vector out\n"
    "    out = v * k\n"
    "    return out\n"
    "end\n"
    "function void rec()\n"
    "    if depth_left <= 0 goto done\n"
    "    depth_left = depth_left - 1\n"
    "    rec()\n"
    "done:\n"
    "end\n";

// Edicts 1 and 2 exist (the table holds 3); e1 and e2 are them, e_bad lies past the table,
// s_engine holds "abc" and s_engine_empty "" as engine texts.
static void PrExec_Load(const std::string &extra_source = "") {
    PrTest_Load(std::string(pr_exec_prelude) + PrExec_DigitFunctions() + extra_source);
    sv.num_edicts = 3;
    // Entity globals hold byte offsets that depend on the size of an edict, which is known after
    // the program is loaded, so they are set here and not in the source text.
    PrTest_Global("e1")->i = ED_ValueOf(ED_EdictAt(1));
    PrTest_Global("e2")->i = ED_ValueOf(ED_EdictAt(2));
    // A whole multiple of the edict size, so that this value fails for its number, 1000, and not
    // for its alignment.
    PrTest_Global("e_bad")->i = 1000 * progs_edict_size;
    PrTest_Global("s_engine")->i = PrTest_EngineString("abc");
    PrTest_Global("s_engine_empty")->i = PrTest_EngineString("");
    PrTest_Global("fnan")->f = NAN;
    Test_TakeConsole();
}

static std::string PrExec_Vector(const prvalue_t *v) {
    char text[64];
    snprintf(text, sizeof(text), "%g %g %g", v[0].f, v[1].f, v[2].f);
    return text;
}

//==== Opcodes =================================================================================

// Each row is one function's body; its result is read from a global as a float, a vector
// ("v x y z"), an entity ("e number"), a function ("fn name") or a field ("fld name").
static const struct {
    const char *what;
    const char *body;
    const char *result;             // global holding the result
    // The prefix picks the comparison; without one the text is a float for strtod, which also
    // reads "inf". The word "state" stands for a set of checks on edicts 1 and 2.
    const char *expect;
} pr_exec_cases[] = {
    {"MUL_F",                      "r = f1 * f2",              "r",  "3"},
    {"MUL_V: dot product",         "r = v1 * v2",              "r",  "32"},
    {"MUL_FV",                     "rv = f2 * v1",             "rv", "v 2 4 6"},
    {"MUL_VF",                     "rv = v1 * f2",             "rv", "v 2 4 6"},
    {"DIV",                        "r = f2 / 4",               "r",  "0.5"},
    {"DIV by zero: infinity",      "r = f1 / 0",               "r",  "inf"},
    {"ADD_F",                      "r = f1 + f2",              "r",  "3.5"},
    {"ADD_V",                      "rv = v1 + v2",             "rv", "v 5 7 9"},
    {"SUB_F",                      "r = f1 - f2",              "r",  "-0.5"},
    {"SUB_V",                      "rv = v2 - v1",             "rv", "v 3 3 3"},
    {"EQ_F",                       "r = f1 == 1.5",            "r",  "1"},
    {"EQ_V true",                  "r = v1 == '1 2 3'",        "r",  "1"},
    {"EQ_V one component differs", "r = v1 == '1 2 4'",        "r",  "0"},
    {"EQ_S equal text, other value", "r = s_abc == s_engine",  "r",  "1"},
    {"EQ_S different text",        "r = s_abc == s_abd",       "r",  "0"},
    {"EQ_E",                       "r = e1 == e2",             "r",  "0"},
    {"EQ_FNC",                     "r = fn_a == p0",           "r",  "1"},
    {"NE_F",                       "r = f1 != f2",             "r",  "1"},
    {"NE_V",                       "r = v1 != '1 2 4'",        "r",  "1"},
    {"NE_S abc, abd: -1",          "r = s_abc != s_abd",       "r",  "-1"},
    {"NE_S abd, abc: 1",           "r = s_abd != s_abc",       "r",  "1"},
    {"NE_S equal text: 0",         "r = s_abc != s_engine",    "r",  "0"},
    {"NE_S compares bytes unsigned", "r = s_high != s_abc",    "r",  "1"},
    {"NE_E",                       "r = e1 != e2",             "r",  "1"},
    {"NE_FNC",                     "r = fn_a != fn_b",         "r",  "1"},
    {"LE",                         "r = f2 <= f2",             "r",  "1"},
    {"LE true unless greater: NaN", "r = fnan <= f1",          "r",  "1"},
    {"GE with NaN",                "r = fnan >= f1",           "r",  "0"},
    {"LT",                         "r = f1 < f2",              "r",  "1"},
    {"GT",                         "r = f1 > f2",              "r",  "0"},
    {"AND",                        "r = f1 && 0",              "r",  "0"},
    {"OR",                         "r = 0 || f1",              "r",  "1"},
    {"BITAND",                     "r = 12 & 10",              "r",  "8"},
    {"BITOR",                      "r = 12 | 3",               "r",  "15"},
    {"BITAND truncates",           "r = 5.9 & 7",              "r",  "5"},
    {"BITOR of -1",                "r = -1 | 0",               "r",  "-1"},
    {"BITAND of NaN: 0",           "r = fnan & 1",             "r",  "0"},
    {"NOT_F of -0.0",              "r = !negzero",             "r",  "1"},
    {"NOT_V",                      "r = !v1",                  "r",  "0"},
    {"NOT_S of null",              "r = !rs",                  "r",  "1"},
    {"NOT_S of an empty text",     "r = !s_engine_empty",      "r",  "1"},
    {"NOT_S of a text",            "r = !s_abc",               "r",  "0"},
    {"NOT_ENT of the world",       "r = !re",                  "r",  "1"},
    {"NOT_ENT of an edict",        "r = !e1",                  "r",  "0"},
    {"NOT_FNC",                    "r = !fn_null",             "r",  "1"},
    {"IF on -0.0 jumps",           "r = 0\n if negzero goto y\n return\ny:\n r = 1", "r", "1"},
    {"IFNOT on -0.0 does not jump", "r = 0\n ifnot negzero goto y\n r = 1\ny:", "r", "1"},
    {"GOTO",                       "r = 1\n goto y\n r = 2\ny:",  "r", "1"},
    {"STORE_S",                    "rs = s_abc\n r = rs == \"abc\"", "r", "1"},
    {"STORE_ENT",                  "re = e2",                  "re", "e 2"},
    {"STORE_FNC",                  "rfn = p1",                 "rfn", "fn p1"},
    {"STORE_FLD",                  "rfld = gf",                "rfld", "fld ff"},
    {"LOAD_F and STOREP_F",        "e1.ff = 7\n r = e1.ff",    "r",  "7"},
    {"LOAD_V and STOREP_V",        "e1.fv = v2\n rv = e1.fv",  "rv", "v 4 5 6"},
    {"a component of a vector field", "e1.fv = v2\n r = e1.fv_z", "r", "6"},
    {"LOAD_S and STOREP_S",        "e2.fs = s_abd\n rs = e2.fs\n r = rs == \"abd\"", "r", "1"},
    {"LOAD_ENT and STOREP_ENT",    "e1.fe = e2\n re = e1.fe",  "re", "e 2"},
    {"LOAD_FNC and STOREP_FNC",    "e1.ffn = p2\n rfn = e1.ffn", "rfn", "fn p2"},
    {"LOAD_FLD and STOREP_FLD",    "e1.ffld = gf\n rfld = e1.ffld", "rfld", "fld ff"},
    {"CALL0",                      "r = p0()",                 "r",  "0"},
    {"CALL1",                      "r = p1(1)",                "r",  "1"},
    {"CALL2",                      "r = p2(1, 2)",             "r",  "12"},
    {"CALL3",                      "r = p3(1, 2, 3)",          "r",  "123"},
    {"CALL4",                      "r = p4(1, 2, 3, 4)",       "r",  "1234"},
    {"CALL5",                      "r = p5(1, 2, 3, 4, 5)",    "r",  "12345"},
    {"CALL6",                      "r = p6(1, 2, 3, 4, 5, 6)", "r",  "123456"},
    {"CALL7",                      "r = p7(1, 2, 3, 4, 5, 6, 7)", "r", "1234567"},
    {"CALL8",                      "r = p8(1, 2, 3, 4, 5, 6, 7, 8)", "r", "12345678"},
    {"vector parameter and result", "rv = scaled(v1, 3)",      "rv", "v 3 6 9"},
    {"call through a function value", "rfn = p2\n r = rfn(4, 2)", "r", "42"},
    {"nested calls",  "local float x, y\n x = p1(3)\n y = p1(4)\n r = p2(x, y)", "r", "34"},
    {"recursion keeps each caller's locals", "r = fact(6)",    "r",  "720"},
    {"STATE on self, not the last loaded entity",
     "self = e1\n r = e2.ff\n state 7, think_fn",              "r", "state"},
};

// All bodies are compiled into one program and run in table order on the same globals and edicts,
// so order matters: the rows for NOT_S of null and NOT_ENT of the world need rs and re still 0,
// and the rows that store to them come later. A new row that sets either must go below.
TEST(PrExec, EveryOpcodeHasItsEffect) {
    std::string source;
    for (size_t i = 0; i < sizeof(pr_exec_cases) / sizeof(pr_exec_cases[0]); i++)
        source += "function void case" + std::to_string(i) + "()\n " + pr_exec_cases[i].body +
                  "\nend\n";
    PrExec_Load(source);
    for (size_t i = 0; i < sizeof(pr_exec_cases) / sizeof(pr_exec_cases[0]); i++) {
        // The -0.0 rows differ by opcode: !negzero gives 1 because it compares as a float, while
        // IF and IFNOT look at the bits, which are not all zero, so IF jumps and IFNOT does not.
        const auto &c = pr_exec_cases[i];
        SCOPED_TRACE(c.what);
        std::string name = "case" + std::to_string(i);
        // Set before each run because STATE adds 0.1 to this time for the next think, giving the
        // 10.1 checked below.
        pr_sysvars->time = 10;
        PrTest_Run(name.c_str());
        // A finished run must have left all its functions and given back their saved locals; a
        // leftover here would also eat into the limits of later rows.
        EXPECT_EQ(pr_exec.depth, 0);
        EXPECT_EQ(pr_exec.local_used, 0);

        const prvalue_t *result = PrTest_Global(c.result);
        std::string expect = c.expect;
        if (expect.rfind("v ", 0) == 0) {
            EXPECT_EQ(PrExec_Vector(result), expect.substr(2));
        } else if (expect.rfind("e ", 0) == 0) {
            EXPECT_EQ(result->i, atoi(expect.c_str() + 2) * progs_edict_size);
        } else if (expect.rfind("fn ", 0) == 0) {
            EXPECT_EQ(result->i, PrTest_Function(expect.c_str() + 3));
        } else if (expect.rfind("fld ", 0) == 0) {
            EXPECT_EQ(result->i, PrTest_FieldWord(expect.c_str() + 4));
        } else if (expect == "state") {
            const edict_t *e = ED_EdictAt(1);
            // The row reads e2.ff just before the state statement, so edict 2 is the last entity
            // loaded. Frame, think function and think time must still go to self, edict 1, and
            // edict 2 keeps a think time of 0.
            EXPECT_EQ(e->v.frame, 7);
            EXPECT_EQ(e->v.think, PrTest_Function("think_fn"));
            EXPECT_FLOAT_EQ(e->v.next_think, 10.1f);
            EXPECT_EQ(ED_EdictAt(2)->v.next_think, 0);
        } else {
            EXPECT_EQ(result->f, (float)strtod(expect.c_str(), nullptr));
        }
        EXPECT_EQ(Test_TakeConsole(), "");
    }
}

TEST(PrExec, BitwiseOperatorsGoThroughTheOneConversion) {
    PrExec_Load("function void t()\n r = f1 & f2\nend\n");
    PrTest_Global("f1")->f = 3e9f;              // beyond int: INT_MAX, not undefined
    PrTest_Global("f2")->f = 1;
    PrTest_Run("t");
    // INT_MAX is odd, so its lowest bit gives 1. A conversion that wrapped round or gave INT_MIN
    // would leave 0.
    EXPECT_EQ(PrTest_Global("r")->f, 1);
}

// The loads check the entity and every word of the field they read or write.
TEST(PrExec, FieldAccessesCheckEntityAndEveryWord) {
    PrExec_Load("function void load_bad()\n r = e_bad.ff\nend\n"
                "function void vector_past()\n rv = e1.fv\nend\n"
                "function void store_into_header()\n e1.ff = 1\nend\n");
    // Field words run from 0 to fields - 1. Because fv and ff are globals that hold a word offset,
    // the test can overwrite them to build bad references without touching the statements.
    int fields = progs_header.entityfield_count;
    std::string message = PrTest_RunFatal("load_bad");
    EXPECT_EQ(message, "PR_ExecuteProgram3: invalid edict 1000, max = 3");

    // A vector field whose last word is past the field area.
    PrTest_Global("fv")->i = fields - 2;
    // The vector starts at fields - 2, which is a valid word; its third component falls on word
    // fields, and that is the number reported.
    EXPECT_EQ(PrTest_RunFatal("vector_past"),
              "PR_ExecuteProgram4: invalid entity field (" + std::to_string(fields) +
                  ", max = " + std::to_string(fields) + ")");

    PrTest_Global("ff")->i = -22;               // 88 bytes back: the edict's header
    EXPECT_EQ(PrTest_RunFatal("store_into_header"),
              "PR_ExecuteProgram6: invalid entity field (-22, max = " + std::to_string(fields) +
                  ")");
}

// Entity and pointer values meet the accessors' checks whatever made them: values at the
// table's edges, a pointer that no ADDRESS just made, and an edict spawned while the run goes
// on.
TEST(PrExec, EntityAndPointerValuesGetTheAccessorsChecks) {
    // STOREP_F, STOREP_V and ADDRESS are written as raw statements, since ordinary source would
    // make a pointer right before the store that uses it. This way pv can hold a value chosen by
    // the test.
    PrExec_Load("builtin 14 entity spawn()\n"
                "global entity ev\nglobal entity pv\nglobal field glast = ff\n"
                "function void load_ev()\n r = ev.ff\nend\n"
                "function void not_ev()\n r = !ev\nend\n"
                "function void store_at_pv()\n STOREP_F f1, pv\nend\n"
                "function void vector_at_pv()\n STOREP_V v1, pv\nend\n"
                "function void vector_at_last_word()\n ADDRESS e1, glast, pv\n STOREP_V v1, pv\n"
                "end\n"
                "function void spawn_and_use()\n re = spawn()\n re.ff = 3\n r = re.ff\nend\n");
    const int size = progs_edict_size, e1 = ED_ValueOf(ED_EdictAt(1));
    const int ff = PrTest_FieldWord("ff"), last = progs_header.entityfield_count - 1;
    PrTest_Global("glast")->i = last;
    // The message gives the value in units of edicts, so the division must be in double; an
    // integer one would hide the fraction. With an edict size of 100, for example, the value 104
    // would read 1.04.
    auto misaligned = [size](const char *name, int value) {
        char text[128];
        snprintf(text, sizeof(text), "%s: misaligned edict %g", name, value / (double)size);
        return std::string(text);
    };
    // A pointer to a field word is the entity's value plus EDICT_HEADER_SIZE plus 4 bytes per
    // word. The row at size - 8 leaves room for two words where a vector needs three. The last
    // row's 0 is not used: ADDRESS makes a valid pointer to the last word, and storing a vector
    // through it is what fails.
    const struct { const char *what; const char *function; int value; std::string fatal; }
        cases[] = {
        {"the last edict",              "load_ev",     2 * size, ""},
        {"one past the table",          "load_ev",     3 * size,
         "PR_ExecuteProgram3: invalid edict 3, max = 3"},
        {"before the table",            "load_ev",     -size,
         "PR_ExecuteProgram3: invalid edict -1, max = 3"},
        {"between two edicts",          "load_ev",     size + 4,
         misaligned("PR_ExecuteProgram3", size + 4)},
        {"NOT_ENT between two edicts",  "not_ev",      size + 4,
         misaligned("PR_ExecuteProgram9", size + 4)},
        {"a field word no ADDRESS made", "store_at_pv", e1 + EDICT_HEADER_SIZE + 4 * ff, ""},
        {"a pointer into the header",   "store_at_pv", e1 + 4,
         misaligned("PR_ExecuteProgram7", e1 + 4)},
        {"a vector past the edict's end", "vector_at_pv", e1 + size - 8,
         misaligned("PR_ExecuteProgram7", e1 + size - 8)},
        {"ADDRESS of the last word, then a vector through it", "vector_at_last_word", 0,
         misaligned("PR_ExecuteProgram7", e1 + EDICT_HEADER_SIZE + 4 * last)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrTest_Global("ev")->i = c.value;
        PrTest_Global("pv")->i = c.value;
        // With ff at 0 beforehand, a load leaves 0 and the store of f1 leaves 1.5, which tells
        // whether the write landed in the right word.
        PrTest_Field(ED_EdictAt(1), "ff")->f = 0;
        Test_TakeConsole();
        if (!c.fatal.empty()) {
            EXPECT_EQ(PrTest_RunFatal(c.function), c.fatal);
            continue;
        }
        PrTest_Run(c.function);
        EXPECT_EQ(Test_TakeConsole(), "");
        bool stores = !strcmp(c.function, "store_at_pv");
        EXPECT_EQ(PrTest_Field(ED_EdictAt(1), "ff")->f, stores ? 1.5f : 0);
    }

    // An edict spawned during the run is one the run had not seen.
    PrTest_Run("spawn_and_use");
    // spawn raises the count from 3 to 4 in the middle of the run. The store and load that follow
    // use edict 3, which would be rejected if the interpreter had kept the count from the start of
    // the run.
    EXPECT_EQ(sv.num_edicts, 4);
    EXPECT_EQ(PrTest_Global("re")->i, 3 * size);
    EXPECT_EQ(PrTest_Global("r")->f, 3);
}

//==== Builtins ================================================================================

TEST(PrExec, BuiltinsRunFromCallsAndBadNumbersEndTheGame) {
    PrExec_Load("function void trace_on()\n traceon()\nend\n"
                "function void unwritten()\n fixme()\nend\n"
                "function void too_far()\n r = 1\n beyond()\nend\n");
    PrTest_Run("trace_on");
    // The flag is still 1 after the run, because its end does not clear it;
    // TracePrintsEachStatementUntilTurnedOff shows that a new run starts without it.
    EXPECT_EQ(pr_exec.trace, 1);

    std::string text = PrTest_RunEndingGame("unwritten");
    EXPECT_NE(text.find("PF_Fixme: unimplemented builtin\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Host_Error: Program error\n"), std::string::npos) << text;

    // Builtins up to 78 are in range, so 79 is the first bad number. It is checked at the call, so
    // the program loads and runs up to that point.
    text = PrTest_RunEndingGame("too_far");
    EXPECT_NE(text.find("PR_ExecuteProgram: bad builtin call number (79, max = 79)\n"),
              std::string::npos) << text;
}

// A map can name a builtin as a classname or think function: the run calls the builtin
// instead of reading statements before the table.
TEST(PrExec, RunningABuiltinRecordCallsTheBuiltin) {
    PrExec_Load();
    // The name given to PrTest_Run belongs to a builtin record, which has no statements of its
    // own. The second run shows that this path checks the number as a call statement does.
    PrTest_Run("traceon");
    EXPECT_EQ(pr_exec.trace, 1);
    std::string text = PrTest_RunEndingGame("beyond");
    EXPECT_NE(text.find("bad builtin call number (79, max = 79)"), std::string::npos) << text;
}

TEST(PrExec, ExecutingNoOrABadFunctionEndsTheGame) {
    PrExec_Load();
    // Function 0 is the null function and has its own message; the other two rows lie on either
    // side of the table. The count goes in through %d; the first message has no %d, and snprintf
    // ignores the extra argument.
    static const struct { int index; int self; const char *message; } cases[] = {
        {0, 0, "Host_Error: PR_ExecuteProgram1: NULL 'StartFrame' function\n"},
        {-1, 0, "Host_Error: PR_ExecuteProgram1: invalid 'StartFrame' function (-1, max = %d)\n"},
        {100000, 2,
         "Host_Error: PR_ExecuteProgram1: invalid 'StartFrame' function (100000, max = %d)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        pr_sysvars->self = c.self * progs_edict_size;
        Test_TakeConsole();
        // Called by index, because a function looked up by name could not give an invalid one. The
        // name passed along is what the message shows, since a bad index has none.
        EXPECT_THROW(PR_ExecuteProgram(c.index, "StartFrame"), host_abort_t);
        char expect[256];
        snprintf(expect, sizeof(expect), c.message, progs_header.functions_count);
        std::string text = Test_TakeConsole();
        EXPECT_NE(text.find(expect), std::string::npos) << text;
        // self is shown when it is not the world.
        EXPECT_EQ(text.find("\nEDICT 2:\n") != std::string::npos, c.self == 2) << text;
    }
}

//==== Limits ==================================================================================

static int pr_exec_stalls;
TEST(PrExec, RunawayLoopStopsAtItsFiveMillionthStatement) {
    PrExec_Load("function void forever()\nloop:\n goto loop\nend\n");
    // Each countdown line asks the client to show the screen and silence the sound.
    pr_exec_stalls = 0;
    pr_client_hooks.Stalled = [] { pr_exec_stalls++; };
    std::string text = PrTest_RunEndingGame("forever");
    pr_client_hooks = {};
    // The countdown runs 4, 3, 2, 1 and the error takes the place of a fifth line.
    EXPECT_EQ(pr_exec_stalls, 4);
    std::string lines;
    for (int left = 4; left >= 1; left--)
        lines += "PR_ExecuteProgram: runaway loop " + std::to_string(left) + "\n";
    EXPECT_EQ(text.find(lines), 0u) << text;
    EXPECT_NE(text.find("runaway loop error 5000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Host_Error: Program error\n"), std::string::npos) << text;
    EXPECT_EQ(pr_exec.depth, 0);
}

// The limit counts every statement of a run, its last one too: a run of 4,999,999 statements
// ends as it should, one of 5,000,000 stops at its 5,000,000th, the DONE, after every one
// before it ran. A check one statement late or a limit one off fails a row.
TEST(PrExec, RunawayLimitFallsOnExactlyTheFiveMillionthStatement) {
    // Two statements a turn, then the DONE; "padded" runs one statement more before the loop.
    PrExec_Load("global float turns\nglobal float one = 1\n"
                "function void counted()\nloop:\n SUB_F turns, one, turns\n IF turns, loop\nend\n"
                "function void padded()\n STORE_F one, r\nloop:\n SUB_F turns, one, turns\n"
                " IF turns, loop\nend\n");
    // Raw opcodes fix the cost of a turn at two statements; SUB_F writes straight to turns without
    // a temporary. The counter starts at 2,499,999, below 2^24, so each subtraction of 1 is exact
    // and the loop ends at 0. That gives 4,999,998 + 1 = 4,999,999 statements, or 5,000,000 with
    // the extra store.
    static const struct { const char *what; const char *function; bool stops; } cases[] = {
        {"2 x 2,499,999 + 1 statements end the run",          "counted", false},
        {"1 + 2 x 2,499,999 + 1: the last one is the error",  "padded",  true },
    };
    std::string countdown;
    for (int left = 4; left >= 1; left--)
        countdown += "PR_ExecuteProgram: runaway loop " + std::to_string(left) + "\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrTest_Global("turns")->f = 2499999;
        Test_TakeConsole();
        bool stopped = false;
        try {
            PrTest_Run(c.function);
        } catch (const host_abort_t &) {
            stopped = true;
        }
        std::string text = Test_TakeConsole();
        EXPECT_EQ(stopped, c.stops) << text;
        EXPECT_EQ(PrTest_Global("turns")->f, 0) << "the loop did not run to its end";
        if (!c.stops) {
            EXPECT_EQ(text, countdown);
            continue;
        }
        // After the countdown the context: the statement the error came at.
        EXPECT_EQ(text.rfind(countdown + "DONE       \n", 0), 0u) << text;
        EXPECT_NE(text.find("\nrunaway loop error 5000000\n"), std::string::npos) << text;
        EXPECT_EQ(pr_exec.depth, 0);
    }
}

TEST(PrExec, RecursionDepthLimitAndExcessiveStack) {
    PrExec_Load();
    // 31 is the normal depth and 255 the hard limit, so the rows sit on both sides of each. A run
    // beyond 31 warns but finishes; at 256 the game ends.
    static const struct { int deepest; const char *printed; bool ends; } cases[] = {
        {31,  "",                                                                 false},
        {32,  "\002PR_ExecuteProgram: excessive stack (32, normal max = 31)\n",  false},
        {255, "\002PR_ExecuteProgram: excessive stack (255, normal max = 31)\n", false},
        {256, "PR_EnterFunction: stack overflow (256, max = 255)\n",             true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deepest);
        // The first call of rec adds one level without using depth_left, so a depth of 31 needs
        // 30.
        PrTest_Global("depth_left")->f = (float)(c.deepest - 1);
        if (!c.ends) {
            PrTest_Run("rec");
            // The warning appears once with the deepest level reached, 255 and not 32, so it has
            // to wait until the run's depth is known.
            EXPECT_EQ(Test_TakeConsole(), c.printed);
            continue;
        }
        std::string text = PrTest_RunEndingGame("rec");
        EXPECT_NE(text.find(c.printed), std::string::npos) << text.substr(text.size() - 300);
        EXPECT_EQ(pr_exec.depth, 0);
    }
}

TEST(PrExec, LocalsStackOverflowEndsTheGame) {
    std::string source = "global float big_n\nfunction void big()\n local float w0";
    for (int i = 1; i < 100; i++)
        source += ", w" + std::to_string(i);
    source += "\n if big_n <= 0 goto done\n big_n = big_n - 1\n big()\ndone:\nend\n";
    PrExec_Load(source);
    PrTest_Global("big_n")->f = 19;                 // 20 frames of 100 words fit
    PrTest_Run("big");
    // One more call makes 21 frames of 100 words, 2100, over the 2048 that the stack holds. The
    // depth is 21, far below its own limit, so this is the locals check alone.
    PrTest_Global("big_n")->f = 20;
    std::string text = PrTest_RunEndingGame("big");
    EXPECT_NE(text.find("PR_EnterFunction: locals stack overflow (2100, max = 2048)\n"),
              std::string::npos) << text.substr(text.size() - 300);
}

//==== Errors ==================================================================================

TEST(PrExec, RunErrorPrintsContextAndStackThenEndsTheGame) {
    PrExec_Load("function void inner()\n r = 1\n fixme()\nend\n"
                "function void outer()\n inner()\nend\n");
    std::string text = PrTest_RunEndingGame("outer");
    // One statement of context (the call of the builtin), the stack from the top, the
    // message, then the game ends.
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("CALL0      ", 0), 0u) << text;
    std::getline(lines, line);
    EXPECT_EQ(line, "       t.kpa : inner : statement 1") << text;
    std::getline(lines, line);
    EXPECT_EQ(line, "       t.kpa : outer : statement 0") << text;
    std::getline(lines, line);
    EXPECT_EQ(line, "PF_Fixme: unimplemented builtin") << text;
    std::getline(lines, line);
    EXPECT_EQ(line, "Host_Error: Program error") << text;
    // The error leaves the interpreter without normal returns, so depth, locals and current
    // function have to be reset on the way out, or the next run would start part-way up the stack.
    EXPECT_EQ(pr_exec.depth, 0);
    EXPECT_EQ(pr_exec.local_used, 0);
    EXPECT_FALSE(pr_exec.xfunction);
}

TEST(PrExec, BadReferenceIsFatalWithTheStackPrintedOnce) {
    PrExec_Load("function void inner()\n r = e_bad.ff\nend\n"
                "function void outer()\n inner()\nend\n");
    EXPECT_EQ(PrTest_RunFatal("outer"), "PR_ExecuteProgram3: invalid edict 1000, max = 3");
    // Unlike a program error, a bad reference raises the fatal error. The console then holds just
    // the stack, innermost function first, with no statement context and no second copy from the
    // way out.
    EXPECT_EQ(Test_TakeConsole(), "       t.kpa : inner : statement 0\n"
                                  "       t.kpa : outer : statement 0\n");
    EXPECT_EQ(pr_exec.depth, 0);
}

TEST(PrExec, FullContextShowsEightStatementsOfTheFunction) {
    PrExec_Load("function void long_one()\n r = 1\n r = 2\n r = 3\n r = 4\n r = 5\n r = 6\n"
                " r = 7\n r = 8\n r = 9\n beyond()\nend\n"
                "function void short_one()\n r = 1\n beyond()\nend\n");
    std::string text = PrTest_RunEndingGame("long_one");
    size_t stores = 0;
    // Nine stores precede the call. Eight statements are shown with the call as the last, so the
    // stores of 1 and 2 drop out and seven remain. The unimplemented builtin in
    // RunErrorPrintsContextAndStackThenEndsTheGame shows one statement instead.
    for (size_t at = text.find("STORE_F"); at != std::string::npos;
         at = text.find("STORE_F", at + 1))
        stores++;
    EXPECT_EQ(stores, 7u) << text;              // 7 before the call, which is the eighth
    text = PrTest_RunEndingGame("short_one");
    EXPECT_EQ(text.rfind("STORE_F ", 0), 0u) << text;  // never before the function's start
}

TEST(PrExec, NullFunctionCallShowsTheEntityItCameFrom) {
    PrExec_Load("function void from_field()\n e2.ffn()\nend\n"
                "function void from_global()\n fn_null()\nend\n");
    // Self is edict 1 and the null function comes from a field of edict 2, so the two possible
    // answers differ. Reading e2.ffn makes edict 2 the entity to show.
    pr_sysvars->self = ED_ValueOf(ED_EdictAt(1));
    std::string text = PrTest_RunEndingGame("from_field");
    EXPECT_NE(text.find("\nEDICT 2:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nEDICT 1:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PR_ExecuteProgram2: NULL function\n"), std::string::npos) << text;

    text = PrTest_RunEndingGame("from_global");
    // fn_null is a plain global, so this run has loaded no entity and self is shown. Edict 2 from
    // the run before must not carry over.
    EXPECT_NE(text.find("\nEDICT 1:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PR_ExecuteProgram2: NULL function\n"), std::string::npos) << text;
}

TEST(PrExec, AssigningToTheWorldIsRefusedOnlyWhileTheServerRuns) {
    PrExec_Load("function void touch_world()\n re.ff = 5\nend\n");
    // re is 0, the world. While a map loads, a program may set fields of the world, so the store
    // lands; once the state is active the same statement ends the game.
    sv.state = SV_STATE_LOADING;
    PrTest_Run("touch_world");
    EXPECT_EQ(ED_EdictAt(0)->v.model_index, 0);
    EXPECT_EQ(ED_FieldWords(ED_EdictAt(0))[PrTest_FieldWord("ff")].f, 5);
    sv.state = SV_STATE_ACTIVE;
    std::string text = PrTest_RunEndingGame("touch_world");
    EXPECT_NE(text.find("PR_ExecuteProgram: assignment to world entity\n"), std::string::npos)
        << text;
}

//==== Tracing and profiling ===================================================================

TEST(PrExec, TracePrintsEachStatementUntilTurnedOff) {
    // Tracing starts at the statement after the call of traceon and still prints the call of
    // traceoff, the last one run with the flag set. The store of 2 follows it and must not appear.
    PrExec_Load("function void traced()\n traceon()\n r = f1\n goto y\ny:\n traceoff()\n"
                " r = 2\nend\n");
    PrTest_Run("traced");
    int r = ED_FindGlobal("r")->ofs, f1 = ED_FindGlobal("f1")->ofs;
    char store[128];
    // A store prints its source with the value and its target with the name alone, each padded to
    // 20. Offsets are looked up because they move when the source changes.
    snprintf(store, sizeof(store), "STORE_F    %-20s %-20s \n",
             (std::to_string(f1) + "(f1)  1.5").c_str(), (std::to_string(r) + "(r)").c_str());
    std::string text = Test_TakeConsole();
    EXPECT_NE(text.find(store), std::string::npos) << text;
    EXPECT_NE(text.find("GOTO       branch 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CALL0      "), std::string::npos) << text;   // the call of traceoff
    EXPECT_EQ(text.find("2.0"), std::string::npos) << text;
    // A new run starts untraced.
    PrTest_Run("p0");
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(PrExec, ProfileListsBusiestFunctionsOnceThenNothing) {
    PrExec_Load();
    PrTest_Run("p0");
    Test_TakeConsole();
    PrTest_Global("r")->f = 0;
    pr_functions[PrTest_Function("p1")].profile = 5;
    pr_functions[PrTest_Function("p2")].profile = 9;
    pr_functions[PrTest_Function("p3")].profile = 5;
    // p0 ran above and has a count of its own; at 0 it is left out of the list.
    pr_functions[PrTest_Function("p0")].profile = 0;
    Cmd_Execute("profile", CMD_FROM_BUFFER);
    // The highest count comes first; p1 and p3 tie at 5 and keep the order in which they were
    // defined. Printing clears the counts, so the second command has nothing left to list.
    EXPECT_EQ(Test_TakeConsole(), "        9 p2\n        5 p1\n        5 p3\n");
    Cmd_Execute("profile", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(PrExec, ProfileCountsStatementsUpToEachCall) {
    PrExec_Load("function void counted()\n r = 1\n r = 2\n p0()\nend\n");
    PrTest_Run("counted");
    // Two stores and the call itself.
    EXPECT_EQ(pr_functions[PrTest_Function("counted")].profile, 3);
}

TEST(PrExec, ProfileWithoutAProgramSaysSo) {
    bytes_t bytes = PrTest_Build("");
    PrTest_Start(bytes);
    // Taken before the load, so freeing back to it releases the memory the program was loaded
    // into. The profile command has to recognise this rather than walk a function table that is
    // gone.
    int mark = Hunk_GetLowMark();
    PR_LoadProgs();
    Hunk_FreeToLowMark(mark);               // the level's memory is gone
    Test_TakeConsole();
    Cmd_Execute("profile", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "No progs loaded, can't profile\n");
}

TEST(PrExec, GlobalStringPadsAndMarksUnknownWords) {
    PrExec_Load();
    // Texts are filled with blanks to 20 characters and then get one more, 21 in total. At offset
    // 100, for example, the text would have 12 characters and get 9 blanks.
    std::string f1 = std::to_string(ED_FindGlobal("f1")->ofs) + "(f1)  1.5";
    EXPECT_EQ(std::string(PR_GlobalString(ED_FindGlobal("f1")->ofs)),
              f1 + std::string(21 - f1.size(), ' '));
    EXPECT_EQ(std::string(PR_GlobalStringNoContents(30)), "30(?]                ");
    // Long texts still get one blank.
    PrTest_Global("rs")->i = PrTest_EngineString("a rather long text that is over the width");
    int rs = ED_FindGlobal("rs")->ofs;
    std::string text = PR_GlobalString(rs);
    EXPECT_EQ(text, std::to_string(rs) + "(rs)a rather long text that is over the width ");
}
