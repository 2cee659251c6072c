// dz_fuzz.cpp: a Dzip archive as "playdemo" hands it to the reader, extracted into the scratch
// directory; then the same bytes as the data of a compact demo entry, decoded block by block
// from a work buffer as the reader does, so that the decoder meets them without zlib between.
#include <stdio.h>
#include <string.h>

#include "client/cl_dzip.h"
#include "client/client.h"
#include "fuzz/support/fuzz_support.h"

static byte dz_fuzz_work[DZ_WORK_BYTES];

// The reader's loop: the buffer holds up to its size of what is left, each block is taken
// from its start.
static void DzFuzz_DecodeDemo(const uint8_t *data, size_t size) {
    demx_init(1);
    size_t at = 0;
    while (at < size) {
        size_t n = size - at < sizeof(dz_fuzz_work) ? size - at : sizeof(dz_fuzz_work);
        memcpy(dz_fuzz_work, data + at, n);
        int used = demx_decode_block(dz_fuzz_work, (int)n);
        if (used < 1 || (size_t)used > n)
            __builtin_trap();               // the decoder promises progress inside the block
        at += (size_t)used;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &base = Fuzz_ScratchDir();
    std::string archive = base + "/demo.dz", out = base + "/dz_temp.dem";
    Fuzz_WriteFile(archive, data, size);
    Fuzz_StartEngine({"-basedir", base});
    Fuzz_Run([&] {
        FILE *f = fopen(archive.c_str(), "rb");
        if (f)
            dz_extract_demo(f, "demo.dz", out.c_str());
    });
    // Whatever an error left open is closed here, as the next archive would.
    dz_extract_demo(nullptr, "demo.dz", out.c_str());
    Fuzz_Run([&] { DzFuzz_DecodeDemo(data, size); });
    return 0;
}
