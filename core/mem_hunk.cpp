// mem_hunk.cpp: the layout of the memory block, the low hunk (stacked blocks cut back to marks)
// and the one temporary block of the high hunk. The zone and the cache have their own files.
#include "core/mem.h"

#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mem_local.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define HUNK_ALIGN    16
#define MAX_ZONE_KB   (0x7FFFFFFF / 1024)   // keeps the zone size an int

//==== State ===================================================================================

hunk_state_t mem_hunk;

//==== Static helpers ==========================================================================

// In 64 bits: a request near INT_MAX would wrap the rounding.
static int64_t Hunk_BlockSize(int size) {
    return (((int64_t)size + 15) & ~(int64_t)15) + (int64_t)sizeof(hunkhdr_t);
}

static void Hunk_WriteHeader(hunkhdr_t *header, int size, const char *name) {
    header->sentinel = HUNK_SENTINEL;
    header->size = size;
    // The block is zero-filled: a shorter name ends in zeros, eight characters in none.
    for (int i = 0; i < (int)sizeof(header->name) && name[i]; i++)
        header->name[i] = name[i];
}

// Verifies the header at offset, whose block must end by end. Sizes are multiples of 16, so
// every header the walk reaches is aligned and lies wholly inside the hunk.
static const hunkhdr_t *Hunk_CheckedHeader(const char *caller, int offset, int end) {
    const hunkhdr_t *header = (const hunkhdr_t *)Mem_At(offset);
    if (header->sentinel != HUNK_SENTINEL)
        Sys_Error("%s: trashed sentinal 0x%08x", caller, (unsigned)header->sentinel);
    if (header->size < (int)sizeof(hunkhdr_t) || header->size % HUNK_ALIGN != 0 ||
        header->size > end - offset)
        Sys_Error("%s: bad size %d", caller, header->size);
    return header;
}

static int Memory_ZoneSize(void) {
    if (!COM_CheckParm("-zone"))
        return DEFAULT_ZONE_SIZE;
    const char *value = COM_ParmValue("-zone");
    if (!value)
        Sys_Error("Memory_Init: you must specify a size in KB after -zone");
    int kb = COM_ParseInt(value);
    if (kb < MIN_ZONE_KB) {
        Con_Printf("Memory_Init: -zone %d KB is below the minimum, using %d KB\n", kb,
                   MIN_ZONE_KB);
        kb = MIN_ZONE_KB;
    } else if (kb > MAX_ZONE_KB) {
        Con_Printf("Memory_Init: -zone %d KB is above the maximum, using %d KB\n", kb,
                   MAX_ZONE_KB);
        kb = MAX_ZONE_KB;
    }
    return kb * 1024;
}

#ifdef KELVORTH_DIAGNOSTIC
static void Hunk_Print_f(void) {
    Hunk_Print(0);
}
#endif

//==== Start-up ================================================================================

void Memory_Init(void *base, int size) {
    // Headers are read as 32-bit words: an odd base from the system is rounded up.
    uintptr_t start = (uintptr_t)base;
    uintptr_t aligned = (start + HUNK_ALIGN - 1) & ~(uintptr_t)(HUNK_ALIGN - 1);
    int64_t usable = (int64_t)size - (int64_t)(aligned - start);
    if (!base || usable < 0)
        usable = 0;

    mem_hunk = {};
    mem_hunk.base = (byte *)aligned;
    mem_hunk.size = (int)(usable & ~(int64_t)(HUNK_ALIGN - 1));
    Cache_Init();

    // The zone is the first block, so it lies below every mark the host takes.
    int zone_size = Memory_ZoneSize();
    Z_ClearZone(Hunk_Alloc(zone_size, "zone"), zone_size);

    Cmd_AddCommand("flush", Cache_Flush_f);
#ifdef KELVORTH_DIAGNOSTIC
    Cmd_AddCommand("hunk_print", Hunk_Print_f);
#endif
}

//==== Low hunk ================================================================================

void *Hunk_Alloc(int size, const char *name) {
    if (size < 0)
        Sys_Error("Hunk_Alloc: bad size %i for '%s'", size, name);
    int64_t block_size = Hunk_BlockSize(size);
    if (block_size > Hunk_FreeSpace()) {
#ifdef KELVORTH_DIAGNOSTIC
        if (developer.value > 2)
            Hunk_Print(1);
#endif
        Sys_Error("Hunk_Alloc: failed on %lld bytes for '%s'", (long long)block_size, name);
    }

    hunkhdr_t *header = (hunkhdr_t *)Mem_At(mem_hunk.low_used);
    mem_hunk.low_used += (int)block_size;
    // The cache moves first: its blocks under the new one still hold their data.
    Cache_EvictBelow(mem_hunk.low_used);

    memset(header, 0, (size_t)block_size);
    Hunk_WriteHeader(header, (int)block_size, name);
    return header + 1;
}

void *Hunk_AllocUnknown(int size) {
    return Hunk_Alloc(size, "unknown");
}

int Hunk_GetLowMark(void) {
    return mem_hunk.low_used;
}

// Every mark handed out is a block boundary, a multiple of 16; anything else would leave the
// next header misaligned.
void Hunk_FreeToLowMark(int mark) {
    if (mark < 0 || mark > mem_hunk.low_used || mark % HUNK_ALIGN != 0)
        Sys_Error("Hunk_FreeToLowMark: bad mark %i", mark);
    memset(Mem_At(mark), 0, (size_t)(mem_hunk.low_used - mark));
    mem_hunk.low_used = mark;
}

int Hunk_FreeSpace(void) {
    return mem_hunk.size - mem_hunk.low_used - mem_hunk.high_used;
}

int Hunk_Contains(const void *ptr, int length) {
    if (!ptr || !mem_hunk.base || length < 0)
        return 0;
    uintptr_t address = (uintptr_t)ptr;
    uintptr_t base = (uintptr_t)mem_hunk.base;
    if (address < base || address - base > (uintptr_t)mem_hunk.size)
        return 0;
    return (uintptr_t)length <= (uintptr_t)mem_hunk.size - (address - base);
}

//==== High hunk ===============================================================================

void *Hunk_HighAllocName(int size, const char *name) {
    if (size < 0)
        Sys_Error("Hunk_HighAllocName: bad size %i for '%s'", size, name);
    Hunk_FreeToHighMark();
    mem_hunk.temp_mark = mem_hunk.high_used;

    int64_t block_size = Hunk_BlockSize(size);
    if (block_size > Hunk_FreeSpace()) {
        Con_Printf("Hunk_HighAllocName: failed on %lld bytes for '%s'\n", (long long)block_size,
                   name);
        return nullptr;
    }

    mem_hunk.high_used += (int)block_size;
    Cache_EvictAbove(mem_hunk.high_used);

    hunkhdr_t *header = (hunkhdr_t *)Mem_At(mem_hunk.size - mem_hunk.high_used);
    memset(header, 0, (size_t)block_size);
    Hunk_WriteHeader(header, (int)block_size, name);
    mem_hunk.temp_active = 1;
    return header + 1;
}

void *Hunk_TempAllocName(int size, const char *name) {
    // Negative sizes pass unchanged, so the high allocation reports them.
    if (size >= 0 && size <= 0x7FFFFFFF - 15)
        size = (size + 15) & ~15;
    return Hunk_HighAllocName(size, name);
}

int Hunk_GetHighMark(void) {
    return mem_hunk.high_used;
}

void Hunk_FreeToHighMark(void) {
    if (!mem_hunk.temp_active)
        return;
    if (mem_hunk.temp_mark < 0 || mem_hunk.temp_mark > mem_hunk.high_used)
        Sys_Error("Hunk_FreeToHighMark: bad hunk_tempmark %i", mem_hunk.temp_mark);
    memset(Mem_At(mem_hunk.size - mem_hunk.high_used), 0,
           (size_t)(mem_hunk.high_used - mem_hunk.temp_mark));
    mem_hunk.high_used = mem_hunk.temp_mark;
    mem_hunk.temp_active = 0;
}

//==== Diagnostics =============================================================================

void Hunk_Check(void) {
    for (int offset = 0; offset < mem_hunk.low_used;)
        offset += Hunk_CheckedHeader("Hunk_Check", offset, mem_hunk.low_used)->size;
}

#ifdef KELVORTH_DIAGNOSTIC
// Runs of equally named neighbours are summed; with all, every block is listed instead.
void Hunk_Print(int all) {
    int low_end = mem_hunk.low_used;
    int high_start = mem_hunk.size - mem_hunk.high_used;
    int end = mem_hunk.size;
    int run_total = 0;
    int blocks = 0;

    Con_SafePrintf("          :%8i total hunk size\n", mem_hunk.size);
    Con_SafePrintf("-------------------------\n");
    for (int offset = 0;;) {
        if (offset == low_end) {
            Con_SafePrintf("-------------------------\n");
            Con_SafePrintf("          :%8i REMAINING\n", Hunk_FreeSpace());
            Con_SafePrintf("-------------------------\n");
            offset = high_start;
        }
        if (offset == end)
            break;

        const hunkhdr_t *header =
            Hunk_CheckedHeader("Hunk_Print", offset, offset < low_end ? low_end : end);
        int next = offset + header->size;
        char name[sizeof(header->name) + 1] = {};
        memcpy(name, header->name, sizeof(header->name));
        blocks++;
        run_total += header->size;
        if (all)
            Con_SafePrintf("%8p :%8i %8s\n", (const void *)header, header->size, name);

        int run_ends = next == low_end || next == end ||
                       memcmp(header->name, ((const hunkhdr_t *)Mem_At(next))->name,
                              sizeof(header->name)) != 0;
        if (run_ends) {
            if (!all)
                Con_SafePrintf("          :%8i %8s (TOTAL)\n", run_total, name);
            run_total = 0;
        }
        offset = next;
    }
    Con_SafePrintf("-------------------------\n");
    Con_SafePrintf("%8i total blocks\n", blocks);
}
#endif
