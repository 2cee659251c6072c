// bsp_compile_test.cpp: the sample level as the build compiles it: it builds without a
// warning, its brush entities become inline models, and a player can start, climb the
// stairs and swim where the level means it.

#include <gtest/gtest.h>

#include "tests/tools/tool_test.h"
#include "tools/bsp_map.h"

//==== Fixture =================================================================================

class BspCompile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string text;
        ASSERT_TRUE(ToolTest_ReadText(KELVORTH_SOURCE_DIR "/game/maps/kel1m4.map", text));
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(BSP_BuildFromText(text, bytes, error, &warnings)) << error;
        ASSERT_TRUE(BSP_ReadFile(bytes, file, error)) << error;
    }

    static int Hull0(float x, float y, float z) {
        float p[3] = {x, y, z};
        return file.leafs[BSP_PointLeaf(file, 0, p)].contents;
    }
    static int Hull1(float x, float y, float z) {
        float p[3] = {x, y, z};
        return BSP_ClipContents(file, file.models[0].hulls[1], p);
    }
    // Height of the first solid below a point (whole units), probed half a unit down.
    static float FloorBelow(float x, float y, float z) {
        while (Hull0(x, y, z - 0.5f) != BSP_CONTENTS_SOLID && z > -200)
            z -= 1;
        return z;
    }

    static bsp_file_t               file;
    static std::vector<std::string> warnings;
};

bsp_file_t BspCompile::file;
std::vector<std::string> BspCompile::warnings;

//==== Cases ===================================================================================

TEST_F(BspCompile, TheSampleLevelBuildsCleanlyWithItsInlineModels) {
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    // The door, the lift and the trigger first, in source order; then the grate, the button,
    // the locked door, the secret and the exit.
    ASSERT_EQ(file.models.size(), 9u);
    std::string text(file.entities.begin(), file.entities.end() - 1);
    size_t door = text.find("\"classname\" \"func_door\"\n\"model\" \"*1\"");
    size_t plat = text.find("\"classname\" \"func_plat\"\n\"model\" \"*2\"");
    size_t trigger = text.find("\"classname\" \"trigger_multiple\"\n\"model\" \"*3\"");
    EXPECT_NE(door, std::string::npos);
    EXPECT_NE(plat, std::string::npos);
    EXPECT_NE(trigger, std::string::npos);
    EXPECT_LT(door, plat);
    EXPECT_EQ(text.find("\"classname\" \"worldspawn\""), 2u);
    // Each inline model has its own faces and hulls; the door fills the doorway.
    for (size_t m = 1; m < file.models.size(); m++) {
        EXPECT_GT(file.models[m].face_count, 0);
        EXPECT_GE(file.models[m].hulls[1], 0);
        EXPECT_EQ(file.models[m].visleafs, 0);
    }
    EXPECT_EQ(file.models[1].mins[0], 2);
    EXPECT_EQ(file.models[1].maxs[2], 112);
}

TEST_F(BspCompile, ThePlayerStartsOnTheFloorInOpenSpace) {
    EXPECT_EQ(Hull0(-256, 0, 24), BSP_CONTENTS_EMPTY);
    EXPECT_EQ(Hull1(-256, 0, 24), BSP_CONTENTS_EMPTY);
    EXPECT_EQ(Hull1(-256, 0, 23), BSP_CONTENTS_SOLID);   // one unit lower the box meets the floor
}

TEST_F(BspCompile, TheStairsClimbInStepsAPlayerCanTake) {
    // Up the middle of the stair corridor into the high hall: no rise above 18 units.
    float last = FloorBelow(264, 200, 64);
    EXPECT_EQ(last, 0);
    for (float y = 201; y < 520; y += 1) {
        float floor = FloorBelow(264, y, last + 40);
        EXPECT_LE(floor - last, 18) << "at y " << y;
        EXPECT_GE(floor, last) << "at y " << y;
        last = floor;
    }
    EXPECT_EQ(last, 128);
    EXPECT_EQ(Hull1(264, 600, 128 + 24), BSP_CONTENTS_EMPTY);
}

TEST_F(BspCompile, ThePoolHoldsWaterAndTheLightsTheirStyles) {
    EXPECT_EQ(Hull0(224, 0, -64), BSP_CONTENTS_WATER);
    EXPECT_EQ(Hull0(224, 0, -8), BSP_CONTENTS_EMPTY);
    EXPECT_EQ(Hull1(224, 0, -64), BSP_CONTENTS_EMPTY);   // the clip hulls swim through water
    bool styles[256] = {};
    for (const auto &face : file.faces)
        for (uint8_t s : face.styles)
            styles[s] = true;
    EXPECT_TRUE(styles[0]);
    EXPECT_TRUE(styles[1]);
    EXPECT_TRUE(styles[10]);
}
