// snd_main_test.cpp: the registry's names and limits, the choice of a dynamic channel, stopping,
// static sounds and their merging, the sound commands, and the throttle of extra mixing; on
// the simulated output.
#include <string>
#include <vector>

#include "client/client.h"
#include "render/render.h"
#include "core/console.h"
#include "core/sys.h"
#include "tests/sound/snd_fixture.h"

namespace {

// Starts the engine afresh for each test, so registry, channels and console text carry nothing
// from one test to the next. Time stands still unless a test moves clock, which is what makes the
// throttle tests exact.
class SndMain : public ::testing::Test {
protected:
    double clock = 1.0;
    sfx_t *beep = nullptr;          // 16-bit, 1000 samples, no loop
    sfx_t *hum = nullptr;           // the same, looping from 0

    void SetUp() override {
        SndTest_Start();
        // Set after the start and cleared first thing in TearDown: it points into this test
        // object, so it must not outlive it.
        sys_test_clock = &clock;
        beep = SndTest_CachedSound("beep.wav", 2, std::vector<int>(1000, 100));
        hum = SndTest_CachedSound("hum.wav", 2, std::vector<int>(1000, 100), 0);
        // Entity 1 is the view entity, so sounds the tests start for other numbers, such as 7 or
        // 20, count as other entities' sounds in the choice of a channel.
        cl.view_entity = 1;
        Test_TakeConsole();
    }
    void TearDown() override {
        sys_test_clock = nullptr;
        cl.view_entity = 0;
        S_ResetState();
    }

    // Looks at the dynamic channels only and returns the first match, or -1. The sfx test comes
    // first because a channel without a sound is free, whatever entity number it still holds.
    int ChannelOf(int entnum, int entchannel) {
        for (int i = NUM_AMBIENTS; i < FIRST_STATIC; i++)
            if (snd.channels[i].sfx && snd.channels[i].entnum == entnum &&
                snd.channels[i].entchannel == entchannel)
                return i;
        return -1;
    }

    // Plays at full volume from the zero point, so that distance does not silence the sound and
    // only the choice of channel decides the outcome.
    void Play(int entnum, int entchannel, sfx_t *sfx) {
        static const float here[3] = {0, 0, 0};
        S_PlaySfx(entnum, entchannel, sfx, here, 1, 1);
    }
};

}  // namespace

//==== Registry ================================================================================

TEST_F(SndMain, RegistryKeepsOneEntryPerNameAndEndsTheProgramAtItsLimits) {
    EXPECT_EQ(S_FindName("beep.wav"), beep);
    EXPECT_EQ(Test_ExpectFatal([] { S_FindName(nullptr); }), "S_FindName: NULL\n");
    // 64 characters is one too many and 63 is the longest name that fits, so the two checks pin
    // the limit from both sides.
    std::string long_name(64, 'x');
    EXPECT_EQ(Test_ExpectFatal([&] { S_FindName(long_name.c_str()); }),
              "Sound name too long: " + long_name);
    EXPECT_NE(S_FindName(std::string(63, 'y').c_str()), nullptr);
    // The current count is part of each name, so every pass adds a new entry and raises sfx_count;
    // a repeated name would leave the count as it is and the loop would not end.
    while (sfx_count < MAX_SFX)
        S_FindName(("filler" + std::to_string(sfx_count)).c_str());
    EXPECT_EQ(Test_ExpectFatal([] { S_FindName("one.wav"); }),
              "S_FindName: out of sfx_t (max = 2048)");
    // A full registry still finds the names it has; only a new one is fatal.
    EXPECT_EQ(S_FindName("beep.wav"), beep);
}

TEST_F(SndMain, NosoundRegistersNothingAndPlaysNothing) {
    Cvar_Set("nosound", "1");
    EXPECT_EQ(S_RegisterSfx("beep.wav"), nullptr);
    Play(7, 1, beep);
    EXPECT_EQ(ChannelOf(7, 1), -1);
}

//==== Dynamic channels ========================================================================

TEST_F(SndMain, ChannelChoiceFollowsEntityChannelsAndSparesTheViewEntity) {
    // Entity channel 0 never overrides: both sounds play.
    Play(7, 0, beep);
    // Channel 4 is still playing the first copy, so the second goes to channel 5 although entity
    // and entity channel are the same.
    Play(7, 0, beep);
    EXPECT_EQ(snd.channels[4].entnum, 7);
    EXPECT_EQ(snd.channels[5].entnum, 7);
    // Any other entity channel restarts on its own channel.
    Play(7, 3, beep);
    EXPECT_EQ(ChannelOf(7, 3), 6);
    // Moves the position off zero, so that the 0 checked below can only come from the restart. The
    // new sound is hum, of which no other copy is playing, so no spreading skip is added either.
    snd.channels[6].pos = 10;
    Play(7, 3, hum);
    EXPECT_EQ(ChannelOf(7, 3), 6);
    EXPECT_EQ(snd.channels[6].sfx, hum);
    EXPECT_EQ(snd.channels[6].pos, 0);

    // With every dynamic channel busy for the view entity a monster's sound is dropped ...
    S_StopAll(0);
    // The entity channels run from 1 up and are all different, so no sound replaces an earlier one
    // and the table really fills.
    for (int i = 0; i < MAX_DYNAMIC; i++)
        Play(1, i + 1, beep);
    Play(9, 1, beep);
    EXPECT_EQ(ChannelOf(9, 1), -1);
    // ... but an interface sound takes the first channel the view entity used.
    Play(1, -1, hum);
    // Entity channel -1 matches whatever channel number the view entity used, and the search goes
    // upwards, so it stops at channel 4, which was playing on entity channel 1.
    EXPECT_EQ(snd.channels[4].sfx, hum);
    EXPECT_EQ(snd.channels[4].entchannel, -1);
}

TEST_F(SndMain, ChannelEndingSoonestIsTakenFirstOnTies) {
    for (int i = 0; i < MAX_DYNAMIC; i++)
        Play(20 + i, 1, beep);
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC; i++)
        snd.channels[i].end = 1000;         // copies started spread out; line them up
    // Both now end at 500 while the rest end at 1000. Channel 40 must win over 70: a later channel
    // replaces the candidate only if it ends strictly sooner.
    snd.channels[40].end -= 500;
    snd.channels[70].end -= 500;
    Play(500, 1, beep);
    EXPECT_EQ(ChannelOf(500, 1), 40);
}

TEST_F(SndMain, CopiesOfOneSoundStartSpreadOut) {
    Play(7, 1, beep);
    Play(8, 1, beep);
    sndchannel_t *second = &snd.channels[ChannelOf(8, 1)];
    // The skip into the second copy is random, so only its range is checked: less than a tenth of
    // a second of output.
    EXPECT_GE(second->pos, 0);
    EXPECT_LT(second->pos, sound_device->speed / 10);
    // The end must move forward by the samples skipped. With a skip of 300, for example, 700 of
    // the 1000 samples remain and end is painted_until + 700.
    EXPECT_EQ(second->pos + second->end - snd.painted_until, 1000);
}

TEST_F(SndMain, StoppingAnEntityChannelLeavesTheAmbientChannels) {
    snd.channels[0].sfx = hum;              // ambient: entity 0, entity channel 0
    Play(0, 0, beep);
    Play(0, 0, beep);
    S_StopEntityChannel(0, 0);
    EXPECT_EQ(snd.channels[0].sfx, hum);
    // Channel 0 matches entity 0 and entity channel 0 as well, so the search must begin after the
    // ambient channels to reach channel 4.
    EXPECT_EQ(snd.channels[4].sfx, nullptr);
    EXPECT_EQ(snd.channels[5].sfx, beep);   // only the first one
}

//==== Static sounds ===========================================================================

TEST_F(SndMain, StaticSoundsBeyondTheTableAreRefusedWithAThrottledMessage) {
    static const float far[3] = {100000, 0, 0};
    for (int i = FIRST_STATIC; i < MAX_CHANNELS; i++)
        S_AddStaticSfx(hum, far, 255, 64);
    // The last free channel is filled without a message; only the next request is refused.
    EXPECT_EQ(snd.total_channels, MAX_CHANNELS);
    EXPECT_EQ(Test_TakeConsole(), "");
    S_AddStaticSfx(hum, far, 255, 64);
    EXPECT_EQ(Test_TakeConsole(), "total_channels == MAX_CHANNELS (516)\n");
    // The refusal 1.9 seconds after the first message is silent and does not restart the wait: 0.2
    // seconds later, 2.1 after that message, the text appears again.
    clock += 1.9;
    S_AddStaticSfx(hum, far, 255, 64);
    EXPECT_EQ(Test_TakeConsole(), "");
    clock += 0.2;
    S_AddStaticSfx(hum, far, 255, 64);
    EXPECT_EQ(Test_TakeConsole(), "total_channels == MAX_CHANNELS (516)\n");
}

TEST_F(SndMain, StaticSoundWithoutALoopUsesUpItsChannelSilently) {
    static const float here[3] = {0, 0, 0};
    S_AddStaticSfx(beep, here, 255, 64);
    EXPECT_EQ(Test_TakeConsole(), "Sound beep.wav not looped\n");
    // The channel is counted before the loop check, so the refused sound still takes one place in
    // the table.
    EXPECT_EQ(snd.total_channels, FIRST_STATIC + 1);
    EXPECT_EQ(snd.channels[FIRST_STATIC].sfx, nullptr);
}

// Ten torches at one place mix as the first of them with ten times its volumes.
TEST_F(SndMain, IdenticalStaticSoundsMergeIntoOneChannel) {
    static const vec3_t origin = {0, 0, 0}, forward = {1, 0, 0}, right = {0, 1, 0},
                        up = {0, 0, 1};
    static const float torch[3] = {0, 200, 0};
    for (int i = 0; i < 10; i++)
        S_AddStaticSfx(hum, torch, 100, 64);
    // Makes the update print the number of channels that are heard, which is checked at the end of
    // the test.
    Cvar_Set("snd_show", "1");
    S_FrameUpdate(origin, forward, right, up);
    // dist = 200 / 1000, dot = 1: right = 100 * 0.8 * 2 = 160, left 0.
    EXPECT_EQ(snd.channels[FIRST_STATIC].rightvol, 1600);
    EXPECT_EQ(snd.channels[FIRST_STATIC].leftvol, 0);
    // The merged channels keep their sounds but have zero volume, so they add nothing to the mix.
    // The sum of 10 * 160 stays in the first one, above 255, without being clamped at this stage.
    for (int i = FIRST_STATIC + 1; i < FIRST_STATIC + 10; i++)
        ASSERT_EQ(snd.channels[i].rightvol, 0) << i;
    EXPECT_EQ(Test_TakeConsole(), "----(1)----\n");
}

//==== Commands ================================================================================

TEST_F(SndMain, PlayCommandsNameSoundsAndTakeFreshEntities) {
    // Both sounds are put in the cache under their full names, so no file is needed. "misc/talk"
    // has no dot and gets ".wav" added, while "odd.name" is used as it stands.
    SndTest_CachedSound("misc/talk.wav", 2, std::vector<int>(100, 5));
    SndTest_CachedSound("odd.name", 2, std::vector<int>(100, 5));
    Cmd_Execute("play misc/talk odd.name", CMD_FROM_BUFFER);
    EXPECT_STREQ(snd.channels[4].sfx->name, "misc/talk.wav");
    EXPECT_EQ(snd.channels[4].entnum, 345);
    EXPECT_STREQ(snd.channels[5].sfx->name, "odd.name");
    EXPECT_EQ(snd.channels[5].entnum, 346);
    // Attenuation 1 gives a scale of 1 / 1000 per unit of distance; play2 below uses attenuation
    // 0, so its sound does not fade with distance.
    EXPECT_EQ(snd.channels[5].distance_scale, 0.001f);

    Cmd_Execute("play2 misc/talk", CMD_FROM_BUFFER);
    // The entity is 345 again although play has used 345 and 346. The sound still lands on channel
    // 6 instead of replacing the one on channel 4.
    EXPECT_EQ(snd.channels[6].entnum, 345);
    EXPECT_EQ(snd.channels[6].distance_scale, 0);
    Cmd_Execute("playvol misc/talk 0.5 odd.name 2", CMD_FROM_BUFFER);
    EXPECT_EQ(snd.channels[7].entnum, 543);
    // 0.5 * 255 is 127.5, cut to 127; the volume of 2 for the second name is limited to 255.
    EXPECT_EQ(snd.channels[7].full_volume, 127);
    EXPECT_EQ(snd.channels[8].entnum, 544);
    EXPECT_EQ(snd.channels[8].full_volume, 255);

    // A name from stuffed text that the registry cannot hold is refused, not fatal.
    std::string long_name(70, 'n');
    Cmd_Execute(("play " + long_name).c_str(), CMD_FROM_BUFFER);
    // The length in the message includes the added ".wav": 70 + 4 = 74.
    EXPECT_EQ(Test_TakeConsole(), "S_PlayNames: sound name too long (74, max = 63)\n");
    Cmd_Execute("play nowhere", CMD_FROM_BUFFER);
    // Registering tries the file, and so does starting it.
    EXPECT_EQ(Test_TakeConsole(),
              "Couldn't load sound/nowhere.wav\nCouldn't load sound/nowhere.wav\n");

    Cmd_Execute("stopsound", CMD_FROM_BUFFER);
    EXPECT_EQ(snd.channels[4].sfx, nullptr);
}

TEST_F(SndMain, SoundListShowsTheResidentSounds) {
    // "L" marks a looping sound, and 1000 samples of 2 bytes are shown as 2.0k. The total is 4
    // although two sounds are listed, so it is not a count of the lines above it.
    Cmd_Execute("soundlist", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(),
              " (16b)    2.0k : beep.wav\n"
              "L(16b)    2.0k : hum.wav\n"
              "\nTotal resident sounds: 4 (0.0 megabyte)\n");
}

//==== Extra mixing ============================================================================

TEST_F(SndMain, LongLoopsMixAtMostOncePerHundredthOfASecond) {
    // The cases share one clock and one time of last mixing, so their order matters. The third is
    // 6 ms after the second but 11 ms after the first, which shows that a call that came too soon
    // does not restart the wait.
    static const struct {
        const char *what;
        double      advance;
        const char *noextra;
        bool        mixes;
    } cases[] = {
        {"the first call mixes", 0, "0", true},
        {"5 ms later: too soon", 0.005, "0", false},
        {"11 ms after the last mix", 0.006, "0", true},
        {"snd_noextraupdate keeps the long loops from mixing", 0.02, "1", false},
        {"cleared again", 0.02, "0", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clock += c.advance;
        Cvar_Set("snd_noextraupdate", c.noextra);
        // Zero serves as a mark: a paint time that has left it shows that the call mixed.
        snd.painted_until = 0;
        S_KeepMixingThrottled();
        EXPECT_EQ(snd.painted_until != 0, c.mixes);
    }
}

//==== The sample game =========================================================================

// Every sound the engine asks for by itself is in the sample game, and a console text whose
// first byte is 1 plays the talk sound.
TEST(SndSampleGame, EngineSoundsAreThereAndTheConsoleTalks) {
    SndTest_Start({"-simsound"}, KELVORTH_BUILD_DIR "/game");
    // The start's messages are kept here instead of thrown away, since a sound missing during
    // S_Init would be reported in them.
    std::string start = Test_TakeConsole();
    EXPECT_EQ(start.find("Couldn't load"), std::string::npos) << start;
    clstatic.state = CA_DISCONNECTED;       // a client's console, which shows and talks
    scr_disabled_for_loading = 1;
    Con_Printf("\001%s", "a player says hello\n");
    // Both globals are set back right after the print, because S_ResetState at the end is the only
    // other cleanup in this test.
    clstatic.state = CA_DEDICATED;
    scr_disabled_for_loading = 0;
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(snd.channels[NUM_AMBIENTS].sfx, nullptr);
    EXPECT_STREQ(snd.channels[NUM_AMBIENTS].sfx->name, "misc/talk.wav");
    EXPECT_EQ(snd.channels[NUM_AMBIENTS].leftvol, 255);
    // Drops the printed greeting, so that the comparison below sees the list alone.
    Test_TakeConsole();
    Cmd_Execute("soundlist", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(),
              "L( 8b)   21.5k : ambience/water1.wav\n"
              "L( 8b)   21.5k : ambience/wind2.wav\n"
              " ( 8b)    3.2k : misc/talk.wav\n"
              "\nTotal resident sounds: 3 (0.0 megabyte)\n");
    S_ResetState();
}
