// key_main.cpp: every key event: the down states, the auto-repeat filter, bindings turned into
// command text, and who gets the other keys; the key names and the binding commands.
// Text keys are edited by key_line.cpp; the menus' keys are the menus'.
#include "ui/keys.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/mem.h"
#include "core/sys.h"
#include "render/screen.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define KEY_FIRST_DEVICE 200        // mouse, joystick and wheel keys: unbound ones get a hint
#define KEY_COMMAND_BYTES (MAX_COM_TOKEN + 16)  // a binding, its key number and the line end

typedef struct {
    const char *name;
    int         keynum;
} keyname_row_t;

// The names of the keys that are no single printable character, and SEMICOLON, which a bare
// ";" would cut off the command it stands in. The first row of a number names it.
static const keyname_row_t key_names[] = {
    {"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE}, {"SPACE", K_SPACE},
    {"BACKSPACE", K_BACKSPACE}, {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW},
    {"LEFTARROW", K_LEFTARROW}, {"RIGHTARROW", K_RIGHTARROW}, {"ALT", K_ALT}, {"CTRL", K_CTRL},
    {"SHIFT", K_SHIFT}, {"F1", K_F1}, {"F2", K_F2},
    {"F3", K_F3}, {"F4", K_F4}, {"F5", K_F5}, {"F6", K_F6}, {"F7", K_F7}, {"F8", K_F8},
    {"F9", K_F9}, {"F10", K_F10}, {"F11", K_F11}, {"F12", K_F12}, {"INS", K_INS},
    {"DEL", K_DEL}, {"PGDN", K_PGDN}, {"PGUP", K_PGUP}, {"HOME", K_HOME}, {"END", K_END},
    {"MOUSE1", K_MOUSE1}, {"MOUSE2", K_MOUSE2}, {"MOUSE3", K_MOUSE3}, {"JOY1", K_JOY1},
    {"JOY2", K_JOY2}, {"JOY3", K_JOY3}, {"JOY4", K_JOY4}, {"AUX1", K_AUX1},
    {"AUX2", K_AUX1 + 1}, {"AUX3", K_AUX1 + 2}, {"AUX4", K_AUX1 + 3}, {"AUX5", K_AUX1 + 4},
    {"AUX6", K_AUX1 + 5}, {"AUX7", K_AUX1 + 6}, {"AUX8", K_AUX1 + 7}, {"AUX9", K_AUX1 + 8},
    {"AUX10", K_AUX1 + 9}, {"AUX11", K_AUX1 + 10}, {"AUX12", K_AUX1 + 11},
    {"AUX13", K_AUX1 + 12}, {"AUX14", K_AUX1 + 13}, {"AUX15", K_AUX1 + 14},
    {"AUX16", K_AUX1 + 15}, {"AUX17", K_AUX1 + 16}, {"AUX18", K_AUX1 + 17},
    {"AUX19", K_AUX1 + 18}, {"AUX20", K_AUX1 + 19}, {"AUX21", K_AUX1 + 20},
    {"AUX22", K_AUX1 + 21}, {"AUX23", K_AUX1 + 22}, {"AUX24", K_AUX1 + 23},
    {"AUX25", K_AUX1 + 24}, {"AUX26", K_AUX1 + 25}, {"AUX27", K_AUX1 + 26},
    {"AUX28", K_AUX1 + 27}, {"AUX29", K_AUX1 + 28}, {"AUX30", K_AUX1 + 29},
    {"AUX31", K_AUX1 + 30}, {"AUX32", K_AUX1 + 31}, {"CAPSLOCK", K_CAPSLOCK},
    {"PAUSE", K_PAUSE}, {"MWHEELUP", K_MWHEELUP}, {"MWHEELDOWN", K_MWHEELDOWN},
    {"SEMICOLON", ';'},
    {nullptr, 0},
};

// What SHIFT makes of the keys that are not letters.
static const char key_shift_pairs[][2] = {
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
    {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {',', '<'}, {'.', '>'},
    {'/', '?'}, {';', ':'}, {'\'', '"'}, {'[', '{'}, {']', '}'}, {'`', '~'}, {'\\', '|'},
};

// The keys that go on repeating while held: the rest act once per press.
static const int key_repeating[] = {
    K_BACKSPACE, K_PAUSE, K_PGUP, K_PGDN, K_HOME, K_END,
    K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW,
};

// Beyond 32 to 127: the keys that edit the console line even when they are bound.
static const int key_console_extra[] = {
    K_ENTER, K_TAB, K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, K_PGUP, K_PGDN,
    K_HOME, K_END, K_SHIFT, K_MWHEELUP, K_MWHEELDOWN,
};

//==== State ===================================================================================

int   key_dest;
int   chat_to_team;
int   key_is_down[MAX_KEYS];
int   key_repeat_count[MAX_KEYS];
char *key_binding_text[MAX_KEYS];

static int  key_shifted[MAX_KEYS];
static bool key_for_console[MAX_KEYS];
static bool key_for_menu[MAX_KEYS];
static bool key_repeats[MAX_KEYS];
static int  shift_held;
static char key_char_name[2];       // Key_NumberToName's one-character names

static void Key_RegisterCommands(void);

//==== Static helpers ==========================================================================

static bool Key_InRange(int key) {
    return key >= 0 && key < MAX_KEYS;
}

static void Key_FillTables(void) {
    for (int key = 0; key < MAX_KEYS; key++) {
        key_shifted[key] = key;
        key_for_console[key] = key >= 32 && key <= 127 && key != '`' && key != '~';
        key_for_menu[key] = key >= K_F1 && key <= K_F12;
        key_repeats[key] = false;
    }
    for (int key = 'a'; key <= 'z'; key++)
        key_shifted[key] = key - 'a' + 'A';
    for (const auto &pair : key_shift_pairs)
        key_shifted[(byte)pair[0]] = (byte)pair[1];
    for (int key : key_console_extra)
        key_for_console[key] = true;
    for (int key : key_repeating)
        key_repeats[key] = true;
    key_for_menu[K_ESCAPE] = true;
}

static bool Key_IsButton(const char *binding) {
    return binding && binding[0] == '+';
}

// One whole line, so a full command buffer drops all of it rather than the line end alone.
static void Key_AppendCommand(const char *format, const char *text, int key) {
    char line[KEY_COMMAND_BYTES];
    COM_Format("Key_HandleEvent", line, sizeof(line) - 1, format, text, key);
    Cbuf_AddText(line);
}

// A button command gets the key's number, so two keys holding one button are told apart.
static void Key_RunBinding(int key) {
    const char *binding = key_binding_text[key];
    if (!binding)
        return;
    Key_AppendCommand(Key_IsButton(binding) ? "%s %i\n" : "%s\n", binding, key);
}

// Up events always release: whoever has the keys now, a held button must not stick.
static void Key_ReleaseBinding(int key) {
    if (Key_IsButton(key_binding_text[key]))
        Key_AppendCommand("-%s %i\n", key_binding_text[key] + 1, key);
    int shifted = key_shifted[key];
    if (shifted != key && Key_IsButton(key_binding_text[shifted]))
        Key_AppendCommand("-%s %i\n", key_binding_text[shifted] + 1, key);
}

static bool Key_RunsBinding(int key) {
    switch (key_dest) {
    case KEYDEST_MENU:
        return key_for_menu[key];
    case KEYDEST_CONSOLE:
        return !key_for_console[key];
    case KEYDEST_GAME:
        return !scr_con_forced || !key_for_console[key];
    default:
        return false;
    }
}

static void Key_Escape(void) {
    switch (key_dest) {
    case KEYDEST_MESSAGE:
        Key_EditChatLine(K_ESCAPE);
        return;
    case KEYDEST_MENU:
        Menu_Keydown(K_ESCAPE);
        return;
    case KEYDEST_GAME:
    case KEYDEST_CONSOLE:
        Menu_Toggle_f();
        return;
    default:
        Sys_Error("Bad key_dest");
    }
}

static void Key_SendText(int key) {
    if (shift_held)
        key = key_shifted[key];
    switch (key_dest) {
    case KEYDEST_GAME:
    case KEYDEST_CONSOLE:
        Key_EditConsoleLine(key);
        return;
    case KEYDEST_MESSAGE:
        Key_EditChatLine(key);
        return;
    case KEYDEST_MENU:
        Menu_Keydown(key);
        return;
    default:
        Sys_Error("Bad key_dest");
    }
}

// The name a "bind" line of config.cfg gives the key: one that reads back as the same key and
// holds no double quote, which would end the quoted name early; null when there is none.
static const char *Key_SavedName(int key) {
    const char *name = key == ';' ? "SEMICOLON" : Key_NumberToName(key);
    if (Key_NameToNumber(name) != key)
        return nullptr;
    for (const char *c = name; *c; c++)
        if (*c == '"')
            return nullptr;
    return name;
}

// A quoted word of the command buffer ends at the next double quote and its line at any
// line break: a binding holding either would read back as other commands.
static bool Key_SavableText(const char *text) {
    for (const char *c = text; *c; c++)
        if (*c == '"' || *c == '\n')
            return false;
    return true;
}

//==== Entry points ============================================================================

void Key_Init(void) {
    Key_InitLines();
    Key_FillTables();
    for (int key = 0; key < MAX_KEYS; key++)
        key_binding_text[key] = nullptr;
    Key_ResetStates();
    shift_held = 0;
    key_dest = KEYDEST_GAME;
    Key_RegisterCommands();
}

void Key_HandleEvent(int key, int down) {
    if (!Key_InRange(key)) {
        Con_DPrintf("Key_HandleEvent: key %d, max = %d\n", key, MAX_KEYS - 1);
        return;
    }
    down = down != 0;
    key_is_down[key] = down;
    if (!down)
        key_repeat_count[key] = 0;
    if (down) {
        key_repeat_count[key]++;
        if (key_repeat_count[key] > 1 && !key_repeats[key])
            return;
        if (key >= KEY_FIRST_DEVICE && !key_binding_text[key])
            Con_Printf("%s is unbound, hit F4 to set.\n", Key_NumberToName(key));
    }

    if (key == K_SHIFT)
        shift_held = down;
    if (key == K_ESCAPE) {
        if (down)
            Key_Escape();
        return;
    }
    if (!down) {
        Key_ReleaseBinding(key);
        return;
    }
    if (Key_RunsBinding(key)) {
        Key_RunBinding(key);
        return;
    }
    Key_SendText(key);
}

void Key_ResetStates(void) {
    for (int key = 0; key < MAX_KEYS; key++) {
        key_is_down[key] = 0;
        key_repeat_count[key] = 0;
    }
}

int Key_NameToNumber(const char *name) {
    if (!name || !name[0])
        return -1;
    // Taken unsigned: a byte above 127 in a quoted name must not become a negative index.
    if (!name[1])
        return (byte)name[0];
    for (const keyname_row_t *row = key_names; row->name; row++)
        if (COM_StrCompareNoCase(name, row->name) == 0)
            return row->keynum;
    return -1;
}

const char *Key_NumberToName(int key) {
    if (key == -1)
        return "<KEY NOT FOUND>";
    if (key > 32 && key < 127) {
        key_char_name[0] = (char)key;
        key_char_name[1] = 0;
        return key_char_name;
    }
    for (const keyname_row_t *row = key_names; row->name; row++)
        if (row->keynum == key)
            return row->name;
    return "<UNKNOWN KEYNUM>";
}

void Key_AssignBinding(int key, const char *text) {
    if (!Key_InRange(key) || !text)
        return;
    if (key_binding_text[key]) {
        Z_Free(key_binding_text[key]);
        key_binding_text[key] = nullptr;
    }
    int length = COM_StrLength(text);
    if (length > MAX_COM_TOKEN - 1)
        length = MAX_COM_TOKEN - 1;
    char *copy = (char *)Z_Malloc(length + 1);
    COM_StrCopyN(copy, text, length);
    key_binding_text[key] = copy;
}

void Key_SaveBindings(FILE *file) {
    for (int key = 0; key < MAX_KEYS; key++) {
        const char *binding = key_binding_text[key];
        if (!binding || !binding[0])
            continue;
        const char *name = Key_SavedName(key);
        if (!name || !Key_SavableText(binding)) {
            Con_SafePrintf("Key_SaveBindings: the binding of key %d is not saved: its key name "
                           "or its text cannot stand in a bind line\n", key);
            continue;
        }
        fprintf(file, "bind \"%s\" \"%s\"\n", name, binding);
    }
}

//==== Console commands ========================================================================

static void Key_Bind_f(void) {
    int count = Cmd_ArgCount();
    if (count != 2 && count != 3) {
        Con_Printf("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int key = Key_NameToNumber(Cmd_Arg(1));
    if (!Key_InRange(key)) {
        Con_Printf("\"%s\" isn't a valid key\n", Cmd_Arg(1));
        return;
    }
    if (count == 3) {
        Key_AssignBinding(key, Cmd_Arg(2));
        return;
    }
    if (key_binding_text[key])
        Con_Printf("\"%s\" = \"%s\"\n", Cmd_Arg(1), key_binding_text[key]);
    else
        Con_Printf("\"%s\" is not bound\n", Cmd_Arg(1));
}

static void Key_Unbind_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Printf("unbind <key> : remove commands from a key\n");
        return;
    }
    int key = Key_NameToNumber(Cmd_Arg(1));
    if (!Key_InRange(key)) {
        Con_Printf("\"%s\" isn't a valid key\n", Cmd_Arg(1));
        return;
    }
    Key_AssignBinding(key, "");
}

static void Key_Unbindall_f(void) {
    for (int key = 0; key < MAX_KEYS; key++)
        if (key_binding_text[key])
            Key_AssignBinding(key, "");
}

static void Key_RegisterCommands(void) {
    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
}
