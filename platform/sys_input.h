// sys_input.h: the mouse's relative motion and one joystick or game pad, over SDL2. The
// mouse and joystick code of the user interface is the one user; capture and the cursor are
// the window's (sys_video.h).
#pragma once

#include <stdint.h>

//==== Limits and types ========================================================================

#define SYS_JOY_AXES        6       // X, Y, Z, R, U, V
#define SYS_JOY_MAX_BUTTONS 32      // bits of sys_joy_reading_t.buttons
#define SYS_JOY_CENTRE      32768
#define SYS_JOY_POV_CENTRED 0xFFFF

// One reading, in the ranges the mouse and joystick code works in.
typedef struct {
    int      axes[SYS_JOY_AXES];    // 0 to 65535, SYS_JOY_CENTRE at rest; absent axes rest
    uint32_t buttons;               // bit i: button i held
    int      pov;                   // the hat: 0 up, 9000 right, 18000 down, 27000 left, in
                                    // hundredths of a degree; SYS_JOY_POV_CENTRED otherwise
} sys_joy_reading_t;

//==== Mouse ===================================================================================

// The motion the mouse made since the last call while the window holds it (relative mode);
// 0, 0 without video or when nothing moved.
void Sys_ReadMouseMotion(int *dx, int *dy);
// Lets go of the mouse however the program ends: called once, at the first capture.
void Sys_ReleaseMouseAtExit(void);

//==== Joystick ================================================================================

// Starts the joystick service: 1, or 0 when the platform has none.
int  Sys_JoystickStart(void);
int  Sys_JoystickCount(void);       // devices attached now; 0 before the start
// Opens device index as the one joystick (a game pad through its standard layout): 1 with
// its button count (at most SYS_JOY_MAX_BUTTONS) and whether it has a hat, or 0.
int  Sys_JoystickOpen(int index, int *buttons, int *has_hat);
// The open device's state now: 1, or 0 when none is open or it was unplugged.
int  Sys_JoystickRead(sys_joy_reading_t *reading);
void Sys_JoystickClose(void);       // also stops the service
