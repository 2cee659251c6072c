// wav_write.h: RIFF/WAVE sound files of uncompressed PCM: "fmt ", "data", and for a looping
// sound a "cue " point and optionally a "LIST" "adtl" "ltxt" chunk whose "mark" purpose
// gives the loop's length. Chunks of odd length are followed by a pad byte.
#pragma once

#include "tools/tools.h"

typedef struct {
    int rate = 11025;                // samples per second
    int bits = 8;                    // 8 (unsigned samples) or 16 (signed, little-endian)
    int channels = 1;                // 2 interleaves left and right
    int loop_start = -1;             // sample offset of the cue point; -1: the sound does not loop
    int loop_length = -1;            // samples of the marked loop from loop_start; -1: no mark
} wav_options_t;

// data holds the samples as stored (whole frames of channels x bits / 8 bytes). False with a
// message for other sizes, a loop length without a loop start or a file past 2 GB.
bool Wav_Write(const wav_options_t &options, const bytes_t &data, bytes_t &out,
               std::string &error);

// count frames of a sine tone at hz, at half the full amplitude, in the options' format.
bytes_t Wav_MakeTone(const wav_options_t &options, int count, double hz);

// A made sound: a tone gliding from hz to sweep_hz, mixed with noise, under an envelope.
typedef struct {
    double   hz = 440;               // the tone at the start; 0: no tone
    double   sweep_hz = -1;          // the tone at the end (a linear glide); -1: hz throughout
    double   noise = 0;              // share of white noise, 0..1 (the tone gets the rest)
    double   lowpass_hz = 0;         // a one-pole low-pass over the noise; 0: unfiltered
    double   attack = 0;             // seconds of the rise from silence at the start
    double   decay = 0;              // time constant of an exponential fall; 0: none
    double   wobble_hz = 0;          // a slow swell of the loudness; 0: none
    double   volume = 0.5;           // peak amplitude, 0..1 of full scale
    uint32_t seed = 1;               // of the noise: the same sound every run
} wav_synth_t;

// count frames of that sound in the options' format. With a loop start of 0 the end is
// blended into the beginning (the last tenth of the sound), so a looping noise has no seam.
bytes_t Wav_MakeSound(const wav_options_t &options, int count, const wav_synth_t &synth);

//==== Broken variants ==========================================================================
// Each damages one thing of a file that Wav_Write made.

typedef enum {
    WAV_BREAK_RIFF,                  // "RIFX"
    WAV_BREAK_WAVE,                  // "WAVX"
    WAV_BREAK_NO_FMT,                // "fmt " renamed "fmx "
    WAV_BREAK_FORMAT,                // format tag 2 (compressed)
    WAV_BREAK_CHANNELS,              // 3 channels
    WAV_BREAK_NO_DATA,               // "data" renamed "dat_"
    WAV_BREAK_DATA_PAST_END,         // the data one sample longer than the rest of the file
    WAV_BREAK_LOOP_LENGTH,           // the mark's length one sample past the data
    WAV_BREAK_LOOP_START,            // the cue one sample past the data (needs no mark)
    WAV_BREAK_CHUNK_NEGATIVE,        // the chunk after "fmt " gets length -1
    WAV_BREAK_TRAILING,              // 5 stray bytes after the last chunk (valid)
    WAV_BREAK_TRUNCATE,              // the last byte gone: the last chunk runs past the end
    WAV_BREAK_COUNT
} wav_break_t;

extern const char *const wav_break_names[WAV_BREAK_COUNT];   // "riff", ...

// False with a message when the bytes are no file of Wav_Write or lack what the variant needs.
bool Wav_Break(bytes_t &bytes, int kind, std::string &error);
