// sv_trace_bench.cpp: speed of the collision world on a map the data tools make with a fixed
// layout: a hall of stepped pillars (about 10,000 clip nodes). Reports traces per second of a
// player box, short (64 units) and long (across the hall), through the world alone and among
// 1,000 linked entities, and links per second of SV_LinkEntity with trigger touching among
// those entities. Inputs come from a fixed seed.
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "client/client.h"
#include "core/mem.h"
#include "progs/progs.h"
#include "model/model.h"
#include "server/world.h"
#include "tools/bsp_map.h"
#include "tools/prog_build.h"

//==== Inputs ==================================================================================

#define BENCH_PILLARS    26         // a side; each pillar adds about fifteen clip nodes
#define BENCH_SPACING    96
#define BENCH_ENTITIES   1000       // linked entities, a fifth of them triggers
#define BENCH_MOVES      4096       // precomputed traces and relinks, cycled
#define BENCH_SHORT      64
#define BENCH_MEMORY     (128 * 1024 * 1024)
#define BENCH_SEED       5927

static const char bench_program[] =
    "global float touches\n"
    "function void touch_count()\n"
    "    touches = touches + 1\n"
    "end\n";

static int BenchHallSide(void) {
    return BENCH_PILLARS * BENCH_SPACING;
}

static std::string BenchMapText(void) {
    std::string text = "texture wall 64 64 checker 10 20\nvis full\nentity worldspawn\n";
    int side = BenchHallSide();
    text += "  box solid -16 -16 -16 " + std::to_string(side + 16) + " " +
            std::to_string(side + 16) + " 272 wall\n";
    text += "  box empty 0 0 0 " + std::to_string(side) + " " + std::to_string(side) + " 256\n";
    for (int i = 0; i < BENCH_PILLARS; i++)
        for (int j = 0; j < BENCH_PILLARS; j++) {
            int x = i * BENCH_SPACING + 32, y = j * BENCH_SPACING + 32;
            int top = 48 + (i * 7 + j * 3) % 5 * 40;
            text += "  box solid " + std::to_string(x) + " " + std::to_string(y) + " 0 " +
                    std::to_string(x + 24) + " " + std::to_string(y + 24) + " " +
                    std::to_string(top) + " wall\n";
        }
    return text + "end\n";
}

//==== Engine ==================================================================================

typedef struct {
    vec3_t start, end;
} bench_move_t;

static std::vector<bench_move_t> bench_short, bench_long, bench_nudges;
static std::vector<edict_t *>    bench_movers;
static bool                      bench_started;
static bool                      bench_entities_linked;

// A point of the open floor between the pillars at player height: a pillar covers 32..56 of
// its cell, 16..72 for a player's box, so 80..104 is clear of every one.
static void BenchOpenPoint(std::mt19937 &random, vec3_t out) {
    std::uniform_int_distribution<int> cell(0, BENCH_PILLARS - 1), offset(80, 104);
    out[0] = (float)(cell(random) * BENCH_SPACING + offset(random));
    out[1] = (float)(cell(random) * BENCH_SPACING + offset(random));
    out[2] = 40;
}

static void BenchMakeMoves(void) {
    std::mt19937                          random(BENCH_SEED);
    std::uniform_real_distribution<float> angle(0, 2 * (float)MATH_PI), nudge(-8, 8);
    for (int i = 0; i < BENCH_MOVES; i++) {
        bench_move_t m;
        BenchOpenPoint(random, m.start);
        float a = angle(random);
        m.end[0] = m.start[0] + BENCH_SHORT * cosf(a);
        m.end[1] = m.start[1] + BENCH_SHORT * sinf(a);
        m.end[2] = m.start[2];
        bench_short.push_back(m);

        bench_move_t far = m;
        BenchOpenPoint(random, far.end);
        far.end[0] = (float)BenchHallSide() - far.end[0];      // most cross the whole hall
        bench_long.push_back(far);

        bench_move_t step = {{nudge(random), nudge(random), 0}, {0, 0, 0}};
        bench_nudges.push_back(step);
    }
}

// Once per program: the game directory with the map and the program, the engine over it, the
// map as the server's world and an edict table.
static void BenchStart(void) {
    if (bench_started)
        return;
    bench_started = true;
    bytes_t     map, program;
    std::string error;
    if (!BSP_BuildFromText(BenchMapText(), map, error))
        Bench_Fail(error);
    if (!Prog_Build({{"bench.kpa", bench_program}}, program, error))
        Bench_Fail(error);
    Bench_StartEngine({{"maps/hall.bsp", map}, {"progs.dat", program}}, BENCH_MEMORY);
    PR_Init();
    PR_LoadProgs();
    Mod_Init();
    R_BuildNoTexture();
    clstatic.state = CA_DEDICATED;

    svstatic.maxclients = 1;
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = (edict_t *)Hunk_Alloc(MAX_EDICTS * progs_edict_size, "edicts");
    sv.num_edicts = 2;
    sv.time = 1.0;
    sv.worldmodel = Mod_LoadByName("maps/hall.bsp", 1);
    sv.models[1] = sv.worldmodel;
    edict_t *world = sv.edicts;
    world->v.solid = SOLID_BSP;
    world->v.movetype = MOVETYPE_PUSH;
    world->v.model_index = 1;
    SV_ResetAreaNodes();
    BenchMakeMoves();
}

// 800 player-sized movers and 200 triggers of 64 units that count their touches.
static void BenchLinkEntities(void) {
    if (bench_entities_linked)
        return;
    bench_entities_linked = true;
    std::mt19937 random(BENCH_SEED + 1);
    int          touch = PR_FunctionIndex(ED_FindFunction("touch_count"));
    for (int i = 0; i < BENCH_ENTITIES; i++) {
        edict_t *ent = ED_Alloc();
        int      trigger = i % 5 == 0;
        BenchOpenPoint(random, ent->v.origin);
        float half = trigger ? 32.0f : 16.0f;
        for (int axis = 0; axis < 3; axis++) {
            ent->v.mins[axis] = axis == 2 && !trigger ? -24 : -half;
            ent->v.maxs[axis] = axis == 2 && !trigger ? 32 : half;
            ent->v.size[axis] = ent->v.maxs[axis] - ent->v.mins[axis];
        }
        ent->v.solid = trigger ? SOLID_TRIGGER : SOLID_SLIDEBOX;
        ent->v.touch = trigger ? touch : 0;
        SV_LinkEntity(ent, 0);
        if (!trigger)
            bench_movers.push_back(ent);
    }
}

//==== Benchmarks ==============================================================================

static void BenchTraces(benchmark::State &state, const std::vector<bench_move_t> &moves) {
    vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
    size_t i = 0;
    double fraction = 0;
    for (auto _ : state) {
        const bench_move_t &m = moves[i++ % moves.size()];
        trace_t trace = SV_TraceMove(m.start, mins, maxs, m.end, MOVE_NORMAL, nullptr);
        fraction += trace.fraction;
        benchmark::DoNotOptimize(trace);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["clip_nodes"] = sv.worldmodel->clip_node_count;
    state.counters["mean_fraction"] = fraction / (double)state.iterations();
}

static void BM_TraceShort(benchmark::State &state) {
    BenchStart();
    BenchTraces(state, bench_short);
}
BENCHMARK(BM_TraceShort);

static void BM_TraceLong(benchmark::State &state) {
    BenchStart();
    BenchTraces(state, bench_long);
}
BENCHMARK(BM_TraceLong);

static void BM_TraceShortAmongEntities(benchmark::State &state) {
    BenchStart();
    BenchLinkEntities();
    BenchTraces(state, bench_short);
}
BENCHMARK(BM_TraceShortAmongEntities);

static void BM_TraceLongAmongEntities(benchmark::State &state) {
    BenchStart();
    BenchLinkEntities();
    BenchTraces(state, bench_long);
}
BENCHMARK(BM_TraceLongAmongEntities);

// Each link nudges one mover (there and back, so the layout stays) and touches its triggers.
static void BM_LinkWithTouching(benchmark::State &state) {
    BenchStart();
    BenchLinkEntities();
    prvalue_t *touches = &progs_globals[ED_FindGlobal("touches")->ofs];
    touches->f = 0;
    size_t i = 0;
    for (auto _ : state) {
        edict_t            *ent = bench_movers[i % bench_movers.size()];
        const bench_move_t &n = bench_nudges[i % bench_movers.size()];
        float               sign = (i / bench_movers.size()) % 2 ? -1.0f : 1.0f;
        ent->v.origin[0] += sign * n.start[0];
        ent->v.origin[1] += sign * n.start[1];
        SV_LinkEntity(ent, 1);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["entities"] = BENCH_ENTITIES;
    state.counters["touches_per_link"] = touches->f / (double)state.iterations();
}
BENCHMARK(BM_LinkWithTouching);
