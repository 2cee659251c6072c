// ent_fuzz.cpp: entity text as the sample map's entity lump: the level spawns from it, each
// entity's fields parsed and its spawn function run by the sample game's program, then two
// physics frames and the baselines.
#include <string.h>

#include "core/cmd.h"
#include "fuzz/support/fuzz_support.h"
#include "server/server.h"
#include "tools/bsp_map.h"
#include "tools/tools.h"

static std::string progs_fuzz_dir;
static bytes_t     ent_fuzz_map;            // the sample map, its entity lump to be replaced

// The map with the text as its entity lump, appended on a 4-byte boundary and terminated.
static bytes_t EntFuzz_Map(const uint8_t *data, size_t size) {
    bytes_t map = ent_fuzz_map;
    map.resize((map.size() + 3) & ~(size_t)3);
    size_t offset = map.size();
    map.insert(map.end(), data, data + size);
    map.push_back(0);
    Tool_SetLong(map, 4, (int64_t)offset);
    Tool_SetLong(map, 8, (int64_t)(size + 1));
    return map;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    ent_fuzz_map = Fuzz_ReadBuildFile("game/work/kel1m4.bsp");
    progs_fuzz_dir = Fuzz_StartGameHost({"-dedicated", "1"});
    if (progs_fuzz_dir.empty())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    bytes_t map = EntFuzz_Map(data, size);
    Fuzz_WriteFile(progs_fuzz_dir + "/maps/kel1m4.bsp", map.data(), map.size());
    SZ_Reset(&cmd_buffer);
    Fuzz_Run([] { SV_SpawnServer("kel1m4"); });
    return 0;
}
