// sys_log.cpp: append-only files written through a raw descriptor and flushed to disk at
// every write, so that a log survives a crash up to its last line. Outside the file table.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/sys.h"

//==== Entry points ============================================================================

int Sys_AppendOpen(const char *path) {
    int descriptor;
    do {
        descriptor = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor < 0 ? -1 : descriptor;
}

int Sys_AppendWrite(int descriptor, const void *data, int count) {
    if (descriptor < 0 || count < 0)
        return -1;
    const char *bytes = (const char *)data;
    int         left = count;
    while (left > 0) {
        ssize_t written = write(descriptor, bytes, (size_t)left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return -1;
        bytes += written;
        left -= (int)written;
    }
    return fsync(descriptor) == 0 ? 0 : -1;
}

void Sys_AppendClose(int descriptor) {
    if (descriptor >= 0)
        close(descriptor);
}
