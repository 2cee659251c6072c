// sys_local.h: what the platform layer's files share: the clock's arithmetic (kept pure so
// that it can be checked without a real counter) and the command-line split.
#pragma once

#include <stdint.h>

#include "core/common.h"

#define MAX_SYS_ARGV     50         // argv[0] and at most 49 words
#define SYS_MAX_COUNTER  2000000    // the clock keeps at most this many ticks per second

typedef struct {
    int      shift;                 // counter bits dropped to stay under SYS_MAX_COUNTER
    double   seconds_per_tick;
    uint32_t last_sample;
    int      first_read;
    double   current;               // seconds
    double   last_advance;          // time returned by the previous advancing read
    int      same_time_count;
} sys_clock_t;

// The shift that brings a counter frequency to SYS_MAX_COUNTER or below; 0 for 0.
int    Sys_ReduceFrequency(uint64_t frequency, double *seconds_per_tick);
// One read of the clock with the counter's current 64-bit value.
double Sys_ClockSample(sys_clock_t *clock, uint64_t counter);

#define MAX_SYS_CMDLINE  4096

// Joins the process's arguments (from argv[1]) with single blanks into out.
void   Sys_JoinArguments(int argc, char **argv, char *out, int size);
// Splits a command line in place into words of the characters 33 to 126; argv[0] is "".
// Returns the word count, program name included (at most MAX_SYS_ARGV).
int    Sys_SplitCommandLine(char *line, const char **argv);

extern int sys_return_on_enter;

int  Sys_ConsoleIsTerminal(void);
void Sys_ConsoleWrite(const char *text, int length);
