// mem_zone.cpp: the zone, a first-fit heap for small objects freed one by one, carved out of
// the first low-hunk block. The hunk (mem_hunk.cpp) hands it its memory at start-up.
#include "core/mem.h"

#include <string.h>

#include "core/mem_local.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define ZONE_TRAILER     4          // ZONEID in the last bytes of an allocated block
#define ZONE_MIN_SPLIT   64         // a remainder this small stays inside the taken block

typedef struct {
    zoneblock_t blocklist;          // ring sentinel: size 0, tag 1, so never taken or merged
    int32_t     rover;              // offset of the block where the next search begins
    int32_t     size;               // bytes of the zone, this header included
} zone_t;
static_assert(sizeof(zone_t) == 32, "zone header keeps the first block 8-aligned");

//==== State ===================================================================================

static zone_t *zone_main;

//==== Static helpers ==========================================================================

static zoneblock_t *Z_Block(int32_t offset) {
    return (zoneblock_t *)Mem_At(offset);
}

static int32_t Z_SentinelOffset(void) {
    return Mem_OffsetOf(&zone_main->blocklist);
}

// True when offset may start a block: 8-aligned inside the zone, with room for a header.
// The heap check and Z_Free look at nothing before this holds.
static int Z_IsBlockOffset(int64_t offset) {
    int64_t first = Mem_OffsetOf(zone_main + 1);
    int64_t end = (int64_t)Mem_OffsetOf(zone_main) + zone_main->size;
    return offset >= first && offset <= end - (int64_t)sizeof(zoneblock_t) &&
           (offset - first) % 8 == 0;
}

static void Z_SetTrailer(zoneblock_t *block) {
    int32_t marker = ZONEID;
    memcpy((byte *)block + block->size - ZONE_TRAILER, &marker, sizeof(marker));
}

static void *Z_TakeBlock(zoneblock_t *block, int total, int tag) {
    int remainder = block->size - total;
    if (remainder > ZONE_MIN_SPLIT) {
        zoneblock_t *rest = (zoneblock_t *)((byte *)block + total);
        *rest = {};
        rest->size = remainder;
        rest->marker = ZONEID;
        rest->prev = Mem_OffsetOf(block);
        rest->next = block->next;
        Z_Block(block->next)->prev = Mem_OffsetOf(rest);
        block->next = Mem_OffsetOf(rest);
        block->size = total;
    }
    block->tag = tag;
    block->marker = ZONEID;
    Z_SetTrailer(block);
    zone_main->rover = block->next;
    return block + 1;
}

//==== Start-up ================================================================================

void Z_ClearZone(void *memory, int size) {
    zone_main = (zone_t *)memory;
    zone_main->size = size;

    zoneblock_t *block = (zoneblock_t *)(zone_main + 1);
    int32_t block_offset = Mem_OffsetOf(block);
    zone_main->blocklist = {};
    zone_main->blocklist.tag = 1;
    zone_main->blocklist.next = block_offset;
    zone_main->blocklist.prev = block_offset;
    zone_main->rover = block_offset;

    *block = {};
    block->size = size - (int)sizeof(zone_t);
    block->marker = ZONEID;
    block->next = Z_SentinelOffset();
    block->prev = Z_SentinelOffset();
}

//==== Allocation ==============================================================================

void *Z_TagMalloc(int size, int tag) {
    if (tag == 0)
        Sys_Error("Z_TagMalloc: tried to use a 0 tag");
    if (size < 0)
        Sys_Error("Z_TagMalloc: bad size %i", size);
    if (!zone_main)
        return nullptr;

    int64_t total = ((int64_t)size + (int64_t)sizeof(zoneblock_t) + ZONE_TRAILER + 7) &
                    ~(int64_t)7;
    if (total > zone_main->size)
        return nullptr;

    // Once round the whole ring from the rover: a free block just behind the rover counts too.
    zoneblock_t *start = Z_Block(zone_main->rover);
    zoneblock_t *block = start;
    do {
        if (block->tag == 0 && block->size >= total)
            return Z_TakeBlock(block, (int)total, tag);
        block = Z_Block(block->next);
    } while (block != start);
    return nullptr;
}

void *Z_Malloc(int size) {
    Z_CheckHeap();
    void *data = Z_TagMalloc(size, 1);
    if (!data)
        Sys_Error("Z_Malloc: failed on allocation of %i bytes", size);
    memset(data, 0, (size_t)size);
    return data;
}

char *Z_StrDup(const char *text) {
    int length = (int)strlen(text);
    char *copy = (char *)Z_Malloc(length + 1);
    memcpy(copy, text, (size_t)length + 1);
    return copy;
}

void Z_Free(void *ptr) {
    if (!ptr)
        Sys_Error("Z_Free: NULL pointer");
    // A pointer from outside the zone has no header to read: it counts as one without ZONEID.
    uintptr_t address = (uintptr_t)ptr - sizeof(zoneblock_t);
    if (!zone_main || address < (uintptr_t)mem_hunk.base ||
        !Z_IsBlockOffset((int64_t)(address - (uintptr_t)mem_hunk.base)))
        Sys_Error("Z_Free: freed a pointer without ZONEID");
    zoneblock_t *block = (zoneblock_t *)ptr - 1;
    if (block->marker != ZONEID)
        Sys_Error("Z_Free: freed a pointer without ZONEID");
    if (block->tag == 0)
        Sys_Error("Z_Free: freed a freed pointer");

    block->tag = 0;
    zoneblock_t *prev = Z_Block(block->prev);
    if (prev->tag == 0) {
        prev->size += block->size;
        prev->next = block->next;
        Z_Block(block->next)->prev = Mem_OffsetOf(prev);
        if (zone_main->rover == Mem_OffsetOf(block))
            zone_main->rover = Mem_OffsetOf(prev);
        block = prev;
    }

    zoneblock_t *next = Z_Block(block->next);
    if (next->tag == 0) {
        block->size += next->size;
        block->next = next->next;
        Z_Block(next->next)->prev = Mem_OffsetOf(block);
        if (zone_main->rover == Mem_OffsetOf(next))
            zone_main->rover = Mem_OffsetOf(block);
    }
}

//==== Diagnostics =============================================================================

// Every link is bounds-checked before it is followed, so a damaged ring ends in the fatal
// message rather than a stray read; the last block must reach the zone's end, or a damaged
// size there would let an allocation run over the next hunk block.
void Z_CheckHeap(void) {
    if (!zone_main)
        return;
    int32_t sentinel = Z_SentinelOffset();
    int64_t zone_end = (int64_t)Mem_OffsetOf(zone_main) + zone_main->size;
    int32_t offset = zone_main->blocklist.next;
    if (!Z_IsBlockOffset(offset))
        Sys_Error("Z_CheckHeap: block size does not touch the next block\n");

    for (;;) {
        zoneblock_t *block = Z_Block(offset);
        int64_t block_end = (int64_t)offset + block->size;
        if (block->next == sentinel) {
            if (block_end != zone_end)
                Sys_Error("Z_CheckHeap: block size does not touch the next block\n");
            return;
        }
        if (block->size <= 0 || block_end != block->next || !Z_IsBlockOffset(block->next))
            Sys_Error("Z_CheckHeap: block size does not touch the next block\n");
        zoneblock_t *next = Z_Block(block->next);
        if (next->prev != offset)
            Sys_Error("Z_CheckHeap: next block doesn't have proper back link\n");
        if (!block->tag && !next->tag)
            Sys_Error("Z_CheckHeap: two consecutive free blocks\n");
        offset = block->next;
    }
}
