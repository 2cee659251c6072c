// host_view.cpp: the model viewer: a map entity of class "viewthing" shows any model the
// console names, frame by frame. It serves a local game: the client's model list and the
// server's edict are changed together.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "host/host_local.h"
#include "progs/progs.h"
#include "model/model.h"

//==== Static helpers ==========================================================================

static edict_t *Host_FindViewthing(void) {
    if (sv.active) {
        for (int e = 0; e < sv.num_edicts; e++) {
            edict_t *edict = ED_EdictAt(e);
            if (!edict_free[e] && !strcmp(pr_GetEString(edict, ENTFIELD_WORD(classname)),
                                          "viewthing"))
                return edict;
        }
    }
    Con_Printf("No viewthing on map\n");
    return nullptr;
}

// The place of the viewthing's model in the client's list; -1 when its index is out of it.
static int Host_ViewthingPlace(const edict_t *viewthing) {
    int place = COM_FloatToInt(viewthing->v.model_index);
    return place >= 0 && place < MAX_MODELS ? place : -1;
}

static model_t *Host_ViewthingModel(const edict_t *viewthing) {
    int place = Host_ViewthingPlace(viewthing);
    return place < 0 ? nullptr : cl.model_precache[place];
}

// A frame number kept to the model's frames.
static int Host_ViewFrame(const model_t *model, int frame) {
    int last = model->frame_count - 1;
    if (frame > last)
        frame = last;
    return frame < 0 ? 0 : frame;
}

static void Host_PrintViewFrame(model_t *model, int frame) {
    if (model->type != mod_alias)
        return;
    alias_header_t *header = (alias_header_t *)Mod_Extradata(model);
    if (!header || frame >= header->frame_count)
        return;
    Con_Printf("frame %i: %.*s\n", frame, (int)sizeof(header->frames[frame].name),
               header->frames[frame].name);
}

// Moves the viewthing by step frames (0: to the frame named by the first argument).
static void Host_StepViewFrame(int step) {
    edict_t *viewthing = Host_FindViewthing();
    if (!viewthing)
        return;
    model_t *model = Host_ViewthingModel(viewthing);
    if (!model)
        return;
    int frame = step ? COM_FloatToInt(viewthing->v.frame) + step : COM_ParseInt(Cmd_Arg(1));
    frame = Host_ViewFrame(model, frame);
    viewthing->v.frame = (float)frame;
    if (step)
        Host_PrintViewFrame(model, frame);
}

//==== Console commands ========================================================================

void Host_Viewmodel_f(void) {
    if (Cmd_ArgCount() < 2)
        return;
    edict_t *viewthing = Host_FindViewthing();
    if (!viewthing)
        return;
    int place = Host_ViewthingPlace(viewthing);
    if (place < 0)
        return;
    model_t *model = Mod_LoadByName(Cmd_Arg(1), 0);
    if (!model) {
        Con_Printf("Can't load %s\n", Cmd_Arg(1));
        return;
    }
    viewthing->v.frame = 0;
    cl.model_precache[place] = model;
}

void Host_Viewframe_f(void) {
    if (Cmd_ArgCount() >= 2)
        Host_StepViewFrame(0);
}

void Host_Viewnext_f(void) {
    Host_StepViewFrame(1);
}

void Host_Viewprev_f(void) {
    Host_StepViewFrame(-1);
}
