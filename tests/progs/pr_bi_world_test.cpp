// pr_bi_world_test.cpp: the world builtins called from game code on builder maps: line traces
// into the trace globals, point contents, the check client and its visibility, autoaim,
// dropping to the floor and turning toward an ideal yaw or pitch.
#include <math.h>

#include <string>
#include <vector>

#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static const char PR_BI_WORLD_PROGRAM[] = R"(
field float pitch_speed
global entity pe
global entity re
global vector pv1
global vector pv2
global float pf
global float rf
global vector rv

function void do_traceline()
    traceline(pv1, pv2, pf, pe)
end
function void do_pointcontents()
    rf = pointcontents(pv1)
end
function void do_checkclient()
    re = checkclient()
end
function void do_aim()
    rv = aim(pe, 1000)
end
function void do_droptofloor()
    rf = droptofloor()
end
function void do_changeyaw()
    changeyaw()
end
function void do_changepitch()
    changepitch(pe)
end
)";

// Two rooms that cannot see each other: west (x -448 to -64) and east (x 64 to 448).
static const char PR_BI_TWO_ROOMS[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -512 -256 -64  512 256 256  wall
  box empty -448 -192 0  -64 192 192
  box empty 64 -192 0  448 192 192
end
)";

// Three bare numbers rather than a vector, so the same name can fill a braced sv_test_vec_t and
// also stand for the last three arguments of SvTest_Set. The point is the middle of the west room
// in x and y: x -256 lies halfway between -448 and -64.
#define PR_BI_WEST -256, 0, 64
#define PR_BI_EAST 256, 0, 64

// The defaults suit the trace and movement tests: the standard test map and one client slot. Tests
// of the check client pass the two-room map, and more slots where they need several clients.
static void PrBiWorld_Start(const char *map = SV_TEST_MAP, int maxclients = 1) {
    PrBi_Start(PR_BI_WORLD_PROGRAM, map, maxclients);
}

// An entity value in game code is a byte offset into the edict table, so dividing by the edict
// size gives the edict's number: 0 is the world, 2 * progs_edict_size is edict 2. The division
// drops any remainder, so an offset inside an edict would give that edict's number as well.
static int PrBiWorld_Number(int value) {
    return value / progs_edict_size;
}

// Makes a cube with sides of 2 * half around the origin; half 0 gives a single point. The box has
// to be linked after it is spawned, because traces find entities through the world's links and not
// by walking the edict table.
static edict_t *PrBiWorld_Box(int solid, sv_test_vec_t origin, float half) {
    edict_t *edict = SvTest_Spawn(solid, origin, {-half, -half, -half}, {half, half, half});
    SV_LinkEntity(edict, 0);
    return edict;
}

// The map's brush entity "*1" as the game would spawn it.
static edict_t *PrBiWorld_Wall(void) {
    edict_t *wall = ED_Alloc();
    wall->v.solid = SOLID_BSP;
    wall->v.movetype = MOVETYPE_PUSH;
    // This index and the sv.models[2] read below must name the same model, or the entity would be
    // clipped against one shape and linked with the bounds of another.
    wall->v.model_index = 2;
    // The size is kept equal to maxs minus mins on each axis, and all three are filled in before
    // the link, which works out the entity's place in the world from its bounds.
    for (int axis = 0; axis < 3; axis++) {
        wall->v.mins[axis] = sv.models[2]->mins[axis];
        wall->v.maxs[axis] = sv.models[2]->maxs[axis];
        wall->v.size[axis] = wall->v.maxs[axis] - wall->v.mins[axis];
    }
    SV_LinkEntity(wall, 0);
    return wall;
}

// Compares axis by axis with a small tolerance, since trace ends and normalized directions come
// out of float arithmetic. The axis number is added to the message so that a failure shows which
// component is off.
static void PrBiWorld_ExpectVector(const float *got, const float *want) {
    for (int axis = 0; axis < 3; axis++)
        EXPECT_NEAR(got[axis], want[axis], 1e-4) << "axis " << axis;
}

//==== Traces and contents =====================================================================

TEST(PrBiWorld, TracelineFillsTheTraceGlobals) {
    // These names index the values array below, so both must keep the same order.
    enum { HIT_WORLD, HIT_MONSTER, HIT_WALL };
    static const struct {
        const char *what;
        float       start[3], end[3];
        float       nomonsters;
        int         ignore;             // 0 a bystander, 1 the monster, 2 the world
        // A negative value marks a case where only the entity and the flags are compared. The
        // trace that stays inside solid uses it, so its zero end position, normal and distance are
        // mere fillers.
        float       fraction;           // -1: not checked
        float       endpos[3], normal[3], dist;
        int         hit;                // whose value trace_entity holds
        float       allsolid, startsolid, inopen, inwater;
    } cases[] = {
        {"open line: nothing hit, the world", {0, 0, 128}, {0, 100, 128}, 0, 0, 1,
         {0, 100, 128}, {0, 0, 0}, 0, HIT_WORLD, 0, 0, 1, 0},
        {"down onto the floor", {0, -100, 128}, {0, -100, -128}, 0, 0, 0.49987793f,
         {0, -100, 0.03125f}, {0, 0, 1}, 0, HIT_WORLD, 0, 0, 1, 0},
        {"into the pillar's east face", {0, 0, 128}, {-200, 0, 128}, 0, 0, 0.47984375f,
         {-95.96875f, 0, 128}, {1, 0, 0}, -96, HIT_WORLD, 0, 0, 1, 0},
        {"into a monster's box: the plane in its own frame", {0, 0, 128}, {100, 0, 128}, 0, 0,
         0.33968750f, {33.96875f, 0, 128}, {-1, 0, 0}, 16, HIT_MONSTER, 0, 0, 1, 0},
        {"no monsters: through its box", {0, 0, 128}, {100, 0, 128}, 1, 0, 1,
         {100, 0, 128}, {0, 0, 0}, 0, HIT_WORLD, 0, 0, 1, 0},
        {"the ignored entity is passed", {0, 0, 128}, {100, 0, 128}, 0, 1, 1,
         {100, 0, 128}, {0, 0, 0}, 0, HIT_WORLD, 0, 0, 1, 0},
        {"into the brush entity", {160, -100, 32}, {160, -250, 32}, 1, 0, 0.53312500f,
         {160, -179.96875f, 32}, {0, 1, 0}, -180, HIT_WALL, 0, 0, 1, 0},
        {"down into the water pool", {100, 0, 32}, {100, 0, -32}, 0, 0, 1,
         {100, 0, -32}, {0, 0, 0}, 0, HIT_WORLD, 0, 0, 1, 1},
        {"inside solid all the way", {0, 0, -50}, {0, 0, -60}, 0, 0, -1,
         {0, 0, 0}, {0, 0, 0}, 0, HIT_WORLD, 1, 1, 0, 0},
        {"ignoring the world passes all it owns (owner 0)", {0, 0, 128}, {100, 0, 128}, 0,
         2, 1, {100, 0, 128}, {0, 0, 0}, 0, HIT_WORLD, 0, 0, 1, 0},
    };
    PrBiWorld_Start();
    // The box spans x 34 to 66. The trace from x 0 to 100 stops 0.03125 short of it, at 33.96875,
    // which is the fraction 0.3396875. The expected plane distance of 16 is relative to the
    // monster's origin: the west face lies at -16, and the normal's x is -1.
    edict_t *monster = PrBiWorld_Box(SOLID_SLIDEBOX, {50, 0, 128}, 16);
    // The trace toward this entity runs from y -100 to -250 and stops 0.03125 before the face at
    // -180: 79.96875 of 150 units, or 0.533125. It is made with nomonsters set, which shows that
    // the flag skips the monster's box but not a brush entity.
    edict_t *wall = PrBiWorld_Wall();
    edict_t  *bystander = ED_Alloc();   // not solid, no size: passing it changes nothing
    // Indexed by the ignore column: 0, 1 and 2 in this order.
    edict_t  *ignored[] = {bystander, monster, sv.edicts};
    // Entity values are only known once the edicts exist, so the table holds an index and the real
    // value is looked up here. The world's value is 0.
    const int values[] = {0, ED_ValueOf(monster), ED_ValueOf(wall)};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBi_SetVector("pv1", c.start[0], c.start[1], c.start[2]);
        PrBi_SetVector("pv2", c.end[0], c.end[1], c.end[2]);
        PrTest_Global("pf")->f = c.nomonsters;
        PrBi_SetEdict("pe", ignored[c.ignore]);
        // The world's value is 0, so a global left at 0 would look like a hit on the world.
        // Starting from -1 proves that the trace wrote it.
        pr_sysvars->trace_entity = -1;
        PrTest_Run("do_traceline");
        const sysvars_t *g = pr_sysvars;
        EXPECT_EQ(g->trace_entity, values[c.hit]);
        EXPECT_EQ(g->trace_all_solid, c.allsolid);
        EXPECT_EQ(g->trace_start_solid, c.startsolid);
        EXPECT_EQ(g->trace_in_open, c.inopen);
        EXPECT_EQ(g->trace_in_water, c.inwater);
        // The flags above are compared for every case; the geometry below only where the table
        // gives it.
        if (c.fraction < 0)
            continue;
        EXPECT_NEAR(g->trace_fraction, c.fraction, 1e-6);
        PrBiWorld_ExpectVector(g->trace_end_pos, c.endpos);
        PrBiWorld_ExpectVector(g->trace_plane_normal, c.normal);
        // Compared exactly, since every plane in the table lies on a whole unit: -96 for the
        // pillar, 16 for the monster, -180 for the brush entity.
        EXPECT_EQ(g->trace_plane_dist, c.dist);
    }
}

TEST(PrBiWorld, PointcontentsGivesEveryContentsOfTheWorldsFirstHull) {
    static const struct {
        const char *what;
        float       point[3];
        float       contents;
    } cases[] = {
        {"the room", {0, 0, 128}, CONTENTS_EMPTY},
        {"under the floor", {0, 0, -50}, CONTENTS_SOLID},
        {"the pillar", {-112, 0, 128}, CONTENTS_SOLID},
        {"the water pool", {100, 0, -32}, CONTENTS_WATER},
        {"the slime pool", {-32, 160, -32}, CONTENTS_SLIME},
        {"the lava pool", {160, 160, -32}, CONTENTS_LAVA},
        {"the sky slab", {0, -160, 264}, CONTENTS_SKY},
        {"outside the map", {5000, 0, 0}, CONTENTS_SOLID},
    };
    // One start serves all the points, because asking for contents changes nothing in the world.
    PrBiWorld_Start();
    PrBiWorld_Wall();                  // entities do not count: only the world's hull
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBi_SetVector("pv1", c.point[0], c.point[1], c.point[2]);
        PrTest_Run("do_pointcontents");
        // The builtin hands the contents back as a float. The CONTENTS_ constants are small whole
        // numbers, which a float holds exactly, so no tolerance is needed.
        EXPECT_EQ(PrTest_Global("rf")->f, c.contents);
    }
}

//==== The check client ========================================================================

// Three client slots; client 2 is made unfit in different ways.
TEST(PrBiWorld, NewcheckclientTakesTheNextFitClientAfterTheLast) {
    static const struct {
        const char *what;
        // The client chosen last time, where the walk starts. Values outside 1 to 3 are first
        // brought to the nearest slot: 0 counts as 1, so 2 comes next, and 9 counts as 3, so the
        // walk wraps to 1.
        int         last;
        float       health[3];
        float       flags2;
        bool        free2;
        int         chosen;
    } cases[] = {
        {"after client 1 comes 2", 1, {100, 100, 100}, 0, false, 2},
        {"after the last the walk wraps to 1", 3, {100, 100, 100}, 0, false, 1},
        {"a dead client is passed over", 1, {100, 0, 100}, 0, false, 3},
        {"a notarget client is passed over", 1, {100, 100, 100}, 128, false, 3},
        {"other flags do not matter", 1, {100, 100, 100}, 1 | 512, false, 2},
        {"a free slot is passed over", 1, {100, 100, 100}, 0, true, 3},
        {"nobody else fit: the start itself", 2, {0, 0, -5}, 0, false, 2},
        {"last 0 starts at 1", 0, {100, 100, 100}, 0, false, 2},
        {"last beyond the slots starts at the last", 9, {100, 100, 100}, 0, false, 1},
    };
    // With three slots the clients are edicts 1 to 3, right after the world.
    PrBiWorld_Start(PR_BI_TWO_ROOMS, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The server is not restarted between cases, so each one sets the health, flags and free
        // mark of all three clients again. Otherwise a client made unfit earlier would stay unfit.
        for (int n = 1; n <= 3; n++) {
            edict_t *client = ED_EdictAt(n);
            client->v.health = c.health[n - 1];
            client->v.flags = n == 2 ? c.flags2 : 0;
            // The mark is written directly instead of freeing the edict, so the next case can
            // bring the slot back just by clearing it.
            edict_free[n] = n == 2 && c.free2;
        }
        // The walk ends when it is back at its start, and that client is returned without being
        // tested. With last 2 and everyone dead it passes 3 and 1 and answers 2, although client 2
        // has health 0; the caller has to check the health itself.
        EXPECT_EQ(PF_newcheckclient(c.last), c.chosen);
    }
}

TEST(PrBiWorld, NewcheckclientWithoutClientSlotsStopsAtOnce) {
    PrBiWorld_Start(PR_BI_TWO_ROOMS);
    // With no slots the upper limit of the walk is 0, below its lowest slot 1. Both a small and a
    // large last client must still give 1 at once, and the walk must not run on looking for a
    // client.
    svstatic.maxclients = 0;
    EXPECT_EQ(PF_newcheckclient(0), 1);
    EXPECT_EQ(PF_newcheckclient(5), 1);
}

// The monster (self) sees the client when its eye leaf is in the row of the client's eye.
TEST(PrBiWorld, CheckclientReturnsTheCheckClientOnlyWhenVisible) {
    static const struct {
        const char   *what;
        sv_test_vec_t client, monster;
        float         health;
        bool          seen;
    } cases[] = {
        {"same room", {PR_BI_WEST}, {-100, 100, 32}, 100, true},
        {"the other room", {PR_BI_WEST}, {PR_BI_EAST}, 100, false},
        {"the monster's eye in solid", {PR_BI_WEST}, {0, 0, 64}, 100, false},
        {"a dead client is never returned", {PR_BI_WEST}, {-100, 100, 32}, 0, false},
        {"east to east", {PR_BI_EAST}, {300, -100, 32}, 100, true},
    };
    PrBiWorld_Start(PR_BI_TWO_ROOMS);
    edict_t *client = ED_EdictAt(1);
    edict_t *monster = ED_Alloc();
    // checkclient takes no parameter: the entity that looks is the one in the self global, so it
    // must be set before the call.
    pr_sysvars->self = ED_ValueOf(monster);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(client->v.origin, c.client.x, c.client.y, c.client.z);
        // The client's eye, origin plus view offset, decides which leaves count as visible. From z
        // 64 it rises to 86, still inside the room, which is 192 high.
        SvTest_Set(client->v.view_offset, 0, 0, 22);
        client->v.health = c.health;
        SvTest_Set(monster->v.origin, c.monster.x, c.monster.y, c.monster.z);
        sv.time += 1;                   // a new choice at every call
        PrTest_Run("do_checkclient");
        // When the client is not seen the builtin returns the world, whose number is 0, and not an
        // invalid value.
        EXPECT_EQ(PrBiWorld_Number(PrTest_Global("re")->i), c.seen ? 1 : 0);
        // The choice is recorded even when the client is dead or out of sight. With one slot the
        // walk can only come back to client 1, so lastcheck stays 1 in every case.
        EXPECT_EQ(sv.lastcheck, 1);
    }
}

// Within 0.1 s of server time the choice and the row of the client's eye stay as they were.
// The times are exact in binary, so each step is surely below or above the interval.
TEST(PrBiWorld, CheckclientKeepsItsChoiceForATenthOfASecond) {
    // With two slots each new choice moves on to the other client, so the number returned shows
    // whether a new choice was made.
    PrBiWorld_Start(PR_BI_TWO_ROOMS, 2);
    edict_t *clients[2] = {ED_EdictAt(1), ED_EdictAt(2)};
    for (edict_t *client : clients) {
        SvTest_Set(client->v.origin, PR_BI_WEST);
        client->v.health = 100;
    }
    edict_t *monster = ED_Alloc();
    SvTest_Set(monster->v.origin, -100, 100, 32);
    pr_sysvars->self = ED_ValueOf(monster);

    // The steps depend on each other and must run in this order: each starts from the choice and
    // time the one before left behind. The choice made at 5.0 still holds at 5.0625, is replaced
    // at 5.125 because 0.125 is more than 0.1, and is replaced again at 5.25.
    static const struct {
        const char *what;
        double      time;
        float       x;                  // where client 2 stands at the call
        int         returned;
    } steps[] = {
        {"first call: client 2, the one after the start 1", 5.0, -256, 2},
        {"0.0625 s later: the same", 5.0625, -256, 2},
        {"client 2 went east: the row of its old place is kept", 5.0625, 256, 2},
        {"0.125 s after the choice: client 1", 5.125, 256, 1},
        {"then client 2 again, now in the other room", 5.25, 256, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        sv.time = s.time;
        clients[1]->v.origin[0] = s.x;
        PrTest_Run("do_checkclient");
        EXPECT_EQ(PrBiWorld_Number(PrTest_Global("re")->i), s.returned);
    }
    // The last call returned the world because client 2 is in the other room, yet client 2 is
    // still the recorded choice: visibility decides the result, not the choice.
    EXPECT_EQ(sv.lastcheck, 2);
    EXPECT_EQ(sv.lastchecktime, 5.25);
}

//==== Autoaim =================================================================================

// The shooter at (0 -100 24) looks along +y; shots start 20 units above its origin.
TEST(PrBiWorld, AimPrefersAStraightHitThenTheBestTargetInTheCone) {
    static const struct {
        const char   *what;
        sv_test_vec_t shooter, target;
        float         take_damage, team, teamplay;
        float         result[3];
    } cases[] = {
        {"a straight hit: forward", {0, -100, 24}, {0, 100, 44}, 2, 2, 0, {0, 1, 0}},
        {"in the cone: forward heading, the target's height", {0, -100, 24}, {30, 100, 60}, 2,
         2, 0, {0, 0.98418331f, 0.17715300f}},
        {"outside the cone: forward", {0, -100, 24}, {150, 100, 44}, 2, 2, 0, {0, 1, 0}},
        {"not aimable (take_damage 1): forward", {0, -100, 24}, {30, 100, 60}, 1, 2, 0,
         {0, 1, 0}},
        {"a teammate with teamplay: forward", {0, -100, 24}, {30, 100, 60}, 2, 1, 1,
         {0, 1, 0}},
        {"the same team without teamplay: aimed at", {0, -100, 24}, {30, 100, 60}, 2, 1, 0,
         {0, 0.98418331f, 0.17715300f}},
        {"behind the pillar: forward", {-112, -100, 24}, {-100, 100, 60}, 2, 2, 0, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh map, since the linked boxes of the case before would stand in
        // the line of fire.
        PrBiWorld_Start();
        // Set in every case, also when it is 0, so that the one teamplay case cannot affect those
        // after it.
        Cvar_SetFloat("teamplay", c.teamplay);
        edict_t *shooter = PrBiWorld_Box(SOLID_SLIDEBOX, c.shooter, 16);
        shooter->v.team = 1;
        shooter->v.take_damage = 2;
        edict_t *target = PrBiWorld_Box(SOLID_SLIDEBOX, c.target, 16);
        // Only entities with take_damage 2 are aimed at; the case with 1 shows that being able to
        // take damage is not enough.
        target->v.take_damage = c.take_damage;
        target->v.team = c.team;
        // aim takes its direction from this global, not from the shooter's angles, so it has to be
        // set by hand. For the target at (30 100 60) the result is forward times the 200 units
        // ahead, with the height 60 - 24 = 36 put in: (0 200 36), normalized to (0 0.984 0.177).
        SvTest_Set(pr_sysvars->axis_forward, 0, 1, 0);
        PrBi_SetEdict("pe", shooter);
        PrTest_Run("do_aim");
        // A vector global is three floats in a row, read here from its first word on.
        float got[3] = {PrTest_Global("rv")[0].f, PrTest_Global("rv")[1].f,
                        PrTest_Global("rv")[2].f};
        PrBiWorld_ExpectVector(got, c.result);
    }
}

TEST(PrBiWorld, AimConeFollowsSvAim) {
    PrBiWorld_Start();
    edict_t *shooter = PrBiWorld_Box(SOLID_SLIDEBOX, {0, -100, 24}, 16);
    // Seen from the start of the shot at (0 -100 44) the target lies 150 to the side and 200
    // ahead, a distance of 250. The cosine to the forward axis is 200 / 250 = 0.8.
    edict_t *target = PrBiWorld_Box(SOLID_SLIDEBOX, {150, 100, 44}, 16);
    target->v.take_damage = 2;
    SvTest_Set(pr_sysvars->axis_forward, 0, 1, 0);
    PrBi_SetEdict("pe", shooter);
    PrTest_Run("do_aim");
    EXPECT_EQ(PrBi_GlobalText("rv"), "0 1 0") << "a cosine of 0.8 is outside 0.93";
    // sv_aim is the smallest cosine accepted, so lowering it widens the cone and lets 0.8 in. The
    // result is (0 200 20) normalized: 200 units ahead and 44 - 24 = 20 up.
    Cvar_Set("sv_aim", "0.7");
    PrTest_Run("do_aim");
    float want[3] = {0, 0.99503719f, 0.09950372f};
    float got[3] = {PrTest_Global("rv")[0].f, PrTest_Global("rv")[1].f,
                    PrTest_Global("rv")[2].f};
    PrBiWorld_ExpectVector(got, want);
}

//==== Movement ================================================================================

TEST(PrBiWorld, DroptofloorLandsOnWhatLiesWithin256UnitsBelow) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        float         half;
        bool          on_monster;
        // A landing leaves a gap of 0.03125: a half size of 16 rests at 16.03125 on the floor, and
        // a half size of 8 on a monster whose top is at 32 rests at 40.03125. From z 200 the drop
        // ends at -56, still in the pool's water, so nothing is hit and the entity stays.
        float         result, z;        // z: the origin's height afterwards
    } cases[] = {
        {"onto the floor", {0, -100, 100}, 16, false, 1, 16.03125f},
        {"onto a monster", {0, -100, 100}, 8, true, 1, 40.03125f},
        {"over the pool, too high up", {100, 0, 200}, 0, false, 0, 200},
        {"inside solid: stays", {0, 0, -50}, 8, false, 0, -50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Started again for each case, so the monster to land on is there only where the table
        // asks for it.
        PrBiWorld_Start();
        edict_t *below = nullptr;
        if (c.on_monster)
            below = PrBiWorld_Box(SOLID_SLIDEBOX, {0, -100, 16}, 16);
        edict_t *self = PrBiWorld_Box(SOLID_SLIDEBOX, c.origin, c.half);
        // A flag that has nothing to do with the ground, set to show that landing adds FL_ONGROUND
        // and keeps the other bits.
        self->v.flags = FL_MONSTER;
        // The world's entity value is 0, so -1 is needed to tell standing on the world from a
        // field that was never written.
        self->v.ground_entity = -1;
        pr_sysvars->self = ED_ValueOf(self);
        PrTest_Run("do_droptofloor");
        EXPECT_EQ(PrTest_Global("rf")->f, c.result);
        EXPECT_NEAR(self->v.origin[2], c.z, 1e-4);
        EXPECT_EQ(self->v.origin[0], c.origin.x);
        // A failed drop must leave the entity as it was: no ground flag, no ground entity, the old
        // height.
        if (!c.result) {
            EXPECT_EQ(self->v.flags, FL_MONSTER);
            EXPECT_EQ(self->v.ground_entity, -1);
            continue;
        }
        EXPECT_EQ(self->v.flags, FL_MONSTER | FL_ONGROUND);
        EXPECT_EQ(self->v.ground_entity, below ? ED_ValueOf(below) : 0);
        // Linking widens the bounds by one unit on each side. On the floor this gives 16.03125 -
        // 16 - 1 = -0.96875, a value that is only there if the entity was linked again after the
        // move.
        EXPECT_NEAR(self->v.abs_mins[2], c.z - c.half - 1, 1e-4) << "linked at the new place";
    }
}

// Angles on the 16-bit grid (multiples of 360/65536) keep the table exact.
static const struct {
    // The angle is wrapped to 0 to 360, the shorter way is taken and the step is cut to the speed.
    // From 337.5 to 22.5 the difference of -315 becomes +45, within 90, and 382.5 wraps to 22.5.
    // If the wrapped angle already equals the ideal nothing is written, so -90 stays -90. With
    // speed -45 the step of 90 is cut to -45, giving 315.
    const char *what;
    float       angle, ideal, speed, result;
} pr_bi_turn_cases[] = {
    {"a turn limited by the speed", 0, 90, 45, 45},
    {"the whole turn within the speed", 0, 90, 180, 90},
    {"the short way across 0 going up", 337.5f, 22.5f, 90, 22.5f},
    {"the short way across 0 going down", 22.5f, 337.5f, 90, 337.5f},
    {"exactly 180 to a larger ideal: turns down", 0, 180, 45, 315},
    {"exactly 180 to a smaller ideal: turns up", 180, 0, 45, 225},
    {"at the ideal once wrapped: left unwrapped", -90, 270, 45, -90},
    {"an unwrapped angle is wrapped first", 405, 0, 90, 0},
    {"speed 0: no turn, but wrapped", 450, 0, 0, 90},
    {"a negative speed turns the other way", 0, 90, -45, 315},
};

TEST(PrBiWorld, ChangeyawTurnsSelfTowardItsIdealYaw) {
    PrBiWorld_Start();
    edict_t *self = ED_Alloc();
    pr_sysvars->self = ED_ValueOf(self);
    for (const auto &c : pr_bi_turn_cases) {
        SCOPED_TRACE(c.what);
        // Set to a value other than 0 and other than any result in the table, so a turn of the
        // wrong axis would show.
        self->v.angles[0] = 11.25f;
        self->v.angles[1] = c.angle;
        self->v.ideal_yaw = c.ideal;
        self->v.yaw_speed = c.speed;
        PrTest_Run("do_changeyaw");
        EXPECT_EQ(self->v.angles[1], c.result);
        EXPECT_EQ(self->v.angles[0], 11.25f) << "the pitch is left alone";
    }
}

TEST(PrBiWorld, ChangepitchTurnsTheEntityTowardItsIdealPitch) {
    PrBiWorld_Start();
    edict_t *edict = ED_Alloc();
    PrBi_SetEdict("pe", edict);
    for (const auto &c : pr_bi_turn_cases) {
        SCOPED_TRACE(c.what);
        edict->v.angles[0] = c.angle;
        edict->v.angles[1] = 11.25f;
        edict->v.idealpitch = c.ideal;
        // pitch_speed is not a built-in edict field but one the test program declares, so it is
        // looked up by name, while idealpitch can be written directly.
        PrTest_Field(edict, "pitch_speed")->f = c.speed;
        PrTest_Run("do_changepitch");
        EXPECT_EQ(edict->v.angles[0], c.result);
        EXPECT_EQ(edict->v.angles[1], 11.25f) << "the yaw is left alone";
    }

    // The world must not be turned: the builtin prints a warning and returns, and the game goes
    // on.
    PrBi_SetEdict("pe", sv.edicts);
    // 10 is not a multiple of 360/65536, so even a call that only wrapped the angle onto the
    // 16-bit grid would change it and fail the last check.
    sv.edicts->v.angles[0] = 10;
    sv.edicts->v.idealpitch = 90;
    // Throws away what was printed so far, so the text taken below comes from this call alone.
    Test_TakeConsole();
    PrTest_Run("do_changepitch");
    std::string printed = Test_TakeConsole();
    EXPECT_NE(printed.find("\002PF_changepitch: cannot modify world entity\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(sv.edicts->v.angles[0], 10);
}

TEST(PrBiWorld, ChangepitchNeedsThePitchSpeedField) {
    // This program leaves out the pitch_speed field on purpose. Unlike the attempt to turn the
    // world, a missing field ends the game.
    PrBi_Start("global entity pe\nfunction void do_changepitch()\n    changepitch(pe)\nend\n");
    PrBi_SetEdict("pe", ED_Alloc());
    std::string printed = PrTest_RunEndingGame("do_changepitch");
    EXPECT_NE(printed.find("PF_changepitch: .float idealpitch and .float pitch_speed must be "
                           "defined to use changepitch\n"),
              std::string::npos)
        << printed;
}
