// sv_phys_test.cpp: physics frames on builder maps: falling, landing and bouncing, thinking and
// its timing, players walking up steps and along walls, water levels and water sounds, doors
// that carry, are blocked and roll back, stuck players, followers, and the repair of values
// that are not finite numbers and the fatal ends of bad movement types.
#include <math.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/server/sv_phys_fixture.h"

//==== Fixture =================================================================================

// Two lanes leading east from the middle of a room: a 16-unit step in the south lane, a 24-unit
// step in the north lane.
static const char SV_PHYS_STEP_MAP[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -512 -512 -128  512 512 384  wall
  box empty -256 -256 0  256 256 256
  box solid 64 -256 0  256 -32 16  wall
  box solid 64 32 0  256 256 24  wall
end
)";

static const float SV_PHYS_REST = 0.03125f;     // how far above a floor a box comes to rest

// The map's brush entity "*1" (x 150..170, y -200..-180, z 0..64) as a door.
static edict_t *SvPhys_Door(int solid, sv_test_vec_t velocity) {
    edict_t *door = ED_Alloc();
    door->v.solid = (float)solid;
    door->v.movetype = MOVETYPE_PUSH;
    door->v.model_index = 2;
    for (int axis = 0; axis < 3; axis++) {
        door->v.mins[axis] = sv.models[2]->mins[axis];
        door->v.maxs[axis] = sv.models[2]->maxs[axis];
        door->v.size[axis] = door->v.maxs[axis] - door->v.mins[axis];
    }
    SvTest_Set(door->v.velocity, velocity.x, velocity.y, velocity.z);
    door->v.next_think = 100;           // far beyond every test: the door keeps moving
    door->v.think = PrTest_Function("think_count_up");
    door->v.blocked = PrTest_Function("blocked_log");
    SV_LinkEntity(door, 0);
    return door;
}

static void SvPhys_StandOn(edict_t *ent, const edict_t *ground) {
    ent->v.flags = (float)(SvPhys_Flags(ent) | FL_ONGROUND);
    ent->v.ground_entity = ED_ValueOf(ground);
}

//==== Falling, landing, bouncing ==============================================================

// A tossed box and a falling monster come down on the floor and stay; only the monster, which
// hit the floor fast, sounds its landing.
TEST(SvPhys, FallingBoxLandsOnTheFloorAndStops) {
    static const struct {
        const char *what;
        float       movetype;
        const char *sounds;
    } cases[] = {
        {"tossed box", MOVETYPE_TOSS, ""},
        {"falling monster: the landing sound", MOVETYPE_STEP, "2:2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *box = SvPhys_Box(c.movetype, {0, 100, 100});
        ASSERT_EQ(ED_NumberOf(box), 2);
        SvPhys_Frames(10);
        EXPECT_NEAR(box->v.origin[2], 8 + SV_PHYS_REST, 1e-4);
        EXPECT_TRUE(SvPhys_Flags(box) & FL_ONGROUND);
        EXPECT_EQ(box->v.ground_entity, 0);
        EXPECT_EQ(box->v.velocity[2], 0);
        EXPECT_EQ(SvPhys_TakeSounds(), c.sounds);
        SvPhys_Frames(5);
        EXPECT_NEAR(box->v.origin[2], 8 + SV_PHYS_REST, 1e-4);
        EXPECT_EQ(SvPhys_TakeSounds(), "");
    }
}

// Without gravity, one frame: a bouncer leaves the floor at half its speed and stops on it
// when that is below 60; a tossed box stops at once.
TEST(SvPhys, BouncerLeavesTheFloorAtHalfItsSpeedOrStops) {
    static const struct {
        const char *what;
        float       movetype, speed;
        float       left_with;          // velocity z after the hit
        bool        on_ground;
    } cases[] = {
        {"bounce at 160: leaves at 80", MOVETYPE_BOUNCE, -160, 80, false},
        {"bounce at 100: 50 is too slow, stays", MOVETYPE_BOUNCE, -100, 0, true},
        {"toss at 160: stays", MOVETYPE_TOSS, -160, 0, true},
        {"fly at 160: stays", MOVETYPE_FLY, -160, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        Cvar_Set("sv_gravity", "0");
        edict_t *box = SvPhys_Box(c.movetype, {0, 100, 8 + SV_PHYS_REST + 5});
        box->v.velocity[2] = c.speed;
        box->v.angular_velocity[1] = 90;
        SvPhys_Frames(1);
        EXPECT_EQ(box->v.velocity[2], c.left_with);
        EXPECT_EQ((SvPhys_Flags(box) & FL_ONGROUND) != 0, c.on_ground);
        EXPECT_EQ(box->v.angular_velocity[1], c.on_ground ? 0 : 90);
        EXPECT_EQ(box->v.angles[1], 9);
    }
}

TEST(SvPhys, BouncingMissileLosesSpeedOnEveryBounce) {
    SvPhys_Start();
    edict_t *missile = SvPhys_Box(MOVETYPE_BOUNCE, {0, 100, 200}, 4);
    missile->v.velocity[0] = 50;
    std::vector<float> rebounds;
    float              last = 0;
    int                frames = 0;
    for (; frames < 200 && !(SvPhys_Flags(missile) & FL_ONGROUND); frames++) {
        SvPhys_Frames(1);
        if (last <= 0 && missile->v.velocity[2] > 0)
            rebounds.push_back(missile->v.velocity[2]);
        last = missile->v.velocity[2];
        ASSERT_GE(missile->v.origin[2], 4) << "through the floor at frame " << frames;
    }
    ASSERT_GE(rebounds.size(), 2u);
    for (size_t i = 1; i < rebounds.size(); i++)
        EXPECT_LT(rebounds[i], rebounds[i - 1]) << "bounce " << i;
    EXPECT_TRUE(SvPhys_Flags(missile) & FL_ONGROUND) << "still bouncing after 200 frames";
    EXPECT_EQ(missile->v.velocity[0], 0);
    EXPECT_NEAR(missile->v.origin[2], 4 + SV_PHYS_REST, 1e-4);
}

// The entity's own "gravity" field scales the pull; 0 counts as 1.
TEST(SvPhys, GravityFieldScalesThePull) {
    static const struct {
        float gravity, velocity;
    } cases[] = {{0, -80}, {1, -80}, {0.5f, -40}, {-1, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gravity);
        SvPhys_Start();
        edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {0, 100, 100});
        PrTest_Field(box, "gravity")->f = c.gravity;
        SvPhys_Frames(1);
        EXPECT_FLOAT_EQ(box->v.velocity[2], c.velocity);
    }
}

//==== Thinking ================================================================================

// One frame from server time 1.0 with frame time 0.1: a think is due up to 1.1; a late one runs
// at the frame's time. The times are exact in binary on both sides of 1.1.
TEST(SvPhys, ThinkRunsWhenDueWithinTheFrame) {
    static const struct {
        const char *what;
        float       next_think;
        int         runs;
        float       time_seen;
    } cases[] = {
        {"none set", 0, 0, 0},
        {"negative: none", -1, 0, 0},
        {"now", 1.0f, 1, 1.0f},
        {"within the frame", 1.0625f, 1, 1.0625f},
        {"just inside its end", 1.09375f, 1, 1.09375f},
        {"just after its end", 1.10009765625f, 0, 0},
        {"late: at the frame's time", 0.5f, 1, 1.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *thinker = SvPhys_Box(MOVETYPE_NONE, {0, 100, 100});
        thinker->v.think = PrTest_Function("think_count_up");
        thinker->v.next_think = c.next_think;
        SvPhys_Frames(1);
        EXPECT_EQ(SvPhys_Float(thinker, "think_count"), c.runs);
        EXPECT_EQ(SvPhys_Float(thinker, "think_time"), c.time_seen);
        EXPECT_EQ(thinker->v.next_think, c.runs ? 0 : c.next_think);
        EXPECT_EQ(PrTest_Global("frames")->f, 1);
        EXPECT_EQ(PrTest_Global("frame_time_seen")->f, 1.0f);
        EXPECT_DOUBLE_EQ(sv.time, 1.1);
    }
}

// The walker frees itself in its think; the frame goes on with the entities after it.
TEST(SvPhys, EntityFreedByItsThinkIsSkippedAndTheFrameGoesOn) {
    SvPhys_Start();
    edict_t *walker = SvPhys_Spawn(MOVETYPE_WALK, SOLID_SLIDEBOX, {0, 100, 100}, {-16, -16, -24},
                                   {16, 16, 32});
    walker->v.think = PrTest_Function("think_remove");
    walker->v.next_think = 1.0f;
    edict_t *faller = SvPhys_Box(MOVETYPE_TOSS, {-50, 100, 100});
    SvPhys_Frames(1);
    EXPECT_TRUE(edict_free[ED_NumberOf(walker)]);
    EXPECT_EQ(SvPhys_Float(walker, "think_count"), 1);
    EXPECT_EQ(walker->v.origin[2], 0);                 // as freeing left it: never moved
    EXPECT_EQ(SvTest_NodeOf(walker), -1);
    EXPECT_FLOAT_EQ(faller->v.velocity[2], -80);
    EXPECT_FLOAT_EQ(faller->v.origin[2], 92);
    EXPECT_DOUBLE_EQ(sv.time, 1.1);
}

// A pusher's clock runs only while it moves; its think runs when that clock passes
// next_think, and the last move is cut to end there.
TEST(SvPhys, PusherThinksOnItsOwnClock) {
    SvPhys_Start();
    edict_t *door = SvPhys_Door(SOLID_BSP, {0, 0, 100});
    door->v.next_think = 0.25f;
    SvPhys_Frames(2);
    EXPECT_FLOAT_EQ(door->v.local_time, 0.2f);
    EXPECT_EQ(SvPhys_Float(door, "think_count"), 0);
    SvPhys_Frames(1);
    EXPECT_FLOAT_EQ(door->v.local_time, 0.25f);
    EXPECT_FLOAT_EQ(door->v.origin[2], 25);
    EXPECT_EQ(SvPhys_Float(door, "think_count"), 1);
    EXPECT_EQ(SvPhys_Float(door, "think_time"), 1.2f);    // the server's time, not its own
    EXPECT_EQ(door->v.next_think, 0);
    // No think pending: it stands still.
    SvPhys_Frames(2);
    EXPECT_FLOAT_EQ(door->v.origin[2], 25);
}

TEST(SvPhys, ForceRetouchRelinksEveryEntityWithTouchingAndCountsDown) {
    SvPhys_Start();
    edict_t *trigger = SvTest_Trigger({-32, 68, 68}, {32, 132, 132}, "touch_count_up");
    edict_t *box = SvPhys_Box(MOVETYPE_NONE, {0, 100, 100});
    pr_sysvars->force_retouch = 2;
    SvPhys_Frames(1);
    EXPECT_EQ(pr_sysvars->force_retouch, 1);
    EXPECT_EQ(SvPhys_Float(trigger, "touch_count"), 1);
    SvPhys_Frames(2);
    EXPECT_EQ(pr_sysvars->force_retouch, 0);
    EXPECT_EQ(SvPhys_Float(trigger, "touch_count"), 2);     // once more, then never
    EXPECT_EQ(SvPhys_EdictField(trigger, "touched_by"), box);
}

//==== Players =================================================================================

TEST(SvPhys, PlayerMovesBetweenItsPreAndPostThink) {
    SvPhys_Start(SV_TEST_MAP, 2);
    edict_t *player = SvPhys_Player(1, {0, 100, 100});
    player->v.flags = 0;
    ED_EdictAt(2)->v.movetype = MOVETYPE_WALK;      // an empty slot: not moved, no thinks
    SvTest_Set(ED_EdictAt(2)->v.origin, 0, -100, 100);
    SvPhys_Frames(1);
    EXPECT_EQ(PrTest_Global("pre_thinks")->f, 1);
    EXPECT_EQ(PrTest_Global("post_thinks")->f, 1);
    EXPECT_FLOAT_EQ(player->v.origin[2], 92);
    EXPECT_FLOAT_EQ(player->v.abs_mins[2], 92 - 24 - 1);     // relinked
    EXPECT_EQ(ED_EdictAt(2)->v.origin[2], 100);
}

// Walking east at 200 units a second from the middle: the 16-unit step is climbed, the 24-unit
// one stops the player at its face.
TEST(SvPhys, WalkingPlayerClimbsA16UnitStepButNotA24UnitOne) {
    static const struct {
        const char *what;
        float       y;
        float       x_after, z_after;   // x_after < 0: "beyond the step's face"
    } cases[] = {
        {"16-unit step: on top", -144, -1, 16 + 24 + SV_PHYS_REST},
        {"24-unit step: stopped at its face", 144, 64 - 16 - SV_PHYS_REST, 24 + SV_PHYS_REST},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start(SV_PHYS_STEP_MAP);
        edict_t *player = SvPhys_Player(1, {0, c.y, 24 + SV_PHYS_REST});
        player->v.velocity[0] = 200;
        SvPhys_Frames(6);
        if (c.x_after < 0) {
            EXPECT_GT(player->v.origin[0], 64 + 16);
        } else {
            EXPECT_NEAR(player->v.origin[0], c.x_after, 1e-3);
        }
        EXPECT_NEAR(player->v.origin[2], c.z_after, 1e-3);
        EXPECT_NEAR(player->v.origin[1], c.y, 1e-3);
        EXPECT_TRUE(SvPhys_Flags(player) & FL_ONGROUND);
    }
}

TEST(SvPhys, NoStepKeepsThePlayerBelowTheStep) {
    SvPhys_Start(SV_PHYS_STEP_MAP);
    Cvar_Set("sv_nostep", "1");
    edict_t *player = SvPhys_Player(1, {0, -144, 24 + SV_PHYS_REST});
    player->v.velocity[0] = 200;
    SvPhys_Frames(6);
    EXPECT_NEAR(player->v.origin[0], 64 - 16 - SV_PHYS_REST, 1e-3);
    EXPECT_NEAR(player->v.origin[2], 24 + SV_PHYS_REST, 1e-3);
}

// Running at (300, 100) into the east wall: the speed along it stays while the player looks
// along it; looking into it drags it by (1 + normal . forward + 0.5).
TEST(SvPhys, SlideAlongAWallKeepsTheParallelSpeed) {
    static const struct {
        const char *what;
        float       view_yaw;
        float       speed_along;
    } cases[] = {
        {"looking along the wall", 90, 100},
        {"looking away from it", 180, 100},
        {"looking into it: half", 0, 50},
        {"45 degrees into it", 45, 100 * (1 + 0.5f - 0.70710677f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *player = SvPhys_Player(1, {220, 0, 24 + SV_PHYS_REST});
        SvTest_Set(player->v.velocity, 300, 100, 0);
        player->v.view_angles[1] = c.view_yaw;
        SvPhys_Frames(1);
        EXPECT_NEAR(player->v.origin[0], 256 - 16 - SV_PHYS_REST, 1e-3);
        EXPECT_EQ(player->v.velocity[0], 0);
        EXPECT_NEAR(player->v.velocity[1], c.speed_along, 1e-3);
        float y = player->v.origin[1];
        SvPhys_Frames(3);
        EXPECT_NEAR(player->v.origin[1], y + 3 * 0.1f * c.speed_along, 1e-2);
        EXPECT_NEAR(player->v.origin[0], 256 - 16 - SV_PHYS_REST, 1e-3);
    }
}

// The fly move's blocked bits and what it leaves of the velocity: one move of 0.1 s of a
// player-sized box.
TEST(SvPhys, FlyMoveReportsWhatBlockedIt) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin, velocity;
        int           blocked;
        sv_test_vec_t velocity_after;
        bool          on_ground, wall_in_steptrace;
    } cases[] = {
        {"open air: all the way", {0, 100, 100}, {100, 0, -50}, 0, {100, 0, -50}, false, false},
        {"onto the floor: slides on it", {0, 100, 30}, {100, 0, -100}, 1, {100, 0, 0}, true,
         false},
        {"into the east wall: slides along it", {230, 0, 100}, {200, 100, 0}, 2, {0, 100, 0},
         false, true},
        {"into the north-east corner: stopped", {230, 230, 100}, {200, 200, 0}, 2, {0, 0, 0},
         false, true},
        {"into the floor straight down: stopped", {0, 100, 30}, {0, 0, -500}, 1, {0, 0, 0}, true,
         false},
        {"inside the floor: trapped", {0, 100, 0}, {100, 0, 0}, 3, {0, 0, 0}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *box = SvPhys_Spawn(MOVETYPE_FLY, SOLID_SLIDEBOX, c.origin, {-16, -16, -24},
                                    {16, 16, 32});
        SvTest_Set(box->v.velocity, c.velocity.x, c.velocity.y, c.velocity.z);
        trace_t steptrace = {};
        steptrace.fraction = -1;
        EXPECT_EQ(SV_FlyMove(box, 0.1f, &steptrace), c.blocked);
        EXPECT_NEAR(box->v.velocity[0], c.velocity_after.x, 1e-3);
        EXPECT_NEAR(box->v.velocity[1], c.velocity_after.y, 1e-3);
        EXPECT_NEAR(box->v.velocity[2], c.velocity_after.z, 1e-3);
        EXPECT_EQ((SvPhys_Flags(box) & FL_ONGROUND) != 0, c.on_ground);
        EXPECT_EQ(steptrace.fraction >= 0, c.wall_in_steptrace);
        if (c.blocked == 3)
            continue;
        // Whatever it hit, it stays inside the room.
        for (int axis = 0; axis < 2; axis++)
            EXPECT_LE(fabsf(box->v.origin[axis]), 256 - 16);
        EXPECT_GE(box->v.origin[2], 24);
    }
}

TEST(SvPhys, SlideVelocityRemovesTheNormalPartAndSmallRests) {
    static const struct {
        const char *what;
        float       in[3], normal[3], overbounce;
        float       out[3];
        int         blocked;
    } cases[] = {
        {"floor", {10, 5, -20}, {0, 0, 1}, 1, {10, 5, 0}, 1},
        {"wall", {10, 5, -20}, {-1, 0, 0}, 1, {0, 5, -20}, 2},
        {"bounce off the floor", {0, 0, -20}, {0, 0, 1}, 1.5f, {0, 0, 10}, 1},
        {"ceiling: neither bit", {3, 0, 20}, {0, 0, -1}, 1, {3, 0, 0}, 0},
        {"rests below 0.1 become 0", {0.05f, -0.09f, -20}, {0, 0, 1}, 1, {0, 0, 0}, 1},
        {"slope", {0, 10, 0}, {0, -0.6f, 0.8f}, 1, {0, 6.4f, 4.8f}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t out;
        EXPECT_EQ(SV_SlideVelocity(c.in, c.normal, out, c.overbounce), c.blocked);
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(out[axis], c.out[axis], 1e-5);
    }
}

//==== Stuck players ===========================================================================

TEST(SvPhys, StuckPlayerIsFreedAtItsOldPlaceOrJustAbove) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin, old_origin;
        sv_test_vec_t freed_at;
        const char   *printed;
    } cases[] = {
        {"not stuck: old_origin follows", {0, 100, 50}, {0, 0, 0}, {0, 100, 50}, ""},
        {"back to its old place", {0, 100, 20}, {0, 100, 40}, {0, 100, 40}, "Unstuck.\n"},
        {"old place stuck too: the first free height above", {0, 100, 20}, {0, 100, 21},
         {-1, 99, 24}, "Unstuck.\n"},
        {"too deep: stays", {0, 100, -40}, {0, 100, -40}, {0, 100, -40}, "player is stuck.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        Cvar_Set("developer", "1");
        edict_t *player = SvPhys_Player(1, c.origin);
        SvTest_Set(player->v.old_origin, c.old_origin.x, c.old_origin.y, c.old_origin.z);
        Test_TakeConsole();
        SV_FreeStuckEntity(player);
        const float freed_at[3] = {c.freed_at.x, c.freed_at.y, c.freed_at.z};
        EXPECT_EQ(PrBi_Text(player->v.origin), PrBi_Text(freed_at));
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        if (!*c.printed) {
            EXPECT_EQ(PrBi_Text(player->v.old_origin), PrBi_Text(player->v.origin));
        }
    }
}

TEST(SvPhys, StuckMessagesAreThrottled) {
    SvPhys_Start();
    Cvar_Set("developer", "1");
    edict_t *player = SvPhys_Player(1, {0, 100, -40});
    SV_FreeStuckEntity(player);
    SV_FreeStuckEntity(player);
    EXPECT_EQ(Test_TakeConsole(), "player is stuck.\n");
    sv_phys_clock += 2;
    SV_FreeStuckEntity(player);
    EXPECT_EQ(Test_TakeConsole(), "player is stuck.\n");
}

//==== Water ===================================================================================

// A player's box at the pools: feet (origin - 23), waist (origin + 4) and eyes (origin + 22).
TEST(SvPhys, WaterLevelCountsFeetWaistAndEyes) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        float         level, type;
    } cases[] = {
        {"dry", {128, 0, 50}, 0, CONTENTS_EMPTY},
        {"feet in water", {128, 0, 10}, 1, CONTENTS_WATER},
        {"to the waist", {128, 0, -10}, 2, CONTENTS_WATER},
        {"under water", {128, 0, -30}, 3, CONTENTS_WATER},
        {"under slime", {-32, 160, -30}, 3, CONTENTS_SLIME},
        {"waist-deep in lava", {160, 160, -10}, 2, CONTENTS_LAVA},
        {"head in the sky slab, feet dry", {0, -160, 240}, 0, CONTENTS_EMPTY},
    };
    SvPhys_Start();
    edict_t *player = SvPhys_Player(1, {0, 0, 0});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(player->v.origin, c.origin.x, c.origin.y, c.origin.z);
        EXPECT_EQ(SV_UpdateWaterLevel(player), c.level >= 2);
        EXPECT_EQ(player->v.water_level, c.level);
        EXPECT_EQ(player->v.water_type, c.type);
    }
}

// Deep in water a walking player floats (no gravity); with its feet wet only it still falls.
TEST(SvPhys, PlayerInDeepWaterGetsItsLevelAndNoGravity) {
    static const struct {
        const char *what;
        float       z;
        float       level, type, velocity_z;
    } cases[] = {
        {"under water: floats", -30, 3, CONTENTS_WATER, 0},
        {"to the waist: floats", -10, 2, CONTENTS_WATER, 0},
        {"feet only: falls", 10, 1, CONTENTS_WATER, -80},
        {"dry, in the air: falls", 100, 0, CONTENTS_EMPTY, -80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *player = SvPhys_Player(1, {128, 0, c.z});
        player->v.flags = 0;
        SvPhys_Frames(1);
        EXPECT_EQ(player->v.water_level, c.level);
        EXPECT_EQ(player->v.water_type, c.type);
        EXPECT_FLOAT_EQ(player->v.velocity[2], c.velocity_z);
        EXPECT_FLOAT_EQ(player->v.origin[2], c.z + 0.1f * c.velocity_z);
    }
}

// The splash plays on the way in and on the way out, not while staying; out of liquid the
// level holds the contents there (-1 in the open).
TEST(SvPhys, WaterTransitionSoundsTheSplashBothWays) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin;
        float         type_before;
        float         type_after, level_after;
        const char   *sounds;
    } cases[] = {
        {"first look: only noted", {128, 0, -32}, 0, CONTENTS_WATER, 1, ""},
        {"into the water", {128, 0, -32}, CONTENTS_EMPTY, CONTENTS_WATER, 1, "2:1"},
        {"staying in", {128, 0, -32}, CONTENTS_WATER, CONTENTS_WATER, 1, ""},
        {"into slime from water: no splash", {-32, 160, -32}, CONTENTS_WATER, CONTENTS_SLIME, 1,
         ""},
        {"out of the water", {128, 0, 32}, CONTENTS_WATER, CONTENTS_EMPTY, CONTENTS_EMPTY, "2:1"},
        {"staying out", {128, 0, 32}, CONTENTS_EMPTY, CONTENTS_EMPTY, CONTENTS_EMPTY, ""},
        {"inside solid: the level is its contents", {0, 0, -64}, CONTENTS_EMPTY, CONTENTS_EMPTY,
         CONTENTS_SOLID, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *box = SvPhys_Box(MOVETYPE_TOSS, c.origin);
        box->v.water_type = c.type_before;
        SV_WaterEntrySound(box);
        EXPECT_EQ(box->v.water_type, c.type_after);
        EXPECT_EQ(box->v.water_level, c.level_after);
        EXPECT_EQ(SvPhys_TakeSounds(), c.sounds);
    }
}

//==== Pushers =================================================================================

// The door rises 10 units a frame with a box on it; a box in its way from the side is pushed.
TEST(SvPhys, DoorCarriesTheBoxOnIt) {
    SvPhys_Start();
    edict_t *door = SvPhys_Door(SOLID_BSP, {0, 0, 100});
    edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {160, -190, 64 + 8 + SV_PHYS_REST});
    SvPhys_StandOn(box, door);
    SvPhys_Frames(5);
    EXPECT_FLOAT_EQ(door->v.origin[2], 50);
    EXPECT_FLOAT_EQ(door->v.local_time, 0.5f);
    EXPECT_NEAR(box->v.origin[2], 50 + 64 + 8 + SV_PHYS_REST, 1e-3);
    EXPECT_NEAR(box->v.origin[0], 160, 1e-3);
    EXPECT_EQ(SvPhys_EdictField(door, "blocked_by"), sv.edicts);
    EXPECT_EQ(box->v.ground_entity, ED_ValueOf(door));
}

// The box on the door meets a wall entity above it in the third frame: the door calls its
// blocked function and goes back, with the box, to where the frame found them, frame after
// frame.
TEST(SvPhys, DoorBlockedByAWallEntityRollsBack) {
    SvPhys_Start();
    edict_t *door = SvPhys_Door(SOLID_BSP, {0, 0, 100});
    edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {160, -190, 64 + 8 + SV_PHYS_REST});
    SvPhys_StandOn(box, door);
    edict_t *wall = SvPhys_Box(MOVETYPE_NONE, {160, -190, 120}, 10);
    SvPhys_Frames(2);
    EXPECT_FLOAT_EQ(door->v.origin[2], 20);
    EXPECT_EQ(SvPhys_Float(door, "blocked_count"), 0);
    SvPhys_Frames(1);
    EXPECT_EQ(SvPhys_Float(door, "blocked_count"), 1);
    EXPECT_EQ(SvPhys_EdictField(door, "blocked_by"), box);
    EXPECT_FLOAT_EQ(door->v.origin[2], 20);
    EXPECT_FLOAT_EQ(door->v.local_time, 0.2f);
    EXPECT_FLOAT_EQ(door->v.abs_maxs[2], door->v.maxs[2] + 20 + 1);   // relinked where it was
    EXPECT_NEAR(box->v.origin[2], 20 + 64 + 8 + SV_PHYS_REST, 1e-3);
    SvPhys_Frames(3);
    EXPECT_EQ(SvPhys_Float(door, "blocked_count"), 4);
    EXPECT_FLOAT_EQ(door->v.origin[2], 20);
    EXPECT_EQ(wall->v.origin[2], 120);
}

// Two boxes ride the door; the wall entity stops only the second, and its blocked function
// removes the first, which the door had already carried: the roll-back passes the freed edict
// by instead of moving and linking it again.
TEST(SvPhys, RollBackSkipsEntitiesTheBlockedFunctionRemoved) {
    SvPhys_Start();
    edict_t *door = SvPhys_Door(SOLID_BSP, {0, 0, 100});
    door->v.blocked = PrTest_Function("blocked_remove");
    edict_t *first = SvPhys_Box(MOVETYPE_TOSS, {155, -195, 64 + 2 + SV_PHYS_REST}, 2);
    edict_t *second = SvPhys_Box(MOVETYPE_TOSS, {165, -185, 64 + 2 + SV_PHYS_REST}, 2);
    SvPhys_StandOn(first, door);
    SvPhys_StandOn(second, door);
    SvPhys_Box(MOVETYPE_NONE, {165, -185, 80}, 2);     // over the second box only
    PrBi_SetEdict("pe", first);
    SvPhys_Frames(1);
    EXPECT_EQ(SvPhys_Float(door, "blocked_count"), 1);
    EXPECT_EQ(SvPhys_EdictField(door, "blocked_by"), second);
    EXPECT_TRUE(edict_free[ED_NumberOf(first)]);
    EXPECT_EQ(PrBi_Text(first->v.origin), "0 0 0");
    EXPECT_EQ(SvTest_NodeOf(first), -1);
    EXPECT_FLOAT_EQ(door->v.origin[2], 0);
    EXPECT_NEAR(second->v.origin[2], 64 + 2 + SV_PHYS_REST, 1e-3);
}

// A pusher that is not solid neither carries nor stops: the box falls through it.
TEST(SvPhys, NonSolidDoorCarriesNothing) {
    SvPhys_Start();
    edict_t *door = SvPhys_Door(SOLID_NOT, {0, 0, 100});
    edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {160, -190, 64 + 8 + SV_PHYS_REST});
    SvPhys_StandOn(box, door);
    SvPhys_Frames(10);
    EXPECT_FLOAT_EQ(door->v.origin[2], 100);
    EXPECT_NEAR(box->v.origin[2], 8 + SV_PHYS_REST, 1e-3);
    EXPECT_EQ(SvPhys_Float(door, "blocked_count"), 0);
}

// The door slides south toward the room's wall with a corpse before it: pressed against the
// wall, the corpse is crushed to a point and the door goes on.
TEST(SvPhys, CorpseCrushedByADoorShrinksToAPoint) {
    SvPhys_Start();
    edict_t *door = SvPhys_Door(SOLID_BSP, {0, -100, 0});
    edict_t *corpse = SvPhys_Spawn(MOVETYPE_TOSS, SOLID_NOT, {160, -220, 8 + SV_PHYS_REST},
                                   {-8, -8, -8}, {8, 8, 8});
    SvPhys_StandOn(corpse, sv.edicts);
    SvPhys_Frames(8);
    EXPECT_EQ(SvPhys_Float(door, "blocked_count"), 0);
    EXPECT_FLOAT_EQ(door->v.origin[1], -80);
    EXPECT_EQ(corpse->v.mins[0], 0);
    EXPECT_EQ(corpse->v.mins[1], 0);
    EXPECT_EQ(PrBi_Text(corpse->v.maxs), PrBi_Text(corpse->v.mins));
}

//==== Followers and noclip ====================================================================

// The follower keeps its offset (view_offset) turned by the target's change of angles since
// the angles it was attached at (kick_angles), and faces the target's angles plus its own.
TEST(SvPhys, FollowerKeepsItsOffsetTurnedWithItsTarget) {
    static const struct {
        const char *what;
        float       target_yaw, attached_yaw;
        float       origin[3];
    } cases[] = {
        {"unturned: the plain offset", 0, 0, {110, 5, 20}},
        {"turned a quarter left", 90, 0, {95, 10, 20}},
        {"turned back half round", 180, 0, {90, -5, 20}},
        {"attached turned, still so: plain", 90, 90, {110, 5, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *target = SvPhys_Box(MOVETYPE_NONE, {100, 0, 20});
        target->v.angles[1] = c.target_yaw;
        edict_t *follower = SvPhys_Spawn(MOVETYPE_FOLLOW, SOLID_NOT, {0, 0, 0}, {0, 0, 0},
                                         {0, 0, 0});
        follower->v.aim_entity = ED_ValueOf(target);
        follower->v.kick_angles[1] = c.attached_yaw;
        SvTest_Set(follower->v.view_offset, 10, 5, 0);
        follower->v.view_angles[1] = 5;
        SvPhys_Frames(1);
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(follower->v.origin[axis], c.origin[axis], 1e-4) << axis;
        EXPECT_EQ(follower->v.angles[1], c.target_yaw + 5);
    }
}

TEST(SvPhys, NoclipMovesThroughWalls) {
    SvPhys_Start();
    edict_t *ghost = SvPhys_Box(MOVETYPE_NOCLIP, {250, 0, 100});
    SvTest_Set(ghost->v.velocity, 100, 0, -2000);
    ghost->v.angular_velocity[1] = 50;
    SvPhys_Frames(1);
    EXPECT_EQ(PrBi_Text(ghost->v.origin), "260 0 -100");
    EXPECT_EQ(ghost->v.angles[1], 5);
    EXPECT_EQ(ghost->v.abs_mins[2], -109);
}

//==== Repairs and fatal ends ==================================================================

TEST(SvPhys, ValuesThatAreNotFiniteAreRepairedAndReported) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static const struct {
        const char *what;
        int         axis;
        bool        in_velocity;        // else in the origin
        float       value;
        const char *printed;
    } cases[] = {
        {"infinite velocity x", 0, true, inf,
         "Got a NaN velocity on edict 2, thing, progs/thing.mdl\n"},
        {"minus infinite velocity z", 2, true, -inf,
         "Got a NaN velocity on edict 2, thing, progs/thing.mdl\n"},
        {"NaN velocity y", 1, true, nan, "Got a NaN velocity on edict 2, thing, progs/thing.mdl\n"},
        {"NaN origin z", 2, false, nan, "Got a NaN origin on edict 2, thing, progs/thing.mdl\n"},
        {"infinite origin x", 0, false, inf,
         "Got a NaN origin on edict 2, thing, progs/thing.mdl\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {10, 20, 30});
        box->v.classname = PrTest_EngineString("thing");
        box->v.model = PrTest_EngineString("progs/thing.mdl");
        SvTest_Set(box->v.velocity, 1, 2, 3);
        SvTest_Set(box->v.angles, 4, 5, 6);
        (c.in_velocity ? box->v.velocity : box->v.origin)[c.axis] = c.value;
        Test_TakeConsole();
        SV_CheckVelocity(box);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ((c.in_velocity ? box->v.velocity : box->v.origin)[c.axis], 0);
        EXPECT_EQ(PrBi_Text(box->v.angles), c.in_velocity ? "0 0 0" : "4 5 6");
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_TRUE(std::isfinite(box->v.velocity[axis]));
            EXPECT_TRUE(std::isfinite(box->v.origin[axis]));
        }
    }
}

TEST(SvPhys, NaNReportLeavesOutEmptyNamesAndVelocityIsClamped) {
    SvPhys_Start();
    edict_t *box = SvPhys_Box(MOVETYPE_TOSS, {10, 20, 30});
    SvTest_Set(box->v.velocity, 5000, -5000, std::numeric_limits<float>::infinity());
    SV_CheckVelocity(box);
    EXPECT_EQ(Test_TakeConsole(), "Got a NaN velocity on edict 2\n");
    EXPECT_EQ(PrBi_Text(box->v.velocity), "2000 -2000 0");
}

// Infinite velocities in a whole frame: the player and a missile are repaired, nothing ends
// up outside the world.
TEST(SvPhys, FrameWithInfiniteVelocitiesRepairsThem) {
    SvPhys_Start();
    edict_t *player = SvPhys_Player(1, {0, 100, 24 + SV_PHYS_REST});
    const float inf = std::numeric_limits<float>::infinity();
    SvTest_Set(player->v.velocity, inf, -inf, 0);
    edict_t *missile = SvPhys_Box(MOVETYPE_FLYMISSILE, {0, -100, 100}, 2);
    SvTest_Set(missile->v.velocity, std::numeric_limits<float>::quiet_NaN(), 0, inf);
    SvPhys_Frames(3);
    EXPECT_EQ(PrBi_Text(player->v.velocity), "0 0 0");
    EXPECT_NEAR(player->v.origin[2], 24 + SV_PHYS_REST, 1e-3);
    EXPECT_EQ(missile->v.velocity[0], 0);
    EXPECT_TRUE(std::isfinite(missile->v.origin[2]));
    EXPECT_LE(missile->v.origin[2], 256);
    std::string printed = Test_TakeConsole();
    EXPECT_NE(printed.find("Got a NaN velocity on edict 1\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Got a NaN velocity on edict 2\n"), std::string::npos) << printed;
}

TEST(SvPhys, BadMovementTypesAreFatal) {
    static const struct {
        const char *what;
        bool        client;
        float       movetype;
        const char *message;
    } cases[] = {
        {"1 for an entity", false, 1, "SV_Physics: bad movetype 1"},
        {"2", false, 2, "SV_Physics: bad movetype 2"},
        {"11", false, 11, "SV_Physics: bad movetype 11"},
        {"13", false, 13, "SV_Physics: bad movetype 13"},
        {"between two: 3.5", false, 3.5f, "SV_Physics: bad movetype 3"},
        {"step for a client", true, MOVETYPE_STEP, "SV_Physics_client: bad movetype 4"},
        {"push for a client", true, MOVETYPE_PUSH, "SV_Physics_client: bad movetype 7"},
        {"missile for a client", true, MOVETYPE_FLYMISSILE, "SV_Physics_client: bad movetype 9"},
        {"follow for a client", true, MOVETYPE_FOLLOW, "SV_Physics_client: bad movetype 12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvPhys_Start();
        if (c.client)
            SvPhys_Player(1, {0, 100, 100}, c.movetype);
        else
            SvPhys_Box(c.movetype, {0, 100, 100});
        EXPECT_EQ(Test_ExpectFatal([] { SV_Physics(); }), c.message);
    }
}
