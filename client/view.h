// view.h: the client's view effects (cl_view.cpp). The roll from sideways motion lives here
// because the server's player movement tilts the player's model by the same rule.
#pragma once

#include "core/common.h"
#include "core/cvar.h"

extern cvar_t cl_rollspeed;         // sideways speed that gives the full roll
extern cvar_t cl_rollangle;         // the full roll, in degrees

// At host start-up, right after the commands, also on a dedicated server (whose player
// movement reads the roll variables).
void  V_RegisterVars(void);
// The roll in degrees for a body facing angles and moving with velocity: cl_rollangle at
// cl_rollspeed or faster sideways, proportionally less below it; negative when moving left.
float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity);

// Once per screen update: the 3-D view of the client's world into the view rectangle.
void  V_RenderScene(void);
// Once per screen update, after the 2-D layer: decays the colour shifts and mixes the blend.
void  V_RefreshPalette(void);
// From the renderer's frame set-up: the contents shift for the eye leaf's contents, then the
// four shifts mixed into v_blendcolor.
void  V_ContentsShift(int contents);
void  V_MixShifts(void);
