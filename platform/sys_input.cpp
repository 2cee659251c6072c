// sys_input.cpp: relative mouse motion and the joystick or game pad over SDL2's joystick and
// game controller interfaces. What the motion and buttons mean is the user interface's.
#include "platform/sys_input.h"

#include <stdlib.h>

#include <SDL2/SDL.h>

//==== Limits and local types ==================================================================

// The game pad's standard layout in the order a desktop joystick driver numbers it.
static const SDL_GameControllerButton sys_pad_buttons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,         SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
};
#define SYS_PAD_BUTTONS ((int)(sizeof(sys_pad_buttons) / sizeof(sys_pad_buttons[0])))

//==== State ===================================================================================

static int                 sys_joy_started;
// When sys_pad is set, this is the pad's own joystick, borrowed from it. Otherwise it was opened
// directly and must be closed directly.
static SDL_Joystick       *sys_joystick;
static SDL_GameController *sys_pad;         // set when the device has a standard layout
static int                 sys_release_registered;

//==== Static helpers ==========================================================================

static int Sys_AxisToRange(int sdl_value) {
    // SDL's signed axis moves to the unsigned range: -32768 becomes 0, 0 becomes 32768 and 32767
    // becomes 65535.
    return sdl_value + SYS_JOY_CENTRE;
}

// Hat directions exactly up, right, down or left; diagonals count as none, like the centre.
static int Sys_PovFromHat(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFT:
        return 27000;
    default:
        return SYS_JOY_POV_CENTRED;
    }
}

static void Sys_ReadPad(sys_joy_reading_t *reading) {
    // The right stick's vertical axis comes before its horizontal one, in slots 3 and 4. Slot 2 is
    // filled from the triggers below, and slot 5 keeps the centre value set by Sys_JoystickRead.
    static const SDL_GameControllerAxis sticks[SYS_JOY_AXES] = {
        SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_INVALID,
        SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_INVALID,
    };
    for (int i = 0; i < SYS_JOY_AXES; i++)
        if (sticks[i] != SDL_CONTROLLER_AXIS_INVALID)
            reading->axes[i] = Sys_AxisToRange(SDL_GameControllerGetAxis(sys_pad, sticks[i]));
    // Both triggers share the Z axis, at rest when neither or both are pulled.
    int left = SDL_GameControllerGetAxis(sys_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    int right = SDL_GameControllerGetAxis(sys_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Each trigger reads 0 to 32767, so half the difference stays within range: left fully pulled
    // gives 32768 + 16383 = 49151, right fully pulled gives 16385.
    reading->axes[2] = SYS_JOY_CENTRE + (left - right) / 2;
    for (int i = 0; i < SYS_PAD_BUTTONS; i++)
        if (SDL_GameControllerGetButton(sys_pad, sys_pad_buttons[i]))
            reading->buttons |= 1u << i;
    // The direction buttons are gathered into SDL hat bits so that pads and plain joysticks share
    // one conversion. Up and right together form a diagonal, which reads as centred.
    Uint8 hat = 0;
    if (SDL_GameControllerGetButton(sys_pad, SDL_CONTROLLER_BUTTON_DPAD_UP))
        hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(sys_pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
        hat |= SDL_HAT_RIGHT;
    if (SDL_GameControllerGetButton(sys_pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
        hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(sys_pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
        hat |= SDL_HAT_LEFT;
    reading->pov = Sys_PovFromHat(hat);
}

// Reads a device without a standard layout in its driver's own numbering. Axes and buttons it
// lacks keep the resting values already in the reading, and only the first hat counts.
static void Sys_ReadJoystick(sys_joy_reading_t *reading) {
    int axes = SDL_JoystickNumAxes(sys_joystick);
    for (int i = 0; i < SYS_JOY_AXES && i < axes; i++)
        reading->axes[i] = Sys_AxisToRange(SDL_JoystickGetAxis(sys_joystick, i));
    int buttons = SDL_JoystickNumButtons(sys_joystick);
    // The button limit also keeps the shift below 32, the width of the button mask.
    for (int i = 0; i < buttons && i < SYS_JOY_MAX_BUTTONS; i++)
        if (SDL_JoystickGetButton(sys_joystick, i))
            reading->buttons |= 1u << i;
    if (SDL_JoystickNumHats(sys_joystick) > 0)
        reading->pov = Sys_PovFromHat(SDL_JoystickGetHat(sys_joystick, 0));
}

// Closing a game controller also closes the joystick beneath it, so just one of the two calls may
// run. Both pointers are cleared, which makes a repeated call harmless.
static void Sys_CloseDevice(void) {
    if (sys_pad)
        SDL_GameControllerClose(sys_pad);
    else if (sys_joystick)
        SDL_JoystickClose(sys_joystick);
    sys_pad = nullptr;
    sys_joystick = nullptr;
}

// Runs as an exit handler, when video may already have been shut down; the mouse mode is then left
// alone.
static void Sys_ReleaseMouse(void) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetRelativeMouseMode(SDL_FALSE);
}

//==== Mouse ===================================================================================

void Sys_ReadMouseMotion(int *dx, int *dy) {
    *dx = *dy = 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_GetRelativeMouseState(dx, dy);
}

void Sys_ReleaseMouseAtExit(void) {
    // atexit would run the handler once per registration, so later calls stop here.
    if (sys_release_registered)
        return;
    sys_release_registered = 1;
    atexit(Sys_ReleaseMouse);
}

//==== Joystick ================================================================================

int Sys_JoystickStart(void) {
    // SDL counts subsystem starts. Starting just once per session matches the single quit in
    // Sys_JoystickClose.
    if (sys_joy_started)
        return 1;
    // The window of the offscreen driver or one behind another never has the keys; whether
    // motion counts is decided by the game from its own window state.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        return 0;
    sys_joy_started = 1;
    return 1;
}

int Sys_JoystickCount(void) {
    if (!sys_joy_started)
        return 0;
    // SDL reports a failure as a negative number, which becomes a count of zero.
    int count = SDL_NumJoysticks();
    return count > 0 ? count : 0;
}

int Sys_JoystickOpen(int index, int *buttons, int *has_hat) {
    *buttons = 0;
    *has_hat = 0;
    // The index is checked before anything is closed, so a bad index leaves the device now open in
    // use.
    if (!sys_joy_started || index < 0 || index >= Sys_JoystickCount())
        return 0;
    // From here the old device is gone even if the new one fails to open; Sys_JoystickRead then
    // returns 0.
    Sys_CloseDevice();
    // A recognised pad that fails to open as a controller is still tried as a plain joystick
    // below.
    if (SDL_IsGameController(index)) {
        sys_pad = SDL_GameControllerOpen(index);
        if (sys_pad) {
            sys_joystick = SDL_GameControllerGetJoystick(sys_pad);
            *buttons = SYS_PAD_BUTTONS;
            *has_hat = 1;
            return 1;
        }
    }
    sys_joystick = SDL_JoystickOpen(index);
    if (!sys_joystick)
        return 0;
    // A negative count is an error and becomes 0; a device with 40 buttons reports 32, the number
    // of bits in a reading.
    int count = SDL_JoystickNumButtons(sys_joystick);
    *buttons = count < 0 ? 0 : count > SYS_JOY_MAX_BUTTONS ? SYS_JOY_MAX_BUTTONS : count;
    *has_hat = SDL_JoystickNumHats(sys_joystick) > 0;
    return 1;
}

int Sys_JoystickRead(sys_joy_reading_t *reading) {
    // The reading is set to rest before any early return, so a caller that ignores a result of 0
    // sees no stale button or tilted stick.
    for (int i = 0; i < SYS_JOY_AXES; i++)
        reading->axes[i] = SYS_JOY_CENTRE;
    reading->buttons = 0;
    reading->pov = SYS_JOY_POV_CENTRED;
    if (!sys_joystick)
        return 0;
    // Refreshes the device state directly, so the reading doesn't depend on the event queue having
    // been pumped. It serves game controllers too, since they read through their joystick.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(sys_joystick))
        return 0;
    if (sys_pad)
        Sys_ReadPad(reading);
    else
        Sys_ReadJoystick(reading);
    return 1;
}

void Sys_JoystickClose(void) {
    // The device is closed while its subsystem is still running; the quit after it balances the
    // one start.
    Sys_CloseDevice();
    if (sys_joy_started)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    sys_joy_started = 0;
}
