// in_local.h: what the mouse and joystick files share: the device table they read through,
// and their per-device entry points that in_main.cpp calls.
#pragma once

#include "platform/sys_input.h"
#include "client/client.h"
#include "server/server.h"

//==== Limits ==================================================================================

#define IN_PITCH     0              // indices into the view angles
#define IN_YAW       1
#define IN_PITCH_MIN -70.0f         // the view pitch mouse and joystick leave it in
#define IN_PITCH_MAX 80.0f

//==== The device layer ========================================================================

// Where motion, buttons and the joystick come from; chosen once by Input_Init. The null
// device has no mouse and no joystick, so headless runs need none.
typedef struct {
    const char *name;
    void (*ReadMouse)(int *dx, int *dy);        // motion since the last call
    void (*GrabMouse)(int grab);                // hold the mouse in the window, relative
    void (*ShowCursor)(int show);
    int  (*JoyStart)(void);                     // 1 when a joystick service runs
    int  (*JoyCount)(void);
    int  (*JoyOpen)(int index, int *buttons, int *has_hat);
    int  (*JoyRead)(sys_joy_reading_t *reading);    // 0: the read failed
    void (*JoyClose)(void);
} in_device_t;

extern const in_device_t  in_null_device;
extern const in_device_t  in_system_device;
extern const in_device_t *in_device;            // never null

float Input_ClampPitch(float pitch);        // into IN_PITCH_MIN..IN_PITCH_MAX
int   Input_Held(const button_t *button);   // the button is down now

// Tests drive the arithmetic through a device of their own; call before Input_Init.
void Input_SetDevice(const in_device_t *device);

//==== Mouse (in_mouse.cpp) ====================================================================

#define IN_MOUSE_BUTTONS 3

void Input_InitMouse(void);
void Input_ShutdownMouse(void);
void Input_MouseMove(movecmd_t *cmd);
int  Input_MouseActive(void);

//==== Joystick (in_joy.cpp) ===================================================================

#define IN_JOY_AXES        SYS_JOY_AXES
#define IN_JOY_MAX_BUTTONS 28       // the fifth on are AUX5 and up, which end at AUX28

enum { IN_AXIS_NONE, IN_AXIS_FORWARD, IN_AXIS_LOOK, IN_AXIS_SIDE, IN_AXIS_TURN };

void Input_InitJoystick(void);
void Input_ShutdownJoystick(void);
void Input_JoyMove(movecmd_t *cmd);
