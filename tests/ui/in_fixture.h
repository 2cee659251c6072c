// in_fixture.h: a device of the tests' own under the mouse and joystick code: queued mouse
// motion, a joystick reading the test sets, and a log of captures; and the client variables
// those files read, at values that keep the arithmetic exact.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "tests/support/test_support.h"
#include "ui/in_local.h"
#include "ui/keys.h"
#include "ui/ui.h"

struct in_fake_t {
    int               dx = 0, dy = 0;   // motion handed out at the next read
    int               grabbed = 0;
    int               grab_calls = 0;
    int               joy_service = 1;
    int               joy_count = 1;
    int               joy_buttons = 4;
    int               joy_hat = 0;
    int               joy_read_ok = 1;
    sys_joy_reading_t reading = {};
};
inline in_fake_t in_fake;

inline void InFake_ReadMouse(int *dx, int *dy) {
    *dx = in_fake.dx;
    *dy = in_fake.dy;
    in_fake.dx = in_fake.dy = 0;
}
inline void InFake_Grab(int grab) {
    in_fake.grabbed = grab;
    in_fake.grab_calls++;
}
inline void InFake_ShowCursor(int) {}
inline int  InFake_JoyStart(void) { return in_fake.joy_service; }
inline int  InFake_JoyCount(void) { return in_fake.joy_count; }
inline int  InFake_JoyOpen(int, int *buttons, int *has_hat) {
    *buttons = in_fake.joy_buttons;
    *has_hat = in_fake.joy_hat;
    return 1;
}
inline int InFake_JoyRead(sys_joy_reading_t *reading) {
    *reading = in_fake.reading;
    return in_fake.joy_read_ok;
}
inline void InFake_JoyClose(void) {}

inline const in_device_t in_fake_device = {
    "test", InFake_ReadMouse, InFake_Grab, InFake_ShowCursor, InFake_JoyStart, InFake_JoyCount,
    InFake_JoyOpen, InFake_JoyRead, InFake_JoyClose,
};

inline void InTest_RestJoystick(void) {
    for (int &axis : in_fake.reading.axes)
        axis = SYS_JOY_CENTRE;
    in_fake.reading.buttons = 0;
    in_fake.reading.pov = SYS_JOY_POV_CENTRED;
}

// A bare engine with the client's variables, the key tables and the input code over the
// fake device; the window counts as active and the game has the keys.
inline void InTest_Start(const std::vector<std::string> &args = {},
                         const in_fake_t &fake = in_fake_t{}) {
    Test_StartEngine(args);
    Input_Shutdown();               // what an earlier case left held
    for (cvar_t *var : {&sensitivity, &m_pitch, &m_yaw, &m_forward, &m_side, &lookstrafe,
                        &lookspring, &cl_forwardspeed, &cl_sidespeed, &cl_movespeedkey,
                        &cl_yawspeed, &cl_pitchspeed})
        if (!Cvar_Find(var->name))
            Cvar_RegisterVariable(var);
    Key_Init();
    in_fake = fake;
    InTest_RestJoystick();
    Input_SetDevice(&in_fake_device);
    Input_Init();
    Input_SetDevice(nullptr);
    vid_app_active = 1;
    vid_app_minimized = 0;
    key_dest = KEYDEST_GAME;
    host_noclip_angles = 0;
    for (button_t *b : {&btn_strafe, &btn_mlook, &btn_speed})
        b->state = 0;
    memset(cl.viewangles, 0, sizeof(cl.viewangles));
    Test_TakeConsole();
}
