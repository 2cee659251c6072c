// gl_texture_bench.cpp: texture upload speed, in bytes handed to GL (every mip level, RGBA)
// per second, on 8-bit pictures made with a fixed seed. Beside the whole upload stand a plain
// copy of the same bytes (the limit to compare with), GL's own upload of the already prepared
// levels (the driver's part), and the engine's image steps alone (resampling and mip levels
// over RGBA). The engine's own part of an upload is the whole minus the driver's.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "core/cvar.h"
#include "platform/sys_video.h"
#include "render/gl_texture.h"

//==== Inputs ==================================================================================

#define BENCH_MEMORY (16 * 1024 * 1024)

typedef struct {
    const char *name;
    int         width, height, mipmap;
    int         out_width, out_height;  // as the default rules upload it
} bench_image_t;

// A world texture resampled up (exact rounding for mipmaps), one already a power of two, and
// unmipmapped pictures under the 1.5 rule; the last one's 2 MB no longer fit the L2 cache.
static const bench_image_t bench_images[] = {
    {"wall 200x120 mip", 200, 120, 1, 256, 128},
    {"floor 256x256 mip", 256, 256, 1, 256, 256},
    {"picture 320x200", 320, 200, 0, 512, 256},
    {"picture 640x400", 640, 400, 0, 1024, 512},
};
#define BENCH_IMAGES ((int)(sizeof(bench_images) / sizeof(bench_images[0])))

static std::vector<byte> bench_pixels[BENCH_IMAGES];
static bool              bench_have_gl;
static std::string       bench_why;

static std::vector<byte> BenchPattern(int width, int height, unsigned seed) {
    std::vector<byte> pixels((size_t)width * height);
    for (auto &p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = (byte)((seed >> 16) % 255);     // no transparent index
    }
    return pixels;
}

// Bytes GL receives for the image: level 0 and every smaller level for a mipmap.
static int64_t BenchUploadBytes(const bench_image_t &image) {
    int64_t bytes = 0;
    int     w = image.out_width, h = image.out_height;
    for (;;) {
        bytes += (int64_t)w * h * 4;
        if (!image.mipmap || (w == 1 && h == 1))
            return bytes;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

//==== Engine and GL context ===================================================================

static void BenchStart(void) {
    static bool started;
    if (started)
        return;
    started = true;
    Bench_StartEngine({}, BENCH_MEMORY);
    GL_RegisterTextureVars();
    for (int i = 0; i < 256; i++)
        vid_rgba_palette[i] = (unsigned)(i * 7 & 255) | (unsigned)(i * 13 & 255) << 8 |
                              (unsigned)(i * 29 & 255) << 16 | (i == 255 ? 0u : 0xFF000000u);
    for (int i = 0; i < BENCH_IMAGES; i++)
        bench_pixels[i] = BenchPattern(bench_images[i].width, bench_images[i].height, 17 + i);

    // The offscreen driver gives real GL without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    bench_have_gl = Sys_VideoInit() && Sys_CreateWindow("bench", 64, 64, 0, 0);
    if (!bench_have_gl)
        bench_why = std::string("no GL context here: ") + Sys_VideoError();
    gl_bind_texture_fn = glBindTexture;
}

static bool BenchNeedGL(benchmark::State &state) {
    BenchStart();
    if (!bench_have_gl)
        state.SkipWithError(bench_why.c_str());
    return bench_have_gl;
}

static void BenchLabel(benchmark::State &state, const bench_image_t &image) {
    state.SetLabel(image.name);
    state.SetBytesProcessed((int64_t)state.iterations() * BenchUploadBytes(image));
}

//==== Benchmarks ==============================================================================

// The limit: copying the bytes GL receives, once.
static void BM_PlainCopy(benchmark::State &state) {
    BenchStart();
    const bench_image_t &image = bench_images[state.range(0)];
    std::vector<byte>    from((size_t)BenchUploadBytes(image), 1), to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    BenchLabel(state, image);
}
BENCHMARK(BM_PlainCopy)->DenseRange(0, BENCH_IMAGES - 1);

// The whole upload: palette expansion, resampling, mip levels and GL's copies.
static void BM_Upload8(benchmark::State &state) {
    if (!BenchNeedGL(state))
        return;
    const bench_image_t &image = bench_images[state.range(0)];
    glBindTexture(GL_TEXTURE_2D, 1);
    for (auto _ : state)
        GL_Upload8(bench_pixels[state.range(0)].data(), image.width, image.height, image.mipmap,
                   0, "bench");
    glFinish();
    BenchLabel(state, image);
}
BENCHMARK(BM_Upload8)->DenseRange(0, BENCH_IMAGES - 1);

// The driver's part: the same levels, prepared once, handed to GL the same way.
static void BM_DriverUpload(benchmark::State &state) {
    if (!BenchNeedGL(state))
        return;
    const bench_image_t &image = bench_images[state.range(0)];
    std::vector<byte>    level((size_t)image.out_width * image.out_height * 4, 100);
    glBindTexture(GL_TEXTURE_2D, 2);
    for (auto _ : state) {
        int w = image.out_width, h = image.out_height;
        for (int n = 0;; n++) {
            glTexImage2D(GL_TEXTURE_2D, n, gl_solid_format, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         level.data());
            if (!image.mipmap || (w == 1 && h == 1))
                break;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    glFinish();
    BenchLabel(state, image);
}
BENCHMARK(BM_DriverUpload)->DenseRange(0, BENCH_IMAGES - 1);

// The image steps alone over RGBA input: resampling (or the copy of a power-of-two image)
// and the mip chain, without the palette and without GL.
static void BM_ImageSteps(benchmark::State &state) {
    BenchStart();
    const bench_image_t &image = bench_images[state.range(0)];
    std::vector<byte>    rgba((size_t)image.width * image.height * 4);
    for (size_t i = 0; i < bench_pixels[state.range(0)].size(); i++)
        memcpy(&rgba[i * 4], &vid_rgba_palette[bench_pixels[state.range(0)][i]], 4);
    std::vector<byte> scaled((size_t)image.out_width * image.out_height * 4);
    bool              same = image.width == image.out_width && image.height == image.out_height;
    for (auto _ : state) {
        if (same)
            memcpy(scaled.data(), rgba.data(), rgba.size());
        else
            GL_ResampleTexture(rgba.data(), image.width, image.height, scaled.data(),
                               image.out_width, image.out_height, 0);
        int w = image.out_width, h = image.out_height;
        while (image.mipmap && (w > 1 || h > 1))
            GL_NextMipLevel(scaled.data(), &w, &h);
        benchmark::DoNotOptimize(scaled.data());
        benchmark::ClobberMemory();
    }
    BenchLabel(state, image);
}
BENCHMARK(BM_ImageSteps)->DenseRange(0, BENCH_IMAGES - 1);
