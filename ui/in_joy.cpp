// in_joy.cpp: one joystick or game pad: start-up, the per-axis functions of
// "joyadvancedupdate", its axes moving the player and turning the view, and its buttons and
// hat as key events JOY1 to JOY4, AUX5 to AUX28 and AUX29 to AUX32.
#include "ui/in_local.h"

#include <math.h>
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "ui/keys.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define IN_AXIS_RELATIVE  0x10      // of a joyadvaxis value: the axis reports motion, not place
// The low four bits pick the function and 0x10 is added for relative motion: a setting of 20 is
// 0x14, function 4 (IN_AXIS_TURN) on a relative axis.
#define IN_AXIS_FUNCTION  0x0F
#define IN_HAT_DIRECTIONS 4
// Follows directly on the last button key: button index 27 maps to K_AUX1 + 27, so buttons and hat
// never share a key.
#define IN_K_AUX29        (K_AUX1 + 28)
#define IN_TURN_CURVE_MAX 14000.0f  // joywwhack2's response curve ends here

// Input_InitJoystick zeroes all of this and sets available only once a device is open, so the
// other entry points can test that one member first.
typedef struct {
    int               available;
    int               device;
    int               buttons;      // at most IN_JOY_MAX_BUTTONS are read
    int               has_hat;
    // The button and hat bits already sent as key events; Input_JoyButtons compares new readings
    // with them to find presses and releases.
    uint32_t          old_buttons;
    uint32_t          old_hat;
    int               axis_function[IN_JOY_AXES];
    int               axis_relative[IN_JOY_AXES];
    sys_joy_reading_t reading;      // the last one; the buttons are taken from it
    int               read_flags;   // which axes the settings use (1 X .. 32 V) and 1216
    // 0 until the first Input_JoyMove has applied the axis settings. Later changes to them take
    // effect only through the joyadvancedupdate command.
    int               advanced_applied;
} in_joy_t;

//==== State ===================================================================================

static in_joy_t in_joy;

// Tested on each move. At 0 no new reading is taken either, so Input_JoyButtons sees no changes.
static cvar_t joystick = {"joystick", "0", 1};
static cvar_t joyname = {"joyname", "joystick"};
static cvar_t joyadvanced = {"joyadvanced", "0"};
static cvar_t joyadvaxisx = {"joyadvaxisx", "0"};
static cvar_t joyadvaxisy = {"joyadvaxisy", "0"};
static cvar_t joyadvaxisz = {"joyadvaxisz", "0"};
static cvar_t joyadvaxisr = {"joyadvaxisr", "0"};
static cvar_t joyadvaxisu = {"joyadvaxisu", "0"};
static cvar_t joyadvaxisv = {"joyadvaxisv", "0"};
// The thresholds are dead zones on the -1..1 scale of In_AxisValue: 0.15 is about 4915 of 32768
// raw steps from the centre.
static cvar_t joyforwardthreshold = {"joyforwardthreshold", "0.15"};
static cvar_t joysidethreshold = {"joysidethreshold", "0.15"};
static cvar_t joypitchthreshold = {"joypitchthreshold", "0.15"};
static cvar_t joyyawthreshold = {"joyyawthreshold", "0.15"};
// A negative sensitivity reverses the axis: at -1.0 a reading below the centre moves the player
// forward.
static cvar_t joyforwardsensitivity = {"joyforwardsensitivity", "-1.0"};
static cvar_t joysidesensitivity = {"joysidesensitivity", "-1.0"};
static cvar_t joypitchsensitivity = {"joypitchsensitivity", "1.0"};
static cvar_t joyyawsensitivity = {"joyyawsensitivity", "-1.0"};
// Used as a switch, not an amount: any nonzero value makes In_ReadJoystick add a fixed 100 to axis
// 4.
static cvar_t joywwhack1 = {"joywwhack1", "0.0"};
static cvar_t joywwhack2 = {"joywwhack2", "0.0"};

static cvar_t *const in_joy_vars[] = {
    &joystick, &joyname, &joyadvanced, &joyadvaxisx, &joyadvaxisy, &joyadvaxisz,
    &joyadvaxisr, &joyadvaxisu, &joyadvaxisv, &joyforwardthreshold, &joysidethreshold,
    &joypitchthreshold, &joyyawthreshold, &joyforwardsensitivity, &joysidesensitivity,
    &joypitchsensitivity, &joyyawsensitivity, &joywwhack1, &joywwhack2,
};
// Entry i configures axis i of the reading, so the order must match that of the axes in
// sys_joy_reading_t.
static cvar_t *const in_joy_axis_vars[IN_JOY_AXES] = {
    &joyadvaxisx, &joyadvaxisy, &joyadvaxisz, &joyadvaxisr, &joyadvaxisu, &joyadvaxisv,
};

//==== Static helpers ==========================================================================

// The key of joystick button i: the first four are JOY1 to JOY4, the rest AUX5 upward.
static int In_JoyButtonKey(int i) {
    // Both ranges add the full index: button 3 is JOY4 and button 4 is AUX5, which leaves AUX1 to
    // AUX4 unused by the joystick.
    return i < 4 ? K_JOY1 + i : K_AUX1 + i;
}

// Bits 0 to 3 for the hat pushed up, right, down or left; none centred or between.
static uint32_t In_HatBits(int pov) {
    // Only exact directions match. Rolling from up (0) to a diagonal such as 4500 yields no bits,
    // which Input_JoyButtons then reports as a release of the up key.
    switch (pov) {
    case 0:
        return 1;
    case 9000:
        return 2;
    case 18000:
        return 4;
    case 27000:
        return 8;
    default:
        return 0;
    }
}

// -1..1 from the reading; a turn axis may go through the response curve first.
static float In_AxisValue(int axis) {
    float value = (float)(in_joy.reading.axes[axis] - SYS_JOY_CENTRE);
    if (joywwhack2.value != 0 && in_joy.axis_function[axis] == IN_AXIS_TURN) {
        // The curve flattens small movements and works on the magnitude: 8000 steps become about
        // 5990, or 0.18 instead of 0.24. At 16000 the result, about 14740, is cut to 14000, so a
        // turn never exceeds about 0.43.
        float t = 300.0f * powf(fabsf((float)COM_FloatToInt(value)) / 800.0f, 1.3f);
        if (t > IN_TURN_CURVE_MAX)
            t = IN_TURN_CURVE_MAX;
        // Puts back the sign that the magnitude lost.
        value = value < 0 ? -t : t;
    }
    return value / 32768.0f;
}

// rate is the turn in degrees for a full deflection at sensitivity 1. The result may leave the
// allowed pitch range here; Input_JoyMove clamps it after the last axis.
static void In_LookPitch(float value, float rate) {
    if (fabsf(value) > joypitchthreshold.value) {
        cl.viewangles[IN_PITCH] += value * joypitchsensitivity.value * rate;
        V_EndPitchDrift();
    } else if (lookspring.value == 0) {
        // Without lookspring a centred stick also stops the drift, so the view stays where the
        // player left it. With lookspring the drift is left to run.
        V_EndPitchDrift();
    }
}

static void In_AxisForward(movecmd_t *cmd, float value, float speed, float aspeed) {
    // Only the plain setup lets the forward axis double as a look axis. With joyadvanced on,
    // looking needs an axis of its own set to IN_AXIS_LOOK.
    if (joyadvanced.value == 0 && Input_Held(&btn_mlook)) {
        // m_pitch's sign says whether the player looks with an inverted mouse.
        float rate = aspeed * cl_pitchspeed.value * (m_pitch.value < 0 ? -1.0f : 1.0f);
        In_LookPitch(value, rate);
        return;
    }
    // Adds to the command, so what other devices put in is kept. The frame time is left out
    // because this is a speed, not a distance: -0.5 with sensitivity -1 and a cl_forwardspeed of
    // 200 adds 100.
    if (fabsf(value) > joyforwardthreshold.value)
        cmd->forward_move += speed * value * joyforwardsensitivity.value * cl_forwardspeed.value;
}

static void In_AxisTurn(movecmd_t *cmd, int axis, float value, float speed, float aspeed) {
    if (Input_Held(&btn_strafe) || (lookstrafe.value != 0 && Input_Held(&btn_mlook))) {
        // Subtracted, so with the default sensitivity of -1 a positive reading gives a positive
        // side move.
        if (fabsf(value) > joysidethreshold.value)
            cmd->side_move -= speed * value * joysidesensitivity.value * cl_sidespeed.value;
        return;
    }
    // A value exactly on the threshold still counts as centred, as it does for the other axes.
    if (fabsf(value) <= joyyawthreshold.value)
        return;
    // A relative axis already reports an amount of motion, so the frame time must not scale it. A
    // position is a turning speed and needs it: 0.5 at a cl_yawspeed of 140 over 0.02 seconds is
    // 1.4 degrees.
    float rate = in_joy.axis_relative[axis] ? speed * 180.0f : aspeed * cl_yawspeed.value;
    cl.viewangles[IN_YAW] += value * joyyawsensitivity.value * rate;
}

static void In_JoyAxis(movecmd_t *cmd, int axis, float speed, float aspeed) {
    float value = In_AxisValue(axis);
    switch (in_joy.axis_function[axis]) {
    case IN_AXIS_FORWARD:
        In_AxisForward(cmd, value, speed, aspeed);
        break;
    case IN_AXIS_SIDE:
        if (fabsf(value) > joysidethreshold.value)
            cmd->side_move += speed * value * joysidesensitivity.value * cl_sidespeed.value;
        break;
    case IN_AXIS_TURN:
        In_AxisTurn(cmd, axis, value, speed, aspeed);
        break;
    case IN_AXIS_LOOK:
        // Without the mlook button the axis does nothing at all, not even ending the pitch drift.
        if (Input_Held(&btn_mlook))
            In_LookPitch(value, in_joy.axis_relative[axis] ? speed * 180.0f
                                                           : aspeed * cl_pitchspeed.value);
        break;
    default:
        break;
    }
}

static int In_ReadJoystick(void) {
    // On failure the caller skips all axes for this command.
    if (!in_device->JoyRead(&in_joy.reading))
        return 0;
    if (joywwhack1.value != 0)
        in_joy.reading.axes[4] += 100;
    return 1;
}

//==== Entry points ============================================================================

void Input_InitJoystick(void) {
    // Variables and command are registered before any early return, so configuration files can set
    // them on machines without a joystick.
    for (cvar_t *var : in_joy_vars)
        Cvar_RegisterVariable(var);
    Cmd_AddCommand("joyadvancedupdate", Input_JoyAdvancedUpdate_f);
    // Leaves available at 0, which each failing path below relies on.
    memset(&in_joy, 0, sizeof(in_joy));
    if (COM_CheckParm("-nojoy"))
        return;
    if (!in_device->JoyStart()) {
        Con_Printf("\njoystick not found -- driver not present\n\n");
        return;
    }
    int count = in_device->JoyCount(), buttons = 0, has_hat = 0, found = -1;
    // Takes the first device that opens and ignores the rest; buttons and has_hat then describe
    // that one.
    for (int i = 0; i < count && found < 0; i++)
        if (in_device->JoyOpen(i, &buttons, &has_hat))
            found = i;
    if (found < 0) {
        Con_Printf("\njoystick not found -- no valid joysticks (%x)\n\n", count);
        // The service was started, so each failure from here on has to close it again;
        // Input_ShutdownJoystick will not, as available is still 0.
        in_device->JoyClose();
        return;
    }
    if (buttons < 0) {
        Con_Printf("\njoystick not found -- invalid joystick capabilities (%x)\n\n", buttons);
        in_device->JoyClose();
        return;
    }
    in_joy.device = found;
    // The limit of 28 keeps the keys within AUX28 and the bit shifts in Input_JoyButtons below the
    // 32 bits of the state.
    in_joy.buttons = buttons > IN_JOY_MAX_BUTTONS ? IN_JOY_MAX_BUTTONS : buttons;
    in_joy.has_hat = has_hat;
    in_joy.available = 1;
    Con_Printf("\njoystick detected\n\n");
}

void Input_JoyMove(movecmd_t *cmd) {
    if (!in_joy.available || joystick.value == 0)
        return;
    // Applied on the first move rather than at start-up, so settings changed in between are taken
    // into account.
    if (!in_joy.advanced_applied) {
        Input_JoyAdvancedUpdate_f();
        in_joy.advanced_applied = 1;
    }
    if (!In_ReadJoystick())
        return;
    float speed = Input_Held(&btn_speed) ? cl_movespeedkey.value : 1.0f;
    // Turning is scaled by the frame time to be independent of the frame rate; moves use speed
    // alone.
    float aspeed = speed * (float)host_frame_seconds;
    for (int axis = 0; axis < IN_JOY_AXES; axis++)
        In_JoyAxis(cmd, axis, speed, aspeed);
    // Clamped once at the end, since more than one axis may have added to the pitch.
    cl.viewangles[IN_PITCH] = Input_ClampPitch(cl.viewangles[IN_PITCH]);
}

void Input_JoyButtons(void) {
    if (!in_joy.available)
        return;
    // No reading is taken here: these are the buttons as of the last successful read in
    // Input_JoyMove.
    uint32_t state = in_joy.reading.buttons;
    for (int i = 0; i < in_joy.buttons; i++) {
        uint32_t bit = 1u << i;
        // Events are sent for changes only: old bits 0101 and new bits 0110 release button 0,
        // press button 1 and leave button 2 alone.
        if ((state ^ in_joy.old_buttons) & bit)
            Key_HandleEvent(In_JoyButtonKey(i), (state & bit) != 0);
    }
    // Keeps just the bits of the buttons that were compared; 28 buttons give the mask 0x0FFFFFFF.
    in_joy.old_buttons = state & ((1u << in_joy.buttons) - 1);
    if (!in_joy.has_hat)
        return;
    uint32_t hat = In_HatBits(in_joy.reading.pov);
    for (int i = 0; i < IN_HAT_DIRECTIONS; i++) {
        uint32_t bit = 1u << i;
        if ((hat ^ in_joy.old_hat) & bit)
            Key_HandleEvent(IN_K_AUX29 + i, (hat & bit) != 0);
    }
    in_joy.old_hat = hat;
}

void Input_ShutdownJoystick(void) {
    // A failed start has already closed the service. Clearing the flag afterwards makes a second
    // call harmless.
    if (in_joy.available)
        in_device->JoyClose();
    in_joy.available = 0;
}

//==== Console commands ========================================================================

void Input_JoyAdvancedUpdate_f(void) {
    // Everything is reset first, so an axis dropped from the settings does not keep its earlier
    // function.
    for (int i = 0; i < IN_JOY_AXES; i++) {
        in_joy.axis_function[i] = IN_AXIS_NONE;
        in_joy.axis_relative[i] = 0;
    }
    if (joyadvanced.value != 0) {
        if (strcmp(joyname.string, "joystick") != 0)
            Con_Printf("\n%s configured\n\n", joyname.string);
        for (int i = 0; i < IN_JOY_AXES; i++) {
            int setting = COM_FloatToInt(in_joy_axis_vars[i]->value);
            int function = setting & IN_AXIS_FUNCTION;
            // Only the four functions index anything; other numbers leave the axis unused.
            in_joy.axis_function[i] = function <= IN_AXIS_TURN ? function : IN_AXIS_NONE;
            in_joy.axis_relative[i] = (setting & IN_AXIS_RELATIVE) != 0;
        }
    } else {
        // The plain setup: the first axis turns, the second moves forward and back, the others
        // stay unused.
        in_joy.axis_function[0] = IN_AXIS_TURN;
        in_joy.axis_function[1] = IN_AXIS_FORWARD;
    }
    // 1216: centred, buttons and hat; then one bit per axis in use.
    in_joy.read_flags = 1216;
    // The six axis bits are all clear in 1216, so they add to it without overlap: the plain setup
    // gives 1216 + 1 + 2 = 1219.
    for (int i = 0; i < IN_JOY_AXES; i++)
        if (in_joy.axis_function[i] != IN_AXIS_NONE)
            in_joy.read_flags |= 1 << i;
}
