// menu.h: the menu system: page states, the framework's drawing helpers, and the openers,
// drawers and key functions of every page. The framework, main and cinematics pages are
// menu_main.cpp; single player, save and load menu_single.cpp; the network pages
// menu_multi.cpp; options, extra options, keys and video menu_options.cpp; help and quit
// menu_help.cpp.
#pragma once

#include "core/common.h"
#include "render/draw.h"

//==== Limits and states =======================================================================

// Based on int, so a stray number is still a value that the dispatcher can refuse.
typedef enum : int {
    MENU_NONE         = 0,
    MENU_MAIN         = 1,
    MENU_CINEMATICS   = 2,
    MENU_SINGLEPLAYER = 3,
    MENU_LOAD         = 4,
    MENU_SAVE         = 5,
    MENU_MULTIPLAYER  = 6,
    MENU_SETUP        = 7,
    MENU_NET          = 8,
    MENU_OPTIONS      = 9,
    MENU_VIDEO        = 10,
    MENU_KEYS         = 11,
    MENU_HELP         = 12,
    MENU_QUIT         = 13,
    // 14 and 15 are no page: the dispatcher ignores them.
    MENU_LANCONFIG    = 16,
    MENU_GAMEOPTIONS  = 17,
    MENU_SEARCH       = 18,
    MENU_SERVERLIST   = 19,
    MENU_EXTRAOPTIONS = 20,
} menustate_t;

#define MENU_WIDTH               320    // the menu space, centred on the screen
#define MENU_ART_SIZE            32648  // bytes of the game's own "gfx/mainmenu.lmp"
#define MENU_RETURN_REASON_BYTES 32     // 31 characters of a peer's reason and a terminator
#define MENU_SAVE_SLOTS          48     // "s0.sav" .. "s47.sav" in the game directory
#define MENU_COMMENT_BYTES       40     // a slot's comment: 39 characters and a terminator

//==== State (menu_main.cpp, menu_multi.cpp) ===================================================

extern menustate_t menu_state;          // the open page; MENU_NONE when none
extern int         menu_enter_sound;    // the next Menu_Draw plays "misc/menu2.wav" once
extern int         menu_redraw_under;   // the next Menu_Draw skips its background once
extern int         menu_art_flag;       // "gfx/mainmenu.lmp" is the game's own menu art

// The slots as the last scan of the load or save page found them (menu_single.cpp).
extern char menu_slot_comments[MENU_SAVE_SLOTS][MENU_COMMENT_BYTES];
extern int  menu_slot_loadable[MENU_SAVE_SLOTS];

// Where a failed connect reopens the menu; the datagram layer reads and clears these.
extern menustate_t menu_return_state;
extern int         menu_return_on_error;
extern char        menu_return_reason[MENU_RETURN_REASON_BYTES];

//==== Framework (menu_main.cpp) ===============================================================

// Once at host start-up, after the file system and the commands: menu_art_flag and the
// menu commands.
void Menu_Init(void);

// Drawing in the 320-wide menu space: x is shifted by half of (vid.width - 320), y is the
// screen's. A picture path the game data lacks draws nothing (with one warning), so missing
// art does not end the program.
void   Menu_DrawCharacter(int x, int y, int num);
void   Menu_Print(int x, int y, const char *text);         // the highlighted set (+128)
void   Menu_PrintWhite(int x, int y, const char *text);    // the plain set
void   Menu_DrawPic(int x, int y, pic_t *pic);
void   Menu_DrawTransPic(int x, int y, pic_t *pic);
// The translation for the player picture: the top (16..31) and bottom (96..111) ranges take
// the 16 entries from the given colour (reversed from 128 up); the rest is the identity.
void   Menu_BuildTranslation(int top, int bottom);
void   Menu_DrawTransPicTranslate(int x, int y, pic_t *pic);
// A frame of box tiles whose inside is width characters by lines rows, its corner at x, y.
void   Menu_DrawTextBox(int x, int y, int width, int lines);
// The cached ".lmp" picture, or null (one warning per path) when the game data lacks it; the
// Menu_Draw* helpers take null and draw nothing.
pic_t *Menu_CachePic(const char *path);

// The spinning cursor of the picture menus ("gfx/menudot1.lmp" .. 6) at x, y.
void   Menu_DrawDotCursor(int x, int y);
// A cursor moved one row past either end of count rows comes round to the other end.
int    Menu_WrapCursor(int cursor, int count);
// A cursor moved by step (1 or -1) over count rows, wrapping, with the move sound.
void   Menu_StepCursor(int *cursor, int step, int count);
// The keys of a picture menu's list: the up and down arrows move *cursor over count rows
// (wrapping, with the move sound); ENTER starts the enter sound and returns true, so that the
// caller acts on the row. Other keys do nothing here.
bool   Menu_PictureListKey(int key, int *cursor, int count);

// Puts back the demo-loop number that opening the main menu saved and, when the loop was on,
// no demo plays and the client is not connected, starts its next demo.
void   Menu_ResumeDemoLoop(void);

//==== Main and cinematics pages (menu_main.cpp) ===============================================

void Menu_Main_f(void);                 // "menu_main"
void Menu_Main_Draw(void);
void Menu_Main_Key(int key);
void Menu_Cinematics_Enter(void);
void Menu_Cinematics_Draw(void);
void Menu_Cinematics_Key(int key);
// Tests: the main and cinematics cursors at their start-up values, the picture table empty.
void Menu_ResetMainState(void);

//==== Single player, load and save (menu_single.cpp) ==========================================

void Menu_SinglePlayer_f(void);         // "menu_singleplayer"
void Menu_SinglePlayer_Draw(void);
void Menu_SinglePlayer_Key(int key);
void Menu_Load_f(void);                 // "menu_load"
void Menu_Save_f(void);                 // "menu_save": only in a local one-player game
void Menu_Load_Draw(void);
void Menu_Save_Draw(void);
void Menu_Load_Key(int key);
void Menu_Save_Key(int key);
void Menu_ScanSaves(void);
// Tests: the single-player and slot cursors on their first rows.
void Menu_ResetSingleState(void);

//==== Network pages (menu_multi.cpp) ==========================================================

void Menu_MultiPlayer_f(void);          // "menu_multiplayer"
void Menu_MultiPlayer_Draw(void);
void Menu_MultiPlayer_Key(int key);
void Menu_Setup_f(void);                // "menu_setup"
void Menu_Setup_Draw(void);
void Menu_Setup_Key(int key);
void Menu_Net_f(void);
void Menu_Net_Draw(void);
void Menu_Net_Key(int key);
void Menu_LanConfig_f(void);
void Menu_LanConfig_Draw(void);
void Menu_LanConfig_Key(int key);
void Menu_GameOptions_f(void);
void Menu_GameOptions_Draw(void);
void Menu_GameOptions_Key(int key);
void Menu_Search_f(void);
void Menu_Search_Draw(void);
void Menu_Search_Key(int key);
void Menu_ServerList_f(void);
void Menu_ServerList_Draw(void);
void Menu_ServerList_Key(int key);
void Menu_PrepareConnection(void);
// Tests: the network pages' cursors, texts and counters at their start-up values.
void Menu_ResetMultiState(void);

//==== Settings pages (menu_options.cpp) =======================================================

void Menu_Options_f(void);              // "menu_options"
void Menu_Options_Draw(void);
void Menu_Options_Key(int key);
void Menu_Keys_f(void);                 // "menu_keys"
void Menu_Keys_Draw(void);
void Menu_Keys_Key(int key);
void Menu_Video_f(void);                // "menu_video"
void Menu_Video_Draw(void);
void Menu_Video_Key(int key);
// The video layer's drawer and key function for the video page, installed by its start-up;
// until then (or after nulls) the page draws nothing, ignores keys and the options page
// hides its "Video Mode" row.
void Menu_InstallVideoHooks(void (*draw)(void), void (*key)(int key));
void Menu_ExtraOptions_f(void);
void Menu_ExtraOptions_Draw(void);
void Menu_ExtraOptions_Key(int key);

// The slider's handle at value (clamped to 0..1) over ten cells; "on" or "off".
void Menu_DrawSlider(int x, int y, float value);
void Menu_DrawCheckbox(int x, int y, int on);
// The first two keys (-1 for none) whose binding begins with command.
void Menu_FindKeysForCommand(const char *command, int keys[2]);
// Every key whose binding begins with command gets the empty binding.
void Menu_UnbindCommand(const char *command);
// Tests: the settings pages' cursors on their first rows, no key awaited, no video hooks.
void Menu_ResetSettingsState(void);

//==== Help and quit (menu_help.cpp) ===========================================================

void Menu_Help_f(void);                 // "help"
void Menu_Help_Draw(void);
void Menu_Help_Key(int key);
void Menu_Quit_f(void);                 // "menu_quit"; the host's "quit" opens it too
void Menu_Quit_Draw(void);
void Menu_Quit_Key(int key);
