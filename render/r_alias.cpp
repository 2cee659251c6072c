// r_alias.cpp: alias models on screen: their light from the world under them, the skin, the
// pose (blended between two when interpolation is on), the position and angle smoothing, the
// planar shadow and the glow halo of bright and magic entities; also the frustum test and the
// entity transform that the world and brush drawing share.
#include <math.h>
#include <string.h>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "render/gl_local.h"
#include "render/r_alias.h"
#include "render/r_local.h"
#include "render/r_surf.h"
#include "server/world.h"

//==== State ===================================================================================

float  r_shade_light, r_ambient_light;
// This row of r_shade_dot_table is picked from the entity's yaw in R_DrawAliasModel and indexed by
// a vertex's light_normal while a pose is drawn. It has to be set before either pose function runs
// on a lit world.
float *r_shade_dots;
float  r_shadow_vector[3];
// The pose functions leave here what they drew, so that the shadow, drawn afterwards, shows the
// same poses without working out the frame again.
int    r_last_pose1, r_last_pose2;

// Each message has its own throttle stamp, so a bad frame reported by one path doesn't silence a
// bad skin or the other path.
static float r_alias_frame_stamp, r_alias_blend_stamp, r_alias_skin_stamp;
// The yaw the shadow's matrix is really rotated by, in degrees. R_DrawAliasShadow needs it to turn
// the shadow direction back into model space.
static float r_shadow_yaw;

static void VectorCopy(const float *a, float *b) {
    b[0] = a[0], b[1] = a[1], b[2] = a[2];
}

static void VectorSubtract(const float *a, const float *b, float *out) {
    out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}

//==== Shared with the world drawing ===========================================================

int R_BoxOutsideFrustum(const vec3_t mins, const vec3_t maxs) {
    // One plane with the whole box behind it is enough to reject. A box that no single plane
    // rejects counts as visible even if it misses the view near a corner, so the test can keep too
    // much but doesn't drop a box that shows.
    for (int i = 0; i < 4; i++)
        if (BoxOnPlaneSide(mins, maxs, &r_frustum[i]) == PLANE_SIDE_BACK)
            return 1;
    return 0;
}

// The order matters: translate, then yaw, pitch and roll, each turning about the axes left by the
// one before. Pitch is negated, as in R_ApplyLerpedTransform, so both paths pose an entity alike.
// With yaw_only the entity stays upright, which a flat shadow needs.
void R_ApplyEntityTransform(const entity_t *entity, int yaw_only) {
    glTranslatef(entity->origin[0], entity->origin[1], entity->origin[2]);
    glRotatef(entity->angles[1], 0, 0, 1);
    if (yaw_only)
        return;
    glRotatef(-entity->angles[0], 0, 1, 0);
    glRotatef(entity->angles[2], 1, 0, 0);
}

float R_TimeSince(float start) {
    // A start up to 0.01 s ahead of the clock counts as now. A larger negative result is passed
    // on, because callers take it as a sign that the clock went back and restart their blend.
    float elapsed = (float)(cl.time - start);
    if (elapsed > -0.01f && elapsed < 0)
        elapsed = 0;
    return elapsed;
}

static float R_ClampBlend(float blend) {
    // A paused game shows the end state at once, and a blend that isn't a number would spoil every
    // vertex, so both give 1. Values below 0 pass through; callers keep elapsed from being
    // negative.
    if (cl.paused || blend > 1 || isnan(blend))
        return 1;
    return blend;
}

// Smooths position and angles over 0.1 s between the last two values seen. The blend state lives
// in the entity, so a second call at the same cl.time with the same origin and angles gives the
// same transform. That lets the shadow repeat the model's placement.
void R_ApplyLerpedTransform(entity_t *entity, int yaw_only) {
    float elapsed = R_TimeSince(entity->lerp_move_start);
    // A blend that was never started, is over a second old or lies in the future is useless. Both
    // ends become the current origin, so the entity appears in place instead of sliding from a
    // stale position.
    if (entity->lerp_move_start == 0 || elapsed > 1 || elapsed < 0) {
        elapsed = 0;
        entity->lerp_move_start = (float)cl.time;
        VectorCopy(entity->origin, entity->lerp_origin1);
        VectorCopy(entity->origin, entity->lerp_origin2);
    }
    float blend;
    if (Vec3_Equal(entity->origin, entity->lerp_origin2)) {
        // With the target unchanged, the entity moves on from lerp_origin1: 0.05 s after the start
        // the blend is 0.5, and from 0.1 s on it rests at lerp_origin2.
        blend = R_ClampBlend(elapsed / 0.1f);
    } else {
        // A new origin starts the next leg from the previous target, not from the point drawn
        // last. Blend 0 therefore draws the old target in this frame, and the entity trails its
        // real origin by up to 0.1 s.
        entity->lerp_move_start = (float)cl.time;
        VectorCopy(entity->lerp_origin2, entity->lerp_origin1);
        VectorCopy(entity->origin, entity->lerp_origin2);
        blend = 0;
    }
    float origin[3];
    for (int i = 0; i < 3; i++)
        origin[i] = entity->lerp_origin1[i] +
                    blend * (entity->lerp_origin2[i] - entity->lerp_origin1[i]);
    glTranslatef(origin[0], origin[1], origin[2]);

    // Angles have their own start time, since an entity can turn without moving and the other way
    // round.
    elapsed = R_TimeSince(entity->lerp_turn_start);
    if (entity->lerp_turn_start == 0 || elapsed > 1 || elapsed < 0) {
        elapsed = 0;
        entity->lerp_turn_start = (float)cl.time;
        VectorCopy(entity->angles, entity->lerp_angles1);
        VectorCopy(entity->angles, entity->lerp_angles2);
    }
    if (Vec3_Equal(entity->angles, entity->lerp_angles2)) {
        blend = R_ClampBlend(elapsed / 0.1f);
    } else {
        entity->lerp_turn_start = (float)cl.time;
        VectorCopy(entity->lerp_angles2, entity->lerp_angles1);
        VectorCopy(entity->angles, entity->lerp_angles2);
        blend = 0;
    }
    float delta[3];
    for (int i = 0; i < 3; i++) {
        // Turns go the short way round. From 350 to 10 the raw difference is -340, which becomes
        // 20, so half way the yaw is 360 and not 180.
        delta[i] = entity->lerp_angles2[i] - entity->lerp_angles1[i];
        if (delta[i] > 180)
            delta[i] -= 360;
        else if (delta[i] < -180)
            delta[i] += 360;
    }
    float yaw = entity->lerp_angles1[1] + blend * delta[1];
    // Kept for the shadow, which has to undo this blended yaw and not the entity's own.
    r_shadow_yaw = yaw;
    glRotatef(yaw, 0, 0, 1);
    if (yaw_only)
        return;
    glRotatef(-(entity->lerp_angles1[0] + blend * delta[0]), 0, 1, 0);
    glRotatef(entity->lerp_angles1[2] + blend * delta[2], 1, 0, 0);
}

//==== Frames and poses ========================================================================

int R_CheckAliasFrame(const char *caller, int frame, const alias_header_t *header,
                      float *stamp) {
    // A valid frame passes straight through; anything else ends as frame 0, so the result can
    // index header->frames as long as the model has a frame.
    if (frame >= 0 && frame < header->frame_count)
        return frame;
    model_t *model = r_current_entity ? r_current_entity->model : nullptr;
    int     *max_bad = model ? &model->max_bad_frame : nullptr;
    int      report = 0;
    // max_bad_frame remembers the highest bad frame of the model. A higher one is reported at
    // once; the same one again, a negative one or one without a model at most as often as the
    // throttle lets through; a bad frame below the maximum stays silent.
    if (max_bad && frame > *max_bad) {
        report = 1;
        *max_bad = frame;
    } else if ((!max_bad || frame == *max_bad || frame < 0) && COM_Throttle(stamp, 2)) {
        report = 1;
    }
    if (report) {
        Con_DPrintf("%s: no such frame ", caller);
        const alias_frame_t *first = &header->frames[0];
        if (first->name[0])
            Con_DPrintf("%d ('%s', %d frames)", frame, first->name, header->frame_count);
        else
            Con_DPrintf("group %d (%d groups)", frame, header->frame_count);
        Con_DPrintf(" in %s\n", model ? model->name : "?");
    }
    return 0;
}

// The pose a frame shows now, always one of the model's; the group's interval (0.1 for a
// single pose or an interval that is not above 0) goes to *interval.
static int R_AliasPose(const alias_header_t *header, int frame, const entity_t *entity,
                       float *interval) {
    const alias_frame_t *f = &header->frames[frame];
    int                  pose = f->first_pose, count = f->pose_count;
    *interval = 0.1f;
    if (count > 1) {
        // Written as !(i > 0) so that a NaN interval is replaced too; the division of cl.time
        // below needs a positive number.
        float i = f->interval;
        if (!(i > 0))
            i = 0.1f;
        *interval = i;
        // anim_offset shifts the start within the group so that entities with the same model
        // needn't move in step. With 4 poses, offset 0.5, interval 0.1 and time 1.22, start is 2,
        // step is 12 % 4 = 0, and the third pose shows.
        int start = COM_FloatToInt(count * entity->anim_offset);
        int step = COM_FloatToInt(cl.time / i) % count;
        int offset = (start + step) % count;
        // In C++ the remainder keeps the sign of a negative sum, so it is moved back into 0 to
        // count - 1.
        if (offset < 0)
            offset += count;
        pose += offset;
    }
    if (pose < 0 || pose >= header->pose_count)
        pose = 0;
    return pose;
}

static const alias_vertex_t *R_PoseVerts(const alias_header_t *header, int pose) {
    // Poses lie one after another, pose_vertex_count vertices each, at a byte offset from the
    // header. The pose isn't checked here; callers must pass one from 0 to pose_count - 1.
    return (const alias_vertex_t *)((const byte *)header + header->pose_data) +
           (size_t)pose * header->pose_vertex_count;
}

static int R_AliasUnlit(void) {
    return r_fullbright.value || !cl.worldmodel || !cl.worldmodel->light_data;
}

// Walks the command list; per vertex calls emit with the run's vertex number.
template <typename Emit>
static void R_WalkCommands(const alias_header_t *header, Emit emit) {
    // The list is a series of runs: a count, then two texture coordinates for each vertex. A
    // negative count means a fan, a positive one a strip, and 0 ends the list. So -4 is followed
    // by 8 words and draws a fan of 4 vertices.
    const int32_t *commands = (const int32_t *)((const byte *)header + header->commands);
    int            vertex = 0;
    for (;;) {
        int count = *commands++;
        if (!count)
            break;
        if (count < 0) {
            count = -count;
            glBegin(GL_TRIANGLE_FAN);
        } else {
            glBegin(GL_TRIANGLE_STRIP);
        }
        for (; count > 0; count--, vertex++, commands += 2) {
            // Stops a list that names more vertices than a pose holds before emit reads past the
            // pose. The count left above 0 tells the outer loop to quit, after glEnd has closed
            // the run.
            if (vertex >= header->pose_vertex_count)
                break;
            float st[2];
            // The coordinates are floats stored among integers; memcpy reads their bits without
            // breaking the aliasing rules.
            memcpy(st, commands, sizeof(st));
            emit(vertex, st);
        }
        glEnd();
        if (count > 0)
            break;
    }
}

// Vertices go out in the model's unscaled coordinates, so the caller must have the header's scale
// and scale_offset in the matrix. Blending is switched on here for a translucent entity but not
// off; R_DrawAliasModel does that after the draw.
void GL_DrawAliasPose(const alias_header_t *header, int pose) {
    if (r_entity_alpha != 1)
        glEnable(GL_BLEND);
    r_last_pose2 = pose;
    const alias_vertex_t *verts = R_PoseVerts(header, pose);
    int                   unlit = R_AliasUnlit();
    R_WalkCommands(header, [&](int k, const float *st) {
        glTexCoord2f(st[0], st[1]);
        const alias_vertex_t *v = &verts[k];
        float l = unlit ? 1 : r_shade_dots[v->light_normal] * r_shade_light;
        if (r_entity_alpha != 1)
            glColor4f(l, l, l, r_entity_alpha);
        else
            glColor3f(l, l, l);
        glVertex3f(v->v[0], v->v[1], v->v[2]);
    });
}

void GL_DrawAliasBlendedPose(const alias_header_t *header, int pose1, int pose2, float blend) {
    if (r_entity_alpha != 1)
        glEnable(GL_BLEND);
    r_last_pose1 = pose1;
    r_last_pose2 = pose2;
    const alias_vertex_t *a = R_PoseVerts(header, pose1), *b = R_PoseVerts(header, pose2);
    int                   unlit = R_AliasUnlit();
    R_WalkCommands(header, [&](int k, const float *st) {
        glTexCoord2f(st[0], st[1]);
        float l = 1;
        if (!unlit) {
            // The light of the two poses is blended as well as the position; taking one pose's
            // normals would make the shading jump at each pose change.
            float l1 = r_shade_dots[a[k].light_normal], l2 = r_shade_dots[b[k].light_normal];
            l = (l1 + blend * (l2 - l1)) * r_shade_light;
        }
        if (r_entity_alpha != 1)
            glColor4f(l, l, l, r_entity_alpha);
        else
            glColor3f(l, l, l);
        float p[3];
        for (int i = 0; i < 3; i++)
            p[i] = a[k].v[i] + blend * (b[k].v[i] - a[k].v[i]);
        glVertex3f(p[0], p[1], p[2]);
    });
}

void R_SetupAliasFrame(int frame, const alias_header_t *header) {
    frame = R_CheckAliasFrame("R_SetupAliasFrame", frame, header, &r_alias_frame_stamp);
    float interval;
    GL_DrawAliasPose(header, R_AliasPose(header, frame, r_current_entity, &interval));
}

void R_SetupAliasBlendedFrame(int frame, const alias_header_t *header, entity_t *entity) {
    frame = R_CheckAliasFrame("R_SetupAliasBlendedFrame", frame, header, &r_alias_blend_stamp);
    float interval;
    int   pose = R_AliasPose(header, frame, entity, &interval);
    entity->lerp_frame_interval = interval;
    float elapsed = R_TimeSince(entity->lerp_frame_start);
    float blend;
    // While the pose stays the same the blend runs on. A new pose, or a clock that went back,
    // makes the old target the start and begins again at 0, so with an interval of 0.1 the new
    // pose is fully reached 0.1 s later.
    if (pose == entity->lerp_pose2 && elapsed >= 0) {
        blend = elapsed / entity->lerp_frame_interval;
    } else {
        entity->lerp_frame_start = (float)cl.time;
        entity->lerp_pose1 = entity->lerp_pose2;
        entity->lerp_pose2 = pose;
        blend = 0;
    }
    blend = R_ClampBlend(blend);
    // The stored poses may come from another model the entity showed before, with more poses than
    // this one, so both are checked against this header before they index vertices.
    if (entity->lerp_pose1 < 0 || entity->lerp_pose1 >= header->pose_count)
        entity->lerp_pose1 = 0;
    if (entity->lerp_pose2 < 0 || entity->lerp_pose2 >= header->pose_count)
        entity->lerp_pose2 = 0;
    GL_DrawAliasBlendedPose(header, entity->lerp_pose1, entity->lerp_pose2, blend);
}

//==== Shadow ==================================================================================

static void R_ShadowPoint(const alias_header_t *header, const alias_vertex_t *v,
                          float lheight, float out[3]) {
    // The shadow's matrix holds no model scale, so the vertex is scaled by hand. It is then slid
    // sideways in proportion to its height above the floor: with the origin 24 above the light
    // spot and the vertex 8 above the origin, by 32 times the shadow vector.
    for (int i = 0; i < 3; i++)
        out[i] = v->v[i] * header->scale[i] + header->scale_offset[i];
    out[0] -= r_shadow_vector[0] * (out[2] + lheight);
    out[1] -= r_shadow_vector[1] * (out[2] + lheight);
}

void GL_DrawAliasPoseShadow(const alias_header_t *header, int pose) {
    float lheight = r_current_entity->origin[2] - r_light_spot[2];
    // Relative to the entity's origin this is one unit above the light spot, which keeps the flat
    // shadow from fighting with the floor for depth.
    float height = 1 - lheight;
    if (pose < 0 || pose >= header->pose_count)
        pose = 0;
    const alias_vertex_t *verts = R_PoseVerts(header, pose);
    R_WalkCommands(header, [&](int k, const float *) {
        float p[3];
        R_ShadowPoint(header, &verts[k], lheight, p);
        glVertex3f(p[0], p[1], height);
    });
}

void GL_DrawAliasBlendedShadow(const alias_header_t *header, int pose1, int pose2,
                               const entity_t *entity) {
    float lheight = entity->origin[2] - r_light_spot[2];
    float height = 1 - lheight;
    if (pose1 < 0 || pose1 >= header->pose_count)
        pose1 = 0;
    if (pose2 < 0 || pose2 >= header->pose_count)
        pose2 = 0;
    // Recomputed from the entity's frame timing, since the model's own blend value isn't kept. An
    // interval of 0 or less would divide badly, so it shows the second pose.
    float blend = entity->lerp_frame_interval > 0
                      ? (float)(cl.time - entity->lerp_frame_start) / entity->lerp_frame_interval
                      : 1;
    if (blend > 1)
        blend = 1;
    const alias_vertex_t *a = R_PoseVerts(header, pose1), *b = R_PoseVerts(header, pose2);
    R_WalkCommands(header, [&](int k, const float *) {
        float p1[3], p2[3];
        R_ShadowPoint(header, &a[k], lheight, p1);
        R_ShadowPoint(header, &b[k], lheight, p2);
        glVertex3f(p1[0] + blend * (p2[0] - p1[0]), p1[1] + blend * (p2[1] - p1[1]), height);
    });
}

static int R_UseLerpedTransform(const entity_t *entity) {
    if (!Cvar_Value("r_interpolate_model_transform"))
        return 0;
    // In a demo seen with the chase camera, the followed entity is placed at its exact origin and
    // angles.
    if (entity == &cl_entities[cl.view_entity] && chase_active.value &&
        clstatic.demo_playing)
        return 0;
    return 1;
}

void R_DrawAliasShadow(entity_t *entity, const alias_header_t *header, int index,
                       const float *box_mins) {
    (void)index;
    model_t *world = cl.worldmodel;
    if (!world)
        return;
    trace_t trace;
    memset(&trace, 0, sizeof(trace));
    // The trace starts out as "nothing hit", so a fraction still at 1 after the check means no
    // floor within 200 units below, and no shadow.
    trace.fraction = 1;
    float end[3] = {entity->origin[0], entity->origin[1], entity->origin[2] - 200};
    const hull_t *hull = &world->hulls[0];
    SV_RecursiveHullCheck(hull, hull->first_clip_node, 0, 1, entity->origin, end, &trace);
    if (trace.fraction == 1)
        return;
    // The shadow weakens with the gap between the box's bottom and the floor: 25 units leave a
    // strength of 0.75, and 100 or more leave none.
    float fade = (box_mins[2] - trace.endpos[2]) / 100;
    fade = fade < 0 ? 0 : fade > 1 ? 1 : fade;
    float strength = 1 - fade;
    if (strength <= 0)
        return;

    glPushMatrix();
    // Preset for R_ApplyEntityTransform, which doesn't touch it; R_ApplyLerpedTransform overwrites
    // it with the blended yaw.
    r_shadow_yaw = entity->angles[1];
    if (R_UseLerpedTransform(entity))
        R_ApplyLerpedTransform(entity, 1);
    else
        R_ApplyEntityTransform(entity, 1);
    if (r_entity_alpha < 1)
        strength *= r_entity_alpha * r_entity_alpha * r_entity_alpha;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    float k = r_shadows.value == 1 ? 1.75f : r_shadows.value;
    glColor4f(0, 0, 0, strength * k);
    glDepthMask(GL_FALSE);
    // The matrix already turns by the yaw, so the direction is turned by the opposite angle. The
    // two cancel, and the shadow falls the same way in the world however the entity faces.
    float yaw = -r_shadow_yaw * (float)(M_PI / 180);
    r_shadow_vector[0] = cosf(yaw);
    r_shadow_vector[1] = sinf(yaw);
    r_shadow_vector[2] = 1;
    Vec3_Normalize(r_shadow_vector);
    if (Cvar_Value("r_interpolate_model_animation"))
        GL_DrawAliasBlendedShadow(header, r_last_pose1, r_last_pose2, entity);
    else
        GL_DrawAliasPoseShadow(header, r_last_pose2);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

//==== The model ===============================================================================

void R_DrawAliasModel(entity_t *entity, int cull) {
    Mod_InitNormalTables();
    model_t *model = entity->model;
    // Both marks are cleared before the frustum test, so a culled entity doesn't keep last frame's
    // glow.
    entity->glow_mark = 0;
    entity->drawn_fullbright = 0;
    // An entity alpha of 0 stands for "not set" and draws opaque.
    r_entity_alpha = Cvar_Value("gl_notrans") || !entity->alpha ? 1 : entity->alpha;

    float mins[3], maxs[3];
    for (int i = 0; i < 3; i++) {
        mins[i] = entity->origin[i] + model->mins[i];
        maxs[i] = entity->origin[i] + model->maxs[i];
    }
    if (cull && R_BoxOutsideFrustum(mins, maxs))
        return;
    for (int i = 0; i < 3; i++)
        r_model_origin[i] = r_view_origin[i] - entity->origin[i];

    // Light.
    int   view_model = entity == &cl.weapon_entity;
    float shade = (float)R_LightLevelAtPoint(entity->origin);
    float ambient = shade;
    if (view_model) {
        if (ambient < 24)
            ambient = 24;
        if (shade < 24)
            shade = 24;
    }
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        const dynlight_t *light = &cl_dynlights[i];
        if (light->die < cl.time)
            continue;
        float delta[3];
        VectorSubtract(entity->origin, light->origin, delta);
        // A dynamic light fades linearly with distance: radius 200 at 150 units adds 50, and
        // beyond the radius nothing.
        float add = light->radius - Vec3_Length(delta);
        if (add > 0) {
            ambient += add;
            shade += add;
        }
    }
    float autobright = Cvar_Value("gl_autobright");
    float cap = autobright == 0 ? 192 : autobright <= 2 ? 230 : 256;
    // Ambient is limited first and shade gets what is left under the cap. A level of 200 with
    // gl_autobright 0 gives ambient 128 and shade 192 - 128 = 64, hence r_shade_light 0.32.
    if (ambient > 128)
        ambient = 128;
    if (ambient + shade > cap)
        shade = cap - ambient;
    // Only an entity inside the cl_entities array has a number; the weapon model and others get
    // -1. Numbers 1 to maxclients are the players.
    int in_pool = entity >= cl_entities && entity < cl_entities + MAX_EDICTS;
    int number = in_pool ? (int)(entity - cl_entities) : -1;
    int is_player = number >= 1 && number <= cl.maxclients;
    if (is_player) {
        if (ambient < 8)
            ambient = 8;
        if (shade < 8)
            shade = 8;
    }
    if (model->fullbright) {
        ambient = shade = 255;
        entity->drawn_fullbright = 1;
    } else if (autobright != 0) {
        int index = COM_FloatToInt(autobright - 1);
        index = index < 0 ? 0 : index > 1 ? 1 : index;
        int level = model->autobright[index];
        if (level != 0) {
            // Tested before the 50 is added, so a level that only reaches 255 through the boost is
            // bright but doesn't count as fullbright for the glow and the transform.
            if (level == 255)
                entity->drawn_fullbright = 1;
            if (autobright > 2) {
                level += 50;
                if (level > 255)
                    level = 255;
            }
            ambient = shade = (float)level;
        }
    }
    // Sixteen yaw steps: 90 degrees gives row 4. The mask also wraps negative angles, so -90 gives
    // -4 & 15 = 12.
    r_shade_dots = r_shade_dot_table[COM_FloatToInt(entity->angles[1] * 16 / 360) & 15];
    r_shade_light = shade / 200;
    r_ambient_light = ambient;

    // Skin and transform.
    alias_header_t *header = (alias_header_t *)Mod_Extradata(model);
    r_entity_polygon_count += header->triangle_count;
    int skin = entity->skin_number;
    if (skin < 0 || skin >= header->skin_count) {
        if (COM_Throttle(&r_alias_skin_stamp, 2))
            Con_DPrintf("R_DrawAliasModel: no such skin %d (%d skins) in %s\n", skin,
                        header->skin_count, model->name);
        skin = 0;
    }
    GL_MultitextureOff();
    glPushMatrix();
    if (entity->drawn_fullbright || !R_UseLerpedTransform(entity))
        R_ApplyEntityTransform(entity, 0);
    else
        R_ApplyLerpedTransform(entity, 0);
    if (model->is_eyes && gl_doubleeys.value) {
        glTranslatef(header->scale_offset[0], header->scale_offset[1],
                     header->scale_offset[2] - 30);
        glScalef(header->scale[0] * 2, header->scale[1] * 2, header->scale[2] * 2);
    } else {
        glTranslatef(header->scale_offset[0], header->scale_offset[1], header->scale_offset[2]);
        glScalef(header->scale[0], header->scale[1], header->scale[2]);
    }
    // Each skin has four textures, shown in turn at ten a second; the mask keeps the slot in 0 to
    // 3.
    int slot = COM_FloatToInt(cl.time * 10) & 3;
    // A player with a colormap of its own uses a separate texture, numbered from
    // r_player_texture_base with player 1 first, instead of the model's skin.
    if (entity->colormap != vid.colormap && !gl_nocolors.value && is_player)
        GL_BindTexture(r_player_texture_base + number - 1);
    else
        GL_BindTexture(header->gl_texture_number[skin][slot]);

    if (gl_smoothmodels.value)
        glShadeModel(GL_SMOOTH);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (gl_affinemodels.value)
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    if (Cvar_Value("r_interpolate_model_animation") &&
        (!view_model || Cvar_Value("r_interpolate_model_weapon")))
        R_SetupAliasBlendedFrame(entity->frame, header, entity);
    else
        R_SetupAliasFrame(entity->frame, header);
    // Puts back the state the model changed, as later drawing doesn't expect modulated colour or
    // smooth shading.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glShadeModel(GL_FLAT);
    if (gl_affinemodels.value)
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPopMatrix();
    if (r_entity_alpha != 1) {
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
    }

    if (r_shadows.value && !model->noshadow && !view_model &&
        r_view_origin[2] - r_light_spot[2] + 1 > 0 && !r_fullbright.value && cl.worldmodel &&
        cl.worldmodel->light_data)
        R_DrawAliasShadow(entity, header, number, mins);

    // Only marks the entity; the halo itself is drawn by R_DrawEntityGlow, which relies on the
    // drawn_fullbright set above.
    if (Cvar_Value("gl_glows")) {
        if (entity->drawn_fullbright ||
            ((model->glow_candle || model->glow_lantern) && autobright != 0) ||
            model->glow_bolt || model->glow_missile || model->glow_quad ||
            model->glow_invulnerability)
            entity->glow_mark = 1;
    }
}

//==== Glow ====================================================================================

static float R_LightStyleOneValue(void) {
    const lightstyle_t *style = &cl_lightstyles[1];
    int                 length = style->length;
    if (length <= 0 || length >= MAX_STYLESTRING)
        return 256;
    int index = COM_FloatToInt(cl.time * 10) % length;
    if (index < 0)
        index = 0;
    // Letters count in steps of 22 from 'a', so 'a' is 0 and 'm' is 264. The caller divides by
    // 255, so 'a' darkens the halo completely.
    return (float)((style->map[index] - 'a') * 22);
}

float R_EntityGlowRadius(const entity_t *entity) {
    const model_t *model = entity->model;
    // The first match wins, so a fullbright entity gets 30 whatever its model's other flags say.
    if (entity->drawn_fullbright)
        return 30;
    if (model->glow_candle)
        return 15;
    if (model->glow_lantern)
        return 25;
    if (model->glow_missile)
        return entity->no_lerp_next ? 80 : 20;
    if (model->glow_bolt)
        return 30;
    if (model->glow_quad || model->glow_invulnerability)
        return 50;
    return 0;
}

void R_DrawEntityGlow(entity_t *entity) {
    const model_t *model = entity->model;
    float          radius = R_EntityGlowRadius(entity);
    float          delta[3];
    VectorSubtract(entity->origin, r_view_origin, delta);
    float d = Vec3_Length(delta);
    if (Cvar_Value("gl_fogenable") && !Cvar_Value("gl_fogdisable")) {
        // With fog the halo shrinks from full size at 512 units to nothing at far_plane. Density
        // 0.5 puts far_plane at 1152, so at 832 units the radius is halved. A far_plane of 512 or
        // less would divide by zero or turn the sign, so it gives no halo.
        float far_plane = 768 + (1 - Cvar_Value("gl_fogdensity")) * 768;
        float clamped = d < 512 ? 512 : d;
        if (clamped > far_plane)
            clamped = far_plane;
        if (far_plane > 512)
            radius *= (far_plane - clamped) / (far_plane - 512);
        else
            radius = 0;
    }
    // From inside the halo's radius nothing is drawn, as the disc's centre is pulled towards the
    // viewer by that same radius.
    if (radius == 0 || !(d > radius))
        return;

    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glPushMatrix();
    float offset[3] = {0, 0, 0};
    float rad = entity->angles[1] * (float)(M_PI / 180);
    float pitch = entity->angles[0] * (float)(M_PI / 180);
    float intensity = 0, color[3] = {0, 0, 0};
    int   warm = entity->drawn_fullbright || model->glow_candle || model->glow_lantern;
    if (entity->drawn_fullbright)
        offset[2] = 10;
    else if (model->glow_candle)
        offset[2] = model->maxs[2] - 5;
    else if (model->glow_lantern)
        offset[2] = model->maxs[2] - 35;
    else if (model->glow_missile) {
        // Moves the halo 20 units back against the missile's yaw, so that it sits at the tail.
        offset[0] = -20 * cosf(rad);
        offset[1] = -20 * sinf(rad);
        offset[2] = -20 * sinf(pitch);
    } else if (model->glow_quad || model->glow_invulnerability)
        offset[2] = 20;
    glTranslatef(offset[0], offset[1], offset[2]);

    // Warm halos grow brighter with distance, from 0.5 at 512 units to full at 1024, so they don't
    // glare up close.
    if (warm)
        intensity = (d < 1024 ? d : 1024) / 1024;
    else if (model->glow_bolt)
        intensity = 0.2f;
    else if (model->glow_missile)
        intensity = 0.4f;
    else
        intensity = 0.3f;
    intensity *= R_LightStyleOneValue() / 255;
    float i = intensity;
    if (warm) {
        color[0] = 0.4f * i, color[1] = 0.2f * i, color[2] = 0.05f;
    } else if (model->glow_missile) {
        color[0] = 0.9f * i, color[1] = 0.2f * i, color[2] = 0.1f * i;
    } else if (model->glow_bolt) {
        color[0] = 0.2f * i, color[1] = 0.2f * i, color[2] = 0.8f * i;
    } else if (model->glow_quad) {
        if (game_mode_on)
            color[0] = 0.8f * i, color[1] = 0.8f * i, color[2] = 0.1f * i;
        else
            color[0] = 0.1f * i, color[1] = 0.1f * i, color[2] = 0.8f * i;
    } else {
        color[0] = 0.8f * i, color[1] = 0.1f * i, color[2] = 0.1f * i;
    }

    glBegin(GL_TRIANGLE_FAN);
    glColor3f(color[0], color[1], color[2]);
    // The bright centre lies one radius nearer to the viewer than the rim. With additive blending
    // the black rim adds nothing, so the colour fades out smoothly towards the edge.
    glVertex3f(entity->origin[0] - radius * r_view_forward[0],
               entity->origin[1] - radius * r_view_forward[1],
               entity->origin[2] - radius * r_view_forward[2]);
    glColor3f(0, 0, 0);
    // Seventeen points for sixteen segments: the last falls on the first and closes the disc. The
    // view's right and up vectors keep it facing the viewer.
    for (int k = 16; k >= 0; k--) {
        float a = k / 16.0f * (float)(2 * M_PI);
        float c = cosf(a) * radius, s = sinf(a) * radius;
        glVertex3f(entity->origin[0] + r_view_right[0] * c + r_view_up[0] * s,
                   entity->origin[1] + r_view_right[1] * c + r_view_up[1] * s,
                   entity->origin[2] + r_view_right[2] * c + r_view_up[2] * s);
    }
    glEnd();
    glPopMatrix();
    glColor3f(1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Restores the usual alpha blending, which the translucent models and shadows rely on without
    // setting it themselves.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
