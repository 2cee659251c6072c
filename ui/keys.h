// keys.h: key events and bindings (key_main.cpp), and the console and chat lines that text
// keys edit (key_line.cpp). The console's text ring is core/console.h's.
#pragma once

#include <stdio.h>

// Key numbers 0..255: a printable key is its lower-case ASCII code.
enum {
    K_TAB = 9, K_ENTER = 13, K_ESCAPE = 27, K_SPACE = 32, K_BACKSPACE = 127,
    K_UPARROW = 128, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW,
    K_ALT = 132, K_CTRL, K_SHIFT,
    K_F1 = 135, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
    K_INS = 147, K_DEL, K_PGDN, K_PGUP, K_HOME, K_END, K_CAPSLOCK,
    K_MOUSE1 = 200, K_MOUSE2, K_MOUSE3,
    K_JOY1 = 203, K_JOY2, K_JOY3, K_JOY4,
    K_AUX1 = 207,                   // AUX1 to AUX32 are 207 to 238
    K_MWHEELUP = 239, K_MWHEELDOWN = 240,
    K_PAUSE = 255,
};
#define MAX_KEYS 256

#define KEYDEST_GAME     0
#define KEYDEST_CONSOLE  1
#define KEYDEST_MESSAGE  2          // the chat line
#define KEYDEST_MENU     3

extern int key_dest;
extern int chat_to_team;            // the chat line goes to the own team only

// The console's input lines and the chat line; the console drawing shows them.
#define MAX_CONSOLE_LINES  32
#define CONSOLE_LINE_BYTES 256      // the prompt ']' at 0, the text from 1, a terminator
#define CHAT_TEXT_BYTES    32       // 31 characters and a terminator

extern char console_lines[MAX_CONSOLE_LINES][CONSOLE_LINE_BYTES];
extern int  console_edit_index;     // the line being edited
extern int  console_history_index;  // the line shown while walking the history
extern int  console_cursor;         // after the last typed character, 1..255
extern char chat_text[CHAT_TEXT_BYTES];
extern int  chat_length;            // characters in chat_text, 0..31

// Per key, written by Key_HandleEvent and the binding commands only.
extern int   key_is_down[MAX_KEYS];
extern int   key_repeat_count[MAX_KEYS];    // down events since the last up event
extern char *key_binding_text[MAX_KEYS];    // zone text; null never bound, "" unbound

//==== Key events and bindings (key_main.cpp) ==================================================

// Once at start-up, before the console: empty console lines, the key tables, "bind",
// "unbind" and "unbindall". Forgets every binding without freeing it (tests call it again
// after laying out a fresh memory block).
void Key_Init(void);
// A key went down (down 1) or up (0). Key numbers outside 0..255 are dropped.
void Key_HandleEvent(int key, int down);
void Key_ResetStates(void);         // every key counts as up, without running bindings
// -1 for none, an empty name or an unknown one; a one-character name is that byte's code.
int         Key_NameToNumber(const char *name);
// A name for every number; one-character names share one static buffer, overwritten by the
// next call.
const char *Key_NumberToName(int key);
// Replaces the key's binding by a zone copy of text, cut to one command word (1023
// characters); a key number outside 0..255 (-1 for an unknown name) changes nothing.
void        Key_AssignBinding(int key, const char *text);
// One "bind" line per key with a binding that is not empty, in a form that reads back as the
// same binding and runs nothing else; a binding that no line can carry (a double quote or a
// line break in it, or a key with no name that reads back) is left out with a warning.
void        Key_SaveBindings(FILE *file);

//==== Console and chat lines (key_line.cpp) ===================================================

void Key_InitLines(void);           // every console line the prompt alone; chat emptied
// A text key while the game or the console has the keys; the scrolling keys move the
// console's backscroll.
void Key_EditConsoleLine(int key);
void Key_EditChatLine(int key);     // a text key or ESCAPE while the chat line has the keys
