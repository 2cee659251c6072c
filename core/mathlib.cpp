// mathlib.cpp: vector operations, angles to axes, the 16-bit angle grid and the box-against-
// plane test. Owns no state; the floating-point unit set-up is in platform/sys_fpu.cpp.
#include <math.h>

#include "core/mathlib.h"
#include "core/sys.h"

//==== Vectors =================================================================================

float Vec3_Length(const vec3_t v) {
    float squares = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return sqrtf(squares);
}

float Vec3_Normalize(vec3_t v) {
    float length = Vec3_Length(v);
    if (length == 0)
        return 0;
    float scale = 1.0f / length;
    v[0] *= scale;
    v[1] *= scale;
    v[2] *= scale;
    return length;
}

void Vec3_Cross(const vec3_t a, const vec3_t b, vec3_t out) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Vec3_MulAdd(const vec3_t a, float scale, const vec3_t b, vec3_t out) {
    out[0] = a[0] + scale * b[0];
    out[1] = a[1] + scale * b[1];
    out[2] = a[2] + scale * b[2];
}

void Vec3_Scale(const vec3_t v, float scale, vec3_t out) {
    out[0] = v[0] * scale;
    out[1] = v[1] * scale;
    out[2] = v[2] * scale;
}

int Vec3_Equal(const vec3_t a, const vec3_t b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

//==== Angles ==================================================================================

// The radians are rounded to float before the sine, and the sine is taken in double and
// rounded again: every caller, client and server, gets the same bits for the same angles.
void Math_AnglesToAxes(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float trig[3][2];                                   // sine, cosine of pitch, yaw, roll
    for (int i = 0; i < 3; i++) {
        float radians = (float)(angles[i] * (MATH_PI / 180.0));
        trig[i][0] = (float)sin((double)radians);
        trig[i][1] = (float)cos((double)radians);
    }
    float sp = trig[0][0], cp = trig[0][1];
    float sy = trig[1][0], cy = trig[1][1];
    float sr = trig[2][0], cr = trig[2][1];

    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

float Math_WrapAngle16(float angle) {
    int steps = COM_FloatToInt(angle * (65536.0 / 360.0)) & 0xffff;
    return (float)(steps * (360.0 / 65536.0));
}

//==== Planes ==================================================================================

int Math_PlaneSignbits(const vec3_t normal) {
    int bits = 0;
    for (int i = 0; i < 3; i++) {
        if (normal[i] < 0)
            bits |= 1 << i;
    }
    return bits;
}

// The corners come from the sign bits alone, with no test of the normal: this runs for every
// node a box is pushed through.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane) {
    if (plane->signbits >= 8)
        Sys_Error("BoxOnPlaneSide:  Bad signbits");
    const float *pick[2] = {maxs, mins};                // farthest corner: index 0 per clear bit
    int          sb = plane->signbits;
    const float *n = plane->normal;
    const float *far0 = pick[sb & 1], *far1 = pick[(sb >> 1) & 1], *far2 = pick[(sb >> 2) & 1];
    const float *near0 = pick[~sb & 1], *near1 = pick[(~sb >> 1) & 1];
    const float *near2 = pick[(~sb >> 2) & 1];

    float dist1 = n[0] * far0[0] + n[1] * far1[1] + n[2] * far2[2];
    float dist2 = n[0] * near0[0] + n[1] * near1[1] + n[2] * near2[2];
    // Written as negated tests, so a NaN on either side sets that side's bit: a box whose
    // position is unknown is pushed down both sides rather than down none.
    int sides = (!(dist1 < plane->dist) ? PLANE_SIDE_FRONT : 0) |
                (!(dist2 >= plane->dist) ? PLANE_SIDE_BACK : 0);
    // Only a box with mins above maxs can land on neither side.
    return sides ? sides : PLANE_SIDE_CROSS;
}
