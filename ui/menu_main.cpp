// menu_main.cpp: the menu framework (page dispatch, the menu-space drawing helpers, the
// "togglemenu" command, start-up), the main menu and the cinematics list. The other pages
// are in menu_single.cpp, menu_multi.cpp and menu_options.cpp.
#include "ui/menu.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "render/render.h"
#include "render/screen.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/keys.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define MENU_STATES           21        // MENU_NONE .. MENU_EXTRAOPTIONS
// Menu_CachePic fills these slots in order of first request and never evicts one. Only
// Menu_ResetMainState and Menu_Init empty the table, by setting the count back to 0.
#define MENU_PIC_SLOTS        64        // pictures the menus remember as present or missing
#define MENU_CINEMATIC_ROWS   34
#define MENU_CINEMATIC_BYTES  50        // 49 characters and a terminator
#define MENU_CINEMATICS_TOP   16        // y of the first row

// One row of the dispatch table. Either pointer may be null, so Menu_Draw and Menu_Keydown test
// the pointer as well as the row.
typedef struct {
    void (*Draw)(void);
    void (*Key)(int key);
} menu_page_t;

// One remembered look-up, successful or not. Keeping the failures means that a missing picture is
// searched for and warned about once, not on every frame.
typedef struct {
    char path[MAX_CACHED_PIC_PATH];
    pic_t *pic;                         // null: the game data lacks it
} menu_pic_slot_t;

// The demo name goes into a "playdemo" command and the title is what the list prints, so the two
// must stay paired in one row.
typedef struct {
    char demo[MENU_CINEMATIC_BYTES];
    char title[MENU_CINEMATIC_BYTES];
} menu_cinematic_t;

// The main menu's layouts: what each row does.
typedef enum {
    // These values name actions, not row positions. The same action sits on different rows in
    // different layouts: MAIN_OPTIONS is row 2 in the plain layout and row 3 in the six-row one.
    MAIN_SINGLE, MAIN_MULTI, MAIN_OPTIONS, MAIN_HELP, MAIN_QUIT, MAIN_CINEMATICS,
    MAIN_ENDING_DEMO, MAIN_CREDITS_DEMO,
} menu_main_item_t;

// The cinematic demos of the game data and the titles the list shows for them.
static const menu_cinematic_t menu_cinematic_table[MENU_CINEMATIC_ROWS] = {
    {"cin01", "Arrival at Ember Gate"},     {"cin02", "The Drowned Foundry"},
    {"cin03", "Lanterns of Hesk"},          {"cin04", "The Salt Warden"},
    {"cin05", "Under the Glass Dome"},      {"cin06", "Ashfall Crossing"},
    {"cin07", "The Quiet Reservoir"},       {"cin08", "Iron Orchard"},
    {"cin09", "The Tollkeeper's Bridge"},   {"cin10", "Vaults of Morrow"},
    {"cin11", "Beacon on the Spire"},       {"cin12", "The Coldwater Locks"},
    {"cin13", "Hall of Cinders"},           {"cin14", "The Marrow Pits"},
    {"cin15", "Windmill Ridge"},            {"cin16", "The Sunken Chapel"},
    {"cin17", "Clockwork Aviary"},          {"cin18", "The Rust Barges"},
    {"cin19", "Grey Tower Siege"},          {"cin20", "The Hollow Kiln"},
    {"cin21", "Thornwall Keep"},            {"cin22", "Mirror Canals"},
    {"cin23", "The Pale Archive"},          {"cin24", "Cinderfen Marsh"},
    {"cin25", "The Broken Aqueduct"},       {"cin26", "Vorth's Descent"},
    {"cin27", "Storm over Kelmere"},        {"cin28", "The Ninth Furnace"},
    {"cin29", "Gallery of Masks"},          {"cin30", "The Last Signal"},
    {"cin31", "Shards of the Dome"},        {"cin32", "Return to Ember Gate"},
    {"cin33", "The Long Night"},            {"cin34", "Dawn over Kelvane"},
};

//==== State ===================================================================================

menustate_t menu_state;
// A request, not a state: pages set it to 1, and Menu_Draw plays the sound after drawing and
// clears it. Several requests before one draw therefore give one sound.
int         menu_enter_sound;
// Set by the quit page just before it calls Menu_Draw again. It makes that one nested call skip
// the background, and Menu_Draw clears it at once.
int         menu_redraw_under;
// Nonzero when the main menu picture has the size MENU_ART_SIZE. Menu_Init sets it, and it selects
// the row layouts and pictures and turns the help pages off.
int         menu_art_flag;

static menu_pic_slot_t menu_pics[MENU_PIC_SLOTS];
static int             menu_pic_count;

static int menu_main_cursor;
// Must equal the length of the array that Menu_MainLayout returns, because the cursor is wrapped
// by this count and then used as an index into that array.
static int menu_main_items = 5;
static int menu_saved_demo_index = -1;  // the demo loop's number when the main menu opened

// A working copy of the constant table, filled by Menu_Cinematics_Enter. Drawing and key handling
// read only this copy.
static menu_cinematic_t menu_cinematics[MENU_CINEMATIC_ROWS];
static int menu_cinematic_rows;
// How many rows fit on the screen, worked out from the video height each time the list opens.
static int menu_cinematic_visible;
static int menu_cinematic_first;        // index of the top visible row
static int menu_cinematic_cursor;       // within the visible rows

// Each layout lists its actions from top to bottom in the order of the rows painted in its
// picture. Changing an order here without the picture would make a row do something else than it
// shows.
static const menu_main_item_t menu_items_plain[] = {MAIN_SINGLE, MAIN_MULTI, MAIN_OPTIONS,
                                                    MAIN_HELP, MAIN_QUIT};
static const menu_main_item_t menu_items_game[] = {MAIN_SINGLE, MAIN_MULTI, MAIN_OPTIONS,
                                                   MAIN_ENDING_DEMO, MAIN_QUIT};
static const menu_main_item_t menu_items_demo[] = {MAIN_CINEMATICS, MAIN_CREDITS_DEMO,
                                                   MAIN_OPTIONS, MAIN_QUIT};
static const menu_main_item_t menu_items_both[] = {MAIN_SINGLE, MAIN_CINEMATICS, MAIN_MULTI,
                                                   MAIN_OPTIONS, MAIN_ENDING_DEMO, MAIN_QUIT};

//==== Static helpers ==========================================================================

static int Menu_OffsetX(int x) {
    return x + ((vid.width - MENU_WIDTH) >> 1);
}

static const menu_main_item_t *Menu_MainLayout(void) {
    // The art flag has to be tested first: the plain layout also has five rows, so the count alone
    // can't tell it from the game layout.
    if (!menu_art_flag)
        return menu_items_plain;
    switch (menu_main_items) {
    case 4:
        return menu_items_demo;
    case 6:
        return menu_items_both;
    default:
        return menu_items_game;
    }
}

//==== Drawing helpers =========================================================================

pic_t *Menu_CachePic(const char *path) {
    // A linear search by exact path. A match returns at once even when the remembered picture is
    // null, which is how a missing picture stays quiet after its first warning.
    for (int i = 0; i < menu_pic_count; i++) {
        if (!COM_StrCompare(menu_pics[i].path, path))
            return menu_pics[i].pic;
    }
    // The length test comes first, so an overlong path is treated as missing and never reaches the
    // look-up or the drawing code.
    bool   found = COM_StrLength(path) < MAX_CACHED_PIC_PATH && COM_FindGameDirOf(path) == 1;
    pic_t *pic = found ? Draw_CachePic(path) : nullptr;
    // A full table only costs a look-up (and the warning) per frame. The warning goes out
    // without a screen refresh, which would draw this page again from inside its drawing.
    if (menu_pic_count < MENU_PIC_SLOTS && COM_StrLength(path) < MAX_CACHED_PIC_PATH) {
        // The path was checked to be shorter than MAX_CACHED_PIC_PATH, so it fits with its
        // terminator. An overlong path is not stored and so warns on every call.
        COM_StrCopy(menu_pics[menu_pic_count].path, path);
        menu_pics[menu_pic_count].pic = pic;
        menu_pic_count++;
    }
    if (!found)
        Con_SafePrintf("Menu_CachePic: no picture %s\n", path);
    return pic;
}

void Menu_DrawCharacter(int x, int y, int num) {
    Draw_Char(Menu_OffsetX(x), y, num);
}

// Draws one 8-pixel cell for each character and treats nothing as a control code: a newline is
// drawn as a glyph like the rest. The set is added to the character's code and wrapped to a byte,
// so with set 128 the letter 'A' (65) becomes glyph 193.
static void Menu_PrintSet(int x, int y, const char *text, int set) {
    for (; *text; text++, x += 8)
        Menu_DrawCharacter(x, y, ((byte)*text + set) & 255);
}

void Menu_Print(int x, int y, const char *text) {
    Menu_PrintSet(x, y, text, 128);
}

void Menu_PrintWhite(int x, int y, const char *text) {
    Menu_PrintSet(x, y, text, 0);
}

// Accepts null, so the result of Menu_CachePic can be passed straight in and a missing picture is
// simply not drawn.
void Menu_DrawPic(int x, int y, pic_t *pic) {
    if (pic)
        Draw_Pic(Menu_OffsetX(x), y, pic);
}

void Menu_DrawTransPic(int x, int y, pic_t *pic) {
    if (pic)
        Draw_TransPic(Menu_OffsetX(x), y, pic);
}

// Shared by all users of Menu_DrawTransPicTranslate, which applies whatever Menu_BuildTranslation
// stored last.
static byte menu_translation[256];

// Starts from the identity table and then redirects two runs of 16 entries, 16..31 to the top
// colour and 96..111 to the bottom colour. Other pixels keep their colour.
void Menu_BuildTranslation(int top, int bottom) {
    for (int i = 0; i < 256; i++)
        menu_translation[i] = (byte)i;
    static const int starts[2] = {16, 96};
    const int colours[2] = {top, bottom};
    for (int r = 0; r < 2; r++) {
        for (int j = 0; j < 16; j++) {
            // Runs starting at 128 or above are filled backwards. With top 64, entries 16..31
            // become 64..79; with bottom 208, entries 96..111 become 223 down to 208.
            int c = colours[r] < 128 ? colours[r] + j : colours[r] + 15 - j;
            menu_translation[starts[r] + j] = (byte)(c & 255);
        }
    }
}

void Menu_DrawTransPicTranslate(int x, int y, pic_t *pic) {
    if (pic)
        Draw_TransPicTranslate(Menu_OffsetX(x), y, pic, menu_translation);
}

// One column of a text box: its top tile, lines middle tiles (the first may differ), bottom.
static void Menu_DrawBoxColumn(int x, int y, int lines, const char *top, const char *first,
                               const char *middle, const char *bottom) {
    Menu_DrawTransPic(x, y, Menu_CachePic(top));
    for (int n = 0; n < lines; n++) {
        y += 8;
        Menu_DrawTransPic(x, y, Menu_CachePic(n == 0 ? first : middle));
    }
    Menu_DrawTransPic(x, y + 8, Menu_CachePic(bottom));
}

// Width counts 8-pixel characters, but a middle column covers two of them, so an odd width is
// rounded up. Width 14 gives seven middle columns between the two edges: 8 + 112 + 8 = 128 pixels.
// The text area starts 8 pixels right of and below x, y.
void Menu_DrawTextBox(int x, int y, int width, int lines) {
    Menu_DrawBoxColumn(x, y, lines, "gfx/box_tl.lmp", "gfx/box_ml.lmp", "gfx/box_ml.lmp",
                       "gfx/box_bl.lmp");
    int cx = x + 8;
    for (; width > 0; width -= 2, cx += 16)
        Menu_DrawBoxColumn(cx, y, lines, "gfx/box_tm.lmp", "gfx/box_mm.lmp", "gfx/box_mm2.lmp",
                           "gfx/box_bm.lmp");
    Menu_DrawBoxColumn(cx, y, lines, "gfx/box_tr.lmp", "gfx/box_mr.lmp", "gfx/box_mr.lmp",
                       "gfx/box_br.lmp");
}

// Puts back the demo number that Menu_Main_f set aside. The value -1 means that no loop was
// running, and the next demo starts only if none is playing and the client is not connected.
void Menu_ResumeDemoLoop(void) {
    clstatic.demo_index = menu_saved_demo_index;
    if (clstatic.demo_index != -1 && !clstatic.demo_playing &&
        clstatic.state != CA_CONNECTED)
        CL_PlayNextDemo();
}

//==== Main menu ===============================================================================

void Menu_Main_f(void) {
    if (!menu_art_flag) {
        menu_main_items = 5;
    } else {
        menu_main_items = installed_data == DATA_DEMO ? 4 : installed_data == DATA_GAME ? 5 : 6;
    }
    // The row count can shrink between visits. A cursor left on row 5 of six rows would index past
    // a five-row layout.
    if (menu_main_cursor >= menu_main_items)
        menu_main_cursor = 0;
    // Only an entry from outside the menu saves the demo number. On the way back from a sub-page
    // demo_index is already -1, and saving it again would lose the real number.
    if (key_dest != KEYDEST_MENU) {
        menu_saved_demo_index = clstatic.demo_index;
        clstatic.demo_index = -1;
    }
    key_dest = KEYDEST_MENU;
    menu_state = MENU_MAIN;
    menu_enter_sound = 1;
}

void Menu_DrawDotCursor(int x, int y) {
    // Ten steps a second through pictures 1 to 6, so the animation repeats every 0.6 seconds. At
    // 2.3 seconds, 23 % 6 + 1 gives picture 6.
    int frame = COM_FloatToInt(host_real_seconds * 10) % 6 + 1;
    Menu_DrawTransPic(x, y, Menu_CachePic(va("gfx/menudot%i.lmp", frame)));
}

// Handles a step of one past either end: with count 5, -1 becomes 4 and 5 becomes 0. A larger
// overshoot also lands on the end row, not on the remainder.
int Menu_WrapCursor(int cursor, int count) {
    if (cursor < 0)
        return count - 1;
    return cursor >= count ? 0 : cursor;
}

void Menu_StepCursor(int *cursor, int step, int count) {
    S_LocalSound("misc/menu1.wav");
    *cursor = Menu_WrapCursor(*cursor + step, count);
}

// Shared key handling for pages whose rows are painted in a picture. It moves the cursor itself
// and returns true only for ENTER, which tells the caller to act on the current row.
bool Menu_PictureListKey(int key, int *cursor, int count) {
    switch (key) {
    case K_DOWNARROW:
    case K_UPARROW:
        Menu_StepCursor(cursor, key == K_DOWNARROW ? 1 : -1, count);
        return false;
    case K_ENTER:
        menu_enter_sound = 1;
        return true;
    default:
        return false;
    }
}

void Menu_Main_Draw(void) {
    Menu_DrawTransPic(16, 4, Menu_CachePic("gfx/vplaque.lmp"));
    pic_t *title = Menu_CachePic("gfx/ttl_main.lmp");
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);
    const char *items = "gfx/mainmenu.lmp";
    if (menu_art_flag && menu_main_items == 4)
        items = "gfx/demomenu.lmp";
    else if (menu_art_flag && menu_main_items == 5)
        items = "gfx/gamemenu.lmp";
    Menu_DrawTransPic(72, 32, Menu_CachePic(items));
    // The rows in the picture are 20 pixels apart, starting at y 32, so the cursor on row 3 is
    // drawn at y 92.
    Menu_DrawDotCursor(54, 32 + menu_main_cursor * 20);
}

// Hands the keys back to the game, which alone stops Menu_Draw from drawing. The disconnect is
// queued first, so that a running local server is left before the demo starts.
static void Menu_PlayEndDemo(const char *demo) {
    key_dest = KEYDEST_GAME;
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    Cbuf_AddText(va("playdemo %s\n", demo));
}

void Menu_Main_Key(int key) {
    if (key == K_ESCAPE) {
        key_dest = KEYDEST_GAME;
        menu_state = MENU_NONE;
        Menu_ResumeDemoLoop();
        return;
    }
    // Past this point the key was ENTER and the cursor is a valid row, so it can index the layout.
    if (!Menu_PictureListKey(key, &menu_main_cursor, menu_main_items))
        return;
    switch (Menu_MainLayout()[menu_main_cursor]) {
    case MAIN_SINGLE:       Menu_SinglePlayer_f(); return;
    case MAIN_MULTI:        Menu_MultiPlayer_f(); return;
    case MAIN_OPTIONS:      Menu_Options_f(); return;
    case MAIN_HELP:         Menu_Help_f(); return;
    case MAIN_QUIT:         Menu_Quit_f(); return;
    case MAIN_CINEMATICS:   Menu_Cinematics_Enter(); return;
    case MAIN_ENDING_DEMO:  Menu_PlayEndDemo("GAMEEND"); return;
    case MAIN_CREDITS_DEMO: Menu_PlayEndDemo("ENDCRED"); return;
    }
}

//==== Cinematics list =========================================================================

// The window and its cursor stay inside the list, also when the video height changed since
// the last visit.
static void Menu_ClampCinematics(void) {
    // The largest index the top row may have with the window still full: 34 rows with 19 visible
    // give 15. The upper limit is applied before the lower one, so a negative result still ends at
    // 0.
    int last_first = menu_cinematic_rows - menu_cinematic_visible;
    if (menu_cinematic_first > last_first)
        menu_cinematic_first = last_first;
    if (menu_cinematic_first < 0)
        menu_cinematic_first = 0;
    if (menu_cinematic_cursor >= menu_cinematic_visible)
        menu_cinematic_cursor = menu_cinematic_visible - 1;
    if (menu_cinematic_cursor < 0)
        menu_cinematic_cursor = 0;
}

void Menu_Cinematics_Enter(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_CINEMATICS;
    menu_enter_sound = 1;
    menu_cinematic_rows = MENU_CINEMATIC_ROWS;
    // Six text rows of the height are kept free. A height of 200 gives 25 - 6 = 19 rows; a height
    // of 480 gives 54, which is cut to the 34 in the list.
    menu_cinematic_visible = vid.height / 8 - 6;
    if (menu_cinematic_visible > MENU_CINEMATIC_ROWS)
        menu_cinematic_visible = MENU_CINEMATIC_ROWS;
    if (menu_cinematic_visible < 1)
        menu_cinematic_visible = 1;
    for (int i = 0; i < MENU_CINEMATIC_ROWS; i++)
        menu_cinematics[i] = menu_cinematic_table[i];
    // Must follow the new visible count, since both the window and the cursor kept from the last
    // visit are limited by it.
    Menu_ClampCinematics();
}

void Menu_Cinematics_Draw(void) {
    // Relies on first + visible never exceeding the row count, which the clamp and the two step
    // functions maintain.
    for (int i = 0; i < menu_cinematic_visible; i++)
        Menu_Print(16, MENU_CINEMATICS_TOP + 8 * i,
                   menu_cinematics[menu_cinematic_first + i].title);
    Menu_DrawCharacter(8, MENU_CINEMATICS_TOP + menu_cinematic_cursor * 8,
                       12 + (COM_FloatToInt(host_real_seconds * 4) & 1));
}

// Tries three things in order: move the cursor inside the window, scroll the window, wrap to the
// last row. Wrapping happens only when the whole list fits; a longer list stops at its top.
static void Menu_Cinematics_Up(void) {
    bool all_visible = menu_cinematic_visible == menu_cinematic_rows;
    if (menu_cinematic_cursor > 0) {
        menu_cinematic_cursor--;
    } else if (menu_cinematic_first > 0) {
        menu_cinematic_first--;
    } else if (all_visible) {
        menu_cinematic_cursor = menu_cinematic_visible - 1;
    }
}

static void Menu_Cinematics_Down(void) {
    bool all_visible = menu_cinematic_visible == menu_cinematic_rows;
    if (menu_cinematic_cursor < menu_cinematic_visible - 1) {
        menu_cinematic_cursor++;
    } else if (menu_cinematic_first + menu_cinematic_visible < menu_cinematic_rows) {
        // The cursor stays on the bottom line while the titles move up under it, so the chosen
        // index, first + cursor, still grows by one.
        menu_cinematic_first++;
    } else if (all_visible) {
        menu_cinematic_cursor = 0;
        menu_cinematic_first = 0;
    }
}

void Menu_Cinematics_Key(int key) {
    switch (key) {
    case K_ENTER: {
        S_LocalSound("misc/menu2.wav");
        // The menu is closed before the loading screen begins, so Menu_Draw returns early from
        // here on.
        menu_state = MENU_NONE;
        key_dest = KEYDEST_GAME;
        SCR_BeginLoading();
        const menu_cinematic_t *row = &menu_cinematics[menu_cinematic_first +
                                                       menu_cinematic_cursor];
        Cbuf_AddText(va("playdemo %s\n", row->demo));
        return;
    }
    case K_ESCAPE:
        Menu_Main_f();
        return;
    case K_UPARROW:
    case K_LEFTARROW:
        S_LocalSound("misc/menu1.wav");
        Menu_Cinematics_Up();
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        S_LocalSound("misc/menu1.wav");
        Menu_Cinematics_Down();
        return;
    default:
        return;
    }
}

//==== Dispatch ================================================================================

// States 0, 14 and 15 are no page.
static const menu_page_t menu_pages[MENU_STATES] = {
    /* MENU_NONE */         {nullptr, nullptr},
    /* MENU_MAIN */         {Menu_Main_Draw, Menu_Main_Key},
    /* MENU_CINEMATICS */   {Menu_Cinematics_Draw, Menu_Cinematics_Key},
    /* MENU_SINGLEPLAYER */ {Menu_SinglePlayer_Draw, Menu_SinglePlayer_Key},
    /* MENU_LOAD */         {Menu_Load_Draw, Menu_Load_Key},
    /* MENU_SAVE */         {Menu_Save_Draw, Menu_Save_Key},
    /* MENU_MULTIPLAYER */  {Menu_MultiPlayer_Draw, Menu_MultiPlayer_Key},
    /* MENU_SETUP */        {Menu_Setup_Draw, Menu_Setup_Key},
    /* MENU_NET */          {Menu_Net_Draw, Menu_Net_Key},
    /* MENU_OPTIONS */      {Menu_Options_Draw, Menu_Options_Key},
    /* MENU_VIDEO */        {Menu_Video_Draw, Menu_Video_Key},
    /* MENU_KEYS */         {Menu_Keys_Draw, Menu_Keys_Key},
    /* MENU_HELP */         {Menu_Help_Draw, Menu_Help_Key},
    /* MENU_QUIT */         {Menu_Quit_Draw, Menu_Quit_Key},
    /* 14, 15 */            {nullptr, nullptr}, {nullptr, nullptr},
    /* MENU_LANCONFIG */    {Menu_LanConfig_Draw, Menu_LanConfig_Key},
    /* MENU_GAMEOPTIONS */  {Menu_GameOptions_Draw, Menu_GameOptions_Key},
    /* MENU_SEARCH */       {Menu_Search_Draw, Menu_Search_Key},
    /* MENU_SERVERLIST */   {Menu_ServerList_Draw, Menu_ServerList_Key},
    /* MENU_EXTRAOPTIONS */ {Menu_ExtraOptions_Draw, Menu_ExtraOptions_Key},
};

static const menu_page_t *Menu_Page(void) {
    // The state is used as an array index, so anything outside 1..20 is refused here. States 14
    // and 15 pass this test but have null functions.
    if ((int)menu_state <= MENU_NONE || (int)menu_state >= MENU_STATES)
        return nullptr;
    return &menu_pages[menu_state];
}

void Menu_Draw(void) {
    if (menu_state == MENU_NONE || key_dest != KEYDEST_MENU)
        return;
    // Cleared before the page is drawn, so the flag covers this one call. The quit page sets it
    // while its own drawing is under way, and the nested call then leaves the background as it is.
    if (menu_redraw_under) {
        menu_redraw_under = 0;
    } else {
        // The page covers the frame: whatever lies under it is drawn in full again.
        Sbar_Changed();
        if (scr_console_height) {
            Draw_ConsoleBack(vid.height);
            S_MidFrameUpdate();
        } else {
            Draw_DimScreen();
        }
    }
    // The row is fetched once, before drawing. A page may change menu_state while it draws, and
    // the new page then appears on the next frame.
    const menu_page_t *page = Menu_Page();
    if (page && page->Draw)
        page->Draw();
    // During a nested call for the quit page the inner call plays the sound and clears the
    // request, so the outer call doesn't play it twice.
    if (menu_enter_sound) {
        S_LocalSound("misc/menu2.wav");
        menu_enter_sound = 0;
    }
    S_MidFrameUpdate();
}

void Menu_Keydown(int key) {
    const menu_page_t *page = Menu_Page();
    if (page && page->Key)
        page->Key(key);
}

// Forgets every remembered picture, present or missing, so each one is looked up again on its next
// use. The cinematic counts may be 0 here because Menu_Cinematics_Enter sets them before the list
// is shown.
void Menu_ResetMainState(void) {
    menu_pic_count = 0;
    menu_main_cursor = 0;
    menu_main_items = 5;
    menu_saved_demo_index = -1;
    menu_cinematic_rows = menu_cinematic_visible = 0;
    menu_cinematic_first = menu_cinematic_cursor = 0;
}

//==== Start-up and commands ===================================================================

void Menu_Toggle_f(void) {
    menu_enter_sound = 1;
    if (key_dest == KEYDEST_MENU) {
        if (menu_state != MENU_MAIN) {
            Menu_Main_f();
            return;
        }
        key_dest = KEYDEST_GAME;
        menu_state = MENU_NONE;
        return;
    }
    if (key_dest == KEYDEST_CONSOLE) {
        Con_ToggleConsole_f();
        return;
    }
    Menu_Main_f();
}

void Menu_Init(void) {
    FILE *stream = nullptr;
    // Only the length is wanted: the size of this one picture tells which menu art is installed,
    // so the stream is closed without being read.
    int length = COM_OpenStream("gfx/mainmenu.lmp", &stream);
    if (stream)
        fclose(stream);
    menu_art_flag = length == MENU_ART_SIZE;
    menu_pic_count = 0;

    // The commands call the same functions as the menu rows, so each of these functions has to set
    // key_dest and menu_state itself and can't assume that the menu is already open.
    Cmd_AddCommand("togglemenu", Menu_Toggle_f);
    Cmd_AddCommand("menu_main", Menu_Main_f);
    Cmd_AddCommand("menu_singleplayer", Menu_SinglePlayer_f);
    Cmd_AddCommand("menu_load", Menu_Load_f);
    Cmd_AddCommand("menu_save", Menu_Save_f);
    Cmd_AddCommand("menu_multiplayer", Menu_MultiPlayer_f);
    Cmd_AddCommand("menu_setup", Menu_Setup_f);
    Cmd_AddCommand("menu_options", Menu_Options_f);
    Cmd_AddCommand("menu_keys", Menu_Keys_f);
    Cmd_AddCommand("menu_video", Menu_Video_f);
    Cmd_AddCommand("help", Menu_Help_f);
    Cmd_AddCommand("menu_quit", Menu_Quit_f);
}
