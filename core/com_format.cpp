// com_format.cpp: bounded formatting with its truncation warning, the static `va` buffer, the
// reusable C-heap scratch buffers of loaders and texture code, and the warning throttle.
// The buffers' owners keep the pointers; this file keeps only the `va` text.
#include <stdio.h>
#include <stdlib.h>

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"

//==== Limits ==================================================================================

#define SCRATCH_MIN_BYTES    524288        // smaller requests still get this much
#define SCRATCH_KEEP_BYTES   1048576       // a buffer this small is kept for any smaller need
#define SCRATCH_LIMIT_BYTES  (1 << 30)     // a need this large is a broken caller

//==== State ===================================================================================

static char com_va_buffer[MAX_VA_STRING + 1];
// Set while the truncation warning prints: the console formats too, and a caller name that
// overflows its own warning would otherwise recurse without end.
static int  com_format_warning_active;

//==== Formatting ==============================================================================

int COM_FormatV(const char *caller, char *buffer, int max, const char *format, va_list args) {
    if (max < 0)
        Sys_Error("COM_FormatV: negative max %d from %s", max, caller);
    int length = vsnprintf(buffer, (size_t)max + 1, format, args);
    buffer[max] = 0;
    // A text of exactly max characters counts as cut: callers size buffers for less.
    if (length >= 0 && length < max)
        return length;
    if (length < 0)
        buffer[0] = 0;
    if (!com_format_warning_active) {
        com_format_warning_active = 1;
        Con_SafePrintf("\2%s: ", caller);
        Con_SafePrintf("excessive string length, max = %d\n", max);
        com_format_warning_active = 0;
    }
    return -1;
}

int COM_Format(const char *caller, char *buffer, int max, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int length = COM_FormatV(caller, buffer, max, format, args);
    va_end(args);
    return length;
}

char *va(const char *format, ...) {
    va_list args;
    va_start(args, format);
    COM_FormatV("va", com_va_buffer, MAX_VA_STRING, format, args);
    va_end(args);
    return com_va_buffer;
}

//==== Scratch buffers =========================================================================

byte *COM_ScratchAlloc(const char *caller, byte **buffer, int *size, int need, int normal_max,
                       const char *what) {
    if (need < 0 || need >= SCRATCH_LIMIT_BYTES)
        Sys_Error("%s: invalid size for '%s': %dM", caller, what, need / 1048576);
    if (normal_max && need > normal_max) {
        Con_SafePrintf("\2%s: ", caller);
        Con_SafePrintf("excessive '%s' size %dk (normal max %dk)\n", what, need / 1024,
                       normal_max / 1024);
    }

    // A large buffer is given up for a much smaller need, so one huge load does not pin its
    // memory for the rest of the run.
    if (*buffer && need <= *size && ((long long)need * 2 >= *size || *size <= SCRATCH_KEEP_BYTES))
        return *buffer;

    free(*buffer);
    *buffer = nullptr;
    *size = 0;
    int bytes = need < SCRATCH_MIN_BYTES ? SCRATCH_MIN_BYTES : need;
    byte *fresh = (byte *)malloc((size_t)bytes);
    if (!fresh)
        Sys_Error("%s: not enough memory for '%s': %dk", caller, what, bytes / 1024);
    *buffer = fresh;
    *size = bytes;
    return fresh;
}

void COM_ScratchFree(byte *buffer) {
    free(buffer);
}

//==== Throttle ================================================================================

int COM_Throttle(float *stamp, float interval) {
    float now = (float)Sys_Seconds();
    if (*stamp != 0 && now - *stamp < interval)
        return 0;
    *stamp = now;
    return 1;
}
