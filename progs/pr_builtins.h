// pr_builtins.h: the builtins the game program calls through pr_builtins: the calling
// convention's parameter and result words, the routines the builtins share and the builtins
// of entities (pr_bi_entity.cpp), the world and movement (pr_bi_world.cpp), numbers
// (pr_bi_math.cpp), diagnostics (pr_bi_debug.cpp), text, variables and the console
// (pr_bi_text.cpp), precaching (pr_bi_precache.cpp) and messages, sounds and the level
// change (pr_bi_message.cpp). The table is pr_builtins.cpp's.
#pragma once

#include "progs/pr_local.h"
#include "server/world.h"

//==== Calling convention ======================================================================
// Parameter n is global word 4 + 3n (three words for a vector); a result goes to word 1
// (words 1 to 3 for a vector). Every parameter word is checked under the builtin's own name.

#define PF_RETURN_WORD 1
#define SYSVAR_WORD(member) ((int)(offsetof(sysvars_t, member) / 4))

static inline int PF_ParmWord(int n) {
    return 4 + 3 * n;
}

static inline float PF_FloatParm(const char *name, int n) {
    return progs_globals[pr_ChkGlobalNamed(name, PF_ParmWord(n))].f;
}

static inline void PF_VectorParm(const char *name, int n, vec3_t out) {
    int word = PF_ParmWord(n);
    for (int k = 0; k < 3; k++)
        out[k] = progs_globals[pr_ChkGlobalNamed(name, word + k)].f;
}

static inline int PF_WordParm(const char *name, int n) {
    return progs_globals[pr_ChkGlobalNamed(name, PF_ParmWord(n))].i;
}

static inline const char *PF_StringParm(const char *name, int n) {
    return pr_StringPtr(name, PF_WordParm(name, n));
}

static inline edict_t *PF_EdictParm(const char *name, int n) {
    return pr_GetEdict(name, PF_ParmWord(n));
}

// The entity that self holds.
static inline edict_t *PF_Self(const char *name) {
    return pr_GetEdict(name, SYSVAR_WORD(self));
}

static inline void PF_ReturnFloat(float value) {
    progs_globals[PF_RETURN_WORD].f = value;
}

static inline void PF_ReturnVector(const vec3_t value) {
    for (int k = 0; k < 3; k++)
        progs_globals[PF_RETURN_WORD + k].f = value[k];
}

static inline void PF_ReturnEdict(const edict_t *edict) {
    progs_globals[PF_RETURN_WORD].i = ED_ValueOf(edict);
}

//==== Shared routines (pr_builtins.cpp) =======================================================

#define PF_JOIN_TEXT 256                // the joined text's buffer; 255 characters are kept

// Reports a change the builtin refuses, to the world ("world") or a client ("client %d"),
// after the program's context; the builtin then returns without acting.
void        PF_RefuseModify(const char *name, const char *verb, int full_context, edict_t *edict);
// The string parameters first to progs_arg_count - 1, one after the other, cut at 255
// characters. One static buffer, overwritten by the next join.
const char *PF_JoinStringArgs(int first);

//==== Entities (pr_bi_entity.cpp) =============================================================

// Sets mins, maxs and size and links the entity without touching; mins above maxs on an axis
// is a program error naming the axis.
void SetMinMaxSize(edict_t *edict, const vec3_t mins, const vec3_t maxs);

void PF_Spawn(void);
void PF_Remove(void);
void PF_setorigin(void);
void PF_setsize(void);
void PF_setmodel(void);
void PF_Find(void);
void PF_nextent(void);
void PF_findnear(void);

//==== World and movement (pr_bi_world.cpp) ====================================================

// The trace globals from a trace's result; trace_entity is the world when nothing was hit.
void PF_SetTraceGlobals(const trace_t *trace);

// Chooses the client that checkclient tests next, after last, and keeps the visibility row
// of its eye; returns its edict number.
int  PF_newcheckclient(int last);

void PF_checkclient(void);
void PF_traceline(void);
void PF_pointcontents(void);
void PF_aim(void);
void PF_droptofloor(void);
void PF_changeyaw(void);
void PF_changepitch(void);

//==== Numbers and vectors (pr_bi_math.cpp) ====================================================

void PF_axesfromangles(void);
void PF_normalize(void);
void PF_vectorlength(void);
void PF_yawofvector(void);
void PF_anglesofvector(void);
void PF_random(void);
void PF_rint(void);
void PF_floor(void);
void PF_ceil(void);
void PF_fabs(void);
void PF_sin(void);
void PF_cos(void);
void PF_sqrt(void);

//==== Diagnostics (pr_bi_debug.cpp) ===========================================================

void PF_break(void);
void PF_error(void);
void PF_objerror(void);
void PF_eprint(void);
void PF_dumpalledicts(void);

//==== Text, console variables and the console (pr_bi_text.cpp) ================================

#define PF_NUMBER_TEXT 128              // the number text's buffer, shared by the three below

// numbertostring, vectortostring and etos return this one buffer: a kept result changes with
// the next of these calls.
void PF_numbertostring(void);
void PF_vectortostring(void);
void PF_etos(void);
void PF_cvar(void);
void PF_cvar_set(void);
void PF_debugprint(void);
void PF_localcommand(void);

//==== Precaching (pr_bi_precache.cpp) =========================================================

// A run error when the text is empty or starts with a blank, a control byte or a byte of 128
// or more.
void PR_CheckEmptyString(const char *text);

void PF_precache_sound(void);
void PF_precache_model(void);
void PF_precache_file(void);

//==== Messages, sounds and the level change (pr_bi_message.cpp) ===============================

// 0 when number (an edict number) is an active client's. Otherwise 1 after printing why, with
// ", msg = '...'" and message when one is given (the program's context first with developer
// above 1); the caller then sends nothing.
int        PF_ValidateClient(const char *name, int number, const char *message);
// The buffer that parameter 0 names: 0 the frame's datagram, 1 the reliable message of
// msg_target's client, 2 the reliable broadcast, 3 the signon. Null when msg_target is no
// active client (reported): the write is dropped. Any other value is a run error.
sizebuf_t *PF_MessageDestination(const char *name);

void PF_sprint(void);
void PF_centerprint(void);
void PF_printall(void);
void PF_stuffcmd(void);
void PF_WriteByte(void);
void PF_WriteChar(void);
void PF_WriteShort(void);
void PF_WriteLong(void);
void PF_WriteCoord(void);
void PF_WriteAngle(void);
void PF_WriteString(void);
void PF_WriteEntity(void);
void PF_sound(void);
void PF_ambientsound(void);
void PF_particle(void);
void PF_lightstyle(void);
void PF_makestatic(void);
// Queues one "changelevel" per level; a name holding a command separator, a quote or a
// control byte is refused with a message and leaves the level's flag clear.
void PF_changelevel(void);
void PF_setspawnparms(void);

//==== Monster steps and toss prediction (pr_bi_move.cpp) ======================================

// walkmove (yaw, distance) on self: 1.0 when the step was taken; only for monsters on ground,
// flying or swimming.
void PF_walkmove(void);
void PF_checkbottom(void);
// The trace globals of the toss prediction; a flight that hits nothing but the ignored entity
// within 200 steps is a program error.
void PF_TraceToss(void);
// movetogoal (distance) on self, toward its goal_entity: in server/sv_move.cpp.
void SV_MoveToGoal(void);
