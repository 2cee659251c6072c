// bsp_map.h: the map builder: the box-world source, the records of a version 29 map file and
// the entry points that parse a source, compile it, write, read back and deliberately break
// a file. The source format is documented at the top of bsp_parse.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

//==== Limits and constants ====================================================================

#define BSP_VERSION        29
#define BSP_LUMP_COUNT     15
#define BSP_HEADER_SIZE    124      // version, then offset and length of every lump

// Lumps in directory order.
enum {
    BSP_LUMP_ENTITIES, BSP_LUMP_PLANES, BSP_LUMP_TEXTURES, BSP_LUMP_VERTEXES, BSP_LUMP_VISDATA,
    BSP_LUMP_NODES, BSP_LUMP_TEXINFO, BSP_LUMP_FACES, BSP_LUMP_LIGHTING, BSP_LUMP_CLIPNODES,
    BSP_LUMP_LEAFS, BSP_LUMP_MARKSURFACES, BSP_LUMP_EDGES, BSP_LUMP_SURFEDGES, BSP_LUMP_MODELS
};

// Byte size of one record of each lump in the file; 1 for byte lumps, 0 for the texture lump,
// which has a directory of its own.
extern const int bsp_record_sizes[BSP_LUMP_COUNT];

#define BSP_CONTENTS_EMPTY  -1
#define BSP_CONTENTS_SOLID  -2
#define BSP_CONTENTS_WATER  -3
#define BSP_CONTENTS_SLIME  -4
#define BSP_CONTENTS_LAVA   -5
#define BSP_CONTENTS_SKY    -6

#define BSP_TEXINFO_SPECIAL 1       // texinfo flag: sky or liquid, no light map
#define BSP_NO_STYLE        255     // ends a face's style list

// The box that a point of hull 1 and hull 2 stands for: a player and a large monster.
extern const float bsp_hull_mins[3][3];
extern const float bsp_hull_maxs[3][3];

//==== Source records ===========================================================================

typedef struct {
    double      mins[3], maxs[3];
    int         contents;            // BSP_CONTENTS_SOLID .. BSP_CONTENTS_SKY
    std::string texture;
    int         line;                // source line, for messages
} bsp_box_t;

typedef struct {
    std::string key, value;
} bsp_keyvalue_t;

typedef struct {
    std::vector<bsp_keyvalue_t> keys;      // in source order; "classname" is the first
    std::vector<bsp_box_t>      boxes;     // world geometry for worldspawn, else a submodel
    int                         line;
} bsp_entity_t;

typedef enum {
    BSP_PATTERN_CHECKER, BSP_PATTERN_BRICKS, BSP_PATTERN_STRIPES, BSP_PATTERN_NOISE,
    BSP_PATTERN_SOLID
} bsp_pattern_t;

typedef struct {
    std::string   name;
    int           width, height;     // multiples of 16
    bsp_pattern_t pattern;
    int           colour_a, colour_b;    // palette indices
} bsp_texdef_t;

typedef enum {
    BSP_VIS_ROOMS,                   // rows from the connected open spaces of the world
    BSP_VIS_FULL,                    // every row has every leaf set
    BSP_VIS_OFF                      // no visibility lump: every leaf counts as all visible
} bsp_vis_mode_t;

typedef struct {
    std::vector<bsp_entity_t> entities;    // entities[0] is worldspawn
    std::vector<bsp_texdef_t> textures;    // declared textures; others get a default pattern
    bsp_vis_mode_t            vis = BSP_VIS_ROOMS;
    std::string               outside_texture = "void";   // faces against the world's bounds
} bsp_source_t;

//==== File records =============================================================================
// One struct per lump record, fields in file order; the writer lays them out byte by byte.

typedef struct { float normal[3]; float dist; int32_t type; } bsp_plane_t;

typedef struct {
    bool                 present;    // false: a -1 entry in the directory
    std::string          name;       // at most 15 characters
    uint32_t             width, height;
    std::vector<uint8_t> mips[4];    // level m holds width x height / 4^m palette indices
} bsp_miptex_t;

typedef struct { float point[3]; } bsp_vertex_t;

typedef struct {
    int32_t  plane;
    int16_t  children[2];            // >= 0 node number, < 0 leaf -1 - child
    int16_t  mins[3], maxs[3];
    uint16_t first_face, face_count;
} bsp_node_t;

typedef struct { float vecs[2][4]; int32_t miptex; int32_t flags; } bsp_texinfo_t;

typedef struct {
    int16_t plane;
    int16_t side;                    // 1: the face looks along the plane's negated normal
    int32_t first_edge;
    int16_t edge_count;
    int16_t texinfo;
    uint8_t styles[4];
    int32_t lightofs;                // -1: no light map
} bsp_face_t;

typedef struct { int32_t plane; int16_t children[2]; } bsp_clipnode_t;   // child < 0: contents

typedef struct {
    int32_t  contents;
    int32_t  visofs;                 // -1: no row
    int16_t  mins[3], maxs[3];
    uint16_t first_mark, mark_count;
    uint8_t  ambient[4];             // water, sky, slime, lava
} bsp_leaf_t;

typedef struct { uint16_t v[2]; } bsp_edge_t;

typedef struct {
    float   mins[3], maxs[3], origin[3];
    int32_t hulls[4];                // hull 0: node number; hulls 1-3: clip node numbers
    int32_t visleafs, first_face, face_count;
} bsp_model_t;

typedef struct {
    int32_t                     version = BSP_VERSION;
    std::vector<uint8_t>        entities;      // the lump's bytes, NUL included
    std::vector<bsp_plane_t>    planes;
    std::vector<bsp_miptex_t>   textures;
    std::vector<bsp_vertex_t>   vertexes;
    std::vector<uint8_t>        visdata;
    std::vector<bsp_node_t>     nodes;
    std::vector<bsp_texinfo_t>  texinfo;
    std::vector<bsp_face_t>     faces;
    std::vector<uint8_t>        lighting;
    std::vector<bsp_clipnode_t> clipnodes;
    std::vector<bsp_leaf_t>     leafs;         // leaf 0 is the solid leaf every model shares
    std::vector<uint16_t>       marksurfaces;
    std::vector<bsp_edge_t>     edges;         // edge 0 is never used by a face
    std::vector<int32_t>        surfedges;
    std::vector<bsp_model_t>    models;        // model 0 is the world, then "*1", "*2", ...
} bsp_file_t;

//==== Broken variants ==========================================================================
// Each damages one thing of a valid file, for the error tests of the loaders.

typedef enum {
    BSP_BREAK_TRUNCATE_HEADER,       // cut to 100 bytes: the header itself is incomplete
    BSP_BREAK_TRUNCATE,              // cut by one byte: the last lump ends past the file
    BSP_BREAK_VERSION,               // version 30
    BSP_BREAK_LUMP_OFFSET,           // faces lump starts at the file's end
    BSP_BREAK_LUMP_NEGATIVE,         // faces lump offset -1
    BSP_BREAK_LUMP_LENGTH,           // faces lump length runs past the file
    BSP_BREAK_LUMP_SIZE,             // planes lump length not a multiple of 20
    BSP_BREAK_NODE_CYCLE,            // node 0's first child is node 0 itself
    BSP_BREAK_CLIPNODE_CYCLE,        // clip node 0's children both point at clip node 0
    BSP_BREAK_NODE_PLANE,            // node 0 names a plane past the last
    BSP_BREAK_NODE_FACES,            // node 0's faces run past the last face
    BSP_BREAK_CLIPNODE_PLANE,        // clip node 0 names a plane past the last
    BSP_BREAK_FACE_PLANE,            // face 0 names a plane past the last
    BSP_BREAK_FACE_TEXINFO,          // face 0 names a texinfo past the last
    BSP_BREAK_FACE_EDGES,            // face 0's surfedges run past the last
    BSP_BREAK_FACE_LIGHTOFS,         // the first lit face's light offset is past the lump
    BSP_BREAK_TEXINFO_MIPTEX,        // texinfo 0 names a texture past the last
    BSP_BREAK_MARKSURFACE_FACE,      // mark surface 0 names a face past the last
    BSP_BREAK_LEAF_MARKSURFACES,     // leaf 1's mark surfaces run past the last
    BSP_BREAK_LEAF_VISOFS,           // leaf 1's row starts past the visibility lump
    BSP_BREAK_EDGE_VERTEX,           // edge 1's second vertex is past the last
    BSP_BREAK_SURFEDGE_EDGE,         // surfedge 0 names an edge past the last
    BSP_BREAK_VERTEX_FAR,            // vertex 0's x is 70000
    BSP_BREAK_MODEL_FACES,           // model 0's faces run past the last face
    BSP_BREAK_TEXTURE_COUNT,         // the texture directory claims more entries than fit
    BSP_BREAK_TEXTURE_ENTRY,         // texture 0's record starts past the lump
    BSP_BREAK_TEXTURE_ALIGN,         // texture 0 is 8 wide
    BSP_BREAK_TEXTURE_MIP,           // texture 0's mip level 3 starts past the lump
    BSP_BREAK_ENTITY_NUL,            // the entity text lacks its NUL
    BSP_BREAK_COUNT
} bsp_break_t;

// The name of a variant as kvtool's "--break" takes it ("node-cycle"), or null when out of range.
const char *BSP_BreakName(bsp_break_t kind);
// The variant of that name; false when none has it.
bool BSP_BreakByName(const char *name, bsp_break_t *kind);

//==== Entry points =============================================================================

// Parses the source text; on failure returns false with "line N: ..." in error.
bool BSP_ParseMap(const std::string &text, bsp_source_t &source, std::string &error);

// Compiles a parsed source into the records of a map file. Warnings (light styles dropped,
// lights without an origin) are appended to warnings when it is given. False with a message
// when the source cannot make a valid map (no open space, limits of the format exceeded, a
// model of more than about 8 million cells: the builder is made for small worlds).
bool BSP_Compile(const bsp_source_t &source, bsp_file_t &file, std::string &error,
                 std::vector<std::string> *warnings = nullptr);

// Parse and compile and write in one step.
bool BSP_BuildFromText(const std::string &text, std::vector<uint8_t> &bytes, std::string &error,
                       std::vector<std::string> *warnings = nullptr);

// Lays the records out as a file: header, then the lumps in directory order, each starting
// on a 4-byte boundary.
std::vector<uint8_t> BSP_WriteFile(const bsp_file_t &file);

// Reads a file back into records; false with a message when a lump lies outside the file or
// is not a whole number of records. Indices inside the records are not checked.
bool BSP_ReadFile(const std::vector<uint8_t> &bytes, bsp_file_t &file, std::string &error);

// Damages a valid file in place; false with a message when the file lacks what the variant
// needs (no nodes for a cycle, no lit face for a light offset).
bool BSP_Break(std::vector<uint8_t> &bytes, bsp_break_t kind, std::string &error);

//==== Inspection ===============================================================================
// Walks of the written structures, as the loaders and the collision code read them.

// The leaf (index into leafs) that holds the point, walking the nodes from node.
int BSP_PointLeaf(const bsp_file_t &file, int node, const float point[3]);
// The contents at the point, walking clip nodes from num (a negative num is already contents).
int BSP_ClipContents(const bsp_file_t &file, int num, const float point[3]);
// The expanded row of a leaf (1 .. visleafs of the world): one bit per world leaf, bit i for
// leaf i + 1. A leaf without a row gets every bit set.
std::vector<uint8_t> BSP_LeafRow(const bsp_file_t &file, int leaf);
