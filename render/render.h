// render.h: the video description that the console and screen read; the window comes later.
#pragma once

#include "core/common.h"

typedef struct {
    int   width, height;            // 0 without a window
    int   conwidth, conheight;      // console size asked for
    int   recalc;                   // view rectangle must be recomputed
    int   block_drawing;            // set while Sys_Error reports
    int   sbar_lines;
    byte *colormap;
} viddef_t;

extern viddef_t vid;
extern int      scr_disabled_for_loading;   // screen updates suspended
