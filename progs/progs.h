// progs.h: the game-program VM: the records of "progs.dat", the edict layout with the
// engine-known globals and fields, the loaded program's tables, the interpreter's entry
// points and the guarded accessors through which every program value reaches the engine.
#pragma once

#include <stdio.h>

#include "core/common.h"
#include "server/server.h"

//==== Limits ==================================================================================

#define PROGS_VERSION        6
#define PROGS_CRC            5927       // stands for the layout of sysvars_t and entfields_t
#define PROGS_SYSTEM_GLOBALS 92         // words of sysvars_t
#define PROGS_SYSTEM_FIELDS  101        // words of entfields_t
#define PROGS_MAX_PARMS      8
#define DEF_SAVEGLOBAL       0x8000     // type bit of a global definition: save games keep it
#define EDICT_HEADER_SIZE    88         // engine part of an edict, before the field words
#define PR_BUILTIN_COUNT     79         // entries 0 to 78 of pr_builtins
#define PR_MAX_STACK_DEPTH   256        // call frames; the 256th nested call is an error
#define PR_LOCAL_STACK_SIZE  2048       // saved parameter and local words of all callers
// The fuzz build lowers both, so that a looping program costs a target little.
#ifndef PR_RUNAWAY_LIMIT
#define PR_RUNAWAY_LIMIT     5000000    // statements of one run
#endif
#ifndef PR_RUNAWAY_STEP
#define PR_RUNAWAY_STEP      1000000    // a countdown line every this many statements
#endif
#define PR_MAX_STRING_SCAN   4096       // a program text is readable for this much or ends
#define PR_VALUE_TEXT        1024       // buffers of the value printers

// Type codes of definitions; their sizes in words are 1 but for the vector (3).
enum {
    PR_TYPE_VOID, PR_TYPE_STRING, PR_TYPE_FLOAT, PR_TYPE_VECTOR, PR_TYPE_ENTITY,
    PR_TYPE_FIELD, PR_TYPE_FUNCTION, PR_TYPE_POINTER, PR_TYPE_COUNT
};

enum {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV, OP_ADD_F, OP_ADD_V, OP_SUB_F,
    OP_SUB_V, OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_F, OP_NE_V, OP_NE_S,
    OP_NE_E, OP_NE_FNC, OP_LE, OP_GE, OP_LT, OP_GT, OP_LOAD_F, OP_LOAD_V, OP_LOAD_S,
    OP_LOAD_ENT, OP_LOAD_FLD, OP_LOAD_FNC, OP_ADDRESS, OP_STORE_F, OP_STORE_V, OP_STORE_S,
    OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC, OP_STOREP_F, OP_STOREP_V, OP_STOREP_S,
    OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC, OP_RETURN, OP_NOT_F, OP_NOT_V, OP_NOT_S,
    OP_NOT_ENT, OP_NOT_FNC, OP_IF, OP_IFNOT, OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4,
    OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8, OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND,
    OP_BITOR, OP_COUNT
};

//==== File records ============================================================================
// All little-endian, used in place in the loaded file (or in an aligned copy of a block).

typedef struct {
    int32_t version;
    int32_t crc;
    int32_t statements_offset, statements_count;
    int32_t globaldefs_offset, globaldefs_count;
    int32_t fielddefs_offset, fielddefs_count;
    int32_t functions_offset, functions_count;
    int32_t strings_offset, strings_size;
    int32_t globals_offset, globals_count;
    int32_t entityfield_count;          // field words per edict
} progs_header_t;
static_assert(sizeof(progs_header_t) == 60, "program header layout");

typedef struct {
    uint16_t op;
    uint16_t a, b, c;                   // global words; IF/IFNOT jump by (int16_t)b, GOTO by a
} progs_statement_t;
static_assert(sizeof(progs_statement_t) == 8, "statement layout");

typedef struct {
    uint16_t type;                      // type code, with DEF_SAVEGLOBAL for saved globals
    uint16_t ofs;                       // global word or field word
    int32_t  name_offset;               // into the string block; 0 after a failed check
} progs_def_t;
static_assert(sizeof(progs_def_t) == 8, "definition layout");

typedef struct {
    int32_t first_statement;            // -n: builtin n
    int32_t first_parm;                 // first global word of the parameters and locals
    int32_t locals;                     // words of parameters and locals
    int32_t profile;                    // statements counted for "profile"
    int32_t name_offset;
    int32_t file_offset;                // source file name
    int32_t parm_count;
    uint8_t parm_sizes[PROGS_MAX_PARMS];
} progs_function_t;
static_assert(sizeof(progs_function_t) == 36, "function record layout");

// One word of the globals or of an edict's field area.
typedef union {
    float    f;
    int32_t  i;                         // string, entity, field, function, pointer values
    uint32_t bits;                      // IF and IFNOT test these
} prvalue_t;
static_assert(sizeof(prvalue_t) == 4, "program word");

// Values the program keeps in its words: a string is a byte distance from the string block,
// an entity the byte offset of its edict from edict 0, a function an index into pr_functions.
typedef int32_t string_t;
typedef int32_t func_t;

//==== Engine-known globals and fields =========================================================

typedef struct {
    int32_t  unused_0;
    float    return_value[3];
    float    parm_values[3 * PROGS_MAX_PARMS];   // parameter n at word 4 + 3n
    int32_t  self;                      // entity
    int32_t  other;
    int32_t  reserved_30;
    float    time;
    float    frame_time;
    float    force_retouch;
    string_t map_name;
    float    deathmatch;
    float    coop;
    float    teamplay;
    float    server_flags;
    float    total_secrets;
    float    total_monsters;
    float    found_secrets;
    float    killed_monsters;
    float    spawn_parameters[16];
    vec3_t   axis_forward;
    vec3_t   axis_up;
    vec3_t   axis_right;
    float    trace_all_solid;
    float    trace_start_solid;
    float    trace_fraction;
    vec3_t   trace_end_pos;
    vec3_t   trace_plane_normal;
    float    trace_plane_dist;
    int32_t  trace_entity;
    float    trace_in_open;
    float    trace_in_water;
    int32_t  msg_target;
    int32_t  reserved_82;
    func_t   StartFrame;
    func_t   PlayerPreThink;
    func_t   PlayerPostThink;
    func_t   ClientKill;
    func_t   ClientConnect;
    func_t   PutClientInServer;
    func_t   ClientDisconnect;
    func_t   SetNewParms;
    func_t   SetChangeParms;
} sysvars_t;
static_assert(sizeof(sysvars_t) == 4 * PROGS_SYSTEM_GLOBALS, "engine-known globals");

typedef struct {
    float    model_index;
    vec3_t   abs_mins;
    vec3_t   abs_maxs;
    float    local_time;
    float    movetype;
    float    solid;
    vec3_t   origin;
    vec3_t   old_origin;
    vec3_t   velocity;
    vec3_t   angles;
    vec3_t   angular_velocity;
    vec3_t   kick_angles;
    string_t classname;
    string_t model;
    float    frame;
    float    skin;
    float    effects;
    vec3_t   mins;
    vec3_t   maxs;
    vec3_t   size;
    func_t   touch;
    int32_t  reserved_43;
    func_t   think;
    func_t   blocked;
    float    next_think;
    int32_t  ground_entity;
    float    health;
    float    frags;
    float    weapon;
    string_t weapon_model;
    float    weapon_frame;
    float    current_ammo;
    float    ammo_shells;
    float    ammo_nails;
    float    ammo_rockets;
    float    ammo_cells;
    float    items;
    float    take_damage;
    int32_t  chain;
    int32_t  reserved_61;
    vec3_t   view_offset;
    float    button_attack;
    int32_t  reserved_66;
    float    button_jump;
    float    impulse;
    float    fix_angle;
    vec3_t   view_angles;
    float    idealpitch;
    string_t player_name;
    int32_t  enemy;
    float    flags;
    float    colormap;
    float    team;
    int32_t  reserved_79;
    float    teleport_time;
    int32_t  reserved_81;
    float    armor_value;
    float    water_level;
    float    water_type;
    float    ideal_yaw;
    float    yaw_speed;
    int32_t  aim_entity;
    int32_t  goal_entity;
    float    spawn_flags;
    string_t target;
    string_t targetname;
    float    damage_taken;
    float    damage_saved;
    int32_t  damage_inflictor;
    int32_t  owner;
    vec3_t   move_dir;
    string_t message;
    float    sounds;
} entfields_t;
static_assert(sizeof(entfields_t) == 4 * PROGS_SYSTEM_FIELDS, "engine-known fields");

//==== Edicts ==================================================================================

// The state an entity starts from on a client; the client's entities share the layout.
typedef struct {
    vec3_t  origin;
    vec3_t  angles;
    int32_t model_index;
    int32_t frame;
    int32_t colormap;
    int32_t skin;
    int32_t effects;
} baseline_t;
static_assert(sizeof(baseline_t) == 44, "baseline layout");

// Link of an edict into an area node's ring, as 32-bit indices so the header keeps its size
// on 64 bits; the world collision code owns their meaning.
typedef struct {
    int32_t prev, next;
} edict_link_t;

#define EDICT_MAX_LEAFS 16

typedef struct edict_s {
    edict_link_t area;
    int32_t      leaf_count;
    int16_t      leaf_numbers[EDICT_MAX_LEAFS];
    baseline_t   baseline;
    entfields_t  v;                     // the first words of the field area; the program's
                                        // own fields follow, progs_edict_size in all
} edict_t;
static_assert(offsetof(edict_t, v) == EDICT_HEADER_SIZE, "edict header layout");

// Where an edict was last spawned or removed, for warnings about free edicts.
typedef struct {
    string_t classname;                 // classname and model it had when freed
    string_t model;
    int      statement;                 // statement being run
    int      function;                  // index of the function being run; 0 none
} edict_debug_t;

//==== State ===================================================================================
// The loaded program; its tables live on the hunk with the level.

typedef void (*builtin_t)(void);

extern progs_header_t           progs_header;       // a copy of the file's header
extern const progs_statement_t *progs_statements;
extern const progs_def_t       *progs_global_defs;
extern const progs_def_t       *pr_fielddefs;
extern progs_function_t        *pr_functions;       // profile counters change while running
extern const char              *progs_strings;
extern prvalue_t               *progs_globals;
extern sysvars_t               *pr_sysvars;         // laid over progs_globals from word 0
extern int                      progs_edict_size;   // 88 + 4 x entityfield_count bytes
extern unsigned short           progs_crc;          // CRC-16 of the whole file
extern int                      pr_nocrash;         // "-nocrash"
extern int                      progs_arg_count;    // arguments of the call being made
extern const builtin_t          pr_builtins[PR_BUILTIN_COUNT];

// What the interpreter asks of the client above it: during a runaway countdown, show the screen
// and silence the sound so a long stall neither freezes the picture nor buzz; after the program
// sets a variable, apply changed display and music settings at once. The host fills them in
// when it has a client; empty entries (a dedicated server, the tests) do nothing.
typedef struct {
    void (*Stalled)(void);
    void (*VariableSet)(void);
} pr_client_hooks_t;
extern pr_client_hooks_t pr_client_hooks;

// Parallel to the edict table; kept across levels.
extern int           edict_free[MAX_EDICTS];        // 1 while the edict is free
extern float         edict_free_time[MAX_EDICTS];   // server time it was last freed
extern edict_debug_t edict_debug[MAX_EDICTS];
extern int           edict_reuse_start;             // round-robin start with edict_reuse 0

//==== Edict addresses =========================================================================
// For edicts the engine already holds; values from the program go through the accessors.

static inline edict_t *ED_EdictAt(int number) {
    return (edict_t *)((byte *)sv.edicts + (ptrdiff_t)number * progs_edict_size);
}
static inline int ED_ValueOf(const edict_t *edict) {           // its entity value
    return (int)((const byte *)edict - (const byte *)sv.edicts);
}
static inline int ED_NumberOf(const edict_t *edict) {
    return ED_ValueOf(edict) / progs_edict_size;
}
static inline prvalue_t *ED_FieldWords(edict_t *edict) {
    return (prvalue_t *)&edict->v;
}
// Word index of an engine-known field, as the program's field values hold it.
#define ENTFIELD_WORD(member) ((int)(offsetof(entfields_t, member) / 4))

//==== Loader (pr_load.cpp) ====================================================================

// At host start-up: the commands "edict", "edicts", "edictcount" and "profile" and the
// program's console variables.
void PR_Init(void);
// Loads and checks "progs.dat" onto the hunk; returns only on success, every fault is fatal.
void PR_LoadProgs(void);
// Forgets what the VM keeps for the whole run: the first-load decisions, the edict records
// kept across levels, the interpreter's stacks (tests start from a fresh block this way).
void PR_ResetState(void);
// Lookups by exact name, the first in file order; null when none.
const progs_def_t      *ED_FindField(const char *name);
const progs_def_t      *ED_FindGlobal(const char *name);
progs_function_t       *ED_FindFunction(const char *name);
const progs_def_t      *ED_FieldAtOfs(int ofs);
const progs_def_t      *ED_GlobalAtOfs(int ofs);
// The named field's first word inside the edict, or null; remembers the last two names.
prvalue_t              *GetEdictFieldValue(edict_t *edict, const char *name);
// Index of a function record in pr_functions.
static inline int PR_FunctionIndex(const progs_function_t *function) {
    return (int)(function - pr_functions);
}
// The definition's name; a name offset refused at load reads as "".
const char *PR_DefName(const progs_def_t *def);
const char *PR_FunctionName(const progs_function_t *function);
const char *PR_FunctionFile(const progs_function_t *function);

//==== Edicts and their text (pr_edict.cpp) ====================================================

// A cleared edict; running out of edicts is fatal with the program's call stack.
edict_t    *ED_Alloc(void);
// Unlinks and marks the edict free, keeping where and as what it was removed.
void        ED_Free(edict_t *edict);
void        ED_ClearFields(edict_t *edict, int number);
// The "excessive edicts" warning: set re-arms it with suppression as given.
void        ED_ChkEdict(int set, int suppress);
// Short description for warnings (at most 99 characters; static buffer).
const char *ED_DbgEdict(entfields_t *fields);
// Text of a value in its readable and its save form (static buffers, 1023 characters).
const char *PR_ValueString(int type, const prvalue_t *value);
const char *PR_UglyValueString(int type, const prvalue_t *value);
void        ED_Print(edict_t *edict);
void        ED_PrintNum(int number);
// Save blocks into a file the save code has open.
void        ED_Write(FILE *file, edict_t *edict);
void        ED_WriteGlobals(FILE *file);
// Read one block after its "{"; return the text after its "}". line is for messages, or -1.
// Grammar faults are fatal.
const char *ED_ParseGlobals(const char *data, int line);
const char *ED_ParseEdict(const char *data, edict_t *edict, int line);
// Stores one value at base (the globals or an edict's field words); 0 with a message (1024
// bytes) when it cannot.
int         ED_ParseEpair(prvalue_t *base, const progs_def_t *def, const char *key,
                          const char *value, char *message);
// Spawns a map's entities from its entity text; the world's fields are already set.
void        ED_LoadFromFile(const char *data);
// The string value of a text the engine keeps inside its memory block; fatal otherwise.
string_t    PR_StringValue(const char *text);

//==== Interpreter (pr_exec.cpp) ===============================================================

// Runs the function with that index to its end; description names it in errors. Callers set
// self (and other and time where they matter) first.
void PR_ExecuteProgram(int function, const char *description);
int  PR_EnterFunction(progs_function_t *function);  // index of the statement before its first
int  PR_LeaveFunction(void);                        // index of the caller's statement
// A fault of the running program: prints its context and ends the game (Host_Error).
[[noreturn]] void PR_RunError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A bad reference caught by an accessor: prints the call stack once and is fatal.
[[noreturn]] void PR_RunError2(const char *format, ...) __attribute__((format(printf, 1, 2)));
void        PR_PrintStatement(const progs_statement_t *statement);
const char *PR_GlobalString(int word);               // static buffer
const char *PR_GlobalStringNoContents(int word);     // static buffer
void        PR_PrintContext(void);
void        PR_StackTrace(void);
void        PR_TraceOnce(void);
void        PR_ResetStack(void);
void        PR_Profile_f(void);

//==== Guarded accessors (pr_check.cpp) ========================================================
// name is the caller's, put at the head of the fatal message (PR_RunError2).

edict_t    *pr_EdictByNumber(const char *name, int number);
// An entity value (size 0) or a pointer with room for size bytes in an edict's field area.
int         pr_ChkEdictOffset(const char *name, int offset, int size);
byte       *pr_EdictOffset(const char *name, int offset, int size);   // its address
int         pr_EdictNumber(const char *name, const edict_t *edict);
// The edict whose value global word holds; warns (developer 2) about a free one.
edict_t    *pr_GetEdict(const char *name, int word);
int         pr_ChkFunction(const char *name, int index);
int         pr_ChkField(const char *name, int field);
static inline int pr_ChkFieldNamed(const char *name, int field) {
    return pr_ChkField(name, field);
}
// A word of the globals; a negative one is taken modulo 65536; statement -1 for none.
int         pr_ChkGlobalAt(const char *name, int word, int statement);
int         pr_ChkGlobals(int word);
int         pr_ChkGlobalNamed(const char *name, int word);
int         pr_ChkStatementGlobal(const char *name, int word, int statement);
// A string value whose text ends inside the engine's memory block.
int         pr_ChkString(const char *name, string_t offset);
const char *pr_StringPtr(const char *name, string_t offset);
// -1, 0 or 1: the sign of the byte-wise (unsigned) comparison of two checked texts.
int         pr_CompareStrings(const char *name, string_t a, string_t b);
const char *pr_GetString(int word);
const char *pr_GetEString(edict_t *edict, int field);
void        pr_PrMember(string_t value);
