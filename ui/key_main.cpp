// key_main.cpp: where key events go.
#include "ui/keys.h"

//==== State ===================================================================================

int key_dest;
int chat_to_team;
