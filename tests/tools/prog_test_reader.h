// prog_test_reader.h: what the game-program builder's tests share: a reader of "progs.dat"
// written from the format's tables alone (no code or constants of tools/prog_* in it, so a
// misreading on either side shows as a mismatch), a model of the loader's checks with their
// messages, and a small interpreter of the opcodes that runs assembled functions on a few
// edicts with builtins supplied by the test.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

//==== Reader ===================================================================================

typedef struct {
    int         type;               // with bit 15
    int         ofs;
    // Byte offset of the name in the string block, kept raw so that a test can also inspect an
    // offset that points outside it.
    int         name;
    std::string text;               // the name, "" when the offset is outside the block
} pt_def_t;

typedef struct {
    // A negative first_statement marks a builtin, whose number is the value negated: -7 is builtin
    // 7. The locals count covers the words from first_parm on that a call saves and a return
    // restores.
    int         first_statement, first_parm, locals, profile, name, file, parm_count;
    // Words taken by each parameter, 1 for a scalar and 3 for a vector; the interpreter reads only
    // the first parm_count entries.
    int         sizes[8];
    std::string text, file_text;
} pt_function_t;

typedef struct {
    int op, a, b, c;                // unsigned 16-bit values as stored
} pt_statement_t;

typedef struct {
    int32_t                     header[15];
    std::vector<pt_statement_t> statements;
    std::vector<pt_def_t>       globaldefs, fielddefs;
    std::vector<pt_function_t>  functions;
    std::string                 strings;
    // Raw 32-bit words; whether one is a float, a string offset, an entity or a function number
    // depends on the opcode that uses it.
    std::vector<uint32_t>       globals;
} pt_program_t;

// Header words by index: 0 version, 1 crc, then offset and count of statements (2, 3),
// globaldefs (4, 5), fielddefs (6, 7), functions (8, 9), strings (10, 11), globals (12, 13),
// and 14 the field words per entity.
enum { PT_VERSION, PT_CRC, PT_STATEMENTS, PT_GLOBALDEFS = 4, PT_FIELDDEFS = 6, PT_FUNCTIONS = 8,
       PT_STRINGS = 10, PT_GLOBALS = 12, PT_ENTITYFIELDS = 14 };

// Assembles the value from the lowest byte up, so the result doesn't depend on the host's byte
// order. The bytes are widened to unsigned first, because shifting a set bit into the sign of an
// int would not be well defined. The caller must make sure that four bytes are there.
inline int32_t PT_Long(const std::vector<uint8_t> &b, size_t at) {
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
                     (uint32_t)b[at + 3] << 24);
}
// The result is 0 to 65535 and never negative. Code that needs a signed branch distance casts it
// to int16_t itself: bytes FE FF read as 65534, which the cast turns into -2.
inline int PT_Short(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

inline std::string PT_StringAt(const pt_program_t &p, int64_t offset) {
    if (offset < 0 || offset >= (int64_t)p.strings.size())
        return "";
    // The text ends at the first zero byte, or at the end of the block when the last string has no
    // terminator, since c_str supplies one.
    return std::string(p.strings.c_str() + offset);
}

// Reads every block; false when one lies outside the file.
inline bool PT_Read(const std::vector<uint8_t> &file, pt_program_t &p) {
    // Clears what an earlier read left, because the loops below append to the vectors.
    p = pt_program_t();
    // The header is 15 words of 4 bytes, and a shorter file could not even be asked for its block
    // table.
    if (file.size() < 60)
        return false;
    for (int i = 0; i < 15; i++)
        p.header[i] = PT_Long(file, 4 * i);
    // Bytes per record, in the order of the header's pairs: statements, globaldefs, fielddefs,
    // functions, strings, globals. Pair k sits at words 2 + 2k and 3 + 2k, so k = 3 gives words 8
    // and 9, the functions.
    static const int sizes[6] = {8, 8, 8, 36, 1, 4};
    for (int k = 0; k < 6; k++) {
        // 64-bit sums keep a huge count from wrapping round to a small end that would pass the
        // test. The loops below read without further bounds checks and depend on this one.
        int64_t offset = p.header[2 + 2 * k], count = p.header[3 + 2 * k];
        if (offset < 0 || count < 0 || offset + count * sizes[k] > (int64_t)file.size())
            return false;
    }
    for (int i = 0; i < p.header[PT_STATEMENTS + 1]; i++) {
        size_t at = (size_t)p.header[PT_STATEMENTS] + 8 * i;
        p.statements.push_back({PT_Short(file, at), PT_Short(file, at + 2),
                                PT_Short(file, at + 4), PT_Short(file, at + 6)});
    }
    // The strings must be in place before the definitions and functions are read, as those look up
    // their names in this block at once.
    p.strings.assign((const char *)file.data() + p.header[PT_STRINGS], p.header[PT_STRINGS + 1]);
    for (int t = 0; t < 2; t++) {
        int block = t == 0 ? PT_GLOBALDEFS : PT_FIELDDEFS;
        std::vector<pt_def_t> &defs = t == 0 ? p.globaldefs : p.fielddefs;
        for (int i = 0; i < p.header[block + 1]; i++) {
            size_t at = (size_t)p.header[block] + 8 * i;
            pt_def_t d = {PT_Short(file, at), PT_Short(file, at + 2), PT_Long(file, at + 4), ""};
            d.text = PT_StringAt(p, d.name);
            defs.push_back(d);
        }
    }
    for (int i = 0; i < p.header[PT_FUNCTIONS + 1]; i++) {
        size_t at = (size_t)p.header[PT_FUNCTIONS] + 36 * i;
        pt_function_t f;
        // The order of these pointers is the order of the words in the record. Seven words fill
        // bytes 0 to 27 and the eight size bytes follow at 28, which makes up the 36 bytes.
        int *values[7] = {&f.first_statement, &f.first_parm, &f.locals, &f.profile, &f.name,
                          &f.file, &f.parm_count};
        for (int k = 0; k < 7; k++)
            *values[k] = PT_Long(file, at + 4 * k);
        for (int k = 0; k < 8; k++)
            f.sizes[k] = file[at + 28 + k];
        f.text = PT_StringAt(p, f.name);
        f.file_text = PT_StringAt(p, f.file);
        p.functions.push_back(f);
    }
    for (int i = 0; i < p.header[PT_GLOBALS + 1]; i++)
        p.globals.push_back((uint32_t)PT_Long(file, (size_t)p.header[PT_GLOBALS] + 4 * i));
    return true;
}

// The first definition of that name, or none.
inline const pt_def_t *PT_Find(const std::vector<pt_def_t> &defs, const std::string &name) {
    // The result points into the vector, so it holds only while that vector is neither changed nor
    // destroyed.
    for (const pt_def_t &d : defs)
        if (d.text == name)
            return &d;
    return nullptr;
}

// With duplicate names the lowest index wins; -1 means that none matches. Index 0 can be returned
// here, though PT_VmRun refuses to run it.
inline int PT_FunctionIndex(const pt_program_t &p, const std::string &name) {
    for (size_t i = 0; i < p.functions.size(); i++)
        if (p.functions[i].text == name)
            return (int)i;
    return -1;
}

inline float PT_Float(uint32_t bits) {
    float f;
    // Copying the bytes reinterprets the bits without converting the number and without breaking
    // the aliasing rules a pointer cast would.
    memcpy(&f, &bits, 4);
    return f;
}

inline uint32_t PT_Bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

//==== Loader model =============================================================================
// The loader's checks in their order, each returning its fatal message; warnings are the
// reports a loader prints and goes on after.

inline std::string PT_Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut off. The attribute on the declaration lets the compiler check
// the arguments against the format.
inline std::string PT_Format(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// "" when the file loads.
inline std::string PT_LoaderCheck(const std::vector<uint8_t> &file,
                                  std::vector<std::string> *warnings = nullptr) {
    if (file.size() < 60)
        return "shorter than its header";
    int32_t h[15];
    for (int i = 0; i < 15; i++)
        h[i] = PT_Long(file, 4 * i);
    // This stands before the version test, so the warning is recorded even when a later check
    // rejects the file.
    if (h[PT_GLOBALS + 1] > 32768 && warnings)
        warnings->push_back("excessive globals (normal max = 32768)");
    if (h[PT_VERSION] != 6)
        return PT_Format("progs.dat has wrong version number (%i should be %i)", h[0], 6);
    if (h[PT_CRC] != 5927)
        return "progs.dat system vars have been modified, progdefs is out of date";
    // The order of the rows decides which message a file with several bad blocks gets: functions
    // are tested first and globals last, unlike the order in the header.
    static const struct { const char *name; int block; int size; } blocks[] = {
        {"functions", PT_FUNCTIONS, 36}, {"strings", PT_STRINGS, 1},
        {"globaldefs", PT_GLOBALDEFS, 8}, {"fielddefs", PT_FIELDDEFS, 8},
        {"statements", PT_STATEMENTS, 8}, {"globals", PT_GLOBALS, 4},
    };
    for (const auto &b : blocks) {
        int64_t offset = h[b.block], length = (int64_t)h[b.block + 1] * b.size;
        if (offset < 0 || length < 0 || offset + length > (int64_t)file.size())
            return PT_Format("PR_LoadProgs: progs object '%s' is outside file (%d, max = %d)",
                             b.name, (int)(offset + length), (int)file.size());
    }
    pt_program_t p;
    // The result needs no test: the size and block bounds that make PT_Read fail have already been
    // checked above.
    PT_Read(file, p);
    int64_t strings_size = h[PT_STRINGS + 1], statements = h[PT_STATEMENTS + 1];
    int64_t globals = h[PT_GLOBALS + 1];
    int bad_strings = 0;
    // Bad offsets are only counted, over functions, globaldefs and fielddefs together, and end up
    // as one warning. A fatal error found before the count is reported returns without it.
    auto check_string = [&](int offset) {
        if (offset < 0 || offset >= strings_size)
            bad_strings++;
    };
    for (size_t i = 0; i < p.functions.size(); i++) {
        // Only the upper end is tested, since negative values are builtins and have to pass.
        if (p.functions[i].first_statement >= statements)
            return PT_Format("PR_LoadProgs: invalid pr_functions[%d].first_statement "
                             "(%d, max = %d)", (int)i, p.functions[i].first_statement,
                             (int)statements);
        check_string(p.functions[i].name);
        check_string(p.functions[i].file);
    }
    for (const pt_def_t &d : p.globaldefs)
        check_string(d.name);
    for (size_t i = 0; i < p.fielddefs.size(); i++) {
        // Bit 15 is accepted on a global definition but is fatal on a field definition.
        if (p.fielddefs[i].type & 0x8000)
            return PT_Format("PR_LoadProgs: pr_fielddefs[%d].type & DEF_SAVEGLOBAL (%d)", (int)i,
                             p.fielddefs[i].type);
        check_string(p.fielddefs[i].name);
    }
    if (bad_strings && warnings)
        warnings->push_back(PT_Format("%d invalid string offsets found", bad_strings));
    for (int64_t i = 0; i < statements; i++) {
        const pt_statement_t &s = p.statements[i];
        int n = (int)i;
        // Builds the message for an operand beyond the globals, or "" when it is in range. The
        // digit tells which opcode group and operand failed, so it is part of what a test
        // compares. Operands are read unsigned, so there is no lower bound to test.
        auto global = [&](int digit, int word) -> std::string {
            if (word < globals)
                return "";
            return PT_Format("PR_LoadProgs%d: statement %d: invalid global %d, max = %d", digit, n,
                             word, (int)globals);
        };
        std::string e;
        if (s.op > 65)
            return PT_Format("PR_LoadProgs1: statement %d: bad opcode %d", n, s.op);
        if (s.op == 0 || s.op == 43 || (s.op >= 51 && s.op <= 59)) {
            e = global(9, s.a);
        } else if ((s.op >= 1 && s.op <= 30) || (s.op >= 62 && s.op <= 65)) {
            // The operands are tested in the order a, b, c and the first failure is kept: with
            // both a and c out of range the message carries digit 2, not 4.
            e = global(2, s.a);
            e = e.empty() ? global(3, s.b) : e;
            e = e.empty() ? global(4, s.c) : e;
        } else if ((s.op >= 31 && s.op <= 42) || s.op == 60) {
            e = global(7, s.a);
            e = e.empty() ? global(8, s.b) : e;
        } else if (s.op >= 44 && s.op <= 48) {
            // These opcodes take one operand and a result, so b is not looked at.
            e = global(5, s.a);
            e = e.empty() ? global(6, s.c) : e;
        } else if (s.op == 49 || s.op == 50) {
            e = global(1, s.a);
            // The distance counts from the branch statement itself, not from the one after it. At
            // statement 10 a stored b of 65533 means -3 and leads to statement 7.
            int64_t target = i + (int16_t)s.b;
            if (e.empty() && (target < 0 || target >= statements))
                e = PT_Format("PR_LoadProgs1: statement %d: invalid IF/IFNOT statement %d "
                              "(max = %d)", n, (int)target, (int)statements);
        } else if (s.op == 61) {
            // An unconditional jump keeps its distance in a, where the conditional ones keep it in
            // b.
            int64_t target = i + (int16_t)s.a;
            if (target < 0 || target >= statements)
                e = PT_Format("PR_LoadProgs1: statement %d: invalid GOTO statement %d (max = %d)",
                              n, (int)target, (int)statements);
        }
        if (!e.empty())
            return e;
    }
    return "";
}

//==== Interpreter ==============================================================================
// Runs functions of a read program on `edict_count` edicts. Entity values are byte offsets
// (number x edict size, edict size = 88 + 4 x field words); pointers are byte offsets of a
// field word. Strings the builtins make are appended to the string block.

struct pt_vm_t;
// A builtin finds argument i at global word 4 + 3 * i and the number of arguments in arg_count. It
// leaves its result in words 1 to 3, and stops the run by setting vm.error.
typedef std::function<void(pt_vm_t &)> pt_builtin_t;

// PT_VmStart must have succeeded before the helpers are used: edict_size is 0 until then, and
// Number divides by it.
struct pt_vm_t {
    // Stays as loaded; running code changes g and fields, so prog.globals still holds the starting
    // values.
    pt_program_t                  prog;
    std::vector<uint32_t>         g;              // the globals
    std::vector<uint32_t>         fields;         // edict_count x field words
    int                           edict_count = 0;
    int                           edict_size = 0;
    // A growing copy of the string block. Text is only appended, so offsets handed out earlier
    // stay good.
    std::string                   strings;
    std::map<int, pt_builtin_t>   builtins;
    // Set by each call opcode before the callee starts, so a builtin has to read it before it runs
    // other code.
    int                           arg_count = 0;
    // Adds up over all runs on this machine, and the runaway limit applies to the sum.
    long                          statements_run = 0;
    std::string                   error;          // the first run error

    float F(int word) const { return PT_Float(g[word]); }
    void SetF(int word, float v) { g[word] = PT_Bits(v); }
    // Field word of an edict by number.
    uint32_t &Field(int edict, int field) {
        // One row of field words per edict, without the 88 leading bytes that entity offsets
        // count. With 100 field words, field 5 of edict 2 is index 205. Nothing is range-checked
        // here; PT_VmLocate does that for values coming from the program.
        return fields[(size_t)edict * prog.header[14] + field];
    }
    float FieldF(int edict, int field) { return PT_Float(Field(edict, field)); }
    void SetFieldF(int edict, int field, float v) { Field(edict, field) = PT_Bits(v); }
    // The division drops the remainder, so a pointer to a field also gives the number of the edict
    // it lies in.
    int Number(uint32_t entity) const { return (int)(entity / edict_size); }
    uint32_t Entity(int number) const { return (uint32_t)(number * edict_size); }
    std::string Text(uint32_t offset) const {
        return offset < strings.size() ? std::string(strings.c_str() + offset) : "";
    }
    // The new string's offset is the old size of the block, and the zero byte separates it from
    // the next one appended.
    uint32_t NewString(const std::string &text) {
        uint32_t at = (uint32_t)strings.size();
        strings += text;
        strings.push_back('\0');
        return at;
    }
};

// Loads the program and sets globals, fields and strings to their starting state. Builtins, the
// statement count and an earlier error are left as they are, so builtins may be registered before
// or after this call.
inline bool PT_VmStart(pt_vm_t &vm, const std::vector<uint8_t> &file, int edict_count) {
    if (!PT_Read(file, vm.prog))
        return false;
    vm.g = vm.prog.globals;
    // Room for any 16-bit operand and the two words after it: the loader model checks the
    // operands, the interpreter only must not run off its array.
    vm.g.resize(65536 + 3, 0);
    vm.edict_count = edict_count;
    vm.edict_size = 88 + 4 * vm.prog.header[PT_ENTITYFIELDS];
    vm.fields.assign((size_t)edict_count * vm.prog.header[PT_ENTITYFIELDS], 0);
    vm.strings = vm.prog.strings;
    return true;
}

// Field word index of a pointer or an entity plus field; false when outside every edict.
inline bool PT_VmLocate(pt_vm_t &vm, int64_t byte_offset, int &edict, int &field) {
    if (byte_offset < 0 || byte_offset >= (int64_t)vm.edict_count * vm.edict_size)
        return false;
    edict = (int)(byte_offset / vm.edict_size);
    int64_t r = byte_offset % vm.edict_size;
    if (r < 88 || (r - 88) % 4)
        return false;
    field = (int)((r - 88) / 4);
    return true;
}

// Keeps the first message, which is nearest the cause, and returns false so that callers can fail
// in one statement.
inline bool PT_VmFail(pt_vm_t &vm, const std::string &message) {
    if (vm.error.empty())
        vm.error = message;
    return false;
}

// Runs function `index` to its end; false with vm.error on a run error.
inline bool PT_VmRun(pt_vm_t &vm, int index) {
    // Function 0 stands for no function, so it is refused here just as in the call opcodes.
    if (index <= 0 || index >= (int)vm.prog.functions.size())
        return PT_VmFail(vm, "bad function " + std::to_string(index));
    // What a return needs: the statement of the call and the function that made it. The outermost
    // frame holds -1, which is never resumed.
    struct frame_t { int statement; int function; };
    std::vector<frame_t> stack;
    // One flat stack shared by the frames. Each entry pushes as many words as the function has
    // locals and its return pops the same number, so no frame boundaries are stored.
    std::vector<uint32_t> saved;
    std::vector<uint32_t> &G = vm.g;
    int function = index;
    auto enter = [&](int fn, int from) -> int {
        const pt_function_t &f = vm.prog.functions[fn];
        stack.push_back({from, function});
        if (stack.size() > 256)
            return -1;
        // The saving must come before the arguments are copied, because the parameters live in the
        // same words. In a recursive call the copy would otherwise destroy the caller's own
        // values.
        for (int k = 0; k < f.locals; k++)
            saved.push_back(G[f.first_parm + k]);
        int to = f.first_parm;
        // Arguments arrive three words apart and are packed together. For sizes 1, 3, 1 they come
        // from words 4, 7 to 9 and 10, and go to first_parm + 0, + 1 to 3 and + 4.
        for (int i = 0; i < f.parm_count; i++)
            for (int j = 0; j < f.sizes[i]; j++)
                G[to++] = G[4 + 3 * i + j];
        function = fn;
        return f.first_statement;
    };
    // For a builtin this gives a negative statement, so running one directly ends in the error
    // below; builtins are reached only through a call opcode.
    int st = enter(index, -1);
    for (;;) {
        if (st < 0 || st >= (int)vm.prog.statements.size())
            return PT_VmFail(vm, "statement " + std::to_string(st) + " outside the program");
        if (++vm.statements_run > 10000000)
            return PT_VmFail(vm, "runaway loop");
        const pt_statement_t &s = vm.prog.statements[st];
        int a = s.a, b = s.b, c = s.c;
        // Both operands are read for every opcode, even where they are no globals; the extra room
        // PT_VmStart gives the array makes any 16-bit index valid. As these are copies, a scalar
        // operation may write its result over its own operand.
        float fa = PT_Float(G[a]), fb = PT_Float(G[b]);
        auto setf = [&](int word, float v) { G[word] = PT_Bits(v); };
        auto vec = [&](int word, int k) { return PT_Float(G[word + k]); };
        int next = st + 1;
        int edict, field;
        switch (s.op) {
        case 0: case 43: {                                    // DONE, RETURN
            // The result is copied out before the locals are restored, as it may lie in one of
            // them.
            G[1] = G[a]; G[2] = G[a + 1]; G[3] = G[a + 2];
            const pt_function_t &f = vm.prog.functions[function];
            // Runs backwards because the words come off the stack in the reverse of the order they
            // were pushed.
            for (int k = f.locals - 1; k >= 0; k--) {
                G[f.first_parm + k] = saved.back();
                saved.pop_back();
            }
            frame_t top = stack.back();
            stack.pop_back();
            function = top.function;
            if (stack.empty())
                return true;
            next = top.statement + 1;
            break;
        }
        case 1: setf(c, fa * fb); break;
        case 2:
            setf(c, vec(a, 0) * vec(b, 0) + vec(a, 1) * vec(b, 1) + vec(a, 2) * vec(b, 2));
            break;
        case 3: for (int k = 0; k < 3; k++) setf(c + k, fa * vec(b, k)); break;
        case 4: for (int k = 0; k < 3; k++) setf(c + k, vec(a, k) * fb); break;
        case 5: setf(c, fa / fb); break;
        case 6: setf(c, fa + fb); break;
        case 7: for (int k = 0; k < 3; k++) setf(c + k, vec(a, k) + vec(b, k)); break;
        case 8: setf(c, fa - fb); break;
        case 9: for (int k = 0; k < 3; k++) setf(c + k, vec(a, k) - vec(b, k)); break;
        case 10: setf(c, fa == fb); break;
        case 11:
            setf(c, vec(a, 0) == vec(b, 0) && vec(a, 1) == vec(b, 1) && vec(a, 2) == vec(b, 2));
            break;
        // Strings are equal by text, so the same words stored at two offsets match; entities and
        // functions below compare their raw values.
        case 12: setf(c, vm.Text(G[a]) == vm.Text(G[b])); break;
        case 13: case 14: setf(c, G[a] == G[b]); break;
        case 15: setf(c, fa != fb); break;
        case 16:
            setf(c, vec(a, 0) != vec(b, 0) || vec(a, 1) != vec(b, 1) || vec(a, 2) != vec(b, 2));
            break;
        case 17: {
            int cmp = strcmp(vm.Text(G[a]).c_str(), vm.Text(G[b]).c_str());
            // Gives the sign of the comparison instead of plain 1, which a branch still takes as
            // true when the texts differ.
            setf(c, cmp < 0 ? -1.0f : cmp > 0 ? 1.0f : 0.0f);
            break;
        }
        case 18: case 19: setf(c, G[a] != G[b]); break;
        // Written as not greater, so a NaN operand gives 1 here, while the three comparisons after
        // it give 0.
        case 20: setf(c, !(fa > fb)); break;
        case 21: setf(c, fa >= fb); break;
        case 22: setf(c, fa < fb); break;
        case 23: setf(c, fa > fb); break;
        case 24: case 25: case 26: case 27: case 28: case 29: {   // loads
            // The entity in a must be the exact start of an edict, and b counts field words, not
            // bytes.
            int64_t at = (int64_t)G[a] + 88 + 4 * (int64_t)G[b];
            if (G[a] % vm.edict_size || !PT_VmLocate(vm, at, edict, field))
                return PT_VmFail(vm, "load of a bad entity or field at statement " +
                                     std::to_string(st));
            int n = s.op == 25 ? 3 : 1;
            for (int k = 0; k < n; k++)
                G[c + k] = vm.Field(edict, field + k);
            break;
        }
        case 30:
            // Only computes the pointer; a bad one is noticed when a store goes through it. Edict
            // 2 at 976 and field 5 give 976 + 88 + 20 = 1084.
            G[c] = G[a] + 88 + 4 * G[b];
            break;
        case 31: case 33: case 34: case 35: case 36: G[b] = G[a]; break;
        case 32: G[b] = G[a]; G[b + 1] = G[a + 1]; G[b + 2] = G[a + 2]; break;
        case 37: case 38: case 39: case 40: case 41: case 42: {    // STOREP
            // The operands are the value in a and the pointer in b, so nothing is written to the
            // globals.
            if (!PT_VmLocate(vm, G[b], edict, field))
                return PT_VmFail(vm, "store through a bad pointer at statement " +
                                     std::to_string(st));
            int n = s.op == 38 ? 3 : 1;
            for (int k = 0; k < n; k++)
                vm.Field(edict, field + k) = G[a + k];
            break;
        }
        case 44: setf(c, fa == 0.0f); break;
        case 45: setf(c, vec(a, 0) == 0 && vec(a, 1) == 0 && vec(a, 2) == 0); break;
        case 46: setf(c, G[a] == 0 || vm.Text(G[a]).empty()); break;
        case 47: setf(c, G[a] == 0); break;
        case 48: setf(c, G[a] == 0); break;
        // The test looks at raw bits, so that one opcode serves floats, strings and entities
        // alike. A float of -0.0 therefore counts as true here, though opcode 44 sees it as zero.
        case 49: if (G[a]) next = st + (int16_t)b; break;
        case 50: if (!G[a]) next = st + (int16_t)b; break;
        case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59: {
            int fn = (int)G[a];
            if (fn <= 0 || fn >= (int)vm.prog.functions.size())
                return PT_VmFail(vm, "call of function " + std::to_string(fn) + " at statement " +
                                     std::to_string(st));
            // Opcodes 51 to 59 stand for 0 to 8 arguments.
            vm.arg_count = s.op - 51;
            int first = vm.prog.functions[fn].first_statement;
            if (first < 0) {
                auto builtin = vm.builtins.find(-first);
                if (builtin == vm.builtins.end())
                    return PT_VmFail(vm, "builtin " + std::to_string(-first) + " is not supplied");
                // A builtin gets no frame and no locals are saved for it; execution goes on at the
                // statement after the call.
                builtin->second(vm);
                if (!vm.error.empty())
                    return false;
                break;
            }
            next = enter(fn, st);
            if (next < 0)
                return PT_VmFail(vm, "stack overflow");
            break;
        }
        case 60: {                                            // STATE on self
            int self = vm.Number(G[28]);
            // The global words 28 and 31 and the field words 46, 30 and 44 are fixed positions, so
            // the program under test has to lay them out there.
            vm.SetFieldF(self, 46, vm.F(31) + 0.1f);
            vm.Field(self, 30) = G[a];
            vm.Field(self, 44) = G[b];
            break;
        }
        case 61: next = st + (int16_t)a; break;
        case 62: setf(c, fa != 0 && fb != 0); break;
        case 63: setf(c, fa != 0 || fb != 0); break;
        // Both operands lose their fraction before the bits are combined: 6.9 and 3 give 6 & 3 =
        // 2.
        case 64: setf(c, (float)((int)fa & (int)fb)); break;
        case 65: setf(c, (float)((int)fa | (int)fb)); break;
        default:
            return PT_VmFail(vm, "bad opcode " + std::to_string(s.op));
        }
        st = next;
    }
}

// Runs a function by name.
inline bool PT_VmCall(pt_vm_t &vm, const std::string &name) {
    int index = PT_FunctionIndex(vm.prog, name);
    if (index < 0)
        return PT_VmFail(vm, "no function " + name);
    return PT_VmRun(vm, index);
}
