// pr_bi_precache.cpp: the builtins that fill the server's model and sound lists while a map
// spawns, and the check of names they share. The lists belong to the server (sv).
#include "progs/pr_builtins.h"

#include <string.h>

#include "model/model.h"

//==== Static helpers ==========================================================================

// The place of name in the list: its own place, or the first empty one after storing it
// there (*added set). Never looks past max places, so a full list needs no terminator; a new
// name that finds no room is a run error naming the builtin.
static int PF_PrecachePlace(const char *builtin, const char **list, int max, int *added) {
    *added = 0;
    if (sv.state != SV_STATE_LOADING)
        PR_RunError("%s: precache can only be done in spawn functions", builtin);
    progs_globals[PF_RETURN_WORD].i = PF_WordParm(builtin, 0);
    const char *name = PF_StringParm(builtin, 0);
    PR_CheckEmptyString(name);
    for (int place = 0; place < max; place++) {
        if (!list[place]) {
            list[place] = name;
            *added = 1;
            return place;
        }
        if (!strcmp(list[place], name))
            return place;
    }
    PR_RunError("%s: overflow, max = %d", builtin, max);
}

//==== Shared routines =========================================================================

// A blank or control byte first, read as a signed character, also catches bytes of 128 and
// more.
void PR_CheckEmptyString(const char *text) {
    if ((signed char)text[0] <= ' ')
        PR_RunError("PR_CheckEmptyString: bad string (0x%02x)", (byte)text[0]);
}

//==== Builtins ================================================================================

void PF_precache_sound(void) {
    int added;
    PF_PrecachePlace("PF_precache_sound", sv.sound_precache, MAX_SOUNDS, &added);
}

// The model is loaded with its first precache; a missing one ends the game.
void PF_precache_model(void) {
    int added;
    int place = PF_PrecachePlace("PF_precache_model", sv.model_precache, MAX_MODELS, &added);
    if (added)
        sv.models[place] = Mod_LoadByName(sv.model_precache[place], 1);
}

void PF_precache_file(void) {
    progs_globals[PF_RETURN_WORD].i = PF_WordParm("PF_precache_file", 0);
}
