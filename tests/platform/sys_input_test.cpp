// sys_input_test.cpp: the joystick service over SDL's virtual devices: axes into 0..65535,
// the hat into hundredths of a degree, buttons capped at the reading's 32 bits, a game pad's
// standard layout, and an unplugged device failing its read.
#include <string>

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/sys_input.h"

namespace {

// Drives the joystick service with devices that exist only inside SDL. Each case attaches a
// virtual device that is open twice, once by the test to set axes, hats and buttons, and once by
// the service, whose reading is then compared. A case is skipped when SDL offers no such device.
// The service must be started before a device is attached, and closing it also stops it.
struct virtual_t {
    int           index = -1;
    SDL_Joystick *stick = nullptr;
};

// Attaches a virtual device and opens it through the service; false when SDL has none.
bool Attach(SDL_JoystickType type, int axes, int buttons, int hats, virtual_t *v,
            int *open_buttons, int *open_hat) {
    // The start comes first because SDL can attach a virtual device only once its joystick
    // subsystem is running.
    if (!Sys_JoystickStart())
        return false;
    v->index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
    if (v->index < 0)
        return false;
    v->stick = SDL_JoystickOpen(v->index);
    return Sys_JoystickOpen(v->index, open_buttons, open_hat) == 1;
}

// Undoes Attach in reverse: the service lets go first, then the test's own handle, and the device
// goes last.
void Detach(virtual_t *v) {
    Sys_JoystickClose();
    SDL_JoystickClose(v->stick);
    SDL_JoystickDetachVirtual(v->index);
}

}  // namespace

TEST(SysInput, AJoystickReadsItsAxesHatAndButtons) {
    virtual_t v;
    int       buttons = 0, hat = 0;
    if (!Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 8, 40, 1, &v, &buttons, &hat))
        GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
    EXPECT_EQ(buttons, SYS_JOY_MAX_BUTTONS) << "40 buttons are capped";
    EXPECT_EQ(hat, 1);

    sys_joy_reading_t r;
    ASSERT_EQ(Sys_JoystickRead(&r), 1);
    for (int axis : r.axes)
        EXPECT_EQ(axis, SYS_JOY_CENTRE);
    EXPECT_EQ(r.pov, SYS_JOY_POV_CENTRED);

    // A reading is the SDL value plus 32768: 32767 gives 65535, -32768 gives 0 and 100 gives
    // 32868.
    static const struct { int axis, sdl, reading; } axes[] = {
        {0, 32767, 65535}, {1, -32768, 0}, {5, 100, 32868}, {6, 32767, SYS_JOY_CENTRE},
    };
    for (const auto &a : axes)
        SDL_JoystickSetVirtualAxis(v.stick, a.axis, (Sint16)a.sdl);
    // SDL applies virtual values only at its next joystick update. The test makes none itself, so
    // the read has to bring it about.
    ASSERT_EQ(Sys_JoystickRead(&r), 1);
    // Axes numbered SYS_JOY_AXES or higher are moved on the device but have no entry in the
    // reading, so they must not be used as an index.
    for (const auto &a : axes)
        if (a.axis < SYS_JOY_AXES)
            EXPECT_EQ(r.axes[a.axis], a.reading) << a.axis;

    // Angles run clockwise from up, so right is 90 degrees, or 9000. A diagonal gives 0xFFFF, the
    // same as a centred hat.
    static const struct { Uint8 hat; int pov; } hats[] = {
        {SDL_HAT_UP, 0},        {SDL_HAT_RIGHT, 9000},    {SDL_HAT_DOWN, 18000},
        {SDL_HAT_LEFT, 27000},  {SDL_HAT_RIGHTUP, 0xFFFF}, {SDL_HAT_CENTERED, 0xFFFF},
    };
    for (const auto &h : hats) {
        SDL_JoystickSetVirtualHat(v.stick, 0, h.hat);
        ASSERT_EQ(Sys_JoystickRead(&r), 1);
        EXPECT_EQ(r.pov, h.pov) << (int)h.hat;
    }

    for (int b : {0, 4, 31, 35})
        SDL_JoystickSetVirtualButton(v.stick, b, SDL_PRESSED);
    ASSERT_EQ(Sys_JoystickRead(&r), 1);
    // The whole mask is compared, so button 35 would also be caught if it wrapped round to bit 3.
    EXPECT_EQ(r.buttons, (1u << 0) | (1u << 4) | (1u << 31)) << "button 35 has no bit";
    Detach(&v);
    EXPECT_EQ(Sys_JoystickRead(&r), 0) << "nothing open";
}

TEST(SysInput, AGamePadReadsThroughItsStandardLayout) {
    virtual_t v;
    int       buttons = 0, hat = 0;
    if (!Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, &v, &buttons, &hat))
        GTEST_SKIP() << "no virtual game pad: " << SDL_GetError();
    if (!SDL_IsGameController(v.index)) {
        // The device is already attached and open here, so it is taken down before the skip.
        Detach(&v);
        GTEST_SKIP() << "SDL gives the virtual pad no layout";
    }
    // The pad has 15 buttons; the four of its cross become the hat, which leaves 11.
    EXPECT_EQ(buttons, 11);
    EXPECT_EQ(hat, 1) << "the pad's cross is the hat";
    // The virtual pad's layout: a0 left x, a3 right y, b0 A, b10 right shoulder, b14 right.
    SDL_JoystickSetVirtualAxis(v.stick, 0, 32767);
    SDL_JoystickSetVirtualAxis(v.stick, 3, -32768);
    SDL_JoystickSetVirtualButton(v.stick, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(v.stick, 10, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(v.stick, 14, SDL_PRESSED);
    sys_joy_reading_t r;
    ASSERT_EQ(Sys_JoystickRead(&r), 1);
    EXPECT_EQ(r.axes[0], 65535) << "left stick across is X";
    EXPECT_EQ(r.axes[3], 0) << "right stick up and down is R";
    EXPECT_EQ(r.axes[2], SYS_JOY_CENTRE) << "both triggers alike leave Z at rest";
    EXPECT_EQ(r.buttons, (1u << 0) | (1u << 5)) << "A first, the right shoulder sixth";
    EXPECT_EQ(r.pov, 9000);
    Detach(&v);
}

TEST(SysInput, AnUnpluggedDeviceFailsItsRead) {
    virtual_t v;
    int       buttons = 0, hat = 0;
    if (!Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, &v, &buttons, &hat))
        GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
    // The device vanishes while the service still holds it open, so Detach, which closes the
    // service first, cannot be used here.
    SDL_JoystickClose(v.stick);
    SDL_JoystickDetachVirtual(v.index);
    sys_joy_reading_t r;
    EXPECT_EQ(Sys_JoystickRead(&r), 0);
    EXPECT_EQ(r.axes[0], SYS_JOY_CENTRE) << "a failed read rests";
    Sys_JoystickClose();
    EXPECT_EQ(Sys_JoystickOpen(0, &buttons, &hat), 0) << "stopped: nothing opens";
}
