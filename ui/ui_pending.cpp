// ui_pending.cpp: entry points of the status bar, the input devices and the game extras that
// the client calls and whose work belongs to parts not built yet. Each is called where the
// client needs it, so filling it in changes no caller.
#include "core/msg.h"
#include "ui/ui.h"

// TODO: the redraw count with the status bar.
void Sbar_Changed(void) {}

// TODO: mouse and joystick motion with the input devices.
void Input_Move(movecmd_t *cmd) {}

// TODO: the overlay slots with the game extras; until then the payloads are read and
// dropped, so the services after them still parse.
void Overlay_Show(void) {
    NET_ReadString();               // label
    NET_ReadString();               // picture
    NET_ReadByte();                 // x
    NET_ReadByte();                 // y
}

void Overlay_Hide(void) {
    NET_ReadString();               // label
}

void Overlay_ClearAll(void) {}
