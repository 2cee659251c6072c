// r_alias_bench.cpp: alias models drawn per second with 300 on screen at once (a ball of 224
// triangles with two frames, lit by the world under it, at varied yaws) in a plain room at
// 640 x 480 under the offscreen driver; and beside it the same frames' GL calls alone, recorded
// with apitrace and replayed with eglretrace (bench/support/bench_gl.h). The engine's cost is
// the ratio of the two (goal: within 1.2).
#include <math.h>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_gl.h"
#include "client/client.h"
#include "core/mathlib.h"
#include "render/r_local.h"
#include "tools/bsp_map.h"
#include "tools/mdl_write.h"

//==== Inputs ==================================================================================

#define BENCH_MEMORY     0x2000000
#define BENCH_WIDTH      640
#define BENCH_HEIGHT     480
#define BENCH_ROWS       15             // models in rows and columns facing the eye
#define BENCH_COLUMNS    20
#define BENCH_MODELS     (BENCH_ROWS * BENCH_COLUMNS)
#define BENCH_BANDS      8              // the ball's latitude bands and longitude slices
#define BENCH_SLICES     16
#define BENCH_SHORT_RUN  40
#define BENCH_LONG_RUN   200
#define BENCH_RECORD_ENV "R_ALIAS_BENCH_RECORD"

static const char *const bench_room = R"(
texture wall 64 64 bricks 80 90
vis full
entity worldspawn
  light 80
  box solid -1088 -1088 -64  1088 1088 640  wall
  box empty -1024 -1024 0  1024 1024 576
end
entity light
  origin 400 0 500
  light 400
end
)";

//==== The model ===============================================================================

// A ball 32 units across: a ring of vertices per band, poles included once; the second
// frame squashes it, so the poses differ.
static mdl_model_t BenchBall(void) {
    mdl_model_t m;
    m.scale[0] = m.scale[1] = m.scale[2] = 0.125f;
    m.scale_offset[0] = m.scale_offset[1] = m.scale_offset[2] = -16;
    m.skin_width = 16;
    m.skin_height = 16;
    bytes_t skin(256);
    for (size_t i = 0; i < skin.size(); i++)
        skin[i] = (uint8_t)(32 + (i * 7) % 64);
    m.skins.push_back({false, {}, {skin}});
    mdl_pose_t round = {"round", {{0, 0, 0}, 0}, {{255, 255, 255}, 0}, {}};
    mdl_pose_t flat = {"flat", {{0, 0, 0}, 0}, {{255, 255, 255}, 0}, {}};
    auto vertex = [&](double lat, double lon) {
        double x = cos(lat) * cos(lon), y = cos(lat) * sin(lon), z = sin(lat);
        auto   pack = [](double v) { return (uint8_t)lround(127.5 + v * 127); };
        round.verts.push_back({{pack(x), pack(y), pack(z)}, 0});
        flat.verts.push_back({{pack(x), pack(y), pack(z * 0.6)}, 0});
        m.stverts.push_back({0, (int)((lon / (2 * MATH_PI)) * 15), (int)((lat / MATH_PI + 0.5) * 15)});
    };
    vertex(-MATH_PI / 2, 0);
    for (int b = 1; b < BENCH_BANDS; b++)
        for (int s = 0; s < BENCH_SLICES; s++)
            vertex(-MATH_PI / 2 + MATH_PI * b / BENCH_BANDS, 2 * MATH_PI * s / BENCH_SLICES);
    vertex(MATH_PI / 2, 0);
    int top = (int)m.stverts.size() - 1;
    auto ring = [](int b, int s) { return 1 + (b - 1) * BENCH_SLICES + s % BENCH_SLICES; };
    for (int s = 0; s < BENCH_SLICES; s++) {
        // Wound clockwise seen from outside, the format's front.
        m.triangles.push_back({1, {0, ring(1, s), ring(1, s + 1)}});
        m.triangles.push_back({1, {top, ring(BENCH_BANDS - 1, s + 1), ring(BENCH_BANDS - 1, s)}});
        for (int b = 1; b < BENCH_BANDS - 1; b++) {
            m.triangles.push_back({1, {ring(b, s), ring(b + 1, s), ring(b, s + 1)}});
            m.triangles.push_back({1, {ring(b, s + 1), ring(b + 1, s), ring(b + 1, s + 1)}});
        }
    }
    m.frames.push_back({false, {}, {}, {}, {round}});
    m.frames.push_back({false, {}, {}, {}, {flat}});
    Mdl_SetNormalsFromTriangles(m);
    return m;
}

//==== Engine, GL context and the entities =====================================================

static bool BenchStart(std::string *why) {
    bytes_t     map, ball;
    std::string error;
    if (!BSP_BuildFromText(bench_room, map, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    if (!Mdl_Write(BenchBall(), ball, error))
        Bench_Fail("Mdl_Write: " + error);
    if (!Bench_StartView({{"maps/room.bsp", map}, {"progs/ball.mdl", ball}}, BENCH_MEMORY,
                         "maps/room.bsp", BENCH_WIDTH, BENCH_HEIGHT, why))
        return false;
    cl.model_precache[2] = Mod_LoadByName("progs/ball.mdl", 1);
    viewdef.view_origin[2] = 250;
    cl.time = 1;
    cl.previous_time = 1;
    return true;
}

// One frame: the models on a wall of rows and columns 500 units ahead, each turning.
static void BenchFrame(int n) {
    cl_visedict_count = 0;
    for (int i = 0; i < BENCH_MODELS; i++) {
        entity_t *e = &cl_entities[2 + i];
        *e = entity_t{};
        e->model = cl.model_precache[2];
        e->origin[0] = 500;
        e->origin[1] = (float)((i % BENCH_COLUMNS) * 40 - BENCH_COLUMNS * 20 + 20);
        e->origin[2] = (float)((i / BENCH_COLUMNS) * 26 + 60);
        e->angles[1] = (float)((i * 37 + n * 5) % 360);
        e->frame = (i + n / 10) & 1;
        e->alpha = 1;
        e->colormap = vid.colormap;
        cl_visedicts[cl_visedict_count++] = e;
    }
    Bench_DrawView();
}

static const bench_gl_program_t bench_program = {
    "r_alias", BENCH_RECORD_ENV, BENCH_SHORT_RUN, BENCH_LONG_RUN, BenchStart, BenchFrame,
};

//==== Benchmarks ==============================================================================

static void BM_AliasFrame(benchmark::State &state) {
    if (!Bench_GLTimeFrames(bench_program, state, 16))
        return;
    state.counters["models_per_second"] = benchmark::Counter(
        (double)BENCH_MODELS * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles_per_frame"] = r_entity_polygon_count;
    state.SetItemsProcessed(state.iterations() * BENCH_MODELS);
}
BENCHMARK(BM_AliasFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

//==== Entry point =============================================================================

int main(int argc, char **argv) {
    return Bench_GLMain(bench_program, argc, argv);
}
