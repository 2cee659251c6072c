// vid_menu.cpp: the video layer's page of the menus: the fullscreen mode list and how to pick
// a mode from the command line. The menu framework calls it through the hooks the video
// start-up installs; modes themselves are set at start-up only.
#include "render/vid.h"

#include "sound/sound.h"
#include "ui/keys.h"
#include "ui/menu.h"

//==== Limits ==================================================================================

#define VID_MENU_COLUMNS    3
#define VID_MENU_LIST_TOP   52          // y of the first row of mode names
#define VID_MENU_HINT_X     24

static const int vid_menu_column_x[VID_MENU_COLUMNS] = {8, 112, 216};

//==== Entry points ============================================================================

void VID_DrawModesMenu(void) {
    pic_t *title = Menu_CachePic("gfx/vidmodes.lmp");
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);

    // Entry 0 is the window; the fullscreen entries follow it.
    int count = VID_ModeCount() - 1;
    if (count > MAX_VID_MODES)
        count = MAX_VID_MODES;
    if (count > 0)
        Menu_Print(16, 36, "Fullscreen Modes (WIDTHxHEIGHTxBPP)");
    for (int i = 0; i < count; i++) {
        int         n = i + 1;
        int         x = vid_menu_column_x[i % VID_MENU_COLUMNS];
        int         y = VID_MENU_LIST_TOP + 8 * (i / VID_MENU_COLUMNS);
        const char *name = VID_ModeName(n);
        if (!name)
            continue;
        if (n == vid_modenum)
            Menu_PrintWhite(x, y, name);
        else
            Menu_Print(x, y, name);
    }

    int rows = (count + 2) / VID_MENU_COLUMNS;
    Menu_Print(VID_MENU_HINT_X, 8 * rows + 60, "Video modes must be set from the");
    Menu_Print(VID_MENU_HINT_X, 8 * rows + 68, "command line with -width <width>");
    Menu_Print(VID_MENU_HINT_X, 8 * rows + 76, "and -bpp <bits-per-pixel>");
    Menu_Print(VID_MENU_HINT_X, 8 * rows + 92, "Select windowed mode with -window");
}

void VID_ModesMenuKey(int key) {
    if (key != K_ESCAPE)
        return;
    S_LocalSound("misc/menu1.wav");
    Menu_Options_f();
}
