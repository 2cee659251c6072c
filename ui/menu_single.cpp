// menu_single.cpp: the single-player page and the load and save pages with their 48 slots.
// The save files themselves are the host's (host_save.cpp); these pages only queue "load"
// and "save" and read each slot's comment line.
#include "ui/menu.h"

#include <stdio.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "render/screen.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/keys.h"

//==== Limits and local types ==================================================================

#define MENU_SINGLE_ITEMS    3
#define MENU_COMMENT_WORD    79         // the longest comment word read from a slot
#define MENU_SLOT_HEAD_BYTES 256        // a version line and the comment word fit well within
#define MENU_SLOT_TOP        32         // y of slot 0

//==== State ===================================================================================

static int  menu_single_cursor;
static int  menu_slot_cursor;           // shared by the load and save pages
char menu_slot_comments[MENU_SAVE_SLOTS][MENU_COMMENT_BYTES];
int  menu_slot_loadable[MENU_SAVE_SLOTS];

//==== Static helpers ==========================================================================

static int Menu_IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The comment of a slot file's first bytes: after the version line's number, the next word of
// at most 79 characters, of which 39 are kept, "_" shown as a blank. A damaged file may hold
// any bytes, so control characters show as blanks and nothing is read beyond len.
static void Menu_ReadSlotComment(const byte *head, int len, char *comment) {
    int i = 0;
    while (i < len && Menu_IsBlank(head[i]))
        i++;
    if (i < len && (head[i] == '-' || head[i] == '+'))
        i++;
    while (i < len && head[i] >= '0' && head[i] <= '9')
        i++;
    while (i < len && Menu_IsBlank(head[i]))
        i++;
    int n = 0;
    for (int taken = 0; i < len && taken < MENU_COMMENT_WORD && !Menu_IsBlank(head[i]);
         i++, taken++) {
        if (n >= MENU_COMMENT_BYTES - 1)
            continue;
        int c = head[i];
        comment[n++] = (char)(c == '_' || c < ' ' || c >= 127 ? ' ' : c);
    }
    comment[n] = 0;
}

static void Menu_SlotCursorKey(int key) {
    switch (key) {
    case K_UPARROW:
    case K_LEFTARROW:
        Menu_StepCursor(&menu_slot_cursor, -1, MENU_SAVE_SLOTS);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        Menu_StepCursor(&menu_slot_cursor, 1, MENU_SAVE_SLOTS);
        return;
    default:
        return;
    }
}

static void Menu_DrawSlots(const char *title_path) {
    pic_t *title = Menu_CachePic(title_path);
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);
    for (int i = 0; i < MENU_SAVE_SLOTS; i++)
        Menu_Print(16, MENU_SLOT_TOP + 8 * i, menu_slot_comments[i]);
    Menu_DrawCharacter(8, MENU_SLOT_TOP + 8 * menu_slot_cursor,
                       12 + (COM_FloatToInt(host_real_seconds * 4) & 1));
}

static void Menu_OpenSlots(menustate_t state) {
    menu_enter_sound = 1;
    menu_state = state;
    key_dest = KEYDEST_MENU;
    Menu_ScanSaves();
}

//==== Single-player page ======================================================================

void Menu_SinglePlayer_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_SINGLEPLAYER;
    menu_enter_sound = 1;
}

void Menu_SinglePlayer_Draw(void) {
    Menu_DrawTransPic(16, 4, Menu_CachePic("gfx/vplaque.lmp"));
    pic_t *title = Menu_CachePic("gfx/ttl_sgl.lmp");
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);
    Menu_DrawTransPic(72, 32, Menu_CachePic("gfx/sp_menu.lmp"));
    Menu_DrawDotCursor(54, 32 + menu_single_cursor * 20);
}

void Menu_SinglePlayer_Key(int key) {
    if (key == K_ESCAPE) {
        Menu_Main_f();
        return;
    }
    if (!Menu_PictureListKey(key, &menu_single_cursor, MENU_SINGLE_ITEMS))
        return;
    switch (menu_single_cursor) {
    case 0:
        key_dest = KEYDEST_GAME;
        if (sv.active)
            Cbuf_AddText("disconnect\n");
        Cbuf_AddText("maxplayers 1\n");
        Cbuf_AddText(menu_art_flag ? "map kelstart\n" : "map start\n");
        return;
    case 1:
        Menu_Load_f();
        return;
    default:
        Menu_Save_f();
        return;
    }
}

//==== Load and save pages =====================================================================

void Menu_ScanSaves(void) {
    for (int i = 0; i < MENU_SAVE_SLOTS; i++) {
        COM_StrCopy(menu_slot_comments[i], "--- UNUSED SLOT ---");
        menu_slot_loadable[i] = 0;
        char path[MAX_OSPATH];
        if (COM_Format("Menu_ScanSaves", path, MAX_OSPATH - 1, "%s/s%i.sav", com_gamedir, i) < 0)
            continue;
        FILE *file = Sys_OpenStream(path, "rb");
        if (!file)
            continue;
        byte head[MENU_SLOT_HEAD_BYTES];
        int  len = (int)fread(head, 1, sizeof(head), file);
        fclose(file);
        Menu_ReadSlotComment(head, len, menu_slot_comments[i]);
        menu_slot_loadable[i] = 1;
    }
}

void Menu_Load_f(void) {
    Menu_OpenSlots(MENU_LOAD);
}

void Menu_Save_f(void) {
    if (!sv.active || cl.intermission || svstatic.maxclients != 1)
        return;
    Menu_OpenSlots(MENU_SAVE);
}

void Menu_Load_Draw(void) {
    Menu_DrawSlots("gfx/p_load.lmp");
}

void Menu_Save_Draw(void) {
    Menu_DrawSlots("gfx/p_save.lmp");
}

void Menu_Load_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_SinglePlayer_f();
        return;
    case K_ENTER:
        S_LocalSound("misc/menu2.wav");
        if (!menu_slot_loadable[menu_slot_cursor])
            return;
        menu_state = MENU_NONE;
        key_dest = KEYDEST_GAME;
        SCR_BeginLoading();
        Cbuf_AddText(va("load s%i\n", menu_slot_cursor));
        return;
    default:
        Menu_SlotCursorKey(key);
        return;
    }
}

void Menu_Save_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_SinglePlayer_f();
        return;
    case K_ENTER:
        menu_state = MENU_NONE;
        key_dest = KEYDEST_GAME;
        Cbuf_AddText(va("save s%i\n", menu_slot_cursor));
        return;
    default:
        Menu_SlotCursorKey(key);
        return;
    }
}

void Menu_ResetSingleState(void) {
    menu_single_cursor = 0;
    menu_slot_cursor = 0;
}
