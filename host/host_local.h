// host_local.h: what the host's command files share: the rules every command about a player
// follows, and the player commands (host_cmd_player.cpp) that host_cmd.cpp registers.
#pragma once

#include "core/common.h"

//==== Rules of the commands (host_cmd.cpp) ====================================================

// Typed locally, a command about a player goes to the server as the local client's own; the
// caller stops when this returns 1.
int  Host_ForwardFromBuffer(void);
// A client's command has a level and a player to act on (current_client and current_player).
int  Host_HasPlayer(void);
// The cheats are allowed: outside deathmatch every client may use them.
int  Host_ClientPrivileged(void);
// Room in sv.reliable_broadcast for bytes that a client's command causes. A client may fill
// only half of it, so a burst of changes never takes the room the game program's own writes
// need (an overflow there is fatal); without room the change is refused.
int  Host_BroadcastRoom(int bytes, const char *what);

//==== Player commands (host_cmd_player.cpp) ===================================================

void Host_God_f(void);
void Host_Notarget_f(void);
void Host_Fly_f(void);
void Host_Noclip_f(void);
void Host_Give_f(void);
void Host_Name_f(void);
void Host_Color_f(void);
void Host_Kill_f(void);
void Host_Pause_f(void);

//==== Connection commands (host_connect.cpp) ==================================================

void Host_Connect_f(void);          // "connect": the local client to a server
void Host_Reconnect_f(void);        // "reconnect": the signon again, behind the loading plaque

// The demo loop (host_demo.cpp): "startdemos", "demos", "stopdemo".
void Host_Startdemos_f(void);
void Host_Demos_f(void);
void Host_Stopdemo_f(void);

// The model viewer (host_view.cpp): "viewmodel", "viewframe", "viewnext", "viewprev".
void Host_Viewmodel_f(void);
void Host_Viewframe_f(void);
void Host_Viewnext_f(void);
void Host_Viewprev_f(void);

//==== Saving and loading games (host_save.cpp) ================================================

void Host_Savegame_f(void);         // "save": the running one-player game into a file
void Host_Loadgame_f(void);         // "load": a checked file replaces the running game
// The save file's description into comment (40 bytes): the client's level title and kill
// counts as one word of 39 characters.
void Host_BuildSaveComment(char *comment);
