// mod_load_bench.cpp: load speed of the model loaders on inputs the data tools make with a
// fixed layout: a map of a hall with 35 x 35 pillars (about 10,000 faces), reported in faces
// per second, and an alias model of 2,000 triangles, in triangles per second.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "core/mem.h"
#include "model/model.h"
#include "tools/bsp_map.h"
#include "tools/mdl_write.h"

//==== Inputs ==================================================================================

#define BENCH_PILLARS      35       // a side; each pillar adds about eight faces
#define BENCH_GRID_COLUMNS 20       // quads of the alias mesh: 20 x 50 x 2 triangles
#define BENCH_GRID_ROWS    50
#define BENCH_FRAMES       10
#define BENCH_MEMORY       (96 * 1024 * 1024)

static std::string BenchMapText(void) {
    std::string text = "texture wall 64 64 checker 10 20\ntexture pillar 32 32 stripes 30 40\n"
                       "vis full\nentity worldspawn\n";
    int side = BENCH_PILLARS * 64;
    text += "  box solid -16 -16 -16 " + std::to_string(side + 16) + " " +
            std::to_string(side + 16) + " 160 wall\n";
    text += "  box empty 0 0 0 " + std::to_string(side) + " " + std::to_string(side) + " 144\n";
    for (int i = 0; i < BENCH_PILLARS; i++)
        for (int j = 0; j < BENCH_PILLARS; j++) {
            int x = i * 64 + 16, y = j * 64 + 16, top = 32 + (i * 7 + j * 3) % 5 * 16;
            text += "  box solid " + std::to_string(x) + " " + std::to_string(y) + " 0 " +
                    std::to_string(x + 16) + " " + std::to_string(y + 16) + " " +
                    std::to_string(top) + " pillar\n";
        }
    return text + "end\nentity info_player_start\n  origin 8 8 24\nend\n";
}

static mdl_model_t BenchAliasModel(void) {
    mdl_model_t model;
    model.skin_width = model.skin_height = 64;
    model.skins.push_back({false, {}, {bytes_t(64 * 64, 20)}});
    int columns = BENCH_GRID_COLUMNS + 1;
    int vertices = columns * (BENCH_GRID_ROWS + 1);
    for (int i = 0; i < vertices; i++)
        model.stverts.push_back({0, i % columns * 3, i / columns});
    for (int y = 0; y < BENCH_GRID_ROWS; y++)
        for (int x = 0; x < BENCH_GRID_COLUMNS; x++) {
            int a = y * columns + x, b = a + 1, c = a + columns, d = c + 1;
            model.triangles.push_back({1, {a, c, b}});
            model.triangles.push_back({1, {b, c, d}});
        }
    for (int f = 0; f < BENCH_FRAMES; f++) {
        mdl_pose_t pose = {"frame" + std::to_string(f), {{0, 0, 0}, 0}, {{255, 255, 255}, 0}, {}};
        for (int i = 0; i < vertices; i++)
            pose.verts.push_back({{(uint8_t)(i % columns * 12), (uint8_t)(i / columns * 5),
                                   (uint8_t)((i * 7 + f * 13) % 256)},
                                  (uint8_t)(i % 162)});
        model.frames.push_back({false, {}, {}, {}, {pose}});
    }
    return model;
}

//==== Engine ==================================================================================

static bool bench_started;
static int  bench_level_mark;
static int  bench_map_faces;

// Once per program: a game directory holding both inputs, and the engine over it.
static void BenchStart(void) {
    if (bench_started)
        return;
    bench_started = true;
    bytes_t     map, model;
    std::string error;
    if (!BSP_BuildFromText(BenchMapText(), map, error) ||
        !Mdl_Write(BenchAliasModel(), model, error))
        Bench_Fail(error);
    Bench_StartEngine({{"maps/pillars.bsp", map}, {"progs/grid.mdl", model}}, BENCH_MEMORY);
    Mod_Init();
    R_BuildNoTexture();
    bench_level_mark = Hunk_GetLowMark();
}

//==== Benchmarks ==============================================================================

static void BM_LoadLargeMap(benchmark::State &state) {
    BenchStart();
    for (auto _ : state) {
        Mod_ResetAll();
        Hunk_FreeToLowMark(bench_level_mark);
        model_t *world = Mod_LoadByName("maps/pillars.bsp", 1);
        bench_map_faces = world->total_surface_count;
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(state.iterations() * bench_map_faces);
    state.counters["faces"] = bench_map_faces;
}
BENCHMARK(BM_LoadLargeMap)->Unit(benchmark::kMillisecond);

static void BM_LoadAliasModel(benchmark::State &state) {
    BenchStart();
    model_t *model = Mod_LoadByName("progs/grid.mdl", 1);
    int      triangles = ((const alias_header_t *)Mod_Extradata(model))->triangle_count;
    for (auto _ : state) {
        // Losing the cache block makes the next load read and convert the file again.
        Cache_Free(&model->cache);
        model->reload_count = 0;
        benchmark::DoNotOptimize(Mod_LoadModel(model, 1));
    }
    state.SetItemsProcessed(state.iterations() * triangles);
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_LoadAliasModel)->Unit(benchmark::kMillisecond);
