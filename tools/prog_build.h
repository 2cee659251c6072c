// prog_build.h: the game-program builder: the records of a "progs.dat" (version 6, header
// checksum 5927), the engine-known globals and fields, and the entry points that assemble a
// source, lay out a file and deliberately break one. The source syntax is documented at the
// top of prog_parse.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/tools.h"

//==== Limits and constants =====================================================================

#define PROG_VERSION          6
#define PROG_CRC              5927      // stands for the engine-known layout below
#define PROG_HEADER_SIZE      60        // 15 signed 32-bit integers
#define PROG_STATEMENT_SIZE   8         // op, a, b, c: 16 bits each
#define PROG_DEF_SIZE         8         // type, ofs: 16 bits; name: 32 bits
#define PROG_FUNCTION_SIZE    36        // seven 32-bit values, eight parameter sizes
#define PROG_MAX_PARMS        8
#define PROG_MAX_WORDS        65536     // statement operands are 16 bits
#define PROG_DEF_SAVEGLOBAL   0x8000    // type bit: save games keep this global
#define PROG_BUILTIN_COUNT    79        // the engine's table, entries 0 to 78

// Header fields by byte offset.
enum {
    PROG_HDR_VERSION = 0, PROG_HDR_CRC = 4,
    PROG_HDR_STATEMENTS = 8, PROG_HDR_GLOBALDEFS = 16, PROG_HDR_FIELDDEFS = 24,
    PROG_HDR_FUNCTIONS = 32, PROG_HDR_STRINGS = 40, PROG_HDR_GLOBALS = 48,
    PROG_HDR_ENTITYFIELDS = 56          // the others are an offset and a count each
};

typedef enum {
    PROG_TYPE_VOID, PROG_TYPE_STRING, PROG_TYPE_FLOAT, PROG_TYPE_VECTOR, PROG_TYPE_ENTITY,
    PROG_TYPE_FIELD, PROG_TYPE_FUNCTION, PROG_TYPE_POINTER, PROG_TYPE_COUNT
} prog_type_t;

// Opcodes 0 to 65. The six loads (24 to 29) are one "INDIRECT" to the engine; the assembler
// names them by the type they load.
typedef enum {
    PROG_OP_DONE, PROG_OP_MUL_F, PROG_OP_MUL_V, PROG_OP_MUL_FV, PROG_OP_MUL_VF, PROG_OP_DIV,
    PROG_OP_ADD_F, PROG_OP_ADD_V, PROG_OP_SUB_F, PROG_OP_SUB_V,
    PROG_OP_EQ_F, PROG_OP_EQ_V, PROG_OP_EQ_S, PROG_OP_EQ_E, PROG_OP_EQ_FNC,
    PROG_OP_NE_F, PROG_OP_NE_V, PROG_OP_NE_S, PROG_OP_NE_E, PROG_OP_NE_FNC,
    PROG_OP_LE, PROG_OP_GE, PROG_OP_LT, PROG_OP_GT,
    PROG_OP_LOAD_F, PROG_OP_LOAD_V, PROG_OP_LOAD_S, PROG_OP_LOAD_ENT, PROG_OP_LOAD_FLD,
    PROG_OP_LOAD_FNC, PROG_OP_ADDRESS,
    PROG_OP_STORE_F, PROG_OP_STORE_V, PROG_OP_STORE_S, PROG_OP_STORE_ENT, PROG_OP_STORE_FLD,
    PROG_OP_STORE_FNC,
    PROG_OP_STOREP_F, PROG_OP_STOREP_V, PROG_OP_STOREP_S, PROG_OP_STOREP_ENT, PROG_OP_STOREP_FLD,
    PROG_OP_STOREP_FNC,
    PROG_OP_RETURN, PROG_OP_NOT_F, PROG_OP_NOT_V, PROG_OP_NOT_S, PROG_OP_NOT_ENT, PROG_OP_NOT_FNC,
    PROG_OP_IF, PROG_OP_IFNOT,
    PROG_OP_CALL0, PROG_OP_CALL1, PROG_OP_CALL2, PROG_OP_CALL3, PROG_OP_CALL4, PROG_OP_CALL5,
    PROG_OP_CALL6, PROG_OP_CALL7, PROG_OP_CALL8,
    PROG_OP_STATE, PROG_OP_GOTO, PROG_OP_AND, PROG_OP_OR, PROG_OP_BITAND, PROG_OP_BITOR,
    PROG_OP_COUNT
} prog_op_t;

// Assembler mnemonics, indexed by opcode ("DONE", "MUL_F", ..., "LOAD_F" for 24, ...).
extern const char *const prog_op_names[PROG_OP_COUNT];

// Which operands of an opcode name global words (the ones a loader checks), and which one
// holds a jump distance.
typedef enum {
    PROG_FORM_A,        // DONE, RETURN, CALL0..CALL8: a
    PROG_FORM_ABC,      // 1 to 30, 62 to 65: a, b, c
    PROG_FORM_AB,       // stores (31 to 42) and STATE: a, b
    PROG_FORM_AC,       // NOT_F..NOT_FNC: a, c
    PROG_FORM_IF,       // IF, IFNOT: a, jump distance in b
    PROG_FORM_GOTO      // GOTO: jump distance in a
} prog_form_t;
prog_form_t Prog_OpForm(int op);

//==== The calling convention and the engine-known layout ======================================
// Words 0 to 27 belong to the calls: word 0 unused, the return value in 1 to 3, parameter n
// in 4 + 3n to 6 + 3n. Words up to 91 are the engine's globals; a program's own begin at 92.
// Fields 0 to 100 are the engine's; a program's own begin at 101. The gaps in the tables
// (globals 30 and 82, fields 43, 61, 66, 79, 81) are reserved and stay unnamed.

#define PROG_RETURN_WORD      1
#define PROG_PARM_WORD(n)     (4 + 3 * (n))
#define PROG_SYSTEM_GLOBALS   92
#define PROG_SYSTEM_FIELDS    101

typedef struct {
    int         ofs;                // first word
    int         type;               // prog_type_t
    const char *name;
    bool        saved;              // a global that save games keep (DEF_SAVEGLOBAL)
} prog_known_t;

// In word order; "return_value" and "parm_values0".."parm_values7" first, then the engine's.
extern const prog_known_t prog_known_globals[];
extern const int          prog_known_global_count;
extern const prog_known_t prog_known_fields[];
extern const int          prog_known_field_count;

// Words of a value of this type: 3 for a vector, 1 for every other.
int Prog_TypeSize(int type);

//==== The file image ===========================================================================
// Everything of a file in its own records; names are offsets into the string block.

typedef struct {
    int op, a, b, c;                // 16-bit values; a jump distance is signed
} prog_statement_t;

typedef struct {
    int type;                       // prog_type_t, with PROG_DEF_SAVEGLOBAL for saved globals
    int ofs;                        // global word or field word
    int name;                       // string offset
} prog_def_t;

typedef struct {
    int     first_statement;        // -n: builtin n
    int     first_parm;             // first word of the parameters, then the locals
    int     locals;                 // words of parameters and locals
    int     profile;                // 0 in a file
    int     name, file;             // string offsets
    int     parm_count;
    uint8_t parm_sizes[PROG_MAX_PARMS];
} prog_function_t;

typedef struct {
    std::vector<prog_statement_t> statements;
    std::vector<prog_def_t>       globaldefs;
    std::vector<prog_def_t>       fielddefs;
    std::vector<prog_function_t>  functions;
    std::string                   strings;          // the string block; starts with "\0"
    std::vector<uint32_t>         globals;          // initial values, one per word
    int                           entityfield_count = 0;
    std::map<std::string, int>    string_index;     // text -> offset, for Prog_AddString
} prog_image_t;

// The offset of text in the string block, added once; "" is offset 0.
int Prog_AddString(prog_image_t &image, const std::string &text);

// Lays the image out: header, statements, global definitions, field definitions, functions,
// globals, strings. Every block but the last starts on a 4-byte boundary, so a loader may use
// the file in place. False with a message when a count or an operand does not fit the format.
bool Prog_Write(const prog_image_t &image, bytes_t &out, std::string &error);

//==== The assembler ============================================================================

typedef struct {
    std::string name;               // for messages; its last path part is recorded as the
                                    // source file of its functions
    std::string text;
} prog_source_t;

// Assembles the sources, in order, as one program. False with "NAME:LINE: message" for the
// first error; warnings (engine-called functions missing, ...) are added when asked for.
bool Prog_Assemble(const std::vector<prog_source_t> &sources, prog_image_t &image,
                   std::string &error, std::vector<std::string> *warnings = nullptr);

// Prog_Assemble then Prog_Write.
bool Prog_Build(const std::vector<prog_source_t> &sources, bytes_t &out, std::string &error,
                std::vector<std::string> *warnings = nullptr);

//==== Broken variants ==========================================================================
// Each damages one thing of a file that Prog_Write made. The statement variants rewrite
// statement 0 (the assembler's unused DONE) into the named kind with one bad operand, so they
// work on any program; "one past" means exactly globals_count or statements_count.

typedef enum {
    PROG_BREAK_TRUNCATE_HEADER,     // cut to 59 bytes
    PROG_BREAK_TRUNCATE,            // the last byte cut: the string block ends past the file
    PROG_BREAK_VERSION,             // version 7
    PROG_BREAK_CRC,                 // checksum 5928
    // Per block (functions, strings, globaldefs, fielddefs, statements, globals, in the order
    // a loader checks them): offset -1; offset moved so that the block ends one byte past the
    // file's end; count -1; a count whose byte length wraps 32 bits to a length that fits
    // (for strings, a size that makes offset + size wrap to a negative 32-bit sum).
    PROG_BREAK_FUNCTIONS_NEGATIVE, PROG_BREAK_FUNCTIONS_PAST_END,
    PROG_BREAK_FUNCTIONS_COUNT_NEGATIVE, PROG_BREAK_FUNCTIONS_WRAP,
    PROG_BREAK_STRINGS_NEGATIVE, PROG_BREAK_STRINGS_PAST_END,
    PROG_BREAK_STRINGS_COUNT_NEGATIVE, PROG_BREAK_STRINGS_WRAP,
    PROG_BREAK_GLOBALDEFS_NEGATIVE, PROG_BREAK_GLOBALDEFS_PAST_END,
    PROG_BREAK_GLOBALDEFS_COUNT_NEGATIVE, PROG_BREAK_GLOBALDEFS_WRAP,
    PROG_BREAK_FIELDDEFS_NEGATIVE, PROG_BREAK_FIELDDEFS_PAST_END,
    PROG_BREAK_FIELDDEFS_COUNT_NEGATIVE, PROG_BREAK_FIELDDEFS_WRAP,
    PROG_BREAK_STATEMENTS_NEGATIVE, PROG_BREAK_STATEMENTS_PAST_END,
    PROG_BREAK_STATEMENTS_COUNT_NEGATIVE, PROG_BREAK_STATEMENTS_WRAP,
    PROG_BREAK_GLOBALS_NEGATIVE, PROG_BREAK_GLOBALS_PAST_END,
    PROG_BREAK_GLOBALS_COUNT_NEGATIVE, PROG_BREAK_GLOBALS_WRAP,
    PROG_BREAK_FIRST_STATEMENT,     // the last function starts at statements_count
    PROG_BREAK_FIELDDEF_SAVEGLOBAL, // field definition 1 has bit 15 in its type
    PROG_BREAK_BAD_NAMES,           // global definitions 1 to 3 named at strings_size, -1, 2^31-1
    PROG_BREAK_BAD_OPCODE,          // statement 0 has opcode 66
    PROG_BREAK_OPERAND_A,           // statement 0 MUL_F with a one past
    PROG_BREAK_OPERAND_B,           // MUL_F, b one past
    PROG_BREAK_OPERAND_C,           // MUL_F, c one past
    PROG_BREAK_NOT_A,               // NOT_F, a one past
    PROG_BREAK_NOT_C,               // NOT_F, c one past
    PROG_BREAK_STORE_A,             // STORE_F, a one past
    PROG_BREAK_STORE_B,             // STORE_F, b one past
    PROG_BREAK_CALL_A,              // CALL0, a one past
    PROG_BREAK_IF_A,                // IF, a one past (jump to statement 1)
    PROG_BREAK_IF_BEFORE,           // IF jumping to statement -1
    PROG_BREAK_IF_PAST_END,         // IFNOT jumping to statements_count
    PROG_BREAK_GOTO_BEFORE,         // GOTO statement -1
    PROG_BREAK_GOTO_PAST_END,       // GOTO statements_count
    PROG_BREAK_EXCESSIVE_GLOBALS,   // 32769 global words (a warning, not an error)
    PROG_BREAK_COUNT
} prog_break_t;

extern const char *const prog_break_names[PROG_BREAK_COUNT];   // "truncate-header", ...

// False with a message when the bytes are no file of Prog_Write's layout or the variant is
// out of range.
bool Prog_Break(bytes_t &bytes, int kind, std::string &error);
