// r_main_bench.cpp: the 3-D view's frame time on a large generated map (a hall with a grid of
// pillars, over 10,000 faces) drawn at 640 x 480 along a fixed camera path under the offscreen
// driver, in the engine's default memory block; and beside it the same frames' GL calls alone:
// the program records itself with apitrace once for each of two path lengths and replays both
// traces with eglretrace, so that start-up and uploads cancel out of the per-frame time. The
// engine's cost is the ratio of the two (goal: within 1.2).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_hall.h"
#include "bench/support/bench_gl.h"
#include "client/client.h"
#include "core/cvar.h"
#include "platform/sys_video.h"
#include "render/r_local.h"
#include "tools/bsp_map.h"

//==== Inputs ==================================================================================

#define BENCH_MEMORY     0x2000000      // the block the engine picks on this kind of machine
#define BENCH_WIDTH      640
#define BENCH_HEIGHT     480
#define BENCH_PATH       64             // camera positions, then the path repeats
#define BENCH_SHORT_RUN  40             // frames of the two recordings
#define BENCH_LONG_RUN   200
#define BENCH_RECORD_ENV "R_MAIN_BENCH_RECORD"

static bool        bench_have_gl;
static std::string bench_why;
static double      bench_engine_ms = -1;     // from BM_WorldFrame, for the ratio

// Camera position n of the path: a circle around the hall's middle, looking along it.
static void BenchCamera(int n) {
    double a = 2 * MATH_PI * (n % BENCH_PATH) / BENCH_PATH;
    double r = BENCH_HALL_GRID * BENCH_HALL_SPACING / 4.0;
    viewdef.view_origin[0] = (float)(r * cos(a)) + 64;
    viewdef.view_origin[1] = (float)(r * sin(a)) + 64;
    viewdef.view_origin[2] = 300;
    viewdef.viewangles[0] = 15;
    viewdef.viewangles[1] = (float)(a * 180 / MATH_PI + 90);
    viewdef.viewangles[2] = 0;
}

//==== Engine and GL context ===================================================================

static void BenchStart(void) {
    static bool started;
    if (started)
        return;
    started = true;

    std::string map = Bench_HallMapText(false);
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(map, bytes, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    bench_have_gl = Bench_StartView({{"maps/hall.bsp", bytes}}, BENCH_MEMORY, "maps/hall.bsp",
                                    BENCH_WIDTH, BENCH_HEIGHT, &bench_why);
}

// One frame as the screen update ends it: the view, then the swap that a trace counts.
static void BenchFrame(int n) {
    BenchCamera(n);
    R_MarkDynamicLights();
    R_RenderView();
    Sys_SwapBuffers();
    glFinish();
}

//==== Benchmarks ==============================================================================

// The engine's whole frame: set-up, leaf marking, world walk, chains, light maps, GL calls.
static void BM_WorldFrame(benchmark::State &state) {
    BenchStart();
    if (!bench_have_gl) {
        state.SkipWithError(bench_why.c_str());
        return;
    }
    for (int n = 0; n < BENCH_PATH; n++)       // light maps built, caches warm
        BenchFrame(n);
    int    n = 0;
    auto   start = std::chrono::steady_clock::now();
    for (auto _ : state)
        BenchFrame(n++);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                         .count();
    bench_engine_ms = seconds * 1000 / (double)state.iterations();
    state.counters["ms_per_frame"] = bench_engine_ms;
    state.counters["world_polys"] = r_world_polygon_count;
    state.counters["faces"] = cl.worldmodel->total_surface_count;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same frames' GL calls alone, and the engine's frame over them.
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
        replay_ms = Bench_ReplayMsPerFrame(BENCH_RECORD_ENV, "r_main", BENCH_SHORT_RUN,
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

// Under apitrace the program only draws the path's frames and ends; otherwise it runs the
// benchmarks.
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
