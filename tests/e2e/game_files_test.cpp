// game_files_test.cpp: the sample game the build makes holds every file that the engine loads
// from game data by name, and the files offered to the game program: found in pak0.pak (or as
// a lump of its gfx.wad), each loading through the engine's own readers: pictures of the
// sizes their places need, sounds through the sound-file reader, models and the sprite
// through the model registry.

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/fs.h"
#include "model/model.h"
#include "sound/snd_local.h"
#include "tests/support/test_support.h"
#include "tools/pak_write.h"
#include "tools/wad_write.h"

namespace {

#define GAME_PAK KELVORTH_BUILD_DIR "/game/kelvane/pak0.pak"

// "NAME%i" for i = first to last.
std::vector<std::string> Numbered(const std::string &pattern, int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; i++) {
        char name[64];
        snprintf(name, sizeof(name), pattern.c_str(), i);
        names.push_back(name);
    }
    return names;
}

void Append(std::vector<std::string> &to, const std::vector<std::string> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Every file of pak0.pak that the engine opens by name: start-up, the screen, the menus, the
// status bar's intermission and finale, the engine's own sounds, and the models the client
// and the renderer ask for.
std::vector<std::string> EngineFiles(void) {
    std::vector<std::string> names = {
        "gfx.wad", "gfx/palette.lmp", "gfx/colormap.lmp", "vorth.rc", "default.cfg",
        "progs.dat", "maps/kel1m4.bsp",
        // The screen: console, loading and pause plaques.
        "gfx/conback.lmp", "gfx/loading.lmp", "gfx/pause.lmp",
        // The menus.
        "gfx/vplaque.lmp", "gfx/ttl_main.lmp", "gfx/mainmenu.lmp", "gfx/gamemenu.lmp",
        "gfx/demomenu.lmp", "gfx/ttl_sgl.lmp", "gfx/sp_menu.lmp", "gfx/p_load.lmp",
        "gfx/p_save.lmp", "gfx/p_multi.lmp", "gfx/mp_menu.lmp", "gfx/bigbox.lmp",
        "gfx/menuplyr.lmp", "gfx/netmen3.lmp", "gfx/netmen4.lmp", "gfx/dim_ipx.lmp",
        "gfx/dim_tcp.lmp", "gfx/p_option.lmp", "gfx/ttl_cstm.lmp", "gfx/vidmodes.lmp",
        "gfx/box_tl.lmp", "gfx/box_ml.lmp", "gfx/box_bl.lmp", "gfx/box_tm.lmp",
        "gfx/box_mm.lmp", "gfx/box_mm2.lmp", "gfx/box_bm.lmp", "gfx/box_tr.lmp",
        "gfx/box_mr.lmp", "gfx/box_br.lmp",
        // Intermission, ranking, finale.
        "gfx/complete.lmp", "gfx/inter.lmp", "gfx/ranking.lmp", "gfx/finale.lmp",
        // Sounds of the menus, the console, the ambience, impacts and explosions, falls,
        // splashes and the quad damage.
        "sound/misc/menu1.wav", "sound/misc/menu2.wav", "sound/misc/menu3.wav",
        "sound/misc/talk.wav", "sound/ambience/water1.wav", "sound/ambience/wind2.wav",
        "sound/weapons/r_exp3.wav", "sound/weapons/ric1.wav", "sound/weapons/ric2.wav",
        "sound/weapons/ric3.wav", "sound/weapons/tink1.wav", "sound/wizard/hit.wav",
        "sound/hknight/hit.wav", "sound/misc/h2ohit1.wav", "sound/demon/dland2.wav",
        "sound/items/damage2.wav",
        // Models of the beams and those the renderer treats by name.
        "progs/player.mdl", "progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl",
        "progs/beam.mdl", "progs/flame.mdl", "progs/flame2.mdl", "progs/eyes.mdl",
        "progs/missile.mdl", "progs/quaddama.mdl", "progs/invulner.mdl",
        // The particles' smoke puff.
        "sprites/smoke2.tga",
    };
    Append(names, Numbered("gfx/menudot%i.lmp", 1, 6));
    Append(names, Numbered("gfx/help%i.lmp", 0, 5));
    return names;
}

// What the sample game offers its game program beyond that.
std::vector<std::string> ProgramFiles(void) {
    std::vector<std::string> names = {
        "progs/v_bolter.mdl", "progs/warden.mdl", "progs/health.mdl", "progs/ammo.mdl",
        "progs/g_bolter.mdl", "progs/armor.mdl", "progs/k_g_key.mdl", "progs/k_s_key.mdl",
        "progs/boltshot.mdl", "progs/explode.spr",
        // The level that the first one's exit leads to, and the start-up's demo.
        "maps/kel1m5.bsp", "demo1.dem",
    };
    for (const char *s : {"player/jump", "player/land", "player/pain1", "player/pain2",
                          "player/death", "weapons/bolter", "weapons/bolthit", "weapons/pickup",
                          "items/health", "items/armor", "items/ammo", "items/key", "doors/move",
                          "doors/stop", "misc/switch", "warden/idle", "warden/sight",
                          "warden/pain", "warden/death", "warden/swing", "warden/hit"})
        names.push_back(std::string("sound/") + s + ".wav");
    return names;
}

// The lumps of gfx.wad: the 2-D drawing's, the screen's and the status bar's.
std::vector<std::string> WadLumps(void) {
    std::vector<std::string> names = {
        "conchars", "disc", "backtile", "ram", "net", "turtle", "num_minus", "anum_minus",
        "num_colon", "num_slash", "sb_shells", "sb_nails", "sb_rocket", "sb_cells",
        "sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad", "face_invis",
        "face_invul2", "face_inv2", "face_quad", "sbar", "ibar", "scorebar",
    };
    Append(names, Numbered("num_%i", 0, 9));
    Append(names, Numbered("anum_%i", 0, 9));
    Append(names, Numbered("sb_armor%i", 1, 3));
    Append(names, Numbered("sb_sigil%i", 1, 4));
    Append(names, Numbered("face%i", 1, 5));
    Append(names, Numbered("face_p%i", 1, 5));
    for (const char *w : {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch",
                          "lightng"}) {
        names.push_back(std::string("inv_") + w);
        names.push_back(std::string("inv2_") + w);
        Append(names, Numbered(std::string("inva%i_") + w, 1, 5));
    }
    return names;
}

class GameFiles : public ::testing::Test {
protected:
    std::map<std::string, bytes_t> pak, wad;

    void SetUp() override {
        if (!std::filesystem::exists(GAME_PAK))
            GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
        bytes_t bytes;
        std::string error;
        ASSERT_TRUE(Tool_ReadFile(GAME_PAK, bytes, error)) << error;
        std::vector<pak_entry_t> entries;
        ASSERT_TRUE(Pak_Read(bytes, entries, error)) << error;
        for (const pak_entry_t &e : entries)
            EXPECT_TRUE(pak.emplace(e.name, e.data).second) << e.name << " packed twice";
        ASSERT_TRUE(pak.count("gfx.wad"));
        std::vector<wad_lump_t> lumps;
        ASSERT_TRUE(Wad_Read(pak["gfx.wad"], lumps, error)) << error;
        for (const wad_lump_t &l : lumps)
            EXPECT_TRUE(wad.emplace(l.name, l.data).second) << l.name << " in the wad twice";
    }

    // Width and height of a picture: a ".lmp" file or a picture lump.
    static void PictureSize(const bytes_t &data, int &width, int &height) {
        ASSERT_GE(data.size(), 8u);
        width = Tool_GetLong(data, 0);
        height = Tool_GetLong(data, 4);
        ASSERT_EQ(data.size(), 8 + (size_t)width * height) << "header and pixels only";
    }
};

TEST_F(GameFiles, EveryNamedFileIsPacked) {
    std::vector<std::string> names = EngineFiles();
    Append(names, ProgramFiles());
    for (const std::string &name : names)
        EXPECT_TRUE(pak.count(name)) << name << " is missing from pak0.pak";
    for (const std::string &name : WadLumps()) {
        EXPECT_TRUE(wad.count(name)) << name << " is missing from gfx.wad";
        if (name != "conchars" && wad.count(name)) {
            int width, height;
            PictureSize(wad[name], width, height);
        }
    }
}

// Every sound passes the engine's sound-file reader; the ambient sounds and the movers' hum
// loop from their start, the others play once.
TEST_F(GameFiles, SoundsPassTheSoundFileReader) {
    Test_StartEngine();
    int sounds = 0;
    for (const auto &file : pak) {
        const std::string &name = file.first;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".wav") != 0)
            continue;
        SCOPED_TRACE(name);
        sounds++;
        wavformat_t info = GetWavinfo(name.c_str(), file.second.data(), (int)file.second.size());
        EXPECT_NE(info.data_offsets, 0);
        EXPECT_EQ(info.rate, 11025);
        EXPECT_EQ(info.channels, 1);
        EXPECT_GT(info.samples, info.rate / 20) << "long enough to be heard";
        bool loops = name.rfind("sound/ambience/", 0) == 0 || name == "sound/doors/move.wav";
        EXPECT_EQ(info.loopstart, loops ? 0 : -1);
    }
    EXPECT_GE(sounds, 37) << "the engine's 16 and the game program's 21";
    EXPECT_EQ(Test_TakeConsole().find("GetWavinfo"), std::string::npos);
}

TEST_F(GameFiles, PicturesHaveTheSizesTheirPlacesNeed) {
    // The length that means another game's menu art would switch the menus to its layouts.
    ASSERT_TRUE(pak.count("gfx/mainmenu.lmp"));
    EXPECT_NE(pak["gfx/mainmenu.lmp"].size(), 32648u);
    static const struct {
        const char *name;
        int         width, height;      // 0: at most the other value
        const char *why;
    } cases[] = {
        {"gfx/mainmenu.lmp", 240, 100, "5 items 20 apart, from x 72 to the menu's edge"},
        {"gfx/gamemenu.lmp", 240, 100, "5 items"},
        {"gfx/demomenu.lmp", 240, 80, "4 items"},
        {"gfx/sp_menu.lmp", 240, 60, "3 items"},
        {"gfx/mp_menu.lmp", 240, 60, "3 items"},
        {"gfx/netmen3.lmp", 240, 19, "drawn at y 70 and 89"},
        {"gfx/dim_tcp.lmp", 240, 19, "in the place of netmen4"},
        {"gfx/menudot1.lmp", 16, 16, "between x 54 and the items at 72"},
        {"gfx/vplaque.lmp", 32, 144, "between x 16 and the cursor at 54"},
        {"gfx/bigbox.lmp", 72, 72, "the figure 12 in and 8 down"},
        {"gfx/menuplyr.lmp", 48, 56, "inside the big box"},
        {"gfx/box_tl.lmp", 8, 8, "an edge tile"},
        {"gfx/box_mm.lmp", 16, 8, "a middle tile of two characters"},
        {"gfx/help3.lmp", 320, 200, "the whole menu space"},
        {"gfx/complete.lmp", 192, 24, "at (64, 24), above the labels at y 56"},
        {"gfx/inter.lmp", 112, 112, "at (0, 56), left of the numbers at x 112 and on"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pak.count(c.name));
        int width, height;
        PictureSize(pak[c.name], width, height);
        EXPECT_EQ(width, c.width) << c.why;
        EXPECT_EQ(height, c.height) << c.why;
    }
    // Page titles sit at y 4 above the first items at y 32.
    for (const char *title : {"gfx/ttl_main.lmp", "gfx/ttl_sgl.lmp", "gfx/p_load.lmp",
                              "gfx/p_save.lmp", "gfx/p_multi.lmp", "gfx/p_option.lmp",
                              "gfx/ttl_cstm.lmp", "gfx/vidmodes.lmp", "gfx/ranking.lmp"}) {
        SCOPED_TRACE(title);
        int width, height;
        PictureSize(pak[title], width, height);
        EXPECT_LE(height, 28);
        EXPECT_LE(width, 320);
    }
    static const struct {
        const char *lump;
        int         width, height;
    } lumps[] = {
        {"num_0", 24, 24}, {"anum_minus", 24, 24}, {"num_colon", 12, 24}, {"num_slash", 8, 24},
        {"inv_nailgun", 24, 16}, {"sb_key1", 16, 16}, {"sb_sigil1", 8, 16},
        {"face1", 24, 24}, {"sb_armor1", 24, 24}, {"sbar", 320, 24}, {"ibar", 320, 24},
    };
    for (const auto &l : lumps) {
        SCOPED_TRACE(l.lump);
        ASSERT_TRUE(wad.count(l.lump));
        int width, height;
        PictureSize(wad[l.lump], width, height);
        EXPECT_EQ(width, l.width);
        EXPECT_EQ(height, l.height);
    }
}

// The model registry of a dedicated server (it loads models in full, uploads no texture)
// over a game directory holding the built pak0.pak.
TEST_F(GameFiles, ModelsAndTheSpriteLoadThroughTheModelRegistry) {
    Test_StartEngine();
    std::string base = Test_TempDir();
    std::filesystem::create_directories(base + "/kelvane");
    std::filesystem::copy_file(GAME_PAK, base + "/kelvane/pak0.pak");
    std::vector<std::string> words = {"", "-basedir", base};
    std::vector<const char *> args;
    for (const std::string &w : words)
        args.push_back(w.c_str());
    COM_SetupArgs((int)args.size(), args.data());
    COM_InitSearchPath();
    Mod_Init();
    R_BuildNoTexture();
    clstatic.state = CA_DEDICATED;
    Mod_SetTextures(nullptr);

    static const struct {
        const char *name;
        int         type, frames;
    } cases[] = {
        {"progs/player.mdl", mod_alias, 17},   {"progs/eyes.mdl", mod_alias, 17},
        {"progs/warden.mdl", mod_alias, 25},   {"progs/v_bolter.mdl", mod_alias, 5},
        {"progs/bolt.mdl", mod_alias, 1},      {"progs/bolt2.mdl", mod_alias, 1},
        {"progs/bolt3.mdl", mod_alias, 1},     {"progs/beam.mdl", mod_alias, 1},
        {"progs/flame.mdl", mod_alias, 4},     {"progs/flame2.mdl", mod_alias, 4},
        {"progs/missile.mdl", mod_alias, 1},   {"progs/quaddama.mdl", mod_alias, 1},
        {"progs/invulner.mdl", mod_alias, 1},  {"progs/health.mdl", mod_alias, 1},
        {"progs/ammo.mdl", mod_alias, 1},      {"progs/g_bolter.mdl", mod_alias, 1},
        {"progs/armor.mdl", mod_alias, 1},     {"progs/k_g_key.mdl", mod_alias, 1},
        {"progs/k_s_key.mdl", mod_alias, 1},   {"progs/boltshot.mdl", mod_alias, 1},
        {"progs/explode.spr", mod_sprite, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model_t *model = nullptr;
        try {
            model = Mod_LoadByName(c.name, 1);
        } catch (const sys_fatal_t &fatal) {
            FAIL() << fatal.message;
        }
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->type, c.type);
        EXPECT_EQ(model->frame_count, c.frames);
    }
    EXPECT_EQ(Test_TakeConsole().find("excessive"), std::string::npos)
        << "no model passes a soft limit";
}

}  // namespace
