// sys_fpu_test.cpp: the floating-point words: masked exceptions that no later switch brings
// back, the chop and full words on both the x87 unit and SSE, and the push/pop pair.
#include <fenv.h>
#include <math.h>
#include <string.h>

#include <xmmintrin.h>

#include "core/sys.h"
#include "tests/support/test_support.h"

//==== Helpers =================================================================================

static unsigned FloatBits(float f) {
    unsigned bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// 1/3 in float on SSE: 0x3eaaaaab to nearest, 0x3eaaaaaa toward zero.
static unsigned SseThird(void) {
    volatile float one = 1, three = 3;
    return FloatBits(one / three);
}

// 1/3 on the x87 unit: with a 24-bit mantissa and chopping it is the float toward zero.
static bool X87ThirdIsChopped(void) {
    volatile long double one = 1, three = 3;
    long double          third = one / three;
    float                chopped;
    unsigned             bits = 0x3eaaaaaa;
    memcpy(&chopped, &bits, 4);
    return third == (long double)chopped;
}

//==== Cases ===================================================================================

// Exceptions unmasked before start-up must not come back when a derived word is loaded.
TEST(SysFpu, MaskedExceptionsStayMaskedThroughEverySwitch) {
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    Sys_FPUInitWords();
    Sys_FPUMaskExceptions();

    volatile double zero = 0, big = 1e308;
    for (int step = 0; step < 3; step++) {
        SCOPED_TRACE(step);
        if (step == 1)
            Sys_FPUPushFull64();
        if (step == 2)
            Sys_FPUChop24();
        EXPECT_EQ(fegetexcept(), 0);
        EXPECT_EQ(_mm_getcsr() & 0x1f80u, 0x1f80u);
        EXPECT_TRUE(isinf(1.0 / zero));
        EXPECT_TRUE(isnan(zero / zero));
        EXPECT_GE(big * big, big);     // infinity, or the largest double when chopping
    }
    Sys_FPUPop();
    Sys_FPUFull64();
}

TEST(SysFpu, ChopAndFullWordsSetRoundingAndPushPopRestores) {
    Sys_FPUInitWords();
    Sys_FPUMaskExceptions();

    Sys_FPUChop24();
    EXPECT_EQ(SseThird(), 0x3eaaaaaau);
    EXPECT_TRUE(X87ThirdIsChopped());

    // The timer's pair: full precision and round to nearest inside, the chop word after.
    Sys_FPUPushFull64();
    EXPECT_EQ(SseThird(), 0x3eaaaaabu);
    EXPECT_FALSE(X87ThirdIsChopped());
    volatile double one = 1, three = 3;
    EXPECT_EQ(one / three, 1.0 / 3.0);
    Sys_FPUPop();
    EXPECT_EQ(SseThird(), 0x3eaaaaaau);
    EXPECT_TRUE(X87ThirdIsChopped());

    Sys_FPUFull64();
    EXPECT_EQ(SseThird(), 0x3eaaaaabu);
    EXPECT_FALSE(X87ThirdIsChopped());
}
