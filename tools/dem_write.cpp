// dem_write.cpp: writes and deliberately breaks demo files. Knows the record framing only; the
// messages inside are the caller's.

#include "tools/dem_write.h"

#include <climits>
#include <cstdio>
#include <cstring>

//==== State ====================================================================================

const char *const demo_break_names[DEMO_BREAK_COUNT] = {
    "line-only", "no-disconnect", "cut-length", "cut-angles", "truncate", "length-over",
    "length-negative", "length-past-end", "trailing",
};

//==== Static helpers ===========================================================================

static void Demo_PutRecord(bytes_t &out, const float angles[3], const bytes_t &message) {
    // The length word counts the message bytes alone, not the 16-byte header, so an empty message
    // still makes a whole record of 16 bytes.
    Tool_PutLong(out, (int64_t)message.size());
    Tool_PutVector(out, angles);
    Tool_PutBytes(out, message);
}

// The offsets of every record of a demo of ours; false when the bytes are not one.
static bool Demo_Walk(const bytes_t &bytes, size_t &first, std::vector<size_t> &records) {
    const uint8_t *feed = (const uint8_t *)memchr(bytes.data(), '\n', bytes.size());
    if (!feed)
        return false;
    // Offset of record 0, just past the line feed: 3 for the line "-1\n".
    first = (size_t)(feed - bytes.data()) + 1;
    records.clear();
    size_t at = first;
    while (at < bytes.size()) {
        // The header must fit before its length word is read.
        if (at + TOOL_DEMO_RECORD_HEADER > bytes.size())
            return false;
        int64_t length = Tool_GetLong(bytes, at);
        // The sum is taken in 64 bits, so a huge length cannot wrap and pass the test.
        if (length < 0 || (int64_t)(at + TOOL_DEMO_RECORD_HEADER) + length > (int64_t)bytes.size())
            return false;
        records.push_back(at);
        at += TOOL_DEMO_RECORD_HEADER + (size_t)length;
    }
    // Each step was checked to end within the file, so the loop stops exactly at its end. A line
    // with no records after it also passes, with records empty.
    return true;
}

//==== Writing ==================================================================================

bool Demo_Write(const demo_t &demo, bytes_t &out, std::string &error) {
    char line[16];
    snprintf(line, sizeof(line), "%i\n", demo.cd_track);
    // The closing record's 17 bytes are counted even when the demo does without it.
    int64_t size = (int64_t)strlen(line) + TOOL_DEMO_RECORD_HEADER + 1;
    for (const demo_record_t &r : demo.records)
        size += TOOL_DEMO_RECORD_HEADER + (int64_t)r.message.size();
    if (size > INT32_MAX) {
        error = "demo of " + std::to_string(size) + " bytes past 2 GB";
        return false;
    }

    // Replaces whatever out held; the string's terminator is left out.
    out.assign(line, line + strlen(line));
    for (const demo_record_t &r : demo.records)
        Demo_PutRecord(out, r.angles, r.message);
    if (demo.end_with_disconnect) {
        static const float level[3] = {0, 0, 0};
        // Without records there are no last angles to repeat, so level ones stand in.
        const float *angles = demo.records.empty() ? level : demo.records.back().angles;
        Demo_PutRecord(out, angles, bytes_t{TOOL_DEMO_DISCONNECT});
    }
    return true;
}

//==== Broken variants ==========================================================================

bool Demo_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, DEMO_BREAK_COUNT, error))
        return false;
    size_t first;
    std::vector<size_t> records;
    // All checks come before the first change, so a refused call leaves bytes as they were.
    if (!Demo_Walk(bytes, first, records)) {
        error = "not a demo of Demo_Write";
        return false;
    }
    bool needs_record = kind != DEMO_BREAK_LINE_ONLY && kind != DEMO_BREAK_TRAILING;
    if (needs_record && records.empty()) {
        error = "needs a record";
        return false;
    }
    size_t last = records.empty() ? first : records.back();
    // With an empty last message, removing a byte would cut the angles instead.
    if (kind == DEMO_BREAK_TRUNCATE && last + TOOL_DEMO_RECORD_HEADER == bytes.size()) {
        error = "the last message is empty";
        return false;
    }

    switch ((demo_break_t)kind) {
    case DEMO_BREAK_LINE_ONLY:
        // first - 1 is the line feed's own index, so it goes too.
        bytes.resize(first - 1);
        break;
    case DEMO_BREAK_NO_DISCONNECT:
        bytes.resize(last);
        break;
    case DEMO_BREAK_CUT_LENGTH:
        bytes.resize(last + 2);
        break;
    case DEMO_BREAK_CUT_ANGLES:
        // The 4 length bytes stay, then one and a half of the three floats.
        bytes.resize(last + 4 + 6);
        break;
    case DEMO_BREAK_TRUNCATE:
        bytes.pop_back();
        break;
    case DEMO_BREAK_LENGTH_OVER:
        Tool_SetLong(bytes, first, TOOL_DEMO_MAX_MESSAGE + 1);
        break;
    case DEMO_BREAK_LENGTH_NEGATIVE:
        Tool_SetLong(bytes, first, -1);
        break;
    case DEMO_BREAK_LENGTH_PAST_END:
        // Measured to the end of the file, not of record 0. With the line "-1\n" and one record of
        // a 1-byte message the file has 20 bytes: 20 - 3 - 16 + 1 gives length 2.
        Tool_SetLong(bytes, first, (int64_t)(bytes.size() - first - TOOL_DEMO_RECORD_HEADER) + 1);
        break;
    case DEMO_BREAK_TRAILING:
        // Fewer bytes than a record header, so they cannot form a record.
        bytes.insert(bytes.end(), {0x01, 0x02, 0x03, 0x04, 0x05});
        break;
    case DEMO_BREAK_COUNT:
        break;
    }
    return true;
}
