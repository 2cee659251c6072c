// sys_video_test.cpp: SDL's keys through the set-1 table to key numbers, SDL events as window
// messages, the display's mode list and switch test, gamma and message boxes on the offscreen
// driver.
#include "platform/sys_video.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/sys.h"
#include "render/vid.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace {

// One call to the window procedure, stored with its arguments as they came, so that a test can
// check both the values and the order of the messages.
struct test_message_t {
    int      message;
    uint32_t wparam;
    int32_t  lparam;
};

// Shared by the recorder and the tests. SetUp empties it, and so does each Deliver, so indexes
// such as got[0] count from the event under test and not from the window's creation.
std::vector<test_message_t> test_messages;

// Appends every message in the order of arrival and answers with a fixed 1; it filters nothing,
// which is left to Deliver.
long TestWindowProc(int message, uint32_t wparam, int32_t lparam) {
    test_messages.push_back({message, wparam, lparam});
    return 1;
}

// Registers the recording procedure before a test can open its window, so that the messages of the
// creation are caught too. The tests that need a display skip themselves when none can be opened.
class SysVideo : public ::testing::Test {
protected:
    void SetUp() override {
        Test_CatchFatal();
        // The last argument 0 keeps a driver that the environment already names, so the suite can
        // also run on a real display. That is why the gamma test asks for the current driver's
        // name.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        test_messages.clear();
        Sys_RegisterWindowProc(TestWindowProc);
    }
    void TearDown() override {
        // The procedure stays registered until the video is down; only then is it taken away, so
        // that the next test starts without one.
        Sys_VideoShutdown();
        Sys_RegisterWindowProc(nullptr);
    }
    // Returns false when either the video or the window fails, with the reason kept in why.
    // Callers then skip, since a machine without a usable display says nothing about the event
    // code.
    bool OpenWindow(int width, int height) {
        if (Sys_VideoInit() && Sys_CreateWindow("test", width, height, 0, 0))
            return true;
        why = Sys_VideoError();
        return false;
    }
    // The messages that one pushed event becomes.
    std::vector<test_message_t> Deliver(SDL_Event event) {
        // Whatever earlier steps recorded is dropped before the push. The dispatch handles
        // everything that waits in the queue, so the result can hold messages of other events
        // besides the pushed one.
        test_messages.clear();
        SDL_PushEvent(&event);
        Sys_DispatchVideoEvents();
        std::vector<test_message_t> got;
        // Only size and move messages are left out. A test of those two has to read test_messages
        // itself, as MovingTheWindowTellsItsProcedure does.
        for (const auto &m : test_messages)
            if (m.message != SYS_MSG_SIZE && m.message != SYS_MSG_MOVE)
                got.push_back(m);    // the window system's own events may come in between
        return got;
    }
    // The text of the last failed OpenWindow, printed as the reason for a skip.
    std::string why;
};

// Builds a key event as SDL would report it. SDL must be given the scan code, the modifiers and
// the up or down state separately, as the translation under test may look at each of them.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode scancode, Uint16 mod) {
    SDL_Event event = {};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    // The symbol follows from the scan code through SDL's current layout, so the two agree with
    // each other.
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = mod;
    return event;
}

}  // namespace

//==== Scan codes ==============================================================================

TEST_F(SysVideo, ScanCodesReachTheKeyNumbers) {
    // Each row gives the expected set-1 code, the extended flag that tells two keys with the same
    // code apart, and the key number that comes out at the end. Key number 0 means that the game
    // has no key for it; pc 0 means that set 1 has no code either.
    static const struct {
        const char  *what;
        SDL_Scancode sdl;
        int          pc, extended, key;
    } cases[] = {
        {"escape", SDL_SCANCODE_ESCAPE, 0x01, 0, K_ESCAPE},
        {"a letter", SDL_SCANCODE_A, 0x1E, 0, 'a'},
        {"a digit", SDL_SCANCODE_0, 0x0B, 0, '0'},
        {"backquote opens the console", SDL_SCANCODE_GRAVE, 0x29, 0, '`'},
        {"left control", SDL_SCANCODE_LCTRL, 0x1D, 0, K_CTRL},
        {"right control is extended, same key", SDL_SCANCODE_RCTRL, 0x1D, 1, K_CTRL},
        {"right alt is extended ALT", SDL_SCANCODE_RALT, 0x38, 1, K_ALT},
        {"keypad 8 folds onto the up arrow", SDL_SCANCODE_KP_8, 0x48, 0, K_UPARROW},
        {"the grey up arrow", SDL_SCANCODE_UP, 0x48, 1, K_UPARROW},
        {"keypad 0 is INS", SDL_SCANCODE_KP_0, 0x52, 0, K_INS},
        {"the grey insert", SDL_SCANCODE_INSERT, 0x52, 1, K_INS},
        {"keypad period is DEL", SDL_SCANCODE_KP_PERIOD, 0x53, 0, K_DEL},
        {"the grey page down", SDL_SCANCODE_PAGEDOWN, 0x51, 1, K_PGDN},
        {"keypad enter is extended ENTER", SDL_SCANCODE_KP_ENTER, 0x1C, 1, K_ENTER},
        {"keypad divide is a slash", SDL_SCANCODE_KP_DIVIDE, 0x35, 1, '/'},
        {"keypad multiply", SDL_SCANCODE_KP_MULTIPLY, 0x37, 0, '*'},
        {"keypad 5", SDL_SCANCODE_KP_5, 0x4C, 0, '5'},
        {"pause", SDL_SCANCODE_PAUSE, 0x45, 0, K_PAUSE},
        {"F10 before the gap", SDL_SCANCODE_F10, 0x44, 0, K_F10},
        {"F12 after it", SDL_SCANCODE_F12, 0x58, 0, K_F12},
        {"the extra backslash has no key", SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0, 0},
        {"the system key has none", SDL_SCANCODE_LGUI, 0x5B, 1, 0},
        {"a media key has no set-1 code", SDL_SCANCODE_AUDIONEXT, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value that no row expects, so a call that leaves the flag unwritten fails
        // the check, also for keys without a code.
        int extended = -1;
        EXPECT_EQ(Sys_PcScanCode(c.sdl, &extended), c.pc);
        EXPECT_EQ(extended, c.extended);
        // Packs the two results as a key message carries them: the code from bit 16 up and the
        // flag in bit 24. Right control gives 0x1D0000 | 0x1000000 = 0x11D0000, which must map to
        // K_CTRL. The unsigned casts keep the shift well defined even if extended is still -1.
        int32_t lparam = (int32_t)(((uint32_t)c.pc << 16) | ((uint32_t)extended << 24));
        EXPECT_EQ(VID_MapScanCode(lparam), c.key);
    }
}

//==== Events as window messages ===============================================================

TEST_F(SysVideo, KeyEventsBecomeKeyMessages) {
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    // W has set-1 code 0x11, so its lparam is 0x110000 for the press and the release alike; only
    // the message number differs. Alt changes the message and not the lparam, and the left arrow
    // adds the extended bit to 0x4B.
    static const struct {
        const char  *what;
        Uint32       type;
        SDL_Scancode sdl;
        Uint16       mod;
        int          message;
        int32_t      lparam;
    } cases[] = {
        {"key down", SDL_KEYDOWN, SDL_SCANCODE_W, 0, SYS_MSG_KEYDOWN, 0x11 << 16},
        {"key up", SDL_KEYUP, SDL_SCANCODE_W, 0, SYS_MSG_KEYUP, 0x11 << 16},
        {"with alt held it is a system key", SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT,
         SYS_MSG_SYSKEYDOWN, 0x3E << 16},
        {"an extended key sets bit 24", SDL_KEYDOWN, SDL_SCANCODE_LEFT, 0, SYS_MSG_KEYDOWN,
         (0x4B << 16) | (1 << 24)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto got = Deliver(KeyEvent(c.type, c.sdl, c.mod));
        // Exactly one message per key event. The assertion stops the test here, as reading got[0]
        // from an empty list would be undefined.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].lparam, c.lparam);
    }
}

TEST_F(SysVideo, WheelAndButtonsBecomeMouseMessages) {
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    // One notch counts 120, so y = -2 gives -240. A flipped wheel reports the opposite sign, which
    // is undone before the multiplication: 1 becomes -1 and then -120.
    static const struct {
        const char *what;
        int         y;
        Uint32      direction;
        int         delta;      // in the high word; 0: no message
    } wheels[] = {
        {"a notch up", 1, SDL_MOUSEWHEEL_NORMAL, 120},
        {"two notches down", -2, SDL_MOUSEWHEEL_NORMAL, -240},
        {"a flipped wheel is turned back", 1, SDL_MOUSEWHEEL_FLIPPED, -120},
        {"sideways only gives nothing", 0, SDL_MOUSEWHEEL_NORMAL, 0},
    };
    for (const auto &w : wheels) {
        SCOPED_TRACE(w.what);
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = w.y;
        // The row without vertical movement gets a sideways step instead, so it tests a real
        // horizontal event and not an empty one.
        event.wheel.x = w.y ? 0 : 1;
        event.wheel.direction = w.direction;
        auto got = Deliver(event);
        if (!w.delta) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, SYS_MSG_MOUSEWHEEL);
        // The delta is signed but travels in an unsigned word: -240 is stored as 0xFF10 in the
        // upper half. Without the cast to int16_t it would read as 65296.
        EXPECT_EQ((int16_t)(got[0].wparam >> 16), w.delta);
        // Only the sign picks the key; two notches in one event still map to the one key number.
        EXPECT_EQ(VID_MapWheel(got[0].wparam), w.delta > 0 ? K_MWHEELUP : K_MWHEELDOWN);
    }

    // A sample of buttons and directions, enough to show that both the button and the press or
    // release take part in the choice of the message.
    static const struct { Uint8 button; Uint32 type; int message; } buttons[] = {
        {SDL_BUTTON_LEFT, SDL_MOUSEBUTTONDOWN, SYS_MSG_LBUTTONDOWN},
        {SDL_BUTTON_RIGHT, SDL_MOUSEBUTTONUP, SYS_MSG_RBUTTONUP},
        {SDL_BUTTON_MIDDLE, SDL_MOUSEBUTTONDOWN, SYS_MSG_MBUTTONDOWN},
    };
    for (const auto &b : buttons) {
        SDL_Event event = {};
        event.type = b.type;
        event.button.button = b.button;
        auto got = Deliver(event);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, b.message);
    }
}

TEST_F(SysVideo, WindowEventsBecomeWindowMessages) {
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    // For SYS_MSG_ACTIVATE the low word of wparam says whether the window is active and the high
    // word whether it is minimised. Hence 1 is active, and 1 << 16 is minimised with the active
    // half at 0.
    static const struct {
        const char *what;
        Uint8       window_event;
        int         message;
        uint32_t    wparam;
    } cases[] = {
        {"the keys arrive: active", SDL_WINDOWEVENT_FOCUS_GAINED, SYS_MSG_ACTIVATE, 1},
        {"minimised: inactive and minimised", SDL_WINDOWEVENT_MINIMIZED, SYS_MSG_ACTIVATE,
         1u << 16},
        {"restored with the keys: active again", SDL_WINDOWEVENT_RESTORED, SYS_MSG_ACTIVATE, 1},
        {"the close button asks first", SDL_WINDOWEVENT_CLOSE, SYS_MSG_CLOSE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = c.window_event;
        auto got = Deliver(event);
        // At least one message, not exactly one: further messages may follow, and only the first
        // is checked.
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].wparam, c.wparam);
    }

    SDL_Event lost = {};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    auto got = Deliver(lost);
    // Losing the keys gives two messages in a fixed order: first the window is told that it is
    // inactive, then that the focus is gone.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, SYS_MSG_ACTIVATE);
    EXPECT_EQ(got[0].wparam, 0u);
    EXPECT_EQ(got[1].message, SYS_MSG_KILLFOCUS);
}

TEST_F(SysVideo, AnyEventAllowsTheNextSwapAndQuitIsReported) {
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    // Set by hand to the state in which a swap would be left out. A mouse motion must clear it in
    // the dispatch, while the return value stays 0 because no quit was asked for.
    vid_skip_swap = 1;
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&motion);
    EXPECT_EQ(Sys_DispatchVideoEvents(), 0);
    EXPECT_EQ(vid_skip_swap, 0);

    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // The return value is the only report of a quit that is checked here; the caller of the
    // dispatch has to look at it.
    EXPECT_EQ(Sys_DispatchVideoEvents(), 1);
}

TEST_F(SysVideo, MovingTheWindowTellsItsProcedure) {
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    // Drops what the creation of the window sent, so that the move message is the first in the
    // list. It is expected straight from Sys_MoveWindow, without a dispatch in between.
    test_messages.clear();
    Sys_MoveWindow(10, 300);
    ASSERT_FALSE(test_messages.empty());
    EXPECT_EQ(test_messages[0].message, SYS_MSG_MOVE);
    // The position is packed with y in the high word and x in the low one: 300 * 65536 + 10 =
    // 19660810. Unequal numbers make a swap of the two show up.
    EXPECT_EQ(test_messages[0].lparam, (300 << 16) | 10);
}

TEST_F(SysVideo, KeysAndTheWheelReachTheKeyHandler) {
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    Test_StartEngine({});
    Key_Init();
    // From here the real procedure takes the place of the recorder, so the effects are read from
    // key_is_down and the console instead of test_messages. The engine and the keys are started
    // first because the procedure hands its keys to them.
    Sys_RegisterWindowProc(VID_WindowProc);

    SDL_Event down = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_KP_8, 0);
    SDL_PushEvent(&down);
    Sys_DispatchVideoEvents();
    EXPECT_EQ(key_is_down[K_UPARROW], 1);       // the keypad folds onto the arrows
    SDL_Event up = KeyEvent(SDL_KEYUP, SDL_SCANCODE_UP, 0);
    SDL_PushEvent(&up);
    Sys_DispatchVideoEvents();
    EXPECT_EQ(key_is_down[K_UPARROW], 0);       // and the grey key lets go of the same key

    // A wheel notch is a press and a release of its key: its binding runs once.
    Key_AssignBinding(K_MWHEELDOWN, "echo wheel down");
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    SDL_PushEvent(&wheel);
    Sys_DispatchVideoEvents();
    EXPECT_EQ(key_is_down[K_MWHEELDOWN], 0);
    // Throws away older output before the buffered command runs. The text of the binding waits in
    // the command buffer until Cbuf_ExecutePending, so none of its output is lost here.
    Test_TakeConsole();
    Cbuf_ExecutePending();
    std::string console = Test_TakeConsole();
    // The output must begin with the echoed text, and a second search from position 1 must fail.
    // Together they show that the release half of the notch did not run the binding again.
    EXPECT_EQ(console.find("wheel down"), 0u) << console;
    EXPECT_EQ(console.find("wheel down", 1), std::string::npos) << console;
}

//==== Display modes, gamma and boxes ==========================================================

TEST_F(SysVideo, ModeListStartsWithTheDesktopAndOffersTheUsualSizes) {
    if (!Sys_VideoInit())
        GTEST_SKIP() << Sys_VideoError();
    int desktop_w, desktop_h;
    Sys_DesktopSize(&desktop_w, &desktop_h);
    ASSERT_GT(desktop_w, 0);
    sys_display_mode_t mode;
    // Index 0 is the desktop's own mode. Its depth is kept, as the switch tests below compare
    // against it.
    ASSERT_TRUE(Sys_DisplayMode(0, &mode));
    EXPECT_EQ(mode.width, desktop_w);
    EXPECT_EQ(mode.height, desktop_h);
    int desktop_bpp = mode.bpp;
    EXPECT_GE(desktop_bpp, 15);

    bool has_640 = false;
    // Starts behind the desktop entry and stops at the first index that is refused, so n ends as
    // the length of the list.
    int  n = 1;
    for (; Sys_DisplayMode(n, &mode); n++) {
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.bpp, 0);         // a driver's empty entry is not passed on
        if (mode.width == 640 && mode.height == 480)
            has_640 = true;
    }
    EXPECT_LT(n, 100);
    // 640x480 must be offered exactly when it fits on the desktop. As the loop began at 1, a
    // desktop of that very size must still have it listed a second time.
    EXPECT_EQ(has_640, desktop_w >= 640 && desktop_h >= 480);
    EXPECT_FALSE(Sys_DisplayMode(-1, &mode));

    // A mode passes when it is no larger than the desktop and has the desktop's depth; 320x200
    // passes that way. One pixel too wide, a depth of 8 or an empty size is enough for a refusal.
    EXPECT_TRUE(Sys_TestDisplayMode(desktop_w, desktop_h, desktop_bpp));
    EXPECT_TRUE(Sys_TestDisplayMode(320, 200, desktop_bpp));
    EXPECT_FALSE(Sys_TestDisplayMode(desktop_w + 1, desktop_h, desktop_bpp));
    EXPECT_FALSE(Sys_TestDisplayMode(320, 200, 8));
    EXPECT_FALSE(Sys_TestDisplayMode(0, 0, desktop_bpp));
}

TEST_F(SysVideo, DriverWithoutHardwareGammaGivesNoRamp) {
    uint16_t ramp[3][256];
    EXPECT_EQ(Sys_GetGammaRamp(ramp), 0);     // no window yet
    if (!OpenWindow(64, 48))
        GTEST_SKIP() << why;
    if (std::string(SDL_GetCurrentVideoDriver()) != "offscreen")
        GTEST_SKIP() << "gamma of a real display is not tested";
    // The offscreen driver reads a ramp but cannot set one: that is no hardware gamma.
    EXPECT_EQ(Sys_GetGammaRamp(ramp), 0);
    EXPECT_EQ(Sys_SetGammaRamp(ramp), 0);
}

TEST_F(SysVideo, BoxesWithoutAWindowNeverWait) {
    // With no window open the question is answered with yes at once. A box that waited for a click
    // would hang the whole run.
    EXPECT_EQ(Sys_AskYesNo("Confirm Exit", "Are you sure you want to quit?"), 1);
    // Nothing is returned to check; the test passes by getting back from the call.
    Sys_ShowErrorBox("Vorth Error", "nothing to show it over");
}

TEST_F(SysVideo, FullscreenWindowTakesTheSizeAskedFor) {
    if (!Sys_VideoInit())
        GTEST_SKIP() << Sys_VideoError();
    // The mode is chosen before the window is created, in the order a fullscreen start uses.
    ASSERT_TRUE(Sys_ChangeDisplayMode(320, 240, 24));
    if (!Sys_CreateWindow("test", 320, 240, 1, 1))
        GTEST_SKIP() << Sys_VideoError();
    int w = 0, h = 0;
    // Asks for the size in pixels of the surface that is drawn to, which can differ from the
    // window's size on scaled displays.
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The creation message must be the first that the procedure sees. The test for an empty list
    // avoids reading an element that is not there.
    EXPECT_EQ(test_messages.empty() ? 0 : test_messages[0].message, SYS_MSG_CREATE);
}
