// ui.h: what other subsystems call of the status bar, the input devices and the game extras.
// Until those exist, ui_pending.cpp stands in for them.
#pragma once

#include "server/server.h"

void Sbar_Changed(void);            // the status bar is drawn again
// The mouse and joystick add to a movement command being built.
void Input_Move(movecmd_t *cmd);
// The picture overlays: Show and Hide read their payload from net_message.
void Overlay_Show(void);
void Overlay_Hide(void);
void Overlay_ClearAll(void);
