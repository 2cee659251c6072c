// com_random.cpp: the engine's one pseudo-random generator, a 15-bit linear congruential
// sequence. Owns only its state word; callers scale the numbers to their ranges.
#include "core/common.h"

//==== State ===================================================================================

static uint32_t com_random_state = 1;

//==== Entry points ============================================================================

// Unsigned arithmetic wraps by definition, so the sequence is the same on every compiler; the
// low bits of the state have short periods, so the number is taken from bits 16 to 30.
int COM_Random(void) {
    com_random_state = com_random_state * 1103515245u + 12345u;
    return (int)((com_random_state >> 16) & COM_RANDOM_MAX);
}

void COM_SeedRandom(unsigned int seed) {
    com_random_state = seed;
}
