// snd_dma_test.cpp: sound output end to end through SDL's disk driver, which writes what a
// device plays into a file: a tone played with "play" is found in the capture sample for
// sample, at its level and pitch, through the ring device and through the queued one
// ("-wavonly"). Also the start-up messages of each output and of no output at all, and the
// queued output's blocking. The tests wait for the device to play, never for a fixed time.
#include <math.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sound/snd_fixture.h"

namespace {

#define TONE_RATE   11025           // the outputs' rate unless snd_freq says otherwise
#define TONE_FRAMES 4410            // 0.4 s
#define TONE_HZ     440.0

typedef std::vector<std::pair<int, int>> frames_t;

wav_options_t ToneOptions(void) {
    wav_options_t options;
    options.rate = TONE_RATE;
    options.bits = 16;
    return options;
}

// The tone's 16-bit samples as the data tools make them.
std::vector<int> ToneSamples(void) {
    bytes_t          data = Wav_MakeTone(ToneOptions(), TONE_FRAMES, TONE_HZ);
    std::vector<int> samples;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        samples.push_back((int16_t)(data[i] | data[i + 1] << 8));
    return samples;
}

// What the output plays for a sample heard at full channel volume (255, the listener's own
// position) and master volume 0.7: (255 * s) >> 8, then (sum * 179) >> 8.
int Heard(int sample) {
    int sum = (255 * sample) >> 8;
    return (sum * 179) >> 8;
}

frames_t ReadCapture(const std::string &path) {
    std::ifstream     in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    frames_t          frames;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        auto at = [&](size_t k) { return (int)(uint8_t)bytes[k]; };
        frames.push_back(
            {(int16_t)(at(i) | at(i + 1) << 8), (int16_t)(at(i + 2) | at(i + 3) << 8)});
    }
    return frames;
}

frames_t WithoutSilence(const frames_t &frames) {
    frames_t out;
    for (const auto &f : frames)
        if (f.first || f.second)
            out.push_back(f);
    return out;
}

class SndDma : public ::testing::Test {
protected:
    std::string dir, capture;

    void SetUp() override {
        dir = Test_TempDir();
        capture = dir + "/out.raw";
        SndTest_WriteWav(dir, "tone.wav",
                         SndTest_Wav(ToneOptions(),
                                     Wav_MakeTone(ToneOptions(), TONE_FRAMES, TONE_HZ)));
    }
    void TearDown() override {
        S_ResetState();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    void Start(const char *driver, std::vector<std::string> switches) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        SndTest_Start(switches, dir);
    }

    // Runs frame updates until the device has played bytes of output (the disk driver
    // writes it as it plays), then closes the output; false when it never got there.
    bool PlayUntil(std::uintmax_t bytes) {
        static const vec3_t zero = {0, 0, 0};
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (std::filesystem::file_size(capture, error) < bytes || error) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            S_FrameUpdate(zero, zero, zero, zero);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        S_Shutdown();
        return true;
    }

    // Plays the tone and checks the capture: every frame of the tone in order (silence
    // dropped, as a queue that ran dry inserts some), then its level and pitch measured.
    void ExpectToneHeard(void) {
        Cvar_Set("_snd_mixahead", "0.5");   // a busy test machine stalls without a dropout
        // The clock catches up with the device first: a sound started while the mixer is
        // behind loses the frames the device played meanwhile.
        static const vec3_t zero = {0, 0, 0};
        S_FrameUpdate(zero, zero, zero, zero);
        Cmd_Execute("play tone", CMD_FROM_BUFFER);
        ASSERT_EQ(sfx_count, 3);            // the two ambient sounds and the tone
        ASSERT_TRUE(PlayUntil((TONE_FRAMES + TONE_RATE) * 4)) << "the device never played";

        std::vector<int> samples = ToneSamples();
        frames_t         expected;
        for (int s : samples)
            expected.push_back({Heard(s), Heard(s)});
        frames_t got = WithoutSilence(ReadCapture(capture));
        frames_t want = WithoutSilence(expected);
        size_t   same = 0;
        while (same < got.size() && same < want.size() && got[same] == want[same])
            same++;
        EXPECT_EQ(got, want) << got.size() << " frames heard, " << want.size() << " expected, "
                             << same << " alike";

        double sum = 0;
        int    peak = 0, crossings = 0;
        for (size_t i = 0; i < got.size(); i++) {
            sum += (double)got[i].first * got[i].first;
            peak = std::max(peak, abs(got[i].first));
            if (i && (got[i - 1].first < 0) != (got[i].first < 0))
                crossings++;
        }
        // A sine at half the full scale, scaled by 255/256 and 179/256.
        double amplitude = 0.5 * 32767 * 255 / 256 * 179 / 256;
        double rms = sqrt(sum / TONE_FRAMES);
        double hz = crossings / 2.0 / (TONE_FRAMES / (double)TONE_RATE);
        EXPECT_NEAR(rms, amplitude / sqrt(2.0), amplitude * 0.01);
        EXPECT_NEAR(peak, amplitude, amplitude * 0.01);
        EXPECT_NEAR(hz, TONE_HZ, 5);
    }
};

}  // namespace

//==== Playing =================================================================================

TEST_F(SndDma, ToneIsHeardThroughTheRingDevice) {
    Start("disk", {});
    EXPECT_EQ(Test_TakeConsole(),
              "\nSound Initialization\n"
              "Set primary sound buffer format: yes\n"
              "Using secondary sound buffer\n"
              "   2 channel(s)\n   16 bits/sample\n   11025 bytes/sec\n"
              "DirectSound initialized\n"
              "Sound sampling rate: 11025\n"
              "Couldn't load sound/ambience/water1.wav\n"
              "Couldn't load sound/ambience/wind2.wav\n");
    ExpectToneHeard();
}

TEST_F(SndDma, ToneIsHeardThroughTheQueuedDevice) {
    Start("disk", {"-wavonly"});
    EXPECT_EQ(Test_TakeConsole(),
              "\nSound Initialization\n"
              "Wave sound initialized\n"
              "Sound sampling rate: 11025\n"
              "Couldn't load sound/ambience/water1.wav\n"
              "Couldn't load sound/ambience/wind2.wav\n");
    ExpectToneHeard();
}

//==== Start-up and its failures ===============================================================

TEST_F(SndDma, WithoutADeviceTheGameGoesOnSilent) {
    Start("kelvorth-no-such-driver", {});
    EXPECT_EQ(Test_TakeConsole(),
              "\nSound Initialization\n"
              "DirectSound create failed\n"
              "DirectSound failed to init\n"
              "waveOutOpen failed\n"
              "Wave sound failed to init\n"
              "Sound sampling rate: 0\n");
    Cmd_Execute("play tone", CMD_FROM_BUFFER);
    Cmd_Execute("soundinfo", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "sound system not started\n");
    EXPECT_EQ(S_RegisterSfx("tone.wav"), nullptr);
    static const vec3_t zero = {0, 0, 0};
    S_FrameUpdate(zero, zero, zero, zero);
    S_LocalSound("tone.wav");
    S_ClearBuffer();
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST_F(SndDma, NoSoundRegistersNothing) {
    Start("disk", {"-nosound"});
    EXPECT_EQ(Test_TakeConsole(), "\nSound Initialization\n");
    EXPECT_FALSE(Cmd_IsCommand("play"));
    EXPECT_EQ(Cvar_Find("volume"), nullptr);
    EXPECT_EQ(sfx_table, nullptr);
    EXPECT_EQ(S_RegisterSfx("tone.wav"), nullptr);
}

TEST_F(SndDma, SimulatedOutputNeedsNoDevice) {
    Start("kelvorth-no-such-driver", {"-simsound"});
    EXPECT_NE(Test_TakeConsole().find("Sound sampling rate: 22050\n"), std::string::npos);
    Cmd_Execute("soundinfo", CMD_FROM_BUFFER);
    std::string info = Test_TakeConsole();
    EXPECT_EQ(info.rfind("    1 stereo\n32768 samples\n    0 samplepos\n   16 samplebits\n"
                         "    1 submission_chunk\n22050 speed\n0x", 0), 0u) << info;
    EXPECT_NE(info.find(" dma buffer\n  132 total_channels\n"), std::string::npos);
}

TEST_F(SndDma, SndFreqChoosesTheRingDevicesRate) {
    static const struct {
        const char *value;
        int         speed;
    } cases[] = {{"1", 22050}, {"2", 44100}, {"7", 11025}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Start("dummy", {});
        Cvar_Set("snd_freq", c.value);
        S_Shutdown();                       // the next start reads the value set now
        EXPECT_EQ(SNDDMA_Open(), 1);
        EXPECT_EQ(sound_device->speed, c.speed);
        SNDDMA_Close();
    }
}

//==== Blocking ================================================================================

TEST_F(SndDma, BlockingTheQueuedOutputStopsMixing) {
    Start("dummy", {"-wavonly"});
    static const vec3_t zero = {0, 0, 0};
    S_FrameUpdate(zero, zero, zero, zero);
    int painted = snd.painted_until;
    EXPECT_GT(painted, 0);
    S_DeviceBlock();
    S_DeviceBlock();
    EXPECT_EQ(sound_block_count, 2);
    snd.painted_until = 0;
    S_FrameUpdate(zero, zero, zero, zero);
    EXPECT_EQ(snd.painted_until, 0);        // blocked: nothing mixed
    S_DeviceUnblock();
    S_DeviceUnblock();
    S_DeviceUnblock();                      // one too many changes nothing
    EXPECT_EQ(sound_block_count, 0);
    S_FrameUpdate(zero, zero, zero, zero);
    EXPECT_GT(snd.painted_until, 0);
}

TEST_F(SndDma, BlockingTheRingOutputChangesNothing) {
    Start("dummy", {});
    S_DeviceBlock();
    EXPECT_EQ(sound_block_count, 0);
}
