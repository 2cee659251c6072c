// fs_load.cpp: finds names along the search path and opens them, loads whole files into the
// memory kind the caller picks, writes into the game directory and mirrors loose files into
// the cache directory. The search path itself is built by fs_path.cpp.
#include "core/console.h"
#include "core/fs_local.h"
#include "core/host_state.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define CACHE_COPY_BLOCK  4096

//==== State ===================================================================================

int com_found_length = -1;

// Temporary loads go to the high hunk until it once fails, then always to this heap buffer.
static int   com_load_use_scratch;
static byte *com_load_scratch;
static int   com_load_scratch_size;

//==== Helpers =================================================================================

static void COM_ReportFound(const char *text) {
    Sys_Printf("%s", text);
    if (developer.value > 2)
        Con_SafePrintf("%s", text);
}

// The cache path of a loose file: the cache directory directly followed by the file's path,
// without a drive letter. 0 when there is no cache directory or the result would not fit.
static int COM_CachePathOf(char *out, const char *path) {
    out[0] = 0;
    if (!com_cache_dir[0])
        return 0;
    const char *tail = path[0] && path[1] == ':' ? path + 2 : path;
    int cache_length = COM_StrLength(com_cache_dir);
    int tail_length = COM_StrLength(tail);
    if (cache_length + tail_length > MAX_OSPATH - 1)
        return 0;
    COM_StrCopy(out, com_cache_dir);
    COM_StrCopy(out + cache_length, tail);
    return 1;
}

// With a cache directory, a loose file is read from its cached copy, made on first use; an
// existing copy is used as it stands. Returns the handle of the file to read and its length,
// and leaves its path in path; -1 when no file can be opened there.
static int COM_OpenLoose(char *path, int *handle) {
    int length = Sys_OpenForRead(path, handle);
    if (*handle == -1)
        return -1;
    char cache[MAX_OSPATH];
    if (!COM_CachePathOf(cache, path))
        return length;

    Sys_ReleaseHandle(*handle);
    if (Sys_FileExists(cache) != 1)
        COM_CopyToCache(path, cache);
    int cached_length = Sys_OpenForRead(cache, handle);
    if (*handle != -1) {
        COM_StrCopy(path, cache);
        return cached_length;
    }
    // The copy was refused or failed: the game data's own file still serves.
    return Sys_OpenForRead(path, handle);
}

static int COM_FindInDirectory(const char *dir, const char *name, int *handle, FILE **stream) {
    char path[MAX_OSPATH];
    if (!COM_JoinPath(path, dir, name))
        return -1;
    int found;
    int length = COM_OpenLoose(path, &found);
    if (found == -1)
        return -1;
    COM_ReportFound(va("FindFile: %s\n", path));
    if (handle) {
        *handle = found;
        return length;
    }
    Sys_ReleaseHandle(found);
    *stream = Sys_OpenStream(path, "rb");
    return *stream ? length : -1;
}

static int COM_FindInPack(const packfile_t *pack, const char *name, int hash, int *handle,
                          FILE **stream) {
    const packentry_t *entry = COM_FindPackEntry(pack, name, hash);
    if (!entry)
        return -1;
    COM_ReportFound(va("PackFile: %s : %s\n", pack->filename, name));
    if (handle) {
        Sys_SeekHandle(pack->handle, entry->file_offset);
        *handle = pack->handle;
        return entry->file_length;
    }
    // A stream that cannot be opened is a miss: a length without a stream would be read.
    FILE *file = Sys_OpenStream(pack->filename, "rb");
    if (!file)
        return -1;
    fseek(file, entry->file_offset, SEEK_SET);
    *stream = file;
    return entry->file_length;
}

static byte *COM_TempSpace(const char *path, const char *base, int need) {
    if (!com_load_use_scratch) {
        byte *data = (byte *)Hunk_TempAllocName(need, base);
        if (data)
            return data;
        com_load_use_scratch = 1;
    }
    return COM_ScratchAlloc("COM_LoadFile", &com_load_scratch, &com_load_scratch_size, need, 0,
                            path);
}

static byte *COM_LoadSpace(const char *path, int mode, cacheuser_t *user, byte *buffer,
                          int size, int need) {
    char base[MAX_BASENAME];
    COM_BaseNameOf(path, base);
    switch (mode) {
    case LOAD_ZONE:
        return (byte *)Z_Malloc(need);
    case LOAD_HUNK:
        return (byte *)Hunk_Alloc(need, base);
    case LOAD_CACHE:
        return (byte *)Cache_Alloc(user, need, base);
    case LOAD_BUFFER:
        if (buffer && need <= size)
            return buffer;
        [[fallthrough]];
    default:
        return COM_TempSpace(path, base, need);
    }
}

static byte *COM_LoadInto(const char *path, int mode, cacheuser_t *user, byte *buffer,
                          int size) {
    if (mode < LOAD_ZONE || mode > LOAD_BUFFER)
        Sys_Error("COM_LoadFile: bad usehunk %d", mode);
    if (mode == LOAD_CACHE && !user)
        Sys_Error("COM_LoadFile: no cache user for %s", path);

    int handle;
    int length = COM_OpenHandle(path, &handle);
    if (handle == -1)
        return nullptr;

    // length + 1 must stay an int; a file that long cannot be held anyway.
    byte *data = nullptr;
    if (length < 0x7fffffff)
        data = COM_LoadSpace(path, mode, user, buffer, size, length + 1);
    if (!data) {
        COM_CloseHandle(handle);
        Sys_Error("COM_LoadFile: not enough space for %s (%dk)", path,
                  (int)((length + 1LL) / 1024));
    }

    data[length] = 0;
    if (Sys_ReadHandle(handle, data, length) != length) {
        COM_CloseHandle(handle);
        Sys_Error("COM_LoadFile: error reading %s", path);
    }
    COM_CloseHandle(handle);
    return data;
}

//==== Entry points ============================================================================

void COM_ResetLoadState(void) {
    com_load_use_scratch = 0;
    com_found_length = -1;
}

int COM_FindFile(const char *name, int *handle, FILE **stream) {
    if (handle && stream)
        Sys_Error("COM_FindFile: both handle and file set");
    if (!handle && !stream)
        Sys_Error("COM_FindFile: neither handle or file set");

    if (COM_IsSafeName(name)) {
        int           hash = COM_NameHash(name);
        searchpath_t *search = com_search_list;
        if (com_progs_hack && search && !COM_StrCompare(name, "progs.dat"))
            search = search->next;
        for (; search; search = search->next) {
            int length = search->pack ? COM_FindInPack(search->pack, name, hash, handle, stream)
                                      : COM_FindInDirectory(search->filename, name, handle, stream);
            if (length < 0)
                continue;
            com_found_length = length;
            return length;
        }
    }

    Sys_Printf("FindFile: can't find %s\n", name);
    if (handle)
        *handle = -1;
    if (stream)
        *stream = nullptr;
    com_found_length = -1;
    return -1;
}

int COM_OpenHandle(const char *name, int *handle) {
    return COM_FindFile(name, handle, nullptr);
}

int COM_OpenStream(const char *name, FILE **stream) {
    return COM_FindFile(name, nullptr, stream);
}

void COM_CloseHandle(int handle) {
    if (COM_IsPackHandle(handle))
        return;
    Sys_ReleaseHandle(handle);
}

int COM_FindGameDirOf(const char *name) {
    if (!COM_IsSafeName(name))
        return -1;
    int hash = COM_NameHash(name);
    for (const searchpath_t *search = com_search_list; search; search = search->next) {
        if (search->pack) {
            if (COM_FindPackEntry(search->pack, name, hash))
                return 1;
            continue;
        }
        char path[MAX_OSPATH];
        if (COM_JoinPath(path, search->filename, name) && Sys_FileExists(path) == 1)
            return 1;
    }
    return -1;
}

byte *COM_LoadFile(const char *path, int mode) {
    return COM_LoadInto(path, mode, nullptr, nullptr, 0);
}

byte *COM_LoadToHunk(const char *path) {
    return COM_LoadInto(path, LOAD_HUNK, nullptr, nullptr, 0);
}

byte *COM_LoadToTemp(const char *path) {
    return COM_LoadInto(path, LOAD_TEMP, nullptr, nullptr, 0);
}

byte *COM_LoadToCache(const char *path, cacheuser_t *user) {
    return COM_LoadInto(path, LOAD_CACHE, user, nullptr, 0);
}

byte *COM_LoadToBuffer(const char *path, byte *buffer, int size) {
    return COM_LoadInto(path, LOAD_BUFFER, nullptr, buffer, size);
}

int COM_WriteFile(const char *name, const void *data, int length) {
    char path[MAX_OSPATH];
    if (!COM_IsSafeName(name)) {
        Con_Printf("COM_WriteFile: refused file name %s\n", name);
        return 0;
    }
    if (!COM_JoinPath(path, com_gamedir, name)) {
        Con_Printf("COM_WriteFile: path too long for %s\n", name);
        return 0;
    }
    Sys_Printf("COM_WriteFile: %s\n", path);
    int handle = Sys_OpenForWrite(path);
    int written = Sys_WriteHandle(handle, data, length);
    Sys_ReleaseHandle(handle);
    if (written != length) {
        Con_Printf("COM_WriteFile: error writing %s (%d of %d bytes)\n", path, written, length);
        return 0;
    }
    return 1;
}

void COM_MakeDirs(const char *path) {
    char dirs[MAX_OSPATH];
    COM_StrCopyN(dirs, path, MAX_OSPATH - 1);
    for (int i = 1; dirs[i]; i++) {
        if (dirs[i] != '/')
            continue;
        dirs[i] = 0;
        Sys_MakeDir(dirs);
        dirs[i] = '/';
    }
}

int COM_CopyToCache(const char *source, const char *destination) {
    int cache_length = COM_StrLength(com_cache_dir);
    // Nothing is written outside the cache directory, whatever the path below it says.
    if (!cache_length || COM_StrCompareN(destination, com_cache_dir, cache_length) != 0 ||
        !COM_IsSafeName(destination + cache_length + (destination[cache_length] == '/'))) {
        Con_Printf("COM_CopyToCache: refused %s\n", destination);
        return 0;
    }

    int in;
    int remaining = Sys_OpenForRead(source, &in);
    if (in == -1)
        return 0;
    COM_MakeDirs(destination);
    int out = Sys_OpenForWrite(destination);
    byte block[CACHE_COPY_BLOCK];
    while (remaining > 0) {
        int count = remaining < CACHE_COPY_BLOCK ? remaining : CACHE_COPY_BLOCK;
        if (Sys_ReadHandle(in, block, count) != count)
            break;
        if (Sys_WriteHandle(out, block, count) != count)
            break;
        remaining -= count;
    }
    Sys_ReleaseHandle(in);
    Sys_ReleaseHandle(out);
    if (remaining == 0)
        return 1;
    // A partial copy would shadow the real file for good.
    Sys_RemoveFile(destination);
    return 0;
}
