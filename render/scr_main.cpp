// scr_main.cpp: the screen update's state that printing reads.
#include "render/render.h"

//==== State ===================================================================================

int scr_disabled_for_loading;
