// mdl_fuzz.cpp: an alias model through the model registry, as a dedicated server loads it
// and as a client loads it with its skins uploaded; the cached data is then fetched again.
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (bool client : {false, true}) {
        model_t *model = Fuzz_LoadModel("progs/f.mdl", data, size, client);
        if (model)
            Fuzz_Run([&] { Mod_Extradata(model); });
    }
    return 0;
}
