// pr_bi_world.cpp: the builtins that ask the world (traces, contents, the client a monster
// can see, autoaim) and the simple movement builtins (dropping to the floor, turning). The
// traces and contents are the world collision code's; leaves and visibility rows the model
// registry's.
#include "progs/pr_builtins.h"

#include <string.h>

#include "core/host_state.h"
#include "core/sys.h"

//==== Limits ==================================================================================

#define FL_NOTARGET         128         // flags bit: monsters do not see this client
#define DAMAGE_AIM          2           // take_damage of what autoaim looks for
#define PF_CHECK_INTERVAL   0.1         // server seconds a chosen check client stays
#define PF_AIM_RANGE        2048        // units of the straight shot aim tries first
#define PF_AIM_EYE_HEIGHT   20          // shots leave this far above the shooter's origin
#define PF_DROP_DISTANCE    256         // how far droptofloor looks down

//==== State ===================================================================================

// The visibility row of the check client's eye leaf; a copy, since the registry's row is
// overwritten by the next expansion.
static byte pf_check_row[MAX_VIS_ROW];

static const vec3_t pf_zero = {0, 0, 0};

//==== Static helpers ==========================================================================

static model_t *PF_WorldModel(const char *name) {
    if (!sv.worldmodel)
        Sys_Error("%s: no world model", name);
    return sv.worldmodel;
}

// Index of the world leaf at the entity's eye (origin + view_offset); 0 is the solid leaf.
static int PF_EyeLeaf(const char *name, const edict_t *edict) {
    model_t *world = PF_WorldModel(name);
    vec3_t   eye;
    for (int axis = 0; axis < 3; axis++)
        eye[axis] = edict->v.origin[axis] + edict->v.view_offset[axis];
    return (int)(Mod_PointInLeaf(eye, world) - world->leafs);
}

static int PF_SameTeam(const edict_t *shooter, const edict_t *other) {
    return teamplay.value != 0 && shooter->v.team > 0 && shooter->v.team == other->v.team;
}

// A line trace from start to end that passes through the shooter.
static edict_t *PF_LineHit(const vec3_t start, const vec3_t end, edict_t *shooter) {
    return SV_TraceMove(start, pf_zero, pf_zero, end, MOVE_NORMAL, shooter).ent;
}

// The entity autoaim prefers: within the cone of sv_aim around forward, the one nearest to
// forward that a line from start reaches; null when none.
static edict_t *PF_AimTarget(edict_t *shooter, const vec3_t start, const vec3_t forward) {
    float    best = sv_aim.value;
    edict_t *target = nullptr;
    for (int n = 1; n < sv.num_edicts; n++) {
        edict_t *check = ED_EdictAt(n);
        if (check->v.take_damage != DAMAGE_AIM || check == shooter || PF_SameTeam(shooter, check))
            continue;
        vec3_t centre, dir;
        for (int axis = 0; axis < 3; axis++) {
            centre[axis] =
                check->v.origin[axis] + (check->v.mins[axis] + check->v.maxs[axis]) * 0.5f;
            dir[axis] = centre[axis] - start[axis];
        }
        Vec3_Normalize(dir);
        float dot = dir[0] * forward[0] + dir[1] * forward[1] + dir[2] * forward[2];
        if (dot < best)
            continue;
        if (PF_LineHit(start, centre, shooter) != check)
            continue;
        best = dot;
        target = check;
    }
    return target;
}

// Turns *angle toward ideal by at most speed, the short way round; an angle already at the
// ideal (after wrapping) is left as it is.
static void PF_TurnAngle(float *angle, float ideal, float speed) {
    float current = Math_WrapAngle16(*angle);
    if (current == ideal)
        return;
    float move = ideal - current;
    if (ideal > current) {
        if (move >= 180)
            move -= 360;
    } else if (move <= -180) {
        move += 360;
    }
    if (move > 0) {
        if (move > speed)
            move = speed;
    } else if (move < -speed) {
        move = -speed;
    }
    *angle = Math_WrapAngle16(current + move);
}

// Byte offset of the named entity field in the field area; 0 when the program lacks it. (The
// game extras keep the same offsets after each load, a floor above the builtins.)
static int PF_FieldOffset(const char *name) {
    const progs_def_t *def = ED_FindField(name);
    return def ? def->ofs * 4 : 0;
}

//==== Shared with the physics =================================================================

void PF_SetTraceGlobals(const trace_t *trace) {
    sysvars_t *g = pr_sysvars;
    g->trace_all_solid = trace->allsolid ? 1.0f : 0.0f;
    g->trace_start_solid = trace->startsolid ? 1.0f : 0.0f;
    g->trace_in_open = trace->inopen ? 1.0f : 0.0f;
    g->trace_in_water = trace->inwater ? 1.0f : 0.0f;
    g->trace_fraction = trace->fraction;
    for (int axis = 0; axis < 3; axis++) {
        g->trace_end_pos[axis] = trace->endpos[axis];
        g->trace_plane_normal[axis] = trace->plane.normal[axis];
    }
    g->trace_plane_dist = trace->plane.dist;
    g->trace_entity = trace->ent ? ED_ValueOf(trace->ent) : 0;
}

//==== The check client ========================================================================

int PF_newcheckclient(int last) {
    int maxclients = svstatic.maxclients;
    // Clamped to the upper end first: without clients the walk must still stop at once.
    int start = last > maxclients ? maxclients : last;
    if (start < 1)
        start = 1;
    int      n = start;
    edict_t *client;
    for (;;) {
        n = n >= maxclients ? 1 : n + 1;
        client = pr_EdictByNumber("PF_newcheckclient", n);
        if (n == start)
            break;
        if (edict_free[n] || client->v.health <= 0)
            continue;
        if (COM_FloatToInt(client->v.flags) & FL_NOTARGET)
            continue;
        break;
    }

    model_t    *world = PF_WorldModel("PF_newcheckclient");
    int         leaf = PF_EyeLeaf("PF_newcheckclient", client);
    const byte *row = Mod_LeafVisibility(&world->leafs[leaf], world);
    int         bytes = (world->leaf_count + 7) / 8;
    if (bytes > MAX_VIS_ROW)
        bytes = MAX_VIS_ROW;
    memcpy(pf_check_row, row, bytes);
    memset(pf_check_row + bytes, 0, MAX_VIS_ROW - bytes);
    return n;
}

void PF_checkclient(void) {
    if (sv.time - sv.lastchecktime >= PF_CHECK_INTERVAL) {
        sv.lastcheck = PF_newcheckclient(sv.lastcheck);
        sv.lastchecktime = sv.time;
    }
    edict_t *client = pr_EdictByNumber("PF_checkclient", sv.lastcheck);
    if (edict_free[sv.lastcheck] || client->v.health <= 0) {
        PF_ReturnEdict(sv.edicts);
        return;
    }
    // Bit i of the row stands for leaf i + 1; the solid leaf 0 sees nothing.
    int bit = PF_EyeLeaf("PF_checkclient", PF_Self("PF_checkclient")) - 1;
    if (bit < 0 || bit >= 8 * MAX_VIS_ROW || !(pf_check_row[bit >> 3] & (1 << (bit & 7)))) {
        PF_ReturnEdict(sv.edicts);
        return;
    }
    PF_ReturnEdict(client);
}

//==== World queries ===========================================================================

void PF_traceline(void) {
    vec3_t start, end;
    PF_VectorParm("PF_traceline", 0, start);
    PF_VectorParm("PF_traceline", 1, end);
    int      type = COM_FloatToInt(PF_FloatParm("PF_traceline", 2));
    edict_t *ignore = PF_EdictParm("PF_traceline", 3);
    trace_t  trace = SV_TraceMove(start, pf_zero, pf_zero, end, type, ignore);
    PF_SetTraceGlobals(&trace);
}

void PF_pointcontents(void) {
    vec3_t point;
    PF_VectorParm("PF_pointcontents", 0, point);
    const hull_t *hull = &PF_WorldModel("PF_pointcontents")->hulls[0];
    PF_ReturnFloat((float)SV_HullPointContents(hull, hull->first_clip_node, point));
}

// A shot straight along axis_forward when it would hit a target; else the direction toward
// the best target in the cone, keeping the forward heading and taking only the height from
// the target; else axis_forward.
void PF_aim(void) {
    edict_t *shooter = PF_EdictParm("PF_aim", 0);
    PF_FloatParm("PF_aim", 1);                  // the shot's speed: checked, not used
    const float *forward = pr_sysvars->axis_forward;
    vec3_t       start, end;
    for (int axis = 0; axis < 3; axis++)
        start[axis] = shooter->v.origin[axis];
    start[2] += PF_AIM_EYE_HEIGHT;
    Vec3_MulAdd(start, PF_AIM_RANGE, forward, end);

    edict_t *hit = PF_LineHit(start, end, shooter);
    if (hit && hit->v.take_damage == DAMAGE_AIM && !PF_SameTeam(shooter, hit)) {
        PF_ReturnVector(forward);
        return;
    }
    edict_t *target = PF_AimTarget(shooter, start, forward);
    if (!target) {
        PF_ReturnVector(forward);
        return;
    }
    vec3_t dir, result;
    for (int axis = 0; axis < 3; axis++)
        dir[axis] = target->v.origin[axis] - shooter->v.origin[axis];
    float along = dir[0] * forward[0] + dir[1] * forward[1] + dir[2] * forward[2];
    Vec3_Scale(forward, along, result);
    result[2] = dir[2];
    Vec3_Normalize(result);
    PF_ReturnVector(result);
}

//==== Movement ================================================================================

void PF_droptofloor(void) {
    edict_t     *self = PF_Self("PF_droptofloor");
    entfields_t *v = &self->v;
    vec3_t       start, end;
    for (int axis = 0; axis < 3; axis++)
        start[axis] = end[axis] = v->origin[axis];
    end[2] -= PF_DROP_DISTANCE;
    trace_t trace = SV_TraceMove(start, v->mins, v->maxs, end, MOVE_NORMAL, self);
    if (!(trace.fraction < 1) || trace.allsolid) {
        PF_ReturnFloat(0);
        return;
    }
    for (int axis = 0; axis < 3; axis++)
        v->origin[axis] = trace.endpos[axis];
    SV_LinkEntity(self, 0);
    v->flags = (float)(COM_FloatToInt(v->flags) | FL_ONGROUND);
    v->ground_entity = trace.ent ? ED_ValueOf(trace.ent) : 0;
    PF_ReturnFloat(1);
}

void PF_changeyaw(void) {
    edict_t *self = PF_Self("PF_changeyaw");
    PF_TurnAngle(&self->v.angles[1], self->v.ideal_yaw, self->v.yaw_speed);
}

void PF_changepitch(void) {
    edict_t *edict = PF_EdictParm("PF_changepitch", 0);
    if (edict == sv.edicts) {
        PF_RefuseModify("PF_changepitch", "modify", 1, edict);
        return;
    }
    int ideal_offset = PF_FieldOffset("idealpitch");
    int speed_offset = PF_FieldOffset("pitch_speed");
    if (!ideal_offset || !speed_offset)
        PR_RunError("PF_changepitch: .float idealpitch and .float pitch_speed must be defined "
                    "to use changepitch");
    const prvalue_t *words = ED_FieldWords(edict);
    float ideal = words[pr_ChkField("GETEDICTFIELDVALUE", ideal_offset / 4)].f;
    float speed = words[pr_ChkField("GETEDICTFIELDVALUE", speed_offset / 4)].f;
    PF_TurnAngle(&edict->v.angles[0], ideal, speed);
}
