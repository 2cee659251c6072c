// menu_fixture.h: the menu pages over a game directory made by the data tools: the menu
// pictures a test asks for as ".lmp" files, the variables the pages read, and the commands
// the pages queue. On real GL the same data gives screenshots to compare and look at.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "host/host.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "render/screen.h"
#include "server/server.h"
#include "tests/render/draw_fixture.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/ui.h"

// A menu picture: its path in the game directory and the pattern it holds.
struct menu_test_pic_t {
    std::string path;
    int         width, height, seed;
    bool        holes;

    bytes_t Pixels() const { return DrawTest_Pattern(width, height, seed, holes); }
};

// The pictures every page draws, each its own pattern (the main title has sides of powers of
// two, so the screen shows it texel for texel); "gfx/mainmenu.lmp" is 200 x 100, so it
// is not the game's own art (a different file size) unless a test replaces it.
inline std::vector<menu_test_pic_t> MenuTest_Pictures(void) {
    std::vector<menu_test_pic_t> pics = {
        {"gfx/vplaque.lmp", 32, 144, 3, true},  {"gfx/ttl_main.lmp", 128, 16, 4, false},
        {"gfx/mainmenu.lmp", 200, 100, 5, true}, {"gfx/ttl_sgl.lmp", 128, 24, 6, false},
        {"gfx/sp_menu.lmp", 200, 60, 7, true},  {"gfx/p_load.lmp", 104, 24, 8, false},
        {"gfx/p_save.lmp", 104, 24, 9, false},  {"gfx/p_multi.lmp", 160, 24, 10, false},
        {"gfx/mp_menu.lmp", 200, 60, 11, true}, {"gfx/bigbox.lmp", 72, 72, 12, true},
        {"gfx/menuplyr.lmp", 48, 56, 13, true}, {"gfx/netmen3.lmp", 200, 18, 14, true},
        {"gfx/netmen4.lmp", 200, 18, 15, true}, {"gfx/dim_ipx.lmp", 200, 18, 16, true},
        {"gfx/dim_tcp.lmp", 200, 18, 17, true},
    };
    for (int i = 1; i <= 6; i++)
        pics.push_back({"gfx/menudot" + std::to_string(i) + ".lmp", 16, 24, 20 + i, true});
    // The middle columns of a text box are 16 wide, the sides 8.
    static const struct { const char *name; int width; } boxes[] = {
        {"tl", 8}, {"ml", 8}, {"bl", 8}, {"tm", 16}, {"mm", 16}, {"mm2", 16}, {"bm", 16},
        {"tr", 8}, {"mr", 8}, {"br", 8},
    };
    int seed = 40;
    for (const auto &b : boxes)
        pics.push_back({std::string("gfx/box_") + b.name + ".lmp", b.width, 8, seed++, false});
    return pics;
}

inline draw_test_data_t MenuTest_Data(const std::vector<menu_test_pic_t> &pics) {
    draw_test_data_t data;
    for (const auto &p : pics)
        data.files.push_back({p.path, DrawTest_Lmp(p.width, p.height, p.Pixels())});
    return data;
}

// The variables the pages read and set, registered as their owners do.
inline void MenuTest_RegisterVariables(void) {
    cvar_t *vars[] = {&cl_name, &cl_color, &hostname, &coop, &teamplay, &skill, &fraglimit,
                      &timelimit, &deathmatch};
    for (cvar_t *var : vars)
        Cvar_RegisterVariable(var);
}

// Menus started over a game directory already laid out: keys, the menu commands, nothing
// queued, the game having the keys, no local server, one client slot.
inline void MenuTest_StartMenus(void) {
    Key_Init();
    MenuTest_RegisterVariables();
    Menu_ResetMainState();
    Menu_ResetSingleState();
    Menu_ResetMultiState();
    Menu_Init();
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
    menu_enter_sound = 0;
    sv.active = 0;
    cl.intermission = 0;
    svstatic.maxclients = 1;
    svstatic.client_slot_limit = 4;
    clstatic.demo_index = -1;
    clstatic.demo_playing = 0;
    clstatic.state = CA_DISCONNECTED;
    ipx_available = 0;
    tcpip_available = 1;
    vid.width = 320;
    vid.height = 200;
    SZ_Reset(&cmd_buffer);
    Test_TakeConsole();
}

// A game directory with the files, and the menus over it (no GL).
inline std::string MenuTest_Start(const std::vector<std::pair<std::string, bytes_t>> &files = {}) {
    draw_test_data_t data;
    data.files = files;
    DrawTest_StartGame(data);
    MenuTest_StartMenus();
    return com_gamedir;
}

inline std::string MenuTest_TakeQueued(void) {
    std::string text((const char *)cmd_buffer.data, (size_t)cmd_buffer.cursize);
    SZ_Reset(&cmd_buffer);
    return text;
}

// Keys to the menu as the key handler gives them.
inline void MenuTest_Press(std::initializer_list<int> keys) {
    for (int key : keys)
        Menu_Keydown(key);
}

inline void MenuTest_PressTimes(int key, int times) {
    for (int i = 0; i < times; i++)
        Menu_Keydown(key);
}

inline void MenuTest_Type(const std::string &text) {
    for (char c : text)
        Menu_Keydown((unsigned char)c);
}

// The pixels of a picture drawn opaque at (x, y) of the screen, compared with what the
// window shows there; returns the count of differing pixels.
inline int MenuTest_CompareRect(const std::vector<uint8_t> &screen, int screen_width, int x,
                                int y, const menu_test_pic_t &pic) {
    bytes_t pixels = pic.Pixels();
    int     bad = 0;
    for (int j = 0; j < pic.height; j++)
        for (int i = 0; i < pic.width; i++) {
            draw_rgb_t     want = DrawTest_PaletteRgb(pixels[(size_t)j * pic.width + i]);
            const uint8_t *got = &screen[((size_t)(y + j) * screen_width + x + i) * 3];
            if (got[0] == want.r && got[1] == want.g && got[2] == want.b)
                continue;
            if (!bad++)
                ADD_FAILURE() << pic.path << " at (" << i << ", " << j << "): got " << (int)got[0]
                              << "," << (int)got[1] << "," << (int)got[2] << " expected "
                              << want.r << "," << want.g << "," << want.b;
        }
    return bad;
}
