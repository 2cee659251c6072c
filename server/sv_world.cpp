// sv_world.cpp: the area tree, linking entities into it with the world leaves they touch, and
// running the touch functions of overlapped triggers. Contents and traces are sv_trace.cpp's.
#include "server/world.h"

#include "core/console.h"
#include "core/sys.h"

//==== State ===================================================================================

areanode_t sv_areanodes[AREA_NODES];
int        sv_numareanodes;

// Triggers collected by the running touch walks. A walk started from inside a touch function
// collects above the one that is running, so neither overwrites what the other still calls.
static edict_t *sv_touch_list[SV_MAX_TOUCHED];
static int      sv_touch_used;

//==== Area rings ==============================================================================
// The edict header holds its area link as two 32-bit link numbers, so the rings are walked by
// number: 0 is no link, n > 0 the link of edict n - 1, -1 - k list head k (two per node).

static int32_t SV_HeadNumber(const edict_link_t *head) {
    ptrdiff_t offset = (const byte *)head - (const byte *)sv_areanodes;
    int       index = (int)(offset / (ptrdiff_t)sizeof(areanode_t));
    int       list = head == &sv_areanodes[index].solid_edicts;
    return -1 - (2 * index + list);
}

static int32_t SV_EdictLinkNumber(const edict_t *ent) {
    return ED_NumberOf(ent) + 1;
}

// A link number that names nothing is our own fault: the rings are written here only.
static edict_link_t *SV_LinkAt(int32_t number) {
    if (number > 0 && number <= sv.num_edicts)
        return &ED_EdictAt(number - 1)->area;
    if (number < 0 && number >= -2 * AREA_NODES) {
        int k = -1 - number;
        areanode_t *node = &sv_areanodes[k / 2];
        return k & 1 ? &node->solid_edicts : &node->trigger_edicts;
    }
    Sys_Error("SV_LinkAt: broken area link %d", (int)number);
}

static void SV_ClearList(edict_link_t *head) {
    head->prev = head->next = SV_HeadNumber(head);
}

static void SV_InsertBefore(edict_t *ent, edict_link_t *head) {
    int32_t self = SV_EdictLinkNumber(ent);
    ent->area.next = SV_HeadNumber(head);
    ent->area.prev = head->prev;
    SV_LinkAt(head->prev)->next = self;
    head->prev = self;
}

edict_t *SV_AreaListNext(const edict_link_t *head, const edict_t *prev) {
    int32_t next = prev ? prev->area.next : head->next;
    if (next <= 0)
        return nullptr;
    return ED_EdictAt(next - 1);
}

//==== Static helpers ==========================================================================

static int SV_IsFree(const edict_t *ent) {
    return edict_free[ED_NumberOf(ent)];
}

static void SV_TooManyTouched(void) {
    Con_DPrintf("SV_TouchLinks: too many touched trigger_edicts (max = %d)\n", SV_MAX_TOUCHED);
}

// Collects the triggers of one node that overlap ent above the walks still running; returns
// how many were added.
static int SV_CollectTouched(edict_t *ent, areanode_t *node) {
    int room = SV_MAX_TOUCHED - sv_touch_used;
    int count = 0;
    for (edict_t *touch = SV_AreaListNext(&node->trigger_edicts, nullptr); touch;
         touch = SV_AreaListNext(&node->trigger_edicts, touch)) {
        if (touch == ent || !touch->v.touch || touch->v.solid != SOLID_TRIGGER)
            continue;
        if (!SV_BoxesOverlap(ent->v.abs_mins, ent->v.abs_maxs, touch->v.abs_mins,
                             touch->v.abs_maxs))
            continue;
        // Only a walk nested in a full list starts without room.
        if (count == room) {
            SV_TooManyTouched();
            break;
        }
        sv_touch_list[sv_touch_used + count++] = touch;
        if (count == room) {
            SV_TooManyTouched();
            break;
        }
    }
    return count;
}

// A touch function may free or disarm a trigger collected after its own, so each one is
// looked at again right before its call.
static void SV_RunTouch(edict_t *touch, edict_t *ent) {
    if (SV_IsFree(touch)) {
        Con_DPrintf("SV_TouchLinks: %s trigger_edict (%s)\n", "free touched",
                    ED_DbgEdict(&touch->v));
        return;
    }
    if (!touch->v.touch) {
        Con_DPrintf("SV_TouchLinks: %s trigger_edict (%s)\n", "NULL touch in",
                    ED_DbgEdict(&touch->v));
        return;
    }
    int32_t old_self = pr_sysvars->self;
    int32_t old_other = pr_sysvars->other;
    pr_sysvars->self = ED_ValueOf(touch);
    pr_sysvars->other = ED_ValueOf(ent);
    pr_sysvars->time = (float)sv.time;
    PR_ExecuteProgram(touch->v.touch, "touch");
    pr_sysvars->self = old_self;
    pr_sysvars->other = old_other;
}

//==== Area tree ===============================================================================

areanode_t *SV_CreateAreaNode(int depth, const vec3_t mins, const vec3_t maxs) {
    if (sv_numareanodes == AREA_NODES)
        Sys_Error("SV_CreateAreaNode: too many areanodes (max = %d)", AREA_NODES);
    areanode_t *node = &sv_areanodes[sv_numareanodes++];
    SV_ClearList(&node->trigger_edicts);
    SV_ClearList(&node->solid_edicts);
    if (depth == AREA_DEPTH) {
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    // Equal extents split on y; the tree never splits on z.
    node->axis = maxs[0] - mins[0] > maxs[1] - mins[1] ? 0 : 1;
    node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
    vec3_t upper_mins = {mins[0], mins[1], mins[2]};
    vec3_t lower_maxs = {maxs[0], maxs[1], maxs[2]};
    upper_mins[node->axis] = node->dist;
    lower_maxs[node->axis] = node->dist;
    node->children[0] = SV_CreateAreaNode(depth + 1, upper_mins, maxs);
    node->children[1] = SV_CreateAreaNode(depth + 1, mins, lower_maxs);
    return node;
}

void SV_ResetAreaNodes(void) {
    if (!sv.worldmodel)
        Sys_Error("SV_ResetAreaNodes: no world model");
    SV_BuildBoxHull();
    COM_MemFill(sv_areanodes, 0, (int)sizeof(sv_areanodes));
    sv_numareanodes = 0;
    sv_touch_used = 0;
    SV_CreateAreaNode(0, sv.worldmodel->mins, sv.worldmodel->maxs);
}

//==== Linking =================================================================================

void SV_UnlinkEntity(edict_t *ent) {
    if (!ent->area.prev)
        return;
    SV_LinkAt(ent->area.next)->prev = ent->area.prev;
    SV_LinkAt(ent->area.prev)->next = ent->area.next;
    ent->area.prev = ent->area.next = 0;
}

void SV_MarkLeafs(edict_t *ent, node_t *node) {
    if (node->contents == CONTENTS_SOLID)
        return;
    if (node->contents < 0) {
        if (ent->leaf_count == MAX_ENT_LEAFS)
            return;
        const leaf_t *leaf = (const leaf_t *)node;
        ent->leaf_numbers[ent->leaf_count++] = (int16_t)(leaf - sv.worldmodel->leafs - 1);
        return;
    }
    int sides = Math_BoxOnPlaneSideFast(ent->v.abs_mins, ent->v.abs_maxs, node->plane);
    if (sides & PLANE_SIDE_FRONT)
        SV_MarkLeafs(ent, node->children[0]);
    if (sides & PLANE_SIDE_BACK)
        SV_MarkLeafs(ent, node->children[1]);
}

void SV_LinkEntity(edict_t *ent, int touch_triggers) {
    if (ent->area.prev)
        SV_UnlinkEntity(ent);
    if (ent == sv.edicts || SV_IsFree(ent))
        return;
    if (!sv_numareanodes)
        Sys_Error("SV_LinkEntity: no area nodes");

    entfields_t *v = &ent->v;
    for (int axis = 0; axis < 3; axis++) {
        v->abs_mins[axis] = v->origin[axis] + v->mins[axis];
        v->abs_maxs[axis] = v->origin[axis] + v->maxs[axis];
    }
    // Items are easier to pick up with a wider box; everything else gets one unit, so that
    // entities resting against each other still touch.
    if (COM_FloatToInt(v->flags) & FL_ITEM) {
        for (int axis = 0; axis < 2; axis++) {
            v->abs_mins[axis] -= 15;
            v->abs_maxs[axis] += 15;
        }
    } else {
        for (int axis = 0; axis < 3; axis++) {
            v->abs_mins[axis] -= 1;
            v->abs_maxs[axis] += 1;
        }
    }

    ent->leaf_count = 0;
    if (v->model_index != 0 && sv.worldmodel)
        SV_MarkLeafs(ent, sv.worldmodel->nodes);

    if (v->solid == SOLID_NOT)
        return;
    // A box that straddles a split stays in the node above it.
    areanode_t *node = sv_areanodes;
    while (node->axis != -1) {
        if (v->abs_mins[node->axis] > node->dist)
            node = node->children[0];
        else if (v->abs_maxs[node->axis] < node->dist)
            node = node->children[1];
        else
            break;
    }
    SV_InsertBefore(ent, v->solid == SOLID_TRIGGER ? &node->trigger_edicts : &node->solid_edicts);

    if (touch_triggers)
        SV_TouchLinks(ent, sv_areanodes);
}

//==== Touching ================================================================================

void SV_TouchLinks(edict_t *ent, areanode_t *node) {
    // Collected before any touch function runs: they may link, unlink and free entities.
    int base = sv_touch_used;
    int count = SV_CollectTouched(ent, node);
    sv_touch_used = base + count;
    for (int i = 0; i < count; i++)
        SV_RunTouch(sv_touch_list[base + i], ent);
    sv_touch_used = base;

    if (node->axis == -1)
        return;
    if (ent->v.abs_maxs[node->axis] > node->dist)
        SV_TouchLinks(ent, node->children[0]);
    if (ent->v.abs_mins[node->axis] < node->dist)
        SV_TouchLinks(ent, node->children[1]);
}
