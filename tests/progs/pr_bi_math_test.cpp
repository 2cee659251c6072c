// pr_bi_math_test.cpp: the number and vector builtins, called the way the interpreter calls
// them: parameter words in, the result in word 1 (1 to 3 for a vector).
#include <math.h>

#include <string>

#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static void PrBiMath_Start(void) {
    // The cases call the builtins straight from C++, so the program needs no builtin declarations.
    // One empty function is enough to give the tests a loaded program whose globals can hold the
    // parameter and result words.
    PrTest_Load("function void f()\nend\n");
}

// Runs one builtin without the interpreter. parm must point at three readable floats even when the
// builtin takes one number or none, because three words are copied regardless.
static void PrBiMath_Call(builtin_t builtin, const float *parm) {
    for (int k = 0; k < 3; k++)
        progs_globals[PF_ParmWord(0) + k].f = parm[k];
    // The result words get a value no case expects, so a word the builtin did not write can be
    // told from one it set to 0.
    for (int k = 1; k <= 3; k++)
        progs_globals[k].f = -12345;
    progs_arg_count = 1;
    builtin();
}

//==== Cases ===================================================================================

TEST(PrBiMath, EachBuiltinGivesItsResult) {
    // Yaw is cut to a whole degree before 360 is added to a negative one: (-1 -0.001 0) lies at
    // about -179.94, which becomes -179 and then 181. Rounding first would give 180. In the
    // underflow row 1e-30 squared is too small for a float, so the length comes out as 0 and the
    // vector is treated like the zero vector.
    static const struct {
        const char *what;
        builtin_t   builtin;
        float       parm[3];
        // Both loops below use this count: words before it are compared with result, the rest of
        // the three must still hold the marker.
        int         words;              // of the result
        float       result[3];
    } cases[] = {
        {"yaw of (0 -1 0)", PF_yawofvector, {0, -1, 0}, 1, {270}},
        {"yaw just short of -180 truncates to 181", PF_yawofvector, {-1, -0.001f, 0}, 1, {181}},
        {"yaw of a vertical vector is 0", PF_yawofvector, {0, 0, 5}, 1, {0}},
        {"yaw 45", PF_yawofvector, {1, 1, 0}, 1, {45}},
        {"yaw truncated, not rounded", PF_yawofvector, {1, 0.0174, 0}, 1, {0}},
        {"angles straight up", PF_anglesofvector, {0, 0, 1}, 3, {90, 0, 0}},
        {"angles straight down", PF_anglesofvector, {0, 0, -1}, 3, {270, 0, 0}},
        {"angles of the zero vector", PF_anglesofvector, {0, 0, 0}, 3, {270, 0, 0}},
        {"angles up 45 along x", PF_anglesofvector, {1, 0, 1}, 3, {45, 0, 0}},
        {"angles down 45: pitch 315", PF_anglesofvector, {1, 0, -1}, 3, {315, 0, 0}},
        {"angles level, yaw 181", PF_anglesofvector, {-1, -0.001f, 0}, 3, {0, 181, 0}},
        {"normalize (3 4 0)", PF_normalize, {3, 4, 0}, 3, {0.6f, 0.8f, 0}},
        {"normalize the zero vector", PF_normalize, {0, 0, 0}, 3, {0, 0, 0}},
        {"normalize a vector whose squares underflow", PF_normalize, {1e-30f, 0, 0}, 3,
         {0, 0, 0}},
        {"vlen (3 4 12)", PF_vectorlength, {3, 4, 12}, 1, {13}},
        {"rint -2.5: away from zero", PF_rint, {-2.5f}, 1, {-3}},
        {"rint 2.5", PF_rint, {2.5f}, 1, {3}},
        {"rint -2.4", PF_rint, {-2.4f}, 1, {-2}},
        {"rint of the float just below 2.5", PF_rint, {2.4999998f}, 1, {2}},
        {"rint beyond the int range keeps its value", PF_rint, {1e20f}, 1, {1e20f}},
        {"floor -1.5", PF_floor, {-1.5f}, 1, {-2}},
        {"ceil -1.5", PF_ceil, {-1.5f}, 1, {-1}},
        {"fabs -3", PF_fabs, {-3}, 1, {3}},
        {"sin of a right angle", PF_sin, {(float)(MATH_PI / 2)}, 1, {1}},
        {"cos 0", PF_cos, {0}, 1, {1}},
        {"sqrt 2", PF_sqrt, {2}, 1, {1.41421356f}},
    };
    // One start serves the whole table, since each call rewrites the parameter and result words.
    PrBiMath_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMath_Call(c.builtin, c.parm);
        for (int k = 0; k < c.words; k++)
            EXPECT_FLOAT_EQ(progs_globals[1 + k].f, c.result[k]) << "word " << 1 + k;
        for (int k = c.words; k < 3; k++)
            EXPECT_EQ(progs_globals[1 + k].f, -12345) << "word " << 1 + k << " is left alone";
    }
}

// NaN compares unequal to everything, itself included, so this case cannot be a row of the table
// above and needs isnan.
TEST(PrBiMath, SqrtOfANegativeNumberIsNotANumber) {
    PrBiMath_Start();
    const float parm[3] = {-1, 0, 0};
    PrBiMath_Call(PF_sqrt, parm);
    EXPECT_TRUE(isnan(progs_globals[1].f));
}

// The axes go to three program globals instead of the result words, so word 1 must keep its
// marker. Angles are pitch, yaw, roll: yaw 90 turns forward from +x to +y and right from -y to +x.
TEST(PrBiMath, AxesfromanglesFillsTheThreeAxisGlobals) {
    static const struct {
        const char *what;
        float       angles[3];
        float       forward[3], right[3], up[3];
    } cases[] = {
        {"no rotation", {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {"yaw 90", {0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"pitch 90: looking down", {90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
    };
    PrBiMath_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMath_Call(PF_axesfromangles, c.angles);
        for (int k = 0; k < 3; k++) {
            // The sine and cosine of 90 degrees leave a tiny remainder where the table says 0,
            // hence a tolerance.
            EXPECT_NEAR(pr_sysvars->axis_forward[k], c.forward[k], 1e-6) << k;
            EXPECT_NEAR(pr_sysvars->axis_right[k], c.right[k], 1e-6) << k;
            EXPECT_NEAR(pr_sysvars->axis_up[k], c.up[k], 1e-6) << k;
        }
        EXPECT_EQ(progs_globals[1].f, -12345) << "no result";
    }
}

// Results are the generator's numbers over 32767: a seeded run repeats them, 0 and 1 included.
TEST(PrBiMath, RandomScalesTheEngineGeneratorToZeroToOne) {
    PrBiMath_Start();
    const float none[3] = {0, 0, 0};
    COM_SeedRandom(77);
    std::vector<int> numbers;
    for (int i = 0; i < 1000; i++)
        numbers.push_back(COM_Random());
    // The same seed replays the list drawn above. The builtin must take exactly one number per
    // call, or each later comparison would be off by a place.
    COM_SeedRandom(77);
    for (int number : numbers) {
        PrBiMath_Call(PF_random, none);
        float value = progs_globals[1].f;
        ASSERT_EQ(value, (float)number / 32767.0f);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 1);
    }
    EXPECT_EQ(progs_globals[2].f, -12345) << "one word only";
}
