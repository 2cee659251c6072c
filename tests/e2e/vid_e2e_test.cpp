// vid_e2e_test.cpp: the built program picks its video mode from the command line on a real
// window system (SDL's offscreen driver) as a player starts it, and reports what it set.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"

namespace {

std::string ReadText(const std::string &path) {
    std::ifstream     file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(VidE2E, ModeFromTheCommandLineIsSetAndReported) {
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        int                      status;
        const char              *expected;     // in the console log, or on stderr when fatal
    } cases[] = {
        {"no switch: the usual 640 x 480 fullscreen", {}, 0, "Video mode 640x480x"},
        {"a window of 800", {"-window", "-width", "800"}, 0, "Video mode 800x600 initialized."},
        {"the desktop's own mode", {"-current"}, 0, "Video mode Desktop resolution ("},
        {"a depth no display has", {"-bpp", "8"}, 1, "Specified video mode not available"},
    };
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string              dir = E2E_SampleGameScratch();
        std::vector<std::string> args = c.args;
        // "quit" ends a client while the console has the keys.
        args.insert(args.end(), {"-condebug", "+toggleconsole", "+quit"});
        run_result_t run = E2E_RunEngine(dir, args, "");
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string seen = c.status ? run.err : ReadText(dir + "/kelvane/vconsole.log");
        EXPECT_NE(seen.find(c.expected), std::string::npos) << seen;
    }
}
