// fs_pack.cpp: opens pack files, checks their directories against the file and indexes the
// entries by name hash; keeps the table of pack handles that must never be closed. Where a
// pack sits on the search path is fs_path.cpp's concern.
#include <string.h>

#include "core/console.h"
#include "core/fs_local.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define PACK_ERROR_TEXT  1024

// One directory entry as it lies in the file, decoded.
typedef struct {
    char    name[PACK_NAME_BYTES];  // terminated at the 56th byte at the latest
    int32_t file_offset;
    int32_t file_length;
} pack_record_t;

// The directory span of the pack being opened, for the entry checks and their message.
typedef struct {
    const char *path;
    int         handle;
    int64_t     pack_length;
    int64_t     dir_offset;
    int64_t     dir_length;
    int         numfiles;
} pack_open_t;

//==== State ===================================================================================

// Handles that COM_OpenPack handed to a pack: shared by all its files and never closed.
static byte com_pack_handles[MAX_SYS_FILES];

//==== Helpers =================================================================================

static int32_t COM_ReadLittleLong(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

// Closes the pack before the fatal error, so a test that survives the error loses no handle.
[[noreturn]] static void COM_PackError(int handle, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void COM_PackError(int handle, const char *format, ...) {
    char    text[PACK_ERROR_TEXT];
    va_list args;
    va_start(args, format);
    COM_FormatV("COM_OpenPack", text, sizeof(text) - 1, format, args);
    va_end(args);
    Sys_ReleaseHandle(handle);
    Sys_Error("%s", text);
}

static void COM_ReadPackRecord(const pack_open_t *open, pack_record_t *record) {
    byte raw[PACK_ENTRY_BYTES];
    if (Sys_ReadHandle(open->handle, raw, sizeof(raw)) != (int)sizeof(raw))
        COM_PackError(open->handle, "Can't read directory in packfile %s", open->path);
    COM_StrCopyN(record->name, (const char *)raw, PACK_NAME_BYTES - 1);
    record->file_offset = COM_ReadLittleLong(raw + PACK_NAME_BYTES);
    record->file_length = COM_ReadLittleLong(raw + PACK_NAME_BYTES + 4);
}

// Summed in 64 bits: an offset plus a length from the file can wrap an int. Data of length 0
// may sit anywhere inside the file; other data must lie past the header, end inside the file
// and keep clear of the directory.
static int COM_PackRecordInRange(const pack_open_t *open, const pack_record_t *record) {
    int64_t offset = record->file_offset;
    int64_t length = record->file_length;
    int64_t dir_end = open->dir_offset + open->dir_length;
    if (offset < 0 || offset >= open->pack_length)
        return 0;
    if (length < 0 || length > open->pack_length - (open->dir_length + PACK_HEADER_BYTES))
        return 0;
    if (length == 0)
        return 1;
    if (offset < PACK_HEADER_BYTES || offset + length > open->pack_length)
        return 0;
    return offset >= dir_end || offset + length <= open->dir_offset;
}

static void COM_CheckPackRecord(const pack_open_t *open, const pack_record_t *record) {
    if (COM_PackRecordInRange(open, record))
        return;
    int64_t last = (int64_t)record->file_offset + record->file_length - 1;
    COM_PackError(open->handle,
                  "File %s is outside range (%d-%d, pak = %d-%d, dir = %d-%d) in packfile %s",
                  record->name, record->file_offset, (int)last, PACK_HEADER_BYTES,
                  (int)(open->pack_length - 1), (int)open->dir_offset,
                  (int)(open->dir_offset + open->dir_length - 1), open->path);
}

static void COM_ReadPackHeader(pack_open_t *open) {
    byte header[PACK_HEADER_BYTES];
    if (Sys_ReadHandle(open->handle, header, sizeof(header)) != (int)sizeof(header) ||
        memcmp(header, "PACK", 4) != 0)
        COM_PackError(open->handle, "Can't read header in packfile %s", open->path);

    // Unsigned, as the format stores them: a "negative" offset is a huge one and fails below.
    open->dir_offset = (uint32_t)COM_ReadLittleLong(header + 4);
    open->dir_length = (uint32_t)COM_ReadLittleLong(header + 8);
    int64_t dir_end = open->dir_offset + open->dir_length;
    if (open->dir_offset < PACK_HEADER_BYTES || open->dir_length < PACK_ENTRY_BYTES ||
        dir_end > open->pack_length)
        COM_PackError(open->handle,
                      "Directory is outside range (%d-%d, pak = %d-%d) in packfile %s",
                      (int)open->dir_offset, (int)(dir_end - 1), PACK_HEADER_BYTES,
                      (int)(open->pack_length - 1), open->path);

    int64_t numfiles = open->dir_length / PACK_ENTRY_BYTES;
    if (numfiles > MAX_PACK_FILES)
        COM_PackError(open->handle, "Packfile %s has too many files (%i, max = %i)", open->path,
                      (int)numfiles, MAX_PACK_FILES);
    open->numfiles = (int)numfiles;
}

// Two passes over the directory: the first checks every entry and counts the hashes, the
// second drops each entry into its hash's slot. The result is sorted by hash with equal hashes
// in directory order, so a duplicated name always serves its first copy.
static packentry_t *COM_IndexPack(const pack_open_t *open, short *hashstart) {
    int           counts[256] = {};
    pack_record_t record;

    Sys_SeekHandle(open->handle, (int)open->dir_offset);
    for (int i = 0; i < open->numfiles; i++) {
        COM_ReadPackRecord(open, &record);
        COM_CheckPackRecord(open, &record);
        counts[COM_NameHash(record.name)]++;
    }

    int next[256];
    int start = 0;
    for (int h = 0; h < 256; h++) {
        hashstart[h] = (short)start;
        next[h] = start;
        start += counts[h];
    }
    hashstart[256] = (short)open->numfiles;

    packentry_t *files =
        (packentry_t *)Hunk_Alloc(open->numfiles * (int)sizeof(packentry_t), "packfile");
    Sys_SeekHandle(open->handle, (int)open->dir_offset);
    for (int i = 0; i < open->numfiles; i++) {
        COM_ReadPackRecord(open, &record);
        int hash = COM_NameHash(record.name);
        // The file changed under us between the passes: its entries no longer match.
        if (next[hash] >= hashstart[hash + 1])
            COM_PackError(open->handle, "Can't read directory in packfile %s", open->path);
        COM_CheckPackRecord(open, &record);
        packentry_t *entry = &files[next[hash]++];
        COM_StrCopy(entry->name, record.name);
        entry->file_offset = record.file_offset;
        entry->file_length = record.file_length;
        entry->hash = (byte)hash;
    }
    return files;
}

//==== Entry points ============================================================================

int COM_NameHash(const char *name) {
    unsigned sum = 0;
    for (const byte *c = (const byte *)name; *c; c++)
        sum += *c;
    return (int)(sum & 255);
}

packfile_t *COM_OpenPack(const char *path) {
    if (COM_StrLength(path) >= MAX_OSPATH) {
        Con_Printf("COM_OpenPack: path too long (%d, max = %d): %s\n", COM_StrLength(path),
                   MAX_OSPATH - 1, path);
        return nullptr;
    }
    pack_open_t open = {};
    open.path = path;
    open.pack_length = Sys_OpenForRead(path, &open.handle);
    if (open.handle == -1)
        return nullptr;

    COM_ReadPackHeader(&open);
    short        hashstart[257];
    packentry_t *files = COM_IndexPack(&open, hashstart);

    packfile_t *pack = (packfile_t *)Hunk_AllocUnknown(sizeof(packfile_t));
    COM_StrCopy(pack->filename, path);
    pack->handle = open.handle;
    pack->numfiles = open.numfiles;
    COM_MemCopy(pack->hashstart, hashstart, sizeof(hashstart));
    pack->files = files;
    com_pack_handles[open.handle] = 1;
    Con_Printf("Added packfile %s (%i files)\n", path, open.numfiles);
    return pack;
}

const packentry_t *COM_FindPackEntry(const packfile_t *pack, const char *name, int hash) {
    for (int i = pack->hashstart[hash]; i < pack->hashstart[hash + 1]; i++) {
        if (!COM_StrCompare(pack->files[i].name, name))
            return &pack->files[i];
    }
    return nullptr;
}

int COM_IsPackHandle(int handle) {
    return handle > 0 && handle < MAX_SYS_FILES && com_pack_handles[handle];
}

void COM_ClosePacks(void) {
    for (int i = 1; i < MAX_SYS_FILES; i++) {
        if (!com_pack_handles[i])
            continue;
        com_pack_handles[i] = 0;
        Sys_ReleaseHandle(i);
    }
}
