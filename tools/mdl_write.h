// mdl_write.h: alias models ("KAPO", version 6): an 84-byte header, the skins (single images
// or timed groups), the texture vertices, the triangles and the frames (single poses or timed
// groups of poses); little-endian throughout.
#pragma once

#include "tools/tools.h"

#define TOOL_MDL_HEADER      84
#define TOOL_MDL_VERSION     6
#define TOOL_MDL_STVERT      12     // on_seam, s, t
#define TOOL_MDL_TRIANGLE    16     // faces_front, vertindex[3]
#define TOOL_MDL_POSE_HEADER 24     // box_min, box_max, name[16]
#define TOOL_MDL_VERTEX      4      // v[3], light-normal index
#define TOOL_MDL_NAME        16

typedef struct {
    uint8_t v[3];                    // packed coordinates; scale and scale_offset place them
    uint8_t normal;                  // light-normal index
} mdl_vertex_t;

typedef struct {
    int on_seam;
    int s, t;                        // texel coordinates in the skin
} mdl_stvert_t;

typedef struct {
    int faces_front;
    int vertindex[3];
} mdl_triangle_t;

typedef struct {
    std::string               name;     // written into 16 bytes; 16 characters leave no terminator
    mdl_vertex_t              box_min, box_max;
    std::vector<mdl_vertex_t> verts;    // one per texture vertex
} mdl_pose_t;

typedef struct {
    bool                 group = false;   // type word 1 with count and intervals; else type 0
    std::vector<float>   intervals;       // a group's, one per image
    std::vector<bytes_t> images;          // skin_width x skin_height palette indices each
} mdl_skin_t;

typedef struct {
    bool                    group = false;   // type word 1: count, box, intervals, poses; else 0
    mdl_vertex_t            box_min = {}, box_max = {};   // a group's own box
    std::vector<float>      intervals;       // a group's, one per pose
    std::vector<mdl_pose_t> poses;           // exactly one for a single frame
} mdl_frame_t;

typedef struct {
    float scale[3] = {1, 1, 1};
    float scale_offset[3] = {0, 0, 0};
    float bounding_radius = 0;
    float eye_position[3] = {0, 0, 0};
    int   skin_width = 8;
    int   skin_height = 8;
    int   sync_type = 0;              // 0 synchronised, 1 random
    int   flags = 0;                  // effect bits
    float size = 0;
    std::vector<mdl_skin_t>     skins;        // the header's counts are these vectors' sizes
    std::vector<mdl_stvert_t>   stverts;
    std::vector<mdl_triangle_t> triangles;
    std::vector<mdl_frame_t>    frames;
} mdl_model_t;

// Lays the model out in file order. The loader's limits (skin count, vertices, frames, ...) are
// not enforced here, so a test can write 257 frames or a skin 1025 texels tall; only what the
// layout itself needs is: false with a message for an image that is not skin_width x
// skin_height bytes, a pose whose vertex count is not the texture vertices', a single skin or
// frame with other than one image or pose, a group whose intervals do not match its members,
// or a model past 2 GB.
bool Mdl_Write(const mdl_model_t &model, bytes_t &out, std::string &error);

// Gives every pose vertex the light-normal index (the engine's table) nearest to the sum of
// the outward normals of the triangles that use it, each weighted by its area; a vertex of no
// triangle, or of triangles of no area, keeps its index. Indices outside the stverts are
// skipped (the breakers' business).
void Mdl_SetNormalsFromTriangles(mdl_model_t &model);

// A small valid model that every variant below applies to: a tetrahedron (4 texture vertices,
// one on the seam, 4 triangles, one of them back-facing) with an 8 x 4 skin, a skin group of
// 2 images, a single frame "base" and a frame group of 2 poses "run1", "run2"; the light
// normals come from its triangles.
mdl_model_t Mdl_MakeSample(void);

//==== Broken variants ==========================================================================
// Each damages one thing of a model that Mdl_Write made. "The first group" is the first skin
// or frame whose type word is not 0.

typedef enum {
    MDL_BREAK_SHORT_HEADER,          // cut to 83 bytes
    MDL_BREAK_NO_SKIN_TYPE,          // cut to 87 bytes: the header whole, the first skin type not
    MDL_BREAK_MAGIC,                 // "KAPX"
    MDL_BREAK_VERSION,               // 7
    MDL_BREAK_SKINS_ZERO,            // skin count 0
    MDL_BREAK_SKINS_MAX,             // skin count 33
    MDL_BREAK_SKIN_TALL,             // skin height 1025
    MDL_BREAK_SKIN_WIDTH_ZERO,       // skin width 0: every image is empty
    MDL_BREAK_SKIN_WIDTH_NEGATIVE,   // skin width -width: images of negative size
    MDL_BREAK_SKIN_WRAP,             // skin width 2^32 / height: the 32-bit image size wraps to 0
    MDL_BREAK_VERTS_ZERO,            // vertex count 0
    MDL_BREAK_VERTS_MAX,             // vertex count 4097
    MDL_BREAK_TRIS_ZERO,             // triangle count 0
    MDL_BREAK_TRIS_MAX,              // triangle count 4097
    MDL_BREAK_FRAMES_ZERO,           // frame count 0
    MDL_BREAK_FRAMES_PAST_END,       // frame count + 1: the extra frame's type word is outside
    MDL_BREAK_CUT_SKIN,              // the file ends halfway into skin 0's first image
    MDL_BREAK_CUT_STVERTS,           // ... halfway into the texture vertices
    MDL_BREAK_CUT_TRIANGLES,         // ... halfway into the triangles
    MDL_BREAK_CUT_POSE_HEADER,       // ... halfway into the first pose's 24-byte header
    MDL_BREAK_TRUNCATE,              // the last byte gone: the last pose's vertices run past
    MDL_BREAK_SKIN_TYPE,             // the first skin group's type 2 (a warning, still a group)
    MDL_BREAK_SKIN_GROUP_NEGATIVE,   // the first skin group's count -1
    MDL_BREAK_SKIN_GROUP_WRAP,       // ... count 2^30: 4 x count wraps 32 bits to 0
    MDL_BREAK_VERTINDEX_MAX,         // triangle 0's vertindex[0] 4096
    MDL_BREAK_VERTINDEX_NEGATIVE,    // ... -1
    MDL_BREAK_VERTINDEX_PAST_VERTS,  // ... the vertex count: below 4096, past every pose's verts
    MDL_BREAK_FRAME_TYPE,            // the first frame group's type 2 (a warning, still a group)
    MDL_BREAK_FRAME_GROUP_ZERO,      // ... count 0: a frame of no poses
    MDL_BREAK_FRAME_GROUP_NEGATIVE,  // ... count -1
    MDL_BREAK_FRAME_GROUP_WRAP,      // ... count 2^30: 4 x count wraps 32 bits to 0
    MDL_BREAK_INTERVAL_ZERO,         // the first frame group's first interval 0
    MDL_BREAK_INTERVAL_NEGATIVE,     // ... -1
    MDL_BREAK_COUNT
} mdl_break_t;

extern const char *const mdl_break_names[MDL_BREAK_COUNT];   // "short-header", ...

// False with a message when the bytes are no model of Mdl_Write's layout, lack what the
// variant needs (a skin group, a frame group) or the variant is out of range.
bool Mdl_Break(bytes_t &bytes, int kind, std::string &error);
