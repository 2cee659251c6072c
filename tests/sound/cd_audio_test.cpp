// cd_audio_test.cpp: the CD code against a scripted drive that records what it was asked and
// reports the end of a track when the test says so; and the machine's own drive, which here
// is absent.
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "sound/snd_local.h"
#include "tests/support/test_support.h"

namespace {

struct scripted_drive_t {
    int              opened = 0;
    int              open_error = 0;
    int              ready = 1;
    int              tracks = 6;
    std::vector<int> data_tracks;          // tracks that are not audio
    int              resume_error = 0;
    cddrive_notice_t next_notice = CDDRIVE_NOTHING;
    std::vector<std::string> calls;
};

scripted_drive_t drive;

const cddrive_t scripted = {
    [](const char *device) {
        drive.calls.push_back(std::string("open ") + device);
        drive.opened = !drive.open_error;
        return drive.open_error;
    },
    [] { drive.calls.push_back("close"); },
    [](int *ready) { *ready = drive.ready; return 0; },
    [](int *count) { *count = drive.tracks; return 0; },
    [](int track, int *audio) {
        *audio = 1;
        for (int t : drive.data_tracks)
            if (t == track)
                *audio = 0;
        return 0;
    },
    [](int track) { drive.calls.push_back("play " + std::to_string(track)); return 0; },
    [] { drive.calls.push_back("pause"); return 0; },
    [] { drive.calls.push_back("resume"); return drive.resume_error; },
    [] { drive.calls.push_back("stop"); return 0; },
    [] { drive.calls.push_back("eject"); return 0; },
    [] { drive.calls.push_back("close tray"); return 0; },
    [] {
        cddrive_notice_t notice = drive.next_notice;
        drive.next_notice = CDDRIVE_NOTHING;
        return notice;
    },
};

// The engine up as a client with sound's variables (unless told otherwise) and CD audio on
// the scripted drive, whose record of calls starts empty.
void StartCD(std::vector<std::string> switches = {}, bool sound_variables = true) {
    CDAudio_ResetState();
    drive = scripted_drive_t{};
    Test_StartEngine(switches);
    clstatic.state = CA_DISCONNECTED;
    if (sound_variables)
        Cvar_RegisterVariable(&bgmvolume);
    CDAudio_SetDrive(&scripted);
}

void RunLine(const char *line) {
    Cmd_Execute(line, CMD_FROM_BUFFER);
}

std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls = drive.calls;
    drive.calls.clear();
    return calls;
}

typedef std::vector<std::string> calls_t;

} // namespace

TEST(CDAudioInit, OpensTheNamedDeviceOrReportsNoDrive) {
    StartCD({"-cddev", "/dev/sr7"});
    EXPECT_EQ(CDAudio_Init(), 0);
    EXPECT_EQ(TakeCalls(), calls_t{"open /dev/sr7"});
    EXPECT_NE(Test_TakeConsole().find("CD Audio Initialized\n"), std::string::npos);
    EXPECT_TRUE(Cmd_IsCommand("cd"));

    StartCD();
    drive.open_error = 6;
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_EQ(TakeCalls(), calls_t{"open /dev/cdrom"});
    EXPECT_EQ(Test_TakeConsole(), "CDAudio_Init: MCI_OPEN failed (6)\n");
    EXPECT_FALSE(Cmd_IsCommand("cd"));
    CDAudio_PlayTrack(2, 0);              // a failed start leaves every call harmless
    CDAudio_SyncVolume();
    CDAudio_Shutdown();
    EXPECT_TRUE(TakeCalls().empty());

    StartCD({"-nocdaudio"});
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_TRUE(TakeCalls().empty());

    StartCD();
    clstatic.state = CA_DEDICATED;
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_TRUE(TakeCalls().empty());

    StartCD();
    drive.ready = 0;
    EXPECT_EQ(CDAudio_Init(), 0);
    EXPECT_NE(Test_TakeConsole().find("CDAudio_Init: No CD in player.\n"), std::string::npos);
    RunLine("cd play 2");
    EXPECT_NE(Test_TakeConsole().find("No CD in player.\n"), std::string::npos);
    EXPECT_EQ(TakeCalls(), calls_t{"open /dev/cdrom"});
}

// The machine's drive: there is none here, and the failure path runs with its message.
TEST(CDAudioInit, MachineWithoutDriveTakesTheFailurePath) {
    CDAudio_ResetState();
    Test_StartEngine({"-cddev", "/nonexistent/cdrom"});
    clstatic.state = CA_DISCONNECTED;
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_EQ(Test_TakeConsole().rfind("CDAudio_Init: MCI_OPEN failed (", 0), 0u);
    CDAudio_Shutdown();
    // A file that is not a drive is no drive either.
    std::string dir = Test_TempDir();
    Test_WriteFile(dir + "/plain", std::string("not a drive"));
    Test_StartEngine({"-cddev", (dir + "/plain").c_str()});
    clstatic.state = CA_DISCONNECTED;
    EXPECT_EQ(CDAudio_Init(), -1);
}

TEST(CDAudioPlay, PlaysChecksAndStopsTracks) {
    StartCD();
    ASSERT_EQ(CDAudio_Init(), 0);
    TakeCalls();
    CDAudio_SyncVolume();                 // bgmvolume 1: the CD volume follows
    CDAudio_PlayTrack(2, 0);
    CDAudio_PlayTrack(2, 0);              // already playing: not restarted
    EXPECT_EQ(TakeCalls(), calls_t{"play 2"});
    CDAudio_PlayTrack(3, 0);              // another track stops the first
    EXPECT_EQ(TakeCalls(), (calls_t{"stop", "play 3"}));

    // Numbers from a server: outside the table, beyond the disc, or track 0.
    Test_TakeConsole();
    for (int bad : {0, 7, 100, 200, 255, -1}) {
        CDAudio_PlayTrack(bad, 0);
        EXPECT_NE(Test_TakeConsole().find("CDAudio: Bad track number"), std::string::npos) << bad;
    }
    drive.data_tracks = {1};
    CDAudio_PlayTrack(1, 0);
    EXPECT_EQ(Test_TakeConsole(), "CDAudio: track 1 is not audio\n");
    EXPECT_TRUE(TakeCalls().empty());
    RunLine("cd play 200");
    EXPECT_NE(Test_TakeConsole().find("Bad track number 200"), std::string::npos);

    CDAudio_Shutdown();
    EXPECT_EQ(TakeCalls(), (calls_t{"stop", "close"}));
}

TEST(CDAudioPlay, LoopsPausesAndResumes) {
    StartCD();
    ASSERT_EQ(CDAudio_Init(), 0);
    CDAudio_SyncVolume();
    RunLine("cd remap 5 4");
    TakeCalls();
    CDAudio_PlayTrack(1, 1);              // remapped to disc track 5, looping
    EXPECT_EQ(TakeCalls(), calls_t{"play 5"});
    drive.next_notice = CDDRIVE_TRACK_ENDED;
    CDAudio_SyncVolume();                 // the end of a looping track starts it again
    EXPECT_EQ(TakeCalls(), calls_t{"play 5"});

    CDAudio_PauseTrack();                 // the game's pause and the window's mode change
    CDAudio_PauseTrack();
    CDAudio_ResumeTrack();
    EXPECT_EQ(TakeCalls(), (calls_t{"pause", "resume"}));
    Test_TakeConsole();
    RunLine("cd info");
    EXPECT_EQ(Test_TakeConsole(), "6 tracks\nCurrently looping track 5\nVolume is 1.000000\n");

    CDAudio_PlayTrack(2, 0);              // remapped to 4, not looping: ends and stays ended
    TakeCalls();
    drive.next_notice = CDDRIVE_TRACK_ENDED;
    CDAudio_SyncVolume();
    EXPECT_TRUE(TakeCalls().empty());

    // The last track of the disc resumes like any other.
    CDAudio_PlayTrack(6, 0);
    CDAudio_PauseTrack();
    CDAudio_ResumeTrack();
    EXPECT_EQ(TakeCalls(), (calls_t{"play 6", "pause", "resume"}));

    // A drive failure stops play and the disc is read again before the next track.
    drive.next_notice = CDDRIVE_FAILED;
    CDAudio_SyncVolume();
    EXPECT_EQ(TakeCalls(), calls_t{"stop"});
    drive.ready = 0;
    CDAudio_PlayTrack(3, 0);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST(CDAudioVolume, BgmvolumeTogglesTheMusic) {
    StartCD();
    ASSERT_EQ(CDAudio_Init(), 0);
    CDAudio_SyncVolume();
    CDAudio_PlayTrack(2, 0);
    TakeCalls();
    Cvar_Set("bgmvolume", "0.5");
    CDAudio_SyncVolume();
    EXPECT_EQ(bgmvolume.value, 0);
    Cvar_Set("bgmvolume", "0.7");
    CDAudio_SyncVolume();
    EXPECT_EQ(bgmvolume.value, 1);
    CDAudio_SyncVolume();
    EXPECT_EQ(TakeCalls(), (calls_t{"pause", "resume"}));

    // While the music is off a track that starts is paused at once.
    Cvar_Set("bgmvolume", "0");
    CDAudio_SyncVolume();
    CDAudio_PlayTrack(3, 0);
    EXPECT_EQ(TakeCalls(), (calls_t{"pause", "play 3", "pause"}));

    // Without sound's variables the music plays and is not paused.
    StartCD({"-nosound"}, false);
    ASSERT_EQ(CDAudio_Init(), 0);
    CDAudio_SyncVolume();
    CDAudio_PlayTrack(3, 0);
    EXPECT_EQ(TakeCalls(), (calls_t{"open /dev/cdrom", "play 3"}));
}

TEST(CDAudioCommand, Subcommands) {
    StartCD();
    ASSERT_EQ(CDAudio_Init(), 0);
    CDAudio_SyncVolume();
    TakeCalls();
    Test_TakeConsole();

    RunLine("cd remap 5 4");
    RunLine("cd REMAP");
    EXPECT_EQ(Test_TakeConsole(), "  1 -> 5\n  2 -> 4\n");

    struct step_t {
        const char *line;
        calls_t     calls;
    };
    const step_t steps[] = {
        {"cd", {}},
        {"cd play 1", {"play 5"}},
        {"cd pause", {"pause"}},
        {"cd resume", {"resume"}},
        {"cd stop", {"stop"}},
        {"cd loop 2", {"play 4"}},
        {"cd off", {"stop"}},
        {"cd play 3", {}},                // disabled
        {"cd on", {}},
        {"cd Play 3", {"play 3"}},
        {"cd eject", {"stop", "eject"}},
        {"cd close", {"close tray"}},
        {"cd reset", {}},
        {"cd play 1", {"play 1"}},        // the remap is back to identity
        {"cd whatever", {}},
    };
    for (const step_t &step : steps) {
        RunLine(step.line);
        EXPECT_EQ(TakeCalls(), step.calls) << step.line;
    }
    Test_TakeConsole();
    RunLine("cd remap");
    EXPECT_EQ(Test_TakeConsole(), "");
    RunLine("cd pause");
    RunLine("cd info");
    EXPECT_EQ(Test_TakeConsole(), "6 tracks\nPaused playing track 1\nVolume is 1.000000\n");
}
