// sys_audio_test.cpp: the two audio devices through SDL's disk driver, which writes what a
// device plays into a file: the ring device plays its ring in a loop, whole frames only,
// whatever the ring's size against SDL's buffer; the queue device plays what was queued, in
// order; refusals and an absent driver. The tests wait for the device, never a fixed time.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys_audio.h"
#include "tests/support/test_support.h"

namespace {

class SysAudio : public ::testing::Test {
protected:
    std::string capture;

    void SetUp() override {
        capture = Test_TempDir() + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    }
    void TearDown() override {
        Sys_AudioCloseRing();
        Sys_AudioCloseQueue();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // Waits until the disk driver has written at least bytes; false after a minute.
    bool WaitForCapture(std::uintmax_t bytes) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (std::filesystem::file_size(capture, error) < bytes || error) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<byte> Capture(void) {
        std::ifstream in(capture, std::ios::binary);
        return std::vector<byte>((std::istreambuf_iterator<char>(in)), {});
    }
};

}  // namespace

// Rings of 3 and of 1000 frames (neither divides SDL's buffer) of 16-bit stereo with a count
// in each byte: the capture is the ring over and over from its start.
TEST_F(SysAudio, RingDevicePlaysTheRingInALoopInWholeFrames) {
    for (int frames : {3, 1000}) {
        SCOPED_TRACE(frames);
        std::vector<byte> ring(frames * 4);
        for (size_t i = 0; i < ring.size(); i++)
            ring[i] = (byte)(i * 7 + 1);
        ASSERT_EQ(Sys_AudioOpenRing(11025, 2, 16, ring.data(), (int)ring.size()), 1)
            << Sys_AudioError();
        ASSERT_TRUE(WaitForCapture(16384));
        Sys_AudioLockRing();
        uint64_t played = Sys_AudioRingPlayed();
        Sys_AudioUnlockRing();
        Sys_AudioCloseRing();
        EXPECT_EQ(played % 4, 0u);
        EXPECT_GE(played, 16384u);

        std::vector<byte> got = Capture();
        ASSERT_GE(got.size(), 16384u);
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], ring[i % ring.size()]) << "byte " << i;
    }
}

TEST_F(SysAudio, RingOfPartFramesIsRefused) {
    byte ring[10];
    EXPECT_EQ(Sys_AudioOpenRing(11025, 2, 16, ring, sizeof(ring)), 0);
    EXPECT_STREQ(Sys_AudioError(),
                 "Sys_AudioOpenRing: 10 bytes are no whole number of 4-byte frames");
    Sys_AudioLockRing();                    // closed: nothing to lock
    Sys_AudioUnlockRing();
}

TEST_F(SysAudio, QueueDevicePlaysWhatWasQueuedInOrder) {
    ASSERT_EQ(Sys_AudioOpenQueue(11025, 2, 16), 1) << Sys_AudioError();
    std::vector<byte> sent;
    for (int block = 0; block < 8; block++) {
        std::vector<byte> data(1024, (byte)(block + 1));
        ASSERT_EQ(Sys_AudioQueue(data.data(), (int)data.size()), 1);
        sent.insert(sent.end(), data.begin(), data.end());
    }
    EXPECT_LE(Sys_AudioQueuedBytes(), 8192);
    ASSERT_TRUE(WaitForCapture(16384));
    EXPECT_EQ(Sys_AudioQueuedBytes(), 0);
    Sys_AudioClearQueue();
    Sys_AudioCloseQueue();

    std::vector<byte> got = Capture();
    std::vector<byte> heard;
    for (byte b : got)
        if (b)
            heard.push_back(b);               // the queue ran dry: silence around the data
    EXPECT_EQ(heard, sent);
}

TEST_F(SysAudio, WithoutADriverNothingOpens) {
    setenv("SDL_AUDIODRIVER", "kelvorth-no-such-driver", 1);
    byte ring[16];
    EXPECT_EQ(Sys_AudioOpenRing(11025, 2, 16, ring, sizeof(ring)), 0);
    EXPECT_NE(std::string(Sys_AudioError()).find("SDL_InitSubSystem"), std::string::npos);
    EXPECT_EQ(Sys_AudioOpenQueue(11025, 2, 16), 0);
    EXPECT_EQ(Sys_AudioQueue(ring, sizeof(ring)), 0);
    EXPECT_EQ(Sys_AudioQueuedBytes(), 0);
    EXPECT_EQ(Sys_AudioRingPlayed(), 0u);
}
