// r_warp.cpp: what the map loader leaves to the renderer for sky and liquid surfaces (the sky
// texture's two layers, the subdivision into small polygons) and the drawing of the layered
// sky and of warped water. The sky box is r_sky.cpp's.
#include "render/r_surf.h"

#include <math.h>
#include <string.h>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mem.h"
#include "core/sys.h"
#include "render/gl_local.h"
#include "render/gl_texture.h"
#include "render/r_local.h"

//==== Limits and local types ==================================================================

#define SKY_WIDTH              256
#define SKY_HEIGHT             128
#define SKY_LAYER              128     // each layer is SKY_LAYER x SKY_LAYER texels
#define MAX_SUBDIVIDE_VERTS    64      // a surface's own vertices
#define MAX_SUBDIVIDE_POLY     60      // vertices of one piece
#define MAX_SUBDIVIDE_DEPTH    128
#define MIN_SUBDIVIDE_SIZE     32
#define SUBDIVIDE_EDGE_GAP     8       // no cut closer than this to a piece's edge
// Has to stay a power of two: R_DrawWarpedWater wraps its table index by masking with WARP_TABLE -
// 1.
#define WARP_TABLE             256

//==== State ===================================================================================

int   r_solid_sky_texture;
int   r_alpha_sky_texture;
float r_sky_scroll;

static float      r_warp_sine[WARP_TABLE];   // 8 x sin(2 pi k / 256), filled on first use
static int        r_warp_sine_ready;
// The target of the subdivision in progress. GL_SubdivideSurface sets it before the recursion
// starts, so R_EmitSubdividedPolygon can find the surface without it being passed down each level.
static surface_t *r_subdivide_surface;
// Nesting level, not a total of calls: SubdividePolygon raises it on entry and lowers it on both
// return paths. A new return path must lower it too.
static int        r_subdivide_depth;
// R_InitSky fills and uploads it once for each layer, so the first upload must come before the
// second fill.
static unsigned int r_sky_layer[SKY_LAYER * SKY_LAYER];   // one layer's texels on the way up

//==== Sky texture =============================================================================

// The palette index at (x, y) of the 256 x 128 sky: the nearest texel of a sky of another
// size, the texel itself for the standard size.
static byte R_SkyIndex(const texture_t *texture, int x, int y) {
    const byte *src = (const byte *)texture + texture->offsets[0];
    // Widened to 64 bits so the product cannot overflow. With a 512 wide sky, x = 128 gives 128 *
    // 512 / 256 = column 256. As x stays below SKY_WIDTH, the result stays below the texture's
    // width.
    int sx = (int)((int64_t)x * texture->width / SKY_WIDTH);
    int sy = (int)((int64_t)y * texture->height / SKY_HEIGHT);
    return src[(int64_t)sy * texture->width + sx];
}

static void R_UploadSkyLayer(int *texnum, const unsigned int *texels, int format) {
    // The number is taken once and then kept, so a later sky replaces the image under the same
    // texture number.
    if (!*texnum)
        *texnum = gl_next_texnum++;
    GL_BindTexture(*texnum);
    glTexImage2D(GL_TEXTURE_2D, 0, format, SKY_LAYER, SKY_LAYER, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels);
    // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps and would treat
    // the texture as incomplete without them.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void R_InitSky(texture_t *texture) {
    if (texture->width != SKY_WIDTH || texture->height != SKY_HEIGHT) {
        Con_DPrintf("\002R_InitSky: ");
        Con_DPrintf("non-standard sky texture '%s' (%dx%d, should be 256x128)\n",
                    texture->name, texture->width, texture->height);
    }

    // The sums fit an int: 128 * 128 texels of at most 255 add up to 4,177,920.
    int r = 0, g = 0, b = 0;
    // The right half of the image, columns 128 to 255, is the solid layer. It goes first because
    // its average colour is needed for the holes in the other layer.
    for (int y = 0; y < SKY_LAYER; y++)
        for (int x = 0; x < SKY_LAYER; x++) {
            unsigned int p = vid_rgba_palette[R_SkyIndex(texture, x + SKY_LAYER, y)];
            r_sky_layer[y * SKY_LAYER + x] = p;
            const byte *rgba = (const byte *)&p;
            r += rgba[0];
            g += rgba[1];
            b += rgba[2];
        }
    unsigned int average;
    byte *avg = (byte *)&average;
    avg[0] = (byte)(r / (SKY_LAYER * SKY_LAYER));
    avg[1] = (byte)(g / (SKY_LAYER * SKY_LAYER));
    avg[2] = (byte)(b / (SKY_LAYER * SKY_LAYER));
    // Alpha 0 makes the texel a hole, while its colour still counts: linear filtering mixes it
    // into neighbouring texels, so cloud edges fade towards the sky's own average colour.
    avg[3] = 0;
    R_UploadSkyLayer(&r_solid_sky_texture, r_sky_layer, gl_solid_format);

    for (int y = 0; y < SKY_LAYER; y++)
        for (int x = 0; x < SKY_LAYER; x++) {
            // In the left half, palette index 0 means a hole and takes the average colour instead
            // of its palette entry.
            byte index = R_SkyIndex(texture, x, y);
            r_sky_layer[y * SKY_LAYER + x] = index ? vid_rgba_palette[index] : average;
        }
    R_UploadSkyLayer(&r_alpha_sky_texture, r_sky_layer, gl_alpha_format);
}

//==== Subdivision =============================================================================

static void R_PolygonBounds(int count, const float *verts, vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = 9999;
    maxs[0] = maxs[1] = maxs[2] = -9999;
    for (int i = 0; i < count; i++, verts += 3)
        for (int j = 0; j < 3; j++) {
            if (verts[j] < mins[j])
                mins[j] = verts[j];
            if (verts[j] > maxs[j])
                maxs[j] = verts[j];
        }
}

// A finished piece: positions and the unscaled texture coordinates the warp works on.
static void R_EmitSubdividedPolygon(int count, const float *verts) {
    surface_t *surface = r_subdivide_surface;
    // The vertices follow the header in the same allocation, 7 floats each: a piece of 4 vertices
    // adds 4 * 7 * 4 = 112 bytes.
    glpolygon_t *poly = (glpolygon_t *)Hunk_Alloc(
        (int)sizeof(glpolygon_t) + count * VERTEX_FLOATS * (int)sizeof(float), "subdivide");
    // Pushed at the head, so the surface's list runs from the last piece emitted to the first.
    poly->next = surface->polygons;
    surface->polygons = poly;
    poly->numverts = count;
    poly->flags = surface->flags;
    // Only the three axis factors are used. The fourth value of each row, the offset, is left out,
    // and the draw code divides by the repeat size itself.
    const float(*vecs)[4] = surface->texinfo->texture_vectors;
    for (int i = 0; i < count; i++, verts += 3) {
        float *out = poly->verts[i];
        out[0] = verts[0];
        out[1] = verts[1];
        out[2] = verts[2];
        out[3] = verts[0] * vecs[0][0] + verts[1] * vecs[0][1] + verts[2] * vecs[0][2];
        out[4] = verts[0] * vecs[1][0] + verts[1] * vecs[1][1] + verts[2] * vecs[1][2];
    }
}

// Cuts the polygon at the first axis that allows it and recurses into both halves; a polygon that
// no axis cuts is emitted. Each level keeps its own front and back lists on the stack, about 3 KB,
// which the depth limit also bounds.
static void SubdividePolygon(int count, float *verts) {
    if (++r_subdivide_depth > MAX_SUBDIVIDE_DEPTH)
        Sys_Error("SubdividePolygon: excessive tree depth");
    if (count > MAX_SUBDIVIDE_POLY)
        Sys_Error("SubdividePolygon: excessive numverts %i", count);

    float size = gl_subdivide_size.value;
    if (!(size >= MIN_SUBDIVIDE_SIZE))          // NaN too
        size = MIN_SUBDIVIDE_SIZE;
    vec3_t mins, maxs;
    R_PolygonBounds(count, verts, mins, maxs);

    for (int axis = 0; axis < 3; axis++) {
        // The multiple of size nearest the box's middle. With size 128 and a box from 0 to 300,
        // the middle 150 gives m = 128; the upper half, 128 to 300, is next cut at 256. Cuts lie
        // on a world-aligned grid, so adjoining surfaces are cut on the same planes.
        float m = size * floorf((mins[axis] + maxs[axis]) * 0.5f / size + 0.5f);
        // Also ends the recursion: the piece from 0 to 128 gets m = 128 again, 0 from its edge,
        // and is left whole on this axis.
        if (maxs[axis] - m < SUBDIVIDE_EDGE_GAP || m - mins[axis] < SUBDIVIDE_EDGE_GAP)
            continue;

        // The closing vertex repeats the first, so every edge has a successor. Each list
        // takes at most one vertex per input vertex plus one per crossing: 2 x 60 fits 128.
        float dist[MAX_SUBDIVIDE_POLY + 1];
        // MAX_SUBDIVIDE_DEPTH serves here as the capacity of the lists as well, so lowering it for
        // the recursion also shrinks them.
        float front[MAX_SUBDIVIDE_DEPTH][3], back[MAX_SUBDIVIDE_DEPTH][3];
        for (int i = 0; i < count; i++)
            dist[i] = verts[i * 3 + axis] - m;
        dist[count] = dist[0];
        int nf = 0, nb = 0;
        for (int i = 0; i < count; i++) {
            const float *v = verts + i * 3;
            const float *next = verts + ((i + 1) % count) * 3;
            // A vertex exactly on the plane goes into both lists, since both halves need it as a
            // corner.
            if (dist[i] >= 0)
                memcpy(front[nf++], v, sizeof(front[0]));
            if (dist[i] <= 0)
                memcpy(back[nb++], v, sizeof(back[0]));
            // An end on the plane is already the shared corner, so computing a crossing would
            // duplicate it.
            if (dist[i] == 0 || dist[i + 1] == 0)
                continue;
            if ((dist[i] > 0) == (dist[i + 1] > 0))
                continue;
            // The signs differ here, so the divisor cannot be 0. Distances 30 and -10 give 30 / 40
            // = 0.75, three quarters of the way to the next vertex.
            float frac = dist[i] / (dist[i] - dist[i + 1]);
            // Both halves receive the identical point, which keeps a crack from opening between
            // them.
            for (int j = 0; j < 3; j++)
                front[nf][j] = back[nb][j] = v[j] + frac * (next[j] - v[j]);
            nf++;
            nb++;
        }
        SubdividePolygon(nf, front[0]);
        SubdividePolygon(nb, back[0]);
        r_subdivide_depth--;
        return;
    }
    R_EmitSubdividedPolygon(count, verts);
    r_subdivide_depth--;
}

void GL_SubdivideSurface(model_t *model, surface_t *surface) {
    r_subdivide_surface = surface;
    // Guards the local array only; 61 to 63 vertices pass here and are stopped by
    // SubdividePolygon's own limit.
    if (surface->edge_count >= MAX_SUBDIVIDE_VERTS)
        Sys_Error("GL_SubdivideSurface: excessive numverts %i", surface->edge_count);
    float verts[MAX_SUBDIVIDE_VERTS][3];
    // The loader has checked the surfedge range and every edge and vertex number.
    for (int i = 0; i < surface->edge_count; i++) {
        // The sign gives the direction of travel: 7 starts at edge 7's v[0], -7 walks the same
        // edge backwards and starts at its v[1].
        int e = model->surfedges[surface->first_edge + i];
        const brush_edge_t *edge = &model->edges[e > 0 ? e : -e];
        int v = e > 0 ? edge->v[0] : edge->v[1];
        memcpy(verts[i], model->vertexes[v].position, sizeof(verts[i]));
    }
    r_subdivide_depth = 0;
    SubdividePolygon(surface->edge_count, verts[0]);
}

//==== Sky layers ==============================================================================

static float R_ReduceScroll(double value) {
    // Reduced while still a double, because a large clock value would lose its fraction as a
    // float. 1000.5 becomes 1000.5 - 7 * 128 = 104.5. Dropping multiples of 128 is invisible, as
    // 128 is one full repeat of the texture.
    double whole = floor(value);
    return (float)(value - (floor(whole / 128) * 128));
}

void R_DrawSkyLayerPolys(surface_t *surface) {
    for (glpolygon_t *p = surface->polygons; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            // Tripling the height flattens the imagined sky dome, so the layers look like a wide
            // ceiling rather than a sphere.
            vec3_t dir = {v[0] - r_view_origin[0], v[1] - r_view_origin[1],
                          (v[2] - r_view_origin[2]) * 3};
            float length = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            // Scales the direction to length 378, so the texture depends on the viewing direction
            // and not on the distance. A vertex exactly at the eye has length 0 and takes 0
            // instead of dividing by it.
            float f = length > 0 ? 378 / length : 0;
            glTexCoord2f((r_sky_scroll + dir[0] * f) / 128, (r_sky_scroll + dir[1] * f) / 128);
            glVertex3fv(v);
        }
        glEnd();
    }
}

void R_DrawSkyLayerChain(surface_t *first, int whole_chain, double seconds) {
    GL_MultitextureOff();
    // Holds the addresses of the texture numbers, since the numbers are still 0 until R_InitSky
    // runs. The solid layer must come first, as the blended one is drawn over it at twice the
    // speed.
    static const struct {
        int  *texture;
        float speed;
        int   blend;
    } layers[2] = {{&r_solid_sky_texture, 8, 0}, {&r_alpha_sky_texture, 16, 1}};
    for (const auto &layer : layers) {
        if (layer.blend)
            glEnable(GL_BLEND);
        GL_BindTexture(*layer.texture);
        r_sky_scroll = R_ReduceScroll(seconds * layer.speed);
        // For a single surface the link is ignored, because surface_chain may still lead to
        // others.
        for (surface_t *s = first; s; s = whole_chain ? s->surface_chain : nullptr)
            R_DrawSkyLayerPolys(s);
    }
    glDisable(GL_BLEND);
}

void R_DrawSkyLayers(surface_t *surface) { R_DrawSkyLayerChain(surface, 0, cl.time); }

//==== Water ===================================================================================

void R_DrawWarpedWater(surface_t *surface) {
    if (!r_warp_sine_ready) {
        for (int k = 0; k < WARP_TABLE; k++)
            r_warp_sine[k] = (float)(8 * sin(2 * MATH_PI * k / WARP_TABLE));
        r_warp_sine_ready = 1;
    }
    float t_now = (float)cl.time;
    float ripple = Cvar_Value("r_nowaterripple") ? 0 : Cvar_Value("r_waterripple");
    // Table steps per radian, about 40.7, so the sine table can be indexed by an angle in radians.
    const float turn = (float)(WARP_TABLE / (2 * MATH_PI));
    for (glpolygon_t *p = surface->polygons; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            float s = v[3], t = v[4];
            // Each coordinate is shifted by a sine of the other one, which makes the texture sway
            // instead of stretch. The mask wraps negative indexes as well: -1 becomes 255.
            int si = COM_FloatToInt((t * 0.125f + t_now) * turn) & (WARP_TABLE - 1);
            int ti = COM_FloatToInt((s * 0.125f + t_now) * turn) & (WARP_TABLE - 1);
            glTexCoord2f((s + r_warp_sine[si]) / 64, (t + r_warp_sine[ti]) / 64);
            if (!ripple) {
                glVertex3fv(v);
                continue;
            }
            // The offset depends only on position and time, so vertices shared by neighbouring
            // pieces move together and the surface stays closed. The height changes by at most
            // ripple units either way.
            glVertex3f(v[0], v[1],
                       v[2] + ripple * sinf(v[0] * 0.05f + t_now * 3) *
                                  sinf(v[2] * 0.05f + t_now * 3));
        }
        glEnd();
    }
}
