// ext_overlay_test.cpp: the picture overlay table fed by show and hide messages, well formed
// and hostile, and the drawing pass dropping pictures that cannot be shown.
#include <string>
#include <vector>

#include "core/console.h"
#include "core/fs.h"
#include "core/msg.h"
#include "core/sys.h"
#include "tests/render/draw_fixture.h"
#include "tests/support/test_support.h"
#include "ui/ui.h"

namespace {

struct show_t {
    std::string label, picture;
    int         x, y;
};

void Start(void) {
    Test_StartEngine({"-basedir", Test_TempDir().c_str()});
    COM_InitSearchPath();
    Overlay_ClearAll();
}

// The message's payload in net_message, cut to keep bytes when keep is not negative.
void Feed(const std::vector<unsigned char> &bytes, int keep = -1) {
    SZ_Reset(&net_message);
    int count = keep < 0 ? (int)bytes.size() : keep;
    for (int i = 0; i < count; i++)
        SZ_WriteByte(&net_message, bytes[i]);
    NET_BeginReading();
}

std::vector<unsigned char> ShowBytes(const show_t &s) {
    std::vector<unsigned char> out(s.label.begin(), s.label.end());
    out.push_back(0);
    out.insert(out.end(), s.picture.begin(), s.picture.end());
    out.push_back(0);
    out.push_back((unsigned char)s.x);
    out.push_back((unsigned char)s.y);
    return out;
}

void Show(const show_t &s) {
    Feed(ShowBytes(s));
    Overlay_Show();
}

void Hide(const std::string &label) {
    std::vector<unsigned char> bytes(label.begin(), label.end());
    bytes.push_back(0);
    Feed(bytes);
    Overlay_Hide();
}

std::string Picture(const char *label) {
    const char *p = Overlay_PictureOf(label);
    return p ? p : "(none)";
}

}  // namespace

TEST(ExtOverlay, LabelsShowReplaceAndHide) {
    Start();
    Show({"title", "gfx/a.lmp", 10, 20});
    Show({"hint", "gfx/b.lmp", 0, 0});
    EXPECT_EQ(Overlay_ActiveCount(), 2);
    // A second picture under a label in use takes its slot.
    Show({"title", "gfx/c.lmp", 30, 40});
    EXPECT_EQ(Overlay_ActiveCount(), 2);
    EXPECT_EQ(Picture("title"), "gfx/c.lmp");
    // Labels compare exactly, case included.
    Hide("TITLE");
    EXPECT_EQ(Overlay_ActiveCount(), 2);
    Hide("title");
    Hide("title");
    Hide("never shown");
    EXPECT_EQ(Overlay_ActiveCount(), 1);
    EXPECT_EQ(Picture("title"), "(none)");
    // The freed slot is used again.
    Show({"again", "gfx/d.lmp", 1, 2});
    EXPECT_EQ(Overlay_ActiveCount(), 2);
    Overlay_ClearAll();
    EXPECT_EQ(Overlay_ActiveCount(), 0);
}

TEST(ExtOverlay, AFullTableIgnoresNewLabelsButReplacesKnownOnes) {
    Start();
    for (int i = 0; i < 256; i++)
        Show({"l" + std::to_string(i), "gfx/a.lmp", i, i});
    EXPECT_EQ(Overlay_ActiveCount(), 256);
    Show({"the 257th", "gfx/b.lmp", 0, 0});
    EXPECT_EQ(Overlay_ActiveCount(), 256);
    EXPECT_EQ(Picture("the 257th"), "(none)");
    Show({"l255", "gfx/b.lmp", 0, 0});
    EXPECT_EQ(Picture("l255"), "gfx/b.lmp");
}

TEST(ExtOverlay, HostileShowMessagesLeaveTheTableSound) {
    Start();
    std::string long_label(300, 'L'), long_picture(1500, 'p');
    show_t good = {"ok", "gfx/a.lmp", 5, 6};
    int    full = (int)ShowBytes(good).size();
    static const struct {
        const char *what;
        int         cut;            // bytes kept of the good message, -1 all
        bool        shown;
    } cuts[] = {
        {"whole", -1, true},
        {"empty", 0, false},
        {"inside the label", 1, false},
        {"inside the picture", 6, false},
        {"without y", -2, false},
        {"without x and y", -3, false},
    };
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.what);
        Overlay_ClearAll();
        Feed(ShowBytes(good), c.cut < -1 ? full + c.cut + 1 : c.cut);
        Overlay_Show();
        EXPECT_EQ(Overlay_ActiveCount(), c.shown ? 1 : 0);
    }

    // Overlong fields are cut to the slot's sizes, and the cut label still hides.
    Overlay_ClearAll();
    Show({long_label, long_picture, 1, 1});
    EXPECT_EQ(Overlay_ActiveCount(), 1);
    EXPECT_EQ(Picture(long_label.substr(0, 31).c_str()), long_picture.substr(0, 127));
    Hide(long_label);
    EXPECT_EQ(Overlay_ActiveCount(), 0);

    // Picture names the file system refuses never enter the table.
    for (const char *name : {"/etc/passwd", "../../secret.lmp", "gfx\\a.lmp", "c:a.lmp"}) {
        SCOPED_TRACE(name);
        Show({"bad", name, 0, 0});
        EXPECT_EQ(Overlay_ActiveCount(), 0);
    }
    Test_TakeConsole();

    // A hide cut short changes nothing.
    Show(good);
    Feed({'o', 'k'});
    Overlay_Hide();
    EXPECT_EQ(Overlay_ActiveCount(), 1);
}

TEST(ExtOverlay, PicturesThatCannotBeShownAreDropped) {
    Start();
    Show({"missing", "gfx/missing.lmp", 0, 0});
    Show({"too long for the cache", "gfx/" + std::string(70, 'n') + ".lmp", 0, 0});
    Test_TakeConsole();
    Overlay_DrawAll();
    EXPECT_EQ(Overlay_ActiveCount(), 0);
    std::string text = Test_TakeConsole();
    EXPECT_NE(text.find("Overlay_DrawAll: cannot show gfx/missing.lmp\n"), std::string::npos)
        << text;
    // Dropped once: the next frames say nothing more.
    Overlay_DrawAll();
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(ExtOverlay, ShownPicturesAreDrawnInSlotOrderWithTransparency) {
    draw_test_data_t data;
    bytes_t small = DrawTest_Pattern(16, 8, 3, true);
    bytes_t big = DrawTest_Pattern(64, 64, 6, true);
    data.files = {{"gfx/small.lmp", DrawTest_Lmp(16, 8, small)},
                  {"gfx/big.lmp", DrawTest_Lmp(64, 64, big)}};
    std::string why;
    if (!DrawTest_Start(96, 64, data, &why))
        GTEST_SKIP() << why;
    double clock = 100;
    sys_test_clock = &clock;
    Overlay_ClearAll();
    // The big picture overhangs the screen's right and bottom edges; the small one is shown
    // after it and lies on top where they meet.
    Show({"big", "gfx/big.lmp", 40, 20});
    Show({"small", "gfx/small.lmp", 30, 16});
    Show({"gone", "gfx/none.lmp", 0, 0});
    Test_TakeConsole();
    Overlay_DrawAll();
    std::string console = Test_TakeConsole();
    sys_test_clock = nullptr;

    draw_screen_t expected(96, 64, {0, 0, 0});
    expected.Picture(40, 20, 64, 64, big);
    expected.Picture(30, 16, 16, 8, small);
    EXPECT_EQ(DrawTest_Compare(expected, "ext_overlay_pictures"), 0);
    EXPECT_EQ(Overlay_ActiveCount(), 2);
    EXPECT_NE(console.find("cannot show gfx/none.lmp"), std::string::npos) << console;
    GLTest_CloseWindow();
}
