// pal_make.cpp: builds the sample game's palette from a table of colour ramps and derives the
// colour map from any palette; the "palette" and "colormap" subcommands.

#include "tools/pal_make.h"

#include <cstdio>
#include <cstring>

//==== Limits and local types ===================================================================

typedef struct {
    // Either end may be the lighter one: rows 0-7 climb from dark to light, rows 8-13 run from
    // light to dark.
    uint8_t from[3], to[3];          // the ramp's first and last colour, in index order
} pal_ramp_t;

//==== State ====================================================================================

// Rows 0-13, each a straight ramp in 16 steps; see pal_make.h for the order of the rows.
static const pal_ramp_t pal_ramps[14] = {
    {{  0,   0,   0}, {255, 255, 255}},     // 0 greys
    {{ 22,  10,   4}, {228, 164, 112}},     // 1 rust
    {{  8,  10,  26}, {150, 172, 232}},     // 2 slate blue
    {{  6,  16,   4}, {152, 204, 112}},     // 3 moss green
    {{ 26,   4,   2}, {244, 112,  92}},     // 4 brick red
    {{ 24,  18,   6}, {242, 214, 144}},     // 5 sand
    {{ 44,   8,   0}, {255, 244,  84}},     // 6 embers to yellow
    {{  2,  18,  18}, {124, 224, 212}},     // 7 teal
    {{222, 172, 242}, { 18,   8,  24}},     // 8 lilac
    {{204, 194, 174}, { 16,  14,  12}},     // 9 stone
    {{182, 202, 218}, { 10,  14,  20}},     // 10 steel
    {{204, 202, 104}, { 16,  16,   4}},     // 11 olive
    {{250, 204, 182}, { 30,  14,  10}},     // 12 skin
    {{104, 144, 255}, {  2,   4,  30}},     // 13 deep water blue
};

// 224 .. 255, one colour each.
static const uint8_t pal_glows[32][3] = {
    {255,  64,   0}, {255,  88,   0}, {255, 112,   8}, {255, 136,  16},    // flame
    {255, 160,  24}, {255, 184,  40}, {255, 208,  56}, {255, 232,  80},
    {255, 236, 120}, {255, 240, 150}, {255, 243, 175}, {255, 246, 198},    // lamp
    {255, 248, 216}, {255, 250, 230}, {255, 252, 242}, {255, 255, 255},
    { 64, 112, 255}, { 96, 144, 255}, {136, 180, 255}, {184, 216, 255},    // blue
    {255,   0,   0}, {255,  48,  32}, {255,  96,  72},                      // red
    { 48, 255,  32}, { 96, 255,  64}, {144, 255, 112}, {200, 255, 176},    // green
    { 48,  52,  64},                                                        // clear colour
    {255, 216, 240}, {216, 255, 248}, {248, 248, 200},                      // pale
    {255,   0, 255},                                                        // transparent
};

// Pal_Break's kind is the index into this list, so the order has to follow the enum's.
const char *const pal_break_names[PAL_BREAK_COUNT] = {"short", "empty"};

//==== Entry points =============================================================================

bytes_t Pal_MakePalette(void) {
    // 14 ramps of 16 colours and 32 single ones make 256 colours, 768 bytes, the size
    // Pal_MakeColourMap insists on.
    bytes_t palette;
    // Weights 15 - i and i add up to 15, so steps 0 and 15 hit the ramp's ends exactly, and the 7
    // rounds to nearest. Red of the rust row at step 1: (22 * 14 + 228 + 7) / 15 = 36, where the
    // exact value is 35.7.
    for (const pal_ramp_t &ramp : pal_ramps)
        for (int i = 0; i < 16; i++)
            for (int k = 0; k < 3; k++)
                palette.push_back((uint8_t)((ramp.from[k] * (15 - i) + ramp.to[k] * i + 7) / 15));
    // Appended after the 224 ramp colours, so the first of these gets index 224.
    for (const uint8_t *glow : pal_glows)
        palette.insert(palette.end(), glow, glow + 3);
    return palette;
}

// Tries each index from first to last, both included, and compares squared distances, which order
// the same as real ones without a root. The palette must hold (last + 1) * 3 bytes; there is no
// check here.
int Pal_Nearest(const bytes_t &palette, int r, int g, int b, int first, int last) {
    int best = first;
    // No squared distance is negative, so -1 marks that nothing has been measured yet.
    long best_distance = -1;
    for (int i = first; i <= last; i++) {
        int dr = palette[i * 3] - r, dg = palette[i * 3 + 1] - g, db = palette[i * 3 + 2] - b;
        long distance = (long)dr * dr + (long)dg * dg + (long)db * db;
        // The strict comparison keeps the lowest index when several colours are equally near.
        if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// One row of 256 palette indices per light level. A palette of the wrong size gives an empty map,
// which Colormap_Main turns into its error message.
bytes_t Pal_MakeColourMap(const bytes_t &palette) {
    bytes_t map;
    if (palette.size() != TOOL_PAL_BYTES)
        return map;
    map.resize(TOOL_COLORMAP_BYTES);
    // Light falls as level rises: the factor (64 - level) / 32 is 2 at level 0 and 1 at level 32.
    for (int level = 0; level < TOOL_PAL_LEVELS; level++) {
        for (int c = 0; c < 256; c++) {
            uint8_t &out = map[level * 256 + c];
            // These colours keep their own index at each level, so light does not change them.
            if (c >= TOOL_PAL_FULLBRIGHT) {
                out = (uint8_t)c;
                continue;
            }
            int lit[3];
            for (int k = 0; k < 3; k++) {
                // Adding 16, half the divisor, rounds to nearest. At level 0 a component of 100
                // becomes 6416 / 32 = 200, while 200 would become 400 and is cut to 255.
                int v = (palette[c * 3 + k] * (64 - level) + 16) / 32;
                lit[k] = v > 255 ? 255 : v;
            }
            // The colour itself wins a tie, so the normal row is the identity even when the
            // palette repeats a colour.
            int nearest = Pal_Nearest(palette, lit[0], lit[1], lit[2], 0,
                                      TOOL_PAL_FULLBRIGHT - 1);
            // Measures colour c against the lit colour just as Pal_Nearest measured its pick. The
            // search stopped below the fullbright range, so a shaded colour cannot turn into one
            // that ignores light.
            int dr = palette[c * 3] - lit[0], dg = palette[c * 3 + 1] - lit[1],
                db = palette[c * 3 + 2] - lit[2];
            int nr = palette[nearest * 3] - lit[0], ng = palette[nearest * 3 + 1] - lit[1],
                nb = palette[nearest * 3 + 2] - lit[2];
            // Index c was itself among the candidates, so it can equal the winner's distance but
            // not beat it. The test is therefore true just for a tie, where Pal_Nearest alone
            // would return the lowest index.
            bool own = dr * dr + dg * dg + db * db <= nr * nr + ng * ng + nb * nb;
            out = (uint8_t)(own ? c : nearest);
        }
    }
    return map;
}

// Serves both subcommands, since it needs nothing but a non-empty buffer: one variant drops the
// last byte, the other drops them all.
bool Pal_Break(bytes_t &bytes, int kind, std::string &error) {
    if (kind < 0 || kind >= PAL_BREAK_COUNT || bytes.empty()) {
        error = bytes.empty() ? "nothing to break" : "no such variant";
        return false;
    }
    if (kind == PAL_BREAK_SHORT)
        bytes.pop_back();
    else
        bytes.clear();
    return true;
}

//==== Subcommands ==============================================================================

int Palette_Main(int argc, char **argv) {
    const char *paths[1], *break_name;
    if (!Tool_PathArguments(argc, argv, 1, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool palette OUT.lmp [--break VARIANT]\n");
        return 2;
    }
    // Built from the tables alone, with no input that could fail, so there is no error path before
    // the finish.
    bytes_t out = Pal_MakePalette();
    return Tool_FinishWithBreak("palette", paths[0], break_name, pal_break_names,
                                PAL_BREAK_COUNT, Pal_Break, out);
}

int Colormap_Main(int argc, char **argv) {
    // paths[0] is the output and paths[1] the palette to read, in the order of the usage line.
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool colormap OUT.lmp PALETTE.lmp [--break VARIANT]\n");
        return 2;
    }
    bytes_t palette;
    std::string error;
    if (!Tool_ReadFile(paths[1], palette, error))
        return Tool_Finish("colormap", paths[0], palette, error);
    bytes_t out = Pal_MakeColourMap(palette);
    // An empty map here means the palette file was read but had the wrong size, so the message
    // names that file, not the output.
    if (out.empty())
        return Tool_Finish("colormap", paths[0], out,
                           std::string(paths[1]) + ": a palette has 768 bytes");
    return Tool_FinishWithBreak("colormap", paths[0], break_name, pal_break_names,
                                PAL_BREAK_COUNT, Pal_Break, out);
}
