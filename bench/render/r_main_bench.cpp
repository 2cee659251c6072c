// r_main_bench.cpp: the 3-D view's frame time on a large generated map (a hall with a grid of
// pillars, over 10,000 faces) drawn at 640 x 480 along a fixed camera path under the offscreen
// driver, in the engine's default memory block; and beside it the same frames' GL calls alone:
// the program records itself with apitrace once for each of two path lengths and replays both
// traces with eglretrace, so that start-up and uploads cancel out of the per-frame time. The
// engine's cost is the ratio of the two (goal: within 1.2).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_hall.h"
#include "bench/support/bench_gl.h"
#include "client/client.h"
#include "core/cvar.h"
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

static bool BenchStart(std::string *why) {
    std::string map = Bench_HallMapText(false);
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(map, bytes, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    return Bench_StartView({{"maps/hall.bsp", bytes}}, BENCH_MEMORY, "maps/hall.bsp", BENCH_WIDTH,
                           BENCH_HEIGHT, why);
}

static void BenchFrame(int n) {
    BenchCamera(n);
    Bench_DrawView();
}

static const bench_gl_program_t bench_program = {
    "r_main", BENCH_RECORD_ENV, BENCH_SHORT_RUN, BENCH_LONG_RUN, BenchStart, BenchFrame,
};

//==== Benchmarks ==============================================================================

// The engine's whole frame: set-up, leaf marking, world walk, chains, light maps, GL calls.
static void BM_WorldFrame(benchmark::State &state) {
    if (!Bench_GLTimeFrames(bench_program, state, BENCH_PATH))   // a whole path warms the caches
        return;
    state.counters["world_polys"] = r_world_polygon_count;
    state.counters["faces"] = cl.worldmodel->total_surface_count;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

//==== Entry point =============================================================================

int main(int argc, char **argv) {
    return Bench_GLMain(bench_program, argc, argv);
}
