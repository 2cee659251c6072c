// snd_music_test.cpp: module music with the real player and SDL's audio on its dummy driver:
// modules made by the data tools' module writer are started, measured through the device's
// own fill routine, changed in volume and stopped; hostile module data is refused.
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "platform/sys_music.h"
#include "sound/snd_local.h"
#include "tests/support/test_support.h"
#include "tools/mod_write.h"

namespace {

#define MUSIC_RATE 44100

// The engine up on a fresh game directory with module music started on SDL's given driver.
std::string StartMusic(const char *driver = "dummy", std::vector<std::string> switches = {},
                       int memory = 16 * 1024 * 1024) {
    ModMusic_ResetState();
    setenv("SDL_AUDIODRIVER", driver, 1);
    std::string dir = Test_TempDir();
    std::vector<std::string> args = {"-basedir", dir};
    args.insert(args.end(), switches.begin(), switches.end());
    Test_StartEngine(args, memory);
    host_startup_parms.memsize = memory;
    COM_InitSearchPath();
    ModMusic_Init();
    return dir;
}

void WriteGameFile(const std::string &dir, const std::string &name, const bytes_t &data) {
    Test_WriteFile(dir + "/kelvane/" + name, std::vector<unsigned char>(data.begin(), data.end()));
}

void RunLine(const std::string &line) {
    Cmd_Execute(line.c_str(), CMD_FROM_BUFFER);
}

// frames of stereo music as the device's callback fills them.
std::vector<int16_t> Render(int frames) {
    std::vector<int16_t> out(frames * 2, 0x5555);
    Sys_MusicRender(out.data(), frames * 4);
    return out;
}

double Rms(const std::vector<int16_t> &samples) {
    double sum = 0;
    for (int16_t s : samples)
        sum += (double)s * s;
    return sqrt(sum / samples.size());
}

// Rising crossings of the left+right sum through a band around zero, per second.
double Frequency(const std::vector<int16_t> &samples) {
    int    crossings = 0;
    bool   high = false;
    double threshold = Rms(samples) / 4;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        double v = (double)samples[i] + samples[i + 1];
        if (!high && v > threshold) {
            high = true;
            crossings++;
        } else if (high && v < -threshold) {
            high = false;
        }
    }
    return crossings * (double)MUSIC_RATE / (samples.size() / 2);
}

} // namespace

TEST(ModMusicPlay, PlaysAtTheNotesPitchAndFollowsTheVolume) {
    std::string dir = StartMusic();
    std::string started = Test_TakeConsole();
    EXPECT_NE(started.find("LibXMP init successful\n"), std::string::npos);
    ASSERT_TRUE(Cmd_IsCommand("playmod"));
    ASSERT_TRUE(Cmd_IsCommand("stopmod"));
    mod_options_t options;
    WriteGameFile(dir, "music/tone.mod", Mod_Write(options));

    for (int16_t s : Render(2048))
        ASSERT_EQ(s, 0);                   // nothing plays: silence
    int mark = Hunk_GetLowMark();
    RunLine("playmod music/tone.mod");
    EXPECT_EQ(Test_TakeConsole(), "Playing mod: music/tone.mod\n");
    EXPECT_EQ(Hunk_GetLowMark(), mark);
    ASSERT_TRUE(ModMusic_IsPlaying());

    Render(4096);                          // past the note's start
    std::vector<int16_t> second = Render(MUSIC_RATE);
    double expected = Mod_PeriodRate(options.period) / options.cycle;
    EXPECT_NEAR(Frequency(second), expected, expected * 0.03);
    double loud = Rms(second);
    EXPECT_GT(loud, 500);

    Cvar_Set("modvolume", "0.125");
    ModMusic_ApplyVolume();
    Render(4096);
    double quiet = Rms(Render(MUSIC_RATE / 4));
    EXPECT_NEAR(loud / quiet, 4.0, 0.6);

    // The same name keeps the music; stopping silences it.
    RunLine("playmod music/tone.mod");
    EXPECT_EQ(Test_TakeConsole(), "");
    RunLine("stopmod");
    EXPECT_FALSE(ModMusic_IsPlaying());
    for (int16_t s : Render(2048))
        ASSERT_EQ(s, 0);
    RunLine("stopmod");                        // nothing playing: nothing happens
    EXPECT_EQ(Test_TakeConsole(), "");

    ModMusic_Shutdown();
    EXPECT_EQ(Test_TakeConsole(), "LibXMP shutdown \nSDL shutdown \n");
    ModMusic_Shutdown();
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(ModMusicPlay, AnotherModuleReplacesTheFirst) {
    std::string dir = StartMusic();
    mod_options_t low, high;
    high.period = 214;                     // an octave up
    WriteGameFile(dir, "low.mod", Mod_Write(low));
    WriteGameFile(dir, "high.mod", Mod_Write(high));
    RunLine("playmod low.mod");
    RunLine("playmod high.mod");
    EXPECT_NE(Test_TakeConsole().find("Playing mod: high.mod\n"), std::string::npos);
    Render(4096);
    double expected = Mod_PeriodRate(214) / high.cycle;
    EXPECT_NEAR(Frequency(Render(MUSIC_RATE)), expected, expected * 0.03);
}

TEST(ModMusicPlay, UsageMissingFilesAndNoSound) {
    std::string dir = StartMusic();
    Test_TakeConsole();
    RunLine("playmod ab");
    EXPECT_EQ(Test_TakeConsole(), "");     // the usage line goes to the console text only
    int mark = Hunk_GetLowMark();
    RunLine("playmod music/none.mod");
    EXPECT_EQ(Test_TakeConsole(), "Couldn't find: music/none.mod\n");
    EXPECT_EQ(Hunk_GetLowMark(), mark);
    EXPECT_FALSE(ModMusic_IsPlaying());

    StartMusic("dummy", {"-nosound"});
    EXPECT_FALSE(Cmd_IsCommand("playmod"));
    EXPECT_FALSE(Cmd_IsCommand("stopmod"));
    EXPECT_FALSE(Sys_MusicHasContext());
}

// No usable audio driver: the message, and the commands still work without output.
TEST(ModMusicPlay, WithoutOutputTheCommandsStillWork) {
    std::string dir = StartMusic("no-such-driver");
    std::string started = Test_TakeConsole();
    EXPECT_NE(started.find("LibXMP init successful\n"), std::string::npos);
    EXPECT_GT(started.size(), std::string("LibXMP init successful\n").size());
    WriteGameFile(dir, "tone.mod", Mod_Write(mod_options_t{}));
    RunLine("playmod tone.mod");
    EXPECT_TRUE(ModMusic_IsPlaying());
    RunLine("stopmod");
    EXPECT_FALSE(ModMusic_IsPlaying());
}

// The output's release during the game ends the player; the next module brings it back.
TEST(ModMusicPlay, OutputRestartDoesNotEndMusicForTheRun) {
    std::string dir = StartMusic();
    WriteGameFile(dir, "tone.mod", Mod_Write(mod_options_t{}));
    RunLine("playmod tone.mod");
    ModMusic_Shutdown();
    EXPECT_FALSE(ModMusic_IsPlaying());
    Cvar_Set("modvolume", "1");
    ModMusic_ApplyVolume();                // nothing to change
    RunLine("stopmod");
    RunLine("playmod tone.mod");
    EXPECT_TRUE(ModMusic_IsPlaying());
    Render(4096);
    EXPECT_GT(Rms(Render(8192)), 500);
}

TEST(ModMusicHostile, BadModulesAreRefusedCleanly) {
    std::string dir = StartMusic();
    bytes_t good = Mod_Write(mod_options_t{});
    const size_t header = 20 + 31 * 30 + 2 + 128 + 4;

    struct case_t {
        const char *name;
        bytes_t     data;
    };
    std::vector<case_t> cases;
    cases.push_back({"empty.mod", {}});
    cases.push_back({"text.mod", bytes_t{'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c'}});
    cases.push_back({"header.mod", bytes_t(good.begin(), good.begin() + header)});
    bytes_t zeros(4096, 0);
    cases.push_back({"zeros.mod", zeros});
    bytes_t noise(8192);
    uint32_t seed = 12345;
    for (uint8_t &b : noise) {
        seed = seed * 1103515245 + 12345;
        b = (uint8_t)(seed >> 16);
    }
    cases.push_back({"noise.mod", noise});
    bytes_t orders = good;                 // orders naming pattern 127 of one pattern stored
    for (size_t i = 0; i < 128; i++)
        orders[20 + 31 * 30 + 2 + i] = 127;
    orders[20 + 31 * 30] = 128;
    orders.resize(header + 512);
    cases.push_back({"orders.mod", orders});

    int mark = Hunk_GetLowMark();
    for (const case_t &c : cases) {
        WriteGameFile(dir, c.name, c.data);
        Test_TakeConsole();
        RunLine(std::string("playmod ") + c.name);
        std::string said = Test_TakeConsole();
        EXPECT_EQ(Hunk_GetLowMark(), mark) << c.name;
        EXPECT_FALSE(ModMusic_IsPlaying()) << c.name;
        EXPECT_EQ(said.rfind(std::string("Could not load module ") + c.name + "\nError code is -",
                             0),
                  0u)
            << c.name << ": " << said;
        for (int16_t s : Render(1024))
            ASSERT_EQ(s, 0) << c.name;
    }

    // Sample lengths beyond the file: the player copes or refuses, and nothing breaks.
    bytes_t long_sample = good;
    long_sample[20 + 22] = 0xff;
    long_sample[20 + 23] = 0xff;
    WriteGameFile(dir, "long.mod", long_sample);
    RunLine("playmod long.mod");
    Render(8192);
    RunLine("stopmod");
    EXPECT_EQ(Hunk_GetLowMark(), mark);
}

TEST(ModMusicHostile, ModuleLargerThanMemoryIsAMessage) {
    std::string dir = StartMusic("dummy", {}, 8 * 1024 * 1024);
    bytes_t big = Mod_Write(mod_options_t{});
    big.resize(9 * 1024 * 1024);
    WriteGameFile(dir, "big.mod", big);
    Test_TakeConsole();
    int mark = Hunk_GetLowMark();
    RunLine("playmod big.mod");
    EXPECT_EQ(Test_TakeConsole(), "Module big.mod is too large (9437184 bytes)\n");
    EXPECT_EQ(Hunk_GetLowMark(), mark);
    EXPECT_FALSE(ModMusic_IsPlaying());
}
