// prog_break.cpp: damages one thing of a valid "progs.dat" for the loader's error tests.
// Works on the bytes through the header, so any file of Prog_Write's layout will do.

#include "tools/prog_build.h"

#include <climits>

//==== Limits and local types ===================================================================

typedef struct {
    int header;                     // byte offset of the block's offset; its count follows
    int record;                     // bytes per record
} prog_block_t;

// In the order of the break variants (and of a loader's checks).
static const prog_block_t prog_blocks[6] = {
    {PROG_HDR_FUNCTIONS, PROG_FUNCTION_SIZE}, {PROG_HDR_STRINGS, 1},
    {PROG_HDR_GLOBALDEFS, PROG_DEF_SIZE},     {PROG_HDR_FIELDDEFS, PROG_DEF_SIZE},
    {PROG_HDR_STATEMENTS, PROG_STATEMENT_SIZE}, {PROG_HDR_GLOBALS, 4},
};

// A count whose byte length is 2^32 plus a few bytes (or exactly 2^32): a 32-bit sum sees
// a block that fits.
static const int64_t prog_wrap_counts[6] = {
    0x71C71C72,                     // x 36 = 2^32 + 8
    INT32_MAX,                      // strings: offset + size passes 2^31
    0x20000000, 0x20000000, 0x20000000,
    0x40000000,
};

// Statement 0 rewritten: opcode and operands, where G stands for globals_count and N for
// statements_count.
#define PROG_G -1000000
// Both markers lie far below any literal in the table below. A small negative number would not do,
// since -1 is a real jump distance there. Prog_BreakStatement swaps them for the counts read from
// the file at hand.
#define PROG_N -2000000
typedef struct {
    prog_break_t kind;
    int          op, a, b, c;
} prog_statement_break_t;

// Rows are found by kind, so their order is free, but each kind in the range that Prog_Break sends
// to Prog_BreakStatement needs one. Operands not under test stay at 0, and IF_A jumps by 1 to
// statement 1, so only the named operand is bad. Jump distances count from statement 0, which is
// why -1 lands on statement -1 and N on statements_count.
static const prog_statement_break_t prog_statement_breaks[] = {
    {PROG_BREAK_BAD_OPCODE,  PROG_OP_COUNT, 0, 0, 0},
    {PROG_BREAK_OPERAND_A,   PROG_OP_MUL_F, PROG_G, 0, 0},
    {PROG_BREAK_OPERAND_B,   PROG_OP_MUL_F, 0, PROG_G, 0},
    {PROG_BREAK_OPERAND_C,   PROG_OP_MUL_F, 0, 0, PROG_G},
    {PROG_BREAK_NOT_A,       PROG_OP_NOT_F, PROG_G, 0, 0},
    {PROG_BREAK_NOT_C,       PROG_OP_NOT_F, 0, 0, PROG_G},
    {PROG_BREAK_STORE_A,     PROG_OP_STORE_F, PROG_G, 0, 0},
    {PROG_BREAK_STORE_B,     PROG_OP_STORE_F, 0, PROG_G, 0},
    {PROG_BREAK_CALL_A,      PROG_OP_CALL0, PROG_G, 0, 0},
    {PROG_BREAK_IF_A,        PROG_OP_IF, PROG_G, 1, 0},
    {PROG_BREAK_IF_BEFORE,   PROG_OP_IF, 0, -1, 0},
    {PROG_BREAK_IF_PAST_END, PROG_OP_IFNOT, 0, PROG_N, 0},
    {PROG_BREAK_GOTO_BEFORE, PROG_OP_GOTO, -1, 0, 0},
    {PROG_BREAK_GOTO_PAST_END, PROG_OP_GOTO, PROG_N, 0, 0},
};

// Still below PROG_MAX_WORDS, so every word of the enlarged block can be named by a 16-bit
// operand.
#define PROG_EXCESSIVE_GLOBALS 32769

//==== State ====================================================================================

const char *const prog_break_names[PROG_BREAK_COUNT] = {
    "truncate-header", "truncate", "version", "crc",
    "functions-negative", "functions-past-end", "functions-count-negative", "functions-wrap",
    "strings-negative", "strings-past-end", "strings-count-negative", "strings-wrap",
    "globaldefs-negative", "globaldefs-past-end", "globaldefs-count-negative", "globaldefs-wrap",
    "fielddefs-negative", "fielddefs-past-end", "fielddefs-count-negative", "fielddefs-wrap",
    "statements-negative", "statements-past-end", "statements-count-negative",
    "statements-wrap",
    "globals-negative", "globals-past-end", "globals-count-negative", "globals-wrap",
    "first-statement", "fielddef-saveglobal", "bad-names", "bad-opcode",
    "operand-a", "operand-b", "operand-c", "not-a", "not-c", "store-a", "store-b", "call-a",
    "if-a", "if-before", "if-past-end", "goto-before", "goto-past-end", "excessive-globals",
};

//==== Static helpers ===========================================================================

// True when the header is ours and every block lies inside the file.
static bool Prog_IsIntact(const bytes_t &bytes, std::string &error) {
    // The size test must come first: the short circuit keeps the two reads from running past a
    // file shorter than the header.
    if (bytes.size() < PROG_HEADER_SIZE || Tool_GetLong(bytes, PROG_HDR_VERSION) != PROG_VERSION ||
        Tool_GetLong(bytes, PROG_HDR_CRC) != PROG_CRC) {
        error = "not a version 6 program";
        return false;
    }
    // The sums are done in 64 bits, so a wrapped count is caught here. A function count of
    // 0x71C71C72 times 36 is 68719476744, whose low 32 bits are just 8; a 32-bit product would
    // pass.
    for (const prog_block_t &b : prog_blocks) {
        int64_t offset = Tool_GetLong(bytes, b.header);
        int64_t count = Tool_GetLong(bytes, b.header + 4);
        if (offset < PROG_HEADER_SIZE || count < 0 ||
            offset + count * b.record > (int64_t)bytes.size()) {
            error = "a block of the program lies outside the file";
            return false;
        }
    }
    // The minimums come from the variants: IF_A needs statement 1 as a valid target,
    // FIRST_STATEMENT a last function, BAD_NAMES global definitions 1 to 3, and
    // FIELDDEF_SAVEGLOBAL field definition 1. A variant that touches a higher record must raise
    // them.
    if (Tool_GetLong(bytes, PROG_HDR_STATEMENTS + 4) < 2 ||
        Tool_GetLong(bytes, PROG_HDR_FUNCTIONS + 4) < 1 ||
        Tool_GetLong(bytes, PROG_HDR_GLOBALDEFS + 4) < 4 ||
        Tool_GetLong(bytes, PROG_HDR_FIELDDEFS + 4) < 2) {
        error = "the program needs 2 statements, 1 function, 4 global and 2 field definitions";
        return false;
    }
    return true;
}

// The kind is taken apart by arithmetic, so the enum must keep four kinds per block, in the order
// of prog_blocks. PROG_BREAK_GLOBALDEFS_WRAP is 11 past the first, giving block 2 and variant 3.
static bool Prog_BreakBlock(bytes_t &bytes, int kind, std::string &error) {
    int block = (kind - PROG_BREAK_FUNCTIONS_NEGATIVE) / 4;
    int variant = (kind - PROG_BREAK_FUNCTIONS_NEGATIVE) % 4;
    const prog_block_t &b = prog_blocks[block];
    int64_t count = Tool_GetLong(bytes, b.header + 4);
    switch (variant) {
    case 0:
        Tool_SetLong(bytes, b.header, -1);
        break;
    case 1:
        // In a 1000-byte file, 10 definitions of 8 bytes move to offset 921 and end at 1001. As
        // the block fitted behind the header before, the new offset stays above 60 and only the
        // end is wrong.
        Tool_SetLong(bytes, b.header, (int64_t)bytes.size() - count * b.record + 1);
        break;
    case 2:
        Tool_SetLong(bytes, b.header + 4, -1);
        break;
    default:
        // The offset stays valid and only the count changes. For global definitions 0x20000000 x 8
        // is exactly 2^32, which 32 bits see as length 0.
        Tool_SetLong(bytes, b.header + 4, prog_wrap_counts[block]);
        break;
    }
    return true;
}

static bool Prog_BreakStatement(bytes_t &bytes, int kind, std::string &error) {
    int64_t globals = Tool_GetLong(bytes, PROG_HDR_GLOBALS + 4);
    int64_t statements = Tool_GetLong(bytes, PROG_HDR_STATEMENTS + 4);
    // An operand holds at most 65535, and a jump distance, being signed, at most 32767. With 65536
    // globals "one past" would become 0 in 16 bits, a valid word. Both limits apply to every
    // statement variant, even those that use neither count.
    if (globals > 65535 || statements > 32767) {
        error = "the program is too large for a 16-bit operand one past its end";
        return false;
    }
    for (const prog_statement_break_t &sb : prog_statement_breaks) {
        if (sb.kind != kind)
            continue;
        int values[4] = {sb.op, sb.a, sb.b, sb.c};
        size_t at = (size_t)Tool_GetLong(bytes, PROG_HDR_STATEMENTS);
        for (int i = 0; i < 4; i++) {
            // Only the two markers are replaced; opcodes, zeros and jump distances pass through as
            // written in the table.
            int v = values[i] == PROG_G ? (int)globals : values[i] == PROG_N ? (int)statements
                                                                             : values[i];
            // The four 16-bit values go to bytes 0, 2, 4 and 6 of the block, which is the whole of
            // statement 0.
            Tool_SetShort(bytes, at + 2 * i, v);
        }
        return true;
    }
    error = "no such statement variant";
    return false;
}

// A new global block at the end of the file: the old words, then zeros.
static void Prog_BreakGlobals(bytes_t &bytes) {
    size_t old_at = (size_t)Tool_GetLong(bytes, PROG_HDR_GLOBALS);
    int64_t old_count = Tool_GetLong(bytes, PROG_HDR_GLOBALS + 4);
    // Copied out before the file grows, since growth may move the buffer and would invalidate
    // iterators into it. The old block stays in place, no longer named by the header.
    bytes_t words(bytes.begin() + old_at, bytes.begin() + old_at + old_count * 4);
    while (bytes.size() % 4)
        bytes.push_back(0);
    // Read after the padding, so that the new block starts on a 4-byte boundary like the one it
    // replaces.
    Tool_SetLong(bytes, PROG_HDR_GLOBALS, (int64_t)bytes.size());
    Tool_SetLong(bytes, PROG_HDR_GLOBALS + 4, PROG_EXCESSIVE_GLOBALS);
    Tool_PutBytes(bytes, words);
    // With 100 old words, 400 bytes are copied and 32669 x 4 = 130676 zero bytes follow. The old
    // count must be below PROG_EXCESSIVE_GLOBALS, or the difference would turn negative; the
    // caller sees to that.
    bytes.resize(bytes.size() + (PROG_EXCESSIVE_GLOBALS - old_count) * 4, 0);
}

//==== Entry points =============================================================================

bool Prog_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, PROG_BREAK_COUNT, error))
        return false;
    // Everything below follows header offsets without testing them again, so this has to pass
    // first. Each failure returns before the first write, leaving the bytes as they came.
    if (!Prog_IsIntact(bytes, error))
        return false;
    // This range and the next depend on the enum order: a new kind placed inside one of them is
    // sent to that helper and never reaches the switch.
    if (kind >= PROG_BREAK_FUNCTIONS_NEGATIVE && kind <= PROG_BREAK_GLOBALS_WRAP)
        return Prog_BreakBlock(bytes, kind, error);
    if (kind >= PROG_BREAK_BAD_OPCODE && kind <= PROG_BREAK_GOTO_PAST_END)
        return Prog_BreakStatement(bytes, kind, error);

    switch ((prog_break_t)kind) {
    case PROG_BREAK_TRUNCATE_HEADER:
        bytes.resize(PROG_HEADER_SIZE - 1);
        break;
    case PROG_BREAK_TRUNCATE:
        bytes.pop_back();
        break;
    case PROG_BREAK_VERSION:
        Tool_SetLong(bytes, PROG_HDR_VERSION, PROG_VERSION + 1);
        break;
    case PROG_BREAK_CRC:
        Tool_SetLong(bytes, PROG_HDR_CRC, PROG_CRC + 1);
        break;
    case PROG_BREAK_FIRST_STATEMENT: {
        int64_t count = Tool_GetLong(bytes, PROG_HDR_FUNCTIONS + 4);
        size_t last = (size_t)(Tool_GetLong(bytes, PROG_HDR_FUNCTIONS) +
                               (count - 1) * PROG_FUNCTION_SIZE);
        // Statements run from 0 to count - 1, so the count itself is the first bad index. The
        // first statement is the first 32-bit value of the record; a builtin's negative number
        // there is overwritten too.
        Tool_SetLong(bytes, last, Tool_GetLong(bytes, PROG_HDR_STATEMENTS + 4));
        break;
    }
    case PROG_BREAK_FIELDDEF_SAVEGLOBAL: {
        size_t def1 = (size_t)Tool_GetLong(bytes, PROG_HDR_FIELDDEFS) + PROG_DEF_SIZE;
        // The type is kept and only bit 15 added: a float field, type 2, becomes 0x8002.
        Tool_SetShort(bytes, def1, Tool_GetShort(bytes, def1) | PROG_DEF_SAVEGLOBAL);
        break;
    }
    case PROG_BREAK_BAD_NAMES: {
        size_t defs = (size_t)Tool_GetLong(bytes, PROG_HDR_GLOBALDEFS);
        // The size of the string block is the smallest offset outside it. The other two test the
        // sign and the far end of the 32-bit range.
        int64_t bad[3] = {Tool_GetLong(bytes, PROG_HDR_STRINGS + 4), -1, INT32_MAX};
        for (int i = 0; i < 3; i++)
            Tool_SetLong(bytes, defs + (i + 1) * PROG_DEF_SIZE + 4, bad[i]);
        break;
    }
    case PROG_BREAK_EXCESSIVE_GLOBALS:
        // Must come before the call, which subtracts the old count from the new one.
        if (Tool_GetLong(bytes, PROG_HDR_GLOBALS + 4) >= PROG_EXCESSIVE_GLOBALS) {
            error = "the program has that many globals already";
            return false;
        }
        Prog_BreakGlobals(bytes);
        break;
    default:
        error = "no such variant";
        return false;
    }
    return true;
}
