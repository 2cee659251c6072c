// sv_trace_test.cpp: traces through a builder map and its entities (fraction, end, plane,
// solid flags, what was hit), point contents of every kind, the hull each box size takes, the
// box hull, and the fatal ends of broken hulls and entities.
#include <math.h>

#include <string>

#include "tests/server/sv_world_fixture.h"

//==== Fixture =================================================================================

// The entities the trace table meets; positions keep every row's path clear of the others.
typedef struct {
    edict_t *monster;           // FL_MONSTER slidebox, 32 x 32 x 56 at (0, 100, 24)
    edict_t *wall;              // the brush entity *1: x 150..170, y -200..-180, z 0..64
    edict_t *point;             // size 0 at (-50, 100, 24)
    edict_t *owned;             // 16-unit box at (50, -100, 24), owned by the monster
    edict_t *sized;             // a 32-wide mover that is not linked
} sv_trace_world_t;

// Builds the map and the five entities that the table's rows refer to. SvTest_Start has to come
// first, because it sets up the server state that SvTest_Spawn and sv.models use below.
static sv_trace_world_t SvTrace_Start(void) {
    SvTest_Start();
    sv_trace_world_t w;
    w.monster = SvTest_Spawn(SOLID_SLIDEBOX, {0, 100, 24}, {-16, -16, -24}, {16, 16, 32});
    w.monster->v.flags = FL_MONSTER;
    w.wall = SvTest_Spawn(SOLID_BSP, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    // A SOLID_BSP entity must also be MOVETYPE_PUSH and carry a valid brush model before any move
    // is clipped against it; otherwise the clip ends in a fatal error, as
    // BrushEntityModelsAreCheckedBeforeUse shows.
    w.wall->v.movetype = MOVETYPE_PUSH;
    w.wall->v.model_index = 2;
    // The wall was spawned with an empty box, so its bounds are copied from the brush model. This
    // must happen before the link loop below, so that the entity is linked with its real extent.
    for (int axis = 0; axis < 3; axis++) {
        w.wall->v.mins[axis] = sv.models[2]->mins[axis];
        w.wall->v.maxs[axis] = sv.models[2]->maxs[axis];
        w.wall->v.size[axis] = w.wall->v.maxs[axis] - w.wall->v.mins[axis];
    }
    // Placed so that a player box moving along x = -50 meets only this entity: the monster's box
    // grown by that mover ends at x = -16 - 16 = -32, well clear of the path.
    w.point = SvTest_Spawn(SOLID_BBOX, {-50, 100, 24}, {0, 0, 0}, {0, 0, 0});
    w.owned = SvTest_Spawn(SOLID_BBOX, {50, -100, 24}, {-8, -8, -8}, {8, 8, 8});
    // The owner field takes the form that ED_ValueOf returns, not a raw edict pointer. The owner
    // rows test this link in both directions: mover owns target, and target owns mover.
    w.owned->v.owner = ED_ValueOf(w.monster);
    w.sized = SvTest_Spawn(SOLID_SLIDEBOX, {-50, 0, 40}, {-16, -16, -24}, {16, 16, 32});
    // The sized entity is left out on purpose. It serves only as a passedict, and linking it would
    // put another solid box in the way of the rows that cross its place.
    for (edict_t *e : {w.monster, w.wall, w.point, w.owned})
        SV_LinkEntity(e, 0);
    return w;
}

// Stands in for edict pointers in the static table, which is written down before SvTrace_Start has
// spawned anything. SvTrace_Edict turns the names into pointers once the world exists.
typedef enum {
    HIT_NONE, HIT_WORLD, HIT_MONSTER, HIT_WALL, HIT_POINT, HIT_OWNED, HIT_SIZED
} sv_hit_t;

// Serves both the passedict and the expected hit, so HIT_NONE means "no entity is passed" in the
// one and "nothing was hit" in the other; both are a null pointer. The world is the first edict.
static edict_t *SvTrace_Edict(const sv_trace_world_t &w, sv_hit_t hit) {
    switch (hit) {
    case HIT_NONE:    return nullptr;
    case HIT_WORLD:   return sv.edicts;
    case HIT_MONSTER: return w.monster;
    case HIT_WALL:    return w.wall;
    case HIT_POINT:   return w.point;
    case HIT_OWNED:   return w.owned;
    case HIT_SIZED:   return w.sized;
    }
    return nullptr;
}

// Each of these macros expands to two initialisers, mins and then maxs, so one name in a row fills
// two fields of the table.
#define POINT_BOX  {0, 0, 0}, {0, 0, 0}
#define PLAYER_BOX {-16, -16, -24}, {16, 16, 32}
#define LARGE_BOX  {-32, -32, -24}, {32, 32, 64}
// As wide and as tall as the player box (56 units), but with its bottom at the origin instead of
// 24 below it. The move therefore has to be shifted to fit hull 1: a start at z 8 is traced at z
// 32, and the end is shifted back to 8.
#define ITEM_BOX   {-16, -16, 0}, {16, 16, 56}

//==== Traces ==================================================================================

// Fractions stop DIST_EPSILON short of the plane: (distance to the plane - 1/32) / length.
// The end point is shifted back into the world; the plane distance of an entity's hit stays
// in the frame of its hull (for a box, relative to the entity's origin).
TEST(SvTrace, TableOfMovesThroughTheMapAndItsEntities) {
    static const struct {
        const char   *what;
        sv_test_vec_t start, end, mins, maxs;
        // MOVE_NOMONSTERS skips the monster but still stops at the brush entity. MOVE_MISSILE
        // grows the monster's box by 15 on each side tested here: the face at y = 100 - 16 = 84 is
        // met at 69, and the top at z 56 is met at 71.
        int           type;
        sv_hit_t      pass;
        // A fraction of 1 does not by itself mean a free move: a move that starts in solid also
        // keeps 1, and only startsolid and allsolid tell the two apart.
        float         fraction;
        sv_test_vec_t endpos, normal;
        // Example: the monster's near face is at y 84 and its origin at y 100. With the normal (0,
        // -1, 0) the distance in its own frame is 16, and a missile's 15 extra units make it 31.
        // Rows with fraction 1 hold a filler 0 that is not compared.
        float         dist;
        // startsolid alone means the move began in solid and got out; allsolid is set as well when
        // it never got out. The flag from the world is kept even if an entity later shortens the
        // move. inwater is expected only where the path enters the pool.
        int           startsolid, allsolid, inwater;
        // A move that starts in the world's solid names the world even when it runs its full
        // length, so HIT_NONE is expected only where nothing at all was touched.
        sv_hit_t      hit;
    } cases[] = {
        {"point falls onto the floor", {0, 0, 128}, {0, 0, -64}, POINT_BOX, MOVE_NORMAL, HIT_NONE,
         (128 - 0.03125f) / 192, {0, 0, 0.03125f}, {0, 0, 1}, 0, 0, 0, 0, HIT_WORLD},
        {"player box stands 24 above it", {0, 0, 128}, {0, 0, -64}, PLAYER_BOX, MOVE_NORMAL,
         HIT_NONE, (104 - 0.03125f) / 192, {0, 0, 24.03125f}, {0, 0, 1}, 24, 0, 0, 0, HIT_WORLD},
        {"large box too", {0, 0, 128}, {0, 0, -64}, LARGE_BOX, MOVE_NORMAL, HIT_NONE,
         (104 - 0.03125f) / 192, {0, 0, 24.03125f}, {0, 0, 1}, 24, 0, 0, 0, HIT_WORLD},
        {"point rises to the ceiling", {0, 0, 100}, {0, 0, 300}, POINT_BOX, MOVE_NORMAL,
         HIT_NONE, (156 - 0.03125f) / 200, {0, 0, 255.96875f}, {0, 0, -1}, -256, 0, 0, 0,
         HIT_WORLD},
        {"player head stops 32 below it", {0, 0, 100}, {0, 0, 300}, PLAYER_BOX, MOVE_NORMAL,
         HIT_NONE, (124 - 0.03125f) / 200, {0, 0, 223.96875f}, {0, 0, -1}, -224, 0, 0, 0,
         HIT_WORLD},
        {"large box head 64 below it", {0, 0, 100}, {0, 0, 300}, LARGE_BOX, MOVE_NORMAL,
         HIT_NONE, (92 - 0.03125f) / 200, {0, 0, 191.96875f}, {0, 0, -1}, -192, 0, 0, 0,
         HIT_WORLD},
        {"point meets the pillar face", {0, 0, 128}, {-200, 0, 128}, POINT_BOX, MOVE_NORMAL,
         HIT_NONE, (96 - 0.03125f) / 200, {-95.96875f, 0, 128}, {1, 0, 0}, -96, 0, 0, 0,
         HIT_WORLD},
        {"player box meets it 16 earlier", {0, 0, 128}, {-200, 0, 128}, PLAYER_BOX, MOVE_NORMAL,
         HIT_NONE, (80 - 0.03125f) / 200, {-79.96875f, 0, 128}, {1, 0, 0}, -80, 0, 0, 0,
         HIT_WORLD},
        {"point sinks through water to the pool floor", {128, 0, 128}, {128, 0, -100},
         POINT_BOX, MOVE_NORMAL, HIT_NONE, (192 - 0.03125f) / 228, {128, 0, -63.96875f},
         {0, 0, 1}, -64, 0, 0, 1, HIT_WORLD},
        {"start in solid and stay: all solid, fraction 1", {0, 0, -100}, {0, 0, -90}, POINT_BOX,
         MOVE_NORMAL, HIT_NONE, 1, {0, 0, -90}, {0, 0, 0}, 0, 1, 1, 0, HIT_WORLD},
        {"stay in solid across a split: floor into the pillar", {-112, 0, -50},
         {-112, 0, 200}, POINT_BOX, MOVE_NORMAL, HIT_NONE, 1, {-112, 0, 200}, {0, 0, 0}, 0, 1, 1,
         0, HIT_WORLD},
        {"start in solid and leave: start solid only", {0, 0, -10}, {0, 0, 50}, POINT_BOX,
         MOVE_NORMAL, HIT_NONE, 1, {0, 0, 50}, {0, 0, 0}, 0, 1, 0, 0, HIT_WORLD},
        {"open move reaches its end", {0, 0, 128}, {100, -50, 128}, POINT_BOX, MOVE_NORMAL,
         HIT_NONE, 1, {100, -50, 128}, {0, 0, 0}, 0, 0, 0, 0, HIT_NONE},

        {"point meets the monster's box", {0, 0, 40}, {0, 200, 40}, POINT_BOX, MOVE_NORMAL,
         HIT_NONE, (84 - 0.03125f) / 200, {0, 83.96875f, 40}, {0, -1, 0}, 16, 0, 0, 0,
         HIT_MONSTER},
        {"no-monsters move passes it", {0, 0, 40}, {0, 200, 40}, POINT_BOX, MOVE_NOMONSTERS,
         HIT_NONE, 1, {0, 200, 40}, {0, 0, 0}, 0, 0, 0, 0, HIT_NONE},
        {"missile meets it grown by 15", {0, 0, 40}, {0, 200, 40}, POINT_BOX, MOVE_MISSILE,
         HIT_NONE, (69 - 0.03125f) / 200, {0, 68.96875f, 40}, {0, -1, 0}, 31, 0, 0, 0,
         HIT_MONSTER},
        {"missile from above meets its top grown by 15", {0, 100, 150}, {0, 100, 0}, POINT_BOX,
         MOVE_MISSILE, HIT_NONE, (150 - 71 - 0.03125f) / 150, {0, 100, 71.03125f}, {0, 0, 1}, 47,
         0, 0, 0, HIT_MONSTER},
        {"a move starting inside it is all solid", {0, 100, 30}, {0, 100, 40}, POINT_BOX,
         MOVE_NORMAL, HIT_NONE, 1, {0, 100, 40}, {0, 0, 0}, 0, 1, 1, 0, HIT_MONSTER},
        {"the world's start solid stays when an entity cuts the move", {0, 0, -10},
         {0, 200, 40}, POINT_BOX, MOVE_NORMAL, HIT_NONE, 83.96875f / 200,
         {0, 83.96875f, -10 + 50 * (83.96875f / 200)}, {0, -1, 0}, 16, 1, 0, 0, HIT_MONSTER},
        {"the mover passes itself", {0, 100, 40}, {0, 200, 40}, POINT_BOX, MOVE_NORMAL,
         HIT_MONSTER, 1, {0, 200, 40}, {0, 0, 0}, 0, 0, 0, 0, HIT_NONE},
        {"an owned entity lets its owner pass", {50, -150, 24}, {50, 0, 24}, POINT_BOX,
         MOVE_NORMAL, HIT_MONSTER, 1, {50, 0, 24}, {0, 0, 0}, 0, 0, 0, 0, HIT_NONE},
        {"... and stops anyone else", {50, -150, 24}, {50, 0, 24}, POINT_BOX, MOVE_NORMAL,
         HIT_NONE, (42 - 0.03125f) / 150, {50, -108.03125f, 24}, {0, -1, 0}, 8, 0, 0, 0,
         HIT_OWNED},
        {"an owner lets what it owns pass", {0, 50, 40}, {0, 150, 40}, POINT_BOX, MOVE_NORMAL,
         HIT_OWNED, 1, {0, 150, 40}, {0, 0, 0}, 0, 0, 0, 0, HIT_NONE},
        {"a sized mover passes point-sized entities", {-50, 0, 40}, {-50, 200, 40}, PLAYER_BOX,
         MOVE_NORMAL, HIT_SIZED, 1, {-50, 200, 40}, {0, 0, 0}, 0, 0, 0, 0, HIT_NONE},
        {"... a mover without passedict does not", {-50, 0, 40}, {-50, 200, 40}, PLAYER_BOX,
         MOVE_NORMAL, HIT_NONE, (84 - 0.03125f) / 200, {-50, 83.96875f, 40}, {0, -1, 0}, 16, 0,
         0, 0, HIT_POINT},
        {"point meets the brush entity", {100, -190, 32}, {200, -190, 32}, POINT_BOX,
         MOVE_NORMAL, HIT_NONE, (50 - 0.03125f) / 100, {149.96875f, -190, 32}, {-1, 0, 0}, -150,
         0, 0, 0, HIT_WALL},
        {"no-monsters move still stops at it", {100, -190, 32}, {200, -190, 32}, POINT_BOX,
         MOVE_NOMONSTERS, HIT_NONE, (50 - 0.03125f) / 100, {149.96875f, -190, 32}, {-1, 0, 0},
         -150, 0, 0, 0, HIT_WALL},
        {"player box meets its hull 1 face", {100, -190, 40}, {200, -190, 40}, PLAYER_BOX,
         MOVE_NORMAL, HIT_NONE, (34 - 0.03125f) / 100, {133.96875f, -190, 40}, {-1, 0, 0}, -134,
         0, 0, 0, HIT_WALL},
        {"a box off the hull's corner is shifted and back", {100, -190, 8}, {200, -190, 8},
         ITEM_BOX, MOVE_NORMAL, HIT_NONE, (34 - 0.03125f) / 100, {133.96875f, -190, 8},
         {-1, 0, 0}, -134, 0, 0, 0, HIT_WALL},
    };
    // One world serves all the rows, so no row may move, relink or remove an entity; otherwise the
    // result of a later row would depend on the order.
    sv_trace_world_t w = SvTrace_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t start = {c.start.x, c.start.y, c.start.z}, end = {c.end.x, c.end.y, c.end.z};
        vec3_t mins = {c.mins.x, c.mins.y, c.mins.z}, maxs = {c.maxs.x, c.maxs.y, c.maxs.z};
        // The argument order differs from the table's: the box comes between start and end here,
        // while a row lists start, end, mins, maxs.
        trace_t trace = SV_TraceMove(start, mins, maxs, end, c.type, SvTrace_Edict(w, c.pass));
        // The tolerances are tighter than the gap they guard. Losing the 1/32 stop would change
        // the fraction by 0.03125 / 228 = 0.00014 even on the longest move that hits something,
        // and the end point by 0.03125.
        EXPECT_NEAR(trace.fraction, c.fraction, 1e-5);
        EXPECT_NEAR(trace.endpos[0], c.endpos.x, 1e-3);
        EXPECT_NEAR(trace.endpos[1], c.endpos.y, 1e-3);
        EXPECT_NEAR(trace.endpos[2], c.endpos.z, 1e-3);
        // The plane describes what was hit, so it is checked only when the move was cut short.
        if (c.fraction < 1) {
            EXPECT_EQ(trace.plane.normal[0], c.normal.x);
            EXPECT_EQ(trace.plane.normal[1], c.normal.y);
            EXPECT_EQ(trace.plane.normal[2], c.normal.z);
            EXPECT_EQ(trace.plane.dist, c.dist);
        }
        EXPECT_EQ(trace.startsolid, c.startsolid);
        EXPECT_EQ(trace.allsolid, c.allsolid);
        EXPECT_EQ(trace.inwater, c.inwater);
        EXPECT_EQ(trace.ent, SvTrace_Edict(w, c.hit));
        // The depth count must be back at 0 in the returned trace, whether the move hit, missed or
        // started in solid.
        EXPECT_EQ(trace.depth, 0);
    }
}

// The end stays 1/32 from the plane along its normal, so a slanted move stops farther back
// along its own line than a straight one.
TEST(SvTrace, HitPointKeepsItsDistanceAlongThePlaneNormal) {
    SvTest_Start();
    // The move drops 128 units while going 100 sideways, so its line is about 162.4 long. Staying
    // 1/32 above the floor means stopping about 0.0397 back along the line, with the end near (0,
    // 49.976, 0.031).
    vec3_t start = {0, 0, 64}, end = {0, 100, -64}, zero = {0, 0, 0};
    trace_t trace = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    EXPECT_NEAR(trace.endpos[2], DIST_EPSILON, 1e-4);
    EXPECT_NEAR(trace.fraction, (64 - DIST_EPSILON) / 128, 1e-5);
    EXPECT_NEAR(trace.endpos[1], 100 * (64 - DIST_EPSILON) / 128, 1e-3);
    // The end point must itself lie in empty space, or the next move from there would start in
    // solid.
    EXPECT_EQ(SV_HullPointContents(&sv_test_world->hulls[0], 0, trace.endpos), CONTENTS_EMPTY);
}

// A point that is not a number is on no side of any plane; the move ends at once, blocked,
// instead of walking both sides of every node.
TEST(SvTrace, MovesWithPointsThatAreNotNumbersAreBlockedAtOnce) {
    SvTest_Start();
    float  nan = NAN, inf = INFINITY;
    vec3_t zero = {0, 0, 0}, box_mins = {-16, -16, -24}, box_maxs = {16, 16, 32};
    // Infinity compares normally, unlike NaN, but a point interpolated between inf and -inf is inf
    // + f * -inf, which is NaN. The last row covers that way of arriving at one.
    const struct {
        const char *what;
        vec3_t      start, end;
    } cases[] = {
        {"end x", {0, 0, 64}, {nan, 0, 64}},
        {"start z", {0, 0, nan}, {0, 0, 64}},
        {"both", {nan, nan, nan}, {nan, nan, nan}},
        {"infinite to minus infinite", {inf, 0, 64}, {-inf, 0, 64}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row runs twice, with a point and with a player-sized box, so that both hull 0 and a
        // clip hull are walked with the bad coordinates.
        for (int sized = 0; sized < 2; sized++) {
            trace_t trace = SV_TraceMove(c.start, sized ? box_mins : zero,
                                         sized ? box_maxs : zero, c.end, MOVE_NORMAL, nullptr);
            EXPECT_TRUE(trace.allsolid);
            EXPECT_EQ(trace.depth, 0);
        }
    }
}

// What the chase camera does on the client's copy of the map: no server state is read.
TEST(SvTrace, HullCheckOnAWorldModelAloneGivesTheHitPoint) {
    // Needed only to load sv_test_world; the calls below are given a hull and two points, and no
    // entity.
    SvTest_Start();
    vec3_t  p1 = {0, 0, 128}, p2 = {0, 0, -64}, p3 = {0, 0, 64};
    // A direct caller hands in its own trace and has to clear it first. The 0 and 1 in the call
    // are the fractions at p1 and p2, and the result is 0 when the move is blocked and 1 when it
    // is open.
    trace_t trace = {};
    hull_t *hull = &sv_test_world->hulls[0];
    EXPECT_EQ(SV_RecursiveHullCheck(hull, hull->first_clip_node, 0, 1, p1, p2, &trace), 0);
    EXPECT_NEAR(trace.endpos[2], DIST_EPSILON, 1e-4);
    EXPECT_EQ(trace.depth, 0);
    // A fresh trace, so that nothing the blocked move left behind can pass for a result of the
    // open one.
    trace_t open = {};
    EXPECT_EQ(SV_RecursiveHullCheck(hull, hull->first_clip_node, 0, 1, p1, p3, &open), 1);
    EXPECT_EQ(open.inopen, 1);
    EXPECT_EQ(open.depth, 0);
}

// The box reaches 24 below the origin. At z 10 its bottom is at -14, inside the floor, and the
// result is the world's edict; at z 40 the bottom is at 16, and null means the entity is free.
TEST(SvTrace, StuckEntityIsReportedAsTheWorld) {
    SvTest_Start();
    edict_t *ent = SvTest_Spawn(SOLID_SLIDEBOX, {0, 0, 10}, {-16, -16, -24}, {16, 16, 32});
    SV_LinkEntity(ent, 0);
    EXPECT_EQ(SV_EntityStuck(ent), sv.edicts);
    ent->v.origin[2] = 40;
    SV_LinkEntity(ent, 0);
    EXPECT_EQ(SV_EntityStuck(ent), nullptr);     // its own box does not count
}

//==== Point contents ==========================================================================

TEST(SvTrace, PointContentsOfEveryKind) {
    static const struct {
        const char   *what;
        // Hulls 1 and 2 have the box size built into their planes. Hull 1's floor lies at z 24, so
        // 20 is solid and 30 is empty; hull 2's ceiling lies at 256 - 64 = 192, so 200 is already
        // solid.
        int           hull;
        sv_test_vec_t point;
        int           contents;
    } cases[] = {
        {"room", 0, {0, 0, 128}, CONTENTS_EMPTY},
        {"under the floor", 0, {0, 0, -64}, CONTENTS_SOLID},
        {"inside the pillar", 0, {-112, 0, 128}, CONTENTS_SOLID},
        {"water pool", 0, {128, 0, -32}, CONTENTS_WATER},
        {"slime pool", 0, {-32, 160, -32}, CONTENTS_SLIME},
        {"lava pool", 0, {160, 160, -32}, CONTENTS_LAVA},
        {"sky slab", 0, {0, -160, 264}, CONTENTS_SKY},
        {"beyond the world's block", 0, {0, 0, 1000}, CONTENTS_SOLID},
        {"hull 1: within a player's height of the floor", 1, {0, 0, 20}, CONTENTS_SOLID},
        {"hull 1: standing height", 1, {0, 0, 30}, CONTENTS_EMPTY},
        {"hull 2: within a large box of the ceiling", 2, {0, 0, 200}, CONTENTS_SOLID},
    };
    SvTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t  p = {c.point.x, c.point.y, c.point.z};
        hull_t *hull = &sv_test_world->hulls[c.hull];
        EXPECT_EQ(SV_HullPointContents(hull, hull->first_clip_node, p), c.contents);
        // The same question asked of the file's own records.
        const bsp_model_t &world = sv_test_file.models[0];
        // Hull 0 is looked up through the leaf that holds the point, the other hulls through their
        // clip nodes. Checking the file as well as the loaded hull shows whether a mismatch comes
        // from the map or from the server's side.
        int from_file = c.hull ? BSP_ClipContents(sv_test_file, world.hulls[c.hull], p)
                               : sv_test_file.leafs[BSP_PointLeaf(sv_test_file, 0, p)].contents;
        EXPECT_EQ(from_file, c.contents);
    }
}

// A point on a plane counts as in front of it, and both planes of an axis face the positive way.
// The box is therefore half open: x = -10 is inside, x = 10 is outside. SV_BoxHull works from the
// two corners alone, so no map is started.
TEST(SvTrace, BoxHullIsSolidInsideAndEmptyOnEverySide) {
    vec3_t  mins = {-10, -20, -30}, maxs = {10, 20, 30};
    hull_t *hull = SV_BoxHull(mins, maxs);
    static const struct {
        const char   *what;
        sv_test_vec_t point;
        int           contents;
    } cases[] = {
        {"centre", {0, 0, 0}, CONTENTS_SOLID},
        {"just inside a corner", {9.9f, 19.9f, 29.9f}, CONTENTS_SOLID},
        {"on a maxs face: outside", {10, 0, 0}, CONTENTS_EMPTY},
        {"on a mins face: inside", {-10, 0, 0}, CONTENTS_SOLID},
        {"past +x", {11, 0, 0}, CONTENTS_EMPTY},    {"past -x", {-11, 0, 0}, CONTENTS_EMPTY},
        {"past +y", {0, 21, 0}, CONTENTS_EMPTY},    {"past -y", {0, -21, 0}, CONTENTS_EMPTY},
        {"past +z", {0, 0, 31}, CONTENTS_EMPTY},    {"past -z", {0, 0, -31}, CONTENTS_EMPTY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t p = {c.point.x, c.point.y, c.point.z};
        EXPECT_EQ(SV_HullPointContents(hull, 0, p), c.contents);
    }
}

//==== Hull choice =============================================================================

TEST(SvTrace, BoxSizeChoosesTheHull) {
    static const struct {
        const char *what;
        float       size;
        int         hull;
    } cases[] = {
        {"a point", 0, 0},         {"just under 3", 2.9f, 0}, {"3", 3, 1},
        {"a player's 32", 32, 1},  {"just over 32", 32.5f, 2}, {"a large 64", 64, 2},
        {"anything larger", 200, 2},
    };
    SvTest_Start();
    edict_t *world = sv.edicts;
    world->v.origin[0] = 5;       // the offset follows the entity's origin
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t mins = {-c.size / 2, -c.size / 2, -8}, maxs = {c.size / 2, c.size / 2, 8};
        vec3_t offset;
        // The offset lines up the mover's lower corner with that of the hull's box. For the
        // 32-wide row the x offset is -16 + 16 + 5 = 5 and the z offset is -24 + 8 = -16.
        hull_t *hull = SV_EntityHull(world, mins, maxs, offset);
        EXPECT_EQ(hull, &sv_test_world->hulls[c.hull]);
        for (int axis = 0; axis < 3; axis++)
            EXPECT_EQ(offset[axis], hull->box_mins[axis] - mins[axis] + world->v.origin[axis]);
    }
    // The world's edict is global server state, not a local of this test, so its origin is put
    // back.
    world->v.origin[0] = 0;
}

// Growing the target by the mover's size lets the mover be traced as a single point against six
// planes.
TEST(SvTrace, NonBrushEntityGetsTheBoxHullGrownByTheMover) {
    sv_trace_world_t w = SvTrace_Start();
    vec3_t  mins = {-4, -4, -4}, maxs = {4, 4, 8}, offset;
    hull_t *hull = SV_EntityHull(w.monster, mins, maxs, offset);
    // One node for each of the six planes, numbered 0 to 5.
    EXPECT_EQ(hull->last_clip_node, 5);
    // The grown box is already relative to the monster's origin, so the offset is that origin with
    // no corner correction.
    EXPECT_EQ(offset[1], 100);
    // Planes 0..5: maxs x, mins x, maxs y, mins y, maxs z, mins z of the monster's box grown
    // by the mover's: its mins less the mover's maxs, its maxs less the mover's mins.
    const float expected[6] = {16 + 4, -16 - 4, 16 + 4, -16 - 4, 32 + 4, -24 - 8};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(hull->planes[i].dist, expected[i]) << "plane " << i;
}

//==== Faults ==================================================================================

// The list index of a brush entity is game data: every bad one is the missing-model error.
TEST(SvTrace, BrushEntityModelsAreCheckedBeforeUse) {
    // Static because sv.models keeps a pointer to it after the test body has returned.
    static model_t alias_model;
    alias_model.type = mod_alias;
    static const struct {
        const char *what;
        // Entity fields are floats, so an index can be NaN or far outside the range of int.
        // Converting such a value to int is undefined in C++, which is why the range has to be
        // checked on the float.
        float       model_index;
        float       movetype;
        const char *message;
    } cases[] = {
        {"not a pusher", 2, MOVETYPE_NONE, "SOLID_BSP without MOVETYPE_PUSH ("},
        {"no model", 0, MOVETYPE_PUSH, "SOLID_BSP with a missing model ("},
        {"an empty place", 9, MOVETYPE_PUSH, "SOLID_BSP with a missing model ("},
        {"past the list", MAX_MODELS, MOVETYPE_PUSH, "SOLID_BSP with a missing model ("},
        {"far past the list", 1e9f, MOVETYPE_PUSH, "SOLID_BSP with a missing model ("},
        {"negative", -1, MOVETYPE_PUSH, "SOLID_BSP with a missing model ("},
        {"not a number", NAN, MOVETYPE_PUSH, "SOLID_BSP with a missing model ("},
        {"an alias model", 10, MOVETYPE_PUSH, "SOLID_BSP with a non bsp (2) model ("},
    };
    SvTest_Start();
    sv.models[10] = &alias_model;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The entity is never linked; SV_ClipToEntity is handed it directly, so the checks are
        // reached without the area lists.
        edict_t *ent = SvTest_Spawn(SOLID_BSP, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        ent->v.model_index = c.model_index;
        ent->v.movetype = c.movetype;
        vec3_t zero = {0, 0, 0}, end = {0, 0, 64};
        std::string message =
            Test_ExpectFatal([&] { SV_ClipToEntity(ent, zero, zero, zero, end); });
        // rfind with position 0 matches only at the start of the string. The rest of the message,
        // after the bracket, depends on the entity and is not compared.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_NE(Test_TakeConsole().find("EDICT "), std::string::npos)
            << "the entity is printed first";
    }
}

TEST(SvTrace, TriggerLeftInTheSolidListIsFatal) {
    SvTest_Start();
    // Linked while still SOLID_BBOX, so that it goes into the solid list; the change of v.solid
    // afterwards does not move it out.
    edict_t *ent = SvTest_Spawn(SOLID_BBOX, {0, 50, 40}, {-8, -8, -8}, {8, 8, 8});
    SV_LinkEntity(ent, 0);
    ent->v.solid = SOLID_TRIGGER;                // changed without a relink
    vec3_t start = {0, 0, 40}, end = {0, 100, 40}, zero = {0, 0, 0};
    std::string message =
        Test_ExpectFatal([&] { SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr); });
    EXPECT_EQ(message.rfind("Trigger (", 0), 0u) << message;
    EXPECT_NE(Test_TakeConsole().find("SV_ClipToLinks: trigger ("), std::string::npos);
    // The mover itself may be such a trigger.
    trace_t trace = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, ent);
    // The passedict is skipped before the trigger check. In the other order this move would be as
    // fatal as the one above.
    EXPECT_EQ(trace.fraction, 1);
}

TEST(SvTrace, HullTooLargeToNumberIsNotTraced) {
    static model_t huge;
    SvTest_Start();
    // Copied after SvTest_Start, which fills the model list, and then changed only in the copy's
    // hull 0, the hull a point move uses.
    huge = *sv.models[2];
    huge.hulls[0].last_clip_node = HULL_UNTRACEABLE;
    sv.models[11] = &huge;
    edict_t *ent = SvTest_Spawn(SOLID_BSP, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    ent->v.movetype = MOVETYPE_PUSH;
    ent->v.model_index = 11;
    // The path on which the table's point meets the same brush model at x 150 with a fraction near
    // 0.5. Here the hull is not walked, so the move comes back as all solid with fraction 1 and no
    // entity named.
    vec3_t start = {100, -190, 32}, end = {200, -190, 32}, zero = {0, 0, 0};
    trace_t trace = SV_ClipToEntity(ent, start, zero, zero, end);
    EXPECT_EQ(trace.allsolid, 1);
    EXPECT_EQ(trace.fraction, 1);
    EXPECT_EQ(trace.ent, nullptr);
}

// A hand-made three-node hull whose node 1 names node 5.
TEST(SvTrace, NodeOutsideTheHullIsFatal) {
    // Each node holds a plane number and its front and back children. A point above z 0 goes from
    // node 0 to its front child 1, and from there to 5, which is past the last node, 2.
    static clipnode_t nodes[3] = {{0, {1, CONTENTS_SOLID}}, {0, {5, CONTENTS_EMPTY}},
                                  {0, {CONTENTS_EMPTY, CONTENTS_SOLID}}};
    static plane_t    planes[1] = {{{0, 0, 1}, 0, 2, 0, {0, 0}}};
    hull_t            hull = {nodes, planes, 0, 2, {0, 0, 0}, {0, 0, 0}};
    // Both points are above the plane, so the move stays on the front side and runs into the same
    // bad child as the point test.
    vec3_t            p1 = {0, 0, 10}, p2 = {0, 0, 20};
    EXPECT_EQ(Test_ExpectFatal([&] { SV_HullPointContents(&hull, 0, p1); }),
              "SV_HullPointContents: node number 5 outside 0 - 2");
    trace_t trace = {};
    // A direct call has no entity to name, hence "edict unknown" at the end of the message.
    EXPECT_EQ(Test_ExpectFatal([&] { SV_RecursiveHullCheck(&hull, 0, 0, 1, p1, p2, &trace); }),
              "SV_RecursiveHullCheck: node number 5 outside 0 - 2 for edict unknown");
    // Below -8 a child is a node number above 32767.
    nodes[1].children[0] = -100;
    EXPECT_EQ(Test_ExpectFatal([&] { SV_HullPointContents(&hull, 0, p1); }),
              "SV_HullPointContents: node number 65436 outside 0 - 2");
}

// A clip node that is its own child ends in the depth or step limit, not the stack's end.
TEST(SvTrace, ClipNodeCycleEndsInTheLimits) {
    bytes_t     map = SvTest_BuildMap();
    std::string error;
    // The map has to be broken before the server loads it. If that fails the test stops here,
    // since the fatal errors expected below would not come from an intact map.
    ASSERT_TRUE(BSP_Break(map, BSP_BREAK_CLIPNODE_CYCLE, error)) << error;
    SvTest_Start(map);
    hull_t *hull = &sv_test_world->hulls[1];
    vec3_t  p1 = {0, 0, 128}, p2 = {0, 0, -64};
    trace_t trace = {};
    // The point lookup is a loop and is stopped by its step count, at the first step past 100000.
    // The move check recurses, so its depth limit stops it instead.
    EXPECT_EQ(Test_ExpectFatal([&] { SV_HullPointContents(hull, 0, p1); }),
              "SV_HullPointContents: runaway loop 100001");
    EXPECT_EQ(Test_ExpectFatal([&] { SV_RecursiveHullCheck(hull, 0, 0, 1, p1, p2, &trace); }),
              "SV_RecursiveHullCheck: excessive tree depth for edict unknown");
    // A player-sized box takes hull 1, the hull with the cycle, so the same fault is reached
    // through the full move.
    vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
    std::string message = Test_ExpectFatal(
        [&] { SV_TraceMove(p1, mins, maxs, p2, MOVE_NORMAL, nullptr); });
    EXPECT_EQ(message.rfind("SV_RecursiveHullCheck: excessive tree depth for edict ", 0), 0u)
        << message;
    // Here the move was clipped against a known entity, so the message must carry its number
    // instead of "unknown".
    EXPECT_EQ(message.find("unknown"), std::string::npos) << "names the world";
}
