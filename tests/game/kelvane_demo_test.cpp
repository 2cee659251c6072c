// kelvane_demo_test.cpp: the sample game's recorded demo, demo1.dem, as the built program
// plays it in a window (SDL's offscreen driver): it plays without an error and shows the
// first level, not the console; and the start-up script's demo loop on a dedicated server.
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"

TEST(KelvaneDemo, TheRecordedDemoPlaysTheFirstLevel) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string dir = E2E_SampleGameScratch();
    // A screenshot while the walk goes on, then quit from the console (the game would ask).
    // Frames of a fixed length, so the shot shows the same moment on any machine.
    std::string script = "host_framerate 0.05\nplaydemo demo1\n";
    for (int i = 0; i < 70; i++)
        script += "wait\n";
    script += "screenshot\ntoggleconsole\nquit\n";
    std::ofstream(dir + "/kelvane/check.cfg") << script;
    run_result_t run = E2E_RunEngine(
        dir, {"-window", "-width", "320", "-height", "240", "+exec", "check.cfg"}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;

    std::ifstream        file(dir + "/kelvane/vorth00.tga", std::ios::binary);
    std::vector<uint8_t> tga((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    ASSERT_EQ(tga.size(), 18u + 320 * 240 * 3) << run.out;
    std::vector<uint8_t> rgb(320 * 240 * 3);
    std::set<uint32_t>   colours;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            const uint8_t *from = &tga[18 + ((size_t)(239 - y) * 320 + x) * 3];
            uint8_t       *to = &rgb[((size_t)y * 320 + x) * 3];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            colours.insert((uint32_t)to[0] << 16 | to[1] << 8 | to[2]);
        }
    GLTest_WritePng(GLTest_PictureDir() + "/kelvane_demo.png", rgb, 320, 240);
    // Lit walls and floors in many shades, and the cistern's pool ahead: its water is the
    // palette's deep blue, bluer than anything else of the level.
    EXPECT_GT(colours.size(), 64u);
    int water = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        water += rgb[i + 2] > rgb[i] + 60 && rgb[i + 2] > rgb[i + 1] + 30;
    EXPECT_GT(water, 400) << "no pool in view";
}

// The demo loop of the start-up script is the client's: a dedicated server started without a
// level serves the first one instead, under the name the menus' new game uses.
TEST(KelvaneDemo, ADedicatedStartWithoutALevelServesTheFirstOne) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    run_result_t run = E2E_RunEngine(dir, {"-dedicated", "-nolan"}, "status\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("map:     start\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Couldn't spawn server"), std::string::npos) << run.out;
}
