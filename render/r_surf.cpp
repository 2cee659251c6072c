// r_surf.cpp: the world and brush-entity surfaces: visible-leaf marking, the front-to-back world
// walk, texture chains and the multitexture path, and the light maps (placement in blocks,
// building from styles and dynamic lights, uploads). Sky and water polygons are r_warp.cpp's.
// Sections: limits, state, polygon emitters, light maps, chains and surfaces, world, brush
// entities, water pass, per-map build, command.
#include "render/r_surf.h"

#include <math.h>
#include <string.h>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/sys.h"
#include "render/gl_local.h"
#include "render/gl_texture.h"
#include "render/r_local.h"
#include "render/vid.h"
#include "server/server.h"
#include "sound/sound.h"

//==== Limits and local types ==================================================================

#define MAX_ANIMATION_STEPS   100      // a longer walk round a texture cycle is a loop
// A row has one bit per leaf, so this covers 131072 leaves.
#define NOVIS_ROW_BYTES       16384
// In R_BuildLightMap this shifts down to 510, is clamped to 255 and stored as 0, which the
// inverted blend leaves at the texture's own brightness.
#define LIGHTMAP_FULL         65280    // 255 x 256: full light in every accumulator
#define SURFACE_FACING_EPS    0.01
// Largest difference per component between two unit directions that still count as the same line.
#define TJUNCTION_EPS         0.001f

//==== State ===================================================================================

int             r_lightmap_texture_base;
// For each block, the first free row of each column. AllocBlock raises these heights as it places
// light maps, and a zero in column 0 tells GL_UploadAllLightmaps that the block is unused.
int             r_lightmap_columns[MAX_LIGHTMAPS][LIGHTMAP_SIZE];
// The highest block AllocBlock has tried. It moves up during a build and goes back to 0 when the
// next one starts.
int             r_lightmap_last_block;
// Blocks that have texels behind them. It is 0 while a build is still placing surfaces, and every
// index into r_lightmap_texels has to stay below it.
int             r_lightmap_count;
// The blocks' texels one after another, stored inverted: 0 is full light and 255 is black.
byte           *r_lightmap_texels;
byte            r_lightmap_dirty[MAX_LIGHTMAPS];
// The part of each block changed since its last upload. Zero width and height mean that nothing
// has changed.
lightmap_rect_t r_lightmap_dirty_rect[MAX_LIGHTMAPS];
// Polygons waiting for their light map, by block. The heads are cleared before the world and
// before each brush entity, so R_BlendLightmaps draws just the polygons of the model at hand.
glpolygon_t    *r_lightmap_chains[MAX_LIGHTMAPS];
// Three accumulators per texel, shared by all light map builds. The contents hold for one surface,
// between the clear in R_BuildLightMap and the final conversion there.
int             r_block_light[MAX_BLOCK_LIGHT];
// The sky and water chains are filled when gl_texsort is off. Otherwise such surfaces hang on
// their textures like the rest.
surface_t      *r_sky_chain;
surface_t      *r_water_chain;
int             r_vis_frame_number;
// Makes R_DrawSurface leave a polygon out of the light map chains, so that it keeps its full
// texture brightness.
int             r_skip_lightmap;
float           r_entity_alpha = 1;
int             r_sky_box_first;

static int   r_lightmap_texels_size;   // bytes of the scratch buffer behind r_lightmap_texels
static int   r_walk_node_count;        // nodes walked this world draw, for the mixing rhythm
static int   r_unit1_on;               // GL_MultitextureOn has enabled unit 1
static float r_last_oldsky = -1;       // r_oldsky and gl_skyfix at the last world draw
static float r_last_skyfix = -1;
static float r_marked_novis = -1;      // r_novis when the leaves were last marked
static byte  r_novis_row[NOVIS_ROW_BYTES];
static int   r_building_lightmaps;     // set while GL_BuildLightmaps builds
static entity_t r_walk_entity;         // the cleared entity the world is drawn as

//==== Static helpers ==========================================================================

static int R_LightmapColumns(const surface_t *s) { return s->extents[0] / 16 + 1; }
// One sample per 16 texture units with both ends counted: an extent of 64 gives 5 rows.
static int R_LightmapRows(const surface_t *s) { return s->extents[1] / 16 + 1; }

// Surfaces that fail this test are given no block or position by the build, so their light map
// fields must not be used.
static int R_HasLightmap(const surface_t *s) { return !(s->flags & (SURF_SKY | SURF_TURBULENT)); }

// The dynamic-light code stamps the surfaces it reaches in this view; the per-map build runs
// before any light, whatever the stamps of an earlier map say.
static int R_LitThisFrame(const surface_t *s) {
    return !r_building_lightmaps && s->dlight_frame == r_dlight_frame_number;
}

static void R_ClearLightmapChains(void) { memset(r_lightmap_chains, 0, sizeof(r_lightmap_chains)); }

static void R_ResetDirtyRect(int block) {
    lightmap_rect_t *r = &r_lightmap_dirty_rect[block];
    // Left and top start past the last valid position, so the first surface added to the rectangle
    // pulls both of them in.
    r->left = LIGHTMAP_SIZE;
    r->top = LIGHTMAP_SIZE;
    r->width = 0;
    r->height = 0;
}

static byte *R_BlockTexels(int block) {
    return r_lightmap_texels + (int64_t)block * LIGHTMAP_BLOCK_BYTES;
}

// Where the surface's light map starts inside its block's texels.
static byte *R_SurfaceTexels(const surface_t *s) {
    return R_BlockTexels(s->lightmap_block) + s->lightmap_t * LIGHTMAP_STRIDE +
           s->lightmap_s * LIGHTMAP_BYTES;
}

// The brush models whose surfaces carry light maps: the world and every loaded map file, but
// not the inline models, which share the world's surfaces.
static model_t *R_LightmappedModel(int index) {
    model_t *m = cl.model_precache[index];
    if (!m || m->type != mod_brush || m->name[0] == '*')
        return nullptr;
    return m;
}

//==== Polygon emitters ========================================================================

// One polygon with the texture coordinates at coord (3: texture, 5: light map).
static void R_EmitPolygon(const glpolygon_t *poly, GLenum mode, int coord) {
    glBegin(mode);
    for (int i = 0; i < poly->numverts; i++) {
        glTexCoord2f(poly->verts[i][coord], poly->verts[i][coord + 1]);
        glVertex3fv(poly->verts[i]);
    }
    glEnd();
}

// Draws on whichever texture unit is selected and leaves the units alone, unlike the two fan
// versions, which go back to unit 0 first.
void GL_DrawPoly(const glpolygon_t *poly) { R_EmitPolygon(poly, GL_POLYGON, 3); }

void GL_DrawPolyFan(const glpolygon_t *poly) {
    GL_MultitextureOff();
    R_EmitPolygon(poly, GL_TRIANGLE_FAN, 3);
}

void GL_DrawPolyLightmapFan(const glpolygon_t *poly) {
    GL_MultitextureOff();
    R_EmitPolygon(poly, GL_TRIANGLE_FAN, 5);
}

static void GL_DrawPolyLightmap(const glpolygon_t *poly) { R_EmitPolygon(poly, GL_POLYGON, 5); }

// Leaves unit 1 selected, so texture binds and environment calls that follow apply to it until
// GL_MultitextureOff. Repeated calls do nothing.
void GL_MultitextureOn(void) {
    if (r_unit1_on || !gl_mtexable)
        return;
    GL_SelectTMU(gl_tmu1);
    glEnable(GL_TEXTURE_2D);
    r_unit1_on = 1;
}

void GL_MultitextureOff(void) {
    if (!r_unit1_on)
        return;
    // glDisable acts on the selected unit, so unit 1 has to be switched off before unit 0 is
    // selected again.
    glDisable(GL_TEXTURE_2D);
    GL_SelectTMU(gl_tmu0);
    r_unit1_on = 0;
}

//==== Light maps ==============================================================================

int AllocBlock(int w, int h, int *out_s, int *out_t) {
    // The search goes back at most four blocks from the last one tried. This bounds the work per
    // surface, at the price of leaving gaps in older blocks unused.
    int first = r_lightmap_last_block < 4 ? 0 : r_lightmap_last_block - 4;
    for (int block = first; block < MAX_LIGHTMAPS; block++) {
        if (block > r_lightmap_last_block)
            r_lightmap_last_block = block;
        const int *columns = r_lightmap_columns[block];
        // Starting at the full block size means that a place must have a free row under its whole
        // width to be accepted.
        int best = LIGHTMAP_SIZE, best_x = 0;
        // x + w may reach the block's edge: a light map as wide as the block fits.
        for (int x = 0; x <= LIGHTMAP_SIZE - w; x++) {
            int height = 0, i;
            // A position is given up at the first column as high as the best so far, so equal
            // heights go to the leftmost place. With columns 4, 4, 2, 2 and w = 2, x = 0 gives 4,
            // x = 1 fails, and x = 2 wins with 2.
            for (i = 0; i < w; i++) {
                if (columns[x + i] >= best)
                    break;
                if (columns[x + i] > height)
                    height = columns[x + i];
            }
            if (i == w) {
                best_x = x;
                best = height;
            }
        }
        // The lowest place is still too high for h rows, or w is wider than the block and no place
        // was tried. Either way the next block gets its turn.
        if (best + h > LIGHTMAP_SIZE)
            continue;
        // All columns under the light map rise to the same height, and gaps below it are lost.
        // Columns at 3 and 5 with h = 4 both become 9, and the light map starts at row 5.
        for (int i = 0; i < w; i++)
            r_lightmap_columns[block][best_x + i] = best + h;
        *out_s = best_x;
        *out_t = best;
        return block;
    }
    Sys_Error("AllocBlock: full (max = %i), unable to find room for %i by %i lightmap",
              MAX_LIGHTMAPS, w, h);
}

// How long a step along the face is in the world: (ds, dt) texture units measure
// metric[0] ds^2 + 2 metric[1] ds dt + metric[2] dt^2 squared. With the texture axes and the
// normal as the rows of a matrix, the unit steps are its inverse's first two columns. Axes
// that do not span the face (broken map data) count texture units as world units.
static void R_TextureStepMetric(const texinfo_t *tex, const plane_t *plane, float metric[3]) {
    const float *vs = tex->texture_vectors[0], *vt = tex->texture_vectors[1];
    vec3_t ts, nt, n = {plane->normal[0], plane->normal[1], plane->normal[2]};
    vec3_t s_axis = {vs[0], vs[1], vs[2]}, t_axis = {vt[0], vt[1], vt[2]};
    Vec3_Cross(t_axis, n, ts);       // inverse column of s, times the determinant
    Vec3_Cross(n, s_axis, nt);       // inverse column of t, times the determinant
    auto dot = [](const vec3_t a, const vec3_t b) {
        return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
    };
    double det = dot(s_axis, ts);
    // The negated test sends a NaN determinant here as well as one near zero, so the division
    // below has a usable divisor.
    if (!(fabs(det) > 1e-6)) {
        metric[0] = metric[2] = 1;
        metric[1] = 0;
        return;
    }
    // Example: an s axis of length 2 along x and a t axis of length 1 along y give det = 2 and the
    // metric 1/4, 0, 1. A step of 16 units in s is then sqrt(256 / 4) = 8 world units.
    double k = 1 / (det * det);
    metric[0] = (float)(dot(ts, ts) * k);
    metric[1] = (float)(dot(ts, nt) * k);
    metric[2] = (float)(dot(nt, nt) * k);
}

// Each texel takes the light's radius less its distance to the light, measured in the world
// from the texel's own sample point, when that exceeds the light's minlight. Faces that meet
// at an edge sample the same points there, so their light meets too. (Adding the distance to
// the plane to a distance along it, as a flat estimate does, gives two faces at a corner two
// different values for one point, and the corner shows as a dark seam.)
void R_AddLightsToBlock(surface_t *surface) {
    int smax = R_LightmapColumns(surface), tmax = R_LightmapRows(surface);
    const texinfo_t *tex = surface->texinfo;
    const plane_t *plane = surface->plane;
    float metric[3];
    R_TextureStepMetric(tex, plane, metric);
    for (int k = 0; k < MAX_DLIGHTS; k++) {
        // Bit k stands for cl_dynlights[k], the same numbering that R_MarkEntityLights uses when
        // it passes 1 << k.
        if (!(surface->dlight_bits & (1u << k)))
            continue;
        const dynlight_t *light = &cl_dynlights[k];
        // Signed distance from the light to the face's plane. The sign is needed below to find the
        // nearest point on the plane, while the reach test uses the size alone.
        float dist = light->origin[0] * plane->normal[0] + light->origin[1] * plane->normal[1] +
                     light->origin[2] * plane->normal[2] - plane->dist;
        float minlight = light->minlight;
        // No texel can be nearer than the plane itself, so a light that falls short of its
        // minlight here cannot add anything to the face.
        if (light->radius - fabsf(dist) < minlight)
            continue;
        float impact[3], local[2];
        // The point of the plane nearest the light. It is then turned into texture units counted
        // from the corner of the light map, to be compared with the sample positions s * 16 and t
        // * 16.
        for (int i = 0; i < 3; i++)
            impact[i] = light->origin[i] - plane->normal[i] * dist;
        for (int i = 0; i < 2; i++)
            local[i] = impact[0] * tex->texture_vectors[i][0] +
                       impact[1] * tex->texture_vectors[i][1] +
                       impact[2] * tex->texture_vectors[i][2] + tex->texture_vectors[i][3] -
                       surface->texture_mins[i];
        // Brings dynamic light to the accumulators' scale. With a colour of 1, an excess of 100
        // adds 25600, which is 200 of 255 after the shift by 7.
        float scale[3] = {light->color[0] * 256, light->color[1] * 256, light->color[2] * 256};
        double dist2 = (double)dist * dist;
        int *bl = r_block_light;
        for (int t = 0; t < tmax; t++) {
            double td = t * 16 - (double)local[1];
            // The accumulator pointer advances in the loop header, so a texel skipped by continue
            // still moves it on by its three channels.
            for (int s = 0; s < smax; s++, bl += 3) {
                double sd = s * 16 - (double)local[0];
                double plane2 = metric[0] * sd * sd + 2 * metric[1] * sd * td + metric[2] * td * td;
                // Joins the distance off the plane and the distance along it. A radius of 200 with
                // 30 off and 40 along gives 200 - 50 = 150. Rounding can push plane2 just below
                // zero, which must not reach sqrt.
                double add = light->radius - sqrt(dist2 + (plane2 > 0 ? plane2 : 0));
                if (!(add > minlight))
                    continue;
                for (int c = 0; c < 3; c++)
                    bl[c] += COM_FloatToInt(add * scale[c]);
            }
        }
    }
}

// Sums light in r_block_light, from the styles first and then from the dynamic lights, and writes
// it to dest as inverted bytes. It changes memory alone: the caller marks the block as changed or
// uploads it.
void R_BuildLightMap(surface_t *surface, byte *dest, int stride) {
    // Remembers that dynamic light went into these texels. R_LightmapOutOfDate then asks for one
    // more build after the light has gone, which takes its glow off again.
    surface->had_dlights = R_LitThisFrame(surface);
    int smax = R_LightmapColumns(surface), tmax = R_LightmapRows(surface);
    int64_t size = (int64_t)smax * tmax * 3;
    // The size is computed in 64 bits and checked before the first write, since r_block_light has
    // a fixed length.
    if (size > MAX_BLOCK_LIGHT || size <= 0)
        Sys_Error("R_BuildLightMap: too large blocklight size (%d, max = %d)", (int)size,
                  MAX_BLOCK_LIGHT);
    int texels = smax * tmax;

    // Without light data, surfaces come out at full light. A map that has light data but gives
    // this surface no samples takes the other branch and leaves it black, apart from dynamic
    // lights.
    if (r_fullbright.value || !cl.worldmodel || !cl.worldmodel->light_data) {
        for (int i = 0; i < size; i++)
            r_block_light[i] = LIGHTMAP_FULL;
    } else {
        memset(r_block_light, 0, (size_t)size * sizeof(int));
        const byte *samples = surface->samples;
        // The loader checked that every listed style's samples lie in the lighting lump.
        for (int m = 0; samples && m < 4 && surface->styles[m] != 255; m++) {
            int value = r_light_style_values[surface->styles[m]];
            // R_LightmapOutOfDate compares these copies with the current style values, so they
            // must match what was really summed here.
            surface->cached_style_values[m] = value;
            for (int i = 0; i < texels; i++) {
                int add = value * samples[i];
                r_block_light[i * 3] += add;
                r_block_light[i * 3 + 1] += add;
                r_block_light[i * 3 + 2] += add;
            }
            // The samples of a surface's styles lie back to back, one byte per texel for each
            // style. Style 255 ends the list when fewer than four are used.
            samples += texels;
        }
        if (R_LitThisFrame(surface))
            R_AddLightsToBlock(surface);
    }

    const int *bl = r_block_light;
    // dest moves by the stride of the block and not by the width of the surface, so light maps to
    // the left and right are not overwritten.
    for (int t = 0; t < tmax; t++, dest += stride) {
        byte *out = dest;
        for (int i = 0; i < smax * 3; i++) {
            // Accumulators are 128 times the byte value. A sample of 100 at style value 256 gives
            // 25600, then 200, and is stored as 255 - 200 = 55.
            unsigned int v = (unsigned int)*bl++ >> 7;
            *out++ = (byte)(255 - (v > 255 ? 255 : v));
        }
    }
}

// The caller must have bound this block's texture, because the update goes to whatever is bound on
// the selected unit. Whole rows are sent from the changed top down, so left and width play no part
// in the transfer.
void R_UploadLightmapRect(int block) {
    if (!r_lightmap_dirty[block])
        return;
    r_lightmap_dirty[block] = 0;
    lightmap_rect_t *r = &r_lightmap_dirty_rect[block];
    if (r->height)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r->top, LIGHTMAP_SIZE, r->height, GL_RGB,
                        GL_UNSIGNED_BYTE, R_BlockTexels(block) + r->top * LIGHTMAP_STRIDE);
    R_ResetDirtyRect(block);
}

// True when a style has changed its value, when a dynamic light reaches the surface now, or when
// one did at the last build and must be taken out.
static int R_LightmapOutOfDate(const surface_t *surface) {
    for (int m = 0; m < 4 && surface->styles[m] != 255; m++)
        if (r_light_style_values[surface->styles[m]] != surface->cached_style_values[m])
            return 1;
    return R_LitThisFrame(surface) || surface->had_dlights;
}

// Grows the block's changed rectangle over the surface; all values stay inside 0..128.
static void R_GrowDirtyRect(const surface_t *surface) {
    lightmap_rect_t *r = &r_lightmap_dirty_rect[surface->lightmap_block];
    int s = surface->lightmap_s, t = surface->lightmap_t;
    // Moving the top up must keep the old bottom. A rectangle at top 20 with height 10 becomes top
    // 12 with height 18. An empty one has no bottom to keep, and the code below gives it its
    // height.
    if (t < r->top) {
        if (r->height)
            r->height = (byte)(r->top + r->height - t);
        r->top = (byte)t;
    }
    if (s < r->left) {
        if (r->width)
            r->width = (byte)(r->left + r->width - s);
        r->left = (byte)s;
    }
    // Far edges are worked out in int after left and top are settled, and the size grows just when
    // the surface reaches past the present edge.
    int right = s + R_LightmapColumns(surface), bottom = t + R_LightmapRows(surface);
    if (r->left + r->width < right)
        r->width = (byte)(right - r->left);
    if (r->top + r->height < bottom)
        r->height = (byte)(bottom - r->top);
}

// Links the polygon for the blend pass and rebuilds its light map when it is out of date.
static void R_CheckSurfaceLightmap(surface_t *surface) {
    glpolygon_t *poly = surface->polygons;
    int block = surface->lightmap_block;
    // Linked before the test for a change, because a light map that is up to date still has to be
    // blended over the texture.
    poly->chain = r_lightmap_chains[block];
    r_lightmap_chains[block] = poly;
    if (!R_LightmapOutOfDate(surface) || !r_dynamic.value || r_fullbright.value)
        return;
    if (!r_lightmap_texels || block >= r_lightmap_count)
        return;                        // not placed by this map's build
    // The block is marked and its rectangle grown here, but the texture is sent later by
    // R_UploadLightmapRect, so several surfaces of one block can share an upload.
    r_lightmap_dirty[block] = 1;
    R_GrowDirtyRect(surface);
    R_BuildLightMap(surface, R_SurfaceTexels(surface), LIGHTMAP_STRIDE);
}

// Refreshes the light map of a surface without drawing it. Sky, water and surfaces without a
// polygon are counted and then left alone.
void R_UpdateSurfaceLightmap(surface_t *surface) {
    r_world_polygon_count++;
    if (surface->flags & (SURF_SKY | SURF_TURBULENT) || !surface->polygons)
        return;
    R_CheckSurfaceLightmap(surface);
}

// Second pass of the gl_texsort path: darkens the textures already on screen. With gl_texsort off,
// R_DrawSurfaceMultitexture has applied the light maps itself.
static void R_BlendLightmaps(void) {
    if (r_fullbright.value || !gl_texsort.value)
        return;
    glDepthMask(GL_FALSE);
    // The screen colour is multiplied by one minus the stored texel, which is why light maps are
    // kept inverted: a stored 0 leaves the colour as it is and 255 makes it black.
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    if (!r_lightmap.value)
        glEnable(GL_BLEND);
    int blocks = r_lightmap_count < MAX_LIGHTMAPS ? r_lightmap_count : MAX_LIGHTMAPS;
    for (int i = 0; i < blocks; i++) {
        glpolygon_t *p = r_lightmap_chains[i];
        if (!p)
            continue;
        // The bind has to come before the upload, and the upload before the polygons, or they
        // would show the old light.
        GL_BindTexture(r_lightmap_texture_base + i);
        R_UploadLightmapRect(i);
        for (; p; p = p->chain) {
            if (p->flags & SURF_UNDERWATER)
                GL_DrawPolyLightmapFan(p);
            else
                GL_DrawPolyLightmap(p);
        }
    }
    glDisable(GL_BLEND);
    // Puts back the blend function for ordinary translucency, which the other drawing code here
    // enables without setting it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
}

//==== Chains and surfaces =====================================================================

texture_t *R_TextureAnimation(texture_t *texture) {
    // An entity with a nonzero frame switches to the alternate cycle. The world is drawn as a
    // cleared entity with frame 0, so it stays on the main one.
    if (r_current_entity && r_current_entity->frame && texture->anim_alternate)
        texture = texture->anim_alternate;
    if (!texture->anim_length)
        return texture;
    // Time runs in tenths of a second. At time 1.23 with a length of 10, step 12 becomes 2.
    int r = COM_FloatToInt(cl.time * 10) % texture->anim_length;
    if (r < 0)
        r += texture->anim_length;
    // Each texture covers the steps from anim_from up to but not including anim_to. The walk
    // follows the cycle until one covers r, and the step count ends a cycle in which none does.
    for (int steps = 0; texture->anim_from > r || texture->anim_to <= r; steps++) {
        texture = texture->anim_following;
        if (!texture)
            Sys_Error("R_TextureAnimation: broken cycle");
        if (steps + 1 > MAX_ANIMATION_STEPS)
            Sys_Error("R_TextureAnimation: infinite cycle");
    }
    return texture;
}

// Counts links before the chains are drawn, so a chain that loops back on itself stops with an
// error and not in an endless draw.
static void ChkTextureChain(const char *name, const surface_t *chain) {
    int links = 0;
    for (; chain; chain = chain->surface_chain)
        if (++links > MAX_CHAIN_LINKS)
            Sys_Error("ChkTextureChain: %s chain: runaway loop %d", name, links);
}

// Draws the texture pass for one surface and queues its light map for R_BlendLightmaps. Sky and
// water return early because they carry no light map.
static void R_DrawSurface(surface_t *surface) {
    r_world_polygon_count++;
    if (surface->flags & SURF_SKY) {
        R_DrawSkyLayers(surface);
        return;
    }
    GL_BindTexture(R_TextureAnimation(surface->texinfo->texture)->gl_texture_number);
    if (surface->flags & SURF_TURBULENT) {
        R_DrawWarpedWater(surface);
        return;
    }
    glpolygon_t *poly = surface->polygons;
    if (!poly)
        return;
    if (surface->flags & SURF_UNDERWATER)
        GL_DrawPolyFan(poly);
    else
        GL_DrawPoly(poly);
    if (r_skip_lightmap)
        return;
    R_CheckSurfaceLightmap(surface);
}

// Draws texture and light map together, so a surface is finished when this returns. Its light map
// must be brought up to date first, and the changed rows sent while the block's texture is bound.
static void R_DrawSurfaceMultitexture(surface_t *surface) {
    if (surface->flags & SURF_TURBULENT) {
        GL_MultitextureOff();
        GL_BindTexture(surface->texinfo->texture->gl_texture_number);
        R_DrawWarpedWater(surface);
        return;
    }
    if (surface->flags & SURF_SKY) {
        R_DrawSkyLayerChain(surface, 0, host_real_seconds);   // the real clock here
        return;
    }
    R_UpdateSurfaceLightmap(surface);
    glpolygon_t *poly = surface->polygons;
    if (!poly)
        return;
    int texnum = R_TextureAnimation(surface->texinfo->texture)->gl_texture_number;
    int block = r_lightmap_texture_base + surface->lightmap_block;
    if (gl_mtexable && gl_mtexcoord_fn) {
        GL_SelectTMU(gl_tmu0);
        GL_BindTexture(texnum);
        // Unit 0 passes the plain texture on. Unit 1 then uses GL_BLEND, which with GL's default
        // black environment colour multiplies by one minus the light map, the same result as the
        // separate blend pass.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        GL_MultitextureOn();
        // GL_MultitextureOn has selected unit 1, so this bind and the upload after it reach the
        // light map texture and leave the surface texture on unit 0.
        GL_BindTexture(block);
        R_UploadLightmapRect(surface->lightmap_block);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glBegin(GL_POLYGON);
        for (int i = 0; i < poly->numverts; i++) {
            const float *v = poly->verts[i];
            gl_mtexcoord_fn((unsigned int)gl_tmu0, v[3], v[4]);
            gl_mtexcoord_fn((unsigned int)gl_tmu1, v[5], v[6]);
            glVertex3fv(v);
        }
        glEnd();
        GL_MultitextureOff();
        return;
    }
    // Multitexture path chosen by hand on a card without it: two passes per surface.
    GL_BindTexture(texnum);
    GL_DrawPoly(poly);
    GL_BindTexture(block);
    R_UploadLightmapRect(surface->lightmap_block);
    glEnable(GL_BLEND);
    GL_DrawPolyLightmap(poly);
    glDisable(GL_BLEND);
}

static void R_FlushTextureChain(texture_t *t) {
    if (!t || !t->surface_chain)
        return;
    surface_t *s = t->surface_chain;
    if (!strncmp(t->name, "sky", 3)) {
        R_DrawSkySurfaces(s);
        t->surface_chain = nullptr;
        return;
    }
    // The first surface answers for the whole chain, since surfaces are chained by texture. The
    // chain is kept so that R_DrawWaterChains can draw it over the finished scene, and that
    // function empties it.
    if ((s->flags & SURF_TURBULENT) && r_wateralpha.value != 1)
        return;                        // left for the water pass
    for (; s; s = s->surface_chain)
        R_DrawSurface(s);
    t->surface_chain = nullptr;
}

static void R_FlushTextureChains(void) {
    model_t *world = cl.worldmodel;
    ChkTextureChain("sky", r_sky_chain);
    ChkTextureChain("water", r_water_chain);
    for (int i = 0; i < world->texture_count; i++)
        if (world->textures[i])
            ChkTextureChain("worldmodel", world->textures[i]->surface_chain);
    if (r_notexture)
        ChkTextureChain("worldmodel", r_notexture->surface_chain);

    // In this mode the world walk has already drawn the plain surfaces and collected sky and water
    // apart. Water waits for R_DrawWaterChains, so sky is all that is left here.
    if (!gl_texsort.value) {
        if (!r_oldsky.value && r_sky_box_first)
            return;                    // the sky box takes the sky chain
        GL_MultitextureOff();
        if (r_sky_chain) {
            R_DrawSkySurfaces(r_sky_chain);
            r_sky_chain = nullptr;
        }
        return;
    }

    for (int i = 0; i < world->texture_count; i++)
        R_FlushTextureChain(world->textures[i]);
    // Faces whose texture is missing are chained on the stand-in, which no map lists.
    R_FlushTextureChain(r_notexture);
}

// Drops the chain heads but leaves the links inside the surfaces, which are overwritten when a
// surface is chained again. A surface has one link field, so it can be on one chain at a time.
void R_ClearTextureChains(void) {
    model_t *world = cl.worldmodel;
    if (world)
        for (int i = 0; i < world->texture_count; i++)
            if (world->textures[i])
                world->textures[i]->surface_chain = nullptr;
    if (r_notexture)
        r_notexture->surface_chain = nullptr;
    r_sky_chain = nullptr;
    r_water_chain = nullptr;
}

//==== World ===================================================================================

void R_MarkVisibleLeaves(void) {
    model_t *world = cl.worldmodel;
    leaf_t *view = r_view_leaf;
    if (!world || !view)
        return;
    // A leaf that touches water is marked anew on each call, because its row is computed from the
    // eye's position and can change while the eye stays in the leaf.
    int near_water = 0;
    for (int i = 0; i < view->mark_surface_count && !near_water; i++)
        near_water = (view->first_mark_surface[i]->flags & SURF_TURBULENT) != 0;

    // The marks stand while the eye stays in one leaf, unless r_novis changed since.
    if (view == r_previous_view_leaf && !r_novis.value && !near_water &&
        r_marked_novis == r_novis.value)
        return;
    // A new number makes all older marks stale at once, so nodes need no clearing pass.
    r_vis_frame_number++;
    r_previous_view_leaf = view;
    r_marked_novis = r_novis.value;

    const byte *row;
    if (r_novis.value) {
        memset(r_novis_row, 0xff, (size_t)((world->leaf_count + 7) / 8));
        row = r_novis_row;
    } else if (near_water) {
        row = SV_ComputeFatPVS(r_view_origin, world);
    } else {
        row = Mod_LeafVisibility(view, world);
    }
    // Every row holds (leaf_count + 7) / 8 bytes, and the loader keeps leaf_count below the
    // number of leaf records, so leaf i + 1 exists.
    for (int i = 0; i < world->leaf_count; i++) {
        // Bits run from the lowest up: leaf 10 is bit 2 of byte 1, and its record is leafs[11],
        // because the row has no bit for record 0.
        if (!(row[i >> 3] & (1 << (i & 7))))
            continue;
        // Leaves are handled as nodes here and cast back in R_WalkWorldNode, so the two structs
        // must keep their shared leading fields, such as contents, vis_frame and parent, in the
        // same layout.
        node_t *node = (node_t *)&world->leafs[i + 1];
        // Marks the way up to the root so that the walk can come down to this leaf. It stops at a
        // node already marked, whose ancestors were marked along with it.
        for (; node && node->vis_frame != r_vis_frame_number; node = node->parent)
            node->vis_frame = r_vis_frame_number;
    }
}

static void R_ChainWorldSurface(surface_t *s) {
    // Chaining by texture saves texture changes. Surfaces go on at the head, so a chain is drawn
    // in the reverse of the order in which the walk met them.
    if (gl_texsort.value) {
        texture_t *t = s->texinfo->texture;
        s->surface_chain = t->surface_chain;
        t->surface_chain = s;
        return;
    }
    if (s->flags & SURF_SKY) {
        s->surface_chain = r_sky_chain;
        r_sky_chain = s;
        return;
    }
    if (s->flags & SURF_TURBULENT) {
        s->surface_chain = r_water_chain;
        r_water_chain = s;
        return;
    }
    R_DrawSurfaceMultitexture(s);
}

// Walks the tree from the eye outwards: near child, this node's own surfaces, then the far child.
// Subtrees that are solid, unmarked by R_MarkVisibleLeaves or outside the view are dropped whole.
static void R_WalkWorldNode(node_t *node) {
    model_t *world = cl.worldmodel;
    for (;;) {
        if (node->contents == CONTENTS_SOLID || node->vis_frame != r_vis_frame_number)
            return;
        if (R_BoxOutsideFrustum(node->mins, node->maxs))
            return;
        if (node->contents < 0) {
            // Negative contents mean a leaf. It draws nothing itself but stamps its surfaces with
            // the frame number, and the nodes that own them draw the stamped ones.
            leaf_t *leaf = (leaf_t *)node;
            for (int i = 0; i < leaf->mark_surface_count; i++)
                leaf->first_mark_surface[i]->vis_frame = r_frame_number;
            if (leaf->efrags)
                R_StoreEfrags(&leaf->efrags);
            return;
        }

        const plane_t *plane = node->plane;
        // Types 0 to 2 are planes across the x, y or z axis, where a single coordinate gives the
        // distance.
        double dot = plane->type < 3
                         ? (double)r_model_origin[plane->type] - plane->dist
                         : (double)r_model_origin[0] * plane->normal[0] +
                               (double)r_model_origin[1] * plane->normal[1] +
                               (double)r_model_origin[2] * plane->normal[2] - plane->dist;
        int side = dot >= 0 ? 0 : 1;
        if (++r_walk_node_count % R_MIX_NODE_RHYTHM == 0)
            S_KeepMixingThrottled();
        // The near side has to come first. Its leaves stamp the surfaces that face the eye, and
        // the loop below takes just the stamped ones.
        R_WalkWorldNode(node->children[side]);

        if (node->surface_count) {
            if (dot < -SURFACE_FACING_EPS)
                side = 2;
            else if (dot > SURFACE_FACING_EPS)
                side = 0;
            // An eye behind the plane sees the surfaces flagged SURF_BACK_SIDE, and one in front
            // sees the others. Underwater surfaces skip this test and are taken from either side.
            int behind = dot < 0;
            surface_t *s = world->surfaces + node->first_surface;
            for (int i = 0; i < node->surface_count; i++, s++) {
                if (s->vis_frame != r_frame_number)
                    continue;
                if (!(s->flags & SURF_UNDERWATER) && behind != ((s->flags & SURF_BACK_SIDE) != 0))
                    continue;
                R_ChainWorldSurface(s);
            }
        }
        // The far side is walked in this loop rather than by recursion.
        node = node->children[side == 0 ? 1 : 0];
    }
}

void R_DrawWorldModel(void) {
    model_t *world = cl.worldmodel;
    if (!world || !world->nodes)
        return;
    // The cleared entity gives texture animation a frame of 0 and keeps the state of an entity
    // drawn earlier out of the world.
    memset(&r_walk_entity, 0, sizeof(r_walk_entity));
    r_walk_entity.model = world;
    r_current_entity = &r_walk_entity;
    memcpy(r_model_origin, r_view_origin, sizeof(r_model_origin));
    gl_current_texture = -1;
    glColor3f(1, 1, 1);
    R_ClearLightmapChains();

    // Sky first needs the multitexture walk, the only one that collects the sky chain.
    float skyfix = Cvar_Value("gl_skyfix");
    int was_first = r_sky_box_first;
    r_sky_box_first = gl_mtexable && skyfix && !gl_texsort.value;
    // A chain left for the next frame's sky is stale once the mode changes: its links may
    // have been reused by texture chains since.
    if (r_sky_box_first != was_first)
        r_sky_chain = nullptr;
    if (r_sky_box_first) {
        if (r_oldsky.value != r_last_oldsky)
            r_sky_chain = nullptr;
        R_DrawSkyBoxFaces();
    } else {
        if (skyfix != r_last_skyfix)
            r_sky_chain = nullptr;
        R_ResetSkyBounds();
    }

    r_walk_node_count = 0;
    // The order matters: the walk fills the chains, the flush draws the textures, and the light
    // maps then darken what is on screen.
    R_WalkWorldNode(world->nodes);
    R_FlushTextureChains();
    R_BlendLightmaps();
    if (!r_sky_box_first)
        R_DrawSkyBoxFaces();
    r_last_oldsky = r_oldsky.value;
    r_last_skyfix = skyfix;
}

//==== Brush entities ==========================================================================

static void R_MarkEntityLights(model_t *model) {
    // The model's part of the node tree starts here. The index is checked against the node count
    // before it is used to form a pointer.
    int root = model->hulls[0].first_clip_node;
    if (!model->first_surface || gl_flashblend.value || root < 0 || root >= model->node_count)
        return;
    for (int k = 0; k < MAX_DLIGHTS; k++) {
        dynlight_t *light = &cl_dynlights[k];
        if (light->die < cl.time || !light->radius)
            continue;
        R_MarkLightSurfaces(light, 1 << k, model->nodes + root);
    }
}

static void R_DrawEntitySurfaces(entity_t *entity, model_t *model) {
    surface_t *s = model->surfaces + model->first_surface;
    if (model->first_surface >= model->total_surface_count || !s->polygons)
        return;
    for (int i = 0; i < model->surface_count; i++, s++) {
        const plane_t *p = s->plane;
        double dot = (double)r_model_origin[0] * p->normal[0] +
                     (double)r_model_origin[1] * p->normal[1] +
                     (double)r_model_origin[2] * p->normal[2] - p->dist;
        int back = (s->flags & SURF_BACK_SIDE) != 0;
        // A face is drawn when the eye is more than 0.01 in front of its visible side. Seen edge
        // on, say at 0.005, it is skipped from both sides.
        if (!(back && dot < -SURFACE_FACING_EPS) && !(!back && dot > SURFACE_FACING_EPS))
            continue;
        r_skip_lightmap = entity->fullbright == 1;
        if (gl_texsort.value)
            R_DrawSurface(s);
        else
            R_DrawSurfaceMultitexture(s);
        r_skip_lightmap = 0;
    }
}

// Draws a brush model at the entity's place by moving the eye into the model's space for the
// facing tests and the GL matrix for the drawing. It changes gl_texsort for translucent entities
// and puts it back at the end.
void R_DrawBrushEntity(entity_t *entity) {
    model_t *model = entity->model;
    if (!model || !cl.worldmodel)
        return;
    float texsort = gl_texsort.value;
    r_current_entity = entity;
    gl_current_texture = -1;
    // An alpha of 0 counts as not set and draws the entity opaque.
    r_entity_alpha = Cvar_Value("gl_notrans") || !entity->alpha ? 1 : entity->alpha;

    int rotated = entity->angles[0] || entity->angles[1] || entity->angles[2];
    vec3_t mins, maxs;
    for (int i = 0; i < 3; i++) {
        // A turned model can reach past its own box, so a cube of its radius is tested, which
        // holds it at any angle.
        mins[i] = rotated ? entity->origin[i] - model->radius : entity->origin[i] + model->mins[i];
        maxs[i] = rotated ? entity->origin[i] + model->radius : entity->origin[i] + model->maxs[i];
    }
    if (R_BoxOutsideFrustum(mins, maxs))
        return;

    int translucent = r_entity_alpha != 1;
    if (translucent) {
        glEnable(GL_BLEND);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1, 1, 1, r_entity_alpha);
        gl_texsort.value = 1;          // translucent brushes take the separate passes
    } else {
        glColor3f(1, 1, 1);
    }

    // Leaves just this entity's polygons for the blend pass, which has to run before glPopMatrix
    // because their vertices are in model space.
    R_ClearLightmapChains();
    vec3_t v = {r_view_origin[0] - entity->origin[0], r_view_origin[1] - entity->origin[1],
                r_view_origin[2] - entity->origin[2]};
    if (rotated) {
        vec3_t forward, right, up;
        Math_AnglesToAxes(entity->angles, forward, right, up);
        // The eye offset measured along the entity's axes. The second value is negated because
        // model y points left while the axis is right. An eye 10 units straight ahead of the
        // entity becomes 10, 0, 0.
        r_model_origin[0] = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
        r_model_origin[1] = -(v[0] * right[0] + v[1] * right[1] + v[2] * right[2]);
        r_model_origin[2] = v[0] * up[0] + v[1] * up[1] + v[2] * up[2];
    } else {
        memcpy(r_model_origin, v, sizeof(v));
    }
    R_MarkEntityLights(model);

    glPushMatrix();
    // The pitch is negated for the transform call alone and flipped back straight after, so the
    // entity leaves with the angles it came with.
    entity->angles[0] = -entity->angles[0];
    R_ApplyEntityTransform(entity, 0);
    entity->angles[0] = -entity->angles[0];
    R_DrawEntitySurfaces(entity, model);
    R_BlendLightmaps();
    glPopMatrix();

    if (translucent) {
        gl_texsort.value = texsort;
        glDisable(GL_BLEND);
    }
}

//==== Water pass ==============================================================================

void R_DrawWaterChains(void) {
    // With these settings R_FlushTextureChain has already drawn the water along with the other
    // chains.
    if (r_wateralpha.value == 1 && gl_texsort.value)
        return;
    model_t *world = cl.worldmodel;
    // Water polygons are in world coordinates, so the world's matrix is loaded whatever was drawn
    // before.
    glLoadMatrixf(r_world_modelview);
    int translucent = r_wateralpha.value < 1;
    if (translucent) {
        glEnable(GL_BLEND);
        glColor4f(1, 1, 1, r_wateralpha.value);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    // The two branches match the two ways in which R_ChainWorldSurface collects water: one common
    // chain, or one chain per texture. Both empty what they draw, so the next frame does not find
    // old links.
    if (!gl_texsort.value) {
        for (surface_t *s = r_water_chain; s; s = s->surface_chain) {
            GL_BindTexture(s->texinfo->texture->gl_texture_number);
            R_DrawWarpedWater(s);
        }
        r_water_chain = nullptr;
    } else if (world) {
        for (int i = 0; i < world->texture_count; i++) {
            texture_t *t = world->textures[i];
            if (!t || !t->surface_chain || !(t->surface_chain->flags & SURF_TURBULENT))
                continue;
            for (surface_t *s = t->surface_chain; s; s = s->surface_chain) {
                GL_BindTexture(t->gl_texture_number);
                R_DrawWarpedWater(s);
            }
            t->surface_chain = nullptr;
        }
    }
    if (translucent) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
        glDisable(GL_BLEND);
    }
}

//==== Per-map build ===========================================================================

void R_BuildSurfacePolygon(model_t *model, surface_t *surface) {
    int count = surface->edge_count;
    if (count <= 0)
        return;
    // The polygon header and its vertices are one block, sized for the full edge count. Vertices
    // removed below leave their room unused at the end.
    glpolygon_t *poly = (glpolygon_t *)Hunk_Alloc(
        (int)sizeof(glpolygon_t) + count * VERTEX_FLOATS * (int)sizeof(float), "polygon");
    poly->next = surface->polygons;
    surface->polygons = poly;
    poly->flags = surface->flags;
    const texinfo_t *tex = surface->texinfo;
    const float(*vecs)[4] = tex->texture_vectors;
    for (int i = 0; i < count; i++) {
        int e = model->surfedges[surface->first_edge + i];
        // The sign of a surfedge gives the direction: 7 takes the first vertex of edge 7, and -7
        // takes its second. Following the signs keeps the outline in order round the face.
        const brush_edge_t *edge = &model->edges[e > 0 ? e : -e];
        const float *v = model->vertexes[e > 0 ? edge->v[0] : edge->v[1]].position;
        float *out = poly->verts[i];
        memcpy(out, v, 3 * sizeof(float));
        float s = v[0] * vecs[0][0] + v[1] * vecs[0][1] + v[2] * vecs[0][2] + vecs[0][3];
        float t = v[0] * vecs[1][0] + v[1] * vecs[1][1] + v[2] * vecs[1][2] + vecs[1][3];
        out[3] = s / tex->texture->width;
        out[4] = t / tex->texture->height;
        // Places the vertex in the block in units of 16 per texel. The 8 shifts it to the texel's
        // centre: with lightmap_s = 3, a vertex at the surface's smallest s lands 3.5 texels in.
        out[5] = (s - surface->texture_mins[0] + surface->lightmap_s * 16 + 8) /
                 (LIGHTMAP_SIZE * 16);
        out[6] = (t - surface->texture_mins[1] + surface->lightmap_t * 16 + 8) /
                 (LIGHTMAP_SIZE * 16);
    }
    if (!gl_keeptjunctions.value && !(surface->flags & SURF_UNDERWATER)) {
        // Looks for vertices lying on the line between their neighbours, with the outline wrapping
        // round at both ends. A polygon keeps at least three vertices.
        for (int i = 0; i < count && count > 3; i++) {
            const float *prev = poly->verts[(i + count - 1) % count];
            const float *cur = poly->verts[i];
            const float *next = poly->verts[(i + 1) % count];
            // Both directions start at the previous vertex. If the unit vectors to this vertex and
            // to the next one agree, this one adds no corner.
            vec3_t a = {cur[0] - prev[0], cur[1] - prev[1], cur[2] - prev[2]};
            vec3_t b = {next[0] - prev[0], next[1] - prev[1], next[2] - prev[2]};
            Vec3_Normalize(a);
            Vec3_Normalize(b);
            if (fabsf(a[0] - b[0]) > TJUNCTION_EPS || fabsf(a[1] - b[1]) > TJUNCTION_EPS ||
                fabsf(a[2] - b[2]) > TJUNCTION_EPS)
                continue;
            // Collinear: the vertex goes and the test repeats at the same index.
            count--;
            // The count is already lowered. Removing index 2 of 5 moves the last 2 vertices down
            // by one, and removing the last vertex moves nothing.
            memmove(poly->verts[i], poly->verts[i + 1],
                    (size_t)(count - i) * VERTEX_FLOATS * sizeof(float));
            i--;
        }
    }
    poly->numverts = count;
}

// Called twice per surface. The first call gives it a place in a block; the second builds texels
// and polygon, both of which need that place.
static void GL_PrepareSurfaceLightmap(model_t *model, surface_t *surface, int allocate) {
    if (!R_HasLightmap(surface))
        return;
    if (allocate) {
        surface->lightmap_block = AllocBlock(R_LightmapColumns(surface), R_LightmapRows(surface),
                                             &surface->lightmap_s, &surface->lightmap_t);
        return;
    }
    R_BuildLightMap(surface, R_SurfaceTexels(surface), LIGHTMAP_STRIDE);
    R_BuildSurfacePolygon(model, surface);
}

void GL_UploadAllLightmaps(void) {
    // A client without a window (a test of the client alone) keeps its light maps unsent.
    if (!gl_bind_texture_fn)
        return;
    // Chooses the unit on which the blocks are bound: unit 1 for the multitexture path, unit 0 for
    // the separate passes.
    if (!gl_texsort.value)
        GL_MultitextureOn();
    else
        GL_MultitextureOff();
    // Blocks in use are 0 .. r_lightmap_count - 1: the texels hold no more.
    for (int i = 0; i < r_lightmap_count && r_lightmap_columns[i][0]; i++) {
        // The whole block is sent below, so changes waiting in its rectangle are covered and can
        // be forgotten.
        r_lightmap_dirty[i] = 0;
        R_ResetDirtyRect(i);
        GL_BindTexture(r_lightmap_texture_base + i);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, R_BlockTexels(i));
    }
    GL_MultitextureOff();
}

// Places all surfaces first, because the number of blocks decides the size of the texel buffer,
// and then builds light maps and polygons into it. The models must be loaded, and the upload comes
// last.
void GL_BuildLightmaps(void) {
    r_lightmap_count = 0;
    memset(r_lightmap_columns, 0, sizeof(r_lightmap_columns));
    r_lightmap_last_block = 0;
    r_frame_number = 1;
    // The texture numbers are reserved once for all blocks and used again by later maps.
    if (!r_lightmap_texture_base) {
        r_lightmap_texture_base = gl_next_texnum;
        gl_next_texnum += MAX_LIGHTMAPS;
    }
    for (int i = 0; i < MAX_LIGHTMAPS; i++)
        R_ResetDirtyRect(i);
    memset(r_lightmap_dirty, 0, sizeof(r_lightmap_dirty));

    r_building_lightmaps = 1;
    int highest = -1;
    for (int j = 1; j < MAX_MODELS; j++) {
        model_t *m = R_LightmappedModel(j);
        if (!m)
            continue;
        for (int i = 0; i < m->total_surface_count; i++) {
            surface_t *s = &m->surfaces[i];
            GL_PrepareSurfaceLightmap(m, s, 1);
            if (R_HasLightmap(s) && s->lightmap_block > highest)
                highest = s->lightmap_block;
        }
    }
    r_lightmap_count = highest + 1;
    // A map without light maps still gets one block, so that r_lightmap_texels points to real
    // memory.
    int bytes = (r_lightmap_count ? r_lightmap_count : 1) * LIGHTMAP_BLOCK_BYTES;
    r_lightmap_texels = COM_ScratchAlloc("GL_BuildLightmaps", &r_lightmap_texels,
                                         &r_lightmap_texels_size, bytes, bytes, "lightmaps");
    memset(r_lightmap_texels, 0, (size_t)bytes);

    for (int j = 1; j < MAX_MODELS; j++) {
        model_t *m = R_LightmappedModel(j);
        if (!m)
            continue;
        for (int i = 0; i < m->total_surface_count; i++)
            GL_PrepareSurfaceLightmap(m, &m->surfaces[i], 0);
    }
    r_building_lightmaps = 0;
    if (r_lightmap_count > NORMAL_MAX_LIGHTMAPS) {
        Con_SafePrintf("\002GL_BuildLightmaps: ");
        Con_SafePrintf("excessive lightmaps (%d, normal max = %d)\n", r_lightmap_count,
                       NORMAL_MAX_LIGHTMAPS);
    }
    GL_UploadAllLightmaps();
}

// Computes the light maps again in place and sends them all. Surfaces keep their blocks and
// polygons, so texture coordinates stay valid. Dynamic lights of the current frame are included,
// unlike in the per-map build.
void GL_RebuildLightmaps(void) {
    if (!r_lightmap_texels)
        return;
    for (int j = 1; j < MAX_MODELS; j++) {
        model_t *m = R_LightmappedModel(j);
        if (!m)
            continue;
        for (int i = 0; i < m->total_surface_count; i++) {
            surface_t *s = &m->surfaces[i];
            if (!R_HasLightmap(s) || s->lightmap_block >= r_lightmap_count)
                continue;
            R_BuildLightMap(s, R_SurfaceTexels(s), LIGHTMAP_STRIDE);
        }
    }
    GL_UploadAllLightmaps();
}

//==== Command =================================================================================

void R_LightmapCount_f(void) { Con_Printf("%d lightmaps\n", r_lightmap_count); }
