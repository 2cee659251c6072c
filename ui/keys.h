// keys.h: key events and bindings; for now only where key events go.
#pragma once

#define KEYDEST_GAME     0
#define KEYDEST_CONSOLE  1
#define KEYDEST_MESSAGE  2          // the chat line
#define KEYDEST_MENU     3

extern int key_dest;
extern int chat_to_team;            // the chat line goes to the own team only
