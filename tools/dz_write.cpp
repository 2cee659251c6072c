// dz_write.cpp: writes and deliberately breaks Dzip archives, and packs demos into their
// compact form with raw blocks only. The layout is our own choice within the format: header,
// data in entry order, directory last.

#include "tools/dz_write.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

//==== Limits and local types ===================================================================

#define DZIP_MAGIC_D         'D'
#define DZIP_MAGIC_Z         'Z'
#define DZIP_MAX_NAME        65534  // the 16-bit length word also counts the terminator
#define DZIP_RAW_HEADER      5      // block code, int32 length

// Where the directory of an archive of ours lies, found by Dzip_Walk.
typedef struct {
    int                 major;
    size_t              record_size;
    size_t              dir_offset;
    std::vector<size_t> records;     // offset of each directory record
} dzip_layout_t;

//==== State ====================================================================================

const char *const dzip_break_names[DZIP_BREAK_COUNT] = {
    "short-header", "magic-swapped", "version", "dir-past-end", "dir-negative",
    "count-past-end", "count-negative", "count-zero", "name-past-end", "name-empty",
    "name-unterminated", "type", "type-negative", "data-past-end", "csize-past-end",
    "size-over", "size-negative", "stream-header", "stream-cut", "truncate",
};

//==== Static helpers ===========================================================================

// One complete zlib stream of in.
static bool Dzip_Deflate(const bytes_t &in, int level, bytes_t &out, std::string &error) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (deflateInit(&z, level) != Z_OK) {
        error = "deflateInit failed at level " + std::to_string(level);
        return false;
    }
    out.resize(deflateBound(&z, (uLong)in.size()));
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        error = "deflate failed (" + std::to_string(result) + ")";
        return false;
    }
    return true;
}

static int64_t Dzip_Crc(const dzip_entry_t &e) {
    if (e.crc >= 0)
        return e.crc;
    return (int64_t)crc32(crc32(0, Z_NULL, 0), e.data.data(), (uInt)e.data.size());
}

static std::string Dzip_CheckArchive(const dzip_archive_t &a) {
    if (a.major != 1 && a.major != 2)
        return "version " + std::to_string(a.major) + ", only 1 and 2 have a layout";
    if (a.minor < 0 || a.minor > 255)
        return "minor version " + std::to_string(a.minor) + " does not fit a byte";
    if (a.level < -1 || a.level > 9)
        return "zlib level " + std::to_string(a.level);
    int64_t size = TOOL_DZIP_HEADER;
    for (const dzip_entry_t &e : a.entries) {
        if (e.name.empty() || e.name.size() > DZIP_MAX_NAME)
            return "name \"" + e.name.substr(0, 64) + "\" must have 1 to " +
                   std::to_string(DZIP_MAX_NAME) + " bytes";
        if (e.pack < 0 || e.pack > 65535)
            return "entry " + e.name + ": pack field " + std::to_string(e.pack);
        size += (int64_t)e.data.size() + TOOL_DZIP_RECORD_V2 + (int64_t)e.name.size() + 1;
    }
    // Stored data grows a little: 5 bytes per 64 KB block and the stream's 6.
    if (size + size / 8192 + 64 * (int64_t)a.entries.size() > INT32_MAX)
        return "archive past 2 GB";
    return "";
}

static void Dzip_PutRecord(bytes_t &out, const dzip_entry_t &e, int major, int64_t offset,
                           int64_t compressed) {
    Tool_PutLong(out, offset);
    Tool_PutLong(out, major == 1 ? (int64_t)e.data.size() : compressed);
    Tool_PutLong(out, Dzip_Crc(e));
    Tool_PutShort(out, (int)e.name.size() + 1);
    Tool_PutShort(out, e.pack);
    Tool_PutLong(out, 0);                    // not read
    Tool_PutLong(out, e.type);
    if (major == 2) {
        Tool_PutLong(out, e.dos_time);
        Tool_PutLong(out, (int64_t)e.data.size());
    }
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
}

static void Dzip_PutRawBlocks(bytes_t &out, const uint8_t *data, size_t length, size_t &room) {
    while (length > 0) {
        size_t n = std::min(length, room - DZIP_RAW_HEADER);
        Tool_PutByte(out, TOOL_DZIP_RAW_BLOCK);
        Tool_PutLong(out, (int64_t)n);
        out.insert(out.end(), data, data + n);
        data += n;
        length -= n;
        room = TOOL_DZIP_BUFFER;            // only the first block shares room with the line
    }
}

// Walks a file of ours; false when the header or the directory do not match the layout.
static bool Dzip_Walk(const bytes_t &bytes, dzip_layout_t &lay) {
    if (bytes.size() < TOOL_DZIP_HEADER || bytes[0] != DZIP_MAGIC_D || bytes[1] != DZIP_MAGIC_Z)
        return false;
    lay.major = bytes[2];
    if (lay.major != 1 && lay.major != 2)
        return false;
    lay.record_size = lay.major == 1 ? TOOL_DZIP_RECORD_V1 : TOOL_DZIP_RECORD_V2;
    int64_t dir = (uint32_t)Tool_GetLong(bytes, 4), count = Tool_GetLong(bytes, 8);
    if (dir < TOOL_DZIP_HEADER || dir > (int64_t)bytes.size() || count < 1 ||
        count > (int64_t)bytes.size())
        return false;
    lay.dir_offset = (size_t)dir;
    lay.records.clear();
    size_t at = lay.dir_offset;
    for (int64_t i = 0; i < count; i++) {
        if (at + lay.record_size > bytes.size())
            return false;
        size_t end = at + lay.record_size + (size_t)Tool_GetShort(bytes, at + 12);
        if (end > bytes.size())
            return false;
        lay.records.push_back(at);
        at = end;
    }
    return at == bytes.size();
}

// Version 2 says so in entry 0's compressed size; version 1 reads its one stream up to the
// directory, so the stream's second half is removed and the directory moves up.
static void Dzip_CutStream(bytes_t &bytes, const dzip_layout_t &lay) {
    size_t entry0 = lay.records.front();
    if (lay.major == 2) {
        Tool_SetLong(bytes, entry0 + 4, Tool_GetLong(bytes, entry0 + 4) / 2);
        return;
    }
    size_t cut = TOOL_DZIP_HEADER + (lay.dir_offset - TOOL_DZIP_HEADER) / 2;
    bytes.erase(bytes.begin() + (long)cut, bytes.begin() + (long)lay.dir_offset);
    Tool_SetLong(bytes, 4, (int64_t)cut);
}

//==== Writing ==================================================================================

bool Dzip_Write(const dzip_archive_t &archive, bytes_t &out, std::string &error) {
    error = Dzip_CheckArchive(archive);
    if (!error.empty())
        return false;

    out.clear();
    out.insert(out.end(), {DZIP_MAGIC_D, DZIP_MAGIC_Z, (uint8_t)archive.major,
                           (uint8_t)archive.minor});
    Tool_PutLong(out, 0);                    // directory offset, set below
    Tool_PutLong(out, (int64_t)archive.entries.size());

    std::vector<int64_t> offsets, compressed;
    bytes_t stream;
    if (archive.major == 1) {
        bytes_t all;
        for (const dzip_entry_t &e : archive.entries) {
            offsets.push_back(TOOL_DZIP_HEADER + (int64_t)all.size());
            compressed.push_back(0);
            Tool_PutBytes(all, e.data);
        }
        if (!Dzip_Deflate(all, archive.level, stream, error))
            return false;
        Tool_PutBytes(out, stream);
    } else {
        for (const dzip_entry_t &e : archive.entries) {
            if (!Dzip_Deflate(e.data, archive.level, stream, error))
                return false;
            offsets.push_back((int64_t)out.size());
            compressed.push_back((int64_t)stream.size());
            Tool_PutBytes(out, stream);
        }
    }
    Tool_SetLong(out, 4, (int64_t)out.size());
    for (size_t i = 0; i < archive.entries.size(); i++)
        Dzip_PutRecord(out, archive.entries[i], archive.major, offsets[i], compressed[i]);
    return true;
}

bool Dzip_CompactDemo(const bytes_t &demo, bytes_t &compact, std::string &error) {
    const uint8_t *feed = (const uint8_t *)memchr(demo.data(), '\n', demo.size());
    if (!feed) {
        error = "the demo has no line feed after its CD track";
        return false;
    }
    size_t at = (size_t)(feed - demo.data()) + 1;
    compact.assign(demo.begin(), demo.begin() + (long)at);
    // The reader decodes a block from the start of its work buffer, and the first block
    // shares that buffer with the line.
    size_t room = TOOL_DZIP_BUFFER - at;
    if (room <= DZIP_RAW_HEADER) {
        error = "the demo's first line leaves no room for a block";
        return false;
    }
    while (at < demo.size()) {
        size_t length = demo.size() - at;
        if (length >= 16) {
            int64_t message = (uint32_t)Tool_GetLong(demo, at);
            if (message + 16 <= (int64_t)length)
                length = 16 + (size_t)message;
        }
        Dzip_PutRawBlocks(compact, &demo[at], length, room);
        at += length;
    }
    return true;
}

bool Dzip_DemoEntry(const std::string &name, const bytes_t &demo, dzip_entry_t &entry,
                    std::string &error) {
    entry = dzip_entry_t();
    entry.name = name;
    entry.type = TOOL_DZIP_DEMO;
    if (!Dzip_CompactDemo(demo, entry.data, error))
        return false;
    entry.crc = (int64_t)crc32(crc32(0, Z_NULL, 0), demo.data(), (uInt)demo.size());
    return true;
}

//==== Broken variants ==========================================================================

bool Dzip_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, DZIP_BREAK_COUNT, error))
        return false;
    dzip_layout_t lay;
    if (!Dzip_Walk(bytes, lay)) {
        error = "not an archive of Dzip_Write";
        return false;
    }
    bool v2_only = kind == DZIP_BREAK_DATA_PAST_END || kind == DZIP_BREAK_CSIZE_PAST_END;
    if (v2_only && lay.major != 2) {
        error = "applies to version 2 only";
        return false;
    }
    size_t entry0 = lay.records.front(), last = lay.records.back();
    size_t stream0 = lay.major == 1 ? TOOL_DZIP_HEADER : (size_t)Tool_GetLong(bytes, entry0);
    size_t size_word = lay.major == 1 ? 4 : 28;
    size_t name0 = entry0 + lay.record_size;
    int name_length = Tool_GetShort(bytes, entry0 + 12);
    if ((kind == DZIP_BREAK_STREAM_HEADER && stream0 + 2 > lay.dir_offset) ||
        (kind == DZIP_BREAK_NAME_UNTERMINATED && name_length < 1)) {
        error = "the part to damage is missing";
        return false;
    }

    switch ((dzip_break_t)kind) {
    case DZIP_BREAK_SHORT_HEADER:
        bytes.resize(TOOL_DZIP_HEADER - 1);
        break;
    case DZIP_BREAK_MAGIC_SWAPPED:
        bytes[0] = DZIP_MAGIC_Z;
        bytes[1] = DZIP_MAGIC_D;
        break;
    case DZIP_BREAK_VERSION:
        bytes[2] = 3;
        break;
    case DZIP_BREAK_DIR_PAST_END:
        Tool_SetLong(bytes, 4, (int64_t)bytes.size());
        break;
    case DZIP_BREAK_DIR_NEGATIVE:
        Tool_SetLong(bytes, 4, -1);
        break;
    case DZIP_BREAK_COUNT_PAST_END:
        Tool_SetLong(bytes, 8, (int64_t)lay.records.size() + 1);
        break;
    case DZIP_BREAK_COUNT_NEGATIVE:
        Tool_SetLong(bytes, 8, -1);
        break;
    case DZIP_BREAK_COUNT_ZERO:
        Tool_SetLong(bytes, 8, 0);
        break;
    case DZIP_BREAK_NAME_PAST_END:
        Tool_SetShort(bytes, entry0 + 12, 65535);
        break;
    case DZIP_BREAK_NAME_EMPTY:
        Tool_SetShort(bytes, entry0 + 12, 0);
        break;
    case DZIP_BREAK_NAME_UNTERMINATED:
        bytes[name0 + (size_t)name_length - 1] = 'x';
        break;
    case DZIP_BREAK_TYPE:
        Tool_SetLong(bytes, entry0 + 20, 7);
        break;
    case DZIP_BREAK_TYPE_NEGATIVE:
        Tool_SetLong(bytes, entry0 + 20, -1);
        break;
    case DZIP_BREAK_DATA_PAST_END:
        Tool_SetLong(bytes, entry0, (int64_t)bytes.size());
        break;
    case DZIP_BREAK_CSIZE_PAST_END:
        Tool_SetLong(bytes, entry0 + 4, (int64_t)(bytes.size() - stream0) + 1);
        break;
    case DZIP_BREAK_SIZE_OVER:
        Tool_SetLong(bytes, last + size_word, Tool_GetLong(bytes, last + size_word) + 1);
        break;
    case DZIP_BREAK_SIZE_NEGATIVE:
        Tool_SetLong(bytes, last + size_word, -1);
        break;
    case DZIP_BREAK_STREAM_HEADER:
        bytes[stream0 + 1] ^= 1;            // (CMF x 256 + FLG) is no longer a multiple of 31
        break;
    case DZIP_BREAK_STREAM_CUT:
        Dzip_CutStream(bytes, lay);
        break;
    case DZIP_BREAK_TRUNCATE:
        bytes.pop_back();
        break;
    case DZIP_BREAK_COUNT:
        break;
    }
    return true;
}
