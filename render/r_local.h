// r_local.h: what the 3-D renderer's files share: the frame state of the view being drawn
// (r_main.cpp), the start-up's texture numbers and variables (r_init.cpp), and the entry
// points the files of render/ call in one another. Included by no other folder.
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "model/model.h"
#include "render/gl_texture.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"

//==== Limits ==================================================================================

#define R_ZNEAR                4.0      // the projection's near and far planes
#define R_ZFAR                 16384.0
#define R_VIEWMODEL_DEPTH      0.3f     // the view model's share of the depth range, nearest
#define R_MIX_ENTITY_RHYTHM    100      // entities between two S_KeepMixingThrottled calls
#define R_MIX_NODE_RHYTHM      2000     // world nodes between two of them
#define R_TIMEREFRESH_VIEWS    128
#define R_TIMEREFRESH_VISEDICTS 256     // the world walk's list limit while timerefresh runs
#define R_PLAYER_TEXTURES      64       // one translated skin per player slot
#define R_SKYBOX_TEXTURES      6
#define R_PLAYER_SKIN_WIDTH    512      // caps of a translated skin's size
#define R_PLAYER_SKIN_HEIGHT   256

//==== Frame state (r_main.cpp) ================================================================
// Rewritten by every view; read by every drawing file.

extern int      r_frame_number;           // +1 per view; stamped into vis_frame fields
extern float    r_view_origin[3];         // the eye of this view
extern float    r_view_forward[3], r_view_right[3], r_view_up[3];
extern leaf_t  *r_view_leaf;              // world leaf of the eye; null: mark anew
extern leaf_t  *r_previous_view_leaf;     // last view's, so the marking may skip work
extern plane_t  r_frustum[4];             // left, right, bottom, top; type 5
extern float    r_depth_near, r_depth_far;        // the world's depth range this view
extern int      r_depth_trick_frame;      // counts the alternating ztrick halves
extern float    r_world_modelview[16];    // the modelview right after the view transform
extern entity_t r_world_entity;           // a cleared entity holding the world model
extern entity_t *r_current_entity;        // the entity being drawn; set by each pass
extern float    r_model_origin[3];        // the eye in the frame of the model being drawn
extern float    r_clear_color[4];         // from r_clearcolor through the palette

//==== Start-up state and variables (r_init.cpp) ===============================================

extern int r_player_texture_base;         // 64 numbers: slot n uses base + n
extern int r_sky_box_texture_base;        // 6 numbers, one per sky-box face
extern int r_sky_texture_index;           // the world's first "sky" texture; -1 none
extern int r_timerefresh_active;          // 1 while timerefresh draws its views

extern cvar_t r_norefresh, r_lightmap, r_fullbright, r_drawentities, r_drawviewmodel,
    r_shadows, r_mirroralpha, r_wateralpha, r_dynamic, r_novis, r_speeds, r_flatlightstyles,
    r_clearcolor, r_oldsky, r_skywz, gl_finish, gl_clear, gl_texsort, gl_cull,
    gl_smoothmodels, gl_affinemodels, gl_polyblend, gl_flashblend, gl_playermip, gl_nocolors,
    gl_keeptjunctions, gl_doubleeys, gl_alphablend, gl_oldspr;

//==== The 3-D view (r_main.cpp) ===============================================================

// One view of the client's world into viewdef's rectangle; fatal without a world model.
void R_RenderView(void);
// The steps of R_RenderView, exposed so that tests can run one at a time.
void R_DrawScene(void);
void R_PrepareFrame(void);
void R_SetupFrustum(void);
void R_SetupGLView(void);
void R_ClearBuffers(void);
void R_DrawOpaqueEntities(void);
void R_DrawTranslucentEntities(void);
void R_DrawSpriteEntities(void);
void R_DrawViewModel(void);
void R_DrawViewBlend(void);
void GL_SetPerspective(double fovy, double aspect, double z_near, double z_far);

// One entry of the translucent pass: the squared distance from the eye and the entity.
typedef struct {
    float     distance;
    entity_t *entity;
} r_sort_entry_t;
// Sorts count entries farthest first; entries whose distances truncate to the same integer
// difference of 0 keep their list order.
void R_SortTranslucentEntities(r_sort_entry_t *entries, int count);
// Truncated difference second minus first: negative when a is farther (drawn first).
int  R_CompareEntityDistance(const r_sort_entry_t *a, const r_sort_entry_t *b);

// Forgets the frame state and the last seen variable values (tests, before a fresh map).
void R_ResetViewState(void);

//==== Start-up and per-map set-up (r_init.cpp) ================================================

// render.h declares R_InitRenderer, R_NewMap and R_TranslatePlayerSkin; model.h declares
// R_BuildNoTexture, which the map loader needs.
void R_TimeRefresh_f(void);                 // "timerefresh"

// The world surfaces' entry points (R_MarkVisibleLeaves, R_DrawWorldModel, ...) are in
// render/r_surf.h.

//==== Light styles, dynamic lights, fragments (r_light.cpp) ===================================

extern int   r_light_style_values[256];     // 256 is normal brightness
extern int   r_dlight_frame_number;         // the stamp of the surfaces' dlight_frame
extern float r_light_spot[3];               // where the last R_LightLevelAtPoint trace hit
void R_AnimateLightStyles(void);
void R_DrawLightFlashes(void);
// Marks bit in the dlight_bits of the surfaces under node that the light reaches.
void R_MarkLightSurfaces(const dynlight_t *light, int bit, node_t *node);
// The world's light below point (0..255 or so); 255 with r_fullbright or no light data.
int  R_LightLevelAtPoint(const vec3_t point);
// Adds the entities of a leaf's fragment list to cl_visedicts (the world walk).
void R_StoreEfrags(efrag_t **list_head);

//==== Alias models and sprites (r_alias.cpp, r_sprite.cpp; more in r_alias.h) ================

// cull 1 tests the frustum first; the view model passes 0.
void R_DrawAliasModel(entity_t *entity, int cull);
void R_DrawSpriteEntity(entity_t *entity);
void R_DrawEntityGlow(entity_t *entity);      // the halo of an entity with glow_mark
// 1 when the box lies wholly behind one of the four frustum planes, else 0.
int  R_BoxOutsideFrustum(const vec3_t mins, const vec3_t maxs);
// Moves the modelview to the entity: its origin, yaw about z; unless yaw_only, then -pitch
// about y and roll about x.
void R_ApplyEntityTransform(const entity_t *entity, int yaw_only);

//==== Particles (r_part.cpp; more in r_part.h) ================================================

// The pool ("-particles", 512 .. 10000000, else 2048) on the hunk, the textures (needs GL) and
// r_particles; once from R_InitRenderer.
void R_InitParticles(void);
void R_ClearParticles(void);                // all free; from R_NewMap
void R_DrawParticles(void);                 // draws and moves them; once per view
void R_ReadPointFile_f(void);               // "pointfile"

//==== Later parts' stand-ins (r_pending.cpp) ==================================================

void R_LoadSky_f(void);                     // "loadsky" and "sky": water, sky, sky boxes
void R_ParseWorldspawnSkyFog(void);
void Fog_Begin(void);                       // game extras: fog
void Fog_End(void);
