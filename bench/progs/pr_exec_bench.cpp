// pr_exec_bench.cpp: statements per second (items_per_second) of the interpreter on four
// generated programs (an arithmetic loop, a call/return loop, field loads and stores, string
// compares), each also run through a minimal dispatch loop of our own over the same
// statements: no checks, no profiling, no runaway count. The goal is the interpreter within
// 1.5 times the reference. Strings come from a fixed seed.
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "core/mem.h"
#include "progs/progs.h"
#include "server/server.h"
#include "tools/prog_build.h"

// Compiles the four programs into a progs file, loads it into the engine, and times each one under
// PR_ExecuteProgram and under Bench_Reference. Both executors work on the same progs_globals,
// string values and edicts 3 and 7, so what one run leaves behind is visible to the next.
// Bench_Prepare therefore starts the engine on its first call, clears the changing state on every
// call, and returns the function index. The interpreter gets its statement count from one untimed
// reference run, after which the state is cleared again before timing starts.
#define BENCH_MEMORY (64 * 1024 * 1024)

//==== Programs ================================================================================

// Every loop runs `n` times; one run stays well below the runaway limit.
static const char *const bench_source =
    "field float hp\nfield float armor\nfield vector pos\n"
    "global float n\nglobal float acc\nglobal float hits\n"
    "global entity e1\nglobal entity e2\n"
    "global string s0\nglobal string s1\nglobal string s2\nglobal string s3\n"
    "global string s4\nglobal string s5\nglobal string s6\nglobal string s7\n"
    "function void arith()\n"
    "    local float i, x\n"
    "    i = 0\n"
    "    x = 1.5\n"
    "loop:\n"
    "    x = x * 1.0001\n"
    "    x = x + 0.5\n"
    "    acc = acc - x\n"
    "    acc = acc * 0.999\n"
    "    i = i + 1\n"
    "    if i < n goto loop\n"
    "end\n"
    "function float add(float a, float b)\n"
    "    local float t\n"
    "    t = a + b\n"
    "    return t\n"
    "end\n"
    "function void calls()\n"
    "    local float i, s\n"
    "    i = 0\n"
    "loop:\n"
    "    s = add(s, i)\n"
    "    i = i + 1\n"
    "    if i < n goto loop\n"
    "    acc = s\n"
    "end\n"
    "function void fields()\n"
    "    local float i\n"
    "    i = 0\n"
    "loop:\n"
    "    e1.hp = e1.hp + 1\n"
    "    e2.armor = e1.hp * 0.5\n"
    "    e1.pos = e2.pos\n"
    "    e2.pos_y = e2.armor - e1.hp\n"
    "    i = i + 1\n"
    "    if i < n goto loop\n"
    "end\n"
    "function void strings()\n"
    "    local float i, t\n"
    "    i = 0\n"
    "loop:\n"
    "    t = s0 == s1\n"
    "    hits = hits + t\n"
    "    t = s2 != s3\n"
    "    hits = hits + t\n"
    "    t = s4 == s5\n"
    "    hits = hits + t\n"
    "    t = s6 != s7\n"
    "    hits = hits + t\n"
    "    i = i + 1\n"
    "    if i < n goto loop\n"
    "end\n";

//==== Reference dispatch loop =================================================================
// The same statements with nothing but their effects. Returns the statements it ran.

static long long Bench_Reference(int function) {
    // Neither stack is checked for overflow here, so a program added to bench_source must keep its
    // call depth below PR_MAX_STACK_DEPTH and its saved locals within PR_LOCAL_STACK_SIZE. The
    // deepest nesting at present is two, when calls() runs add().
    struct { int statement; progs_function_t *function; } stack[PR_MAX_STACK_DEPTH];
    static prvalue_t saved[PR_LOCAL_STACK_SIZE];
    int depth = 0, used = 0;
    prvalue_t *g = progs_globals;
    const progs_statement_t *statements = progs_statements;
    byte *edicts = (byte *)sv.edicts;
    progs_function_t *f = nullptr;
    long long count = 0;

    // Locals live at fixed places in the globals, so a call first saves the callee's block and
    // then overwrites its start with the arguments. Swapping the two steps would save the
    // arguments instead of the old values, and the return would restore the wrong contents.
    auto enter = [&](progs_function_t *callee, int from) {
        stack[depth].statement = from;
        stack[depth].function = f;
        depth++;
        memcpy(&saved[used], &g[callee->first_parm], (size_t)callee->locals * 4);
        used += callee->locals;
        int dest = callee->first_parm;
        // Arguments wait in three-slot groups from global 4, wide enough for a vector. For add(s,
        // i) the first is read from g[4] and the second from g[7], but they are packed one after
        // the other at first_parm.
        for (int i = 0; i < callee->parm_count; i++)
            for (int j = 0; j < callee->parm_sizes[i]; j++)
                g[dest++] = g[4 + 3 * i + j];
        f = callee;
        // One less than the first statement, because the loop increments s before it fetches.
        return callee->first_statement - 1;
    };
    int s = enter(&pr_functions[function], 0);
    for (;;) {
        const progs_statement_t *st = &statements[++s];
        count++;
        prvalue_t *a = &g[st->a], *b = &g[st->b], *c = &g[st->c];
        switch (st->op) {
        case OP_ADD_F: c->f = a->f + b->f; break;
        case OP_SUB_F: c->f = a->f - b->f; break;
        case OP_MUL_F: c->f = a->f * b->f; break;
        case OP_LT: c->f = a->f < b->f; break;
        case OP_EQ_S: c->f = !strcmp(progs_strings + a->i, progs_strings + b->i); break;
        // Yields the sign of the comparison, -1, 0 or 1, so strings() can lower hits as well as
        // raise it.
        case OP_NE_S: {
            int order = strcmp(progs_strings + a->i, progs_strings + b->i);
            c->f = (float)((order > 0) - (order < 0));
            break;
        }
        case OP_STORE_F: case OP_STORE_S: case OP_STORE_ENT: *b = *a; break;
        case OP_STORE_V: b[0] = a[0]; b[1] = a[1]; b[2] = a[2]; break;
        // An entity value is a byte offset into the edict table, while the field number counts
        // four-byte values from the end of the header.
        case OP_LOAD_F: *c = *((prvalue_t *)(edicts + a->i + EDICT_HEADER_SIZE) + b->i); break;
        case OP_LOAD_V: {
            const prvalue_t *w = (prvalue_t *)(edicts + a->i + EDICT_HEADER_SIZE) + b->i;
            c[0] = w[0]; c[1] = w[1]; c[2] = w[2];
            break;
        }
        // Leaves a byte offset from the start of the edict table, not a pointer, in the global.
        // The OP_STOREP cases below add it to the same base.
        case OP_ADDRESS: c->i = a->i + EDICT_HEADER_SIZE + 4 * b->i; break;
        case OP_STOREP_F: *(prvalue_t *)(edicts + b->i) = *a; break;
        case OP_STOREP_V: {
            prvalue_t *w = (prvalue_t *)(edicts + b->i);
            w[0] = a[0]; w[1] = a[1]; w[2] = a[2];
            break;
        }
        // Jumps are signed and relative to the current statement, less one for the coming
        // increment. At statement 20 with an offset of -8, s becomes 11 and statement 12 runs
        // next.
        case OP_IF: if (a->bits) s += (int16_t)st->b - 1; break;
        case OP_IFNOT: if (!a->bits) s += (int16_t)st->b - 1; break;
        case OP_GOTO: s += (int16_t)st->a - 1; break;
        case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
        case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8:
            // The call's own index is kept as the return point, so the increment after the return
            // moves on to the statement behind it.
            s = enter(&pr_functions[a->i], s);
            break;
        case OP_DONE: case OP_RETURN:
            // The result is copied out before the locals are restored, since it may be one of
            // them: add() returns its local t, which the memcpy below would overwrite.
            g[1] = a[0]; g[2] = a[1]; g[3] = a[2];
            used -= f->locals;
            memcpy(&g[f->first_parm], &saved[used], (size_t)f->locals * 4);
            depth--;
            f = stack[depth].function;
            s = stack[depth].statement;
            // Tested after the restore, so the outermost function also puts its locals back before
            // the count is returned. That count includes this last statement.
            if (!depth)
                return count;
            break;
        default:
            Bench_Fail("the reference has no opcode " + std::to_string(st->op));
        }
    }
}

//==== Set-up ==================================================================================

// The game directory with the program, the engine over it and an edict table.
static void Bench_Start(void) {
    bytes_t     bytes;
    std::string error;
    if (!Prog_Build({{"bench.kpa", bench_source}}, bytes, error))
        Bench_Fail(error);
    Bench_StartEngine({{"progs.dat", bytes}}, BENCH_MEMORY);
    PR_Init();
    PR_LoadProgs();

    svstatic.maxclients = 1;
    sv.max_edicts = MAX_EDICTS;
    // Allocated after the program is loaded, because the stride of the table is progs_edict_size,
    // which goes with the loaded program's fields.
    sv.edicts = (edict_t *)Hunk_Alloc(MAX_EDICTS * progs_edict_size, "edicts");
    // Enough to cover edicts 3 and 7, which e1 and e2 refer to.
    sv.num_edicts = 16;
    sv.time = 1.0;
}

// The name must be a global declared in bench_source, as the lookup result is used without a test.
// The pointer leads into the live globals, so writing through it changes what both executors see.
static prvalue_t *Bench_Global(const char *name) {
    return &progs_globals[ED_FindGlobal(name)->ofs];
}

// Each call makes a separate copy, terminator included, so two equal texts still get different
// string values and a comparison has to read their letters.
static string_t Bench_EngineText(const std::string &text) {
    char *copy = (char *)Hunk_Alloc((int)text.size() + 1, "bench");
    memcpy(copy, text.c_str(), text.size() + 1);
    return PR_StringValue(copy);
}

// Eight strings of 8 to 24 letters from a fixed seed; every other pair shares its text but
// not its value, one of the two kept by the engine as the game's own texts are.
static void Bench_MakeStrings(void) {
    std::mt19937 random(5927);
    std::uniform_int_distribution<int> letter('a', 'z'), length(8, 24);
    std::string texts[4];
    for (std::string &t : texts)
        for (int i = length(random); i > 0; i--)
            t.push_back((char)letter(random));
    for (int pair = 0; pair < 4; pair++) {
        char first[4], second[4];
        snprintf(first, sizeof(first), "s%d", 2 * pair);
        snprintf(second, sizeof(second), "s%d", 2 * pair + 1);
        std::string other = texts[pair];
        // Pairs 1 and 3 (s2/s3 and s6/s7) differ in the lowest bit of the last character, for
        // instance b against c, so strcmp has to walk the whole text before it finds the
        // difference.
        if (pair % 2)
            other.back() ^= 1;
        Bench_Global(first)->i = Bench_EngineText(texts[pair]);
        Bench_Global(second)->i = Bench_EngineText(other);
    }
}

static void Bench_ResetState(void) {
    Bench_Global("acc")->f = 0;
    Bench_Global("hits")->f = 0;
    // Clears the field values alone and leaves the edict headers as they are.
    memset(&ED_EdictAt(3)->v, 0, (size_t)progs_edict_size - EDICT_HEADER_SIZE);
    memset(&ED_EdictAt(7)->v, 0, (size_t)progs_edict_size - EDICT_HEADER_SIZE);
}

//==== Benchmarks ==============================================================================

static int Bench_Prepare(const char *name) {
    static bool started;
    if (!started) {
        started = true;
        Bench_Start();
        Bench_MakeStrings();
        // The loop counter is a float, so n must stay below 2^24 (16,777,216), beyond which adding
        // 1 no longer changes it and the loop would not end. A larger n also brings the run closer
        // to the runaway limit.
        Bench_Global("n")->f = 100000;
        Bench_Global("e1")->i = ED_ValueOf(ED_EdictAt(3));
        Bench_Global("e2")->i = ED_ValueOf(ED_EdictAt(7));
    }
    // Needed on every call, since an earlier benchmark may have left values in acc, hits and the
    // two edicts.
    Bench_ResetState();
    return PR_FunctionIndex(ED_FindFunction(name));
}

// One iteration is one run of the function: 0.6 to 2 million statements.
static void BM_Interpreter(benchmark::State &state, const char *name) {
    int function = Bench_Prepare(name);
    // One run's count holds for every iteration because the loops branch on i and n alone, not on
    // the values they compute.
    long long per_run = Bench_Reference(function);     // the same path both ways
    Bench_ResetState();
    for (auto _ : state)
        PR_ExecuteProgram(function, name);
    state.SetItemsProcessed(state.iterations() * per_run);
}

// Sums the counts the runs return, so the rate rests on statements actually dispatched.
static void BM_Reference(benchmark::State &state, const char *name) {
    int function = Bench_Prepare(name);
    long long statements = 0;
    for (auto _ : state)
        statements += Bench_Reference(function);
    state.SetItemsProcessed(statements);
}

// The second argument becomes part of the benchmark's name, while the string is passed on as the
// function to look up and must match one in bench_source. Comparing items_per_second within each
// pair gives the interpreter's cost over the reference.
BENCHMARK_CAPTURE(BM_Interpreter, arith, "arith")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, arith, "arith")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Interpreter, calls, "calls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, calls, "calls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Interpreter, fields, "fields")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, fields, "fields")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Interpreter, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, strings, "strings")->Unit(benchmark::kMillisecond);
