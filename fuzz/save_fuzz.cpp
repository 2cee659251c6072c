// save_fuzz.cpp: save text as "f.sav" of the game directory, read by "load f" on a dedicated
// one-slot host of the sample game: every refusal keeps the game going, a file that passes
// rebuilds the level from its globals and edicts.
#include "core/cmd.h"
#include "fuzz/support/fuzz_support.h"
#include "server/server.h"

static std::string save_fuzz_dir;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    save_fuzz_dir = Fuzz_StartGameHost({"-dedicated", "1"});
    if (save_fuzz_dir.empty())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SZ_Reset(&cmd_buffer);
    if (!sv.active && !Fuzz_SpawnLevel("kel1m4"))
        abort();                            // the sample level itself must always start
    Fuzz_WriteFile(save_fuzz_dir + "/f.sav", data, size);
    Fuzz_Run([] { Fuzz_RunCommands("load f\n"); });
    return 0;
}
