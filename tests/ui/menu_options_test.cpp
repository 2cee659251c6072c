// menu_options_test.cpp: key sequences through the options, extra-options, key-binding and
// video pages with the variables they set, the commands they queue and the pages they open;
// and each page drawn on real GL from pictures made by the data tools.
#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "render/screen.h"
#include "render/vid.h"
#include "tests/render/draw_fixture.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

//==== Fixture =================================================================================

// The variables the pages change, as their owners register them ("cutscene" stays
// unregistered: the game extras that own it may be absent).
cvar_t test_vars[] = {
    {"viewsize", "100"}, {"gamma", "1"}, {"sensitivity", "3"}, {"bgmvolume", "1"},
    {"volume", "0.7"}, {"cl_forwardspeed", "200"}, {"cl_backspeed", "200"},
    {"m_pitch", "0.022"}, {"lookspring", "0"}, {"lookstrafe", "0"},
    {"_windowed_mouse", "1"}, {"gl_rsmoke", "1"}, {"chase_active", "0"}, {"gl_clear", "0"},
    {"crosshair", "0"}, {"r_drawviewmodel", "1"}, {"r_interpolate_model_animation", "1"},
    {"r_interpolate_model_transform", "1"}, {"gl_glows", "1"}, {"r_waterripple", "0"},
    {"fov", "90"},
};

int video_keys_seen;                    // keys the stand-in video page received
int video_draws;

void TestVideoDraw(void) { video_draws++; }
void TestVideoKey(int key) { video_keys_seen++; }

// A fresh engine with the keys, the test's variables, the settings pages at their first rows,
// the game having the keys and nothing queued.
void StartMenus(int modestate = VID_STATE_WINDOWED, bool hooks = true) {
    // The engine must be up before keys and variables are registered. The reset puts the page
    // cursors on their first rows, which the tests count their arrow presses from; the hooks are
    // installed after it.
    Test_StartEngine();
    Key_Init();
    for (auto &var : test_vars)
        Cvar_RegisterVariable(&var);
    Menu_ResetSettingsState();
    if (hooks)
        Menu_InstallVideoHooks(TestVideoDraw, TestVideoKey);
    vid_modestate = modestate;
    video_keys_seen = video_draws = 0;
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
    menu_enter_sound = 0;
    // Dropping queued commands and console text comes last, so that what the start itself produced
    // is not taken for the work of the page under test.
    SZ_Reset(&cmd_buffer);
    Test_TakeConsole();
}

// The text is copied by its length and the buffer then emptied, so each call returns just what was
// queued since the one before. A second call straight after gives an empty string.
std::string TakeQueued(void) {
    std::string text((const char *)cmd_buffer.data, (size_t)cmd_buffer.cursize);
    SZ_Reset(&cmd_buffer);
    return text;
}

// Calls the page's key function directly, past the key handler and the menu's dispatch. The keys
// therefore keep going to this page even after one of them has opened another.
void Press(void (*page)(int), std::initializer_list<int> keys) {
    for (int key : keys)
        page(key);
}

void PressTimes(void (*page)(int), int key, int times) {
    for (int i = 0; i < times; i++)
        page(key);
}

// The options row under the cursor, told by what ENTER does there (the page's effects are
// put back afterwards, so the caller may go on).
int OptionsCursorRow(void) {
    // Both switches are read before ENTER, since a change in them is the only sign of rows 11 and
    // 14. Rows 3 to 10 are not recognised and give -1.
    float mouse = Cvar_Value("_windowed_mouse");
    float strafe = Cvar_Value("lookstrafe");
    // The checks below run from the page change outwards: a new menu state names the row at once,
    // and the command buffer is looked at, and emptied, only if the state is neither the key page
    // nor none.
    Menu_Options_Key(K_ENTER);
    int row = -1;
    if (menu_state == MENU_KEYS)
        row = 0;
    else if (menu_state == MENU_NONE)
        row = 1;
    else if (TakeQueued() == "exec default.cfg\n")
        row = 2;
    else if (menu_state == MENU_EXTRAOPTIONS)
        row = 12;
    else if (menu_state == MENU_VIDEO)
        row = 13;
    else if (Cvar_Value("_windowed_mouse") != mouse)
        row = 14;
    else if (Cvar_Value("lookstrafe") != strafe)
        row = 11;
    // Written back whichever row was found; for a row that did not touch them this stores the
    // value they already have.
    Cvar_SetFloat("_windowed_mouse", mouse);
    Cvar_SetFloat("lookstrafe", strafe);
    // ENTER may have left the page, so it is opened again. Opening keeps the cursor where it is as
    // long as that row is shown, so a second call finds the same row.
    Menu_Options_f();
    return row;
}

//==== Options page ============================================================================

TEST(MenuOptions, OpeningSetsTheMenuStateAndTheEnterSound) {
    StartMenus();
    static const struct {
        const char *what;
        void (*open)(void);
        menustate_t state;
    } openers[] = {
        {"options", Menu_Options_f, MENU_OPTIONS},
        {"key bindings", Menu_Keys_f, MENU_KEYS},
        {"video modes", Menu_Video_f, MENU_VIDEO},
        {"extra options", Menu_ExtraOptions_f, MENU_EXTRAOPTIONS},
    };
    for (const auto &o : openers) {
        SCOPED_TRACE(o.what);
        // Set back before each opener; otherwise the values left by the previous one would satisfy
        // the checks and an opener that sets nothing would pass.
        key_dest = KEYDEST_GAME;
        menu_enter_sound = 0;
        o.open();
        EXPECT_EQ(key_dest, KEYDEST_MENU);
        EXPECT_EQ(menu_state, o.state);
        EXPECT_EQ(menu_enter_sound, 1);
    }
}

// Each slider moves by a fixed step and is held within its range, also when the step would jump
// past the end. Volume from 0.15 goes to 0.05 and then to 0, not -0.05; CD volume has a step so
// large that any press lands on 0 or 1. Brightness runs the other way from its variable:
// RIGHTARROW lowers gamma by 0.05, so 0.6 passes 0.55 and stops at 0.5.
TEST(MenuOptions, SlidersStepAndStopAtTheirEnds) {
    static const struct {
        const char *what;
        int         row;
        const char *cvar;
        float       start;
        int         key;
        int         times;
        float       expected;
    } cases[] = {
        {"screen size up by 10", 3, "viewsize", 100, K_RIGHTARROW, 1, 110},
        {"screen size stops at 120", 3, "viewsize", 110, K_RIGHTARROW, 3, 120},
        {"screen size stops at 30", 3, "viewsize", 50, K_LEFTARROW, 4, 30},
        {"ENTER is one step up", 3, "viewsize", 60, K_ENTER, 1, 70},
        {"brightness lowers gamma", 4, "gamma", 1, K_RIGHTARROW, 2, 0.9f},
        {"brightness stops at 0.5", 4, "gamma", 0.6f, K_RIGHTARROW, 5, 0.5f},
        {"brightness stops at 1", 4, "gamma", 0.9f, K_LEFTARROW, 5, 1},
        {"mouse speed by halves", 5, "sensitivity", 3, K_RIGHTARROW, 1, 3.5f},
        {"mouse speed stops at 11", 5, "sensitivity", 10, K_RIGHTARROW, 4, 11},
        {"mouse speed stops at 1", 5, "sensitivity", 2, K_LEFTARROW, 4, 1},
        {"CD volume goes to 1", 6, "bgmvolume", 0.3f, K_RIGHTARROW, 1, 1},
        {"CD volume goes to 0", 6, "bgmvolume", 0.3f, K_LEFTARROW, 1, 0},
        {"sound volume by tenths", 7, "volume", 0.5f, K_LEFTARROW, 2, 0.3f},
        {"sound volume stops at 1", 7, "volume", 0.95f, K_RIGHTARROW, 2, 1},
        {"sound volume stops at 0", 7, "volume", 0.15f, K_LEFTARROW, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        Menu_Options_f();
        // Set after the page is opened, which shows that a step starts from the variable's present
        // value and not from one read at opening.
        Cvar_SetFloat(c.cvar, c.start);
        PressTimes(Menu_Options_Key, K_DOWNARROW, c.row);
        PressTimes(Menu_Options_Key, c.key, c.times);
        // Steps of 0.05 and 0.1 have no exact binary form, so repeated steps are compared with a
        // small tolerance.
        EXPECT_NEAR(Cvar_Value(c.cvar), c.expected, 1e-4f);
        EXPECT_EQ(menu_state, MENU_OPTIONS);
        EXPECT_EQ(TakeQueued(), "");
    }
}

// ENTER and both arrows do the same on a switch. Always run counts as on when the forward speed is
// above 200, so 250 goes to 200 and 200 goes to 400, with the back speed set to match. Invert
// mouse changes the sign of m_pitch and keeps its size. Lookspring at 0.5 counts as on and goes to
// 0.
TEST(MenuOptions, SwitchesFlipTheirVariables) {
    static const struct {
        const char *what;
        int         row;
        int         key;
        const char *cvar;
        float       start;
        const char *other;              // a second variable the row sets, or null
        float       expected, other_expected;
    } cases[] = {
        {"always run from 250 walks", 8, K_ENTER, "cl_forwardspeed", 250, "cl_backspeed",
         200, 200},
        {"always run from 200 runs", 8, K_LEFTARROW, "cl_forwardspeed", 200, "cl_backspeed",
         400, 400},
        {"invert mouse", 9, K_RIGHTARROW, "m_pitch", 0.022f, nullptr, -0.022f, 0},
        {"invert mouse back", 9, K_LEFTARROW, "m_pitch", -0.022f, nullptr, 0.022f, 0},
        {"lookspring on", 10, K_ENTER, "lookspring", 0, nullptr, 1, 0},
        {"lookspring off from any other value", 10, K_LEFTARROW, "lookspring", 0.5f, nullptr,
         0, 0},
        {"lookstrafe on", 11, K_RIGHTARROW, "lookstrafe", 0, nullptr, 1, 0},
        {"use mouse off in a window", 14, K_ENTER, "_windowed_mouse", 1, nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        Menu_Options_f();
        Cvar_SetFloat(c.cvar, c.start);
        PressTimes(Menu_Options_Key, K_DOWNARROW, c.row);
        Menu_Options_Key(c.key);
        EXPECT_NEAR(Cvar_Value(c.cvar), c.expected, 1e-6f);
        // With no second variable named, other_expected has no meaning and is not looked at.
        if (c.other)
            EXPECT_EQ(Cvar_Value(c.other), c.other_expected);
    }
}

TEST(MenuOptions, EnterOnTheActionRowsOpensPagesQueuesOrLeaves) {
    // Reset to defaults keeps the page open and only queues its command, so the variables change
    // when the buffer is run, not at the key press. Going to the console is the one row here that
    // takes the keys away from the menu.
    static const struct {
        const char *what;
        int         row;
        menustate_t state;
        int         dest;
        const char *queued;
    } cases[] = {
        {"customize controls", 0, MENU_KEYS, KEYDEST_MENU, ""},
        {"go to console", 1, MENU_NONE, KEYDEST_CONSOLE, ""},
        {"reset to defaults", 2, MENU_OPTIONS, KEYDEST_MENU, "exec default.cfg\n"},
        {"video options", 12, MENU_EXTRAOPTIONS, KEYDEST_MENU, ""},
        {"video mode", 13, MENU_VIDEO, KEYDEST_MENU, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        Menu_Options_f();
        PressTimes(Menu_Options_Key, K_DOWNARROW, c.row);
        Menu_Options_Key(K_ENTER);
        EXPECT_EQ(menu_state, c.state);
        EXPECT_EQ(key_dest, c.dest);
        EXPECT_EQ(TakeQueued(), c.queued);
        EXPECT_EQ(menu_enter_sound, 1);
    }
    StartMenus();
    Menu_Options_f();
    Menu_Options_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    // Arrows on a row with nothing to change change nothing.
    StartMenus();
    Menu_Options_f();
    // The cursor is on row 0, where ENTER would open the key page; the arrows and a letter must
    // not do the same.
    Press(Menu_Options_Key, {K_LEFTARROW, K_RIGHTARROW, 'x'});
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    EXPECT_EQ(TakeQueued(), "");
}

TEST(MenuOptions, TheCursorSkipsTheRowsThatAreNotShown) {
    // Row 13 is shown only with the video hooks installed and row 14 only in a window, so the
    // cursor may have to pass one row or both. With neither shown, UPARROW from row 0 would meet
    // 14, then 13, and must end on 12; DOWNARROW from 12 must go on to 0.
    static const struct {
        const char      *what;
        int              modestate;
        bool             hooks;
        std::vector<int> keys;
        int              row;
    } cases[] = {
        {"a window has 15 rows: up from the first is use mouse", VID_STATE_WINDOWED, true,
         {K_UPARROW}, 14},
        {"a window wraps down from use mouse", VID_STATE_WINDOWED, true,
         {K_UPARROW, K_DOWNARROW}, 0},
        {"full screen: up from the first is video mode", VID_STATE_FULLSCREEN, true,
         {K_UPARROW}, 13},
        {"full screen: down from video mode wraps", VID_STATE_FULLSCREEN, true,
         {K_UPARROW, K_DOWNARROW}, 0},
        {"no video hooks in a window: down from video options is use mouse",
         VID_STATE_WINDOWED, false, std::vector<int>(13, K_DOWNARROW), 14},
        {"no video hooks in a window: up from use mouse is video options",
         VID_STATE_WINDOWED, false, {K_UPARROW, K_UPARROW}, 12},
        // Neither hidden row may keep the cursor, whichever rule runs first.
        {"no video hooks in full screen: up from the first is video options",
         VID_STATE_FULLSCREEN, false, {K_UPARROW}, 12},
        {"no video hooks in full screen: down from video options wraps",
         VID_STATE_FULLSCREEN, false, std::vector<int>(13, K_DOWNARROW), 0},
        {"before the first mode counts as full screen", VID_STATE_UNSET, true,
         {K_UPARROW}, 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus(c.modestate, c.hooks);
        Menu_Options_f();
        for (int key : c.keys)
            Menu_Options_Key(key);
        // The cursor row is not readable from here, so it is found by pressing ENTER and seeing
        // what happens.
        EXPECT_EQ(OptionsCursorRow(), c.row);
    }
}

// The page remembers its cursor between openings, and a change to full screen in the meantime can
// hide the remembered row. The opener must then move it to row 0, or ENTER would flip a switch
// that is not on the screen.
TEST(MenuOptions, ReopeningInFullScreenTakesTheCursorOffUseMouse) {
    StartMenus(VID_STATE_WINDOWED);
    Menu_Options_f();
    Menu_Options_Key(K_UPARROW);
    ASSERT_EQ(OptionsCursorRow(), 14);
    vid_modestate = VID_STATE_FULLSCREEN;
    Menu_Options_f();
    EXPECT_EQ(OptionsCursorRow(), 0);
}

//==== Extra options page ======================================================================

TEST(MenuExtraOptions, EachRowChangesItsVariable) {
    // Row 8 is absent from the table because its variable is not registered in these tests. Water
    // ripple moves by 1 within 0..10, so 8 goes 9, 10 and stays; field of view moves by 10 within
    // 10..170, so 25 goes to 15 and then to 10 instead of 5. A row of -1 means one UPARROW from
    // the first row, which lands on field of view, row 10.
    static const struct {
        const char *what;
        int         row;
        int         key;
        int         times;
        const char *cvar;
        float       start, expected;
    } cases[] = {
        {"rocket smoke off", 0, K_ENTER, 1, "gl_rsmoke", 1, 0},
        {"chase camera on with either arrow", 1, K_LEFTARROW, 1, "chase_active", 0, 1},
        {"clear clip area", 2, K_RIGHTARROW, 1, "gl_clear", 0, 1},
        {"crosshair twice is back", 3, K_RIGHTARROW, 2, "crosshair", 0, 0},
        {"a switch at 2 goes to 0", 3, K_ENTER, 1, "crosshair", 2, 0},
        {"show weapon", 4, K_ENTER, 1, "r_drawviewmodel", 1, 0},
        {"smooth animations", 5, K_ENTER, 1, "r_interpolate_model_animation", 1, 0},
        {"smooth movement", 6, K_ENTER, 1, "r_interpolate_model_transform", 0, 1},
        {"glows", 7, K_ENTER, 1, "gl_glows", 1, 0},
        {"water ripple by one", 9, K_RIGHTARROW, 3, "r_waterripple", 0, 3},
        {"water ripple stops at 10", 9, K_ENTER, 4, "r_waterripple", 8, 10},
        {"water ripple stops at 0", 9, K_LEFTARROW, 2, "r_waterripple", 1, 0},
        {"field of view by ten", 10, K_LEFTARROW, 2, "fov", 90, 70},
        {"field of view stops at 170", 10, K_RIGHTARROW, 3, "fov", 150, 170},
        {"field of view stops at 10", 10, K_LEFTARROW, 3, "fov", 25, 10},
        {"up from the first row is the last", -1, K_RIGHTARROW, 1, "fov", 90, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        Menu_ExtraOptions_f();
        Cvar_SetFloat(c.cvar, c.start);
        if (c.row < 0)
            Menu_ExtraOptions_Key(K_UPARROW);
        else
            PressTimes(Menu_ExtraOptions_Key, K_DOWNARROW, c.row);
        PressTimes(Menu_ExtraOptions_Key, c.key, c.times);
        EXPECT_NEAR(Cvar_Value(c.cvar), c.expected, 1e-6f);
        EXPECT_EQ(menu_state, MENU_EXTRAOPTIONS);
    }
}

TEST(MenuExtraOptions, AnUnregisteredVariableIsLeftAloneAndEscapeGoesBack) {
    StartMenus();
    Menu_ExtraOptions_f();
    // Eight steps down is the cutscenes row, whose variable does not exist here. Changing it must
    // neither create the variable nor print a message about an unknown one.
    PressTimes(Menu_ExtraOptions_Key, K_DOWNARROW, 8);
    Press(Menu_ExtraOptions_Key, {K_ENTER, K_LEFTARROW});
    EXPECT_EQ(Cvar_Find("cutscene"), nullptr);
    EXPECT_EQ(Test_TakeConsole(), "");
    // Opening the page has already set the flag; cleared here, the 1 below belongs to ESCAPE
    // returning to the options page.
    menu_enter_sound = 0;
    Menu_ExtraOptions_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    EXPECT_EQ(menu_enter_sound, 1);
}

//==== Key-binding page ========================================================================

TEST(MenuKeys, FindKeysTakesTheFirstTwoWhoseBindingBeginsWithTheCommand) {
    static const struct {
        const char      *what;
        std::vector<int> bound;         // keys bound to the binding, in this order
        const char      *binding;
        int              first, second;
    } cases[] = {
        {"none", {}, "+attack", -1, -1},
        {"one", {'k'}, "+attack", 'k', -1},
        {"two in key order", {K_MOUSE1, K_CTRL}, "+attack", K_CTRL, K_MOUSE1},
        {"three give the first two", {'z', 'a', K_ENTER}, "+attack", K_ENTER, 'a'},
        {"a longer binding counts", {'q'}, "+attack; wait", 'q', -1},
        {"a shorter binding does not", {'q'}, "+att", -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        for (int key : c.bound)
            Key_AssignBinding(key, c.binding);
        Key_AssignBinding('j', "+jump");
        // Starts with a value that is none of the expected ones, so a place the function fails to
        // write is noticed.
        int keys[2] = {7, 7};
        Menu_FindKeysForCommand("+attack", keys);
        EXPECT_EQ(keys[0], c.first);
        EXPECT_EQ(keys[1], c.second);
        // Unbinding must reach the third key too, although the search reports two: were one left,
        // the next search would put it in the first place. The binding of 'j' shows that other
        // commands are untouched.
        Menu_UnbindCommand("+attack");
        Menu_FindKeysForCommand("+attack", keys);
        EXPECT_EQ(keys[0], -1);
        EXPECT_STREQ(key_binding_text['j'], "+jump");
    }
}

// Runs what the page queued, as the next frame would.
void RunQueued(void) {
    // The page queues a bind line and does not bind the key itself, so the bindings can be checked
    // only after this.
    Cbuf_ExecutePending();
}

// An action shows two keys at most, so a third replaces both. The queued text for that case is the
// bind line alone, and clearing with BACKSPACE or DEL queues nothing: old bindings are removed by
// the page directly, new ones go through the buffer.
TEST(MenuKeys, KeySequencesBindAndClearActions) {
    static const struct {
        // The wrapping case relies on 18 rows: up from 0 to 17, left to 16, down to 17, right to
        // 0, then two more to row 2, so the key ends up on "+jump" like in the other cases.
        const char      *what;
        std::vector<int> existing;      // keys bound to "+jump" (row 2) before
        std::vector<int> keys;          // pressed on the page, starting at row 0
        const char      *queued;        // what the page put in the buffer
        std::vector<int> jump_keys;     // keys bound to "+jump" after running it
        bool             grabbing;      // the page still waits for a key
    } cases[] = {
        {"enter then a key binds it", {}, {K_DOWNARROW, K_DOWNARROW, K_ENTER, 'g'},
         "bind \"g\" \"+jump\"\n", {'g'}, false},
        {"a second key joins the first", {'j'}, {K_RIGHTARROW, K_RIGHTARROW, K_ENTER, 'g'},
         "bind \"g\" \"+jump\"\n", {'g', 'j'}, false},
        {"a third key replaces both", {'j', K_SPACE},
         {K_DOWNARROW, K_DOWNARROW, K_ENTER, 'g'}, "bind \"g\" \"+jump\"\n", {'g'}, false},
        {"a named key", {}, {K_DOWNARROW, K_DOWNARROW, K_ENTER, K_MOUSE2},
         "bind \"MOUSE2\" \"+jump\"\n", {K_MOUSE2}, false},
        {"backquote binds nothing", {'j'}, {K_DOWNARROW, K_DOWNARROW, K_ENTER, '`'}, "",
         {'j'}, false},
        {"escape binds nothing and stays", {'j'}, {K_DOWNARROW, K_DOWNARROW, K_ENTER, K_ESCAPE},
         "", {'j'}, false},
        {"waiting for the key", {'j'}, {K_DOWNARROW, K_DOWNARROW, K_ENTER}, "", {'j'}, true},
        {"backspace clears", {'j', K_SPACE}, {K_DOWNARROW, K_DOWNARROW, K_BACKSPACE}, "", {},
         false},
        {"del clears", {'j'}, {K_DOWNARROW, K_DOWNARROW, K_DEL}, "", {}, false},
        {"up and left wrap to the last row and back", {'j'},
         {K_UPARROW, K_LEFTARROW, K_DOWNARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW,
          K_ENTER, 'g'}, "bind \"g\" \"+jump\"\n", {'g', 'j'}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        for (int key : c.existing)
            Key_AssignBinding(key, "+jump");
        Menu_Keys_f();
        for (int key : c.keys)
            Menu_Keys_Key(key);
        EXPECT_EQ(menu_state, MENU_KEYS);
        EXPECT_EQ(TakeQueued(), c.queued);
        // Taking the text for the check above emptied the buffer, so the same line is put back
        // before it is run.
        Cbuf_AddText(c.queued);
        RunQueued();
        int keys[2];
        Menu_FindKeysForCommand("+jump", keys);
        std::vector<int> found;
        for (int key : keys)
            if (key != -1)
                found.push_back(key);
        std::vector<int> expected = c.jump_keys;
        // The search returns keys in number order, while the table lists them as is convenient to
        // read, so the expected keys are sorted first.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        // A page still waiting binds the next key; otherwise that key does nothing.
        Menu_Keys_Key('h');
        EXPECT_EQ(TakeQueued(), c.grabbing ? "bind \"h\" \"+jump\"\n" : "");
        EXPECT_EQ(menu_state, MENU_KEYS);
    }
}

// The two lines differ in the quotes around g, which tells them apart in the buffer. The page's
// line goes in front, so a command that was already waiting still runs after it.
TEST(MenuKeys, TheBindLineRunsBeforeWhatIsQueued) {
    StartMenus();
    Cbuf_AddText("bind g \"+attack\"\n");
    Menu_Keys_f();
    Press(Menu_Keys_Key, {K_ENTER, 'g'});
    EXPECT_EQ(TakeQueued(), "bind \"g\" \"+attack\"\nbind g \"+attack\"\n");
}

TEST(MenuKeys, KeysWithoutAUsableNameBindNothingElse) {
    // The bind line names the key between double quotes. A key without a name cannot be written
    // there, and a double quote would end the quoted part early and shift the arguments.
    static const struct {
        const char *what;
        int         key;
    } cases[] = {
        {"a key with no name", 5},
        {"the double quote that SHIFT makes of the apostrophe", '"'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMenus();
        Key_AssignBinding('k', "+attack");
        Menu_Keys_f();
        Press(Menu_Keys_Key, {K_ENTER, c.key});
        // The test does not say what is queued for such a key; it runs whatever is there and
        // judges by the bindings that result.
        RunQueued();
        int keys[2];
        Menu_FindKeysForCommand("+attack", keys);
        EXPECT_EQ(keys[0], 'k');
        EXPECT_EQ(keys[1], -1);
        // An unbound key may have no text or an empty one, and both are accepted. Looking at the
        // whole table also catches a binding that went to a wrong key.
        for (int key = 0; key < MAX_KEYS; key++)
            if (key != 'k')
                EXPECT_TRUE(!key_binding_text[key] || !key_binding_text[key][0]) << key;
        // Messages from the run are thrown away unchecked, so they do not reach the next case.
        Test_TakeConsole();
    }
}

// Through the key handler: F1 to F12 run their own bindings while a menu has the keys, so the
// page keeps waiting for a key it can bind.
TEST(MenuKeys, FunctionKeysRunTheirBindingsWhileThePageWaits) {
    StartMenus();
    Key_AssignBinding(K_F5, "echo f5");
    Menu_Keys_f();
    // ENTER on row 0 starts the wait for "+attack". F5 then queues its echo without ending the
    // wait, and g queues the bind line in front of it, which is why the echo comes second in the
    // text below. The casts give the list one element type.
    for (int key : {(int)K_ENTER, (int)K_F5, (int)'g'}) {
        Key_HandleEvent(key, 1);
        Key_HandleEvent(key, 0);
    }
    EXPECT_EQ(TakeQueued(), "bind \"g\" \"+attack\"\necho f5\n");
    EXPECT_EQ(menu_state, MENU_KEYS);
}

TEST(MenuKeys, EscapeReturnsToTheOptions) {
    StartMenus();
    Menu_Keys_f();
    Menu_Keys_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
}

//==== Video page ==============================================================================

TEST(MenuVideo, ThePageGoesThroughTheVideoHooksWhenInstalled) {
    // Without hooks the page has nothing to draw and no one to pass keys to, so even ESCAPE leaves
    // it open; leaving is the business of the installed key function.
    StartMenus(VID_STATE_WINDOWED, false);
    Menu_Video_f();
    Menu_Video_Draw();
    Menu_Video_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_VIDEO);
    // The hooks take effect while the page is already open. The counts of 1 show that the earlier
    // drawing and key were not kept and delivered late.
    Menu_InstallVideoHooks(TestVideoDraw, TestVideoKey);
    Menu_Video_Draw();
    Menu_Video_Key('a');
    EXPECT_EQ(video_draws, 1);
    EXPECT_EQ(video_keys_seen, 1);
}


//==== Pages on GL =============================================================================

#define GL_WIDTH  400                   // the menu space sits 40 pixels in
#define GL_HEIGHT 300
// Half of what the width has beyond the 320 of the menu space, (400 - 320) / 2. It must change
// together with GL_WIDTH, or the expected pictures are built in the wrong place.
#define GL_SHIFT  40

struct menu_gl_pic_t {
    const char *path;
    int         width, height;
    // One byte for each pixel of width * height, used twice: to make the file the engine loads and
    // to build the expected screen, so the two cannot differ.
    bytes_t     pixels;
};

// The pages' pictures: patterns that tell their places apart, the plaque with holes; sides
// of powers of two reach the screen texel for texel.
std::vector<menu_gl_pic_t> MenuGL_Pictures(void) {
    return {
        {"gfx/vplaque.lmp", 32, 128, DrawTest_Pattern(32, 128, 3, true)},
        {"gfx/p_option.lmp", 128, 16, DrawTest_Pattern(128, 16, 4, false)},
        {"gfx/ttl_cstm.lmp", 64, 16, DrawTest_Pattern(64, 16, 5, false)},
    };
}

// The screen as the menu space shows it: x is the menu's.
struct menu_screen_t : draw_screen_t {
    menu_screen_t() : draw_screen_t(GL_WIDTH, GL_HEIGHT, {0, 0, 0}) {}
    // Spaces are left out in both halves of the character set: 32 and 160 both give 32 under the
    // mask.
    void MenuChar(int x, int y, int c) {
        if ((c & 127) != ' ')
            Char(x + GL_SHIFT, y, c);
    }
    // Adds 128 to reach the other half of the set, the one the menu's labels use, so 'A' goes from
    // 65 to 193. The cast to an unsigned byte keeps characters above 127 from becoming negative
    // before the sum.
    void Print(int x, int y, const std::string &text, int set = 128) {
        for (size_t i = 0; i < text.size(); i++)
            MenuChar(x + 8 * (int)i, y, ((uint8_t)text[i] + set) & 255);
    }
    void MenuPicture(int x, int y, const menu_gl_pic_t &pic) {
        Picture(x + GL_SHIFT, y, pic.width, pic.height, pic.pixels);
    }
    // Ends at x - 8 and x + 80 around ten middle pieces, with the handle laid over them last. Its
    // travel is 72, nine characters of 8, so at 1 it covers the tenth piece and not the right end.
    // The value is not limited here; callers pass 0 to 1.
    void Slider(int x, int y, float value) {
        MenuChar(x - 8, y, 128);
        for (int i = 0; i < 10; i++)
            MenuChar(x + 8 * i, y, 129);
        MenuChar(x + 80, y, 130);
        MenuChar(x + (int)(value * 72), y, 131);
    }
};

class MenuGL : public ::testing::Test {
protected:
    std::vector<menu_gl_pic_t> pics = MenuGL_Pictures();
    bool                       opened = false;

    // An ordinary method and not SetUp, because the tests choose whether there are pictures. The
    // skip inside therefore returns only from here, and each test must look at opened and leave by
    // itself before it draws.
    void Start(bool with_pictures = true) {
        draw_test_data_t data;
        if (with_pictures)
            for (const auto &p : pics)
                data.files.push_back({p.path, DrawTest_Lmp(p.width, p.height, p.pixels)});
        std::string why;
        // The pictures are handed over with the start of the engine, so the list has to be
        // complete by this line.
        if (!DrawTest_Start(GL_WIDTH, GL_HEIGHT, data, &why))
            GTEST_SKIP() << why;
        opened = true;
        Key_Init();
        for (auto &var : test_vars)
            Cvar_RegisterVariable(&var);
        Menu_Init();
        Menu_ResetSettingsState();
        Menu_InstallVideoHooks(TestVideoDraw, TestVideoKey);
        vid_modestate = VID_STATE_WINDOWED;
        host_real_seconds = 0;          // the blinking cursor shows character 12
        Test_TakeConsole();
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
    }
    // Returns a reference into pics, good for as long as the fixture lives. An unknown path
    // throws, which fails the test at once instead of comparing with a wrong picture.
    const menu_gl_pic_t &Pic(const char *path) {
        for (const auto &p : pics)
            if (!strcmp(p.path, path))
                return p;
        throw std::runtime_error(path);
    }
};

TEST_F(MenuGL, OptionsPageShowsEveryRowWithItsValue) {
    Start();
    if (!opened)
        return;
    // The slider shows the place within the range, not the value: 75 lies halfway in 30..120,
    // gamma 0.75 halfway in 1..0.5, and 11 is the top of 1..11.
    Cvar_SetFloat("viewsize", 75);              // slider at a half
    Cvar_SetFloat("gamma", 0.75f);              // a half
    Cvar_SetFloat("sensitivity", 11);           // full
    Cvar_SetFloat("bgmvolume", 0);
    Cvar_SetFloat("volume", 0.25f);
    Cvar_SetFloat("cl_forwardspeed", 250);      // always run shows on
    Cvar_SetFloat("m_pitch", -0.022f);
    Cvar_SetFloat("lookspring", 1);
    Menu_Options_f();
    // Four steps down puts the cursor on brightness, so it is expected at y = 32 + 8 * 4 = 64.
    PressTimes(Menu_Options_Key, K_DOWNARROW, 4);
    Menu_Options_Draw();

    // The expected screen is built from the same pictures and characters with plain arithmetic,
    // independent of the menu's drawing code, and then compared with what GL produced.
    menu_screen_t expected;
    expected.MenuPicture(16, 4, Pic("gfx/vplaque.lmp"));
    expected.MenuPicture((320 - 128) / 2, 4, Pic("gfx/p_option.lmp"));
    static const char *const labels[] = {
        "    Customize controls", "         Go to console", "     Reset to defaults",
        "           Screen size", "            Brightness", "           Mouse Speed",
        "       CD Music Volume", "          Sound Volume", "            Always Run",
        "          Invert Mouse", "            Lookspring", "            Lookstrafe",
        "         Video Options", "         Video Mode", "             Use Mouse"};
    static const float sliders[] = {0.5f, 0.5f, 1, 0, 0.25f};
    // The values of rows 8 to 11: forward speed 250 is above 200, m_pitch is negative, lookspring
    // is 1, and lookstrafe keeps its registered 0.
    static const char *const checks[] = {"on", "on", "on", "off"};
    for (int row = 0; row < 15; row++) {
        int y = 32 + 8 * row;
        expected.Print(16, y, labels[row]);
        if (row >= 3 && row <= 7)
            expected.Slider(220, y, sliders[row - 3]);
        if (row >= 8 && row <= 11)
            expected.Print(220, y, checks[row - 8]);
        if (row == 14)
            expected.Print(220, y, "on");
    }
    expected.MenuChar(200, 32 + 8 * 4, 12);
    EXPECT_EQ(DrawTest_Compare(expected, "menu_options"), 0);

    // In full screen without the video hooks the last two rows are not drawn.
    glClear(GL_COLOR_BUFFER_BIT);
    // Full screen hides row 14 and removing the hooks hides row 13. The clear before this matters,
    // since those two rows would otherwise remain from the first drawing and spoil the comparison.
    vid_modestate = VID_STATE_FULLSCREEN;
    Menu_InstallVideoHooks(nullptr, nullptr);
    host_real_seconds = 0.25;                   // the cursor's other character
    Menu_Options_Draw();
    menu_screen_t full;
    full.MenuPicture(16, 4, Pic("gfx/vplaque.lmp"));
    full.MenuPicture((320 - 128) / 2, 4, Pic("gfx/p_option.lmp"));
    for (int row = 0; row < 13; row++) {
        int y = 32 + 8 * row;
        full.Print(16, y, labels[row]);
        if (row >= 3 && row <= 7)
            full.Slider(220, y, sliders[row - 3]);
        if (row >= 8 && row <= 11)
            full.Print(220, y, checks[row - 8]);
    }
    full.MenuChar(200, 32 + 8 * 4, 13);
    EXPECT_EQ(DrawTest_Compare(full, "menu_options_fullscreen"), 0);
}

TEST_F(MenuGL, SlidersClampTheirHandle) {
    Start();
    if (!opened)
        return;
    // Values are first held within 0..1, then multiplied by 72 and cut to a whole number: -3 gives
    // 0, 0.99 gives 71.28 and so 71, and 7 gives 72.
    static const struct {
        float value;
        int   handle;                   // x of the handle, from the slider's x
    } cases[] = {{-3, 0}, {0.5f, 36}, {0.99f, 71}, {7, 72}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        glClear(GL_COLOR_BUFFER_BIT);
        Menu_DrawSlider(100, 100, c.value);
        // Built piece by piece with the handle from the table, because the Slider helper does not
        // limit its value and would put -3 far to the left.
        menu_screen_t expected;
        expected.MenuChar(92, 100, 128);
        for (int i = 0; i < 10; i++)
            expected.MenuChar(100 + 8 * i, 100, 129);
        expected.MenuChar(180, 100, 130);
        expected.MenuChar(100 + c.handle, 100, 131);
        EXPECT_EQ(DrawTest_Compare(expected, "menu_slider"), 0);
    }
}

TEST_F(MenuGL, ExtraOptionsPageShowsSwitchesAndSliders) {
    Start();
    if (!opened)
        return;
    // A switch shows the integer part of its variable, so 2.5 is on and 0.5 is off.
    Cvar_SetFloat("crosshair", 2.5f);           // integer part 2: on
    Cvar_SetFloat("gl_glows", 0.5f);            // integer part 0: off
    Cvar_SetFloat("r_waterripple", 5);
    Cvar_SetFloat("fov", 170);
    Menu_ExtraOptions_f();
    // Two steps up from the first row wrap to row 10 and then to row 9, so the cursor is expected
    // beside water ripple.
    PressTimes(Menu_ExtraOptions_Key, K_UPARROW, 2);
    Menu_ExtraOptions_Draw();

    menu_screen_t expected;
    expected.MenuPicture(16, 4, Pic("gfx/vplaque.lmp"));
    expected.MenuPicture((320 - 64) / 2, 4, Pic("gfx/ttl_cstm.lmp"));
    static const char *const labels[] = {
        "          Rocket Smoke", "          Chase Camera", "       Clear Clip Area",
        "             Crosshair", "           Show Weapon", "     Smooth Animations",
        "       Smooth Movement", "              GL Glows", "             Cutscenes",
        "          Water Ripple", "         Field of View"};
    // One value for each of the nine switch rows. The last is "off" because the cutscene variable
    // is not registered, which the page shows like a zero.
    static const char *const values[] = {"on", "off", "off", "on", "on", "on", "on", "off",
                                         "off"};
    for (int row = 0; row < 11; row++) {
        int y = 32 + 8 * row;
        expected.Print(16, y, labels[row]);
        if (row < 9)
            expected.Print(220, y, values[row]);
    }
    // Ripple 5 is half of 0..10, and field of view 170 is the top of 10..170.
    expected.Slider(220, 32 + 8 * 9, 0.5f);
    expected.Slider(220, 32 + 8 * 10, 1);
    expected.MenuChar(200, 32 + 8 * 9, 12);
    EXPECT_EQ(DrawTest_Compare(expected, "menu_extra_options"), 0);
}

TEST_F(MenuGL, KeysPageShowsBoundKeysAndTheGrabPrompt) {
    Start();
    if (!opened)
        return;
    Key_AssignBinding(K_CTRL, "+attack");
    Key_AssignBinding(K_MOUSE1, "+attack");
    Key_AssignBinding('w', "+forward");
    Key_AssignBinding(K_SPACE, "+jump");
    Menu_Keys_f();
    PressTimes(Menu_Keys_Key, K_DOWNARROW, 3);
    Menu_Keys_Draw();

    static const char *const labels[] = {
        "attack", "change weapon", "jump / swim up", "walk forward", "backpedal",
        "turn left", "turn right", "run", "step left", "step right", "sidestep", "look up",
        "look down", "center view", "mouse look", "keyboard look", "swim up", "swim down"};
    // The prompt and the cursor character are all that changes while the page waits for a key, so
    // one function builds both expected screens.
    auto page = [&](bool grab) {
        menu_screen_t screen;
        screen.MenuPicture((320 - 64) / 2, 4, Pic("gfx/ttl_cstm.lmp"));
        if (grab)
            screen.Print(12, 32, "Press a key or button for this action");
        else
            screen.Print(18, 32, "Enter to change, backspace to clear");
        for (int row = 0; row < 18; row++) {
            int y = 48 + 8 * row;
            screen.Print(16, y, labels[row]);
            if (row == 0) {
                // The second name is placed after the width of the first: "CTRL" is 4 characters,
                // 32 pixels, so "or" starts at 148 + 32 = 180 and "MOUSE1" at 172 + 32 = 204.
                screen.Print(140, y, "CTRL");
                screen.Print(148 + 32, y, "or");
                screen.Print(172 + 32, y, "MOUSE1");
            } else if (row == 2) {
                screen.Print(140, y, "SPACE");
            } else if (row == 3) {
                screen.Print(140, y, "w");
            } else {
                screen.Print(140, y, "???");
            }
        }
        screen.MenuChar(130, 48 + 8 * 3, grab ? '=' : 12);
        return screen;
    };
    EXPECT_EQ(DrawTest_Compare(page(false), "menu_keys"), 0);

    glClear(GL_COLOR_BUFFER_BIT);
    // ENTER only starts the wait. Nothing has been bound or cleared yet, so the key names must be
    // the same in the second picture.
    Menu_Keys_Key(K_ENTER);
    Menu_Keys_Draw();
    EXPECT_EQ(DrawTest_Compare(page(true), "menu_keys_grab"), 0);
}

TEST_F(MenuGL, MissingPicturesLeaveTheTextAlone) {
    Start(false);
    if (!opened)
        return;
    // Draws three pages with no picture files loaded, to show that a missing picture does not stop
    // a page; the keys page is then drawn again on a cleared screen for the check below.
    Menu_Options_f();
    Menu_Options_Draw();
    Menu_ExtraOptions_Draw();
    Menu_Keys_Draw();
    menu_screen_t expected;
    expected.Print(18, 32, "Enter to change, backspace to clear");
    glClear(GL_COLOR_BUFFER_BIT);
    Menu_Keys_Draw();
    // The title would fill y from 4 to 19 and the prompt starts at 32, so the 28 rows examined
    // hold the title's whole place and none of the text.
    std::vector<uint8_t> got = GLTest_ReadPixels(GL_WIDTH, GL_HEIGHT);
    GLTest_WritePng(GLTest_PictureDir() + "/menu_keys_no_pictures.png", got, GL_WIDTH,
                    GL_HEIGHT);
    // The title's place stays black.
    for (int y = 0; y < 28; y++)
        for (int x = 0; x < GL_WIDTH; x++)
            ASSERT_EQ(got[((size_t)y * GL_WIDTH + x) * 3], 0) << x << "," << y;
}

}  // namespace
