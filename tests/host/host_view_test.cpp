// host_view_test.cpp: the model viewer on the sample level: finding the viewthing, putting a
// model into the client's list and stepping its frames within the model's range.
#include <string.h>

#include "client/client.h"
#include "core/mem.h"
#include "tests/server/sv_host_fixture.h"

namespace {

class HostView : public ::testing::Test {
protected:
    void SetUp() override {
        SvHost_Start();
        ASSERT_TRUE(SvHost_Spawn("kel1m4"));
        Test_TakeConsole();
    }

    // An entity of class "viewthing" whose model goes into place 7 of the client's list.
    edict_t *SpawnViewthing() {
        edict_t *edict = ED_Alloc();
        char    *name = (char *)Hunk_Alloc(16, "test");
        strcpy(name, "viewthing");
        edict->v.classname = PR_StringValue(name);
        edict->v.model_index = 7;
        return edict;
    }
};

}  // namespace

TEST_F(HostView, WithoutAViewthingNothingChanges) {
    for (const char *line : {"viewmodel progs/player.mdl\n", "viewframe 1\n", "viewnext\n",
                             "viewprev\n"}) {
        SCOPED_TRACE(line);
        SvHost_Run(line);
        EXPECT_EQ(Test_TakeConsole(), "No viewthing on map\n");
    }
}

TEST_F(HostView, LoadsTheModelAndStepsItsFramesWithinRange) {
    edict_t *viewthing = SpawnViewthing();
    viewthing->v.frame = 5;
    SvHost_Run("viewmodel progs/player.mdl\n");
    ASSERT_NE(cl.model_precache[7], nullptr);
    EXPECT_STREQ(cl.model_precache[7]->name, "progs/player.mdl");
    EXPECT_EQ(viewthing->v.frame, 0);

    // The sample game's player has 17 frames, "stand1" to "death5".
    static const struct {
        const char *line;
        float       frame;
        const char *printed;
    } steps[] = {
        {"viewframe 1\n", 1, ""},
        {"viewframe 99\n", 16, ""},
        {"viewframe -3\n", 0, ""},
        {"viewframe\n", 0, ""},
        {"viewnext\n", 1, "frame 1: stand2\n"},
        {"viewframe 16\n", 16, ""},
        {"viewnext\n", 16, "frame 16: death5\n"},
        {"viewprev\n", 15, "frame 15: death4\n"},
        {"viewframe 1\n", 1, ""},
        {"viewprev\n", 0, "frame 0: stand1\n"},
        {"viewprev\n", 0, "frame 0: stand1\n"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.line);
        SvHost_Run(s.line);
        EXPECT_EQ(viewthing->v.frame, s.frame);
        EXPECT_EQ(Test_TakeConsole(), s.printed);
    }
}

TEST_F(HostView, AModelThatDoesNotLoadIsReported) {
    edict_t *viewthing = SpawnViewthing();
    SvHost_Run("viewmodel progs/none.mdl\n");
    EXPECT_NE(Test_TakeConsole().find("Can't load progs/none.mdl\n"), std::string::npos);
    EXPECT_EQ(cl.model_precache[7], nullptr);

    // A model place outside the client's list is left alone.
    viewthing->v.model_index = 5000;
    SvHost_Run("viewmodel progs/player.mdl\n");
    SvHost_Run("viewnext\n");
    EXPECT_EQ(viewthing->v.frame, 0);
}
