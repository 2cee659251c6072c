// sv_phys.cpp: one physics frame: thinking, touching, the movement types (pushers, walkers with
// steps, projectiles, falling monsters, followers, noclip) and the toss prediction. Traces and
// links are the collision world's (world.h); monsters' own steps are sv_move.cpp's.
//
// Sections: limits, state, static helpers, velocity and thinking, sliding moves, pushers,
// walking, movement types, toss prediction, the frame.
#include "server/physics.h"

#include <math.h>
#include <string.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "sound/sound.h"

//==== Limits and local types ==================================================================

#define SV_MAX_BUMPS         4          // traces of one fly move
// Size of the plane list in SV_FlyMove, which stops the mover dead rather than write past the end
// of it.
#define SV_MAX_CLIP_PLANES   5
// SV_SlideVelocity zeroes these leftovers so that SV_FlyMove's exact test for zero velocity can
// end a move.
#define SV_STOP_EPSILON      0.1f       // slid velocity components nearer 0 become 0
#define SV_BOUNCE_FACTOR     1.5f       // MOVETYPE_BOUNCE leaves a plane this much harder
#define SV_BOUNCE_STOP_SPEED 60         // a bouncer rising slower than this stays on a floor
// Number of rows in SV_Unstick's table of nudges; the two must agree.
#define SV_UNSTICK_STEPS     8
#define SV_UNSTICK_DISTANCE  4          // an unstick try must carry the walker this far
// Each unstick try slides for this fixed time, whatever the length of the frame.
#define SV_UNSTICK_TIME      0.1f
#define SV_UNSTICK_NEAR      0.03125f   // a step move that got no farther than this is stuck
#define SV_STUCK_RISE        18         // heights tried above a stuck player
#define SV_STUCK_WARN_SECONDS 2.0f
#define SV_LANDING_SPEED     0.1f       // falling faster than this x sv_gravity sounds a landing
#define SV_TOSS_STEPS        200        // 10 s of flight
#define SV_TOSS_STEP_SECONDS 0.05

// One entity carried by the running pusher move, with what is needed to put it back if the pusher
// turns out to be blocked. Entries name slots, so SV_MovedEdict must confirm that a slot still
// holds the same entity.
typedef struct {
    int    number;                      // edict number
    float  free_time;                   // its edict_free_time then: a change means another entity
    vec3_t origin;                      // where it stood before the push
} sv_moved_t;

// One row of the dispatch table that SV_RunMovetype searches: a movement type and the function
// that runs one frame of it.
typedef struct {
    float movetype;
    void (*Run)(edict_t *ent);
} sv_mover_t;

//==== State ===================================================================================

static float sv_unstuck_stamp;          // "Unstuck."
// Kept apart from the other stamp so that neither message holds back the other.
static float sv_stuck_stamp;            // "player is stuck."

// What the running pusher move has carried. Pusher moves do not nest: the functions they run
// (touch, blocked) reach no builtin that moves a pusher.
static sv_moved_t sv_moved[MAX_EDICTS];

static const vec3_t sv_zero = {0, 0, 0};

//==== Static helpers ==========================================================================

static void SV_Copy(const vec3_t in, vec3_t out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

static float SV_Dot(const vec3_t a, const vec3_t b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static int SV_IsZero(const vec3_t v) {
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// A float whose exponent bits are all set is an infinity or a NaN.
static int SV_IsFinite(float value) {
    // The bits are tested instead of comparing values: 1.0 is 0x3f800000 and passes, while
    // 0x7f800000 (infinity) and anything with further low bits set (a NaN) fail. The mask drops
    // the sign, so negative infinity fails too.
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

static int SV_EdictValue(const edict_t *ent) {
    // A null edict becomes 0, so a trace that names no entity can still be stored in a program
    // field.
    return ent ? ED_ValueOf(ent) : 0;
}

// Sets self and other but not the time, which callers set first. The old self and other are lost,
// so code that may run inside another program function has to save them, as SV_TouchPair does.
static void SV_RunFunction(int function, const char *description, edict_t *self,
                           edict_t *other) {
    pr_sysvars->self = ED_ValueOf(self);
    pr_sysvars->other = ED_ValueOf(other);
    PR_ExecuteProgram(function, description);
}

// The flag and the ground entity go together: SV_InPushersWay needs both to tell that an entity
// rides on a pusher.
static void SV_StandOn(edict_t *ent, edict_t *ground) {
    SV_AddFlags(ent, FL_ONGROUND);
    ent->v.ground_entity = SV_EdictValue(ground);
}

static void SV_ReportVelocityNaN(edict_t *ent, const char *what) {
    Con_SafePrintf("Got a NaN %s on edict %d", what, ED_NumberOf(ent));
    const string_t names[2] = {ent->v.classname, ent->v.model};
    for (string_t text : names) {
        // Either name may be unset or empty, and then it is left out of the message instead of
        // printing a bare comma.
        const char *s = text ? pr_StringPtr("SV_ReportVelocityNaN", text) : "";
        if (*s)
            Con_SafePrintf(", %s", s);
    }
    Con_SafePrintf("\n");
}

//==== Velocity and thinking ===================================================================

void SV_CheckVelocity(edict_t *ent) {
    entfields_t *v = &ent->v;
    // The limit holds for each component, not for the speed: with a maximum of 2000, a velocity of
    // (2000, 2000, 0) passes although its length is about 2828.
    float        max = sv_maxvelocity.value;
    for (int i = 0; i < 3; i++) {
        // This has to come before the clamp. A NaN compares false with everything and would slip
        // through both limits, and an infinity would become the maximum speed instead of 0.
        if (!SV_IsFinite(v->velocity[i])) {
            SV_ReportVelocityNaN(ent, "velocity");
            v->velocity[i] = 0;
            SV_Copy(sv_zero, v->angles);
        }
        if (!SV_IsFinite(v->origin[i])) {
            SV_ReportVelocityNaN(ent, "origin");
            v->origin[i] = 0;
        }
        if (v->velocity[i] > max)
            v->velocity[i] = max;
        else if (v->velocity[i] < -max)
            v->velocity[i] = -max;
    }
}

// Runs the think function if it falls due before this frame ends. Returns 0 only when the think
// removed the entity, and callers must then leave it alone; an entity with nothing due returns 1.
// With sv.time 10 and a frame of 0.05, a next_think of 10.03 runs now and sees time 10.03, while
// 9.9 runs and sees time 10.
int SV_DoThink(edict_t *ent) {
    float t = ent->v.next_think;
    if (t <= 0 || t > sv.time + host_frame_seconds)
        return 1;
    // Cleared before the call, so that the function can schedule its next think; clearing it
    // afterwards would wipe that out.
    ent->v.next_think = 0;
    // A think that is late runs at the frame's time, never in the past.
    pr_sysvars->time = t < sv.time ? (float)sv.time : t;
    SV_RunFunction(ent->v.think, "think", ent, sv.edicts);
    return SV_InUse(ent);
}

void SV_TouchPair(edict_t *e1, edict_t *e2) {
    // A touch can start while another program function is running, for instance through a move
    // that function asked for. Its self and other are put back at the end so that it goes on with
    // its own values.
    int32_t old_self = pr_sysvars->self;
    int32_t old_other = pr_sysvars->other;
    pr_sysvars->time = (float)sv.time;
    if (e1->v.touch && e1->v.solid != SOLID_NOT)
        SV_RunFunction(e1->v.touch, "touch", e1, e2);
    if (e2->v.touch && e2->v.solid != SOLID_NOT)
        SV_RunFunction(e2->v.touch, "touch", e2, e1);
    pr_sysvars->self = old_self;
    pr_sysvars->other = old_other;
}

void SV_ApplyGravity(edict_t *ent) {
    const prvalue_t *field = GetEdictFieldValue(ent, "gravity");
    // A missing gravity field and a field of 0 both mean normal gravity, so an entity can't be
    // made weightless this way. With a field of 0.5, sv_gravity 800 and a frame of 0.05, the
    // upward speed drops by 20.
    double scale = field && field->f != 0 ? field->f : 1.0;
    ent->v.velocity[2] =
        (float)(ent->v.velocity[2] - scale * sv_gravity.value * host_frame_seconds);
}

//==== Sliding moves ===========================================================================

int SV_SlideVelocity(const vec3_t in, const vec3_t normal, vec3_t out, float overbounce) {
    // Bit 1 stands for a plane facing at all upward, bit 2 for an exactly vertical one; a ceiling
    // sets neither. SV_FlyMove passes the same bits on, but counts only planes above
    // SV_FLOOR_NORMAL_Z as floor.
    int blocked = 0;
    if (normal[2] > 0)
        blocked |= 1;
    if (normal[2] == 0)
        blocked |= 2;
    // Removes the part of the velocity that runs into the plane, times overbounce. Falling at
    // (100, 0, -50) on a flat floor gives a backoff of -50 and leaves (100, 0, 0); with an
    // overbounce of 1.5 it is -75 and leaves (100, 0, 25). It is worked out before out is written,
    // so in and out may be the same vector.
    float backoff = SV_Dot(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        out[i] = in[i] - normal[i] * backoff;
        if (out[i] > -SV_STOP_EPSILON && out[i] < SV_STOP_EPSILON)
            out[i] = 0;
    }
    return blocked;
}

// The first slide of velocity along one of the planes that leads away from none of the
// others; 0 when there is none.
static int SV_SlideAlongPlanes(const vec3_t velocity, const vec3_t planes[], int count,
                               vec3_t out) {
    for (int i = 0; i < count; i++) {
        // Each try starts from the velocity passed in, not from the last try, so the slides do not
        // pile up. After a return of 0, out holds only the last rejected try.
        SV_SlideVelocity(velocity, planes[i], out, 1);
        int j = 0;
        while (j < count && (j == i || SV_Dot(out, planes[j]) >= 0))
            j++;
        if (j == count)
            return 1;
    }
    return 0;
}

// Moves the entity for the given time, sliding along what it hits, and leaves the rest of the
// velocity in the entity. Returns bit 1 for a floor and bit 2 for a wall, 3 when it is stopped
// inside solid, and 7 when no direction is left. The last wall hit goes to steptrace if that isn't
// null. Touch functions run on the way, so the entity may be gone on return, and linking it is
// left to the caller.
int SV_FlyMove(edict_t *ent, float time, trace_t *steptrace) {
    entfields_t *v = &ent->v;
    vec3_t       planes[SV_MAX_CLIP_PLANES];
    vec3_t       primal, reference, end;
    int          count = 0, blocked = 0;
    float        time_left = time;
    // primal stays the velocity at the start of the whole move, for the turned-back test below.
    // reference is renewed after each stretch of real progress and is what gets slid along the
    // planes.
    SV_Copy(v->velocity, primal);
    SV_Copy(v->velocity, reference);

    for (int bump = 0; bump < SV_MAX_BUMPS; bump++) {
        if (SV_IsZero(v->velocity))
            break;
        Vec3_MulAdd(v->origin, time_left, v->velocity, end);
        trace_t trace = SV_TraceMove(v->origin, v->mins, v->maxs, end, MOVE_NORMAL, ent);
        if (trace.allsolid) {
            SV_Copy(sv_zero, v->velocity);
            return 3;
        }
        // Once the entity has moved, the planes gathered at the old spot no longer hold it, so the
        // list starts again. Planes add up only while it is held in one place.
        if (trace.fraction > 0) {
            SV_Copy(trace.endpos, v->origin);
            SV_Copy(v->velocity, reference);
            count = 0;
        }
        if (trace.fraction == 1)
            break;
        if (!trace.ent)
            Sys_Error("SV_FlyMove: !trace.ent");

        // Only a surface flat enough to stand on counts here. The entity becomes grounded on it
        // only if what it hit is a SOLID_BSP entity; landing on another kind of box still sets the
        // bit.
        if (trace.plane.normal[2] > SV_FLOOR_NORMAL_Z) {
            blocked |= 1;
            if (trace.ent->v.solid == SOLID_BSP)
                SV_StandOn(ent, trace.ent);
        }
        if (trace.plane.normal[2] == 0) {
            blocked |= 2;
            if (steptrace)
                *steptrace = trace;
        }
        SV_TouchPair(ent, trace.ent);
        // The touch may have removed the entity, and then its velocity must not be worked on any
        // further.
        if (!SV_InUse(ent))
            break;

        // The fraction applies to the time that was left, not to the whole move: 0.05 s with a hit
        // at 0.4 leaves 0.03 s for the next trace.
        time_left -= time_left * trace.fraction;
        if (count >= SV_MAX_CLIP_PLANES) {
            SV_Copy(sv_zero, v->velocity);
            return 3;
        }
        SV_Copy(trace.plane.normal, planes[count++]);

        vec3_t slid;
        if (SV_SlideAlongPlanes(reference, planes, count, slid)) {
            SV_Copy(slid, v->velocity);
        } else if (count == 2) {
            // Two planes that allow no slide form a crease, and only motion along it is left.
            // Between walls facing (1, 0, 0) and (0, 1, 0) the crease is vertical, so (-50, -50,
            // -30) becomes (0, 0, -30).
            vec3_t dir;
            Vec3_Cross(planes[0], planes[1], dir);
            Vec3_Scale(dir, SV_Dot(dir, v->velocity), v->velocity);
        } else {
            SV_Copy(sv_zero, v->velocity);
            return 7;
        }
        // Turned back against the original direction: stop rather than shake in a corner.
        if (SV_Dot(v->velocity, primal) <= 0) {
            SV_Copy(sv_zero, v->velocity);
            return blocked;
        }
    }
    return blocked;
}

// Moves the entity by one straight trace without sliding, links it where it stops and touches what
// it hit. Both the link and the touch can run program functions, so callers must test SV_InUse
// before they use the entity again.
trace_t SV_MoveEntityBy(edict_t *ent, const vec3_t push) {
    entfields_t *v = &ent->v;
    vec3_t       end;
    for (int i = 0; i < 3; i++)
        end[i] = v->origin[i] + push[i];
    // Missiles get their own kind of trace; triggers and non-solid entities pass through monsters,
    // since nothing is meant to block them there.
    int type = MOVE_NORMAL;
    if (v->movetype == MOVETYPE_FLYMISSILE)
        type = MOVE_MISSILE;
    else if (v->solid == SOLID_TRIGGER || v->solid == SOLID_NOT)
        type = MOVE_NOMONSTERS;
    trace_t trace = SV_TraceMove(v->origin, v->mins, v->maxs, end, type, ent);
    SV_Copy(trace.endpos, v->origin);
    SV_LinkEntity(ent, 1);
    if (trace.ent)
        SV_TouchPair(ent, trace.ent);
    return trace;
}

//==== Pushers =================================================================================

int SV_CarryEntity(edict_t *pusher, edict_t *ent, const vec3_t move) {
    // A pusher that is not solid can neither carry nor block, so the entity stays put and is
    // reported as not stuck.
    float solid = pusher->v.solid;
    if (solid != SOLID_BBOX && solid != SOLID_SLIDEBOX && solid != SOLID_BSP)
        return 0;
    // Out of its own way while it carries the entity.
    pusher->v.solid = SOLID_NOT;
    SV_MoveEntityBy(ent, move);
    // The pusher must be solid again before the stuck test, or the test could not find the entity
    // inside it. A pusher removed by a touch keeps its slot untouched.
    if (SV_InUse(pusher))
        pusher->v.solid = solid;
    return SV_EntityStuck(ent) != nullptr;
}

// Standing on the pusher, or overlapping where it moves to and stuck in it there.
static int SV_InPushersWay(const edict_t *pusher, edict_t *check, const vec3_t mins,
                           const vec3_t maxs) {
    // A rider counts even where the boxes do not overlap, as when a lift sinks away beneath it.
    if ((SV_EntityFlags(check) & FL_ONGROUND) && check->v.ground_entity == ED_ValueOf(pusher))
        return 1;
    for (int i = 0; i < 3; i++)
        if (check->v.abs_mins[i] >= maxs[i] || check->v.abs_maxs[i] <= mins[i])
            return 0;
    return SV_EntityStuck(check) != nullptr;
}

static int SV_PushedAlong(float movetype) {
    return movetype != MOVETYPE_PUSH && movetype != MOVETYPE_NONE &&
           movetype != MOVETYPE_FOLLOW && movetype != MOVETYPE_NOCLIP;
}

// An entry of the moved list still names the entity it was made for.
static edict_t *SV_MovedEdict(const sv_moved_t *moved) {
    // The blocked function may have removed an entity and its slot may have been used again.
    // Without this test a newcomer would be moved to its predecessor's old origin.
    if (edict_free[moved->number] || edict_free_time[moved->number] != moved->free_time)
        return nullptr;
    return ED_EdictAt(moved->number);
}

// The blocker and the pusher go back, the blocked function runs, and everything pushed so
// far returns to where it stood.
static void SV_BlockPusher(edict_t *pusher, edict_t *blocker, const vec3_t blocker_origin,
                           const vec3_t pusher_origin, float movetime, int moved) {
    SV_Copy(blocker_origin, blocker->v.origin);
    SV_LinkEntity(blocker, 1);
    SV_Copy(pusher_origin, pusher->v.origin);
    SV_LinkEntity(pusher, 0);
    // The clock goes back along with the origin, so a think due at the end of the move waits until
    // the pusher has really got there.
    pusher->v.local_time -= movetime;
    // Linking the blocker may already have run functions that removed the pusher.
    if (pusher->v.blocked && SV_InUse(pusher))
        SV_RunFunction(pusher->v.blocked, "blocked", pusher, blocker);
    // The list includes the blocker itself, as its entry is made before it is carried. This runs
    // after the blocked function, so an origin which that function gave to a listed entity is
    // overwritten.
    for (int i = 0; i < moved; i++) {
        edict_t *ent = SV_MovedEdict(&sv_moved[i]);
        if (!ent)
            continue;
        SV_Copy(sv_moved[i].origin, ent->v.origin);
        SV_LinkEntity(ent, 0);
    }
}

void SV_PusherMove(edict_t *pusher, float movetime) {
    entfields_t *pv = &pusher->v;
    // A pusher at rest still has its clock advanced; otherwise a think that waits on that clock
    // would never come due.
    if (SV_IsZero(pv->velocity)) {
        pv->local_time += movetime;
        return;
    }
    vec3_t move, mins, maxs, pusher_origin;
    for (int i = 0; i < 3; i++) {
        move[i] = pv->velocity[i] * movetime;
        // The absolute box still describes the old place, so the move is added to get the box at
        // the destination.
        mins[i] = pv->abs_mins[i] + move[i];
        maxs[i] = pv->abs_maxs[i] + move[i];
    }
    SV_Copy(pv->origin, pusher_origin);
    for (int i = 0; i < 3; i++)
        pv->origin[i] += move[i];
    pv->local_time += movetime;
    // Linked before the search, so that the stuck tests find the pusher at its destination.
    SV_LinkEntity(pusher, 0);

    int moved = 0;
    for (int n = 1; n < sv.num_edicts; n++) {
        edict_t *check = ED_EdictAt(n);
        if (edict_free[n] || check == pusher || !SV_PushedAlong(check->v.movetype))
            continue;
        if (!SV_InPushersWay(pusher, check, mins, maxs))
            continue;
        // Others lose their footing and must find the ground again, while walkers keep it through
        // the ride.
        if (check->v.movetype != MOVETYPE_WALK)
            SV_ClearFlags(check, FL_ONGROUND);
        // Recorded before the carry, while the origin is still the old one. Each edict comes up
        // once per move, so the list can't outgrow MAX_EDICTS.
        sv_moved_t *entry = &sv_moved[moved++];
        entry->number = n;
        entry->free_time = edict_free_time[n];
        SV_Copy(check->v.origin, entry->origin);

        int stuck = SV_CarryEntity(pusher, check, move);
        // A touch function that removed the pusher leaves nothing to push or block.
        if (!SV_InUse(pusher))
            return;
        if (!stuck || !SV_InUse(check))
            continue;
        // An entity without width can't block a pusher. This also covers corpses flattened by the
        // case below on an earlier move.
        if (check->v.mins[0] == check->v.maxs[0])
            continue;
        if (check->v.solid == SOLID_NOT || check->v.solid == SOLID_TRIGGER) {
            // A corpse: crushed to a point, it no longer blocks.
            check->v.mins[0] = check->v.mins[1] = 0;
            SV_Copy(check->v.mins, check->v.maxs);
            continue;
        }
        SV_BlockPusher(pusher, check, entry->origin, pusher_origin, movetime, moved);
        return;
    }
}

// A pusher moves on its own clock, local_time, which stands still while it is blocked; its
// think runs when that clock passes next_think.
void SV_Physics_Push(edict_t *ent) {
    float old = ent->v.local_time;
    float t = ent->v.next_think;
    float movetime = (float)host_frame_seconds;
    // The move is cut short at the next think, so the pusher stops exactly where that think
    // expects it. With local_time 5, a frame of 0.05 and next_think 5.03 it moves for 0.03 s. A
    // next_think already passed, 0 included, gives no movement.
    if (t < old + host_frame_seconds) {
        movetime = t - old;
        if (movetime < 0)
            movetime = 0;
    }
    if (movetime != 0)
        SV_PusherMove(ent, movetime);
    if (!SV_InUse(ent))
        return;
    // The think runs only if the clock crossed it in this frame. After a blocked move the clock is
    // back at its old value, so the test fails and the same stretch is tried again next frame.
    if (t > old && t <= ent->v.local_time) {
        ent->v.next_think = 0;
        pr_sysvars->time = (float)sv.time;
        SV_RunFunction(ent->v.think, "think", ent, sv.edicts);
    }
}

//==== Walking =================================================================================

static int SV_StuckAt(edict_t *ent, const vec3_t origin) {
    // The entity is left at the tried place whatever the answer, so a caller that gives up has to
    // put it back.
    SV_Copy(origin, ent->v.origin);
    return SV_EntityStuck(ent) != nullptr;
}

static void SV_Unstuck(edict_t *ent) {
    if (COM_Throttle(&sv_unstuck_stamp, SV_STUCK_WARN_SECONDS))
        Con_DPrintf("Unstuck.\n");
    SV_LinkEntity(ent, 1);
}

// Remembers the last place where the entity was free, and returns it there when it is stuck. If
// that fails, it tries a column of nearby places, 9 at each of 18 heights or 162 in all, the
// lowest first.
void SV_FreeStuckEntity(edict_t *ent) {
    entfields_t *v = &ent->v;
    if (!SV_EntityStuck(ent)) {
        SV_Copy(v->origin, v->old_origin);
        return;
    }
    vec3_t start;
    SV_Copy(v->origin, start);
    if (!SV_StuckAt(ent, v->old_origin)) {
        SV_Unstuck(ent);
        return;
    }
    for (int z = 0; z < SV_STUCK_RISE; z++)
        for (int x = -1; x <= 1; x++)
            for (int y = -1; y <= 1; y++) {
                vec3_t place = {start[0] + x, start[1] + y, start[2] + z};
                if (SV_StuckAt(ent, place))
                    continue;
                SV_Unstuck(ent);
                return;
            }
    // Every place failed: the entity stays where it was, and old_origin is kept for another try
    // next frame.
    SV_Copy(start, v->origin);
    if (COM_Throttle(&sv_stuck_stamp, SV_STUCK_WARN_SECONDS))
        Con_DPrintf("player is stuck.\n");
}

// Returns whether the entity is at least waist deep, which SV_WalkerFrame takes as a reason to
// leave out gravity.
int SV_UpdateWaterLevel(edict_t *ent) {
    entfields_t *v = &ent->v;
    v->water_level = 0;
    v->water_type = CONTENTS_EMPTY;
    // Feet, waist and eyes, each only while the one below is in liquid.
    const float heights[3] = {v->mins[2] + 1, (v->mins[2] + v->maxs[2]) * 0.5f,
                              v->view_offset[2]};
    for (int level = 1; level <= 3; level++) {
        vec3_t point = {v->origin[0], v->origin[1], v->origin[2] + heights[level - 1]};
        int    contents = SV_WorldContents(point);
        // Contents are negative numbers and the liquids lie at CONTENTS_WATER or below, so
        // anything greater is no liquid and ends the climb.
        if (contents > CONTENTS_WATER)
            break;
        // The kind of liquid is taken at the feet, even where the higher samples lie in another
        // one.
        if (level == 1)
            v->water_type = (float)contents;
        v->water_level = (float)level;
    }
    return v->water_level > 1;
}

void SV_WallDrag(edict_t *ent, const trace_t *trace) {
    entfields_t *v = &ent->v;
    vec3_t       forward;
    Math_AnglesToAxes(v->view_angles, forward, nullptr, nullptr);
    // Negative only when the view points into the wall by more than half. Looking straight at it
    // gives -1 + 0.5 = -0.5, so the sideways speed is halved; a glancing look gives no drag. The
    // part running into the wall is removed first, and vertical speed is left alone.
    float d = SV_Dot(trace->plane.normal, forward) + 0.5f;
    if (d >= 0)
        return;
    float into = SV_Dot(trace->plane.normal, v->velocity);
    for (int i = 0; i < 2; i++)
        v->velocity[i] = (v->velocity[i] - trace->plane.normal[i] * into) * (1 + d);
}

// Tries to get a walker off an invisible snag: a nudge of 2 units, then a short slide with the old
// sideways velocity. Straight nudges come before diagonal ones. The first try that gets far enough
// is kept along with its clip bits; if all fail, the walker stands still at its start and 7 is
// returned.
int SV_Unstick(edict_t *ent, const vec3_t old_velocity) {
    static const float offsets[SV_UNSTICK_STEPS][2] = {
        {2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2},
    };
    entfields_t *v = &ent->v;
    vec3_t       start;
    SV_Copy(v->origin, start);
    for (const auto &offset : offsets) {
        vec3_t push = {offset[0], offset[1], 0};
        SV_MoveEntityBy(ent, push);
        v->velocity[0] = old_velocity[0];
        v->velocity[1] = old_velocity[1];
        v->velocity[2] = 0;
        trace_t scratch;
        int     clip = SV_FlyMove(ent, SV_UNSTICK_TIME, &scratch);
        // More than the nudge itself is required, so a try counts only if the slide after it made
        // headway too.
        if (fabsf(start[0] - v->origin[0]) > SV_UNSTICK_DISTANCE ||
            fabsf(start[1] - v->origin[1]) > SV_UNSTICK_DISTANCE)
            return clip;
        SV_Copy(start, v->origin);
    }
    SV_Copy(sv_zero, v->velocity);
    return 7;
}

// Whether a walker blocked by a wall tries to climb it as a step.
static int SV_MayStep(const edict_t *ent, int clip, int was_on_ground) {
    if (!(clip & 2))
        return 0;
    // In the air a walker can't climb, but in water it may, which lets a swimmer get over a low
    // edge.
    if (!was_on_ground && ent->v.water_level == 0)
        return 0;
    if (ent->v.movetype != MOVETYPE_WALK || sv_nostep.value != 0)
        return 0;
    return !current_player || !(SV_EntityFlags(current_player) & FL_WATERJUMP);
}

// Moves a walker for one frame. It slides first; if a wall stopped it, it goes back and tries
// again as a step: up, along, then down. The step is kept only if it ends on ground flat enough to
// stand on.
void SV_GroundMove(edict_t *ent) {
    entfields_t *v = &ent->v;
    float        frame = (float)host_frame_seconds;
    int          was_on_ground = SV_EntityFlags(ent) & FL_ONGROUND;
    // Footing must be found anew each frame, so the old state is read just before it is cleared.
    SV_ClearFlags(ent, FL_ONGROUND);
    vec3_t start, old_velocity;
    SV_Copy(v->origin, start);
    SV_Copy(v->velocity, old_velocity);

    trace_t steptrace = {};
    int     clip = SV_FlyMove(ent, frame, &steptrace);
    if (!SV_MayStep(ent, clip, was_on_ground))
        return;

    vec3_t flat_origin, flat_velocity;
    // The result of the plain slide is kept as the fallback in case the step finds no floor.
    SV_Copy(v->origin, flat_origin);
    SV_Copy(v->velocity, flat_velocity);
    SV_Copy(start, v->origin);

    const vec3_t up = {0, 0, SV_STEP_HEIGHT};
    SV_MoveEntityBy(ent, up);
    v->velocity[0] = old_velocity[0];
    v->velocity[1] = old_velocity[1];
    // The raised move runs level; the vertical speed is paid back in the move down.
    v->velocity[2] = 0;
    clip = SV_FlyMove(ent, frame, &steptrace);
    // The step move was blocked and made almost no headway along either axis.
    if (clip && fabsf(start[0] - v->origin[0]) < SV_UNSTICK_NEAR &&
        fabsf(start[1] - v->origin[1]) < SV_UNSTICK_NEAR)
        clip = SV_Unstick(ent, old_velocity);
    if (clip & 2)
        SV_WallDrag(ent, &steptrace);

    // Goes down by the height climbed plus what the old vertical speed would have covered: at -40
    // and a frame of 0.05 that is 2 units more than the step.
    const vec3_t down = {0, 0, old_velocity[2] * frame - SV_STEP_HEIGHT};
    trace_t      landing = SV_MoveEntityBy(ent, down);
    if (landing.plane.normal[2] > SV_FLOOR_NORMAL_Z) {
        if (v->solid == SOLID_BSP)
            SV_StandOn(ent, landing.ent);
        return;
    }
    // Nothing to stand on up there: the move without the step stands.
    SV_Copy(flat_origin, v->origin);
    SV_Copy(flat_velocity, v->velocity);
}

// Think, gravity out of deep water, the stuck check and the walk; 0 when the think freed it.
static int SV_WalkerFrame(edict_t *ent) {
    if (!SV_DoThink(ent))
        return 0;
    // The water test must come first, as it also fills in the water_level that SV_MayStep reads
    // later in the frame.
    if (!SV_UpdateWaterLevel(ent) && !(SV_EntityFlags(ent) & FL_WATERJUMP))
        SV_ApplyGravity(ent);
    SV_FreeStuckEntity(ent);
    SV_GroundMove(ent);
    return 1;
}

//==== Movement types ==========================================================================

void SV_Physics_Static(edict_t *ent) {
    SV_DoThink(ent);
}

// Turns and moves without any trace, so nothing can stop it.
void SV_Physics_Ghost(edict_t *ent) {
    if (!SV_DoThink(ent))
        return;
    float frame = (float)host_frame_seconds;
    Vec3_MulAdd(ent->v.angles, frame, ent->v.angular_velocity, ent->v.angles);
    Vec3_MulAdd(ent->v.origin, frame, ent->v.velocity, ent->v.origin);
    SV_LinkEntity(ent, 0);
}

// kick_angles hold the target's angles at attachment and view_offset the offset then; the
// offset turns with the target's change of angles since.
void SV_Physics_Follow(edict_t *ent) {
    if (!SV_DoThink(ent))
        return;
    entfields_t *v = &ent->v;
    edict_t     *target = SV_EdictOfValue("SV_Physics_Follow", v->aim_entity);
    entfields_t *t = &target->v;
    // With unchanged angles the two turns below would cancel out and give view_offset back, so it
    // is added directly.
    if (Vec3_Equal(t->angles, v->kick_angles)) {
        for (int i = 0; i < 3; i++)
            v->origin[i] = t->origin[i] + v->view_offset[i];
    } else {
        vec3_t angles = {-v->kick_angles[0], v->kick_angles[1], v->kick_angles[2]};
        vec3_t forward, right, up, offset;
        Math_AnglesToAxes(angles, forward, right, up);
        // First the stored offset is spread along the axes of the old angles; then the dot
        // products below read the result off against the axes of the new angles.
        for (int i = 0; i < 3; i++)
            offset[i] = forward[i] * v->view_offset[0] + right[i] * v->view_offset[1] +
                        up[i] * v->view_offset[2];
        SV_Copy(t->angles, angles);
        angles[0] = -angles[0];
        Math_AnglesToAxes(angles, forward, right, up);
        v->origin[0] = SV_Dot(offset, forward) + t->origin[0];
        v->origin[1] = SV_Dot(offset, right) + t->origin[1];
        v->origin[2] = SV_Dot(offset, up) + t->origin[2];
    }
    for (int i = 0; i < 3; i++)
        v->angles[i] = t->angles[i] + v->view_angles[i];
    SV_LinkEntity(ent, 1);
}

void SV_WaterEntrySound(edict_t *ent) {
    entfields_t *v = &ent->v;
    int          contents = SV_WorldContents(v->origin);
    // On the first call the contents are only recorded, so an entity that starts out in water
    // makes no splash. Later the sound plays only when the surface is crossed.
    if (v->water_type == 0) {
        v->water_type = (float)contents;
        v->water_level = 1;
        return;
    }
    if (contents <= CONTENTS_WATER) {
        if (v->water_type == CONTENTS_EMPTY)
            SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        v->water_type = (float)contents;
        v->water_level = 1;
        return;
    }
    if (v->water_type != CONTENTS_EMPTY)
        SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
    v->water_type = CONTENTS_EMPTY;
    v->water_level = (float)contents;
}

// Shared by flying, tossed, bouncing and missile entities. One that rests on the ground still
// thinks but no longer moves until its ground flag is cleared, for example by a pusher.
void SV_Physics_Projectile(edict_t *ent) {
    if (!SV_DoThink(ent) || (SV_EntityFlags(ent) & FL_ONGROUND))
        return;
    entfields_t *v = &ent->v;
    SV_CheckVelocity(ent);
    if (v->movetype != MOVETYPE_FLY && v->movetype != MOVETYPE_FLYMISSILE)
        SV_ApplyGravity(ent);

    float frame = (float)host_frame_seconds;
    Vec3_MulAdd(v->angles, frame, v->angular_velocity, v->angles);
    vec3_t move;
    Vec3_Scale(v->velocity, frame, move);
    trace_t trace = SV_MoveEntityBy(ent, move);
    if (trace.fraction == 1 || !SV_InUse(ent))
        return;

    float bounce = v->movetype == MOVETYPE_BOUNCE ? SV_BOUNCE_FACTOR : 1;
    SV_SlideVelocity(v->velocity, trace.plane.normal, v->velocity, bounce);
    // A bouncer that hits a flat floor at 200 rises at 100 and goes on; at 100 it would rise at
    // 50, below the stop speed, and comes to rest. The other types stop at their first floor.
    if (trace.plane.normal[2] > SV_FLOOR_NORMAL_Z &&
        (v->velocity[2] < SV_BOUNCE_STOP_SPEED || v->movetype != MOVETYPE_BOUNCE)) {
        SV_StandOn(ent, trace.ent);
        SV_Copy(sv_zero, v->velocity);
        SV_Copy(sv_zero, v->angular_velocity);
    }
    SV_WaterEntrySound(ent);
}

void SV_Physics_Monster(edict_t *ent) {
    entfields_t *v = &ent->v;
    if (!(SV_EntityFlags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        // Read before the move, because the landing itself takes the falling speed away. With
        // sv_gravity 800 the fall must be faster than 80.
        int hit_sound = v->velocity[2] < -SV_LANDING_SPEED * sv_gravity.value;
        SV_ApplyGravity(ent);
        SV_CheckVelocity(ent);
        SV_FlyMove(ent, (float)host_frame_seconds, nullptr);
        SV_LinkEntity(ent, 1);
        if (!SV_InUse(ent))
            return;
        if (hit_sound && (SV_EntityFlags(ent) & FL_ONGROUND))
            SV_StartSound(ent, 0, "demon/dland2.wav", 255, 1);
    }
    // A monster with footing, or one that flies or swims, gets no motion here; its steps come from
    // its think function.
    if (!SV_DoThink(ent))
        return;
    SV_WaterEntrySound(ent);
}

// Fits SV_WalkerFrame into the table of movers, which takes functions without a result.
static void SV_Physics_Walker(edict_t *ent) {
    SV_WalkerFrame(ent);
}

void SV_Physics_client(edict_t *ent, int n) {
    // Client edicts are numbered from 1 and client slots from 0.
    if (!svstatic.clients[n - 1].active)
        return;
    entfields_t *v = &ent->v;
    pr_sysvars->time = (float)sv.time;
    pr_sysvars->self = ED_ValueOf(ent);
    PR_ExecuteProgram(pr_sysvars->PlayerPreThink, "PlayerPreThink");
    SV_CheckVelocity(ent);

    float type = v->movetype;
    if (type == MOVETYPE_TOSS || type == MOVETYPE_BOUNCE) {
        SV_Physics_Projectile(ent);
    } else if (type == MOVETYPE_NONE) {
        if (!SV_DoThink(ent))
            return;
    } else if (type == MOVETYPE_WALK) {
        if (!SV_WalkerFrame(ent))
            return;
    } else if (type == MOVETYPE_FLY) {
        if (!SV_DoThink(ent))
            return;
        SV_FlyMove(ent, (float)host_frame_seconds, nullptr);
    } else if (type == MOVETYPE_NOCLIP) {
        if (!SV_DoThink(ent))
            return;
        Vec3_MulAdd(v->origin, (float)host_frame_seconds, v->velocity, v->origin);
    } else {
        // Pushers, followers, steppers and missiles are no valid types for a client and end the
        // server.
        Sys_Error("SV_Physics_client: bad movetype %i", COM_FloatToInt(type));
    }

    SV_LinkEntity(ent, 1);
    // Thinks and touches during the move may have changed both the time and self.
    pr_sysvars->time = (float)sv.time;
    pr_sysvars->self = ED_ValueOf(ent);
    PR_ExecuteProgram(pr_sysvars->PlayerPostThink, "PlayerPostThink");
}

// Movement types of entities that are no clients, compared as floats.
static const sv_mover_t sv_movers[] = {
    {MOVETYPE_PUSH, SV_Physics_Push},         {MOVETYPE_NONE, SV_Physics_Static},
    {MOVETYPE_FOLLOW, SV_Physics_Follow},     {MOVETYPE_NOCLIP, SV_Physics_Ghost},
    {MOVETYPE_STEP, SV_Physics_Monster},      {MOVETYPE_WALK, SV_Physics_Walker},
    {MOVETYPE_FLY, SV_Physics_Projectile},    {MOVETYPE_TOSS, SV_Physics_Projectile},
    {MOVETYPE_FLYMISSILE, SV_Physics_Projectile}, {MOVETYPE_BOUNCE, SV_Physics_Projectile},
};

static void SV_RunMovetype(edict_t *ent) {
    for (const sv_mover_t &mover : sv_movers) {
        if (ent->v.movetype == mover.movetype) {
            mover.Run(ent);
            return;
        }
    }
    // The types are matched exactly, so an unknown or fractional value set by the game program is
    // fatal.
    Sys_Error("SV_Physics: bad movetype %i", COM_FloatToInt(ent->v.movetype));
}

//==== Toss prediction =========================================================================

// The flight runs on the entity's own fields, put back afterwards, and traces past the entity
// itself: the prediction must not hit the box it starts in.
trace_t SV_Trace_Toss(edict_t *ent, edict_t *ignore) {
    entfields_t *v = &ent->v;
    vec3_t       origin, velocity, angles;
    SV_Copy(v->origin, origin);
    SV_Copy(v->velocity, velocity);
    SV_Copy(v->angles, angles);
    double frame = host_frame_seconds;
    // SV_ApplyGravity reads the global frame length, so that is swapped for the length of a
    // prediction step. It must be put back on every way out, which is why the loop leaves only by
    // break and the error waits until after the restore.
    host_frame_seconds = SV_TOSS_STEP_SECONDS;

    trace_t trace = {};
    int     step = 0;
    for (; step < SV_TOSS_STEPS; step++) {
        SV_CheckVelocity(ent);
        SV_ApplyGravity(ent);
        Vec3_MulAdd(v->angles, (float)SV_TOSS_STEP_SECONDS, v->angular_velocity, v->angles);
        vec3_t end;
        Vec3_MulAdd(v->origin, (float)SV_TOSS_STEP_SECONDS, v->velocity, end);
        trace = SV_TraceMove(v->origin, v->mins, v->maxs, end, MOVE_NORMAL, ent);
        SV_Copy(trace.endpos, v->origin);
        // Meeting the ignored entity does not end the flight; the next step starts from the point
        // of contact.
        if (trace.ent && trace.ent != ignore)
            break;
    }

    host_frame_seconds = frame;
    SV_Copy(origin, v->origin);
    SV_Copy(velocity, v->velocity);
    SV_Copy(angles, v->angles);
    // A flight that only ever meets what it ignores, or nothing, comes from the game program.
    if (step == SV_TOSS_STEPS)
        PR_RunError("SV_Trace_Toss: excessive trace (%d)", SV_TOSS_STEPS);
    return trace;
}

//==== The frame ===============================================================================

void SV_Physics(void) {
    pr_sysvars->self = 0;
    pr_sysvars->other = 0;
    pr_sysvars->time = (float)sv.time;
    PR_ExecuteProgram(pr_sysvars->StartFrame, "StartFrame");

    // Entities spawned by this frame's functions are moved in it too.
    int in_use = 0;
    // num_edicts is read anew on each pass, which is what lets the loop reach entities added at
    // the end.
    for (int n = 0; n < sv.num_edicts; n++) {
        if (edict_free[n])
            continue;
        edict_t *ent = ED_EdictAt(n);
        if (++in_use % 100 == 0)
            S_KeepMixingThrottled();       // a long physics frame must not starve the mixer
        if (pr_sysvars->force_retouch != 0) {
            SV_LinkEntity(ent, 1);
            // Linking can run touch functions that remove this very entity.
            if (edict_free[n])
                continue;
        }
        // The slots after the world belong to clients, whether or not one is connected; the world
        // and all other entities go by the table.
        if (n >= 1 && n <= svstatic.maxclients)
            SV_Physics_client(ent, n);
        else
            SV_RunMovetype(ent);
    }
    // Counts down once per frame, so the game program can ask for a set number of frames of
    // retouching.
    if (pr_sysvars->force_retouch != 0)
        pr_sysvars->force_retouch -= 1;
    // Advanced last, so that everything in the frame above works from the same starting time.
    sv.time += host_frame_seconds;
}
