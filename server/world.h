// world.h: the server's collision world: the area tree that every linked entity sits in,
// trigger touching, point contents, the box and map hulls and the traces through them.
// sv_world.cpp links and touches; sv_trace.cpp answers contents and traces.
#pragma once

#include "core/common.h"
#include "core/mathlib.h"
#include "progs/progs.h"
#include "model/model.h"

//==== Limits ==================================================================================

#define AREA_DEPTH          4           // leaf nodes of the area tree sit at this depth
#define AREA_NODES          32          // a full tree of depth 4 takes 31
#define MAX_ENT_LEAFS       EDICT_MAX_LEAFS
#define SV_MAX_TOUCHED      8192        // triggers collected for one touch walk
#define SV_MAX_CLIP_EDICTS  8192        // solid entities of one area list
#define DIST_EPSILON        0.03125f    // how far a trace stays from the plane it hits
#define HULL_CONTENTS_MIN   -8          // clip-node children below are node numbers - 65536
#define HULL_MAX_DEPTH      3000        // nesting of one hull trace; deeper means a cycle
#define HULL_MAX_STEPS      100000      // nodes of one point-contents walk
#define HULL_UNTRACEABLE    65528       // a hull this large cannot number its nodes

//==== Entity constants ========================================================================
// The game program stores these in float fields; they are compared as numbers.

#define MOVETYPE_NONE        0
#define MOVETYPE_WALK        3
#define MOVETYPE_STEP        4
#define MOVETYPE_FLY         5
#define MOVETYPE_TOSS        6
#define MOVETYPE_PUSH        7
#define MOVETYPE_NOCLIP      8
#define MOVETYPE_FLYMISSILE  9
#define MOVETYPE_BOUNCE      10
#define MOVETYPE_FOLLOW      12

#define SOLID_NOT            0
#define SOLID_TRIGGER        1
#define SOLID_BBOX           2
#define SOLID_SLIDEBOX       3
#define SOLID_BSP            4

#define FL_FLY               0x1
#define FL_SWIM              0x2
#define FL_MONSTER           0x20
#define FL_GODMODE           0x40
#define FL_ITEM              0x100
#define FL_ONGROUND          0x200
#define FL_PARTIALGROUND     0x400
#define FL_WATERJUMP         0x800

// Trace types of SV_TraceMove.
#define MOVE_NORMAL          0
#define MOVE_NOMONSTERS      1          // only the world and brush models stop the move
#define MOVE_MISSILE         2          // monsters' boxes are grown to 15 units each way

//==== Records =================================================================================

// The result of a move through the world. Callers of SV_RecursiveHullCheck zero it first.
typedef struct {
    int      allsolid;                  // the move never left solid
    int      startsolid;                // it started in solid
    int      inopen, inwater;           // it passed through empty, through liquid
    float    fraction;                  // of the segment travelled, 0 to 1
    vec3_t   endpos;
    plane_t  plane;                     // normal and dist of the plane hit, facing the mover
    edict_t *ent;                       // what was hit; null for nothing
    int      depth;                     // nesting of the running hull trace; 0 between traces
} trace_t;

// A node of the area tree. Its lists are rings of edict area links (edict_link_t), whose
// 32-bit link numbers read: 0 not linked, n > 0 the link of edict n - 1, n < 0 a list head.
typedef struct areanode_s {
    int                axis;            // -1 for a leaf node, 0 for x, 1 for y
    float              dist;            // the split coordinate
    struct areanode_s *children[2];     // [0] covers the half above dist, [1] the half below
    edict_link_t       trigger_edicts;
    edict_link_t       solid_edicts;
} areanode_t;

// One SV_TraceMove: the mover, the bounds of its whole move and the best trace so far.
typedef struct {
    vec3_t       boxmins, boxmaxs;      // everything the move can reach
    const float *mins, *maxs;           // the mover's box
    vec3_t       mins2, maxs2;          // the box used against monsters
    const float *start, *end;
    trace_t      trace;
    int          type;                  // MOVE_*
    edict_t     *passedict;             // the mover itself, or null
} clipmove_t;

// Boxes that only share a face overlap: touching and move lists both count them.
static inline int SV_BoxesOverlap(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2,
                                  const vec3_t maxs2) {
    for (int axis = 0; axis < 3; axis++)
        if (mins1[axis] > maxs2[axis] || maxs1[axis] < mins2[axis])
            return 0;
    return 1;
}

//==== State ===================================================================================
// Written by sv_world.cpp only; rebuilt by SV_ResetAreaNodes at every level.

extern areanode_t sv_areanodes[AREA_NODES];     // sv_areanodes[0] is the root
extern int        sv_numareanodes;

//==== Linking and touching (sv_world.cpp) =====================================================

// At every level spawn, once sv.worldmodel is loaded and before any entity is linked: builds
// the box hull and the area tree over the world's box, forgetting the lists of the last level.
void        SV_ResetAreaNodes(void);
areanode_t *SV_CreateAreaNode(int depth, const vec3_t mins, const vec3_t maxs);
// After every change of origin, size or solid: the absolute box, the world leaves it touches
// and its area list; with touch_triggers the touch functions of the triggers it overlaps run.
void        SV_LinkEntity(edict_t *ent, int touch_triggers);
// Out of its area list; nothing when it is in none.
void        SV_UnlinkEntity(edict_t *ent);
void        SV_TouchLinks(edict_t *ent, areanode_t *node);
void        SV_MarkLeafs(edict_t *ent, node_t *node);
// The edict after prev in the list that head begins (the first when prev is null), or null
// at its end. Read-only walks; a list must not change while it is walked.
edict_t    *SV_AreaListNext(const edict_link_t *head, const edict_t *prev);

//==== Contents and traces (sv_trace.cpp) ======================================================

// The contents value (negative) at p, walking the hull from node num. A broken hull is fatal.
int      SV_HullPointContents(const hull_t *hull, int num, const vec3_t p);
// The six-plane hull of a box; SV_BuildBoxHull lays out its nodes once per level.
void     SV_BuildBoxHull(void);
hull_t  *SV_BoxHull(const vec3_t mins, const vec3_t maxs);
// The hull to trace a box of mins..maxs against ent and the offset the trace is shifted by.
// A brush entity needs MOVETYPE_PUSH and a brush model in the server's list, else fatal.
hull_t  *SV_EntityHull(edict_t *ent, const vec3_t mins, const vec3_t maxs, vec3_t offset);
// 1 when p1..p2 (fractions p1f..p2f of the whole move) crosses no solid below node num; 0 when
// it hit, with fraction, endpos and plane in trace. Needs no server state: the client traces
// its own world model with it.
int      SV_RecursiveHullCheck(const hull_t *hull, int num, float p1f, float p2f, const vec3_t p1,
                               const vec3_t p2, trace_t *trace);
trace_t  SV_ClipToEntity(edict_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                         const vec3_t end);
void     SV_ClipToLinks(areanode_t *node, clipmove_t *clip);
void     SV_MoveExtents(const vec3_t start, const vec3_t mins, const vec3_t maxs,
                        const vec3_t end, vec3_t boxmins, vec3_t boxmaxs);
// The one move query of the server: a box from start to end through the world and every
// linked entity but passedict (which may be null).
trace_t  SV_TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                      int type, edict_t *passedict);
// The world edict when ent's box at its origin starts in solid, else null.
edict_t *SV_EntityStuck(edict_t *ent);
