// prog_local.h: what the files of the program builder share and no other file needs: the
// parsed source (declarations and statements with their lines), made by prog_parse.cpp and
// turned into an image by prog_asm.cpp.
#pragma once

#include "tools/prog_build.h"

//==== Parsed source ============================================================================

typedef enum {
    POPND_NONE,                     // absent (a bare "return")
    POPND_NAME,                     // name
    POPND_FIELD,                    // name.field
    POPND_FLOAT,                    // vec[0]
    POPND_VECTOR,                   // vec
    POPND_STRING,                   // text
    POPND_NULL,                     // the zero word
    POPND_WORD                      // @N, raw statements only
} prog_operand_kind_t;

typedef struct {
    int         kind = POPND_NONE;
    std::string name, field;
    float       vec[3] = {0, 0, 0};
    std::string text;
    int         word = 0;
} prog_operand_t;

typedef enum {
    PEXPR_COPY,                     // left
    PEXPR_NEGATE,                   // -left
    PEXPR_NOT,                      // !left
    PEXPR_BINARY,                   // left oper right
    PEXPR_CALL                      // left(args)
} prog_expr_kind_t;

typedef struct {
    int                         kind = PEXPR_COPY;
    std::string                 oper;
    prog_operand_t              left, right;
    std::vector<prog_operand_t> args;
} prog_expr_t;

typedef enum {
    PSTMT_RAW,                      // op with operands (and label for IF, IFNOT, GOTO)
    PSTMT_ASSIGN,                   // target = expr
    PSTMT_CALL,                     // expr (a PEXPR_CALL)
    PSTMT_IF,                       // if expr goto label
    PSTMT_IFNOT,                    // ifnot expr goto label
    PSTMT_GOTO,                     // goto label
    PSTMT_RETURN,                   // return [expr.left]
    PSTMT_STATE,                    // state operands[0], operands[1]
    PSTMT_LABEL                     // label:
} prog_stmt_kind_t;

typedef struct {
    int                         kind = PSTMT_RAW;
    int                         line = 0;
    int                         op = 0;
    std::vector<prog_operand_t> operands;
    std::string                 label;
    prog_operand_t              target;
    prog_expr_t                 expr;
} prog_stmt_t;

typedef struct {
    int         type;
    std::string name;               // may be empty for a builtin's parameter
    int         line;
} prog_var_t;

typedef struct {
    std::string              file;
    int                      line = 0;
    int                      return_type = PROG_TYPE_VOID;
    std::string              name;
    int                      builtin = 0;       // builtin number; 0 for a function with a body
    std::vector<prog_var_t>  params;
    bool                     varargs = false;
    std::vector<prog_var_t>  locals;
    std::vector<prog_stmt_t> body;
    int                      end_line = 0;
} prog_func_src_t;

typedef enum {
    PDECL_FIELD, PDECL_GLOBAL, PDECL_CONST, PDECL_FUNCTION
} prog_decl_kind_t;

typedef struct {
    int            kind;
    std::string    file;
    int            line;
    int            type;
    std::string    name;
    bool           saved = false;
    bool           has_value = false;
    prog_operand_t value;
    int            function = -1;   // PDECL_FUNCTION: index into prog_unit_t::functions
} prog_decl_t;

typedef struct {
    std::vector<prog_decl_t>     decls;         // in source order
    std::vector<prog_func_src_t> functions;     // builtins and functions, in source order
} prog_unit_t;

//==== Entry points =============================================================================

// Parses every source in order into one unit. False with "FILE:LINE: message".
bool Prog_Parse(const std::vector<prog_source_t> &sources, prog_unit_t &unit,
                std::string &error);

// "FILE:LINE: ", the head of every message about a source line.
std::string Prog_Where(const std::string &file, int line);

// Opcode of a mnemonic, or -1.
int Prog_FindOp(const std::string &name);

// Name of a type as the source writes it.
const char *Prog_TypeName(int type);
