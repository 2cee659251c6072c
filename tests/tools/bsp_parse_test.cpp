// bsp_parse_test.cpp: the map builder's source format: what a valid source reads as, and the
// line and reason of every refusal.

#include <gtest/gtest.h>

#include "tools/bsp_map.h"

//==== Cases ===================================================================================

TEST(BspParse, ReadsEntitiesKeysBoxesTexturesAndSettings) {
    // The sample mixes forms that could trip the reader: a comment after a statement, quoted and
    // bare values, a fractional coordinate, a sky name in capitals and an empty box without a
    // texture.
    const char *text =
        "# a comment line\n"
        "texture brick1 64 32 bricks 20 31   # trailing comment\n"
        "vis full\n"
        "outside rock\n"
        "entity worldspawn\n"
        "  message \"The Sunken Keep\"\n"
        "  box solid -8 -8.5 0 8 8 16 brick1\n"
        "  box water 0 0 0 4 4 4 *water\n"
        "  box sky 0 0 16 4 4 20 SKY4\n"
        "  box empty 1 1 1 2 2 2\n"
        "end\n"
        "entity info_player_start\n"
        "  origin 0 0 24\n"
        "  angle \"90\"\n"
        "end\n";
    bsp_source_t s;
    std::string error;
    // Stops here on a failure, because the checks below index into lists that a refused source may
    // leave short.
    ASSERT_TRUE(BSP_ParseMap(text, s, error)) << error;
    EXPECT_EQ(s.vis, BSP_VIS_FULL);
    EXPECT_EQ(s.outside_texture, "rock");
    ASSERT_EQ(s.textures.size(), 1u);
    EXPECT_EQ(s.textures[0].name, "brick1");
    EXPECT_EQ(s.textures[0].width, 64);
    EXPECT_EQ(s.textures[0].height, 32);
    EXPECT_EQ(s.textures[0].pattern, BSP_PATTERN_BRICKS);
    // The last number of the texture line, the second of its two colours.
    EXPECT_EQ(s.textures[0].colour_b, 31);
    ASSERT_EQ(s.entities.size(), 2u);
    const bsp_entity_t &world = s.entities[0];
    // The word after entity is stored as a key of its own, classname, ahead of the written ones.
    // One written key therefore makes two, and the message is at index 1.
    ASSERT_EQ(world.keys.size(), 2u);
    EXPECT_EQ(world.keys[0].key, "classname");
    EXPECT_EQ(world.keys[0].value, "worldspawn");
    EXPECT_EQ(world.keys[1].value, "The Sunken Keep");
    ASSERT_EQ(world.boxes.size(), 4u);
    // An empty box is kept in the list at its place in the source, like the other boxes.
    EXPECT_EQ(world.boxes[3].contents, BSP_CONTENTS_EMPTY);
    // An exact comparison works because -8.5 has an exact binary form.
    EXPECT_EQ(world.boxes[0].mins[1], -8.5);
    EXPECT_EQ(world.boxes[0].maxs[2], 16);
    EXPECT_EQ(world.boxes[0].line, 7);
    EXPECT_EQ(world.boxes[1].contents, BSP_CONTENTS_WATER);
    EXPECT_EQ(world.boxes[2].contents, BSP_CONTENTS_SKY);
    // Unquoted words of a value are joined by one blank; quotes keep a value whole.
    EXPECT_EQ(s.entities[1].keys[1].value, "0 0 24");
    EXPECT_EQ(s.entities[1].keys[2].value, "90");
}

// Runs a table of sources with one mistake each. Most expected messages name the line at fault,
// but an entity left open is reported at the line that opened it, since the end of the text has no
// statement to blame.
TEST(BspParse, RefusesBadSourcesWithTheLineAndTheReason) {
    static const std::string world = "entity worldspawn\n box solid 0 0 0 64 64 8 floor\n";
    // Each row has a label for the failure trace, the source text, and a part of the expected
    // message. Rows without a line number check the reason alone.
    static const struct { const char *what; std::string text; const char *message;
    } cases[] = {
        {"no entity", "vis off\n", "the first entity must be worldspawn"},
        {"first entity not worldspawn", "entity light\nend\n",
         "the first entity must be worldspawn"},
        {"worldspawn without boxes", "entity worldspawn\nend\n", "line 1: worldspawn has no boxes"},
        {"second worldspawn", world + "end\nentity worldspawn\nend\n",
         "line 4: a second worldspawn"},
        {"entity left open", world, "line 1: entity without end"},
        {"entity inside entity", world + "entity light\n", "line 3: entity inside an entity"},
        {"end without entity", "end\n", "line 1: end without entity"},
        {"unknown statement", "build it\n", "line 1: unknown statement 'build'"},
        {"bad vis", "vis some\n", "line 1: vis takes rooms, full or off"},
        {"vis without a mode", "vis\n", "line 1: vis takes rooms, full or off"},
        {"unclosed quote", "entity worldspawn\n message \"open\n", "line 2: unclosed quote"},
        {"box word count", "entity worldspawn\n box solid 0 0 0 1 1 floor\n", "line 2: box takes"},
        {"empty box with a texture", "entity worldspawn\n box empty 0 0 0 1 1 1 floor\n",
         "line 2: box empty takes X0 Y0 Z0 X1 Y1 Z1"},
        {"unknown contents", "entity worldspawn\n box rock 0 0 0 1 1 1 floor\n",
         "line 2: unknown contents 'rock'"},
        {"bad coordinate", "entity worldspawn\n box solid 0 0 x 1 1 1 floor\n",
         "line 2: bad coordinate 'x'"},
        {"empty box", "entity worldspawn\n box solid 0 0 0 1 0 1 floor\n",
         "line 2: box is empty on axis 1"},
        {"texture name too long", "entity worldspawn\n box solid 0 0 0 1 1 1 abcdefghijklmnop\n",
         "must have 1 to 15 characters"},
        {"liquid without *", "entity worldspawn\n box water 0 0 0 1 1 1 water\n",
         "liquid boxes need"},
        {"sky without sky", "entity worldspawn\n box sky 0 0 0 1 1 1 clouds\n", "sky boxes need"},
        {"solid with liquid texture", "entity worldspawn\n box solid 0 0 0 1 1 1 *water\n",
         "solid boxes need"},
        {"brush entity liquid", world + "end\nentity func_water\n box water 0 0 0 1 1 1 *w\nend\n",
         "line 5: brush entities take solid boxes only"},
        {"key set by the builder", world + " model *3\nend\n",
         "line 3: key 'model' is set by the builder"},
        {"texture not 16 aligned", "texture t 24 16 checker 1 2\n", "multiples of 16"},
        {"texture pattern", "texture t 16 16 dots 1 2\n", "unknown pattern 'dots'"},
        {"texture colour", "texture t 16 16 solid 256 2\n", "palette indices"},
        {"texture twice", "texture t 16 16 solid 1 2\ntexture t 16 16 solid 1 2\n",
         "line 2: texture 't' declared twice"},
    };
    // Source and error are new for each row, so nothing left by one refusal can satisfy the next.
    // Both checks are EXPECT, so one wrong row does not hide the others.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bsp_source_t s;
        std::string error;
        EXPECT_FALSE(BSP_ParseMap(c.text, s, error));
        // Looks for the text anywhere in the error, so the message may say more than the table
        // does, such as what the box statement takes.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
