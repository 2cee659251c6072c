// mod_normals.h: the light-normal set of alias model vertices and the shade factors per yaw
// sector, shared by the renderer (lighting, the entity particle ring) and the data tools
// (which pick each vertex's index). Depends on nothing but the C maths library, so the tools
// may compile it in without the rest of the engine.
#pragma once

#define R_VERTEX_NORMALS 162          // the light-normal indices a model's vertices use
#define R_SHADE_ROWS     16           // one row per sixteenth of a turn of yaw
#define R_SHADE_ENTRIES  256          // one entry per possible normal index; past 161: 1.0

// Unit vectors: the points of an icosahedron whose every edge is cut in four, pushed out to
// the sphere. Filled by Mod_InitNormalTables.
extern float r_vertex_normals[R_VERTEX_NORMALS][3];
// Row = yaw sector (yaw x 16 / 360), entry = normal index: 0.70 .. 1.99 for the normals,
// 1.0 for the indices past them, so a damaged index still reads a neutral shade.
extern float r_shade_dot_table[R_SHADE_ROWS][R_SHADE_ENTRIES];

// Fills both tables on the first call; later calls return at once.
void Mod_InitNormalTables(void);
// The index of the table normal closest in direction to (x, y, z); 0 for a zero vector.
int  Mod_NearestNormal(float x, float y, float z);
