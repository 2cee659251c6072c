// bsp_tree.cpp: cuts the space of a set of boxes into cells, grows the boxes for the clip
// hulls, builds an axis-aligned tree whose leaves hold one contents each, and appends it to
// the file as nodes and leaves (hull 0) or clip nodes (hulls 1 and 2). Faces are bsp_faces.cpp's.

#include "tools/bsp_local.h"

#include <algorithm>
#include <cmath>

//==== Local types =============================================================================

#define BSP_CLASSES 6                // contents -1 .. -6 as class 0 .. 5

// Cell counts per contents class over every box of cells from the grid's corner, so that the
// count of any region costs eight lookups.
typedef struct {
    // One more than the grid's cell count on each axis, since entries stand for corners between
    // cells and index 0 is a border of zeros.
    int              stride[3];
    // sums[c] at corner (i, j, k) is the number of class c cells with indices below i, j and k.
    std::vector<int> sums[BSP_CLASSES];
} bsp_counts_t;

//==== Static helpers ==========================================================================

static int BSP_Class(int contents) {
    // The mapping is its own inverse: contents -3 gives class 2, and -1 - 2 gives -3 again.
    // BSP_BuildRegion relies on that to turn a class back into contents.
    return -1 - contents;
}

// Takes a corner, so i, j and k may run up to and including the grid's size. BSP_GridCell uses the
// smaller strides of the cells, and the two indices must not be mixed.
static int BSP_SumIndex(const bsp_counts_t &c, int i, int j, int k) {
    return (k * c.stride[1] + j) * c.stride[0] + i;
}

// Fills the tables in one pass by inclusion and exclusion: the three neighbours one step lower
// overlap, so their pairwise overlaps are subtracted and the common corner is added back.
static void BSP_BuildCounts(const bsp_grid_t &grid, bsp_counts_t &counts) {
    for (int a = 0; a < 3; a++)
        counts.stride[a] = grid.size[a] + 1;
    // The cast comes first so that the whole product is computed in size_t rather than int.
    size_t total = (size_t)counts.stride[0] * counts.stride[1] * counts.stride[2];
    for (auto &s : counts.sums)
        s.assign(total, 0);
    // Starting at 1 leaves the zero border untouched, and rising indices ensure that the seven
    // lower entries are ready before they are read.
    for (int k = 1; k <= grid.size[2]; k++)
        for (int j = 1; j <= grid.size[1]; j++)
            for (int i = 1; i <= grid.size[0]; i++) {
                int cls = BSP_Class(grid.contents[BSP_GridCell(grid, i - 1, j - 1, k - 1)]);
                // Each table gets an entry here, not just the cell's own class, because later sums
                // read this corner in all six.
                for (int c = 0; c < BSP_CLASSES; c++) {
                    std::vector<int> &s = counts.sums[c];
                    s[BSP_SumIndex(counts, i, j, k)] = (c == cls) +
                                                       s[BSP_SumIndex(counts, i - 1, j, k)] +
                                                       s[BSP_SumIndex(counts, i, j - 1, k)] +
                                                       s[BSP_SumIndex(counts, i, j, k - 1)] -
                                                       s[BSP_SumIndex(counts, i - 1, j - 1, k)] -
                                                       s[BSP_SumIndex(counts, i - 1, j, k - 1)] -
                                                       s[BSP_SumIndex(counts, i, j - 1, k - 1)] +
                                                       s[BSP_SumIndex(counts, i - 1, j - 1, k - 1)];
                }
            }
}

// Counts the cells in the half-open region lo..hi from its eight corners. On a single axis, cells
// 2 to 4 (lo 2, hi 5) would be s[5] - s[2]; the other terms do the same over three axes without
// counting an overlap twice.
static int BSP_CountClass(const bsp_counts_t &counts, const bsp_region_t &r, int cls) {
    const std::vector<int> &s = counts.sums[cls];
    const int *lo = r.lo, *hi = r.hi;
    return s[BSP_SumIndex(counts, hi[0], hi[1], hi[2])] -
           s[BSP_SumIndex(counts, lo[0], hi[1], hi[2])] -
           s[BSP_SumIndex(counts, hi[0], lo[1], hi[2])] -
           s[BSP_SumIndex(counts, hi[0], hi[1], lo[2])] +
           s[BSP_SumIndex(counts, lo[0], lo[1], hi[2])] +
           s[BSP_SumIndex(counts, lo[0], hi[1], lo[2])] +
           s[BSP_SumIndex(counts, hi[0], lo[1], lo[2])] -
           s[BSP_SumIndex(counts, lo[0], lo[1], lo[2])];
}

// A number of cells, not a size in map units: cells differ in width, so a thin cell weighs as much
// as a wide one when splits are compared.
static int BSP_Volume(const bsp_region_t &r) {
    return (r.hi[0] - r.lo[0]) * (r.hi[1] - r.lo[1]) * (r.hi[2] - r.lo[2]);
}

// Cells of the region that are not of its most common class; *major receives that class.
static int BSP_Impurity(const bsp_counts_t &counts, const bsp_region_t &r, int *major) {
    // Starting below zero lets class 0 be taken even with a count of 0, and the strict comparison
    // keeps the lower class on a tie.
    int best = -1, best_count = -1;
    for (int c = 0; c < BSP_CLASSES; c++) {
        int n = BSP_CountClass(counts, r, c);
        if (n > best_count) {
            best = c;
            best_count = n;
        }
    }
    if (major)
        *major = best;
    // Zero means the region holds one class only, which is what stops the recursion in
    // BSP_BuildRegion.
    return BSP_Volume(r) - best_count;
}

// The split that leaves the fewest minority cells on its two sides, the most even on ties:
// it lines up with where the contents change, so a room's walls are peeled off whole.
static void BSP_ChooseSplit(const bsp_counts_t &counts, const bsp_region_t &r, int *axis,
                            int *split) {
    // A negative cost marks that no candidate has been taken yet.
    int best_cost = -1, best_balance = 0;
    for (int a = 0; a < 3; a++)
        for (int s = r.lo[a] + 1; s < r.hi[a]; s++) {
            // s stays strictly between lo and hi, so both sides keep at least one cell and the
            // recursion must end. A one-cell region has no candidate, but its single class makes
            // it a leaf before a split is asked for.
            bsp_region_t back = r, front = r;
            back.hi[a] = s;
            front.lo[a] = s;
            // For a row of cells S S E E E, splitting at 2 costs 0 + 0, while splitting at 3
            // leaves one E among the S cells and costs 1.
            int cost = BSP_Impurity(counts, back, nullptr) + BSP_Impurity(counts, front, nullptr);
            int balance = std::abs(BSP_Volume(back) - BSP_Volume(front));
            // An equal cost with an equal balance is also skipped, so the first candidate wins, in
            // the order x, y, z and then rising index. The same grid therefore gives the same
            // tree.
            if (best_cost >= 0 &&
                (cost > best_cost || (cost == best_cost && balance >= best_balance)))
                continue;
            best_cost = cost;
            best_balance = balance;
            *axis = a;
            *split = s;
        }
}

// Builds the subtree of a region and returns a reference to it: a node index from 0 up, or -1 -
// leaf for a leaf. Nodes are appended before their children, so the root of a tree with any nodes
// is node 0, which the emit functions rely on.
static int BSP_BuildRegion(const bsp_grid_t &grid, const bsp_counts_t &counts,
                           const bsp_region_t &r, bsp_tree_t &tree) {
    int major;
    if (BSP_Impurity(counts, r, &major) == 0) {
        int leaf = (int)tree.leaves.size();
        tree.leaves.push_back({-1 - major, r});
        // Records the leaf of each cell, so that BSP_BuildVis can go from neighbouring cells to
        // their leaves. Leaves don't overlap, so a cell is written once.
        for (int k = r.lo[2]; k < r.hi[2]; k++)
            for (int j = r.lo[1]; j < r.hi[1]; j++)
                for (int i = r.lo[0]; i < r.hi[0]; i++)
                    tree.cell_leaf[BSP_GridCell(grid, i, j, k)] = leaf;
        // Leaf 0 becomes -1 and leaf 3 becomes -4; the offset of one keeps leaf 0 distinct from
        // node 0.
        return -1 - leaf;
    }
    bsp_tnode_t node;
    node.region = r;
    BSP_ChooseSplit(counts, r, &node.axis, &node.split);
    // The index is kept instead of a reference, because the recursive calls push to tree.nodes and
    // may move its storage.
    int index = (int)tree.nodes.size();
    tree.nodes.push_back(node);
    // Front is the side with the higher coordinates. It must be child 0, because BSP_FindPlane
    // makes normals that point up the axis.
    bsp_region_t front = r, back = r;
    front.lo[node.axis] = node.split;
    back.hi[node.axis] = node.split;
    int front_child = BSP_BuildRegion(grid, counts, front, tree);
    int back_child = BSP_BuildRegion(grid, counts, back, tree);
    // The children are known only after both calls return, so the stored node is completed here;
    // the local copy is out of date by then.
    tree.nodes[index].children[0] = front_child;
    tree.nodes[index].children[1] = back_child;
    return index;
}

// Limits the value before the cast, as converting a double outside the range of int16_t is
// undefined.
static int16_t BSP_ClampShort(double v) {
    return (int16_t)std::max(-32767.0, std::min(32767.0, v));
}

static void BSP_RegionBounds(const bsp_grid_t &grid, const bsp_region_t &r, int16_t mins[3],
                             int16_t maxs[3]) {
    for (int a = 0; a < 3; a++) {
        mins[a] = BSP_ClampShort(std::floor(grid.coords[a][r.lo[a]]));
        maxs[a] = BSP_ClampShort(std::ceil(grid.coords[a][r.hi[a]]));
    }
}

// Index of the first grid plane at or above v (v is always one of them or beyond).
static int BSP_CoordIndex(const std::vector<double> &coords, double v) {
    // Depends on coords being sorted. A value above the last plane gives coords.size().
    return (int)(std::lower_bound(coords.begin(), coords.end(), v) - coords.begin());
}

// True when the cell's centre lies inside the bounds.
static bool BSP_CellInside(const bsp_grid_t &grid, int i, int j, int k, const double mins[3],
                           const double maxs[3]) {
    int idx[3] = {i, j, k};
    for (int a = 0; a < 3; a++) {
        // The centre is tested rather than the sides, so a cell that merely touches the bounds
        // with one face isn't taken as inside.
        double centre = (grid.coords[a][idx[a]] + grid.coords[a][idx[a] + 1]) / 2;
        if (centre < mins[a] || centre > maxs[a])
            return false;
    }
    return true;
}

// True when the layer of cells just past hi on axis, across the block lo..hi, is all wanted:
// the block can grow by it.
static bool BSP_BlockWanted(const bsp_grid_t &grid, const std::vector<char> &wanted,
                            const int lo[3], const int hi[3], int axis) {
    // The caller must check that hi[axis] is below the grid's size, since the layer read here
    // starts at that index.
    int from[3] = {lo[0], lo[1], lo[2]}, to[3] = {hi[0], hi[1], hi[2]};
    from[axis] = hi[axis];
    to[axis] = hi[axis] + 1;
    for (int z = from[2]; z < to[2]; z++)
        for (int y = from[1]; y < to[1]; y++)
            for (int x = from[0]; x < to[0]; x++)
                if (!wanted[BSP_GridCell(grid, x, y, z)])
                    return false;
    return true;
}

//==== Entry points ============================================================================

int BSP_GridCell(const bsp_grid_t &grid, int i, int j, int k) {
    // x varies fastest, then y, then z. The arguments are cell indices, each from 0 to size - 1.
    return (k * grid.size[1] + j) * grid.size[0] + i;
}

// Cuts each axis at the box sides, marks the shell around the open region with the outside
// contents, then paints the boxes in order. Null grow_mins means hull 0 with boxes as given;
// otherwise grow_maxs must be set too. On false the contents and texture arrays have not been
// refilled, so the grid must not be used.
bool BSP_BuildGrid(const std::vector<bsp_box_t> &boxes, const double bounds_mins[3],
                   const double bounds_maxs[3], int outside_contents, int outside_texture,
                   const float *grow_mins, const float *grow_maxs,
                   const std::map<std::string, int> &texture_slot, bsp_grid_t &grid) {
    // A grown hull's boxes are the opaque space of hull 0 (BSP_OpaqueBoxes), grown by the
    // hull's box.
    std::vector<bsp_box_t> used;
    for (const auto &box : boxes) {
        if (!grow_mins) {
            used.push_back(box);
            continue;
        }
        bsp_box_t grown = box;
        grown.contents = BSP_CONTENTS_SOLID;
        for (int a = 0; a < 3; a++) {
            // The signs cross over because the result holds positions of the hull's origin. With a
            // hull from -24 to 32 in z, a box from 0 to 64 grows to -32 to 88: at 88 the hull's
            // underside just rests on 64.
            grown.mins[a] = box.mins[a] - grow_maxs[a];
            grown.maxs[a] = box.maxs[a] - grow_mins[a];
        }
        used.push_back(grown);
    }
    // Open region: inside a solid outside, a box of the hull's size must fit in the bounds;
    // with an empty outside the boxes themselves are the bounds.
    double lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        lo[a] = bounds_mins[a];
        hi[a] = bounds_maxs[a];
        // The walls outside close in on the origin: with the same hull, bounds of 0 to 256 in z
        // leave 24 to 224.
        if (grow_mins && outside_contents == BSP_CONTENTS_SOLID) {
            lo[a] -= grow_mins[a];
            hi[a] -= grow_maxs[a];
        }
        // Here the bounds widen exactly as the boxes do, so a grown box that lay within the bounds
        // isn't cut off by them.
        if (grow_mins && outside_contents != BSP_CONTENTS_SOLID) {
            lo[a] -= grow_maxs[a];
            hi[a] -= grow_mins[a];
        }
        if (lo[a] >= hi[a])
            lo[a] = hi[a] = (lo[a] + hi[a]) / 2;   // too small for the hull: no open cell
    }
    for (int a = 0; a < 3; a++) {
        std::vector<double> &c = grid.coords[a];
        c.clear();
        // The pad planes lie beyond the open region and give the grid a layer of outside cells on
        // every side.
        c.push_back(lo[a] - BSP_GRID_PAD);
        c.push_back(hi[a] + BSP_GRID_PAD);
        // When the axis has collapsed, only the pad planes remain and one cell spans it. The
        // strict centre test below can't pass for that cell, so it counts as outside.
        if (lo[a] < hi[a]) {
            c.push_back(lo[a]);
            c.push_back(hi[a]);
        }
        for (const auto &box : used)
            for (double v : {box.mins[a], box.maxs[a]})
                if (v > lo[a] && v < hi[a])
                    c.push_back(v);
        std::sort(c.begin(), c.end());
        // Only exactly equal values merge, so boxes that share a side add one plane for it. n
        // planes bound n - 1 cells.
        c.erase(std::unique(c.begin(), c.end()), c.end());
        grid.size[a] = (int)c.size() - 1;
    }
    size_t cells = (size_t)grid.size[0] * grid.size[1] * grid.size[2];
    // Tested before the arrays are allocated, so an oversized grid costs only its plane lists.
    if (cells > BSP_MAX_CELLS)
        return false;
    grid.contents.assign(cells, BSP_CONTENTS_EMPTY);
    grid.texture.assign(cells, -1);
    for (int k = 0; k < grid.size[2]; k++)
        for (int j = 0; j < grid.size[1]; j++)
            for (int i = 0; i < grid.size[0]; i++) {
                int idx[3] = {i, j, k};
                bool inside = true;
                for (int a = 0; a < 3; a++) {
                    double centre = (grid.coords[a][idx[a]] + grid.coords[a][idx[a] + 1]) / 2;
                    inside = inside && centre > lo[a] && centre < hi[a];
                }
                if (inside)
                    continue;
                int cell = BSP_GridCell(grid, i, j, k);
                grid.contents[cell] = (int8_t)outside_contents;
                if (outside_contents != BSP_CONTENTS_EMPTY)
                    grid.texture[cell] = outside_texture;
            }
    for (const auto &box : used) {
        int r0[3], r1[3];
        for (int a = 0; a < 3; a++) {
            // Clamping to the open region keeps boxes from overwriting the shell. A box wholly
            // outside it ends up with r0 >= r1 on some axis, and its loops do nothing.
            r0[a] = BSP_CoordIndex(grid.coords[a], std::max(box.mins[a], lo[a]));
            r1[a] = BSP_CoordIndex(grid.coords[a], std::min(box.maxs[a], hi[a]));
        }
        auto slot = texture_slot.find(box.texture);
        // A texture name without a slot is stored as -1, the same value that unpainted cells hold.
        int texture = slot == texture_slot.end() ? -1 : slot->second;
        // Later boxes overwrite earlier ones: that is how empty boxes carve.
        for (int k = r0[2]; k < r1[2]; k++)
            for (int j = r0[1]; j < r1[1]; j++)
                for (int i = r0[0]; i < r1[0]; i++) {
                    int cell = BSP_GridCell(grid, i, j, k);
                    grid.contents[cell] = (int8_t)box.contents;
                    grid.texture[cell] = texture;
                }
    }
    return true;
}

// Turns the solid and sky cells of a finished grid back into boxes that don't overlap, as input
// for the grown grids. Since later boxes have already carved earlier ones in the grid, growing
// these can't bring carved-out solid back.
std::vector<bsp_box_t> BSP_OpaqueBoxes(const bsp_grid_t &grid, const double bounds_mins[3],
                                       const double bounds_maxs[3]) {
    std::vector<bsp_box_t> boxes;
    std::vector<char> wanted(grid.contents.size(), 0);
    for (int k = 0; k < grid.size[2]; k++)
        for (int j = 0; j < grid.size[1]; j++)
            for (int i = 0; i < grid.size[0]; i++) {
                int cell = BSP_GridCell(grid, i, j, k), c = grid.contents[cell];
                // The outside shell stays out: the hulls shrink their bounds for it instead.
                wanted[cell] = (c == BSP_CONTENTS_SOLID || c == BSP_CONTENTS_SKY) &&
                               BSP_CellInside(grid, i, j, k, bounds_mins, bounds_maxs);
            }
    // Greedy: a run along x, widened along y while whole runs fit, then along z.
    for (int k = 0; k < grid.size[2]; k++)
        for (int j = 0; j < grid.size[1]; j++)
            for (int i = 0; i < grid.size[0]; i++) {
                // Skips cells that were never opaque as well as those an earlier box has taken.
                if (!wanted[BSP_GridCell(grid, i, j, k)])
                    continue;
                int lo[3] = {i, j, k}, hi[3] = {i + 1, j + 1, k + 1};
                // Each axis grows the block reached so far. A full layer of 3 x 2 cells starts as
                // one cell, runs to 3 along x, then takes the second row whole, giving one box
                // instead of six. Fewer boxes mean fewer planes to cut the next grid.
                for (int a = 0; a < 3; a++)
                    while (hi[a] < grid.size[a] && BSP_BlockWanted(grid, wanted, lo, hi, a))
                        hi[a]++;
                bsp_box_t box;
                for (int a = 0; a < 3; a++) {
                    box.mins[a] = grid.coords[a][lo[a]];
                    box.maxs[a] = grid.coords[a][hi[a]];
                }
                // Sky is turned into solid here, so it blocks the clip hulls like a wall.
                box.contents = BSP_CONTENTS_SOLID;
                box.line = 0;
                boxes.push_back(box);
                // Clearing the block's cells keeps a later box from covering them again.
                for (int z = lo[2]; z < hi[2]; z++)
                    for (int y = lo[1]; y < hi[1]; y++)
                        for (int x = lo[0]; x < hi[0]; x++)
                            wanted[BSP_GridCell(grid, x, y, z)] = 0;
            }
    return boxes;
}

// Replaces whatever the tree held. The root comes back negative when the whole grid is one class,
// and both emit functions must handle that case.
void BSP_BuildTree(const bsp_grid_t &grid, bsp_tree_t &tree) {
    bsp_counts_t counts;
    BSP_BuildCounts(grid, counts);
    tree.nodes.clear();
    tree.leaves.clear();
    tree.cell_leaf.assign(grid.contents.size(), -1);
    bsp_region_t all;
    for (int a = 0; a < 3; a++) {
        all.lo[a] = 0;
        all.hi[a] = grid.size[a];
    }
    tree.root = BSP_BuildRegion(grid, counts, all, tree);
}

// Returns the plane at this distance on the axis, adding it on first use, so the trees of
// different hulls share records. The lookup uses the double as given, before it is narrowed to
// float for the file.
int BSP_FindPlane(bsp_build_t &build, int axis, double dist) {
    auto key = std::make_pair(axis, dist);
    auto found = build.plane_index.find(key);
    if (found != build.plane_index.end())
        return found->second;
    bsp_plane_t plane = {};
    plane.normal[axis] = 1;
    plane.dist = (float)dist;
    plane.type = axis;
    int index = (int)build.file->planes.size();
    build.file->planes.push_back(plane);
    build.plane_index[key] = index;
    return index;
}

// Appends leaves first, then nodes, because a node's children need the final leaf numbers. The
// file must already hold leaf 0 for solid space, or the first open leaf would take that number.
// leaf_of_tree_leaf is filled for BSP_BuildVis. On failure build.error is set, and leaves may
// already have been appended.
bool BSP_EmitNodes(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                   std::vector<int> &leaf_of_tree_leaf, int *root) {
    bsp_file_t &file = *build.file;
    if (tree.root < 0) {
        build.error = "a model is one contents throughout: it has no surface";
        return false;
    }
    leaf_of_tree_leaf.assign(tree.leaves.size(), 0);
    for (size_t l = 0; l < tree.leaves.size(); l++) {
        if (tree.leaves[l].contents == BSP_CONTENTS_SOLID)
            continue;   // every model shares leaf 0 for solid space
        bsp_leaf_t leaf = {};
        leaf.contents = tree.leaves[l].contents;
        // -1 stands until BSP_BuildVis stores a row offset; with vis turned off it remains.
        leaf.visofs = -1;
        BSP_RegionBounds(grid, tree.leaves[l].region, leaf.mins, leaf.maxs);
        leaf_of_tree_leaf[l] = (int)file.leafs.size();
        file.leafs.push_back(leaf);
    }
    // Nodes are appended in tree order, so tree node n becomes file node base + n, even for
    // children not yet written.
    int base = (int)file.nodes.size();
    if (base + tree.nodes.size() > 32767 || file.leafs.size() > 32767) {
        build.error = "too many nodes or leaves for 16-bit children";
        return false;
    }
    for (const auto &tn : tree.nodes) {
        bsp_node_t node = {};
        node.plane = BSP_FindPlane(build, tn.axis, grid.coords[tn.axis][tn.split]);
        for (int c = 0; c < 2; c++) {
            int child = tn.children[c];
            // With base 100, child 3 becomes 103. Child -3 is tree leaf 2; if that is file leaf 7
            // it is stored as -8, and a solid leaf is stored as -1.
            node.children[c] =
                (int16_t)(child >= 0 ? base + child : -1 - leaf_of_tree_leaf[-1 - child]);
        }
        BSP_RegionBounds(grid, tn.region, node.mins, node.maxs);
        file.nodes.push_back(node);
    }
    *root = base;
    return true;
}

// Unlike BSP_EmitNodes this writes no leaves: a child that is a leaf holds its contents directly.
// Contents are negative, so they can't be mistaken for a node index.
bool BSP_EmitClipNodes(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                       int *root) {
    bsp_file_t &file = *build.file;
    // A hull of one contents throughout needs no nodes, so the contents value itself serves as the
    // root.
    if (tree.root < 0) {
        *root = tree.leaves[-1 - tree.root].contents;
        return true;
    }
    int base = (int)file.clipnodes.size();
    if (base + tree.nodes.size() > 32767) {
        build.error = "too many clip nodes for 16-bit children";
        return false;
    }
    for (const auto &tn : tree.nodes) {
        bsp_clipnode_t node;
        node.plane = BSP_FindPlane(build, tn.axis, grid.coords[tn.axis][tn.split]);
        for (int c = 0; c < 2; c++) {
            int child = tn.children[c];
            node.children[c] =
                (int16_t)(child >= 0 ? base + child : tree.leaves[-1 - child].contents);
        }
        file.clipnodes.push_back(node);
    }
    *root = base;
    return true;
}
