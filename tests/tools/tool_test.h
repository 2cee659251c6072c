// tool_test.h: what the data tools' tests share beyond the byte dumps of hex_bytes.h: a
// writer's bytes or its refusal, broken variants checked against the bytes they must leave,
// and the source files of the sample game read whole.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/hex_bytes.h"
#include "tools/tools.h"

//==== Writers ==================================================================================

// What a writer makes of input; a refusal fails the test.
template <typename T>
bytes_t ToolTest_Write(bool (*write)(const T &, bytes_t &, std::string &), const T &input) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(write(input, out, error)) << error;
    return out;
}

// The message of a writer that must refuse input; a write that succeeds fails the test.
template <typename T>
std::string ToolTest_WriteError(bool (*write)(const T &, bytes_t &, std::string &),
                                const T &input) {
    bytes_t out;
    std::string error;
    EXPECT_FALSE(write(input, out, error));
    return error;
}

//==== Broken variants ==========================================================================

// A row of a variant table: the variant, and what it leaves of the base: the base cut or grown
// with zeros to size, then dump written over it from offset (see Patched).
typedef struct {
    int         kind;                // the variant's enum value
    long        size;                // -1: unchanged
    size_t      offset;
    const char *dump;
} tooltest_variant_t;

// The same with the variant named as "--break" takes it.
typedef struct {
    const char *name;
    long        size;                // -1: unchanged
    size_t      offset;
    const char *dump;
} tooltest_named_variant_t;

// Breaks a copy of base with variant kind and expects exactly the bytes expected; a break that
// fails fails the test. The damaged copy goes to *damaged when given.
inline void ToolTest_ExpectBroken(tool_break_fn_t brk, const bytes_t &base, int kind,
                                  const bytes_t &expected, bytes_t *damaged = nullptr) {
    bytes_t bytes = base;
    std::string error;
    ASSERT_TRUE(brk(bytes, kind, error)) << error;
    EXPECT_BYTES(bytes, expected);
    if (damaged)
        *damaged = bytes;
}

// Every row of a variant table, each traced by its variant's name in names.
template <size_t N>
void ToolTest_ExpectVariants(const char *const *names, tool_break_fn_t brk, const bytes_t &base,
                             const tooltest_variant_t (&rows)[N]) {
    for (const tooltest_variant_t &row : rows) {
        SCOPED_TRACE(names[row.kind]);
        ToolTest_ExpectBroken(brk, base, row.kind, Patched(base, row.size, row.offset, row.dump));
    }
}

// Every row of a named variant table, which has one row for each of the count names.
template <size_t N>
void ToolTest_ExpectNamedVariants(const char *const *names, int count, tool_break_fn_t brk,
                                  const bytes_t &base, const tooltest_named_variant_t (&rows)[N]) {
    ASSERT_EQ(N, (size_t)count) << "a row per variant";
    for (const tooltest_named_variant_t &row : rows) {
        SCOPED_TRACE(row.name);
        int kind = Tool_FindName(names, count, row.name);
        ASSERT_GE(kind, 0);
        ToolTest_ExpectBroken(brk, base, kind, Patched(base, row.size, row.offset, row.dump));
    }
}

// A variant that must refuse bytes: the break fails and leaves them as they were. Returns the
// break's message.
inline std::string ToolTest_ExpectRefusal(tool_break_fn_t brk, const bytes_t &bytes, int kind) {
    bytes_t copy = bytes;
    std::string error;
    EXPECT_FALSE(brk(copy, kind, error));
    EXPECT_EQ(copy, bytes);
    return error;
}

//==== Files ====================================================================================

// The whole of a text file; false when it cannot be read.
inline bool ToolTest_ReadText(const std::string &path, std::string &text) {
    bytes_t data;
    std::string error;
    bool read = Tool_ReadFile(path, data, error);
    text.assign(data.begin(), data.end());
    return read;
}
