// pr_bi_move.cpp: the builtins that step monsters and predict tosses: walkmove, checkbottom and
// TraceToss. The steps and the ground test are server/sv_move.cpp's, the toss prediction
// server/sv_phys.cpp's; movetogoal is SV_MoveToGoal itself.
#include "progs/pr_builtins.h"

#include <math.h>

#include "core/mathlib.h"
#include "server/physics.h"

//==== Builtins ================================================================================

void PF_walkmove(void) {
    edict_t *self = PF_Self("PF_walkmove");
    float    yaw = PF_FloatParm("PF_walkmove", 0);
    float    dist = PF_FloatParm("PF_walkmove", 1);
    if (!(SV_EntityFlags(self) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        PF_ReturnFloat(0);
        return;
    }
    double radians = yaw * MATH_PI * 2 / 360;
    vec3_t move = {(float)(cos(radians) * dist), (float)(sin(radians) * dist), 0};
    // The step runs touch functions, which leave their own function and self behind.
    progs_function_t *function = pr_exec.xfunction;
    int32_t           self_value = pr_sysvars->self;
    int               moved = SV_movestep(self, move, 1);
    pr_exec.xfunction = function;
    pr_sysvars->self = self_value;
    PF_ReturnFloat(moved ? 1.0f : 0.0f);
}

void PF_checkbottom(void) {
    edict_t *edict = PF_EdictParm("PF_checkbottom", 0);
    PF_ReturnFloat(SV_HasGroundUnder(edict) ? 1.0f : 0.0f);
}

void PF_TraceToss(void) {
    edict_t *edict = PF_EdictParm("PF_TraceToss", 0);
    edict_t *ignore = PF_EdictParm("PF_TraceToss", 1);
    trace_t  trace = SV_Trace_Toss(edict, ignore);
    PF_SetTraceGlobals(&trace);
}
