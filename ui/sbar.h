// sbar.h: the status bar, the inventory bar, the scoreboards, the intermission and the finale
// (sbar.cpp). Everything is drawn through sbar_drawer, whose entries are the 2-D layer's
// functions; tests put their own there.
#pragma once

#include "core/common.h"
#include "render/draw.h"
#include "server/server.h"

#define SBAR_HEIGHT        24       // lines of one bar
#define SBAR_WIDTH         320      // the bar's width before centring
#define SBAR_DIGIT_STEP    24       // pixels from one big digit to the next
#define SBAR_MINUS         10       // the minus picture's entry in a digit set
#define SBAR_WEAPONS       7
#define SBAR_WEAPON_STATES 7
#define SBAR_PACK1_WEAPONS 5
#define SBAR_PACK2_WEAPONS 5
#define SBAR_ITEMS         6
#define SBAR_SIGILS        4
#define SBAR_FACE_LEVELS   5

// The 2-D drawing the bar uses.
typedef struct {
    void (*pic)(int x, int y, pic_t *pic);
    void (*trans_pic)(int x, int y, pic_t *pic);
    void (*character)(int x, int y, int c);
    void (*string)(int x, int y, const char *text);
    void (*colored_string)(int x, int y, const char *text);
    void (*fill)(int x, int y, int w, int h, int c);
    void (*tile)(int x, int y, int w, int h);
} sbar_drawer_t;

// The pictures; a lump the archive lacks stays null and is not drawn.
typedef struct {
    pic_t *nums[2][11];
    pic_t *colon, *slash;
    pic_t *weapons[SBAR_WEAPON_STATES][SBAR_WEAPONS];
    pic_t *ammo[4];
    pic_t *armor[3];
    pic_t *items[SBAR_ITEMS];
    pic_t *sigils[SBAR_SIGILS];
    pic_t *faces[SBAR_FACE_LEVELS][2];  // [level][1 = pain]
    pic_t *face_invis, *face_invuln, *face_invis_invuln, *face_quad;
    pic_t *sbar, *ibar, *scorebar;
    pic_t *pack1_weapons[SBAR_WEAPON_STATES][SBAR_PACK1_WEAPONS];
    pic_t *pack1_items[2];
    pic_t *pack2_invbar[2];
    pic_t *pack2_weapons[SBAR_PACK2_WEAPONS];
    pic_t *pack2_items[2];
    pic_t *pack2_teambord;
    pic_t *pack2_ammo[3];
} sbar_pics_t;

extern sbar_drawer_t sbar_drawer;
extern sbar_pics_t   sbar_pics;
extern int           sbar_show_scores;      // "+showscores" held
extern int           sbar_redraw_count;     // frames drawn since the bar last changed
extern int           sbar_fragsort[MAX_SCOREBOARD];
extern int           sbar_scoreboard_lines; // slots in sbar_fragsort

// Loads the pictures and registers "+showscores" and "-showscores".
void Sbar_Init(void);
void Sbar_ShowScores_f(void);
void Sbar_HideScores_f(void);

// Bar-relative drawing: y from the top of a 24-line bar at the screen's bottom, x centred in
// 320 pixels except in deathmatch.
void Sbar_DrawPic(int x, int y, pic_t *pic);
void Sbar_DrawTransPic(int x, int y, pic_t *pic);
void Sbar_DrawCharacter(int x, int y, int c);
void Sbar_DrawString(int x, int y, const char *text);
// Decimal text, "-" in front when negative, in a buffer of size bytes; returns its length.
int  Sbar_FormatInt(char *buffer, int size, int number);
// The number's last `digits` characters, right-aligned in `digits` places of 24 pixels.
void Sbar_DrawNum(int x, int y, int number, int digits, int set);
void Sbar_IntermissionNumber(int x, int y, int number, int digits, int set);
// The named score slots, most frags first; equal frags keep slot order.
void Sbar_SortFrags(void);
int  Sbar_PlayerRowColor(int row);
// The viewer's score slot, -1 when the view entity is no client of the scoreboard.
int  Sbar_ViewerSlot(void);

void Sbar_DrawScoreboard(void);
void Sbar_DeathmatchOverlay(void);
void Sbar_MiniDeathmatchOverlay(void);
