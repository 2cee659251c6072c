// mod_normals_test.cpp: the light-normal set (unit, distinct, the subdivided icosahedron with
// its fixed first members), the nearest-normal search, and the shade table's light that turns
// against the model's yaw.
#include "model/mod_normals.h"

#include <math.h>

#include <gtest/gtest.h>

namespace {

float Dot(const float *a, const float *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

int Find(float x, float y, float z) {
    const float v[3] = {x, y, z};
    for (int i = 0; i < R_VERTEX_NORMALS; i++)
        if (Dot(r_vertex_normals[i], v) > 0.9999f)
            return i;
    return -1;
}

TEST(ModNormals, TheSetIsTheIcosahedronCutInFour) {
    Mod_InitNormalTables();
    const float first[4][3] = {{-0.525731f, 0, 0.850651f},
                               {-0.442863f, 0.238856f, 0.864188f},
                               {-0.295242f, 0, 0.955423f},
                               {-0.309017f, 0.5f, 0.809017f}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(r_vertex_normals[i][k], first[i][k], 1e-5) << i << " " << k;
    float closest = -1;
    for (int i = 0; i < R_VERTEX_NORMALS; i++) {
        EXPECT_NEAR(sqrtf(Dot(r_vertex_normals[i], r_vertex_normals[i])), 1, 1e-5) << i;
        const float *n = r_vertex_normals[i];
        EXPECT_GE(Find(-n[0], -n[1], -n[2]), 0) << "the set is its own mirror: " << i;
        for (int j = i + 1; j < R_VERTEX_NORMALS; j++)
            closest = fmaxf(closest, Dot(r_vertex_normals[i], r_vertex_normals[j]));
    }
    // No two normals share a direction: neighbours on the cut icosahedron stay over 14
    // degrees apart.
    EXPECT_LT(closest, cosf(14 * (float)M_PI / 180));
    for (float axis : {1.0f, -1.0f}) {
        EXPECT_GE(Find(0, 0, axis), 0) << "the poles are edge middles";
        EXPECT_GE(Find(axis, 0, 0), 0);
        EXPECT_GE(Find(0, axis, 0), 0);
    }
}

TEST(ModNormals, TheNearestNormalIsTheClosestDirection) {
    Mod_InitNormalTables();
    const struct {
        const char *what;
        float       v[3];
        int         index;
    } cases[] = {
        {"a member gives itself", {-0.309017f, 0.5f, 0.809017f}, 3},
        {"its length does not matter", {-5.25731f, 0, 8.50651f}, 0},
        {"up", {0.01f, -0.02f, 3}, Find(0, 0, 1)},
        {"down", {0, 0, -1}, Find(0, 0, -1)},
        {"a zero vector gives the first", {0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Mod_NearestNormal(c.v[0], c.v[1], c.v[2]), c.index);
    }
    // Every direction's nearest lies within the set's spacing.
    for (int a = 0; a < 360; a += 7)
        for (int b = -85; b <= 85; b += 10) {
            float v[3] = {cosf(b * (float)M_PI / 180) * cosf(a * (float)M_PI / 180),
                          cosf(b * (float)M_PI / 180) * sinf(a * (float)M_PI / 180),
                          sinf(b * (float)M_PI / 180)};
            int   n = Mod_NearestNormal(v[0], v[1], v[2]);
            for (int i = 0; i < R_VERTEX_NORMALS; i++)
                ASSERT_GE(Dot(r_vertex_normals[n], v), Dot(r_vertex_normals[i], v) - 1e-6);
            EXPECT_GT(Dot(r_vertex_normals[n], v), cosf(12 * (float)M_PI / 180));
        }
}

TEST(ModNormals, TheShadingLightTurnsAgainstTheYaw) {
    Mod_InitNormalTables();
    int east = Find(1, 0, 0), west = Find(-1, 0, 0), north = Find(0, 1, 0);
    int south = Find(0, -1, 0), up = Find(0, 0, 1), down = Find(0, 0, -1);
    // At yaw 0 the light is on the +x side and above; a quarter turn left puts it on -y in
    // the model's frame, a half turn on -x.
    EXPECT_GT(r_shade_dot_table[0][east], r_shade_dot_table[0][west]);
    EXPECT_GT(r_shade_dot_table[4][south], r_shade_dot_table[4][north]);
    EXPECT_GT(r_shade_dot_table[8][west], r_shade_dot_table[8][east]);
    for (int row = 0; row < R_SHADE_ROWS; row++) {
        // The light's height stays while it turns.
        EXPECT_EQ(r_shade_dot_table[row][up], r_shade_dot_table[0][up]) << "row " << row;
        EXPECT_EQ(r_shade_dot_table[row][down], r_shade_dot_table[0][down]) << "row " << row;
        EXPECT_GT(r_shade_dot_table[row][up], r_shade_dot_table[row][down]);
        for (int i = 0; i < R_SHADE_ENTRIES; i++)
            EXPECT_NEAR(r_shade_dot_table[row][i] * 100, roundf(r_shade_dot_table[row][i] * 100),
                        1e-3)
                << "kept to hundredths";
    }
}

}  // namespace
