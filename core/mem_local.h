// mem_local.h: what the memory files share: the hunk state, offset conversion and the calls
// by which the hunk lays out the zone and pushes the cache aside. Included by core/mem_*.cpp only.
#pragma once

#include "core/mem.h"

//==== State ===================================================================================

typedef struct {
    byte *base;                     // start of the block, 16-byte aligned
    int   size;                     // bytes, a multiple of 16
    int   low_used;                 // bytes from the base
    int   high_used;                // bytes from the end
    int   temp_mark;                // high used before the current temporary block
    int   temp_active;              // a temporary block is on the high hunk
} hunk_state_t;
extern hunk_state_t mem_hunk;       // defined and written in mem_hunk.cpp only

// The headers link by byte offsets from the base, which keeps them at their 32-bit sizes.
static inline byte *Mem_At(int32_t offset) {
    return mem_hunk.base + offset;
}
static inline int32_t Mem_OffsetOf(const void *ptr) {
    return (int32_t)((const byte *)ptr - mem_hunk.base);
}

//==== Zone (mem_zone.cpp) =====================================================================

// Makes the given hunk block an empty zone: one free block after the zone header.
void Z_ClearZone(void *memory, int size);

//==== Cache (mem_cache.cpp) ===================================================================

void Cache_Init(void);                      // empties both rings and the user table
// Move or discard the blocks that the low hunk (now ending new_low_used bytes from the base)
// or the high hunk (now new_high_used bytes from the end) covers.
void Cache_EvictBelow(int new_low_used);
void Cache_EvictAbove(int new_high_used);
void Cache_Flush_f(void);
