// view.h: the client's view effects (cl_view.cpp) and the chase camera (cl_chase.cpp). The roll
// from sideways motion lives here because the server's player movement tilts the player's
// model by the same rule.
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

// The pieces of the view, reached by the tests.
extern cvar_t lcd_x, lcd_yaw, v_centermove, v_centerspeed, v_idlescale, gl_cshiftpercent,
    scr_ofsx, scr_ofsy, scr_ofsz, cl_bob, cl_bobcycle, cl_bobup, v_kicktime, v_kickroll,
    v_kickpitch, v_gunkick, crosshair;
extern float    v_kick_roll, v_kick_pitch, v_kick_time;
extern float    v_step_height;
float V_WrapAngleDelta(float angle);    // 0..360 in 65536 steps, then -360 above 180
float V_BobOffset(void);                // the eye's rise and fall with running, -7..4
void  V_ComputeView(void);              // viewdef's eye and angles, and the gun
void  V_PitchDrift(void);
void  V_PowerupShift(void);
int   V_GammaChanged(void);             // 1 when gamma changed since the last call
void  V_EmptyShift_f(void);
void  V_BonusShift_f(void);

//==== Chase camera ============================================================================

extern cvar_t chase_back, chase_up, chase_right;
void CL_ChaseInit(void);            // at host start-up: the four chase variables
// out = end when the line from start to end is clear in the client's world, else the hit.
void CL_ChaseTrace(const vec3_t start, const vec3_t end, vec3_t out);
// At the end of each view computation while chase_active: the eye behind the player.
void CL_ChaseUpdate(void);
