// sys_time.cpp: the engine's clock over the system's monotonic counter, and the 1 ms nap.
// The arithmetic keeps a 32-bit window of the counter, so it wraps and stalls as the engine
// has always expected, whatever the counter's resolution.
#include <time.h>

#include "core/sys.h"
#include "platform/sys_local.h"

//==== State ===================================================================================

static sys_clock_t sys_clock;
double            *sys_test_clock;

//==== Helpers =================================================================================

// Nanoseconds of the monotonic clock: the counter, at a frequency of 1e9.
static uint64_t Sys_ReadCounter(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

//==== Entry points ============================================================================

int Sys_ReduceFrequency(uint64_t frequency, double *seconds_per_tick) {
    int shift = 0;
    while (frequency > SYS_MAX_COUNTER) {
        frequency >>= 1;
        shift++;
    }
    *seconds_per_tick = frequency ? 1.0 / (double)frequency : 0.0;
    return shift;
}

double Sys_ClockSample(sys_clock_t *clock, uint64_t counter) {
    uint32_t sample = (uint32_t)(counter >> clock->shift);

    if (clock->first_read) {
        clock->first_read = 0;
        clock->last_sample = sample;
        return clock->current;
    }
    // Standing still or stepping back a little keeps the time; a large step back is a wrap.
    if (sample <= clock->last_sample && clock->last_sample - sample < 0x10000000u) {
        clock->last_sample = sample;
        return clock->current;
    }
    clock->current += (double)(uint32_t)(sample - clock->last_sample) * clock->seconds_per_tick;
    clock->last_sample = sample;
    // A clock that keeps returning the same time would stall every timed loop: nudge it.
    if (clock->current == clock->last_advance) {
        if (++clock->same_time_count > 100000) {
            clock->current += 1.0;
            clock->same_time_count = 0;
        }
    } else {
        clock->same_time_count = 0;
    }
    clock->last_advance = clock->current;
    return clock->current;
}

void Sys_Startup(void) {
    Sys_FPUInitWords();
    Sys_FPUMaskExceptions();

    sys_clock.shift = Sys_ReduceFrequency(1000000000u, &sys_clock.seconds_per_tick);
    sys_clock.first_read = 1;
    sys_clock.current = 0;
    Sys_ClockSample(&sys_clock, Sys_ReadCounter());

    const char *start = COM_ParmValue("-starttime");
    sys_clock.current = start ? COM_ParseFloat(start) : 0.0;
}

double Sys_Seconds(void) {
    if (sys_test_clock)
        return *sys_test_clock;
    Sys_FPUPushFull64();
    double now = Sys_ClockSample(&sys_clock, Sys_ReadCounter());
    Sys_FPUPop();
    return now;
}

void Sys_Nap(void) {
    if (sys_test_clock) {
        *sys_test_clock += 0.001;
        return;
    }
    struct timespec nap = {0, 1000000};
    nanosleep(&nap, nullptr);
}

void Sys_TimeOfDay(char *out) {
    time_t    now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(out, 9, "%H:%M:%S", &local);
}
