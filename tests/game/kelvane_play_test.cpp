// kelvane_play_test.cpp: the sample game played through on a dedicated one-slot host, its
// player signed on over the loopback and steered by movement commands as a client sends
// them: the pick-ups, the door, the button and its grate, the key, a save and its load, the
// warden's attack and death, the locked door, the exit, the tally and the second level; a
// death and respawn; the secret; the player's body and its frames, the gun's shot, and the
// warden's fall.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs.h"
#include "host/host_local.h"
#include "server/world.h"
#include "tests/server/sv_host_fixture.h"
#include "ui/keys.h"

namespace {

#define PLAY_FRAME      0.05f       // seconds of every host frame
#define PLAY_RUN_SPEED  320         // the forward move of a running player
#define PLAY_NEAR       12          // a waypoint is reached within this many units

// Item bits of the game program.
#define PLAY_IT_BOLTER  4
#define PLAY_IT_KEY     131072

// Frames of the player's body and of the warden, in the order of their models.
enum {
    PLAY_STAND1, PLAY_STAND2, PLAY_RUN1, PLAY_RUN6 = PLAY_RUN1 + 5, PLAY_SHOT1, PLAY_SHOT2,
    PLAY_PAIN1, PLAY_PAIN2, PLAY_DEATH1, PLAY_DEATH5 = PLAY_DEATH1 + 4
};
#define PLAY_WARDEN_DEATH5 24

class KelvanePlay : public ::testing::Test {
protected:
    std::string base;
    vsocket_t  *local = nullptr;        // the client side of the player's loopback

    void SetUp() override {
        base = Test_TempDir();
        std::filesystem::create_directories(base + "/kelvane");
        std::filesystem::copy_file(KELVORTH_BUILD_DIR "/game/kelvane/pak0.pak",
                                   base + "/kelvane/pak0.pak");
        local = SvHost_PlayKel1m4(base);
        ASSERT_NE(local, nullptr);
        Test_TakeConsole();
    }

    void TearDown() override {
        clstatic = clstatic_t{};
        cl = clstate_t{};
        host_recovery_set = 0;
    }

    void RunAs(const std::string &line) { SvHost_RunAsPlayer(line); }
    void SignOn() { SvHost_SignOnPlayer(local); }
    void Drain() { SvHost_DrainLoopback(local); }

    // Host frames; a level change is answered with the signon a client would make.
    void Frames(int count) {
        for (int i = 0; i < count && !HasFatalFailure(); i++) {
            Host_RunFrame(PLAY_FRAME);
            Drain();
            if (sv.active && svstatic.clients[0].active && !svstatic.clients[0].spawned)
                SignOn();
        }
    }

    edict_t     *Player() { return svstatic.clients[0].edict; }
    movecmd_t   &Move() { return svstatic.clients[0].cmd; }

    // The nth entity in use of the class, or null.
    edict_t *Find(const char *classname, int nth = 0) {
        for (int n = 1; n < sv.num_edicts; n++) {
            if (edict_free[n] ||
                strcmp(pr_GetEString(ED_EdictAt(n), ENTFIELD_WORD(classname)), classname))
                continue;
            if (nth-- == 0)
                return ED_EdictAt(n);
        }
        return nullptr;
    }

    float Field(edict_t *e, const char *name) {
        const progs_def_t *def = ED_FindField(name);
        EXPECT_TRUE(def) << name;
        return def ? ED_FieldWords(e)[def->ofs].f : 0;
    }
    float Global(const char *name) {
        const progs_def_t *def = ED_FindGlobal(name);
        EXPECT_TRUE(def) << name;
        return def ? progs_globals[def->ofs].f : 0;
    }
    bool Has(int bit) { return (COM_FloatToInt(Player()->v.items) & bit) != 0; }
    int  BodyFrame() { return COM_FloatToInt(Player()->v.frame); }

    // The place of a model in the server's list, or -1.
    int ModelPlace(const char *name) {
        for (int i = 1; i < MAX_MODELS && sv.model_precache[i]; i++)
            if (!strcmp(sv.model_precache[i], name))
                return i;
        return -1;
    }

    // The body's frame after each of count host frames.
    std::vector<int> BodyFrames(int count) {
        std::vector<int> seen;
        for (int i = 0; i < count && !HasFatalFailure(); i++) {
            Frames(1);
            seen.push_back(BodyFrame());
        }
        return seen;
    }

    float Distance2D(const float *a, float x, float y) {
        return hypotf(x - a[0], y - a[1]);
    }

    // Turns the player's view to a point (pitch too, so that shots go there).
    void Face(float x, float y, float z) {
        const float *eye = Player()->v.origin;
        float dx = x - eye[0], dy = y - eye[1], dz = z - (eye[2] + Player()->v.view_offset[2]);
        Player()->v.view_angles[0] = -atan2f(dz, hypotf(dx, dy)) * 180 / (float)M_PI;
        Player()->v.view_angles[1] = atan2f(dy, dx) * 180 / (float)M_PI;
        Player()->v.view_angles[2] = 0;
    }

    // Runs toward (x, y), slowing down near it; false when it is not reached in time.
    bool WalkTo(float x, float y, int limit = 200) {
        for (int i = 0; i < limit && !HasFatalFailure(); i++) {
            float distance = Distance2D(Player()->v.origin, x, y);
            if (distance < PLAY_NEAR) {
                Move().forward_move = 0;
                return true;
            }
            Face(x, y, Player()->v.origin[2] + Player()->v.view_offset[2]);
            Move().forward_move = distance < 64 ? 100 : PLAY_RUN_SPEED;
            Frames(1);
        }
        Move().forward_move = 0;
        ADD_FAILURE() << "not at (" << x << ", " << y << ") after " << limit << " frames: at ("
                      << Player()->v.origin[0] << ", " << Player()->v.origin[1] << ", "
                      << Player()->v.origin[2] << ")";
        return false;
    }

    // Runs toward yaw for the given frames, whatever stands in the way.
    void Push(float yaw, int frames) {
        Player()->v.view_angles[0] = 0;
        Player()->v.view_angles[1] = yaw;
        Move().forward_move = PLAY_RUN_SPEED;
        Frames(frames);
        Move().forward_move = 0;
    }

    // Puts the player at a place, as a teleporter would, touching what is there.
    void Teleport(float x, float y, float z) {
        Player()->v.origin[0] = x;
        Player()->v.origin[1] = y;
        Player()->v.origin[2] = z;
        Player()->v.velocity[0] = Player()->v.velocity[1] = Player()->v.velocity[2] = 0;
        SV_LinkEntity(Player(), 1);
    }

    // Frames until done() holds; false after limit frames.
    template <typename F>
    bool Until(F done, int limit) {
        for (int i = 0; i < limit && !HasFatalFailure(); i++) {
            if (done())
                return true;
            Frames(1);
        }
        return done();
    }
};

}  // namespace

TEST_F(KelvanePlay, TheFirstLevelPlaysFromTheEntranceToTheSecondLevel) {
    EXPECT_EQ(Global("total_monsters"), 1.0f);
    EXPECT_EQ(Global("total_secrets"), 1.0f);
    EXPECT_EQ(Player()->v.health, 100.0f);
    edict_t *warden = Find("monster_warden");
    ASSERT_TRUE(warden);

    // The entry hall: the bolter and a case of bolts.
    ASSERT_TRUE(WalkTo(-200, -120));
    EXPECT_TRUE(Has(PLAY_IT_BOLTER));
    EXPECT_EQ(Player()->v.ammo_nails, 20.0f);
    EXPECT_EQ(Find("weapon_bolter"), nullptr);
    ASSERT_TRUE(WalkTo(-200, 120));
    EXPECT_EQ(Player()->v.ammo_nails, 40.0f);
    EXPECT_EQ(Player()->v.weapon, (float)PLAY_IT_BOLTER);

    // The door opens for the player who runs into it.
    ASSERT_TRUE(WalkTo(-40, 0));
    ASSERT_TRUE(WalkTo(60, 0));
    EXPECT_GT(Find("func_door")->v.origin[2], 50.0f);

    // The button in the cistern raises the grate of the niche; the key lies behind it.
    edict_t *grate = Find("func_door", 1);
    ASSERT_TRUE(grate);
    ASSERT_TRUE(WalkTo(60, -150));
    ASSERT_TRUE(WalkTo(360, -150));
    ASSERT_TRUE(WalkTo(370, -104));
    Push(0, 10);
    EXPECT_TRUE(Until([&] { return Field(grate, "move_state") == 2; }, 60));     // at its end
    const float grate_height = grate->v.origin[2];
    EXPECT_GT(grate_height, 80.0f);
    ASSERT_TRUE(WalkTo(370, 0));
    Push(0, 15);
    EXPECT_TRUE(Has(PLAY_IT_KEY));

    // Saved and loaded back here, the game goes on with what was taken and opened.
    SvHost_Run("save play");
    SvHost_Run("load play");
    EXPECT_NE(Test_TakeConsole().find("Loading game from "), std::string::npos);
    Frames(1);
    ASSERT_TRUE(svstatic.clients[0].spawned);
    grate = Find("func_door", 1);
    warden = Find("monster_warden");
    ASSERT_TRUE(grate && warden);
    EXPECT_TRUE(Has(PLAY_IT_KEY));
    EXPECT_TRUE(Has(PLAY_IT_BOLTER));
    EXPECT_EQ(Player()->v.ammo_nails, 40.0f);
    EXPECT_EQ(grate->v.origin[2], grate_height);
    EXPECT_EQ(Field(grate, "move_state"), 2.0f);
    EXPECT_EQ(Find("item_key"), nullptr);

    // Round the pool and up the stairs to the high hall, where the warden sees the player and
    // attacks.
    ASSERT_TRUE(WalkTo(370, 150));
    ASSERT_TRUE(WalkTo(264, 150));
    ASSERT_TRUE(WalkTo(264, 470));
    EXPECT_TRUE(Until([&] { return Player()->v.health < 100; }, 100))
        << "the warden never hurt the player";
    EXPECT_EQ(warden->v.enemy, ED_ValueOf(Player()));
    EXPECT_GT(Distance2D(warden->v.origin, 336, 600), 16.0f) << "the warden never walked";

    // Shot down with the bolter.
    Player()->v.button_attack = 1;
    EXPECT_TRUE(Until(
        [&] {
            Face(warden->v.origin[0], warden->v.origin[1], warden->v.origin[2]);
            return Field(warden, "dead") != 0;
        },
        200));
    Player()->v.button_attack = 0;
    EXPECT_LE(warden->v.health, 0.0f);
    EXPECT_EQ(warden->v.solid, 0.0f);
    EXPECT_EQ(Global("killed_monsters"), 1.0f);
    EXPECT_LT(Player()->v.ammo_nails, 40.0f);
    EXPECT_GT(Player()->v.health, 0.0f);

    // The key opens the locked door, which stays open; the exit beyond it shows the tally.
    edict_t *locked = Find("func_door", 2);
    ASSERT_TRUE(locked);
    ASSERT_TRUE(WalkTo(336, 680));
    Push(90, 5);
    EXPECT_TRUE(Until([&] { return locked->v.origin[2] >= 120; }, 40)) << locked->v.origin[2];
    ASSERT_TRUE(WalkTo(336, 790));
    EXPECT_EQ(Global("intermission_running"), 0.0f);
    Player()->v.view_angles[1] = 90;
    Move().forward_move = PLAY_RUN_SPEED;
    EXPECT_TRUE(Until([&] { return Global("intermission_running") == 1; }, 20));
    Move().forward_move = 0;
    EXPECT_EQ(Player()->v.movetype, 0.0f);
    EXPECT_EQ(Player()->v.origin[1], 480.0f);       // watching from the intermission spot
    const float health = std::max(Player()->v.health, 50.0f);     // what a level change keeps

    // A press once the tally has shown a while ends it: the second level, with what was
    // carried, but not the key of the first.
    Frames(45);
    EXPECT_STREQ(sv.name, "kel1m4");
    Player()->v.button_attack = 1;
    EXPECT_TRUE(Until([&] { return strcmp(sv.name, "kel1m5") == 0; }, 10));
    Player()->v.button_attack = 0;
    Frames(2);
    ASSERT_TRUE(svstatic.clients[0].spawned);
    EXPECT_EQ(Global("intermission_running"), 0.0f);
    EXPECT_EQ(Player()->v.origin[0], -64.0f);
    EXPECT_EQ(Player()->v.health, health);
    EXPECT_TRUE(Has(PLAY_IT_BOLTER));
    EXPECT_FALSE(Has(PLAY_IT_KEY));
}

TEST_F(KelvanePlay, APlayerKilledByTheWardenComesBackAtTheEntranceOnAPress) {
    Teleport(300, 500, 153);
    Player()->v.health = 5;
    EXPECT_TRUE(Until([&] { return Field(Player(), "dead") != 0; }, 100)) << "never killed";
    EXPECT_LE(Player()->v.health, 0.0f);
    EXPECT_EQ(Player()->v.solid, 0.0f);
    EXPECT_EQ(Player()->v.take_damage, 0.0f);

    // The warden goes back to standing; the body stays until a press after the delay.
    Frames(5);
    edict_t *warden = Find("monster_warden");
    ASSERT_TRUE(warden);
    EXPECT_EQ(warden->v.enemy, 0);
    Player()->v.button_jump = 1;
    Frames(2);
    EXPECT_NE(Field(Player(), "dead"), 0.0f);       // too soon
    Player()->v.button_jump = 0;
    Frames(20);
    Player()->v.button_jump = 1;
    Frames(1);
    Player()->v.button_jump = 0;
    EXPECT_EQ(Field(Player(), "dead"), 0.0f);
    EXPECT_EQ(Player()->v.health, 100.0f);
    EXPECT_EQ(Player()->v.origin[0], -256.0f);
    EXPECT_EQ(Player()->v.items, 0.0f);             // started afresh
    EXPECT_EQ(Player()->v.ammo_nails, 0.0f);
}

TEST_F(KelvanePlay, TheSecretAtTheBottomOfThePoolIsFoundOnce) {
    EXPECT_EQ(Global("found_secrets"), 0.0f);
    Player()->v.health = 50;
    Teleport(224, 0, -87);
    Frames(2);
    EXPECT_EQ(Global("found_secrets"), 1.0f);
    EXPECT_EQ(Player()->v.health, 75.0f);           // the reward lies there
    Teleport(150, 0, -60);
    Frames(2);
    Teleport(224, 0, -87);
    Frames(2);
    EXPECT_EQ(Global("found_secrets"), 1.0f);
}

TEST_F(KelvanePlay, TheSecondLevelsExitLeadsBackToTheFirstOnceTheTallyEndsByItself) {
    SvHost_Run("changelevel kel1m5");
    Frames(2);
    ASSERT_STREQ(sv.name, "kel1m5");
    ASSERT_TRUE(svstatic.clients[0].spawned);
    Teleport(-64, 790, 25);
    Frames(2);
    EXPECT_EQ(Global("intermission_running"), 1.0f);
    // No press: 2 s of the tally and 10 more, then the first level again.
    Frames(235);
    EXPECT_STREQ(sv.name, "kel1m5");
    EXPECT_TRUE(Until([&] { return strcmp(sv.name, "kel1m4") == 0; }, 15));
}

// The frames of a run with each repeat dropped: the order in which they were shown.
static std::vector<int> KelvanePlay_Steps(const std::vector<int> &frames) {
    std::vector<int> steps;
    for (int f : frames)
        if (steps.empty() || steps.back() != f)
            steps.push_back(f);
    return steps;
}

TEST_F(KelvanePlay, OthersSeeThePlayerModelInThePlayersOwnBox) {
    int place = ModelPlace("progs/player.mdl");
    ASSERT_GT(place, 1);
    EXPECT_EQ(Player()->v.model_index, (float)place);
    EXPECT_STREQ(pr_GetEString(Player(), ENTFIELD_WORD(model)), "progs/player.mdl");
    // The box of the program's PLAYER_MINS and PLAYER_MAXS, not the model's bounds.
    static const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Player()->v.mins[k], mins[k]) << k;
        EXPECT_EQ(Player()->v.maxs[k], maxs[k]) << k;
        EXPECT_EQ(Player()->v.size[k], maxs[k] - mins[k]) << k;
    }
}

TEST_F(KelvanePlay, TheBodyStandsWhileStillAndRunsWhileMoving) {
    // Still at the entrance: the two standing frames by turns.
    std::vector<int> still = KelvanePlay_Steps(BodyFrames(12));
    ASSERT_GE(still.size(), 4u);
    for (size_t i = 0; i < still.size(); i++)
        EXPECT_EQ(still[i], (int)(still[0] + i) % 2) << i;

    // Running along the entry hall: once under way, the six running frames in their order,
    // round and round.
    ASSERT_TRUE(WalkTo(-200, -120));
    Player()->v.view_angles[1] = 90;
    Move().forward_move = PLAY_RUN_SPEED;
    Frames(4);
    std::vector<int> run = KelvanePlay_Steps(BodyFrames(14));
    ASSERT_GE(run.size(), 7u);
    for (size_t i = 0; i < run.size(); i++) {
        EXPECT_GE(run[i], PLAY_RUN1) << i;
        EXPECT_LE(run[i], PLAY_RUN6) << i;
        if (i > 0)
            EXPECT_EQ(run[i], run[i - 1] == PLAY_RUN6 ? PLAY_RUN1 : run[i - 1] + 1) << i;
    }

    // Stopped, it stands again.
    Move().forward_move = 0;
    EXPECT_TRUE(Until([&] { return BodyFrame() <= PLAY_STAND2; }, 20)) << BodyFrame();
    for (int f : BodyFrames(10))
        EXPECT_LE(f, PLAY_STAND2);
}

TEST_F(KelvanePlay, AShotPlaysTheBodysAndTheGunsShotFrames) {
    ASSERT_TRUE(WalkTo(-200, -120));            // the bolter and its first bolts
    ASSERT_TRUE(Has(PLAY_IT_BOLTER));
    const float bolts = Player()->v.ammo_nails;
    EXPECT_STREQ(pr_GetEString(Player(), ENTFIELD_WORD(weapon_model)), "progs/v_bolter.mdl");
    Frames(6);
    EXPECT_EQ(Player()->v.weapon_frame, 0.0f);
    EXPECT_LE(BodyFrame(), PLAY_STAND2);

    Player()->v.view_angles[1] = 180;
    Player()->v.button_attack = 1;
    Frames(1);
    Player()->v.button_attack = 0;
    EXPECT_EQ(Player()->v.ammo_nails, bolts - 1);
    std::vector<int> body = {BodyFrame()}, gun = {COM_FloatToInt(Player()->v.weapon_frame)};
    for (int i = 0; i < 14; i++) {
        Frames(1);
        body.push_back(BodyFrame());
        gun.push_back(COM_FloatToInt(Player()->v.weapon_frame));
    }
    // The body's shot, then standing; the gun's four fire frames, then idle.
    std::vector<int> body_steps = KelvanePlay_Steps(body);
    ASSERT_GE(body_steps.size(), 3u);
    EXPECT_EQ(body_steps[0], PLAY_SHOT1);
    EXPECT_EQ(body_steps[1], PLAY_SHOT2);
    for (size_t i = 2; i < body_steps.size(); i++)
        EXPECT_LE(body_steps[i], PLAY_STAND2) << i;
    EXPECT_EQ(KelvanePlay_Steps(gun), (std::vector<int>{1, 2, 3, 4, 0}));
}

TEST_F(KelvanePlay, TheBodyFlinchesWhenHurtAndFallsOverWhenKilled) {
    const float player_model = Player()->v.model_index;
    Teleport(300, 500, 153);                    // in the warden's sight
    Player()->v.health = 25;
    ASSERT_TRUE(Until([&] { return Player()->v.health < 25; }, 100)) << "never hurt";
    ASSERT_GT(Player()->v.health, 0.0f);
    EXPECT_EQ(BodyFrame(), PLAY_PAIN1);
    EXPECT_TRUE(Until([&] { return BodyFrame() == PLAY_PAIN2; }, 3)) << BodyFrame();

    ASSERT_TRUE(Until([&] { return Field(Player(), "dead") != 0; }, 100)) << "never killed";
    std::vector<int> fall = {BodyFrame()};
    for (int f : BodyFrames(30))
        fall.push_back(f);
    EXPECT_EQ(KelvanePlay_Steps(fall), (std::vector<int>{PLAY_DEATH1, PLAY_DEATH1 + 1,
                                                         PLAY_DEATH1 + 2, PLAY_DEATH1 + 3,
                                                         PLAY_DEATH5}));
    EXPECT_EQ(Player()->v.model_index, player_model) << "the body keeps its model";

    // Back at the entrance on a press, standing.
    Player()->v.button_jump = 1;
    Frames(1);
    Player()->v.button_jump = 0;
    ASSERT_EQ(Field(Player(), "dead"), 0.0f);
    EXPECT_EQ(Player()->v.model_index, player_model);
    for (int f : BodyFrames(6))
        EXPECT_LE(f, PLAY_STAND2);
}

TEST_F(KelvanePlay, TheWardensBodyLiesOnTheLastDeathFrameWithItsAnglesKept) {
    edict_t *warden = Find("monster_warden");
    ASSERT_TRUE(warden);
    ASSERT_TRUE(WalkTo(-200, -120));            // the bolter
    Teleport(300, 500, 153);
    warden->v.health = 1;
    Player()->v.button_attack = 1;
    ASSERT_TRUE(Until(
        [&] {
            Face(warden->v.origin[0], warden->v.origin[1], warden->v.origin[2]);
            return Field(warden, "dead") != 0;
        },
        100));
    Player()->v.button_attack = 0;
    float angles[3];
    for (int k = 0; k < 3; k++)
        angles[k] = warden->v.angles[k];
    EXPECT_EQ(angles[2], 0.0f) << "its frames roll it over, not its angles";
    Frames(30);
    EXPECT_EQ(COM_FloatToInt(warden->v.frame), PLAY_WARDEN_DEATH5);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(warden->v.angles[k], angles[k]) << k;
}
