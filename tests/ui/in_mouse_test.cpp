// in_mouse_test.cpp: the mouse through a device of the tests' own: motion into turning,
// looking and moving under each button combination, the filter, the sensitivity's
// truncation and the pitch limits; capture as the window code and the key destination ask;
// and the buttons as key events.
#include "tests/ui/in_fixture.h"

namespace {

// Fixes the scales that the expected numbers rest on, with the sensitivity left to the test. At
// sensitivity 2 a motion of 10 becomes 20, which turns 20 * 0.5 = 10 degrees or steps 20 * 0.75 =
// 15 to the side; 4 becomes 8, which looks 8 * 0.25 = 2 degrees or walks 8.
void SetMouseVariables(const char *sens) {
    Cvar_Set("sensitivity", sens);
    Cvar_Set("m_yaw", "0.5");
    Cvar_Set("m_pitch", "0.25");
    Cvar_Set("m_forward", "1");
    Cvar_Set("m_side", "0.75");
    Cvar_Set("lookstrafe", "0");
    Cvar_Set("m_filter", "0");
}

// One frame of motion: the command starts at zero, so what comes back is what Input_Move put
// there. Turning and looking do not show in it; they change cl.viewangles, which the tests read
// apart.
movecmd_t Move(int dx, int dy) {
    movecmd_t cmd = {};
    in_fake.dx = dx;
    in_fake.dy = dy;
    Input_Move(&cmd);
    return cmd;
}

}  // namespace

TEST(InMouse, MotionTurnsLooksAndMovesByTheButtonsHeld) {
    // The scaled motion is cut to a whole number before the factors apply: 3 * 1.5 = 4.5 becomes 4
    // and turns 2 degrees, not 2.25. For -3 it becomes -4, where rounding down would give -5 and a
    // turn of 2.5.
    static const struct {
        const char *what, *sens;
        int         strafe, look, lookstrafe, noclip, dx, dy;
        float       yaw, pitch, side, forward, up;
    } cases[] = {
        {"plain: turn and walk", "2", 0, 0, 0, 0, 10, 4, -10, 0, 0, -8, 0},
        {"strafe: side step and walk", "2", 1, 0, 0, 0, 10, 4, 0, 0, 15, -8, 0},
        {"strafe in noclip: up and down", "2", 1, 0, 0, 1, 10, 4, 0, 0, 15, 0, -8},
        {"mouse look", "2", 0, 1, 0, 0, 10, 4, -10, 2, 0, 0, 0},
        {"mouse look with lookstrafe", "2", 0, 1, 1, 0, 10, 4, 0, 2, 15, 0, 0},
        {"mouse look and strafe walk", "2", 1, 1, 0, 0, 10, 4, 0, 0, 15, -8, 0},
        {"sensitivity truncates", "1.5", 0, 0, 0, 0, 3, 0, -2, 0, 0, 0, 0},
        {"towards zero when negative", "1.5", 0, 0, 0, 0, -3, 0, 2, 0, 0, 0, 0},
        {"no motion, no change", "2", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The angles are compared as absolute values, so each row needs a fresh start.
        InTest_Start();
        SetMouseVariables(c.sens);
        // Must follow SetMouseVariables, which has just set lookstrafe to 0.
        Cvar_Set("lookstrafe", c.lookstrafe ? "1" : "0");
        btn_strafe.state = c.strafe ? BUTTON_DOWN : 0;
        btn_mlook.state = c.look ? BUTTON_DOWN : 0;
        host_noclip_angles = c.noclip;
        Input_ActivateMouse();
        movecmd_t cmd = Move(c.dx, c.dy);
        EXPECT_FLOAT_EQ(cl.viewangles[IN_YAW], c.yaw);
        EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], c.pitch);
        EXPECT_FLOAT_EQ(cmd.side_move, c.side);
        EXPECT_FLOAT_EQ(cmd.forward_move, c.forward);
        EXPECT_FLOAT_EQ(cmd.up_move, c.up);
    }
}

TEST(InMouse, PitchStaysWithinItsLimits) {
    InTest_Start();
    SetMouseVariables("1");
    btn_mlook.state = BUTTON_DOWN;
    Input_ActivateMouse();
    cl.viewangles[IN_PITCH] = 75;
    // 75 + 100 * 0.25 would be 100 and stops at 80; the next motion would take 80 down by 2500 and
    // stops at -70.
    Move(0, 100);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], 80);
    Move(0, -10000);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], -70);
}

TEST(InMouse, FilterAveragesWithThePreviousMotion) {
    InTest_Start();
    SetMouseVariables("1");
    Cvar_Set("m_filter", "1");
    // Replaces the 0.5 set above, so the degrees turned equal the filtered motion.
    Cvar_Set("m_yaw", "1");
    Input_ActivateMouse();
    // 10 then nothing: 5 and 5; then 3 after nothing: (3 + 0) / 2 truncates to 1.
    static const struct { int dx; float turned; } steps[] = {{10, -5}, {0, -5}, {3, -1}};
    for (const auto &s : steps) {
        // The steps share one start because the filter needs the motion of the step before; each
        // turn is therefore measured as a difference.
        float before = cl.viewangles[IN_YAW];
        Move(s.dx, 0);
        EXPECT_FLOAT_EQ(cl.viewangles[IN_YAW] - before, s.turned) << s.dx;
    }
}

TEST(InMouse, MotionCountsOnlyWhileHeldAndTheWindowIsActive) {
    static const struct {
        const char *what;
        int         activate, active, minimized;
        bool        turns;
    } cases[] = {
        {"held in an active window", 1, 1, 0, true},
        {"not held", 0, 1, 0, false},
        {"window inactive", 1, 0, 0, false},
        {"window minimised", 1, 1, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        InTest_Start();
        SetMouseVariables("1");
        if (c.activate)
            Input_ActivateMouse();
        // The window's state is set after activation, so it must be looked at when the motion is
        // used and not just when the mouse is taken.
        vid_app_active = c.active;
        vid_app_minimized = c.minimized;
        Move(10, 0);
        // With all conditions met the turn is 10 * 0.5 = 5 degrees; here it matters just whether
        // there was one.
        EXPECT_EQ(cl.viewangles[IN_YAW] != 0, c.turns);
    }
    // "-nomouse": activation holds nothing.
    InTest_Start({"-nomouse"});
    Input_ActivateMouse();
    EXPECT_EQ(in_fake.grabbed, 0);
    EXPECT_FALSE(Input_MouseActive());
}

TEST(InMouse, MotionWhileLetGoDoesNotTurnTheViewLater) {
    InTest_Start();
    SetMouseVariables("1");
    in_fake.dx = 500;               // moved over the desktop before the window took it
    Input_ActivateMouse();
    // A motion of zero: a turn now could come only from the 500 that were waiting before
    // activation.
    Move(0, 0);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_YAW], 0);
    // Motion gathered between frames goes into the next command, once.
    in_fake.dx = 4;
    Input_AccumulateMouse();
    // Move overwrites the device's dx, so the 4 survives only in what Input_AccumulateMouse took
    // from it. The turn is (4 + 2) * 0.5 = 3 degrees.
    Move(2, 0);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_YAW], -3);
    in_fake.dx = 4;
    Input_AccumulateMouse();
    // Drops the gathered 4; otherwise the next move would turn another 2 degrees, to -5.
    Input_ClearMouseStates();
    Move(0, 0);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_YAW], -3);
}

TEST(InMouse, MenusAndTheConsoleLetTheMouseGo) {
    InTest_Start();
    Input_ActivateMouse();
    ASSERT_EQ(in_fake.grabbed, 1);
    for (int dest : {KEYDEST_CONSOLE, KEYDEST_MENU, KEYDEST_MESSAGE}) {
        SCOPED_TRACE(dest);
        key_dest = dest;
        // The mouse follows key_dest when this is called, so each change of the destination needs
        // its own call.
        Input_FollowKeyDestination();
        EXPECT_EQ(in_fake.grabbed, 0);
        EXPECT_FALSE(Input_MouseActive());
        key_dest = KEYDEST_GAME;
        Input_FollowKeyDestination();
        EXPECT_EQ(in_fake.grabbed, 1);
        EXPECT_TRUE(Input_MouseActive());
    }
    // Let go by the window code meanwhile: the game's keys do not take it back.
    key_dest = KEYDEST_CONSOLE;
    Input_FollowKeyDestination();
    // The mouse is already let go for the console here. This call also withdraws the wish to have
    // it, which is why the return to the game below does not grab it.
    Input_DeactivateMouse();
    key_dest = KEYDEST_GAME;
    Input_FollowKeyDestination();
    EXPECT_EQ(in_fake.grabbed, 0);
    // Shutdown lets go, whatever held it.
    Input_ActivateMouse();
    Input_Shutdown();
    EXPECT_EQ(in_fake.grabbed, 0);
}

TEST(InMouse, ButtonsAreKeyEventsWhileHeld) {
    InTest_Start();
    Input_MouseButtons(1);
    EXPECT_EQ(key_is_down[K_MOUSE1], 0) << "not held: ignored";
    Input_ActivateMouse();
    // Bits 1, 2 and 4 stand for the three buttons, and each call gives the whole state, not a
    // change. Going from 1 | 4 to 2 must therefore release two keys and press one; the 8 leaves
    // these three keys alone.
    static const struct { int bits; int down1, down2, down3; } steps[] = {
        {1, 1, 0, 0}, {1 | 4, 1, 0, 1}, {2, 0, 1, 0}, {8 | 2, 0, 1, 0}, {0, 0, 0, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.bits);
        Input_MouseButtons(s.bits);
        EXPECT_EQ(key_is_down[K_MOUSE1], s.down1);
        EXPECT_EQ(key_is_down[K_MOUSE2], s.down2);
        EXPECT_EQ(key_is_down[K_MOUSE3], s.down3);
    }
    // The window's input reset forgets the buttons, so the next press is new again.
    Input_MouseButtons(1);
    // Both resets are needed: this one clears the key states, the next the remembered button bits.
    // With the bits still remembered, the second 1 would look like no change and K_MOUSE1 would
    // stay up.
    Key_ResetStates();
    Input_ClearMouseStates();
    Input_MouseButtons(1);
    EXPECT_EQ(key_is_down[K_MOUSE1], 1);
}
