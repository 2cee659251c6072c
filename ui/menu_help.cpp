// menu_help.cpp: the help pages and the quit confirmation, which draws over the page it was
// opened from. The host's "quit" opens it; "y" hands back to the host's quit.
#include "ui/menu.h"

#include "core/console.h"
#include "host/host.h"
#include "ui/keys.h"
#include "ui/ui.h"

//==== Limits ==================================================================================

#define HELP_PAGES          6
#define HELP_PATH_BYTES     32
#define QUIT_BOX_WIDTH      38
#define QUIT_BOX_LINES      23

//==== State ===================================================================================

static int         help_page;
static int         quit_from_menu;      // a menu page was open when the quit page opened
static menustate_t quit_return_state;   // that page

//==== Help pages ==============================================================================

// The game's own menu art has no help pictures.
void Menu_Help_f(void) {
    if (menu_art_flag) {
        Con_Printf("No help available\n");
        return;
    }
    key_dest = KEYDEST_MENU;
    menu_state = MENU_HELP;
    menu_enter_sound = 1;
    help_page = 0;
}

void Menu_Help_Draw(void) {
    char path[HELP_PATH_BYTES];
    COM_Format("Menu_Help_Draw", path, sizeof(path) - 1, "gfx/help%i.lmp", help_page);
    Menu_DrawPic(0, 0, Menu_CachePic(path));
}

void Menu_Help_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Main_f();
        return;
    case K_UPARROW:
    case K_RIGHTARROW:
        menu_enter_sound = 1;
        if (++help_page >= HELP_PAGES)
            help_page = 0;
        return;
    case K_DOWNARROW:
    case K_LEFTARROW:
        menu_enter_sound = 1;
        if (--help_page < 0)
            help_page = HELP_PAGES - 1;
        return;
    default:
        return;
    }
}

//==== Quit confirmation =======================================================================

void Menu_Quit_f(void) {
    if (key_dest == KEYDEST_MENU && menu_state == MENU_QUIT)
        return;
    quit_from_menu = key_dest == KEYDEST_MENU;
    quit_return_state = menu_state;
    key_dest = KEYDEST_MENU;
    menu_state = MENU_QUIT;
    menu_enter_sound = 1;
}

// The page underneath is drawn by the framework with its state put back for the call; its
// background was drawn already this frame.
void Menu_Quit_Draw(void) {
    if (quit_from_menu) {
        menu_state = quit_return_state;
        menu_redraw_under = 1;
        Menu_Draw();
        menu_state = MENU_QUIT;
    }
    Menu_DrawTextBox(0, 0, QUIT_BOX_WIDTH, QUIT_BOX_LINES);
    Menu_PrintWhite(16, 12, "  Kelvane \n\n");
    Menu_PrintWhite(16, 180, "Press y to exit\n");
}

void Menu_Quit_Key(int key) {
    switch (key) {
    case K_ESCAPE:
    case 'n':
    case 'N':
        if (quit_from_menu) {
            menu_state = quit_return_state;
            menu_enter_sound = 1;
            return;
        }
        key_dest = KEYDEST_GAME;
        menu_state = MENU_NONE;
        return;
    case 'y':
    case 'Y':
        // With the console having the keys the host's quit exits instead of asking again.
        key_dest = KEYDEST_CONSOLE;
        Host_Quit_f();
        return;
    default:
        return;
    }
}
