// progs_fuzz.cpp: a game program as "progs.dat" of the sample game: a level spawns with it
// (load, the map's spawn functions, two physics frames), then its first functions run, each
// for a bounded number of statements (the fuzz build's runaway limit).
#include "fuzz/support/fuzz_support.h"

#include "core/cmd.h"
#include "progs/progs.h"
#include "server/server.h"

#define PROGS_FUZZ_FUNCTIONS 8

static std::string progs_fuzz_dir;

static void ProgsFuzz_RunFirstFunctions(void) {
    int count = progs_header.functions_count;
    for (int f = 1; f < count && f <= PROGS_FUZZ_FUNCTIONS; f++) {
        pr_sysvars->self = 0;
        pr_sysvars->other = 0;
        pr_sysvars->time = (float)sv.time;
        PR_ExecuteProgram(f, "fuzz");
    }
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    progs_fuzz_dir = Fuzz_StartGameHost({"-dedicated", "1"});
    if (progs_fuzz_dir.empty())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_WriteFile(progs_fuzz_dir + "/progs.dat", data, size);
    SZ_Reset(&cmd_buffer);                  // what an earlier program stuffed runs never
    if (Fuzz_Run([] { SV_SpawnServer("kel1m4"); }) != FUZZ_ACCEPTED || !sv.active)
        return 0;
    Fuzz_Run(ProgsFuzz_RunFirstFunctions);
    return 0;
}
