// r_main.cpp: one 3-D view of the client's world: the frame set-up (view axes, view leaf,
// frustum, projection and modelview), the buffer clears, the entity passes with the
// translucency sort, the view model and the screen blend, and the per-frame watch over the
// variables whose change needs work outside drawing. Surfaces, lights and models draw
// themselves (r_surf.cpp, r_light.cpp and the model drawing).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "client/view.h"
#include "core/console.h"
#include "core/sys.h"
#include "render/r_local.h"
#include "render/r_surf.h"
#include "sound/sound.h"

//==== Limits and local types ==================================================================

#define IT_INVISIBILITY       0x80000   // the player's item bit that hides the view model
#define STAT_HEALTH_INDEX     0
#define PLAYER_PITCH_SCALE    0.3f      // the player's model leans at a third of the view pitch
#define ZTRICK_NEAR_HALF      0.49999f  // the odd frames' half of the depth range

//==== State ===================================================================================

int      r_frame_number;
float    r_view_origin[3];
float    r_view_forward[3], r_view_right[3], r_view_up[3];
leaf_t  *r_view_leaf;
leaf_t  *r_previous_view_leaf;
plane_t  r_frustum[4];
float    r_depth_near, r_depth_far = 1;
int      r_depth_trick_frame;
float    r_world_modelview[16];
entity_t r_world_entity;
entity_t *r_current_entity;
float    r_model_origin[3];
float    r_clear_color[4];

int r_world_polygon_count;
int r_entity_polygon_count;
int r_cache_thrash;

// The last seen values of the watched variables; 0 at start, so the default clear colour is
// applied on the first frame.
static float r_last_fullbright, r_last_clearcolor, r_last_gamma, r_last_modvolume;
static int   r_stereo_eye;          // 0 every row, 1 the even rows, 2 the odd rows

// The player's own entity leans at a fraction of its pitch while it is drawn. The pitch is
// given back when the view ends, so several views of one frame (stereo, timerefresh) do not
// shrink it again and again.
static entity_t *r_leaning_entity;
static float     r_leaning_pitch;

// The translucent pass's list, as large as cl_visedicts; static so no view needs 64 KB of stack.
static r_sort_entry_t r_sort_entries[MAX_VISEDICTS];

//==== Static helpers ==========================================================================

static float R_Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static entity_t *R_PlayerEntity(void) {
    int n = cl.view_entity;
    if (n < 0 || n >= MAX_EDICTS)
        return nullptr;
    return &cl_entities[n];
}

static int R_IsTranslucent(const entity_t *entity) {
    return entity->alpha != 0 && entity->alpha != 1;
}

// Only alias entities are marked by their drawing; a stale mark on another kind means nothing.
static int R_HasGlow(const entity_t *entity) {
    return entity->glow_mark && entity->model->type == mod_alias;
}

static void R_LeanPlayerEntity(entity_t *entity) {
    if (entity != R_PlayerEntity() || r_leaning_entity == entity)
        return;
    r_leaning_entity = entity;
    r_leaning_pitch = entity->angles[0];
    entity->angles[0] *= PLAYER_PITCH_SCALE;
}

static void R_RestorePlayerEntity(void) {
    if (!r_leaning_entity)
        return;
    r_leaning_entity->angles[0] = r_leaning_pitch;
    r_leaning_entity = nullptr;
}

static void R_SetFrustumPlane(plane_t *plane, const float side[3], double degrees) {
    double radians = degrees * MATH_PI / 180.0;
    float  c = (float)cos(radians), s = (float)sin(radians);
    plane->signbits = 0;
    for (int i = 0; i < 3; i++) {
        plane->normal[i] = c * r_view_forward[i] + s * side[i];
        if (plane->normal[i] < 0)
            plane->signbits |= (byte)(1 << i);
    }
    plane->type = 5;
    plane->dist = R_Dot(r_view_origin, plane->normal);
}

static int R_CompareForQsort(const void *a, const void *b) {
    return R_CompareEntityDistance((const r_sort_entry_t *)a, (const r_sort_entry_t *)b);
}

//==== Frame set-up ============================================================================

void R_CheckVariableChanges(void) {
    if (r_fullbright.value != r_last_fullbright) {
        r_last_fullbright = r_fullbright.value;
        GL_RebuildLightmaps();
    }
    if (r_clearcolor.value != r_last_clearcolor) {
        r_last_clearcolor = r_clearcolor.value;
        unsigned int colour = vid_rgba_palette[COM_FloatToInt(r_clearcolor.value) & 255];
        r_clear_color[0] = (colour & 0xff) / 255.0f;
        r_clear_color[1] = ((colour >> 8) & 0xff) / 255.0f;
        r_clear_color[2] = ((colour >> 16) & 0xff) / 255.0f;
        r_clear_color[3] = 0;
        glClearColor(r_clear_color[0], r_clear_color[1], r_clear_color[2], r_clear_color[3]);
    }
    float gamma = Cvar_Value("gamma");
    if (gamma != r_last_gamma) {
        r_last_gamma = gamma;
        VID_Gamma_Update();
    }
    float modvolume = Cvar_Value("modvolume");
    if (modvolume != r_last_modvolume) {
        r_last_modvolume = modvolume;
        ModMusic_ApplyVolume();
    }
}

void R_PrepareFrame(void) {
    // Full brightness is a single-player aid.
    if (cl.maxclients > 1)
        Cvar_Set("r_fullbright", "0");
    R_CheckVariableChanges();
    R_AnimateLightStyles();

    r_frame_number++;
    for (int i = 0; i < 3; i++)
        r_view_origin[i] = viewdef.view_origin[i];
    Math_AnglesToAxes(viewdef.viewangles, r_view_forward, r_view_right, r_view_up);

    r_previous_view_leaf = r_view_leaf;
    r_view_leaf = Mod_PointInLeaf(r_view_origin, cl.worldmodel);
    V_ContentsShift(r_view_leaf->contents);
    V_MixShifts();

    r_cache_thrash = 0;
    r_world_polygon_count = 0;
    r_entity_polygon_count = 0;
}

void R_SetupFrustum(void) {
    float half_x = viewdef.fov_x / 2, half_y = viewdef.fov_y / 2;
    R_SetFrustumPlane(&r_frustum[0], r_view_right, half_x - 90);
    R_SetFrustumPlane(&r_frustum[1], r_view_right, 90 - half_x);
    R_SetFrustumPlane(&r_frustum[2], r_view_up, 90 - half_y);
    R_SetFrustumPlane(&r_frustum[3], r_view_up, half_y - 90);
}

void GL_SetPerspective(double fovy, double aspect, double z_near, double z_far) {
    double ymax = z_near * tan(fovy * MATH_PI / 360.0);
    double ymin = -ymax;
    glFrustum(ymin * aspect, ymax * aspect, ymin, ymax, z_near, z_far);
}

void R_SetupGLView(void) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();

    // The view rectangle is on the virtual screen; the viewport is in the frame's pixels.
    // Unsigned, so a rectangle reaching the screen's edge scales without a sign surprise.
    const vrect_t *r = &viewdef.vrect;
    unsigned int gw = (unsigned int)scr_frame_width, gh = (unsigned int)scr_frame_height;
    unsigned int vw = vid.width > 0 ? (unsigned int)vid.width : 1;
    unsigned int vh = vid.height > 0 ? (unsigned int)vid.height : 1;
    unsigned int x1 = (unsigned int)r->x * gw / vw;
    unsigned int x2 = (unsigned int)(r->x + r->width) * gw / vw;
    unsigned int top = (unsigned int)(vid.height - r->y) * gh / vh;
    unsigned int bottom = (unsigned int)(vid.height - r->y - r->height) * gh / vh;
    if (x1 > 0)
        x1--;
    if (x2 < gw)
        x2++;
    if (top < gh)
        top++;
    glViewport(scr_frame_x + (int)x1, scr_frame_y + (int)bottom, (int)(x2 - x1),
               (int)(top - bottom));

    float aspect = r->height ? (float)r->width / (float)r->height : 1.0f;
    GL_SetPerspective(viewdef.fov_y, aspect, R_ZNEAR, R_ZFAR);
    glCullFace(GL_FRONT);

    // The world's z points up and x forward; GL looks along -z with y up.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glRotatef(-viewdef.viewangles[2], 1, 0, 0);
    glRotatef(-viewdef.viewangles[0], 0, 1, 0);
    glRotatef(-viewdef.viewangles[1], 0, 0, 1);
    glTranslatef(-r_view_origin[0], -r_view_origin[1], -r_view_origin[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, r_world_modelview);

    if (gl_cull.value)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
}

// With ztrick the depth buffer is never cleared: each frame uses the other half of the range,
// compared the other way, so the last frame's depths always lie behind.
void R_ClearBuffers(void) {
    // The second eye of a stereo pair keeps the rows the first one drew.
    int colour = gl_clear.value && r_stereo_eye != 2;
    if (ztrick.value) {
        if (colour)
            glClear(GL_COLOR_BUFFER_BIT);
        r_depth_trick_frame++;
        if (r_depth_trick_frame & 1) {
            r_depth_near = 0;
            r_depth_far = ZTRICK_NEAR_HALF;
            glDepthFunc(GL_LEQUAL);
        } else {
            r_depth_near = 1;
            r_depth_far = 0.5f;
            glDepthFunc(GL_GEQUAL);
        }
    } else {
        glClear(colour ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
        r_depth_near = 0;
        r_depth_far = 1;
        glDepthFunc(GL_LEQUAL);
    }
    glDepthRange(r_depth_near, r_depth_far);
}

//==== Entity passes ===========================================================================

void R_DrawOpaqueEntities(void) {
    if (!r_drawentities.value)
        return;
    int notrans = Cvar_Value("gl_notrans") != 0;
    for (int i = 0; i < cl_visedict_count; i++) {
        if (i % R_MIX_ENTITY_RHYTHM == 0)
            S_KeepMixingThrottled();
        entity_t *entity = cl_visedicts[i];
        if (!entity->model)
            continue;
        r_current_entity = entity;
        R_LeanPlayerEntity(entity);
        if (R_IsTranslucent(entity) && !notrans)
            continue;
        if (entity->model->type == mod_brush)
            R_DrawBrushEntity(entity);
        else if (entity->model->type == mod_alias)
            R_DrawAliasModel(entity, 1);
    }
}

int R_CompareEntityDistance(const r_sort_entry_t *a, const r_sort_entry_t *b) {
    if (a->distance > b->distance)
        return -1;
    if (a->distance < b->distance)
        return 1;
    return (a->entity > b->entity) - (a->entity < b->entity);
}

void R_SortTranslucentEntities(r_sort_entry_t *entries, int count) {
    qsort(entries, (size_t)count, sizeof(entries[0]), R_CompareForQsort);
}

void R_DrawTranslucentEntities(void) {
    if (!r_drawentities.value)
        return;
    int count = 0;
    for (int i = 0; i < cl_visedict_count && count < MAX_VISEDICTS; i++) {
        entity_t *entity = cl_visedicts[i];
        if (!entity->model || (!R_HasGlow(entity) && !R_IsTranslucent(entity)))
            continue;
        // A brush model is measured from its mins corner: its origin is often the world's.
        int   brush = entity->model->type == mod_brush;
        float delta[3];
        for (int k = 0; k < 3; k++)
            delta[k] = entity->origin[k] + (brush ? entity->model->mins[k] : 0) -
                       viewdef.view_origin[k];
        float distance = R_Dot(delta, delta);
        // A NaN would break the sort's order; such an entity is simply drawn last.
        r_sort_entries[count].distance = isnan(distance) ? 0 : distance;
        r_sort_entries[count].entity = entity;
        count++;
    }
    R_SortTranslucentEntities(r_sort_entries, count);

    for (int i = 0; i < count; i++) {
        if (i % R_MIX_ENTITY_RHYTHM == 0)
            S_KeepMixingThrottled();
        entity_t *entity = r_sort_entries[i].entity;
        r_current_entity = entity;
        if (entity->model->type == mod_brush) {
            R_DrawBrushEntity(entity);
            continue;
        }
        if (entity->model->type != mod_alias)
            continue;
        // An opaque entity listed for its glow alone was drawn by the opaque pass.
        if (R_IsTranslucent(entity))
            R_DrawAliasModel(entity, 1);
        if (entity->glow_mark)
            R_DrawEntityGlow(entity);
    }
}

void R_DrawSpriteEntities(void) {
    if (!r_drawentities.value)
        return;
    for (int i = 0; i < cl_visedict_count; i++) {
        entity_t *entity = cl_visedicts[i];
        if (!entity->model || entity->model->type != mod_sprite)
            continue;
        r_current_entity = entity;
        R_DrawSpriteEntity(entity);
    }
}

void R_DrawViewModel(void) {
    if (!r_drawviewmodel.value || chase_active.value || !r_drawentities.value)
        return;
    if ((cl.items & IT_INVISIBILITY) || cl.stats[STAT_HEALTH_INDEX] <= 0)
        return;
    entity_t *view = &cl.weapon_entity;
    if (!view->model)
        return;
    if (view->model->name[0] == '*') {
        Con_Printf("\2R_DrawViewModel: ");
        Con_Printf("viewmodel %s invalid\n", view->model->name);
        Cvar_Set("r_drawviewmodel", "0");
        return;
    }
    entity_t *player = R_PlayerEntity();
    if (player) {
        view->alpha = player->alpha;
        view->effects = player->effects;
    }
    r_current_entity = view;

    glDepthRange(r_depth_near, r_depth_near + R_VIEWMODEL_DEPTH * (r_depth_far - r_depth_near));
    // The weapon follows the eye exactly; smoothing its position would make it swim.
    cvar_t *transform = Cvar_Find("r_interpolate_model_transform");
    float   saved = transform ? transform->value : 0;
    if (transform)
        Cvar_SetFloat("r_interpolate_model_transform", 0);
    R_DrawAliasModel(view, 0);
    if (transform)
        Cvar_SetFloat("r_interpolate_model_transform", saved);
    glDepthRange(r_depth_near, r_depth_far);
}

void R_DrawViewBlend(void) {
    if (!gl_polyblend.value || !v_blendcolor[3])
        return;
    GL_MultitextureOff();
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glColor4fv(v_blendcolor);
    glBegin(GL_QUADS);
    glVertex3f(10, 100, 100);
    glVertex3f(10, -100, 100);
    glVertex3f(10, -100, -100);
    glVertex3f(10, 100, -100);
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
}

//==== The view ================================================================================

void R_DrawScene(void) {
    S_KeepMixingThrottled();
    R_PrepareFrame();
    R_SetupFrustum();
    R_SetupGLView();
    R_MarkVisibleLeaves();
    R_DrawWorldModel();
    S_KeepMixingThrottled();
    R_DrawOpaqueEntities();
    GL_MultitextureOff();
    R_DrawLightFlashes();
    S_KeepMixingThrottled();
}

void R_SetStereoEye(int eye) {
    r_stereo_eye = eye;
    if (!eye) {
        glDisable(GL_POLYGON_STIPPLE);
        return;
    }
    // The stipple is fixed to the window: rows alternate from the window's bottom row, which
    // is even; every primitive the view draws is a polygon, so every one is masked.
    GLubyte rows[128];
    for (int y = 0; y < 32; y++)
        memset(rows + 4 * y, (y & 1) == eye - 1 ? 0xFF : 0x00, 4);
    glPolygonStipple(rows);
    glEnable(GL_POLYGON_STIPPLE);
}

void R_RenderView(void) {
    if (!r_world_entity.model || !cl.worldmodel)
        Sys_Error("R_RenderView: NULL worldmodel");
    // A view that an error cut short gave nothing back; the relinking has set the angles anew.
    r_leaning_entity = nullptr;
    R_ClearBuffers();
    Fog_Begin();
    R_DrawScene();
    R_DrawViewModel();
    R_DrawWaterChains();
    R_DrawSpriteEntities();
    if (!Cvar_Value("gl_notrans"))
        R_DrawTranslucentEntities();
    Fog_End();
    R_DrawParticles();
    R_DrawViewBlend();
    R_RestorePlayerEntity();
}

void R_ResetViewState(void) {
    R_RestorePlayerEntity();
    r_frame_number = 0;
    r_view_leaf = r_previous_view_leaf = nullptr;
    r_depth_near = 0;
    r_depth_far = 1;
    r_depth_trick_frame = 0;
    r_current_entity = nullptr;
    r_last_fullbright = r_last_clearcolor = r_last_gamma = r_last_modvolume = 0;
}
