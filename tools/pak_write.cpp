// pak_write.cpp: writes, reads back and deliberately breaks pack files, and the "pak"
// subcommand. The layout is our own choice within the format: data first, directory last.

#include "tools/pak_write.h"

#include <climits>
#include <cstdio>
#include <cstring>

//==== State ====================================================================================

const char *const pak_break_names[PAK_BREAK_COUNT] = {
    "short-header", "magic", "dir-in-header", "dir-empty", "dir-past-end", "dir-wrap",
    "too-many", "file-negative", "file-past-end", "file-length-negative", "file-in-header",
    "file-in-dir", "name-full",
};

//==== Writing and reading ======================================================================

bool Pak_Write(const std::vector<pak_entry_t> &entries, bytes_t &out, std::string &error) {
    // Every check comes before the first write to out, so a refused pack leaves the caller's
    // buffer as it was.
    if (entries.size() > TOOL_PAK_MAX_FILES) {
        error = "too many files (" + std::to_string(entries.size()) + ", max = " +
                std::to_string(TOOL_PAK_MAX_FILES) + ")";
        return false;
    }
    // Summed in 64 bits, so a total too big for the format is still exact when it is compared
    // below. Two files of 5 and 7 bytes give 12 + 2 * 64 + 12 = 152.
    int64_t size = TOOL_PAK_HEADER + (int64_t)entries.size() * TOOL_PAK_ENTRY;
    for (const pak_entry_t &e : entries) {
        if (e.name.empty() || e.name.size() > TOOL_PAK_MAX_NAME) {
            error = "name \"" + e.name + "\" must have 1 to " + std::to_string(TOOL_PAK_MAX_NAME) +
                    " characters";
            return false;
        }
        size += (int64_t)e.data.size();
    }
    // No offset or length written below exceeds the total, so this one test covers all of them.
    if (size > INT32_MAX) {
        error = "pack of " + std::to_string(size) + " bytes does not fit 32-bit offsets";
        return false;
    }

    // What remains in front of the directory is the header and the data: 152 - 128 = 24 in the
    // example above.
    int64_t dir_offset = size - (int64_t)entries.size() * TOOL_PAK_ENTRY;
    out.clear();
    out.reserve((size_t)size);
    Tool_PutTag(out, "PACK");
    Tool_PutLong(out, dir_offset);
    Tool_PutLong(out, (int64_t)entries.size() * TOOL_PAK_ENTRY);
    for (const pak_entry_t &e : entries)
        Tool_PutBytes(out, e.data);
    // Repeats the data loop's order as a running sum, so both loops must walk entries alike. The 5
    // and 7 byte files get offsets 12 and 17, and the sum ends at 24, where the directory starts.
    int64_t offset = TOOL_PAK_HEADER;
    for (const pak_entry_t &e : entries) {
        Tool_PutName(out, e.name, TOOL_PAK_NAME);
        Tool_PutLong(out, offset);
        Tool_PutLong(out, (int64_t)e.data.size());
        offset += (int64_t)e.data.size();
    }
    return true;
}

// An error in a later entry leaves the ones before it in entries; callers have to go by the
// result.
bool Pak_Read(const bytes_t &bytes, std::vector<pak_entry_t> &entries, std::string &error) {
    entries.clear();
    // The size test comes first, so neither memcmp nor the two header reads can run past a short
    // buffer.
    if (bytes.size() < TOOL_PAK_HEADER || memcmp(bytes.data(), "PACK", 4) != 0) {
        error = "no pack header";
        return false;
    }
    // Taken as unsigned and added in 64 bits: offset 2^32 - 52 with length 64 gives 2^32 + 12 and
    // fails the range test, where a 32-bit sum would come to 12 and pass.
    int64_t dir_offset = (uint32_t)Tool_GetLong(bytes, 4);
    int64_t dir_length = (uint32_t)Tool_GetLong(bytes, 8);
    if (dir_offset < TOOL_PAK_HEADER || dir_offset + dir_length > (int64_t)bytes.size()) {
        error = "directory outside the file";
        return false;
    }
    // Steps over whole entries. A length of 130 yields two and ignores the last 2 bytes; a length
    // of 0 yields none and still succeeds.
    for (int64_t at = dir_offset; at + TOOL_PAK_ENTRY <= dir_offset + dir_length;
         at += TOOL_PAK_ENTRY) {
        pak_entry_t e;
        const char *name = (const char *)&bytes[(size_t)at];
        // The bound stops the scan at 55 characters when the field has no terminator.
        e.name.assign(name, strnlen(name, TOOL_PAK_MAX_NAME));
        // Kept signed, unlike the directory's fields, so that -1 is caught by the tests for
        // negatives.
        int64_t offset = Tool_GetLong(bytes, (size_t)at + 56);
        int64_t length = Tool_GetLong(bytes, (size_t)at + 60);
        if (offset < 0 || length < 0 || offset + length > (int64_t)bytes.size()) {
            error = "file " + e.name + " outside the pack";
            return false;
        }
        e.data.assign(bytes.begin() + offset, bytes.begin() + offset + length);
        entries.push_back(std::move(e));
    }
    return true;
}

//==== Broken variants ==========================================================================

bool Pak_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, PAK_BREAK_COUNT, error))
        return false;
    if (bytes.size() < TOOL_PAK_HEADER + TOOL_PAK_ENTRY || memcmp(bytes.data(), "PACK", 4)) {
        error = "not a pack with at least one entry";
        return false;
    }
    int64_t dir_offset = (uint32_t)Tool_GetLong(bytes, 4);
    // A length of at least one entry is what makes the writes at entry0 + 56 and entry0 + 60 stay
    // inside the buffer.
    int64_t dir_length = (uint32_t)Tool_GetLong(bytes, 8);
    // Every variant below assumes Pak_Write's layout: the directory ends the file.
    if (dir_length < TOOL_PAK_ENTRY || dir_offset + dir_length != (int64_t)bytes.size()) {
        error = "the directory does not end the file";
        return false;
    }
    size_t entry0 = (size_t)dir_offset;

    switch ((pak_break_t)kind) {
    case PAK_BREAK_SHORT_HEADER:
        bytes.resize(11);
        break;
    case PAK_BREAK_MAGIC:
        bytes[3] = 'C';
        break;
    case PAK_BREAK_DIR_IN_HEADER:
        Tool_SetLong(bytes, 4, 8);
        break;
    case PAK_BREAK_DIR_EMPTY:
        Tool_SetLong(bytes, 8, 0);
        break;
    case PAK_BREAK_DIR_PAST_END:
        // The header still gives the old length, so the directory's end now lies one past the
        // file's.
        bytes.pop_back();
        break;
    case PAK_BREAK_DIR_WRAP:
        Tool_SetLong(bytes, 4, ((int64_t)1 << 32) - dir_length + TOOL_PAK_HEADER);
        break;
    case PAK_BREAK_TOO_MANY:
        // Grows the directory in place with zeroed entries: no name, offset 0, length 0. Pak_Read
        // has no limit on the count and accepts the result.
        bytes.resize((size_t)dir_offset + (TOOL_PAK_MAX_FILES + 1) * TOOL_PAK_ENTRY, 0);
        Tool_SetLong(bytes, 8, (TOOL_PAK_MAX_FILES + 1) * TOOL_PAK_ENTRY);
        break;
    case PAK_BREAK_FILE_NEGATIVE:
        Tool_SetLong(bytes, entry0 + 56, -1);
        break;
    case PAK_BREAK_FILE_PAST_END:
        // File size less directory and header is the data area. In the 152-byte example that is
        // 12, so the length becomes 13 and entry 0 runs from 12 to 25, one byte into the directory
        // at 24 but still within the file.
        Tool_SetLong(bytes, entry0 + 60,
                     (int64_t)bytes.size() - (dir_length + TOOL_PAK_HEADER) + 1);
        break;
    case PAK_BREAK_FILE_LENGTH_NEGATIVE:
        Tool_SetLong(bytes, entry0 + 60, -1);
        break;
    case PAK_BREAK_FILE_IN_HEADER:
        Tool_SetLong(bytes, entry0 + 56, 4);
        Tool_SetLong(bytes, entry0 + 60, 1);
        break;
    case PAK_BREAK_FILE_IN_DIR:
        Tool_SetLong(bytes, entry0 + 56, dir_offset);
        Tool_SetLong(bytes, entry0 + 60, 1);
        break;
    case PAK_BREAK_NAME_FULL:
        // Starts at the terminator and stops before the offset field, so the name's own characters
        // and the entry's range survive.
        for (size_t i = strnlen((const char *)&bytes[entry0], TOOL_PAK_NAME);
             i < TOOL_PAK_NAME; i++)
            bytes[entry0 + i] = 'x';
        break;
    case PAK_BREAK_COUNT:
        break;
    }
    return true;
}

//==== Subcommand ===============================================================================

int Pak_Main(int argc, char **argv) {
    const char *out_path, *break_name;
    std::vector<tool_pair_t> pairs;
    int status = Tool_PairArguments("pak", argc, argv, &out_path, &break_name, pairs);
    // Status 2 is the one that prints the usage; any other nonzero status is returned as it is.
    if (status == 2)
        fprintf(stderr, "usage: kvtool pak OUT.pak [--break VARIANT] NAME=FILE...\n"
                        "  packs each FILE under NAME (the path inside the pack), in order\n");
    if (status)
        return status;

    std::vector<pak_entry_t> entries;
    // Moves the file contents out of pairs, which must not be read for data afterwards. Argument
    // order becomes pack order.
    for (tool_pair_t &pair : pairs)
        entries.push_back({pair.name, std::move(pair.data)});
    bytes_t out;
    std::string error;
    if (!Pak_Write(entries, out, error))
        return Tool_Finish("pak", out_path, out, error);
    return Tool_FinishWithBreak("pak", out_path, break_name, pak_break_names,
                                PAK_BREAK_COUNT, Pak_Break, out);
}
