// pr_edict.cpp: edicts: allocation with its two reuse policies, freeing with the record of
// where, the text of program values, the key/value blocks of map entity text and save files,
// spawning a map's entities, and the edict console commands. The save file's envelope is the
// host's; the table itself is allocated by the server's spawn.
//
// Sections: limits; state; static helpers; allocation; value text; printing and writing;
// parsing; spawning; console commands.
#include "progs/pr_local.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/sys.h"
#include "server/world.h"

//==== Limits ==================================================================================

#define ED_NORMAL_EDICTS      600       // more on a level earns one warning
#define ED_NORMAL_PRECACHE    256       // more models or sounds earn a warning
#define ED_MAX_KEY            31        // longest key of the key/value grammar
#define ED_MAX_ANGLE_TEXT     39        // characters of an "angle" value kept
#define ED_DBG_TEXT           100       // ED_DbgEdict: 99 characters
#define ED_REUSE_DELAY        0.5       // seconds a freed edict rests before reuse
#define ED_START_SECONDS      2.0       // edicts freed before this server time rest no time
#define ED_REUSE_WARN_SECONDS 30.0f

// Spawn flags that keep an entity out of a game.
#define SPAWNFLAG_NOT_EASY       256
#define SPAWNFLAG_NOT_MEDIUM     512
#define SPAWNFLAG_NOT_HARD       1024
#define SPAWNFLAG_NOT_DEATHMATCH 2048

//==== State ===================================================================================

int           edict_free[MAX_EDICTS];
float         edict_free_time[MAX_EDICTS];
edict_debug_t edict_debug[MAX_EDICTS];
int           edict_reuse_start = MAX_EDICTS;

static int   ed_count_warned;           // "excessive edicts" was given on this level
static int   ed_count_suppressed;       // map loading holds the warning back
static float ed_reuse_warn_stamp;

//==== Static helpers ==========================================================================

static const char *ED_LineSuffix(int line) {
    static char text[32];
    text[0] = 0;
    if (line != -1)
        snprintf(text, sizeof(text), " on line %d", line);
    return text;
}

// Decimal integer, clamped to the int range instead of overflowing.
static int ED_ParseInteger(const char *text) {
    long long value = strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return (int)value;
}

// Decimal number; beyond the float range it is the signed infinity, unreadable text 0.
static float ED_ParseNumber(const char *text, const char **end) {
    char *stop;
    double value = strtod(text, &stop);
    if (end)
        *end = stop;
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return (float)value;
}

// The hunk copy of a map or save string: a backslash and "n" become a newline, a backslash
// and any other character a single backslash; a backslash that ends the text stays.
static char *ED_CopyEscapedString(const char *text) {
    int   length = (int)strlen(text);
    char *copy = (char *)Hunk_Alloc(length + 1, "edstring");
    char *out = copy;
    for (const char *p = text; *p; p++) {
        if (*p != '\\' || !p[1]) {
            *out++ = *p;
            continue;
        }
        p++;
        *out++ = *p == 'n' ? '\n' : '\\';
    }
    *out = 0;
    return copy;
}

// 1: the field is listed; 0: skipped; -1: a bad type ends the listing (shared by the print
// and the save block, so both list the same fields).
static int ED_FieldListed(const progs_def_t *def, const prvalue_t *words) {
    const char *name = PR_DefName(def);
    size_t      length = strlen(name);
    if (length >= 2 && name[length - 2] == '_')
        return 0;
    if (def->type >= PR_TYPE_COUNT)
        return -1;
    const prvalue_t *value = words + def->ofs;
    for (int k = 0; k < PR_TypeSize(def->type); k++)
        if (value[k].i)
            return 1;
    return 0;
}

// Writes text between double quotes so that the key/value reader gives it back. A double
// quote inside would end the value early and let the rest pose as keys of its own (player
// names can hold one), so it becomes a single quote; in a string value each backslash is
// doubled, which the string reader halves; the whole stays within one token.
static void ED_WriteQuoted(FILE *file, const char *text, int is_string) {
    char out[MAX_COM_TOKEN];
    int  length = 0;
    for (const char *p = text; *p; p++) {
        int doubled = is_string && *p == '\\';
        if (length + 1 + doubled > MAX_COM_TOKEN - 1)
            break;
        if (doubled)
            out[length++] = '\\';
        out[length++] = *p == '"' ? '\'' : *p;
    }
    out[length] = 0;
    fprintf(file, "\"%s\"", out);
}

// A key the reader would refuse (fatally, for its length) is left out of a save.
static int ED_KeyWritable(const char *name) {
    return strlen(name) <= ED_MAX_KEY;
}

//==== Allocation ==============================================================================

void ED_ResetState(void) {
    memset(edict_free, 0, sizeof(edict_free));
    memset(edict_free_time, 0, sizeof(edict_free_time));
    memset(edict_debug, 0, sizeof(edict_debug));
    edict_reuse_start = MAX_EDICTS;
    ed_count_warned = 0;
    ed_count_suppressed = 0;
    ed_reuse_warn_stamp = 0;
}

void ED_ClearFields(edict_t *edict, int number) {
    memset(&edict->v, 0, (size_t)progs_header.entityfield_count * 4);
    edict_free[number] = 0;
}

// With edict_reuse 1: the first free edict above the client slots that has rested.
static int ED_FindRested(void) {
    for (int n = svstatic.maxclients + 1; n < sv.num_edicts; n++) {
        if (!edict_free[n])
            continue;
        if (edict_free_time[n] < ED_START_SECONDS ||
            sv.time - edict_free_time[n] > ED_REUSE_DELAY)
            return n;
    }
    return -1;
}

// With edict_reuse 0: new edicts until the table is full, then free ones round robin.
// Returns -1 when a new edict is to be taken.
static int ED_FindRoundRobin(void) {
    for (int pass = 0; pass < 3; pass++) {
        for (int n = edict_reuse_start; n < sv.num_edicts; n++) {
            if (!edict_free[n])
                continue;
            if (pass < 2 && !(sv.time - edict_free_time[n] > ED_REUSE_DELAY))
                continue;
            if (pass == 2 && COM_Throttle(&ed_reuse_warn_stamp, ED_REUSE_WARN_SECONDS))
                PR_DevWarn("ED_Alloc", "excessive edict reusage\n");
            edict_reuse_start = n + 1;
            return n;
        }
        if (sv.num_edicts < sv.max_edicts)
            return -1;
        edict_reuse_start = svstatic.maxclients + 1;
    }
    return -1;
}

edict_t *ED_Alloc(void) {
    sv.edicts_in_use++;
    int number = edict_reuse.value ? ED_FindRested() : ED_FindRoundRobin();
    int fresh = number < 0;
    if (fresh) {
        if (sv.num_edicts >= sv.max_edicts)
            PR_RunError2("ED_Alloc: no free edicts, max = %d", sv.max_edicts);
        number = sv.num_edicts++;
    }
    edict_t *edict = ED_EdictAt(number);
    ED_ClearFields(edict, number);
    edict_debug_t *debug = &edict_debug[number];
    memset(debug, 0, sizeof(*debug));
    debug->statement = pr_exec.xstatement;
    debug->function = pr_exec.xfunction ? PR_FunctionIndex(pr_exec.xfunction) : 0;
    if (fresh)
        ED_ChkEdict(0, 0);
    return edict;
}

void ED_Free(edict_t *edict) {
    int number = ED_NumberOf(edict);
    SV_UnlinkEntity(edict);
    if (!edict_free[number]) {
        edict_debug_t *debug = &edict_debug[number];
        debug->classname = edict->v.classname;
        debug->model = edict->v.model;
        debug->statement = pr_exec.xstatement;
        debug->function = pr_exec.xfunction ? PR_FunctionIndex(pr_exec.xfunction) : 0;
        sv.edicts_in_use--;
    }
    edict_free[number] = 1;
    entfields_t *v = &edict->v;
    v->model = 0;
    v->take_damage = 0;
    v->model_index = 0;
    v->colormap = 0;
    v->skin = 0;
    v->frame = 0;
    v->solid = 0;
    memset(v->origin, 0, sizeof(v->origin));
    memset(v->angles, 0, sizeof(v->angles));
    v->next_think = -1;
    edict_free_time[number] = (float)sv.time;
}

void ED_ChkEdict(int set, int suppress) {
    if (set) {
        ed_count_warned = 0;
        ed_count_suppressed = suppress;
    }
    if (ed_count_suppressed || ed_count_warned || sv.num_edicts <= ED_NORMAL_EDICTS)
        return;
    ed_count_warned = 1;
    PR_Warn("ED_ChkEdict", "excessive edicts (%d, normal max = %d)\n", sv.num_edicts,
            ED_NORMAL_EDICTS);
}

const char *ED_DbgEdict(entfields_t *fields) {
    static char text[ED_DBG_TEXT];
    snprintf(text, sizeof(text), "%s", pr_StringPtr("ED_DbgEdict", fields->classname));
    size_t used = strlen(text);
    if (fields->model_index > 0)
        used += snprintf(text + used, sizeof(text) - used, ", model *%g",
                         fields->model_index - 1);
    const char *model = pr_StringPtr("ED_DbgEdict", fields->model);
    if (used < sizeof(text) && model[0] && model[0] != '*')
        snprintf(text + used, sizeof(text) - used, ", '%s'", model);
    return text;
}

string_t PR_StringValue(const char *text) {
    if (!Hunk_Contains(text, 1))
        Sys_Error("PR_StringValue: text outside the engine's memory");
    return (string_t)((intptr_t)text - (intptr_t)progs_strings);
}

//==== Value text ==============================================================================

// The two printed forms of a value: the readable one of the edict printers, and the plain one
// that entity text and saves read back.
typedef struct {
    const char *caller;             // names the string and function checks
    const char *float_format, *vector_format, *entity_format, *field_format, *function_format;
    const char *pointer_text;       // null: a pointer is a bad type in this form
    int         blank_eof;          // byte 26 ends a text file for some readers: write a blank
    int         exact_floats;       // floats read back bit for bit (PR_ExactFloat)
} pr_value_form_t;

static const pr_value_form_t pr_value_readable = {
    "PR_ValueString", "%5.1f", "'%5.1f %5.1f %5.1f'", "entity %i", ".%s", "%s()", "pointer", 0, 0,
};
static const pr_value_form_t pr_value_plain = {
    "PR_UglyValueString", "%f", "%f %f %f", "%i", "%s", "%s", nullptr, 1, 1,
};

// "%f" unless its six decimals lose bits of the value (a mover's fraction of a second, a
// small speed): then "%.9g", which reads back to the same float. A loaded game must go on
// exactly as the saved one would have.
static int PR_ExactFloat(char *out, size_t size, float value) {
    int length = snprintf(out, size, "%f", value);
    if (value == value && (float)strtod(out, nullptr) != value)
        length = snprintf(out, size, "%.9g", value);
    return length;
}

static const char *PR_FormatValue(const pr_value_form_t *form, int type,
                                  const prvalue_t *value) {
    static char text[PR_VALUE_TEXT];
    const progs_def_t *def;
    switch (type & ~DEF_SAVEGLOBAL) {
    case PR_TYPE_VOID:
        snprintf(text, sizeof(text), "void");
        break;
    case PR_TYPE_STRING:
        snprintf(text, sizeof(text), "%s", pr_StringPtr(form->caller, value->i));
        for (char *p = text; form->blank_eof && *p; p++)
            if (*p == 26)
                *p = ' ';
        break;
    case PR_TYPE_FLOAT:
        if (form->exact_floats)
            PR_ExactFloat(text, sizeof(text), value->f);
        else
            snprintf(text, sizeof(text), form->float_format, value->f);
        break;
    case PR_TYPE_VECTOR:
        if (!form->exact_floats) {
            snprintf(text, sizeof(text), form->vector_format, value[0].f, value[1].f,
                     value[2].f);
            break;
        }
        for (int k = 0, used = 0; k < 3; k++) {
            if (k)
                text[used++] = ' ';
            used += PR_ExactFloat(text + used, sizeof(text) - used, value[k].f);
        }
        break;
    case PR_TYPE_ENTITY:
        snprintf(text, sizeof(text), form->entity_format, value->i / progs_edict_size);
        break;
    case PR_TYPE_FIELD:
        def = ED_FieldAtOfs(value->i);
        if (def)
            snprintf(text, sizeof(text), form->field_format, PR_DefName(def));
        else
            snprintf(text, sizeof(text), "%i(?]", value->i);
        break;
    case PR_TYPE_FUNCTION:
        snprintf(text, sizeof(text), form->function_format,
                 PR_FunctionName(&pr_functions[pr_ChkFunction(form->caller, value->i)]));
        break;
    case PR_TYPE_POINTER:
        if (form->pointer_text) {
            snprintf(text, sizeof(text), "%s", form->pointer_text);
            break;
        }
        [[fallthrough]];
    default:
        snprintf(text, sizeof(text), "bad type %i", type);
    }
    return text;
}

const char *PR_ValueString(int type, const prvalue_t *value) {
    return PR_FormatValue(&pr_value_readable, type, value);
}

const char *PR_UglyValueString(int type, const prvalue_t *value) {
    return PR_FormatValue(&pr_value_plain, type, value);
}

//==== Printing and writing ====================================================================

void ED_Print(edict_t *edict) {
    int number = pr_EdictNumber("ED_Print", edict);
    Con_SafePrintf("\nEDICT %i:%s\n", number, edict_free[number] ? " FREE" : "");
    if (edict_free[number])
        return;
    const edict_debug_t *debug = &edict_debug[number];
    if (debug->function > 0 && debug->function < progs_header.functions_count) {
        const progs_function_t *f = &pr_functions[debug->function];
        Con_SafePrintf("spawned at %12s : %s : statement %i\n", PR_FunctionFile(f),
                       PR_FunctionName(f), debug->statement - f->first_statement);
    }
    const prvalue_t *words = ED_FieldWords(edict);
    for (int i = 1; i < progs_header.fielddefs_count; i++) {
        const progs_def_t *def = &pr_fielddefs[i];
        int listed = ED_FieldListed(def, words);
        if (listed < 0) {
            Con_SafePrintf("ED_Print: bad type %d (max = %d)\n", def->type, PR_TYPE_COUNT - 1);
            return;
        }
        if (listed)
            Con_SafePrintf("%-15s%s\n", PR_DefName(def),
                           PR_ValueString(def->type, words + def->ofs));
    }
}

void ED_PrintNum(int number) {
    ED_Print(pr_EdictByNumber("ED_PrintNum", number));
}

void ED_Write(FILE *file, edict_t *edict) {
    fprintf(file, "{\n");
    int number = pr_EdictNumber("ED_Write", edict);
    const prvalue_t *words = ED_FieldWords(edict);
    for (int i = 1; !edict_free[number] && i < progs_header.fielddefs_count; i++) {
        const progs_def_t *def = &pr_fielddefs[i];
        int listed = ED_FieldListed(def, words);
        if (listed < 0) {
            Con_SafePrintf("ED_Write: bad type %d (max = %d)\n", def->type, PR_TYPE_COUNT - 1);
            break;
        }
        if (!listed || !ED_KeyWritable(PR_DefName(def)))
            continue;
        ED_WriteQuoted(file, PR_DefName(def), 0);
        fprintf(file, " ");
        ED_WriteQuoted(file, PR_UglyValueString(def->type, words + def->ofs),
                       def->type == PR_TYPE_STRING);
        fprintf(file, "\n");
    }
    fprintf(file, "}\n");
}

void ED_WriteGlobals(FILE *file) {
    fprintf(file, "{\n");
    for (int i = 0; i < progs_header.globaldefs_count; i++) {
        const progs_def_t *def = &progs_global_defs[i];
        int type = def->type & ~DEF_SAVEGLOBAL;
        if (!(def->type & DEF_SAVEGLOBAL) || !ED_KeyWritable(PR_DefName(def)))
            continue;
        if (type != PR_TYPE_STRING && type != PR_TYPE_FLOAT && type != PR_TYPE_ENTITY)
            continue;
        ED_WriteQuoted(file, PR_DefName(def), 0);
        fprintf(file, " ");
        ED_WriteQuoted(file, PR_UglyValueString(type, &progs_globals[def->ofs]),
                       type == PR_TYPE_STRING);
        fprintf(file, "\n");
    }
    fprintf(file, "}\n");
}

//==== Parsing =================================================================================

int ED_ParseEpair(prvalue_t *base, const progs_def_t *def, const char *key, const char *value,
                  char *message) {
    int type = def->type & ~DEF_SAVEGLOBAL;
    if (type >= PR_TYPE_STRING && type <= PR_TYPE_FUNCTION) {
        int last = def->ofs + PR_TypeSize(type) - 1;
        if (base == progs_globals)
            pr_ChkGlobalNamed("ED_ParseEpair", last);
        else
            pr_ChkField("ED_ParseEpair", last);
    }
    prvalue_t *d = base + def->ofs;
    const progs_def_t *field;
    const progs_function_t *function;
    switch (type) {
    case PR_TYPE_STRING:
        d->i = PR_StringValue(ED_CopyEscapedString(value));
        break;
    case PR_TYPE_FLOAT:
        d->f = ED_ParseNumber(value, nullptr);
        break;
    case PR_TYPE_VECTOR:
        for (int k = 0; k < 3; k++) {
            while (*value && (signed char)*value <= ' ')
                value++;
            d[k].f = *value ? ED_ParseNumber(value, nullptr) : 0;
            while ((signed char)*value > ' ')
                value++;
        }
        break;
    case PR_TYPE_ENTITY:
        d->i = ED_ValueOf(pr_EdictByNumber("ED_ParseEpair", ED_ParseInteger(value)));
        break;
    case PR_TYPE_FIELD:
        field = ED_FindField(value);
        if (!field) {
            snprintf(message, PR_VALUE_TEXT, "ED_ParseEpair: Can't find field '%s' in key '%s'",
                     value, key);
            return 0;
        }
        // The field's own word index, which is what the save writer named.
        d->i = pr_ChkField("ED_ParseEpair", field->ofs);
        break;
    case PR_TYPE_FUNCTION:
        function = ED_FindFunction(value);
        if (!function) {
            snprintf(message, PR_VALUE_TEXT,
                     "ED_ParseEpair: Can't find function '%s' in key '%s'", value, key);
            return 0;
        }
        d->i = PR_FunctionIndex(function);
        break;
    }
    return 1;
}

// The next key into key, or *closed at the block's closing brace; the end of the text is
// fatal.
static const char *ED_ReadKey(const char *who, const char *data, int line, char *key,
                              int *closed) {
    data = COM_ParseToken(data);
    if (!data)
        Sys_Error("%s: EOF without closing brace%s", who, ED_LineSuffix(line));
    *closed = !strcmp(com_token, "}");
    strcpy(key, com_token);
    return data;
}

static void ED_CheckKeyLength(const char *who, const char *key, int line) {
    int length = (int)strlen(key);
    if (length > ED_MAX_KEY)
        Sys_Error("%s: keyname '%s' too long (%d, max = %d)%s", who, key, length, ED_MAX_KEY,
                  ED_LineSuffix(line));
}

// The value of key into value; a closing brace or the end of the text is fatal.
static const char *ED_ReadValue(const char *who, const char *data, int line, const char *key,
                                char *value) {
    data = COM_ParseToken(data);
    if (!data)
        Sys_Error("%s: EOF without closing brace%s", who, ED_LineSuffix(line));
    if (!strcmp(com_token, "}"))
        Sys_Error("%s: closing brace without data for key '%s'%s", who, key,
                  ED_LineSuffix(line));
    strcpy(value, com_token);
    return data;
}

const char *ED_ParseGlobals(const char *data, int line) {
    static const char who[] = "ED_ParseGlobals";
    char key[MAX_COM_TOKEN], value[MAX_COM_TOKEN], message[PR_VALUE_TEXT];
    for (;;) {
        int closed;
        data = ED_ReadKey(who, data, line, key, &closed);
        if (closed)
            return data;
        ED_CheckKeyLength(who, key, line);
        data = ED_ReadValue(who, data, line, key, value);
        const progs_def_t *def = ED_FindGlobal(key);
        if (!def) {
            Con_Printf("'%s' is not a global\n", key);
            continue;
        }
        if (!ED_ParseEpair(progs_globals, def, key, value, message))
            Con_SafePrintf("%s in globals\n", message);
    }
}

// Ends the line of problems of one block with where the entity stands.
static void ED_PrintProblemPlace(edict_t *edict) {
    entfields_t *v = &edict->v;
    Con_SafePrintf(" in edict");
    if (v->classname)
        Con_SafePrintf(" '%s'", pr_GetEString(edict, ENTFIELD_WORD(classname)));
    if (!v->origin[0] && !v->origin[1] && !v->origin[2]) {
        if (v->targetname)
            Con_SafePrintf(", targetname '%s'", pr_GetEString(edict, ENTFIELD_WORD(targetname)));
        else if (v->target)
            Con_SafePrintf(", target '%s'", pr_GetEString(edict, ENTFIELD_WORD(target)));
    } else {
        Con_SafePrintf(" at '");
        for (int k = 0; k < 3; k++)
            Con_SafePrintf("%s%.1f", k ? " " : "", v->origin[k]);
        Con_SafePrintf("'");
    }
    Con_SafePrintf("\n");
}

// Stores one pair of an entity block; 1 when a problem line was printed.
static int ED_StoreEntityPair(edict_t *edict, const char *written, const char *key,
                              const char *value, int problems) {
    const progs_def_t *def = ED_FindField(key);
    const char *gap = problems ? "\n" : "";
    if (!def) {
        if (!strcmp(key, "sky") || !strcmp(key, "fog"))
            return 0;
        Con_SafePrintf("%s'%s' is not a field", gap, written);
        return 1;
    }
    char angles[ED_MAX_ANGLE_TEXT + 8], message[PR_VALUE_TEXT];
    if (!strcmp(written, "angle")) {
        snprintf(angles, sizeof(angles), "0 %.*s 0", ED_MAX_ANGLE_TEXT, value);
        value = angles;
    }
    if (ED_ParseEpair(ED_FieldWords(edict), def, key, value, message))
        return 0;
    Con_SafePrintf("%s%s", gap, message);
    return 1;
}

const char *ED_ParseEdict(const char *data, edict_t *edict, int line) {
    static const char who[] = "ED_ParseEdict";
    char written[MAX_COM_TOKEN], key[MAX_COM_TOKEN], value[MAX_COM_TOKEN];
    if (edict != sv.edicts)
        memset(&edict->v, 0, (size_t)progs_header.entityfield_count * 4);
    int has_data = 0, problems = 0;
    for (;;) {
        int closed;
        data = ED_ReadKey(who, data, line, written, &closed);
        if (closed)
            break;
        // The map compiler's names for the yaw alone and for a light's level.
        strcpy(key, !strcmp(written, "angle") ? "angles"
                    : !strcmp(written, "light") ? "light_lev" : written);
        ED_CheckKeyLength(who, key, line);
        for (size_t n = strlen(key); n && key[n - 1] == ' '; n--)
            key[n - 1] = 0;
        data = ED_ReadValue(who, data, line, key, value);
        has_data = 1;
        if (key[0] == '_')
            continue;
        problems += ED_StoreEntityPair(edict, written, key, value, problems);
    }
    if (problems)
        ED_PrintProblemPlace(edict);
    if (!has_data)
        edict_free[ED_NumberOf(edict)] = 1;
    return data;
}

//==== Spawning ================================================================================

static void ED_CheckPrecacheCount(const char *kind, const char *const *list, int places) {
    int count = 0;
    while (count < places && list[count])
        count++;
    if (count > ED_NORMAL_PRECACHE)
        PR_Warn("ED_LoadFromFile", "excessive precached %s (%d, normal max = %d)\n", kind, count,
                ED_NORMAL_PRECACHE);
}

static int ED_Inhibited(const edict_t *edict) {
    int flags = COM_FloatToInt(edict->v.spawn_flags);
    if (deathmatch.value)
        return flags & SPAWNFLAG_NOT_DEATHMATCH;
    if (sv.current_skill == 0)
        return flags & SPAWNFLAG_NOT_EASY;
    if (sv.current_skill == 1)
        return flags & SPAWNFLAG_NOT_MEDIUM;
    return flags & SPAWNFLAG_NOT_HARD;
}

// Inhibits, refuses or spawns one parsed entity; 1 when it was inhibited.
static int ED_SpawnEntity(edict_t *edict) {
    const char *classname =
        edict->v.classname ? pr_GetEString(edict, ENTFIELD_WORD(classname)) : nullptr;
    int worldspawn = edict->v.model_index == 1 && classname && !strcmp(classname, "worldspawn");
    if (ED_Inhibited(edict)) {
        if (!worldspawn) {
            ED_Free(edict);
            return 1;
        }
        PR_Warn("ED_LoadFromFile", "worldspawn deletion denied\n");
    }
    if (!classname) {
        Con_SafePrintf("No classname for:\n");
        ED_Print(edict);
        ED_Free(edict);
        return 0;
    }
    progs_function_t *spawn = ED_FindFunction(classname);
    if (!spawn) {
        Con_SafePrintf("No spawn function for:\n");
        ED_Print(edict);
        ED_Free(edict);
        return 0;
    }
    pr_sysvars->self = ED_ValueOf(edict);
    PR_ExecuteProgram(PR_FunctionIndex(spawn), classname);
    return 0;
}

void ED_LoadFromFile(const char *data) {
    pr_sysvars->time = (float)sv.time;
    ED_ChkEdict(1, 1);
    int inhibited = 0;
    edict_t *edict = nullptr;
    for (;;) {
        data = COM_ParseToken(data);
        if (!data)
            break;
        if (strcmp(com_token, "{"))
            Sys_Error("ED_LoadFromFile: found '%s' when expecting '{'", com_token);
        edict = edict ? ED_Alloc() : pr_EdictByNumber("ED_LoadFromFile", 0);
        data = ED_ParseEdict(data, edict, -1);
        inhibited += ED_SpawnEntity(edict);
    }
    ED_ChkEdict(1, 0);
    ED_CheckPrecacheCount("models", sv.model_precache, MAX_MODELS);
    ED_CheckPrecacheCount("sounds", sv.sound_precache, MAX_SOUNDS);
    Con_DPrintf("%i entities inhibited\n", inhibited);
}

//==== Console commands ========================================================================

void ED_PrintEdicts_f(void) {
    Con_Printf("%i entities\n", sv.num_edicts);
    for (int i = 0; i < sv.num_edicts; i++)
        ED_PrintNum(i);
}

void ED_PrintEdict_f(void) {
    int number = ED_ParseInteger(Cmd_Arg(1));
    if (number < 0 || number >= sv.num_edicts) {
        Con_Printf("Bad edict number %i\n", number);
        return;
    }
    ED_PrintNum(number);
}

void ED_Count_f(void) {
    int active = 0, view = 0, touch = 0, step = 0;
    for (int i = 0; i < sv.num_edicts; i++) {
        if (edict_free[i])
            continue;
        const entfields_t *v = &ED_EdictAt(i)->v;
        active++;
        view += v->model != 0;
        touch += v->solid != 0;
        step += v->movetype == 4;
    }
    Con_Printf("num_edicts:%3i\n", sv.num_edicts);
    Con_Printf("active    :%3i\n", active);
    Con_Printf("view      :%3i\n", view);
    Con_Printf("touch     :%3i\n", touch);
    Con_Printf("step      :%3i\n", step);
}
