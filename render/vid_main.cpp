// vid_main.cpp: the video description; the window itself comes with the video layer.
#include "render/render.h"

//==== State ===================================================================================

viddef_t vid;
