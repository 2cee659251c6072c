// wad.cpp: loads "gfx.wad", checks its directory and picture lumps against the file and finds
// lumps by normalised name. What a picture's pixels mean is the 2-D drawing code's concern.
#include <string.h>

#include "core/fs.h"
#include "core/sys.h"
#include "core/wad.h"

//==== Limits and local types ==================================================================

typedef struct {
    byte       *base;               // the whole file on the low hunk
    int         length;
    lumpinfo_t *lumps;              // a copy of the directory in host order, 4-aligned
    int         numlumps;
} wad_state_t;

//==== State ===================================================================================

static wad_state_t wad;

//==== Helpers =================================================================================

static int32_t W_ReadLittleLong(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

static int W_ClampToInt(int64_t value) {
    return value > 0x7fffffff ? 0x7fffffff : (int)value;
}

// The directory is copied out of the file: at an arbitrary offset its records could be
// misaligned, and the copy holds the fields in host order.
static void W_ReadLump(const byte *raw, lumpinfo_t *lump) {
    lump->file_offset = W_ReadLittleLong(raw);
    lump->disk_size = W_ReadLittleLong(raw + 4);
    lump->size = W_ReadLittleLong(raw + 8);
    lump->type = (char)raw[12];
    lump->compression = (char)raw[13];
    lump->pad[0] = lump->pad[1] = 0;
    W_NormalizeName((const char *)raw + 16, lump->name);
}

// Lumps are read where they lie, so each one, and a picture's header and pixels, must lie
// inside the file; the sums are 64-bit since offsets and sizes come from the file.
static void W_CheckLump(const char *path, lumpinfo_t *lump) {
    char name[WAD_NAME_BYTES + 1];
    COM_MemCopy(name, lump->name, WAD_NAME_BYTES);
    name[WAD_NAME_BYTES] = 0;

    int64_t offset = lump->file_offset;
    int64_t end = offset + lump->disk_size;
    if (offset < 0 || lump->disk_size < 0 || end > wad.length)
        Sys_Error("W_LoadWadFile: lump %s is outside file (%d, max = %d) in %s", name,
                  offset < 0 ? (int)offset : W_ClampToInt(end), wad.length, path);
    if (lump->type != WAD_TYPE_PICTURE)
        return;

    if (offset + WAD_PIC_HEADER > wad.length)
        Sys_Error("W_LoadWadFile: picture %s is outside file (%d, max = %d) in %s", name,
                  W_ClampToInt(offset + WAD_PIC_HEADER), wad.length, path);
    byte *picture = wad.base + offset;
    W_SwapPicHeader(picture);
    int32_t width, height;
    memcpy(&width, picture, 4);
    memcpy(&height, picture + 4, 4);
    int64_t pixels_end = offset + WAD_PIC_HEADER + (int64_t)width * height;
    if (width < 0 || height < 0 || pixels_end > wad.length)
        Sys_Error("W_LoadWadFile: picture %s is outside file (%d, max = %d) in %s", name,
                  W_ClampToInt(pixels_end), wad.length, path);
}

//==== Entry points ============================================================================

void W_LoadWadFile(const char *path) {
    byte *data = COM_LoadToHunk(path);
    if (!data)
        Sys_Error("W_LoadWadFile: couldn't load %s", path);
    int length = com_found_length;
    if (length < 4 || memcmp(data, "WAD2", 4) != 0)
        Sys_Error("Wad file %s doesn't have WAD2 id\n", path);
    if (length < (int)sizeof(wad_header_t))
        Sys_Error("W_LoadWadFile: header is outside file (%d, max = %d) in %s",
                  (int)sizeof(wad_header_t), length, path);

    int32_t count = W_ReadLittleLong(data + 4);
    int32_t dir_offset = W_ReadLittleLong(data + 8);
    if (dir_offset < 0 || dir_offset > length)
        Sys_Error("W_LoadWadFile: directory is outside file (%d, max = %d) in %s", dir_offset,
                  length, path);
    int max_count = (length - dir_offset) / (int)sizeof(lumpinfo_t);
    if (count < 0 || count > max_count)
        Sys_Error("W_LoadWadFile: lump count is out of bounds (%d, max = %d) in %s", count,
                  max_count, path);

    wad.base = data;
    wad.length = length;
    wad.numlumps = 0;
    wad.lumps = (lumpinfo_t *)Hunk_Alloc(count * (int)sizeof(lumpinfo_t), "waddir");
    for (int i = 0; i < count; i++) {
        W_ReadLump(data + dir_offset + i * (int)sizeof(lumpinfo_t), &wad.lumps[i]);
        W_CheckLump(path, &wad.lumps[i]);
    }
    wad.numlumps = count;
}

void W_NormalizeName(const char *in, char *out) {
    int i = 0;
    for (; i < WAD_NAME_BYTES && in[i]; i++) {
        char c = in[i];
        out[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    for (; i < WAD_NAME_BYTES; i++)
        out[i] = 0;
}

lumpinfo_t *W_FindLumpinfo(const char *name) {
    char clean[WAD_NAME_BYTES];
    W_NormalizeName(name, clean);
    for (int i = 0; i < wad.numlumps; i++) {
        if (!memcmp(wad.lumps[i].name, clean, WAD_NAME_BYTES))
            return &wad.lumps[i];
    }
    return 0;
}

lumpinfo_t *W_GetLumpinfo(const char *name) {
    lumpinfo_t *lump = W_FindLumpinfo(name);
    if (!lump)
        Sys_Error("W_GetLumpinfo: %s not found", name);
    return lump;
}

void *W_GetLumpData(const char *name) {
    return wad.base + W_GetLumpinfo(name)->file_offset;
}

void W_SwapPicHeader(void *picture) {
    byte   *header = (byte *)picture;
    int32_t width = W_ReadLittleLong(header);
    int32_t height = W_ReadLittleLong(header + 4);
    memcpy(header, &width, 4);
    memcpy(header + 4, &height, 4);
}
