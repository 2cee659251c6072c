// mod_write.h: four-channel tracker modules ("M.K."): a title, 31 sample headers, the order
// table, patterns of 64 rows and the samples' 8-bit signed data. The smallest useful module:
// one pattern whose first row starts one looping sample on channel 1.
#pragma once

#include "tools/tools.h"

typedef struct {
    int period = 428;                // the note's Amiga period (428 plays the sample at ~8287 Hz)
    int cycle = 32;                  // samples in one cycle of the sample's square wave
    int cycles = 4;                  // cycles in the sample, which loops whole
    int volume = 64;                 // the sample's volume, 0..64
} mod_options_t;

// The module's bytes.
bytes_t Mod_Write(const mod_options_t &options);

// The playback rate in Hz of a sample played at an Amiga period (PAL clock).
double Mod_PeriodRate(int period);
