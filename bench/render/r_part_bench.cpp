// r_part_bench.cpp: particles drawn per second with the whole pool on screen (the default 2048,
// in runs of one texture as the effects make them) in a plain room at 640 x 480 under the
// offscreen driver; and beside it the same frames' GL calls alone, recorded with apitrace and
// replayed with eglretrace (bench/support/bench_gl.h). The engine's cost is the ratio of the
// two (goal: within 1.2).
#include <stdlib.h>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_gl.h"
#include "client/client.h"
#include "platform/sys_video.h"
#include "render/r_part.h"
#include "tools/bsp_map.h"

//==== Inputs ==================================================================================

#define BENCH_MEMORY     0x2000000
#define BENCH_WIDTH      640
#define BENCH_HEIGHT     480
#define BENCH_RUN        256            // particles of one texture in a row
#define BENCH_SHORT_RUN  40             // frames of the two recordings
#define BENCH_LONG_RUN   200
#define BENCH_RECORD_ENV "R_PART_BENCH_RECORD"

static const char *const bench_room = R"(
texture wall 64 64 bricks 80 90
vis full
entity worldspawn
  light 80
  box solid -1088 -1088 -64  1088 1088 640  wall
  box empty -1024 -1024 0  1024 1024 576
end
)";

static bool        bench_have_gl;
static std::string bench_why;
static double      bench_engine_ms = -1;

//==== Engine, GL context and the particles ====================================================

// Fills the pool with still particles in a box 300 to 700 units ahead of the eye, textures
// and sizes from a fixed seed; they live for the whole run.
static void BenchFillPool(void) {
    int *textures[] = {&r_particle_glow_texture, &r_particle_dot_texture,
                       &r_particle_smoke_texture, &r_particle_sphere_texture};
    srand(2024);
    R_ClearParticles();
    for (int i = 0; i < r_num_particles; i++) {
        particle_t *p = R_AllocParticle();
        p->texture = *textures[(i / BENCH_RUN) % 4];
        p->size = (float)(2 + (rand() & 7));
        p->color = (float)(96 + (rand() & 127));
        p->org[0] = (float)(300 + rand() % 400);
        p->org[1] = (float)(rand() % 600 - 300);
        p->org[2] = (float)(rand() % 400 + 50);
        p->die = 1e9f;
        p->type = PART_STILL;
    }
}

static void BenchStart(void) {
    static bool started;
    if (started)
        return;
    started = true;
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(bench_room, bytes, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    bench_have_gl = Bench_StartView({{"maps/room.bsp", bytes}}, BENCH_MEMORY, "maps/room.bsp",
                                    BENCH_WIDTH, BENCH_HEIGHT, &bench_why);
    if (!bench_have_gl)
        return;
    viewdef.view_origin[2] = 250;
    cl.time = 1;
    cl.previous_time = 1;
    BenchFillPool();
}

static void BenchFrame(void) {
    R_MarkDynamicLights();
    R_RenderView();
    Sys_SwapBuffers();
    glFinish();
}

//==== Benchmarks ==============================================================================

static void BM_ParticleFrame(benchmark::State &state) {
    BenchStart();
    if (!bench_have_gl) {
        state.SkipWithError(bench_why.c_str());
        return;
    }
    for (int n = 0; n < 16; n++)
        BenchFrame();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        BenchFrame();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench_engine_ms = seconds * 1000 / (double)state.iterations();
    state.counters["ms_per_frame"] = bench_engine_ms;
    state.counters["particles"] = r_num_particles;
    state.counters["particles_per_second"] = benchmark::Counter(
        (double)r_num_particles * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * r_num_particles);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
        replay_ms = Bench_ReplayMsPerFrame(BENCH_RECORD_ENV, "r_part", BENCH_SHORT_RUN,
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
            BenchFrame();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
