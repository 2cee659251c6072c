// pak_fuzz.cpp: a pack file as "pak0.pak" of the game directory: the search path opens and
// indexes it, then every member it names is found and loaded whole, with a few hostile names.
#include <string.h>

#include "core/common.h"
#include "core/fs.h"
#include "fuzz/support/fuzz_support.h"

static const char *const pak_fuzz_names[] = {
    "progs.dat", "gfx.wad", "maps/x.bsp", "../kelvane/pak0.pak", "", "a\\b", "pak0.pak",
};

static void PakFuzz_LoadMembers(void) {
    const packfile_t *pack = com_search_list ? com_search_list->pack : nullptr;
    if (!pack)
        return;
    for (int i = 0; i < pack->numfiles; i++) {
        char name[sizeof(pack->files[i].name)];
        memcpy(name, pack->files[i].name, sizeof(name));
        byte *data = COM_LoadToTemp(name);
        if (data && data[com_found_length] != 0)
            __builtin_trap();               // the loader promises a terminating zero
    }
    for (const char *name : pak_fuzz_names) {
        int handle = -1;
        if (COM_OpenHandle(name, &handle) >= 0)
            COM_CloseHandle(handle);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &base = Fuzz_ScratchDir();
    Fuzz_WriteFile(base + "/kelvane/pak0.pak", data, size);
    Fuzz_StartEngine({"-basedir", base});
    Fuzz_Run([] {
        COM_InitSearchPath();
        PakFuzz_LoadMembers();
    });
    return 0;
}
