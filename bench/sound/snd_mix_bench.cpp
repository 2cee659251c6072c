// snd_mix_bench.cpp: output frames mixed per second (S_PaintChannels into a 16-bit stereo ring
// at 44100 Hz) with 8, 32 and 128 looping channels of 8-bit and of 16-bit samples, beside a
// plain loop that only adds the same samples into 64-bit sums (the limit). "x_realtime" is how
// many times faster than they play the frames were mixed. Samples and volumes from a fixed
// seed.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "core/cvar.h"
#include "core/mem.h"
#include "sound/snd_local.h"

//==== Inputs ==================================================================================

#define BENCH_SPEED        44100
#define BENCH_SOUND_LENGTH 22050        // samples of each sound; every one loops from 0
#define BENCH_BLOCK        PAINT_BUFFER_FRAMES
#define BENCH_MEMORY       (64 * 1024 * 1024)
#define BENCH_SEED         6101

static byte       bench_ring[SND_RING_BYTES];
static sounddev_t bench_device = {1, 0, 2, SND_RING_BYTES / 2, 1, 0, 16, BENCH_SPEED, bench_ring};
static sfx_t      bench_sounds[2][MAX_DYNAMIC];     // by width - 1
static bool       bench_started;

static void Bench_StartSound(void) {
    if (bench_started)
        return;
    bench_started = true;
    Bench_StartEngine({}, BENCH_MEMORY);
    Cvar_RegisterVariable(&volume);
    Cvar_Set("volume", "0.7");
    S_BuildScaleTable();
    sound_device = &bench_device;

    std::mt19937 random(BENCH_SEED);
    for (int width = 1; width <= 2; width++) {
        for (int i = 0; i < MAX_DYNAMIC; i++) {
            sfx_t *sfx = &bench_sounds[width - 1][i];
            snprintf(sfx->name, sizeof(sfx->name), "bench%d_%d", width, i);
            int        size = (int)sizeof(sfxdata_t) + BENCH_SOUND_LENGTH * width;
            sfxdata_t *sc = (sfxdata_t *)Cache_Alloc(&sfx->cache, size, sfx->name);
            *sc = sfxdata_t{BENCH_SOUND_LENGTH, 0, BENCH_SPEED, width, 0};
            byte *samples = S_SfxSamples(sc);
            for (int k = 0; k < BENCH_SOUND_LENGTH * width; k++)
                samples[k] = (byte)random();
        }
    }
}

// count channels of the given width, each at its own volumes and place in its loop.
static void Bench_SetChannels(int count, int width) {
    std::mt19937 random(BENCH_SEED + count);
    snd.total_channels = FIRST_STATIC;
    snd.painted_until = 0;
    for (int i = 0; i < MAX_CHANNELS; i++)
        snd.channels[i] = sndchannel_t{};
    for (int i = 0; i < count; i++) {
        sndchannel_t *ch = &snd.channels[NUM_AMBIENTS + i];
        ch->sfx = &bench_sounds[width - 1][i];
        ch->leftvol = 50 + (int)(random() % 206);
        ch->rightvol = 50 + (int)(random() % 206);
        ch->pos = (int)(random() % BENCH_SOUND_LENGTH);
        ch->end = BENCH_SOUND_LENGTH - ch->pos;
    }
}

static void Bench_Report(benchmark::State &state, int64_t frames) {
    state.counters["frames_per_second"] =
        benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter((double)frames / BENCH_SPEED, benchmark::Counter::kIsRate);
}

//==== Benchmarks ==============================================================================

static void BM_Mix(benchmark::State &state) {
    Bench_StartSound();
    int channels = (int)state.range(0), width = (int)state.range(1);
    Bench_SetChannels(channels, width);
    int64_t frames = 0;
    for (auto _ : state) {
        // The paint clock restarts long before it could reach the wrap limit.
        if (snd.painted_until > 0x10000000)
            Bench_SetChannels(channels, width);
        S_PaintChannels(snd.painted_until + BENCH_BLOCK);
        frames += BENCH_BLOCK;
    }
    Bench_Report(state, frames);
}
BENCHMARK(BM_Mix)->ArgNames({"channels", "width"})->ArgsProduct({{8, 32, 128}, {1, 2}});

// The limit: the same samples added into 64-bit sums, without volumes, loops or output.
static void BM_PlainAdd(benchmark::State &state) {
    Bench_StartSound();
    int                  channels = (int)state.range(0);
    std::vector<int64_t> sums(BENCH_BLOCK * 2);
    std::vector<int>     positions(channels);
    for (int c = 0; c < channels; c++)
        positions[c] = (c * 997) % (BENCH_SOUND_LENGTH - BENCH_BLOCK);
    int64_t frames = 0;
    for (auto _ : state) {
        for (int c = 0; c < channels; c++) {
            const int16_t *samples =
                (const int16_t *)S_SfxSamples((sfxdata_t *)bench_sounds[1][c].cache.data) +
                positions[c];
            for (int i = 0; i < BENCH_BLOCK; i++) {
                sums[2 * i] += samples[i];
                sums[2 * i + 1] += samples[i];
            }
        }
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
        frames += BENCH_BLOCK;
    }
    Bench_Report(state, frames);
}
BENCHMARK(BM_PlainAdd)->ArgName("channels")->Arg(8)->Arg(32)->Arg(128);
