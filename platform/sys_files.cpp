// sys_files.cpp: the table of open file streams behind the engine's integer file handles,
// and the few other file services (existence, directories, removal).
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sys.h"

//==== State ===================================================================================

static FILE *sys_file_slots[MAX_SYS_FILES];

//==== Helpers =================================================================================

// Opens a regular file only: on this system a directory opens like a file, and reading one
// would hand the engine garbage lengths.
static FILE *Sys_OpenRegular(const char *path, const char *mode) {
    FILE *file = fopen(path, mode);
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

static FILE *Sys_SlotStream(int handle) {
    if (handle < 1 || handle >= MAX_SYS_FILES || !sys_file_slots[handle])
        Sys_Error("Sys_SlotStream: bad file handle %d", handle);
    return sys_file_slots[handle];
}

//==== Entry points ============================================================================

int Sys_FreeHandleSlot(void) {
    for (int i = 1; i < MAX_SYS_FILES; i++)
        if (!sys_file_slots[i])
            return i;
    Sys_Error("out of handles");
}

int Sys_StreamLength(FILE *stream) {
    long position = ftell(stream);
    fseek(stream, 0, SEEK_END);
    long end = ftell(stream);
    fseek(stream, position, SEEK_SET);
    // The engine's lengths are ints; a file too large for one is treated as unreadable.
    return end < 0 || end > 0x7fffffff ? -1 : (int)end;
}

int Sys_OpenForRead(const char *path, int *handle) {
    int   slot = Sys_FreeHandleSlot();
    FILE *file = Sys_OpenRegular(path, "rb");
    if (file) {
        int length = Sys_StreamLength(file);
        if (length >= 0) {
            sys_file_slots[slot] = file;
            *handle = slot;
            return length;
        }
        fclose(file);
    }
    *handle = -1;
    return -1;
}

int Sys_OpenForWrite(const char *path) {
    int   slot = Sys_FreeHandleSlot();
    FILE *file = fopen(path, "wb");
    if (!file)
        Sys_Error("Error opening %s: %s", path, strerror(errno));
    sys_file_slots[slot] = file;
    return slot;
}

void Sys_ReleaseHandle(int handle) {
    fclose(Sys_SlotStream(handle));
    sys_file_slots[handle] = nullptr;
}

void Sys_SeekHandle(int handle, int position) {
    fseek(Sys_SlotStream(handle), position, SEEK_SET);
}

int Sys_ReadHandle(int handle, void *dest, int count) {
    if (count <= 0)
        return 0;
    return (int)fread(dest, 1, (size_t)count, Sys_SlotStream(handle));
}

int Sys_WriteHandle(int handle, const void *data, int count) {
    if (count <= 0)
        return 0;
    return (int)fwrite(data, 1, (size_t)count, Sys_SlotStream(handle));
}

int Sys_FileExists(const char *path) {
    FILE *file = Sys_OpenRegular(path, "rb");
    if (!file)
        return -1;
    fclose(file);
    return 1;
}

void Sys_MakeDir(const char *path) {
    mkdir(path, 0777);
}

FILE *Sys_OpenStream(const char *path, const char *mode) {
    if (mode[0] == 'r')
        return Sys_OpenRegular(path, mode);
    return fopen(path, mode);
}

void Sys_RemoveFile(const char *path) {
    unlink(path);
}
