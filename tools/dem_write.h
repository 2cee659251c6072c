// dem_write.h: demo files (".dem"): a text line with the forced CD track ("%i\n", -1 for
// none), then records of a message length (int32), the view angles at that message (pitch,
// yaw, roll as 3 floats, degrees) and the server message's bytes; little-endian.
#pragma once

#include "tools/tools.h"

#define TOOL_DEMO_RECORD_HEADER  16     // length, 3 angles
#define TOOL_DEMO_MAX_MESSAGE    65527  // the longest message the player accepts
#define TOOL_DEMO_DISCONNECT     2      // the one-byte message that ends a recording

typedef struct {
    float   angles[3] = {0, 0, 0};   // pitch, yaw, roll
    bytes_t message;                 // the server message as the client received it
} demo_record_t;

typedef struct {
    int                        cd_track = -1;
    std::vector<demo_record_t> records;
    bool                       end_with_disconnect = true;   // append what "stop" writes: the
                                                             // message 2 at the last angles
} demo_t;

// Writes the line and the records in order. Message lengths are not limited to
// TOOL_DEMO_MAX_MESSAGE, so a test can write one longer; false with a message only for a
// demo past 2 GB.
bool Demo_Write(const demo_t &demo, bytes_t &out, std::string &error);

//==== Broken variants ==========================================================================
// Each damages one thing of a demo that Demo_Write made; those that name the last record need
// one. Record 0 is the first after the line.

typedef enum {
    DEMO_BREAK_LINE_ONLY,            // only the track's digits: no line feed, no records
    DEMO_BREAK_NO_DISCONNECT,        // the last record removed
    DEMO_BREAK_CUT_LENGTH,           // the file ends 2 bytes into the last record's length
    DEMO_BREAK_CUT_ANGLES,           // ... 6 bytes into its angles
    DEMO_BREAK_TRUNCATE,             // the last byte gone (needs a last message of 1 byte or more)
    DEMO_BREAK_LENGTH_OVER,          // record 0's length 65528, one past the longest
    DEMO_BREAK_LENGTH_NEGATIVE,      // record 0's length -1 (above the longest as unsigned)
    DEMO_BREAK_LENGTH_PAST_END,      // record 0's length 1 more than the rest of the file
    DEMO_BREAK_TRAILING,             // 5 stray bytes after the last record
    DEMO_BREAK_COUNT
} demo_break_t;

extern const char *const demo_break_names[DEMO_BREAK_COUNT];   // "line-only", ...

// False with a message when the bytes are no demo of Demo_Write's layout (a line ended by a
// line feed, then whole records), lack the record the variant needs or the variant is out of
// range.
bool Demo_Break(bytes_t &bytes, int kind, std::string &error);
