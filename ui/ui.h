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
