// wad_fuzz.cpp: a WAD2 archive as "gfx.wad": loaded and checked, then every lump its
// directory names is found by name and, for a picture, its pixels are read, which the loader
// promises lie inside the file.
#include <string.h>

#include "core/fs.h"
#include "core/wad.h"
#include "fuzz/support/fuzz_support.h"

static volatile uint32_t wad_fuzz_sum;

static uint32_t WadFuzz_Long(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads every lump the input's directory names. Reached only after a load that passed, so the
// directory lies inside the input.
static void WadFuzz_ReadLumps(const uint8_t *data, size_t size) {
    int count = (int)WadFuzz_Long(data + 4);
    size_t dir = WadFuzz_Long(data + 8);
    for (int i = 0; i < count && i < 64; i++) {
        char name[WAD_NAME_BYTES + 1] = {};
        memcpy(name, data + dir + 32 * i + 16, WAD_NAME_BYTES);
        lumpinfo_t *lump = W_GetLumpinfo(name);
        const uint8_t *lump_data = (const uint8_t *)W_GetLumpData(name);
        uint32_t sum = 0;
        for (int b = 0; b < lump->disk_size && b < 4096; b++)
            sum += lump_data[b];
        if (lump->type == WAD_TYPE_PICTURE) {
            int32_t width, height;
            memcpy(&width, lump_data, 4);
            memcpy(&height, lump_data + 4, 4);
            if ((int64_t)lump->file_offset + WAD_PIC_HEADER + (int64_t)width * height >
                (int64_t)size)
                __builtin_trap();           // pixels past the file's end
        }
        wad_fuzz_sum = wad_fuzz_sum + sum;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &base = Fuzz_ScratchDir();
    Fuzz_WriteFile(base + "/kelvane/gfx.wad", data, size);
    Fuzz_StartEngine({"-basedir", base});
    Fuzz_Run([&] {
        COM_InitSearchPath();
        W_LoadWadFile("gfx.wad");
        WadFuzz_ReadLumps(data, size);
    });
    return 0;
}
