// cl_view_test.cpp: the view effects at fixed times: bob, roll, the damage kick and its decay,
// step smoothing, the gun, pitch drift, the four colour shifts, their decay and their mix into
// the blend colour; and the chase camera's placement.
#include <math.h>

#include "client/view.h"
#include "render/screen.h"
#include "server/world.h"
#include "tests/client/cl_fixture.h"

extern cshift_t v_cshift_empty;

namespace {

const float cl_view_eps = 1e-4f;

class ClView : public ::testing::Test {
protected:
    void SetUp() override {
        ClTest_Start();
        if (!Cvar_Find("chase_back"))
            CL_ChaseInit();
        host_frame_seconds = 0.1;
        cl.view_entity = 1;
        cl.stats[STAT_HEALTH] = 100;
        cl.time = 10;
        cl.previous_time = 10;
        cl_entities[1] = entity_t{};
        v_kick_time = v_kick_roll = v_kick_pitch = 0;
        v_step_height = 0;
        host_noclip_angles = 0;
    }
    void TearDown() override {
        for (const char *name : {"v_idlescale", "cl_bobcycle", "cl_bobup", "gl_cshiftpercent",
                                 "chase_active", "chase_right", "chase_back", "chase_up"})
            Cvar_Set(name, Cvar_Find(name)->default_string);
    }
};

TEST_F(ClView, BobFollowsTheCycleAndStaysWithinItsRange) {
    struct {
        float speed, time, cycle, expected;
    } cases[] = {
        {0, 10.15f, 0.6f, 0},               // standing still
        {100, 0.15f, 0.6f, 2},              // quarter cycle: rising at its top, s = 2
        {320, 0.15f, 0.6f, 4},              // 6.4 clamped to 4
        {320, 0.45f, 0.6f, -2.56f},         // three quarters: falling, 1.92 - 4.48
        {320, 0.6f, 0.6f, 1.92f},           // a whole cycle: phase 0
        {320, 0.15f, 0, 0},                 // no cycle, no bob
    };
    for (const auto &c : cases) {
        Cvar_SetFloat("cl_bobcycle", c.cycle);
        cl.velocity[0] = c.speed;
        cl.velocity[1] = 0;
        cl.time = c.time;
        EXPECT_NEAR(V_BobOffset(), c.expected, 1e-3) << c.speed << " at " << c.time;
    }
    // At running speed the bob never leaves -7..4 through a cycle.
    cl.velocity[0] = 320;
    Cvar_SetFloat("cl_bobcycle", 0.6f);
    for (int i = 0; i < 60; i++) {
        cl.time = i * 0.01;
        float bob = V_BobOffset();
        EXPECT_GE(bob, -7);
        EXPECT_LE(bob, 4);
    }
}

TEST_F(ClView, RollFollowsSidewaysSpeedAndDeathRollsToEighty) {
    // Facing yaw 0 the right vector is -y.
    struct {
        float side_velocity;
        int   health;
        float expected;
    } cases[] = {
        {-200, 100, 2}, {-400, 100, 2}, {-100, 100, 1}, {100, 100, -1}, {0, 100, 0}, {0, 0, 80},
        {-100, -5, 80},
    };
    Cvar_SetFloat("cl_bobcycle", 0);
    for (const auto &c : cases) {
        cl.velocity[1] = c.side_velocity;
        cl.stats[STAT_HEALTH] = c.health;
        V_ComputeView();
        EXPECT_NEAR(viewdef.viewangles[2], c.expected, cl_view_eps) << c.side_velocity;
    }
}

TEST_F(ClView, DamageShiftsTheColourAndKicksTheViewFromItsSide) {
    struct {
        int   armour, blood, start_percent;
        float from[3];
        int   percent, colour[3];
        float kick_roll, kick_pitch;
    } cases[] = {
        {0, 20, 0, {0, -100, 0}, 30, {255, 0, 0}, 6, 0},          // count 10, from the right
        {0, 4, 0, {100, 0, 0}, 30, {255, 0, 0}, 0, 6},            // count at least 10, ahead
        {30, 10, 0, {0, 100, 0}, 60, {200, 100, 100}, -12, 0},    // armour above blood
        {10, 40, 20, {100, 0, 0}, 95, {220, 50, 50}, 0, 15},      // some armour
        {0, 200, 140, {0, -100, 0}, 150, {255, 0, 0}, 60, 0},     // never above 150
    };
    for (const auto &c : cases) {
        cl.colour_shifts[1].percent = c.start_percent;
        cl_test_message_t m = ClTest_Build([&](sizebuf_t *b) {
            SZ_WriteByte(b, c.armour);
            SZ_WriteByte(b, c.blood);
            for (float f : c.from)
                SZ_WriteCoord(b, f);
        });
        SvHost_SetMessage(m.buf);
        V_DamageFeedback();
        EXPECT_EQ(cl.colour_shifts[1].percent, c.percent);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cl.colour_shifts[1].target_colour[i], c.colour[i]);
        EXPECT_NEAR(v_kick_roll, c.kick_roll, 1e-3);
        EXPECT_NEAR(v_kick_pitch, c.kick_pitch, 1e-3);
        EXPECT_FLOAT_EQ(v_kick_time, 0.5f);
        EXPECT_FLOAT_EQ(cl.face_anim_time, 10.2f);
    }
}

TEST_F(ClView, TheKickFadesOverTheKickTime) {
    Cvar_SetFloat("cl_bobcycle", 0);
    v_kick_roll = 10;
    v_kick_pitch = -4;
    v_kick_time = 0.5f;
    // Frames of 0.1 s: the kick shows at 5/5, 4/5 ... 1/5 of its size, then not at all.
    const float scale[] = {1, 0.8f, 0.6f, 0.4f, 0.2f, 0, 0};
    for (float s : scale) {
        V_ComputeView();
        EXPECT_NEAR(viewdef.viewangles[2], 10 * s, 1e-3);
        EXPECT_NEAR(viewdef.viewangles[0], -4 * s, 1e-3);
    }
}

TEST_F(ClView, StepsRaiseTheEyeAtABoundedSpeed) {
    Cvar_SetFloat("cl_bobcycle", 0);
    cl.onground = 1;
    cl.view_height = 22;
    V_ComputeView();
    // The player stands on a 16-unit step from now on; frames of 0.05 s (8 units of rise).
    cl_entities[1].origin[2] = 16;
    const float lag[] = {-8, 0, 0};
    for (float l : lag) {
        cl.previous_time = cl.time;
        cl.time += 0.05;
        V_ComputeView();
        EXPECT_NEAR(viewdef.view_origin[2], 16 + 22 + 1.0f / 32 + l, cl_view_eps);
        // No screen on the test host: viewsize reads 0 and gives the gun no lift.
        EXPECT_NEAR(cl.weapon_entity.origin[2], 16 + 22 + l, cl_view_eps);
    }
    // A 40-unit jump up never lags by more than 12.
    cl_entities[1].origin[2] = 56;
    cl.previous_time = cl.time;
    cl.time += 0.01;
    V_ComputeView();
    EXPECT_NEAR(viewdef.view_origin[2], 56 + 22 + 1.0f / 32 - 12, cl_view_eps);
}

TEST_F(ClView, TheGunModelIsTakenOnlyForAWeaponIndexInTheTable) {
    static model_t weapon;
    cl.model_precache[3] = &weapon;
    const struct {
        int      stat;
        model_t *model;
    } cases[] = {{3, &weapon}, {0, nullptr}, {-1, nullptr}, {MAX_MODELS, nullptr},
                 {1 << 20, nullptr}};
    for (const auto &c : cases) {
        cl.stats[STAT_WEAPON] = c.stat;
        cl.stats[STAT_WEAPONFRAME] = 7;
        V_ComputeView();
        EXPECT_EQ(cl.weapon_entity.model, c.model) << c.stat;
        EXPECT_EQ(cl.weapon_entity.frame, 7);
    }
    cl.model_precache[3] = nullptr;
}

TEST_F(ClView, TheEyeOffsetIsClampedNearTheEntity) {
    Cvar_SetFloat("cl_bobcycle", 0);
    Cvar_SetFloat("scr_ofsx", 100);     // forward along +x
    Cvar_SetFloat("scr_ofsz", -100);
    V_ComputeView();
    EXPECT_NEAR(viewdef.view_origin[0], 14, cl_view_eps);
    EXPECT_NEAR(viewdef.view_origin[2], -22, cl_view_eps);
    Cvar_SetFloat("scr_ofsx", 0);
    Cvar_SetFloat("scr_ofsz", 0);
}

TEST_F(ClView, PitchDriftsToTheIdealAndLandsExactly) {
    cl.onground = 1;
    cl.idealpitch = 10;
    cl.viewangles[0] = 0;
    cl.no_drift = 0;
    cl.pitch_drift_speed = 500;
    host_frame_seconds = 0.01;
    const struct {
        float pitch, speed;
    } steps[] = {{5, 505}, {10, 0}, {10, 0}};
    for (const auto &s : steps) {
        V_PitchDrift();
        EXPECT_NEAR(cl.viewangles[0], s.pitch, 1e-3);
        EXPECT_NEAR(cl.pitch_drift_speed, s.speed, 1e-3);
    }
    // Off the ground the drift stops.
    cl.viewangles[0] = 0;
    cl.pitch_drift_speed = 500;
    cl.onground = 0;
    V_PitchDrift();
    EXPECT_EQ(cl.viewangles[0], 0);
    EXPECT_EQ(cl.pitch_drift_speed, 0);
}

TEST_F(ClView, RunningForwardStartsTheDriftButAStopThisFrameDoesNot) {
    cl.onground = 1;
    host_frame_seconds = 0.1;
    V_EndPitchDrift();
    EXPECT_EQ(cl.no_drift, 1);
    cl.time += 0.1;
    cl.cmd.forward_move = cl_forwardspeed.value;
    V_PitchDrift();                     // 0.1 s of running: not yet beyond 0.15
    EXPECT_EQ(cl.no_drift, 1);
    V_PitchDrift();                     // 0.2 s
    EXPECT_EQ(cl.no_drift, 0);
    EXPECT_EQ(cl.pitch_drift_speed, 500);
    // "centerview" right after a stop in the same frame does nothing.
    V_EndPitchDrift();
    V_BeginPitchDrift();
    EXPECT_EQ(cl.no_drift, 1);
    EXPECT_EQ(cl.pitch_drift_speed, 0);
}

TEST_F(ClView, ContentsAndPowerUpsPickTheirShifts) {
    const struct {
        int contents, colour[3], percent;
    } contents[] = {{-5, {255, 80, 0}, 150}, {-4, {0, 25, 5}, 150}, {-3, {130, 80, 50}, 128},
                    {-1, {130, 80, 50}, 0},  {-2, {130, 80, 50}, 0}, {-6, {130, 80, 50}, 128},
                    {0, {130, 80, 50}, 128}};
    for (const auto &c : contents) {
        V_ContentsShift(c.contents);
        EXPECT_EQ(cl.colour_shifts[0].percent, c.percent) << c.contents;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cl.colour_shifts[0].target_colour[i], c.colour[i]) << c.contents;
    }
    SvHost_Run("v_cshift 10 20 30 40\n");
    V_ContentsShift(-1);
    EXPECT_EQ(cl.colour_shifts[0].target_colour[2], 30);
    EXPECT_EQ(cl.colour_shifts[0].percent, 40);
    SvHost_Run("v_cshift 7\n");
    EXPECT_EQ(v_cshift_empty.target_colour[0], 7);
    EXPECT_EQ(v_cshift_empty.percent, 0);

    const struct {
        int items, colour[3], percent;
    } powerups[] = {{0x400000 | 0x200000, {0, 0, 255}, 30}, {0x200000, {0, 255, 0}, 20},
                    {0x80000 | 0x100000, {100, 100, 100}, 100}, {0x100000, {255, 255, 0}, 30}};
    for (const auto &p : powerups) {
        cl.items = p.items;
        V_PowerupShift();
        EXPECT_EQ(cl.colour_shifts[3].percent, p.percent);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cl.colour_shifts[3].target_colour[i], p.colour[i]);
    }
    cl.items = 0;
    V_PowerupShift();
    EXPECT_EQ(cl.colour_shifts[3].percent, 0);
}

TEST_F(ClView, ShiftsMixIntoOneBlendThatStaysAColour) {
    const struct {
        float    scale;
        cshift_t shifts[4];
        float    blend[4];
    } cases[] = {
        {100, {}, {0, 0, 0, 0}},
        {100, {{}, {{255, 0, 0}, 150}}, {1, 0, 0, 150 / 255.0f}},
        {0, {{}, {{255, 0, 0}, 150}}, {0, 0, 0, 0}},                   // scale 0: transparent
        {50, {{}, {{255, 0, 0}, 102}}, {1, 0, 0, 0.2f}},
        // Two of 51 each: a = 0.2 then 0.36; the second weighs 0.2 / 0.36.
        {100, {{{0, 0, 255}, 51}, {{255, 0, 0}, 51}}, {5 / 9.0f, 0, 4 / 9.0f, 0.36f}},
        // Hostile values: a negative percent counts for nothing, a huge one covers the view,
        // colours outside 0..255 are held to the range.
        {100, {{{0, 255, 0}, -500}, {{900, -40, 128}, 100000}}, {1, 0, 128 / 255.0f, 1}},
        {-100, {{}, {{255, 0, 0}, 150}}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Cvar_SetFloat("gl_cshiftpercent", c.scale);
        for (int j = 0; j < 4; j++)
            cl.colour_shifts[j] = c.shifts[j];
        V_MixShifts();
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(v_blendcolor[i], c.blend[i], 1e-4) << c.scale << " " << i;
            EXPECT_TRUE(v_blendcolor[i] >= 0 && v_blendcolor[i] <= 1);
        }
    }
}

TEST_F(ClView, DamageAndBonusTintsFadeAndTheBlendFollowsChanges) {
    host_frame_seconds = 0.1;
    cl.colour_shifts[1] = {{255, 0, 0}, 150};
    SvHost_Run("bf\n");
    const struct {
        int damage, bonus;
    } frames[] = {{135, 40}, {120, 30}, {105, 20}, {90, 10}, {75, 0}, {60, 0}};
    for (const auto &f : frames) {
        V_RefreshPalette();
        EXPECT_EQ(cl.colour_shifts[1].percent, f.damage);
        EXPECT_EQ(cl.colour_shifts[2].percent, f.bonus);
    }
    // The blend is mixed after the decay of its frame: damage 60, bonus gone.
    EXPECT_NEAR(v_blendcolor[3], 60 / 255.0f, 1e-4);
    EXPECT_NEAR(v_blendcolor[0], 1, 1e-4);
    // Nothing changes: the blend is not mixed again.
    cl.colour_shifts[1].percent = 0;
    V_RefreshPalette();
    v_blendcolor[3] = 0.5f;
    V_RefreshPalette();
    EXPECT_EQ(v_blendcolor[3], 0.5f);
}

TEST_F(ClView, WrapAngleDeltaLandsWithinHalfATurn) {
    const struct {
        float in, out;
    } cases[] = {{0, 0}, {90, 90}, {180, 180}, {190, -170}, {-10, -10}, {370, 10}, {-190, 170}};
    for (const auto &c : cases)
        EXPECT_NEAR(V_WrapAngleDelta(c.in), c.out, 0.01) << c.in;
}

//==== Chase camera ============================================================================

TEST_F(ClView, TheChaseCameraSitsBehindAboveAndToTheRight) {
    cl.worldmodel = nullptr;            // no world: every line is clear
    cl.viewangles[0] = cl.viewangles[1] = cl.viewangles[2] = 0;
    const struct {
        float active, right;
        float eye[3];
    } cases[] = {{1, 0, {-100, 0, 16}}, {1, 32, {-100, -32, 16}}, {2, -10, {-100, 10, 16}}};
    for (const auto &c : cases) {
        Cvar_SetFloat("chase_active", c.active);
        Cvar_SetFloat("chase_right", c.right);
        viewdef.view_origin[0] = viewdef.view_origin[1] = viewdef.view_origin[2] = 0;
        CL_ChaseUpdate();
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(viewdef.view_origin[i], c.eye[i], cl_view_eps) << c.right;
        EXPECT_NEAR(viewdef.viewangles[0], 0, cl_view_eps);
    }
}

TEST_F(ClView, TheChaseCameraStopsAtAWallUnlessToldOrNoclipping) {
    ClTest_Connect();
    ClTest_EnterLevel();
    ASSERT_NE(cl.worldmodel, nullptr);
    const hull_t *hull = &cl.worldmodel->hulls[0];
    // An open point of the generated level, then the wall ahead of it along +x.
    vec3_t open = {0, 0, 0};
    bool found = false;
    for (int i = 1; i < 16 && !found; i++)
        for (int j = 1; j < 16 && !found; j++)
            for (int k = 1; k < 16 && !found; k++) {
                for (int a = 0; a < 3; a++) {
                    float f = (a == 0 ? i : a == 1 ? j : k) / 16.0f;
                    open[a] = cl.worldmodel->mins[a] + f * (cl.worldmodel->maxs[a] -
                                                            cl.worldmodel->mins[a]);
                }
                found = SV_HullPointContents(hull, hull->first_clip_node, open) ==
                        CONTENTS_EMPTY;
            }
    ASSERT_TRUE(found);
    vec3_t far = {open[0] + 16384, open[1], open[2]}, wall;
    CL_ChaseTrace(open, far, wall);
    ASSERT_LT(wall[0], far[0]);
    // An open line is returned as its end.
    vec3_t back;
    CL_ChaseTrace(open, open, back);
    EXPECT_EQ(back[0], open[0]);

    // The eye 20 units before the wall, looking away from it: the camera backs into it.
    Cvar_SetFloat("chase_up", 0);
    cl.viewangles[0] = 0;
    cl.viewangles[1] = 180;
    cl.viewangles[2] = 0;
    const struct {
        float active;
        bool  held;
    } cases[] = {{1, true}, {2, false}};
    for (const auto &c : cases) {
        Cvar_SetFloat("chase_active", c.active);
        for (int i = 0; i < 3; i++)
            viewdef.view_origin[i] = open[i];
        viewdef.view_origin[0] = wall[0] - 20;
        float eye_x = viewdef.view_origin[0];
        CL_ChaseUpdate();
        if (c.held) {
            EXPECT_LE(viewdef.view_origin[0], wall[0] + 0.1f);
            EXPECT_GE(viewdef.view_origin[0], eye_x);
        } else {
            EXPECT_NEAR(viewdef.view_origin[0], eye_x + 100, 1e-3);
        }
        EXPECT_NEAR(viewdef.view_origin[2], open[2], 1e-3);
    }

    // Aiming straight at the wall from close by: the distance is held at 1, and the eye and
    // the hit are level, so the pitch is 0.
    cl.viewangles[1] = 0;
    Cvar_SetFloat("chase_active", 1);
    for (int i = 0; i < 3; i++)
        viewdef.view_origin[i] = open[i];
    viewdef.view_origin[0] = wall[0] - 0.5f;
    CL_ChaseUpdate();
    EXPECT_NEAR(viewdef.viewangles[0], 0, 1e-3);
    EXPECT_TRUE(std::isfinite(viewdef.viewangles[0]));
}

}  // namespace
