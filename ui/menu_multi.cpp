// menu_multi.cpp: the pages that lead to a network game: multiplayer, player setup, network
// choice, LAN configuration, new-game options, server search and server list. They drive the
// network front end through its search and the console commands they queue.
#include "ui/menu.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "render/screen.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/keys.h"

//==== Limits and local types ==================================================================

#define MENU_MULTI_ITEMS     3
// Rows 0 and 1 are the typed host and player names, 2 and 3 the shirt and pants colours, and 4
// accepts the changes. The key handling tests these numbers directly.
#define MENU_SETUP_ROWS      5
#define MENU_SETUP_TEXT      16         // 15 characters and a terminator
#define MENU_COLOURS         14         // shirt and pants colours 0..13
// Rows 0 and 1 are never offered: Menu_NetRowAvailable accepts only the two rows below. They still
// count for the cursor's position and the help table.
#define MENU_NET_ROWS        4
#define MENU_NET_IPX         2
#define MENU_NET_TCPIP       3
#define MENU_LAN_ROWS        3
#define MENU_PORT_TEXT       6          // 5 digits and a terminator
#define MENU_JOIN_TEXT       22         // 21 characters and a terminator
#define MENU_GAME_ROWS       9
#define MENU_WARNING_SECONDS 5
#define MENU_SEARCH_WAIT     3          // seconds "no servers" shows before the LAN page
// Also the size of one formatted line in the server list.
#define MENU_COMMAND_TEXT    64         // a queued command with one typed text

// An episode is a run of neighbouring rows in a level table. "The Foundry", 1, 8 covers rows 1 to
// 8, so inserting a level moves first_level of every later episode.
typedef struct {
    const char *description;
    int         first_level;            // index into the layout's level table
    int         levels;
} menu_episode_t;

typedef struct {
    const char *map;
    const char *description;
} menu_level_t;

// Ties an episode table to the level table its first_level values refer to. Pairing episodes with
// another layout's levels would give wrong or out-of-range rows.
typedef struct {
    const menu_episode_t *episodes;
    int                   episode_count;
    const menu_level_t   *levels;
} menu_layout_t;

//==== Episode and level tables ================================================================

static const menu_level_t menu_levels_standard[] = {
    {"kelstart", "Entrance"},
    {"kel1m1", "Ember Gate"},          {"kel1m2", "Ashen Cloister"},
    {"kel1m3", "The Cinder Well"},     {"kel1m4", "Foundry of Vorth"},
    {"kel1m5", "Gallows Yard"},        {"kel1m6", "The Bellows"},
    {"kel1m7", "Slag Halls"},          {"kel1m8", "Kiln Heart"},
    {"kel2m1", "The Drowned Locks"},   {"kel2m2", "Weir of Sorrows"},
    {"kel2m3", "Tidecaller's Rest"},   {"kel2m4", "Brine Vaults"},
    {"kel2m5", "The Sluiceworks"},     {"kel2m6", "Coral Catacomb"},
    {"kel2m7", "Saltglass Tower"},     {"kel2m8", "The Undertow"},
    {"kel3m1", "Thornwall Keep"},      {"kel3m2", "The Briar Stair"},
    {"kel3m3", "Orchard of Iron"},     {"kel3m4", "Rootbound Crypt"},
    {"kel3m5", "The Withered Court"},  {"kel3m6", "Hollow Grove"},
    {"kel3m7", "Sap Refinery"},        {"kel3m8", "The Greenfire Pit"},
    {"kel4m1", "Glass Dome"},          {"kel4m2", "The Mirror Canals"},
    {"kel4m3", "Prism Works"},         {"kel4m4", "Lens Cathedral"},
    {"kel4m5", "The Shattered Nave"},  {"kel4m6", "Refraction Halls"},
    {"kel4m7", "The Pale Archive"},
    {"kelend", "The Last Furnace"},
    {"kdm1", "Cinder Ring"},           {"kdm2", "The Gauntlet"},
    {"kdm3", "Twin Spires"},           {"kdm4", "Sump Arena"},
    {"kdm5", "Bellows Pit"},
};

// The runs follow one another without gaps: 9 + 8 = 17 starts The Thornlands, and the last run, 33
// + 5, ends at the table's 38 rows.
static const menu_episode_t menu_episodes_standard[] = {
    {"Welcome to Kelvane", 0, 1},      {"The Foundry", 1, 8},
    {"The Drowned Reach", 9, 8},       {"The Thornlands", 17, 8},
    {"The Glass Realm", 25, 7},        {"Ending", 32, 1},
    {"Deathmatch Arena", 33, 5},
};

static const menu_level_t menu_levels_pack1[] = {
    {"crv_start", "Corvanta Landing"},
    {"crv1m1", "The Rusted Pier"},     {"crv1m2", "Signal House"},
    {"crv1m3", "Barge Graveyard"},     {"crv1m4", "Crane Works"},
    {"crv2m1", "The Lamplit Way"},     {"crv2m2", "Oil Cisterns"},
    {"crv2m3", "The Quiet Mill"},      {"crv2m4", "Wick Chapel"},
    {"crv3m1", "Stormbreak"},          {"crv3m2", "Lightning Rods"},
    {"crv3m3", "The Weather Loom"},    {"crv3m4", "Thunder Vault"},
    {"crv_end", "Corvanta's Fall"},
    {"cdm1", "Dockside"},              {"cdm2", "The Loom"},
    {"cdm3", "Spark Yard"},            {"cdm4", "Tin Roof"},
};

// The same arrangement for the first pack: the last run starts at 14 and takes 4 levels, which
// ends at the table's 18 rows.
static const menu_episode_t menu_episodes_pack1[] = {
    {"Corvanta", 0, 1},                {"The Harbour", 1, 4},
    {"The Lamplight", 5, 4},           {"The Storm", 9, 4},
    {"Corvanta's End", 13, 1},         {"Deathmatch Arena", 14, 4},
};

static const menu_level_t menu_levels_pack2[] = {
    {"zem_start", "Zemra Gate"},
    {"zem1m1", "Salt Flats"},          {"zem1m2", "The Dune Forge"},
    {"zem1m3", "Mirage Halls"},        {"zem1m4", "Sunken Bazaar"},
    {"zem1m5", "The Glass Road"},      {"zem1m6", "Sandstone Keep"},
    {"zem1m7", "Ochre Vault"},         {"zem1m8", "The Sun Engine"},
    {"zem2m1", "Night Caravan"},       {"zem2m2", "Star Wells"},
    {"zem2m3", "The Moon Cistern"},    {"zem2m4", "Zemra's Throne"},
    {"zdm1", "Scorched Ring"},         {"zdm2", "The Oasis"},
    {"zdm3", "Dune Pit"},              {"zdm4", "Glassfield"},
};

// The last run here starts at 13 and takes 4 levels, which ends at the table's 17 rows.
static const menu_episode_t menu_episodes_pack2[] = {
    {"Zemra", 0, 1},                   {"The Burning Sands", 1, 8},
    {"The Night Desert", 9, 4},        {"Deathmatch Arena", 13, 4},
};

// These stop the build when a table changes length. The episode counts 7, 6 and 4 are repeated by
// hand in Menu_Layout, and the level counts are where each layout's last episode ends.
static_assert(sizeof(menu_levels_standard) / sizeof(menu_level_t) == 38, "standard levels");
static_assert(sizeof(menu_episodes_standard) / sizeof(menu_episode_t) == 7, "standard episodes");
static_assert(sizeof(menu_levels_pack1) / sizeof(menu_level_t) == 18, "first pack levels");
static_assert(sizeof(menu_episodes_pack1) / sizeof(menu_episode_t) == 6, "first pack episodes");
static_assert(sizeof(menu_levels_pack2) / sizeof(menu_level_t) == 17, "second pack levels");
static_assert(sizeof(menu_episodes_pack2) / sizeof(menu_episode_t) == 4, "second pack episodes");

// Indexed by the network cursor. The two rows that are never offered have blank text, so the
// indices still match.
static const char *const menu_net_help[MENU_NET_ROWS][4] = {
    {"", "", "", ""},
    {"", "", "", ""},
    {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ",
     "(LAN=Local Area Network)"},
    {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ",
     " Area Network.          "},
};

static const char *const menu_player_warning[4] = {
    "  More than 4 players   ", " requires using command ", "line parameters; please ",
    "   see techinfo.txt.    ",
};

// The y of the cursor mark for each row, since the rows are not evenly spaced. The values must
// match the text positions in the pages' drawing functions.
static const int menu_setup_rows_y[MENU_SETUP_ROWS] = {40, 56, 80, 104, 140};
static const int menu_lan_rows_y[MENU_LAN_ROWS] = {72, 92, 124};
static const int menu_game_rows_y[MENU_GAME_ROWS] = {40, 56, 64, 72, 80, 88, 96, 112, 120};

//==== State ===================================================================================

menustate_t menu_return_state;
// Set together with menu_return_state just before a connect command is queued, and cleared when
// the LAN page or the server list opens.
int         menu_return_on_error;
// An empty text means there is nothing to report. The LAN page and the server list print it at the
// bottom while it is set.
char        menu_return_reason[MENU_RETURN_REASON_BYTES];

// Outlives this page: Menu_LanJoining reads it on the later pages to tell joining from starting a
// game.
static int  menu_multi_cursor;          // 0 join, 1 new game, 2 setup

// Starts on "Accept Changes", so letters typed at once don't alter a name.
static int  menu_setup_cursor = 4;
// The typed names are edited in these copies. The real settings change only in Menu_Setup_Accept,
// so ESCAPE drops the edits.
static char menu_setup_hostname[MENU_SETUP_TEXT];
static char menu_setup_name[MENU_SETUP_TEXT];
static int  menu_setup_top, menu_setup_bottom;
// The colours as they were when the page opened, kept to tell whether a colour command is needed.
static int  menu_setup_old_top, menu_setup_old_bottom;

static int  menu_net_cursor;
static int  menu_net_rows = MENU_NET_ROWS;

static int  menu_lan_cursor = -1;       // -1 before the first visit
// The last valid port. The text below is what gets edited, and it is rewritten from this number
// after every key.
static int  menu_lan_port;
static char menu_lan_port_text[MENU_PORT_TEXT];
static char menu_lan_join_text[MENU_JOIN_TEXT];

static int    menu_game_cursor;
static int    menu_game_maxplayers;     // 0 until the page first opens
// Episode and level are kept between visits and are only valid after Menu_ChosenLevel has checked
// them against the current layout.
static int    menu_game_episode;
static int    menu_game_level;
static double menu_game_warning_time;   // host real time the player limit was hit; 0 none

// Becomes 1 on the first frame that finds the search finished, so that the end time is taken once.
static int    menu_search_ended;
static double menu_search_end_time;

static int  menu_list_cursor;
// Cleared whenever the list must be put in order again; the next draw then sorts it.
static int  menu_list_sorted;

//==== Static helpers ==========================================================================

static int Menu_Blink(int base) {
    return base + (COM_FloatToInt(host_real_seconds * 4) & 1);
}

static void Menu_DrawHeader(void) {
    Menu_DrawTransPic(16, 4, Menu_CachePic("gfx/vplaque.lmp"));
    pic_t *title = Menu_CachePic("gfx/p_multi.lmp");
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);
}

// The x of the network title, which the LAN page lines up with.
static int Menu_TitleX(void) {
    pic_t *title = Menu_CachePic("gfx/p_multi.lmp");
    return title ? (MENU_WIDTH - title->width) / 2 : 0;
}

static int Menu_NetworkAvailable(void) {
    return ipx_available || tcpip_available;
}

// False for rows 0 and 1 whatever the network state, which is what makes the cursor skip them.
static int Menu_NetRowAvailable(int row) {
    return (row == MENU_NET_IPX && ipx_available) || (row == MENU_NET_TCPIP && tcpip_available);
}

// Typed text goes into a command between double quotes; a quote of its own would end them
// and let a ';' start a command of the typist's, so quotes are left out.
static void Menu_QueueQuoted(const char *format, const char *text) {
    char clean[MENU_COMMAND_TEXT];
    int  n = 0;
    // Stops at 63 characters to leave room for the terminator; the rest of a longer text is
    // dropped.
    for (; *text && n < MENU_COMMAND_TEXT - 1; text++) {
        // Control characters go too, since a newline would end the command early. The byte cast
        // keeps characters from 128 up, which could be negative as plain char. For example, a"b;c
        // is queued as ab;c inside the quotes.
        if (*text != '"' && (byte)*text >= ' ')
            clean[n++] = *text;
    }
    clean[n] = 0;
    Cbuf_AddText(va(format, clean));
}

// A typed character for a text of at most max characters; BACKSPACE removes the last one.
static void Menu_EditText(char *text, int max, int key, int digits_only) {
    int len = COM_StrLength(text);
    if (key == K_BACKSPACE) {
        if (len > 0)
            text[len - 1] = 0;
        return;
    }
    bool allowed = digits_only ? key >= '0' && key <= '9' : key >= 32 && key <= 126;
    if (!allowed || len >= max)
        return;
    text[len] = (char)key;
    text[len + 1] = 0;
}

static const menu_layout_t *Menu_Layout(void) {
    static const menu_layout_t standard = {menu_episodes_standard, 7, menu_levels_standard};
    static const menu_layout_t pack1 = {menu_episodes_pack1, 6, menu_levels_pack1};
    static const menu_layout_t pack2 = {menu_episodes_pack2, 4, menu_levels_pack2};
    // The second pack is tested first, so it wins if both flags are set.
    if (pack2_layout)
        return &pack2;
    return pack1_layout ? &pack1 : &standard;
}

// The episode and level indices stay inside the current layout's tables, which can change
// under a kept index when the data set does.
static const menu_level_t *Menu_ChosenLevel(void) {
    // Corrects the kept indices as a side effect, and some callers use it only for that. An index
    // of 5 from the first pack's six episodes becomes 0 under the second pack, which has four.
    const menu_layout_t *layout = Menu_Layout();
    if (menu_game_episode < 0 || menu_game_episode >= layout->episode_count)
        menu_game_episode = 0;
    const menu_episode_t *episode = &layout->episodes[menu_game_episode];
    // Checked after the episode, because the limit is the level count of the episode finally
    // chosen.
    if (menu_game_level < 0 || menu_game_level >= episode->levels)
        menu_game_level = 0;
    // The level index counts from the start of its episode. In the standard layout episode 2,
    // level 3 is row 9 + 3 = 12, "Brine Vaults".
    return &layout->levels[episode->first_level + menu_game_level];
}

//==== Multiplayer page ========================================================================

void Menu_MultiPlayer_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_MULTIPLAYER;
    menu_enter_sound = 1;
}

void Menu_MultiPlayer_Draw(void) {
    Menu_DrawHeader();
    Menu_DrawTransPic(72, 32, Menu_CachePic("gfx/mp_menu.lmp"));
    Menu_DrawDotCursor(54, 32 + menu_multi_cursor * 20);
    if (!Menu_NetworkAvailable())
        Menu_PrintWhite(52, 148, "No Communications Available");
}

void Menu_MultiPlayer_Key(int key) {
    if (key == K_ESCAPE) {
        Menu_Main_f();
        return;
    }
    if (!Menu_PictureListKey(key, &menu_multi_cursor, MENU_MULTI_ITEMS))
        return;
    // Join and new game both lead to the network page, and the cursor remembers which was meant.
    // Without a network these two rows do nothing, while player setup still opens.
    if (menu_multi_cursor == 2)
        Menu_Setup_f();
    else if (Menu_NetworkAvailable())
        Menu_Net_f();
}

//==== Player setup page =======================================================================

void Menu_Setup_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_SETUP;
    menu_enter_sound = 1;
    // Every opening reloads the fields from the live settings, so edits from an earlier visit that
    // were not accepted are gone.
    COM_StrCopyN(menu_setup_name, cl_name.string, MENU_SETUP_TEXT - 1);
    COM_StrCopyN(menu_setup_hostname, hostname.string, MENU_SETUP_TEXT - 1);
    // One number holds both colours, the shirt in the upper four bits and the pants in the lower
    // four. For 77, 77 >> 4 gives 4 and 77 & 15 gives 13.
    int colour = COM_FloatToInt(cl_color.value);
    menu_setup_top = menu_setup_old_top = (colour >> 4) & 15;
    menu_setup_bottom = menu_setup_old_bottom = colour & 15;
}

void Menu_Setup_Draw(void) {
    Menu_DrawHeader();
    Menu_Print(64, 40, "Hostname");
    Menu_DrawTextBox(160, 32, 16, 1);
    Menu_Print(168, 40, menu_setup_hostname);
    Menu_Print(64, 56, "Your name");
    Menu_DrawTextBox(160, 48, 16, 1);
    Menu_Print(168, 56, menu_setup_name);
    Menu_Print(64, 80, "Shirt color");
    Menu_Print(64, 104, "Pants color");
    Menu_DrawTextBox(64, 132, 14, 1);
    Menu_Print(72, 140, "Accept Changes");
    Menu_DrawTransPic(160, 64, Menu_CachePic("gfx/bigbox.lmp"));
    pic_t *player = Menu_CachePic("gfx/menuplyr.lmp");
    // Each colour stands for a run of 16 palette entries, so colour 13 is passed as 208. The table
    // has to be built before the player picture is drawn, because that call uses the table as it
    // stands.
    Menu_BuildTranslation(menu_setup_top * 16, menu_setup_bottom * 16);
    Menu_DrawTransPicTranslate(172, 72, player);
    Menu_DrawCharacter(56, menu_setup_rows_y[menu_setup_cursor], Menu_Blink(12));
    // The text cursor sits just after the last character, 8 pixels for each one: a five-letter
    // name puts it at 168 + 40 = 208.
    if (menu_setup_cursor == 0)
        Menu_DrawCharacter(168 + 8 * COM_StrLength(menu_setup_hostname), 40, Menu_Blink(10));
    if (menu_setup_cursor == 1)
        Menu_DrawCharacter(168 + 8 * COM_StrLength(menu_setup_name), 56, Menu_Blink(10));
}

// May leave a colour at -1 or 14. Menu_Setup_Key wraps it right after the key is handled, before
// the next draw. On the other rows it does nothing.
static void Menu_Setup_StepColour(int d) {
    if (menu_setup_cursor == 2)
        menu_setup_top += d;
    else if (menu_setup_cursor == 3)
        menu_setup_bottom += d;
}

// Sends only what differs from the current settings. The name and colours go through the command
// queue, so the name needs its quotes cleaned out; the host name is set directly as a cvar and is
// not parsed as a command.
static void Menu_Setup_Accept(void) {
    if (COM_StrCompare(menu_setup_name, cl_name.string))
        Menu_QueueQuoted("name \"%s\"\n", menu_setup_name);
    if (COM_StrCompare(menu_setup_hostname, hostname.string))
        Cvar_Set("hostname", menu_setup_hostname);
    if (menu_setup_top != menu_setup_old_top || menu_setup_bottom != menu_setup_old_bottom)
        Cbuf_AddText(va("color %i %i\n", menu_setup_top, menu_setup_bottom));
    menu_enter_sound = 1;
    Menu_MultiPlayer_f();
}

static void Menu_Setup_HandleKey(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_MultiPlayer_f();
        return;
    case K_UPARROW:
    case K_DOWNARROW:
        Menu_StepCursor(&menu_setup_cursor, key == K_DOWNARROW ? 1 : -1, MENU_SETUP_ROWS);
        return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        // On the two text rows the arrows do nothing; there is no moving inside the text, only
        // adding or removing at its end.
        if (menu_setup_cursor < 2)
            return;
        S_LocalSound("misc/menu3.wav");
        Menu_Setup_StepColour(key == K_RIGHTARROW ? 1 : -1);
        return;
    case K_ENTER:
        if (menu_setup_cursor < 2)
            return;
        if (menu_setup_cursor == 4) {
            Menu_Setup_Accept();
            return;
        }
        S_LocalSound("misc/menu3.wav");
        // ENTER on a colour row acts like the right arrow and picks the next colour.
        Menu_Setup_StepColour(1);
        return;
    default:
        break;
    }
    // Only keys not handled above get here, so arrows, ENTER and ESCAPE can't be taken as typed
    // text.
    if (menu_setup_cursor == 0)
        Menu_EditText(menu_setup_hostname, MENU_SETUP_TEXT - 1, key, 0);
    else if (menu_setup_cursor == 1)
        Menu_EditText(menu_setup_name, MENU_SETUP_TEXT - 1, key, 0);
}

void Menu_Setup_Key(int key) {
    Menu_Setup_HandleKey(key);
    // Wraps over 0..13: one past 13 becomes 0 and one below 0 becomes 13. It runs after every key,
    // so a stored colour of 14 or 15, which the four bits allow, also becomes 0.
    if (menu_setup_top >= MENU_COLOURS)
        menu_setup_top = 0;
    if (menu_setup_top < 0)
        menu_setup_top = MENU_COLOURS - 1;
    if (menu_setup_bottom >= MENU_COLOURS)
        menu_setup_bottom = 0;
    if (menu_setup_bottom < 0)
        menu_setup_bottom = MENU_COLOURS - 1;
}

//==== Network choice page =====================================================================

// Steps over the rows that are not offered; with no network at all it stops after one round
// instead of searching forever.
static void Menu_Net_Step(int d) {
    // One round is enough to come back to the starting row. With only TCP/IP available, a step
    // down from row 3 passes 0, 1 and 2 and ends on 3 again.
    for (int tries = 0; tries < menu_net_rows; tries++) {
        menu_net_cursor = Menu_WrapCursor(menu_net_cursor + d, menu_net_rows);
        if (Menu_NetRowAvailable(menu_net_cursor))
            return;
    }
}

void Menu_Net_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_NET;
    menu_enter_sound = 1;
    menu_net_rows = MENU_NET_ROWS;
    if (menu_net_cursor >= menu_net_rows)
        menu_net_cursor = 0;
    // Backing up one row and stepping down keeps the current row if it is available and otherwise
    // finds the next one that is. From row 0 the cursor goes to -1, then past 0 and 1 to row 2 if
    // IPX is available.
    menu_net_cursor--;
    Menu_Net_Key(K_DOWNARROW);
}

void Menu_Net_Draw(void) {
    Menu_DrawHeader();
    Menu_DrawTransPic(72, 70, Menu_CachePic(ipx_available ? "gfx/netmen3.lmp"
                                                          : "gfx/dim_ipx.lmp"));
    Menu_DrawTransPic(72, 89, Menu_CachePic(tcpip_available ? "gfx/netmen4.lmp"
                                                            : "gfx/dim_tcp.lmp"));
    Menu_DrawTextBox(56, 134, 24, 4);
    // Guards the help table, which has rows only for 0 to 3; anything else shows the blank row.
    int row = menu_net_cursor >= 0 && menu_net_cursor < MENU_NET_ROWS ? menu_net_cursor : 0;
    for (int line = 0; line < 4; line++)
        Menu_Print(64, 142 + 8 * line, menu_net_help[row][line]);
    Menu_DrawDotCursor(54, 32 + menu_net_cursor * 20);
}

void Menu_Net_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_MultiPlayer_f();
        return;
    case K_DOWNARROW:
    case K_UPARROW:
        S_LocalSound("misc/menu1.wav");
        Menu_Net_Step(key == K_DOWNARROW ? 1 : -1);
        return;
    case K_ENTER:
        menu_enter_sound = 1;
        // The LAN page reads the chosen protocol from menu_net_cursor, so nothing is passed on
        // here.
        Menu_LanConfig_f();
        return;
    default:
        return;
    }
}

//==== LAN configuration page ==================================================================

static int Menu_LanJoining(void) {
    return menu_multi_cursor == 0;
}

static int Menu_LanTcpip(void) {
    return menu_net_cursor == MENU_NET_TCPIP;
}

// Row 0 is the port, row 1 the search or the OK button, and row 2 the typed address, which exists
// only when joining.
void Menu_LanConfig_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_LANCONFIG;
    menu_enter_sound = 1;
    // On the first visit the cursor starts on the address when joining over TCP/IP and on row 1
    // otherwise. Later visits keep the last row.
    if (menu_lan_cursor == -1)
        menu_lan_cursor = Menu_LanJoining() && Menu_LanTcpip() ? 2 : 1;
    // A cursor left on the address row by an earlier join would point at a row that the new-game
    // form doesn't draw.
    if (!Menu_LanJoining() && menu_lan_cursor == 2)
        menu_lan_cursor = 1;
    // The port goes back to the default on every opening, including a return from the search or
    // the server list.
    menu_lan_port = net_default_port;
    COM_Format("Menu_LanConfig_f", menu_lan_port_text, MENU_PORT_TEXT - 1, "%u",
               (unsigned)menu_lan_port);
    menu_return_on_error = 0;
    menu_return_reason[0] = 0;
}

void Menu_LanConfig_Draw(void) {
    // The page is laid out from the title's left edge. The form lines start at c, and the row mark
    // at b, one character to their left.
    int b = Menu_TitleX(), c = b + 8;
    pic_t *title = Menu_CachePic("gfx/p_multi.lmp");
    if (title)
        Menu_DrawPic(b, 4, title);
    const char *protocol = Menu_LanTcpip() ? "TCP/IP" : "IPX";
    Menu_Print(b, 32, va("%s - %s", Menu_LanJoining() ? "Join Game" : "New Game", protocol));
    Menu_Print(c, 52, "Address:");
    Menu_Print(b + 80, 52, Menu_LanTcpip() ? wins_local_addr_text : wipx_local_addr_text);
    Menu_Print(c, 72, "Port");
    Menu_DrawTextBox(b + 72, 64, 6, 1);
    Menu_Print(b + 80, 72, menu_lan_port_text);
    if (Menu_LanJoining()) {
        Menu_Print(c, 92, "Search for local games...");
        Menu_Print(c, 108, "Join game at:");
        Menu_DrawTextBox(b + 16, 116, 22, 1);
        Menu_Print(b + 24, 124, menu_lan_join_text);
    } else {
        Menu_DrawTextBox(c, 84, 2, 1);
        Menu_Print(b + 16, 92, "OK");
    }
    if (menu_lan_cursor >= 0 && menu_lan_cursor < MENU_LAN_ROWS)
        Menu_DrawCharacter(b, menu_lan_rows_y[menu_lan_cursor], Menu_Blink(12));
    if (menu_lan_cursor == 0)
        Menu_DrawCharacter(b + 80 + 8 * COM_StrLength(menu_lan_port_text), 72, Menu_Blink(10));
    if (menu_lan_cursor == 2)
        Menu_DrawCharacter(b + 24 + 8 * COM_StrLength(menu_lan_join_text), 124, Menu_Blink(10));
    if (menu_return_reason[0])
        Menu_PrintWhite(c, 148, menu_return_reason);
}

static void Menu_LanConfig_Enter(void) {
    // ENTER does nothing on the port row, since the port is already taken over after each key.
    if (menu_lan_cursor == 0)
        return;
    menu_enter_sound = 1;
    // Done before any of the three ways on, so the demo stop is queued ahead of the connect
    // command and the search already uses the chosen port.
    Menu_PrepareConnection();
    if (menu_lan_cursor == 1) {
        if (Menu_LanJoining())
            Menu_Search_f();
        else
            Menu_GameOptions_f();
        return;
    }
    // Saved before menu_state is cleared below; the other way round, MENU_NONE would be remembered
    // as the page to return to.
    menu_return_state = menu_state;
    menu_return_on_error = 1;
    menu_state = MENU_NONE;
    key_dest = KEYDEST_GAME;
    Menu_QueueQuoted("connect \"%s\"\n", menu_lan_join_text);
}

static void Menu_LanConfig_HandleKey(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Net_f();
        return;
    case K_UPARROW:
        Menu_StepCursor(&menu_lan_cursor, -1, MENU_LAN_ROWS);
        // When starting a game the address row is missing. Going up from row 0 wraps to 2 and is
        // moved on to 1; going down from row 1 reaches 2 and is moved on to 0.
        if (menu_lan_cursor == 2 && !Menu_LanJoining())
            menu_lan_cursor = 1;
        return;
    case K_DOWNARROW:
        Menu_StepCursor(&menu_lan_cursor, 1, MENU_LAN_ROWS);
        if (menu_lan_cursor == 2 && !Menu_LanJoining())
            menu_lan_cursor = 0;
        return;
    case K_ENTER:
        Menu_LanConfig_Enter();
        return;
    default:
        break;
    }
    if (menu_lan_cursor == 0)
        Menu_EditText(menu_lan_port_text, MENU_PORT_TEXT - 1, key, 1);
    else if (menu_lan_cursor == 2)
        Menu_EditText(menu_lan_join_text, MENU_JOIN_TEXT - 1, key, 0);
}

void Menu_LanConfig_Key(int key) {
    Menu_LanConfig_HandleKey(key);
    // Port 0 means "any" to the sockets and above 65535 wraps: both keep the last good port.
    int port = COM_ParseInt(menu_lan_port_text);
    // Typing 9 after 6553 would make 65539, so the old port 6553 stays and is written back into
    // the text below.
    if (port >= 1 && port <= 65535)
        menu_lan_port = port;
    // Rewriting the text after every key keeps the display equal to the port that will be used, so
    // a rejected digit disappears at once.
    COM_Format("Menu_LanConfig_Key", menu_lan_port_text, MENU_PORT_TEXT - 1, "%u",
               (unsigned)menu_lan_port);
}

void Menu_PrepareConnection(void) {
    Cbuf_AddText("stopdemo\n");
    net_port = menu_lan_port;
}

//==== New-game options page ===================================================================

void Menu_GameOptions_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_GAMEOPTIONS;
    menu_enter_sound = 1;
    // The first visit takes the server's current player count, and later visits keep the player's
    // choice. A count below 2 is no network game, so the full slot limit is used: with 1 client
    // and 4 slots the page offers 4.
    if (menu_game_maxplayers == 0)
        menu_game_maxplayers = svstatic.maxclients;
    if (menu_game_maxplayers < 2)
        menu_game_maxplayers = svstatic.client_slot_limit;
}

static const char *Menu_TeamplayText(int value) {
    static const char *const names[7] = {"Off", "No Friendly Fire", "Friendly Fire", "Tag",
                                         "Capture the Flag", "One Flag CTF", "Three Team CTF"};
    // Values above 2 have names only under the second pack's layout. Anything out of range is
    // shown as "Off".
    int highest = pack2_layout ? 6 : 2;
    return value >= 1 && value <= highest ? names[value] : names[0];
}

static const char *Menu_SkillText(int value) {
    static const char *const names[4] = {"Easy difficulty", "Normal difficulty",
                                         "Hard difficulty", "Nightmare difficulty"};
    // Every value outside 0 to 2 is shown as nightmare, negative ones included.
    return value >= 0 && value <= 2 ? names[value] : names[3];
}

void Menu_GameOptions_Draw(void) {
    Menu_DrawHeader();
    Menu_DrawTextBox(152, 32, 10, 1);
    Menu_Print(160, 40, "begin game");
    Menu_Print(0, 56, "      Max players");
    Menu_Print(160, 56, va("%i", menu_game_maxplayers));
    Menu_Print(0, 64, "        Game Type");
    Menu_Print(160, 64, Cvar_Value("coop") ? "Cooperative" : "Deathmatch");
    Menu_Print(0, 72, "        Teamplay");
    Menu_Print(160, 72, Menu_TeamplayText(COM_FloatToInt(Cvar_Value("teamplay"))));
    Menu_Print(0, 80, "            Skill");
    Menu_Print(160, 80, Menu_SkillText(COM_FloatToInt(Cvar_Value("skill"))));
    int frags = COM_FloatToInt(Cvar_Value("fraglimit"));
    Menu_Print(0, 88, "       Frag Limit");
    Menu_Print(160, 88, frags ? va("%i frags", frags) : "none");
    int minutes = COM_FloatToInt(Cvar_Value("timelimit"));
    Menu_Print(0, 96, "       Time Limit");
    Menu_Print(160, 96, minutes ? va("%i minutes", minutes) : "none");
    // Must come before the episode's description is read below: it brings menu_game_episode back
    // inside the current layout.
    const menu_level_t *level = Menu_ChosenLevel();
    Menu_Print(0, 112, "         Episode");
    Menu_Print(160, 112, Menu_Layout()->episodes[menu_game_episode].description);
    Menu_Print(0, 120, "           Level");
    Menu_Print(160, 120, level->description);
    Menu_Print(160, 128, level->map);
    Menu_DrawCharacter(144, menu_game_rows_y[menu_game_cursor], Menu_Blink(12));

    // The warning is the last thing drawn, so the function can simply return when there is none or
    // its 5 seconds are over.
    if (!menu_game_warning_time ||
        host_real_seconds - menu_game_warning_time >= MENU_WARNING_SECONDS)
        return;
    Menu_DrawTextBox(56, 138, 24, 4);
    for (int i = 0; i < 4; i++)
        Menu_Print(64, 146 + 8 * i, menu_player_warning[i]);
}

// Adds d to a cvar and wraps it over low..high: past one end it goes to the other.
static void Menu_CycleCvar(const char *name, int d, int low, int high) {
    // Going past an end jumps to the other end and drops the remainder: a frag limit of 100 plus
    // 10 becomes 0, and 0 minus 10 becomes 100.
    int value = COM_FloatToInt(Cvar_Value(name)) + d;
    if (value > high)
        value = low;
    if (value < low)
        value = high;
    Cvar_SetFloat(name, (float)value);
}

static void Menu_GameOptions_Change(int d) {
    const menu_layout_t *layout = Menu_Layout();
    switch (menu_game_cursor) {
    case 1:
        // The player count stops at its limits instead of wrapping. Only a try above the slot
        // limit starts the warning. The minimum of 2 is applied last, so it holds even if the slot
        // limit is lower.
        menu_game_maxplayers += d;
        if (menu_game_maxplayers > svstatic.client_slot_limit) {
            menu_game_maxplayers = svstatic.client_slot_limit;
            menu_game_warning_time = host_real_seconds;
        }
        if (menu_game_maxplayers < 2)
            menu_game_maxplayers = 2;
        return;
    case 2:
        // With two choices either direction is the same, so d is not used.
        Cvar_SetFloat("coop", Cvar_Value("coop") ? 0.0f : 1.0f);
        return;
    case 3:
        Menu_CycleCvar("teamplay", d, 0, pack2_layout ? 6 : 2);
        return;
    case 4:
        Menu_CycleCvar("skill", d, 0, 3);
        return;
    case 5:
        Menu_CycleCvar("fraglimit", 10 * d, 0, 100);
        return;
    case 6:
        Menu_CycleCvar("timelimit", 5 * d, 0, 60);
        return;
    case 7:
        // Called to bring the kept indices into range before stepping from them; the returned
        // level is not needed.
        Menu_ChosenLevel();
        menu_game_episode = Menu_WrapCursor(menu_game_episode + d, layout->episode_count);
        // Episodes differ in length, so the old level index might not exist in the new one.
        menu_game_level = 0;
        return;
    case 8:
        Menu_ChosenLevel();
        // Uses the episode that the call above has just checked; an unchecked index would read
        // past the episode table.
        menu_game_level = Menu_WrapCursor(menu_game_level + d,
                                          layout->episodes[menu_game_episode].levels);
        return;
    default:
        return;
    }
}

static void Menu_GameOptions_Begin(void) {
    // The queued commands run in order: first leave a running game, then set the player count, and
    // start the map last.
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    Cbuf_AddText("listen 0\n");
    Cbuf_AddText(va("maxplayers %u\n", (unsigned)menu_game_maxplayers));
    SCR_BeginLoading();
    Cbuf_AddText(va("map %s\n", Menu_ChosenLevel()->map));
}

void Menu_GameOptions_Key(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Net_f();
        return;
    case K_UPARROW:
    case K_DOWNARROW:
        Menu_StepCursor(&menu_game_cursor, key == K_DOWNARROW ? 1 : -1, MENU_GAME_ROWS);
        return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        // Row 0 is "begin game" and has no value to change. ENTER starts the game there and acts
        // like the right arrow on the other rows.
        if (menu_game_cursor == 0)
            return;
        S_LocalSound("misc/menu3.wav");
        Menu_GameOptions_Change(key == K_RIGHTARROW ? 1 : -1);
        return;
    case K_ENTER:
        S_LocalSound("misc/menu2.wav");
        if (menu_game_cursor == 0)
            Menu_GameOptions_Begin();
        else
            Menu_GameOptions_Change(1);
        return;
    default:
        return;
    }
}

//==== Server search and list ==================================================================

void Menu_Search_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_SEARCH;
    // The flags are set before the search starts. Clearing the ended mark lets the page time its
    // "not found" message anew for each search.
    net_search_silent = 1;
    net_search_local = 0;
    menu_search_ended = 0;
    NET_Slist_f();
}

// The search advances from the drawing: each frame polls the network while the search is active,
// and once it has finished the page moves on by itself.
void Menu_Search_Draw(void) {
    pic_t *title = Menu_CachePic("gfx/p_multi.lmp");
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);
    Menu_DrawTextBox(108, 32, 12, 1);
    Menu_Print(116, 40, "Searching...");
    if (net_search_active) {
        NET_Poll();
        return;
    }
    if (!menu_search_ended) {
        // Taken once, on the first frame after the search ends. Taking the time on every frame
        // would keep the waiting period from ever running out.
        menu_search_ended = 1;
        menu_search_end_time = host_real_seconds;
    }
    if (net_server_count > 0) {
        Menu_ServerList_f();
        return;
    }
    Menu_PrintWhite(72, 64, "No Vorth servers found");
    // The message stays for 3 seconds, then the LAN page opens again so that another choice can be
    // made.
    if (host_real_seconds - menu_search_end_time >= MENU_SEARCH_WAIT)
        Menu_LanConfig_f();
}

// Keys are ignored while searching, ESCAPE included; Menu_Search_Draw leaves the page when the
// search is over.
void Menu_Search_Key(int key) {}

void Menu_ServerList_f(void) {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_SERVERLIST;
    menu_enter_sound = 1;
    menu_list_cursor = 0;
    menu_return_on_error = 0;
    menu_return_reason[0] = 0;
    menu_list_sorted = 0;
}

// Brings the network's count into 0..NET_SERVER_LIST, so loops and cursor checks on this page stay
// inside the server array.
static int Menu_ServerCount(void) {
    if (net_server_count < 0)
        return 0;
    return net_server_count < NET_SERVER_LIST ? net_server_count : NET_SERVER_LIST;
}

// Negative when a comes first, 0 when equal. Bytes are compared unsigned, so capitals sort before
// small letters, and a name that is the start of another comes before it.
static int Menu_NameOrder(const char *a, const char *b) {
    for (; *a && *a == *b; a++, b++) {}
    return (byte)*a - (byte)*b;
}

// After each round of the outer loop, slot i holds the smallest name of those left. The entries
// are swapped whole, so each name keeps its map, player counts and connection name.
static void Menu_SortServers(void) {
    int count = Menu_ServerCount();
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            if (Menu_NameOrder(net_server_list[j].name, net_server_list[i].name) >= 0)
                continue;
            slist_entry_t swap = net_server_list[i];
            net_server_list[i] = net_server_list[j];
            net_server_list[j] = swap;
        }
    }
    menu_list_sorted = 1;
}

void Menu_ServerList_Draw(void) {
    // Sorting here, before the rows are drawn, makes the order on screen the order that the cursor
    // indexes when ENTER is pressed.
    if (!menu_list_sorted)
        Menu_SortServers();
    pic_t *title = Menu_CachePic("gfx/p_multi.lmp");
    if (title)
        Menu_DrawPic((MENU_WIDTH - title->width) / 2, 4, title);
    int count = Menu_ServerCount();
    for (int n = 0; n < count; n++) {
        const slist_entry_t *e = &net_server_list[n];
        char line[MENU_COMMAND_TEXT];
        // Names and maps are cut or padded to 15 characters so that the columns line up. An entry
        // with no player maximum is shown without the count instead of as 0/0.
        if (e->maxusers)
            COM_Format("Menu_ServerList_Draw", line, MENU_COMMAND_TEXT - 1,
                       "%-15.15s %-15.15s %2u/%2u\n", e->name, e->map, (unsigned)e->users,
                       (unsigned)e->maxusers);
        else
            COM_Format("Menu_ServerList_Draw", line, MENU_COMMAND_TEXT - 1,
                       "%-15.15s %-15.15s\n", e->name, e->map);
        Menu_Print(16, 32 + 8 * n, line);
    }
    Menu_DrawCharacter(0, 32 + menu_list_cursor * 8, Menu_Blink(12));
    if (menu_return_reason[0])
        Menu_PrintWhite(16, 148, menu_return_reason);
}

void Menu_ServerList_Key(int key) {
    int count = Menu_ServerCount();
    switch (key) {
    case K_ESCAPE:
        Menu_LanConfig_f();
        return;
    case K_SPACE:
        Menu_Search_f();
        return;
    case K_UPARROW:
    case K_LEFTARROW:
    case K_DOWNARROW:
    case K_RIGHTARROW:
        S_LocalSound("misc/menu1.wav");
        // With an empty list Menu_WrapCursor would turn a step up from 0 into -1, and the test for
        // ENTER below only catches indices that are too large.
        if (count > 0) {
            int d = key == K_DOWNARROW || key == K_RIGHTARROW ? 1 : -1;
            menu_list_cursor = Menu_WrapCursor(menu_list_cursor + d, count);
        }
        return;
    case K_ENTER:
        // Also covers the empty list, where the cursor is 0 and so is the count.
        if (menu_list_cursor >= count)
            return;
        S_LocalSound("misc/menu2.wav");
        // The list is noted as the page to return to before the state is cleared, as on the LAN
        // page.
        menu_return_state = menu_state;
        menu_return_on_error = 1;
        menu_list_sorted = 0;
        menu_state = MENU_NONE;
        key_dest = KEYDEST_GAME;
        // Connects by cname, not by the displayed name. The text comes from the network, so it is
        // stripped of quotes and control characters like typed text.
        Menu_QueueQuoted("connect \"%s\"\n", net_server_list[menu_list_cursor].cname);
        return;
    default:
        return;
    }
}

// Most values go back to 0, but the setup cursor returns to the accept row and the LAN cursor to
// -1, so that the next visit picks its starting row again. A player count of 0 likewise makes the
// options page read the server's count anew.
void Menu_ResetMultiState(void) {
    menu_multi_cursor = 0;
    menu_setup_cursor = 4;
    menu_net_cursor = 0;
    menu_lan_cursor = -1;
    menu_lan_join_text[0] = 0;
    menu_game_cursor = 0;
    menu_game_maxplayers = 0;
    menu_game_episode = menu_game_level = 0;
    menu_game_warning_time = 0;
    menu_search_ended = 0;
    menu_list_cursor = 0;
    menu_list_sorted = 0;
    menu_return_on_error = 0;
    menu_return_reason[0] = 0;
}
