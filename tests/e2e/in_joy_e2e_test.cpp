// in_joy_e2e_test.cpp: the whole client in this process on the sample game, with one of
// SDL's virtual joysticks or game pads attached before start-up: the engine finds it, a stick
// pushed right turns the player on the level until it is let go, and its first button is the
// JOY1 key.
#include <math.h>

#include <string>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "core/cmd.h"
#include "server/server.h"
#include "tests/e2e/e2e_client.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace {

// The offscreen window never gets the keys from a window system; the activation arrives
// through the same queue a real one's would.
void PushFocus(void) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

float PlayerYaw(void) {
    return svstatic.clients[0].edict->v.angles[1];
}

// The angle from a to b the short way round, in degrees.
float TurnedBy(float a, float b) {
    float d = fmodf(b - a, 360.0f);
    return d > 180 ? d - 360 : d < -180 ? d + 360 : d;
}

// A plain joystick is read axis by axis; a game pad through its standard layout, whose left
// stick is X and whose A button is the first. Either way: one process per case, since the
// host starts once per process.
void PlayWithVirtualDevice(SDL_JoystickType type, int buttons) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string base = E2E_SampleGameScratch();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        GTEST_SKIP() << "no joystick service: " << SDL_GetError();
    int index = SDL_JoystickAttachVirtual(type, 6, buttons, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr) << SDL_GetError();

    ASSERT_TRUE(E2E_StartClient(base, 320, 240, 2000.0));
    std::string startup = Test_TakeConsole();
    EXPECT_NE(startup.find("\njoystick detected\n"), std::string::npos) << startup;

    Cbuf_AddText("joystick 1\nbind JOY1 +attack\nmap kel1m4\n");
    ASSERT_TRUE(E2E_WaitForLevel()) << Test_TakeConsole();
    PushFocus();
    E2E_RunFrames(50);
    ASSERT_EQ(vid_app_active, 1);

    // At rest nothing turns.
    float rest = PlayerYaw();
    E2E_RunFrames(10);
    EXPECT_NEAR(TurnedBy(rest, PlayerYaw()), 0, 0.01f);

    // Full right: -1 x cl_yawspeed (140) degrees a second, for half a second.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 32767), 0) << SDL_GetError();
    float start = cl.viewangles[1];
    E2E_RunFrames(25);
    float turned = TurnedBy(start, cl.viewangles[1]);
    EXPECT_NEAR(turned, -140 * 25 * E2E_FRAME_STEP, 3.0f);
    E2E_RunFrames(5);                   // the server has taken the last moves
    EXPECT_NEAR(TurnedBy(rest, PlayerYaw()), TurnedBy(start, cl.viewangles[1]), 2.0f);

    // Let go: the view stays where it is.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 0), 0);
    E2E_RunFrames(2);
    float stopped = cl.viewangles[1];
    E2E_RunFrames(25);
    EXPECT_NEAR(TurnedBy(stopped, cl.viewangles[1]), 0, 0.01f);

    // The first button is JOY1, bound like any key.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED), 0);
    E2E_RunFrames(3);
    EXPECT_EQ(key_is_down[K_JOY1], 1);
    EXPECT_EQ(btn_attack.state & 1, 1);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 0, SDL_RELEASED), 0);
    E2E_RunFrames(3);
    EXPECT_EQ(key_is_down[K_JOY1], 0);
    EXPECT_EQ(btn_attack.state & 1, 0);

    E2E_StopClient();
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

}  // namespace

TEST(InJoyE2E, AVirtualJoystickTurnsThePlayerAndItsButtonIsAKey) {
    PlayWithVirtualDevice(SDL_JOYSTICK_TYPE_UNKNOWN, 8);
}

TEST(InJoyE2E, AVirtualGamePadTurnsThePlayerAndItsButtonIsAKey) {
    PlayWithVirtualDevice(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 15);
}
