// mem_cache.cpp: evictable blocks in the free space between the low and the high hunk, moved
// aside or thrown away when either hunk grows; owners reload what was thrown away.
#include "core/mem.h"

#include <string.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/mem_local.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define CACHE_WARN_INTERVAL  10.0f  // seconds between two excessive-caching warnings

//==== State ===================================================================================

// Both rings pass through this block of size 0; it lies outside the memory block, so links
// name it CACHE_SENTINEL.
static cacheblock_t cache_sentinel;
// Headers hold 32-bit user indices into this table; the free indices form a stack.
static cacheuser_t *cache_users[MAX_CACHE_USERS];
static int          cache_free_users[MAX_CACHE_USERS];
static int          cache_free_user_count;
static float        cache_warn_stamp;   // one stamp for every excessive-caching warning

//==== Static helpers ==========================================================================

static cacheblock_t *Cache_Block(int32_t offset) {
    return offset == CACHE_SENTINEL ? &cache_sentinel : (cacheblock_t *)Mem_At(offset);
}

static int32_t Cache_Offset(const cacheblock_t *block) {
    return block == &cache_sentinel ? CACHE_SENTINEL : Mem_OffsetOf(block);
}

// The user table must name this user for the block, or a stale copy of a user record would
// make the cache clear the wrong owner.
static cacheblock_t *Cache_BlockOf(const cacheuser_t *user, const char *caller) {
    cacheblock_t *block = (cacheblock_t *)user->data - 1;
    if (!Hunk_Contains(block, (int)sizeof(*block)) || block->user < 0 ||
        block->user >= MAX_CACHE_USERS || cache_users[block->user] != user)
        Sys_Error("%s: data of a user that does not own it", caller);
    return block;
}

static int64_t Cache_Max(int64_t a, int64_t b) {
    return a > b ? a : b;
}

static int64_t Cache_Min(int64_t a, int64_t b) {
    return a < b ? a : b;
}

static void Cache_UnlinkLRU(cacheblock_t *block) {
    if (block->lru_next == CACHE_UNLINKED || block->lru_prev == CACHE_UNLINKED)
        Sys_Error("Cache_UnlinkLRU: NULL link");
    Cache_Block(block->lru_next)->lru_prev = block->lru_prev;
    Cache_Block(block->lru_prev)->lru_next = block->lru_next;
    block->lru_next = block->lru_prev = CACHE_UNLINKED;
}

static void Cache_MakeLRU(cacheblock_t *block) {
    if (block->lru_next != CACHE_UNLINKED || block->lru_prev != CACHE_UNLINKED)
        Sys_Error("Cache_MakeLRU: active link");
    int32_t offset = Cache_Offset(block);
    Cache_Block(cache_sentinel.lru_next)->lru_prev = offset;
    block->lru_next = cache_sentinel.lru_next;
    block->lru_prev = CACHE_SENTINEL;
    cache_sentinel.lru_next = offset;
}

static void Cache_UnlinkAddress(cacheblock_t *block) {
    Cache_Block(block->next)->prev = block->prev;
    Cache_Block(block->prev)->next = block->next;
    block->next = block->prev = CACHE_UNLINKED;
}

// A new block at offset, linked into the address ring in front of the block at before.
static cacheblock_t *Cache_PlaceBlock(int64_t offset, int size, int32_t before) {
    cacheblock_t *block = (cacheblock_t *)Mem_At((int32_t)offset);
    cacheblock_t *next = Cache_Block(before);
    *block = {};
    block->size = size;
    block->next = before;
    block->prev = next->prev;
    Cache_Block(next->prev)->next = (int32_t)offset;
    next->prev = (int32_t)offset;
    block->lru_next = block->lru_prev = CACHE_UNLINKED;
    Cache_MakeLRU(block);
    return block;
}

// Gaps are cut to the space between the hunks: while a hunk grows, the blocks it covers are
// still in the ring, and a gap between two of them lies inside the hunk.
static cacheblock_t *Cache_TryAlloc(int size, int not_bottom, const char *name) {
    int64_t low_end = mem_hunk.low_used;
    int64_t high_start = (int64_t)mem_hunk.size - mem_hunk.high_used;

    if (cache_sentinel.next == CACHE_SENTINEL) {
        if (not_bottom)
            return nullptr;
        if (high_start - low_end < size)
            Sys_Error("Cache_TryAlloc: %i is greater then free hunk for '%s'", size, name);
        return Cache_PlaceBlock(low_end, size, CACHE_SENTINEL);
    }

    int64_t gap_start = low_end;
    for (int32_t at = cache_sentinel.next; at != CACHE_SENTINEL;) {
        const cacheblock_t *block = Cache_Block(at);
        int64_t start = Cache_Max(gap_start, low_end);
        int     bottom = at == cache_sentinel.next;
        if (!(bottom && not_bottom) && Cache_Min(at, high_start) - start >= size)
            return Cache_PlaceBlock(start, size, at);
        gap_start = (int64_t)at + block->size;
        at = block->next;
    }

    int64_t start = Cache_Max(gap_start, low_end);
    if (high_start - start >= size)
        return Cache_PlaceBlock(start, size, CACHE_SENTINEL);
    return nullptr;
}

static int Cache_TakeUserSlot(cacheuser_t *user) {
    int slot = cache_free_users[--cache_free_user_count];
    cache_users[slot] = user;
    return slot;
}

// Frees the block of a user that holds data; the user's slot goes back only when asked, as a
// move hands it on to the new block.
static void Cache_FreeBlock(cacheblock_t *block, int release_slot) {
    cacheuser_t *user = cache_users[block->user];
    Cache_UnlinkAddress(block);
    user->data = nullptr;
    Cache_UnlinkLRU(block);
    if (!release_slot)
        return;
    cache_users[block->user] = nullptr;
    cache_free_users[cache_free_user_count++] = block->user;
}

// The moved block becomes the most recently used; null when the block had to be discarded.
static cacheblock_t *Cache_Move(cacheblock_t *block) {
    cacheuser_t  *user = cache_users[block->user];
    cacheblock_t *moved = Cache_TryAlloc(block->size, 1, "Cache_Move");
    if (!moved) {
        Cache_FreeBlock(block, 1);
        return nullptr;
    }
    memcpy(moved + 1, block + 1, (size_t)block->size - sizeof(cacheblock_t));
    memcpy(moved->name, block->name, sizeof(moved->name));
    moved->user = block->user;
    Cache_FreeBlock(block, 0);
    user->data = moved + 1;
    return moved;
}

//==== Start-up ================================================================================

void Cache_Init(void) {
    cache_sentinel = {};
    cache_sentinel.user = -1;
    cache_sentinel.next = cache_sentinel.prev = CACHE_SENTINEL;
    cache_sentinel.lru_next = cache_sentinel.lru_prev = CACHE_SENTINEL;
    memset(cache_users, 0, sizeof(cache_users));
    // Popped from the top, so slot 0 is handed out first.
    for (int i = 0; i < MAX_CACHE_USERS; i++)
        cache_free_users[i] = MAX_CACHE_USERS - 1 - i;
    cache_free_user_count = MAX_CACHE_USERS;
    cache_warn_stamp = 0;
}

//==== Hunk growth =============================================================================

void Cache_EvictBelow(int new_low_used) {
    while (cache_sentinel.next != CACHE_SENTINEL && cache_sentinel.next < new_low_used)
        Cache_Move(Cache_Block(cache_sentinel.next));
}

// Moves cannot land inside the high hunk, so a block found last twice is discarded only as a
// guard against going round for ever.
void Cache_EvictAbove(int new_high_used) {
    int64_t limit = (int64_t)mem_hunk.size - new_high_used;
    int32_t just_moved = CACHE_UNLINKED;
    while (cache_sentinel.prev != CACHE_SENTINEL) {
        int32_t       last = cache_sentinel.prev;
        cacheblock_t *block = Cache_Block(last);
        if ((int64_t)last + block->size <= limit)
            return;
        if (last == just_moved) {
            Cache_FreeBlock(block, 1);
            continue;
        }
        cacheblock_t *moved = Cache_Move(block);
        just_moved = moved ? Cache_Offset(moved) : CACHE_UNLINKED;
    }
}

//==== Entry points ============================================================================

void *Cache_Alloc(cacheuser_t *user, int size, const char *name) {
    if (user->data)
        Sys_Error("Cache_Alloc: already allocated, size %d, name '%s'", size, name);
    if (size <= 0)
        Sys_Error("Cache_Alloc: bad size %i for name '%s'", size, name);

    if (cache_free_user_count == 0)
        Sys_Error("Cache_Alloc: too many cache blocks (max = %d) for '%s'", MAX_CACHE_USERS,
                  name);

    // A size near INT_MAX has no block size in an int; it could never fit anyway.
    int64_t block_size = ((int64_t)size + (int64_t)sizeof(cacheblock_t) + 15) & ~(int64_t)15;
    if (block_size > 0x7FFFFFFF)
        Sys_Error("Cache_TryAlloc: %lld is greater then free hunk for '%s'",
                  (long long)block_size, name);

    cacheblock_t *block;
    while (!(block = Cache_TryAlloc((int)block_size, 0, name))) {
        if (cache_sentinel.lru_prev == CACHE_SENTINEL)
            Sys_Error("Cache_Alloc: out of memory, size %d, name '%s'", (int)block_size, name);
        Cache_FreeBlock(Cache_Block(cache_sentinel.lru_prev), 1);
    }

    for (int i = 0; i < (int)sizeof(block->name) - 1 && name[i]; i++)
        block->name[i] = name[i];
    block->user = Cache_TakeUserSlot(user);
    user->data = block + 1;
    return Cache_Touch(user);
}

void *Cache_Touch(cacheuser_t *user) {
    if (!user->data)
        return nullptr;
    cacheblock_t *block = Cache_BlockOf(user, "Cache_Touch");
    Cache_UnlinkLRU(block);
    Cache_MakeLRU(block);
    return user->data;
}

void Cache_Free(cacheuser_t *user) {
    if (!user->data)
        Sys_Error("Cache_Free: not allocated");
    Cache_FreeBlock(Cache_BlockOf(user, "Cache_Free"), 1);
}

void Cache_ReportSize(void) {
    Con_DPrintf("%4.1f megabyte data cache\n", Hunk_FreeSpace() / (float)(1024 * 1024));
}

void Cache_WarnReload(const char *reporter, const char *kind, int *counter, const char *object) {
    (*counter)++;
    if (*counter <= 2 || !COM_Throttle(&cache_warn_stamp, CACHE_WARN_INTERVAL))
        return;
    Con_SafePrintf("\002%s: ", reporter);
    if (developer.value)
        Con_SafePrintf("excessive %s caching, increase heapsize (load %d of %s)\n", kind,
                       *counter, object);
    else
        Con_SafePrintf("excessive %s caching, increase heapsize\n", kind);
}

//==== Console commands ========================================================================

void Cache_Flush_f(void) {
    while (cache_sentinel.next != CACHE_SENTINEL)
        Cache_FreeBlock(Cache_Block(cache_sentinel.next), 1);
}
