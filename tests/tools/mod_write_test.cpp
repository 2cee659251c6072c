// mod_write_test.cpp: the module writer's layout, read back field by field as a player reads
// a four-channel module.
#include <gtest/gtest.h>

#include "tools/mod_write.h"

namespace {

int Word(const bytes_t &b, size_t at) {
    return b[at] << 8 | b[at + 1];
}

} // namespace

TEST(ModWrite, OnePatternOneLoopingSample) {
    mod_options_t options;
    options.period = 214;
    options.cycle = 16;
    options.cycles = 3;
    options.volume = 40;
    bytes_t mod = Mod_Write(options);
    const size_t headers = 20 + 31 * 30;
    const size_t patterns = headers + 2 + 128 + 4;
    ASSERT_EQ(mod.size(), patterns + 64 * 4 * 4 + 48);

    EXPECT_EQ(Word(mod, 20 + 22), 24);             // length in words
    EXPECT_EQ(mod[20 + 25], 40);                   // volume
    EXPECT_EQ(Word(mod, 20 + 26), 0);              // loop start
    EXPECT_EQ(Word(mod, 20 + 28), 24);             // the whole sample loops
    for (int s = 1; s < 31; s++) {
        EXPECT_EQ(Word(mod, 20 + s * 30 + 22), 0) << s;
        EXPECT_EQ(Word(mod, 20 + s * 30 + 28), 1) << s;
    }
    EXPECT_EQ(mod[headers], 1);                    // one order, of pattern 0
    for (int i = 0; i < 128; i++)
        EXPECT_EQ(mod[headers + 2 + i], 0);
    EXPECT_EQ(std::string(mod.begin() + patterns - 4, mod.begin() + patterns), "M.K.");

    // Row 0, channel 1: sample 1 at the period; every other cell empty.
    EXPECT_EQ(((mod[patterns] & 0x0f) << 8) | mod[patterns + 1], 214);
    EXPECT_EQ((mod[patterns] & 0xf0) | (mod[patterns + 2] >> 4), 1);
    for (size_t i = patterns + 4; i < patterns + 1024; i++)
        ASSERT_EQ(mod[i], 0) << i;

    // A square wave of the asked cycle.
    const uint8_t *sample = mod.data() + patterns + 1024;
    for (int i = 0; i < 48; i++)
        EXPECT_EQ((int8_t)sample[i], i % 16 < 8 ? 100 : -100) << i;
    EXPECT_NEAR(Mod_PeriodRate(428), 8287.1, 0.1);
}
