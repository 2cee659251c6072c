// r_part_bench.cpp: particles drawn per second with the whole pool on screen (the default 2048,
// in runs of one texture as the effects make them) in a plain room at 640 x 480 under the
// offscreen driver; and beside it the same frames' GL calls alone, recorded with apitrace and
// replayed with eglretrace (bench/support/bench_gl.h). The engine's cost is the ratio of the
// two (goal: within 1.2).
#include <stdlib.h>

#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_gl.h"
#include "client/client.h"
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

static bool BenchStart(std::string *why) {
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(bench_room, bytes, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    if (!Bench_StartView({{"maps/room.bsp", bytes}}, BENCH_MEMORY, "maps/room.bsp", BENCH_WIDTH,
                         BENCH_HEIGHT, why))
        return false;
    viewdef.view_origin[2] = 250;
    cl.time = 1;
    cl.previous_time = 1;
    BenchFillPool();
    return true;
}

// The pool stands still: every frame draws the same particles.
static void BenchFrame(int) {
    Bench_DrawView();
}

static const bench_gl_program_t bench_program = {
    "r_part", BENCH_RECORD_ENV, BENCH_SHORT_RUN, BENCH_LONG_RUN, BenchStart, BenchFrame,
};

//==== Benchmarks ==============================================================================

static void BM_ParticleFrame(benchmark::State &state) {
    if (!Bench_GLTimeFrames(bench_program, state, 16))
        return;
    state.counters["particles"] = r_num_particles;
    state.counters["particles_per_second"] = benchmark::Counter(
        (double)r_num_particles * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * r_num_particles);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

//==== Entry point =============================================================================

int main(int argc, char **argv) {
    return Bench_GLMain(bench_program, argc, argv);
}
