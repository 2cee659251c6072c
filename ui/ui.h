// ui.h: what other subsystems call of the status bar, the input devices and the game extras.
// Until those exist, ui_pending.cpp stands in for them.
#pragma once

#include "server/server.h"

void Sbar_Changed(void);            // the status bar is drawn again
// The screen update's 2-D layer calls these once per frame, after GL_Begin2D.
void Sbar_Draw(void);
void Sbar_IntermissionOverlay(void);
void Sbar_FinaleOverlay(void);
void Menu_Draw(void);               // the open menu page, nothing when none
// The open page's key function and the "togglemenu" handler; ESCAPE reaches them.
void Menu_Keydown(int key);
void Menu_Toggle_f(void);
void Overlay_DrawAll(void);         // the picture overlays the server showed
// The mouse and joystick add to a movement command being built.
void Input_Move(movecmd_t *cmd);
// The picture overlays: Show and Hide read their payload from net_message.
void Overlay_Show(void);
void Overlay_Hide(void);
void Overlay_ClearAll(void);

// The mouse as the window code drives it: button bits (1 left, 2 right, 4 middle), capture,
// the cursor and the clip rectangle (vid_window_rect).
void Input_MouseButtons(int buttons);
void Input_ActivateMouse(void);
void Input_DeactivateMouse(void);
void Input_ShowCursor(void);
void Input_HideCursor(void);
void Input_ClipCursor(void);
void Input_ClearMouseStates(void);

//==== Game extras (ext_main.cpp, ext_overlay.cpp) =============================================

#define DATA_DEMO 0                 // only the cinematic demos are installed
#define DATA_GAME 1                 // only the game
#define DATA_BOTH 2
extern int installed_data;          // set once at start-up by Extras_DetectGameType

// What the game program offers beyond the engine's needs; 0 when it lacks them. Refreshed
// by Extras_FindProgsHooks after every program load.
typedef struct {
    int idealpitch_offset;          // byte offsets into an edict's field area
    int pitch_speed_offset;
    int restore_game;               // function index of "RestoreGame"
} extras_progs_t;
extern extras_progs_t extras_progs;

// At every start, also dedicated, near the end of host start-up: the variables, "fog" and
// "pausedemo", the installed-data check (fatal when nothing is installed), module music.
void Extras_Init(void);
void Extras_DetectGameType(void);
void Extras_FindProgsHooks(void);   // after each load of the game program
// As a saved game's player spawns: the program's "RestoreGame" when it has one.
void Extras_RestoreGame(void);
void Fog_f(void);
void Demo_Pause_f(void);
// The overlay table as the screen would show it (tests and the screen's own checks).
int         Overlay_ActiveCount(void);
const char *Overlay_PictureOf(const char *label);   // null when no active slot has it

//==== Mouse and joystick (in_main.cpp, in_mouse.cpp, in_joy.cpp) ==============================

// Host start-up, not when dedicated: the variables and commands, then the mouse (unless
// "-nomouse") and the joystick (unless "-nojoy"); a missing device is reported and stays off.
void Input_Init(void);
void Input_Shutdown(void);          // lets go of the mouse and closes the joystick
// Once per host frame before the command buffer: joystick buttons and the hat as key events
// from the last reading.
void Input_JoyButtons(void);
// Once per host frame: lets go of the mouse while a menu or the console has the keys, and
// holds it again when the game has them back.
void Input_FollowKeyDestination(void);
// Between frames with the mouse held: the motion so far is kept for the next command.
void Input_AccumulateMouse(void);
void Input_ForceCenterView_f(void);
void Input_JoyAdvancedUpdate_f(void);
