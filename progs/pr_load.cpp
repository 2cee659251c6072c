// pr_load.cpp: loads "progs.dat" onto the hunk and checks every block, count and operand
// before the interpreter may trust it; the lookups by name and word index; the VM's console
// variables and commands. Running the program is pr_exec.cpp's, edicts are pr_edict.cpp's.
#include "progs/pr_local.h"

#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/sys.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define PR_EXCESSIVE_GLOBALS 32768
#define PR_FIELD_CACHE_NAME  64         // cached names are shorter than this
// Entity values are 32-bit byte offsets: the whole table must stay addressable by them.
#define PR_MAX_FIELDS        ((INT32_MAX / MAX_EDICTS - EDICT_HEADER_SIZE) / 4)

// One block of the file as the header describes it: offset counts from the file's first byte, and
// name goes only into error messages.
typedef struct {
    const char *name;
    int64_t     offset;
    int64_t     length;                 // bytes
} pr_block_t;

// These index the blocks array in PR_LoadProgs, whose rows are filled by position: a value added
// or moved here needs the same change there.
enum { PR_BLOCK_FUNCTIONS, PR_BLOCK_STRINGS, PR_BLOCK_GLOBALDEFS, PR_BLOCK_FIELDDEFS,
       PR_BLOCK_STATEMENTS, PR_BLOCK_GLOBALS, PR_BLOCK_COUNT };

// One remembered answer of GetEdictFieldValue, a miss included. The used flag tells an empty slot
// from a cached miss, since both have a null def.
typedef struct {
    const progs_def_t *def;             // null: the program has no such field
    char               name[PR_FIELD_CACHE_NAME];
    int                used;
} pr_field_cache_t;

// Caller names of the operand checks; the digit tells which check failed.
static const char *const pr_load_names[10] = {
    "PR_LoadProgs0", "PR_LoadProgs1", "PR_LoadProgs2", "PR_LoadProgs3", "PR_LoadProgs4",
    "PR_LoadProgs5", "PR_LoadProgs6", "PR_LoadProgs7", "PR_LoadProgs8", "PR_LoadProgs9",
};

//==== State ===================================================================================

progs_header_t           progs_header;
const progs_statement_t *progs_statements;
const progs_def_t       *progs_global_defs;
const progs_def_t       *pr_fielddefs;
progs_function_t        *pr_functions;
const char              *progs_strings;
prvalue_t               *progs_globals;
// The same memory as progs_globals, seen as a struct: a write through either is seen through the
// other.
sysvars_t               *pr_sysvars;
int                      progs_edict_size;
// Computed over the whole file; not the crc number stored in the header, which is compared with
// PROGS_CRC.
unsigned short           progs_crc;
int                      pr_nocrash;
pr_client_hooks_t        pr_client_hooks;

cvar_t nomonsters = {"nomonsters", "0"};
cvar_t gamecfg = {"gamecfg", "0"};
cvar_t scratch1 = {"scratch1", "0"};
cvar_t scratch2 = {"scratch2", "0"};
cvar_t scratch3 = {"scratch3", "0"};
cvar_t scratch4 = {"scratch4", "0"};
cvar_t savedgamecfg = {"savedgamecfg", "0", 1};
cvar_t saved1 = {"saved1", "0", 1};
cvar_t saved2 = {"saved2", "0", 1};
cvar_t saved3 = {"saved3", "0", 1};
cvar_t saved4 = {"saved4", "0", 1};
cvar_t edict_reuse = {"edict_reuse", "1"};

static cvar_t *const pr_variables[] = {
    &nomonsters, &gamecfg, &scratch1, &scratch2, &scratch3, &scratch4,
    &savedgamecfg, &saved1, &saved2, &saved3, &saved4, &edict_reuse,
};

static int              pr_loaded_once;         // "-nocrash" is read at the first load
static int              pr_warned_globals;      // "excessive globals" is said once per run
static int              pr_hunk_top;            // low mark after the program was loaded
static pr_field_cache_t pr_field_cache[2];
// The cache slot that the next new name overwrites, 0 or 1.
static int              pr_field_cache_turn;

//==== Static helpers: blocks ==================================================================

// Offsets and lengths in 64 bits: a count times its record size can pass 2^31.
static void PR_CheckBlock(const pr_block_t *block, int file_size) {
    int64_t end = block->offset + block->length;
    // A block may end exactly at the end of the file. For example 100 functions of 36 bytes at
    // offset 60 end at 3660, which a file of 3660 bytes still holds.
    if (block->offset < 0 || block->length < 0 || end < 0 || end > file_size)
        Sys_Error("PR_LoadProgs: progs object '%s' is outside file (%d, max = %d)", block->name,
                  (int)end, file_size);
}

// The function records and the globals are written while the program runs; if either shared
// bytes with another block, the program could rewrite statements or definitions after they
// were checked.
static void PR_CheckOverlaps(const pr_block_t *blocks) {
    static const int written[] = {PR_BLOCK_FUNCTIONS, PR_BLOCK_GLOBALS};
    static const int others[PR_BLOCK_COUNT] = {
        PR_BLOCK_STATEMENTS, PR_BLOCK_FUNCTIONS, PR_BLOCK_GLOBALDEFS, PR_BLOCK_FIELDDEFS,
        PR_BLOCK_STRINGS, PR_BLOCK_GLOBALS,
    };
    for (int w : written) {
        for (int i : others) {
            const pr_block_t *a = &blocks[w], *b = &blocks[i];
            // An empty block shares no bytes with anything, yet the test below would report one
            // whose offset lies inside another block.
            if (i == w || !a->length || !b->length)
                continue;
            // The ranges exclude their ends, so neighbours pass: for 100 to 200 and 200 to 300 the
            // second half of the test is 200 < 200, which is false.
            if (a->offset < b->offset + b->length && b->offset < a->offset + a->length)
                Sys_Error("PR_LoadProgs: progs object '%s' overlaps '%s'", a->name, b->name);
        }
    }
}

// Blocks are used in place; one that a file puts at an odd offset gets an aligned copy, so
// that no 16- or 32-bit field is read at a misaligned address.
static byte *PR_BlockAddress(byte *file, const pr_block_t *block) {
    byte *address = file + block->offset;
    // Only the offset is tested, which relies on the file's own start being aligned to four bytes.
    // Offset 62 leaves 2 and gets a copy; 64 is used in place.
    if (!(block->offset & 3))
        return address;
    // The length fits an int because PR_CheckBlock has held it to the file's size. From here on
    // the copy is the block: repairs and run-time writes go there and not to the file's bytes.
    byte *copy = (byte *)Hunk_Alloc((int)block->length, "progs");
    memcpy(copy, address, (size_t)block->length);
    return copy;
}

// A bad offset is repaired and counted instead of ending the load. Zero is a valid replacement
// because PR_LoadProgs has already refused a string block of less than one byte.
static int PR_CheckStringOffset(int32_t *offset, int *bad_count) {
    if (*offset >= 0 && *offset < progs_header.strings_size)
        return 1;
    *offset = 0;
    (*bad_count)++;
    return 0;
}

//==== Static helpers: records =================================================================

static void PR_CheckFunctions(int *bad_strings) {
    for (int i = 0; i < progs_header.functions_count; i++) {
        progs_function_t *f = &pr_functions[i];
        // Only the upper end is tested, as a negative value is legal: -5 means builtin 5.
        // PR_CallBuiltin tests that number against the builtin table when the call is made.
        if (f->first_statement >= progs_header.statements_count)
            Sys_Error("PR_LoadProgs: invalid pr_functions[%d].first_statement (%d, max = %d)", i,
                      f->first_statement, progs_header.statements_count);
        // The parameter copy indexes the argument words by these two.
        if (f->parm_count < 0 || f->parm_count > PROGS_MAX_PARMS)
            Sys_Error("PR_LoadProgs: invalid pr_functions[%d].parm_count (%d, max = %d)", i,
                      f->parm_count, PROGS_MAX_PARMS);
        // A negative count would lower local_used on entry and become a huge size in PR_Enter's
        // memcpy. The upper end is tested there, against the room left on the locals stack.
        if (f->locals < 0)
            Sys_Error("PR_LoadProgs: invalid pr_functions[%d].locals (%d, min = 0)", i,
                      f->locals);
        PR_CheckStringOffset(&f->name_offset, bad_strings);
        PR_CheckStringOffset(&f->file_offset, bad_strings);
    }
}

// Every definition's words lie inside the globals or the field area, so the printers and the
// save code may read them without another check.
static void PR_CheckDefs(progs_def_t *defs, int count, int is_field, int *bad_strings) {
    const char *what = is_field ? "pr_fielddefs" : "pr_globaldefs";
    int words = is_field ? progs_header.entityfield_count : progs_header.globals_count;
    for (int i = 0; i < count; i++) {
        progs_def_t *d = &defs[i];
        if (is_field && (d->type & DEF_SAVEGLOBAL))
            Sys_Error("PR_LoadProgs: pr_fielddefs[%d].type & DEF_SAVEGLOBAL (%d)", i, d->type);
        int size = PR_TypeSize(d->type);
        // The last word must fit as well: with 106 words a definition of size 3 may start at 103,
        // since 103 + 3 is not above 106, but not at 104.
        if (d->ofs + size > words)
            Sys_Error("PR_LoadProgs: invalid %s[%d].ofs (%d, max = %d)", what, i, d->ofs,
                      words - size);
        PR_CheckStringOffset(&d->name_offset, bad_strings);
    }
}

// Bits 0, 1, 2: operand a, b, c holds a vector, so its next two words must exist as well.
static int PR_VectorOperands(int op) {
    switch (op) {
    // DONE and RETURN count as vectors whatever the function returns, because the loop copies
    // three words from a. For STOREP_V only a is a vector; b is one word holding a pointer, which
    // is checked when the store runs.
    case OP_DONE: case OP_RETURN: case OP_NOT_V: case OP_STOREP_V:
        return 1;
    // Both inputs are vectors, but c is not flagged: the dot product and the compares give a
    // single float, and STORE_V has no c.
    case OP_MUL_V: case OP_EQ_V: case OP_NE_V: case OP_STORE_V:
        return 3;
    // 5 is 1 + 4: a and c are vectors and b is the float factor. MUL_FV has the factor in a, hence
    // 2 + 4.
    case OP_MUL_VF:
        return 5;
    case OP_MUL_FV:
        return 6;
    // Only the result is a vector among the globals; a and b are single words, the entity and the
    // field.
    case OP_LOAD_V:
        return 4;
    case OP_ADD_V: case OP_SUB_V:
        return 7;
    }
    return 0;
}

// The word between needs no test of its own: when word and word + 2 are both inside, so is word +
// 1.
static void PR_CheckOperand(int digit, int word, int is_vector, int statement) {
    pr_ChkStatementGlobal(pr_load_names[digit], word, statement);
    if (is_vector)
        pr_ChkStatementGlobal(pr_load_names[digit], word + 2, statement);
}

static void PR_CheckJump(const char *kind, int statement, int distance) {
    // The distance counts from the jump itself. The loop adds distance - 1 and then its own st++,
    // so -3 at statement 40 goes to 36 and on to 37, the target computed here.
    int target = statement + distance;
    if (target < 0 || target >= progs_header.statements_count)
        Sys_Error("%s: statement %d: invalid %s statement %d (max = %d)", pr_load_names[1],
                  statement, kind, target, progs_header.statements_count);
}

// The statement loop indexes the globals by a, b and c without a test, so this pass has to cover
// each operand that an opcode reads or writes. The branches go by ranges of opcode numbers: a new
// or moved opcode must land in the range that fits its operands.
static void PR_CheckStatements(void) {
    for (int i = 0; i < progs_header.statements_count; i++) {
        const progs_statement_t *s = &progs_statements[i];
        int op = s->op, vec = PR_VectorOperands(op);
        if (op >= OP_COUNT)
            Sys_Error("%s: statement %d: bad opcode %d", pr_load_names[1], i, op);
        if (op == OP_DONE || op == OP_RETURN || (op >= OP_CALL0 && op <= OP_CALL8)) {
            // For the calls PR_VectorOperands gives 0, so one word is tested, the function value.
            // The value itself can change while the program runs and is tested at each call.
            PR_CheckOperand(9, s->a, vec & 1, i);
        } else if ((op >= OP_MUL_F && op <= OP_ADDRESS) || op >= OP_AND) {
            PR_CheckOperand(2, s->a, vec & 1, i);
            PR_CheckOperand(3, s->b, vec & 2, i);
            PR_CheckOperand(4, s->c, vec & 4, i);
        } else if ((op >= OP_STORE_F && op <= OP_STOREP_FNC) || op == OP_STATE) {
            PR_CheckOperand(7, s->a, vec & 1, i);
            // For STOREP this covers the word that holds the pointer; where the pointer leads is
            // tested by PR_StoreTarget.
            PR_CheckOperand(8, s->b, vec & 2, i);
        } else if (op >= OP_NOT_F && op <= OP_NOT_FNC) {
            PR_CheckOperand(5, s->a, vec & 1, i);
            PR_CheckOperand(6, s->c, 0, i);
        } else if (op == OP_IF || op == OP_IFNOT) {
            PR_CheckOperand(1, s->a, 0, i);
            // Here b is a signed distance and no global word: 65533 read as 16 bits is -3, a jump
            // backwards.
            PR_CheckJump("IF/IFNOT", i, (int16_t)s->b);
        } else if (op == OP_GOTO) {
            PR_CheckJump("GOTO", i, (int16_t)s->a);
        }
    }
}

//==== Static helpers: lookups =================================================================

static const char *PR_CandidateName(const char *caller, int32_t offset) {
    // Without "-nocrash" the name is read directly, which holds because the load has set bad
    // offsets to 0 and has seen the zero byte that ends the strings.
    if (pr_nocrash)
        return pr_StringPtr(caller, offset);
    return progs_strings + offset;
}

//==== Entry points ============================================================================

void PR_Init(void) {
    Cmd_AddCommand("edict", ED_PrintEdict_f);
    Cmd_AddCommand("edicts", ED_PrintEdicts_f);
    Cmd_AddCommand("edictcount", ED_Count_f);
    Cmd_AddCommand("profile", PR_Profile_f);
    PF_InitText();
    for (cvar_t *variable : pr_variables)
        Cvar_RegisterVariable(variable);
}

// The order of the steps matters: the block bounds come before any block is read, the counts and
// the string block's end before the records that depend on them, and the table pointers before the
// record checks, which read through them. A failed check ends in Sys_Error, so no caller gets a
// result to test.
void PR_LoadProgs(void) {
    if (!pr_loaded_once) {
        pr_loaded_once = 1;
        pr_nocrash = COM_CheckParm("-nocrash") != 0;
    }
    // The call stack and the field cache point into the previous program's tables and must be
    // emptied before those are replaced.
    PR_ResetStack();
    PR_ClearFieldCache();
    pr_functions = nullptr;

    byte *file = COM_LoadToHunk("progs.dat");
    if (!file)
        Sys_Error("PR_LoadProgs: couldn't load progs.dat");
    int file_size = com_found_length;
    if (file_size < (int)sizeof(progs_header_t))
        Sys_Error("PR_LoadProgs: progs.dat is shorter than its header (%d, min = %d)",
                  file_size, (int)sizeof(progs_header_t));
    // The header is used from this copy. A block may lie over the header's bytes in the file, and
    // writes to it then leave the checked counts alone.
    memcpy(&progs_header, file, sizeof(progs_header));
    progs_header_t *h = &progs_header;

    Con_DPrintf("Programs occupy %iK, %d statements, %d globals\n", file_size / 1024,
                h->statements_count, h->globals_count);
    if (h->globals_count > PR_EXCESSIVE_GLOBALS && !pr_warned_globals) {
        pr_warned_globals = 1;
        PR_DevWarn("PR_LoadProgs", "excessive globals (normal max = %d)\n",
                   PR_EXCESSIVE_GLOBALS);
    }

    unsigned short crc;
    COM_CrcInit(&crc);
    // This must run before the record checks, which may repair string offsets in place and so
    // change the bytes being summed.
    for (int i = 0; i < file_size; i++)
        COM_CrcAddByte(&crc, file[i]);
    progs_crc = COM_CrcValue(crc);

    if (h->version != PROGS_VERSION)
        Sys_Error("progs.dat has wrong version number (%i should be %i)", h->version,
                  PROGS_VERSION);
    if (h->crc != PROGS_CRC)
        Sys_Error("progs.dat system vars have been modified, progdefs is out of date");

    pr_block_t blocks[PR_BLOCK_COUNT] = {
        {"functions", h->functions_offset, (int64_t)h->functions_count * 36},
        {"strings", h->strings_offset, (int64_t)h->strings_size},
        {"globaldefs", h->globaldefs_offset, (int64_t)h->globaldefs_count * 8},
        {"fielddefs", h->fielddefs_offset, (int64_t)h->fielddefs_count * 8},
        {"statements", h->statements_offset, (int64_t)h->statements_count * 8},
        {"globals", h->globals_offset, (int64_t)h->globals_count * 4},
    };
    for (const pr_block_t &block : blocks)
        PR_CheckBlock(&block, file_size);
    PR_CheckOverlaps(blocks);
    // Names are read straight from the block once their offsets are checked: a last zero
    // keeps every one of them inside it.
    if (h->strings_size < 1 || file[h->strings_offset + h->strings_size - 1] != 0)
        Sys_Error("PR_LoadProgs: progs object 'strings' does not end with a zero byte");
    // The sysvars_t view and the argument words of PR_CopyParameters are used without looking at
    // the count, so these words must exist.
    if (h->globals_count < PROGS_SYSTEM_GLOBALS)
        Sys_Error("PR_LoadProgs: too few globals (%d, min = %d)", h->globals_count,
                  PROGS_SYSTEM_GLOBALS);
    if (h->entityfield_count < PROGS_SYSTEM_FIELDS)
        Sys_Error("PR_LoadProgs: too few entity fields (%d, min = %d)", h->entityfield_count,
                  PROGS_SYSTEM_FIELDS);
    if (h->entityfield_count > PR_MAX_FIELDS)
        Sys_Error("PR_LoadProgs: too many entity fields (%d, max = %d)", h->entityfield_count,
                  PR_MAX_FIELDS);

    progs_function_t *functions =
        (progs_function_t *)PR_BlockAddress(file, &blocks[PR_BLOCK_FUNCTIONS]);
    progs_def_t *globaldefs = (progs_def_t *)PR_BlockAddress(file, &blocks[PR_BLOCK_GLOBALDEFS]);
    progs_def_t *fielddefs = (progs_def_t *)PR_BlockAddress(file, &blocks[PR_BLOCK_FIELDDEFS]);
    // Strings are read byte by byte, so this block needs no aligned copy.
    progs_strings = (const char *)file + h->strings_offset;
    PR_FindMemoryBounds();
    progs_statements =
        (const progs_statement_t *)PR_BlockAddress(file, &blocks[PR_BLOCK_STATEMENTS]);
    progs_globals = (prvalue_t *)PR_BlockAddress(file, &blocks[PR_BLOCK_GLOBALS]);
    pr_sysvars = (sysvars_t *)progs_globals;
    progs_global_defs = globaldefs;
    pr_fielddefs = fielddefs;
    // This cannot overflow, as the field count was held to PR_MAX_FIELDS above.
    progs_edict_size = EDICT_HEADER_SIZE + 4 * h->entityfield_count;

    int bad_strings = 0;
    pr_functions = functions;
    PR_CheckFunctions(&bad_strings);
    PR_CheckDefs(globaldefs, h->globaldefs_count, 0, &bad_strings);
    PR_CheckDefs(fielddefs, h->fielddefs_count, 1, &bad_strings);
    if (bad_strings)
        PR_Warn("PR_LoadProgs", "%d invalid string offsets found\n", bad_strings);
    PR_CheckStatements();
    Extras_FindProgsHooks();
    // Taken last, so that the aligned copies lie below the mark as well as the file.
    pr_hunk_top = Hunk_GetLowMark();
}

void PR_ResetState(void) {
    pr_loaded_once = 0;
    pr_warned_globals = 0;
    pr_nocrash = 0;
    pr_functions = nullptr;
    // With its counts zero the lookups by name and by word find nothing, without touching the
    // stale table pointers.
    memset(&progs_header, 0, sizeof(progs_header));
    PR_ClearFieldCache();
    memset(&pr_exec, 0, sizeof(pr_exec));
    ED_ResetState();
}

int PR_ProgsLoaded(void) {
    // The pointer alone is not enough: once the hunk is cut back below the program it still holds
    // an address, but the memory is given up. A mark below pr_hunk_top tells that.
    return pr_functions && Hunk_GetLowMark() >= pr_hunk_top;
}

const char *PR_DefName(const progs_def_t *def) {
    return progs_strings + def->name_offset;
}

const char *PR_FunctionName(const progs_function_t *function) {
    return progs_strings + function->name_offset;
}

const char *PR_FunctionFile(const progs_function_t *function) {
    return progs_strings + function->file_offset;
}

const progs_def_t *ED_FindField(const char *name) {
    for (int i = 0; i < progs_header.fielddefs_count; i++) {
        const progs_def_t *def = &pr_fielddefs[i];
        // The first match in file order wins, also when a name occurs twice.
        if (!strcmp(PR_CandidateName("ED_FindField", def->name_offset), name))
            return def;
    }
    return nullptr;
}

const progs_def_t *ED_FindGlobal(const char *name) {
    for (int i = 0; i < progs_header.globaldefs_count; i++) {
        const progs_def_t *def = &progs_global_defs[i];
        if (!strcmp(pr_StringPtr("ED_FindGlobal", def->name_offset), name))
            return def;
    }
    return nullptr;
}

progs_function_t *ED_FindFunction(const char *name) {
    for (int i = 0; i < progs_header.functions_count; i++) {
        progs_function_t *f = &pr_functions[i];
        if (!strcmp(PR_CandidateName("ED_FindFunction", f->name_offset), name))
            return f;
    }
    return nullptr;
}

const progs_def_t *ED_FieldAtOfs(int ofs) {
    // Only a definition that starts at this word is found; the second word of a vector gives null
    // unless it has a definition of its own. Where several start at one word, the first in the
    // file wins.
    for (int i = 0; i < progs_header.fielddefs_count; i++)
        if (pr_fielddefs[i].ofs == ofs)
            return &pr_fielddefs[i];
    return nullptr;
}

const progs_def_t *ED_GlobalAtOfs(int ofs) {
    for (int i = 0; i < progs_header.globaldefs_count; i++)
        if (progs_global_defs[i].ofs == ofs)
            return &progs_global_defs[i];
    return nullptr;
}

void PR_ClearFieldCache(void) {
    memset(pr_field_cache, 0, sizeof(pr_field_cache));
    pr_field_cache_turn = 0;
}

prvalue_t *GetEdictFieldValue(edict_t *edict, const char *name) {
    const progs_def_t *def = nullptr;
    int cached = 0;
    for (pr_field_cache_t &entry : pr_field_cache) {
        if (entry.used && !strcmp(entry.name, name)) {
            def = entry.def;
            cached = 1;
            break;
        }
    }
    // A new name costs a search through all field definitions. The two slots are filled in turn,
    // so two names asked for alternately both stay cached; a third replaces the one stored first,
    // even if that was used last.
    if (!cached) {
        def = ED_FindField(name);
        // A name of 63 characters still fits with its terminator; a longer one is searched for at
        // each call.
        if (strlen(name) < PR_FIELD_CACHE_NAME) {
            pr_field_cache_t &entry = pr_field_cache[pr_field_cache_turn];
            pr_field_cache_turn ^= 1;
            entry.def = def;
            entry.used = 1;
            strcpy(entry.name, name);
        }
    }
    // The program has no such field: callers must test for null before they read or write through
    // the result.
    if (!def)
        return nullptr;
    return &ED_FieldWords(edict)[pr_ChkField("GetEdictFieldValue", def->ofs)];
}
