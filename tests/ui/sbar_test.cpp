// sbar_test.cpp: the status bar's layout through a recording drawer (numbers, faces, weapons,
// items, ammunition counts, frag boxes, rankings, each item layout, the intermission), and
// the bar and the scoreboard drawn on real GL from pictures made by the data tools.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host_state.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "tests/render/draw_fixture.h"
#include "ui/sbar.h"
#include "ui/ui.h"

namespace {

//==== Recording drawer ========================================================================

enum call_kind_t { CALL_PIC, CALL_TRANS, CALL_CHAR, CALL_STRING, CALL_COLORED, CALL_FILL,
                   CALL_TILE };

// One recorded drawing call. The recorders fill it positionally, so the field order matters:
// `pic`, then `c`, `w`, `h` and `text`. `c` holds a character code or a fill colour. `pic` stays
// null for calls that draw no picture, which is how `PicsAt` tells them apart.
struct call_t {
    call_kind_t kind;
    int         x, y;
    pic_t      *pic = nullptr;
    int         c = 0, w = 0, h = 0;
    std::string text;
};

// The log sits at namespace level because the drawer's entries are plain functions and can carry
// no state of their own. Entries keep drawing order, so a later entry lies on top of an earlier
// one.
std::vector<call_t> calls;

void RecordPic(int x, int y, pic_t *pic) { calls.push_back({CALL_PIC, x, y, pic}); }
void RecordTrans(int x, int y, pic_t *pic) { calls.push_back({CALL_TRANS, x, y, pic}); }
void RecordChar(int x, int y, int c) { calls.push_back({CALL_CHAR, x, y, nullptr, c}); }
void RecordString(int x, int y, const char *t) {
    calls.push_back({CALL_STRING, x, y, nullptr, 0, 0, 0, t});
}
void RecordColored(int x, int y, const char *t) {
    calls.push_back({CALL_COLORED, x, y, nullptr, 0, 0, 0, t});
}
// The colour arrives last here but is stored ahead of the size, to match the field order of
// `call_t`.
void RecordFill(int x, int y, int w, int h, int c) {
    calls.push_back({CALL_FILL, x, y, nullptr, c, w, h});
}
void RecordTile(int x, int y, int w, int h) {
    calls.push_back({CALL_TILE, x, y, nullptr, 0, w, h});
}

// Every picture slot of the bar gets its own record; the disc too.
pic_t        fake_pics[sizeof(sbar_pics_t) / sizeof(pic_t *) + 1];
// The disc takes the extra last element, one past the bar's own slots. Its address therefore
// differs from each address in `sbar_pics`, and `Of(fake_disc)` cannot match a bar picture.
pic_t *const fake_disc = &fake_pics[sizeof(sbar_pics_t) / sizeof(pic_t *)];

// Fixture that swaps the bar's drawer for the recorders and gives each picture slot its own
// address, so a test can name the picture drawn by comparing pointers. No window is opened.
class SbarLayout : public ::testing::Test {
protected:
    // Eight slots more than the scoreboard can hold, so a test can fill entries past the limit and
    // see that they are not read. `SetUp` does not clear this array.
    playerscore_t scores[MAX_SCOREBOARD + 8] = {};
    // The originals are saved when the fixture is built, not in `SetUp`. Many tests call `SetUp`
    // again for each case, and a save made there would store the recorders and the changed values
    // as if they were the originals.
    sbar_drawer_t saved_drawer = sbar_drawer;
    pic_t        *saved_disc = draw_disc;
    float         saved_teamplay = teamplay.value;

    void SetUp() override {
        sbar_drawer = {RecordPic, RecordTrans, RecordChar, RecordString, RecordColored,
                       RecordFill, RecordTile};
        // Walks the structure as one flat array of picture pointers. This holds as long as
        // `sbar_pics_t` contains nothing but `pic_t *` members and arrays of them; a member of
        // another type would be overwritten with an address.
        pic_t **slots = (pic_t **)&sbar_pics;
        for (size_t i = 0; i < sizeof(sbar_pics_t) / sizeof(pic_t *); i++) {
            fake_pics[i] = pic_t{24, 24, {}};
            slots[i] = &fake_pics[i];
        }
        draw_disc = fake_disc;
        // The whole client state is reset, so the fields below must be set after this line, the
        // `scores` pointer included.
        cl = clstate_t{};
        cl.scores = scores;
        cl.maxclients = 1;
        // Health must be above zero, or the scoreboard is drawn in place of the status bar.
        cl.stats[0] = 100;
        // Pickup times and the pain face's time are zero after the reset. A clock of 100 puts them
        // far in the past, so nothing flashes unless a test asks for it.
        cl.time = 100;
        vid = viddef_t{};
        vid.width = 320;
        vid.height = 200;
        vid.numpages = 2;
        // 24 lines give the status bar alone. Tests of the inventory bar above it set 48.
        vid.sbar_lines = 24;
        scr_console_height = 0;
        pack1_layout = pack2_layout = 0;
        sbar_show_scores = 0;
        sbar_redraw_count = 0;
        teamplay.value = 0;
        calls.clear();
    }
    void TearDown() override {
        sbar_drawer = saved_drawer;
        draw_disc = saved_disc;
        teamplay.value = saved_teamplay;
        pack1_layout = pack2_layout = 0;
        // Drops the pointer to `scores`, which is a member of this fixture and dies with it.
        cl = clstate_t{};
        vid = viddef_t{};
    }

    // Draws one frame from an empty log. Zeroing the redraw count first matters: once the bar has
    // been drawn for each page, `Sbar_Draw` does nothing until something changes. Tests of that
    // skipping call `Sbar_Draw` directly instead.
    void Draw() {
        calls.clear();
        sbar_redraw_count = 0;
        Sbar_Draw();
    }
    // The calls that drew this picture.
    std::vector<call_t> Of(pic_t *pic) {
        std::vector<call_t> out;
        for (const auto &c : calls)
            if (c.pic == pic)
                out.push_back(c);
        return out;
    }
    // Picture calls whose x lies in [x0, x1) and y equals y.
    std::vector<call_t> PicsAt(int x0, int x1, int y) {
        std::vector<call_t> out;
        for (const auto &c : calls)
            if (c.pic && c.x >= x0 && c.x < x1 && c.y == y)
                out.push_back(c);
        return out;
    }
    // Writes each single-character call on row `y` as "x:code " in drawing order, so a whole row
    // can be compared as one string. Strings drawn in one call are not included.
    std::string Chars(int y) {
        std::string out;
        for (const auto &c : calls)
            if (c.kind == CALL_CHAR && c.y == y)
                out += std::to_string(c.x) + ":" + std::to_string(c.c) + " ";
        return out;
    }
    // Fills one scoreboard slot. An empty name marks the slot as unused for the ranking. `colors`
    // packs the top colour in the high four bits and the bottom colour in the low four: 0x4d is
    // top 4, bottom 13.
    void Name(int slot, const char *name, int frags, int colors = 0) {
        snprintf(scores[slot].name, sizeof(scores[slot].name), "%s", name);
        scores[slot].frags = frags;
        scores[slot].colors = colors;
    }
};

//==== Numbers =================================================================================

TEST_F(SbarLayout, NumbersRightAlignAndKeepTheirLastDigits) {
    // When a number is too long its leading characters go, the minus sign among them: -123 in
    // three places shows "123". With zero digits nothing is drawn.
    struct {
        int         number, digits;
        const char *shown;          // one character per place, blank for an empty place
    } cases[] = {
        {25, 3, " 25"},  {0, 3, "  0"},   {1234, 3, "234"}, {-5, 3, " -5"},
        {-123, 3, "123"}, {12345, 4, "2345"}, {7, 1, "7"},   {5, 0, ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.number);
        // Set 0 holds the normal digits and set 1 the warning digits. Layout must be the same in
        // both.
        for (int set = 0; set < 2; set++) {
            calls.clear();
            // The y given here is relative to the top of the status bar, so 0 is expected at
            // screen row 200 - 24 = 176.
            Sbar_DrawNum(24, 0, t.number, t.digits, set);
            std::vector<call_t> expected;
            // Place `i` is 24 * `i` pixels right of the start. For -5 in three places the first
            // place is skipped, the minus lands at x 48 and the 5 at x 72.
            for (int i = 0; t.shown[i]; i++) {
                if (t.shown[i] == ' ')
                    continue;
                int frame = t.shown[i] == '-' ? SBAR_MINUS : t.shown[i] - '0';
                expected.push_back({CALL_TRANS, 24 + 24 * i, 200 - 24, sbar_pics.nums[set][frame]});
            }
            ASSERT_EQ(calls.size(), expected.size()) << set;
            for (size_t i = 0; i < calls.size(); i++) {
                EXPECT_EQ(calls[i].kind, CALL_TRANS);
                EXPECT_EQ(calls[i].x, expected[i].x);
                EXPECT_EQ(calls[i].y, expected[i].y);
                EXPECT_EQ(calls[i].pic, expected[i].pic);
            }
        }
    }
}

TEST_F(SbarLayout, StatusNumbersWarnAtTheirLimits) {
    struct {
        // `x` is the left edge of the three-digit field and `warn` is the digit set expected. The
        // limits are inclusive: 25 still warns for armour and health and 26 does not; for
        // ammunition 10 warns and 11 does not.
        int stat, value, x, warn;
    } cases[] = {
        {4, 25, 24, 1},  {4, 26, 24, 0},  {4, 0, 24, 1},     // armour
        {0, 25, 136, 1}, {0, 26, 136, 0}, {0, 1234, 136, 0}, // health
        {3, 10, 248, 1}, {3, 11, 248, 0},                    // ammunition
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(::testing::Message() << "stat " << t.stat << " = " << t.value);
        SetUp();
        cl.stats[t.stat] = t.value;
        Draw();
        // The last digit always sits in the third place.
        auto last = PicsAt(t.x + 48, t.x + 49, 176);
        ASSERT_EQ(last.size(), 1u);
        // The modulo also suits the number that is cut: 1234 shows as "234", whose last digit is
        // 1234 % 10 = 4.
        EXPECT_EQ(last[0].pic, sbar_pics.nums[t.warn][t.value % 10]);
    }
}

TEST_F(SbarLayout, InvulnerabilityShowsTheDiscAndSixSixSix) {
    // Bit 20 is the invulnerability and bit 13 an armour. The armour value of 200 would normally
    // use the plain digits, so finding sixes from the warning set shows that both value and set
    // were replaced. The armour's own icon must be absent too.
    cl.items = 1 << 20 | 1 << 13;
    cl.stats[4] = 200;
    Draw();
    ASSERT_EQ(Of(fake_disc).size(), 1u);
    EXPECT_EQ(Of(fake_disc)[0].x, 0);
    EXPECT_EQ(PicsAt(24, 25, 176)[0].pic, sbar_pics.nums[1][6]);
    EXPECT_EQ(PicsAt(72, 73, 176)[0].pic, sbar_pics.nums[1][6]);
    EXPECT_TRUE(Of(sbar_pics.armor[0]).empty());
}

TEST_F(SbarLayout, ArmourAndAmmunitionIconsFollowTheirOrder) {
    // With several bits set, the highest armour wins but the lowest ammunition does: bits 13 to 15
    // together give `armor[2]`, while bits 8 and 9 together give `ammo[0]`. The second pack uses
    // other bits, such as 23 for the first armour and 7 for the first ammunition. The table keeps
    // its picture pointers across the repeated `SetUp` calls because the slots get the same
    // addresses each time.
    struct {
        int    items, pack2;
        pic_t *armor, *ammo;
    } cases[] = {
        {1 << 13 | 1 << 14 | 1 << 15, 0, sbar_pics.armor[2], nullptr},
        {1 << 13 | 1 << 14, 0, sbar_pics.armor[1], nullptr},
        {1 << 9 | 1 << 11, 0, nullptr, sbar_pics.ammo[1]},
        {1 << 8 | 1 << 9, 0, nullptr, sbar_pics.ammo[0]},
        {1 << 23 | 1 << 7, 1, sbar_pics.armor[0], sbar_pics.ammo[0]},
        {1 << 27, 1, nullptr, sbar_pics.pack2_ammo[1]},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.items);
        SetUp();
        pack2_layout = t.pack2;
        cl.items = t.items;
        Draw();
        auto at0 = PicsAt(0, 1, 176), at224 = PicsAt(224, 225, 176);
        // "sbar" is at x 0 too.
        ASSERT_EQ(at0.size(), t.armor ? 2u : 1u);
        if (t.armor)
            EXPECT_EQ(at0[1].pic, t.armor);
        ASSERT_EQ(at224.size(), t.ammo ? 1u : 0u);
        if (t.ammo)
            EXPECT_EQ(at224[0].pic, t.ammo);
    }
}

//==== Faces ===================================================================================

TEST_F(SbarLayout, FaceFollowsPowerUpsHealthAndPain) {
    // Power-ups come before health: invisibility with invulnerability has its own face, and quad
    // beats invisibility. Otherwise the face index is health / 20, held to 4: 79 gives 3, 45 gives
    // 2, and both 99 and 250 give 4. The second index is 1 while the pain time has not passed, and
    // being equal to the client time of 100 still counts as pain.
    struct {
        int    items, health;
        float  anim;
        pic_t *face;
        int    redraw_again;
    } cases[] = {
        {1 << 19 | 1 << 20, 100, 0, sbar_pics.face_invis_invuln, 0},
        {1 << 22 | 1 << 19, 100, 0, sbar_pics.face_quad, 0},
        {1 << 19, 100, 0, sbar_pics.face_invis, 0},
        {1 << 20, 100, 0, sbar_pics.face_invuln, 0},
        {0, 250, 0, sbar_pics.faces[4][0], 0},
        {0, 99, 0, sbar_pics.faces[4][0], 0},
        {0, 79, 0, sbar_pics.faces[3][0], 0},
        {0, 19, 0, sbar_pics.faces[0][0], 0},
        {0, 45, 100, sbar_pics.faces[2][1], 1},     // pain until the client time passes
        {0, 45, 99.5f, sbar_pics.faces[2][0], 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(::testing::Message() << t.items << " " << t.health << " " << t.anim);
        SetUp();
        cl.items = t.items;
        cl.stats[0] = t.health;
        cl.face_anim_time = t.anim;
        Draw();
        auto face = PicsAt(112, 113, 176);
        ASSERT_EQ(face.size(), 1u);
        EXPECT_EQ(face[0].pic, t.face);
        // A count of zero left after drawing means the next frame draws again unasked. The pain
        // face needs this, since it must give way to the normal face when its time runs out, with
        // no other change to trigger a redraw.
        EXPECT_EQ(sbar_redraw_count == 0, t.redraw_again == 1);
    }
}

TEST_F(SbarLayout, TeamFaceShowsTheViewersColoursAndFrags) {
    pack2_layout = 1;
    teamplay.value = 4;
    cl.maxclients = 4;
    Name(2, "blue", 7, 0x4d);
    // Entity numbers start at 1 for the first client, so entity 3 is scoreboard slot 2.
    cl.view_entity = 3;
    Draw();
    ASSERT_EQ(Of(sbar_pics.pack2_teambord).size(), 1u);
    EXPECT_EQ(Chars(179), "127:55 ");               // "  7": a plain '7' at 109 + 14 + 4
    int fills = 0;
    for (const auto &c : calls)
        if (c.kind == CALL_FILL) {
            EXPECT_EQ(c.x, 113);
            // Each colour picks a row of 16 palette entries and the fill uses entry 8 of that row.
            // From 0x4d the upper fill gets 0x40 + 8 and the lower one 0xd0 + 8. The upper fill is
            // recognised by its row, 179.
            EXPECT_EQ(c.c, c.y == 200 - 21 ? 0x40 + 8 : 0xd0 + 8);
            fills++;
        }
    EXPECT_EQ(fills, 2);

    // Top colour 0: the small digits.
    Name(2, "blue", 7, 0x0d);
    Draw();
    EXPECT_EQ(Chars(179), "127:25 ");

    // A view entity that is no client of the scoreboard draws the plain face, reading no score.
    for (int entity : {0, 5, 600}) {
        cl.view_entity = entity;
        Draw();
        EXPECT_TRUE(Of(sbar_pics.pack2_teambord).empty()) << entity;
        EXPECT_EQ(PicsAt(112, 113, 176).size(), 1u);
    }
}

//==== Inventory bar ===========================================================================

TEST_F(SbarLayout, SbarLinesChooseTheBars) {
    struct {
        // No lines means no bar, 24 the status bar and 48 both bars. The tile is expected on the
        // wider screen, where the 320-pixel bar leaves the sides uncovered; at 640 the bar starts
        // at (640 - 320) / 2 = 160.
        int lines, width;
        int sbar, ibar, tile;
    } cases[] = {
        {0, 320, 0, 0, 0}, {24, 320, 1, 0, 0}, {48, 320, 1, 1, 0},
        {0, 640, 0, 0, 0}, {24, 640, 1, 0, 1}, {48, 640, 1, 1, 1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(::testing::Message() << t.lines << " " << t.width);
        SetUp();
        vid.sbar_lines = t.lines;
        vid.width = t.width;
        Draw();
        EXPECT_EQ(Of(sbar_pics.sbar).size(), (size_t)t.sbar);
        EXPECT_EQ(Of(sbar_pics.ibar).size(), (size_t)t.ibar);
        int tiles = 0;
        for (const auto &c : calls)
            if (c.kind == CALL_TILE) {
                EXPECT_EQ(c.y, 200 - t.lines);
                EXPECT_EQ(c.w, t.width);
                EXPECT_EQ(c.h, t.lines);
                tiles++;
            }
        EXPECT_EQ(tiles, t.tile);
        if (t.sbar)
            EXPECT_EQ(Of(sbar_pics.sbar)[0].x, (t.width - 320) / 2);
    }
}

TEST_F(SbarLayout, WeaponsFlashAfterPickupThenShowTheActiveOne) {
    // Flashing lasts one second in steps of a tenth, cycling through states 2 to 6: 0.15 s is step
    // 1, so state 3, and 0.55 s is step 5, which wraps to state 2. From one second on the state is
    // 1 for the active weapon and 0 for the others. Most times lie mid-step, so float rounding in
    // 100 - `since` cannot move them into the next one.
    struct {
        float since;            // seconds since the pickup
        int   active, state;
    } cases[] = {
        {0, 0, 2},   {0.15f, 0, 3}, {0.45f, 0, 6},  {0.55f, 0, 2}, {0.95f, 1, 6},
        {1.0f, 0, 0}, {5, 1, 1},    {-3, 1, 2},     // a pickup time ahead counts as new
    };
    vid.sbar_lines = 48;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.since);
        cl.items = 1 << 3;
        cl.item_pickup_times[3] = 100 - t.since;
        // When weapon 3 is not the active one, another weapon's bit is set instead.
        cl.stats[10] = t.active ? 1 << 3 : 1 << 1;
        Draw();
        auto weapon = PicsAt(72, 73, 200 - 24 - 16);
        ASSERT_EQ(weapon.size(), 1u);
        EXPECT_EQ(weapon[0].pic, sbar_pics.weapons[t.state][3]);
        // States above 1 are flashing ones. They must ask for another frame, or the animation
        // would stop at whichever state was drawn last.
        EXPECT_EQ(sbar_redraw_count == 0, t.state > 1);
    }
}

TEST_F(SbarLayout, AmmunitionCountsShowFourSmallDigits) {
    vid.sbar_lines = 48;
    // Too long for four places. Here the leading digits are kept, unlike in `Sbar_DrawNum`, which
    // keeps the last ones.
    cl.stats[6] = 12345;
    cl.stats[7] = 7;
    cl.stats[8] = 0;
    cl.stats[9] = 100;
    // The frag boxes would write on the same row as these counts, but no slot has a name, so the
    // row holds the counts alone.
    Draw();
    // Small digits are characters 18 to 27; x adds the character offset of 4.
    EXPECT_EQ(Chars(200 - 48),
              "3:19 11:20 19:21 27:22 "          // "12345" cut to "1234"
              "75:25 "                           // "   7"
              "123:18 "                          // "   0"
              "155:19 163:18 171:18 ");          // " 100"
}

TEST_F(SbarLayout, ItemsAndSigilsInEachLayout) {
    // The standard items start at x 192 for bit 17 and step by 16, so bit 22 lands at 192 + 5 * 16
    // = 272. Sigils start at 288 for bit 28 and step by 8, so bit 31 lands at 312. Either pack
    // puts its own two items at 288 and 304 instead, which is why bit 28 is set in those cases as
    // well but expected to draw nothing.
    struct {
        int                 pack1, pack2, items;
        std::vector<std::pair<int, pic_t *>> expected;   // x, picture on the weapon row
    } cases[] = {
        {0, 0, 1 << 17 | 1 << 22 | 1 << 28 | 1 << 31,
         {{192, sbar_pics.items[0]}, {272, sbar_pics.items[5]}, {288, sbar_pics.sigils[0]},
          {312, sbar_pics.sigils[3]}}},
        {1, 0, 1 << 17 | 1 << 18 | 1 << 21 | 1 << 24 | 1 << 25 | 1 << 28,
         {{256, sbar_pics.items[4]}, {288, sbar_pics.pack1_items[0]},
          {304, sbar_pics.pack1_items[1]}}},
        {0, 1, 1 << 19 | 1 << 30 | 1 << 28,
         {{224, sbar_pics.items[2]}, {304, sbar_pics.pack2_items[1]}}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(::testing::Message() << t.pack1 << t.pack2);
        SetUp();
        vid.sbar_lines = 48;
        pack1_layout = t.pack1;
        pack2_layout = t.pack2;
        cl.items = t.items;
        Draw();
        // Starting at x 168 leaves the standard weapons, further left on the same row, out of the
        // comparison.
        auto row = PicsAt(168, 320, 200 - 40);
        ASSERT_EQ(row.size(), t.expected.size());
        for (size_t i = 0; i < row.size(); i++) {
            EXPECT_EQ(row[i].x, t.expected[i].first);
            EXPECT_EQ(row[i].pic, t.expected[i].second);
        }
        // The keys move to the status line with the first pack.
        EXPECT_EQ(Of(sbar_pics.items[0]).size(), t.items & 1 << 17 ? 1u : 0u);
        // The two keys are stacked: the first is checked for its column and the second for its
        // row, 12 pixels below the top of the status bar.
        if (t.pack1) {
            EXPECT_EQ(Of(sbar_pics.items[0])[0].x, 209);
            EXPECT_EQ(Of(sbar_pics.items[1])[0].y, 200 - 24 + 12);
        }
    }
}

TEST_F(SbarLayout, FirstPackWeaponsShareTheGrenadePlace) {
    // Weapon bits 4 and 16 compete for x 96. `since4` and `since16` are seconds since each pickup;
    // 5 means the flashing is over, and 0.25 is step 2, which gives state 4.
    struct {
        int    items;
        float  since4, since16;
        pic_t *at96;
    } cases[] = {
        {1 << 16, 5, 5, sbar_pics.pack1_weapons[0][4]},                 // prox alone
        {1 << 16 | 1 << 4, 5, 5, sbar_pics.pack1_weapons[0][3]},        // both, grenade idle
        {1 << 16 | 1 << 4, 0.25f, 5, sbar_pics.pack1_weapons[4][2]},    // grenade flashing
        {1 << 4, 5, 5, sbar_pics.weapons[0][4]},                        // standard place only
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.items);
        SetUp();
        vid.sbar_lines = 48;
        pack1_layout = 1;
        // Bits 23 and 7 add the pack's two other weapons, whose places at x 176 and 200 are
        // checked in each case.
        cl.items = t.items | 1 << 23 | 1 << 7;
        cl.item_pickup_times[4] = 100 - t.since4;
        cl.item_pickup_times[16] = 100 - t.since16;
        cl.stats[10] = 1 << 1;
        Draw();
        auto at96 = PicsAt(96, 97, 160);
        ASSERT_FALSE(at96.empty());
        // The standard grenade picture may be drawn at this place first and then covered, so the
        // last one drawn is what the player sees.
        EXPECT_EQ(at96.back().pic, t.at96);
        EXPECT_EQ(PicsAt(176, 177, 160)[0].pic, sbar_pics.pack1_weapons[0][0]);
        EXPECT_EQ(PicsAt(200, 201, 160)[0].pic, sbar_pics.pack1_weapons[0][1]);
    }
}

TEST_F(SbarLayout, SecondPackDrawsItsActiveWeapon) {
    vid.sbar_lines = 48;
    pack2_layout = 1;
    // This is bit 15. The pack's weapons count from 4096, so it is number 3 and stands at 48 + 3 *
    // 24 = 120. An active weapon of 1 lies below that range and selects the other inventory
    // background.
    cl.stats[10] = 4096 << 3;
    Draw();
    EXPECT_EQ(Of(sbar_pics.pack2_invbar[0]).size(), 1u);
    ASSERT_EQ(Of(sbar_pics.pack2_weapons[3]).size(), 1u);
    EXPECT_EQ(Of(sbar_pics.pack2_weapons[3])[0].x, 48 + 72);
    cl.stats[10] = 1;
    Draw();
    EXPECT_EQ(Of(sbar_pics.pack2_invbar[1]).size(), 1u);
}

//==== Ranking =================================================================================

TEST_F(SbarLayout, SortFragsOrdersNamedSlotsByFrags) {
    // `order` lists slot numbers, best first. Slots with an empty name are left out whatever their
    // frags: in the second case slot 1 has 9 but does not appear.
    struct {
        std::vector<std::pair<const char *, int>> slots;
        std::vector<int>                          order;
    } cases[] = {
        {{{"a", 1}, {"b", 5}, {"c", 3}}, {1, 2, 0}},
        {{{"a", 2}, {"", 9}, {"c", 2}, {"d", 4}}, {3, 0, 2}},      // equal frags keep order
        {{{"a", -3}, {"b", 0}}, {1, 0}},
        {{{"", 1}, {"", 2}}, {}},
    };
    for (const auto &t : cases) {
        // Names from the previous case survive this call. They do no harm, because `maxclients`
        // limits the reading to slots that the loop below rewrites.
        SetUp();
        cl.maxclients = (int)t.slots.size();
        for (size_t i = 0; i < t.slots.size(); i++)
            Name((int)i, t.slots[i].first, t.slots[i].second);
        Sbar_SortFrags();
        EXPECT_EQ(std::vector<int>(sbar_fragsort, sbar_fragsort + sbar_scoreboard_lines),
                  t.order);
    }
    // A client count beyond the table reads 64 slots only.
    SetUp();
    cl.maxclients = 255;
    // Frags rise with the slot number, so if the entries past the table were read they would take
    // the first places. Finding `MAX_SCOREBOARD` - 1 on top proves they were not.
    for (int i = 0; i < MAX_SCOREBOARD + 8; i++)
        Name(i, "p", i);
    Sbar_SortFrags();
    EXPECT_EQ(sbar_scoreboard_lines, MAX_SCOREBOARD);
    EXPECT_EQ(sbar_fragsort[0], MAX_SCOREBOARD - 1);
    // With no score table the ranking must come out empty rather than keep its previous lines.
    cl.scores = nullptr;
    Sbar_SortFrags();
    EXPECT_EQ(sbar_scoreboard_lines, 0);
}

TEST_F(SbarLayout, FragBoxesShowFourSlotsAndBracketTheViewer) {
    vid.sbar_lines = 48;
    cl.maxclients = 6;
    for (int i = 0; i < 6; i++)
        Name(i, "p", i * 10, 0x10 * i + 2);
    // Slot 4 has 40 frags, behind slot 5 with 50. Six players compete for four boxes, so slots 0
    // and 1 get none.
    cl.view_entity = 5;     // slot 4: second best
    Draw();
    std::vector<int> fill_x;
    // One row of fills is enough to find the boxes: they start at 194 and step by 32.
    for (const auto &c : calls)
        if (c.kind == CALL_FILL && c.y == 200 - 47) {
            fill_x.push_back(c.x);
            EXPECT_EQ(c.w, 28);
            EXPECT_EQ(c.h, 4);
        }
    EXPECT_EQ(fill_x, (std::vector<int>{194, 226, 258, 290}));
    // " 50" at x 23, " 40" (the viewer) at 27 with brackets 16 and 17, then " 30" and " 20".
    std::string frags;
    // The ammunition counts share this row and use characters 18 to 27, so those codes are
    // filtered out. What remains are the ordinary frag characters, padding blanks included, and
    // the brackets 16 and 17.
    for (const auto &c : calls)
        if (c.kind == CALL_CHAR && c.y == 200 - 48 && (c.c < 18 || c.c > 27))
            frags += std::to_string(c.x) + ":" + std::to_string(c.c) + " ";
    EXPECT_EQ(frags, "196:32 204:53 212:48 228:32 236:52 244:48 222:16 248:17 "
                     "260:32 268:51 276:48 292:32 300:50 308:48 ");
}

TEST_F(SbarLayout, MiniRankingBesideTheBarOnWideScreens) {
    struct {
        // The ranking needs a width of at least 512 and room for at least three rows of 8 pixels.
        // 48 lines would hold six rows but there are four players; 24 hold exactly three; 16 hold
        // two, so nothing is drawn.
        int width, lines, shown;
    } cases[] = {{640, 48, 4}, {640, 24, 3}, {320, 48, 0}, {511, 48, 0}, {640, 0, 0},
                 {640, 16, 0}};
    for (const auto &t : cases) {
        SCOPED_TRACE(::testing::Message() << t.width << " " << t.lines);
        SetUp();
        cl.game_type = 1;
        cl.maxclients = 4;
        for (int i = 0; i < 4; i++)
            Name(i, "n", 4 - i);
        // Entity 4 is slot 3, the one with the fewest frags. Centring three rows on it would run
        // past the end of the list, so the window moves back to ranks 2 to 4 and the viewer stands
        // on its last row, at 176 + 16.
        cl.view_entity = 4;
        vid.width = t.width;
        vid.sbar_lines = t.lines;
        calls.clear();
        Sbar_MiniDeathmatchOverlay();
        std::vector<int> names_y;
        for (const auto &c : calls)
            if (c.kind == CALL_STRING) {
                EXPECT_EQ(c.x, 324 + 48);
                names_y.push_back(c.y);
            }
        ASSERT_EQ((int)names_y.size(), t.shown);
        for (int i = 0; i < t.shown; i++)
            EXPECT_EQ(names_y[i], 200 - t.lines + 8 * i);
        if (t.lines == 24) {
            // Three rows around the viewer, who is last: the last three slots.
            int brackets = 0;
            for (const auto &c : calls)
                if (c.kind == CALL_CHAR && (c.c == 16 || c.c == 17)) {
                    EXPECT_EQ(c.y, 200 - 24 + 16);
                    brackets++;
                }
            EXPECT_EQ(brackets, 2);
        }
    }
}

TEST_F(SbarLayout, RankingOverlayStopsAboveTheBar) {
    cl.game_type = 1;
    cl.maxclients = 16;
    for (int i = 0; i < 16; i++)
        Name(i, "x", 100 - i);
    // Entity 2 is slot 1, which is second with 99 frags. The pointer character 12 is therefore
    // expected on the second row, y 50.
    cl.view_entity = 2;
    vid.sbar_lines = 48;
    Sbar_DeathmatchOverlay();
    std::vector<int> ys;
    for (const auto &c : calls)
        if (c.kind == CALL_STRING) {
            EXPECT_EQ(c.x, 80 + 64);
            ys.push_back(c.y);
        }
    // 40, 50, ... 110, then 20 after the eighth, while y stays within 200 - 48 - 10.
    EXPECT_EQ(ys, (std::vector<int>{40, 50, 60, 70, 80, 90, 100, 110, 130, 140}));
    int pointer = 0;
    for (const auto &c : calls)
        if (c.kind == CALL_CHAR && c.c == 12) {
            EXPECT_EQ(c.x, 72);
            EXPECT_EQ(c.y, 50);
            pointer++;
        }
    EXPECT_EQ(pointer, 1);
}

//==== Scoreboard ==============================================================================

TEST_F(SbarLayout, DeadPlayerSeesTheScoreboardEveryFrame) {
    cl.stats[0] = 0;
    // Stats 14 and 12 are the monsters killed and their total, 13 and 11 the secrets found and
    // theirs. The clock of 125.7 loses its fraction and reads 2:05.
    cl.stats[14] = 3;
    cl.stats[12] = 12;
    cl.stats[13] = 1;
    cl.stats[11] = 4;
    cl.time = 125.7f;
    snprintf(cl.levelname, sizeof(cl.levelname), "%s", "The Hall");
    // Calls `Sbar_Draw` itself because `Draw` would zero the count and hide a skipped frame. Four
    // frames are more than the two pages, so an ordinary unchanged bar would have stopped drawing
    // by the third.
    for (int frame = 0; frame < 4; frame++) {
        calls.clear();
        Sbar_Draw();
        ASSERT_EQ(Of(sbar_pics.scorebar).size(), 1u) << frame;
        EXPECT_EQ(sbar_redraw_count, 0);
    }
    EXPECT_TRUE(Of(sbar_pics.sbar).empty());
    std::vector<std::string> texts;
    for (const auto &c : calls)
        if (c.kind == CALL_COLORED)
            texts.push_back(std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"8,180 Monsters:  3 / 12", "8,188 Secrets :  1 /  4",
                                               "184,180 Time :  2:05", "200,188 The Hall"}));
}

TEST_F(SbarLayout, LongLevelNameKeepsClearOfTheSecretsLine) {
    cl.stats[0] = -3;
    // The name is centred on x 232, moving left by 8 for each whole pair of characters: "Short"
    // has five, so 232 - 2 * 8 = 216. Forty characters would start at 72, which is held to column
    // 19.
    struct {
        const char *name;
        int         x;
    } cases[] = {
        {"", 232}, {"Short", 216}, {nullptr, 19 * 8},    // the secrets text ends at column 18
    };
    // Must outlive the loop, since the table keeps a pointer into its characters.
    std::string long_name(40, 'w');
    cases[2].name = long_name.c_str();
    for (const auto &t : cases) {
        snprintf(cl.levelname, sizeof(cl.levelname), "%s", t.name);
        Draw();
        ASSERT_FALSE(calls.empty());
        // The level name is the last thing the scoreboard draws, even when it is empty, so the
        // final call is the one to check.
        EXPECT_EQ(calls.back().kind, CALL_COLORED);
        EXPECT_EQ(calls.back().x, t.x) << t.name;
    }
}

TEST_F(SbarLayout, ScoresShowAndHideWithTheCommands) {
    Sbar_ShowScores_f();
    EXPECT_EQ(sbar_show_scores, 1);
    Draw();
    EXPECT_EQ(Of(sbar_pics.scorebar).size(), 1u);
    // Any value but zero would do here: it shows whether the repeated command asked for a redraw.
    sbar_redraw_count = 5;
    Sbar_ShowScores_f();            // already shown: the count stays
    EXPECT_EQ(sbar_redraw_count, 5);
    Sbar_HideScores_f();
    EXPECT_EQ(sbar_show_scores, 0);
    EXPECT_EQ(sbar_redraw_count, 0);
    Draw();
    EXPECT_TRUE(Of(sbar_pics.scorebar).empty());
}

TEST_F(SbarLayout, UnchangedBarIsNotDrawnAgain) {
    // The bar has to be drawn once into each page. With two pages the first two calls draw and the
    // third must add nothing.
    vid.numpages = 2;
    sbar_redraw_count = 0;
    calls.clear();
    Sbar_Draw();
    Sbar_Draw();
    size_t drawn = calls.size();
    Sbar_Draw();
    EXPECT_EQ(calls.size(), drawn);
    Sbar_Changed();
    Sbar_Draw();
    EXPECT_GT(calls.size(), drawn);
    // A console as tall as the screen hides the bar, so nothing is drawn even after
    // `Sbar_Changed`.
    scr_console_height = 200;
    calls.clear();
    Sbar_Changed();
    Sbar_Draw();
    EXPECT_TRUE(calls.empty());
}

//==== Intermission ============================================================================

TEST_F(SbarLayout, IntermissionNumbersAndTheWideMonsterCount) {
    // A total of up to 999 uses three places from x 240, with the slash at 232. A total of 1000
    // needs four, so the killed count, the slash and the start of the total all move 24 pixels
    // left while the last digit stays at 288. In `row144` a digit of -1 stands for the slash.
    struct {
        int completed, total_monsters;
        std::vector<std::pair<int, int>> row144;    // x, digit
    } cases[] = {
        {125, 999, {{208, 4}, {232, -1}, {240, 9}, {264, 9}, {288, 9}}},
        {-40, 1000, {{184, 4}, {208, -1}, {216, 1}, {240, 0}, {264, 0}, {288, 0}}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.completed);
        SetUp();
        cl.completed_time = t.completed;
        cl.stats[14] = 4;
        cl.stats[12] = t.total_monsters;
        Sbar_IntermissionOverlay();
        std::vector<std::pair<int, int>> row;
        for (const auto &c : calls)
            if (c.y == 144) {
                int digit = -1;
                // Turns the picture back into its digit by comparing addresses with the plain set.
                // Anything on this row that is neither such a digit nor the slash stops the test.
                for (int d = 0; d < 10; d++)
                    if (c.pic == sbar_pics.nums[0][d])
                        digit = d;
                if (c.pic != sbar_pics.slash)
                    ASSERT_GE(digit, 0);
                row.push_back({c.x, digit});
            }
        EXPECT_EQ(row, t.row144);
        if (t.completed == 125) {
            // 125 seconds is 2:05. The minutes fill three places from x 160, so the single 2 is in
            // the last one at 208.
            EXPECT_EQ(PicsAt(208, 209, 64)[0].pic, sbar_pics.nums[0][2]);
            EXPECT_EQ(PicsAt(234, 235, 64)[0].pic, sbar_pics.colon);
            EXPECT_EQ(PicsAt(246, 247, 64)[0].pic, sbar_pics.nums[0][0]);
            EXPECT_EQ(PicsAt(266, 267, 64)[0].pic, sbar_pics.nums[0][5]);
        } else {
            // A negative time shows as nought.
            EXPECT_EQ(PicsAt(208, 209, 64)[0].pic, sbar_pics.nums[0][0]);
            EXPECT_EQ(PicsAt(266, 267, 64)[0].pic, sbar_pics.nums[0][0]);
        }
    }
}


//==== On real GL ==============================================================================

// The bar's pictures as the data tools make them: every digit its own pattern, with holes.
struct sbar_gl_pics_t {
    std::map<std::string, draw_test_pic_t> pics;

    sbar_gl_pics_t() {
        // The seed rises with each digit picture, so two swapped digits give different pixels and
        // fail the comparison.
        int seed = 10;
        for (const char *set : {"num_", "anum_"}) {
            for (int d = 0; d < 10; d++)
                Add(set + std::to_string(d), 24, 24, seed++, true);
            Add(std::string(set) + "minus", 24, 24, seed++, true);
        }
        Add("num_colon", 16, 24, seed++, true);
        Add("num_slash", 16, 24, seed++, true);
        // Sides of powers of two reach the screen texel for texel.
        Add("sbar", 256, 16, 3, false);
        Add("scorebar", 256, 16, 4, false);
        Add("face1", 24, 24, 5, false);
    }
    void Add(const std::string &name, int w, int h, int seed, bool holes) {
        pics[name] = {name, w, h, DrawTest_Pattern(w, h, seed, holes)};
    }
    // `at` throws for an unknown name, where the map's own brackets would quietly add an empty
    // picture.
    const draw_test_pic_t &operator[](const std::string &name) const { return pics.at(name); }
    std::vector<draw_test_pic_t> List() const {
        std::vector<draw_test_pic_t> out;
        for (const auto &p : pics)
            out.push_back(p.second);
        return out;
    }
};

// Fixture for drawing with the real drawer into a window and comparing the pixels with a screen
// composed in memory. Each test calls `Start` itself, since the size and the extra files differ.
class SbarGL : public ::testing::Test {
protected:
    sbar_gl_pics_t pics;
    playerscore_t  scores[4] = {};
    // Set once the window exists. The skip inside `Start` returns from `Start` alone, so each test
    // must check this flag before it draws, and `TearDown` closes the window on the same
    // condition.
    bool           opened = false;

    void Start(int width, int height, const draw_test_data_t &extra = {}) {
        draw_test_data_t data = extra;
        // Replaces any archive pictures in `extra`; its other contents, such as separate files,
        // are kept.
        data.wad_pics = pics.List();
        std::string why;
        if (!DrawTest_Start(width, height, data, &why))
            GTEST_SKIP() << why;
        opened = true;
        // Must follow the opening of the data, from which the pictures come. The tests also rely
        // on it to refill `sbar_pics`, because the layout fixture leaves its fake addresses there.
        Sbar_Init();
        cl = clstate_t{};
        cl.scores = scores;
        cl.maxclients = 1;
        vid.numpages = 2;
        vid.sbar_lines = 24;
        scr_console_height = 0;
        sbar_show_scores = 0;
        sbar_redraw_count = 0;
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
        cl = clstate_t{};
    }
    // Paints a picture into the expected screen. The order of calls counts, as pictures with holes
    // show what was painted before them.
    void Pic(draw_screen_t &screen, int x, int y, const std::string &name) {
        const draw_test_pic_t &p = pics[name];
        screen.Picture(x, y, p.width, p.height, p.pixels);
    }
};

TEST_F(SbarGL, StatusBarNumbersAndFace) {
    Start(320, 200);
    if (!opened)
        return;
    cl.stats[0] = 100;          // health
    cl.stats[4] = 25;           // armour: warning set
    // In three places -7 leaves the first one at 248 empty, so the minus stands at 272 and the 7
    // at 296.
    cl.stats[3] = -7;           // ammunition: minus and 7, warning set
    cl.time = 10;               // past the pain face's time
    Sbar_Draw();

    draw_screen_t expected(320, 200, {0, 0, 0});
    // The background goes first so that it shows through the holes in the digits.
    Pic(expected, 0, 176, "sbar");
    Pic(expected, 48, 176, "anum_2");
    Pic(expected, 72, 176, "anum_5");
    Pic(expected, 112, 176, "face1");
    Pic(expected, 136, 176, "num_1");
    Pic(expected, 160, 176, "num_0");
    Pic(expected, 184, 176, "num_0");
    Pic(expected, 272, 176, "anum_minus");
    Pic(expected, 296, 176, "anum_7");
    EXPECT_EQ(DrawTest_Compare(expected, "sbar_status"), 0);
}

TEST_F(SbarGL, ScoreboardWhileDead) {
    Start(320, 200);
    if (!opened)
        return;
    cl.stats[0] = 0;
    cl.stats[14] = 3;
    cl.stats[12] = 12;
    cl.stats[13] = 1;
    cl.stats[11] = 4;
    cl.time = 65.5f;
    snprintf(cl.levelname, sizeof(cl.levelname), "%s", "Ember Gate");
    Sbar_Draw();

    draw_screen_t expected(320, 200, {0, 0, 0});
    Pic(expected, 0, 176, "scorebar");
    // The coloured-string drawing puts its first character 8 to the right.
    expected.String(16, 180, "Monsters:  3 / 12");
    expected.String(16, 188, "Secrets :  1 /  4");
    expected.String(192, 180, "Time :  1:05");
    // Ten characters move the name 40 left of 232, to 192, which is column 24; the extra 8 is the
    // shift described above.
    expected.String(24 * 8 + 8, 188, "Ember Gate");
    EXPECT_EQ(DrawTest_Compare(expected, "sbar_scoreboard"), 0);
}

TEST_F(SbarGL, IntermissionAndFinale) {
    // These pictures are separate files rather than archive entries, so they are passed to `Start`
    // instead of being added to `pics`.
    draw_test_data_t data;
    bytes_t complete = DrawTest_Pattern(128, 32, 6, false);
    bytes_t inter = DrawTest_Pattern(128, 64, 7, true);
    bytes_t finale = DrawTest_Pattern(256, 32, 8, true);
    data.files = {{"gfx/complete.lmp", DrawTest_Lmp(128, 32, complete)},
                  {"gfx/inter.lmp", DrawTest_Lmp(128, 64, inter)},
                  {"gfx/finale.lmp", DrawTest_Lmp(256, 32, finale)}};
    Start(320, 200, data);
    if (!opened)
        return;
    cl.completed_time = 125;
    cl.stats[13] = 1;
    cl.stats[11] = 4;
    cl.stats[14] = 3;
    cl.stats[12] = 12;
    Sbar_IntermissionOverlay();

    draw_screen_t expected(320, 200, {0, 0, 0});
    expected.Picture(64, 24, 128, 32, complete);
    expected.Picture(0, 56, 128, 64, inter);
    Pic(expected, 208, 64, "num_2");
    Pic(expected, 234, 64, "num_colon");
    Pic(expected, 246, 64, "num_0");
    Pic(expected, 266, 64, "num_5");
    // The secrets row, 1 of 4. Each number is right-aligned in three places, so the total's single
    // digit is at 288, and in the monsters row below the 12 takes 264 and 288.
    Pic(expected, 208, 104, "num_1");
    Pic(expected, 232, 104, "num_slash");
    Pic(expected, 288, 104, "num_4");
    Pic(expected, 208, 144, "num_3");
    Pic(expected, 232, 144, "num_slash");
    Pic(expected, 264, 144, "num_1");
    Pic(expected, 288, 144, "num_2");
    EXPECT_EQ(DrawTest_Compare(expected, "sbar_intermission"), 0);

    // Both overlays are drawn into the same window. Without clearing, the intermission would
    // remain around the finale picture and the second comparison would fail.
    glClear(GL_COLOR_BUFFER_BIT);
    Sbar_FinaleOverlay();
    draw_screen_t final_screen(320, 200, {0, 0, 0});
    // Centred across the screen: (320 - 256) / 2 = 32.
    final_screen.Picture(32, 16, 256, 32, finale);
    EXPECT_EQ(DrawTest_Compare(final_screen, "sbar_finale"), 0);
}

TEST_F(SbarGL, MissingPicturesLeaveTheirPlacesEmpty) {
    // The archive has the digits and the bar but no armour, items or weapons: nothing fails.
    Start(320, 200);
    if (!opened)
        return;
    EXPECT_EQ(sbar_pics.armor[0], nullptr);
    EXPECT_NE(sbar_pics.nums[0][0], nullptr);
    vid.sbar_lines = 48;
    // Sets each item bit except the sign bit, so the bar tries to draw many pictures whose slots
    // are null. The test passes by reaching its end; the resulting pixels are not compared.
    cl.items = 0x7fffffff;
    cl.stats[0] = 50;
    Sbar_Draw();
    Sbar_IntermissionOverlay();     // no ".lmp" pictures either
    Sbar_FinaleOverlay();
}

}  // namespace
