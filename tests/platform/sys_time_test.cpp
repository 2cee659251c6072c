// sys_time_test.cpp: the clock's arithmetic over a 32-bit window of the counter.
#include "platform/sys_local.h"
#include "tests/support/test_support.h"

TEST(SysTime, ReducesTheCounterFrequencyToTwoMillionTicks) {
    static const struct {
        uint64_t frequency;
        int      shift;
        double   ticks_per_second;
    } cases[] = {
        {3579545, 1, 1789772},
        {10000000, 3, 1250000},
        {2000000, 0, 2000000},
        {1000000000, 9, 1953125},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frequency);
        double seconds_per_tick;
        EXPECT_EQ(Sys_ReduceFrequency(c.frequency, &seconds_per_tick), c.shift);
        EXPECT_DOUBLE_EQ(seconds_per_tick, 1.0 / c.ticks_per_second);
    }
}

TEST(SysTime, AdvancesStandsStillAndWraps) {
    sys_clock_t clock = {};
    clock.shift = 0;
    clock.seconds_per_tick = 0.001;
    clock.first_read = 1;
    clock.current = 5.0;

    EXPECT_DOUBLE_EQ(Sys_ClockSample(&clock, 1000), 5.0);   // the first read only records
    EXPECT_DOUBLE_EQ(Sys_ClockSample(&clock, 1500), 5.5);
    EXPECT_DOUBLE_EQ(Sys_ClockSample(&clock, 1500), 5.5);   // standing still
    EXPECT_DOUBLE_EQ(Sys_ClockSample(&clock, 1400), 5.5);   // a small step back
    EXPECT_DOUBLE_EQ(Sys_ClockSample(&clock, 1500), 5.6);

    // The 32-bit window wraps: the step is taken modulo 2^32.
    clock.last_sample = 0xFFFFFF00u;
    EXPECT_NEAR(Sys_ClockSample(&clock, 0x100000000ull + 0x100), 5.6 + 0.512, 1e-9);
}

TEST(SysTime, ShiftSelectsTheWindowOfTheCounter) {
    sys_clock_t clock = {};
    clock.shift = 4;
    clock.seconds_per_tick = 1.0;
    clock.first_read = 1;
    Sys_ClockSample(&clock, 0);
    EXPECT_DOUBLE_EQ(Sys_ClockSample(&clock, 16 * 3), 3.0);
}
