// r_light.cpp: the per-frame light-style values, the marking of the surfaces that dynamic lights
// touch (or their flashes, with gl_flashblend), the light level under a point for models, and
// the static entities' fragments in the world leaves. The client owns the records it reads.
#include <math.h>

#include "client/client.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_local.h"
#include "render/r_local.h"

//==== Limits ==================================================================================

#define R_STYLE_STEP        22      // style value per letter above 'a': "m" is 264
#define R_LIGHT_TRACE_DEPTH 2048    // how far below a point the light trace looks
#define R_FLASH_SCALE       0.35f   // a flash's radius against its light's
#define R_FLASH_RIM_POINTS  16

//==== State ===================================================================================

int   r_light_style_values[256];
int   r_dlight_frame_number;
float r_light_spot[3];

// The fragment linking of one entity: the entity, its box, where the box first straddles the
// tree, and the link at the end of its fragment chain that the next fragment goes into.
static entity_t *r_efrag_entity;
static vec3_t    r_efrag_mins, r_efrag_maxs;
static node_t   *r_efrag_top_node;
static efrag_t **r_efrag_link;
// Kept between calls, so the throttle spans all entities linked in a burst instead of restarting
// with each one.
static float     r_efrag_warn_stamp;

//==== Light styles ============================================================================

void R_AnimateLightStyles(void) {
    // Ten letters a second; the clock only grows, but a negative index must not index.
    int i = COM_FloatToInt(cl.time * 10);
    if (i < 0)
        i = 0;
    for (int style = 0; style < MAX_LIGHTSTYLES; style++) {
        const lightstyle_t *ls = &cl_lightstyles[style];
        int length = ls->length;
        // A length beyond the buffer would let the modulo below pick a letter past the end of map.
        if (length > MAX_STYLESTRING - 1)
            length = MAX_STYLESTRING - 1;
        // An empty style shines at normal brightness. Leaving here also keeps the modulo below
        // from dividing by zero.
        if (length <= 0) {
            r_light_style_values[style] = 256;
            continue;
        }
        // Styles with letters keep the value they last had, so the variable freezes them rather
        // than setting them to an average. Empty styles were already handled above.
        if (r_flatlightstyles.value)
            continue;
        // The string repeats: at i = 23 a style of 10 letters shows letter 3. An "a" gives 0, an
        // "m" 12 * 22 = 264 and a "z" 550, about twice normal brightness.
        r_light_style_values[style] = (ls->map[i % length] - 'a') * R_STYLE_STEP;
    }
}

//==== Dynamic lights on surfaces ==============================================================

static int R_DynamicLightAlive(const dynlight_t *light) {
    // A light whose die time equals the current time still counts; a zero radius rules it out
    // whatever its die time.
    return light->die >= cl.time && light->radius != 0;
}

// How far outside the face's texture rectangle the light's foot point lies along one axis.
static int R_DistanceOutsideExtent(float s, int extent) {
    // With an extent of 64, s = 70.4 is clamped to 64 and gives 6, while s = 30.2 lies inside and
    // gives 0. Left of the rectangle the result is negative, which the caller's squaring hides.
    int rounded = COM_FloatToInt(s + 0.5);
    if (rounded < 0)
        rounded = 0;
    else if (rounded > extent)
        rounded = extent;
    return COM_FloatToInt(s - rounded);
}

// dist is the light's signed distance from the node's plane. It serves for each surface of the
// node, because they lie on that plane.
static void R_MarkNodeSurfaces(const dynlight_t *light, int bit, const node_t *node, float dist) {
    model_t *world = cl.worldmodel;
    int      end   = node->first_surface + node->surface_count;
    if (end > world->total_surface_count)
        end = world->total_surface_count;
    for (int i = node->first_surface; i < end; i++) {
        surface_t *surface = &world->surfaces[i];
        vec3_t     impact;
        // Going back by dist along the normal drops the light's origin onto the plane. This foot
        // point is then turned into texture coordinates relative to the face's corner.
        Vec3_MulAdd(light->origin, -dist, surface->plane->normal, impact);
        const float(*tv)[4] = surface->texinfo->texture_vectors;
        float s  = impact[0] * tv[0][0] + impact[1] * tv[0][1] + impact[2] * tv[0][2] + tv[0][3] -
                  surface->texture_mins[0];
        float t  = impact[0] * tv[1][0] + impact[1] * tv[1][1] + impact[2] * tv[1][2] + tv[1][3] -
                  surface->texture_mins[1];
        int   ds = R_DistanceOutsideExtent(s, surface->extents[0]);
        int   dt = R_DistanceOutsideExtent(t, surface->extents[1]);
        // Pythagoras without the root: the offset within the plane and the height above it against
        // the radius. With radius 200, dist 120 and ds 160 the sum is 14400 + 25600 = 40000, so a
        // face that is just touched is left out.
        if ((float)(ds * ds + dt * dt) + dist * dist >= light->radius * light->radius)
            continue;
        // The first light to reach a surface under this stamp replaces the old bits, and later
        // lights add theirs. Stale bits therefore need no clearing pass between frames.
        if (surface->dlight_frame == r_dlight_frame_number) {
            surface->dlight_bits |= bit;
        } else {
            surface->dlight_bits  = bit;
            surface->dlight_frame = r_dlight_frame_number;
        }
    }
}

// Negative contents mean a leaf, which ends the walk. r_dlight_frame_number must be set before the
// call, since the marking compares surfaces with it, and node must not be null.
void R_MarkLightSurfaces(const dynlight_t *light, int bit, node_t *node) {
    while (node->contents >= 0) {
        const plane_t *plane = node->plane;
        float dist = light->origin[0] * plane->normal[0] + light->origin[1] * plane->normal[1] +
                     light->origin[2] * plane->normal[2] - plane->dist;
        // A light of radius 200 that is 250 in front of the plane cannot reach the plane or
        // anything behind it, so only the front child is followed.
        if (dist > light->radius) {
            node = node->children[0];
            continue;
        }
        if (dist < -light->radius) {
            node = node->children[1];
            continue;
        }
        // The sphere cuts the plane: the node's own surfaces and both sides may be lit. The front
        // side recurses and the back side continues in the loop, which saves stack depth.
        R_MarkNodeSurfaces(light, bit, node, dist);
        R_MarkLightSurfaces(light, bit, node->children[0]);
        node = node->children[1];
    }
}

void R_MarkDynamicLights(void) {
    if (gl_flashblend.value || !cl.worldmodel || !cl.worldmodel->nodes)
        return;
    // One past the current number, so the stamp belongs to the view that next raises
    // r_frame_number.
    r_dlight_frame_number = r_frame_number + 1;
    for (int k = 0; k < MAX_DLIGHTS; k++) {
        if (R_DynamicLightAlive(&cl_dynlights[k]))
            R_MarkLightSurfaces(&cl_dynlights[k], 1 << k, cl.worldmodel->nodes);
    }
}

//==== Light flashes ===========================================================================

static void R_BlendLightColor(float r, float g, float b, float fraction) {
    // Lays the new colour over the tint already there, so several lights add up. An old alpha of
    // 0.5 with fraction 0.5 gives 0.75, and f = 0.5 / 0.75 lets the new colour weigh two thirds.
    float alpha = v_blendcolor[3] + (1 - v_blendcolor[3]) * fraction;
    if (alpha <= 0)
        return;                     // nothing to mix, and f would be 0 / 0
    float f         = fraction / alpha;
    v_blendcolor[3] = alpha;
    v_blendcolor[0] = (1 - f) * v_blendcolor[0] + f * r;
    v_blendcolor[1] = (1 - f) * v_blendcolor[1] + f * g;
    v_blendcolor[2] = (1 - f) * v_blendcolor[2] + f * b;
}

// Black stands for a light without a colour of its own; the flash and the view tint then use
// orange instead.
static int R_LightColorIsBlack(const dynlight_t *light) {
    return light->color[0] == 0 && light->color[1] == 0 && light->color[2] == 0;
}

static void R_DrawLightFlash(const dynlight_t *light) {
    // A light of radius 300 gets a flash of radius 105. If the eye is within that distance, the
    // view is tinted with a fraction of 300 * 0.0003 = 0.09 and no fan is drawn.
    float  rad = light->radius * R_FLASH_SCALE;
    vec3_t v;
    for (int i = 0; i < 3; i++)
        v[i] = light->origin[i] - r_view_origin[i];
    int black = R_LightColorIsBlack(light);
    if (Vec3_Length(v) < rad) {     // the eye is inside the flash: tint the whole view
        if (black)
            R_BlendLightColor(1, 0.5f, 0, light->radius * 0.0003f);
        else
            R_BlendLightColor(light->color[0], light->color[1], light->color[2],
                              light->radius * 0.0003f);
        return;
    }

    glBegin(GL_TRIANGLE_FAN);
    if (black)
        glColor3f(0.2f, 0.1f, 0);
    else
        glColor3f(light->color[0], light->color[1], light->color[2]);
    vec3_t point;
    // The fan's centre is pulled towards the viewer by one radius, while the rim stays in the
    // plane through the light that faces the view.
    Vec3_MulAdd(light->origin, -rad, r_view_forward, point);
    glVertex3fv(point);
    // Under additive blending a black rim adds nothing, so the flash fades out smoothly from its
    // centre.
    glColor3f(0, 0, 0);
    // Counting from 16 down to 0 gives 17 rim vertices; the last falls on the first and closes the
    // fan.
    for (int k = R_FLASH_RIM_POINTS; k >= 0; k--) {
        double a = (double)k / R_FLASH_RIM_POINTS * 2 * MATH_PI;
        float  c = (float)cos(a) * rad, s = (float)sin(a) * rad;
        for (int j = 0; j < 3; j++)
            point[j] = light->origin[j] + r_view_right[j] * c + r_view_up[j] * s;
        glVertex3fv(point);
    }
    glEnd();
}

void R_DrawLightFlashes(void) {
    if (!gl_flashblend.value)
        return;
    r_dlight_frame_number = r_frame_number + 1;
    // Flashes add light but must not hide what is drawn after them, so they leave the depth buffer
    // unwritten.
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    // Smooth shading is what spreads the centre's colour out to the black rim.
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (int k = 0; k < MAX_DLIGHTS; k++) {
        if (R_DynamicLightAlive(&cl_dynlights[k]))
            R_DrawLightFlash(&cl_dynlights[k]);
    }
    // Restores white, texturing, the usual alpha blend function and depth writes for the drawing
    // that follows.
    glColor3f(1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
}

//==== Light under a point =====================================================================

static float R_PlaneDistance(const vec3_t p, const plane_t *plane) {
    // Zero or positive on the side the normal points to, which is where children[0] lies.
    return p[0] * plane->normal[0] + p[1] * plane->normal[1] + p[2] * plane->normal[2] -
           plane->dist;
}

// The light of the first lit surface of node that mid lies on; -1 when it lies on none.
static int R_SampleNodeSurfaces(const node_t *node, const vec3_t mid) {
    model_t *world = cl.worldmodel;
    int      end   = node->first_surface + node->surface_count;
    if (end > world->total_surface_count)
        end = world->total_surface_count;
    for (int i = node->first_surface; i < end; i++) {
        const surface_t *surface = &world->surfaces[i];
        if (surface->flags & SURF_TILED)
            continue;               // sky and liquids have no light map
        const float(*tv)[4] = surface->texinfo->texture_vectors;
        int s = COM_FloatToInt(mid[0] * tv[0][0] + mid[1] * tv[0][1] + mid[2] * tv[0][2] +
                               tv[0][3]);
        int t = COM_FloatToInt(mid[0] * tv[1][0] + mid[1] * tv[1][1] + mid[2] * tv[1][2] +
                               tv[1][3]);
        if (s < surface->texture_mins[0] || t < surface->texture_mins[1])
            continue;
        int ds = s - surface->texture_mins[0], dt = t - surface->texture_mins[1];
        if (ds > surface->extents[0] || dt > surface->extents[1])
            continue;
        // A face without samples is black, yet it is still a hit: 0 ends the trace, where -1 would
        // let it go on to surfaces below.
        if (!surface->samples)
            return 0;
        // Inside the extents, so the sample lies inside the light map the loader checked.
        int         columns = (surface->extents[0] >> 4) + 1;
        // There is one sample per 16 texels plus one at the far edge, so an extent of 64 has 5
        // columns. For ds = 20 and dt = 40 the sample is number 2 * 5 + 1 = 11.
        int         rows    = (surface->extents[1] >> 4) + 1;
        const byte *sample  = surface->samples + (dt >> 4) * columns + (ds >> 4);
        int         light   = 0;
        // Up to four light maps of equal size follow one another, one per style, and style 255
        // ends the list. Stepping by a whole map reaches the same spot in the next one.
        for (int map = 0; map < 4 && surface->styles[map] != 255; map++) {
            light += *sample * r_light_style_values[surface->styles[map]];
            sample += columns * rows;
        }
        // Style values count 256 as normal, hence the shift: a sample of 100 under a style of 264
        // gives 26400 >> 8 = 103.
        return light >> 8;
    }
    return -1;
}

// Finds the first lit surface along the segment by visiting its pieces in order from start to end.
// Returns -1 when there is none.
static int R_LightTraceRecursive(const node_t *node, const vec3_t start, const vec3_t end) {
    for (;;) {
        if (node->contents < 0)
            return -1;
        float front = R_PlaneDistance(start, node->plane);
        float back  = R_PlaneDistance(end, node->plane);
        int   side  = front < 0;
        // While both ends are on the same side, the segment cannot cross this plane and the trace
        // just steps down to that child.
        if ((back < 0) != side)
            break;
        node = node->children[side];
    }

    float  front = R_PlaneDistance(start, node->plane);
    float  back  = R_PlaneDistance(end, node->plane);
    int    side  = front < 0;
    // The ends lie on different sides here, so the divisor cannot be 0. With front = 48 and back =
    // -2000 the crossing is at 48 / 2048 of the way.
    float  frac  = front / (front - back);
    vec3_t mid;
    for (int i = 0; i < 3; i++)
        mid[i] = start[i] + (end[i] - start[i]) * frac;

    // The half nearer to start goes first, so that a surface there wins over one on this plane or
    // beyond it.
    int r = R_LightTraceRecursive(node->children[side], start, mid);
    if (r >= 0)
        return r;
    // Stored before the surfaces are tested. After a hit it is the point hit; after a miss it is
    // merely the last plane crossing.
    r_light_spot[0] = mid[0];
    r_light_spot[1] = mid[1];
    r_light_spot[2] = mid[2];
    r = R_SampleNodeSurfaces(node, mid);
    if (r >= 0)
        return r;
    return R_LightTraceRecursive(node->children[!side], mid, end);
}

// The early return for full brightness leaves r_light_spot as the previous trace set it.
int R_LightLevelAtPoint(const vec3_t point) {
    if (r_fullbright.value || !cl.worldmodel || !cl.worldmodel->light_data)
        return 255;
    vec3_t end = {point[0], point[1], point[2] - R_LIGHT_TRACE_DEPTH};
    int    r   = R_LightTraceRecursive(cl.worldmodel->nodes, point, end);
    // A trace that meets no lit surface counts as darkness.
    return r < 0 ? 0 : r;
}

//==== Static-entity fragments =================================================================

static void R_AddEfragToLeaf(leaf_t *leaf) {
    efrag_t *ef = cl.efrag_free_list;
    // With the pool used up, the entity gets no fragment in this leaf, but the fragments it
    // already has stay valid.
    if (!ef) {
        if (COM_Throttle(&r_efrag_warn_stamp, 2))
            Con_Printf("Too many efrags! (max = %d)\n", MAX_EFRAGS);
        return;
    }
    // The free list is threaded through next_of_entity, so that field must be read before it is
    // reset for the new owner.
    cl.efrag_free_list = ef->next_of_entity;
    ef->entity         = r_efrag_entity;
    ef->next_of_entity = nullptr;
    *r_efrag_link      = ef;
    r_efrag_link       = &ef->next_of_entity;
    ef->leaf           = leaf;
    // Each fragment is in two chains: it goes to the end of its entity's chain and to the front of
    // the leaf's.
    ef->next_in_leaf   = leaf->efrags;
    leaf->efrags       = ef;
}

static void R_EfragsFromNode(node_t *node) {
    while (node->contents >= 0) {
        int sides = Math_BoxOnPlaneSideFast(r_efrag_mins, r_efrag_maxs, node->plane);
        if (sides == PLANE_SIDE_CROSS && !r_efrag_top_node)
            r_efrag_top_node = node;
        if (sides == PLANE_SIDE_CROSS)
            R_EfragsFromNode(node->children[0]);
        // A crossing box has done its front side above and must now take the back child, so
        // PLANE_SIDE_CROSS has to include the PLANE_SIDE_BACK bit.
        node = (sides & PLANE_SIDE_BACK) ? node->children[1] : node->children[0];
    }
    if (node->contents == CONTENTS_SOLID)
        return;
    // No plane split the box on the way down, so the leaf itself is the top node.
    if (!r_efrag_top_node)
        r_efrag_top_node = node;
    R_AddEfragToLeaf((leaf_t *)node);
}

// The entity must hold no fragments on entry: the first new one overwrites entity->efrag, and an
// older chain would be lost to the free list.
void R_LinkEfrags(entity_t *entity) {
    if (!entity->model || !cl.worldmodel || !cl.worldmodel->nodes)
        return;
    r_efrag_entity   = entity;
    r_efrag_link     = &entity->efrag;
    r_efrag_top_node = nullptr;
    // The box is the model's own, moved to the origin; the entity's angles do not enter into it.
    for (int i = 0; i < 3; i++) {
        r_efrag_mins[i] = entity->origin[i] + entity->model->mins[i];
        r_efrag_maxs[i] = entity->origin[i] + entity->model->maxs[i];
    }
    R_EfragsFromNode(cl.worldmodel->nodes);
    // Stays null when the whole box falls into a single solid leaf.
    entity->top_node = r_efrag_top_node;
}

void R_UnlinkEfrags(entity_t *entity) {
    efrag_t *ef = entity->efrag;
    while (ef) {
        // Walking the links rather than the fragments lets the first one in the leaf be removed
        // like any other.
        for (efrag_t **link = &ef->leaf->efrags; *link; link = &(*link)->next_in_leaf) {
            if (*link == ef) {
                *link = ef->next_in_leaf;
                break;
            }
        }
        // Saved first, because the next line reuses the field for the free list.
        efrag_t *next      = ef->next_of_entity;
        ef->next_of_entity = cl.efrag_free_list;
        cl.efrag_free_list = ef;
        ef                 = next;
    }
    // With the head cleared, a second call does nothing and the entity can be linked again.
    entity->efrag = nullptr;
}

void R_StoreEfrags(efrag_t **list_head) {
    int limit = r_timerefresh_active ? R_TIMEREFRESH_VISEDICTS : MAX_VISEDICTS;
    for (efrag_t *ef = *list_head; ef; ef = ef->next_in_leaf) {
        entity_t *entity = ef->entity;
        if (!entity)
            Sys_Error("R_StoreEfrags: pent is NULL");
        if (!entity->model)
            continue;               // never linked without one; nothing to draw
        int type = entity->model->type;
        if (type < mod_brush || type > mod_alias)
            Sys_Error("R_StoreEfrags: Bad entity type %d", type);
        // An entity spanning several leaves is met once per leaf; the stamp lets it into the list
        // only once per view. When the list is full, further entities are dropped for this view
        // without a message.
        if (entity->vis_frame == r_frame_number || cl_visedict_count >= limit)
            continue;
        cl_visedicts[cl_visedict_count++] = entity;
        entity->vis_frame                 = r_frame_number;
    }
}
