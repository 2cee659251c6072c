// scr_e2e_test.cpp: the built program as a player starts it, in a window (SDL's offscreen
// driver): a "screenshot" from the command line leaves a TGA of the window's size in the game
// directory, showing the console of the sample game.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ScrE2E, ScreenshotFromTheCommandLineIsATgaOfTheWindow) {
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        int                      width, height;
        const char              *picture;
    } cases[] = {
        {"the default mode", {}, 640, 480, "scr_e2e_default.png"},
        // 3 x 601 is not a multiple of 4: the frame's rows must be read packed.
        {"a window of 601 x 451", {"-window", "-width", "601", "-height", "451"}, 601, 451,
         "scr_e2e_601x451.png"},
    };
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = E2E_SampleGameScratch();
        // "quit" ends a client only while the console has the keys; with the game having
        // them it asks first.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"+toggleconsole", "+screenshot", "+quit"});
        run_result_t run = E2E_RunEngine(dir, args, "");
        EXPECT_EQ(run.status, 0) << run.out << run.err;

        std::vector<uint8_t> tga = ReadBytes(dir + "/kelvane/vorth00.tga");
        ASSERT_EQ(tga.size(), 18u + (size_t)c.width * c.height * 3) << run.err;
        std::vector<uint8_t> header(18, 0);
        header[2] = 2;
        header[12] = (uint8_t)(c.width & 255);
        header[13] = (uint8_t)(c.width >> 8);
        header[14] = (uint8_t)(c.height & 255);
        header[15] = (uint8_t)(c.height >> 8);
        header[16] = 24;
        EXPECT_EQ(std::vector<uint8_t>(tga.begin(), tga.begin() + 18), header);

        // The file turned top row first and RGB, for looking at.
        std::vector<uint8_t> rgb((size_t)c.width * c.height * 3);
        std::set<uint32_t>   colours;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                const uint8_t *from = &tga[18 + ((size_t)(c.height - 1 - y) * c.width + x) * 3];
                uint8_t       *to = &rgb[((size_t)y * c.width + x) * 3];
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                colours.insert((uint32_t)to[0] << 16 | to[1] << 8 | to[2]);
            }
        GLTest_WritePng(GLTest_PictureDir() + "/" + c.picture, rgb, c.width, c.height);
        // The console's background and text, not an empty frame.
        EXPECT_GT(colours.size(), 8u);
    }
}
