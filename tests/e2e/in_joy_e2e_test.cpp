// in_joy_e2e_test.cpp: the whole client in this process on the sample game, with one of
// SDL's virtual joysticks or game pads attached before start-up: the engine finds it, a stick
// pushed right turns the player on the level until it is let go, and its first button is the
// JOY1 key.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "host/host.h"
#include "progs/progs.h"
#include "server/server.h"
#include "tests/e2e/e2e_engine.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace {

#define JOY_E2E_MEMORY (64 * 1024 * 1024)
#define JOY_E2E_STEP   0.02         // seconds of one frame: below the default frame cap

std::vector<char>         joy_e2e_memory;
std::vector<std::string>  joy_e2e_arg_text;
std::vector<const char *> joy_e2e_args;
double                    joy_e2e_clock = 2000.0;

bool StartClient(const std::string &base) {
    Test_CatchFatal();
    joy_e2e_arg_text = {"", "-basedir", base, "-nolan", "-window", "-width", "320",
                        "-height", "240"};
    joy_e2e_args.clear();
    for (const auto &arg : joy_e2e_arg_text)
        joy_e2e_args.push_back(arg.c_str());
    COM_SetupArgs((int)joy_e2e_args.size(), joy_e2e_args.data());
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    joy_e2e_memory.assign(JOY_E2E_MEMORY, 0);
    sys_test_clock = &joy_e2e_clock;

    hostparms_t parms = {};
    parms.basedir = base.c_str();
    parms.argc = (int)joy_e2e_args.size();
    parms.argv = joy_e2e_args.data();
    parms.membase = joy_e2e_memory.data();
    parms.memsize = JOY_E2E_MEMORY;
    host_initialized = 0;
    try {
        Host_Init(&parms);
    } catch (const sys_fatal_t &fatal) {
        ADD_FAILURE() << "Host_Init: " << fatal.message << "\n" << Test_TakeConsole();
        return false;
    }
    return true;
}

void RunFrames(int count) {
    for (int i = 0; i < count; i++) {
        joy_e2e_clock += JOY_E2E_STEP;
        Host_RunFrame((float)JOY_E2E_STEP);
    }
}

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

    ASSERT_TRUE(StartClient(base));
    std::string startup = Test_TakeConsole();
    EXPECT_NE(startup.find("\njoystick detected\n"), std::string::npos) << startup;

    Cbuf_AddText("joystick 1\nbind JOY1 +attack\nmap kel1m4\n");
    for (int i = 0; i < 500 && clstatic.signon != SIGNON_STAGES; i++)
        RunFrames(1);
    ASSERT_EQ(clstatic.signon, SIGNON_STAGES) << Test_TakeConsole();
    PushFocus();
    RunFrames(50);
    ASSERT_EQ(vid_app_active, 1);

    // At rest nothing turns.
    float rest = PlayerYaw();
    RunFrames(10);
    EXPECT_NEAR(TurnedBy(rest, PlayerYaw()), 0, 0.01f);

    // Full right: -1 x cl_yawspeed (140) degrees a second, for half a second.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 32767), 0) << SDL_GetError();
    float start = cl.viewangles[1];
    RunFrames(25);
    float turned = TurnedBy(start, cl.viewangles[1]);
    EXPECT_NEAR(turned, -140 * 25 * JOY_E2E_STEP, 3.0f);
    RunFrames(5);                   // the server has taken the last moves
    EXPECT_NEAR(TurnedBy(rest, PlayerYaw()), TurnedBy(start, cl.viewangles[1]), 2.0f);

    // Let go: the view stays where it is.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 0), 0);
    RunFrames(2);
    float stopped = cl.viewangles[1];
    RunFrames(25);
    EXPECT_NEAR(TurnedBy(stopped, cl.viewangles[1]), 0, 0.01f);

    // The first button is JOY1, bound like any key.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED), 0);
    RunFrames(3);
    EXPECT_EQ(key_is_down[K_JOY1], 1);
    EXPECT_EQ(btn_attack.state & 1, 1);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 0, SDL_RELEASED), 0);
    RunFrames(3);
    EXPECT_EQ(key_is_down[K_JOY1], 0);
    EXPECT_EQ(btn_attack.state & 1, 0);

    Host_ShutdownEngine();
    sys_test_clock = nullptr;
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
