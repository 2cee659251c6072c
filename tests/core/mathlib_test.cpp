// mathlib_test.cpp: BoxOnPlaneSide against a test of all eight corners, the axial shortcut,
// the view axes of known angles, the 16-bit angle grid and the vector helpers' edge cases.
#include <math.h>

#include <random>

#include "core/mathlib.h"
#include "tests/support/test_support.h"

//==== Helpers =================================================================================

// The side from every corner, each dot product summed in the same order as the real test.
static int BruteForceSide(const vec3_t mins, const vec3_t maxs, const plane_t &plane) {
    int sides = 0;
    for (int corner = 0; corner < 8; corner++) {
        vec3_t point;
        // Bit i of the corner number picks the maximum on axis i. Corner 5, binary 101, is max x,
        // min y, max z.
        for (int i = 0; i < 3; i++)
            point[i] = (corner >> i) & 1 ? maxs[i] : mins[i];
        const float *n = plane.normal;
        // Float addition rounds at each step, so another order could put a corner that lies very
        // near the plane on the other side and break the exact comparison.
        float        d = n[0] * point[0] + n[1] * point[1] + n[2] * point[2];
        // A corner exactly on the plane counts as front. With a NaN neither comparison is true and
        // no bit is set, so this helper cannot supply the expected values for the NaN cases
        // further down.
        if (d >= plane.dist)
            sides |= PLANE_SIDE_FRONT;
        if (d < plane.dist)
            sides |= PLANE_SIDE_BACK;
    }
    return sides;
}

// Type 2 marks a plane along z, which the fast test may shortcut, and 3 a general one. The
// signbits are worked out from the finished normal, because BoxOnPlaneSide relies on them and
// stops on a bad value.
static plane_t MakePlane(float x, float y, float z, float dist, int type) {
    plane_t plane = {};
    plane.normal[0] = x;
    plane.normal[1] = y;
    plane.normal[2] = z;
    plane.dist = dist;
    plane.type = (byte)type;
    plane.signbits = (byte)Math_PlaneSignbits(plane.normal);
    return plane;
}

static void ExpectVector(const vec3_t got, float x, float y, float z) {
    // The tolerance absorbs the small residue that float sines and cosines leave where the exact
    // value is 0, as at 90 degrees. A NaN component still fails.
    EXPECT_NEAR(got[0], x, 1e-6);
    EXPECT_NEAR(got[1], y, 1e-6);
    EXPECT_NEAR(got[2], z, 1e-6);
}

//==== Plane side ==============================================================================

// Half the cases use small whole numbers, so corners land exactly on the plane and the
// touching rules are exercised; the other half are arbitrary floats.
TEST(Mathlib, BoxOnPlaneSideMatchesEveryCornerForRandomBoxes) {
    // The fixed seed repeats the same boxes on every run with the same standard library, so the
    // case number in a failure is enough to find it again.
    std::mt19937                          rng(20240611);
    std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f);
    std::uniform_int_distribution<int>    small(-4, 4);
    int                                   seen[4] = {};

    for (int n = 0; n < 200000; n++) {
        bool  grid = n & 1;
        auto  pick = [&](void) { return grid ? (float)small(rng) : wide(rng); };
        vec3_t a = {pick(), pick(), pick()}, b = {pick(), pick(), pick()};
        vec3_t mins, maxs;
        // The two random corners are sorted on each axis, as a box needs mins no greater than
        // maxs.
        for (int i = 0; i < 3; i++) {
            mins[i] = fminf(a[i], b[i]);
            maxs[i] = fmaxf(a[i], b[i]);
        }
        vec3_t normal = {pick(), pick(), pick()};
        // Grid normals stay whole numbers, so their dot products, at most 48 in size, are exact
        // and can equal the distance. Normalizing them would bring in rounding and make true
        // touches rare.
        if (!grid)
            Vec3_Normalize(normal);
        plane_t plane = MakePlane(normal[0], normal[1], normal[2], grid ? (float)small(rng) * 2
                                                                        : wide(rng), 3);
        int side = BoxOnPlaneSide(mins, maxs, &plane);
        // ASSERT ends the test at the first mismatch, where EXPECT could report up to 200000 of
        // them.
        ASSERT_EQ(side, BruteForceSide(mins, maxs, plane)) << "case " << n;
        seen[side]++;
    }
    // Each answer must have come up often enough for the comparison to mean something.
    for (int side = 1; side <= 3; side++)
        EXPECT_GT(seen[side], 10000) << "side " << side;
}

// The two tests differ in one row. With z from 0 to 10 and distance 10, the full test sees the top
// on the plane as front and the bottom as behind, giving 3, while the shortcut answers 2. The flat
// box at 10 gives 1 in both.
TEST(Mathlib, AxialShortcutAgreesExceptForBoxesTouchingFromBehind) {
    static const struct {
        const char *what;
        float       bottom, top;                // the box's z range; x and y span -1..1
        float       dist;
        int         full, shortcut;
    } cases[] = {
        {"wholly in front",          11, 20, 10, 1, 1},
        {"touching from the front",  10, 20, 10, 1, 1},
        {"cut",                       0, 20, 10, 3, 3},
        {"touching from behind",      0, 10, 10, 3, 2},
        {"wholly behind",             0,  9, 10, 2, 2},
        {"flat box on the plane",    10, 10, 10, 1, 1},
        {"NaN distance",              0, 20, NAN, 3, 3},
        {"NaN at the box's bottom", NAN, 20, 10, 3, 3},
        {"NaN at the box's top",     15, NAN, 10, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t  mins = {-1, -1, c.bottom}, maxs = {1, 1, c.top};
        // The same plane is built twice and differs only in its type. For the general one the fast
        // function must give the full answer; only the axial one may take the shortcut.
        plane_t general = MakePlane(0, 0, 1, c.dist, 3);
        plane_t axial = MakePlane(0, 0, 1, c.dist, 2);
        EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &general), c.full);
        EXPECT_EQ(Math_BoxOnPlaneSideFast(mins, maxs, &general), c.full);
        EXPECT_EQ(Math_BoxOnPlaneSideFast(mins, maxs, &axial), c.shortcut);
    }

    vec3_t  mins = {-1, -1, -1}, maxs = {1, 1, 1};
    // With a NaN in the normal no corner can be placed, and the expected answer is both sides.
    plane_t unknown = MakePlane(NAN, 0, 1, 0, 3);
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &unknown), 3) << "NaN normal";
}

TEST(Mathlib, BoxOnPlaneSideRefusesBadSignbits) {
    vec3_t  mins = {0, 0, 0}, maxs = {1, 1, 1};
    plane_t plane = MakePlane(1, 0, 0, 0, 3);
    // Three sign bits allow 0 to 7, so 9 is out of range. It is set after MakePlane, which would
    // otherwise have stored a matching value.
    plane.signbits = 9;
    EXPECT_EQ(Test_ExpectFatal([&] { BoxOnPlaneSide(mins, maxs, &plane); }),
              "BoxOnPlaneSide:  Bad signbits");
}

//==== Angles ==================================================================================

TEST(Mathlib, AnglesToAxesForKnownAngles) {
    // Angles are pitch, yaw, roll in degrees. A negative pitch looks up, and right is -y when
    // facing +x, so a yaw of 90 turns forward to +y and right to +x.
    static const struct {
        const char *what;
        vec3_t      angles, forward, right, up;
    } cases[] = {
        {"level, facing +x", {0, 0, 0},   {1, 0, 0},  {0, -1, 0}, {0, 0, 1}},
        {"yaw 90",           {0, 90, 0},  {0, 1, 0},  {1, 0, 0},  {0, 0, 1}},
        {"yaw 180",          {0, 180, 0}, {-1, 0, 0}, {0, 1, 0},  {0, 0, 1}},
        {"pitch -90 up",     {-90, 0, 0}, {0, 0, 1},  {0, -1, 0}, {-1, 0, 0}},
        {"pitch 90 down",    {90, 0, 0},  {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
        {"roll 90",          {0, 0, 90},  {1, 0, 0},  {0, 0, -1}, {0, -1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t forward, right, up;
        Math_AnglesToAxes(c.angles, forward, right, up);
        ExpectVector(forward, c.forward[0], c.forward[1], c.forward[2]);
        ExpectVector(right, c.right[0], c.right[1], c.right[2]);
        ExpectVector(up, c.up[0], c.up[1], c.up[2]);
    }
}

// For any angles the axes are unit length and right-handed: right x forward = up.
TEST(Mathlib, AnglesToAxesGivesARightHandedFrame) {
    std::mt19937                          rng(7);
    // Two full turns either way, so the axes must also hold for angles that were not wrapped
    // first.
    std::uniform_real_distribution<float> degrees(-720.0f, 720.0f);
    for (int n = 0; n < 1000; n++) {
        vec3_t angles = {degrees(rng), degrees(rng), degrees(rng)};
        vec3_t forward, right, up, cross;
        Math_AnglesToAxes(angles, forward, right, up);
        // The operand order matters: forward x right would give the opposite of up. Level, (0, -1,
        // 0) x (1, 0, 0) is (0, 0, 1).
        Vec3_Cross(right, forward, cross);
        SCOPED_TRACE(n);
        EXPECT_NEAR(Vec3_Length(forward), 1.0f, 1e-6);
        EXPECT_NEAR(Vec3_Length(right), 1.0f, 1e-6);
        ExpectVector(cross, up[0], up[1], up[2]);
    }
}

TEST(Mathlib, WrapAngle16ReducesOntoTheGrid) {
    // One step is 360 / 65536 degrees. 720.5 leaves 0.5 after two turns, a little over 91 steps,
    // and truncates to 91, or 0.4998779296875. The huge values land where the low 16 bits of the
    // largest and smallest 32-bit integers would: step 65535 and step 0.
    static const struct {
        const char *what;
        float       angle;
        float       wrapped;
    } cases[] = {
        {"negative wraps up",           -90.0f,   270.0f},
        {"two turns and 91 steps",      720.5f,   0.4998779296875f},
        {"a full turn is zero",         360.0f,   0.0f},
        {"tiny negative truncates",     -0.001f,  0.0f},
        {"last step under a turn",      359.999f, 359.9945068359375f},
        {"NaN is zero",                 NAN,      0.0f},
        {"huge positive saturates",     1e20f,    359.9945068359375f},
        {"huge negative saturates",     -1e20f,   0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Exact equality is fair here: each grid value is a multiple of 45 / 8192 small enough for
        // a float to hold without rounding.
        EXPECT_EQ(Math_WrapAngle16(c.angle), c.wrapped);
    }
}

//==== Vectors =================================================================================

TEST(Mathlib, NormalizeLeavesZeroAndUnderflowAlone) {
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(Vec3_Normalize(zero), 0.0f);
    ExpectVector(zero, 0, 0, 0);

    // The squares underflow to 0: a scale of 1/0 would turn the vector into infinities.
    vec3_t tiny = {1e-30f, 0, -1e-30f};
    EXPECT_EQ(Vec3_Normalize(tiny), 0.0f);
    EXPECT_EQ(tiny[0], 1e-30f);
    EXPECT_EQ(tiny[2], -1e-30f);

    vec3_t v = {3, 0, 4};
    // The return value is the length before scaling, the root of 9 + 16. The components 0.6 and
    // 0.8 have no exact float form, hence the looser comparison for them.
    EXPECT_EQ(Vec3_Normalize(v), 5.0f);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);

    vec3_t nan = {NAN, 1, 0};
    // A NaN length is handed back as it is and must not be mistaken for the 0 that marks a vector
    // left alone.
    EXPECT_TRUE(isnan(Vec3_Normalize(nan)));
}

// Every helper may write over an input: the cross product must not use a half-written result.
TEST(Mathlib, VectorHelpersMayWriteOverAnInput) {
    vec3_t a = {1, 2, 3}, b = {4, 5, 6};
    // The output is the first operand. If a[0] were already overwritten with -3, the second
    // component would come out as 3*4 - (-3)*6 = 30 instead of 6.
    Vec3_Cross(a, b, a);
    ExpectVector(a, -3, 6, -3);

    vec3_t c = {1, 2, 3}, d = {4, 5, 6};
    // The same with the output as second operand, where an early write of d[0] would give 3*(-3) -
    // 1*6 = -15.
    Vec3_Cross(c, d, d);
    ExpectVector(d, -3, 6, -3);

    vec3_t e = {1, 2, 3};
    // All three vectors are the same one: e + 2e = (3, 6, 9).
    Vec3_MulAdd(e, 2, e, e);
    ExpectVector(e, 3, 6, 9);
    Vec3_Scale(e, -1, e);
    ExpectVector(e, -3, -6, -9);

    // 0.0 and -0.0 differ in their bits but compare equal, so Vec3_Equal has to compare values and
    // not memory.
    vec3_t f = {0.0f, 1, 2}, g = {-0.0f, 1, 2};
    EXPECT_EQ(Vec3_Equal(f, g), 1);
    // The next float above 2 is enough to make the vectors unequal, so no tolerance is allowed.
    g[2] = nextafterf(2, 3);
    EXPECT_EQ(Vec3_Equal(f, g), 0);
}
