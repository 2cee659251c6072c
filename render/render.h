// render.h: the video description that the console and screen read, the client's entities,
// fragments, dynamic lights and light styles that the renderer draws from, and the renderer's
// and screen's entry points that other subsystems call. The window comes later.
#pragma once

#include "core/common.h"
#include "progs/progs.h"
#include "model/model.h"
#include "render/screen.h"

#define MAX_STYLESTRING  64         // letters of a light style, terminator included

typedef struct {
    int   width, height;            // 0 without a window
    int   conwidth, conheight;      // console size asked for
    int   recalc;                   // view rectangle must be recomputed
    int   block_drawing;            // set while Sys_Error reports
    int   sbar_lines;               // status-bar lines: 0, 24 or 48, set by the screen update
    int   numpages;                 // buffers the frames cycle through: 2, 3 when triple
    byte *colormap;                 // 64 light rows of 256 colours; null without video
} viddef_t;

extern viddef_t vid;

//==== Client entities and what the renderer draws from them ===================================
// The client owns the pools (client/client.h) and writes these records; the renderer reads
// them and keeps its own interpolation and visibility fields in them.

struct entity_s;

typedef struct efrag_s {            // one leaf an entity's box touches
    leaf_t          *leaf;
    struct efrag_s  *next_in_leaf;
    struct entity_s *entity;
    struct efrag_s  *next_of_entity;   // also the link of the client's free list
} efrag_t;

typedef struct entity_s {
    int         no_lerp_next;       // take the newest position without interpolation
    baseline_t  baseline;
    double      message_time;       // server time of the message that last updated it
    float       received_origins[2][3];    // newest first
    float       origin[3];
    float       received_angles[2][3];     // newest first
    float       angles[3];
    model_t    *model;              // null: not drawn
    efrag_t    *efrag;              // head of its fragment chain
    int         frame;
    float       anim_offset;        // 0..1: the random start of a rand-synced animation
    byte       *colormap;           // 64 x 256
    int         effects;
    int         skin_number;

    // The renderer's: visibility and interpolation state. A start time of 0 means no
    // interpolation has started.
    int         vis_frame;
    node_t     *top_node;           // where the box first straddles the world tree
    int         lerp_pose1, lerp_pose2;
    float       lerp_frame_start;
    float       lerp_frame_interval;
    float       lerp_move_start;
    float       lerp_origin1[3], lerp_origin2[3];
    float       lerp_turn_start;
    float       lerp_angles1[3], lerp_angles2[3];

    float       alpha;              // 1 opaque; 0 counts as 1
    float       fullbright;
    float       trail_time;         // client time of the next trail piece
    int         drawn_fullbright;
    int         glow_mark;
} entity_t;

typedef struct {
    float origin[3];
    float radius;
    float die;                      // client time after which the light is dead
    float decay;                    // radius per second
    float minlight;
    int   key;                      // the owner: an entity number, or 0
    float color[3];
} dynlight_t;

typedef struct {
    int  length;                    // letters in map, at most MAX_STYLESTRING - 1
    char map[MAX_STYLESTRING];
} lightstyle_t;

// The entities to draw this frame: rebuilt every frame by the client's relinking and its
// temporary entities, extended by the world walk with static entities, read by the renderer.
#define MAX_VISEDICTS 8192
extern entity_t *cl_visedicts[MAX_VISEDICTS];
extern int       cl_visedict_count;

// The full-screen tint, red, green, blue and alpha in 0..1: mixed by the view code, drawn over
// the 3-D view by the renderer.
extern float v_blendcolor[4];

//==== The renderer's start-up, per-map set-up and view (r_init.cpp, r_main.cpp) ===============

// Once at start-up after the window and the texture manager: commands, variables, particles
// and the texture numbers of the player skins and the sky box. Not on a dedicated server.
void R_InitRenderer(void);
void R_NewMap(void);                        // after a new level's world model is loaded
void R_TranslatePlayerSkin(int slot);       // slot 0 .. cl.maxclients - 1
void R_FlushCaches(void);                   // at each level-memory clearing; nothing to do
// Applies changed display and music settings (full brightness, clear colour, gamma, module
// volume): before every frame, and at once when the game program sets a variable.
void R_CheckVariableChanges(void);
// One 3-D view of the client's world from viewdef and cl_visedicts; fatal without a world.
void R_RenderView(void);
// Interlaced stereo: the views that follow draw only the even window rows, counted from the
// bottom (eye 1), or only the odd ones (eye 2, which keeps the colour the first eye drew);
// eye 0 draws every row again.
void R_SetStereoEye(int eye);
// Per view, right before R_RenderView: marks the surfaces the dynamic lights touch.
void R_MarkDynamicLights(void);

//==== Entry points for other subsystems (stand-ins in r_pending.cpp) ==========================

void R_LinkEfrags(entity_t *entity);        // a static entity into the leaves it touches
void R_UnlinkEfrags(entity_t *entity);      // gives its fragments back to cl's free list
// The particle effects (r_part.cpp) that the entity relinking starts: a ring of 162 particles
// around the entity for one frame, and a trail of type 0..7 from start to end (other types
// make none). Every effect stops quietly when the pool is full.
void R_EntityNormalsRing(entity_t *entity);
void R_TrailParticles(const vec3_t start, const vec3_t end, int type);
// Reads the particle message's payload from net_message and starts the effect.
void R_ParticleMessage(void);
// The particle effects of the temporary entities.
void R_PointEffect(const vec3_t origin, const vec3_t direction, int colour, int count);
void R_ExplosionParticles(const vec3_t origin, int smoke);
void R_ColorRangeExplosion(const vec3_t origin, int first_colour, int colour_count);
void R_TwoKindExplosion(const vec3_t origin);
void R_SparkShower(const vec3_t origin, const vec3_t direction, int count, int puff);
void R_GridSplash(const vec3_t origin);
void R_BoxBurst(const vec3_t origin);
void R_ColoredExplosion(const vec3_t origin, int colour);
void R_LoadSkyBox(const char *name);

// The 3-D view's counters, cleared per view: world and brush polygons, alias-model triangles
// (printed by r_speeds), and the cache-thrash flag behind the screen's memory icon.
extern int r_world_polygon_count;
extern int r_entity_polygon_count;
extern int r_cache_thrash;
