// cl_input_test.cpp: the input buttons and their commands, the movement command built from them,
// the clc_move the client sends, and end to end a held "+forward" walking the player on the
// sample level.
#include <math.h>

#include "progs/progs.h"
#include "server/world.h"
#include "tests/client/cl_fixture.h"

namespace {

// Drives the client's input from console commands to the message on the wire: key presses set
// button states, CL_BuildMove turns these into speeds and view angles, and CL_SendMove writes them
// as a clc_move. The state is global (buttons, impulse, cl and clstatic), and reading a button
// also uses up its press and release marks, so the order of calls within a frame matters. The
// plain fixture tests each step with a fixed frame time. The derived one runs whole host frames
// with a local server and watches the player walk. This table lets a test reset the buttons or
// look for one that moved by mistake.
button_t *const cl_test_buttons[] = {
    &btn_moveup, &btn_movedown, &btn_left,      &btn_right,     &btn_forward, &btn_back,
    &btn_lookup, &btn_lookdown, &btn_strafe,    &btn_moveleft,  &btn_moveright,
    &btn_speed,  &btn_attack,   &btn_use,       &btn_jump,      &btn_klook,   &btn_mlook,
};

// Turning scales with the frame time, so the expected angles follow from this: 140 degrees a
// second gives 14 a frame. The move speeds do not scale with it.
const float cl_test_frame = 0.1f;

// Fixture for the cases that need no running level. It holds helpers to press buttons by command
// or directly, to build one move, and to read back what the client sent.
class ClInput : public ::testing::Test {
protected:
    void SetUp() override {
        ClTest_Start();
        // The buttons outlive connections and levels; each case starts them released.
        for (button_t *b : cl_test_buttons)
            *b = button_t{};
        // A pending impulse is global like the buttons and would otherwise go out with the next
        // test's first move.
        cl_impulse = 0;
        host_frame_seconds = cl_test_frame;
    }

    // Runs console lines now, as the command buffer would.
    void Run(const std::string &lines) { SvHost_Run(lines + "\n"); }

    // Holds each button for the whole frame, as a key pressed before it would.
    void Hold(std::initializer_list<button_t *> buttons) {
        for (button_t *b : buttons) {
            // The slot is filled as a key would fill it, but without the pressed mark. A button
            // that is only down samples as 1, a full frame, while one pressed by command would
            // give 0.5 on its first sample.
            b->down[0] = 1;
            b->state = BUTTON_DOWN;
        }
    }

    movecmd_t Build() {
        movecmd_t cmd;
        // The fill pattern exposes a field that CL_BuildMove does not write, which would otherwise
        // pass as a zero.
        memset(&cmd, 0x55, sizeof(cmd));
        // Before the last signon stage CL_BuildMove leaves the command and the angles untouched,
        // so without this the caller would get the fill pattern back.
        clstatic.signon = SIGNON_STAGES;
        CL_BuildMove(&cmd);
        return cmd;
    }

    // The next message on the server's side of the link: its kind (0 none) and the move in
    // it, read back with the protocol's reader.
    int ServerReceiveMove(net_move_t *move, int *size = nullptr) {
        int kind = NET_GetMessage(cl_test_server);
        // With no message waiting, or on a failed link, the caller's move and size are left as
        // they were. Check the returned kind before using them.
        if (kind <= 0)
            return kind;
        // The size is the whole message, including the command byte that is read next.
        if (size)
            *size = net_message.cursize;
        NET_BeginReading();
        EXPECT_EQ(NET_ReadByte(), clc_move);
        EXPECT_TRUE(NET_ReadMove(move));
        // Reading past the end gives -1, so this fails if anything is packed behind the move.
        EXPECT_EQ(NET_ReadByte(), -1);          // nothing after the move
        return kind;
    }
};

}  // namespace

//==== Buttons =================================================================================

TEST_F(ClInput, ButtonFollowsItsKeysAndSamplesTheHeldPartOfTheFrame) {
    // "?" samples btn_forward once; the samples are compared in order.
    static const struct {
        const char               *what;
        // Steps run in order within one button's life. Each sample ends a frame for the button, so
        // a press and a release with no "?" between them fall in the same frame.
        std::vector<std::string>  steps;
        // A press seen in its first frame counts 0.5 and a full frame 1. Pressed and released in
        // one frame counts 0.25, and released then pressed again 0.75. A console press and release
        // in one frame counts 0, not 0.25.
        std::vector<float>        samples;
        // A button has two slots for the keys holding it, and 0 marks a free one. They are not
        // shifted: after 30 lets go, 31 stays in the second slot and a new key 32 takes the first.
        // A press without a key number is kept as -1.
        int                       down0, down1;     // the slots at the end
    } cases[] = {
        {"pressed during the frame, then held", {"+forward 30", "?", "?"}, {0.5f, 1}, 30, 0},
        {"key repeat changes nothing", {"+forward 30", "+forward 30", "?"}, {0.5f}, 30, 0},
        {"pressed and released", {"+forward 30", "-forward 30", "?", "?"}, {0.25f, 0}, 0, 0},
        {"released and pressed again", {"+forward 30", "?", "-forward 30", "+forward 30", "?"},
         {0.5f, 0.75f}, 30, 0},
        {"released during the frame", {"+forward 30", "?", "-forward 30", "?", "?"},
         {0.5f, 0, 0}, 0, 0},
        {"second key holds it on", {"+forward 30", "+forward 31", "?", "-forward 30", "?"},
         {0.5f, 1}, 0, 31},
        {"both keys released", {"+forward 30", "+forward 31", "?", "-forward 31", "-forward 30",
                                "?"}, {0.5f, 0}, 0, 0},
        {"a freed slot is taken again", {"+forward 30", "+forward 31", "-forward 30",
                                         "+forward 32", "?"}, {0.5f}, 32, 31},
        {"a key that does not hold it", {"+forward 30", "?", "-forward 99", "?"}, {0.5f, 1},
         30, 0},
        {"release without a press", {"-forward 30", "?"}, {0}, 0, 0},
        {"console holds it without a key", {"+forward", "?", "-forward 30", "?"}, {0.5f, 1},
         -1, 0},
        {"console release frees real keys too", {"+forward 30", "+forward", "?", "-forward",
                                                  "?"}, {0.5f, 0}, 0, 0},
        {"console press and release in one frame", {"+forward", "-forward", "?"}, {0}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        btn_forward = button_t{};
        std::vector<float> samples;
        for (const std::string &step : c.steps) {
            if (step == "?")
                samples.push_back(CL_ButtonState(&btn_forward));
            else
                Run(step);
        }
        // Exact comparison is fine here, because the fractions are quarters and have no rounding
        // in a float.
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(btn_forward.down[0], c.down0);
        EXPECT_EQ(btn_forward.down[1], c.down1);
        EXPECT_EQ(Test_TakeConsole(), "");
    }
}

TEST_F(ClInput, SamplingKeepsOnlyTheDownBit) {
    // Indexed by the state bits: 1 is down, 2 pressed and 4 released since the last sample. So 3
    // is pressed and still held (0.5), 6 pressed and let go (0.25), and 7 let go and pressed again
    // (0.75).
    static const float fractions[8] = {0, 1, 0, 0.5f, 0, 0, 0.25f, 0.75f};
    for (int state = 0; state < 8; state++) {
        SCOPED_TRACE(state);
        btn_use.state = state;
        EXPECT_EQ(CL_ButtonState(&btn_use), fractions[state]);
        // The press and release marks are used up by the read. A second read in the same frame
        // would therefore see a different fraction than the first.
        EXPECT_EQ(btn_use.state, state & BUTTON_DOWN);
    }
}

TEST_F(ClInput, ThirdKeyIsRefused) {
    Run("+attack 200");
    Run("+attack 201");
    // Both slots are taken by 200 and 201, so this press finds no room. It prints the message and
    // changes neither slot.
    Run("+attack 202");
    EXPECT_EQ(Test_TakeConsole(), "Three keys down for a button!\n");
    EXPECT_EQ(btn_attack.down[0], 200);
    EXPECT_EQ(btn_attack.down[1], 201);
    // The refused key's release is ignored; the others still hold it.
    Run("-attack 202");
    Run("-attack 200");
    EXPECT_TRUE(btn_attack.state & BUTTON_DOWN);
    Run("-attack 201");
    EXPECT_FALSE(btn_attack.state & BUTTON_DOWN);
}

TEST_F(ClInput, EveryCommandDrivesItsOwnButton) {
    static const struct {
        const char *name;
        button_t   *button;
    } cases[] = {
        {"moveup", &btn_moveup},     {"movedown", &btn_movedown},   {"left", &btn_left},
        {"right", &btn_right},       {"forward", &btn_forward},     {"back", &btn_back},
        {"lookup", &btn_lookup},     {"lookdown", &btn_lookdown},   {"strafe", &btn_strafe},
        {"moveleft", &btn_moveleft}, {"moveright", &btn_moveright}, {"speed", &btn_speed},
        {"attack", &btn_attack},     {"use", &btn_use},             {"jump", &btn_jump},
        {"klook", &btn_klook},       {"mlook", &btn_mlook},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Run(std::string("+") + c.name + " 40");
        // All the buttons are compared, so a command wired to the wrong button fails twice: once
        // for the one that moved and once for the one that did not.
        for (button_t *b : cl_test_buttons)
            EXPECT_EQ(b->state, b == c.button ? BUTTON_DOWN | BUTTON_PRESSED : 0);
        Run(std::string("-") + c.name + " 40");
        // No sample came between the press and the release, so both marks are still set and only
        // the down bit is gone.
        EXPECT_EQ(c.button->state, BUTTON_PRESSED | BUTTON_RELEASED);
        *c.button = button_t{};
    }
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST_F(ClInput, KeyNumbersFromAnyTextAreHarmless) {
    // Configs and stuffed lines can carry anything after a "+" command. The number only names
    // the key: a press and the matching release leave the button as it was, and nothing else
    // is touched.
    static const struct {
        const char *what;
        // The text is turned into a number before it is compared with the slots. An overflowing
        // number only has to give the same nonzero value for the press and the release, so that
        // the second finds the slot of the first.
        const char *key;
        // False where the text reads as 0. That equals the content of a free slot, so the press
        // looks like a repeat of a key already held and does nothing.
        bool        holds;                      // the press takes a slot
    } cases[] = {
        {"far above the keys", "999999", true},
        {"negative", "-5", true},
        {"beyond the int range", "99999999999999999999", true},
        {"beyond the negative int range", "-99999999999999999999", true},
        {"int maximum", "2147483647", true},
        {"zero matches a free slot", "0", false},
        {"not a number", "abc", false},
        {"hexadecimal reads its leading 0", "0x1f", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        btn_back = button_t{};
        Run(std::string("+back ") + c.key);
        EXPECT_EQ(btn_back.down[0] != 0, c.holds);
        EXPECT_EQ((btn_back.state & BUTTON_DOWN) != 0, c.holds);
        Run("+back 32");                        // a real key alongside
        // The release must take away only its own key. Key 32 still holds the button, also in the
        // rows where the odd key never took a slot.
        Run(std::string("-back ") + c.key);
        EXPECT_TRUE(btn_back.state & BUTTON_DOWN);
        Run("-back 32");
        EXPECT_FALSE(btn_back.state & BUTTON_DOWN);
        EXPECT_EQ(btn_back.down[0], 0);
        EXPECT_EQ(btn_back.down[1], 0);
        for (button_t *b : cl_test_buttons) {
            if (b != &btn_back) {
                EXPECT_EQ(b->state, 0);
            }
        }
    }
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST_F(ClInput, ImpulseTakesTheIntegerForms) {
    static const struct {
        const char *argument;
        // Unlike the key numbers of the buttons, the argument may be hexadecimal: "0x1f" gives 31.
        // A fraction is cut off, and an empty argument gives 0.
        int         impulse;
    } cases[] = {
        {"10", 10}, {"0x1f", 31}, {"-3", -3}, {"", 0}, {"7.9", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        // A value that no row expects, so the row ending in 0 shows that the command really wrote
        // it.
        cl_impulse = 99;
        Run(std::string("impulse ") + c.argument);
        EXPECT_EQ(cl_impulse, c.impulse);
    }
}

TEST_F(ClInput, KeyLookStopsTheDriftAndMouseLookReleasesByItsKeys) {
    // A recognisable time, which has to turn up in cl.last_stop once the key look has stopped the
    // drift.
    cl.time = 5;
    Run("+klook 107");
    Build();
    EXPECT_EQ(cl.no_drift, 1);
    EXPECT_EQ(cl.last_stop, 5);
    Run("-klook 107");
    Run("lookspring 1");
    // Two keys hold the mouse look, so letting go of the first must not end it, even with
    // lookspring on.
    Run("+mlook 108");
    Run("+mlook 109");
    Run("-mlook 108");                          // still held by 109
    EXPECT_TRUE(btn_mlook.state & BUTTON_DOWN);
    Run("-mlook 109");
    EXPECT_FALSE(btn_mlook.state & BUTTON_DOWN);
}

//==== Building the move =======================================================================

TEST_F(ClInput, MoveFromHeldButtonsAndSpeeds) {
    // Frame time 0.1 s; the default speeds: forward and back 200, side 350, up 200, yaw 140,
    // pitch 150, speed key 2 for moves and 1.5 for turning.
    static const struct {
        const char               *what;
        std::vector<button_t *>   held;
        const char               *settings;
        // Speeds in units a second, before any rounding. The fraction a button samples as is
        // multiplied in, and opposite buttons subtract, so forward with back gives 200 - 200 = 0.
        float                     forward, side, up;
        // Degrees for one frame of 0.1 s: looking down gives 150 * 0.1 = 15, and with the speed
        // key 15 * 1.5 = 22.5. With strafe held, the turn keys add to the side move instead and
        // the yaw stays.
        float                     yaw, pitch;       // change of the view angles
    } cases[] = {
        {"forward", {&btn_forward}, "", 200, 0, 0, 0, 0},
        {"back", {&btn_back}, "", -200, 0, 0, 0, 0},
        {"forward and back cancel", {&btn_forward, &btn_back}, "", 0, 0, 0, 0, 0},
        {"moveright", {&btn_moveright}, "", 0, 350, 0, 0, 0},
        {"moveleft", {&btn_moveleft}, "", 0, -350, 0, 0, 0},
        {"moveup", {&btn_moveup}, "", 0, 0, 200, 0, 0},
        {"movedown", {&btn_movedown}, "", 0, 0, -200, 0, 0},
        {"speed doubles every move", {&btn_speed, &btn_forward, &btn_moveleft, &btn_moveup}, "",
         400, -700, 400, 0, 0},
        {"own speeds", {&btn_forward, &btn_moveright, &btn_movedown},
         "cl_forwardspeed 320; cl_sidespeed 100; cl_upspeed 50", 320, 100, -50, 0, 0},
        {"own back speed", {&btn_back}, "cl_backspeed 150", -150, 0, 0, 0, 0},
        {"own speed key", {&btn_speed, &btn_back}, "cl_movespeedkey 0.5", -100, 0, 0, 0, 0},
        {"turn right", {&btn_right}, "", 0, 0, 0, -14, 0},
        {"turn left", {&btn_left}, "", 0, 0, 0, 14, 0},
        {"turn left faster", {&btn_left, &btn_speed}, "", 0, 0, 0, 21, 0},
        {"own yaw speed", {&btn_left}, "cl_yawspeed 300", 0, 0, 0, 30, 0},
        {"strafe right", {&btn_strafe, &btn_right}, "", 0, 350, 0, 0, 0},
        {"strafe left", {&btn_strafe, &btn_left}, "", 0, -350, 0, 0, 0},
        {"strafe adds to moveright", {&btn_strafe, &btn_right, &btn_moveright}, "", 0, 700, 0,
         0, 0},
        {"look up", {&btn_lookup}, "", 0, 0, 0, 0, -15},
        {"look down", {&btn_lookdown}, "", 0, 0, 0, 0, 15},
        {"look down faster", {&btn_lookdown, &btn_speed}, "", 0, 0, 0, 0, 22.5f},
        {"own pitch speed", {&btn_lookup}, "cl_pitchspeed 50", 0, 0, 0, 0, -5},
        {"key look forward pitches", {&btn_klook, &btn_forward}, "", 0, 0, 0, 0, -15},
        {"key look back pitches", {&btn_klook, &btn_back}, "", 0, 0, 0, 0, 15},
        {"key look with look up", {&btn_klook, &btn_forward, &btn_lookup}, "", 0, 0, 0, 0, -30},
        {"use moves nothing", {&btn_use, &btn_attack, &btn_jump, &btn_mlook}, "", 0, 0, 0, 0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (button_t *b : cl_test_buttons)
            *b = button_t{};
        // The settings outlast a row, so all of them are put back before the row's own are
        // applied. Otherwise the back speed of one row would carry over into the next.
        Run("cl_forwardspeed 200; cl_backspeed 200; cl_sidespeed 350; cl_upspeed 200; "
            "cl_movespeedkey 2; cl_yawspeed 140; cl_pitchspeed 150; cl_anglespeedkey 1.5");
        Run(c.settings);
        for (button_t *b : c.held)
            Hold({b});
        // The start leaves room on both sides: the largest changes take the pitch to -20 and to
        // 32.5 and the yaw to 120, so no row here reaches a limit or wraps.
        cl.viewangles[0] = 10;
        cl.viewangles[1] = 90;
        cl.viewangles[2] = 0;

        movecmd_t cmd = Build();
        EXPECT_FLOAT_EQ(cmd.forward_move, c.forward);
        EXPECT_FLOAT_EQ(cmd.side_move, c.side);
        EXPECT_FLOAT_EQ(cmd.up_move, c.up);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cmd.viewangles[i], 0);    // the angles sent are cl.viewangles
        // The yaw lands on the 16-bit steps of an angle.
        EXPECT_NEAR(cl.viewangles[1], 90 + c.yaw, 360.0 / 65536);
        EXPECT_NEAR(cl.viewangles[0], 10 + c.pitch, 1e-4);
        EXPECT_EQ(cl.viewangles[2], 0);
    }
}

TEST_F(ClInput, YawWrapsAndPitchAndRollStayInRange) {
    static const struct {
        const char              *what;
        std::vector<button_t *>  held;
        float                    start[3];
        // The yaw wraps, 5 - 14 = -9 becoming 351 and 350 + 14 = 364 becoming 4. The pitch is held
        // instead: 75 + 15 stops at 80 and -65 - 15 at -70. The roll is held within 50 either way.
        float                    end[3];
    } cases[] = {
        {"yaw below 0 wraps", {&btn_right}, {0, 5, 0}, {0, 351, 0}},
        {"yaw above 360 wraps", {&btn_left}, {0, 350, 0}, {0, 4, 0}},
        {"pitch down stops at 80", {&btn_lookdown}, {75, 0, 0}, {80, 0, 0}},
        {"pitch up stops at -70", {&btn_lookup}, {-65, 0, 0}, {-70, 0, 0}},
        {"key look stops too", {&btn_klook, &btn_back}, {79, 0, 0}, {80, 0, 0}},
        {"pitch already beyond is pulled in", {}, {120, 0, 0}, {80, 0, 0}},
        {"roll to the right", {}, {0, 0, 60}, {0, 0, 50}},
        {"roll to the left", {}, {0, 0, -60}, {0, 0, -50}},
        {"roll within range stays", {}, {0, 0, -20}, {0, 0, -20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (button_t *b : cl_test_buttons)
            *b = button_t{};
        for (button_t *b : c.held)
            Hold({b});
        for (int i = 0; i < 3; i++)
            cl.viewangles[i] = c.start[i];
        // The limits are applied on every build, also with no button held, which is how the rows
        // starting at 120 or at a roll of 60 are pulled in.
        Build();
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(cl.viewangles[i], c.end[i], 360.0 / 65536) << i;
    }

    // However fast the keys turn, the pitch holds its range.
    Run("cl_pitchspeed 10000000");
    // One frame at this speed asks for a million degrees, so the limit has to act on the sum and
    // not rely on small steps.
    Hold({&btn_lookdown});
    cl.viewangles[0] = 0;
    Build();
    EXPECT_EQ(cl.viewangles[0], 80);
}

TEST_F(ClInput, PressShorterThanAFrameMovesAQuarterThenNothing) {
    Run("+forward 119");
    Run("-forward 119");
    // 200 * 0.25 = 50 for a tap within the frame. Building the move used up the marks, so the next
    // build finds nothing.
    EXPECT_FLOAT_EQ(Build().forward_move, 50);
    EXPECT_FLOAT_EQ(Build().forward_move, 0);
    Run("+forward 119");
    // Still held at the end of its first frame, so it counts half, 100, and then the full 200 from
    // the second frame on.
    EXPECT_FLOAT_EQ(Build().forward_move, 100);
    EXPECT_FLOAT_EQ(Build().forward_move, 200);
}

TEST_F(ClInput, NoMoveBeforeTheLastSignonStage) {
    Hold({&btn_forward, &btn_left});
    cl.viewangles[1] = 90;
    for (int stage : {0, 1, 2, 3}) {
        SCOPED_TRACE(stage);
        movecmd_t cmd;
        memset(&cmd, 0x55, sizeof(cmd));
        // A byte copy of the pattern, to show that the command was not written at all, not even
        // with zeros.
        movecmd_t before = cmd;
        clstatic.signon = stage;
        CL_BuildMove(&cmd);
        EXPECT_EQ(memcmp(&cmd, &before, sizeof(cmd)), 0);
        // With the left turn held, a build that ran would have moved the yaw from 90 to 104.
        EXPECT_EQ(cl.viewangles[1], 90);
        EXPECT_EQ(btn_left.state, BUTTON_DOWN);
    }
}

//==== Sending the move ========================================================================

TEST_F(ClInput, MoveGoesOutAsClcMoveAfterTheFirstTwoOfALevel) {
    ClTest_Connect();
    ClTest_EnterLevel();
    clstatic.signon = SIGNON_STAGES;
    net_move_t move;

    // The first two of a level are built and consume their impulse, but are not sent.
    for (int i = 0; i < 2; i++) {
        // Set anew each time round, because the previous send has already cleared it.
        Run("impulse 5");
        movecmd_t cmd = {};
        CL_SendMove(&cmd);
        EXPECT_EQ(cl_impulse, 0);
        EXPECT_EQ(ServerReceiveMove(&move), 0);
    }

    cl.message_times[0] = 12.5;
    // Differs from the newest time so that the check of the sent time can tell which of the two
    // was used.
    cl.message_times[1] = 12.4;
    cl.viewangles[0] = -30;
    cl.viewangles[1] = 90;
    cl.viewangles[2] = 359;
    Run("+attack 200");                         // an attack shorter than the frame
    // Released before the move is built, yet the attack must still reach the server: the pressed
    // mark counts as well as the down bit.
    Run("-attack 200");
    Run("+jump 32");
    Run("impulse 7");
    movecmd_t cmd = {};
    cmd.forward_move = 200.9f;
    cmd.side_move = -350.7f;
    cmd.up_move = 0.4f;
    CL_SendMove(&cmd);

    int size = 0;
    ASSERT_EQ(ServerReceiveMove(&move, &size), 2);  // unreliable
    // One byte for the command, four for the time, three for the angles, six for the three speeds,
    // and one each for the buttons and the impulse.
    EXPECT_EQ(size, 16);
    EXPECT_EQ(move.time, 12.5f);
    // Angle bytes: 256 steps of the whole turn, from the whole degrees; read back signed.
    EXPECT_FLOAT_EQ(move.angles[0], -21 * 360.0f / 256);
    EXPECT_FLOAT_EQ(move.angles[1], 90);
    EXPECT_FLOAT_EQ(move.angles[2], -1 * 360.0f / 256);
    EXPECT_EQ(move.forward, 200);               // truncated toward zero
    EXPECT_EQ(move.side, -350);
    EXPECT_EQ(move.up, 0);
    // The attack is bit 1 and the jump is bit 2.
    EXPECT_EQ(move.buttons, 3);
    EXPECT_EQ(move.impulse, 7);
    // The client keeps the move it sent as a whole, with the fractions that were cut off on the
    // wire.
    EXPECT_EQ(memcmp(&cl.cmd, &cmd, sizeof(cmd)), 0);
    EXPECT_EQ(cl_impulse, 0);

    // The attack went out once; the held jump goes on.
    movecmd_t still = {};
    CL_SendMove(&still);
    ASSERT_EQ(ServerReceiveMove(&move), 2);
    // The attack's pressed mark went with the last send, so only the jump's bit is left.
    EXPECT_EQ(move.buttons, 2);
    EXPECT_EQ(move.impulse, 0);
    // The two moves held back count as well: two built and dropped, two sent.
    EXPECT_EQ(cl.move_count, 4);

    // A new level holds back its first two again.
    ClTest_EnterLevel();
    clstatic.signon = SIGNON_STAGES;
    // Entering the level starts the count anew, so of these three only the last goes out, and the
    // second read below finds the link empty.
    for (int i = 0; i < 3; i++)
        CL_SendMove(&still);
    EXPECT_EQ(ServerReceiveMove(&move), 2);
    EXPECT_EQ(ServerReceiveMove(&move), 0);
}

TEST_F(ClInput, DemoPlaybackSendsNothingButConsumesTheImpulse) {
    ClTest_Connect();
    ClTest_EnterLevel();
    clstatic.signon = SIGNON_STAGES;
    // Past the first two of a level, so the demo is the only reason left for not sending.
    cl.move_count = 5;
    clstatic.demo_playing = 1;
    Run("impulse 9");
    Run("+attack 200");
    movecmd_t cmd = {};
    cmd.forward_move = 100;
    CL_SendMove(&cmd);
    clstatic.demo_playing = 0;

    net_move_t move;
    EXPECT_EQ(ServerReceiveMove(&move), 0);
    EXPECT_EQ(cl_impulse, 0);
    // The pressed mark is gone though nothing was sent. A press made during a demo is not saved up
    // for a later connection.
    EXPECT_EQ(btn_attack.state, BUTTON_DOWN);
    // The count stands still during a demo, while the move itself is still kept in cl.cmd.
    EXPECT_EQ(cl.move_count, 5);
    EXPECT_EQ(cl.cmd.forward_move, 100);
}

TEST_F(ClInput, LostConnectionWhileSendingDropsTheClient) {
    ClTest_Connect();
    ClTest_EnterLevel();
    clstatic.signon = SIGNON_STAGES;
    // Two moves already counted, so the next one is really written to the link and runs into the
    // closed end.
    cl.move_count = 2;
    NET_Close(cl_test_server);
    // The closed socket must not be used again, and the shared fixture would otherwise still point
    // to it.
    cl_test_server = nullptr;
    movecmd_t cmd = {};
    try {
        CL_SendMove(&cmd);
    } catch (const host_abort_t &) {
        // The failure has to be handled inside CL_SendMove by disconnecting. An exception here
        // would mean that the whole host frame was abandoned.
        FAIL() << "a lost connection ends no game";
    }
    EXPECT_NE(Test_TakeConsole().find("CL_SendMove: lost server connection\n"),
              std::string::npos);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    EXPECT_EQ(clstatic.server_connection, nullptr);
    EXPECT_EQ(clstatic.signon, 0);
}

//==== End to end ==============================================================================

namespace {

// Adds a running local server to the input fixture, so a command passes through the client, the
// loopback, the server's physics and back. Each Frame call is one complete turn of that loop.
class ClInputLevel : public ClInput {
protected:
    void SetUp() override {
        ClInput::SetUp();
        ASSERT_TRUE(SvHost_Spawn("kel1m4"));
        Test_TakeConsole();
    }

    // One host frame with the local server, in the host's order, at a fixed frame time.
    void Frame() {
        // Replaces the 0.1 s of the base fixture. The real time and the game time advance by the
        // same step, so counts of frames turn directly into seconds.
        host_frame_seconds = 0.05;
        host_real_seconds += 0.05;
        Cbuf_ExecutePending();
        // Goes before the server's part so that the server reads this frame's move and applies it
        // in the same frame. After it, each command would act one frame late.
        CL_WriteToServer();
        // The game's own code reads the frame time from here, so it has to be set before the
        // clients and the physics run.
        pr_sysvars->frame_time = (float)host_frame_seconds;
        SV_ResetDatagram();
        Host_CheckForNewClients();
        SV_ProcessClients();
        if (!SV_IsFrozen())
            SV_Physics();
        // Sent after the physics, so the client reads this frame's positions at the end of the
        // same frame.
        SV_SendAllClientMessages();
        host_game_seconds += host_frame_seconds;
        if (clstatic.state == CA_CONNECTED)
            CL_ReadFromServer();
    }

    void Frames(int count) {
        try {
            for (int i = 0; i < count; i++)
                Frame();
        } catch (const host_abort_t &) {
            // FAIL returns only from this helper. The test that called it goes on, with the
            // failure recorded.
            FAIL() << "the game ended:\n" << Test_TakeConsole();
        }
    }
};

}  // namespace

TEST_F(ClInputLevel, HeldForwardWalksThePlayerAlongItsView) {
    Cbuf_AddText("connect local\n");
    // Signing on takes several exchanges, one or more frames each. The limit of 20 frames turns a
    // stuck sign-on into a failed check instead of an endless loop.
    for (int i = 0; i < 20 && clstatic.signon < SIGNON_STAGES; i++)
        Frames(1);
    ASSERT_EQ(clstatic.signon, SIGNON_STAGES) << Test_TakeConsole();
    Frames(5);                                  // the first moves of the level stay back; settle
    svclient_t *slot = &svstatic.clients[0];
    edict_t    *player = slot->edict;
    ASSERT_TRUE(slot->spawned);
    EXPECT_EQ(player->v.movetype, (float)MOVETYPE_WALK);

    // Standing still: the player stays where it is.
    vec3_t start;
    for (int i = 0; i < 3; i++)
        start[i] = player->v.origin[i];
    // A player still falling or sliding from the spawn would move here and spoil the distance
    // measured later.
    Frames(4);
    EXPECT_NEAR(player->v.origin[0], start[0], 0.5);
    EXPECT_NEAR(player->v.origin[1], start[1], 0.5);

    // Facing the way the level's start faces (east), a held "+forward" walks that way.
    float yaw = cl.viewangles[1] * 3.14159265f / 180;
    // Unit vector of the view on the ground. It turns the later displacement into a part along the
    // view and a part across it, whatever way the level's start faces.
    float ahead[2] = {cosf(yaw), sinf(yaw)};
    Cbuf_AddText("+forward 119\n");
    Frames(10);
    EXPECT_EQ(slot->cmd.forward_move, 200);     // read back by the server from the clc_move
    EXPECT_EQ(slot->cmd.side_move, 0);
    for (int i = 0; i < 2; i++) {
        // Brings the difference into the range from -180 up to 180: a raw 359 becomes 899, then
        // 179, then -1. The tolerance is one step of the angle bytes the move carries.
        float turn = fmodf(player->v.view_angles[i] - cl.viewangles[i] + 540, 360) - 180;
        EXPECT_NEAR(turn, 0, 360.0 / 256) << i;
    }
    float dx = player->v.origin[0] - start[0];
    float dy = player->v.origin[1] - start[1];
    float along = dx * ahead[0] + dy * ahead[1];
    // The dot product with the view turned by a quarter, so walking straight ahead gives about 0.
    float across = dx * -ahead[1] + dy * ahead[0];
    // Ten frames of 0.05 s at 200 units a second cover at most 100 units. The lower bound leaves
    // room for getting up to speed from rest.
    EXPECT_GT(along, 75) << "half a second at up to 200 units a second";
    EXPECT_LE(along, 100.5);
    EXPECT_NEAR(across, 0, 1);
    EXPECT_NEAR(player->v.origin[2], start[2], 0.5);

    // Let go: the command stops and friction brings the player to rest.
    Cbuf_AddText("-forward 119\n");
    // One second for the friction to work. The two frames after it then have to show almost no
    // movement, which tells rest from merely slowing down.
    Frames(20);
    EXPECT_EQ(slot->cmd.forward_move, 0);
    float rest[2] = {player->v.origin[0], player->v.origin[1]};
    Frames(2);
    EXPECT_NEAR(player->v.origin[0], rest[0], 0.01);
    EXPECT_NEAR(player->v.origin[1], rest[1], 0.01);
}
