// prog_asm.cpp: turns a parsed program (prog_parse.cpp) into an image: lays out the globals
// and fields around the engine-known ones, resolves names, picks opcodes by operand types and
// emits the statements. Knows nothing of bytes; prog_write.cpp lays the image out.
//
// Sections: local types and tables; static helpers: allocation and definitions, symbols,
// values, statements, functions; entry points.

#include "tools/prog_local.h"

#include <array>
#include <cstring>

//==== Limits and local types ===================================================================

#define ASM_NULL      -1            // operand type of null: fits every one-word type
// Negative like ASM_NULL, so neither collides with a prog_type_t value, which doubles as a row
// index into asm_type_ops. It arises as the result type of Asm_Call and is resolved by the
// destination's type when the value is stored.
#define ASM_ANY       -2            // result of a call through a function value: unchecked
// If the last used word is n - 1, a three-word read starting there touches n - 1, n and n + 1,
// hence two words of padding.
#define ASM_SPARE     2             // zero words after the last, so a 3-word copy from the
                                    // last word (RETURN, the vector ops) stays inside

typedef enum { SYM_VAR, SYM_CONST, SYM_FUNCTION, SYM_FIELD } asm_symbol_kind_t;

// What a name stands for. kind and type have no default, so whoever builds a symbol sets both. An
// empty where is more than missing text: Asm_Declare and Asm_IsEngineSlot use it to recognise the
// engine's own names.
typedef struct {
    int         kind;
    int         type;               // the value's type; for a field, the field's type
    int         word = -1;          // global word; for a field, its field global (-1: none yet)
    int         field_ofs = 0;      // SYM_FIELD: word inside the field area
    // Counts from 0 in declaration order, while the image's function index kept in the symbol's
    // global word is one higher, because image record 0 is a placeholder.
    int         function = -1;      // SYM_FUNCTION: index into prog_unit_t::functions
    std::string where;              // "FILE:LINE" of its declaration, or "" for the engine's
} asm_symbol_t;

// An operand ready for use in a statement: word is an index into the image's globals, not the
// value itself.
typedef struct {
    int word;
    int type;                       // prog_type_t, ASM_NULL or ASM_ANY
} asm_value_t;

// A jump whose label may not have been seen yet. Asm_Jump records it with distance 0, and
// Asm_Function fills in the distance once the whole body is emitted.
typedef struct {
    int         statement;
    bool        in_a;               // the distance goes to a (GOTO), else to b
    std::string label;
    int         line;
} asm_fixup_t;

// The working state of one Prog_Assemble call. The pointers are borrowed from that call and its
// caller. The constant pools, temps, null word and pointer word are shared by the whole program,
// while locals, labels and fixups are cleared for each function.
typedef struct {
    const prog_unit_t                    *unit;
    prog_image_t                         *image;
    std::string                          *error;
    std::vector<std::string>             *warnings;
    std::map<std::string, asm_symbol_t>   symbols;      // globals, constants, functions, fields
    std::map<std::string, asm_symbol_t>   locals;       // of the function being assembled
    // Keyed by bit pattern rather than by float value, so 0 and -0 get separate words and a NaN
    // still works as a key.
    std::map<uint32_t, int>               float_consts;
    std::map<std::array<uint32_t, 3>, int> vector_consts;
    std::map<std::string, int>            string_consts;
    int                                   null_word = -1;
    int                                   pointer_word = -1;
    // Grows to the largest number of slots one statement needed. A slot has three words whatever
    // it holds now, because a later statement may put a vector in it.
    std::vector<int>                      temps;        // first word of each 3-word slot
    size_t                                temps_used = 0;
    // Null while declarations and initial values are processed, which is why Asm_FailAt takes the
    // position explicitly for them.
    const prog_func_src_t                *func = nullptr;
    int                                   line = 0;     // the line being assembled
    std::map<std::string, int>            labels;
    std::vector<asm_fixup_t>              fixups;
} asm_state_t;

// One row per operator and exact pair of operand types. There is no conversion between types: a
// pair without a row is an error in Asm_Compute.
typedef struct {
    const char *oper;
    int         left, right;
    int         op;
    int         result;
} asm_binary_t;

#define F  PROG_TYPE_FLOAT
#define V  PROG_TYPE_VECTOR
#define S  PROG_TYPE_STRING
#define E  PROG_TYPE_ENTITY
#define FD PROG_TYPE_FIELD
#define FN PROG_TYPE_FUNCTION
// Multiplying two vectors yields a float, the dot product, and comparisons yield a float too.
// Fields are compared with the entity opcodes. Null has no rows, since Asm_Compute first gives it
// the type of the other side.
static const asm_binary_t asm_binaries[] = {
    {"*", F, F, PROG_OP_MUL_F, F},   {"*", V, V, PROG_OP_MUL_V, F},
    {"*", F, V, PROG_OP_MUL_FV, V},  {"*", V, F, PROG_OP_MUL_VF, V},
    {"/", F, F, PROG_OP_DIV, F},
    {"+", F, F, PROG_OP_ADD_F, F},   {"+", V, V, PROG_OP_ADD_V, V},
    {"-", F, F, PROG_OP_SUB_F, F},   {"-", V, V, PROG_OP_SUB_V, V},
    {"==", F, F, PROG_OP_EQ_F, F},   {"==", V, V, PROG_OP_EQ_V, F},
    {"==", S, S, PROG_OP_EQ_S, F},   {"==", E, E, PROG_OP_EQ_E, F},
    {"==", FD, FD, PROG_OP_EQ_E, F}, {"==", FN, FN, PROG_OP_EQ_FNC, F},
    {"!=", F, F, PROG_OP_NE_F, F},   {"!=", V, V, PROG_OP_NE_V, F},
    {"!=", S, S, PROG_OP_NE_S, F},   {"!=", E, E, PROG_OP_NE_E, F},
    {"!=", FD, FD, PROG_OP_NE_E, F}, {"!=", FN, FN, PROG_OP_NE_FNC, F},
    {"<=", F, F, PROG_OP_LE, F},     {">=", F, F, PROG_OP_GE, F},
    {"<", F, F, PROG_OP_LT, F},      {">", F, F, PROG_OP_GT, F},
    {"&&", F, F, PROG_OP_AND, F},    {"||", F, F, PROG_OP_OR, F},
    {"&", F, F, PROG_OP_BITAND, F},  {"|", F, F, PROG_OP_BITOR, F},
};
#undef F
#undef V
#undef S
#undef E
#undef FD
#undef FN

// Opcodes by value type: STORE, STOREP, LOAD and NOT; -1 where the type has none.
static const int asm_type_ops[PROG_TYPE_COUNT][4] = {
    /* void */     {-1, -1, -1, -1},
    /* string */   {PROG_OP_STORE_S, PROG_OP_STOREP_S, PROG_OP_LOAD_S, PROG_OP_NOT_S},
    /* float */    {PROG_OP_STORE_F, PROG_OP_STOREP_F, PROG_OP_LOAD_F, PROG_OP_NOT_F},
    /* vector */   {PROG_OP_STORE_V, PROG_OP_STOREP_V, PROG_OP_LOAD_V, PROG_OP_NOT_V},
    /* entity */   {PROG_OP_STORE_ENT, PROG_OP_STOREP_ENT, PROG_OP_LOAD_ENT, PROG_OP_NOT_ENT},
    /* field */    {PROG_OP_STORE_FLD, PROG_OP_STOREP_FLD, PROG_OP_LOAD_FLD, PROG_OP_NOT_FNC},
    /* function */ {PROG_OP_STORE_FNC, PROG_OP_STOREP_FNC, PROG_OP_LOAD_FNC, PROG_OP_NOT_FNC},
    /* pointer */  {-1, -1, -1, -1},
};
// Column numbers of asm_type_ops, so their order must match the order of the opcodes in each row.
enum { ASM_STORE, ASM_STOREP, ASM_LOAD, ASM_NOT };

// In word order: component k of a vector at word w lives at w + k.
static const char *const asm_components[3] = {"_x", "_y", "_z"};

//==== Static helpers: allocation and definitions ===============================================

static bool Asm_Fail(asm_state_t &a, const std::string &message) {
    // The first message wins, so a caller that adds its own failure while unwinding does not hide
    // the cause. The result is false in every case, which lets callers write "return
    // Asm_Fail(...)".
    if (a.error->empty()) {
        std::string file = a.func ? a.func->file : "?";
        *a.error = Prog_Where(file, a.line) + message;
    }
    return false;
}

// For errors whose place is not a.line in the current function: declarations, initial values, and
// jumps that are resolved after the body.
static bool Asm_FailAt(asm_state_t &a, const std::string &file, int line,
                       const std::string &message) {
    if (a.error->empty())
        *a.error = Prog_Where(file, line) + message;
    return false;
}

static void Asm_Warn(asm_state_t &a, const std::string &message) {
    if (a.warnings)
        a.warnings->push_back(message);
}

// Appends size zeroed words and returns the index of the first: with 200 words in use, a request
// for 3 returns 200 and leaves 203. Growing the vector can move its storage, so callers keep
// indices and not pointers to words.
static int Asm_Alloc(asm_state_t &a, int size) {
    int word = (int)a.image->globals.size();
    a.image->globals.resize(a.image->globals.size() + size, 0);
    return word;
}

// A definition, and for a named vector the three component floats after it.
static void Asm_AddDefs(asm_state_t &a, std::vector<prog_def_t> &defs, int type, int ofs,
                        const std::string &name, bool saved) {
    // The save flag shares the type word with the type. For a vector it goes on the vector's own
    // definition, and the component definitions below are left without it.
    defs.push_back({type | (saved ? PROG_DEF_SAVEGLOBAL : 0), ofs,
                    Prog_AddString(*a.image, name)});
    // Constants are named "<const>", so the test for '<' keeps a vector constant from getting
    // component names. A vector "v" at word 40 gets v at 40, then v_x at 40, v_y at 41 and v_z at
    // 42.
    if (type != PROG_TYPE_VECTOR || name.empty() || name[0] == '<')
        return;
    for (int k = 0; k < 3; k++)
        defs.push_back({PROG_TYPE_FLOAT, ofs + k,
                        Prog_AddString(*a.image, name + asm_components[k])});
}

static int Asm_Emit(asm_state_t &a, int op, int x, int y, int z) {
    // The returned index is what Asm_Jump keeps to patch the statement later. An index stays right
    // when the vector grows, where a pointer might not.
    a.image->statements.push_back({op, x, y, z});
    return (int)a.image->statements.size() - 1;
}

// A scratch slot of three words, free again at the next statement. Slots are shared by all
// functions: nothing keeps one across a call.
static int Asm_Temp(asm_state_t &a) {
    // A statement that needs two slots takes temps[0] and temps[1]. The next one starts at
    // temps[0] again because Asm_Statement resets temps_used, so a new slot is allocated only when
    // a statement needs more than any before it.
    if (a.temps_used == a.temps.size())
        a.temps.push_back(Asm_Alloc(a, 3));
    return a.temps[a.temps_used++];
}

// Equal constants share one word across the program. When first met inside a function body, the
// word is allocated after that function's parameters and locals and so stays outside the range its
// record describes.
static int Asm_FloatConst(asm_state_t &a, float value) {
    uint32_t bits = Tool_FloatBits(value);
    auto found = a.float_consts.find(bits);
    if (found != a.float_consts.end())
        return found->second;
    int word = Asm_Alloc(a, 1);
    a.image->globals[word] = bits;
    Asm_AddDefs(a, a.image->globaldefs, PROG_TYPE_FLOAT, word, "<const>", false);
    a.float_consts[bits] = word;
    return word;
}

// Shares a vector only when all three bit patterns match. Its components are not entered in the
// float pool, so a vector and an equal float use different words.
static int Asm_VectorConst(asm_state_t &a, const float vec[3]) {
    std::array<uint32_t, 3> bits = {Tool_FloatBits(vec[0]), Tool_FloatBits(vec[1]),
                                    Tool_FloatBits(vec[2])};
    auto found = a.vector_consts.find(bits);
    if (found != a.vector_consts.end())
        return found->second;
    int word = Asm_Alloc(a, 3);
    for (int k = 0; k < 3; k++)
        a.image->globals[word + k] = bits[k];
    Asm_AddDefs(a, a.image->globaldefs, PROG_TYPE_VECTOR, word, "<const>", false);
    a.vector_consts[bits] = word;
    return word;
}

static int Asm_StringConst(asm_state_t &a, const std::string &text) {
    auto found = a.string_consts.find(text);
    if (found != a.string_consts.end())
        return found->second;
    int word = Asm_Alloc(a, 1);
    // The word holds the offset Prog_AddString returns, not the text. The pool shares these global
    // words, so a literal used twice is passed from the same word.
    a.image->globals[word] = (uint32_t)Prog_AddString(*a.image, text);
    Asm_AddDefs(a, a.image->globaldefs, PROG_TYPE_STRING, word, "<const>", false);
    a.string_consts[text] = word;
    return word;
}

// One zero word serves every null operand, since null is zero for each one-word type. Its zero
// comes from Asm_Alloc. It is too short for a vector, which is why Asm_Fits refuses that pairing.
static int Asm_NullWord(asm_state_t &a) {
    if (a.null_word < 0) {
        a.null_word = Asm_Alloc(a, 1);
        Asm_AddDefs(a, a.image->globaldefs, PROG_TYPE_VOID, a.null_word, "null", false);
    }
    return a.null_word;
}

// A single word is enough for every field assignment because Asm_AssignField emits the ADDRESS
// that fills it directly before the STOREP that uses it.
static int Asm_PointerWord(asm_state_t &a) {
    if (a.pointer_word < 0)
        a.pointer_word = Asm_Alloc(a, 1);
    return a.pointer_word;
}

//==== Static helpers: symbols ==================================================================

static std::string Asm_Where(const std::string &file, int line) {
    return file + ":" + std::to_string(line);
}

// Enters name (and the components of a vector) into table; false with a message naming the
// earlier declaration.
static bool Asm_Declare(asm_state_t &a, std::map<std::string, asm_symbol_t> &table,
                        const std::string &name, const asm_symbol_t &sym, const std::string &file,
                        int line) {
    // Every name is checked before one is entered, so a clash leaves the table unchanged. A vector
    // "v" claims v, v_x, v_y and v_z, so it clashes with an earlier float "v_x".
    std::vector<std::string> names = {name};
    if (sym.type == PROG_TYPE_VECTOR)
        for (int k = 0; k < 3; k++)
            names.push_back(name + asm_components[k]);
    for (const std::string &n : names) {
        const asm_symbol_t *old = nullptr;
        // A local is checked against the function's other locals and then against the globals, so
        // it can't hide a global, function or field of the same name.
        if (table.count(n))
            old = &table[n];
        else if (&table == &a.locals && a.symbols.count(n))
            old = &a.symbols[n];
        if (!old)
            continue;
        if (old->where.empty())
            return Asm_FailAt(a, file, line, n + " is one of the engine's names");
        return Asm_FailAt(a, file, line, n + " is already declared at " + old->where);
    }
    table[name] = sym;
    if (sym.type != PROG_TYPE_VECTOR)
        return true;
    // Components are symbols in their own right and keep the vector's kind and where. For a field
    // the offset advances and word stays -1, so each component gets its own field global when it
    // is first used.
    for (int k = 0; k < 3; k++) {
        asm_symbol_t c = sym;
        c.type = PROG_TYPE_FLOAT;
        if (c.kind == SYM_FIELD)
            c.field_ofs += k;
        else
            c.word += k;
        table[name + asm_components[k]] = c;
    }
    return true;
}

// The returned pointer stays valid while further names are added, as std::map does not move its
// elements. A pointer to a local ends when Asm_Function clears the table for the next function.
static const asm_symbol_t *Asm_Lookup(asm_state_t &a, const std::string &name) {
    auto local = a.locals.find(name);
    if (local != a.locals.end())
        return &local->second;
    auto global = a.symbols.find(name);
    return global != a.symbols.end() ? &global->second : nullptr;
}

// The global word that holds a field's word index, made on first use.
static int Asm_FieldGlobal(asm_state_t &a, const std::string &name) {
    // Indexing would create an empty symbol for an unknown name, so callers first make sure that
    // name is a field. Fields are entered in a.symbols and never in a.locals, so looking here
    // alone is enough.
    asm_symbol_t &sym = a.symbols[name];
    if (sym.word < 0) {
        sym.word = Asm_Alloc(a, 1);
        a.image->globals[sym.word] = (uint32_t)sym.field_ofs;
        Asm_AddDefs(a, a.image->globaldefs, PROG_TYPE_FIELD, sym.word, name, false);
    }
    return sym.word;
}

static bool Asm_DeclareField(asm_state_t &a, const std::string &name, int type,
                             const std::string &file, int line) {
    asm_symbol_t sym;
    sym.kind = SYM_FIELD;
    sym.type = type;
    // entityfield_count doubles as the next free word. With the count at 110, a vector field gets
    // words 110 to 112 and the next field starts at 113.
    sym.field_ofs = a.image->entityfield_count;
    sym.where = file.empty() ? "" : Asm_Where(file, line);
    if (!Asm_Declare(a, a.symbols, name, sym, file, line))
        return false;
    Asm_AddDefs(a, a.image->fielddefs, type, sym.field_ofs, name, false);
    a.image->entityfield_count += Prog_TypeSize(type);
    return true;
}

// The engine's words: the calling convention, its globals and fields, at their places.
static void Asm_DeclareEngine(asm_state_t &a) {
    prog_image_t &image = *a.image;
    // Entry 0 of each table is taken by a placeholder. Declared functions therefore have indices
    // from 1 up, and a zero function word names none of them. Bodies start at statement 1 or
    // later, which keeps first_statement positive for them and negative for builtins.
    image.statements.push_back({PROG_OP_DONE, 0, 0, 0});
    image.functions.push_back(prog_function_t());
    image.globaldefs.push_back({PROG_TYPE_VOID, 0, 0});
    image.fielddefs.push_back({PROG_TYPE_VOID, 0, 0});
    // Reserves the engine's words in one piece, so Asm_Alloc hands out words after them. The known
    // globals below are given their fixed offsets instead of being allocated.
    image.globals.assign(PROG_SYSTEM_GLOBALS, 0);
    for (int i = 0; i < prog_known_global_count; i++) {
        const prog_known_t &k = prog_known_globals[i];
        asm_symbol_t sym;
        sym.kind = SYM_VAR;
        sym.type = k.type;
        sym.word = k.ofs;
        Asm_Declare(a, a.symbols, k.name, sym, "", 0);
        Asm_AddDefs(a, image.globaldefs, k.type, k.ofs, k.name, k.saved);
    }
    for (int i = 0; i < prog_known_field_count; i++) {
        const prog_known_t &k = prog_known_fields[i];
        // Asm_DeclareField places a field at the current count, so setting the count first puts
        // each known field at the offset in the table, even if the table has gaps.
        image.entityfield_count = k.ofs;
        Asm_DeclareField(a, k.name, k.type, "", 0);
    }
    // The program's own fields start after the engine's whole area, wherever the last known field
    // ended.
    image.entityfield_count = PROG_SYSTEM_FIELDS;
}

// True for the engine's function slots (StartFrame, ...), which a function fills.
static bool Asm_IsEngineSlot(const asm_symbol_t &sym) {
    // Stops being true once Asm_DeclareFunction has filled the slot, because the symbol then has
    // another kind and a position. A second definition of the same name thus goes through
    // Asm_Declare and is reported as a duplicate.
    return sym.where.empty() && sym.kind == SYM_VAR && sym.type == PROG_TYPE_FUNCTION;
}

// Adds the function's record and the global word that holds its index; the body comes later, in
// Asm_Function. Because all records exist before a body is assembled, a function can call one
// declared further down.
static bool Asm_DeclareFunction(asm_state_t &a, const prog_decl_t &d) {
    const prog_func_src_t &f = a.unit->functions[d.function];
    prog_function_t record = prog_function_t();
    // Builtin 7 is stored as -7. A function with a body gets 0 here and its real first statement
    // in Asm_Function.
    record.first_statement = f.builtin ? -f.builtin : 0;
    record.name = Prog_AddString(*a.image, f.name);
    // Messages name the path as given; the record keeps the file's own name.
    size_t slash = f.file.find_last_of('/');
    // "src/a.qc" becomes "a.qc". A path without a slash is kept whole, since base is then 0.
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    record.file = Prog_AddString(*a.image, f.file.substr(base));
    record.parm_count = (int)f.params.size();
    for (size_t i = 0; i < f.params.size(); i++)
        record.parm_sizes[i] = (uint8_t)Prog_TypeSize(f.params[i].type);
    // Taken before the push, so it is the index of the new record: the first declared function
    // gets 1, after the placeholder.
    int index = (int)a.image->functions.size();
    a.image->functions.push_back(record);
    if (f.builtin >= PROG_BUILTIN_COUNT)
        Asm_Warn(a, Prog_Where(f.file, f.line) + "builtin " + std::to_string(f.builtin) +
                    " is beyond the engine's table (1 to 78)");

    asm_symbol_t sym;
    sym.kind = SYM_FUNCTION;
    sym.type = PROG_TYPE_FUNCTION;
    sym.function = d.function;
    sym.where = Asm_Where(f.file, f.line);
    auto slot = a.symbols.find(f.name);
    if (slot != a.symbols.end() && Asm_IsEngineSlot(slot->second)) {
        // The engine calls these slots itself, passing no arguments and taking no result, so any
        // other signature is refused, as is a builtin.
        if (!f.params.empty() || f.return_type != PROG_TYPE_VOID || f.builtin)
            return Asm_FailAt(a, f.file, f.line, "the engine calls " + f.name +
                              " as a function without parameters or result");
        // The function takes over the engine's fixed word, and the symbol is replaced in place. No
        // definition is added, because Asm_DeclareEngine already made one for this word.
        sym.word = slot->second.word;
        slot->second = sym;
    } else {
        sym.word = Asm_Alloc(a, 1);
        if (!Asm_Declare(a, a.symbols, f.name, sym, f.file, f.line))
            return false;
        Asm_AddDefs(a, a.image->globaldefs, PROG_TYPE_FUNCTION, sym.word, f.name, false);
    }
    a.image->globals[sym.word] = (uint32_t)index;
    return true;
}

// Reserves the words, which stay zero unless Asm_SetInitial later writes a value. Saving is
// checked first, so a saved vector, field or function global is refused before anything is
// allocated.
static bool Asm_DeclareGlobal(asm_state_t &a, const prog_decl_t &d) {
    if (d.saved && d.type != PROG_TYPE_STRING && d.type != PROG_TYPE_FLOAT &&
        d.type != PROG_TYPE_ENTITY)
        return Asm_FailAt(a, d.file, d.line,
                          std::string("save games keep string, float and entity globals only, "
                                      "not ") + Prog_TypeName(d.type));
    asm_symbol_t sym;
    // A constant has a global word just like a variable. The kind is what makes Asm_Target refuse
    // it on the left of an assignment.
    sym.kind = d.kind == PDECL_CONST ? SYM_CONST : SYM_VAR;
    sym.type = d.type;
    sym.word = Asm_Alloc(a, Prog_TypeSize(d.type));
    sym.where = Asm_Where(d.file, d.line);
    if (!Asm_Declare(a, a.symbols, d.name, sym, d.file, d.line))
        return false;
    Asm_AddDefs(a, a.image->globaldefs, d.type, sym.word, d.name, d.saved);
    return true;
}

// The initial value of a global or constant, once every function and field is known.
static bool Asm_SetInitial(asm_state_t &a, const prog_decl_t &d) {
    // Relies on the declaration pass having entered d.name. Values are set in a second pass so
    // that an initial value can name a function or field declared later in the sources.
    const asm_symbol_t &sym = a.symbols[d.name];
    const prog_operand_t &v = d.value;
    std::vector<uint32_t> &g = a.image->globals;
    const std::string what = std::string(Prog_TypeName(d.type)) + " " + d.name;
    switch (v.kind) {
    case POPND_NULL:
        // Nothing needs writing for null, since the word is still zero from Asm_Alloc.
        if (d.type == PROG_TYPE_VECTOR)
            return Asm_FailAt(a, d.file, d.line, "a vector can't be null; write '0 0 0'");
        return true;
    case POPND_FLOAT:
        if (d.type != PROG_TYPE_FLOAT)
            break;
        g[sym.word] = Tool_FloatBits(v.vec[0]);
        return true;
    case POPND_VECTOR:
        if (d.type != PROG_TYPE_VECTOR)
            break;
        for (int k = 0; k < 3; k++)
            g[sym.word + k] = Tool_FloatBits(v.vec[k]);
        return true;
    case POPND_STRING:
        if (d.type != PROG_TYPE_STRING)
            break;
        // The string's offset goes straight into the global, so no pooled constant word is made
        // for it.
        g[sym.word] = (uint32_t)Prog_AddString(*a.image, v.text);
        return true;
    case POPND_NAME: {
        auto named = a.symbols.find(v.name);
        if (named == a.symbols.end())
            return Asm_FailAt(a, d.file, d.line, "unknown name " + v.name);
        const asm_symbol_t &n = named->second;
        if (d.type == PROG_TYPE_FUNCTION && n.kind == SYM_FUNCTION) {
            // Copies the function index that Asm_DeclareFunction put in the function's own word,
            // so both words now refer to the same record.
            g[sym.word] = g[n.word];
            return true;
        }
        if (d.type == PROG_TYPE_FIELD && n.kind == SYM_FIELD) {
            // Takes the offset from the symbol, so this use alone does not make a field global for
            // the field.
            g[sym.word] = (uint32_t)n.field_ofs;
            return true;
        }
        // Also reached by a name of the right type that is a variable or constant: a float can't
        // be initialised from another float by name.
        return Asm_FailAt(a, d.file, d.line, "the initial value of " + what +
                                             " must be a literal, or a function or field name");
    }
    default:
        break;
    }
    return Asm_FailAt(a, d.file, d.line, "the initial value does not fit " + what);
}

//==== Static helpers: values ===================================================================

static bool Asm_Fits(int dest, int src) {
    // The order of the arguments matters, as null and ASM_ANY are accepted as a source and not as
    // a destination. Null fits an entity or a string but not a vector, since the copy would read
    // three words from a one-word null. A float never fits an entity.
    return dest == src || src == ASM_ANY || (src == ASM_NULL && dest != PROG_TYPE_VECTOR);
}

// Names an operand in error messages. Asm_Call also uses it for the callee, which gives "name" or
// "entity.field".
static std::string Asm_Text(const prog_operand_t &o) {
    switch (o.kind) {
    case POPND_NAME:  return o.name;
    case POPND_FIELD: return o.name + "." + o.field;
    case POPND_NULL:  return "null";
    case POPND_WORD:  return "@" + std::to_string(o.word);
    default:          return "the literal";
    }
}

// The entity and the field of ENTITY.FIELD: the entity's word and the field's symbol.
static bool Asm_FieldOf(asm_state_t &a, const prog_operand_t &o, int &base,
                        const asm_symbol_t *&field) {
    const asm_symbol_t *sym = Asm_Lookup(a, o.name);
    if (!sym)
        return Asm_Fail(a, "unknown name " + o.name);
    // The kind is tested as well as the type, because a field symbol's type is that of its
    // contents: a field holding an entity is not itself an entity.
    if (sym->kind == SYM_FIELD || sym->kind == SYM_FUNCTION || sym->type != PROG_TYPE_ENTITY)
        return Asm_Fail(a, o.name + " is no entity, so it has no field " + o.field);
    field = Asm_Lookup(a, o.field);
    if (!field || field->kind != SYM_FIELD)
        return Asm_Fail(a, o.field + " is not a field");
    // base is the word that holds the entity, not the entity's number, so the emitted statement
    // reads whichever entity is there at run time.
    base = sym->word;
    return true;
}

// Loads ENTITY.FIELD into word; the field's type comes back.
static bool Asm_LoadField(asm_state_t &a, const prog_operand_t &o, int word, int &type) {
    int base;
    const asm_symbol_t *field;
    if (!Asm_FieldOf(a, o, base, field))
        return false;
    // The opcode follows the field's type, so loading a vector field writes three words from word
    // on. The destination needs that much room, as scratch slots and parameter words have.
    type = field->type;
    Asm_Emit(a, asm_type_ops[type][ASM_LOAD], base, Asm_FieldGlobal(a, o.field), word);
    return true;
}

// The word and type of an operand; ENTITY.FIELD is loaded into a scratch slot.
static bool Asm_Value(asm_state_t &a, const prog_operand_t &o, asm_value_t &v, bool raw) {
    // For a name or literal no statement is emitted: the result is the word where the value
    // already lives. Only ENTITY.FIELD costs a LOAD. raw admits "@N", which comes back as void
    // because nothing is known about the type of a bare word.
    switch (o.kind) {
    case POPND_FLOAT:
        v = {Asm_FloatConst(a, o.vec[0]), PROG_TYPE_FLOAT};
        return true;
    case POPND_VECTOR:
        v = {Asm_VectorConst(a, o.vec), PROG_TYPE_VECTOR};
        return true;
    case POPND_STRING:
        v = {Asm_StringConst(a, o.text), PROG_TYPE_STRING};
        return true;
    case POPND_NULL:
        v = {Asm_NullWord(a), ASM_NULL};
        return true;
    case POPND_WORD:
        if (!raw)
            return Asm_Fail(a, "@" + std::to_string(o.word) + " belongs in raw statements only");
        v = {o.word, PROG_TYPE_VOID};
        return true;
    case POPND_FIELD:
        v.word = Asm_Temp(a);
        return Asm_LoadField(a, o, v.word, v.type);
    case POPND_NAME:
        break;
    default:
        return Asm_Fail(a, "missing operand");
    }
    const asm_symbol_t *sym = Asm_Lookup(a, o.name);
    if (!sym)
        return Asm_Fail(a, "unknown name " + o.name);
    // A field named without an entity means the field itself: the value is its offset, held in its
    // field global, and not the contents it has in some entity.
    if (sym->kind == SYM_FIELD)
        v = {Asm_FieldGlobal(a, o.name), PROG_TYPE_FIELD};
    else
        v = {sym->word, sym->type};
    return true;
}

// The word and type of an assignment's target name.
static bool Asm_Target(asm_state_t &a, const prog_operand_t &o, asm_value_t &v) {
    const asm_symbol_t *sym = Asm_Lookup(a, o.name);
    if (!sym)
        return Asm_Fail(a, "unknown name " + o.name);
    // Indexed by asm_symbol_kind_t, so the entries must keep that order. For a field the name is
    // added at the end: "it is a field; assign to ENTITY.health".
    static const char *const why[] = {"", "a constant", "a function", "a field; assign to "
                                                                      "ENTITY." };
    if (sym->kind != SYM_VAR)
        return Asm_Fail(a, "can't assign to " + o.name + ": it is " + why[sym->kind] +
                           (sym->kind == SYM_FIELD ? o.name : ""));
    v = {sym->word, sym->type};
    return true;
}

static bool Asm_Mismatch(asm_state_t &a, const std::string &what, int want, int got) {
    return Asm_Fail(a, what + " is " + Prog_TypeName(want) + ", the value " +
                       Prog_TypeName(got));
}

// type is the destination's, so a null stored in an entity uses the entity opcode on the zero
// word, and a call result of unknown type is copied with the size the destination needs.
static bool Asm_Store(asm_state_t &a, int type, int from, int to) {
    int op = asm_type_ops[type][ASM_STORE];
    if (op < 0)
        return Asm_Fail(a, std::string("no value can be stored as ") + Prog_TypeName(type));
    Asm_Emit(a, op, from, to, 0);
    return true;
}

//==== Static helpers: statements ===============================================================

// -x, !x or x OP y into word; the result's type comes back.
static bool Asm_Compute(asm_state_t &a, const prog_expr_t &e, int word, int &type) {
    // word may be the target variable itself: Asm_AssignName passes it directly, and x = x + y
    // becomes one ADD that reads and writes x.
    asm_value_t l, r;
    if (!Asm_Value(a, e.left, l, false))
        return false;
    // There is no negate opcode in use here; -x is emitted as 0 - x. With x = 5 that gives -5, and
    // with x = 0 it gives 0, not -0.
    if (e.kind == PEXPR_NEGATE) {
        static const float zero[3] = {0, 0, 0};
        if (l.type == PROG_TYPE_FLOAT)
            Asm_Emit(a, PROG_OP_SUB_F, Asm_FloatConst(a, 0), l.word, word);
        else if (l.type == PROG_TYPE_VECTOR)
            Asm_Emit(a, PROG_OP_SUB_V, Asm_VectorConst(a, zero), l.word, word);
        else
            return Asm_Fail(a, std::string("can't negate ") + Prog_TypeName(l.type) + " " +
                               Asm_Text(e.left));
        type = l.type;
        return true;
    }
    if (e.kind == PEXPR_NOT) {
        // The test for a negative type keeps ASM_NULL from indexing before the start of
        // asm_type_ops. "!null" therefore ends in the error below.
        int op = l.type >= 0 ? asm_type_ops[l.type][ASM_NOT] : -1;
        if (op < 0)
            return Asm_Fail(a, std::string("\"!\" does not apply to ") + Prog_TypeName(l.type));
        Asm_Emit(a, op, l.word, 0, word);
        type = PROG_TYPE_FLOAT;
        return true;
    }
    if (!Asm_Value(a, e.right, r, false))
        return false;
    int lt = l.type, rt = r.type;
    bool equality = e.oper == "==" || e.oper == "!=";
    // With null on both sides there is no type from which to choose an opcode.
    if (equality && lt == ASM_NULL && rt == ASM_NULL)
        return Asm_Fail(a, "comparing null with null");
    // Null takes the type of the other side, so "e == null" for an entity becomes EQ_E between e
    // and the zero word. With a vector it stays null, finds no row and is refused. Operators other
    // than == and != don't get this treatment.
    if (equality && lt == ASM_NULL && rt != PROG_TYPE_VECTOR)
        lt = rt;
    if (equality && rt == ASM_NULL && lt != PROG_TYPE_VECTOR)
        rt = lt;
    for (const asm_binary_t &b : asm_binaries)
        if (e.oper == b.oper && lt == b.left && rt == b.right) {
            Asm_Emit(a, b.op, l.word, r.word, word);
            type = b.result;
            return true;
        }
    return Asm_Fail(a, "no \"" + e.oper + "\" for " + Prog_TypeName(l.type) + " and " +
                       Prog_TypeName(r.type));
}

// A call; the callee's result type comes back (ASM_ANY through a function value).
static bool Asm_Call(asm_state_t &a, const prog_expr_t &e, int &result) {
    // Stays null when the function is known only at run time, through a variable or a field. The
    // argument count and types then go unchecked, and the result is ASM_ANY.
    const prog_func_src_t *callee = nullptr;
    int callee_word;
    std::string name = Asm_Text(e.left);
    if (e.left.kind == POPND_FIELD) {
        asm_value_t v;
        if (!Asm_Value(a, e.left, v, false))
            return false;
        if (v.type != PROG_TYPE_FUNCTION)
            return Asm_Fail(a, name + " is no function");
        callee_word = v.word;
    } else {
        const asm_symbol_t *sym = Asm_Lookup(a, e.left.name);
        if (!sym)
            return Asm_Fail(a, "unknown function " + name);
        if (sym->kind == SYM_FIELD || sym->type != PROG_TYPE_FUNCTION)
            return Asm_Fail(a, name + " is no function");
        if (sym->kind == SYM_FUNCTION)
            callee = &a.unit->functions[sym->function];
        callee_word = sym->word;
    }
    size_t count = e.args.size();
    // Each count of arguments has its own CALL opcode and each argument its own parameter word, so
    // the limit is fixed by the instruction set.
    if (count > PROG_MAX_PARMS)
        return Asm_Fail(a, "more than 8 arguments");
    if (callee) {
        size_t want = callee->params.size();
        // A callee with two parameters takes exactly two arguments, or from two to eight if it is
        // declared with varargs.
        if (count < want || (count > want && !callee->varargs))
            return Asm_Fail(a, name + " takes " + std::to_string(want) +
                               (callee->varargs ? " or more" : "") + " argument" +
                               (want == 1 ? "" : "s") + ", found " + std::to_string(count));
    }
    // Arguments go straight into the parameter words, from left to right. This works because an
    // argument is an operand and can't contain a call, which would overwrite the words already
    // filled.
    for (size_t i = 0; i < count; i++) {
        const prog_operand_t &arg = e.args[i];
        // ASM_ANY here means that no type is demanded: an argument beyond the declared parameters,
        // or a callee that is not known.
        int want = callee && i < callee->params.size() ? callee->params[i].type : ASM_ANY;
        int parm = PROG_PARM_WORD(i);
        asm_value_t v;
        // A field is loaded directly into its parameter word, which saves a scratch slot and a
        // store. Its type is checked afterwards; a mismatch ends the assembly, so the LOAD already
        // emitted does no harm.
        if (arg.kind == POPND_FIELD) {
            v.word = parm;
            if (!Asm_LoadField(a, arg, parm, v.type))
                return false;
        } else if (!Asm_Value(a, arg, v, false)) {
            return false;
        }
        if (want != ASM_ANY && !Asm_Fits(want, v.type))
            return Asm_Mismatch(a, "argument " + std::to_string(i + 1) + " of " + name, want,
                                v.type);
        // The store follows the declared parameter type if there is one, else the argument's own.
        // An untyped null goes as a float, which copies one zero word.
        int type = want != ASM_ANY ? want : v.type == ASM_NULL ? PROG_TYPE_FLOAT : v.type;
        if (arg.kind != POPND_FIELD && !Asm_Store(a, type, v.word, parm))
            return false;
    }
    // Relies on the CALL opcodes being numbered in sequence: three arguments give CALL0 + 3.
    Asm_Emit(a, PROG_OP_CALL0 + (int)count, callee_word, 0, 0);
    result = callee ? callee->return_type : ASM_ANY;
    return true;
}

// The value of an expression in some word: the operand's own for a plain one, a scratch
// slot otherwise.
static bool Asm_ExprValue(asm_state_t &a, const prog_expr_t &e, asm_value_t &v) {
    if (e.kind == PEXPR_COPY)
        return Asm_Value(a, e.left, v, false);
    if (e.kind == PEXPR_CALL) {
        if (!Asm_Call(a, e, v.type))
            return false;
        if (v.type == PROG_TYPE_VOID)
            return Asm_Fail(a, Asm_Text(e.left) + " returns nothing");
        // The result is left in the return word, where the next call overwrites it. Callers use it
        // within the same statement, before another call is emitted.
        v.word = PROG_RETURN_WORD;
        return true;
    }
    // The result's slot is taken before the operands are loaded, so "a.x + b.x" uses slot 0 for
    // the sum and slots 1 and 2 for the two fields.
    v.word = Asm_Temp(a);
    return Asm_Compute(a, e, v.word, v.type);
}

// Writes into the target with as few statements as it can: x = e.f is one LOAD, x = y + z is one
// ADD, and a plain copy or a call result ends in a STORE.
static bool Asm_AssignName(asm_state_t &a, const prog_stmt_t &s) {
    asm_value_t dest, v;
    if (!Asm_Target(a, s.target, dest))
        return false;
    const prog_expr_t &e = s.expr;
    std::string what = Asm_Text(s.target);
    if (e.kind == PEXPR_COPY && e.left.kind == POPND_FIELD) {
        // Straight into the target: no scratch slot and no extra store.
        int type;
        if (!Asm_LoadField(a, e.left, dest.word, type))
            return false;
        return Asm_Fits(dest.type, type) || Asm_Mismatch(a, what, dest.type, type);
    }
    // The operation writes to the target itself. The type is known only after Asm_Compute has
    // chosen an opcode, so the check follows the emission; on a mismatch the whole assembly fails.
    if (e.kind == PEXPR_NEGATE || e.kind == PEXPR_NOT || e.kind == PEXPR_BINARY) {
        int type;
        if (!Asm_Compute(a, e, dest.word, type))
            return false;
        return Asm_Fits(dest.type, type) || Asm_Mismatch(a, what, dest.type, type);
    }
    if (!Asm_ExprValue(a, e, v))
        return false;
    if (!Asm_Fits(dest.type, v.type))
        return Asm_Mismatch(a, what, dest.type, v.type);
    return Asm_Store(a, dest.type, v.word, dest.word);
}

static bool Asm_AssignField(asm_state_t &a, const prog_stmt_t &s) {
    int base;
    const asm_symbol_t *field;
    asm_value_t v;
    if (!Asm_FieldOf(a, s.target, base, field))
        return false;
    int type = field->type;
    // The value comes before the address. A call in the expression may run code that assigns
    // fields and so overwrites the shared pointer word; an ADDRESS emitted earlier would then be
    // lost.
    if (!Asm_ExprValue(a, s.expr, v))
        return false;
    if (!Asm_Fits(type, v.type))
        return Asm_Mismatch(a, Asm_Text(s.target), type, v.type);
    int pointer = Asm_PointerWord(a);
    // For e.f = g() the statements are CALL0 g, ADDRESS e f into the pointer word, then STOREP
    // from the return word. Nothing may be emitted between the last two.
    Asm_Emit(a, PROG_OP_ADDRESS, base, Asm_FieldGlobal(a, s.target.field), pointer);
    // The opcode follows the field's type, not the value's, so null and results of unknown type
    // are stored in the right size.
    Asm_Emit(a, asm_type_ops[type][ASM_STOREP], v.word, pointer, 0);
    return true;
}

static void Asm_Jump(asm_state_t &a, int op, int condition, const std::string &label) {
    // GOTO has no condition and keeps its distance in a. IF and IFNOT need a for the condition
    // word, so their distance goes to b. Both start at 0 until the fixup is resolved.
    int at = op == PROG_OP_GOTO ? Asm_Emit(a, op, 0, 0, 0) : Asm_Emit(a, op, condition, 0, 0);
    a.fixups.push_back({at, op == PROG_OP_GOTO, label, a.line});
}

static bool Asm_Return(asm_state_t &a, const prog_stmt_t &s) {
    int want = a.func->return_type;
    // A return without a value is emitted as DONE, the same statement that ends a body, and is
    // allowed only in a void function.
    if (s.expr.left.kind == POPND_NONE) {
        if (want != PROG_TYPE_VOID)
            return Asm_Fail(a, a.func->name + " must return " + Prog_TypeName(want));
        Asm_Emit(a, PROG_OP_DONE, 0, 0, 0);
        return true;
    }
    if (want == PROG_TYPE_VOID)
        return Asm_Fail(a, a.func->name + " returns nothing, so \"return\" takes no value");
    asm_value_t v;
    if (!Asm_Value(a, s.expr.left, v, false))
        return false;
    if (!Asm_Fits(want, v.type))
        return Asm_Mismatch(a, "the result of " + a.func->name, want, v.type);
    // RETURN copies three words whatever the type, so a float result brings its two neighbours
    // along. They are ignored, but they have to exist, which the ASM_SPARE words ensure at the end
    // of the globals.
    Asm_Emit(a, PROG_OP_RETURN, v.word, 0, 0);
    return true;
}

// A hand-written opcode: operands are resolved to words, but their types are not compared with the
// opcode. A field operand still emits a LOAD ahead of the statement.
static bool Asm_Raw(asm_state_t &a, const prog_stmt_t &s) {
    int words[3] = {0, 0, 0};
    for (size_t i = 0; i < s.operands.size(); i++) {
        asm_value_t v;
        if (!Asm_Value(a, s.operands[i], v, true))
            return false;
        words[i] = v.word;
    }
    prog_form_t form = Prog_OpForm(s.op);
    // Jumps go through Asm_Jump so that their labels are resolved like those of ordinary
    // statements. For a GOTO words[0] is ignored.
    if (form == PROG_FORM_IF || form == PROG_FORM_GOTO) {
        Asm_Jump(a, s.op, words[0], s.label);
        return true;
    }
    // This form uses a and c, so the second operand as written moves to c: {5, 9, 0} becomes {5,
    // 0, 9}.
    if (form == PROG_FORM_AC) {
        words[2] = words[1];
        words[1] = 0;
    }
    Asm_Emit(a, s.op, words[0], words[1], words[2]);
    return true;
}

static bool Asm_Statement(asm_state_t &a, const prog_stmt_t &s) {
    a.line = s.line;
    // Frees every scratch slot. This is sound because no value in a slot is carried from one
    // source statement to the next.
    a.temps_used = 0;
    asm_value_t v;
    switch (s.kind) {
    case PSTMT_RAW:
        return Asm_Raw(a, s);
    case PSTMT_ASSIGN:
        return s.target.kind == POPND_FIELD ? Asm_AssignField(a, s) : Asm_AssignName(a, s);
    case PSTMT_CALL: {
        // The result is dropped, so a function of any return type, void included, can be called as
        // a statement.
        int result;
        return Asm_Call(a, s.expr, result);
    }
    case PSTMT_IF:
    case PSTMT_IFNOT:
        if (!Asm_ExprValue(a, s.expr, v))
            return false;
        Asm_Jump(a, s.kind == PSTMT_IF ? PROG_OP_IF : PROG_OP_IFNOT, v.word, s.label);
        return true;
    case PSTMT_GOTO:
        Asm_Jump(a, PROG_OP_GOTO, 0, s.label);
        return true;
    case PSTMT_RETURN:
        return Asm_Return(a, s);
    case PSTMT_STATE: {
        asm_value_t frame, think;
        if (!Asm_Value(a, s.operands[0], frame, false) ||
            !Asm_Value(a, s.operands[1], think, false))
            return false;
        if (!Asm_Fits(PROG_TYPE_FLOAT, frame.type))
            return Asm_Mismatch(a, "the frame of \"state\"", PROG_TYPE_FLOAT, frame.type);
        if (!Asm_Fits(PROG_TYPE_FUNCTION, think.type))
            return Asm_Mismatch(a, "the think of \"state\"", PROG_TYPE_FUNCTION, think.type);
        Asm_Emit(a, PROG_OP_STATE, frame.word, think.word, 0);
        return true;
    }
    case PSTMT_LABEL:
        if (a.labels.count(s.label))
            return Asm_Fail(a, "label " + s.label + " is already used in " + a.func->name);
        // A label emits nothing and stands for the next statement. One at the end of a body points
        // at the closing DONE that Asm_Function adds.
        a.labels[s.label] = (int)a.image->statements.size();
        return true;
    default:
        return Asm_Fail(a, "unknown statement");
    }
}

//==== Static helpers: functions ================================================================

static bool Asm_DeclareLocal(asm_state_t &a, const prog_var_t &v) {
    asm_symbol_t sym;
    sym.kind = SYM_VAR;
    sym.type = v.type;
    // Parameters and locals are ordinary global words with a fixed place, not stack slots. Their
    // names are visible only in this function, through a.locals.
    sym.word = Asm_Alloc(a, Prog_TypeSize(v.type));
    sym.where = Asm_Where(a.func->file, v.line);
    if (!Asm_Declare(a, a.locals, v.name, sym, a.func->file, v.line))
        return false;
    Asm_AddDefs(a, a.image->globaldefs, v.type, sym.word, v.name, false);
    return true;
}

static bool Asm_Function(asm_state_t &a, const prog_func_src_t &f, prog_function_t &record) {
    a.func = &f;
    a.line = f.line;
    a.locals.clear();
    a.labels.clear();
    a.fixups.clear();
    // Read before the first parameter is allocated. Parameters have to come first and in order,
    // with the locals directly after, because the record describes them as one run of words.
    record.first_parm = (int)a.image->globals.size();
    for (const prog_var_t &p : f.params)
        if (!Asm_DeclareLocal(a, p))
            return false;
    for (const prog_var_t &v : f.locals)
        if (!Asm_DeclareLocal(a, v))
            return false;
    // Counts parameters and locals together: float and vector parameters with one float local give
    // 5. It must be taken before the body is assembled, as constants and scratch slots allocated
    // there would otherwise be counted too.
    record.locals = (int)a.image->globals.size() - record.first_parm;
    record.first_statement = (int)a.image->statements.size();
    for (const prog_stmt_t &s : f.body)
        if (!Asm_Statement(a, s))
            return false;
    // Ends a body that runs off its last statement, and gives a label at the very end something to
    // point at.
    Asm_Emit(a, PROG_OP_DONE, 0, 0, 0);
    // Done after the body so that jumps can go forward as well as back.
    for (const asm_fixup_t &fix : a.fixups) {
        auto label = a.labels.find(fix.label);
        if (label == a.labels.end())
            return Asm_FailAt(a, f.file, fix.line, "no label " + fix.label + " in " + f.name);
        // Measured from the jump itself: a jump at statement 10 to a label at 14 gets 4, and one
        // to a label at 7 gets -3. The range tested below is that of a signed 16-bit number.
        int distance = label->second - fix.statement;
        if (distance < -32768 || distance > 32767)
            return Asm_FailAt(a, f.file, fix.line, "the jump to " + fix.label + " spans " +
                              std::to_string(distance) + " statements, max = 32767");
        prog_statement_t &st = a.image->statements[fix.statement];
        (fix.in_a ? st.a : st.b) = distance;
    }
    a.func = nullptr;
    return true;
}

//==== Entry points =============================================================================

bool Prog_Assemble(const std::vector<prog_source_t> &sources, prog_image_t &image,
                   std::string &error, std::vector<std::string> *warnings) {
    prog_unit_t unit;
    // Clears the caller's image even if parsing then fails, so no statements or globals of an
    // earlier program remain in it.
    image = prog_image_t();
    if (!Prog_Parse(sources, unit, error))
        return false;
    asm_state_t a;
    a.unit = &unit;
    a.image = &image;
    a.error = &error;
    a.warnings = warnings;
    Prog_AddString(image, "");
    Asm_DeclareEngine(a);

    // The first of three passes: declare everything, set initial values, assemble bodies. Later
    // passes look names up freely because this one has entered them all, and it also fixes the
    // order of words, fields and function records.
    for (const prog_decl_t &d : unit.decls) {
        bool ok = true;
        if (d.kind == PDECL_FIELD)
            ok = Asm_DeclareField(a, d.name, d.type, d.file, d.line);
        else if (d.kind == PDECL_FUNCTION)
            ok = Asm_DeclareFunction(a, d);
        else
            ok = Asm_DeclareGlobal(a, d);
        if (!ok)
            return false;
        size_t n = d.name.size();
        // A field "pos_b" has "_" as its next-to-last character and gets the warning; "pos_bb"
        // does not. The length is tested first because n - 2 would wrap around for a one-letter
        // name.
        if (d.kind == PDECL_FIELD && n >= 2 && d.name[n - 2] == '_')
            Asm_Warn(a, Prog_Where(d.file, d.line) + "save games leave out field " + d.name +
                        ": its next-to-last character is \"_\"");
    }
    for (const prog_decl_t &d : unit.decls)
        if (d.has_value && !Asm_SetInitial(a, d))
            return false;

    // Function records follow the declarations: record i + 1 is the i-th declared one.
    for (size_t i = 0; i < unit.functions.size(); i++) {
        const prog_func_src_t &f = unit.functions[i];
        // Builtins have no body, and their record was finished at declaration. Passing a reference
        // into image.functions is sound because assembling a body adds statements, globals and
        // definitions but no function records.
        if (!f.builtin && !Asm_Function(a, f, image.functions[i + 1]))
            return false;
    }
    // A slot the program filled is a SYM_FUNCTION by now, so the ones that still match were never
    // defined. That is a warning and not an error: the word stays 0.
    for (int i = 0; i < prog_known_global_count; i++) {
        const prog_known_t &k = prog_known_globals[i];
        if (k.type == PROG_TYPE_FUNCTION && Asm_IsEngineSlot(a.symbols[k.name]))
            Asm_Warn(a, std::string("the engine calls ") + k.name +
                        ", which the program does not define");
    }
    // Has to be the last allocation, or the words would not lie at the end. They count towards the
    // limit checked next.
    Asm_Alloc(a, ASM_SPARE);
    if (image.globals.size() > PROG_MAX_WORDS) {
        error = "the program needs " + std::to_string(image.globals.size()) +
                " global words, max = " + std::to_string(PROG_MAX_WORDS);
        return false;
    }
    return true;
}

bool Prog_Build(const std::vector<prog_source_t> &sources, bytes_t &out, std::string &error,
                std::vector<std::string> *warnings) {
    prog_image_t image;
    // The && keeps Prog_Write from running on an image whose assembly failed.
    return Prog_Assemble(sources, image, error, warnings) && Prog_Write(image, out, error);
}
