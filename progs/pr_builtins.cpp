// pr_builtins.cpp: the builtin table that the interpreter dispatches through, and the routines
// that builtins of several files share. The builtins themselves live in the pr_bi_*.cpp files.
#include "progs/pr_builtins.h"

#include <string.h>

#include "core/console.h"

//==== State ===================================================================================

static char pf_join_text[PF_JOIN_TEXT];

//==== The builtin table =======================================================================
// Indexed by builtin number. Entries 0, 5, 33, 39, 42, 50, 66 and 71 have no builtin (PF_Fixme).

const builtin_t pr_builtins[PR_BUILTIN_COUNT] = {
    PF_Fixme,               // 0
    PF_axesfromangles,      // 1
    PF_setorigin,           // 2
    PF_setmodel,            // 3
    PF_setsize,             // 4
    PF_Fixme,               // 5
    PF_break,               // 6
    PF_random,              // 7
    PF_sound,               // 8
    PF_normalize,           // 9
    PF_error,               // 10
    PF_objerror,            // 11
    PF_vectorlength,        // 12
    PF_yawofvector,         // 13
    PF_Spawn,               // 14
    PF_Remove,              // 15
    PF_traceline,           // 16
    PF_checkclient,         // 17
    PF_Find,                // 18
    PF_precache_sound,      // 19
    PF_precache_model,      // 20
    PF_stuffcmd,            // 21
    PF_findnear,            // 22
    PF_printall,            // 23
    PF_sprint,              // 24
    PF_debugprint,          // 25
    PF_numbertostring,      // 26
    PF_vectortostring,      // 27
    PF_dumpalledicts,       // 28
    PF_statementtraceon,    // 29
    PF_statementtraceoff,   // 30
    PF_eprint,              // 31
    PF_walkmove,            // 32
    PF_Fixme,               // 33
    PF_droptofloor,         // 34
    PF_lightstyle,          // 35
    PF_rint,                // 36
    PF_floor,               // 37
    PF_ceil,                // 38
    PF_Fixme,               // 39
    PF_checkbottom,         // 40
    PF_pointcontents,       // 41
    PF_Fixme,               // 42
    PF_fabs,                // 43
    PF_aim,                 // 44
    PF_cvar,                // 45
    PF_localcommand,        // 46
    PF_nextent,             // 47
    PF_particle,            // 48
    PF_changeyaw,           // 49
    PF_Fixme,               // 50
    PF_anglesofvector,      // 51
    PF_WriteByte,           // 52
    PF_WriteChar,           // 53
    PF_WriteShort,          // 54
    PF_WriteLong,           // 55
    PF_WriteCoord,          // 56
    PF_WriteAngle,          // 57
    PF_WriteString,         // 58
    PF_WriteEntity,         // 59
    PF_sin,                 // 60
    PF_cos,                 // 61
    PF_sqrt,                // 62
    PF_changepitch,         // 63
    PF_TraceToss,           // 64
    PF_etos,                // 65
    PF_Fixme,               // 66
    SV_MoveToGoal,          // 67
    PF_precache_file,       // 68
    PF_makestatic,          // 69
    PF_changelevel,         // 70
    PF_Fixme,               // 71
    PF_cvar_set,            // 72
    PF_centerprint,         // 73
    PF_ambientsound,        // 74
    PF_precache_model,      // 75: as 20
    PF_precache_sound,      // 76: as 19
    PF_precache_file,       // 77: as 68
    PF_setspawnparms,       // 78
};

//==== Shared routines =========================================================================

void PF_RefuseModify(const char *name, const char *verb, int full_context, edict_t *edict) {
    // The flag stays in the shared pr_exec after the return, as nothing here puts the former value
    // back. It is stored before the trace call, which takes no argument of its own.
    pr_exec.full_context = full_context;
    PR_TraceOnce();
    int  number = ED_NumberOf(edict);
    // Edict 0 is the world and keeps this default text. Other edicts are named by their edict
    // number, so edict 3 reads "client 3"; even the longest int fits the 32 bytes.
    char who[32] = "world";
    if (number)
        snprintf(who, sizeof(who), "client %d", number);
    // The verb completes the sentence: PF_changepitch passes "modify", which for edict 0 gives
    // "cannot modify world entity".
    PR_Warn(name, "cannot %s %s entity\n", verb, who);
}

// Appends each argument at the running length used, so no earlier text is scanned again. With
// first at or past progs_arg_count the result is an empty string, not null.
const char *PF_JoinStringArgs(int first) {
    size_t used = 0;
    for (int n = first; n < progs_arg_count; n++) {
        // Every argument goes through the string check, even once the buffer is full, so a bad
        // string value still ends in the run error when its text would have been cut away.
        const char *text = PF_StringParm("PF_JoinStringArgs", n);
        // The limit is the room left before the terminator's byte. Since used never passes 255,
        // the unsigned subtraction cannot wrap. Texts of 200 and 100 characters give lengths 200
        // and 55; a third then gets 0 and adds nothing.
        size_t      length = strnlen(text, sizeof(pf_join_text) - 1 - used);
        memcpy(pf_join_text + used, text, length);
        used += length;
    }
    // The copies above bring no zero byte along, so the end is set here, at index 255 at most.
    // Without it the tail of a longer earlier join would show through.
    pf_join_text[used] = 0;
    return pf_join_text;
}
