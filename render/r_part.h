// r_part.h: the particle pool's record, state and steps, shared by the files of render/ and
// open to tests. The effect entry points that the client calls are in render.h; start-up,
// per-map clearing and drawing in r_local.h.
#pragma once

#include "model/mod_normals.h"
#include "render/r_local.h"

//==== Limits and types ========================================================================

#define R_PARTICLES_DEFAULT   2048
#define R_PARTICLES_MIN       512
#define R_PARTICLES_MAX       10000000
#define R_MIX_PARTICLE_RHYTHM 8192      // particles between two S_KeepMixingThrottled calls
#define R_PARTICLE_TEXTURES   5
#define R_PARTICLE_TEXTURE_SIZE 64

// How a particle moves and fades each frame; the numbers are part of the effects' rules.
typedef enum {
    PART_STILL = 0,                     // keeps its velocity
    PART_FALL = 1,                      // full gravity
    PART_SINK = 2,                      // a twentieth of gravity
    PART_FIRE = 3,                      // the fire ramp, rising slowly
    PART_BURST_FAST = 4,                // the first explosion ramp, speeding up
    PART_BURST_SLOW = 5,                // the second explosion ramp, slowing down
    PART_BLOB_SPREAD = 6,               // speeding up, sinking slowly
    PART_BLOB_FLAT = 7,                 // braking sideways, sinking slowly
    PART_SPARK = 8,                     // the fire ramp while shrinking, falling
    PART_SMOKE_RISE = 9,                // growing and fading, rising slowly
    PART_JITTER = 10,                   // a new sideways drift every 0.4 s
    PART_PUFF_FAST = 11,                // shrinking and fading fast
    PART_PUFF = 12,                     // shrinking and fading
    PART_BOX_FADE = 13,                 // fading over a second
    PART_TRAIL_FADE = 14,               // fading over half a second
    PART_FLASH_FADE = 15,               // fading over a second, falling
    PART_FALL_FADE = 16,                // fading over half a second, falling
    PART_BUBBLE = 17,                   // rising and wobbling, fading slowly
    PART_TYPES
} particle_type_t;

typedef struct particle_s {
    float              org[3];
    float              color;           // palette index
    struct particle_s *next;
    float              vel[3];          // units per second
    float              ramp;            // position on a colour ramp
    float              die;             // client time of death; -1 dies at the next frame
    int                type;            // particle_type_t
    float              size;
    int                texture;         // one of the particle textures' numbers
    float              alpha;           // 0..255
    float              jitter_time;     // client time of the next random turn (10 and 17)
} particle_t;

//==== State (r_part.cpp) ======================================================================

extern particle_t *r_particle_array;    // the pool, one hunk block "particles"
extern int         r_num_particles;
extern particle_t *r_free_particles, *r_active_particles;   // a new particle heads the active

extern int r_particle_dot_texture, r_particle_smoke_texture, r_particle_glow_texture,
    r_particle_sphere_texture, r_particle_smoke_sprite_texture;

extern const int r_explosion_ramp1[8], r_explosion_ramp2[8], r_fire_ramp[6];
extern float     r_particle_spin_rates[R_VERTEX_NORMALS][3];

extern cvar_t r_particles;

//==== Steps ===================================================================================

// The five textures, numbers taken from gl_next_texnum in the order above; needs a GL context.
void        R_InitParticleTextures(void);
// Moves the head of the free list to the head of the active list, cleared (alpha 255); null
// when the pool is empty, which ends the effect that asked.
particle_t *R_AllocParticle(void);
// One frame of a particle's rule for ft seconds under gravity g (ft x sv_gravity); a particle
// whose rule ends it gets die -1.
void        R_MoveParticle(particle_t *p, float ft, float g);
