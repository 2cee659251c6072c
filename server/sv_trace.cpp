// sv_trace.cpp: point contents and segment traces through clipping hulls, the box hull that
// stands in for non-brush entities, and moves traced against the world and the linked
// entities of the area tree. The tree and its lists are sv_world.cpp's.
#include "server/world.h"

#include <math.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define SV_WARN_INTERVAL   2.0f         // seconds between two of the same developer warning
#define SV_BACKUP_STEP     0.1f         // fraction a hit point backs away from solid per try

//==== State ===================================================================================

static hull_t     sv_box_hull;
static clipnode_t sv_box_clipnodes[6];
static plane_t    sv_box_planes[6];

static edict_t *sv_clipping_edict;      // named by hull trace faults; null outside clipping
static float    sv_backup_warn_stamp;
static float    sv_trigger_warn_stamp;

//==== Static helpers ==========================================================================

static float SV_PlaneDistance(const plane_t *plane, const vec3_t p) {
    if (plane->type < 3)
        return p[plane->type] - plane->dist;
    return plane->normal[0] * p[0] + plane->normal[1] * p[1] + plane->normal[2] * p[2] -
           plane->dist;
}

// Children below -8 name nodes above 32767, which a signed 16-bit child cannot hold.
static int SV_ChildNumber(int num) {
    return num < HULL_CONTENTS_MIN ? num + 65536 : num;
}

static void SV_Lerp(const vec3_t p1, const vec3_t p2, float frac, vec3_t out) {
    for (int axis = 0; axis < 3; axis++)
        out[axis] = p1[axis] + frac * (p2[axis] - p1[axis]);
}

static const char *SV_ClippingName(void) {
    return sv_clipping_edict ? ED_DbgEdict(&sv_clipping_edict->v) : "unknown";
}

// The node part of a hull trace, one level below SV_RecursiveHullCheck, which keeps the depth.
static int SV_HullCheckNode(const hull_t *hull, int num, float p1f, float p2f, const vec3_t p1,
                            const vec3_t p2, trace_t *trace) {
    const clipnode_t *node = &hull->clipnodes[num];
    const plane_t    *plane = &hull->planes[node->plane_index];
    float             t1 = SV_PlaneDistance(plane, p1);
    float             t2 = SV_PlaneDistance(plane, p2);
    // A point that is not a number lies on neither side of any plane: walking both children of
    // every node would take exponential time. Such a move is blocked where it starts.
    if (isnan(t1) || isnan(t2))
        return 0;
    if (t1 >= 0 && t2 >= 0)
        return SV_RecursiveHullCheck(hull, node->children[0], p1f, p2f, p1, p2, trace);
    if (t1 < 0 && t2 < 0)
        return SV_RecursiveHullCheck(hull, node->children[1], p1f, p2f, p1, p2, trace);

    // The segment crosses the plane: split it a little short of the plane, on p1's side.
    float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
    if (frac < 0)
        frac = 0;
    if (frac > 1)
        frac = 1;
    float  midf = p1f + (p2f - p1f) * frac;
    vec3_t mid;
    SV_Lerp(p1, p2, frac, mid);
    int side = t1 < 0;

    if (!SV_RecursiveHullCheck(hull, node->children[side], p1f, midf, p1, mid, trace))
        return 0;
    if (SV_HullPointContents(hull, node->children[side ^ 1], mid) != CONTENTS_SOLID)
        return SV_RecursiveHullCheck(hull, node->children[side ^ 1], midf, p2f, mid, p2, trace);

    // A trace that never left solid has no plane to report.
    if (trace->allsolid)
        return 0;
    if (!side) {
        for (int axis = 0; axis < 3; axis++)
            trace->plane.normal[axis] = plane->normal[axis];
        trace->plane.dist = plane->dist;
    } else {
        for (int axis = 0; axis < 3; axis++)
            trace->plane.normal[axis] = -plane->normal[axis];
        trace->plane.dist = -plane->dist;
    }

    // Float rounding can leave mid inside solid; back toward p1 until it is out.
    while (SV_HullPointContents(hull, hull->first_clip_node, mid) == CONTENTS_SOLID) {
        frac -= SV_BACKUP_STEP;
        if (frac < 0) {
            if (developer.value > 2 && COM_Throttle(&sv_backup_warn_stamp, SV_WARN_INTERVAL))
                Con_DPrintf("backup past 0 near (%.0f %.0f %.0f)\n", mid[0], mid[1], mid[2]);
            break;
        }
        midf = p1f + (p2f - p1f) * frac;
        SV_Lerp(p1, p2, frac, mid);
    }
    trace->fraction = midf;
    for (int axis = 0; axis < 3; axis++)
        trace->endpos[axis] = mid[axis];
    return 0;
}

// Whether ent is left out of a move by its relation to the mover.
static int SV_PassesThrough(const clipmove_t *clip, const edict_t *touch) {
    const edict_t *pass = clip->passedict;
    if (!pass)
        return 0;
    if (touch == pass)
        return 1;
    // A sized mover passes through point-sized entities.
    if (pass->v.size[0] && !touch->v.size[0])
        return 1;
    return touch->v.owner == ED_ValueOf(pass) || pass->v.owner == ED_ValueOf(touch);
}

// The server's model at a place of its list, or null: the place is game data.
static model_t *SV_ModelAtIndex(float model_index) {
    int index = COM_FloatToInt(model_index);
    if (index < 0 || index >= MAX_MODELS)
        return nullptr;
    return sv.models[index];
}

//==== Point contents ==========================================================================

int SV_HullPointContents(const hull_t *hull, int num, const vec3_t p) {
    num = SV_ChildNumber(num);
    int steps = 0;
    while (num >= 0) {
        if (++steps > HULL_MAX_STEPS)
            Sys_Error("SV_HullPointContents: runaway loop %d", steps);
        if (num < hull->first_clip_node || num > hull->last_clip_node)
            Sys_Error("SV_HullPointContents: node number %d outside %d - %d", num,
                      hull->first_clip_node, hull->last_clip_node);
        const clipnode_t *node = &hull->clipnodes[num];
        float             d = SV_PlaneDistance(&hull->planes[node->plane_index], p);
        num = SV_ChildNumber(d >= 0 ? node->children[0] : node->children[1]);
    }
    return num;
}

//==== Hulls ===================================================================================

// Node i cuts on plane i; the side of child i % 2 lies outside the box, the other leads to
// node i + 1, and past node 5 inside every plane is solid.
void SV_BuildBoxHull(void) {
    sv_box_hull.clipnodes = sv_box_clipnodes;
    sv_box_hull.planes = sv_box_planes;
    sv_box_hull.first_clip_node = 0;
    sv_box_hull.last_clip_node = 5;
    for (int i = 0; i < 6; i++) {
        int side = i & 1;
        sv_box_clipnodes[i].plane_index = i;
        sv_box_clipnodes[i].children[side] = CONTENTS_EMPTY;
        sv_box_clipnodes[i].children[side ^ 1] = (int16_t)(i != 5 ? i + 1 : CONTENTS_SOLID);
        plane_t *plane = &sv_box_planes[i];
        COM_MemFill(plane, 0, (int)sizeof(*plane));
        plane->type = (byte)(i >> 1);
        plane->normal[i >> 1] = 1;
    }
}

hull_t *SV_BoxHull(const vec3_t mins, const vec3_t maxs) {
    if (!sv_box_hull.clipnodes)         // a client-side caller before any level
        SV_BuildBoxHull();
    for (int axis = 0; axis < 3; axis++) {
        sv_box_planes[2 * axis].dist = maxs[axis];
        sv_box_planes[2 * axis + 1].dist = mins[axis];
    }
    return &sv_box_hull;
}

hull_t *SV_EntityHull(edict_t *ent, const vec3_t mins, const vec3_t maxs, vec3_t offset) {
    entfields_t *v = &ent->v;
    if (v->solid != SOLID_BSP) {
        vec3_t hull_mins, hull_maxs;
        for (int axis = 0; axis < 3; axis++) {
            hull_mins[axis] = v->mins[axis] - maxs[axis];
            hull_maxs[axis] = v->maxs[axis] - mins[axis];
            offset[axis] = v->origin[axis];
        }
        return SV_BoxHull(hull_mins, hull_maxs);
    }

    if (v->movetype != MOVETYPE_PUSH) {
        ED_Print(ent);
        Sys_Error("SOLID_BSP without MOVETYPE_PUSH (%s)", ED_DbgEdict(v));
    }
    model_t *model = SV_ModelAtIndex(v->model_index);
    if (!model) {
        ED_Print(ent);
        Sys_Error("SOLID_BSP with a missing model (%s)", ED_DbgEdict(v));
    }
    if (model->type != mod_brush) {
        ED_Print(ent);
        Sys_Error("SOLID_BSP with a non bsp (%d) model (%s)", model->type, ED_DbgEdict(v));
    }
    float   size = maxs[0] - mins[0];
    hull_t *hull = size < 3 ? &model->hulls[0] : size <= 32 ? &model->hulls[1] : &model->hulls[2];
    for (int axis = 0; axis < 3; axis++)
        offset[axis] = hull->box_mins[axis] - mins[axis] + v->origin[axis];
    return hull;
}

//==== Segment traces ==========================================================================

int SV_RecursiveHullCheck(const hull_t *hull, int num, float p1f, float p2f, const vec3_t p1,
                          const vec3_t p2, trace_t *trace) {
    num = SV_ChildNumber(num);
    if (num < 0) {
        if (num == CONTENTS_SOLID) {
            trace->startsolid = 1;
        } else {
            trace->allsolid = 0;
            if (num == CONTENTS_EMPTY)
                trace->inopen = 1;
            else
                trace->inwater = 1;
        }
        return 1;
    }
    if (num < hull->first_clip_node || num > hull->last_clip_node)
        Sys_Error("SV_RecursiveHullCheck: node number %d outside %d - %d for edict %s", num,
                  hull->first_clip_node, hull->last_clip_node, SV_ClippingName());
    // A clip-node cycle would recurse without end; no real tree comes near this depth.
    if (++trace->depth > HULL_MAX_DEPTH)
        Sys_Error("SV_RecursiveHullCheck: excessive tree depth for edict %s", SV_ClippingName());
    int result = SV_HullCheckNode(hull, num, p1f, p2f, p1, p2, trace);
    trace->depth--;
    return result;
}

trace_t SV_ClipToEntity(edict_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                        const vec3_t end) {
    trace_t trace;
    COM_MemFill(&trace, 0, (int)sizeof(trace));
    trace.fraction = 1;
    trace.allsolid = 1;
    for (int axis = 0; axis < 3; axis++)
        trace.endpos[axis] = end[axis];

    vec3_t  offset, start_l, end_l;
    hull_t *hull = SV_EntityHull(ent, mins, maxs, offset);
    for (int axis = 0; axis < 3; axis++) {
        start_l[axis] = start[axis] - offset[axis];
        end_l[axis] = end[axis] - offset[axis];
    }
    // Node numbers of so large a hull would run into the contents values.
    if (hull->last_clip_node < HULL_UNTRACEABLE) {
        sv_clipping_edict = ent;
        SV_RecursiveHullCheck(hull, hull->first_clip_node, 0, 1, start_l, end_l, &trace);
        sv_clipping_edict = nullptr;
    }
    if (trace.fraction != 1) {
        for (int axis = 0; axis < 3; axis++)
            trace.endpos[axis] += offset[axis];
    }
    if (trace.fraction < 1 || trace.startsolid)
        trace.ent = ent;
    return trace;
}

//==== Moves through the area tree =============================================================

// Whether touch is traced at all: the order of the tests decides which entity a broken list
// reports.
static int SV_ClipCandidate(const clipmove_t *clip, edict_t *touch) {
    if (touch->v.solid == SOLID_NOT)
        return 0;
    if (touch != clip->passedict && touch->v.solid == SOLID_TRIGGER &&
        COM_Throttle(&sv_trigger_warn_stamp, SV_WARN_INTERVAL))
        Con_DPrintf("SV_ClipToLinks: trigger (%s) in clipping list\n", ED_DbgEdict(&touch->v));
    if (SV_PassesThrough(clip, touch))
        return 0;
    if (touch->v.solid == SOLID_TRIGGER) {
        ED_Print(touch);
        Sys_Error("Trigger (%s) in clipping list", ED_DbgEdict(&touch->v));
    }
    if (clip->type == MOVE_NOMONSTERS && touch->v.solid != SOLID_BSP)
        return 0;
    return SV_BoxesOverlap(clip->boxmins, clip->boxmaxs, touch->v.abs_mins, touch->v.abs_maxs);
}

void SV_ClipToLinks(areanode_t *node, clipmove_t *clip) {
    int count = 0;
    for (edict_t *touch = SV_AreaListNext(&node->solid_edicts, nullptr); touch;
         touch = SV_AreaListNext(&node->solid_edicts, touch)) {
        if (++count == SV_MAX_CLIP_EDICTS)
            Sys_Error("SV_ClipToLinks: too many solid edicts (max = %d, touch = %s)",
                      SV_MAX_CLIP_EDICTS, ED_DbgEdict(&touch->v));
        if (!SV_ClipCandidate(clip, touch))
            continue;
        if (clip->trace.allsolid)
            return;
        int      monster = COM_FloatToInt(touch->v.flags) & FL_MONSTER;
        trace_t  trace = SV_ClipToEntity(touch, clip->start, monster ? clip->mins2 : clip->mins,
                                         monster ? clip->maxs2 : clip->maxs, clip->end);
        if (!trace.allsolid && !trace.startsolid && !(trace.fraction < clip->trace.fraction))
            continue;
        trace.ent = touch;
        int startsolid = clip->trace.startsolid;
        clip->trace = trace;
        if (startsolid)
            clip->trace.startsolid = 1;
    }

    if (node->axis == -1)
        return;
    if (clip->boxmaxs[node->axis] > node->dist)
        SV_ClipToLinks(node->children[0], clip);
    if (clip->boxmins[node->axis] < node->dist)
        SV_ClipToLinks(node->children[1], clip);
}

void SV_MoveExtents(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                    vec3_t boxmins, vec3_t boxmaxs) {
    for (int axis = 0; axis < 3; axis++) {
        if (end[axis] > start[axis]) {
            boxmins[axis] = start[axis] + mins[axis] - 1;
            boxmaxs[axis] = end[axis] + maxs[axis] + 1;
        } else {
            boxmins[axis] = end[axis] + mins[axis] - 1;
            boxmaxs[axis] = start[axis] + maxs[axis] + 1;
        }
    }
}

trace_t SV_TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int type, edict_t *passedict) {
    clipmove_t clip;
    COM_MemFill(&clip, 0, (int)sizeof(clip));
    clip.trace = SV_ClipToEntity(sv.edicts, start, mins, maxs, end);
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.type = type;
    clip.passedict = passedict;
    for (int axis = 0; axis < 3; axis++) {
        clip.mins2[axis] = type == MOVE_MISSILE ? -15 : mins[axis];
        clip.maxs2[axis] = type == MOVE_MISSILE ? 15 : maxs[axis];
    }
    SV_MoveExtents(start, clip.mins2, clip.maxs2, end, clip.boxmins, clip.boxmaxs);
    SV_ClipToLinks(sv_areanodes, &clip);
    return clip.trace;
}

edict_t *SV_EntityStuck(edict_t *ent) {
    trace_t trace =
        SV_TraceMove(ent->v.origin, ent->v.mins, ent->v.maxs, ent->v.origin, MOVE_NORMAL, ent);
    return trace.startsolid ? sv.edicts : nullptr;
}
