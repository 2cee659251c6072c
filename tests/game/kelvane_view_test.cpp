// kelvane_view_test.cpp: the sample game as the built program shows it in a window (SDL's
// offscreen driver): with the chase camera on, the player sees his own body standing in front
// of him.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"

#define VIEW_WIDTH  320
#define VIEW_HEIGHT 240

// A screenshot of the window as rows of RGB from the top; empty when it is not there or not
// of the window's size.
static std::vector<uint8_t> KelvaneView_ReadShot(const std::string &path) {
    std::ifstream        file(path, std::ios::binary);
    std::vector<uint8_t> tga((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    if (tga.size() != 18u + VIEW_WIDTH * VIEW_HEIGHT * 3)
        return {};
    std::vector<uint8_t> rgb(VIEW_WIDTH * VIEW_HEIGHT * 3);
    for (int y = 0; y < VIEW_HEIGHT; y++)
        for (int x = 0; x < VIEW_WIDTH; x++) {
            const uint8_t *from = &tga[18 + ((size_t)(VIEW_HEIGHT - 1 - y) * VIEW_WIDTH + x) * 3];
            uint8_t       *to = &rgb[((size_t)y * VIEW_WIDTH + x) * 3];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    return rgb;
}

TEST(KelvaneView, TheChaseCameraShowsThePlayersBodyAheadOfTheView) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string dir = E2E_SampleGameScratch();
    // The same moment of the level twice, without entities and with them: what differs is
    // what entities draw. Frames of a fixed length, so both show the same on any machine.
    std::string script = "host_framerate 0.05\nmap kel1m4\n";
    for (int i = 0; i < 10; i++)
        script += "wait\n";
    script += "chase_active 1\nr_drawentities 0\nwait\nwait\nscreenshot\n"
              "r_drawentities 1\nwait\nwait\nscreenshot\ntoggleconsole\nquit\n";
    std::ofstream(dir + "/kelvane/chase.cfg") << script;
    run_result_t run = E2E_RunEngine(dir,
                                     {"-window", "-width", std::to_string(VIEW_WIDTH), "-height",
                                      std::to_string(VIEW_HEIGHT), "+exec", "chase.cfg"},
                                     "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;

    std::vector<uint8_t> bare = KelvaneView_ReadShot(dir + "/kelvane/vorth00.tga");
    std::vector<uint8_t> shown = KelvaneView_ReadShot(dir + "/kelvane/vorth01.tga");
    ASSERT_FALSE(bare.empty()) << run.out;
    ASSERT_FALSE(shown.empty()) << run.out;
    GLTest_WritePng(GLTest_PictureDir() + "/kelvane_chase.png", shown, VIEW_WIDTH, VIEW_HEIGHT);
    GLTest_WritePng(GLTest_PictureDir() + "/kelvane_chase_bare.png", bare, VIEW_WIDTH,
                    VIEW_HEIGHT);

    // The camera stands behind the player on his line of sight, so his body is drawn about
    // the middle column; below the door at the hall's end (which ends by line 130) and above
    // the status bar (from line 192), nothing else of the entrance is an entity between
    // columns 100 and 220: the items lie to either side.
    int  changed = 0, top = VIEW_HEIGHT, bottom = 0;
    long columns = 0;
    for (int y = 135; y < 190; y++)
        for (int x = 100; x < 220; x++) {
            size_t at = ((size_t)y * VIEW_WIDTH + x) * 3;
            if (bare[at] == shown[at] && bare[at + 1] == shown[at + 1] &&
                bare[at + 2] == shown[at + 2])
                continue;
            changed++;
            columns += x;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    ASSERT_GT(changed, 400) << "no body in front of the chase camera";
    EXPECT_NEAR((double)columns / changed, VIEW_WIDTH / 2, 12);
    EXPECT_GT(bottom - top, 40) << "the body is a standing figure, taller than that";
}
