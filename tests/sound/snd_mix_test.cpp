// snd_mix_test.cpp: the mixer painting into a ring in memory: exact output values for one
// channel and for several, looping, the master volume and clamping, placement by distance
// and direction, the other output formats and ring sizes, and the runaway loop.
#include <string>
#include <vector>

#include "client/client.h"
#include "tests/sound/snd_fixture.h"

namespace {

typedef std::vector<std::pair<int, int>> frames_t;

// Sets the master volume to 1, so that the expected values follow from the channel volumes alone
// unless a case changes it. Tests place sounds on channels, advance the paint time through Paint
// and compare the frames read back from the ring.
class SndMix : public ::testing::Test {
protected:
    void SetUp() override {
        SndTest_Start();
        Cvar_Set("volume", "1");
        Test_TakeConsole();
    }
    void TearDown() override { S_ResetState(); }

    // Paints count frames from the current paint time and returns them.
    frames_t Paint(int count) {
        // Saved before the call, because S_PaintChannels moves painted_until. Its argument is an
        // end time, not a count, so repeated calls carry on where the last one stopped. The count
        // must fit in the ring, or later frames overwrite the first ones.
        int first = snd.painted_until;
        S_PaintChannels(first + count);
        return SndTest_Frames(first, count);
    }
};

// One sound without a loop and the volumes it is mixed at; its place in a case's list is also its
// dynamic channel.
struct channel_case_t {
    int              width;
    std::vector<int> samples;
    int              leftvol, rightvol;
};

}  // namespace

//==== Channels and volume =====================================================================

TEST_F(SndMix, ChannelsMixToExactValues) {
    // Worked values: 255 * 1000 >> 8 is 996, but 255 * -1000 >> 8 is -997, since the shift rounds
    // down. For 8-bit data volume 100 is row 12, which multiplies by 96, so 127 gives 12192;
    // volume 7 is row 0 and silent. In the sum of two channels, 1000 + 10 * 248 is 3480.
    static const struct {
        const char                 *what;
        const char                 *volume;
        std::vector<channel_case_t> channels;
        frames_t                    expected;
    } cases[] = {
        {"16-bit: (volume * sample) >> 8 per side, shifts rounding down", "1",
         {{2, {1000, -1000, 32767, -32768}, 255, 128}},
         {{996, 500}, {-997, -500}, {32639, 16383}, {-32640, -16384}}},
        {"8-bit: row volume / 8 of the scale table, v * s * 8", "1",
         {{1, {127, -128, 1}, 100, 7}},
         {{12192, 0}, {-12288, 0}, {96, 0}}},
        {"8-bit: a volume of 300 mixes as 255 (row 31)", "1",
         {{1, {127, -128, 1}, 300, 255}},
         {{31496, 31496}, {-31744, -31744}, {248, 248}}},
        {"master volume 0.5 halves the sums", "0.5",
         {{2, {1000, -1000, 101}, 256, 0}},
         {{500, 0}, {-500, 0}, {50, 0}}},
        {"two channels add; the shorter one ends", "1",
         {{2, {1000, 2000, 3000}, 256, 256}, {1, {10, -10}, 255, 255}},
         {{3480, 3480}, {-480, -480}, {3000, 3000}}},
        {"loud sums clamp instead of wrapping", "1",
         {{2, {20000, -20000, 32767}, 256, 256}, {2, {20000, -20000, 32767}, 256, 256}},
         {{32767, 32767}, {-32768, -32768}, {32767, 32767}}},
        {"master volume 2 clamps a single loud channel", "2",
         {{2, {20000, -20000}, 255, 0}},
         {{32767, 0}, {-32768, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The sound names repeat from case to case, and caching a new one frees the old samples,
        // so the channels that used them are stopped first.
        S_StopAll(1);
        Cvar_Set("volume", c.volume);
        for (size_t i = 0; i < c.channels.size(); i++) {
            const channel_case_t &ch = c.channels[i];
            std::string name = "mix" + std::to_string(i) + ".wav";
            sfx_t *sfx = SndTest_CachedSound(name.c_str(), ch.width, ch.samples);
            SndTest_Channel((int)i, sfx, ch.leftvol, ch.rightvol);
        }
        // Each case expects as many frames as its longest sound has samples, so the end of a
        // shorter one beside it is painted too.
        EXPECT_EQ(Paint((int)c.expected.size()), c.expected);
    }
}

TEST_F(SndMix, FinishedSoundsFreeTheirChannelAndLeaveSilence) {
    sfx_t        *sfx = SndTest_CachedSound("short.wav", 2, {500, 600});
    // At volume 256 the product shifted right by 8 is the sample itself, so the expected frames
    // can be read straight from the data; many tests here rely on this.
    sndchannel_t *ch = SndTest_Channel(0, sfx, 256, 256);
    EXPECT_EQ(Paint(4), (frames_t{{500, 500}, {600, 600}, {0, 0}, {0, 0}}));
    EXPECT_EQ(ch->sfx, nullptr);
}

//==== Looping =================================================================================

TEST_F(SndMix, LoopsContinueRightAfterTheLoopPoint) {
    // The loop starts at index 1, so 10 is heard once and each later round has three samples. Ten
    // frames are the first four and two full rounds.
    sfx_t        *sfx = SndTest_CachedSound("loop.wav", 2, {10, 20, 30, 40}, 1);
    sndchannel_t *ch = SndTest_Channel(0, sfx, 256, 0);
    frames_t      got = Paint(10);
    std::vector<int> left;
    for (auto &f : got)
        left.push_back(f.first);
    EXPECT_EQ(left, (std::vector<int>{10, 20, 30, 40, 20, 30, 40, 20, 30, 40}));
    // A looping sound keeps its channel even when painting stops exactly at the end of a round.
    EXPECT_EQ(ch->sfx, sfx);
}

// A loop of 200 samples from sample 100, painted over several 512-frame blocks: no gap and no
// overlap where the loop point or a block edge falls.
TEST_F(SndMix, LoopsAcrossBlockEdgesHaveNoGapOrOverlap) {
    // Each sample is its index plus one, so a wrong frame tells which sample was read, and
    // silence, which is 0, cannot pass for data.
    std::vector<int> samples;
    for (int i = 0; i < 300; i++)
        samples.push_back(i + 1);
    sfx_t *sfx = SndTest_CachedSound("long.wav", 2, samples, 100);
    SndTest_Channel(0, sfx, 256, 256);
    // 1500 frames cross the block edges at 512 and 1024, while the loop wraps at 300, 500, 700 and
    // so on, so wraps and edges fall at different places within the blocks.
    frames_t got = Paint(1500);
    for (int k = 0; k < 1500; k++) {
        // The first 300 frames play straight through, then the position runs round the last 200
        // samples. Frame 512 is 100 + 212 % 200 = 112, so its value is 113.
        int index = k < 300 ? k : 100 + (k - 300) % 200;
        ASSERT_EQ(got[k].first, index + 1) << "frame " << k;
    }
}

TEST_F(SndMix, ZeroLengthLoopIsStoppedAsARunaway) {
    // The loop point equals the length, so going back to it leaves no samples to paint and the
    // paint time could never advance. The mixer has to notice this and free the channel.
    sfx_t        *sfx = SndTest_CachedSound("stuck.wav", 2, {7, 7, 7, 7}, 4);
    sndchannel_t *ch = SndTest_Channel(0, sfx, 256, 256);
    EXPECT_EQ(Paint(6), (frames_t{{7, 7}, {7, 7}, {7, 7}, {7, 7}, {0, 0}, {0, 0}}));
    EXPECT_EQ(ch->sfx, nullptr);
    EXPECT_EQ(Test_TakeConsole(), "\002S_PaintChannels: runaway loop for 'stuck.wav'\n");
}

// A sample converted again at another rate can be shorter than the channel's position.
TEST_F(SndMix, ChannelPastItsSampleStopsInsteadOfReadingOn) {
    sfx_t        *sfx = SndTest_CachedSound("shrunk.wav", 2, {1, 2, 3, 4});
    sndchannel_t *ch = SndTest_Channel(0, sfx, 256, 256);
    // The channel's end still lies four frames ahead, but only the sample at index 3 is left. The
    // channel is dropped before anything is painted, so even that last sample is not heard.
    ch->pos = 3;
    EXPECT_EQ(Paint(2), (frames_t{{0, 0}, {0, 0}}));
    EXPECT_EQ(ch->sfx, nullptr);
}

//==== Distance and direction ==================================================================

// The listener at the origin facing +x, with +y on its right; a 16-bit sample of 1000 at
// volume 1 shows the volumes in the mix as (volume * 1000) >> 8.
TEST_F(SndMix, DistanceAndDirectionSetTheVolumes) {
    // Each side is volume * 255 * (1 - distance * attenuation / 1000) * (1 + or - dot), cut to a
    // whole number. At 250 to the left that is 255 * 0.75 * 2 = 382, and 382 * 1000 >> 8 = 1492.
    // With attenuation limited to 4, a distance of 100 leaves 0.6, which gives 153.
    static const struct {
        const char *what;
        float       origin[3];
        float       volume, attenuation;
        int         view_entity;
        int         leftvol, rightvol;
        int         left, right;
    } cases[] = {
        {"on the right, half the fall-off distance", {0, 500, 0}, 1, 1, 0, 0, 255, 0, 996},
        {"on the left, a quarter: twice the rest", {0, -250, 0}, 1, 1, 0, 382, 0, 1492, 0},
        {"straight ahead, attenuation 2", {250, 0, 0}, 1, 2, 0, 127, 127, 496, 496},
        {"beyond the fall-off distance: not heard", {1000, 0, 0}, 1, 1, 0, 0, 0, 0, 0},
        {"attenuation 0: no fall-off, only direction", {0, 100, 0}, 1, 0, 0, 0, 510, 0, 1992},
        {"the view entity's own sound: full volume", {0, 1000, 0}, 1, 1, 1, 255, 255, 996, 996},
        {"at the listener, half volume", {0, 0, 0}, 0.5f, 1, 0, 127, 127, 496, 496},
        {"volume from the wire above 1 is clamped", {0, 0, 0}, 9, 1, 0, 255, 255, 996, 996},
        {"attenuation from the wire above 4 is clamped", {100, 0, 0}, 1, 1e9f, 0, 153, 153,
         597, 597},
    };
    static const vec3_t origin = {0, 0, 0}, forward = {1, 0, 0}, right = {0, 1, 0},
                        up = {0, 0, 1};
    sfx_t *sfx = SndTest_CachedSound("tone.wav", 2, std::vector<int>(8, 1000));
    // Stays 1 for all cases; the field of the same name in a case only chooses whether the sound
    // belongs to entity 1 or to entity 7.
    cl.view_entity = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S_StopAll(1);
        // Must come before the sound is started, since its volumes are worked out at the start
        // from the listener's place and axes.
        S_FrameUpdate(origin, forward, right, up);
        S_PlaySfx(c.view_entity ? 1 : 7, 1, sfx, c.origin, c.volume, c.attenuation);
        // All channels were just stopped, so the sound takes the first dynamic one.
        sndchannel_t *ch = &snd.channels[NUM_AMBIENTS];
        EXPECT_EQ(ch->leftvol, c.leftvol);
        EXPECT_EQ(ch->rightvol, c.rightvol);
        // A sound that is silent on both sides when started is not given the channel at all.
        EXPECT_EQ(ch->sfx, c.leftvol || c.rightvol ? sfx : nullptr);
        EXPECT_EQ(Paint(1), (frames_t{{c.left, c.right}}));
    }
    cl.view_entity = 0;
}

//==== Output formats and rings ================================================================

// One 16-bit channel of {1000, -1000} and a second one that pushes the third and fourth sums
// to 40000 and -40000, painted from frame 4 into small rings of each format, with guard
// bytes after the ring.
TEST_F(SndMix, EveryOutputFormatWrapsInsideItsRing) {
    // Painting covers frames 4 to 7. In a ring of 6 frames they land in 4, 5, 0 and 1, and frames
    // 2 and 3 keep their silence. In 8 bits 1000 becomes 3 + 128 = 131 and -1000 becomes -4 + 128
    // = 124. In the ring of 5, frame 4 is the last place and the other three go to 0, 1 and 2.
    static const struct {
        const char      *what;
        int              channels, bits, samples;
        std::vector<int> expected;      // the whole ring after painting, as stored values
    } cases[] = {
        {"16-bit stereo, 6 frames", 2, 16, 12,
         {32767, 32767, -32768, -32768, 0, 0, 0, 0, 1000, 1000, -1000, -1000}},
        {"16-bit mono writes only the left sums", 1, 16, 6, {32767, -32768, 0, 0, 1000, -1000}},
        {"8-bit stereo: (v >> 8) + 128", 2, 8, 12,
         {255, 255, 0, 0, 128, 128, 128, 128, 131, 131, 124, 124}},
        {"8-bit mono, a ring of 5: no power of two", 1, 8, 5, {124, 255, 0, 128, 131}},
    };
    // Cached while the simulated output is still in place; the same two sounds serve every format.
    sfx_t *a = SndTest_CachedSound("a.wav", 2, {1000, -1000, 20000, -20000});
    sfx_t *b = SndTest_CachedSound("b.wav", 2, {0, 0, 20000, -20000});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int               bytes = c.samples * c.bits / 8;
        std::vector<byte> memory(bytes + 16, 0xEE);
        // Silence is 128 in unsigned 8-bit output and 0 in 16-bit, so frames that are not painted
        // show up as silence in the expected ring.
        int               fill = c.bits == 8 ? 128 : 0;
        memset(memory.data(), fill, bytes);
        sounddev_t  device = {1, 0, c.channels, c.samples, 1, 0, c.bits, 22050, memory.data()};
        sounddev_t *saved = sound_device;
        sound_device = &device;
        S_StopAll(0);
        // Set before the channels are placed, because SndTest_Channel works out each end from the
        // current paint time.
        snd.painted_until = 4;
        SndTest_Channel(0, a, 256, 256);
        SndTest_Channel(1, b, 256, 256);
        S_PaintChannels(8);
        // Put back before the checks and before the local device and its memory go away at the end
        // of the pass; TearDown needs the real one.
        sound_device = saved;

        std::vector<int> ring;
        for (int i = 0; i < c.samples; i++) {
            int16_t v = 0;
            if (c.bits == 16)
                memcpy(&v, &memory[2 * i], 2);
            ring.push_back(c.bits == 16 ? v : memory[i]);
        }
        EXPECT_EQ(ring, c.expected);
        // The guard bytes must still hold 0xEE; a wrap that came too late would have written over
        // them.
        for (int i = bytes; i < bytes + 16; i++)
            ASSERT_EQ(memory[i], 0xEE) << "written past the ring at byte " << i;
    }
}
