// pr_bi_entity.cpp: the builtins that create, remove, place, size and model entities and the
// ones that search the edict table. Linking is the world collision code's (server/world.h).
#include "progs/pr_builtins.h"

#include <string.h>

#include "server/world.h"

//==== Static helpers ==========================================================================

// A solid entity spawned without a model at the map's origin is usually a mapping mistake;
// the shootable and untouchable triggers are solid without a model by design.
static int PF_ModelMayBeMissing(edict_t *edict) {
    static const char *const exempt[] = {"trigger_multiple", "trigger_once", "trigger_secret"};
    const entfields_t *v = &edict->v;
    // The class name counts only with a nonzero health or bit 0 of spawn_flags set: health 0 with
    // spawn_flags 2 fails here, while spawn_flags 3 goes on to the list.
    if (v->health == 0 && !(COM_FloatToInt(v->spawn_flags) & 1))
        return 0;
    const char *classname = pr_StringPtr("PF_setmodel", v->classname);
    for (const char *name : exempt)
        if (!strcmp(classname, name))
            return 1;
    return 0;
}

static void PF_WarnMissingModel(edict_t *edict) {
    const entfields_t *v = &edict->v;
    // Only a solid entity placed during map load is reported, and one nonzero origin coordinate is
    // enough to keep it quiet.
    if (sv.state != SV_STATE_LOADING || v->solid == 0)
        return;
    if (v->origin[0] != 0 || v->origin[1] != 0 || v->origin[2] != 0)
        return;
    if (PF_ModelMayBeMissing(edict))
        return;
    PR_DevWarn("PF_setmodel", "no model for solid edict %d (%s)\n", ED_NumberOf(edict),
               ED_DbgEdict(&edict->v));
}

// The place of the name in the server's model list, or -1. The search stops at the list's
// end even when no empty place terminates it.
static int PF_ModelPlace(const char *name) {
    for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (!strcmp(sv.model_precache[i], name))
            return i;
    return -1;
}

//==== Creating and removing ===================================================================

void PF_Spawn(void) {
    PF_ReturnEdict(ED_Alloc());
}

// Entity 0 and the client slots 1 to maxclients can't be removed: with maxclients 4, entity 5 is
// the first that may be freed.
void PF_Remove(void) {
    edict_t *edict = PF_EdictParm("PF_Remove", 0);
    if (ED_NumberOf(edict) <= svstatic.maxclients) {
        PF_RefuseModify("PF_Remove", "remove", 0, edict);
        return;
    }
    ED_Free(edict);
}

//==== Origin, size and model ==================================================================

void SetMinMaxSize(edict_t *edict, const vec3_t mins, const vec3_t maxs) {
    // All three axes are checked before one is written, so a backwards box leaves the entity's old
    // size in place. Equal mins and maxs pass, which allows a box with no extent.
    for (int axis = 0; axis < 3; axis++) {
        if (mins[axis] <= maxs[axis])
            continue;
        ED_Print(edict);
        PR_RunError("SetMinMaxSize: backwards mins/maxs (%c, %g/%g)", "xyz"[axis], mins[axis],
                    maxs[axis]);
    }
    entfields_t *v = &edict->v;
    for (int axis = 0; axis < 3; axis++) {
        v->mins[axis] = mins[axis];
        v->maxs[axis] = maxs[axis];
        v->size[axis] = maxs[axis] - mins[axis];
    }
    // Linking comes last because it has to work from the new box.
    SV_LinkEntity(edict, 0);
}

void PF_setorigin(void) {
    edict_t *edict = PF_EdictParm("PF_setorigin", 0);
    if (edict == sv.edicts) {
        PF_RefuseModify("PF_setorigin", "modify", 1, edict);
        return;
    }
    // The vector goes straight into the entity's origin, so the world has to be refused before
    // this, and the entity relinked after it.
    PF_VectorParm("PF_setorigin", 1, edict->v.origin);
    SV_LinkEntity(edict, 0);
}

void PF_setsize(void) {
    edict_t *edict = PF_EdictParm("PF_setsize", 0);
    if (edict == sv.edicts) {
        PF_RefuseModify("PF_setsize", "modify", 1, edict);
        return;
    }
    // The bounds are read into locals first, so SetMinMaxSize can reject them before the entity
    // changes.
    vec3_t mins, maxs;
    PF_VectorParm("PF_setsize", 1, mins);
    PF_VectorParm("PF_setsize", 2, maxs);
    SetMinMaxSize(edict, mins, maxs);
}

void PF_setmodel(void) {
    edict_t *edict = PF_EdictParm("PF_setmodel", 0);
    if (edict == sv.edicts) {
        PF_RefuseModify("PF_setmodel", "modify", 1, edict);
        return;
    }
    string_t value = PF_WordParm("PF_setmodel", 1);
    // A zero string word only earns the warning; its text must still be found in the model list
    // below.
    if (!value)
        PF_WarnMissingModel(edict);
    const char *name = pr_StringPtr("PF_setmodel", value);
    int         place = PF_ModelPlace(name);
    // The error comes before the two assignments, so model and model_index change together or not
    // at all.
    if (place < 0)
        PR_RunError("PF_setmodel: no precache: %s", name);

    edict->v.model = value;
    edict->v.model_index = (float)place;
    static const vec3_t none = {0, 0, 0};
    const model_t *model = sv.models[place];
    // A place without a loaded model gives the entity an all-zero box; either way this call also
    // relinks it.
    SetMinMaxSize(edict, model ? model->mins : none, model ? model->maxs : none);
}

//==== Searching the edict table ===============================================================

void PF_Find(void) {
    // The scan begins after the start entity, so a program passes the world to begin and each
    // result to go on. Getting the world back means nothing more matched.
    edict_t    *start = PF_EdictParm("PF_Find", 0);
    int         field = pr_ChkField("PF_Find", PF_WordParm("PF_Find", 1));
    const char *text = PF_StringParm("PF_Find", 2);
    for (int n = ED_NumberOf(start) + 1; n < sv.num_edicts; n++) {
        if (edict_free[n])
            continue;
        edict_t *edict = ED_EdictAt(n);
        // The field's word is read as a string reference and compared exactly, case included.
        if (!strcmp(pr_StringPtr("PF_Find", ED_FieldWords(edict)[field].i), text)) {
            PF_ReturnEdict(edict);
            return;
        }
    }
    PF_ReturnEdict(sv.edicts);
}

// With entities 3 and 4 free and num_edicts 6, a call from 2 gives 5, and a call from 5 gives the
// world as the end mark.
void PF_nextent(void) {
    edict_t *edict = PF_EdictParm("PF_nextent", 0);
    for (int n = ED_NumberOf(edict) + 1; n < sv.num_edicts; n++) {
        if (!edict_free[n]) {
            PF_ReturnEdict(ED_EdictAt(n));
            return;
        }
    }
    PF_ReturnEdict(sv.edicts);
}

// Distances are compared squared, so no root is taken per entity.
void PF_findnear(void) {
    vec3_t point;
    PF_VectorParm("PF_findnear", 0, point);
    float    radius = PF_FloatParm("PF_findnear", 1);
    float    limit = radius * radius;
    // The world ends the chain, so the scan starts at entity 1.
    edict_t *chain = sv.edicts;
    for (int n = 1; n < sv.num_edicts; n++) {
        if (edict_free[n])
            continue;
        edict_t     *edict = ED_EdictAt(n);
        entfields_t *v = &edict->v;
        if (v->solid == SOLID_NOT)
            continue;
        float distance = 0;
        for (int axis = 0; axis < 3; axis++) {
            // Distance is taken to the middle of the box, not the origin: origin 100 with mins -16
            // and maxs 48 measures from 116.
            float d = point[axis] - (v->origin[axis] + (v->mins[axis] + v->maxs[axis]) * 0.5f);
            distance += d * d;
        }
        if (distance > limit)
            continue;
        // Each hit is put in front, so hits 3, 7 and 9 return as 9, 7, 3, world. The links live in
        // the entities themselves, so another search overwrites those of the entities it finds.
        v->chain = ED_ValueOf(chain);
        chain = edict;
    }
    PF_ReturnEdict(chain);
}
