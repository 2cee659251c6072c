// mod_normals.cpp: builds the light-normal set and the shade table from their construction
// rules; owns the two tables. Lighting itself is the renderer's.
#include "model/mod_normals.h"

#include <math.h>

//==== Limits and local types ==================================================================

#define NORMAL_CUTS       4           // each icosahedron edge is cut into this many pieces
#define ICOSA_VERTICES    12
#define SAME_POINT_DOT    0.99999     // two grid points closer than this are one normal

// The shading light: it stands 47 degrees above the horizon on the +x side of a model at yaw
// 0; turning the model by its yaw turns the light the other way in the model's frame. A
// normal facing it gets SHADE_BASE + SHADE_LIT x cos, one facing away SHADE_BASE + SHADE_DARK x
// cos, so that the factors run from 0.70 (straight away) to 1.99 (straight at it).
#define SHADE_ELEVATION   47.0
#define SHADE_BASE        0.96
#define SHADE_LIT         1.03
#define SHADE_DARK        0.26

//==== State ===================================================================================

float r_vertex_normals[R_VERTEX_NORMALS][3];
float r_shade_dot_table[R_SHADE_ROWS][R_SHADE_ENTRIES];
static int mod_normal_tables_ready;

//==== Static helpers ==========================================================================

// The icosahedron's corners (0, +-1, +-g) and their cyclic turns, g the golden ratio. The
// first three form the face that starts the normal list.
static void Mod_IcosaVertex(int i, double out[3]) {
    static const signed char corners[ICOSA_VERTICES][3] = {
        {-1, 0, 2}, {1, 0, 2},  {0, 2, 1},  {0, -2, 1}, {2, 1, 0},   {-2, 1, 0},
        {2, -1, 0}, {-2, -1, 0}, {-1, 0, -2}, {1, 0, -2}, {0, 2, -1}, {0, -2, -1},
    };
    const double g = (1 + sqrt(5.0)) / 2;
    for (int k = 0; k < 3; k++) {
        int c = corners[i][k];
        out[k] = c == 2 ? g : c == -2 ? -g : c;
    }
}

static double Mod_DistanceSquared(const double a[3], const double b[3]) {
    double d = 0;
    for (int k = 0; k < 3; k++)
        d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// Appends the unit vector of p unless the list holds it already; returns the new count.
static int Mod_AddNormal(const double p[3], int count) {
    double length = sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    double n[3] = {p[0] / length, p[1] / length, p[2] / length};
    for (int i = 0; i < count; i++) {
        const float *m = r_vertex_normals[i];
        if (m[0] * n[0] + m[1] * n[1] + m[2] * n[2] > SAME_POINT_DOT)
            return count;
    }
    if (count >= R_VERTEX_NORMALS)
        return count;
    for (int k = 0; k < 3; k++)
        r_vertex_normals[count][k] = (float)n[k];
    return count + 1;
}

// The grid points of face (a, b, c) row by row from a; each row runs from the c side to the b
// side.
static int Mod_AddFaceNormals(const double a[3], const double b[3], const double c[3],
                              int count) {
    for (int row = 0; row <= NORMAL_CUTS; row++)
        for (int j = 0; j <= row; j++) {
            double wa = NORMAL_CUTS - row, wb = j, wc = row - j, p[3];
            for (int k = 0; k < 3; k++)
                p[k] = (wa * a[k] + wb * b[k] + wc * c[k]) / NORMAL_CUTS;
            count = Mod_AddNormal(p, count);
        }
    return count;
}

// The faces in the order of their corner numbers (i < j < k, all three edges of length 2).
static void Mod_BuildNormals(void) {
    double v[ICOSA_VERTICES][3];
    for (int i = 0; i < ICOSA_VERTICES; i++)
        Mod_IcosaVertex(i, v[i]);
    int count = 0;
    for (int i = 0; i < ICOSA_VERTICES; i++)
        for (int j = i + 1; j < ICOSA_VERTICES; j++) {
            if (fabs(Mod_DistanceSquared(v[i], v[j]) - 4) > 1e-6)
                continue;
            for (int k = j + 1; k < ICOSA_VERTICES; k++)
                if (fabs(Mod_DistanceSquared(v[i], v[k]) - 4) < 1e-6 &&
                    fabs(Mod_DistanceSquared(v[j], v[k]) - 4) < 1e-6)
                    count = Mod_AddFaceNormals(v[i], v[j], v[k], count);
        }
}

static void Mod_BuildShadeTable(void) {
    const double up = sin(SHADE_ELEVATION * M_PI / 180);
    const double across = cos(SHADE_ELEVATION * M_PI / 180);
    for (int row = 0; row < R_SHADE_ROWS; row++) {
        double yaw = row * (2 * M_PI / R_SHADE_ROWS);
        double light[3] = {across * cos(yaw), -across * sin(yaw), up};
        for (int i = 0; i < R_SHADE_ENTRIES; i++) {
            if (i >= R_VERTEX_NORMALS) {
                r_shade_dot_table[row][i] = 1.0f;
                continue;
            }
            const float *n = r_vertex_normals[i];
            double d = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
            double v = SHADE_BASE + (d > 0 ? SHADE_LIT : SHADE_DARK) * d;
            // Kept to hundredths: the table is a fixed set of factors, not a lighting model.
            r_shade_dot_table[row][i] = (float)(floor(v * 100 + 0.5) / 100);
        }
    }
}

//==== Entry points ============================================================================

void Mod_InitNormalTables(void) {
    if (mod_normal_tables_ready)
        return;
    Mod_BuildNormals();
    Mod_BuildShadeTable();
    mod_normal_tables_ready = 1;
}

int Mod_NearestNormal(float x, float y, float z) {
    Mod_InitNormalTables();
    int   best = 0;
    float best_dot = -2;
    for (int i = 0; i < R_VERTEX_NORMALS; i++) {
        const float *n = r_vertex_normals[i];
        float        d = n[0] * x + n[1] * y + n[2] * z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}
