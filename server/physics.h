// physics.h: entity physics (sv_phys.cpp: the movement types, thinking, touching, pushers,
// walking with steps, the toss prediction) and monster stepping (sv_move.cpp). SV_Physics, the
// frame's entry point, is declared in server.h with the rest of the server frame.
#pragma once

#include "server/world.h"

//==== Limits ==================================================================================

#define SV_STEP_HEIGHT      18          // walkers climb and step down this far
#define SV_FLOOR_NORMAL_Z   0.7f        // a plane whose normal z is above this is a floor

//==== Small helpers ===========================================================================
// The game program keeps flags and movement types in float fields.

static inline int SV_EntityFlags(const edict_t *ent) {
    return COM_FloatToInt(ent->v.flags);
}

static inline void SV_AddFlags(edict_t *ent, int bits) {
    ent->v.flags = (float)(SV_EntityFlags(ent) | bits);
}

static inline void SV_ClearFlags(edict_t *ent, int bits) {
    ent->v.flags = (float)(SV_EntityFlags(ent) & ~bits);
}

// Touch, think and blocked functions may free any entity; callers look again after them.
static inline int SV_InUse(const edict_t *ent) {
    return !edict_free[ED_NumberOf(ent)];
}

// The edict an entity field holds, through the guarded lookup under the caller's name.
static inline edict_t *SV_EdictOfValue(const char *name, int value) {
    return (edict_t *)pr_EdictOffset(name, value, 0);
}

// Contents of the world's first hull at p, walked from its node 0.
static inline int SV_WorldContents(const vec3_t p) {
    return SV_HullPointContents(&sv.worldmodel->hulls[0], 0, p);
}

//==== Entity physics (sv_phys.cpp) ============================================================

// Repairs velocity and origin components that are not finite numbers (reported, never fatal)
// and clamps the velocity to sv_maxvelocity.
void    SV_CheckVelocity(edict_t *ent);
// Runs the think function when next_think falls within this frame; 0 when it freed the entity.
int     SV_DoThink(edict_t *ent);
// Both touch functions of a collision; self and other are kept for the caller.
void    SV_TouchPair(edict_t *e1, edict_t *e2);
// out = in without its part into the plane, times overbounce; out may be in. Returns 1 for a
// floor (normal z above 0), 2 for a wall or step (normal z exactly 0).
int     SV_SlideVelocity(const vec3_t in, const vec3_t normal, vec3_t out, float overbounce);
// Moves along the velocity for time seconds, sliding along what it hits (4 bumps, 5 planes).
// Returns the blocked bits: 1 floor, 2 wall or step, 3 or 7 trapped; steptrace (may be null)
// gets the last wall hit. Does not relink.
int     SV_FlyMove(edict_t *ent, float time, trace_t *steptrace);
void    SV_ApplyGravity(edict_t *ent);
// Moves the entity by push, relinks it with trigger touching and runs both touch functions of
// what it hit.
trace_t SV_MoveEntityBy(edict_t *ent, const vec3_t push);
// Pushes ent by move out of the pusher's way; 1 when ent is stuck afterwards.
int     SV_CarryEntity(edict_t *pusher, edict_t *ent, const vec3_t move);
void    SV_PusherMove(edict_t *pusher, float movetime);
void    SV_Physics_Push(edict_t *ent);
void    SV_FreeStuckEntity(edict_t *ent);
// Sets water_level (0 to 3) and water_type; returns whether the level is 2 or more.
int     SV_UpdateWaterLevel(edict_t *ent);
void    SV_WallDrag(edict_t *ent, const trace_t *trace);
int     SV_Unstick(edict_t *ent, const vec3_t old_velocity);
void    SV_GroundMove(edict_t *ent);
// Client edict number n (1 to maxclients), between PlayerPreThink and PlayerPostThink.
void    SV_Physics_client(edict_t *ent, int n);
void    SV_Physics_Static(edict_t *ent);
void    SV_Physics_Follow(edict_t *ent);
void    SV_Physics_Ghost(edict_t *ent);
void    SV_WaterEntrySound(edict_t *ent);
void    SV_Physics_Projectile(edict_t *ent);
void    SV_Physics_Monster(edict_t *ent);
// Where ent, tossed with its velocity, first hits something other than ignore, in steps of
// 0.05 s; ent itself is left as it was. No hit within 200 steps is a program error.
trace_t SV_Trace_Toss(edict_t *ent, edict_t *ignore);

//==== Monster stepping (sv_move.cpp) ==========================================================

// One step by move: flyers and swimmers seek their enemy's height, walkers climb and step
// down up to 18 units and keep off ledges. 1 when the step was taken; relink 1 links the
// entity with trigger touching after it.
int  SV_movestep(edict_t *ent, const vec3_t move, int relink);
// 1 when the entity's box stands on ground: no corner hangs more than 18 units over a drop.
int  SV_HasGroundUnder(edict_t *ent);
// Turns self (ent must be self) toward yaw and steps dist along it; 1 when the step was
// taken. The entity is relinked with trigger touching either way.
int  SV_TryStepYaw(edict_t *ent, float yaw, float dist);
void SV_MarkPartialGround(edict_t *ent);
// A new heading toward goal when the old one is blocked; actor must be self.
void SV_PickChaseDirection(edict_t *actor, edict_t *goal, float dist);
// 1 when the boxes of ent and goal, ent's widened by dist, overlap on every axis.
int  SV_GoalInReach(const edict_t *ent, const edict_t *goal, float dist);
