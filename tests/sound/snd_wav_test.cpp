// snd_wav_test.cpp: the sound-file reader against files made by the data tools, good and
// damaged (each refusal a message and silence, never a read past the file), and the
// conversion to the output's rate and width.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sound/snd_fixture.h"

namespace {

// Little-endian 16-bit samples as file bytes.
bytes_t Shorts(const std::vector<int> &values) {
    // Each int becomes two bytes, low byte first. The masks work on negative values too: -1000
    // ends in 0xFC18, so it is stored as 0x18, 0xFC.
    bytes_t out;
    for (int v : values) {
        out.push_back((uint8_t)(v & 255));
        out.push_back((uint8_t)((v >> 8) & 255));
    }
    return out;
}

// The -1 defaults stand for no loop and no marked length. The last parameter is stored as
// loop_length, so it is a count of samples and not an end position.
wav_options_t Options(int rate, int bits, int channels = 1, int loop = -1, int mark = -1) {
    wav_options_t options;
    options.rate = rate;
    options.bits = bits;
    options.channels = channels;
    options.loop_start = loop;
    options.loop_length = mark;
    return options;
}

// 8 bits at 11025 Hz, five samples, no loop: "fmt " at 12, "data" at 36, samples at 44.
bytes_t PlainFile(void) {
    return SndTest_Wav(Options(11025, 8), {0x80, 0x90, 0xA0, 0x00, 0xFF});
}

// 16 bits at 22050 Hz, eight samples, a loop of four from sample 2.
bytes_t MarkedFile(void) {
    return SndTest_Wav(Options(22050, 16, 1, 2, 4), Shorts({1, 2, 3, 4, 5, 6, 7, 8}));
}

// 16 bits at 22050 Hz, eight samples, looping from sample 2 without a mark.
bytes_t CueFile(void) {
    return SndTest_Wav(Options(22050, 16, 1, 2), Shorts({1, 2, 3, 4, 5, 6, 7, 8}));
}

// Gives the offset of the tag itself, so a chunk's length field is at the result + 4 and its body
// at + 8. The search starts past the 12 bytes of RIFF header and goes byte by byte, not chunk by
// chunk, so the first match wins even inside sample data. A missing tag fails the test but still
// returns 0, so the caller goes on.
size_t Find(const bytes_t &file, const char *tag) {
    for (size_t i = 12; i + 4 <= file.size(); i++)
        if (!memcmp(&file[i], tag, 4))
            return i;
    ADD_FAILURE() << "no " << tag;
    return 0;
}

// Overwrites four bytes in place, low byte first, and never grows the file, so at + 4 must lie
// within it. Negative arguments wrap on conversion: -5 is stored as 0xFFFFFFFB, the pattern that a
// signed 32-bit read turns back into -5.
void PutLong(bytes_t &file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        file[at + i] = (uint8_t)(v >> (8 * i));
}

// The 16-bit counterpart of PutLong, with the same need for at + 2 to lie within the file. The
// tests use it on the fmt chunk's channel count at 22 and bits per sample at 34.
void PutShort(bytes_t &file, size_t at, int v) {
    file[at] = (uint8_t)(v & 255);
    file[at + 1] = (uint8_t)((v >> 8) & 255);
}

// Takes the file by value, so the damage lands on a copy and the caller can go on using its own
// intact one. If Wav_Break refuses, the failure is recorded and the file is returned all the same.
bytes_t Broken(bytes_t file, int kind) {
    std::string error;
    EXPECT_TRUE(Wav_Break(file, kind, error)) << error;
    return file;
}

// Each test gets its own fixture object: SetUp starts the sound test setup and drops what that
// printed, so that exact comparisons of console text see only the test's own output. TearDown also
// runs when a test stops early at an ASSERT.
class SndWav : public ::testing::Test {
protected:
    // The folder that SndTest_WriteWav puts the sound files in, from which S_LoadSound then finds
    // them by name.
    std::string dir;
    void SetUp() override {
        dir = SndTest_Start();
        Test_TakeConsole();
    }
    void TearDown() override { S_ResetState(); }
};

}  // namespace

//==== Parsing =================================================================================

TEST_F(SndWav, GoodAndDamagedFiles) {
    // The expected values run rate, bytes per sample, channels, loop start, sample count, data
    // offset. With a marked length the count is the loop's end, not the data's: start 2 plus
    // length 4 gives 6, though the data holds 8. Without a mark it is the data's 8. The maximum in
    // the "outside file" messages counts whole samples from the data offset to the end of the
    // file, so it takes in any padding and later chunks.
    static const struct {
        const char                  *what;
        // Holds a function and not a finished file, so that the file is made inside the loop,
        // where a failure in Broken or Find is reported under the case's name.
        std::function<bytes_t(void)> make;
        const char                  *message;   // "" for none
        wavformat_t                  expected;  // data_offsets 0: refused
    } cases[] = {
        {"8-bit mono without a loop", PlainFile, "", {11025, 1, 1, -1, 5, 44}},
        {"16-bit with a cue and a marked length", MarkedFile, "", {22050, 2, 1, 2, 6, 44}},
        {"a cue without a mark loops over the whole data", CueFile, "", {22050, 2, 1, 2, 8, 44}},
        {"5 stray bytes after the last chunk end the search",
         [] { return Broken(PlainFile(), WAV_BREAK_TRAILING); }, "", {11025, 1, 1, -1, 5, 44}},
        {"the last chunk cut short: nothing read past the end",
         [] { return Broken(MarkedFile(), WAV_BREAK_TRUNCATE); }, "", {22050, 2, 1, 2, 6, 44}},
        {"a cue past the data loops from 0",
         [] { return Broken(CueFile(), WAV_BREAK_LOOP_START); },
         "GetWavinfo: Sound x.wav has loopstart 9 > samples 8\n", {22050, 2, 1, 0, 8, 44}},
        {"RIFX", [] { return Broken(PlainFile(), WAV_BREAK_RIFF); },
         "GetWavinfo: Missing RIFF/WAVE chunks in x.wav\n", {}},
        {"WAVX", [] { return Broken(PlainFile(), WAV_BREAK_WAVE); },
         "GetWavinfo: Missing RIFF/WAVE chunks in x.wav\n", {}},
        {"7 bytes", [] { return bytes_t{'R', 'I', 'F', 'F', 4, 0, 0}; },
         "GetWavinfo: Missing RIFF/WAVE chunks in x.wav\n", {}},
        {"a RIFF chunk that ends inside \"WAVE\"",
         [] { return bytes_t{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}; },
         "GetWavinfo: Missing RIFF/WAVE chunks in x.wav\n", {}},
        {"no fmt chunk", [] { return Broken(PlainFile(), WAV_BREAK_NO_FMT); },
         "GetWavinfo: Missing fmt chunk in x.wav\n", {}},
        {"compressed", [] { return Broken(PlainFile(), WAV_BREAK_FORMAT); },
         "GetWavinfo: Sound x.wav isn't in Microsoft PCM format (2, should be 1)\n", {}},
        {"a fmt chunk shorter than its fields",
         [] { bytes_t f = PlainFile(); PutLong(f, 16, 10); return f; },
         "GetWavinfo: Sound x.wav has a short fmt chunk (10, min = 16)\n", {}},
        {"a fmt chunk of 2 GB: the next position does not wrap",
         [] { bytes_t f = PlainFile(); PutLong(f, 16, 0x7ffffffe); return f; },
         "GetWavinfo: Missing data chunk in x.wav\n", {}},
        {"24 bits", [] { bytes_t f = PlainFile(); PutShort(f, 34, 24); return f; },
         "GetWavinfo: Sound x.wav has 24 bits per sample, should be 8 or 16\n", {}},
        {"0 bits: no division by a zero width",
         [] { bytes_t f = PlainFile(); PutShort(f, 34, 0); return f; },
         "GetWavinfo: Sound x.wav has 0 bits per sample, should be 8 or 16\n", {}},
        {"rate 0", [] { bytes_t f = PlainFile(); PutLong(f, 24, 0); return f; },
         "GetWavinfo: Sound x.wav has a bad rate (0, max = 384000)\n", {}},
        {"rate 1 MHz", [] { bytes_t f = PlainFile(); PutLong(f, 24, 1000000); return f; },
         "GetWavinfo: Sound x.wav has a bad rate (1000000, max = 384000)\n", {}},
        {"negative rate", [] { bytes_t f = PlainFile(); PutLong(f, 24, 0x80000000u); return f; },
         "GetWavinfo: Sound x.wav has a bad rate (-2147483648, max = 384000)\n", {}},
        {"a cue chunk shorter than the loop start's offset",
         [] { bytes_t f = CueFile(); PutLong(f, Find(f, "cue ") + 4, 8); return f; },
         "GetWavinfo: Sound x.wav has a short cue chunk (8, min = 28)\n", {}},
        {"a negative cue", [] { bytes_t f = CueFile(); PutLong(f, Find(f, "cue ") + 32, -5);
                                return f; },
         "GetWavinfo: Sound x.wav has a negative loopstart -5\n", {}},
        {"a negative marked length",
         [] { bytes_t f = MarkedFile(); PutLong(f, Find(f, "LIST") + 24, -1); return f; },
         "GetWavinfo: Sound x.wav has a bad loop length -1\n", {}},
        {"loop start plus marked length past the int range",
         [] {
             bytes_t f = MarkedFile();
             // The loop start lies 8 bytes of chunk header plus 24 bytes of body past the tag,
             // which is why the short cue case expects a minimum of 28. This value is still
             // positive, 15 below the largest int, so it gets past the check for a negative start.
             PutLong(f, Find(f, "cue ") + 32, 0x7ffffff0);
             // 0x7ffffff0 + 0x100 is 0x800000f0, which no longer fits a signed 32-bit int. The
             // refusal has to name the length, 256, and not a wrapped sum.
             PutLong(f, Find(f, "LIST") + 24, 0x100);
             return f;
         },
         "GetWavinfo: Sound x.wav has a bad loop length 256\n", {}},
        {"a marked loop past the data",
         [] { return Broken(MarkedFile(), WAV_BREAK_LOOP_LENGTH); },
         "GetWavinfo: Sound x.wav has a bad loop length (8 < 9)\n", {}},
        {"no data chunk", [] { return Broken(PlainFile(), WAV_BREAK_NO_DATA); },
         "GetWavinfo: Missing data chunk in x.wav\n", {}},
        {"a negative chunk length ends the search",
         [] { return Broken(PlainFile(), WAV_BREAK_CHUNK_NEGATIVE); },
         "GetWavinfo: Missing data chunk in x.wav\n", {}},
        {"data one sample past the end",
         [] { return Broken(PlainFile(), WAV_BREAK_DATA_PAST_END); },
         "GetWavinfo: Sound x.wav has samples outside file (7, max = 6)\n", {}},
        {"data of 2 GB hides the chunks after it",
         [] { bytes_t f = MarkedFile(); PutLong(f, 40, 0x7fffffff); return f; },
         "GetWavinfo: Sound x.wav has samples outside file (1073741823, max = 46)\n", {}},
        {"data of 2 GB, an odd length: no wrap of the chunk's end",
         [] { bytes_t f = CueFile(); PutLong(f, 40, 0xfffffffe); return f; },
         "GetWavinfo: Missing data chunk in x.wav\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t     file = c.make();
        wavformat_t got = GetWavinfo("x.wav", file.data(), (int)file.size());
        // Taking the text also empties the capture, so each case is compared with its own output
        // alone. An expected "" checks that a good file loads without a message.
        EXPECT_EQ(Test_TakeConsole(), c.message);
        EXPECT_EQ(got.data_offsets, c.expected.data_offsets);
        // A refused file is judged by its zero data offset and its message; the other fields are
        // left unchecked.
        if (!c.expected.data_offsets)
            continue;
        EXPECT_EQ(got.rate, c.expected.rate);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.channels, c.expected.channels);
        EXPECT_EQ(got.loopstart, c.expected.loopstart);
        EXPECT_EQ(got.samples, c.expected.samples);
    }
    // No file at all is refused without a message, unlike the 7-byte file above, which is reported
    // as lacking its RIFF/WAVE chunks.
    EXPECT_EQ(GetWavinfo("x.wav", nullptr, 0).data_offsets, 0);
    EXPECT_EQ(Test_TakeConsole(), "");
}

//==== Loading and conversion ==================================================================

TEST_F(SndWav, ConvertsToTheOutputRateAndWidth) {
    // The options and data describe the file; speed and loadas8bit describe the output it is
    // loaded for. The remaining columns are what the loaded sound must hold.
    static const struct {
        const char      *what;
        wav_options_t    options;
        bytes_t          data;
        int              speed;
        const char      *loadas8bit;
        // Width is in bytes per sample. The loop start counts samples at the output's rate, so 4
        // in a 22050 Hz file becomes 2 at 11025 Hz; -1 means no loop.
        int              width, loopstart;
        // Signed values at either width. File bytes of 8-bit sounds are centred on 0x80, so 0x90
        // becomes 16 and 0x00 becomes -128. Going from 16 to 8 bits keeps the high byte: 1000 /
        // 256 is 3.9 and gives 3, while -1000 / 256 is -3.9 and gives -4.
        std::vector<int> samples;
    } cases[] = {
        {"22050 Hz at 11025 keeps every second sample", Options(22050, 16),
         Shorts({0, 100, 200, 300, 400, 500, 600, 700, 800, 900}), 11025, "0", 2, -1,
         {0, 200, 400, 600, 800}},
        {"22050 Hz at 44100 uses each sample twice", Options(22050, 16),
         Shorts({0, 100, -100, 32767}), 44100, "0", 2, -1,
         {0, 0, 100, 100, -100, -100, 32767, 32767}},
        {"8-bit at its own rate: each byte minus 128", Options(11025, 8),
         {0x80, 0x90, 0xA0, 0x00, 0xFF}, 11025, "0", 1, -1, {0, 16, 32, -128, 127}},
        {"8-bit with loadas8bit: the same copy", Options(11025, 8),
         {0x80, 0x90, 0xA0, 0x00, 0xFF}, 11025, "1", 1, -1, {0, 16, 32, -128, 127}},
        {"8-bit at twice its rate", Options(11025, 8), {0x80, 0x90, 0x00}, 22050, "0", 1, -1,
         {0, 0, 16, 16, -128, -128}},
        {"16-bit with loadas8bit: the high byte, rounding down", Options(11025, 16),
         Shorts({1000, -1000, 256, -256}), 11025, "1", 1, -1, {3, -4, 1, -1}},
        {"stereo plays as mono at twice the rate", Options(11025, 16, 2),
         Shorts({1, 2, 3, 4, 5, 6}), 22050, "0", 2, -1, {1, 2, 3, 4, 5, 6}},
        {"a loop start at 22050 Hz is halved at 11025", Options(22050, 16, 1, 4),
         Shorts({0, 1, 2, 3, 4, 5, 6, 7}), 11025, "0", 2, 2, {0, 2, 4, 6}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        // Loading an sfx again returns its cached data, so each case has a name of its own and is
        // really converted with its own settings.
        std::string name = "conv" + std::to_string(i) + ".wav";
        SndTest_WriteWav(dir, name, SndTest_Wav(c.options, c.data));
        // The rate and the cvar must be in place before S_LoadSound, which converts while loading.
        // Both are set for each case so that nothing carries over from the one before.
        sound_device->speed = c.speed;
        Cvar_Set("loadas8bit", c.loadas8bit);
        sfxdata_t *sc = S_LoadSound(S_FindName(name.c_str()));
        // Ends the whole test on a null result, because the lines below read through the pointer.
        ASSERT_NE(sc, nullptr);
        // The loaded sound carries the output's rate, not the file's.
        EXPECT_EQ(sc->speed, c.speed);
        EXPECT_EQ(sc->width, c.width);
        EXPECT_EQ(sc->loopstart, c.loopstart);
        EXPECT_EQ(sc->stereo, 0);
        std::vector<int> got;
        // The length counts samples, not bytes: ten 16-bit samples at 22050 Hz come out as 5 at
        // 11025 Hz.
        for (int k = 0; k < sc->length; k++) {
            const byte *p = S_SfxSamples(sc);
            // The casts restore the sign. At width 2 the shift binds tighter than the or, so bytes
            // 0x9C, 0xFF join to 0xFF9C, which is -100 as an int16_t.
            got.push_back(c.width == 1 ? (int8_t)p[k] : (int16_t)(p[2 * k] | p[2 * k + 1] << 8));
        }
        EXPECT_EQ(got, c.samples);
    }
    // The number is the stereo case's index in the table, so adding or removing a case before it
    // changes the name expected here. The capture holds the output of all the cases, hence a
    // search and not a comparison.
    EXPECT_NE(Test_TakeConsole().find("conv6.wav is a stereo sample\n"), std::string::npos);
}

TEST_F(SndWav, RefusedSoundsStaySilent) {
    bytes_t three = SndTest_Wav(Options(11025, 8), {0x80, 0x90, 0xA0});
    SndTest_WriteWav(dir, "three.wav", Broken(three, WAV_BREAK_CHANNELS));
    // The array is still the intact mono file, since Broken changed only its copy; offset 22 is
    // the channel count.
    PutShort(three, 22, 0);
    SndTest_WriteWav(dir, "none.wav", three);
    // 5000 samples at 1 Hz last 5000 seconds. At an output rate of 11025 Hz, for instance, that
    // would be 55,125,000 samples, so a file of about 5 KB asks for a huge buffer.
    bytes_t slow = SndTest_Wav(Options(1, 8), bytes_t(5000, 0x80));
    SndTest_WriteWav(dir, "slow.wav", slow);
    static const struct {
        const char *name, *message;
    } cases[] = {
        {"three.wav", "three.wav has an unsupported number of channels (3)\n"},
        {"none.wav", "none.wav has an unsupported number of channels (0)\n"},
        {"missing.wav", "Couldn't load sound/missing.wav\n"},
        {"slow.wav", "S_LoadSound: slow.wav converts to "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S_LoadSound(S_FindName(c.name)), nullptr);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It lets the slow.wav entry leave out the converted size, which depends on
        // the output rate.
        EXPECT_EQ(Test_TakeConsole().rfind(c.message, 0), 0u);
    }
}

TEST_F(SndWav, EvictedSoundsLoadAgainAndCountTheReload) {
    SndTest_WriteWav(dir, "again.wav", PlainFile());
    sfx_t *sfx = S_FindName("again.wav");
    ASSERT_NE(S_LoadSound(sfx), nullptr);
    EXPECT_EQ(S_LoadSound(sfx), sfx->cache.data);       // cached: no second load
    // Drops the converted data but keeps the sfx entry, as happens when the cache needs the room.
    Cache_Free(&sfx->cache);
    ASSERT_NE(S_LoadSound(sfx), nullptr);
    // Three calls but two real loads: the one answered from the cache is not counted.
    EXPECT_EQ(sfx->loadcount, 2);
}
