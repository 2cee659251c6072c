// bsp_vis_test.cpp: the visibility rows the map builder writes, decoded as the model registry
// expands them: rooms joined by an opening see each other, a sealed room sees only itself.

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/bsp_map.h"

//==== Fixture =================================================================================

// Rooms A (x below -16) and B (16 to 400) share a doorway with a door in it; room C (beyond
// 432) is sealed off and holds a pool, which it sees through.
static std::string BSP_VisMap(const char *vis) {
    return std::string(vis) +
           "\nentity worldspawn\n"
           "  box solid -400 -200 -16  900  200   0 floor\n"
           "  box solid -400 -200 128  900  200 144 floor\n"
           "  box solid -400 -200   0 -384  200 128 wall\n"
           "  box solid  884 -200   0  900  200 128 wall\n"
           "  box solid -400 -200   0  900 -184 128 wall\n"
           "  box solid -400  184   0  900  200 128 wall\n"
           "  box solid  -16 -184   0   16  -32 128 wall\n"
           "  box solid  -16   32   0   16  184 128 wall\n"
           "  box solid  -16  -32  96   16   32 128 wall\n"
           "  box solid  400 -184   0  432  184 128 wall\n"
           "  box water  600 -100   0  800  100  48 *water\n"
           "end\n"
           "entity func_door\n"
           "  box solid -8 -32 0 8 32 96 door\n"
           "end\n";
}

static bsp_file_t BSP_BuildVisMap(const char *vis) {
    std::vector<uint8_t> bytes;
    std::string error;
    bsp_file_t file;
    EXPECT_TRUE(BSP_BuildFromText(BSP_VisMap(vis), bytes, error)) << error;
    EXPECT_TRUE(BSP_ReadFile(bytes, file, error)) << error;
    return file;
}

static bool BSP_RowHas(const std::vector<uint8_t> &row, int leaf) {
    return row[(leaf - 1) >> 3] >> ((leaf - 1) & 7) & 1;
}

// Room C lies wholly beyond the sealing wall's far side.
static bool BSP_InRoomC(const bsp_leaf_t &leaf) {
    return (leaf.mins[0] + leaf.maxs[0]) / 2 > 416;
}

//==== Cases ===================================================================================

TEST(BspVis, RoomsJoinedByAnOpeningSeeEachOtherAndASealedRoomOnlyItself) {
    bsp_file_t file = BSP_BuildVisMap("vis rooms");
    int visleafs = file.models[0].visleafs;
    ASSERT_GT(visleafs, 8);
    size_t row_bytes = (size_t)(visleafs + 7) / 8;
    int in_c = 0;
    for (int leaf = 1; leaf <= visleafs; leaf++) {
        ASSERT_GE(file.leafs[leaf].visofs, 0) << "leaf " << leaf;
        std::vector<uint8_t> row = BSP_LeafRow(file, leaf);
        ASSERT_EQ(row.size(), row_bytes);
        in_c += BSP_InRoomC(file.leafs[leaf]);
        for (int other = 1; other <= visleafs; other++)
            EXPECT_EQ(BSP_RowHas(row, other),
                      BSP_InRoomC(file.leafs[leaf]) == BSP_InRoomC(file.leafs[other]))
                << "leaf " << leaf << " and leaf " << other;
        for (int pad = visleafs; pad < (int)row_bytes * 8; pad++)
            EXPECT_FALSE(row[pad >> 3] >> (pad & 7) & 1) << "bit past the last leaf";
    }
    EXPECT_GT(in_c, 1);                  // the pool makes room C more than one leaf
    EXPECT_LT(in_c, visleafs);

    // The leaves of points in the rooms, as the renderer finds the eye's leaf.
    float a[3] = {-200, 0, 64}, b[3] = {200, 100, 64}, c[3] = {700, 0, 24},
          c_air[3] = {500, 150, 100};
    int la = BSP_PointLeaf(file, 0, a), lb = BSP_PointLeaf(file, 0, b);
    int lc = BSP_PointLeaf(file, 0, c), lc_air = BSP_PointLeaf(file, 0, c_air);
    EXPECT_EQ(file.leafs[lc].contents, BSP_CONTENTS_WATER);
    EXPECT_TRUE(BSP_RowHas(BSP_LeafRow(file, la), lb));
    EXPECT_TRUE(BSP_RowHas(BSP_LeafRow(file, lb), la));
    EXPECT_FALSE(BSP_RowHas(BSP_LeafRow(file, la), lc));
    EXPECT_FALSE(BSP_RowHas(BSP_LeafRow(file, lc), lb));
    EXPECT_TRUE(BSP_RowHas(BSP_LeafRow(file, lc), lc_air));
    EXPECT_TRUE(BSP_RowHas(BSP_LeafRow(file, lc_air), lc));
}

TEST(BspVis, RowsAreRunLengthCodedAndSharedByLeavesThatSeeAlike) {
    bsp_file_t file = BSP_BuildVisMap("vis rooms");
    // Two groups of leaves see alike: two stored rows.
    std::vector<int> offsets;
    for (int leaf = 1; leaf <= file.models[0].visleafs; leaf++)
        if (std::find(offsets.begin(), offsets.end(), file.leafs[leaf].visofs) == offsets.end())
            offsets.push_back(file.leafs[leaf].visofs);
    ASSERT_EQ(offsets.size(), 2u);
    // Each row: zero bytes only as (0, count) with a count of 1 or more, and every run as long
    // as it can be, so no run follows a run shorter than 255.
    size_t row_bytes = (size_t)(file.models[0].visleafs + 7) / 8;
    int runs = 0;
    for (int offset : offsets) {
        size_t pos = offset, out = 0;
        int last_run = -1;
        while (out < row_bytes) {
            ASSERT_LT(pos, file.visdata.size());
            uint8_t b = file.visdata[pos++];
            if (b) {
                out++;
                last_run = -1;
                continue;
            }
            ASSERT_LT(pos, file.visdata.size());
            int count = file.visdata[pos++];
            EXPECT_GE(count, 1);
            EXPECT_TRUE(last_run < 0 || last_run == 255) << "split run at " << pos;
            last_run = count;
            out += count;
            runs++;
        }
        EXPECT_EQ(out, row_bytes) << "a run past the row's end";
    }
    EXPECT_GT(runs, 0);
}

TEST(BspVis, FullAndOffModesSeeEverything) {
    bsp_file_t full = BSP_BuildVisMap("vis full");
    int visleafs = full.models[0].visleafs;
    ASSERT_FALSE(full.visdata.empty());
    for (int leaf = 1; leaf <= visleafs; leaf++) {
        ASSERT_GE(full.leafs[leaf].visofs, 0);
        std::vector<uint8_t> row = BSP_LeafRow(full, leaf);
        for (int other = 1; other <= visleafs; other++)
            EXPECT_TRUE(BSP_RowHas(row, other));
    }
    bsp_file_t off = BSP_BuildVisMap("vis off");
    EXPECT_TRUE(off.visdata.empty());
    for (const auto &leaf : off.leafs)
        EXPECT_EQ(leaf.visofs, -1);
    // Solid leaf 0 and the inline model's leaves never have a row.
    EXPECT_EQ(full.leafs[0].visofs, -1);
    for (size_t leaf = visleafs + 1; leaf < full.leafs.size(); leaf++)
        EXPECT_EQ(full.leafs[leaf].visofs, -1);
}
