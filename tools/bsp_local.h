// bsp_local.h: what the files of the map builder share: the cell grid of a set of boxes, the
// tree cut from it, and the build state that gathers the records of the file being made.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/bsp_map.h"
#include "tools/tools.h"

//==== Limits and local types ==================================================================

#define BSP_GRID_PAD        32.0     // width of the shell of outside cells around a model
#define BSP_MAX_FACE_SPAN 240.0 // lit faces are cut at multiples of this, so light maps stay small
#define BSP_MAX_CELLS       (8 << 20)   // a model's cell grid; it grows with the cube of its boxes

// The cells between the sorted box planes of one model and one hull. A cell's contents and
// texture are those of its centre: every box boundary is a grid plane, so the centre speaks
// for the whole cell.
typedef struct {
    std::vector<double> coords[3];   // plane positions per axis; cells lie between neighbours
    int                 size[3];     // cells per axis
    std::vector<int8_t> contents;    // BSP_CONTENTS_* per cell
    std::vector<int>    texture;     // texture slot that decided the cell, -1 for open cells
} bsp_grid_t;

typedef struct {
    int lo[3], hi[3];                // cell index range, hi exclusive
} bsp_region_t;

// Children: >= 0 a node of the same tree, < 0 leaf -1 - child. Child 0 is the front side
// (cells at or above split), child 1 the back.
typedef struct {
    int          axis, split;        // split is a grid plane index on axis
    int          children[2];
    bsp_region_t region;
} bsp_tnode_t;

typedef struct {
    int          contents;
    bsp_region_t region;
} bsp_tleaf_t;

typedef struct {
    std::vector<bsp_tnode_t> nodes;  // preorder: the root is node 0 when there is one
    std::vector<bsp_tleaf_t> leaves;
    int                      root;   // encoded like a child
    std::vector<int>         cell_leaf;   // tree leaf of every cell
} bsp_tree_t;

// A face as the light and the checks need it: an axis-aligned rectangle.
typedef struct {
    int    face;                     // index into the file's faces
    int    axis;                     // the normal's axis
    int    facing;                   // +1 or -1 along axis
    double coord;                    // position on axis
    double lo[2], hi[2]; // extent on the two other axes, (axis + 1) % 3 then (axis + 2) % 3
    bool   lit;
} bsp_rect_t;

// Everything the compile gathers. Texture slots index source textures after defaults are
// added; they are the miptex numbers of the file.
typedef struct {
    const bsp_source_t              *source;
    bsp_file_t                      *file;
    std::vector<bsp_texdef_t>        textures;
    std::map<std::string, int>       texture_slot;
    std::map<std::pair<int, double>, int> plane_index;        // (axis, dist)
    std::map<std::pair<int, int>, int>    texinfo_index;      // (texture slot, axis)
    std::map<std::tuple<float, float, float>, int> vertex_index;
    std::map<std::pair<int, int>, int>    edge_index;         // (low vertex, high vertex)
    std::vector<bsp_rect_t>          rects;                   // one per face, in face order
    std::vector<bsp_box_t>           occluders;               // opaque world space as boxes
    std::vector<std::string>        *warnings;
    std::string                      error;
} bsp_build_t;

//==== Entry points between the builder's files ================================================

// bsp_tree.cpp
// The grid of a set of boxes for hull 0 (grow null; later boxes overwrite earlier ones) or
// of opaque boxes grown by a hull's box. Cells outside the bounds get outside_contents
// (solid for the world, empty for a submodel). False when the grid would pass BSP_MAX_CELLS.
bool BSP_BuildGrid(const std::vector<bsp_box_t> &boxes, const double bounds_mins[3],
                   const double bounds_maxs[3], int outside_contents, int outside_texture,
                   const float *grow_mins, const float *grow_maxs,
                   const std::map<std::string, int> &texture_slot, bsp_grid_t &grid);
int  BSP_GridCell(const bsp_grid_t &grid, int i, int j, int k);
// The opaque (solid and sky) cells inside the bounds, merged into few boxes: what the clip
// hulls grow and what casts shadows.
std::vector<bsp_box_t> BSP_OpaqueBoxes(const bsp_grid_t &grid, const double bounds_mins[3],
                                       const double bounds_maxs[3]);
void BSP_BuildTree(const bsp_grid_t &grid, bsp_tree_t &tree);
int  BSP_FindPlane(bsp_build_t &build, int axis, double dist);
// Appends the tree as nodes and leaves (solid leaves become leaf 0); returns the root node
// number. leaf_of_tree_leaf receives the file leaf of every tree leaf.
bool BSP_EmitNodes(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                   std::vector<int> &leaf_of_tree_leaf, int *root);
// Appends the tree as clip nodes; returns the root (a clip node or a contents value).
bool BSP_EmitClipNodes(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                       int *root);

// bsp_faces.cpp
// Makes the faces of every node of one model, fills the nodes' face ranges, the leaves'
// mark surfaces and ambient levels. first_node is the file node of the tree's node 0.
bool BSP_EmitFaces(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                   int first_node, const std::vector<int> &leaf_of_tree_leaf);

// bsp_light.cpp
// Light maps of every lit face from the source's light entities.
void BSP_LightFaces(bsp_build_t &build);

// bsp_vis.cpp
// Visibility rows of the world leaves 1 .. visleafs.
void BSP_BuildVis(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                  const std::vector<int> &leaf_of_tree_leaf, int visleafs);
// Run-length form of a row: zero bytes as (0, count), others as they are.
std::vector<uint8_t> BSP_CompressRow(const std::vector<uint8_t> &row);

// bsp_texture.cpp
// The four mip levels of a generated texture.
bsp_miptex_t BSP_MakeTexture(const bsp_texdef_t &def);
// The texture a name gets when the source does not declare it.
bsp_texdef_t BSP_DefaultTexture(const std::string &name);

// bsp_parse.cpp
// The value of a key of an entity, or def when it has none.
std::string BSP_EntityValue(const bsp_entity_t &entity, const char *key, const char *def);
