// pr_bi_move_test.cpp: the monster-step and toss builtins called from game code on builder
// maps: walkmove and its refusals, checkbottom, movetogoal on and off the ground, and the toss
// prediction with what it hits, what it ignores, and the program error of a flight that
// never lands.
#include <math.h>

#include <limits>
#include <string>

#include "tests/server/sv_phys_fixture.h"

//==== Fixture =================================================================================

static const float PR_MOVE_STAND = 24 + 0.03125f;

static edict_t *PrMove_Monster(sv_test_vec_t origin, int flags) {
    edict_t *monster = SvPhys_Spawn(MOVETYPE_STEP, SOLID_SLIDEBOX, origin, {-16, -16, -24},
                                    {16, 16, 32});
    monster->v.flags = (float)flags;
    monster->v.yaw_speed = 360;
    pr_sysvars->self = ED_ValueOf(monster);
    return monster;
}

// An entity that nothing meets: what a prediction may ignore without effect.
static edict_t *PrMove_Bystander(void) {
    return SvPhys_Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
}

static float PrMove_Result(void) {
    return PrTest_Global("result")->f;
}

//==== walkmove and checkbottom ================================================================

TEST(PrBiMove, WalkmoveStepsSelfAlongTheYaw) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        int           flags;
        float         yaw, dist;
        float         result;
        float         x_after, y_after, z_after;
    } cases[] = {
        {"on ground, east", {-150, -150, PR_MOVE_STAND}, FL_ONGROUND, 0, 16, 1, -134, -150,
         PR_MOVE_STAND},
        {"on ground, north-west", {-150, -150, PR_MOVE_STAND}, FL_ONGROUND, 135, 16, 1,
         -150 - 11.3137085f, -150 + 11.3137085f, PR_MOVE_STAND},
        {"neither on ground, flying nor swimming: 0", {-150, -150, 100}, 0, 0, 16, 0, -150, -150,
         100},
        {"a jumping monster (other flags): 0", {-150, -150, 100}, FL_MONSTER | FL_PARTIALGROUND,
         0, 16, 0, -150, -150, 100},
        {"into the south wall: 0", {-150, -230, PR_MOVE_STAND}, FL_ONGROUND, 270, 16, 0, -150,
         -230, PR_MOVE_STAND},
        {"flying", {-150, -150, 100}, FL_FLY, 90, 16, 1, -150, -134, 100},
        {"swimming into the pool's side: 0", {128, 0, -30}, FL_SWIM, 0, 100, 0, 128, 0, -30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *monster = PrMove_Monster(c.origin, c.flags);
        PrTest_Global("walk_yaw")->f = c.yaw;
        PrTest_Global("walk_dist")->f = c.dist;
        PrTest_Global("result")->f = -1;
        PrTest_Run("do_walkmove");
        EXPECT_EQ(PrMove_Result(), c.result);
        EXPECT_NEAR(monster->v.origin[0], c.x_after, 1e-3);
        EXPECT_NEAR(monster->v.origin[1], c.y_after, 1e-3);
        EXPECT_NEAR(monster->v.origin[2], c.z_after, 1e-3);
        EXPECT_EQ(pr_sysvars->self, ED_ValueOf(monster));
    }
}

// The step is linked with trigger touching: the trigger's touch function runs in the middle of
// the builtin, and the calling function and self are as before it.
TEST(PrBiMove, WalkmoveTouchesTriggersAndKeepsTheCallersState) {
    SvPhys_Start();
    edict_t *monster = PrMove_Monster({-150, -150, PR_MOVE_STAND}, FL_ONGROUND);
    edict_t *trigger = SvTest_Trigger({-130, -170, 0}, {-110, -130, 64}, "touch_count_up");
    PrTest_Global("walk_yaw")->f = 0;
    PrTest_Global("walk_dist")->f = 16;
    PrTest_Run("do_walkmove");
    EXPECT_EQ(PrMove_Result(), 1);
    EXPECT_EQ(SvPhys_Float(trigger, "touch_count"), 1);
    EXPECT_EQ(SvPhys_EdictField(trigger, "touched_by"), monster);
    EXPECT_EQ(pr_sysvars->self, ED_ValueOf(monster));
    EXPECT_EQ(pr_exec.depth, 0);
}

TEST(PrBiMove, CheckbottomTellsWhetherTheBoxStandsOnGround) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        float         result;
    } cases[] = {
        {"on the floor", {-150, -150, PR_MOVE_STAND}, 1},
        {"half over the water pool", {64, 0, PR_MOVE_STAND}, 0},
        {"in the air", {-150, -150, 100}, 0},
    };
    SvPhys_Start();
    edict_t *monster = PrMove_Monster({0, 0, 0}, FL_ONGROUND);
    PrBi_SetEdict("pe", monster);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(monster->v.origin, c.origin.x, c.origin.y, c.origin.z);
        SV_LinkEntity(monster, 0);
        PrTest_Run("do_checkbottom");
        EXPECT_EQ(PrMove_Result(), c.result);
    }
}

//==== movetogoal ==============================================================================

TEST(PrBiMove, MovetogoalStepsTowardTheGoalOnlyFromTheGround) {
    static const struct {
        const char *what;
        int         flags;
        bool        enemy;
        float       goal_x, goal_y;
        float       x_after;
        float       result;             // -1: left as the program set it
    } cases[] = {
        {"in the air: returns 0, no step", 0, false, 0, -150, -150, 0},
        {"on ground: a step toward the goal", FL_ONGROUND, false, 0, -150, -142, -1},
        {"flying: a step", FL_FLY, false, 0, -150, -142, -1},
        {"its enemy in reach: no step", FL_ONGROUND, true, -150, -120, -150, -1},
        {"in reach but no enemy: a step along its yaw", FL_ONGROUND, false, -150, -120, -142,
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *monster = PrMove_Monster({-150, -150, PR_MOVE_STAND}, c.flags);
        // A goal at y -120 is within 8 of the monster's box, north of where it steps.
        edict_t *goal = SvPhys_Box(MOVETYPE_NONE, {c.goal_x, c.goal_y, 16}, 4);
        monster->v.goal_entity = ED_ValueOf(goal);
        monster->v.enemy = c.enemy ? ED_ValueOf(goal) : 0;
        PrTest_Global("step_dist")->f = 8;
        PrTest_Run("do_movetogoal");
        EXPECT_NEAR(monster->v.origin[0], c.x_after, 1e-3);
        EXPECT_NEAR(monster->v.origin[1], -150, 1e-3);
        if (c.result == 0) {
            EXPECT_EQ(PrMove_Result(), 0);
        }
    }
}

TEST(PrBiMove, MovetogoalChecksItsEntities) {
    static const struct {
        const char *what;
        int         goal, enemy;        // entity values; 3 is no edict's
        const char *message;
    } cases[] = {
        {"goal_entity", 3, 0, "SV_MoveToGoal2: misaligned edict"},
        {"enemy", 0, 3, "SV_MoveToGoal3: misaligned edict"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *monster = PrMove_Monster({-150, -150, PR_MOVE_STAND}, FL_ONGROUND);
        monster->v.goal_entity = c.goal;
        monster->v.enemy = c.enemy;
        std::string message = PrTest_RunFatal("do_movetogoal");
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

//==== TraceToss ===============================================================================

// A box thrown east at 100 units a second from 100 up falls 2n units in its n-th step of 0.05 s:
// 90 after nine steps, so the tenth meets the floor 8 below when 1.97 of its 20 are done. The
// box is solid and linked where it starts: the prediction does not meet its own box.
TEST(PrBiMove, TraceTossFindsWhereTheThrowLands) {
    static const float land_fraction = (100 - 8 - 0.03125f - 90) / 20;
    static const struct {
        const char *what;
        bool        monster_in_way, ignore_monster;
        float       fraction, end[3], normal[3];
        bool        hits_monster;
    } cases[] = {
        {"onto the floor", false, false, land_fraction, {45 + 5 * land_fraction, -150, 8.03125f},
         {0, 0, 1}, false},
        {"into a monster on the way", true, false, -1, {0, 0, 0}, {0, 0, 0}, true},
        {"a monster that is not solid is passed: onto the floor", false, true, land_fraction,
         {45 + 5 * land_fraction, -150, 8.03125f}, {0, 0, 1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {0, -150, 100});
        SvTest_Set(box->v.velocity, 100, 0, 0);
        SvTest_Set(box->v.angular_velocity, 0, 200, 0);
        edict_t *bystander = PrMove_Bystander();
        int      solid = c.monster_in_way ? SOLID_SLIDEBOX : SOLID_NOT;
        edict_t *monster = SvPhys_Spawn(MOVETYPE_STEP, solid, {30, -150, 40}, {-16, -16, -24},
                                        {16, 16, 32});
        PrBi_SetEdict("pe", box);
        PrBi_SetEdict("pe2", c.ignore_monster ? monster : bystander);
        PrTest_Run("do_tracetoss");
        const sysvars_t *g = pr_sysvars;
        EXPECT_EQ(g->trace_entity, c.hits_monster ? ED_ValueOf(monster) : 0);
        if (c.fraction >= 0) {
            EXPECT_NEAR(g->trace_fraction, c.fraction, 1e-3);
            for (int axis = 0; axis < 3; axis++) {
                EXPECT_NEAR(g->trace_end_pos[axis], c.end[axis], 1e-2) << axis;
                EXPECT_EQ(g->trace_plane_normal[axis], c.normal[axis]) << axis;
            }
        }
        EXPECT_EQ(g->trace_all_solid, 0);
        EXPECT_EQ(g->trace_start_solid, 0);
        // The thrown entity itself is as it was, and so is the frame time.
        EXPECT_EQ(PrBi_Text(box->v.origin), "0 -150 100");
        EXPECT_EQ(PrBi_Text(box->v.velocity), "100 0 0");
        EXPECT_EQ(PrBi_Text(box->v.angles), "0 0 0");
        EXPECT_EQ(host_frame_seconds, SV_PHYS_FRAME);
    }
}

// A flight that meets nothing but what it ignores ends the game as a program error, with the
// entity and the frame time as they were; the program can cause it at will, so it is no fatal
// error of the engine. What is ignored still stops the flight: a throw against it rests there.
TEST(PrBiMove, TraceTossThatNeverLandsIsAProgramError) {
    enum { IGNORE_BYSTANDER, IGNORE_WORLD, IGNORE_MONSTER };
    static const struct {
        const char *what;
        int         ignore;
        const char *gravity;
        float       speed;
    } cases[] = {
        {"ignoring the world it lands on", IGNORE_WORLD, "800", 100},
        {"hanging without gravity or speed", IGNORE_BYSTANDER, "0", 0},
        {"ignoring the monster it rests against", IGNORE_MONSTER, "800", 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        Cvar_Set("sv_gravity", c.gravity);
        edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {0, -150, 100});
        box->v.velocity[0] = c.speed;
        int      solid = c.ignore == IGNORE_MONSTER ? SOLID_SLIDEBOX : SOLID_NOT;
        edict_t *monster = SvPhys_Spawn(MOVETYPE_STEP, solid, {30, -150, 40}, {-16, -16, -24},
                                        {16, 16, 32});
        edict_t *ignored[] = {PrMove_Bystander(), sv.edicts, monster};
        PrBi_SetEdict("pe", box);
        PrBi_SetEdict("pe2", ignored[c.ignore]);
        std::string printed = PrTest_RunEndingGame("do_tracetoss");
        EXPECT_NE(printed.find("SV_Trace_Toss: excessive trace (200)\n"), std::string::npos)
            << printed;
        EXPECT_EQ(PrBi_Text(box->v.origin), "0 -150 100");
        EXPECT_EQ(host_frame_seconds, SV_PHYS_FRAME);
        EXPECT_EQ(pr_exec.depth, 0);
    }
}

// The prediction repairs a velocity that is not a finite number on its way, and reports it,
// but leaves the entity's own value to the physics.
TEST(PrBiMove, TraceTossRepairsItsOwnFlightOnly) {
    SvPhys_Start();
    edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {0, -150, 100});
    box->v.velocity[0] = std::numeric_limits<float>::infinity();
    PrBi_SetEdict("pe", box);
    PrBi_SetEdict("pe2", PrMove_Bystander());
    Test_TakeConsole();
    PrTest_Run("do_tracetoss");
    EXPECT_EQ(Test_TakeConsole(), "Got a NaN velocity on edict 2\n");
    EXPECT_EQ(pr_sysvars->trace_entity, 0);
    EXPECT_NEAR(pr_sysvars->trace_end_pos[0], 0, 1e-3);
    EXPECT_NEAR(pr_sysvars->trace_end_pos[2], 8.03125f, 1e-3);
    EXPECT_TRUE(std::isinf(box->v.velocity[0]));
}
