// cl_ents.cpp: once per frame, places the entities between their last two received positions,
// turns their effects and model flags into dynamic lights and trails, and lists what the
// renderer draws (cl_visedicts); also the 32 dynamic lights' allocation and decay.
#include <string.h>

#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"

//==== Limits and local types ==================================================================

#define CL_LERP_MAX_GAP      0.1    // longer gaps are interpolated over their last tenth only
#define CL_LERP_SLACK        0.01   // overshoots within this are clamped without moving time
#define CL_TELEPORT_DISTANCE 100    // a jump farther than this on an axis is not interpolated
#define CL_SPIN_RATE         100    // degrees per second of rotating models
#define CL_SMOKE_INTERVAL    0.14f  // between two pieces of the special smoke trail

// Entity effect bits.
#define EF_PARTICLE_RING 0x01
#define EF_MUZZLE_FLASH  0x02
#define EF_BRIGHT_LIGHT  0x04
#define EF_DIM_LIGHT     0x08
#define EF_NOT_DRAWN     0x10
#define EF_BLUE          0x40
#define EF_RED           0x80

// Alias model flags.
#define MF_ROCKET  0x01
#define MF_GRENADE 0x02
#define MF_GIB     0x04
#define MF_ROTATE  0x08
#define MF_TRACER  0x10
#define MF_ZOMGIB  0x20
#define MF_TRACER2 0x40
#define MF_TRACER3 0x80

// The model trails in the order they are tried; the first flag the model has wins.
static const struct {
    int flag;
    int trail;
} cl_model_trails[] = {
    {MF_GIB, 2}, {MF_ZOMGIB, 4}, {MF_TRACER, 3}, {MF_TRACER2, 5},
    {MF_ROCKET, 0}, {MF_GRENADE, 1}, {MF_TRACER3, 6},
};

// A light an effect makes: where it sits above the origin, its radius, whether up to 31 random
// units are added to it, how long it lives, its colour.
typedef struct {
    float height;
    float radius;
    int   jitter;
    float lifetime;
    float color[3];
} cl_effect_light_t;

static const cl_effect_light_t cl_muzzle_light = {16, 200, 1, 0.1f, {0.3f, 0.2f, 0.1f}};
static const cl_effect_light_t cl_bright_light = {16, 400, 1, 0.001f, {0.1f, 0.1f, 0.1f}};
static const cl_effect_light_t cl_dim_light    = {0, 200, 1, 0.001f, {0.1f, 0.1f, 0.1f}};
static const cl_effect_light_t cl_purple_light = {0, 200, 1, 0.001f, {0.7f, 0.07f, 0.7f}};
static const cl_effect_light_t cl_red_light    = {0, 200, 1, 0.001f, {0.8f, 0.05f, 0.05f}};
static const cl_effect_light_t cl_blue_light   = {0, 200, 1, 0.001f, {0.05f, 0.05f, 0.8f}};
static const cl_effect_light_t cl_rocket_light = {0, 200, 0, 0.01f, {0.4f, 0.2f, 0.1f}};

//==== State ===================================================================================

entity_t *cl_visedicts[MAX_VISEDICTS];
int       cl_visedict_count;

static float cl_visedicts_warn_stamp;

//==== Helpers =================================================================================

// The difference of two angles brought into -180..180, so a turn takes the short way round.
static float CL_AngleDelta(float newer, float older) {
    float d = newer - older;
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

static dynlight_t *CL_EffectLight(int key, const float origin[3], const cl_effect_light_t *kind) {
    dynlight_t *dl = CL_AllocDynamicLight(key);
    dl->origin[0]  = origin[0];
    dl->origin[1]  = origin[1];
    dl->origin[2]  = origin[2] + kind->height;
    dl->radius     = kind->radius + (kind->jitter ? COM_Random() & 31 : 0);
    dl->die        = (float)(cl.time + kind->lifetime);
    dl->color[0]   = kind->color[0];
    dl->color[1]   = kind->color[1];
    dl->color[2]   = kind->color[2];
    return dl;
}

static void CL_EntityEffects(int number, entity_t *ent) {
    int effects = ent->effects;
    if (effects & EF_PARTICLE_RING)
        R_EntityNormalsRing(ent);
    if (effects & EF_MUZZLE_FLASH) {
        dynlight_t *dl = CL_EffectLight(number, ent->origin, &cl_muzzle_light);
        vec3_t      forward;
        Math_AnglesToAxes(ent->angles, forward, nullptr, nullptr);
        Vec3_MulAdd(dl->origin, 18, forward, dl->origin);
        dl->minlight = 32;
    }
    if (effects & EF_BRIGHT_LIGHT)
        CL_EffectLight(number, ent->origin, &cl_bright_light);
    if (effects & EF_DIM_LIGHT)
        CL_EffectLight(number, ent->origin, &cl_dim_light);
    int colours = effects & (EF_RED | EF_BLUE);
    if (colours == (EF_RED | EF_BLUE))
        CL_EffectLight(number, ent->origin, &cl_purple_light);
    else if (colours == EF_RED)
        CL_EffectLight(number, ent->origin, &cl_red_light);
    else if (colours == EF_BLUE)
        CL_EffectLight(number, ent->origin, &cl_blue_light);
}

static void CL_ModelTrail(int number, entity_t *ent, const vec3_t old_origin) {
    int flags = ent->model->flags;
    for (const auto &t : cl_model_trails) {
        if (!(flags & t.flag))
            continue;
        if (t.flag == MF_GRENADE && ent->alpha == -1) {
            // The special smoke: a piece now and then instead of a continuous trail.
            if (cl.time >= ent->trail_time) {
                R_TrailParticles(old_origin, ent->origin, 7);
                ent->trail_time = (float)(cl.time + CL_SMOKE_INTERVAL);
            }
            return;
        }
        R_TrailParticles(old_origin, ent->origin, t.trail);
        if (t.flag == MF_ROCKET)
            CL_EffectLight(number, ent->origin, &cl_rocket_light);
        return;
    }
}

static void CL_ListForDrawing(entity_t *ent) {
    if (cl_visedict_count >= MAX_VISEDICTS) {
        if (COM_Throttle(&cl_visedicts_warn_stamp, 2))
            Con_DPrintf("CL_RelinkEntities: too many visedicts (max = %d)\n", MAX_VISEDICTS);
        return;
    }
    cl_visedicts[cl_visedict_count++] = ent;
}

//==== Entry points ============================================================================

float CL_LerpFraction(void) {
    float f = (float)(cl.message_times[0] - cl.message_times[1]);
    if (f == 0 || cl_nolerp.value || clstatic.timedemo || sv.active) {
        cl.time = cl.message_times[0];
        return 1;
    }
    if (f > CL_LERP_MAX_GAP) {
        cl.message_times[1] = cl.message_times[0] - CL_LERP_MAX_GAP;
        f                   = (float)CL_LERP_MAX_GAP;
    }
    float frac = (float)((cl.time - cl.message_times[1]) / f);
    if (frac < 0) {
        if (frac < -CL_LERP_SLACK)
            cl.time = cl.message_times[1];
        return 0;
    }
    if (frac > 1) {
        if (frac > 1 + CL_LERP_SLACK)
            cl.time = cl.message_times[0];
        return 1;
    }
    return frac;
}

// One entity of the newest message: its place, turn, effects and trail for this frame.
static void CL_RelinkEntity(int number, entity_t *ent, float frac, float spin) {
    vec3_t old_origin = {ent->origin[0], ent->origin[1], ent->origin[2]};
    if (ent->no_lerp_next) {
        for (int j = 0; j < 3; j++) {
            ent->origin[j] = ent->received_origins[0][j];
            ent->angles[j] = ent->received_angles[0][j];
        }
    } else {
        float  factor = frac;
        vec3_t delta;
        for (int j = 0; j < 3; j++) {
            delta[j] = ent->received_origins[0][j] - ent->received_origins[1][j];
            if (delta[j] > CL_TELEPORT_DISTANCE || delta[j] < -CL_TELEPORT_DISTANCE)
                factor = 1;
        }
        if (factor == 1) {
            ent->lerp_move_start = 0;
            ent->lerp_turn_start = 0;
        }
        for (int j = 0; j < 3; j++) {
            ent->origin[j] = ent->received_origins[1][j] + factor * delta[j];
            float d = CL_AngleDelta(ent->received_angles[0][j], ent->received_angles[1][j]);
            ent->angles[j] = ent->received_angles[1][j] + factor * d;
        }
    }
    if (ent->model->flags & MF_ROTATE)
        ent->angles[1] = spin;
    CL_EntityEffects(number, ent);
    CL_ModelTrail(number, ent, old_origin);
    ent->no_lerp_next = 0;
}

void CL_RelinkEntities(void) {
    float frac        = CL_LerpFraction();
    cl_visedict_count = 0;

    for (int j = 0; j < 3; j++)
        cl.velocity[j] = cl.received_velocity[1][j] +
                         frac * (cl.received_velocity[0][j] - cl.received_velocity[1][j]);
    if (clstatic.demo_playing) {
        for (int j = 0; j < 3; j++) {
            float d = CL_AngleDelta(cl.received_viewangles[0][j], cl.received_viewangles[1][j]);
            cl.viewangles[j] = cl.received_viewangles[1][j] + frac * d;
        }
    }
    float spin = Math_WrapAngle16((float)(CL_SPIN_RATE * cl.time));

    // Entity numbers were checked by the parser; the bound keeps the table safe regardless.
    // Frames and skins index nothing here: the drawing replaces bad ones by 0.
    int count = cl.entity_count < MAX_EDICTS ? cl.entity_count : MAX_EDICTS;
    for (int i = 1; i < count; i++) {
        entity_t *ent = &cl_entities[i];
        if (!ent->model) {
            if (ent->no_lerp_next)
                R_UnlinkEfrags(ent);
            continue;
        }
        if (ent->message_time != cl.message_times[0]) {
            // Not in the newest message: hidden until the server mentions it again.
            ent->model            = nullptr;
            ent->lerp_move_start  = 0;
            ent->lerp_turn_start  = 0;
            ent->lerp_frame_start = 0;
            continue;
        }
        CL_RelinkEntity(i, ent, frac, spin);
        if (i == cl.view_entity && !chase_active.value)
            continue;
        if (ent->effects & EF_NOT_DRAWN)
            continue;
        CL_ListForDrawing(ent);
    }
}

dynlight_t *CL_AllocDynamicLight(int key) {
    dynlight_t *dl = nullptr;
    if (key) {
        for (int i = 0; i < MAX_DLIGHTS && !dl; i++) {
            if (cl_dynlights[i].key == key)
                dl = &cl_dynlights[i];
        }
    }
    for (int i = 0; i < MAX_DLIGHTS && !dl; i++) {
        if (cl_dynlights[i].die < cl.time)
            dl = &cl_dynlights[i];
    }
    if (!dl)
        dl = &cl_dynlights[0];
    memset(dl, 0, sizeof(*dl));
    dl->color[0] = dl->color[1] = dl->color[2] = 1;
    dl->key = key;
    return dl;
}

void CL_DecayDynamicLights(void) {
    float elapsed = (float)(cl.time - cl.previous_time);
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        dynlight_t *dl = &cl_dynlights[i];
        if (dl->die < cl.time || dl->radius == 0)
            continue;
        dl->radius -= elapsed * dl->decay;
        if (dl->radius < 0)
            dl->radius = 0;
    }
}
