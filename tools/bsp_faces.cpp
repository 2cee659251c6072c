// bsp_faces.cpp: makes the faces of one model from its cell grid and tree: on every node's
// plane, where an opaque cell meets an open one or two open contents meet, merged into
// rectangles, with vertices, edges, surfedges and texinfo; then each leaf's mark surfaces.
// Light maps are bsp_light.cpp's; the faces leave here unlit.

#include "tools/bsp_local.h"

#include <algorithm>
#include <cmath>
#include <set>

//==== Local types =============================================================================

// What one cell-sized piece of a node's plane shows toward one side: the texture slot and the
// contents of the cell that carries it; 0 when nothing is drawn there.
typedef int bsp_slot_t;

typedef struct {
    int u0, u1, v0, v1;              // cell ranges on the plane, high ends exclusive
    bsp_slot_t slot;
} bsp_cell_rect_t;

// Per open leaf of the model: the faces it lists and the ambient kinds among them.
typedef struct {
    std::map<int, std::vector<int>> faces;
    std::map<int, int>              ambient_bits;   // bit k: ambient k (water, sky, slime, lava)
} bsp_leaf_lists_t;

// The texture axes of a face by the axis of its normal: world x and y on floors, the
// horizontal axis and down on walls.
static const float bsp_texture_axes[3][2][3] = {
    {{0, 1, 0}, {0, 0, -1}},
    {{1, 0, 0}, {0, 0, -1}},
    {{1, 0, 0}, {0, -1, 0}},
};

//==== Static helpers ==========================================================================

static bsp_slot_t BSP_MakeSlot(int texture, int contents) {
    return (texture + 1) * 8 + (-contents);
}

static int BSP_SlotTexture(bsp_slot_t slot) {
    return slot / 8 - 1;
}

static int BSP_SlotContents(bsp_slot_t slot) {
    return -(slot % 8);
}

static bool BSP_Opaque(int contents) {
    return contents == BSP_CONTENTS_SOLID || contents == BSP_CONTENTS_SKY;
}

// The faces between a back cell and a front cell: toward the front (+) and toward the back (-).
// An opaque cell shows its face to an open neighbour; between two open contents a liquid is
// seen from both sides, from the air and from within.
static void BSP_CellFaces(const bsp_grid_t &grid, int back, int front, bsp_slot_t *plus,
                          bsp_slot_t *minus) {
    int cb = grid.contents[back], cf = grid.contents[front];
    *plus = *minus = 0;
    bool ob = BSP_Opaque(cb), of = BSP_Opaque(cf);
    if (ob && of)
        return;
    if (ob || of) {
        if (ob)
            *plus = BSP_MakeSlot(grid.texture[back], cb);
        else
            *minus = BSP_MakeSlot(grid.texture[front], cf);
        return;
    }
    if (cb == cf)
        return;
    int liquid_for_plus = cb != BSP_CONTENTS_EMPTY ? back : front;
    int liquid_for_minus = cf != BSP_CONTENTS_EMPTY ? front : back;
    *plus = BSP_MakeSlot(grid.texture[liquid_for_plus], grid.contents[liquid_for_plus]);
    *minus = BSP_MakeSlot(grid.texture[liquid_for_minus], grid.contents[liquid_for_minus]);
}

// Greedy merge: grow a rectangle along u, then along v while whole rows match.
static void BSP_MergeSlots(std::vector<bsp_slot_t> &slots, int nu, int nv,
                           std::vector<bsp_cell_rect_t> &rects) {
    for (int v = 0; v < nv; v++)
        for (int u = 0; u < nu; u++) {
            bsp_slot_t slot = slots[v * nu + u];
            if (!slot)
                continue;
            int u1 = u + 1;
            while (u1 < nu && slots[v * nu + u1] == slot)
                u1++;
            int v1 = v + 1;
            for (; v1 < nv; v1++) {
                bool row = true;
                for (int x = u; x < u1 && row; x++)
                    row = slots[v1 * nu + x] == slot;
                if (!row)
                    break;
            }
            for (int y = v; y < v1; y++)
                for (int x = u; x < u1; x++)
                    slots[y * nu + x] = 0;
            rects.push_back({u, u1, v, v1, slot});
        }
}

// Cut positions of [lo, hi]: the ends and, for lit faces, every multiple of the span between.
static std::vector<double> BSP_Cuts(double lo, double hi, bool lit) {
    std::vector<double> cuts = {lo};
    if (lit)
        for (double c = (std::floor(lo / BSP_MAX_FACE_SPAN) + 1) * BSP_MAX_FACE_SPAN; c < hi;
             c += BSP_MAX_FACE_SPAN)
            cuts.push_back(c);
    cuts.push_back(hi);
    return cuts;
}

static int BSP_FindVertex(bsp_build_t &build, const double p[3]) {
    auto key = std::make_tuple((float)p[0], (float)p[1], (float)p[2]);
    auto found = build.vertex_index.find(key);
    if (found != build.vertex_index.end())
        return found->second;
    int index = (int)build.file->vertexes.size();
    build.file->vertexes.push_back({{(float)p[0], (float)p[1], (float)p[2]}});
    build.vertex_index[key] = index;
    return index;
}

// The surfedge that walks from vertex a to vertex b: the edge's number, negative when the
// edge was first stored the other way round.
static int BSP_FindEdge(bsp_build_t &build, int a, int b) {
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    auto found = build.edge_index.find(key);
    if (found != build.edge_index.end()) {
        const bsp_edge_t &edge = build.file->edges[found->second];
        return edge.v[0] == a ? found->second : -found->second;
    }
    if (build.file->edges.empty())
        build.file->edges.push_back({{0, 0}});   // edge 0 cannot be walked backwards: unused
    int index = (int)build.file->edges.size();
    build.file->edges.push_back({{(uint16_t)a, (uint16_t)b}});
    build.edge_index[key] = index;
    return index;
}

static int BSP_FindTexinfo(bsp_build_t &build, int texture, int axis, bool special) {
    auto key = std::make_pair(texture, axis);
    auto found = build.texinfo_index.find(key);
    if (found != build.texinfo_index.end())
        return found->second;
    bsp_texinfo_t info = {};
    for (int i = 0; i < 2; i++)
        for (int a = 0; a < 3; a++)
            info.vecs[i][a] = bsp_texture_axes[axis][i][a];
    info.miptex = texture;
    info.flags = special ? BSP_TEXINFO_SPECIAL : 0;
    int index = (int)build.file->texinfo.size();
    build.file->texinfo.push_back(info);
    build.texinfo_index[key] = index;
    return index;
}

static bool BSP_SpecialTexture(const std::string &name) {
    return (!name.empty() && name[0] == '*') ||
           (name.size() >= 3 && tolower((unsigned char)name[0]) == 's' &&
            tolower((unsigned char)name[1]) == 'k' && tolower((unsigned char)name[2]) == 'y');
}

// Appends one rectangular face: its corners wound clockwise as seen from the side it faces.
static void BSP_AddFace(bsp_build_t &build, const bsp_rect_t &rect, int plane, int texture) {
    bsp_file_t &file = *build.file;
    int a = rect.axis, u = (a + 1) % 3, v = (a + 2) % 3;
    static const int plus_order[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static const int minus_order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int (*order)[2] = rect.facing > 0 ? plus_order : minus_order;
    int verts[4];
    for (int i = 0; i < 4; i++) {
        double p[3];
        p[a] = rect.coord;
        p[u] = order[i][0] ? rect.hi[0] : rect.lo[0];
        p[v] = order[i][1] ? rect.hi[1] : rect.lo[1];
        verts[i] = BSP_FindVertex(build, p);
    }
    bsp_face_t face = {};
    face.plane = (int16_t)plane;
    face.side = rect.facing > 0 ? 0 : 1;
    face.first_edge = (int32_t)file.surfedges.size();
    face.edge_count = 4;
    face.texinfo = (int16_t)BSP_FindTexinfo(build, texture, a, !rect.lit);
    for (auto &style : face.styles)
        style = BSP_NO_STYLE;
    face.lightofs = -1;
    for (int i = 0; i < 4; i++)
        file.surfedges.push_back(BSP_FindEdge(build, verts[i], verts[(i + 1) % 4]));
    file.faces.push_back(face);
    build.rects.push_back(rect);
}

static int BSP_AmbientOf(int contents) {
    switch (contents) {
    case BSP_CONTENTS_WATER: return 0;
    case BSP_CONTENTS_SKY:   return 1;
    case BSP_CONTENTS_SLIME: return 2;
    case BSP_CONTENTS_LAVA:  return 3;
    }
    return -1;
}

// Every open leaf that a face bounds lists it: the cells on its open side that it overlaps.
static void BSP_ListFace(const bsp_grid_t &grid, const bsp_tree_t &tree, const bsp_tnode_t &tn,
                         const bsp_cell_rect_t &cr, const bsp_rect_t &rect, int open_index,
                         const std::vector<int> &leaf_of_tree_leaf, bsp_leaf_lists_t &lists) {
    int a = tn.axis, u = (a + 1) % 3, v = (a + 2) % 3;
    const std::vector<double> &cu = grid.coords[u], &cv = grid.coords[v];
    std::set<int> seen;
    for (int y = cr.v0; y < cr.v1; y++)
        for (int x = cr.u0; x < cr.u1; x++) {
            int idx[3];
            idx[a] = open_index;
            idx[u] = tn.region.lo[u] + x;
            idx[v] = tn.region.lo[v] + y;
            if (cu[idx[u]] >= rect.hi[0] || cu[idx[u] + 1] <= rect.lo[0] ||
                cv[idx[v]] >= rect.hi[1] || cv[idx[v] + 1] <= rect.lo[1])
                continue;
            int leaf =
                leaf_of_tree_leaf[tree.cell_leaf[BSP_GridCell(grid, idx[0], idx[1], idx[2])]];
            if (leaf == 0 || !seen.insert(leaf).second)
                continue;
            lists.faces[leaf].push_back(rect.face);
            int ambient = BSP_AmbientOf(BSP_SlotContents(cr.slot));
            if (ambient >= 0)
                lists.ambient_bits[leaf] |= 1 << ambient;
        }
}

// The faces of one side of a node's plane: merged rectangles, lit ones cut to the span.
static void BSP_EmitLayer(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                          const bsp_tnode_t &tn, std::vector<bsp_slot_t> &slots, int facing,
                          const std::vector<int> &leaf_of_tree_leaf, bsp_leaf_lists_t &lists) {
    int a = tn.axis, u = (a + 1) % 3, v = (a + 2) % 3;
    const bsp_region_t &r = tn.region;
    const std::vector<double> &cu = grid.coords[u], &cv = grid.coords[v];
    double coord = grid.coords[a][tn.split];
    int plane = BSP_FindPlane(build, a, coord);
    int open_index = facing > 0 ? tn.split : tn.split - 1;
    std::vector<bsp_cell_rect_t> cell_rects;
    BSP_MergeSlots(slots, r.hi[u] - r.lo[u], r.hi[v] - r.lo[v], cell_rects);
    for (const auto &cr : cell_rects) {
        int texture = BSP_SlotTexture(cr.slot);
        bool lit = !BSP_SpecialTexture(build.textures[texture].name);
        std::vector<double> us = BSP_Cuts(cu[r.lo[u] + cr.u0], cu[r.lo[u] + cr.u1], lit);
        std::vector<double> vs = BSP_Cuts(cv[r.lo[v] + cr.v0], cv[r.lo[v] + cr.v1], lit);
        for (size_t iu = 0; iu + 1 < us.size(); iu++)
            for (size_t iv = 0; iv + 1 < vs.size(); iv++) {
                bsp_rect_t rect = {(int)build.file->faces.size(), a, facing, coord,
                                   {us[iu], vs[iv]}, {us[iu + 1], vs[iv + 1]}, lit};
                BSP_AddFace(build, rect, plane, texture);
                BSP_ListFace(grid, tree, tn, cr, rect, open_index, leaf_of_tree_leaf, lists);
            }
    }
}

//==== Entry points ============================================================================

bool BSP_EmitFaces(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                   int first_node, const std::vector<int> &leaf_of_tree_leaf) {
    bsp_file_t &file = *build.file;
    bsp_leaf_lists_t lists;
    for (size_t n = 0; n < tree.nodes.size(); n++) {
        const bsp_tnode_t &tn = tree.nodes[n];
        int a = tn.axis, u = (a + 1) % 3, v = (a + 2) % 3;
        const bsp_region_t &r = tn.region;
        int nu = r.hi[u] - r.lo[u], nv = r.hi[v] - r.lo[v];
        std::vector<bsp_slot_t> layers[2];          // faces toward +axis, toward -axis
        layers[0].assign((size_t)nu * nv, 0);
        layers[1].assign((size_t)nu * nv, 0);
        for (int y = 0; y < nv; y++)
            for (int x = 0; x < nu; x++) {
                int idx[3];
                idx[u] = r.lo[u] + x;
                idx[v] = r.lo[v] + y;
                idx[a] = tn.split - 1;
                int back = BSP_GridCell(grid, idx[0], idx[1], idx[2]);
                idx[a] = tn.split;
                int front = BSP_GridCell(grid, idx[0], idx[1], idx[2]);
                BSP_CellFaces(grid, back, front, &layers[0][y * nu + x], &layers[1][y * nu + x]);
            }
        bsp_node_t &node = file.nodes[first_node + n];
        node.first_face = (uint16_t)file.faces.size();
        BSP_EmitLayer(build, grid, tree, tn, layers[0], 1, leaf_of_tree_leaf, lists);
        BSP_EmitLayer(build, grid, tree, tn, layers[1], -1, leaf_of_tree_leaf, lists);
        if (file.faces.size() > 65535) {
            build.error = "too many faces (" + std::to_string(file.faces.size()) + ", max = 65535)";
            return false;
        }
        node.face_count = (uint16_t)(file.faces.size() - node.first_face);
    }
    if (file.vertexes.size() > 65535) {
        build.error = "too many vertices for 16-bit edges";
        return false;
    }
    // Mark surfaces of the model's open leaves, in leaf order.
    std::set<int> leaves(leaf_of_tree_leaf.begin(), leaf_of_tree_leaf.end());
    for (int leaf : leaves) {
        if (leaf == 0)
            continue;
        bsp_leaf_t &rec = file.leafs[leaf];
        rec.first_mark = (uint16_t)file.marksurfaces.size();
        for (int face : lists.faces[leaf])
            file.marksurfaces.push_back((uint16_t)face);
        rec.mark_count = (uint16_t)lists.faces[leaf].size();
        for (int k = 0; k < 4; k++)
            rec.ambient[k] = (lists.ambient_bits[leaf] >> k & 1) ? 128 : 0;
        if (file.marksurfaces.size() > 65535) {
            build.error = "too many mark surfaces";
            return false;
        }
    }
    return true;
}
