// in_joy_test.cpp: the joystick through a device of the tests' own: start-up and its
// reports, the axis functions of "joyadvancedupdate", each function's arithmetic under the
// buttons held, the response curve, the pitch limits, and buttons and hat as key events.
#include <math.h>

#include "core/cmd.h"
#include "tests/ui/in_fixture.h"

namespace {

// Full deflection one way reads 65535 - 32768 = 32767, just under 1.
#define FULL_PLUS  65535
// Full deflection the other way is 0 - 32768 = -32768, exactly -1, so rows using it expect whole
// numbers.
#define FULL_MINUS 0
#define NEAR_ONE   (32767.0f / 32768.0f)

// The speeds and the frame time fix the numbers in the tables: a full turn is 140 x 0.1 = 14
// degrees a command and a full look 150 x 0.1 = 15. The variables are set after InTest_Start,
// because that call starts the engine afresh and registers them.
void StartJoystick(void) {
    InTest_Start();
    Cvar_Set("joystick", "1");
    Cvar_Set("cl_forwardspeed", "200");
    Cvar_Set("cl_sidespeed", "350");
    Cvar_Set("cl_movespeedkey", "2");
    Cvar_Set("cl_yawspeed", "140");
    Cvar_Set("cl_pitchspeed", "150");
    Cvar_Set("m_pitch", "0.022");
    host_frame_seconds = 0.1;
}

// Runs one movement command with a single axis off centre. The returned command starts from zero,
// but cl.viewangles is not cleared, so repeated calls add up their turns and looks.
movecmd_t JoyMove(int axis, int position) {
    InTest_RestJoystick();
    in_fake.reading.axes[axis] = position;
    movecmd_t cmd = {};
    Input_Move(&cmd);
    return cmd;
}

}  // namespace

// InTest_Start is not used because it empties the console, and the text printed during Input_Init
// is what this test compares.
TEST(InJoy, StartUpReportsWhatItFound) {
    static const struct {
        const char *what;
        int         service, count;
        const char *nojoy;
        const char *printed;
    } cases[] = {
        {"found", 1, 2, nullptr, "\njoystick detected\n\n"},
        {"no service", 0, 1, nullptr, "\njoystick not found -- driver not present\n\n"},
        {"none attached", 1, 0, nullptr, "\njoystick not found -- no valid joysticks (0)\n\n"},
        {"-nojoy", 1, 1, "-nojoy", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine(c.nojoy ? std::vector<std::string>{c.nojoy} : std::vector<std::string>{});
        in_fake = in_fake_t{};
        in_fake.joy_service = c.service;
        in_fake.joy_count = c.count;
        // The device has to be in place before Input_Init, which is the call that looks for a
        // joystick and reports on it.
        Input_SetDevice(&in_fake_device);
        Input_Init();
        Input_SetDevice(nullptr);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
    }
}

// X turns against its sign, so full right gives a negative yaw. The dead zone row reads 4000 /
// 32768 = 0.12, below the threshold of 0.15. The speed key multiplies by cl_movespeedkey, so 200
// becomes 400 and 14 becomes 28.
TEST(InJoy, DefaultAxesTurnAndWalk) {
    static const struct {
        const char *what;
        int         axis, position, strafe, speed;
        float       yaw, side, forward;
    } cases[] = {
        // X turns by -sensitivity x the frame's share of cl_yawspeed.
        {"X right turns right", 0, FULL_PLUS, 0, 0, -NEAR_ONE * 14, 0, 0},
        {"X left turns left", 0, FULL_MINUS, 0, 0, 14, 0, 0},
        {"X within the dead zone", 0, 32768 + 4000, 0, 0, 0, 0, 0},
        {"X with strafe steps aside", 0, FULL_MINUS, 1, 0, 0, -350, 0},
        {"Y pushed away walks forward", 1, FULL_MINUS, 0, 0, 0, 0, 200},
        {"Y pulled walks back", 1, FULL_PLUS, 0, 0, 0, 0, -NEAR_ONE * 200},
        {"the speed key doubles", 1, FULL_MINUS, 0, 1, 0, 0, 400},
        {"the speed key doubles turning", 0, FULL_MINUS, 0, 1, 28, 0, 0},
        {"Z does nothing by default", 2, FULL_MINUS, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartJoystick();
        // Buttons are set after StartJoystick, which clears their states through InTest_Start.
        btn_strafe.state = c.strafe ? BUTTON_DOWN : 0;
        btn_speed.state = c.speed ? BUTTON_DOWN : 0;
        movecmd_t cmd = JoyMove(c.axis, c.position);
        // The tolerance is tight enough to tell 14 from NEAR_ONE x 14, which differ by about
        // 0.0004.
        EXPECT_NEAR(cl.viewangles[IN_YAW], c.yaw, 1e-4);
        EXPECT_NEAR(cmd.side_move, c.side, 1e-3);
        EXPECT_NEAR(cmd.forward_move, c.forward, 1e-3);
    }
}

// While mouse look is held the forward axis changes the pitch and must not walk as well, so each
// row also expects no forward movement. Only the sign of m_pitch counts here: turning it round
// flips 15 degrees without changing the amount.
TEST(InJoy, ForwardAxisLooksWithMouseLookHeld) {
    static const struct {
        const char *what, *m_pitch, *lookspring;
        int         position;
        float       pitch;
    } cases[] = {
        {"pushed away lowers the pitch", "0.022", "0", FULL_MINUS, -15},
        {"with an inverted mouse it raises it", "-0.022", "0", FULL_MINUS, 15},
        {"within the dead zone", "0.022", "0", 32768 + 100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartJoystick();
        Cvar_Set("m_pitch", c.m_pitch);
        Cvar_Set("lookspring", c.lookspring);
        btn_mlook.state = BUTTON_DOWN;
        movecmd_t cmd = JoyMove(1, c.position);
        EXPECT_NEAR(cl.viewangles[IN_PITCH], c.pitch, 1e-4);
        EXPECT_FLOAT_EQ(cmd.forward_move, 0);
    }
    // With joyadvanced the forward axis always walks.
    StartJoystick();
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisy", "1");
    // The axis variables take effect through this command, so it has to follow the settings.
    Cmd_Execute("joyadvancedupdate", CMD_FROM_BUFFER);
    btn_mlook.state = BUTTON_DOWN;
    movecmd_t cmd = JoyMove(1, FULL_MINUS);
    EXPECT_FLOAT_EQ(cmd.forward_move, 200);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], 0);
}

// A function number plus 16 is its relative form: 20 is 4 + 16 and 18 is 2 + 16. Absolute turning
// scales with the frame time and gives 14 degrees, while relative turning gives 180 whatever the
// frame time. The side step on U has the opposite sign to X with strafe held: full minus gives
// +350 here and -350 there.
TEST(InJoy, AdvancedAxesTakeTheirFunctions) {
    static const struct {
        const char *what, *variable, *value;
        // Axis numbers follow the order X, Y, Z, R, U, V, so R is 3 and V is 5.
        int         axis, look;
        float       yaw, pitch, side;
    } cases[] = {
        {"20 on X: relative turn, speed x 180", "joyadvaxisx", "20", 0, 0, 180, 0, 0},
        {"4 on R: absolute turn", "joyadvaxisr", "4", 3, 0, 14, 0, 0},
        {"3 on U: side step", "joyadvaxisu", "3", 4, 0, 0, 0, 350},
        {"2 on V with mouse look: look", "joyadvaxisv", "2", 5, 1, 0, -15, 0},
        {"2 on V without mouse look: nothing", "joyadvaxisv", "2", 5, 0, 0, 0, 0},
        {"18 on Z: relative look", "joyadvaxisz", "18", 2, 1, 0, -180, 0},
        {"functions past 4 do nothing", "joyadvaxisx", "7", 0, 0, 0, 0, 0},
        {"negative settings do nothing", "joyadvaxisx", "-1", 0, 0, 0, 0, 0},
        {"huge settings do nothing", "joyadvaxisx", "1e30", 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartJoystick();
        Cvar_Set("joyadvanced", "1");
        Cvar_Set(c.variable, c.value);
        Cmd_Execute("joyadvancedupdate", CMD_FROM_BUFFER);
        btn_mlook.state = c.look ? BUTTON_DOWN : 0;
        movecmd_t cmd = JoyMove(c.axis, FULL_MINUS);
        EXPECT_NEAR(cl.viewangles[IN_YAW], c.yaw, 1e-3);
        // The table gives the raw look of -180, but the pitch stops at -70, so the expected value
        // is limited in the same way.
        EXPECT_NEAR(cl.viewangles[IN_PITCH], c.pitch < -70 ? -70 : c.pitch, 1e-3);
        EXPECT_NEAR(cmd.side_move, c.side, 1e-3);
    }
    // The name is reported when it is not the default.
    StartJoystick();
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyname", "pad one");
    Cmd_Execute("joyadvancedupdate", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "\npad one configured\n\n");
}

TEST(InJoy, TurnCurveAndReadingTweaks) {
    // joywwhack2 on the turn axis: 300 x (|v| / 800)^1.3, at most 14000, then / 32768.
    static const struct { int offset; } cases[] = {{8000}, {-8000}, {30000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        StartJoystick();
        Cvar_Set("joywwhack2", "1");
        JoyMove(0, 32768 + c.offset);
        float t = 300.0f * powf(fabsf((float)c.offset) / 800.0f, 1.3f);
        t = t > 14000 ? 14000 : t;
        // The curve works on the size of the offset alone, so the sign is put back afterwards.
        float value = (c.offset < 0 ? -t : t) / 32768.0f;
        // The dead zone applies to the value after the curve, not to the raw reading.
        float expect = fabsf(value) > 0.15f ? -value * 14 : 0;
        EXPECT_NEAR(cl.viewangles[IN_YAW], expect, 1e-3);
    }
    // joywwhack1 adds 100 to the U reading: a side axis on U resting at 32768 - 100.
    StartJoystick();
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisu", "3");
    // With the usual dead zone a reading 100 off centre would give no movement anyway; at
    // threshold 0 it would step aside by about 1 if the 100 were not added.
    Cvar_Set("joysidethreshold", "0");
    Cvar_Set("joywwhack1", "1");
    Cmd_Execute("joyadvancedupdate", CMD_FROM_BUFFER);
    movecmd_t cmd = JoyMove(4, 32768 - 100);
    EXPECT_FLOAT_EQ(cmd.side_move, 0);
}

TEST(InJoy, PitchStaysWithinItsLimitsAndFailedReadsChangeNothing) {
    StartJoystick();
    btn_mlook.state = BUTTON_DOWN;
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisy", "18");  // relative look: 180 degrees a command
    Cmd_Execute("joyadvancedupdate", CMD_FROM_BUFFER);
    JoyMove(1, FULL_MINUS);
    // One command asks for -180 degrees, so the limit is reached at once.
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], -70);
    JoyMove(1, FULL_PLUS);
    // The first pull already goes from -70 past the upper limit; the second shows that the pitch
    // stays there.
    JoyMove(1, FULL_PLUS);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], 80);

    // The fake still fills in a full deflection but returns failure, so the pitch holds only if
    // the return value is respected.
    in_fake.joy_read_ok = 0;
    movecmd_t cmd = JoyMove(1, FULL_MINUS);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], 80);
    EXPECT_FLOAT_EQ(cmd.forward_move, 0);
    // "joystick" 0 reads nothing either.
    in_fake.joy_read_ok = 1;
    Cvar_Set("joystick", "0");
    JoyMove(1, FULL_MINUS);
    EXPECT_FLOAT_EQ(cl.viewangles[IN_PITCH], 80);
}

// Buttons 1 to 4 are K_JOY1 to K_JOY4, and from the fifth on button n is AUXn. The hat owns AUX29
// to AUX32, so without the cap at 28 the last four buttons would press hat keys.
TEST(InJoy, ButtonsAndHatAreKeyEvents) {
    // A device with more buttons than keys: the reading is capped at AUX28.
    in_fake_t pad;
    pad.joy_buttons = 32;
    pad.joy_hat = 1;
    InTest_Start({}, pad);
    Cvar_Set("joystick", "1");
    static const struct {
        const char *what;
        uint32_t    buttons;
        // The hat angle in hundredths of a degree, clockwise from up. Up is 0, so the centred
        // position needs a value of its own.
        int         pov;
        std::vector<int> down;
    } steps[] = {
        {"first button", 1, SYS_JOY_POV_CENTRED, {K_JOY1}},
        {"fourth and fifth", 8 | 16, SYS_JOY_POV_CENTRED, {K_JOY4, K_AUX1 + 4}},
        {"the 28th button is AUX28", 1u << 27, SYS_JOY_POV_CENTRED, {K_AUX1 + 27}},
        {"buttons past 28 are dropped", 0xF0000000u, SYS_JOY_POV_CENTRED, {}},
        {"hat right is AUX30", 0, 9000, {K_AUX1 + 29}},
        {"hat up is AUX29", 0, 0, {K_AUX1 + 28}},
        {"hat between directions is none", 0, 4500, {}},
        {"hat left is AUX32", 0, 27000, {K_AUX1 + 31}},
        {"all released", 0, SYS_JOY_POV_CENTRED, {}},
    };
    // The engine is not restarted between steps, so each step also checks that the keys of the one
    // before were released.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        InTest_RestJoystick();
        in_fake.reading.buttons = s.buttons;
        in_fake.reading.pov = s.pov;
        movecmd_t cmd = {};
        Input_Move(&cmd);               // the reading the buttons come from
        Input_JoyButtons();
        // Every key from K_JOY1 up is compared, so a key pressed by mistake fails the step just as
        // a missing one does.
        for (int key = K_JOY1; key < MAX_KEYS; key++) {
            bool want = false;
            for (int d : s.down)
                want = want || d == key;
            EXPECT_EQ(key_is_down[key], want ? 1 : 0) << Key_NumberToName(key);
        }
    }
    EXPECT_EQ(key_is_down[K_AUX1], 0) << "AUX1 to AUX4 are never produced";
}
