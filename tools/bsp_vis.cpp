// bsp_vis.cpp: visibility rows of the world's leaves. The rooms method is conservative: a
// leaf sees every leaf of the open space it is connected to (liquids and sky are see-through,
// brush models do not block), so sealed rooms never see each other and nothing seen is lost.

#include "tools/bsp_local.h"

#include <numeric>

//==== Static helpers ==========================================================================

static int BSP_FindRoot(std::vector<int> &parent, int x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Appends a row once per distinct content and returns its offset.
static int BSP_StoreRow(bsp_file_t &file, std::map<std::vector<uint8_t>, int> &stored,
                        const std::vector<uint8_t> &row) {
    std::vector<uint8_t> packed = BSP_CompressRow(row);
    auto found = stored.find(packed);
    if (found != stored.end())
        return found->second;
    int offset = (int)file.visdata.size();
    file.visdata.insert(file.visdata.end(), packed.begin(), packed.end());
    stored[packed] = offset;
    return offset;
}

static void BSP_SetBit(std::vector<uint8_t> &row, int leaf) {
    row[(leaf - 1) >> 3] |= (uint8_t)(1 << ((leaf - 1) & 7));
}

//==== Entry points ============================================================================

std::vector<uint8_t> BSP_CompressRow(const std::vector<uint8_t> &row) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < row.size();) {
        if (row[i]) {
            out.push_back(row[i++]);
            continue;
        }
        int run = 0;
        while (i < row.size() && !row[i] && run < 255) {
            run++;
            i++;
        }
        out.push_back(0);
        out.push_back((uint8_t)run);
    }
    return out;
}

void BSP_BuildVis(bsp_build_t &build, const bsp_grid_t &grid, const bsp_tree_t &tree,
                  const std::vector<int> &leaf_of_tree_leaf, int visleafs) {
    bsp_file_t &file = *build.file;
    if (build.source->vis == BSP_VIS_OFF || visleafs == 0)
        return;
    size_t row_bytes = (size_t)(visleafs + 7) / 8;
    std::map<std::vector<uint8_t>, int> stored;
    if (build.source->vis == BSP_VIS_FULL) {
        std::vector<uint8_t> row(row_bytes, 0);
        for (int leaf = 1; leaf <= visleafs; leaf++)
            BSP_SetBit(row, leaf);
        int offset = BSP_StoreRow(file, stored, row);
        for (int leaf = 1; leaf <= visleafs; leaf++)
            file.leafs[leaf].visofs = offset;
        return;
    }
    // Join the leaves of every two neighbouring open cells.
    std::vector<int> parent(visleafs + 1);
    std::iota(parent.begin(), parent.end(), 0);
    for (int k = 0; k < grid.size[2]; k++)
        for (int j = 0; j < grid.size[1]; j++)
            for (int i = 0; i < grid.size[0]; i++) {
                int cell = BSP_GridCell(grid, i, j, k);
                int leaf = leaf_of_tree_leaf[tree.cell_leaf[cell]];
                if (leaf == 0)
                    continue;
                int idx[3] = {i, j, k};
                for (int a = 0; a < 3; a++) {
                    if (idx[a] + 1 >= grid.size[a])
                        continue;
                    int next[3] = {i, j, k};
                    next[a]++;
                    int next_cell = BSP_GridCell(grid, next[0], next[1], next[2]);
                    int other = leaf_of_tree_leaf[tree.cell_leaf[next_cell]];
                    if (other == 0)
                        continue;
                    parent[BSP_FindRoot(parent, leaf)] = BSP_FindRoot(parent, other);
                }
            }
    std::map<int, std::vector<uint8_t>> rows;
    for (int leaf = 1; leaf <= visleafs; leaf++) {
        std::vector<uint8_t> &row = rows[BSP_FindRoot(parent, leaf)];
        row.resize(row_bytes, 0);
        BSP_SetBit(row, leaf);
    }
    for (int leaf = 1; leaf <= visleafs; leaf++)
        file.leafs[leaf].visofs = BSP_StoreRow(file, stored, rows[BSP_FindRoot(parent, leaf)]);
}
