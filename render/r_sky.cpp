// r_sky.cpp: the sky box: its six faces loaded from image files, the parts of them behind the
// visible sky polygons, and the world entity's "sky" and "fog" keys. The layered sky and the
// sky texture's split are r_warp.cpp's; the image readers are the model code's.
#include "render/r_surf.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/sys.h"
#include "model/mod_image.h"
#include "render/gl_local.h"
#include "render/gl_texture.h"
#include "render/r_local.h"
#include "render/render.h"

//==== Limits and local types ==================================================================

#define SKY_FACES            6
#define MAX_CLIP_VERTS       64
#define CLIP_LIMIT           (MAX_CLIP_VERTS - 2)   // most vertices a polygon may bring
// A clip list takes every vertex of its side and one per crossing: a polygon that is not
// convex can cross a plane at every edge.
#define CLIP_LIST            (2 * CLIP_LIMIT + 2)
#define CLIP_EPSILON         0.1f
#define SKY_BOX_DISTANCE     16384                  // the far plane of the view
#define SKY_BOUND_EMPTY_MIN  9999.0f
#define SKY_BOUND_EMPTY_MAX  -9999.0f

enum { CLIP_FRONT, CLIP_BACK, CLIP_ON };

//==== State ===================================================================================

char  r_sky_name[MAX_SKY_NAME];
int   r_sky_box_rotated;
int   r_sky_box_widths[SKY_FACES], r_sky_box_heights[SKY_FACES];
float r_sky_mins[2][SKY_FACES], r_sky_maxs[2][SKY_FACES];

//==== Tables ==================================================================================

static const char *const r_sky_suffixes[SKY_FACES] = {"rt", "bk", "lf", "ft", "up", "dn"};
// File k of a box goes to texture k; a rotated box loads its side faces turned by one.
static const int r_sky_load_order[2][SKY_FACES] = {{0, 1, 2, 3, 4, 5}, {3, 0, 1, 2, 4, 5}};
// The texture of box axis +x, -x, +y, -y, +z, -z.
static const int r_sky_axis_texture[SKY_FACES] = {0, 2, 1, 3, 4, 5};
static const float r_sky_clip[SKY_FACES][3] = {
    {1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1},
};
// Per axis, the components of a box point from (s, t, depth): k > 0 takes entry k - 1, k < 0
// the negated entry -k - 1.
static const int r_sky_st_to_vec[SKY_FACES][3] = {
    {3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3},
};
// Per axis, the direction's components that give s, t and the depth, same sign rule.
static const int r_sky_vec_to_st[SKY_FACES][3] = {
    {-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3},
};

//==== Static helpers ==========================================================================

static float R_SignedComponent(const float *v, int k) { return k > 0 ? v[k - 1] : -v[-k - 1]; }

static int R_FogOn(void) { return Cvar_Value("gl_fogenable") && !Cvar_Value("gl_fogdisable"); }

// Widens the bounds of the box face that the polygon's centre points at.
static void R_ExtendSkyBounds(int count, const float (*vecs)[3]) {
    float sum[3] = {0, 0, 0};
    for (int i = 0; i < count; i++)
        for (int j = 0; j < 3; j++)
            sum[j] += vecs[i][j];
    float a[3] = {fabsf(sum[0]), fabsf(sum[1]), fabsf(sum[2])};
    int   axis;
    if (a[0] > a[1] && a[0] > a[2])
        axis = sum[0] < 0 ? 1 : 0;
    else if (a[1] > a[2] && a[1] > a[0])
        axis = sum[1] < 0 ? 3 : 2;
    else
        axis = sum[2] < 0 ? 5 : 4;

    for (int i = 0; i < count; i++) {
        float dv = R_SignedComponent(vecs[i], r_sky_vec_to_st[axis][2]);
        if (dv < 0.001f)
            continue;                     // behind or beside the face: no point on it
        float st[2] = {R_SignedComponent(vecs[i], r_sky_vec_to_st[axis][0]) / dv,
                       R_SignedComponent(vecs[i], r_sky_vec_to_st[axis][1]) / dv};
        for (int k = 0; k < 2; k++) {
            if (st[k] < r_sky_mins[k][axis])
                r_sky_mins[k][axis] = st[k];
            if (st[k] > r_sky_maxs[k][axis])
                r_sky_maxs[k][axis] = st[k];
        }
    }
}

// Cuts the polygon (eye-relative, room for count + 1 vectors) by the six planes between the
// box faces, so each piece lies in front of one face only.
static void ClipSkyPolygon(int count, float (*vecs)[3], int stage) {
    if (count > CLIP_LIMIT)
        Sys_Error("ClipSkyPolygon: MAX_CLIP_VERTS");
    if (stage == SKY_FACES) {
        R_ExtendSkyBounds(count, vecs);
        return;
    }
    const float *normal = r_sky_clip[stage];
    float        dists[CLIP_LIMIT + 1];
    int          sides[CLIP_LIMIT + 1];
    int          front = 0, back = 0;
    for (int i = 0; i < count; i++) {
        float d = vecs[i][0] * normal[0] + vecs[i][1] * normal[1] + vecs[i][2] * normal[2];
        dists[i] = d;
        sides[i] = d > CLIP_EPSILON ? CLIP_FRONT : d < -CLIP_EPSILON ? CLIP_BACK : CLIP_ON;
        front |= sides[i] == CLIP_FRONT;
        back |= sides[i] == CLIP_BACK;
    }
    if (!front || !back) {
        ClipSkyPolygon(count, vecs, stage + 1);
        return;
    }

    dists[count] = dists[0];
    sides[count] = sides[0];
    memcpy(vecs[count], vecs[0], sizeof(vecs[0]));
    float lists[2][CLIP_LIST + 1][3];
    int   lengths[2] = {0, 0};
    for (int i = 0; i < count; i++) {
        if (sides[i] != CLIP_BACK)
            memcpy(lists[0][lengths[0]++], vecs[i], sizeof(vecs[i]));
        if (sides[i] != CLIP_FRONT)
            memcpy(lists[1][lengths[1]++], vecs[i], sizeof(vecs[i]));
        if (sides[i] == CLIP_ON || sides[i + 1] == CLIP_ON || sides[i + 1] == sides[i])
            continue;
        float frac = dists[i] / (dists[i] - dists[i + 1]);
        for (int j = 0; j < 3; j++)
            lists[0][lengths[0]][j] = lists[1][lengths[1]][j] =
                vecs[i][j] + frac * (vecs[i + 1][j] - vecs[i][j]);
        lengths[0]++;
        lengths[1]++;
    }
    ClipSkyPolygon(lengths[0], lists[0], stage + 1);
    ClipSkyPolygon(lengths[1], lists[1], stage + 1);
}

static void R_EmitSkyBoxVertex(float s, float t, int axis) {
    int d = SKY_BOX_DISTANCE;
    if (R_FogOn()) {
        // An unset or broken clip distance keeps the whole box rather than collapse it.
        int clip = COM_FloatToInt(Cvar_Value("gl_skyclip"));
        if (clip > 0 && clip < d)
            d = clip;
    }
    float b[3] = {s * d / 2, t * d / 2, (float)(d / 2)};
    float v[3];
    for (int j = 0; j < 3; j++)
        v[j] = R_SignedComponent(b, r_sky_st_to_vec[axis][j]) + r_view_origin[j];

    // Texels on the face's edges are pulled in by half a texel (or one of the scaled-down
    // image), so the linear filter does not wrap to the opposite edge.
    int   face = r_sky_axis_texture[axis];
    int   width = r_sky_box_widths[face] > 0 ? r_sky_box_widths[face] : 1;
    int   height = r_sky_box_heights[face] > 0 ? r_sky_box_heights[face] : 1;
    float max_size = gl_max_size.value;
    s = (s + 1) / 2;
    t = (t + 1) / 2;
    if (width >= 256 || max_size <= 256) {
        int m = COM_FloatToInt(max_size * 3 / 2);
        if (m > 512)
            m = 512;
        int   w = width < m ? width : m, h = height < m ? height : m;
        float ws = w > 0 ? (float)w : 1, hs = h > 0 ? (float)h : 1;
        s = s < 1 / ws ? 1 / ws : s > (ws - 1) / ws ? (ws - 1) / ws : s;
        t = t < 1 / hs ? 1 / hs : t > (hs - 1) / hs ? (hs - 1) / hs : t;
    } else {
        s = s * (width - 1) / width + 0.5f / width;
        t = t * (height - 1) / height + 0.5f / height;
    }
    glTexCoord2f(s, 1 - t);
    glVertex3fv(v);
}

// The sky polygons' depth only, so the world drawn after the box leaves it where sky is.
static void R_DrawSkyDepthMask(surface_t *surface) {
    for (glpolygon_t *p = surface->polygons; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++)
            glVertex3fv(p->verts[i]);
        glEnd();
    }
}

static void R_FreeFaces(byte *images[SKY_FACES]) {
    for (int k = 0; k < SKY_FACES; k++) {
        free(images[k]);
        images[k] = nullptr;
    }
}

// The six faces of one prefix; 0 (nothing kept) at the first missing face.
static int R_LoadSkyFaces(const char *prefix, const char *name, int rotated,
                          byte *images[SKY_FACES], int widths[SKY_FACES],
                          int heights[SKY_FACES]) {
    for (int k = 0; k < SKY_FACES; k++) {
        char path[MAX_OSPATH];
        const char *suffix = r_sky_suffixes[r_sky_load_order[rotated][k]];
        if (COM_Format("R_LoadSkyBox", path, MAX_OSPATH - 1, "%senv/%s%s", prefix, name,
                       suffix) < 0)
            break;
        images[k] = R_LoadImage(path, &widths[k], &heights[k], 0);
        if (!images[k])
            break;
        if (rotated && k >= 4)
            RotateImage(images[k], widths[k], heights[k], k == 5);
        if (k == SKY_FACES - 1)
            return 1;
    }
    R_FreeFaces(images);
    return 0;
}

//==== Entry points ============================================================================

void R_ResetSkyBounds(void) {
    if (r_oldsky.value)
        return;
    for (int i = 0; i < SKY_FACES; i++) {
        r_sky_mins[0][i] = r_sky_mins[1][i] = SKY_BOUND_EMPTY_MIN;
        r_sky_maxs[0][i] = r_sky_maxs[1][i] = SKY_BOUND_EMPTY_MAX;
    }
}

void R_DrawSkySurfaces(surface_t *chain) {
    if (r_oldsky.value) {
        R_DrawSkyLayerChain(chain, 1, cl.time);
        return;
    }
    // The box itself is drawn once for the whole view; here only the parts it needs grow.
    float eye[3] = {r_view_origin[0] + 0.001f, r_view_origin[1], r_view_origin[2]};
    for (surface_t *s = chain; s; s = s->surface_chain)
        for (glpolygon_t *p = s->polygons; p; p = p->next) {
            if (p->numverts > CLIP_LIMIT)
                Sys_Error("ClipSkyPolygon: MAX_CLIP_VERTS");
            float verts[MAX_CLIP_VERTS][3];
            for (int i = 0; i < p->numverts; i++)
                for (int j = 0; j < 3; j++)
                    verts[i][j] = p->verts[i][j] - eye[j];
            ClipSkyPolygon(p->numverts, verts, 0);
        }
}

void R_DrawSkyBoxFaces(void) {
    if (r_oldsky.value)
        return;
    if (r_sky_box_first) {
        // Sky first: the box goes down before the world, from the chain the last walk
        // collected; without one there is nothing to bound it by.
        if (!r_sky_chain)
            return;
        R_ResetSkyBounds();
        R_DrawSkySurfaces(r_sky_chain);
        GL_MultitextureOff();
    }
    for (int axis = 0; axis < SKY_FACES; axis++) {
        if (r_sky_mins[0][axis] >= r_sky_maxs[0][axis] ||
            r_sky_mins[1][axis] >= r_sky_maxs[1][axis])
            continue;
        GL_BindTexture(r_sky_box_texture_base + r_sky_axis_texture[axis]);
        glBegin(GL_QUADS);
        R_EmitSkyBoxVertex(r_sky_mins[0][axis], r_sky_mins[1][axis], axis);
        R_EmitSkyBoxVertex(r_sky_mins[0][axis], r_sky_maxs[1][axis], axis);
        R_EmitSkyBoxVertex(r_sky_maxs[0][axis], r_sky_maxs[1][axis], axis);
        R_EmitSkyBoxVertex(r_sky_maxs[0][axis], r_sky_mins[1][axis], axis);
        glEnd();
    }
    if (!r_sky_box_first)
        return;
    glDisable(GL_TEXTURE_2D);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE);
    for (surface_t *s = r_sky_chain; s; s = s->surface_chain)
        R_DrawSkyDepthMask(s);
    glEnable(GL_TEXTURE_2D);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    r_sky_chain = nullptr;
}

void RotateImage(byte *image, int width, int height, int down) {
    if (width != height) {
        Con_Printf("RotateImage: image not symmetrical (%dx%d)\n", width, height);
        return;
    }
    size_t bytes = (size_t)width * height * 4;
    byte  *turned = (byte *)malloc(bytes);
    if (!turned) {
        Con_Printf("RotateImage: not enough memory for %dk\n", (int)(bytes / 1024));
        return;
    }
    const uint32_t *in = (const uint32_t *)image;
    uint32_t       *out = (uint32_t *)turned;
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            size_t to = down ? (size_t)(height - 1 - c) * width + r
                             : (size_t)c * width + (width - 1 - r);
            out[to] = in[(size_t)r * width + c];
        }
    memcpy(image, turned, bytes);
    free(turned);
}

void R_LoadSkyBox(const char *name) {
    int rotated = 0;
    model_t *world = cl.worldmodel;
    if (world) {
        char map[MAX_MOD_NAME];
        COM_DropExtension(COM_StrLength(world->name) > 5 ? world->name + 5 : "", map);
        rotated = r_skywz.value || !COM_StrCompareNoCase(map, "invein");
    }

    if (rotated != r_sky_box_rotated || COM_StrCompare(name, r_sky_name)) {
        r_sky_box_rotated = rotated;
        byte *images[SKY_FACES] = {};
        int   widths[SKY_FACES], heights[SKY_FACES];
        // A name the box cannot keep is not looked for: it would never compare equal again.
        int found = COM_StrLength(name) < MAX_SKY_NAME &&
                    (R_LoadSkyFaces("gfx/", name, rotated, images, widths, heights) ||
                     R_LoadSkyFaces("", name, rotated, images, widths, heights));
        if (found) {
            for (int k = 0; k < SKY_FACES; k++) {
                GL_BindTexture(r_sky_box_texture_base + k);
                GL_Upload32(images[k], widths[k], heights[k], 0, 0,
                            va("gfx/env/%s%s", name,
                               r_sky_suffixes[r_sky_load_order[rotated][k]]));
                r_sky_box_widths[k] = widths[k];
                r_sky_box_heights[k] = heights[k];
            }
            COM_StrCopyN(r_sky_name, name, MAX_SKY_NAME - 1);
            Con_DPrintf("skybox set to %s%s\n", name, rotated ? " and rotated" : "");
        } else {
            Con_Printf("Couldn't load skybox %s\n", name);
        }
        R_FreeFaces(images);
    }
    Cvar_SetFloat("r_oldsky", r_sky_name[0] ? 0 : 1);
}

void R_ParseWorldspawnSkyFog(void) {
    Cvar_SetFloat("r_oldsky", 1);
    Cvar_SetFloat("gl_fogenable", 0);
    Cvar_SetFloat("gl_fogdensity", 0.8f);
    Cvar_SetFloat("gl_fogred", 0.3f);
    Cvar_SetFloat("gl_foggreen", 0.3f);
    Cvar_SetFloat("gl_fogblue", 0.3f);

    model_t *world = cl.worldmodel;
    if (!world || !world->entities)
        return;
    int too_long = 0;
    const char *data = COM_ParseTokenChecked(world->entities, &too_long);
    if (!data || COM_StrCompare(com_token, "{"))
        return;
    for (;;) {
        data = COM_ParseTokenChecked(data, &too_long);
        if (!data || com_token[0] == '}')
            return;
        char key[MAX_COM_TOKEN];
        COM_StrCopy(key, com_token[0] == '_' ? com_token + 1 : com_token);
        for (int n = COM_StrLength(key); n > 0 && key[n - 1] == ' '; n--)
            key[n - 1] = 0;
        data = COM_ParseTokenChecked(data, &too_long);
        if (!data)
            return;
        if (!com_token[0])
            continue;
        if (!COM_StrCompare(key, "sky")) {
            R_LoadSkyBox(com_token);
            continue;
        }
        if (COM_StrCompare(key, "fog"))
            continue;
        float density = 0.8f, colour[3] = {0.3f, 0.3f, 0.3f};
        sscanf(com_token, "%f %f %f %f", &density, &colour[0], &colour[1], &colour[2]);
        Cvar_SetFloat("gl_fogenable", density != 0 ? 1 : 0);
        Cvar_SetFloat("gl_fogdensity", density);
        Cvar_SetFloat("gl_fogred", colour[0]);
        Cvar_SetFloat("gl_foggreen", colour[1]);
        Cvar_SetFloat("gl_fogblue", colour[2]);
    }
}

//==== Console commands ========================================================================

void R_LoadSky_f(void) {
    if (Cmd_ArgCount() == 1) {
        Con_Printf("\"sky\" is \"%s\"\n", r_sky_name);
        return;
    }
    if (Cmd_ArgCount() == 2) {
        R_LoadSkyBox(Cmd_Arg(1));
        return;
    }
    Con_Printf("usage: [load]sky <skyname>\n");
}
