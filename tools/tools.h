// tools.h: the subcommands of kvtool, one entry point each, and the few helpers that every
// writer shares: little-endian byte appends, whole-file reads and writes, the names of a
// writer's broken variants. Formats themselves live in their own headers (pak_write.h, ...).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

//==== Subcommands ==============================================================================
// Each takes the words after its name (argv[0] is the subcommand's name), prints its own
// messages to stderr and returns the process's exit status: 0 done, 1 failed, 2 bad usage.
// A new subcommand is declared here and gets one row in kvtool.cpp's table.

int Pak_Main(int argc, char **argv);         // pak_write.cpp
int Wad_Main(int argc, char **argv);         // wad_write.cpp
int Lmp_Main(int argc, char **argv);         // img_write.cpp
int Tga_Main(int argc, char **argv);         // img_write.cpp
int Puff_Main(int argc, char **argv);        // img_write.cpp
int Pcx_Main(int argc, char **argv);         // img_write.cpp
int Wav_Main(int argc, char **argv);         // wav_write.cpp
int Palette_Main(int argc, char **argv);     // pal_make.cpp
int Colormap_Main(int argc, char **argv);    // pal_make.cpp
int Conchars_Main(int argc, char **argv);    // font_make.cpp
int Conback_Main(int argc, char **argv);     // conback_make.cpp
int Bsp_Main(int argc, char **argv);         // bsp_main.cpp
int Mdl_Main(int argc, char **argv);         // mdl_write.cpp
int Progs_Main(int argc, char **argv);       // prog_main.cpp
int Banner_Main(int argc, char **argv);      // art_make.cpp
int Page_Main(int argc, char **argv);        // art_make.cpp
int Art_Main(int argc, char **argv);         // art_make.cpp
int Model_Main(int argc, char **argv);       // model_make.cpp
int Sprite_Main(int argc, char **argv);      // model_make.cpp

//==== Shared helpers ===========================================================================

typedef std::vector<uint8_t> bytes_t;

inline void Tool_PutByte(bytes_t &out, int value) {
    out.push_back((uint8_t)value);
}
inline void Tool_PutShort(bytes_t &out, int value) {
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}
inline void Tool_PutLong(bytes_t &out, int64_t value) {     // low 32 bits, little-endian
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}
// The text's bytes, then zeros up to size bytes; the text is cut at size bytes.
inline void Tool_PutName(bytes_t &out, const std::string &text, size_t size) {
    for (size_t i = 0; i < size; i++)
        out.push_back(i < text.size() ? (uint8_t)text[i] : 0);
}
inline void Tool_PutTag(bytes_t &out, const char tag[4]) {
    out.insert(out.end(), tag, tag + 4);
}
inline void Tool_PutBytes(bytes_t &out, const bytes_t &data) {
    out.insert(out.end(), data.begin(), data.end());
}
// The bits of an IEEE single, as the formats store a float in a little-endian long.
inline uint32_t Tool_FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}
inline void Tool_PutFloat(bytes_t &out, float value) {
    Tool_PutLong(out, Tool_FloatBits(value));
}
inline void Tool_PutVector(bytes_t &out, const float v[3]) {
    for (int i = 0; i < 3; i++)
        Tool_PutFloat(out, v[i]);
}

// Overwrite in place; the caller has checked that offset + 4 (or 2) lies inside.
inline void Tool_SetLong(bytes_t &out, size_t offset, int64_t value) {
    for (int i = 0; i < 4; i++)
        out[offset + i] = (uint8_t)(value >> (8 * i));
}
inline void Tool_SetShort(bytes_t &out, size_t offset, int value) {
    out[offset] = (uint8_t)value;
    out[offset + 1] = (uint8_t)(value >> 8);
}
inline int32_t Tool_GetLong(const bytes_t &in, size_t offset) {
    return (int32_t)((uint32_t)in[offset] | (uint32_t)in[offset + 1] << 8 |
                     (uint32_t)in[offset + 2] << 16 | (uint32_t)in[offset + 3] << 24);
}
inline int Tool_GetShort(const bytes_t &in, size_t offset) {
    return in[offset] | in[offset + 1] << 8;
}

// Whole files; false with a message naming the path.
bool Tool_ReadFile(const std::string &path, bytes_t &data, std::string &error);
bool Tool_WriteFile(const std::string &path, const bytes_t &data, std::string &error);

// Broken variants are named by a table of strings indexed by the variant's enum value, the
// same names that "--break" takes. Index of name, or -1.
int Tool_FindName(const char *const *names, int count, const char *name);

// The first check of every breaker: false with "no such variant" unless 0 <= kind < count.
bool Tool_KnownVariant(int kind, int count, std::string &error);

// "NAME=VALUE" split at the first '='; false when there is none or either side is empty.
bool Tool_SplitPair(const std::string &word, std::string &name, std::string &value);

// A decimal integer that fills the whole word; false otherwise.
bool Tool_ParseInt(const char *word, long long &value);

// The words of a subcommand that takes exactly count paths and an optional "--break NAME";
// false (bad usage) for anything else. break_name is null when none was given.
bool Tool_PathArguments(int argc, char **argv, int count, const char **paths,
                        const char **break_name);

// One NAME=FILE word of an archive subcommand, with the file's bytes.
typedef struct {
    std::string name, path;
    bytes_t     data;
} tool_pair_t;

// The words of an archive subcommand: OUT, an optional "--break NAME" and at least one
// NAME=FILE, every file read whole. 0 done; 2 bad usage (the caller prints its usage); 1 a
// file could not be read (printed here).
int Tool_PairArguments(const char *command, int argc, char **argv, const char **out_path,
                       const char **break_name, std::vector<tool_pair_t> &pairs);

// The usual ending of a subcommand: write the file, or print the message and return 1.
int Tool_Finish(const char *command, const std::string &path, const bytes_t &data,
                const std::string &error);

// Applies "--break NAME" when given: looks the name up in names and calls brk with its index.
// Returns 0 on success, 2 for an unknown name (after listing the names), 1 when brk fails.
typedef bool (*tool_break_fn_t)(bytes_t &data, int kind, std::string &error);
int Tool_ApplyBreak(const char *command, const char *name, const char *const *names, int count,
                    tool_break_fn_t brk, bytes_t &data);

// The ending of a subcommand whose data is made: Tool_ApplyBreak, then Tool_Finish; the
// status of the first that fails.
int Tool_FinishWithBreak(const char *command, const std::string &path, const char *break_name,
                         const char *const *names, int count, tool_break_fn_t brk,
                         bytes_t &data);
