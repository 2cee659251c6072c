// dz_write.cpp: writes and deliberately breaks Dzip archives, and packs demos into their
// compact form: raw blocks only, or compact blocks with the message encodings. The layout is
// our own choice within the format: header, data in entry order, directory last.
// Sections: limits, state, static helpers, writing, the compact encoding, broken variants.

#include "tools/dz_write.h"

#include <zlib.h>

#include <algorithm>
#include <array>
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
    // The fixed part of a directory record; the name and its terminator follow it, so whole
    // records differ in length.
    size_t              record_size;
    size_t              dir_offset;
    std::vector<size_t> records;     // offset of each directory record
} dzip_layout_t;

//==== State ====================================================================================

const char *const dzip_break_names[DZIP_BREAK_COUNT] = {
    "short-header", "magic-swapped", "version", "dir-past-end", "dir-negative",
    "dir-in-header", "count-past-end", "count-negative", "count-zero", "name-past-end",
    "name-empty", "name-unterminated", "type", "type-negative", "data-past-end",
    "csize-past-end", "size-over", "size-negative", "stream-header", "stream-cut", "truncate",
};

//==== Static helpers ===========================================================================

// One complete zlib stream of in.
static bool Dzip_Deflate(const bytes_t &in, int level, bytes_t &out, std::string &error) {
    z_stream z;
    // Zeroed allocator fields make zlib use its own malloc and free.
    memset(&z, 0, sizeof(z));
    if (deflateInit(&z, level) != Z_OK) {
        error = "deflateInit failed at level " + std::to_string(level);
        return false;
    }
    // deflateBound gives the worst case for this input, so one deflate call with Z_FINISH can
    // complete the stream without a loop.
    out.resize(deflateBound(&z, (uLong)in.size()));
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int result = deflate(&z, Z_FINISH);
    // Trims the worst-case buffer to the bytes really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    // Z_OK would mean that the stream was not finished, so only Z_STREAM_END counts as success.
    if (result != Z_STREAM_END) {
        error = "deflate failed (" + std::to_string(result) + ")";
        return false;
    }
    return true;
}

// A crc of 0 or more set in the entry wins over the computed one. Dzip_DemoEntry needs this: its
// data is the compact form, while its CRC is that of the original demo. The 64-bit type holds
// every 32-bit CRC and still leaves negative values to mean "compute it".
static int64_t Dzip_Crc(const dzip_entry_t &e) {
    if (e.crc >= 0)
        return e.crc;
    return (int64_t)crc32(crc32(0, Z_NULL, 0), e.data.data(), (uInt)e.data.size());
}

// Returns the complaint, or an empty string when the archive can be written. It runs before any
// output, so the 32-bit offsets and sizes and the 16-bit name lengths written later are known to
// fit.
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
        // The longer version 2 record is counted for both versions, which can only overstate a
        // version 1 archive.
        size += (int64_t)e.data.size() + TOOL_DZIP_RECORD_V2 + (int64_t)e.name.size() + 1;
    }
    // Stored data grows a little: 5 bytes per 64 KB block and the stream's 6.
    if (size + size / 8192 + 64 * (int64_t)a.entries.size() > INT32_MAX)
        return "archive past 2 GB";
    return "";
}

// Appends one directory record. Other functions address its fields by offset: data offset at 0,
// size at 4, CRC at 8, name length at 12, pack at 14, type at 20 and, in version 2 only, time at
// 24 and full size at 28. A change of order here must be followed in Dzip_Walk, Dzip_CutStream and
// Dzip_Break.
static void Dzip_PutRecord(bytes_t &out, const dzip_entry_t &e, int major, int64_t offset,
                           int64_t compressed) {
    Tool_PutLong(out, offset);
    // This word changes meaning with the version: the full size in version 1, the compressed size
    // in version 2, which puts the full size at the record's end.
    Tool_PutLong(out, major == 1 ? (int64_t)e.data.size() : compressed);
    Tool_PutLong(out, Dzip_Crc(e));
    // The terminator is counted, so "abc" is stored with length 4.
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

// Splits data into raw blocks that fit the reader's buffer, header included. room must be more
// than DZIP_RAW_HEADER on entry: at exactly 5 no block could carry a byte and the loop would not
// end, and below that the unsigned subtraction would wrap. Dzip_StartCompact checks this for the
// first block. No data gives no block and leaves room as it is.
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
    // The offset is read as unsigned, so a negative one becomes huge and fails the range test; the
    // count stays signed and fails as less than 1.
    int64_t dir = (uint32_t)Tool_GetLong(bytes, 4), count = Tool_GetLong(bytes, 8);
    // An archive without entries is refused too, since Dzip_Break and Dzip_CutStream take the
    // first record without asking. No record is shorter than a byte, so a count above the file
    // size cannot be right.
    if (dir < TOOL_DZIP_HEADER || dir > (int64_t)bytes.size() || count < 1 ||
        count > (int64_t)bytes.size())
        return false;
    lay.dir_offset = (size_t)dir;
    lay.records.clear();
    size_t at = lay.dir_offset;
    for (int64_t i = 0; i < count; i++) {
        if (at + lay.record_size > bytes.size())
            return false;
        // The name length sits at offset 12 and already includes the terminator.
        size_t end = at + lay.record_size + (size_t)Tool_GetShort(bytes, at + 12);
        if (end > bytes.size())
            return false;
        lay.records.push_back(at);
        at = end;
    }
    // The directory must end exactly where the file does; stray bytes after it mean a different
    // layout.
    return at == bytes.size();
}

// Version 2 says so in entry 0's compressed size; version 1 reads its one stream up to the
// directory, so the stream's second half is removed and the directory moves up.
static void Dzip_CutStream(bytes_t &bytes, const dzip_layout_t &lay) {
    size_t entry0 = lay.records.front();
    if (lay.major == 2) {
        // Only the number is halved; the stream's bytes stay in the file.
        Tool_SetLong(bytes, entry0 + 4, Tool_GetLong(bytes, entry0 + 4) / 2);
        return;
    }
    // With the directory at 112 and the 12-byte header, the cut falls at 12 + 100 / 2 = 62 and 50
    // stream bytes go.
    size_t cut = TOOL_DZIP_HEADER + (lay.dir_offset - TOOL_DZIP_HEADER) / 2;
    bytes.erase(bytes.begin() + (long)cut, bytes.begin() + (long)lay.dir_offset);
    // The directory now starts at the cut, so the header has to follow or the reader would look
    // for it 50 bytes too late in that example.
    Tool_SetLong(bytes, 4, (int64_t)cut);
}

//==== Writing ==================================================================================

bool Dzip_Write(const dzip_archive_t &archive, bytes_t &out, std::string &error) {
    // error serves as the result of the check, so a successful call leaves it empty.
    error = Dzip_CheckArchive(archive);
    if (!error.empty())
        return false;

    // From here on out is being rebuilt; if a deflate fails, it is left holding only a part of the
    // archive.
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
            // Version 1 packs all entries into one stream, so an offset counts unpacked bytes,
            // with the header's 12 added. Entries of 100 and 50 bytes get the offsets 12 and 112,
            // wherever the compressed data ends.
            offsets.push_back(TOOL_DZIP_HEADER + (int64_t)all.size());
            // Keeps the two lists the same length; Dzip_PutRecord does not use this value for
            // version 1.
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
            // In version 2 each entry has its own stream, and its offset is a true file position,
            // taken before the stream is appended.
            offsets.push_back((int64_t)out.size());
            compressed.push_back((int64_t)stream.size());
            Tool_PutBytes(out, stream);
        }
    }
    // All data is written and no record yet, so the present size is where the directory begins.
    Tool_SetLong(out, 4, (int64_t)out.size());
    for (size_t i = 0; i < archive.entries.size(); i++)
        Dzip_PutRecord(out, archive.entries[i], archive.major, offsets[i], compressed[i]);
    return true;
}

// Both compact forms open with the demo's first line (its CD track) as it stands: compact gets
// the line, *at the offset after it and *room what the first block may take. The reader
// decodes a block from the start of its work buffer, and the first block shares that buffer
// with the line.
static bool Dzip_StartCompact(const bytes_t &demo, bytes_t &compact, size_t *at, size_t *room,
                              std::string &error) {
    // The line must be found first because everything after it is treated as records.
    const uint8_t *feed = (const uint8_t *)memchr(demo.data(), '\n', demo.size());
    if (!feed) {
        error = "the demo has no line feed after its CD track";
        return false;
    }
    *at = (size_t)(feed - demo.data()) + 1;
    compact.assign(demo.begin(), demo.begin() + (long)*at);
    *room = TOOL_DZIP_BUFFER - *at;
    // A raw block needs its 5-byte header and at least one byte of data. The subtraction above
    // cannot wrap unnoticed only while lines are shorter than the buffer, so keep the two in step
    // when changing either limit.
    if (*room <= DZIP_RAW_HEADER) {
        error = "the demo's first line leaves no room for a block";
        return false;
    }
    return true;
}

// Wraps each record, header and message together, in raw blocks of its own. Whatever follows the
// last whole record goes raw as well, so no byte of the demo is dropped. The length taken is at
// least 1 on every pass, so the loop ends.
bool Dzip_CompactDemo(const bytes_t &demo, bytes_t &compact, std::string &error) {
    size_t at, room;
    if (!Dzip_StartCompact(demo, compact, &at, &room, error))
        return false;
    while (at < demo.size()) {
        size_t length = demo.size() - at;
        if (length >= 16) {
            // Read as unsigned, a length of -1 becomes 4294967295 and fails the next test, and the
            // rest of the demo is then taken as one piece.
            int64_t message = (uint32_t)Tool_GetLong(demo, at);
            // A 1-byte message gives a piece of 17 bytes.
            if (message + 16 <= (int64_t)length)
                length = 16 + (size_t)message;
        }
        Dzip_PutRawBlocks(compact, &demo[at], length, room);
        at += length;
    }
    return true;
}

bool Dzip_DemoEntry(const std::string &name, const bytes_t &demo, dzip_entry_t &entry,
                    std::string &error, bool messages) {
    // Clears whatever the caller's entry held before; on failure it stays with the name and type
    // set and the data incomplete.
    entry = dzip_entry_t();
    entry.name = name;
    entry.type = TOOL_DZIP_DEMO;
    bool ok = messages ? Dzip_CompactDemoMessages(demo, entry.data, nullptr, error)
                       : Dzip_CompactDemo(demo, entry.data, error);
    if (!ok)
        return false;
    // Taken over the demo as given, not over entry.data; Dzip_Crc passes it on because it is not
    // negative.
    entry.crc = (int64_t)crc32(crc32(0, Z_NULL, 0), demo.data(), (uInt)demo.size());
    return true;
}

//==== The compact encoding =====================================================================
// Mirrors the reader's decoder: what it keeps across blocks is kept here the same way, and a
// record is encoded on a copy of that state, kept only when the whole record went compact.

#define DZIP_MAX_ENT         1024
// This height has two uses: the starting reference, and the value of a client data that does not
// send the field.
#define DZIP_VIEW_HEIGHT     22
#define DZIP_START_ITEMS     16385
#define DZIP_PROTOCOL_15     15
#define DZIP_RECORD_HEADER   16
// Leaves out 0x0100 and 0x8000; a client data with either goes raw.
#define DZIP_CD_KNOWN_BITS   0x7EFF     // protocol-15 client-data bits the decoder rebuilds

// One client data in full, absent fields filled with their defaults. It is both the newly read
// state and the reference that the next one is compared with. onground, inwater and noitems hold 0
// or 1.
typedef struct {
    int8_t  view_height, idealpitch, punch[3], velocity[3];
    int32_t items;
    uint8_t onground, inwater, noitems, weapon_frame, armor, weapon;
    int32_t health;
    uint8_t ammo, shells, nails, rockets, cells, active_weapon;
    // Which fields were sent although they held their default, in the bit layout of
    // Dzip_NeededForced. It carries over from one client data to the next, since only changes are
    // written.
    int32_t forced;
} dzip_clientdata_t;

typedef struct {
    // Angles and time are kept as raw 32-bit words. Differences are taken as unsigned integers and
    // wrap, so adding them back restores the exact bits, which float arithmetic would not promise.
    uint32_t                        angles[3];
    uint32_t                        time;
    dzip_clientdata_t               reference;
    // The entity number of the latest baseline; the next is stored as a step from it.
    int                             baseline_counter;
    std::vector<std::array<int, 3>> baseline_origin;   // per entity
    // Runs behind baseline_origin: Dzip_EncodeRecord copies the baselines over only once the
    // record that set them is complete.
    std::vector<std::array<int, 3>> current_origin;    // what the decoder adds to a sound
    // Whether the record now being encoded has set a baseline; cleared for each record.
    bool                            baseline_set;
    bool                            protocol_15;       // no other protocol's server info seen
} dzip_encoder_t;

// One record's messages, read with every length checked.
typedef struct {
    // Not owned; the message must outlive the cursor.
    const bytes_t *m;
    size_t         pos;
} dzip_cursor_t;

// Bytes copied as they are (code included) for codes 0 to 37; 0 has no compact form, -1 is
// the code and a string, -2 has an encoding of its own.
static const int dzip_copy_lengths[38] = {
    0, 1, 1, 6, 5, 3, -2, -2, -1, -1, 4, -2, -2, -2, 4, -2, 3, 3, 12, 9, 14, 1, -2, -2,
    2, 2, -1, 1, 1, 10, 1, -1, 3, 1, -1, -2, -1, -1,
};
// Indexed by the type byte after code 23; lengths include both the code and the type. Type 17 also
// carries a string, so Dzip_EncodeMessage measures it by itself.
static const int dzip_tent_lengths[18] = {8, 8, 8, 8, 8, 16, 16, 8, 8, 16, 8, 8, 10, 16, 8, 8,
                                          14, 17};

static bool Dzip_Has(const dzip_cursor_t &c, size_t n) {
    return c.pos + n <= c.m->size();
}

// This and the next two readers check nothing: the caller must have asked Dzip_Has for all the
// bytes first.
static int Dzip_Byte(dzip_cursor_t &c) {
    return (*c.m)[c.pos++];
}

// Gives 0 to 65535; callers that need a signed value cast it to int16_t.
static int Dzip_Short(dzip_cursor_t &c) {
    int v = Tool_GetShort(*c.m, c.pos);
    c.pos += 2;
    return v;
}

static uint32_t Dzip_Long(dzip_cursor_t &c) {
    uint32_t v = (uint32_t)Tool_GetLong(*c.m, c.pos);
    c.pos += 4;
    return v;
}

// When too few bytes are left, neither the cursor nor out is changed.
static bool Dzip_CopyBytes(dzip_cursor_t &c, size_t n, bytes_t &out) {
    if (!Dzip_Has(c, n))
        return false;
    out.insert(out.end(), c.m->begin() + (long)c.pos, c.m->begin() + (long)(c.pos + n));
    c.pos += n;
    return true;
}

// Copies up to and including the terminator; a string that runs to the message's end without one
// is refused. empty tells whether there was nothing but the terminator, which is how
// Dzip_EncodeServerInfo finds the end of its lists.
static bool Dzip_CopyString(dzip_cursor_t &c, bytes_t &out, bool *empty = nullptr) {
    size_t end = c.pos;
    while (end < c.m->size() && (*c.m)[end] != 0)
        end++;
    if (end >= c.m->size())
        return false;
    if (empty)
        *empty = end == c.pos;
    return Dzip_CopyBytes(c, end - c.pos + 1, out);
}

// The starting state must equal the decoder's, because the first angles, time and client data are
// already written as differences from it.
static void Dzip_InitEncoder(dzip_encoder_t &e) {
    memset(e.angles, 0, sizeof(e.angles));
    e.time = 0;
    e.reference = dzip_clientdata_t();
    e.reference.view_height = DZIP_VIEW_HEIGHT;
    e.reference.items = DZIP_START_ITEMS;
    e.baseline_counter = 0;
    e.baseline_origin.assign(DZIP_MAX_ENT, {0, 0, 0});
    e.current_origin.assign(DZIP_MAX_ENT, {0, 0, 0});
    e.baseline_set = false;
    // What comes before the first server info (a print, a command) reads alike in every
    // protocol.
    e.protocol_15 = true;
}

static bool Dzip_EncodeServerInfo(dzip_cursor_t &c, dzip_encoder_t &e, bytes_t &out) {
    if (!Dzip_Has(c, 7))
        return false;
    // Set before the tests that can fail, so that Dzip_EncodeRecord can tell another protocol from
    // a message that is merely cut short.
    e.protocol_15 = Tool_GetLong(*c.m, c.pos + 1) == DZIP_PROTOCOL_15;
    if (!e.protocol_15 || !Dzip_CopyBytes(c, 7, out) || !Dzip_CopyString(c, out))
        return false;
    // Two lists of strings, each closed by an empty string that is copied too. An empty list is
    // just that one terminator.
    for (int list = 0; list < 2; list++) {
        bool empty = false;
        do {
            if (!Dzip_CopyString(c, out, &empty))
                return false;
        } while (!empty);
    }
    // The first baseline after a server info is again counted from entity 0.
    e.baseline_counter = 0;
    return true;
}

static bool Dzip_EncodeBaseline(dzip_cursor_t &c, dzip_encoder_t &e, bytes_t &out) {
    // Code 1, entity 2, four field bytes, then three pairs of a 2-byte origin and a 1-byte angle:
    // 16 in all.
    if (!Dzip_Has(c, 16))
        return false;
    c.pos++;
    int entity = Dzip_Short(c);
    int fields[4], origin[3], angles[3];
    for (int &f : fields)
        f = Dzip_Byte(c);
    for (int i = 0; i < 3; i++) {
        origin[i] = (int16_t)Dzip_Short(c);
        angles[i] = Dzip_Byte(c);
    }
    // Keeps the entity within the origin table and its step within ten bits.
    if (entity >= DZIP_MAX_ENT)
        return false;
    // The low ten bits hold the step from the previous entity, modulo 1024: from 3 to 5 it is 2,
    // from 5 back to 3 it is 1022. The six bits above say which of the other values are not zero
    // and so follow.
    int v = (entity - e.baseline_counter + DZIP_MAX_ENT) % DZIP_MAX_ENT;
    v |= fields[1] ? 0x400 : 0;
    v |= fields[2] ? 0x800 : 0;
    v |= fields[3] ? 0x1000 : 0;
    v |= (origin[0] || origin[1] || origin[2]) ? 0x2000 : 0;
    v |= angles[1] ? 0x4000 : 0;
    v |= (angles[0] || angles[2]) ? 0x8000 : 0;
    Tool_PutByte(out, 22);
    Tool_PutShort(out, v);
    Tool_PutByte(out, fields[0]);
    for (int i = 1; i < 4; i++) {
        // 0x200 << i gives 0x400, 0x800 and 0x1000 for fields 1 to 3, the bits set above.
        // fields[0] has no bit and is always written.
        if (v & (0x200 << i))
            Tool_PutByte(out, fields[i]);
    }
    for (int i = 0; (v & 0x2000) && i < 3; i++)
        Tool_PutShort(out, origin[i]);
    if (v & 0x4000)
        Tool_PutByte(out, angles[1]);
    if (v & 0x8000) {
        Tool_PutByte(out, angles[0]);
        Tool_PutByte(out, angles[2]);
    }
    e.baseline_counter = entity;
    // Kept apart from current_origin, so a sound later in the same record still uses the older
    // origin.
    e.baseline_origin[(size_t)entity] = {origin[0], origin[1], origin[2]};
    e.baseline_set = true;
    return true;
}

static bool Dzip_EncodeSound(dzip_cursor_t &c, dzip_encoder_t &e, bytes_t &out) {
    if (!Dzip_Has(c, 2))
        return false;
    c.pos++;
    int mask = Dzip_Byte(c);
    // Mask bits 1 and 2 each announce one extra byte; other mask bits make the record go raw.
    size_t extra = (size_t)((mask & 1) + ((mask >> 1) & 1));
    // After the extras come 2 bytes of channel and entity, 1 sound byte and three 2-byte
    // coordinates, 9 in all.
    if ((mask & ~3) || !Dzip_Has(c, extra + 9))
        return false;
    // The mask travels inside the code, so the block codes for sounds are 0x38 to 0x3B.
    Tool_PutByte(out, 0x38 | mask);
    Dzip_CopyBytes(c, extra, out);
    int channel = Dzip_Short(c);
    int entity = channel >> 3;
    // Bytes are already in out here, which does no harm: a failed message makes
    // Dzip_EncodeRecord's caller drop the whole block.
    if (entity >= DZIP_MAX_ENT)
        return false;
    // The entity bits stay and the low three are mirrored: 0 becomes 2, 1 stays 1, 2 becomes 0, 3
    // becomes 7. The same step undoes itself.
    Tool_PutShort(out, (channel & ~7) | ((2 - (channel & 7)) & 7));
    Tool_PutByte(out, Dzip_Byte(c));
    for (int i = 0; i < 3; i++)
        Tool_PutShort(out, Dzip_Short(c) - e.current_origin[(size_t)entity][(size_t)i]);
    return true;
}

static bool Dzip_EncodeTime(dzip_cursor_t &c, dzip_encoder_t &e, bytes_t &out) {
    if (!Dzip_Has(c, 5))
        return false;
    c.pos++;
    // Raw words again: from 1000 to 1300 the difference is 300 and takes the short form. A word
    // lower than the last wraps to a large number and normally takes the long one.
    uint32_t time = Dzip_Long(c), delta = time - e.time;
    if (delta <= 0xFFFF) {
        Tool_PutByte(out, 7);
        Tool_PutShort(out, (int)delta);
    } else {
        Tool_PutByte(out, 35);
        Tool_PutLong(out, delta);
    }
    e.time = time;
    return true;
}

// Reads a protocol-15 client data into n; false for bits the decoder does not rebuild.
static bool Dzip_ReadClientData(dzip_cursor_t &c, dzip_clientdata_t &n, int &bits) {
    if (!Dzip_Has(c, 3))
        return false;
    c.pos++;
    bits = Dzip_Short(c);
    if (bits & ~DZIP_CD_KNOWN_BITS)
        return false;
    // Always present: items 4, health 2 and six closing bytes. Each bit listed below adds one
    // byte; 0x200, 0x400 and 0x800 are flags without data and are left out.
    size_t need = 4 + 2 + 6;
    for (int bit : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1000, 0x2000, 0x4000})
        need += (bits & bit) ? 1 : 0;
    if (!Dzip_Has(c, need))
        return false;
    n = dzip_clientdata_t();
    n.view_height = (bits & 0x01) ? (int8_t)Dzip_Byte(c) : DZIP_VIEW_HEIGHT;
    n.idealpitch = (bits & 0x02) ? (int8_t)Dzip_Byte(c) : 0;
    // Punch and velocity alternate axis by axis in the message, so they have to be read in one
    // loop.
    for (int i = 0; i < 3; i++) {
        n.punch[i] = (bits & (0x04 << i)) ? (int8_t)Dzip_Byte(c) : 0;
        n.velocity[i] = (bits & (0x20 << i)) ? (int8_t)Dzip_Byte(c) : 0;
    }
    n.items = (int32_t)Dzip_Long(c);
    n.weapon_frame = (bits & 0x1000) ? (uint8_t)Dzip_Byte(c) : 0;
    n.armor = (bits & 0x2000) ? (uint8_t)Dzip_Byte(c) : 0;
    n.weapon = (bits & 0x4000) ? (uint8_t)Dzip_Byte(c) : 0;
    n.health = (int16_t)Dzip_Short(c);
    uint8_t *tail[6] = {&n.ammo, &n.shells, &n.nails, &n.rockets, &n.cells, &n.active_weapon};
    for (uint8_t *t : tail)
        *t = (uint8_t)Dzip_Byte(c);
    n.onground = (bits & 0x400) != 0;
    n.inwater = (bits & 0x800) != 0;
    // Stored inverted, so that the common case of the bit being set is 0. The items word is read
    // either way.
    n.noitems = !(bits & 0x200);
    return true;
}

// A field sent with the value the decoder leaves out needs its forced bit.
static int Dzip_NeededForced(const dzip_clientdata_t &n, int bits) {
    int f = 0;
    f |= ((bits & 0x01) && n.view_height == DZIP_VIEW_HEIGHT) ? 0x800 : 0;
    f |= ((bits & 0x02) && n.idealpitch == 0) ? 0x1000 : 0;
    for (int i = 0; i < 3; i++) {
        f |= ((bits & (0x04 << i)) && n.punch[i] == 0) ? 0x100 << i : 0;
        f |= ((bits & (0x20 << i)) && n.velocity[i] == 0) ? 0x01 << i : 0;
    }
    f |= ((bits & 0x1000) && n.weapon_frame == 0) ? 0x2000 : 0;
    f |= ((bits & 0x2000) && n.armor == 0) ? 0x4000 : 0;
    f |= ((bits & 0x4000) && n.weapon == 0) ? 0x8000 : 0;
    return f;
}

// Writes a mask of the fields that differ from the reference, then their data, then changes to the
// forced bits, and makes the new state the reference.
static bool Dzip_EncodeClientData(dzip_cursor_t &c, dzip_encoder_t &e, bytes_t &out) {
    dzip_clientdata_t n;
    int               bits;
    if (!Dzip_ReadClientData(c, n, bits))
        return false;
    const dzip_clientdata_t &r = e.reference;
    // Byte fields in the decoder's order: mask bit, new value, reference value.
    struct byte_field_t {
        uint32_t bit;
        int      now, ref;
    };
    // Only the low 16 bits matter, as the message carries no more: from 100 to 75 gives -25.
    int16_t health_delta = (int16_t)(n.health - r.health);
    // The order of this table is the order of the data bytes, so entries must not be moved. Bits
    // 0x8000 and 0x800000 stay free because the mask bytes use those places to say that another
    // byte follows.
    const byte_field_t fields[] = {
        {0x01, n.velocity[2], r.velocity[2]}, {0x02, n.velocity[0], r.velocity[0]},
        {0x04, n.velocity[1], r.velocity[1]}, {0x100, n.weapon_frame, r.weapon_frame},
        {0x200, n.onground, r.onground},      {0x400, n.punch[0], r.punch[0]},
        {0x800, n.ammo, r.ammo},              {0x1000, n.health & 0xFFFF, r.health & 0xFFFF},
        {0x2000, n.items, r.items},           {0x4000, n.armor, r.armor},
        {0x10000, n.idealpitch, r.idealpitch}, {0x20000, n.shells, r.shells},
        {0x40000, n.nails, r.nails},          {0x80000, n.rockets, r.rockets},
        {0x100000, n.weapon, r.weapon},       {0x200000, n.active_weapon, r.active_weapon},
        {0x400000, n.inwater, r.inwater},     {0x1000000, n.view_height, r.view_height},
        {0x2000000, n.cells, r.cells},        {0x4000000, n.punch[1], r.punch[1]},
        {0x8000000, n.punch[2], r.punch[2]},  {0x10000000, n.noitems, r.noitems},
    };
    uint32_t mask = 0;
    bytes_t  data;
    for (const byte_field_t &f : fields) {
        if (f.now == f.ref)
            continue;
        mask |= f.bit;
        // Health goes as a 16-bit difference and items as an exclusive or. The three flags have no
        // data, since their mask bit alone says that they flipped. The rest take a one-byte
        // difference.
        if (f.bit == 0x1000)
            Tool_PutShort(data, health_delta);
        else if (f.bit == 0x2000)
            Tool_PutLong(data, (uint32_t)(f.now ^ f.ref));
        else if (f.bit != 0x200 && f.bit != 0x400000 && f.bit != 0x10000000)
            Tool_PutByte(data, f.now - f.ref);
    }
    // The mask takes 1 to 4 bytes. Velocity[2] and health changed give 0x1001, written as 0x49
    // 0x10. Idealpitch alone gives 0x10000, written as 0x48 0x80 0x01. With nothing changed, a
    // single 0x40 still stands for the message.
    Tool_PutByte(out, 0x40 | (mask & 7) | (mask > 0xFF ? 0x08 : 0));
    if (mask > 0xFF)
        Tool_PutByte(out, ((mask >> 8) & 0x7F) | (mask > 0xFFFF ? 0x80 : 0));
    if (mask > 0xFFFF)
        Tool_PutByte(out, ((mask >> 16) & 0x7F) | (mask > 0xFFFFFF ? 0x80 : 0));
    if (mask > 0xFFFFFF)
        Tool_PutByte(out, (int)(mask >> 24));
    Tool_PutBytes(out, data);
    // Only bits that changed since the last client data are sent. A toggle of 0x0801 becomes 0x59
    // 0x08; no change writes nothing.
    int forced = Dzip_NeededForced(n, bits), toggle = forced ^ r.forced;
    if (toggle) {
        Tool_PutByte(out, 0x50 | (toggle & 7) | ((toggle & 0xFF00) ? 0x08 : 0));
        if (toggle & 0xFF00)
            Tool_PutByte(out, toggle >> 8);
    }
    // Built from reference plus difference, not from the value read, so that it stays in step with
    // a decoder that adds the same difference.
    n.health = r.health + health_delta;
    // Dzip_ReadClientData leaves this at 0, so it must be set before n becomes the reference.
    n.forced = forced;
    e.reference = n;
    return true;
}

// Fast updates are copied; their length follows from their bits as the decoder counts it.
static bool Dzip_EncodeUpdate(dzip_cursor_t &c, bytes_t &out) {
    int bits = (*c.m)[c.pos];
    if (bits == 0xFF)
        return false;
    if ((bits & 1) && !Dzip_Has(c, 2))
        return false;
    // With bit 1 set a second byte supplies bits 0x0100 to 0x8000.
    if (bits & 1)
        bits |= (*c.m)[c.pos + 1] << 8;
    if (bits & 0x8000)
        return false;
    // The bit bytes, then the entity number in two bytes with 0x4000 or else one. A first byte of
    // 0x82 means one 2-byte field and a length of 1 + 0 + 1 + 2 = 4.
    size_t length = 1 + (size_t)(bits & 1) + ((bits & 0x4000) ? 2 : 1);
    for (int bit : {0x0400, 0x0040, 0x0800, 0x1000, 0x2000, 0x0100, 0x0010, 0x0200})
        length += (bits & bit) ? 1 : 0;
    for (int bit : {0x0002, 0x0004, 0x0008})
        length += (bits & bit) ? 2 : 0;
    return Dzip_CopyBytes(c, length, out);
}

static bool Dzip_EncodeMessage(dzip_cursor_t &c, dzip_encoder_t &e, bytes_t &out) {
    int code = (*c.m)[c.pos];
    // Tried before the protocol test, because only a server info can turn protocol_15 on again
    // after a game of another protocol.
    if (code == 11)
        return Dzip_EncodeServerInfo(c, e, out);
    if (!e.protocol_15)
        return false;
    if (code >= 0x80)
        return Dzip_EncodeUpdate(c, out);
    // Also keeps the index within the 38 entries of the copy table.
    if (code >= 38)
        return false;
    int length = dzip_copy_lengths[code];
    if (length > 0)
        return Dzip_CopyBytes(c, (size_t)length, out);
    if (length == -1)
        return Dzip_CopyBytes(c, 1, out) && Dzip_CopyString(c, out);
    switch (code) {
    case 6:
        return Dzip_EncodeSound(c, e, out);
    case 7:
        return Dzip_EncodeTime(c, e, out);
    case 12:
    case 13:
        // The code and one byte, then a string.
        return Dzip_CopyBytes(c, 2, out) && Dzip_CopyString(c, out);
    case 15:
        return Dzip_EncodeClientData(c, e, out);
    case 22:
        return Dzip_EncodeBaseline(c, e, out);
    case 23: {
        if (!Dzip_Has(c, 2) || (*c.m)[c.pos + 1] >= 18)
            return false;
        int type = (*c.m)[c.pos + 1];
        if (type != 17)
            return Dzip_CopyBytes(c, (size_t)dzip_tent_lengths[type], out);
        // Type 17: code and type, its string, then 14 bytes.
        return Dzip_CopyBytes(c, 2, out) && Dzip_CopyString(c, out) &&
               Dzip_CopyBytes(c, 14, out);
    }
    case 35:
        // svc_showlmp: code 35 means a time delta in a block, so it travels as 38.
        c.pos++;
        Tool_PutByte(out, 38);
        return Dzip_CopyString(c, out) && Dzip_CopyString(c, out) && Dzip_CopyBytes(c, 2, out);
    default:
        return false;
    }
}

// One record as a compact block; false (e untouched) when some message has no encoding or
// the block or its rebuilt record would not fit the reader's buffers.
static bool Dzip_EncodeRecord(const bytes_t &record, dzip_encoder_t &e, size_t room,
                              bytes_t &block) {
    if (record.size() > TOOL_DZIP_BUFFER)
        return false;
    // All messages work on this copy, so a failure halfway cannot leave e ahead of the decoder.
    // Anything added to the encoder's state has to be copied by this assignment as well.
    dzip_encoder_t next = e;
    bytes_t        message(record.begin() + DZIP_RECORD_HEADER, record.end());
    dzip_cursor_t  c = {&message, 0};
    block.clear();
    // The first byte is a mask of the angles that changed; its bits are filled in below as their
    // differences are appended.
    Tool_PutByte(block, 0);
    for (int i = 0; i < 3; i++) {
        // The angles stand at offsets 4, 8 and 12, after the length word.
        uint32_t angle = (uint32_t)Tool_GetLong(record, 4 + 4 * (size_t)i);
        uint32_t delta = angle - next.angles[i];
        if (!delta)
            continue;
        block[0] |= (uint8_t)(1 << i);
        Tool_PutLong(block, delta);
        next.angles[i] = angle;
    }
    next.baseline_set = false;
    while (c.pos < message.size()) {
        // A message code 0 is refused, because a 0 in this place closes the block.
        if (message[c.pos] != 0 && Dzip_EncodeMessage(c, next, block))
            continue;
        // A game of another protocol goes raw from its server info on.
        if (!next.protocol_15)
            e.protocol_15 = false;
        return false;
    }
    // Closes the messages. An empty message with unchanged angles makes a block of just two zero
    // bytes.
    Tool_PutByte(block, 0);
    if (block.size() > room)
        return false;
    // Only now do new baselines count for sounds, from the next record on.
    if (next.baseline_set)
        next.current_origin = next.baseline_origin;
    e = next;
    return true;
}

// Tries each whole record as a compact block and falls back to raw blocks, so both kinds may mix
// in one demo. A raw record leaves the encoder's differences where they were: the next compact
// record is still measured from the last compact one.
bool Dzip_CompactDemoMessages(const bytes_t &demo, bytes_t &compact, int *compact_records,
                              std::string &error) {
    size_t at, room;
    if (!Dzip_StartCompact(demo, compact, &at, &room, error))
        return false;
    dzip_encoder_t e;
    Dzip_InitEncoder(e);
    int     count = 0;
    bytes_t block;
    while (at < demo.size()) {
        size_t length = demo.size() - at;
        bool   whole = false;
        if (length >= DZIP_RECORD_HEADER) {
            int64_t message = (uint32_t)Tool_GetLong(demo, at);
            // Only a complete record can be encoded; a cut tail, or a length past the end, goes
            // raw to the end of the demo.
            whole = message + DZIP_RECORD_HEADER <= (int64_t)length;
            if (whole)
                length = DZIP_RECORD_HEADER + (size_t)message;
        }
        bytes_t record(demo.begin() + (long)at, demo.begin() + (long)(at + length));
        if (whole && Dzip_EncodeRecord(record, e, room, block)) {
            Tool_PutBytes(compact, block);
            // The first block is out, so the line no longer takes a share; Dzip_PutRawBlocks does
            // the same on its own.
            room = TOOL_DZIP_BUFFER;
            count++;
        } else {
            Dzip_PutRawBlocks(compact, record.data(), record.size(), room);
        }
        at += length;
    }
    if (compact_records)
        *compact_records = count;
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
    // Version 1 records have no compressed size, and their offsets count unpacked bytes, so these
    // two variants have nothing to act on there.
    bool v2_only = kind == DZIP_BREAK_DATA_PAST_END || kind == DZIP_BREAK_CSIZE_PAST_END;
    if (v2_only && lay.major != 2) {
        error = "applies to version 2 only";
        return false;
    }
    size_t entry0 = lay.records.front(), last = lay.records.back();
    // Version 1 has its single stream right after the header; version 2 gives entry 0's position
    // in its record.
    size_t stream0 = lay.major == 1 ? TOOL_DZIP_HEADER : (size_t)Tool_GetLong(bytes, entry0);
    // Where the full size stands in a directory record, as Dzip_PutRecord lays it out.
    size_t size_word = lay.major == 1 ? 4 : 28;
    size_t name0 = entry0 + lay.record_size;
    int name_length = Tool_GetShort(bytes, entry0 + 12);
    // The stream variant changes the second byte, so two bytes must lie before the directory.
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
    case DZIP_BREAK_DIR_IN_HEADER:
        // Offset 4 falls inside the 12-byte header, on the offset word itself.
        Tool_SetLong(bytes, 4, 4);
        break;
    case DZIP_BREAK_COUNT_PAST_END:
        // The last true record ends with the file, so the extra one has no bytes at all.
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
        // Overwrites the terminator and keeps the length, so the name fills its space without an
        // end.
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
        // One byte more than lies between the stream's start and the end of the file, directory
        // included.
        Tool_SetLong(bytes, entry0 + 4, (int64_t)(bytes.size() - stream0) + 1);
        break;
    case DZIP_BREAK_SIZE_OVER:
        // The stream itself is left alone, so it unpacks to one byte less than the record now
        // claims.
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
        // The directory comes last, so the byte lost is the terminator of the last name.
        bytes.pop_back();
        break;
    case DZIP_BREAK_COUNT:
        break;
    }
    return true;
}
