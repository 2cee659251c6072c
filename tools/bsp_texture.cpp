// bsp_texture.cpp: generated texture pixels for the map builder: a pattern in two palette
// indices, and its four mip levels. Which textures a map holds is bsp_compile.cpp's concern.

#include "tools/bsp_local.h"

//==== Static helpers ==========================================================================

// A small integer hash: noise that is the same on every run and every machine.
static uint32_t BSP_Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

static uint32_t BSP_HashName(const std::string &name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h;
}

static uint8_t BSP_PatternPixel(const bsp_texdef_t &def, uint32_t seed, int x, int y) {
    int a = def.colour_a, b = def.colour_b;
    switch (def.pattern) {
    case BSP_PATTERN_CHECKER:
        return (uint8_t)(((x >> 4) ^ (y >> 4)) & 1 ? b : a);
    case BSP_PATTERN_BRICKS: {
        // Bricks 32 x 16 in rows offset by half a brick; colour b is the mortar.
        int row = y / 16, shifted = x + (row & 1) * 16;
        return (uint8_t)(y % 16 < 2 || shifted % 32 < 2 ? b : a);
    }
    case BSP_PATTERN_STRIPES:
        return (uint8_t)((y >> 3) & 1 ? b : a);
    case BSP_PATTERN_NOISE: {
        // A run of palette indices from a to b, picked at random per pixel.
        int lo = a < b ? a : b, hi = a < b ? b : a;
        uint32_t h = BSP_Hash(seed ^ BSP_Hash((uint32_t)(y * 4099 + x)));
        return (uint8_t)(lo + (int)(h % (uint32_t)(hi - lo + 1)));
    }
    case BSP_PATTERN_SOLID:
        return (uint8_t)a;
    }
    return (uint8_t)a;
}

//==== Entry points ============================================================================

bsp_miptex_t BSP_MakeTexture(const bsp_texdef_t &def) {
    bsp_miptex_t tex;
    tex.present = true;
    tex.name = def.name;
    tex.width = (uint32_t)def.width;
    tex.height = (uint32_t)def.height;
    uint32_t seed = BSP_HashName(def.name);
    // Each level samples the full-size pattern at every 2^m-th pixel.
    for (int m = 0; m < 4; m++) {
        int w = def.width >> m, h = def.height >> m;
        tex.mips[m].resize((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                tex.mips[m][(size_t)y * w + x] = BSP_PatternPixel(def, seed, x << m, y << m);
    }
    return tex;
}

bsp_texdef_t BSP_DefaultTexture(const std::string &name) {
    uint32_t h = BSP_HashName(name);
    bsp_texdef_t def;
    def.name = name;
    // One of the palette's ramps of 16 by the name; a light and a darker shade from it.
    def.colour_a = (int)(h % 14) * 16 + 4;
    def.colour_b = def.colour_a + 6;
    bool sky = name.size() >= 3 && (name[0] | 32) == 's' && (name[1] | 32) == 'k' &&
               (name[2] | 32) == 'y';
    bool liquid = !name.empty() && name[0] == '*';
    def.width = sky ? 256 : 64;
    def.height = sky ? 128 : 64;
    def.pattern = sky || liquid ? BSP_PATTERN_NOISE : BSP_PATTERN_CHECKER;
    return def;
}
