// sys_args.cpp: turns the process's arguments into the engine's argument vector: joined into
// one command line, then split into words the way the engine has always split it.
#include <string.h>

#include "platform/sys_local.h"

//==== Entry points ============================================================================

void Sys_JoinArguments(int argc, char **argv, char *out, int size) {
    int length = 0;
    for (int i = 1; i < argc; i++) {
        int n = (int)strlen(argv[i]);
        if (length + n + 2 > size)
            break;
        if (length)
            out[length++] = ' ';
        memcpy(out + length, argv[i], (size_t)n);
        length += n;
    }
    out[length] = 0;
}

int Sys_SplitCommandLine(char *line, const char **argv) {
    int   count = 1;
    char *p = line;
    argv[0] = "";
    while (*p && count < MAX_SYS_ARGV) {
        // Only the characters 33 to 126 make words: quotes mean nothing, and blanks, control
        // characters and bytes of 128 and above all separate.
        while (*p && ((byte)*p < 33 || (byte)*p > 126))
            p++;
        if (!*p)
            break;
        argv[count++] = p;
        while (*p && (byte)*p >= 33 && (byte)*p <= 126)
            p++;
        if (*p)
            *p++ = 0;
    }
    return count;
}
