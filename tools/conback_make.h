// conback_make.h: the console background "gfx/conback.lmp": a dark slate surface of fixed-seed
// noise with a bright lower edge, and a name picture (a text picture, see img_write.h) laid
// into its lower right corner at twice its size with a shadow.
#pragma once

#include "tools/tools.h"

#define TOOL_CONBACK_WIDTH   320
#define TOOL_CONBACK_HEIGHT  200
#define TOOL_CONBACK_SCALE   2      // each pixel of the name covers 2 x 2
#define TOOL_CONBACK_MARGIN  8      // pixels between the name and the right and lower edges
#define TOOL_CONBACK_EDGE    3      // rows of the lower edge
#define TOOL_CONBACK_SHADOW  1      // near black; the shadow falls one pixel down and right

// 320 x 200 palette indices (rows top to bottom). The name's 255s are see-through; false
// with a message when the name does not fit inside the margins.
bool Conback_Make(int mark_width, int mark_height, const bytes_t &mark, bytes_t &pixels,
                  std::string &error);
