// r_sprite.cpp: sprite entities: the frame of a single picture or a timed group, drawn as a
// quad facing the view, or lying along the entity's own axes for the oriented kind.
#include <math.h>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "render/gl_local.h"
#include "render/r_alias.h"
#include "render/r_local.h"
#include "render/r_surf.h"

#define R_SPRITE_ORIENTED 3           // the sprite type that keeps the entity's own axes

static float r_sprite_frame_stamp;

// Works in two stages: a frame number out of range becomes 0, then the slot gives either its
// single picture or the group member due at the current time. The result can be null, which
// R_DrawSpriteEntity checks before drawing.
sprite_frame_t *R_GetSpriteFrame(entity_t *entity) {
    model_t  *model = entity->model;
    sprite_t *sprite = (sprite_t *)model->cache.data;
    int       frame = entity->frame;
    if (frame < 0 || frame >= sprite->frame_count) {
        int report = 0;
        // A number above the highest bad one so far is reported at once, and a repeat of it or a
        // negative one through the throttle. After a report for frame 9, a bad frame 7 stays
        // silent.
        if (frame > model->max_bad_frame) {
            report = 1;
            model->max_bad_frame = frame;
        } else if ((frame == model->max_bad_frame || frame < 0) &&
                   COM_Throttle(&r_sprite_frame_stamp, 2)) {
            report = 1;
        }
        if (report)
            Con_Printf("R_GetSpriteFrame: no such frame %d (%d frames) in %s\n", frame,
                       sprite->frame_count, model->name);
        frame = 0;
    }
    const sprite_slot_t *slot = &sprite->frames[frame];
    if (slot->type == MOD_FRAME_SINGLE)
        return slot->frame;
    const sprite_group_t *group = slot->group;
    int                   count = group->count;
    if (count <= 0)
        return sprite->frames[0].type == MOD_FRAME_SINGLE ? sprite->frames[0].frame : nullptr;
    float                 full = group->intervals[count - 1];
    // The negated test also catches a NaN length, and it keeps zero out of the division below.
    if (!(full > 0))
        return group->frames[0];
    float t = (float)cl.time + entity->anim_offset;
    // Takes whole cycles off the time. With intervals 1, 2, 4 and t = 9.5, two cycles of 4 leave
    // 1.5, and the first interval above that is 2, so frame 1 shows.
    t -= full * COM_FloatToInt(t / full);
    for (int i = 0; i < count - 1; i++)
        if (group->intervals[i] > t)
            return group->frames[i];
    return group->frames[count - 1];
}

void R_DrawSpriteEntity(entity_t *entity) {
    sprite_frame_t *frame = R_GetSpriteFrame(entity);
    if (!frame)
        return;
    sprite_t       *sprite = (sprite_t *)entity->model->cache.data;
    float           up[3], right[3];
    const float    *u = r_view_up, *r = r_view_right;
    if (sprite->type == R_SPRITE_ORIENTED) {
        float forward[3];
        Math_AnglesToAxes(entity->angles, forward, right, up);
        u = up;
        r = right;
    }
    glColor3f(1, 1, 1);
    GL_MultitextureOff();
    GL_BindTexture(frame->gl_texture_number);
    // The alpha test drops texels outright, so depth writes can stay on. Blending keeps faint
    // texels, and writing their depth would hide things drawn later behind them.
    if (gl_oldspr.value) {
        glEnable(GL_ALPHA_TEST);
    } else {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
    }
    const float *o = entity->origin;
    auto corner = [&](float s, float t, float along_up, float along_right) {
        glTexCoord2f(s, t);
        glVertex3f(o[0] + along_up * u[0] + along_right * r[0],
                   o[1] + along_up * u[1] + along_right * r[1],
                   o[2] + along_up * u[2] + along_right * r[2]);
    };
    glBegin(GL_QUADS);
    // Texture t is 1 at the lower corners and 0 at the upper ones.
    corner(0, 1, frame->down, frame->left);
    corner(0, 0, frame->up, frame->left);
    corner(1, 0, frame->up, frame->right);
    corner(1, 1, frame->down, frame->right);
    glEnd();
    if (gl_oldspr.value) {
        glDisable(GL_ALPHA_TEST);
    } else {
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}
