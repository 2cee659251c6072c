// spr_fuzz.cpp: a sprite through the model registry, as a client loads it with every picture
// uploaded, and as a dedicated server loads it.
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (bool client : {true, false})
        Fuzz_LoadModel("progs/f.spr", data, size, client);
    return 0;
}
