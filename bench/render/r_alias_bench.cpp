// r_alias_bench.cpp: alias models drawn per second with 300 on screen at once (a ball of 224
// triangles with two frames, lit by the world under it, at varied yaws) in a plain room at
// 640 x 480 under the offscreen driver; and beside it the same frames' GL calls alone, recorded
// with apitrace and replayed with eglretrace (bench/support/bench_gl.h). The engine's cost is
// the ratio of the two (goal: within 1.2).
#include <math.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_gl.h"
#include "client/client.h"
#include "core/mathlib.h"
#include "platform/sys_video.h"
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

static bool        bench_have_gl;
static std::string bench_why;
static double      bench_engine_ms = -1;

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

static void BenchStart(void) {
    static bool started;
    if (started)
        return;
    started = true;
    bytes_t     map, ball;
    std::string error;
    if (!BSP_BuildFromText(bench_room, map, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    if (!Mdl_Write(BenchBall(), ball, error))
        Bench_Fail("Mdl_Write: " + error);
    bench_have_gl = Bench_StartView({{"maps/room.bsp", map}, {"progs/ball.mdl", ball}},
                                    BENCH_MEMORY, "maps/room.bsp", BENCH_WIDTH, BENCH_HEIGHT,
                                    &bench_why);
    if (!bench_have_gl)
        return;
    cl.model_precache[2] = Mod_LoadByName("progs/ball.mdl", 1);
    viewdef.view_origin[2] = 250;
    cl.time = 1;
    cl.previous_time = 1;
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
    R_MarkDynamicLights();
    R_RenderView();
    Sys_SwapBuffers();
    glFinish();
}

//==== Benchmarks ==============================================================================

static void BM_AliasFrame(benchmark::State &state) {
    BenchStart();
    if (!bench_have_gl) {
        state.SkipWithError(bench_why.c_str());
        return;
    }
    for (int n = 0; n < 16; n++)
        BenchFrame(n);
    int  n = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        BenchFrame(n++);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench_engine_ms = seconds * 1000 / (double)state.iterations();
    state.counters["ms_per_frame"] = bench_engine_ms;
    state.counters["models_per_second"] = benchmark::Counter(
        (double)BENCH_MODELS * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles_per_frame"] = r_entity_polygon_count;
    state.SetItemsProcessed(state.iterations() * BENCH_MODELS);
}
BENCHMARK(BM_AliasFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

static void BM_GLReplay(benchmark::State &state) {
    BenchStart();
    if (!bench_have_gl) {
        state.SkipWithError(bench_why.c_str());
        return;
    }
    if (!Bench_HaveReplayTools()) {
        state.SkipWithError("apitrace and eglretrace are not installed (Debian: apitrace)");
        return;
    }
    double      replay_ms = 0;
    std::string why;
    for (auto _ : state) {
        replay_ms = Bench_ReplayMsPerFrame(BENCH_RECORD_ENV, "r_alias", BENCH_SHORT_RUN,
                                           BENCH_LONG_RUN, &why);
        if (replay_ms < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    state.counters["gl_ms_per_frame"] = replay_ms;
    if (bench_engine_ms > 0 && replay_ms > 0) {
        state.counters["engine_ms_per_frame"] = bench_engine_ms;
        state.counters["engine_over_gl"] = bench_engine_ms / replay_ms;
    }
}
BENCHMARK(BM_GLReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

//==== Entry point =============================================================================

// Under apitrace the program only draws the frames asked for and ends.
int main(int argc, char **argv) {
    const char *record = getenv(BENCH_RECORD_ENV);
    if (record) {
        BenchStart();
        if (!bench_have_gl)
            Bench_Fail(bench_why);
        int frames = atoi(record);
        for (int n = 0; n < frames; n++)
            BenchFrame(n);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
