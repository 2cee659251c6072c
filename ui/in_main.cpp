// in_main.cpp: the input devices beside the keyboard as the host and the client see them:
// start-up, shutdown, the device table and each command's share of motion. The mouse and
// the joystick themselves are in_mouse.cpp's and in_joy.cpp's; SDL is the platform's.
#include "ui/in_local.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/sys.h"
#include "platform/sys_video.h"
#include "render/vid.h"
#include "ui/ui.h"

//==== The device tables =======================================================================

static void In_NoMotion(int *dx, int *dy) { *dx = *dy = 0; }
static void In_NoSwitch(int) {}
static int  In_NoService(void) { return 0; }
static int  In_NoOpen(int, int *buttons, int *has_hat) { return *buttons = *has_hat = 0; }
static int  In_NoRead(sys_joy_reading_t *) { return 0; }
static void In_NoClose(void) {}

const in_device_t in_null_device = {
    "none", In_NoMotion, In_NoSwitch, In_NoSwitch, In_NoService, In_NoService, In_NoOpen,
    In_NoRead, In_NoClose,
};
const in_device_t in_system_device = {
    "system", Sys_ReadMouseMotion, Sys_GrabMouse, Sys_ShowCursor, Sys_JoystickStart,
    Sys_JoystickCount, Sys_JoystickOpen, Sys_JoystickRead, Sys_JoystickClose,
};

//==== State ===================================================================================

const in_device_t        *in_device = &in_null_device;
static const in_device_t *in_chosen_device;     // a test's, or null for the system's

//==== Entry points ============================================================================

void Input_SetDevice(const in_device_t *device) {
    in_chosen_device = device;
}

float Input_ClampPitch(float pitch) {
    return pitch < IN_PITCH_MIN ? IN_PITCH_MIN : pitch > IN_PITCH_MAX ? IN_PITCH_MAX : pitch;
}

int Input_Held(const button_t *button) {
    return (button->state & BUTTON_DOWN) != 0;
}

void Input_Init(void) {
    in_device = in_chosen_device ? in_chosen_device : &in_system_device;
    Cmd_AddCommand("force_centerview", Input_ForceCenterView_f);
    Input_InitMouse();
    Input_InitJoystick();
}

void Input_Move(movecmd_t *cmd) {
    if (!vid_app_active || vid_app_minimized)
        return;
    Input_MouseMove(cmd);
    Input_JoyMove(cmd);
}

void Input_Shutdown(void) {
    Input_ShutdownMouse();
    Input_ShutdownJoystick();
    in_device = &in_null_device;
}

//==== Console commands ========================================================================

void Input_ForceCenterView_f(void) {
    cl.viewangles[0] = 0;
}
