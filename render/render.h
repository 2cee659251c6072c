// render.h: the video description that the console and screen read, the client's entities,
// fragments, dynamic lights and light styles that the renderer draws from, and the renderer's
// and screen's entry points that other subsystems call. The window comes later.
#pragma once

#include "core/common.h"
#include "progs/progs.h"
#include "model/model.h"

#define MAX_STYLESTRING  64         // letters of a light style, terminator included

typedef struct {
    int   width, height;            // 0 without a window
    int   conwidth, conheight;      // console size asked for
    int   recalc;                   // view rectangle must be recomputed
    int   block_drawing;            // set while Sys_Error reports
    int   sbar_lines;
    byte *colormap;                 // 64 light rows of 256 colours; null without video
} viddef_t;

extern viddef_t vid;
extern int      scr_disabled_for_loading;   // screen updates suspended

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

//==== Entry points for other subsystems (stand-ins in r_pending.cpp) ==========================

void R_NewMap(void);                        // after a new level's world model is loaded
void R_TranslatePlayerSkin(int slot);       // slot 0 .. cl.maxclients - 1
void R_LinkEfrags(entity_t *entity);        // a static entity into the leaves it touches
// Reads the particle message's payload from net_message and starts the effect.
void R_ParticleMessage(void);
void R_LoadSkyBox(const char *name);

void SCR_BeginLoading(void);                // the loading plaque; screen updates suspended
void SCR_EndLoading(void);                  // screen updates resume
void SCR_SetCenterMessage(const char *text);
