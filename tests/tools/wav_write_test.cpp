// wav_write_test.cpp: sound files byte for byte against the chunk layout (pad bytes, the cue
// point and the marked loop length at the offsets a reader takes them from), the writer's
// refusals, test tones, made sounds worked by hand, seamless noise loops and every broken
// variant.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_test.h"
#include "tools/tools.h"
#include "tools/wav_write.h"

// These tests build sound files in memory and compare them with bytes written out by hand. Sample
// data comes from small literals or from Wav_MakeTone and Wav_MakeSound, goes through Wav_Write
// together with its options, and is checked against a hex dump or at fixed offsets. The same
// finished files then serve as bases for Wav_Break, whose result must equal the base with one
// patch applied. The last test runs the command through Wav_Main and rebuilds its output file from
// the same library calls. This helper fails the calling test when the writer refuses, but still
// returns whatever it has.
static bytes_t Wav(const wav_options_t &options, const bytes_t &data) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(Wav_Write(options, data, out, error)) << error;
    return out;
}

// 8 bits at 11025 Hz, three samples, looping from sample 0 without a mark.
static wav_options_t CueOnly(void) {
    wav_options_t options;
    // Sample 0 is a real loop start, so setting it is enough to get a cue chunk; default options
    // write none.
    options.loop_start = 0;
    return options;
}

// 16 bits at 22050 Hz, two samples, a loop of one sample from sample 1.
static wav_options_t Marked(void) {
    wav_options_t options;
    options.rate = 22050;
    options.bits = 16;
    options.loop_start = 1;
    options.loop_length = 1;
    return options;
}

// Three bytes serve two purposes: as 8-bit samples their odd count forces the pad byte, and as
// 16-bit data they are one and a half samples, which Refusals needs.
static const bytes_t three_samples = {0x80, 0x90, 0xA0};
static const bytes_t two_samples = {0x34, 0x12, 0xFE, 0xFF};     // 0x1234, -2

// The size fields can be checked by adding up chunks. The first file has 4 bytes of "WAVE", 24 of
// fmt, 8 of data header, 3 samples and 1 pad byte, which makes 40 or 0x28. The data chunk still
// says 3, because the pad byte counts for RIFF only. A cue chunk adds 36 (0x4C) and the LIST chunk
// another 40.
TEST(WavWrite, LayoutMatchesTheChunkTable) {
    const struct {
        const char   *what;
        wav_options_t options;
        bytes_t       data;
        const char   *dump;
    } cases[] = {
        {"8 bits, no loop: an odd data chunk gets a pad byte", wav_options_t(), three_samples,
         "\"RIFF\" 28000000 \"WAVE\""
         "  \"fmt \" 10000000 0100 0100 112B0000 112B0000 0100 0800"
         "  \"data\" 03000000 8090A0 00"},
        {"8 bits, a cue point after the pad byte", CueOnly(), three_samples,
         "\"RIFF\" 4C000000 \"WAVE\""
         "  \"fmt \" 10000000 0100 0100 112B0000 112B0000 0100 0800"
         "  \"data\" 03000000 8090A0 00"
         "  \"cue \" 1C000000 01000000 01000000 00000000 \"data\" 00000000 00000000 00000000"},
        {"16 bits with a cue point and a marked length", Marked(), two_samples,
         "\"RIFF\" 74000000 \"WAVE\""
         "  \"fmt \" 10000000 0100 0100 22560000 44AC0000 0200 1000"
         "  \"data\" 04000000 3412FEFF"
         "  \"cue \" 1C000000 01000000 01000000 01000000 \"data\" 00000000 00000000 01000000"
         "  \"LIST\" 20000000 \"adtl\" \"ltxt\" 14000000 01000000 01000000 \"mark\""
         "  00000000 00000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_BYTES(Wav(c.options, c.data), Hex(c.dump));
    }

    // Where a reader takes the loop from: 32 bytes after the cue's tag, the length 24 bytes
    // after the LIST tag and "mark" 28 bytes after it.
    bytes_t marked = Wav(Marked(), two_samples);
    // The total is the RIFF size 0x74, which is 116, plus the 8 bytes of the RIFF tag and size. It
    // must be asserted first, since the fixed offsets below index straight into the vector.
    ASSERT_EQ(marked.size(), 124u);
    ASSERT_EQ(memcmp(&marked[48], "cue ", 4), 0);
    ASSERT_EQ(memcmp(&marked[84], "LIST", 4), 0);
    // Offset 80 holds the last field of the cue point, the loop's first sample.
    EXPECT_EQ(Tool_GetLong(marked, 48 + 32), 1);
    EXPECT_EQ(Tool_GetLong(marked, 84 + 24), 1);
    EXPECT_EQ(memcmp(&marked[84 + 28], "mark", 4), 0);
}

// Each row has one thing wrong, so a refusal can only come from the rule the row names.
TEST(WavWrite, Refusals) {
    wav_options_t bits12, no_start, no_channels;
    bits12.bits = 12;
    // The loop start keeps its default, which means no loop, so the length has nothing to count
    // from.
    no_start.loop_length = 10;
    no_channels.channels = 0;
    const struct {
        const char   *what;
        wav_options_t options;
        bytes_t       data;
    } cases[] = {
        {"12-bit samples",                 bits12,      three_samples},
        {"a loop length without a start",  no_start,    three_samples},
        {"no channels",                    no_channels, three_samples},
        {"half a 16-bit sample",           Marked(),    three_samples},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t out;
        std::string error;
        EXPECT_FALSE(Wav_Write(c.options, c.data, out, error));
    }
}

// Half of full scale is 64 steps around the 8-bit middle of 128, giving 0xC0 and 0x40. For 16 bits
// it is 16384 around 0, so 0x4000 and 0xC000 appear with their low byte first.
TEST(WavWrite, ToneIsASineAtHalfAmplitude) {
    wav_options_t eight, sixteen;
    sixteen.bits = 16;
    // A quarter period per sample: 0, +1/2, 0, -1/2 of full scale.
    EXPECT_BYTES(Wav_MakeTone(eight, 4, eight.rate / 4.0), Hex("80 C0 80 40"));
    EXPECT_BYTES(Wav_MakeTone(sixteen, 4, sixteen.rate / 4.0), Hex("0000 0040 0000 00C0"));
}

// Only samples 1 and 3 of a quarter-period tone are away from zero, so the envelope shows in those
// two bytes alone. With the decay, sample 1 is 1/2 x 1/2 = 1/4 of full scale, 128 + 32 = 0xA0.
// Sample 3 is 1/2 x 1/8 = 1/16, 128 - 8 = 0x78.
TEST(WavWrite, MadeSoundsWorkedByHand) {
    wav_options_t o;
    const double quarter = o.rate / 4.0;     // a quarter period per sample: 0, +1, 0, -1
    static const struct {
        const char *what;
        // Times are given in samples to keep the rows easy to work out; the loop divides by the
        // rate, as the synthesizer takes seconds. A decay of 1/ln 2 samples makes e^(-n ln 2) =
        // 2^-n, a halving per sample.
        double      hz, decay_samples, attack_samples;
        const char *bytes;
    } cases[] = {
        {"a plain tone, as Wav_MakeTone makes it", quarter, 0, 0, "80 C0 80 40"},
        {"halved every sample: +1/4, then -1/16 of full scale", quarter, 1 / log(2.0), 0,
         "80 A0 80 78"},
        {"rising over four samples: 1/4 and 3/4 of the way", quarter, 0, 4, "80 90 80 50"},
        {"no tone and no noise: silence", 0, 0, 0, "80 80 80 80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        wav_synth_t synth;
        synth.hz = c.hz;
        synth.decay = c.decay_samples / o.rate;
        synth.attack = c.attack_samples / o.rate;
        EXPECT_BYTES(Wav_MakeSound(o, 4, synth), Hex(c.bytes));
    }
}

TEST(WavWrite, NoiseIsTheSameEveryRunAndStaysInItsVolume) {
    wav_options_t o;
    wav_synth_t synth;
    // With the tone switched off, the noise is all that can move the samples.
    synth.hz = 0;
    synth.noise = 1;
    synth.lowpass_hz = 400;
    bytes_t a = Wav_MakeSound(o, 4000, synth), b = Wav_MakeSound(o, 4000, synth);
    EXPECT_EQ(a, b);
    synth.seed = 2;
    EXPECT_NE(a, Wav_MakeSound(o, 4000, synth)) << "another seed, other noise";
    int lowest = 255, highest = 0;
    for (uint8_t v : a) {
        lowest = std::min(lowest, (int)v);
        highest = std::max(highest, (int)v);
    }
    // The default volume of 0.5 allows 64 steps either way, so 64 to 192 is the full range
    // permitted here.
    EXPECT_GE(lowest, 128 - 64) << "half of full scale at volume 0.5";
    EXPECT_LE(highest, 128 + 64);
    // Without this lower bound, silence would pass both limits above.
    EXPECT_GT(highest - lowest, 64) << "and it uses most of it";

    // A loop from sample 0 steps from its last sample to its first no further than it ever
    // steps inside, so the wrap is not heard.
    o.loop_start = 0;
    // The seed and all other synth settings stay as they were, so the loop start is the only
    // difference from the unlooped sound compared at the end.
    bytes_t loop = Wav_MakeSound(o, 4000, synth);
    int inside = 0;
    for (size_t i = 1; i < loop.size(); i++)
        inside = std::max(inside, abs(loop[i] - loop[i - 1]));
    // In playback the last sample is followed by the first, so this difference is the step heard
    // at the wrap.
    EXPECT_LE(abs(loop.back() - loop.front()), inside);
    EXPECT_NE(loop, Wav_MakeSound(wav_options_t(), 4000, synth)) << "only loops are blended";
}

TEST(WavWrite, EachBrokenVariantChangesOnlyItsField) {
    // Marked base (124 bytes): fmt at 12, data at 36 with samples at 44, cue at 48 (its
    // sample offset at 80), LIST at 84 (its length at 108). CueOnly base: cue at 48 too.
    static const struct {
        wav_break_t kind;
        bool        marked;
        // The size the broken file must have, or -1 to keep that of the base. 129 adds five bytes,
        // too few for an 8-byte chunk header, and 123 cuts off the last byte.
        long        size;
        size_t      offset;
        // Bytes expected at the offset, numbers low byte first. The loop length 2 is one too many:
        // two samples less a start of 1 leave room for 1. The data size 0x52 is 82, two more than
        // the 80 bytes that follow the data header.
        const char *patch;
    } cases[] = {
        {WAV_BREAK_RIFF,           true,  -1,  3,   "58"},
        {WAV_BREAK_WAVE,           true,  -1,  11,  "58"},
        {WAV_BREAK_NO_FMT,         true,  -1,  12,  "\"fmx \""},
        {WAV_BREAK_FORMAT,         true,  -1,  20,  "0200"},
        {WAV_BREAK_CHANNELS,       true,  -1,  22,  "0300"},
        {WAV_BREAK_NO_DATA,        true,  -1,  36,  "\"dat_\""},
        {WAV_BREAK_DATA_PAST_END,  true,  -1,  40,  "52000000"},   // 124 - 44 + 2
        {WAV_BREAK_LOOP_LENGTH,    true,  -1,  108, "02000000"},   // 2 - 1 + 1
        {WAV_BREAK_LOOP_START,     false, -1,  80,  "04000000"},   // 3 + 1
        {WAV_BREAK_CHUNK_NEGATIVE, true,  -1,  40,  "FFFFFFFF"},
        {WAV_BREAK_TRAILING,       true,  129, 124, "\"JUNK\" 00"},
        {WAV_BREAK_TRUNCATE,       true,  123, 0,   ""},
    };
    // A new variant in the enum stops the build here until it gets a row.
    static_assert(sizeof(cases) / sizeof(cases[0]) == WAV_BREAK_COUNT, "a row per variant");
    const bytes_t marked = Wav(Marked(), two_samples), cue_only = Wav(CueOnly(), three_samples);
    for (const auto &c : cases) {
        SCOPED_TRACE(wav_break_names[c.kind]);
        const bytes_t &base = c.marked ? marked : cue_only;
        ToolTest_ExpectBroken(Wav_Break, base, c.kind, Patched(base, c.size, c.offset, c.patch));
    }
}

// Wav_Break must refuse when the base has no field to damage, rather than hand back a file that is
// not broken as asked.
TEST(WavWrite, LoopVariantsNeedTheirChunks) {
    std::string error;
    bytes_t plain = Wav(wav_options_t(), three_samples), marked = Wav(Marked(), two_samples);
    EXPECT_FALSE(Wav_Break(plain, WAV_BREAK_LOOP_LENGTH, error)) << "no cue, no mark";
    EXPECT_FALSE(Wav_Break(plain, WAV_BREAK_LOOP_START, error)) << "no cue";
    EXPECT_FALSE(Wav_Break(marked, WAV_BREAK_LOOP_START, error))
        << "with a mark the length check would fire first";
    // A bare 12-byte RIFF header: the tags are right, but no chunk follows.
    bytes_t junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_FALSE(Wav_Break(junk, WAV_BREAK_FORMAT, error)) << "no fmt chunk";
}

TEST(WavWrite, TheCommandsNumberOptionsReachTheirFields) {
    // Each row: the options after the output name, what they must set, and whether the result
    // is a sound of the synthesizer rather than the plain tone.
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        // Changes just what the options should change, so every other field keeps its default on
        // the expected side.
        void                   (*set)(wav_synth_t &synth, double &seconds);
        bool                     made;
    } cases[] = {
        {"tone", {"--tone", "500"}, [](wav_synth_t &s, double &) { s.hz = 500; }, false},
        {"seconds", {"--seconds", "0.25"}, [](wav_synth_t &, double &t) { t = 0.25; }, false},
        {"sweep", {"--sweep", "300"}, [](wav_synth_t &s, double &) { s.sweep_hz = 300; }, true},
        {"noise", {"--noise", "0.5"}, [](wav_synth_t &s, double &) { s.noise = 0.5; }, true},
        {"lowpass", {"--noise", "1", "--lowpass", "400"},
         [](wav_synth_t &s, double &) { s.noise = 1, s.lowpass_hz = 400; }, true},
        {"attack", {"--attack", "0.1"}, [](wav_synth_t &s, double &) { s.attack = 0.1; }, true},
        {"decay", {"--decay", "0.1"}, [](wav_synth_t &s, double &) { s.decay = 0.1; }, true},
        {"wobble", {"--wobble", "3"}, [](wav_synth_t &s, double &) { s.wobble_hz = 3; }, true},
        {"volume", {"--volume", "0.3"}, [](wav_synth_t &s, double &) { s.volume = 0.3; }, true},
    };
    std::string path = Test_TempDir() + "/made.wav";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> words = {"wav", path};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        // The pointers lead into the strings of words, so words must not grow or change after this
        // loop.
        for (auto &word : words)
            argv.push_back(word.data());
        ASSERT_EQ(Wav_Main((int)argv.size(), argv.data()), 0);

        wav_options_t options;
        wav_synth_t   synth;
        // The length expected when --seconds is not given.
        double        seconds = 0.5;
        c.set(synth, seconds);
        // The product is cut, not rounded: 0.5 s at 11025 Hz is 5512.5 and gives 5512 samples.
        int count = (int)(seconds * options.rate);
        bytes_t data = c.made ? Wav_MakeSound(options, count, synth)
                              : Wav_MakeTone(options, count, synth.hz);
        bytes_t written;
        std::string error;
        ASSERT_TRUE(Tool_ReadFile(path, written, error)) << error;
        // Comparing whole files also covers the header, so the command must write with default
        // options.
        EXPECT_EQ(written, Wav(options, data));
    }
}
