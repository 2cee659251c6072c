// cl_dzip.cpp: Dzip archives (".dz"): header, directory, choice of the demo entry, zlib
// decompression and the output file. Demo entries are rebuilt block by block by
// cl_dzip_demo.cpp; playing the written file is cl_demo.cpp's.
#include "client/cl_dzip.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>

#include "client/client.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define DZ_NAME_BYTES   (MAX_OSPATH + 8)    // the wanted name: the archive's base and ".dem"

//==== State ===================================================================================

dz_state_t dz = {nullptr, nullptr, 0, 0, 0, 0, 0, 0, nullptr, -1, false, 0, 0, 0};

static z_stream dz_stream;
static byte     dz_work[DZ_WORK_BYTES];     // decompressed data, consumed from its start
static byte     dz_input[DZ_INPUT_BYTES];   // compressed data read ahead for inflate

//==== Static helpers ==========================================================================

static int Dz_GetLong(const byte *in) {
    return (int)((uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 |
                 (uint32_t)in[3] << 24);
}

static int Dz_GetShort(const byte *in) {
    return in[0] | in[1] << 8;
}

// Reads count bytes at the stream's position; a short read is fatal, naming what was read.
static void Dz_Read(void *out, int count, const char *archive_name, const char *what) {
    if (count > 0 && fread(out, 1, (size_t)count, dz.archive) != (size_t)count)
        Sys_Error("dz_read_directory: %s: %s runs past the archive's end", archive_name, what);
}

static void Dz_Seek(int64_t offset, const char *archive_name) {
    if (fseek(dz.archive, (long)(dz.start + offset), SEEK_SET) != 0)
        Sys_Error("dz_read_directory: %s: cannot seek to %lld", archive_name, (long long)offset);
}

static void dz_check_zresult(int result, const char *step) {
    if (result != Z_OK)
        Sys_Error("error in %s (%d)", step, result);
}

static void dz_inflate_end(void) {
    if (!dz.inflating)
        return;
    inflateEnd(&dz_stream);
    dz.inflating = false;
}

// Closes what an archive left open. After a normal end the directory's hunk memory is given
// back too; after an error that cut an extraction short other data may lie above it by now,
// so it is only forgotten (the next level's hunk reset takes it).
static void Dz_Release(bool normal_end) {
    dz_inflate_end();
    if (dz.output)
        fclose(dz.output);
    if (dz.archive)
        fclose(dz.archive);
    if (normal_end && dz.hunk_mark >= 0)
        Hunk_FreeToLowMark(dz.hunk_mark);
    dz.output = nullptr;
    dz.archive = nullptr;
    dz.entries = nullptr;
    dz.entry_count = 0;
    dz.hunk_mark = -1;
    dz.fill = 0;
}

static void dz_inflate_init(int64_t compressed) {
    memset(&dz_stream, 0, sizeof(dz_stream));
    dz_check_zresult(inflateInit(&dz_stream), "inflateinit");
    dz.inflating = true;
    dz.compressed_left = compressed;
    dz.fill = 0;
}

// Tops the work buffer up to its size or to the bytes still wanted. The fill level grows by
// what inflate gave: a stream that ends or runs out of input before the wanted bytes is
// fatal, so that neither stale bytes nor an endless wait can follow.
static void dz_inflate_feed(void) {
    int64_t ask = DZ_WORK_BYTES - dz.fill;
    if (ask > dz.produce_left)
        ask = dz.produce_left;
    if (ask <= 0)
        return;
    dz_stream.next_out = dz_work + dz.fill;
    dz_stream.avail_out = (uInt)ask;
    while (dz_stream.avail_out > 0) {
        if (dz_stream.avail_in == 0 && dz.compressed_left > 0) {
            int piece = dz.compressed_left < DZ_INPUT_BYTES ? (int)dz.compressed_left
                                                            : DZ_INPUT_BYTES;
            if (fread(dz_input, 1, (size_t)piece, dz.archive) != (size_t)piece)
                Sys_Error("dz_inflate_feed: the compressed data runs past the archive's end");
            dz.compressed_left -= piece;
            dz_stream.next_in = dz_input;
            dz_stream.avail_in = (uInt)piece;
        }
        // Input is always given while any is left, so a buffer error means no progress
        // can be made: the stream is cut.
        int result = inflate(&dz_stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END || result == Z_BUF_ERROR)
            break;
        dz_check_zresult(result, "inflate feed");
    }
    int got = (int)ask - (int)dz_stream.avail_out;
    dz.fill += got;
    dz.produce_left -= got;
    if (got < ask)
        Sys_Error("dz_inflate_feed: the data ends %lld bytes early",
                  (long long)(dz.produce_left));
}

static void dz_fwrite_checked(const void *data, int count) {
    if (fwrite(data, 1, (size_t)count, dz.output) != (size_t)count)
        Sys_Error("error while writing file: %s", strerror(errno));
}

static void dz_create_file(const char *path) {
    dz.output = fopen(path, "wb+");
    if (!dz.output)
        Con_Printf("Dzip: Could not create %s\n", path);
}

// 1 for the compact demo types, 0 for data; anything else is no type of ours.
static int dz_is_demo_type(int type) {
    if (type < 0 || type >= DZ_TYPE_COUNT)
        Sys_Error("unknown type of file");
    return type == 1 || type == 5 || type == 6;
}

static void dz_read_entry(dz_entry_t *e, int index, const char *archive_name) {
    byte record[DZ_RECORD_V2];
    int  record_size = dz.major == 1 ? DZ_RECORD_V1 : DZ_RECORD_V2;
    Dz_Read(record, record_size, archive_name, "a directory record");
    e->offset = Dz_GetLong(record);
    e->size = Dz_GetLong(record + 4);
    e->crc = Dz_GetLong(record + 8);
    e->name_length = Dz_GetShort(record + 12);
    e->pack = (uint16_t)Dz_GetShort(record + 14);
    e->unused = Dz_GetLong(record + 16);
    e->type = Dz_GetLong(record + 20);
    e->dos_time = dz.major == 1 ? 0 : Dz_GetLong(record + 24);
    e->real_size = dz.major == 1 ? e->size : Dz_GetLong(record + 28);
    // The length counts the terminator: 0 would leave no room for it.
    if (e->name_length < 1)
        Sys_Error("dz_read_entry: %s: entry %d has no name", archive_name, index);
    e->name = (char *)Hunk_Alloc(e->name_length, "dz_name");
    Dz_Read(e->name, e->name_length, archive_name, "an entry's name");
    if (e->name[e->name_length - 1] != 0)
        Sys_Error("dz_read_entry: %s: entry %d's name is not terminated", archive_name, index);
}

static void dz_read_directory(const char *archive_name) {
    long start = ftell(dz.archive);
    if (start < 0 || fseek(dz.archive, 0, SEEK_END) != 0)
        Sys_Error("dz_read_directory: %s cannot be read", archive_name);
    long end = ftell(dz.archive);
    dz.start = start;
    dz.archive_size = end - start;
    Dz_Seek(0, archive_name);

    byte header[DZ_HEADER_BYTES];
    if (dz.archive_size < DZ_HEADER_BYTES ||
        fread(header, 1, sizeof(header), dz.archive) != sizeof(header) ||
        Dz_GetShort(header) != DZ_MAGIC)
        Sys_Error("%s is not a dzip file", archive_name);
    dz.major = header[2];
    dz.minor = header[3];
    if (dz.major > DZ_VERSION)
        Sys_Error("%s was compressed with version %u, but I'm only version %u", archive_name,
                  (unsigned)dz.major, (unsigned)DZ_VERSION);

    int64_t dir_offset = (uint32_t)Dz_GetLong(header + 4);
    int     count = Dz_GetLong(header + 8);
    int     record_size = dz.major == 1 ? DZ_RECORD_V1 : DZ_RECORD_V2;
    // Version 1's one stream lies between the header and the directory.
    if (dir_offset < DZ_HEADER_BYTES || dir_offset > dz.archive_size)
        Sys_Error("dz_read_directory: %s: directory at %lld, outside the archive's %lld bytes",
                  archive_name, (long long)dir_offset, (long long)dz.archive_size);
    // Each entry takes its record and at least the name's terminator.
    if (count < 0 || (int64_t)count * (record_size + 1) > dz.archive_size - dir_offset)
        Sys_Error("dz_read_directory: %s: %d entries do not fit its directory", archive_name,
                  count);
    dz.dir_offset = (int)dir_offset;
    dz.entry_count = count;
    int64_t bytes = (int64_t)count * (int64_t)sizeof(dz_entry_t);
    if (bytes > 0x7fffffff)
        Sys_Error("Out of memory!");
    dz.hunk_mark = Hunk_GetLowMark();
    dz.entries = count ? (dz_entry_t *)Hunk_Alloc((int)bytes, "dz_dir") : nullptr;
    Dz_Seek(dir_offset, archive_name);
    for (int i = 0; i < count; i++)
        dz_read_entry(&dz.entries[i], i, archive_name);
    Dz_Seek(DZ_HEADER_BYTES, archive_name);
}

// The entry named like the archive with ".dem", any case; else the first ".dem" entry.
static const dz_entry_t *Dz_ChooseEntry(const char *archive_name) {
    char wanted[DZ_NAME_BYTES];
    COM_StrCopyN(wanted, archive_name, MAX_OSPATH - 1);
    COM_DropExtension(wanted, wanted);
    COM_AddDefaultExtension(wanted, ".dem");
    for (int i = 0; i < dz.entry_count; i++) {
        if (!COM_StrCompareNoCase(dz.entries[i].name, wanted))
            return &dz.entries[i];
    }
    for (int i = 0; i < dz.entry_count; i++) {
        if (!COM_StrCompareNoCase(COM_ExtensionOf(dz.entries[i].name), "dem"))
            return &dz.entries[i];
    }
    return nullptr;
}

static void Dz_DropWork(int count) {
    memmove(dz_work, dz_work + count, (size_t)(dz.fill - count));
    dz.fill -= count;
}

// Opens the stream that holds the entry and sets how many of its first bytes belong to
// earlier entries. Version 1 has one stream for all entries: it is opened anew at its start
// for each entry and inflated up to the entry's position, so any entry comes out alone.
static int64_t Dz_OpenEntryStream(const dz_entry_t *e, const char *archive_name) {
    int64_t skip = 0, data_offset, compressed, size;
    if (dz.major == 1) {
        data_offset = DZ_HEADER_BYTES;
        compressed = dz.dir_offset - DZ_HEADER_BYTES;
        skip = (int64_t)e->offset - DZ_HEADER_BYTES;
        size = e->size;
    } else {
        data_offset = e->offset;
        compressed = e->size;
        size = e->real_size;
    }
    if (skip < 0 || size < 0 || data_offset < DZ_HEADER_BYTES || compressed < 0 ||
        data_offset + compressed > dz.archive_size)
        Sys_Error("dz_extract_demo: %s: entry %s lies outside the archive", archive_name,
                  e->name);
    dz_inflate_end();
    Dz_Seek(data_offset, archive_name);
    dz_inflate_init(compressed);
    dz.produce_left = skip + size;
    return skip;
}

static void Dz_ExtractEntry(const dz_entry_t *e, const char *archive_name, const char *path) {
    int demo = dz_is_demo_type(e->type);
    Con_Printf("%s %s", "extracting", e->name);
    if (dz.output)
        fclose(dz.output);
    dz.output = nullptr;
    dz_create_file(path);
    if (demo)
        demx_init(e->type);

    int64_t skip = Dz_OpenEntryStream(e, archive_name);
    while (dz.produce_left > 0 || dz.fill > 0) {
        dz_inflate_feed();
        if (skip > 0) {
            int drop = skip < dz.fill ? (int)skip : dz.fill;
            Dz_DropWork(drop);
            skip -= drop;
            continue;
        }
        int used = dz.fill;
        if (demo)
            used = demx_decode_block(dz_work, dz.fill);
        else
            dz_output(dz_work, used);
        Dz_DropWork(used);
    }
    if (dz.output)
        fclose(dz.output);
    dz.output = nullptr;
    Con_Printf("\n");
    dz_inflate_end();
}

//==== Entry points ============================================================================

void dz_output(const void *data, int count) {
    if (dz.output && count > 0)
        dz_fwrite_checked(data, count);
}

void dz_extract_demo(FILE *archive, const char *name, const char *out_path) {
    Dz_Release(false);
    // An older copy must never be played in place of this archive's demo.
    Sys_RemoveFile(out_path);
    if (!archive)
        return;
    dz.archive = archive;
    dz_read_directory(name);

    const dz_entry_t *chosen = Dz_ChooseEntry(name);
    if (!chosen) {
        Con_Printf("dz_extract_demo: %s holds no demo\n", name);
        Dz_Release(true);
        return;
    }
    Con_Printf("%s created using v%u.%u\n", name, (unsigned)dz.major, (unsigned)dz.minor);
    // Every entry of the chosen name, each written over the one before.
    const char *chosen_name = chosen->name;
    for (int i = 0; i < dz.entry_count; i++) {
        if (!COM_StrCompareNoCase(dz.entries[i].name, chosen_name))
            Dz_ExtractEntry(&dz.entries[i], name, out_path);
    }
    Dz_Release(true);
}
