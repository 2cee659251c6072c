// sbar.cpp: the status bar with the player's numbers and face, the inventory bar with weapons,
// ammunition counts, items and sigils, the frag boxes, the solo scoreboard, the deathmatch
// ranking beside and in place of the bar, the intermission and the finale picture.
#include "ui/sbar.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/wad.h"
#include "render/r_local.h"
#include "ui/ui.h"

//==== Item bits and stats =====================================================================

#define SBAR_STAT_HEALTH         0
#define SBAR_STAT_AMMO           3
#define SBAR_STAT_ARMOR          4
#define SBAR_STAT_SHELLS         6
// Holds a weapon as a mask, not as an index: Sbar_WeaponState compares it with 1 << bit, so the
// weapon on bit 3 is active when this stat is 8.
#define SBAR_STAT_ACTIVEWEAPON   10
#define SBAR_STAT_TOTALSECRETS   11
#define SBAR_STAT_TOTALMONSTERS  12
#define SBAR_STAT_SECRETS        13
#define SBAR_STAT_MONSTERS       14

#define SBAR_BIT_SHELLS          8      // nails, rockets, cells follow
// The bit numbers depend on the layout in use. Bit 7 is the first ammunition kind here but a
// weapon in the pack1 table of Sbar_DrawInventory, and bit 23 is likewise pack2 armor or a pack1
// weapon, so a test on such bits must follow pack1_layout and pack2_layout.
#define SBAR_PACK2_BIT_SHELLS    7
#define SBAR_PACK2_BIT_EXTRA     26     // the three extra ammunition kinds
#define SBAR_BIT_ARMOR1          13
#define SBAR_PACK2_BIT_ARMOR1    23
#define SBAR_BIT_ITEMS           17     // keys, invisibility, invulnerability, suit, quad
#define SBAR_BIT_INVISIBILITY    19
#define SBAR_BIT_INVULNERABILITY 20
#define SBAR_BIT_QUAD            22
#define SBAR_BIT_SIGILS          28
#define SBAR_PACK1_BIT_ITEMS     24
#define SBAR_PACK2_BIT_ITEMS     29
#define SBAR_PACK2_WEAPON_BASE   4096   // active-weapon value of the pack's first weapon

#define SBAR_SMALL_DIGIT_BASE    18     // font character of the small digit 0
#define SBAR_FLASH_STEPS         10     // tenths of a second a new weapon flashes

//==== State ===================================================================================

sbar_drawer_t sbar_drawer = {Draw_Pic,           Draw_TransPic, Draw_Char, Draw_String,
                             Draw_ColoredString, Draw_FillRect, Draw_TileRect};
// Filled once by Sbar_Init. A null entry means the picture is absent, and the drawing code skips
// it.
sbar_pics_t   sbar_pics;
int           sbar_show_scores;
// Frames drawn since the bar last changed. Sbar_Draw stops painting once this reaches
// vid.numpages, so that every video page has received the same picture: with three pages, the
// frames that find 0, 1 and 2 here are drawn and the next is skipped. Setting it to 0 starts that
// round again.
int           sbar_redraw_count;
// Score slots in ranking order, of which the first sbar_scoreboard_lines entries are valid.
// Sbar_SortFrags rebuilds both, and the score displays call it before they read them.
int           sbar_fragsort[MAX_SCOREBOARD];
int           sbar_scoreboard_lines;

static int Sbar_Has(int bit) {
    return (cl.items >> bit) & 1;
}

static int Sbar_IsDeathmatch(void) {
    return cl.game_type == 1;
}

// In deathmatch the bar sits at the left edge, which leaves the space to its right for
// Sbar_MiniDeathmatchOverlay at x 324. In other games it is centred.
static int Sbar_CentreOffset(void) {
    return Sbar_IsDeathmatch() ? 0 : (vid.width - SBAR_WIDTH) / 2;
}

//==== Pictures ================================================================================

// A lump the archive lacks gives null: the bar leaves that place empty.
static pic_t *Sbar_LoadPic(const char *name) {
    // The lookup comes first so that a missing name is reported and turned into null before
    // Draw_PicFromWad is asked for it.
    if (!W_FindLumpinfo(name)) {
        Con_DPrintf("Sbar_Init: no picture %s\n", name);
        return 0;
    }
    return Draw_PicFromWad(name);
}

// The same for the ".lmp" pictures of the scoreboard and the intermission.
static pic_t *Sbar_CachePic(const char *path) {
    if (COM_FindGameDirOf(path) != 1)
        return 0;
    return Draw_CachePic(path);
}

// Fills one weapon's pictures in the order of the states that Sbar_WeaponState returns: 0 held, 1
// active, 2 and up the flash frames. State 2 is "inva1_", state 3 is "inva2_" and so on, hence the
// state - 1.
static void Sbar_LoadWeaponColumn(pic_t *column[SBAR_WEAPON_STATES], const char *weapon) {
    column[0] = Sbar_LoadPic(va("inv_%s", weapon));
    column[1] = Sbar_LoadPic(va("inv2_%s", weapon));
    for (int state = 2; state < SBAR_WEAPON_STATES; state++)
        column[state] = Sbar_LoadPic(va("inva%i_%s", state - 1, weapon));
}

void Sbar_ShowScores_f(void) {
    // Repeated calls while the scores are already up change nothing and leave the redraw count
    // alone.
    if (sbar_show_scores)
        return;
    sbar_show_scores = 1;
    sbar_redraw_count = 0;
}

void Sbar_HideScores_f(void) {
    sbar_show_scores = 0;
    sbar_redraw_count = 0;
}

// For code that alters what the bar shows: without this call a change could stay unseen, because
// Sbar_Draw skips frames once its pages are painted.
void Sbar_Changed(void) {
    sbar_redraw_count = 0;
}

// Loads the pictures and registers the two score commands. pack1_layout and pack2_layout must be
// set before this runs, since the pack pictures are loaded for the chosen layout alone and would
// otherwise remain null and be left out of the bar.
void Sbar_Init(void) {
    static const char *const weapons[SBAR_WEAPONS] = {"shotgun", "sshotgun", "nailgun",
                                                      "snailgun", "rlaunch", "srlaunch",
                                                      "lightng"};
    static const char *const pack1_weapons[SBAR_PACK1_WEAPONS] = {"laser", "mjolnir",
                                                                  "gren_prox", "prox_gren",
                                                                  "prox"};
    static const char *const ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    static const char *const items[SBAR_ITEMS] = {"sb_key1", "sb_key2", "sb_invis",
                                                  "sb_invuln", "sb_suit", "sb_quad"};
    sbar_pics_t *p = &sbar_pics;
    COM_MemFill(p, 0, sizeof(*p));
    for (int i = 0; i < 10; i++) {
        p->nums[0][i] = Sbar_LoadPic(va("num_%i", i));
        p->nums[1][i] = Sbar_LoadPic(va("anum_%i", i));
    }
    p->nums[0][SBAR_MINUS] = Sbar_LoadPic("num_minus");
    p->nums[1][SBAR_MINUS] = Sbar_LoadPic("anum_minus");
    p->colon = Sbar_LoadPic("num_colon");
    p->slash = Sbar_LoadPic("num_slash");

    // The loader works weapon by weapon while the tables are indexed by state first, so this
    // column carries the pictures across.
    pic_t *column[SBAR_WEAPON_STATES];
    for (int w = 0; w < SBAR_WEAPONS; w++) {
        Sbar_LoadWeaponColumn(column, weapons[w]);
        for (int state = 0; state < SBAR_WEAPON_STATES; state++)
            p->weapons[state][w] = column[state];
    }
    for (int i = 0; i < 4; i++)
        p->ammo[i] = Sbar_LoadPic(ammo[i]);
    for (int i = 0; i < 3; i++)
        p->armor[i] = Sbar_LoadPic(va("sb_armor%i", i + 1));
    for (int i = 0; i < SBAR_ITEMS; i++)
        p->items[i] = Sbar_LoadPic(items[i]);
    for (int i = 0; i < SBAR_SIGILS; i++)
        p->sigils[i] = Sbar_LoadPic(va("sb_sigil%i", i + 1));
    for (int level = 0; level < SBAR_FACE_LEVELS; level++) {
        // The file numbers run against the level: the highest level, used for the best health,
        // loads "face1", and level 0 loads the highest number.
        p->faces[level][0] = Sbar_LoadPic(va("face%i", SBAR_FACE_LEVELS - level));
        p->faces[level][1] = Sbar_LoadPic(va("face_p%i", SBAR_FACE_LEVELS - level));
    }
    p->face_invis = Sbar_LoadPic("face_invis");
    p->face_invuln = Sbar_LoadPic("face_invul2");
    p->face_invis_invuln = Sbar_LoadPic("face_inv2");
    p->face_quad = Sbar_LoadPic("face_quad");

    Cmd_AddCommand("+showscores", Sbar_ShowScores_f);
    Cmd_AddCommand("-showscores", Sbar_HideScores_f);

    p->sbar = Sbar_LoadPic("sbar");
    p->ibar = Sbar_LoadPic("ibar");
    p->scorebar = Sbar_LoadPic("scorebar");

    if (pack1_layout) {
        for (int w = 0; w < SBAR_PACK1_WEAPONS; w++) {
            Sbar_LoadWeaponColumn(column, pack1_weapons[w]);
            for (int state = 0; state < SBAR_WEAPON_STATES; state++)
                p->pack1_weapons[state][w] = column[state];
        }
        p->pack1_items[0] = Sbar_LoadPic("sb_wsuit");
        p->pack1_items[1] = Sbar_LoadPic("sb_eshld");
    }
    if (pack2_layout) {
        static const char *const pack2_weapons[SBAR_PACK2_WEAPONS] = {
            "r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
        static const char *const pack2_ammo[3] = {"r_ammolava", "r_ammomulti", "r_ammoplasma"};
        p->pack2_invbar[0] = Sbar_LoadPic("r_invbar1");
        p->pack2_invbar[1] = Sbar_LoadPic("r_invbar2");
        for (int w = 0; w < SBAR_PACK2_WEAPONS; w++)
            p->pack2_weapons[w] = Sbar_LoadPic(pack2_weapons[w]);
        p->pack2_items[0] = Sbar_LoadPic("r_shield1");
        p->pack2_items[1] = Sbar_LoadPic("r_agrav1");
        p->pack2_teambord = Sbar_LoadPic("r_teambord");
        for (int i = 0; i < 3; i++)
            p->pack2_ammo[i] = Sbar_LoadPic(pack2_ammo[i]);
    }
}

//==== Bar-relative drawing ====================================================================

void Sbar_DrawPic(int x, int y, pic_t *pic) {
    // Here and in the three functions below, y counts from the top of the status line, which is
    // SBAR_HEIGHT above the bottom of the screen. Negative values reach the inventory strip above
    // it: -16 for its icons, -24 for its background and counts.
    if (pic)
        sbar_drawer.pic(x + Sbar_CentreOffset(), y + vid.height - SBAR_HEIGHT, pic);
}

void Sbar_DrawTransPic(int x, int y, pic_t *pic) {
    if (pic)
        sbar_drawer.trans_pic(x + Sbar_CentreOffset(), y + vid.height - SBAR_HEIGHT, pic);
}

void Sbar_DrawCharacter(int x, int y, int c) {
    // Characters stand 4 pixels further right than pictures or strings given the same x, so
    // callers must allow for that when they line the two up.
    sbar_drawer.character(x + 4 + Sbar_CentreOffset(), y + vid.height - SBAR_HEIGHT, c);
}

void Sbar_DrawString(int x, int y, const char *text) {
    sbar_drawer.colored_string(x + Sbar_CentreOffset(), y + vid.height - SBAR_HEIGHT, text);
}

// Returns the length of the text. When COM_Format reports failure with a negative value, the
// length is measured from what the buffer holds.
int Sbar_FormatInt(char *buffer, int size, int number) {
    int length = COM_Format("Sbar_FormatInt", buffer, size - 1, "%d", number);
    return length < 0 ? COM_StrLength(buffer) : length;
}

// The characters of a number that fit its field, and where the first of them goes.
static const char *Sbar_NumberField(char *text, int size, int number, int digits, int *x) {
    int length = Sbar_FormatInt(text, size, number);
    if (digits < 0)
        digits = 0;
    // Too long a number loses its leading characters and keeps its tail: 1234 in three digits
    // gives "234". A shorter one is right-aligned by moving x, so 7 in three digits starts two
    // steps further on.
    if (length > digits)
        return text + length - digits;
    *x += SBAR_DIGIT_STEP * (digits - length);
    return text;
}

static pic_t *Sbar_DigitPic(int c, int set) {
    // The minus picture sits behind the ten digits in the table. Other characters outside that
    // range give null, which the callers skip.
    int frame = c == '-' ? SBAR_MINUS : c - '0';
    if (frame < 0 || frame > SBAR_MINUS)
        return 0;
    return sbar_pics.nums[set ? 1 : 0][frame];
}

void Sbar_DrawNum(int x, int y, int number, int digits, int set) {
    char        text[16];
    const char *c = Sbar_NumberField(text, sizeof(text), number, digits, &x);
    for (; *c; c++, x += SBAR_DIGIT_STEP)
        Sbar_DrawTransPic(x, y, Sbar_DigitPic(*c, set));
}

// Same field rules as Sbar_DrawNum, but x and y are plain screen coordinates, without the bar's
// offset, so the picture needs its own null check here.
void Sbar_IntermissionNumber(int x, int y, int number, int digits, int set) {
    char        text[16];
    const char *c = Sbar_NumberField(text, sizeof(text), number, digits, &x);
    for (; *c; c++, x += SBAR_DIGIT_STEP) {
        pic_t *pic = Sbar_DigitPic(*c, set);
        if (pic)
            sbar_drawer.trans_pic(x, y, pic);
    }
}

//==== Scores ==================================================================================

static int Sbar_ScoreSlots(void) {
    // The count is held within 0 and MAX_SCOREBOARD because it bounds the loops over cl.scores and
    // the entries written to sbar_fragsort. Without a score table there are no slots.
    if (!cl.scores)
        return 0;
    return cl.maxclients < 0 ? 0 : cl.maxclients > MAX_SCOREBOARD ? MAX_SCOREBOARD
                                                                  : cl.maxclients;
}

static int Sbar_HasName(int slot) {
    return cl.scores[slot].name[0] != 0;
}

void Sbar_SortFrags(void) {
    // Collects the slots that have a name, then sorts their indices by falling frags; the score
    // records themselves stay in place.
    sbar_scoreboard_lines = 0;
    int slots = Sbar_ScoreSlots();
    for (int i = 0; i < slots; i++) {
        if (Sbar_HasName(i))
            sbar_fragsort[sbar_scoreboard_lines++] = i;
    }
    for (int i = 0; i < sbar_scoreboard_lines; i++) {
        for (int j = 0; j < sbar_scoreboard_lines - 1 - i; j++) {
            // The strict comparison leaves players with equal frags in slot order, so tied rows
            // don't trade places from frame to frame.
            if (cl.scores[sbar_fragsort[j]].frags < cl.scores[sbar_fragsort[j + 1]].frags) {
                int swap = sbar_fragsort[j];
                sbar_fragsort[j] = sbar_fragsort[j + 1];
                sbar_fragsort[j + 1] = swap;
            }
        }
    }
}

// Turns the start of a 16-entry palette row into the entry 8 further on. Colors 0x4D give 0x40 + 8
// = 72 for the top and 0xD0 + 8 = 216 for the bottom.
int Sbar_PlayerRowColor(int row) {
    return row + 8;
}

int Sbar_ViewerSlot(void) {
    // Player entities are numbered from 1 and score slots from 0. A view entity outside the slots
    // gives -1, which matches no slot in the comparisons and must be tested before it is used as
    // an index.
    int slot = cl.view_entity - 1;
    return slot >= 0 && slot < Sbar_ScoreSlots() ? slot : -1;
}

static int Sbar_TopColor(int slot) {
    return Sbar_PlayerRowColor(cl.scores[slot].colors & 0xf0);
}

static int Sbar_BottomColor(int slot) {
    return Sbar_PlayerRowColor((cl.scores[slot].colors & 15) << 4);
}

// The slot's name, terminated within its record whatever the server sent.
static const char *Sbar_Name(int slot, char *name) {
    // The caller supplies the buffer, which needs PLAYER_NAME_BYTES bytes; the returned pointer is
    // that same buffer.
    COM_StrCopyN(name, cl.scores[slot].name, PLAYER_NAME_BYTES - 1);
    return name;
}

// "%3i" of the frags, cut to three characters.
static void Sbar_FragText(int frags, char text[4]) {
    char full[16];
    COM_Format("Sbar_FragText", full, sizeof(full) - 1, "%3i", frags);
    COM_StrCopyN(text, full, 3);
}

//==== Inventory bar ===========================================================================

// The picture state of a weapon bit: flashing for a second after the pickup, then 1 when it
// is the active weapon and 0 otherwise.
static int Sbar_WeaponState(int bit) {
    int flash = COM_FloatToInt((cl.time - cl.item_pickup_times[bit]) * SBAR_FLASH_STEPS);
    // A pickup time ahead of cl.time would give a negative remainder and a state below 2, so it
    // counts as the start of the flash.
    if (flash < 0)
        flash = 0;
    if (flash >= SBAR_FLASH_STEPS)
        return cl.stats[SBAR_STAT_ACTIVEWEAPON] == (1 << bit) ? 1 : 0;
    // The five flash frames are states 2 to 6 and run through twice in the ten steps: step 0 gives
    // 2, step 4 gives 6, step 5 gives 2 again.
    return flash % 5 + 2;
}

static void Sbar_DrawWeapon(int x, pic_t *pic, int state) {
    Sbar_DrawPic(x, -16, pic);
    // A state above 1 is a flash frame, so the count is cleared to have the next frame drawn as
    // well; otherwise the animation would stop after vid.numpages frames.
    if (state > 1)
        sbar_redraw_count = 0;
}

// Keeps the bar repainting for two seconds after an item is picked up. A time of 0 stands for no
// pickup.
static void Sbar_NoteItemPickup(int bit) {
    float time = cl.item_pickup_times[bit];
    if (time && time > cl.time - 2)
        sbar_redraw_count = 0;
}

static void Sbar_DrawInventory(void) {
    const sbar_pics_t *p = &sbar_pics;
    int                active = cl.stats[SBAR_STAT_ACTIVEWEAPON];
    // The pack2 bar has two backgrounds, the first for when one of the pack's own weapons is
    // active.
    if (pack2_layout)
        Sbar_DrawPic(0, -24, p->pack2_invbar[active >= SBAR_PACK2_WEAPON_BASE ? 0 : 1]);
    else
        Sbar_DrawPic(0, -24, p->ibar);

    for (int w = 0; w < SBAR_WEAPONS; w++) {
        if (!Sbar_Has(w))
            continue;
        int state = Sbar_WeaponState(w);
        Sbar_DrawWeapon(24 * w, p->weapons[state][w], state);
    }

    if (pack1_layout) {
        // The order matters: bit 4 has to come before bit 16, because the two share the place at x
        // 96 and the second looks at what the first has drawn. That place is also the one the loop
        // above uses for weapon 4, so these pictures go over it.
        static const int bits[4] = {23, 7, 4, 16};
        int              grenade_drew = 0;
        for (int i = 0; i < 4; i++) {
            int bit = bits[i];
            if (!Sbar_Has(bit))
                continue;
            int state = Sbar_WeaponState(bit);
            if (i < 2) {
                Sbar_DrawWeapon(176 + 24 * i, p->pack1_weapons[state][i], state);
            } else if (bit == 4) {
                // With both weapons held, the picture for bit 4 wins while that weapon is active
                // or flashing. In state 0 nothing is drawn here and the place is left to bit 16.
                if (state && Sbar_Has(16)) {
                    Sbar_DrawWeapon(96, p->pack1_weapons[state][2], state);
                    grenade_drew = 1;
                }
            } else if (!Sbar_Has(4)) {
                // Bit 16 alone uses column 4. Held together with bit 4 it uses column 3, unless
                // the branch above has already drawn the shared place.
                Sbar_DrawWeapon(96, p->pack1_weapons[state][4], state);
            } else if (!grenade_drew) {
                Sbar_DrawWeapon(96, p->pack1_weapons[state][3], state);
            }
        }
    }

    if (pack2_layout && active >= SBAR_PACK2_WEAPON_BASE) {
        for (int i = 0; i < SBAR_PACK2_WEAPONS; i++) {
            // The pack's weapons replace the picture in an ordinary weapon's place while they are
            // active: 4096 << 1 is 8192, which draws picture 1 at x 72, over weapon 3.
            if (active == SBAR_PACK2_WEAPON_BASE << i)
                Sbar_DrawPic(48 + 24 * i, -16, p->pack2_weapons[i]);
        }
    }

    for (int i = 0; i < 4; i++) {
        char text[16];
        COM_Format("Sbar_DrawInventory", text, sizeof(text) - 1, "%4i",
                   cl.stats[SBAR_STAT_SHELLS + i]);
        // The count is right-aligned in four characters and blanks are skipped. A count of 50 is "
        // 50", so only places 2 and 3 are drawn, with font characters 18 + 5 = 23 and 18 + 0 = 18.
        for (int k = 0; k < 4 && text[k]; k++) {
            if (text[k] != ' ')
                Sbar_DrawCharacter(48 * i - 1 + 8 * k, -24,
                                   (byte)(text[k] - '0' + SBAR_SMALL_DIGIT_BASE));
        }
    }

    for (int i = 0; i < SBAR_ITEMS; i++) {
        int bit = SBAR_BIT_ITEMS + i;
        // In the pack1 layout the places of the two keys are taken by the pack's weapons at 176
        // and 200, so Sbar_DrawStatusLine shows the keys instead.
        if (!Sbar_Has(bit) || (pack1_layout && i < 2))
            continue;
        Sbar_DrawPic(192 + 16 * i, -16, p->items[i]);
        Sbar_NoteItemPickup(bit);
    }
    // Either pack puts its two items at x 288, where the sigils go in the base game, so the sigils
    // are drawn only when neither layout is on.
    if (pack1_layout || pack2_layout) {
        int base = pack1_layout ? SBAR_PACK1_BIT_ITEMS : SBAR_PACK2_BIT_ITEMS;
        for (int i = 0; i < 2; i++) {
            if (!Sbar_Has(base + i))
                continue;
            Sbar_DrawPic(288 + 16 * i, -16, pack1_layout ? p->pack1_items[i] : p->pack2_items[i]);
            Sbar_NoteItemPickup(base + i);
        }
    } else {
        for (int i = 0; i < SBAR_SIGILS; i++) {
            if (!Sbar_Has(SBAR_BIT_SIGILS + i))
                continue;
            Sbar_DrawPic(288 + 8 * i, -16, p->sigils[i]);
            Sbar_NoteItemPickup(SBAR_BIT_SIGILS + i);
        }
    }
}

// Draws up to four boxes for the leading players. Here x counts characters of 8 pixels and moves
// on by 4, so the boxes start 32 pixels apart; the fills take screen coordinates and need the
// offset added, while Sbar_DrawCharacter adds it itself.
static void Sbar_DrawFrags(void) {
    Sbar_SortFrags();
    int lines = sbar_scoreboard_lines < 4 ? sbar_scoreboard_lines : 4;
    int x = 23, y = vid.height - 47, viewer = Sbar_ViewerSlot();
    int xofs = Sbar_CentreOffset();
    for (int i = 0; i < lines; i++) {
        int slot = sbar_fragsort[i];
        if (!Sbar_HasName(slot))
            continue;
        sbar_drawer.fill(xofs + x * 8 + 10, y, 28, 4, Sbar_TopColor(slot));
        sbar_drawer.fill(xofs + x * 8 + 10, y + 4, 28, 3, Sbar_BottomColor(slot));
        char text[4];
        Sbar_FragText(cl.scores[slot].frags, text);
        for (int k = 0; k < 3 && text[k]; k++)
            Sbar_DrawCharacter((x + 1 + k) * 8, -24, (byte)text[k]);
        if (slot == viewer) {
            Sbar_DrawCharacter(x * 8 + 2, -24, 16);
            Sbar_DrawCharacter(x * 8 + 28, -24, 17);
        }
        x += 4;
    }
}

//==== Status line =============================================================================

static void Sbar_DrawFace(void) {
    const sbar_pics_t *p = &sbar_pics;
    int                viewer = Sbar_ViewerSlot();
    // In pack2 games with more than one client and teamplay between 3 and 7, both excluded, the
    // face gives way to the viewer's colors and frags. Without a valid viewer slot the ordinary
    // face is drawn.
    if (pack2_layout && cl.maxclients != 1 && teamplay.value > 3 && teamplay.value < 7 &&
        viewer >= 0) {
        Sbar_DrawPic(112, 0, p->pack2_teambord);
        int x = 113 + Sbar_CentreOffset();
        sbar_drawer.fill(x, vid.height - 21, 22, 9, Sbar_TopColor(viewer));
        sbar_drawer.fill(x, vid.height - 12, 22, 9, Sbar_BottomColor(viewer));
        int  small = (cl.scores[viewer].colors & 0xf0) == 0;
        char text[4];
        Sbar_FragText(cl.scores[viewer].frags, text);
        for (int k = 0; k < 3 && text[k]; k++) {
            // A blank must be skipped before the small-digit conversion, which would turn it into
            // font character 32 - 48 + 18 = 2.
            if (text[k] == ' ')
                continue;
            int c = small ? (byte)(text[k] - '0' + SBAR_SMALL_DIGIT_BASE) : (byte)text[k];
            Sbar_DrawCharacter(109 + 7 * k, 3, c);
        }
        return;
    }

    int    invis = Sbar_Has(SBAR_BIT_INVISIBILITY), invuln = Sbar_Has(SBAR_BIT_INVULNERABILITY);
    pic_t *face;
    // The order sets the priority: invisibility and invulnerability together come before quad, and
    // quad comes before either of them alone.
    if (invis && invuln) {
        face = p->face_invis_invuln;
    } else if (Sbar_Has(SBAR_BIT_QUAD)) {
        face = p->face_quad;
    } else if (invis) {
        face = p->face_invis;
    } else if (invuln) {
        face = p->face_invuln;
    } else {
        int health = cl.stats[SBAR_STAT_HEALTH];
        // Each 20 points of health make one level, so 75 gives 3. The limits keep health above 100
        // at level 4 and negative health at level 0, inside the face table.
        int level = health >= 100 ? 4 : health / 20;
        if (level < 0)
            level = 0;
        int pain = cl.time <= cl.face_anim_time;
        // While the pain face shows, the bar keeps repainting, so that the normal face returns as
        // soon as the time has passed.
        if (pain)
            sbar_redraw_count = 0;
        face = p->faces[level][pain];
    }
    Sbar_DrawPic(112, 0, face);
}

static void Sbar_DrawStatusLine(void) {
    const sbar_pics_t *p = &sbar_pics;
    Sbar_DrawPic(0, 0, p->sbar);
    if (pack1_layout) {
        if (Sbar_Has(SBAR_BIT_ITEMS))
            Sbar_DrawPic(209, 3, p->items[0]);
        if (Sbar_Has(SBAR_BIT_ITEMS + 1))
            Sbar_DrawPic(209, 12, p->items[1]);
    }

    // Invulnerability hides the real armor value behind a fixed number and puts the disc picture
    // in place of the armor icon.
    if (Sbar_Has(SBAR_BIT_INVULNERABILITY)) {
        Sbar_DrawNum(24, 0, 666, 3, 1);
        Sbar_DrawPic(0, 0, draw_disc);
    } else {
        int armor = cl.stats[SBAR_STAT_ARMOR];
        // The comparison doubles as the digit set: at 25 or less it is 1 and selects the "anum_"
        // pictures. Health uses the same limit further down, and ammunition uses 10.
        Sbar_DrawNum(24, 0, armor, 3, armor <= 25);
        int base = pack2_layout ? SBAR_PACK2_BIT_ARMOR1 : SBAR_BIT_ARMOR1;
        // Goes from the highest armor bit down and stops at the first one held, so a single icon
        // is drawn.
        for (int i = 2; i >= 0; i--) {
            if (Sbar_Has(base + i)) {
                Sbar_DrawPic(0, 0, p->armor[i]);
                break;
            }
        }
    }

    Sbar_DrawFace();

    int health = cl.stats[SBAR_STAT_HEALTH];
    Sbar_DrawNum(136, 0, health, 3, health <= 25);

    int    shells = pack2_layout ? SBAR_PACK2_BIT_SHELLS : SBAR_BIT_SHELLS;
    int    found = 0;
    pic_t *icon = 0;
    // The lowest ammunition bit that is set decides the icon. The three extra kinds of pack2 are
    // tried only if none of the four was found; with no match the icon stays null and Sbar_DrawPic
    // leaves the place empty.
    for (int i = 0; i < 4 && !found; i++) {
        if (Sbar_Has(shells + i)) {
            icon = p->ammo[i];
            found = 1;
        }
    }
    for (int i = 0; i < 3 && !found && pack2_layout; i++) {
        if (Sbar_Has(SBAR_PACK2_BIT_EXTRA + i)) {
            icon = p->pack2_ammo[i];
            found = 1;
        }
    }
    Sbar_DrawPic(224, 0, icon);

    int ammo = cl.stats[SBAR_STAT_AMMO];
    Sbar_DrawNum(248, 0, ammo, 3, ammo <= 10);
}

//==== Scoreboards =============================================================================

void Sbar_DrawScoreboard(void) {
    char text[64];
    COM_Format("Sbar_DrawScoreboard", text, sizeof(text) - 1, "Monsters:%3i /%3i",
               cl.stats[SBAR_STAT_MONSTERS], cl.stats[SBAR_STAT_TOTALMONSTERS]);
    Sbar_DrawString(8, 4, text);
    COM_Format("Sbar_DrawScoreboard", text, sizeof(text) - 1, "Secrets :%3i /%3i",
               cl.stats[SBAR_STAT_SECRETS], cl.stats[SBAR_STAT_TOTALSECRETS]);
    Sbar_DrawString(8, 12, text);
    // Taken now because text is reused for the time below.
    int secrets_end = COM_StrLength(text);

    int minutes = COM_FloatToInt(cl.time / 60);
    int seconds = COM_FloatToInt(cl.time - minutes * 60.0);
    // The seconds are printed as two separate digits to keep the leading zero: 125 seconds give
    // "Time :  2:05".
    COM_Format("Sbar_DrawScoreboard", text, sizeof(text) - 1, "Time :%3i:%i%i", minutes,
               seconds / 10, seconds % 10);
    Sbar_DrawString(184, 4, text);

    // Centres the level name on column 29, but no further left than two columns past the length of
    // the secrets text. With that text 17 characters long, a 30-character name would start at
    // column 14 and is moved to 19.
    int column = 29 - COM_StrLength(cl.levelname) / 2;
    if (column < secrets_end + 2)
        column = secrets_end + 2;
    Sbar_DrawString(column * 8, 12, cl.levelname);

    if (Sbar_IsDeathmatch())
        Sbar_DeathmatchOverlay();
}

static void Sbar_DrawRankingRow(int x, int y, int slot, int top_height) {
    // A top part 3 high starts one line lower, so both heights end where the bottom part begins.
    // The mini ranking stacks its rows 8 apart and gets a one-line gap between them this way.
    sbar_drawer.fill(x, y + (top_height == 4 ? 0 : 1), 40, top_height, Sbar_TopColor(slot));
    sbar_drawer.fill(x, y + 4, 40, 4, Sbar_BottomColor(slot));
    char text[4];
    Sbar_FragText(cl.scores[slot].frags, text);
    for (int k = 0; k < 3 && text[k]; k++)
        sbar_drawer.character(x + 8 + 8 * k, y, (byte)text[k]);
}

void Sbar_DeathmatchOverlay(void) {
    pic_t *ranking = Sbar_CachePic("gfx/ranking.lmp");
    int    xofs = (vid.width - SBAR_WIDTH) / 2;
    if (ranking)
        sbar_drawer.pic(xofs + (SBAR_WIDTH - ranking->width) / 2, 8, ranking);
    Sbar_SortFrags();
    int x = xofs + 80, y = 40, rows = 0, viewer = Sbar_ViewerSlot();
    for (int i = 0; i < sbar_scoreboard_lines; i++) {
        // Stops where a further row would run into the status bar, so low-ranked players are left
        // out on a small screen.
        if (y > vid.height - vid.sbar_lines - 10)
            break;
        int slot = sbar_fragsort[i];
        if (!Sbar_HasName(slot))
            continue;
        Sbar_DrawRankingRow(x, y, slot, 4);
        if (slot == viewer)
            sbar_drawer.character(x - 8, y, 12);
        char name[PLAYER_NAME_BYTES];
        sbar_drawer.string(x + 64, y, Sbar_Name(slot, name));
        rows++;
        // Leaves an extra gap after each group of eight: the eighth row is at y 110 and the ninth
        // at 130.
        y += rows % 8 == 0 ? 20 : 10;
    }
}

// Fills the space beside the bar with as many ranking rows as the bar's height allows. It needs a
// screen at least 512 wide and room for three rows.
void Sbar_MiniDeathmatchOverlay(void) {
    int rows = vid.sbar_lines / 8;
    if (vid.width < 512 || !vid.sbar_lines || rows < 3)
        return;
    Sbar_SortFrags();
    int viewer = Sbar_ViewerSlot(), first = 0;
    for (int i = 0; i < sbar_scoreboard_lines; i++) {
        // Puts the viewer about mid-list. With 12 players and 6 rows, a viewer at index 9 starts
        // the list at 6, and one at index 1 would start it at -2.
        if (sbar_fragsort[i] == viewer && viewer >= 0)
            first = i - rows / 2;
    }
    // The end limit comes before the zero limit: with fewer players than rows it gives a negative
    // start, which the second test then raises to 0.
    if (first > sbar_scoreboard_lines - rows)
        first = sbar_scoreboard_lines - rows;
    if (first < 0)
        first = 0;
    int x = 324, y = vid.height - vid.sbar_lines;
    for (int i = first; i < sbar_scoreboard_lines && y < vid.height - 7; i++) {
        int slot = sbar_fragsort[i];
        if (!Sbar_HasName(slot))
            continue;
        Sbar_DrawRankingRow(x, y, slot, 3);
        if (slot == viewer) {
            sbar_drawer.character(x, y, 16);
            sbar_drawer.character(x + 32, y, 17);
        }
        char name[PLAYER_NAME_BYTES];
        sbar_drawer.string(x + 48, y, Sbar_Name(slot, name));
        y += 8;
    }
}

//==== Frame entry points ======================================================================

void Sbar_Draw(void) {
    // A console as high as the screen covers the bar, so the frame is skipped and not counted.
    if (scr_console_height == vid.height)
        return;
    // With gl_clear or scr_showedicts on, the bar is painted on every frame whatever the count
    // says.
    if (sbar_redraw_count >= vid.numpages && !gl_clear.value && !scr_showedicts.value)
        return;
    // Counted before the drawing starts, because the drawing functions may set the count back to 0
    // to ask for another frame; an increment afterwards would spoil that request.
    sbar_redraw_count++;

    // Tiles the full width first, since the bar's pictures don't cover a wider screen. What
    // follows is drawn on top.
    if (vid.sbar_lines && vid.width > SBAR_WIDTH)
        sbar_drawer.tile(0, vid.height - vid.sbar_lines, vid.width, vid.sbar_lines);
    if (vid.sbar_lines > SBAR_HEIGHT) {
        Sbar_DrawInventory();
        if (cl.maxclients != 1)
            Sbar_DrawFrags();
    }
    // The scoreboard also comes up when the player's health is gone, and even with no bar lines in
    // use. Clearing the count keeps its time and scores current.
    if (sbar_show_scores || cl.stats[SBAR_STAT_HEALTH] <= 0) {
        Sbar_DrawPic(0, 0, sbar_pics.scorebar);
        Sbar_DrawScoreboard();
        sbar_redraw_count = 0;
    } else if (vid.sbar_lines) {
        Sbar_DrawStatusLine();
    }
    if (vid.width > SBAR_WIDTH && Sbar_IsDeathmatch())
        Sbar_MiniDeathmatchOverlay();
}

void Sbar_IntermissionOverlay(void) {
    if (Sbar_IsDeathmatch()) {
        Sbar_DeathmatchOverlay();
        return;
    }
    const sbar_pics_t *p = &sbar_pics;
    pic_t             *complete = Sbar_CachePic("gfx/complete.lmp");
    pic_t             *inter = Sbar_CachePic("gfx/inter.lmp");
    if (complete)
        sbar_drawer.pic(64, 24, complete);
    if (inter)
        sbar_drawer.trans_pic(0, 56, inter);

    // A negative completion time is shown as 0; this also keeps the digit indices below within the
    // table.
    int time = cl.completed_time < 0 ? 0 : cl.completed_time;
    int minutes = time / 60, seconds = time - minutes * 60;
    Sbar_IntermissionNumber(160, 64, minutes, 3, 0);
    if (p->colon)
        sbar_drawer.trans_pic(234, 64, p->colon);
    if (p->nums[0][seconds / 10])
        sbar_drawer.trans_pic(246, 64, p->nums[0][seconds / 10]);
    if (p->nums[0][seconds % 10])
        sbar_drawer.trans_pic(266, 64, p->nums[0][seconds % 10]);

    Sbar_IntermissionNumber(160, 104, cl.stats[SBAR_STAT_SECRETS], 3, 0);
    if (p->slash)
        sbar_drawer.trans_pic(232, 104, p->slash);
    Sbar_IntermissionNumber(240, 104, cl.stats[SBAR_STAT_TOTALSECRETS], 3, 0);

    int total = cl.stats[SBAR_STAT_TOTALMONSTERS];
    // The total decides the layout of the whole line: from 1000 monsters on, both numbers get four
    // digits and the line starts further left, so the kill count lines up even while it is small.
    int wide = total >= 1000;
    Sbar_IntermissionNumber(wide ? 112 : 160, 144, cl.stats[SBAR_STAT_MONSTERS], wide ? 4 : 3, 0);
    if (p->slash)
        sbar_drawer.trans_pic(wide ? 208 : 232, 144, p->slash);
    Sbar_IntermissionNumber(wide ? 216 : 240, 144, total, wide ? 4 : 3, 0);
}

void Sbar_FinaleOverlay(void) {
    // Centred by the picture's own width, so the null check has to come before the position is
    // worked out.
    pic_t *finale = Sbar_CachePic("gfx/finale.lmp");
    if (finale)
        sbar_drawer.trans_pic((vid.width - finale->width) / 2, 16, finale);
}
