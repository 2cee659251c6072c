// com_random_test.cpp: the engine's generator: its range, its fixed sequence from a seed, and
// that reseeding repeats it.
#include <set>
#include <vector>

#include "core/common.h"
#include "tests/support/test_support.h"

static std::vector<int> ComRandom_Draw(unsigned int seed, int count) {
    COM_SeedRandom(seed);
    std::vector<int> numbers;
    for (int i = 0; i < count; i++)
        numbers.push_back(COM_Random());
    return numbers;
}

// The first numbers of seed 1 pin the recurrence (multiplier, increment and the bits taken),
// so a recorded game draws the same numbers on every build.
TEST(ComRandom, SeedOneGivesItsFixedSequence) {
    EXPECT_EQ(ComRandom_Draw(1, 5), (std::vector<int>{16838, 5758, 10113, 17515, 31051}));
}

TEST(ComRandom, ReseedingRepeatsAndOtherSeedsDiffer) {
    std::vector<int> first = ComRandom_Draw(42, 100);
    EXPECT_EQ(ComRandom_Draw(42, 100), first);
    EXPECT_NE(ComRandom_Draw(43, 100), first);
}

// Fifteen bits: every number in 0..32767, both ends reached, and the low bit is not stuck in
// a short cycle (callers test it for coin flips).
TEST(ComRandom, NumbersCoverFifteenBits) {
    std::vector<int> numbers = ComRandom_Draw(7, 200000);
    int low = COM_RANDOM_MAX, high = 0, odd = 0;
    for (int n : numbers) {
        ASSERT_GE(n, 0);
        ASSERT_LE(n, COM_RANDOM_MAX);
        low = n < low ? n : low;
        high = n > high ? n : high;
        odd += n & 1;
    }
    EXPECT_LT(low, 8);
    EXPECT_GT(high, COM_RANDOM_MAX - 8);
    EXPECT_NEAR(odd, 100000, 2000);
    std::set<int> pairs;
    for (int i = 0; i + 1 < 64; i++)
        pairs.insert((numbers[i] & 1) * 2 + (numbers[i + 1] & 1));
    EXPECT_EQ(pairs.size(), 4u) << "all four low-bit pairs occur";
}
