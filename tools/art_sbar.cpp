// art_sbar.cpp: the status bar's pictures of gfx.wad: digits, weapon and ammunition icons,
// armour, items, sigils, faces and the three bars. Drawing helpers come from art_make.cpp;
// the sizes follow the places where the bar draws them.

#include "tools/art_make.h"

#include <cstdlib>

//==== Limits and local types ===================================================================

// Palette rows and glows (pal_make.h).
#define SBAR_GREY           0
#define SBAR_SLATE          2
#define SBAR_MOSS           3
#define SBAR_BRICK          4
#define SBAR_SAND           5
#define SBAR_EMBER          6
#define SBAR_LILAC          8
#define SBAR_STONE          9
#define SBAR_STEEL          10
#define SBAR_SKIN           12
#define SBAR_FLAME          224     // 224-231
#define SBAR_LAMP           232     // 232-239, yellow to white
#define SBAR_BLUE           240     // 240-243
#define SBAR_RED            244     // 244-246
#define SBAR_GREEN          247     // 247-250

#define SBAR_WEAPONS        7
#define SBAR_FLASHES        5       // the pickup flash states "inva1_" to "inva5_"

typedef void (*sbar_draw_fn_t)(art_canvas_t &c, int arg);

typedef struct {
    std::string    name;
    int            width, height;
    sbar_draw_fn_t draw;
    int            arg;
} sbar_picture_t;

//==== State ====================================================================================

// The weapons in item-bit order, with the label their icon shows.
static const char *const sbar_weapons[SBAR_WEAPONS] = {"shotgun", "sshotgun", "nailgun",
                                                       "snailgun", "rlaunch", "srlaunch",
                                                       "lightng"};
// The sample game's one weapon, the bolter, takes the third place.
static const char *const sbar_weapon_labels[SBAR_WEAPONS] = {"SG", "SSG", "BLT", "SNG",
                                                             "GL", "RL", "LG"};

//==== Static helpers ===========================================================================

// A glyph of the console font at three times its size: the bar's big digits.
static void Sbar_DrawDigit(art_canvas_t &c, int arg) {
    int ink = arg >= 100 ? SBAR_BRICK : SBAR_SAND;
    char ch = (char)(arg % 100);
    Art_Text(c, (c.width - Art_TextWidth(std::string(1, ch), 3)) / 2, 1, std::string(1, ch), 3,
             ink);
}

static void Sbar_DrawColon(art_canvas_t &c, int) {
    for (int y : {6, 15}) {
        Art_Fill(c, 5, y + 1, 4, 4, TOOL_ART_SHADOW);
        Art_Fill(c, 4, y, 4, 4, Art_Shade(SBAR_SAND, 14));
    }
}

static void Sbar_DrawSlash(art_canvas_t &c, int) {
    for (int y = 2; y < 22; y++) {
        int x = 6 - (y - 2) * 6 / 19;
        Art_Fill(c, x + 1, y + 1, 2, 1, TOOL_ART_SHADOW);
        Art_Fill(c, x, y, 2, 1, Art_Shade(SBAR_SAND, 15 - (y - 2) / 3));
    }
}

// A weapon's icon: its label in a frame. State 0 held, 1 in the hands, 2-6 the pickup flash.
static void Sbar_DrawWeapon(art_canvas_t &c, int arg) {
    int weapon = arg % 10, state = arg / 10;
    int frame, ink_row, back;
    if (state == 0) {
        frame = Art_Shade(SBAR_STONE, 6);
        ink_row = SBAR_GREY;
        back = Art_Shade(SBAR_SLATE, 2);
    } else if (state == 1) {
        frame = SBAR_LAMP + 3;
        ink_row = SBAR_SAND;
        back = Art_Shade(SBAR_SLATE, 5);
    } else {
        frame = SBAR_LAMP + (state - 2) + 2;
        ink_row = SBAR_SAND;
        back = Art_Shade(SBAR_EMBER, 2 + 2 * (state - 2));
    }
    Art_Fill(c, 0, 0, c.width, c.height, back);
    Art_Bevel(c, 0, 0, c.width, c.height, frame, frame);
    std::string label = sbar_weapon_labels[weapon];
    Art_Text(c, (c.width - Art_TextWidth(label, 1)) / 2, 4, label, 1, ink_row);
}

static void Sbar_DrawShells(art_canvas_t &c, int) {
    for (int i = 0; i < 3; i++) {
        int x = 3 + 6 * i;
        for (int j = 0; j < 5; j++)
            Art_Fill(c, x + j, 4, 1, 13, Art_Shade(SBAR_BRICK, 13 - 2 * j));
        Art_Fill(c, x, 17, 5, 4, Art_Shade(SBAR_SAND, 13));
        Art_Fill(c, x, 20, 5, 1, Art_Shade(SBAR_SAND, 7));
    }
}

static void Sbar_DrawNails(art_canvas_t &c, int) {
    for (int i = 0; i < 4; i++) {
        int x = 3 + 5 * i;
        Art_Fill(c, x - 1, 3, 5, 2, Art_Shade(SBAR_STEEL, 14));
        Art_Fill(c, x, 5, 3, 13, Art_Shade(SBAR_STEEL, 11));
        Art_Fill(c, x + 2, 5, 1, 13, Art_Shade(SBAR_STEEL, 6));
        Art_Fill(c, x + 1, 18, 1, 3, Art_Shade(SBAR_STEEL, 9));
    }
}

static void Sbar_DrawRockets(art_canvas_t &c, int) {
    for (int i = 0; i < 2; i++) {
        int x = 5 + 9 * i;
        Art_Fill(c, x + 1, 2, 3, 2, Art_Shade(SBAR_BRICK, 12));
        Art_Fill(c, x, 4, 5, 14, Art_Shade(SBAR_STEEL, 11));
        Art_Fill(c, x + 3, 4, 2, 14, Art_Shade(SBAR_STEEL, 6));
        Art_Fill(c, x - 2, 15, 2, 6, Art_Shade(SBAR_BRICK, 9));
        Art_Fill(c, x + 5, 15, 2, 6, Art_Shade(SBAR_BRICK, 9));
        Art_Fill(c, x + 1, 18, 3, 3, SBAR_FLAME + 4);
    }
}

static void Sbar_DrawCells(art_canvas_t &c, int) {
    Art_Fill(c, 4, 4, 16, 17, Art_Shade(SBAR_STEEL, 8));
    Art_Bevel(c, 4, 4, 16, 17, Art_Shade(SBAR_STEEL, 14), Art_Shade(SBAR_STEEL, 3));
    Art_Fill(c, 8, 2, 3, 2, Art_Shade(SBAR_STEEL, 12));
    Art_Fill(c, 14, 2, 3, 2, Art_Shade(SBAR_STEEL, 12));
    static const int bolt[][2] = {{13, 6}, {12, 8}, {11, 10}, {10, 12}, {13, 12}, {12, 14},
                                  {11, 16}, {10, 18}};
    for (const auto &p : bolt)
        Art_Fill(c, p[0], p[1], 3, 2, SBAR_BLUE + 2);
}

// A shield, narrowing to a point: armour 1 green, 2 yellow, 3 red.
static void Sbar_DrawArmour(art_canvas_t &c, int kind) {
    static const int rows[3] = {SBAR_MOSS, SBAR_SAND, SBAR_BRICK};
    int row = rows[kind];
    for (int y = 2; y < 22; y++) {
        int half = y < 12 ? 10 : 10 - (y - 12);
        for (int x = 12 - half; x < 12 + half; x++) {
            bool rim = x == 12 - half || x == 12 + half - 1 || y == 2;
            int level = rim ? 14 : 11 - (x - 12 + half) * 6 / (2 * half);
            Art_Plot(c, x, y, Art_Shade(row, level));
        }
    }
    Art_Fill(c, 11, 5, 2, 12, Art_Shade(row, 15));
    Art_Fill(c, 6, 8, 12, 2, Art_Shade(row, 15));
}

// The two keys: a ring, a shaft and two teeth; 0 silver, 1 gold.
static void Sbar_DrawKey(art_canvas_t &c, int kind) {
    int row = kind == 0 ? SBAR_STEEL : SBAR_SAND;
    Art_Disc(c, 5, 5, 4, Art_Shade(row, 14));
    Art_Disc(c, 5, 5, 2, TOOL_ART_CLEAR);
    for (int i = 0; i < 9; i++)
        Art_Fill(c, 7 + i, 7 + i, 2, 2, Art_Shade(row, 12 - i / 2));
    Art_Fill(c, 11, 13, 2, 2, Art_Shade(row, 10));
    Art_Fill(c, 13, 11, 2, 2, Art_Shade(row, 10));
}

// The four power-ups: 0 invisibility (an eye), 1 invulnerability (a red ring), 2 the suit
// (a green flask), 3 the quad damage (a blue disc with a 4).
static void Sbar_DrawPower(art_canvas_t &c, int kind) {
    switch (kind) {
    case 0:
        for (int x = 1; x < 15; x++) {
            int half = 6 - abs(2 * x - 15) / 2 - (abs(2 * x - 15) > 9 ? 1 : 0);
            half = half < 1 ? 1 : half;
            Art_Fill(c, x, 8 - half / 2 - 1, 1, half + 1, Art_Shade(SBAR_GREY, 14));
        }
        Art_Disc(c, 8, 8, 3, Art_Shade(SBAR_SLATE, 8));
        Art_Disc(c, 8, 8, 1.5f, TOOL_ART_SHADOW);
        break;
    case 1:
        Art_Disc(c, 8, 8, 7.5f, SBAR_RED + 1);
        Art_Disc(c, 8, 8, 5, SBAR_RED + 2);
        Art_Disc(c, 8, 8, 3, SBAR_LAMP + 6);
        break;
    case 2:
        Art_Fill(c, 6, 1, 4, 4, Art_Shade(SBAR_MOSS, 10));
        Art_Disc(c, 8, 10, 6, Art_Shade(SBAR_MOSS, 9));
        Art_Disc(c, 7, 9, 3, SBAR_GREEN + 2);
        break;
    default:
        Art_Disc(c, 8, 8, 7.5f, SBAR_BLUE + 1);
        Art_Text(c, 6, 4, "4", 1, SBAR_GREY);
        break;
    }
}

// A sigil: an upright rune in glowing lilac, each of the four a different cross stroke.
static void Sbar_DrawSigil(art_canvas_t &c, int kind) {
    int ink = Art_Shade(SBAR_LILAC, 14);
    Art_Fill(c, 3, 1, 2, 14, ink);
    int y = 3 + 3 * kind;
    Art_Fill(c, 0, y, 8, 2, ink);
    Art_Fill(c, kind % 2 ? 5 : 0, y + 4 > 13 ? 13 : y + 4, 3, 2, ink);
}

// A face. arg: health level 0 (near death) to 4 (well) in the low digit; tens: 0 normal,
// 1 in pain, 2 invisible, 3 invulnerable, 4 both, 5 quad damage.
static void Sbar_DrawFace(art_canvas_t &c, int arg) {
    int level = arg % 10, mood = arg / 10;
    int hurt = 4 - level;
    // Skin by mood: normal skin, a pale ghost, a red glow, a dim red, a blue glow.
    int skin_row = SBAR_SKIN;
    for (int y = 1; y < 23; y++) {
        for (int x = 3; x < 21; x++) {
            float dx = (x + 0.5f - 12) / 9, dy = (y + 0.5f - 12) / 11;
            if (dx * dx + dy * dy > 1)
                continue;
            int colour = Art_Shade(skin_row, 12 - (x - 3) / 3);
            if (mood == 2)
                colour = Art_Shade(SBAR_GREY, 3 + (x + y) % 2);
            else if (mood == 3)
                colour = SBAR_RED + (x < 12 ? 2 : 1);
            else if (mood == 4)
                colour = Art_Shade(SBAR_BRICK, 4 + (x < 12 ? 2 : 0));
            else if (mood == 5)
                colour = SBAR_BLUE + (x < 12 ? 2 : 1);
            Art_Plot(c, x, y, colour);
        }
    }
    if (mood != 2)
        Art_Fill(c, 5, 1, 14, 4, Art_Shade(SBAR_SAND, 4));      // hair
    int eye = mood == 2 ? SBAR_GREEN + 3 : mood >= 3 ? SBAR_LAMP + 7 : TOOL_ART_SHADOW;
    if (mood == 1) {                                            // squeezed shut
        Art_Fill(c, 6, 10, 4, 1, TOOL_ART_SHADOW);
        Art_Fill(c, 14, 10, 4, 1, TOOL_ART_SHADOW);
    } else {
        Art_Fill(c, 7, 9, 3, level == 0 ? 1 : 2, eye);
        Art_Fill(c, 14, 9, 3, level == 0 ? 1 : 2, eye);
    }
    if (mood == 1)
        Art_Disc(c, 12, 17, 2.5f, TOOL_ART_SHADOW);              // a cry
    else if (mood != 2)
        Art_Fill(c, 9, 17, 6, 1, level >= 3 ? Art_Shade(SBAR_SKIN, 3) : TOOL_ART_SHADOW);
    if (mood == 0 && level >= 3)
        Art_Fill(c, 8, 16, 1, 1, Art_Shade(SBAR_SKIN, 3));      // a smile's corners
    if (mood == 0 && level >= 3)
        Art_Fill(c, 15, 16, 1, 1, Art_Shade(SBAR_SKIN, 3));
    // Wounds: more of them the lower the health.
    static const int cuts[4][4] = {{15, 13, 3, 1}, {5, 6, 2, 4}, {16, 3, 2, 5}, {8, 19, 5, 2}};
    if (mood <= 1)
        for (int i = 0; i < hurt; i++)
            Art_Fill(c, cuts[i][0], cuts[i][1], cuts[i][2], cuts[i][3],
                     Art_Shade(SBAR_BRICK, 8 - i));
}

// A sunken place of a bar, where a number or a picture goes.
static void Sbar_Well(art_canvas_t &c, int x, int y, int w, int h) {
    Art_Fill(c, x, y, w, h, Art_Shade(SBAR_SLATE, 1));
    Art_Bevel(c, x, y, w, h, Art_Shade(SBAR_STONE, 1), Art_Shade(SBAR_STONE, 9));
}

// The three bars: a stone panel with sunken places where the bar draws.
static void Sbar_DrawBar(art_canvas_t &c, int kind) {
    Art_Fill(c, 0, 0, c.width, c.height, Art_Shade(SBAR_STONE, 4));
    for (int x = 0; x < c.width; x += 4)
        Art_Plot(c, x + (x / 4) % 3, (x * 7) % c.height, Art_Shade(SBAR_STONE, 5));
    Art_Fill(c, 0, 0, c.width, 1, Art_Shade(SBAR_STONE, 10));
    if (kind == 0) {                                            // "sbar"
        Sbar_Well(c, 24, 1, 72, 22);                                    // armour
        Sbar_Well(c, 136, 1, 72, 22);                                   // health
        Sbar_Well(c, 248, 1, 72, 22);                                   // ammunition
        Sbar_Well(c, 111, 0, 26, 24);                                   // the face
    } else if (kind == 1) {                                     // "ibar"
        for (int i = 0; i < 4; i++)                             // the four counts
            Sbar_Well(c, 48 * i, 0, 32, 8);
        for (int i = 0; i < SBAR_WEAPONS; i++)
            Sbar_Well(c, 24 * i, 8, 24, 16);
        Sbar_Well(c, 192, 8, 128, 16);                                  // items and sigils
    } else {                                                    // "scorebar"
        Sbar_Well(c, 2, 2, 316, 20);
    }
}

// Every picture of the bar, in the order the bar loads them.
static std::vector<sbar_picture_t> Sbar_Pictures(void) {
    std::vector<sbar_picture_t> p;
    for (int set = 0; set < 2; set++) {
        const char *prefix = set ? "anum_" : "num_";
        for (int i = 0; i < 10; i++)
            p.push_back({prefix + std::to_string(i), 24, 24, Sbar_DrawDigit, set * 100 + '0' + i});
        p.push_back({std::string(prefix) + "minus", 24, 24, Sbar_DrawDigit, set * 100 + '-'});
    }
    // The intermission draws the colon 12 and the slash 8 pixels before the next digit.
    p.push_back({"num_colon", 12, 24, Sbar_DrawColon, 0});
    p.push_back({"num_slash", 8, 24, Sbar_DrawSlash, 0});
    for (int state = 0; state < 2 + SBAR_FLASHES; state++) {
        std::string prefix = state == 0   ? "inv_"
                             : state == 1 ? "inv2_"
                                          : "inva" + std::to_string(state - 1) + "_";
        for (int w = 0; w < SBAR_WEAPONS; w++)
            p.push_back({prefix + sbar_weapons[w], 24, 16, Sbar_DrawWeapon, state * 10 + w});
    }
    p.push_back({"sb_shells", 24, 24, Sbar_DrawShells, 0});
    p.push_back({"sb_nails", 24, 24, Sbar_DrawNails, 0});
    p.push_back({"sb_rocket", 24, 24, Sbar_DrawRockets, 0});
    p.push_back({"sb_cells", 24, 24, Sbar_DrawCells, 0});
    for (int i = 0; i < 3; i++)
        p.push_back({"sb_armor" + std::to_string(i + 1), 24, 24, Sbar_DrawArmour, i});
    p.push_back({"sb_key1", 16, 16, Sbar_DrawKey, 0});
    p.push_back({"sb_key2", 16, 16, Sbar_DrawKey, 1});
    static const char *const powers[4] = {"sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < 4; i++)
        p.push_back({powers[i], 16, 16, Sbar_DrawPower, i});
    for (int i = 0; i < 4; i++)
        p.push_back({"sb_sigil" + std::to_string(i + 1), 8, 16, Sbar_DrawSigil, i});
    // "face1" is the healthiest: health level 4.
    for (int n = 1; n <= 5; n++) {
        p.push_back({"face" + std::to_string(n), 24, 24, Sbar_DrawFace, 5 - n});
        p.push_back({"face_p" + std::to_string(n), 24, 24, Sbar_DrawFace, 10 + 5 - n});
    }
    p.push_back({"face_invis", 24, 24, Sbar_DrawFace, 24});
    p.push_back({"face_invul2", 24, 24, Sbar_DrawFace, 34});
    p.push_back({"face_inv2", 24, 24, Sbar_DrawFace, 44});
    p.push_back({"face_quad", 24, 24, Sbar_DrawFace, 54});
    p.push_back({"sbar", 320, 24, Sbar_DrawBar, 0});
    p.push_back({"ibar", 320, 24, Sbar_DrawBar, 1});
    p.push_back({"scorebar", 320, 24, Sbar_DrawBar, 2});
    return p;
}

//==== Entry points =============================================================================

bool Art_DrawSbar(const std::string &name, art_canvas_t &out) {
    for (const sbar_picture_t &p : Sbar_Pictures()) {
        if (p.name != name)
            continue;
        out = Art_Canvas(p.width, p.height, TOOL_ART_CLEAR);
        p.draw(out, p.arg);
        return true;
    }
    return false;
}

void Art_SbarNames(std::vector<std::string> &names) {
    for (const sbar_picture_t &p : Sbar_Pictures())
        names.push_back(p.name);
}
