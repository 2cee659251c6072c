// wad.h: the WAD2 archive "gfx.wad" of the 2-D pictures drawn from memory: loaded once onto
// the low hunk at start-up, its lumps then found by name.
#pragma once

#include "core/common.h"

//==== Limits ==================================================================================

#define WAD_NAME_BYTES     16       // lump names: not terminated when all 16 are used
#define WAD_TYPE_PICTURE   'B'      // a lump that starts with width and height
#define WAD_PIC_HEADER     8        // width and height, 32-bit each

//==== Records =================================================================================

typedef struct {
    char    identification[4];      // "WAD2"
    int32_t lump_count;
    int32_t dir_offset;
} wad_header_t;
static_assert(sizeof(wad_header_t) == 12, "WAD2 header layout");

typedef struct {
    int32_t file_offset;            // checked at load: the lump lies inside the file
    int32_t disk_size;
    int32_t size;                   // not used
    char    type;                   // WAD_TYPE_PICTURE, or carried as it is
    char    compression;            // not used
    char    pad[2];
    char    name[WAD_NAME_BYTES];   // normalised at load: lower case, zero-padded
} lumpinfo_t;
static_assert(sizeof(lumpinfo_t) == 32, "WAD2 directory entry layout");

//==== Entry points ============================================================================

// Loads the archive onto the low hunk and normalises its directory. A missing file, a wrong
// identification, and a directory or lump outside the file are fatal.
void        W_LoadWadFile(const char *path);
// Copies at most 16 characters, lower-cased, and zero-fills the rest of out's 16 bytes. in and
// out may be the same.
void        W_NormalizeName(const char *in, char *out);
// The first entry whose name matches (16 characters at most, any case); none is fatal.
lumpinfo_t *W_GetLumpinfo(const char *name);
// The same, null when there is none.
lumpinfo_t *W_FindLumpinfo(const char *name);
// The lump's data inside the loaded file: at least disk_size bytes, and for a picture lump its
// header and pixels.
void       *W_GetLumpData(const char *name);
// Width and height from little-endian to the host's order, in place; needs 8 bytes, any
// alignment.
void        W_SwapPicHeader(void *picture);
