// mathlib.h: 3-vectors of 32-bit floats, angles to direction vectors, the 16-bit angle grid and
// the side of a plane a box lies on. The floating-point unit set-up is the platform's (sys.h).
#pragma once

#include "core/common.h"

#define MATH_PI  3.14159265358979323846

// Side bits of BoxOnPlaneSide.
#define PLANE_SIDE_FRONT  1
#define PLANE_SIDE_BACK   2
#define PLANE_SIDE_CROSS  3

typedef struct {
    vec3_t normal;
    float  dist;
    byte   type;                    // 0, 1, 2: perpendicular to the x, y, z axis; larger: other
    byte   signbits;                // bit i set when normal[i] < 0; 0 to 7
    byte   pad[2];
} plane_t;

//==== Vectors =================================================================================
// Results may be written over an input.

float Vec3_Length(const vec3_t v);
// Scales v to length 1 and returns the former length; a zero length (or one whose squares
// underflow) leaves v as it is and returns 0.
float Vec3_Normalize(vec3_t v);
void  Vec3_Cross(const vec3_t a, const vec3_t b, vec3_t out);
void  Vec3_MulAdd(const vec3_t a, float scale, const vec3_t b, vec3_t out);   // a + scale * b
void  Vec3_Scale(const vec3_t v, float scale, vec3_t out);
int   Vec3_Equal(const vec3_t a, const vec3_t b);        // 1 when exactly equal, else 0

//==== Angles ==================================================================================

// Pitch, yaw, roll in degrees to the view axes; right points right of a viewer looking along
// forward with up as up (z up, right-handed). Any output may be null.
void  Math_AnglesToAxes(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
// The angle on the grid of 360/65536 degrees, reduced to 0 up to 360; NaN gives 0.
float Math_WrapAngle16(float angle);

//==== Planes ==================================================================================

int   Math_PlaneSignbits(const vec3_t normal);            // bit i set when normal[i] < 0
// PLANE_SIDE_FRONT when the box lies wholly in front (touching from the front counts as
// front), PLANE_SIDE_BACK wholly behind, PLANE_SIDE_CROSS when the plane cuts it. A NaN sets
// the bit of each side whose test it enters (a NaN plane gives PLANE_SIDE_CROSS): a tree walk
// never sends a box down neither side. signbits of 8 or more is fatal.
int   BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane);

// What tree walks call: axial planes (type 0 to 2, normal along the positive axis) are
// answered from one coordinate, the others by BoxOnPlaneSide. A box that touches an axial
// plane from behind counts as behind here, where BoxOnPlaneSide calls it cut.
static inline int Math_BoxOnPlaneSideFast(const vec3_t mins, const vec3_t maxs,
                                          const plane_t *plane) {
    if (plane->type >= 3)
        return BoxOnPlaneSide(mins, maxs, plane);
    if (plane->dist <= mins[plane->type])
        return PLANE_SIDE_FRONT;
    if (plane->dist >= maxs[plane->type])
        return PLANE_SIDE_BACK;
    return PLANE_SIDE_CROSS;
}
