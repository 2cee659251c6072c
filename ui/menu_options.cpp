// menu_options.cpp: the settings pages: options (sliders and switches over console variables),
// extra options, key bindings, and the video page, whose drawing and keys the video layer
// installs as hooks. Help and quit are menu_help.cpp; the framework is menu_main.cpp.
#include "ui/menu.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "render/vid.h"
#include "sound/sound.h"
#include "ui/keys.h"

//==== Limits and local types ==================================================================

#define OPTIONS_ROWS        15
#define OPTIONS_ROW_VIDEO   13          // "Video Mode": only with the video hooks
#define OPTIONS_ROW_MOUSE   14          // "Use Mouse": only in a window
#define EXTRA_ROWS          11
#define BIND_ROWS           18
#define SETTINGS_TOP        32          // y of the first row of the options pages
#define SETTINGS_LABEL_X    16
#define SETTINGS_CURSOR_X   200
#define SETTINGS_VALUE_X    220
#define BIND_TOP            48          // y of the first action of the key-binding page
#define BIND_KEYS_X         140
#define BIND_CURSOR_X       130
#define SLIDER_CELLS        10
#define SLIDER_TRAVEL       72          // pixels the handle moves over the whole range
#define BIND_LINE_BYTES     (MAX_COM_TOKEN + 32)

// How a settings row shows its variable and what one step does to it.
typedef enum {
    SETTING_ACTION,                     // ENTER does the row's own action; nothing to change
    SETTING_SLIDER,                     // value + step x d within low..high
    SETTING_SWITCH,                     // 1 when 0, else 0
    SETTING_ALWAYS_RUN,                 // both move speeds 200 or 400
    SETTING_INVERT,                     // the sign of m_pitch
} setting_kind_t;

typedef struct {
    const char    *label;
    setting_kind_t kind;
    const char    *cvar;
    float          step;                // a negative step runs the slider the other way
    float          low, high;
} menu_setting_t;

typedef struct {
    const char *command;
    const char *label;
} bindaction_t;

//==== Tables ==================================================================================

static const menu_setting_t options_rows[OPTIONS_ROWS] = {
    {"    Customize controls", SETTING_ACTION, nullptr, 0, 0, 0},
    {"         Go to console", SETTING_ACTION, nullptr, 0, 0, 0},
    {"     Reset to defaults", SETTING_ACTION, nullptr, 0, 0, 0},
    {"           Screen size", SETTING_SLIDER, "viewsize", 10, 30, 120},
    {"            Brightness", SETTING_SLIDER, "gamma", -0.05f, 0.5f, 1},
    {"           Mouse Speed", SETTING_SLIDER, "sensitivity", 0.5f, 1, 11},
    {"       CD Music Volume", SETTING_SLIDER, "bgmvolume", 1, 0, 1},
    {"          Sound Volume", SETTING_SLIDER, "volume", 0.1f, 0, 1},
    {"            Always Run", SETTING_ALWAYS_RUN, "cl_forwardspeed", 0, 0, 0},
    {"          Invert Mouse", SETTING_INVERT, "m_pitch", 0, 0, 0},
    {"            Lookspring", SETTING_SWITCH, "lookspring", 0, 0, 0},
    {"            Lookstrafe", SETTING_SWITCH, "lookstrafe", 0, 0, 0},
    {"         Video Options", SETTING_ACTION, nullptr, 0, 0, 0},
    {"         Video Mode", SETTING_ACTION, nullptr, 0, 0, 0},
    {"             Use Mouse", SETTING_SWITCH, "_windowed_mouse", 0, 0, 0},
};

static const menu_setting_t extra_rows[EXTRA_ROWS] = {
    {"          Rocket Smoke", SETTING_SWITCH, "gl_rsmoke", 0, 0, 0},
    {"          Chase Camera", SETTING_SWITCH, "chase_active", 0, 0, 0},
    {"       Clear Clip Area", SETTING_SWITCH, "gl_clear", 0, 0, 0},
    {"             Crosshair", SETTING_SWITCH, "crosshair", 0, 0, 0},
    {"           Show Weapon", SETTING_SWITCH, "r_drawviewmodel", 0, 0, 0},
    {"     Smooth Animations", SETTING_SWITCH, "r_interpolate_model_animation", 0, 0, 0},
    {"       Smooth Movement", SETTING_SWITCH, "r_interpolate_model_transform", 0, 0, 0},
    {"              GL Glows", SETTING_SWITCH, "gl_glows", 0, 0, 0},
    {"             Cutscenes", SETTING_SWITCH, "cutscene", 0, 0, 0},
    {"          Water Ripple", SETTING_SLIDER, "r_waterripple", 1, 0, 10},
    {"         Field of View", SETTING_SLIDER, "fov", 10, 10, 170},
};

static const bindaction_t bind_actions[BIND_ROWS] = {
    {"+attack", "attack"},
    {"impulse 10", "change weapon"},
    {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},
    {"+back", "backpedal"},
    {"+left", "turn left"},
    {"+right", "turn right"},
    {"+speed", "run"},
    {"+moveleft", "step left"},
    {"+moveright", "step right"},
    {"+strafe", "sidestep"},
    {"+lookup", "look up"},
    {"+lookdown", "look down"},
    {"centerview", "center view"},
    {"+mlook", "mouse look"},
    {"+klook", "keyboard look"},
    {"+moveup", "swim up"},
    {"+movedown", "swim down"},
};

//==== State ===================================================================================

static int options_cursor;
static int extra_cursor;
static int bind_cursor;
static int bind_grab;                   // the page waits for the key to bind

// The video layer's page; none until its start-up installs them.
static void (*menu_video_draw_hook)(void);
static void (*menu_video_key_hook)(int key);

//==== Static helpers ==========================================================================

// The blinking cursor of the text pages.
static int Menu_BlinkCharacter(void) {
    return 12 + (COM_FloatToInt(host_real_seconds * 4) & 1);
}

static void Menu_DrawCenteredTitle(const char *path) {
    pic_t *pic = Menu_CachePic(path);
    if (pic)
        Menu_DrawPic((MENU_WIDTH - pic->width) / 2, 4, pic);
}

static float Menu_Clamp(float value, float low, float high) {
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// A variable the running program lacks (no owner registered it) shows as 0 and is left
// alone, so the page never creates one or prints about it.
static void Menu_SetVariable(const char *name, float value) {
    if (name && Cvar_Find(name))
        Cvar_SetFloat(name, value);
}

static float Menu_SliderFraction(const menu_setting_t *row) {
    float value = Cvar_Value(row->cvar);
    float range = row->high - row->low;
    if (row->step < 0)
        return (row->high - value) / range;
    return (value - row->low) / range;
}

static void Menu_DrawSetting(const menu_setting_t *row, int y) {
    switch (row->kind) {
    case SETTING_SLIDER:
        Menu_DrawSlider(SETTINGS_VALUE_X, y, Menu_SliderFraction(row));
        return;
    case SETTING_SWITCH:
        Menu_DrawCheckbox(SETTINGS_VALUE_X, y, COM_FloatToInt(Cvar_Value(row->cvar)) != 0);
        return;
    case SETTING_ALWAYS_RUN:
        Menu_DrawCheckbox(SETTINGS_VALUE_X, y, Cvar_Value("cl_forwardspeed") > 200);
        return;
    case SETTING_INVERT:
        Menu_DrawCheckbox(SETTINGS_VALUE_X, y, Cvar_Value("m_pitch") < 0);
        return;
    case SETTING_ACTION:
        return;
    }
}

static void Menu_ChangeSetting(const menu_setting_t *row, int d) {
    S_LocalSound("misc/menu3.wav");
    switch (row->kind) {
    case SETTING_SLIDER: {
        float value = Cvar_Value(row->cvar) + row->step * d;
        Menu_SetVariable(row->cvar, Menu_Clamp(value, row->low, row->high));
        return;
    }
    case SETTING_SWITCH:
        Menu_SetVariable(row->cvar, Cvar_Value(row->cvar) == 0 ? 1 : 0);
        return;
    case SETTING_ALWAYS_RUN: {
        float speed = Cvar_Value("cl_forwardspeed") > 200 ? 200 : 400;
        Menu_SetVariable("cl_forwardspeed", speed);
        Menu_SetVariable("cl_backspeed", speed);
        return;
    }
    case SETTING_INVERT:
        Menu_SetVariable("m_pitch", -Cvar_Value("m_pitch"));
        return;
    case SETTING_ACTION:
        return;
    }
}

static void Menu_DrawSettingRows(const menu_setting_t *rows, int count, int cursor) {
    for (int i = 0; i < count; i++) {
        int y = SETTINGS_TOP + 8 * i;
        Menu_Print(SETTINGS_LABEL_X, y, rows[i].label);
        Menu_DrawSetting(&rows[i], y);
    }
    Menu_DrawCharacter(SETTINGS_CURSOR_X, SETTINGS_TOP + 8 * cursor, Menu_BlinkCharacter());
}

static int Menu_VideoHooksInstalled(void) {
    return menu_video_draw_hook && menu_video_key_hook;
}

// The hidden rows are stepped over in the direction of travel. Both rules run until neither
// applies: one pass could leave the cursor on the other hidden row (up from the first row in
// full screen without the video hooks lands on "Video Mode").
static void Menu_SkipHiddenOptions(int key) {
    for (int pass = 0; pass < 2; pass++) {
        if (options_cursor == OPTIONS_ROW_VIDEO && !Menu_VideoHooksInstalled())
            options_cursor = key == K_UPARROW ? OPTIONS_ROW_VIDEO - 1 : OPTIONS_ROW_MOUSE;
        if (options_cursor == OPTIONS_ROW_MOUSE && vid_modestate != VID_STATE_WINDOWED)
            options_cursor = key == K_UPARROW ? OPTIONS_ROW_VIDEO : 0;
    }
}

static void Menu_OptionsEnter(void) {
    menu_enter_sound = 1;
    switch (options_cursor) {
    case 0:
        Menu_Keys_f();
        return;
    case 1:
        menu_state = MENU_NONE;
        Con_ToggleConsole_f();
        return;
    case 2:
        Cbuf_AddText("exec default.cfg\n");
        return;
    case 12:
        Menu_ExtraOptions_f();
        return;
    case OPTIONS_ROW_VIDEO:
        Menu_Video_f();
        return;
    default:
        Menu_ChangeSetting(&options_rows[options_cursor], 1);
        return;
    }
}

//==== Drawing helpers =========================================================================

void Menu_DrawSlider(int x, int y, float value) {
    value = Menu_Clamp(value, 0, 1);
    Menu_DrawCharacter(x - 8, y, 128);
    for (int i = 0; i < SLIDER_CELLS; i++)
        Menu_DrawCharacter(x + 8 * i, y, 129);
    Menu_DrawCharacter(x + 8 * SLIDER_CELLS, y, 130);
    Menu_DrawCharacter(x + COM_FloatToInt(value * SLIDER_TRAVEL), y, 131);
}

void Menu_DrawCheckbox(int x, int y, int on) {
    Menu_Print(x, y, on ? "on" : "off");
}

//==== Options page ============================================================================

void Menu_Options_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_OPTIONS;
    menu_enter_sound = 1;
    if (options_cursor == OPTIONS_ROW_MOUSE && vid_modestate != VID_STATE_WINDOWED)
        options_cursor = 0;
}

void Menu_Options_Draw(void) {
    Menu_DrawTransPic(16, 4, Menu_CachePic("gfx/vplaque.lmp"));
    Menu_DrawCenteredTitle("gfx/p_option.lmp");
    int rows = OPTIONS_ROW_VIDEO;
    if (Menu_VideoHooksInstalled())
        rows = OPTIONS_ROW_VIDEO + 1;
    Menu_DrawSettingRows(options_rows, rows, options_cursor);
    if (vid_modestate == VID_STATE_WINDOWED) {
        int y = SETTINGS_TOP + 8 * OPTIONS_ROW_MOUSE;
        Menu_Print(SETTINGS_LABEL_X, y, options_rows[OPTIONS_ROW_MOUSE].label);
        Menu_DrawSetting(&options_rows[OPTIONS_ROW_MOUSE], y);
    }
}

void Menu_Options_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Main_f();
        return;
    case K_ENTER:
        Menu_OptionsEnter();
        break;
    case K_UPARROW:
    case K_DOWNARROW:
        Menu_StepCursor(&options_cursor, key == K_UPARROW ? -1 : 1, OPTIONS_ROWS);
        break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        Menu_ChangeSetting(&options_rows[options_cursor], key == K_LEFTARROW ? -1 : 1);
        break;
    default:
        return;
    }
    Menu_SkipHiddenOptions(key);
}

//==== Extra options page ======================================================================

void Menu_ExtraOptions_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_EXTRAOPTIONS;
    menu_enter_sound = 1;
}

void Menu_ExtraOptions_Draw(void) {
    Menu_DrawTransPic(16, 4, Menu_CachePic("gfx/vplaque.lmp"));
    Menu_DrawCenteredTitle("gfx/ttl_cstm.lmp");
    Menu_DrawSettingRows(extra_rows, EXTRA_ROWS, extra_cursor);
}

// ESCAPE goes back to the options page only: the demo loop the main menu stopped stays
// stopped until the main menu itself is left.
void Menu_ExtraOptions_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Options_f();
        return;
    case K_UPARROW:
    case K_DOWNARROW:
        Menu_StepCursor(&extra_cursor, key == K_UPARROW ? -1 : 1, EXTRA_ROWS);
        return;
    case K_ENTER:
        menu_enter_sound = 1;
        Menu_ChangeSetting(&extra_rows[extra_cursor], 1);
        return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        Menu_ChangeSetting(&extra_rows[extra_cursor], key == K_LEFTARROW ? -1 : 1);
        return;
    default:
        return;
    }
}

//==== Key-binding page ========================================================================

// A binding counts when it begins with the command: "+attack" also finds "+attack 2".
static int Menu_BindingMatches(int key, const char *command, int length) {
    const char *binding = key_binding_text[key];
    return binding && COM_StrCompareN(binding, command, length) == 0;
}

void Menu_FindKeysForCommand(const char *command, int keys[2]) {
    keys[0] = keys[1] = -1;
    int length = COM_StrLength(command);
    int found = 0;
    for (int key = 0; key < MAX_KEYS && found < 2; key++) {
        if (Menu_BindingMatches(key, command, length))
            keys[found++] = key;
    }
}

void Menu_UnbindCommand(const char *command) {
    int length = COM_StrLength(command);
    for (int key = 0; key < MAX_KEYS; key++) {
        if (Menu_BindingMatches(key, command, length))
            Key_AssignBinding(key, "");
    }
}

void Menu_Keys_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_KEYS;
    menu_enter_sound = 1;
}

// One-character key names share one buffer, so the first name is copied before the second
// is asked for.
static void Menu_DrawBoundKeys(const char *command, int y) {
    int keys[2];
    Menu_FindKeysForCommand(command, keys);
    if (keys[0] == -1) {
        Menu_Print(BIND_KEYS_X, y, "???");
        return;
    }
    char first[MAX_COM_TOKEN];
    COM_StrCopyN(first, Key_NumberToName(keys[0]), sizeof(first) - 1);
    Menu_Print(BIND_KEYS_X, y, first);
    if (keys[1] == -1)
        return;
    int length = COM_StrLength(first);
    Menu_Print(BIND_KEYS_X + 8 + 8 * length, y, "or");
    Menu_Print(BIND_KEYS_X + 32 + 8 * length, y, Key_NumberToName(keys[1]));
}

void Menu_Keys_Draw(void) {
    Menu_DrawCenteredTitle("gfx/ttl_cstm.lmp");
    if (bind_grab)
        Menu_Print(12, 32, "Press a key or button for this action");
    else
        Menu_Print(18, 32, "Enter to change, backspace to clear");
    for (int i = 0; i < BIND_ROWS; i++) {
        int y = BIND_TOP + 8 * i;
        Menu_Print(16, y, bind_actions[i].label);
        Menu_DrawBoundKeys(bind_actions[i].command, y);
    }
    int y = BIND_TOP + 8 * bind_cursor;
    if (bind_grab)
        Menu_DrawCharacter(BIND_CURSOR_X, y, '=');
    else
        Menu_DrawCharacter(BIND_CURSOR_X, y, Menu_BlinkCharacter());
}

// The line goes in front of the buffer so that it runs before anything already queued.
static void Menu_BindGrabbedKey(int key) {
    S_LocalSound("misc/menu1.wav");
    bind_grab = 0;
    if (key == K_ESCAPE || key == '`')
        return;
    char line[BIND_LINE_BYTES];
    COM_Format("Menu_Keys_Key", line, sizeof(line) - 1, "bind \"%s\" \"%s\"\n",
               Key_NumberToName(key), bind_actions[bind_cursor].command);
    Cbuf_PrependText(line);
}

void Menu_Keys_Key(int key) {
    if (bind_grab) {
        Menu_BindGrabbedKey(key);
        return;
    }
    const char *command = bind_actions[bind_cursor].command;
    switch (key) {
    case K_ESCAPE:
        Menu_Options_f();
        return;
    case K_ENTER: {
        S_LocalSound("misc/menu2.wav");
        int keys[2];
        Menu_FindKeysForCommand(command, keys);
        if (keys[1] != -1)
            Menu_UnbindCommand(command);
        bind_grab = 1;
        return;
    }
    case K_BACKSPACE:
    case K_DEL:
        S_LocalSound("misc/menu2.wav");
        Menu_UnbindCommand(command);
        return;
    case K_UPARROW:
    case K_LEFTARROW:
        Menu_StepCursor(&bind_cursor, -1, BIND_ROWS);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        Menu_StepCursor(&bind_cursor, 1, BIND_ROWS);
        return;
    default:
        return;
    }
}

//==== Video page ==============================================================================

void Menu_InstallVideoHooks(void (*draw)(void), void (*key)(int key)) {
    menu_video_draw_hook = draw;
    menu_video_key_hook = key;
}

void Menu_Video_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_VIDEO;
    menu_enter_sound = 1;
}

void Menu_Video_Draw(void) {
    if (Menu_VideoHooksInstalled())
        menu_video_draw_hook();
}

void Menu_Video_Key(int key) {
    if (Menu_VideoHooksInstalled())
        menu_video_key_hook(key);
}

//==== Tests ===================================================================================

void Menu_ResetSettingsState(void) {
    options_cursor = extra_cursor = bind_cursor = 0;
    bind_grab = 0;
    Menu_InstallVideoHooks(nullptr, nullptr);
}
