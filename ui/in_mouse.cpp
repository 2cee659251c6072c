// in_mouse.cpp: the mouse: its capture as the window code asks, its buttons as key events
// MOUSE1 to MOUSE3, and its motion turning the view and moving the player. The platform
// delivers relative motion while the window holds the mouse.
#include "ui/in_local.h"

#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "ui/keys.h"
#include "ui/ui.h"

//==== State ===================================================================================

typedef struct {
    int initialized;
    int active;
    int wanted;                     // the window code wants it held; kept while not started
    int cursor_shown;               // keeps the platform's show count balanced
    int buttons;                    // bits last reported, bit 0 left
    int accum_x, accum_y;           // motion gathered between frames
    int old_x, old_y;               // the previous raw motion, for m_filter
    int mouse_x, mouse_y;           // the motion used by the last command
    int released_for_keys;          // let go while a menu or the console has the keys
} in_mouse_t;

static in_mouse_t in_mouse = {0, 0, 0, 1};

static cvar_t m_filter = {"m_filter", "0"};

//==== Static helpers ==========================================================================

// Motion that came while the mouse was let go must not turn the view when it is taken.
static void In_DropMotion(void) {
    int dx, dy;
    in_device->ReadMouse(&dx, &dy);
    in_mouse.accum_x = in_mouse.accum_y = 0;
}

static void In_Hold(int hold) {
    in_device->GrabMouse(hold);
    if (hold)
        In_DropMotion();
    in_mouse.active = hold;
}

//==== Entry points ============================================================================

void Input_InitMouse(void) {
    Cvar_RegisterVariable(&m_filter);
    if (COM_CheckParm("-nomouse"))
        return;
    in_mouse.initialized = 1;
    in_mouse.buttons = 0;
    if (in_mouse.wanted)
        Input_ActivateMouse();
}

void Input_ActivateMouse(void) {
    in_mouse.wanted = 1;
    if (!in_mouse.initialized)
        return;
    Sys_ReleaseMouseAtExit();
    in_mouse.released_for_keys = 0;
    In_Hold(1);
}

void Input_DeactivateMouse(void) {
    in_mouse.wanted = 0;
    if (!in_mouse.initialized)
        return;
    in_mouse.released_for_keys = 0;
    In_Hold(0);
}

void Input_ShowCursor(void) {
    if (in_mouse.cursor_shown)
        return;
    in_device->ShowCursor(1);
    in_mouse.cursor_shown = 1;
}

void Input_HideCursor(void) {
    if (!in_mouse.cursor_shown)
        return;
    in_device->ShowCursor(0);
    in_mouse.cursor_shown = 0;
}

// The platform confines a held mouse to the window itself, also when the window moves.
void Input_ClipCursor(void) {}

int Input_MouseActive(void) {
    return in_mouse.active;
}

void Input_MouseButtons(int state) {
    if (!in_mouse.active)
        return;
    for (int i = 0; i < IN_MOUSE_BUTTONS; i++) {
        int bit = 1 << i;
        if ((state ^ in_mouse.buttons) & bit)
            Key_HandleEvent(K_MOUSE1 + i, (state & bit) != 0);
    }
    in_mouse.buttons = state;
}

void Input_AccumulateMouse(void) {
    if (!in_mouse.active)
        return;
    int dx, dy;
    in_device->ReadMouse(&dx, &dy);
    in_mouse.accum_x += dx;
    in_mouse.accum_y += dy;
}

void Input_ClearMouseStates(void) {
    if (!in_mouse.active)
        return;
    in_mouse.accum_x = in_mouse.accum_y = 0;
    in_mouse.buttons = 0;
}

void Input_MouseMove(movecmd_t *cmd) {
    if (!in_mouse.active)
        return;
    int dx, dy;
    in_device->ReadMouse(&dx, &dy);
    int mx = dx + in_mouse.accum_x, my = dy + in_mouse.accum_y;
    in_mouse.accum_x = in_mouse.accum_y = 0;

    if (m_filter.value != 0) {
        in_mouse.mouse_x = COM_FloatToInt((mx + in_mouse.old_x) * 0.5);
        in_mouse.mouse_y = COM_FloatToInt((my + in_mouse.old_y) * 0.5);
    } else {
        in_mouse.mouse_x = mx;
        in_mouse.mouse_y = my;
    }
    in_mouse.old_x = mx;
    in_mouse.old_y = my;
    in_mouse.mouse_x = COM_FloatToInt(in_mouse.mouse_x * (double)sensitivity.value);
    in_mouse.mouse_y = COM_FloatToInt(in_mouse.mouse_y * (double)sensitivity.value);

    int strafe = Input_Held(&btn_strafe);
    int look = Input_Held(&btn_mlook);
    if (strafe || (lookstrafe.value != 0 && look))
        cmd->side_move += m_side.value * in_mouse.mouse_x;
    else
        cl.viewangles[IN_YAW] -= m_yaw.value * in_mouse.mouse_x;
    if (look)
        V_EndPitchDrift();
    if (look && !strafe) {
        cl.viewangles[IN_PITCH] =
            Input_ClampPitch(cl.viewangles[IN_PITCH] + m_pitch.value * in_mouse.mouse_y);
    } else if (strafe && host_noclip_angles) {
        cmd->up_move -= m_forward.value * in_mouse.mouse_y;
    } else {
        cmd->forward_move -= m_forward.value * in_mouse.mouse_y;
    }
}

// Menus and the console take the keys: a held mouse would keep turning the view under them
// and keep the pointer from the desktop. It is held again when the game has the keys back,
// if the window code still wants it held.
void Input_FollowKeyDestination(void) {
    if (!in_mouse.initialized)
        return;
    if (key_dest != KEYDEST_GAME && in_mouse.active) {
        In_Hold(0);
        in_mouse.released_for_keys = 1;
        in_device->ShowCursor(1);
    } else if (key_dest == KEYDEST_GAME && in_mouse.released_for_keys) {
        in_mouse.released_for_keys = 0;
        if (!in_mouse.wanted)
            return;
        In_Hold(1);
        in_device->ShowCursor(in_mouse.cursor_shown);
    }
}

void Input_ShutdownMouse(void) {
    Input_DeactivateMouse();
    Input_ShowCursor();
    in_mouse.initialized = 0;
}
