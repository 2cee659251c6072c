// mem.h: the engine's one memory block: the zone (small objects freed one by one), the low and
// high hunk (stacked blocks cut back to marks) and the cache (evictable blocks between them).
#pragma once

#include "core/common.h"

//==== Records =================================================================================

#define HUNK_SENTINEL     0x1DF001ED
#define ZONEID            0x1D4A11
#define DEFAULT_ZONE_SIZE 0x50000   // bytes; "-zone" gives it in KB
#define MIN_ZONE_KB       64        // smaller "-zone" values are raised to this
#define MAX_CACHE_USERS   8192      // cache blocks that can exist at once
#define CACHE_SENTINEL    (-1)      // cache link to the static ring sentinel
#define CACHE_UNLINKED    (-2)      // cache link of a block outside the ring

typedef struct {
    int32_t sentinel;               // HUNK_SENTINEL
    int32_t size;                   // whole block, header included
    char    name[8];                // not terminated when the name has 8 or more characters
} hunkhdr_t;
static_assert(sizeof(hunkhdr_t) == 16, "hunk header layout");

// Links are byte offsets from the start of the memory block, so the header keeps its 24
// bytes on 64-bit hosts.
typedef struct {
    int32_t size;                   // header, data and the 4-byte trailer; a multiple of 8
    int32_t tag;                    // 0 free, 1 in use
    int32_t marker;                 // ZONEID
    int32_t next;                   // offsets of the neighbours in the address-ordered ring
    int32_t prev;
    int32_t pad;                    // rounds the header to 24 bytes: data stays 8-aligned
} zoneblock_t;
static_assert(sizeof(zoneblock_t) == 24, "zone block header layout");

typedef struct {
    void *data;                     // null when the block was evicted
} cacheuser_t;

// Links are byte offsets from the start of the memory block, CACHE_SENTINEL for the static
// sentinel both rings pass through, CACHE_UNLINKED outside a ring.
typedef struct {
    int32_t size;                   // whole block, header included
    int32_t user;                   // index of the owner in the cache's user table
    char    name[16];               // at most 15 characters, terminated
    int32_t prev, next;             // the address-ordered ring
    int32_t lru_prev, lru_next;     // the use ring, most recently used first
} cacheblock_t;
static_assert(sizeof(cacheblock_t) == 40, "cache block header layout");

//==== Entry points ============================================================================

// Lays the zone, hunk and cache out over the block (its start rounded up and its size down
// to 16 bytes); registers "flush" (and "hunk_print" in the diagnostic build). Also resets
// everything, so tests may call it again after Cmd_ResetState.
void  Memory_Init(void *base, int size);

void *Z_Malloc(int size);                   // zero-filled; fatal when the zone is full
void *Z_TagMalloc(int size, int tag);       // null when the zone is full
void  Z_Free(void *ptr);                    // fatal for null, a foreign or a freed pointer
void  Z_CheckHeap(void);                    // fatal when the block ring is damaged
char *Z_StrDup(const char *text);           // zone copy of a text

void *Hunk_Alloc(int size, const char *name);        // zero-filled; fatal on failure
void *Hunk_AllocUnknown(int size);
int   Hunk_GetLowMark(void);
void  Hunk_FreeToLowMark(int mark);
void *Hunk_HighAllocName(int size, const char *name); // frees the previous temporary block
void *Hunk_TempAllocName(int size, const char *name);
int   Hunk_GetHighMark(void);
void  Hunk_FreeToHighMark(void);
void  Hunk_Check(void);                     // fatal when a low-hunk header is damaged
#ifdef KELVORTH_DIAGNOSTIC
void  Hunk_Print(int all);                  // every block, or per-name totals
#endif
int   Hunk_FreeSpace(void);                 // bytes between the low and the high hunk
// True when [ptr, ptr + length) lies inside the engine's memory block.
int   Hunk_Contains(const void *ptr, int length);

// Evicts least recently used blocks until the request fits; fatal when it cannot. The user
// record must stay at its address while it holds data: the cache writes it on moves.
void *Cache_Alloc(cacheuser_t *user, int size, const char *name);
void *Cache_Touch(cacheuser_t *user);       // the data, now most recently used, or null
void  Cache_Free(cacheuser_t *user);        // fatal when the user holds no data
void  Cache_ReportSize(void);
// Counts a reload in *counter; from the third on, warns at most once per 10 s in all.
void  Cache_WarnReload(const char *reporter, const char *kind, int *counter, const char *object);
