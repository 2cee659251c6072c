// mod_write.cpp: minimal four-channel tracker modules.
#include "tools/mod_write.h"

#include <string.h>

#define MOD_SAMPLES  31
#define MOD_CHANNELS 4
#define MOD_ROWS     64

// Appends exactly size bytes, so later fields keep their offsets: a short name is padded with
// zeros, a long one is cut and gets no terminator.
static void Mod_PutName(bytes_t &out, const char *name, int size) {
    int n = (int)strlen(name);
    for (int i = 0; i < size; i++)
        out.push_back(i < n ? (uint8_t)name[i] : 0);
}

// Big-endian 16-bit, as the format stores lengths in words.
static void Mod_PutWord(bytes_t &out, int value) {
    out.push_back((uint8_t)(value >> 8));
    out.push_back((uint8_t)value);
}

// The order of the appends is the file layout: 1084 bytes of headers and orders, 1024 of pattern,
// then the sample. The defaults give 128 sample bytes, 2236 in all.
bytes_t Mod_Write(const mod_options_t &options) {
    int     length = options.cycle * options.cycles;     // bytes, even
    bytes_t out;
    Mod_PutName(out, "tone", 20);
    for (int s = 0; s < MOD_SAMPLES; s++) {
        bool used = s == 0;
        Mod_PutName(out, used ? "square" : "", 22);
        // Lengths count words, so 128 bytes are stored as 64; an odd byte count would lose its
        // last byte here.
        Mod_PutWord(out, used ? length / 2 : 0);
        out.push_back(0);                                 // finetune
        out.push_back(used ? (uint8_t)options.volume : 0);
        Mod_PutWord(out, 0);                              // loop start
        Mod_PutWord(out, used ? length / 2 : 1);          // loop length (1: none)
    }
    out.push_back(1);                                     // song length: one order
    out.push_back(127);
    for (int i = 0; i < 128; i++)
        out.push_back(0);                                 // every order plays pattern 0
    out.insert(out.end(), {'M', '.', 'K', '.'});
    for (int row = 0; row < MOD_ROWS; row++) {
        for (int ch = 0; ch < MOD_CHANNELS; ch++) {
            if (row == 0 && ch == 0) {
                int sample = 1;
                // The sample number is split around the 12-bit period: its high nibble goes here,
                // its low nibble into the third byte. Sample 1 at period 428 (0x1AC) gives 01 AC
                // 10 00.
                out.push_back((uint8_t)((sample & 0xf0) | ((options.period >> 8) & 0x0f)));
                out.push_back((uint8_t)options.period);
                out.push_back((uint8_t)((sample & 0x0f) << 4));
                out.push_back(0);
            } else {
                out.insert(out.end(), {0, 0, 0, 0});
            }
        }
    }
    // With a cycle of 32, 16 bytes of 100 precede 16 of -100. A cycle of 0 makes length 0, so the
    // modulo never runs.
    for (int i = 0; i < length; i++)
        out.push_back((uint8_t)(int8_t)(i % options.cycle < options.cycle / 2 ? 100 : -100));
    return out;
}

double Mod_PeriodRate(int period) {
    // Rate is inversely proportional to period: 214 plays twice as fast as 428.
    return 7093789.2 / (2.0 * period);
}
