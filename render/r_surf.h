// r_surf.h: the world surfaces' share of the renderer: surface polygons, the light-map blocks
// and their state, the texture chains, and the entry points of r_surf.cpp (world walk, chains,
// light maps, brush entities), r_warp.cpp (sky splitting, subdivision, sky and water polys) and
// r_sky.cpp (the sky box).
// Included by render/ files only.
#pragma once

#include "core/common.h"
#include "model/model.h"
#include "render/render.h"

//==== Limits and types ========================================================================

#define MAX_LIGHTMAPS          1024
#define LIGHTMAP_SIZE          128      // texels on each side of a block
#define LIGHTMAP_BYTES         3        // GL_RGB
#define LIGHTMAP_STRIDE        (LIGHTMAP_SIZE * LIGHTMAP_BYTES)
#define LIGHTMAP_BLOCK_BYTES   (LIGHTMAP_SIZE * LIGHTMAP_SIZE * LIGHTMAP_BYTES)
#define MAX_BLOCK_LIGHT        20736    // accumulators: 3 a texel, so 6912 texels a surface
#define NORMAL_MAX_LIGHTMAPS   64
#define MAX_CHAIN_LINKS        100000   // longer chains can only be loops
#define VERTEX_FLOATS          7        // x, y, z, texture s, t, lightmap s, t

typedef struct glpolygon_s {
    struct glpolygon_s *next;           // the surface's next polygon
    struct glpolygon_s *chain;          // link in a light-map block's chain
    int                 numverts;
    int                 flags;          // the surface's SURF_* flags
    float               verts[][VERTEX_FLOATS];
} glpolygon_t;

typedef struct {
    byte left, top, width, height;      // empty: 128, 128, 0, 0
} lightmap_rect_t;

//==== State (r_surf.cpp) ======================================================================
// Light-map blocks live for one map; the chains for one frame.

extern int             r_lightmap_texture_base;   // 0 until the first map build takes 1024
extern int             r_lightmap_columns[MAX_LIGHTMAPS][LIGHTMAP_SIZE];
extern int             r_lightmap_last_block;
extern int             r_lightmap_count;
extern byte           *r_lightmap_texels;         // r_lightmap_count blocks, block after block
extern byte            r_lightmap_dirty[MAX_LIGHTMAPS];
extern lightmap_rect_t r_lightmap_dirty_rect[MAX_LIGHTMAPS];
extern glpolygon_t    *r_lightmap_chains[MAX_LIGHTMAPS];
extern int             r_block_light[MAX_BLOCK_LIGHT];
extern surface_t      *r_sky_chain;
extern surface_t      *r_water_chain;
extern int             r_vis_frame_number;
extern int             r_skip_lightmap;
extern float           r_entity_alpha;
extern int             r_sky_box_first;

//==== Entry points (r_surf.cpp) ===============================================================

// Stamps the leaves (and their parents) that the view leaf's visibility row shows.
void R_MarkVisibleLeaves(void);
// Walks the world from r_view_origin, draws its surfaces and blends their light maps.
void R_DrawWorldModel(void);
// A brush-model entity (doors, platforms, inline or loaded models).
void R_DrawBrushEntity(entity_t *entity);
// The translucent water, after the view model; with opaque water the chains drew it.
void R_DrawWaterChains(void);
// Per map (R_NewMap): places, builds and uploads every light map and builds the polygons.
void GL_BuildLightmaps(void);
// Rebuilds every light map in place (r_fullbright changed) and uploads them again.
void GL_RebuildLightmaps(void);
void R_LightmapCount_f(void);           // "lightmaps"
// Unit 1 on or off; each does nothing when unit 1 is already in that state.
void GL_MultitextureOn(void);
void GL_MultitextureOff(void);
// The frame of an animated texture for r_current_entity and the client clock; a broken or
// endless cycle is fatal.
texture_t *R_TextureAnimation(texture_t *texture);
// Empties every texture chain and the sky and water chains (R_NewMap).
void R_ClearTextureChains(void);

// The light-map workers, exposed for the tests.
// Finds room for a w x h light map: the block index, or fatal when all blocks are full.
int  AllocBlock(int w, int h, int *out_s, int *out_t);
// Builds the surface's light map, inverted (0 full light), into dest rows of stride bytes.
void R_BuildLightMap(surface_t *surface, byte *dest, int stride);
// Adds the surface's marked dynamic lights into r_block_light.
void R_AddLightsToBlock(surface_t *surface);
// The polygon of an ordinary surface with texture and light-map coordinates, on the hunk.
void R_BuildSurfacePolygon(model_t *model, surface_t *surface);
// Uploads every block in use, whole.
void GL_UploadAllLightmaps(void);
// Counts the surface, links its polygon into its block's chain and rebuilds its light map
// (marking the block's rows to send) when a style value or a dynamic light changed.
void R_UpdateSurfaceLightmap(surface_t *surface);
// Sends the block's changed rows to its texture, which the caller has bound.
void R_UploadLightmapRect(int block);
// The polygon emitters: texture or light-map coordinates.
void GL_DrawPoly(const glpolygon_t *poly);
void GL_DrawPolyFan(const glpolygon_t *poly);
void GL_DrawPolyLightmapFan(const glpolygon_t *poly);

//==== Water and sky (r_warp.cpp) ==============================================================

extern int   r_solid_sky_texture, r_alpha_sky_texture;   // 0 until the first sky
extern float r_sky_scroll;

// The map loader's table entries: splits a sky texture into its layers; cuts a sky or liquid
// surface into polygons on the hunk (limits broken are fatal).
void R_InitSky(texture_t *texture);
void GL_SubdivideSurface(model_t *model, surface_t *surface);
// The sky layers of one surface (separate passes), the polygons of one layer at r_sky_scroll,
// a whole sky chain (layers, or the sky box's bounds with r_oldsky 0, r_sky.cpp), warped
// water.
void R_DrawSkyLayers(surface_t *surface);
// Both layers over one surface or a whole chain, scrolled by the given clock.
void R_DrawSkyLayerChain(surface_t *first, int whole_chain, double seconds);
void R_DrawSkyLayerPolys(surface_t *surface);
void R_DrawSkySurfaces(surface_t *chain);
void R_DrawWarpedWater(surface_t *surface);

//==== Sky box (r_sky.cpp) =====================================================================

#define MAX_SKY_NAME 64

extern char  r_sky_name[MAX_SKY_NAME];                 // empty: no box loaded
extern int   r_sky_box_rotated;                        // the loaded box's side faces turned
extern int   r_sky_box_widths[6], r_sky_box_heights[6];   // per face texture
extern float r_sky_mins[2][6], r_sky_maxs[2][6];       // s then t per box axis, this frame

// Empties the bounds (not with r_oldsky); R_DrawSkySurfaces widens them with r_oldsky 0, or
// draws the layers; R_DrawSkyBoxFaces draws the parts of the box they cover.
void R_ResetSkyBounds(void);
void R_DrawSkyBoxFaces(void);
// A quarter turn of a square RGBA image in place: down turns it one way, else the other. A
// non-square image is left as it is with a message.
void RotateImage(byte *image, int width, int height, int down);
