// wav_write.cpp: writes and deliberately breaks RIFF/WAVE files, makes test tones and the
// sample game's sounds (gliding tones, filtered noise, envelopes); the "wav" subcommand.
// Chunk order is "fmt ", "data", "cue ", "LIST": the loop chunks follow the samples, so a
// reader must step over an odd data chunk's pad byte to find them.

#include "tools/wav_write.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

//==== Limits and local types ===================================================================

#define WAV_FMT_LENGTH      16
#define WAV_CUE_LENGTH      28      // point count, then one point of six 32-bit fields
#define WAV_LIST_LENGTH     32      // "adtl", then an "ltxt" chunk of 20 bytes
// The largest size_t, which no chunk offset in a buffer can equal.
#define WAV_NOT_FOUND       ((size_t)-1)
#define WAV_PI              3.14159265358979323846

//==== State ====================================================================================

const char *const wav_break_names[WAV_BREAK_COUNT] = {
    "riff", "wave", "no-fmt", "format", "channels", "no-data", "data-past-end", "loop-length",
    "loop-start", "chunk-negative", "trailing", "truncate",
};

//==== Static helpers ===========================================================================

static void Wav_PutChunk(bytes_t &out, const char tag[4], const bytes_t &data) {
    // The length field counts the data without the pad byte. Since each chunk comes out even,
    // chunks nested in "LIST" or "RIFF" stay on even offsets without further care.
    Tool_PutTag(out, tag);
    Tool_PutLong(out, (int64_t)data.size());
    Tool_PutBytes(out, data);
    if (data.size() & 1)
        out.push_back(0);
}

// The offset of the chunk's tag among the chunks of a file of ours, or WAV_NOT_FOUND.
static size_t Wav_FindChunk(const bytes_t &bytes, const char tag[4]) {
    // Skips "RIFF", its length and "WAVE", 4 bytes each.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        if (memcmp(&bytes[at], tag, 4) == 0)
            return at;
        int64_t length = Tool_GetLong(bytes, at + 4);
        // A negative length would turn into a huge step once converted to size_t, so the walk ends
        // here.
        if (length < 0)
            break;
        // Rounds up to the padded length: 5 data bytes occupy 6, so the step is 14 with the
        // chunk's header. Doing this in 64 bits keeps the + 1 from overflowing at the largest
        // length.
        at += 8 + (size_t)((length + 1) & ~(int64_t)1);
    }
    return WAV_NOT_FOUND;
}

// One frame of a made sound: the value v (-1..1 of full scale) in every channel, in the
// options' format.
static void Wav_PutFrame(bytes_t &data, const wav_options_t &options, double v) {
    for (int c = 0; c < options.channels; c++) {
        // 8-bit samples are unsigned around 128, so -1..1 becomes 1..255; 16-bit ones are signed,
        // -32767..32767. The caller must keep v in range, because only the low bits are stored:
        // 1.01 in 8 bits would give 256 and wrap to 0.
        if (options.bits == 8)
            Tool_PutByte(data, 128 + (int)lround(v * 127));
        else
            Tool_PutShort(data, (int)lround(v * 32767));
    }
}

//==== Writing ==================================================================================

bool Wav_Write(const wav_options_t &options, const bytes_t &data, bytes_t &out,
               std::string &error) {
    // The channel count has to fit its 16-bit field. These tests also make the frame size below at
    // least 1, which the remainder needs.
    if ((options.bits != 8 && options.bits != 16) || options.channels < 1 ||
        options.channels > 65535 || options.rate < 1) {
        error = "format of " + std::to_string(options.channels) + " channels, " +
                std::to_string(options.bits) + " bits, " + std::to_string(options.rate) + " Hz";
        return false;
    }
    // Bytes for one sample in every channel: 2 channels of 16 bits make 4.
    int frame = options.channels * options.bits / 8;
    if (data.size() % frame) {
        error = std::to_string(data.size()) + " bytes are no whole number of frames";
        return false;
    }
    // A length is stored as a note on the cue point, and a negative start means that no cue point
    // is written.
    if (options.loop_length >= 0 && options.loop_start < 0) {
        error = "a loop length needs a loop start";
        return false;
    }
    // The 1024 bytes leave room for the headers and loop chunks, about 120 bytes together, so the
    // outer "RIFF" length stays within a signed 32-bit number.
    if (data.size() > INT32_MAX - 1024) {
        error = "sound past 2 GB";
        return false;
    }

    bytes_t fmt;
    Tool_PutShort(fmt, 1);                               // PCM
    Tool_PutShort(fmt, options.channels);
    Tool_PutLong(fmt, options.rate);
    // Multiplied in 64 bits because a high rate times a wide frame could overflow an int. At 44100
    // Hz in 16-bit stereo it is 176400.
    Tool_PutLong(fmt, (int64_t)options.rate * frame);   // average bytes per second
    Tool_PutShort(fmt, frame);                           // block align
    Tool_PutShort(fmt, options.bits);

    bytes_t body;
    // The form tag is part of the "RIFF" data, so the outer length comes out as the file's size
    // less 8.
    Tool_PutTag(body, "WAVE");
    Wav_PutChunk(body, "fmt ", fmt);
    Wav_PutChunk(body, "data", data);
    if (options.loop_start >= 0) {
        bytes_t cue;
        Tool_PutLong(cue, 1);                // one cue point
        Tool_PutLong(cue, 1);                // its identifier
        // The start is stored twice, here as the play position and at the end of the point as the
        // offset into the samples. Wav_Break reads and changes the second one, at byte 32 of the
        // chunk.
        Tool_PutLong(cue, options.loop_start);
        Tool_PutTag(cue, "data");
        Tool_PutLong(cue, 0);                // chunk start
        Tool_PutLong(cue, 0);                // block start
        Tool_PutLong(cue, options.loop_start);
        Wav_PutChunk(body, "cue ", cue);
    }
    if (options.loop_length >= 0) {
        bytes_t ltxt;
        // Must equal the identifier given to the cue point above, which is what ties the length to
        // it.
        Tool_PutLong(ltxt, 1);               // cue point identifier
        Tool_PutLong(ltxt, options.loop_length);
        Tool_PutTag(ltxt, "mark");
        Tool_PutLong(ltxt, 0);               // country and language
        Tool_PutLong(ltxt, 0);               // dialect and code page
        bytes_t list;
        Tool_PutTag(list, "adtl");
        Wav_PutChunk(list, "ltxt", ltxt);
        Wav_PutChunk(body, "LIST", list);
    }
    // Touched only after all checks have passed, so a failed call leaves the caller's buffer as it
    // was.
    out.clear();
    Wav_PutChunk(out, "RIFF", body);
    return true;
}

// A sine at half of full scale that starts at zero; in 8 bits it swings between 64 and 192. A
// count of zero gives no data.
bytes_t Wav_MakeTone(const wav_options_t &options, int count, double hz) {
    bytes_t data;
    for (int i = 0; i < count; i++) {
        double v = 0.5 * sin(2 * WAV_PI * hz * i / options.rate);
        Wav_PutFrame(data, options, v);
    }
    return data;
}

// One sample of the sound at frame i of count, before any loop blending; phase, random and
// filtered carry the tone, the noise generator and its filter from one call to the next.
static double Wav_SynthSample(const wav_synth_t &synth, int rate, int i, int count,
                              double &phase, uint32_t &random, double &filtered) {
    double t = (double)i / rate, length = (double)count / rate;
    // A negative sweep_hz means a steady pitch. Otherwise the pitch moves in a straight line: from
    // 400 to 800 Hz it is 600 halfway through. Frames past count, made for loop blending, continue
    // the line to about 840.
    double hz = synth.sweep_hz < 0 ? synth.hz
                                   : synth.hz + (synth.sweep_hz - synth.hz) * t / length;
    // Decided by the starting pitch, so a sound with hz 0 has no tone even when a sweep is given.
    double tone = synth.hz > 0 ? sin(phase) : 0;
    // The phase is summed step by step because the pitch may change; computing it as pitch times
    // time would bend the glide away from the intended frequencies.
    phase += 2 * WAV_PI * hz / rate;
    // Unsigned arithmetic wraps by definition, so a given seed yields the same noise on each run.
    random = random * 1664525u + 1013904223u;
    // Uses the upper 24 bits, since the low bits of such a generator are the least random. They
    // span 0 to 2^24 - 1, which the division and the - 1 map to -1 up to just under 1.
    double white = (double)(random >> 8) / (double)(1 << 23) - 1;
    if (synth.lowpass_hz > 0) {
        // The share of the distance to the new value that the filter covers in one frame: a 1000
        // Hz corner at 11025 Hz gives about 0.43. A lower corner gives a smaller share and duller
        // noise.
        double k = 1 - exp(-2 * WAV_PI * synth.lowpass_hz / rate);
        filtered += k * (white - filtered);
        // A one-pole filter loses loudness with its corner; this keeps the noise near full.
        white = filtered * sqrt(rate / (WAV_PI * synth.lowpass_hz));
        // The gain above can lift a peak beyond full scale, so it is clipped before mixing.
        white = white > 1 ? 1 : white < -1 ? -1 : white;
    }
    // The two weights add up to 1, so with noise in 0..1 the mix cannot exceed full scale.
    double v = (1 - synth.noise) * tone + synth.noise * white;
    double envelope = 1;
    // Rises in a straight line from silence; the test for zero also avoids dividing by it.
    if (synth.attack > 0 && t < synth.attack)
        envelope *= t / synth.attack;
    // decay is a time constant, not a length: after that many seconds the level is down to about
    // 37 percent. It counts from the start of the sound, so it already acts during the attack.
    if (synth.decay > 0)
        envelope *= exp(-t / synth.decay);
    // Swings the level between 0.2 and 1, so the sound never drops out completely.
    if (synth.wobble_hz > 0)
        envelope *= 0.6 + 0.4 * sin(2 * WAV_PI * synth.wobble_hz * t);
    return synth.volume * envelope * v;
}

bytes_t Wav_MakeSound(const wav_options_t &options, int count, const wav_synth_t &synth) {
    // Only a loop over the whole sound is blended; a loop that starts later, or no loop at all,
    // leaves the frames as synthesized.
    bool seamless = options.loop_start == 0;
    // A tenth more frames are made than are returned: 5512 frames get 551 extra. Below 10 frames
    // the blend is 0 and the blending loop does not run.
    int blend = seamless ? count / 10 : 0;
    std::vector<double> wave((size_t)count + blend);
    double phase = 0, filtered = 0;
    uint32_t random = synth.seed;
    // Must run in frame order, because phase, noise and filter state pass from each call to the
    // next.
    for (int i = 0; i < count + blend; i++)
        wave[i] = Wav_SynthSample(synth, options.rate, i, count, phase, random, filtered);
    // What follows the end is blended into the start, so the wrap from the last sample back
    // to the first continues the sound.
    for (int i = 0; i < blend; i++) {
        // With 1000 frames and a blend of 100, frame 0 becomes frame 1000, the natural successor
        // of the last one; frame 50 is half itself and half frame 1050; by frame 99 the original
        // is almost fully back. Only the first tenth is overwritten, so the frames past the end
        // are still intact when read.
        double w = (double)i / blend;
        wave[i] = w * wave[i] + (1 - w) * wave[(size_t)count + i];
    }
    bytes_t data;
    for (int i = 0; i < count; i++) {
        // Wav_PutFrame needs -1..1, and a volume above 1 in the caller's settings would exceed it.
        double v = wave[i] > 1 ? 1 : wave[i] < -1 ? -1 : wave[i];
        Wav_PutFrame(data, options, v);
    }
    return data;
}

//==== Broken variants ==========================================================================

bool Wav_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, WAV_BREAK_COUNT, error))
        return false;
    // The && tests bind before the ?:, so the search for "fmt " starts only when all 12 bytes are
    // there and both tags match.
    size_t fmt = bytes.size() >= 12 && memcmp(&bytes[0], "RIFF", 4) == 0 &&
                 memcmp(&bytes[8], "WAVE", 4) == 0 ? Wav_FindChunk(bytes, "fmt ") : WAV_NOT_FOUND;
    size_t data = Wav_FindChunk(bytes, "data");
    // Requires a whole format chunk in front of the data chunk, which keeps the fixed offsets used
    // below, up to fmt + 23, inside the file.
    if (fmt == WAV_NOT_FOUND || data == WAV_NOT_FOUND || fmt + 8 + WAV_FMT_LENGTH > data) {
        error = "not a sound file of Wav_Write";
        return false;
    }
    size_t cue = Wav_FindChunk(bytes, "cue "), list = Wav_FindChunk(bytes, "LIST");
    // Bits per sample stand 14 bytes into the format data, after its 8-byte header; the width is 1
    // or 2 bytes. The guard on the next line covers a field below 8.
    int width = Tool_GetShort(bytes, fmt + 22) / 8;
    int64_t samples = Tool_GetLong(bytes, data + 4) / (width ? width : 1);

    switch ((wav_break_t)kind) {
    case WAV_BREAK_RIFF:
        bytes[3] = 'X';
        break;
    case WAV_BREAK_WAVE:
        bytes[11] = 'X';
        break;
    case WAV_BREAK_NO_FMT:
        // The tag becomes "fmx " with its length intact, so a reader can still step over the chunk
        // but finds no format.
        bytes[fmt + 2] = 'x';
        break;
    case WAV_BREAK_FORMAT:
        Tool_SetShort(bytes, fmt + 8, 2);
        break;
    case WAV_BREAK_CHANNELS:
        Tool_SetShort(bytes, fmt + 10, 3);
        break;
    case WAV_BREAK_NO_DATA:
        bytes[data + 3] = '_';
        break;
    case WAV_BREAK_DATA_PAST_END:
        // Counts everything after the data header, loop chunks included, plus one sample. With 100
        // bytes left in an 8-bit file the length becomes 101.
        Tool_SetLong(bytes, data + 4, (int64_t)(bytes.size() - (data + 8)) + width);
        break;
    case WAV_BREAK_LOOP_LENGTH:
        if (cue == WAV_NOT_FOUND || list == WAV_NOT_FOUND) {
            error = "needs a cue point and a marked loop length";
            return false;
        }
        // One sample too long: with 1000 samples and a loop start of 200 the length becomes 801,
        // so the loop ends at 1001. The field lies after the "LIST" header, "adtl", the "ltxt"
        // header and the identifier: 8 + 4 + 8 + 4 = 24.
        Tool_SetLong(bytes, list + 24, samples - Tool_GetLong(bytes, cue + 32) + 1);
        break;
    case WAV_BREAK_LOOP_START:
        if (cue == WAV_NOT_FOUND || list != WAV_NOT_FOUND) {
            error = "needs a cue point without a marked loop length";
            return false;
        }
        Tool_SetLong(bytes, cue + 32, samples + 1);
        break;
    case WAV_BREAK_CHUNK_NEGATIVE:
        // The length field of the chunk right after the format, which is "data" in the order
        // Wav_Write uses.
        Tool_SetLong(bytes, fmt + 8 + WAV_FMT_LENGTH + 4, -1);
        break;
    case WAV_BREAK_TRAILING:
        // Five bytes are too few for a chunk header of 8, and the "RIFF" length is not raised to
        // include them.
        bytes.insert(bytes.end(), {'J', 'U', 'N', 'K', 0});
        break;
    case WAV_BREAK_TRUNCATE:
        // The lengths stay as they were, so the last chunk, or its pad byte, is now one byte
        // short.
        bytes.pop_back();
        break;
    case WAV_BREAK_COUNT:
        break;
    }
    return true;
}

//==== Subcommand ===============================================================================

int Wav_Main(int argc, char **argv) {
    const char *out_path = nullptr, *break_name = nullptr;
    wav_options_t options;
    double hz = 440, seconds = 0.5;
    wav_synth_t synth;
    bool ok = true, made = false;
    // The options that take a real number into a field; a shaping one makes a sound of the
    // synthesizer instead of the plain tone.
    const struct { const char *name; double *field; bool shapes; } real_options[] = {
        {"--tone", &hz, false},                 {"--seconds", &seconds, false},
        {"--sweep", &synth.sweep_hz, true},     {"--noise", &synth.noise, true},
        {"--lowpass", &synth.lowpass_hz, true}, {"--attack", &synth.attack, true},
        {"--decay", &synth.decay, true},        {"--wobble", &synth.wobble_hz, true},
        {"--volume", &synth.volume, true},
    };
    for (int i = 1; i < argc && ok; i++) {
        std::string word = argv[i];
        long long value;
        bool has_value = i + 1 < argc;
        bool taken = false;
        for (const auto &option : real_options) {
            // An option that is the last word has no value; it falls through to the final else and
            // ends in the usage text.
            if (word != option.name || !has_value)
                continue;
            *option.field = atof(argv[++i]);
            // "--tone" and "--seconds" alone keep the plain tone; one shaping option is enough to
            // switch to the synthesizer.
            made = made || option.shapes;
            taken = true;
            break;
        }
        if (taken)
            continue;
        if (word == "--break" && has_value) {
            break_name = argv[++i];
        } else if (word == "--16") {
            // i moves on only inside a branch that has parsed its number. With "--rate abc" no
            // branch matches, the word starts with '-', and the final else reports bad usage.
            options.bits = 16;
        } else if (word == "--rate" && has_value && Tool_ParseInt(argv[i + 1], value)) {
            options.rate = (int)value;
            i++;
        } else if (word == "--loop" && has_value && Tool_ParseInt(argv[i + 1], value)) {
            options.loop_start = (int)value;
            i++;
        } else if (word == "--mark" && has_value && Tool_ParseInt(argv[i + 1], value)) {
            options.loop_length = (int)value;
            i++;
        } else if (!out_path && word[0] != '-') {
            out_path = argv[i];
        } else {
            ok = false;
        }
    }
    // sweep_hz is left out because a negative value has a meaning, no glide.
    bool in_range = synth.noise >= 0 && synth.noise <= 1 && synth.volume >= 0 &&
                    synth.volume <= 1 && synth.lowpass_hz >= 0 && synth.attack >= 0 &&
                    synth.decay >= 0 && synth.wobble_hz >= 0 && hz >= 0;
    if (!ok || !out_path || seconds <= 0 || seconds > 600 || !in_range) {
        fprintf(stderr, "usage: kvtool wav OUT.wav [--rate HZ] [--16] [--tone HZ] [--seconds S]"
                        " [--loop START] [--mark LENGTH]\n"
                        "         [--sweep HZ] [--noise SHARE] [--lowpass HZ] [--attack S]"
                        " [--decay S] [--wobble HZ]\n"
                        "         [--volume V] [--break VARIANT]\n"
                        "  a mono sine tone (default 11025 Hz, 8 bits, 440 Hz, 0.5 s); the other\n"
                        "  options make a sound of a gliding tone, noise and an envelope\n");
        return 2;
    }
    // The pitch is parsed into hz because both generators use it; the synthesizer gets its copy
    // here.
    synth.hz = hz;
    // Truncated to whole frames: 0.5 s at 11025 Hz is 5512.5, so 5512 are made.
    int count = (int)(seconds * options.rate);
    bytes_t data = made ? Wav_MakeSound(options, count, synth) : Wav_MakeTone(options, count, hz);
    bytes_t out;
    std::string error;
    if (!Wav_Write(options, data, out, error))
        return Tool_Finish("wav", out_path, out, error);
    return Tool_FinishWithBreak("wav", out_path, break_name, wav_break_names,
                                WAV_BREAK_COUNT, Wav_Break, out);
}
