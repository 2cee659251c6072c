// r_main_bench.cpp: the 3-D view's frame time on a large generated map (a hall with a grid of
// pillars, over 10,000 faces) drawn at 640 x 480 along a fixed camera path under the offscreen
// driver, in the engine's default memory block; and beside it the same frames' GL calls alone:
// the program records itself with apitrace once for each of two path lengths and replays both
// traces with eglretrace, so that start-up and uploads cancel out of the per-frame time. The
// engine's cost is the ratio of the two (goal: within 1.2).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_hall.h"
#include "bench/support/bench_support.h"
#include "client/client.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "platform/sys_video.h"
#include "render/gl_texture.h"
#include "render/r_local.h"
#include "tools/bsp_map.h"
#include "tools/pal_make.h"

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
    Bench_StartEngine({{"maps/hall.bsp", bytes}}, BENCH_MEMORY);

    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    bench_have_gl = Sys_VideoInit() && Sys_CreateWindow("bench", BENCH_WIDTH, BENCH_HEIGHT, 0, 0);
    if (!bench_have_gl) {
        bench_why = std::string("no GL context here: ") + Sys_VideoError();
        return;
    }
    GL_RegisterTextureVars();
    GL_InitState();
    bytes_t palette = Pal_MakePalette();
    VID_BuildRgbaPalette(palette.data());
    vid.width = vid.conwidth = BENCH_WIDTH;
    vid.height = vid.conheight = BENCH_HEIGHT;
    scr_frame_width = BENCH_WIDTH;
    scr_frame_height = BENCH_HEIGHT;

    Mod_Init();
    R_BuildNoTexture();
    Mod_SetTextures(&gl_model_textures);
    R_InitRenderer();
    mod_loading_world = 1;
    cl.worldmodel = Mod_LoadByName("maps/hall.bsp", 1);
    mod_loading_world = 0;
    cl.model_precache[1] = cl.worldmodel;
    cl.maxclients = 1;
    cl.view_entity = 1;
    R_NewMap();

    viewdef.vrect = {0, 0, BENCH_WIDTH, BENCH_HEIGHT};
    viewdef.fov_x = 90;
    viewdef.fov_y = SCR_VerticalFov(90, BENCH_WIDTH, BENCH_HEIGHT);
}

// One frame as the screen update ends it: the view, then the swap that a trace counts.
static void BenchFrame(int n) {
    BenchCamera(n);
    R_MarkDynamicLights();
    R_RenderView();
    Sys_SwapBuffers();
    glFinish();
}

//==== The replay ==============================================================================

static std::string BenchRun(const std::string &command) {
    std::string output;
    FILE       *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

// Records frames of this program under apitrace and replays them: the replay's seconds, or -1
// with the reason in *why.
static double BenchReplaySeconds(int frames, std::string *why) {
    char trace[256];
    snprintf(trace, sizeof(trace), "%s/r_main_%d.trace", P_tmpdir, frames);
    unlink(trace);
    char self[1024];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        *why = "cannot find this program";
        return -1;
    }
    self[length] = 0;
    std::string record = std::string("SDL_VIDEODRIVER=offscreen " BENCH_RECORD_ENV "=") +
                         std::to_string(frames) + " apitrace trace --api egl -o " + trace +
                         " " + self;
    std::string out = BenchRun(record);
    if (access(trace, R_OK)) {
        *why = "apitrace recorded nothing: " + out.substr(0, 200);
        return -1;
    }
    out = BenchRun(std::string("WAFFLE_PLATFORM=surfaceless_egl eglretrace --benchmark "
                               "--headless ") + trace);
    unlink(trace);
    size_t at = out.find("Rendered ");
    int    rendered = 0;
    double seconds = -1;
    if (at == std::string::npos ||
        sscanf(out.c_str() + at, "Rendered %d frames in %lf secs", &rendered, &seconds) != 2) {
        *why = "eglretrace gave no timing: " + out.substr(0, 200);
        return -1;
    }
    return seconds;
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
    if (BenchRun("command -v apitrace && command -v eglretrace").find("eglretrace") ==
        std::string::npos) {
        state.SkipWithError("apitrace and eglretrace are not installed (Debian: apitrace)");
        return;
    }
    double      replay_ms = 0;
    std::string why;
    for (auto _ : state) {
        double shorter = BenchReplaySeconds(BENCH_SHORT_RUN, &why);
        double longer = shorter < 0 ? -1 : BenchReplaySeconds(BENCH_LONG_RUN, &why);
        if (longer < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        replay_ms = (longer - shorter) * 1000 / (BENCH_LONG_RUN - BENCH_SHORT_RUN);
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
