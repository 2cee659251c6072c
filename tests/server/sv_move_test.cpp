// sv_move_test.cpp: monster steps on builder maps: stairs, ledges and drops for walkers, height
// seeking for flyers, swimmers that keep to the water, the ground test, turning steps, the
// choice of a chase direction (its diagonals pinned) and a monster chasing its goal around a
// wall over many frames.
#include <math.h>

#include <string>
#include <vector>

#include "tests/server/sv_phys_fixture.h"

//==== Fixture =================================================================================

// Lanes leading east from x 64: A (y -256..-160) a 16-unit step, B (y -128..-32) a 20-unit
// step, C (y 0..96) a pit 64 deep, D (y 128..256) a drop of 12. West of the middle a 16-unit
// hole sinks 64 into the floor; apart from the room a closet of 40 x 40.
static const char SV_MOVE_MAP[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -512 -512 -128  512 512 384  wall
  box empty -256 -256 0  256 256 256
  box solid 64 -256 0  256 -160 16  wall
  box solid 64 -128 0  256 -32 20  wall
  box empty 64 0 -64  256 96 0
  box empty 64 128 -12  256 256 0
  box empty -108 -8 -64  -92 8 0
  box empty 300 300 0  340 340 128
end
)";

#define LANE_A_Y  -208
#define LANE_B_Y  -80
#define LANE_C_Y  48
#define LANE_D_Y  192

// A room with a wall in its middle, x -16..16 and y -96..96, full height.
static const char SV_MOVE_ARENA[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -512 -512 -128  512 512 384  wall
  box empty -256 -256 0  256 256 256
  box solid -16 -96 0  16 96 256  wall
end
)";

static const float SV_MOVE_STAND = 24 + 0.03125f;      // a monster's origin on a floor at 0
#define SV_MOVE_OPEN -150, -150         // open floor of the collision map, far from its pools

// A walking monster (32 x 32 x 64) standing at the origin, self for the turning builtin.
static edict_t *SvMove_Monster(sv_test_vec_t origin, int flags = FL_ONGROUND) {
    edict_t *monster = SvPhys_Spawn(MOVETYPE_STEP, SOLID_SLIDEBOX, origin, {-16, -16, -24},
                                    {16, 16, 40});
    monster->v.flags = (float)(flags | FL_MONSTER);
    monster->v.yaw_speed = 360;
    pr_sysvars->self = ED_ValueOf(monster);
    return monster;
}

// An entity only to be aimed at: not solid, not linked into any list.
static edict_t *SvMove_Marker(sv_test_vec_t origin) {
    return SvPhys_Spawn(MOVETYPE_NONE, SOLID_NOT, origin, {0, 0, 0}, {0, 0, 0});
}

//==== Walkers =================================================================================

TEST(SvMove, WalkerClimbsStepsUpTo18AndKeepsOffLedges) {
    static const struct {
        const char *what;
        float       y, x, move;
        int         partial;
        int         moved;
        float       x_after, z_after;
        bool        on_ground_after;
    } cases[] = {
        {"open floor", LANE_A_Y, -100, 16, 0, 1, -84, SV_MOVE_STAND, true},
        {"16-unit step: climbed", LANE_A_Y, 40, 16, 0, 1, 56, 16 + SV_MOVE_STAND, true},
        {"20-unit step: refused", LANE_B_Y, 40, 16, 0, 0, 40, SV_MOVE_STAND, true},
        {"off a ledge: refused", LANE_C_Y, 40, 48, 0, 0, 40, SV_MOVE_STAND, true},
        {"off a ledge, ground already pulled away: falls", LANE_C_Y, 40, 48, 1, 1, 88,
         SV_MOVE_STAND, false},
        {"a corner over the pit: put back", LANE_C_Y, 40, 16, 0, 0, 40, SV_MOVE_STAND, true},
        {"a corner over the pit, partly off ground already: stays", LANE_C_Y, 40, 16, 1, 1, 56,
         SV_MOVE_STAND, true},
        {"12 down: stepped down", LANE_D_Y, 40, 48, 0, 1, 88, -12 + SV_MOVE_STAND, true},
        {"12 down, partly off ground: stepped down, on ground again", LANE_D_Y, 40, 48, 1, 1, 88,
         -12 + SV_MOVE_STAND, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start(SV_MOVE_MAP);
        edict_t *monster = SvMove_Monster({c.x, c.y, SV_MOVE_STAND},
                                          FL_ONGROUND | (c.partial ? FL_PARTIALGROUND : 0));
        monster->v.ground_entity = -1;
        vec3_t move = {c.move, 0, 0};
        EXPECT_EQ(SV_movestep(monster, move, 1), c.moved);
        EXPECT_NEAR(monster->v.origin[0], c.x_after, 1e-3);
        EXPECT_NEAR(monster->v.origin[1], c.y, 1e-3);
        EXPECT_NEAR(monster->v.origin[2], c.z_after, 1e-3);
        EXPECT_EQ((SvPhys_Flags(monster) & FL_ONGROUND) != 0, c.on_ground_after);
        if (c.moved && c.z_after != SV_MOVE_STAND) {
            // A step onto ground leaves the partial mark behind and names the ground.
            EXPECT_FALSE(SvPhys_Flags(monster) & FL_PARTIALGROUND);
            EXPECT_EQ(monster->v.ground_entity, 0);
        }
        if (c.moved) {
            EXPECT_FLOAT_EQ(monster->v.abs_mins[0], c.x_after - 16 - 1);      // relinked
        }
    }
}

TEST(SvMove, StepWithoutRelinkLeavesTheLinkAsItWas) {
    SvPhys_Start(SV_MOVE_MAP);
    edict_t *monster = SvMove_Monster({-100, LANE_A_Y, SV_MOVE_STAND});
    vec3_t   move = {16, 0, 0};
    EXPECT_EQ(SV_movestep(monster, move, 0), 1);
    EXPECT_FLOAT_EQ(monster->v.origin[0], -84);
    EXPECT_FLOAT_EQ(monster->v.abs_mins[0], -100 - 16 - 1);
}

TEST(SvMove, GroundTestAcceptsDropsUpTo18UnderTheCorners) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        int           supported;
    } cases[] = {
        {"flat floor", {0, 100, SV_MOVE_STAND}, 1},
        {"all four corners on solid: no trace, the hole under the middle is not seen",
         {-100, 0, SV_MOVE_STAND}, 1},
        {"one side over the 12 drop", {72, LANE_D_Y, SV_MOVE_STAND}, 1},
        {"over the 12 drop, middle down there: the high corners are above it", {80, LANE_D_Y,
         -12 + SV_MOVE_STAND}, 1},
        {"one side over the pit", {56, LANE_C_Y, SV_MOVE_STAND}, 0},
        {"in the air", {0, 100, 100}, 0},
        {"standing on the 16 step's edge", {56, LANE_A_Y, 16 + SV_MOVE_STAND}, 1},
    };
    SvPhys_Start(SV_MOVE_MAP);
    edict_t *monster = SvMove_Monster({0, 0, 0});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(monster->v.origin, c.origin.x, c.origin.y, c.origin.z);
        SV_LinkEntity(monster, 0);
        EXPECT_EQ(SV_HasGroundUnder(monster), c.supported);
    }
}

// Standing on another entity is no ground: only the world and brush entities count, and the
// floor 48 below is beyond the test's reach.
TEST(SvMove, GroundTestDoesNotCountOtherMonsters) {
    SvPhys_Start(SV_MOVE_MAP);
    SvPhys_Box(MOVETYPE_NONE, {0, 100, 24}, 24);
    edict_t *monster = SvMove_Monster({0, 100, 48 + SV_MOVE_STAND});
    EXPECT_EQ(SV_HasGroundUnder(monster), 0);
    // Nor does its step onto that entity count as one.
    vec3_t move = {4, 0, 0};
    EXPECT_EQ(SV_movestep(monster, move, 1), 0);
    EXPECT_FLOAT_EQ(monster->v.origin[0], 0);
}

//==== Flyers and swimmers =====================================================================

// A flyer at height 150 steps 16 east; its enemy's height decides the first try.
TEST(SvMove, FlyerSeeksItsEnemysHeight) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        bool          has_enemy;
        float         enemy_z;
        int           moved;
        float         x_after, z_after;
    } cases[] = {
        {"no enemy: level", {0, 100, 150}, false, 0, 1, 16, 150},
        {"50 above its enemy: 8 lower", {0, 100, 150}, true, 100, 1, 16, 142},
        {"35 above: level", {0, 100, 150}, true, 115, 1, 16, 150},
        {"20 above: 8 higher", {0, 100, 150}, true, 130, 1, 16, 158},
        {"below its enemy: 8 higher", {0, 100, 150}, true, 250, 1, 16, 158},
        {"under the ceiling: the second try goes level", {0, 100, 220}, true, 200, 1, 16, 220},
        {"no enemy, into the wall: one try, refused", {230, 0, 150}, false, 0, 0, 230, 150},
        {"into the wall with an enemy: refused", {230, 0, 150}, true, 100, 0, 230, 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *flyer = SvPhys_Spawn(MOVETYPE_STEP, SOLID_SLIDEBOX, c.origin, {-16, -16, -24},
                                      {16, 16, 32});
        flyer->v.flags = FL_FLY;
        if (c.has_enemy)
            flyer->v.enemy = ED_ValueOf(SvMove_Marker({0, 0, c.enemy_z}));
        vec3_t move = {16, 0, 0};
        EXPECT_EQ(SV_movestep(flyer, move, 1), c.moved);
        EXPECT_NEAR(flyer->v.origin[0], c.x_after, 1e-3);
        EXPECT_NEAR(flyer->v.origin[2], c.z_after, 1e-3);
    }
}

// A point-sized swimmer in the water pool (x 64..192, y -64..64, z -64..0).
TEST(SvMove, SwimmerNeverLeavesTheWater) {
    static const struct {
        const char   *what;
        sv_test_vec_t move;
        bool          enemy_above;
        int           moved;
        float         z_after;
    } cases[] = {
        {"along the pool", {16, 0, 0}, false, 1, -10},
        {"up, still under the surface", {0, 0, 8}, false, 1, -2},
        {"up into the air: refused", {0, 0, 16}, false, 0, -10},
        {"into the pool's side: refused", {100, 0, 0}, false, 0, -10},
        {"toward an enemy above: 8 higher, still water", {16, 0, 0}, true, 1, -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *fish = SvPhys_Spawn(MOVETYPE_STEP, SOLID_SLIDEBOX, {128, 0, -10}, {-1, -1, -1},
                                     {1, 1, 1});
        fish->v.flags = FL_SWIM;
        if (c.enemy_above)
            fish->v.enemy = ED_ValueOf(SvMove_Marker({0, 0, 0}));
        vec3_t move = {c.move.x, c.move.y, c.move.z};
        EXPECT_EQ(SV_movestep(fish, move, 1), c.moved);
        EXPECT_NEAR(fish->v.origin[2], c.z_after, 1e-3);
        EXPECT_EQ(SV_WorldContents(fish->v.origin), CONTENTS_WATER);
    }
}

// Physics leaves flyers and swimmers where they are: no gravity pulls them, while a walker
// off the ground falls.
TEST(SvMove, FlyersAndSwimmersHoldTheirPlaceBetweenSteps) {
    SvPhys_Start();
    edict_t *flyer = SvPhys_Spawn(MOVETYPE_STEP, SOLID_SLIDEBOX, {0, 100, 150}, {-16, -16, -24},
                                  {16, 16, 32});
    flyer->v.flags = FL_FLY;
    edict_t *fish = SvPhys_Spawn(MOVETYPE_STEP, SOLID_SLIDEBOX, {128, 0, -10}, {-1, -1, -1},
                                 {1, 1, 1});
    fish->v.flags = FL_SWIM;
    edict_t *walker = SvMove_Monster({-100, 100, 100}, 0);
    SvPhys_Frames(10);
    EXPECT_EQ(PrBi_Text(flyer->v.origin), "0 100 150");
    EXPECT_EQ(PrBi_Text(fish->v.origin), "128 0 -10");
    EXPECT_EQ(fish->v.water_type, CONTENTS_WATER);
    EXPECT_NEAR(walker->v.origin[2], SV_MOVE_STAND, 1e-3);
    EXPECT_TRUE(SvPhys_Flags(walker) & FL_ONGROUND);
}

//==== Turning steps ===========================================================================

// A step of 16 toward the ideal yaw after turning at most yaw_speed: while the yaw is still
// more than 45 degrees off either way, the monster stays put, but the step counts.
TEST(SvMove, TurningStepStaysPutWhileTheYawIsFarOff) {
    static const struct {
        const char *what;
        float       yaw, ideal, speed;
        int         taken;
        float       yaw_after;
        bool        moved;
    } cases[] = {
        {"turned all the way: moved", 0, 90, 360, 1, 90, true},
        {"70 short, turning left: stays", 0, 90, 20, 1, 20, false},
        {"70 short, turning right: stays", 0, 270, 20, 1, 340, false},
        {"20 short: moved", 0, 30, 10, 1, 10, true},
        {"across north: 350 to 10", 350, 10, 30, 1, 10, true},
        {"exactly 45 short: moved", 0, 90, 45, 1, 45, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *monster = SvMove_Monster({SV_MOVE_OPEN, SV_MOVE_STAND});
        monster->v.angles[1] = c.yaw;
        monster->v.yaw_speed = c.speed;
        EXPECT_EQ(SV_TryStepYaw(monster, c.ideal, 16), c.taken);
        EXPECT_EQ(monster->v.ideal_yaw, c.ideal);
        EXPECT_NEAR(monster->v.angles[1], c.yaw_after, 1e-2);
        double a = c.ideal * MATH_PI / 180;
        float  x = c.moved ? (float)(16 * cos(a)) : 0, y = c.moved ? (float)(16 * sin(a)) : 0;
        EXPECT_NEAR(monster->v.origin[0], -150 + x, 1e-3);
        EXPECT_NEAR(monster->v.origin[1], -150 + y, 1e-3);
    }
}

TEST(SvMove, TurningStepIntoAWallFailsAndStillLinks) {
    SvPhys_Start();
    edict_t *monster = SvMove_Monster({230, 0, SV_MOVE_STAND});
    edict_t *trigger = SvTest_Trigger({200, -32, 0}, {256, 32, 64}, "touch_count_up");
    EXPECT_EQ(SV_TryStepYaw(monster, 0, 16), 0);
    EXPECT_FLOAT_EQ(monster->v.origin[0], 230);
    EXPECT_EQ(SvPhys_Float(trigger, "touch_count"), 1);
}

//==== Chase directions ========================================================================

// With the goal off both axes, the diagonal between the two wanted directions is tried first;
// south-west is 215, not 225.
TEST(SvMove, ChaseTriesTheDiagonalFirst) {
    static const struct {
        const char *what;
        float       dx, dy;
        float       heading;
    } cases[] = {
        {"north-east", 100, 100, 45},
        {"south-east", 100, -100, 315},
        {"north-west", -100, 100, 135},
        {"south-west: 215", -100, -100, 215},
        {"due north: no diagonal", 5, 100, 90},
        {"due west", -100, -10, 180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *monster = SvMove_Monster({SV_MOVE_OPEN, SV_MOVE_STAND});
        monster->v.ideal_yaw = 90;          // turning back would be 270, none of the rows
        edict_t *goal = SvMove_Marker({-150 + c.dx, -150 + c.dy, SV_MOVE_STAND});
        SV_PickChaseDirection(monster, goal, 16);
        EXPECT_EQ(monster->v.ideal_yaw, c.heading);
        EXPECT_NEAR(monster->v.angles[1], c.heading, 1e-2);
        double a = c.heading * MATH_PI / 180;
        EXPECT_NEAR(monster->v.origin[0], -150 + 16 * cos(a), 1e-3);
        EXPECT_NEAR(monster->v.origin[1], -150 + 16 * sin(a), 1e-3);
    }
}

// The one diagonal whose next choice starts elsewhere: 215 / 45 truncates to 4, so the old
// direction, and the one a blocked monster keeps, is 180.
TEST(SvMove, SouthWestHeadingFallsBackTo180) {
    SvPhys_Start(SV_MOVE_MAP);
    edict_t *monster = SvMove_Monster({320, 320, SV_MOVE_STAND});
    monster->v.ideal_yaw = 215;
    edict_t *goal = SvMove_Marker({0, 0, 0});
    SV_PickChaseDirection(monster, goal, 16);
    EXPECT_EQ(monster->v.ideal_yaw, 180);
}

// In the closet no step of 16 fits: the old direction stays, and a monster without ground
// under it is marked partly on ground.
TEST(SvMove, ChaseBlockedEverywhereKeepsTheOldDirection) {
    static const struct {
        const char *what;
        bool        on_a_box;
        bool        partial;
    } cases[] = {
        {"on the closet's floor", false, false},
        {"on a box in the closet: no ground", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start(SV_MOVE_MAP);
        float z = SV_MOVE_STAND;
        if (c.on_a_box) {
            SvPhys_Box(MOVETYPE_NONE, {320, 320, 24}, 24);
            z += 48;
        }
        edict_t *monster = SvMove_Monster({320, 320, z});
        monster->v.ideal_yaw = 100;
        edict_t *goal = SvMove_Marker({0, 0, 0});
        SV_PickChaseDirection(monster, goal, 16);
        EXPECT_EQ(monster->v.ideal_yaw, 90);
        const float origin[3] = {320, 320, z};
        EXPECT_EQ(PrBi_Text(monster->v.origin), PrBi_Text(origin));
        EXPECT_EQ((SvPhys_Flags(monster) & FL_PARTIALGROUND) != 0, c.partial);
    }
}

TEST(SvMove, GoalInReachWhenTheWidenedBoxesOverlap) {
    static const struct {
        const char *what;
        float       offset[3];
        float       dist;
        int         reach;
    } cases[] = {
        {"touching", {34, 0, 0}, 0, 1},
        {"10 apart, dist 10", {44, 0, 0}, 10, 1},
        {"10.5 apart, dist 10", {44.5f, 0, 0}, 10, 0},
        {"west, 10 apart", {-44, 0, 0}, 10, 1},
        {"north, too far", {0, 60, 0}, 10, 0},
        {"above, too far", {0, 0, 100}, 10, 0},
    };
    SvPhys_Start();
    edict_t *ent = SvPhys_Box(MOVETYPE_NONE, {0, 100, 100}, 16);
    edict_t *goal = SvPhys_Box(MOVETYPE_NONE, {0, 0, 0}, 16);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(goal->v.origin, c.offset[0], 100 + c.offset[1], 100 + c.offset[2]);
        SV_LinkEntity(goal, 0);
        EXPECT_EQ(SV_GoalInReach(ent, goal, c.dist), c.reach);
    }
}

//==== Chasing over many frames ================================================================

// A monster that thinks every frame steps 8 toward its goal on the other side of the wall; it
// gets around the wall, never stands inside anything and stops once the goal is in reach.
TEST(SvMove, MonsterStepsAroundAWallToItsGoal) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        SvPhys_Start(SV_MOVE_ARENA, 1, seed);
        edict_t *goal = SvPhys_Box(MOVETYPE_NONE, {128, 0, 16}, 16);
        edict_t *monster = SvMove_Monster({-128, 0, SV_MOVE_STAND});
        monster->v.yaw_speed = 45;
        monster->v.goal_entity = ED_ValueOf(goal);
        monster->v.enemy = ED_ValueOf(goal);
        monster->v.think = PrTest_Function("think_chase");
        monster->v.next_think = 1.0f;
        PrTest_Global("step_dist")->f = 8;

        int frames = 0;
        for (; frames < 2000 && !SV_GoalInReach(monster, goal, 8); frames++) {
            SvPhys_Frames(1);
            ASSERT_FALSE(SV_EntityStuck(monster)) << "inside something at frame " << frames;
            ASSERT_NEAR(monster->v.origin[2], SV_MOVE_STAND, 1e-3);
            // Through the wall's own span only around its ends.
            if (fabsf(monster->v.origin[0]) < 32) {
                ASSERT_GT(fabsf(monster->v.origin[1]), 96 + 16 - 1) << "frame " << frames;
            }
        }
        EXPECT_TRUE(SV_GoalInReach(monster, goal, 8)) << "not there after " << frames;
        EXPECT_EQ(SvPhys_Float(monster, "think_count"), frames);
        // In reach, it stays.
        float x = monster->v.origin[0], y = monster->v.origin[1];
        SvPhys_Frames(5);
        EXPECT_EQ(monster->v.origin[0], x);
        EXPECT_EQ(monster->v.origin[1], y);
    }
}
