// wad_write.cpp: writes, reads back and deliberately breaks WAD2 archives, and the "wad"
// subcommand. Picture lumps share the ".lmp" layout of img_write.cpp.

#include "tools/wad_write.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "tools/img_write.h"

//==== State ====================================================================================

const char *const wad_break_names[WAD_BREAK_COUNT] = {
    "short-header", "magic", "count-negative", "count-past-end", "count-wrap", "dir-past-end",
    "dir-negative", "lump-past-end", "lump-negative", "pic-huge", "pic-past-end", "pic-wrap",
};

//==== Writing and reading ======================================================================

wad_lump_t Wad_PictureLump(const std::string &name, int width, int height,
                           const bytes_t &pixels) {
    wad_lump_t lump;
    lump.name = name;
    lump.type = TOOL_WAD_PICTURE;
    std::string error;
    if (!Img_WriteLmp(width, height, pixels, lump.data, error))
        lump.data.clear();           // Wad_Write refuses the empty picture lump
    return lump;
}

// Pads with zeros until the size is a multiple of 4. It works because out holds the archive from
// its first byte, so its size is also the next file offset: the 12-byte header and a 5-byte lump
// make 17, and three zeros bring it to 20.
static void Wad_Align(bytes_t &out) {
    while (out.size() % 4)
        out.push_back(0);
}

// Builds the archive front to back and fills the header in last, because the directory's offset is
// known only once every lump is in place. When it fails, out is left holding the part built so
// far.
bool Wad_Write(const std::vector<wad_lump_t> &lumps, bytes_t &out, std::string &error) {
    out.clear();
    out.resize(TOOL_WAD_HEADER);
    std::vector<int64_t> offsets;
    for (const wad_lump_t &lump : lumps) {
        if (lump.name.empty() || lump.name.size() > TOOL_WAD_NAME) {
            error = "lump name \"" + lump.name + "\" must have 1 to 16 characters";
            return false;
        }
        // Only the presence of the picture header is checked here; the width and height in it are
        // not compared with the number of pixels.
        if (lump.type == TOOL_WAD_PICTURE && lump.data.size() < TOOL_LMP_HEADER) {
            error = "picture lump " + lump.name + " has no width and height";
            return false;
        }
        // Taken before the append, when the size of out is where this lump will start. The offset
        // is a multiple of 4 because the header is 12 bytes and Wad_Align has run after each
        // earlier lump.
        offsets.push_back((int64_t)out.size());
        Tool_PutBytes(out, lump.data);
        Wad_Align(out);
        // Tested inside the loop so that the next lump's offset, and the directory's after the
        // last lump, fit the signed 32-bit fields that hold them.
        if (out.size() > INT32_MAX) {
            error = "archive past 2 GB";
            return false;
        }
    }
    // Aligned already, since the last lump was padded; with no lumps it is 12, right after the
    // header.
    int64_t dir_offset = (int64_t)out.size();
    for (size_t i = 0; i < lumps.size(); i++) {
        Tool_PutLong(out, offsets[i]);
        // Both sizes are the lump's own length without the padding, so a reader gets back exactly
        // the bytes that went in. The fields below add up to TOOL_WAD_ENTRY: 4 + 4 + 4 + 1 + 1 + 2
        // + 16 = 32.
        Tool_PutLong(out, (int64_t)lumps[i].data.size());    // disk size
        Tool_PutLong(out, (int64_t)lumps[i].data.size());    // size in memory
        Tool_PutByte(out, lumps[i].type);
        Tool_PutByte(out, 0);                                // no compression
        Tool_PutShort(out, 0);
        Tool_PutName(out, lumps[i].name, TOOL_WAD_NAME);
    }
    memcpy(out.data(), "WAD2", 4);
    Tool_SetLong(out, 4, (int64_t)lumps.size());
    Tool_SetLong(out, 8, dir_offset);
    return true;
}

// The inverse of Wad_Write. When an entry fails, lumps keeps the ones read before it, so a caller
// must go by the result and not by the list.
bool Wad_Read(const bytes_t &bytes, std::vector<wad_lump_t> &lumps, std::string &error) {
    lumps.clear();
    if (bytes.size() < TOOL_WAD_HEADER || memcmp(bytes.data(), "WAD2", 4) != 0) {
        error = "no WAD2 header";
        return false;
    }
    // Widened to 64 bits before any arithmetic: a count of 2^27 times 32 bytes is 2^32, which
    // would be 0 in 32 bits and pass the range check below.
    int64_t count = Tool_GetLong(bytes, 4);
    int64_t dir_offset = Tool_GetLong(bytes, 8);
    if (count < 0 || dir_offset < 0 ||
        dir_offset + count * TOOL_WAD_ENTRY > (int64_t)bytes.size()) {
        error = "directory outside the file";
        return false;
    }
    for (int64_t i = 0; i < count; i++) {
        size_t at = (size_t)(dir_offset + i * TOOL_WAD_ENTRY);
        wad_lump_t lump;
        const char *name = (const char *)&bytes[at + 16];
        // A name of 16 characters fills its field and has no closing zero, so the length is
        // bounded by the field.
        lump.name.assign(name, strnlen(name, TOOL_WAD_NAME));
        lump.type = bytes[at + 12];
        int64_t offset = Tool_GetLong(bytes, at);
        int64_t size = Tool_GetLong(bytes, at + 4);
        // Negative values are turned away before the sum is compared. An empty lump whose offset
        // equals the file's size passes.
        if (offset < 0 || size < 0 || offset + size > (int64_t)bytes.size()) {
            error = "lump " + lump.name + " outside the file";
            return false;
        }
        lump.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        lumps.push_back(std::move(lump));
    }
    return true;
}

//==== Broken variants ==========================================================================

bool Wad_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, WAD_BREAK_COUNT, error))
        return false;
    // The size is tested first, since the comparison and the two reads below need all 12 header
    // bytes.
    if (bytes.size() < TOOL_WAD_HEADER || memcmp(bytes.data(), "WAD2", 4) != 0) {
        error = "not a WAD2 archive";
        return false;
    }
    int64_t count = Tool_GetLong(bytes, 4);
    int64_t dir_offset = Tool_GetLong(bytes, 8);
    // The variants count on the directory ending exactly at the file's end: only then does one
    // entry more, or a directory moved to the end, reach outside the file.
    if (count < 1 || dir_offset + count * TOOL_WAD_ENTRY != (int64_t)bytes.size()) {
        error = "not an archive of at least one lump with the directory last";
        return false;
    }
    // An entry begins with its lump's offset, so this is also the position of the field that the
    // two lump variants overwrite.
    size_t lump0 = (size_t)dir_offset;

    switch ((wad_break_t)kind) {
    case WAD_BREAK_SHORT_HEADER:
        // Leaves the magic and the lump count but cuts off the directory offset.
        bytes.resize(8);
        break;
    case WAD_BREAK_MAGIC:
        bytes[3] = '3';
        break;
    case WAD_BREAK_COUNT_NEGATIVE:
        Tool_SetLong(bytes, 4, -1);
        break;
    case WAD_BREAK_COUNT_PAST_END:
        Tool_SetLong(bytes, 4, count + 1);
        break;
    case WAD_BREAK_COUNT_WRAP:
        // With 3 lumps the count becomes 134217731; times 32 that is 2^32 + 96, whose low 32 bits
        // are the true directory size of 96.
        Tool_SetLong(bytes, 4, count + (1 << 27));
        break;
    case WAD_BREAK_DIR_PAST_END:
        Tool_SetLong(bytes, 8, (int64_t)bytes.size());
        break;
    case WAD_BREAK_DIR_NEGATIVE:
        Tool_SetLong(bytes, 8, -1);
        break;
    case WAD_BREAK_LUMP_PAST_END:
        // The size field stays as it was, so a lump of two or more bytes now runs past the end.
        Tool_SetLong(bytes, lump0, (int64_t)bytes.size() - 1);
        break;
    case WAD_BREAK_LUMP_NEGATIVE:
        Tool_SetLong(bytes, lump0, -1);
        break;
    case WAD_BREAK_PIC_HUGE:
    case WAD_BREAK_PIC_PAST_END:
    case WAD_BREAK_PIC_WRAP: {
        // Indexed by the distance from WAD_BREAK_PIC_HUGE, so this order must follow the three
        // picture values of wad_break_t, and those must stay consecutive.
        static const int picture_kinds[] = {LMP_BREAK_HUGE, LMP_BREAK_PAST_END, LMP_BREAK_WRAP};
        for (int64_t i = 0; i < count; i++) {
            size_t at = (size_t)(dir_offset + i * TOOL_WAD_ENTRY);
            if (bytes[at + 12] != TOOL_WAD_PICTURE)
                continue;
            // The damage goes into the lump's own picture header, found through the entry's
            // offset; the directory is not changed. Success or failure is then decided by the
            // picture breaker.
            return Img_BreakPictureAt(bytes, (size_t)Tool_GetLong(bytes, at),
                                      picture_kinds[kind - WAD_BREAK_PIC_HUGE], error);
        }
        error = "the archive has no picture lump";
        return false;
    }
    // Tool_KnownVariant has already refused this value.
    case WAD_BREAK_COUNT:
        break;
    }
    return true;
}

//==== Subcommand ===============================================================================

int Wad_Main(int argc, char **argv) {
    const char *out_path, *break_name;
    std::vector<tool_pair_t> pairs;
    // Status 2 still needs the usage text; for status 1 the message has been printed.
    int status = Tool_PairArguments("wad", argc, argv, &out_path, &break_name, pairs);
    if (status == 2)
        fprintf(stderr, "usage: kvtool wad OUT.wad [--break VARIANT] NAME=FILE...\n"
                        "  a FILE ending in \".lmp\" makes a picture lump, any other a raw one\n");
    if (status)
        return status;

    std::vector<wad_lump_t> lumps;
    for (tool_pair_t &pair : pairs) {
        // A ".lmp" file already has the picture lump's layout.
        const std::string &path = pair.path;
        // The length test keeps size() - 4 from wrapping below zero on a short path, and makes a
        // path that is just ".lmp" a raw lump. The match is case-sensitive, so "A.LMP" is raw too.
        bool picture = path.size() > 4 && path.compare(path.size() - 4, 4, ".lmp") == 0;
        lumps.push_back({pair.name, picture ? TOOL_WAD_PICTURE : TOOL_WAD_RAW,
                         std::move(pair.data)});
    }
    bytes_t out;
    std::string error;
    // The error is not empty here, so Tool_Finish prints it and returns 1 without writing a file.
    if (!Wad_Write(lumps, out, error))
        return Tool_Finish("wad", out_path, out, error);
    // Damage comes after the archive is complete, because Wad_Break accepts only the finished
    // layout.
    return Tool_FinishWithBreak("wad", out_path, break_name, wad_break_names,
                                WAD_BREAK_COUNT, Wad_Break, out);
}
