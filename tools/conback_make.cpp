// conback_make.cpp: draws the console background and the "conback" subcommand. Which palette
// colours the surface takes is decided here; pal_make.h lists the rows.

#include "tools/conback_make.h"

#include <cstdio>

#include "tools/img_write.h"

//==== Limits and local types ===================================================================

#define CONBACK_RAMP        32      // the slate blues of the palette's row 2, dark to bright
#define CONBACK_RAMP_STEPS  6       // the surface keeps to the darkest six
#define CONBACK_EDGE_DARK   33      // the row between the surface and the edge
#define CONBACK_EDGE_LIGHT  41      // the lower edge itself
#define CONBACK_SEED        0x6b656cu

//==== Static helpers ===========================================================================

// A hash of a lattice point to 0..255: the same picture on every machine.
static int Conback_Lattice(int x, int y, int octave) {
    uint32_t h = CONBACK_SEED ^ (uint32_t)x * 0x9e3779b1u ^ (uint32_t)y * 0x85ebca77u ^
                 (uint32_t)octave * 0xc2b2ae3du;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return (int)(h & 255);
}

// Value noise of one octave with cells of the given size, 0..255, blended in integers.
static int Conback_Noise(int x, int y, int cell, int octave) {
    int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
    int a = Conback_Lattice(cx, cy, octave), b = Conback_Lattice(cx + 1, cy, octave);
    int c = Conback_Lattice(cx, cy + 1, octave), d = Conback_Lattice(cx + 1, cy + 1, octave);
    int top = a * (cell - fx) + b * fx, bottom = c * (cell - fx) + d * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

static uint8_t Conback_Surface(int x, int y) {
    // Broad patches, finer grain, and a few horizontal streaks like brushed stone.
    int value = Conback_Noise(x, y, 40, 0) * 5 + Conback_Noise(x, y, 8, 1) * 2 +
                Conback_Noise(x, y * 8, 16, 2) + Conback_Lattice(x, y, 3);
    value /= 9;                                     // 0..255
    int step = value * CONBACK_RAMP_STEPS / 256;
    return (uint8_t)(CONBACK_RAMP + step);
}

//==== Entry points =============================================================================

bool Conback_Make(int mark_width, int mark_height, const bytes_t &mark, bytes_t &pixels,
                  std::string &error) {
    const int w = TOOL_CONBACK_WIDTH, h = TOOL_CONBACK_HEIGHT;
    int scaled_w = mark_width * TOOL_CONBACK_SCALE, scaled_h = mark_height * TOOL_CONBACK_SCALE;
    int left = w - TOOL_CONBACK_MARGIN - scaled_w;
    int top = h - TOOL_CONBACK_EDGE - TOOL_CONBACK_MARGIN - scaled_h;
    if (mark_width < 1 || mark_height < 1 || (size_t)mark_width * mark_height != mark.size() ||
        left < TOOL_CONBACK_MARGIN || top < TOOL_CONBACK_MARGIN) {
        error = "the name picture (" + std::to_string(mark_width) + "x" +
                std::to_string(mark_height) + ") does not fit the background";
        return false;
    }

    pixels.assign((size_t)w * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[(size_t)y * w + x] = Conback_Surface(x, y);
    for (int x = 0; x < w; x++) {
        pixels[(size_t)(h - TOOL_CONBACK_EDGE) * w + x] = CONBACK_EDGE_DARK;
        for (int y = h - TOOL_CONBACK_EDGE + 1; y < h; y++)
            pixels[(size_t)y * w + x] = CONBACK_EDGE_LIGHT;
    }

    // The shadow first, then the ink over it.
    for (int pass = 0; pass < 2; pass++) {
        int shift = pass == 0 ? 1 : 0;
        for (int y = 0; y < scaled_h; y++) {
            for (int x = 0; x < scaled_w; x++) {
                uint8_t ink = mark[(size_t)(y / TOOL_CONBACK_SCALE) * mark_width +
                                   x / TOOL_CONBACK_SCALE];
                if (ink == 255)
                    continue;
                size_t at = (size_t)(top + y + shift) * w + left + x + shift;
                pixels[at] = pass == 0 ? TOOL_CONBACK_SHADOW : ink;
            }
        }
    }
    return true;
}

int Conback_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool conback OUT.lmp NAME.txt [--break VARIANT]\n"
                        "  the console background with the name picture in its corner\n");
        return 2;
    }
    bytes_t     text, mark, pixels, out;
    std::string error;
    int         width, height;
    if (!Tool_ReadFile(paths[1], text, error) ||
        !Img_ParseTextPicture(std::string(text.begin(), text.end()), width, height, mark,
                              error) ||
        !Conback_Make(width, height, mark, pixels, error) ||
        !Img_WriteLmp(TOOL_CONBACK_WIDTH, TOOL_CONBACK_HEIGHT, pixels, out, error)) {
        fprintf(stderr, "kvtool conback: %s: %s\n", paths[1], error.c_str());
        return 1;
    }
    return Tool_FinishWithBreak("conback", paths[0], break_name, lmp_break_names,
                                LMP_BREAK_COUNT, Img_BreakLmp, out);
}
