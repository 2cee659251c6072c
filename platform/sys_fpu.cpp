// sys_fpu.cpp: the floating-point control words: derived at start-up, exceptions masked, and
// the full word loaded around the timer's arithmetic. On x86-64 the engine's float and double
// arithmetic runs on SSE, so each switch sets the SSE rounding mode along with the x87 word.
#include <stdint.h>

#include <xmmintrin.h>

#include "core/sys.h"

#if !defined(__x86_64__)
#error "sys_fpu.cpp drives the x87 control word and the SSE control register of x86-64"
#endif

//==== Limits and local types ==================================================================

#define FPU_PRECISION_ROUNDING  0x0f00  // x87 bits 8-9 precision, 10-11 rounding
#define FPU_FULL_64_NEAREST     0x0300  // 64-bit mantissa, round to nearest
#define FPU_CHOP_24             0x0c00  // 24-bit mantissa, round toward zero
#define FPU_UP_24               0x0800  // 24-bit mantissa, round toward plus infinity
#define FPU_EXCEPTION_MASKS     0x003f  // x87: the six exception mask bits
#define CSR_EXCEPTION_MASKS     0x1f80  // SSE: the same six masks
#define CSR_ROUNDING            0x6000  // SSE rounding field; x87 rounding codes, bits 13-14

typedef struct {
    uint16_t full_word;
    uint16_t chop_word;
    uint16_t up_word;               // derived for completeness; nothing loads it
    uint16_t saved_word;            // the x87 word in force before the last push
    uint32_t saved_csr;             // the SSE word in force before the last push
    int      ready;                 // the words are derived; before that no switch loads one
} sys_fpu_t;

//==== State ===================================================================================

static sys_fpu_t sys_fpu;

//==== Helpers =================================================================================

static uint16_t Sys_FPUReadWord(void) {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

static void Sys_FPUWriteWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}

// Loads an x87 word and gives SSE the same rounding, keeping the SSE masks and flags.
static void Sys_FPULoad(uint16_t word) {
    if (!sys_fpu.ready)
        return;
    Sys_FPUWriteWord(word);
    uint32_t rounding = (uint32_t)((word >> 10) & 3) << 13;
    _mm_setcsr((_mm_getcsr() & ~(uint32_t)CSR_ROUNDING) | rounding);
}

//==== Entry points ============================================================================

void Sys_FPUInitWords(void) {
    uint16_t word = Sys_FPUReadWord() & ~FPU_PRECISION_ROUNDING;
    sys_fpu.full_word = word | FPU_FULL_64_NEAREST;
    sys_fpu.chop_word = word | FPU_CHOP_24;
    sys_fpu.up_word = word | FPU_UP_24;
    sys_fpu.saved_word = Sys_FPUReadWord();
    sys_fpu.saved_csr = _mm_getcsr();
    sys_fpu.ready = 1;
}

// The derived words are masked too: they were taken from the word in force before, and
// loading one later must not bring a trapping exception back.
void Sys_FPUMaskExceptions(void) {
    __asm__ volatile("fnclex");
    Sys_FPUWriteWord(Sys_FPUReadWord() | FPU_EXCEPTION_MASKS);
    _mm_setcsr(_mm_getcsr() | CSR_EXCEPTION_MASKS);
    sys_fpu.full_word |= FPU_EXCEPTION_MASKS;
    sys_fpu.chop_word |= FPU_EXCEPTION_MASKS;
    sys_fpu.up_word |= FPU_EXCEPTION_MASKS;
    sys_fpu.saved_word |= FPU_EXCEPTION_MASKS;
    sys_fpu.saved_csr |= CSR_EXCEPTION_MASKS;
}

void Sys_FPUPushFull64(void) {
    if (!sys_fpu.ready)
        return;
    sys_fpu.saved_word = Sys_FPUReadWord();
    sys_fpu.saved_csr = _mm_getcsr();
    Sys_FPULoad(sys_fpu.full_word);
}

void Sys_FPUPop(void) {
    if (!sys_fpu.ready)
        return;
    Sys_FPUWriteWord(sys_fpu.saved_word);
    _mm_setcsr(sys_fpu.saved_csr);
}

void Sys_FPUChop24(void) {
    Sys_FPULoad(sys_fpu.chop_word);
}

void Sys_FPUFull64(void) {
    Sys_FPULoad(sys_fpu.full_word);
}
