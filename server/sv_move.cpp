// sv_move.cpp: monsters' steps: one step with stair climbing and ledge tests for walkers and
// height seeking for flyers and swimmers, the ground test under a box, stepping along a yaw,
// the choice of a chase direction and the move-to-goal builtin. Traces are the collision
// world's; falling is the physics' (sv_phys.cpp).
#include "server/physics.h"

#include <math.h>

#include "core/mathlib.h"
#include "progs/pr_builtins.h"

//==== Limits ==================================================================================

#define SV_GROUND_PROBE   (2 * SV_STEP_HEIGHT)  // the ground test looks this far down
#define SV_FLY_ADJUST     8             // height a flyer changes per step toward its enemy
#define SV_FLY_HIGHEST    40            // above its enemy by more than this, it sinks
#define SV_FLY_LOWEST     30            // by less than this, it rises
#define SV_FLY_TRIES      2             // with the height change, then without it
#define SV_TURN_LIMIT     45            // a step is taken back while the yaw is this far off
#define SV_CHASE_NEAR     10            // a goal this close along an axis needs no move on it
#define SV_NO_DIR         -1.0f

//==== State ===================================================================================

static const vec3_t sv_zero = {0, 0, 0};

//==== Static helpers ==========================================================================

static void SV_BoxAt(const edict_t *ent, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        mins[i] = ent->v.origin[i] + ent->v.mins[i];
        maxs[i] = ent->v.origin[i] + ent->v.maxs[i];
    }
}

// All four bottom corners rest on solid world: ground without a trace.
static int SV_CornersOnSolid(const vec3_t mins, const vec3_t maxs) {
    vec3_t point;
    point[2] = mins[2] - 1;
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            point[0] = x ? maxs[0] : mins[0];
            point[1] = y ? maxs[1] : mins[1];
            if (SV_WorldContents(point) != CONTENTS_SOLID)
                return 0;
        }
    return 1;
}

// The height a point dropped from (x, y, top) lands on within the probe; 0 when it meets
// nothing.
static int SV_GroundBelow(edict_t *ent, float x, float y, float top, float *height) {
    vec3_t  start = {x, y, top}, stop = {x, y, top - SV_GROUND_PROBE};
    trace_t trace = SV_TraceMove(start, sv_zero, sv_zero, stop, MOVE_NOMONSTERS, ent);
    if (trace.fraction == 1)
        return 0;
    *height = trace.endpos[2];
    return 1;
}

static void SV_Relink(edict_t *ent, int relink) {
    if (relink)
        SV_LinkEntity(ent, 1);
}

static int SV_FlyStep(edict_t *ent, const vec3_t move, int relink) {
    entfields_t *v = &ent->v;
    for (int attempt = 0; attempt < SV_FLY_TRIES; attempt++) {
        vec3_t target;
        for (int i = 0; i < 3; i++)
            target[i] = v->origin[i] + move[i];
        edict_t *enemy = SV_EdictOfValue("SV_movestep1", v->enemy);
        if (attempt == 0 && enemy != sv.edicts) {
            float dz = v->origin[2] - SV_EdictOfValue("SV_movestep2", v->enemy)->v.origin[2];
            if (dz > SV_FLY_HIGHEST)
                target[2] -= SV_FLY_ADJUST;
            if (dz < SV_FLY_LOWEST)
                target[2] += SV_FLY_ADJUST;
        }
        trace_t trace = SV_TraceMove(v->origin, v->mins, v->maxs, target, MOVE_NORMAL, ent);
        if (trace.fraction == 1) {
            // A swimmer never leaves the water.
            if ((SV_EntityFlags(ent) & FL_SWIM) && SV_WorldContents(trace.endpos) == CONTENTS_EMPTY)
                return 0;
            for (int i = 0; i < 3; i++)
                v->origin[i] = trace.endpos[i];
            SV_Relink(ent, relink);
            return 1;
        }
        if (enemy == sv.edicts)
            break;
    }
    return 0;
}

// Down from a step height above the wished place to a step height below the old one.
static int SV_WalkStep(edict_t *ent, const vec3_t move, int relink) {
    entfields_t *v = &ent->v;
    vec3_t       old, start, end;
    for (int i = 0; i < 3; i++) {
        old[i] = v->origin[i];
        start[i] = end[i] = v->origin[i] + move[i];
    }
    start[2] += SV_STEP_HEIGHT;
    end[2] -= SV_STEP_HEIGHT;
    trace_t trace = SV_TraceMove(start, v->mins, v->maxs, end, MOVE_NORMAL, ent);
    if (trace.allsolid)
        return 0;
    if (trace.startsolid) {
        start[2] -= SV_STEP_HEIGHT;
        trace = SV_TraceMove(start, v->mins, v->maxs, end, MOVE_NORMAL, ent);
        if (trace.allsolid || trace.startsolid)
            return 0;
    }
    int partial = SV_EntityFlags(ent) & FL_PARTIALGROUND;
    if (trace.fraction == 1) {
        // Off a ledge: only a monster whose ground was already pulled away may fall.
        if (!partial)
            return 0;
        for (int i = 0; i < 3; i++)
            v->origin[i] += move[i];
        SV_Relink(ent, relink);
        SV_ClearFlags(ent, FL_ONGROUND);
        return 1;
    }

    for (int i = 0; i < 3; i++)
        v->origin[i] = trace.endpos[i];
    if (!SV_HasGroundUnder(ent)) {
        // A corner hangs over a drop; a monster already partly off its ground may go on.
        if (partial) {
            SV_Relink(ent, relink);
            return 1;
        }
        for (int i = 0; i < 3; i++)
            v->origin[i] = old[i];
        return 0;
    }
    SV_ClearFlags(ent, FL_PARTIALGROUND);
    v->ground_entity = trace.ent ? ED_ValueOf(trace.ent) : 0;
    SV_Relink(ent, relink);
    return 1;
}

// South-west is 215 rather than 225: a monster chasing that way veers 10 degrees off the
// diagonal, and its next choice starts from 180 (215 / 45 truncates to 4).
static float SV_ChaseDiagonal(float d1, float d2) {
    if (d1 == 0)
        return d2 == 90 ? 45 : 315;
    return d2 == 90 ? 135 : 215;
}

// One heading tried; a touch function that removed the actor also ends the search.
static int SV_ChaseTry(edict_t *actor, float dir, float dist) {
    return SV_TryStepYaw(actor, dir, dist) || !SV_InUse(actor);
}

// |value| truncated to an integer, defined for every float.
static int SV_TruncatedSize(float value) {
    return COM_FloatToInt(fabsf(value));
}

//==== Entry points ============================================================================

int SV_HasGroundUnder(edict_t *ent) {
    vec3_t mins, maxs;
    SV_BoxAt(ent, mins, maxs);
    if (SV_CornersOnSolid(mins, maxs))
        return 1;
    float mid;
    if (!SV_GroundBelow(ent, (mins[0] + maxs[0]) * 0.5f, (mins[1] + maxs[1]) * 0.5f, mins[2],
                        &mid))
        return 0;
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            float height;
            if (!SV_GroundBelow(ent, x ? maxs[0] : mins[0], y ? maxs[1] : mins[1], mins[2],
                                &height))
                return 0;
            if (mid - height > SV_STEP_HEIGHT)
                return 0;
        }
    return 1;
}

int SV_movestep(edict_t *ent, const vec3_t move, int relink) {
    if (SV_EntityFlags(ent) & (FL_FLY | FL_SWIM))
        return SV_FlyStep(ent, move, relink);
    return SV_WalkStep(ent, move, relink);
}

int SV_TryStepYaw(edict_t *ent, float yaw, float dist) {
    entfields_t *v = &ent->v;
    v->ideal_yaw = yaw;
    PF_changeyaw();
    double radians = yaw * MATH_PI * 2 / 360;
    vec3_t move = {(float)(cos(radians) * dist), (float)(sin(radians) * dist), 0};
    vec3_t old = {v->origin[0], v->origin[1], v->origin[2]};
    int    moved = SV_movestep(ent, move, 0);
    if (moved) {
        // Still turning: the step counts as taken, but the monster stays where it was.
        float off = fabsf(v->angles[1] - v->ideal_yaw);
        if (off > SV_TURN_LIMIT && off < 360 - SV_TURN_LIMIT)
            for (int i = 0; i < 3; i++)
                v->origin[i] = old[i];
    }
    SV_LinkEntity(ent, 1);
    return moved;
}

void SV_MarkPartialGround(edict_t *ent) {
    SV_AddFlags(ent, FL_PARTIALGROUND);
}

void SV_PickChaseDirection(edict_t *actor, edict_t *goal, float dist) {
    entfields_t *v = &actor->v;
    float olddir = Math_WrapAngle16((float)((double)COM_FloatToInt(v->ideal_yaw / 45) * 45));
    float turnaround = Math_WrapAngle16(olddir - 180);

    float dx = goal->v.origin[0] - v->origin[0];
    float dy = goal->v.origin[1] - v->origin[1];
    float d1 = dx > SV_CHASE_NEAR ? 0 : dx < -SV_CHASE_NEAR ? 180 : SV_NO_DIR;
    float d2 = dy < -SV_CHASE_NEAR ? 270 : dy > SV_CHASE_NEAR ? 90 : SV_NO_DIR;

    if (d1 != SV_NO_DIR && d2 != SV_NO_DIR) {
        float diagonal = SV_ChaseDiagonal(d1, d2);
        if (diagonal != turnaround && SV_ChaseTry(actor, diagonal, dist))
            return;
    }
    int coin = COM_Random() & 1;
    if (coin || SV_TruncatedSize(dy) > SV_TruncatedSize(dx)) {
        float swap = d1;
        d1 = d2;
        d2 = swap;
    }
    const float wanted[2] = {d1, d2};
    for (float dir : wanted)
        if (dir != SV_NO_DIR && dir != turnaround && SV_ChaseTry(actor, dir, dist))
            return;
    if (olddir != SV_NO_DIR && SV_ChaseTry(actor, olddir, dist))
        return;

    // No way toward the goal: any heading but back, in a random order of turning.
    int rising = COM_Random() & 1;
    for (int k = 0; k < 8; k++) {
        float dir = (float)(45 * (rising ? k : 7 - k));
        if (dir != turnaround && SV_ChaseTry(actor, dir, dist))
            return;
    }
    if (turnaround != SV_NO_DIR && SV_ChaseTry(actor, turnaround, dist))
        return;

    v->ideal_yaw = olddir;
    // A monster whose ground was pulled away may have no place to stand at all.
    if (!SV_HasGroundUnder(actor))
        SV_MarkPartialGround(actor);
}

int SV_GoalInReach(const edict_t *ent, const edict_t *goal, float dist) {
    for (int i = 0; i < 3; i++) {
        if (goal->v.abs_mins[i] > ent->v.abs_maxs[i] + dist)
            return 0;
        if (goal->v.abs_maxs[i] < ent->v.abs_mins[i] - dist)
            return 0;
    }
    return 1;
}

void SV_MoveToGoal(void) {
    edict_t *ent = PF_Self("SV_MoveToGoal1");
    edict_t *goal = SV_EdictOfValue("SV_MoveToGoal2", ent->v.goal_entity);
    float    dist = PF_FloatParm("SV_MoveToGoal", 0);
    if (!(SV_EntityFlags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        PF_ReturnFloat(0);
        return;
    }
    // The next step would reach the enemy: no step.
    if (SV_EdictOfValue("SV_MoveToGoal3", ent->v.enemy) != sv.edicts &&
        SV_GoalInReach(ent, goal, dist))
        return;
    // Now and then a fresh direction, even when the old one is open.
    if (COM_Random() % 4 != 1 && SV_TryStepYaw(ent, ent->v.ideal_yaw, dist))
        return;
    if (SV_InUse(ent))
        SV_PickChaseDirection(ent, goal, dist);
}
