// pr_bi_math.cpp: the builtins of numbers and vectors: view axes, lengths, directions as
// angles, random numbers and the rounding and trigonometric functions. No engine state but
// the axis globals and the engine's random generator.
#include "progs/pr_builtins.h"

#include <math.h>

//==== Static helpers ==========================================================================

// Whole degrees from 0 to 359: truncated toward zero in double precision, so -179.9 becomes
// 181.
static float PF_WholeAngle(double radians) {
    int degrees = COM_FloatToInt(radians * 180 / MATH_PI);
    if (degrees < 0)
        degrees += 360;
    return (float)degrees;
}

static float PF_Yaw(const vec3_t v) {
    if (v[0] == 0 && v[1] == 0)
        return 0;
    return PF_WholeAngle(atan2(v[1], v[0]));
}

// Functions of one float computed in double precision, the result stored as a float.
static void PF_ApplyDouble(const char *name, double (*function)(double)) {
    PF_ReturnFloat((float)function(PF_FloatParm(name, 0)));
}

//==== Vectors and angles ======================================================================

void PF_axesfromangles(void) {
    vec3_t angles;
    PF_VectorParm("PF_axesfromangles", 0, angles);
    Math_AnglesToAxes(angles, pr_sysvars->axis_forward, pr_sysvars->axis_right,
                      pr_sysvars->axis_up);
}

// Also a vector whose squares underflow to a zero length gives the zero vector.
void PF_normalize(void) {
    vec3_t v, result = {0, 0, 0};
    PF_VectorParm("PF_normalize", 0, v);
    float length = Vec3_Length(v);
    if (length != 0)
        Vec3_Scale(v, 1 / length, result);
    PF_ReturnVector(result);
}

void PF_vectorlength(void) {
    vec3_t v;
    PF_VectorParm("PF_vectorlength", 0, v);
    PF_ReturnFloat(Vec3_Length(v));
}

void PF_yawofvector(void) {
    vec3_t v;
    PF_VectorParm("PF_yawofvector", 0, v);
    PF_ReturnFloat(PF_Yaw(v));
}

void PF_anglesofvector(void) {
    vec3_t v, angles = {0, 0, 0};
    PF_VectorParm("PF_anglesofvector", 0, v);
    if (v[0] == 0 && v[1] == 0) {
        angles[0] = v[2] > 0 ? 90 : 270;
    } else {
        float level = sqrtf(v[0] * v[0] + v[1] * v[1]);
        angles[0] = PF_WholeAngle(atan2(v[2], level));
        angles[1] = PF_Yaw(v);
    }
    PF_ReturnVector(angles);
}

//==== Numbers =================================================================================

void PF_random(void) {
    PF_ReturnFloat((float)(COM_Random() & COM_RANDOM_MAX) / (float)COM_RANDOM_MAX);
}

// Half away from zero; round() needs no conversion to an integer, so large values stay.
void PF_rint(void) {
    PF_ApplyDouble("PF_rint", round);
}

void PF_floor(void) {
    PF_ApplyDouble("PF_floor", floor);
}

void PF_ceil(void) {
    PF_ApplyDouble("PF_ceil", ceil);
}

void PF_fabs(void) {
    PF_ApplyDouble("PF_fabs", fabs);
}

void PF_sin(void) {
    PF_ApplyDouble("PF_sin", sin);
}

void PF_cos(void) {
    PF_ApplyDouble("PF_cos", cos);
}

void PF_sqrt(void) {
    PF_ApplyDouble("PF_sqrt", sqrt);
}
