// prog_parse.cpp: reads the assembler source of a game program into a prog_unit_t: tokens,
// declarations and statements, each with its file and line. Resolves no names and checks no
// types; prog_asm.cpp does both.
//
// The source is line based: one declaration or statement per line; "//" begins a comment
// that runs to the line's end. Names are letters, digits and "_", not starting with a digit,
// and case-sensitive. Literals: numbers (12, -0.5, 1e3, 0x200), vectors in single quotes
// ('0 0 -1'), strings in double quotes with the escapes \n, \t, \" and \\, and null (the
// zero word: the world entity, the empty string, no function, no field).
// Types: void (return types only), string, float, vector, entity, field, function.
//
// Declarations, at the top level:
//   field TYPE NAME                   an entity field, after the engine's own
//   global [saved] TYPE NAME [= VALUE]
//                                     a global (three words for a vector); save games keep
//                                     the "saved" ones (string, float and entity only)
//   const TYPE NAME = VALUE           a named constant
//   builtin N RTYPE NAME(PARAMS)      the engine's builtin number N (1 to 78)
//   function RTYPE NAME(PARAMS)       a function; its body runs to a line "end"
// PARAMS: up to eight "TYPE NAME" separated by commas. A builtin may leave the names out and
// may end the list with "..." (any further arguments, of any type). VALUE is a literal, or
// the name of a function for a function global, or of a field for a field global.
// Functions, globals and fields may be used before the line that declares them.
//
// Declared already, at their fixed words: the engine's globals (self, other, time, ...,
// trace_fraction, msg_target), its fields (model_index, origin, ..., message, sounds),
// return_value and parm_values0 to parm_values7. A function named like one of the engine's
// function slots (StartFrame, PlayerPreThink, ..., SetChangeParms) fills that slot and takes
// no parameters. Every vector NAME, field or not, has float components NAME_x, NAME_y and
// NAME_z. The first field definition and the first global definition are empty names (the
// engine's printers skip the first field); statement 0 and function 0 are unused.
//
// Inside a function:
//   local TYPE NAME [, NAME...]       locals; with the parameters they are saved and
//                                     restored around every call, so recursion works
//   LABEL:                            names the next statement; may share its line
// and statements, where an OPERAND is a name, a literal or ENTITY.FIELD (the field of the
// entity that the name ENTITY holds, loaded into a scratch word first):
//   TARGET = OPERAND                  copy; TARGET is a name or ENTITY.FIELD
//   TARGET = OPERAND OP OPERAND       OP: * / + - == != < <= > >= && || & |
//   TARGET = -OPERAND                 (float or vector)
//   TARGET = !OPERAND                 (the NOT_* of its type)
//   TARGET = CALLEE(ARGS)             CALLEE: a function, a builtin, or a function value
//   CALLEE(ARGS)                      (a name or ENTITY.FIELD); up to eight OPERANDs
//   if CONDITION goto LABEL           jumps when the condition's word is not all zero bits
//   ifnot CONDITION goto LABEL        (IF) or when it is (IFNOT); CONDITION is an OPERAND,
//                                     -OPERAND, !OPERAND or OPERAND OP OPERAND. A string's
//                                     word is its offset: "if !s" tests its text
//   goto LABEL
//   return [OPERAND]
//   state FRAME, FUNCTION             self's frame, think and next_think (STATE)
// The operation follows from the operand types: with v a vector "v * 2" is MUL_VF and
// "v * v" MUL_V; "a == b" of strings is EQ_S; "!e" of an entity NOT_ENT. A mismatch is an
// error. Every function ends with a DONE.
//
// A raw statement is one opcode by its mnemonic (DONE, MUL_F, ..., LOAD_F, LOAD_V, LOAD_S,
// LOAD_ENT, LOAD_FLD and LOAD_FNC for the six loads, ...; see prog_op_names) followed by its
// operands, separated by commas: a, b, c for arithmetic, comparisons, loads, ADDRESS, AND,
// OR, BITAND and BITOR; a, b for stores and STATE; a, c for NOT_*; a for CALL0 to CALL8 and,
// optionally, for DONE and RETURN; OPERAND, LABEL for IF and IFNOT; LABEL for GOTO. Raw
// operands are names, literals or @N (global word N itself); their types are not checked.

#include "tools/prog_local.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

//==== Limits and local types ===================================================================

typedef enum {
    PTOK_NAME, PTOK_NUMBER, PTOK_STRING, PTOK_VECTOR, PTOK_WORD, PTOK_PUNCT
} prog_token_kind_t;

typedef struct {
    int         kind;
    std::string text;               // name, punctuation, or the string's contents
    double      number = 0;
    float       vec[3] = {0, 0, 0};
    int         word = 0;
} prog_token_t;

typedef std::vector<prog_token_t> prog_tokens_t;

// Longest first, so that "<=" is not read as "<" and "=".
static const char *const prog_puncts[] = {
    "...", "==", "!=", "<=", ">=", "&&", "||",
    "(", ")", ",", "=", ".", ":", "+", "-", "*", "/", "<", ">", "&", "|", "!",
};

static const char *const prog_binary_ops[] = {
    "*", "/", "+", "-", "==", "!=", "<", "<=", ">", ">=", "&&", "||", "&", "|",
};

static const char *const prog_keywords[] = {
    "field", "global", "saved", "const", "builtin", "function", "local", "end", "if",
    "ifnot", "goto", "return", "state", "null",
};

static const char *const prog_type_names[PROG_TYPE_COUNT] = {
    "void", "string", "float", "vector", "entity", "field", "function", "pointer",
};

// One line being parsed: its tokens and where the reader stands.
typedef struct {
    const std::string   *file;
    int                  line;
    prog_tokens_t        tokens;
    size_t               pos;
    std::string         *error;
} prog_cursor_t;

//==== Static helpers: tokens ===================================================================

static bool Prog_Fail(prog_cursor_t &c, const std::string &message) {
    if (c.error->empty())
        *c.error = Prog_Where(*c.file, c.line) + message;
    return false;
}

static bool Prog_ReadString(prog_cursor_t &c, const std::string &text, size_t &i,
                            std::string &out) {
    for (i++; i < text.size(); i++) {
        char ch = text[i];
        if (ch == '"') {
            i++;
            return true;
        }
        if (ch != '\\') {
            out.push_back(ch);
            continue;
        }
        if (++i == text.size())
            break;
        switch (text[i]) {
        case 'n':  out.push_back('\n'); break;
        case 't':  out.push_back('\t'); break;
        case '"':  out.push_back('"');  break;
        case '\\': out.push_back('\\'); break;
        default:
            return Prog_Fail(c, std::string("unknown escape \\") + text[i] + " in a string");
        }
    }
    return Prog_Fail(c, "string without its closing quote");
}

static bool Prog_ReadVector(prog_cursor_t &c, const std::string &text, size_t &i, float vec[3]) {
    size_t close = text.find('\'', i + 1);
    if (close == std::string::npos)
        return Prog_Fail(c, "vector without its closing quote");
    std::string inside = text.substr(i + 1, close - i - 1);
    const char *p = inside.c_str();
    for (int k = 0; k < 3; k++) {
        char *end;
        double value = strtod(p, &end);
        if (end == p)
            return Prog_Fail(c, "vector '" + inside + "' needs three numbers");
        vec[k] = (float)value;
        p = end;
    }
    while (isspace((unsigned char)*p))
        p++;
    if (*p)
        return Prog_Fail(c, "vector '" + inside + "' has more than three numbers");
    i = close + 1;
    return true;
}

static bool Prog_Tokenize(prog_cursor_t &c, const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char ch = (unsigned char)text[i];
        if (isspace(ch)) {
            i++;
            continue;
        }
        if (text.compare(i, 2, "//") == 0)
            break;
        prog_token_t t;
        if (isalpha(ch) || ch == '_') {
            size_t start = i;
            while (i < text.size() && (isalnum((unsigned char)text[i]) || text[i] == '_'))
                i++;
            t.kind = PTOK_NAME;
            t.text = text.substr(start, i - start);
        } else if (isdigit(ch)) {
            const char *start = text.c_str() + i;
            char *end;
            errno = 0;
            // Hexadecimal integers are what flag values are written in; strtod reads them.
            t.number = strtod(start, &end);
            size_t length = (size_t)(end - start);
            i += length;
            bool glued = i < text.size() && (isalnum((unsigned char)text[i]) || text[i] == '_');
            if (errno == ERANGE || glued)
                return Prog_Fail(c, "bad number \"" + text.substr(i - length, length + 1) + "\"");
            t.kind = PTOK_NUMBER;
            t.text = text.substr(i - length, length);
        } else if (ch == '"') {
            t.kind = PTOK_STRING;
            if (!Prog_ReadString(c, text, i, t.text))
                return false;
        } else if (ch == '\'') {
            t.kind = PTOK_VECTOR;
            if (!Prog_ReadVector(c, text, i, t.vec))
                return false;
        } else if (ch == '@') {
            size_t start = ++i;
            while (i < text.size() && isdigit((unsigned char)text[i]))
                i++;
            long long word;
            std::string digits = text.substr(start, i - start);
            if (!Tool_ParseInt(digits.c_str(), word) || word >= PROG_MAX_WORDS)
                return Prog_Fail(c, "@ needs a word number from 0 to 65535");
            t.kind = PTOK_WORD;
            t.word = (int)word;
            t.text = "@" + digits;
        } else {
            bool found = false;
            for (const char *p : prog_puncts)
                if (text.compare(i, strlen(p), p) == 0) {
                    t.kind = PTOK_PUNCT;
                    t.text = p;
                    i += strlen(p);
                    found = true;
                    break;
                }
            if (!found)
                return Prog_Fail(c, std::string("unexpected character '") + (char)ch + "'");
        }
        c.tokens.push_back(t);
    }
    return true;
}

static bool Prog_AtEnd(const prog_cursor_t &c) {
    return c.pos >= c.tokens.size();
}

static bool Prog_IsPunct(const prog_cursor_t &c, const char *p, size_t ahead = 0) {
    size_t at = c.pos + ahead;
    return at < c.tokens.size() && c.tokens[at].kind == PTOK_PUNCT && c.tokens[at].text == p;
}

static bool Prog_IsName(const prog_cursor_t &c, const char *name, size_t ahead = 0) {
    size_t at = c.pos + ahead;
    return at < c.tokens.size() && c.tokens[at].kind == PTOK_NAME && c.tokens[at].text == name;
}

// What the reader stands on, for messages.
static std::string Prog_Here(const prog_cursor_t &c) {
    if (Prog_AtEnd(c))
        return "the end of the line";
    const prog_token_t &t = c.tokens[c.pos];
    switch (t.kind) {
    case PTOK_STRING: return "a string";
    case PTOK_VECTOR: return "a vector";
    default:          return "\"" + t.text + "\"";
    }
}

// Takes the punctuation p when the reader stands on it.
static bool Prog_Accept(prog_cursor_t &c, const char *p) {
    if (!Prog_IsPunct(c, p))
        return false;
    c.pos++;
    return true;
}

static bool Prog_Expect(prog_cursor_t &c, const char *p) {
    if (!Prog_Accept(c, p))
        return Prog_Fail(c, std::string("expected \"") + p + "\", found " + Prog_Here(c));
    return true;
}

static bool Prog_ExpectEnd(prog_cursor_t &c) {
    if (!Prog_AtEnd(c))
        return Prog_Fail(c, "unexpected " + Prog_Here(c) + " at the end of the line");
    return true;
}

static bool Prog_IsReserved(const std::string &name) {
    for (const char *k : prog_keywords)
        if (name == k)
            return true;
    for (const char *t : prog_type_names)
        if (name == t)
            return true;
    return Prog_FindOp(name) >= 0;
}

// A name that a declaration, a local or a label may take.
static bool Prog_TakeName(prog_cursor_t &c, const char *what, std::string &name) {
    if (Prog_AtEnd(c) || c.tokens[c.pos].kind != PTOK_NAME)
        return Prog_Fail(c, std::string("expected ") + what + ", found " + Prog_Here(c));
    name = c.tokens[c.pos].text;
    if (Prog_IsReserved(name))
        return Prog_Fail(c, "\"" + name + "\" is reserved and can't name " + what);
    c.pos++;
    return true;
}

static bool Prog_TakeType(prog_cursor_t &c, bool allow_void, int &type) {
    if (!Prog_AtEnd(c) && c.tokens[c.pos].kind == PTOK_NAME)
        for (int t = 0; t < PROG_TYPE_POINTER; t++)
            if (c.tokens[c.pos].text == prog_type_names[t]) {
                if (t == PROG_TYPE_VOID && !allow_void)
                    return Prog_Fail(c, "void is a return type only");
                type = t;
                c.pos++;
                return true;
            }
    return Prog_Fail(c, "expected a type (string, float, vector, entity, field, function), "
                        "found " + Prog_Here(c));
}

//==== Static helpers: operands and expressions =================================================

static bool Prog_TakeOperand(prog_cursor_t &c, prog_operand_t &o) {
    if (Prog_AtEnd(c))
        return Prog_Fail(c, "expected an operand, found the end of the line");
    const prog_token_t &t = c.tokens[c.pos];
    bool negative = t.kind == PTOK_PUNCT && t.text == "-" && c.pos + 1 < c.tokens.size() &&
                    c.tokens[c.pos + 1].kind == PTOK_NUMBER;
    if (negative || t.kind == PTOK_NUMBER) {
        if (negative)
            c.pos++;
        o.kind = POPND_FLOAT;
        o.vec[0] = (float)(negative ? -c.tokens[c.pos].number : c.tokens[c.pos].number);
        c.pos++;
        return true;
    }
    c.pos++;
    switch (t.kind) {
    case PTOK_STRING:
        o.kind = POPND_STRING;
        o.text = t.text;
        return true;
    case PTOK_VECTOR:
        o.kind = POPND_VECTOR;
        memcpy(o.vec, t.vec, sizeof(o.vec));
        return true;
    case PTOK_WORD:
        o.kind = POPND_WORD;
        o.word = t.word;
        return true;
    case PTOK_NAME:
        break;
    default:
        c.pos--;
        return Prog_Fail(c, "expected an operand, found " + Prog_Here(c));
    }
    if (t.text == "null") {
        o.kind = POPND_NULL;
        return true;
    }
    if (Prog_IsReserved(t.text)) {
        c.pos--;
        return Prog_Fail(c, "\"" + t.text + "\" is reserved and can't be an operand");
    }
    o.kind = POPND_NAME;
    o.name = t.text;
    if (!Prog_IsPunct(c, "."))
        return true;
    c.pos++;
    if (Prog_AtEnd(c) || c.tokens[c.pos].kind != PTOK_NAME)
        return Prog_Fail(c, "expected a field name after \"" + o.name + ".\"");
    o.kind = POPND_FIELD;
    o.field = c.tokens[c.pos++].text;
    return true;
}

static bool Prog_TakeArgs(prog_cursor_t &c, std::vector<prog_operand_t> &args) {
    if (!Prog_Expect(c, "("))
        return false;
    if (Prog_Accept(c, ")"))
        return true;
    for (;;) {
        prog_operand_t arg;
        if (!Prog_TakeOperand(c, arg))
            return false;
        args.push_back(arg);
        if (Prog_Accept(c, ")"))
            return true;
        if (!Prog_Expect(c, ","))
            return false;
    }
}

static bool Prog_IsBinaryOp(const prog_cursor_t &c) {
    if (Prog_AtEnd(c) || c.tokens[c.pos].kind != PTOK_PUNCT)
        return false;
    for (const char *op : prog_binary_ops)
        if (c.tokens[c.pos].text == op)
            return true;
    return false;
}

// An expression: up to the end of the line, or for a condition up to its "goto".
static bool Prog_TakeExpr(prog_cursor_t &c, prog_expr_t &e, bool allow_call) {
    bool numeric_minus = Prog_IsPunct(c, "-") && c.pos + 1 < c.tokens.size() &&
                         c.tokens[c.pos + 1].kind == PTOK_NUMBER;
    if (Prog_IsPunct(c, "!") || (Prog_IsPunct(c, "-") && !numeric_minus)) {
        e.kind = Prog_IsPunct(c, "!") ? PEXPR_NOT : PEXPR_NEGATE;
        c.pos++;
        return Prog_TakeOperand(c, e.left);
    }
    if (!Prog_TakeOperand(c, e.left))
        return false;
    if (Prog_IsPunct(c, "(")) {
        if (!allow_call)
            return Prog_Fail(c, "a call can't be a condition; call into a local first");
        if (e.left.kind != POPND_NAME && e.left.kind != POPND_FIELD)
            return Prog_Fail(c, "only a name or ENTITY.FIELD can be called");
        e.kind = PEXPR_CALL;
        return Prog_TakeArgs(c, e.args);
    }
    if (!Prog_IsBinaryOp(c))
        return true;
    e.kind = PEXPR_BINARY;
    e.oper = c.tokens[c.pos++].text;
    return Prog_TakeOperand(c, e.right);
}

//==== Static helpers: declarations =============================================================

static bool Prog_TakeParams(prog_cursor_t &c, prog_func_src_t &f) {
    if (!Prog_Expect(c, "("))
        return false;
    if (Prog_Accept(c, ")"))
        return true;
    for (;;) {
        if (Prog_IsPunct(c, "...")) {
            if (!f.builtin)
                return Prog_Fail(c, "only a builtin takes \"...\"");
            c.pos++;
            f.varargs = true;
            return Prog_Expect(c, ")");
        }
        prog_var_t p;
        p.line = c.line;
        if (!Prog_TakeType(c, false, p.type))
            return false;
        bool named = !Prog_AtEnd(c) && c.tokens[c.pos].kind == PTOK_NAME;
        if (named && !Prog_TakeName(c, "a parameter", p.name))
            return false;
        if (!named && !f.builtin)
            return Prog_Fail(c, "a function's parameter needs a name");
        f.params.push_back(p);
        if ((int)f.params.size() > PROG_MAX_PARMS)
            return Prog_Fail(c, "more than 8 parameters");
        if (Prog_Accept(c, ")"))
            return true;
        if (!Prog_Expect(c, ","))
            return false;
    }
}

static bool Prog_TakeValue(prog_cursor_t &c, prog_decl_t &d) {
    if (!Prog_Expect(c, "=") || !Prog_TakeOperand(c, d.value))
        return false;
    if (d.value.kind == POPND_FIELD || d.value.kind == POPND_WORD)
        return Prog_Fail(c, "an initial value is a literal or a name");
    d.has_value = true;
    return true;
}

static bool Prog_ParseFunctionHead(prog_cursor_t &c, prog_unit_t &unit, bool builtin) {
    prog_func_src_t f;
    f.file = *c.file;
    f.line = c.line;
    if (builtin) {
        if (Prog_AtEnd(c) || c.tokens[c.pos].kind != PTOK_NUMBER)
            return Prog_Fail(c, "expected the builtin's number, found " + Prog_Here(c));
        double n = c.tokens[c.pos++].number;
        if (n < 1 || n > INT32_MAX || n != (int)n)
            return Prog_Fail(c, "a builtin's number is a whole number from 1 on");
        f.builtin = (int)n;
    }
    if (!Prog_TakeType(c, true, f.return_type) || !Prog_TakeName(c, "a function", f.name) ||
        !Prog_TakeParams(c, f) || !Prog_ExpectEnd(c))
        return false;
    prog_decl_t d;
    d.kind = PDECL_FUNCTION;
    d.file = f.file;
    d.line = f.line;
    d.type = PROG_TYPE_FUNCTION;
    d.name = f.name;
    d.function = (int)unit.functions.size();
    unit.decls.push_back(d);
    unit.functions.push_back(f);
    return true;
}

// A top-level line; opens a function when it is a "function" head.
static bool Prog_ParseTopLine(prog_cursor_t &c, prog_unit_t &unit, bool &opened) {
    opened = false;
    const prog_token_t &first = c.tokens[0];
    if (first.kind != PTOK_NAME)
        return Prog_Fail(c, "expected a declaration, found " + Prog_Here(c));
    c.pos = 1;
    if (first.text == "function") {
        opened = true;
        return Prog_ParseFunctionHead(c, unit, false);
    }
    if (first.text == "builtin")
        return Prog_ParseFunctionHead(c, unit, true);
    prog_decl_t d;
    d.file = *c.file;
    d.line = c.line;
    if (first.text == "field") {
        d.kind = PDECL_FIELD;
    } else if (first.text == "global") {
        d.kind = PDECL_GLOBAL;
        if (Prog_IsName(c, "saved")) {
            d.saved = true;
            c.pos++;
        }
    } else if (first.text == "const") {
        d.kind = PDECL_CONST;
    } else if (first.text == "end") {
        return Prog_Fail(c, "\"end\" without a function");
    } else {
        return Prog_Fail(c, "\"" + first.text + "\" outside a function: expected field, global, "
                            "const, builtin or function");
    }
    if (!Prog_TakeType(c, false, d.type) || !Prog_TakeName(c, "a declaration", d.name))
        return false;
    if (d.kind == PDECL_CONST || (d.kind == PDECL_GLOBAL && Prog_IsPunct(c, "="))) {
        if (!Prog_TakeValue(c, d))
            return false;
    }
    unit.decls.push_back(d);
    return Prog_ExpectEnd(c);
}

//==== Static helpers: statements ===============================================================

static bool Prog_TakeLabel(prog_cursor_t &c, std::string &label) {
    return Prog_TakeName(c, "a label", label);
}

static bool Prog_ParseRaw(prog_cursor_t &c, prog_stmt_t &s) {
    s.kind = PSTMT_RAW;
    s.op = Prog_FindOp(c.tokens[c.pos++].text);
    prog_form_t form = Prog_OpForm(s.op);
    if (form == PROG_FORM_GOTO)
        return Prog_TakeLabel(c, s.label) && Prog_ExpectEnd(c);
    while (!Prog_AtEnd(c)) {
        if (!s.operands.empty() && !Prog_Expect(c, ","))
            return false;
        if (form == PROG_FORM_IF && s.operands.size() == 1)
            return Prog_TakeLabel(c, s.label) && Prog_ExpectEnd(c);
        prog_operand_t o;
        if (!Prog_TakeOperand(c, o))
            return false;
        if (o.kind == POPND_FIELD)
            return Prog_Fail(c, "a raw statement takes no ENTITY.FIELD; use LOAD_* or ADDRESS");
        s.operands.push_back(o);
    }
    static const int wanted[] = {1, 3, 2, 2, 2, 1};     // by prog_form_t
    size_t want = wanted[form];
    bool optional = (s.op == PROG_OP_DONE || s.op == PROG_OP_RETURN) && s.operands.empty();
    if (form == PROG_FORM_IF)
        return Prog_Fail(c, std::string(prog_op_names[s.op]) + " needs an operand and a label");
    if (s.operands.size() != want && !optional)
        return Prog_Fail(c, std::string(prog_op_names[s.op]) + " takes " +
                            std::to_string(want) + " operand" + (want > 1 ? "s" : "") +
                            ", found " + std::to_string(s.operands.size()));
    return true;
}

static bool Prog_ParseLocal(prog_cursor_t &c, prog_func_src_t &f) {
    int type;
    if (!Prog_TakeType(c, false, type))
        return false;
    for (;;) {
        prog_var_t v;
        v.type = type;
        v.line = c.line;
        if (!Prog_TakeName(c, "a local", v.name))
            return false;
        f.locals.push_back(v);
        if (Prog_AtEnd(c))
            return true;
        if (!Prog_Expect(c, ","))
            return false;
    }
}

static bool Prog_ParseJump(prog_cursor_t &c, prog_stmt_t &s) {
    if (!Prog_TakeExpr(c, s.expr, false))
        return false;
    if (!Prog_IsName(c, "goto"))
        return Prog_Fail(c, "expected \"goto LABEL\" after the condition, found " + Prog_Here(c));
    c.pos++;
    return Prog_TakeLabel(c, s.label) && Prog_ExpectEnd(c);
}

// A statement from the reader's place to the end of the line.
static bool Prog_ParseStatement(prog_cursor_t &c, prog_func_src_t &f) {
    prog_stmt_t s;
    s.line = c.line;
    const prog_token_t &t = c.tokens[c.pos];
    if (t.kind == PTOK_NAME && Prog_FindOp(t.text) >= 0) {
        if (!Prog_ParseRaw(c, s))
            return false;
        f.body.push_back(s);
        return true;
    }
    std::string word = t.kind == PTOK_NAME ? t.text : "";
    if (word == "local") {
        c.pos++;
        return Prog_ParseLocal(c, f);
    }
    if (word == "if" || word == "ifnot") {
        c.pos++;
        s.kind = word == "if" ? PSTMT_IF : PSTMT_IFNOT;
        if (!Prog_ParseJump(c, s))
            return false;
    } else if (word == "goto") {
        c.pos++;
        s.kind = PSTMT_GOTO;
        if (!Prog_TakeLabel(c, s.label) || !Prog_ExpectEnd(c))
            return false;
    } else if (word == "return") {
        c.pos++;
        s.kind = PSTMT_RETURN;
        if (!Prog_AtEnd(c) && !Prog_TakeOperand(c, s.expr.left))
            return false;
        if (!Prog_ExpectEnd(c))
            return false;
    } else if (word == "state") {
        c.pos++;
        s.kind = PSTMT_STATE;
        s.operands.resize(2);
        if (!Prog_TakeOperand(c, s.operands[0]) || !Prog_Expect(c, ",") ||
            !Prog_TakeOperand(c, s.operands[1]) || !Prog_ExpectEnd(c))
            return false;
    } else if (word == "field" || word == "global" || word == "const" || word == "builtin" ||
               word == "function") {
        return Prog_Fail(c, "\"" + word + "\" inside function " + f.name +
                            "; close the function with \"end\" first");
    } else {
        prog_operand_t head;
        if (!Prog_TakeOperand(c, head))
            return false;
        if (Prog_IsPunct(c, "(")) {
            if (head.kind != POPND_NAME && head.kind != POPND_FIELD)
                return Prog_Fail(c, "only a name or ENTITY.FIELD can be called");
            s.kind = PSTMT_CALL;
            s.expr.kind = PEXPR_CALL;
            s.expr.left = head;
            if (!Prog_TakeArgs(c, s.expr.args) || !Prog_ExpectEnd(c))
                return false;
        } else {
            if (head.kind != POPND_NAME && head.kind != POPND_FIELD)
                return Prog_Fail(c, "only a name or ENTITY.FIELD can be assigned to");
            if (!Prog_IsPunct(c, "="))
                return Prog_Fail(c, "expected \"=\" or \"(\" after \"" + head.name +
                                    (head.kind == POPND_FIELD ? "." + head.field : "") +
                                    "\", found " + Prog_Here(c));
            c.pos++;
            s.kind = PSTMT_ASSIGN;
            s.target = head;
            if (!Prog_TakeExpr(c, s.expr, true) || !Prog_ExpectEnd(c))
                return false;
        }
    }
    f.body.push_back(s);
    return true;
}

// A line inside a function; closes it at "end".
static bool Prog_ParseBodyLine(prog_cursor_t &c, prog_func_src_t &f, bool &closed) {
    closed = false;
    c.pos = 0;
    if (Prog_IsName(c, "end")) {
        c.pos++;
        closed = true;
        f.end_line = c.line;
        return Prog_ExpectEnd(c);
    }
    if (c.tokens[0].kind == PTOK_NAME && Prog_IsPunct(c, ":", 1)) {
        prog_stmt_t s;
        s.kind = PSTMT_LABEL;
        s.line = c.line;
        if (!Prog_TakeLabel(c, s.label))
            return false;
        c.pos++;
        f.body.push_back(s);
        if (Prog_AtEnd(c))
            return true;
    }
    return Prog_ParseStatement(c, f);
}

//==== Entry points =============================================================================

std::string Prog_Where(const std::string &file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

int Prog_FindOp(const std::string &name) {
    for (int op = 0; op < PROG_OP_COUNT; op++)
        if (name == prog_op_names[op])
            return op;
    return -1;
}

const char *Prog_TypeName(int type) {
    if (type == -1)
        return "null";
    return type >= 0 && type < PROG_TYPE_COUNT ? prog_type_names[type] : "bad type";
}

bool Prog_Parse(const std::vector<prog_source_t> &sources, prog_unit_t &unit,
                std::string &error) {
    unit = prog_unit_t();
    error.clear();
    for (const prog_source_t &source : sources) {
        int open = -1;              // the function whose body is being read
        size_t start = 0;
        for (int line = 1; start <= source.text.size(); line++) {
            size_t stop = source.text.find('\n', start);
            if (stop == std::string::npos)
                stop = source.text.size();
            prog_cursor_t c = {&source.name, line, {}, 0, &error};
            std::string text = source.text.substr(start, stop - start);
            start = stop + 1;
            if (!Prog_Tokenize(c, text))
                return false;
            if (c.tokens.empty())
                continue;
            if (open < 0) {
                bool opened;
                if (!Prog_ParseTopLine(c, unit, opened))
                    return false;
                if (opened)
                    open = (int)unit.functions.size() - 1;
                continue;
            }
            bool closed;
            if (!Prog_ParseBodyLine(c, unit.functions[open], closed))
                return false;
            if (closed)
                open = -1;
        }
        if (open >= 0) {
            const prog_func_src_t &f = unit.functions[open];
            error = Prog_Where(f.file, f.line) + "function " + f.name + " has no \"end\"";
            return false;
        }
    }
    return true;
}
