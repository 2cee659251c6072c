// ui_pending.cpp: entry points of the status bar, the input devices and the game extras that
// the client calls and whose work belongs to parts not built yet. Each is called where the
// client needs it, so filling it in changes no caller.
#include "core/console.h"
#include "core/msg.h"
#include "ui/keys.h"
#include "ui/ui.h"

// TODO: the menu pages with the menu framework.
void Menu_Draw(void) {}

// TODO (M1 menus): the open page's key function.
void Menu_Keydown(int key) {}

// TODO (M1 menus): "togglemenu" opens and closes the main menu; until then ESCAPE only
// closes the console, as it will with the console open.
void Menu_Toggle_f(void) {
    if (key_dest == KEYDEST_CONSOLE)
        Con_ToggleConsole_f();
}

// TODO: mouse and joystick motion with the input devices.
void Input_Move(movecmd_t *cmd) {}

// TODO: the mouse's buttons, capture and cursor with the input devices.
void Input_MouseButtons(int buttons) {}
void Input_ActivateMouse(void) {}
void Input_DeactivateMouse(void) {}
void Input_ShowCursor(void) {}
void Input_HideCursor(void) {}
void Input_ClipCursor(void) {}
void Input_ClearMouseStates(void) {}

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
void Overlay_DrawAll(void) {}
