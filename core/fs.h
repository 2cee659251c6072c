// fs.h: the search path of game directories and pack files, finding and loading files into
// every kind of memory, and writing files into the game directory.
#pragma once

#include <stdio.h>

#include "core/common.h"
#include "core/mem.h"

//==== Limits ==================================================================================

#define MAX_OSPATH          128     // directory and file paths, terminator included
#define MAX_PACK_FILES      5000    // entries of one pack file
#define PACK_NAME_BYTES     56      // name field of a directory entry; 55 characters are used
#define PACK_HEADER_BYTES   12
#define PACK_ENTRY_BYTES    64

// Memory kinds of COM_LoadFile.
#define LOAD_ZONE           0
#define LOAD_HUNK           1
#define LOAD_TEMP           2
#define LOAD_CACHE          3
#define LOAD_BUFFER         4

//==== Records =================================================================================

// The records below live on the low hunk for the whole run; pack handles stay open.
typedef struct {
    char   name[64];                // at most 55 characters, terminated
    int    file_offset;             // checked against the pack at open: data lies inside
    int    file_length;
    byte   hash;                    // COM_NameHash(name)
} packentry_t;

typedef struct {
    char         filename[MAX_OSPATH];  // the pack's path
    int          handle;            // system file handle shared by every file of the pack
    int          numfiles;
    short        hashstart[257];    // entries with hash h: hashstart[h] .. hashstart[h + 1] - 1
    packentry_t *files;             // sorted by hash; equal hashes keep directory order
} packfile_t;

typedef struct searchpath_s {
    char                 filename[MAX_OSPATH];  // directory path; empty for a pack entry
    packfile_t          *pack;      // null for a directory
    struct searchpath_s *next;
} searchpath_t;

//==== State ===================================================================================

extern searchpath_t *com_search_list;           // searched from the head
extern char com_gamedir[MAX_OSPATH];            // where configuration, saves and demos go
extern char com_cache_dir[MAX_OSPATH];          // empty when there is none
extern int  com_found_length;       // length found by the last COM_FindFile, -1 after a miss
extern int  com_progs_hack;         // "-proghack": "progs.dat" skips the head entry

//==== Search path =============================================================================

// Builds the search path from the command line, the host parameters and the data-set modes.
// Called once by COM_Init; a second call (tests) closes the packs of the first and starts anew.
void  COM_InitSearchPath(void);
// Makes dir the game directory and puts it at the head, its packs "pak0.pak", "pak1.pak", ...
// in front of it (highest number first). A path of more than 127 characters is refused with
// a console message.
void  COM_AddGameDir(const char *dir);
// COM_AddGameDir of "basedir/name" when flag is set and name is not the "-game" name.
void  COM_AddGameDirIf(int flag, const char *basedir, const char *gamename, const char *name);
// Opens and indexes a pack; null when the file cannot be opened. A damaged pack is fatal.
// The record and its entries are on the low hunk; the handle stays open.
packfile_t *COM_OpenPack(const char *path);
void  COM_Path_f(void);

// Sum of the name's bytes modulo 256: the pack index key.
int   COM_NameHash(const char *name);
// 1 when a game-relative name may reach the disk: not absolute and without "..", '\\' or ':'.
// Names come from peers, demos, saves and game data; a refused one is treated as missing.
int   COM_IsSafeName(const char *name);

//==== Finding and opening =====================================================================

// Exactly one of handle and stream must be given. Returns the file's length with the result
// positioned at its first byte; a pack's handle is shared and must not be released by the
// caller (use COM_CloseHandle). A miss or a refused name returns -1 with handle -1 or a null
// stream.
int   COM_FindFile(const char *name, int *handle, FILE **stream);
int   COM_OpenHandle(const char *name, int *handle);
int   COM_OpenStream(const char *name, FILE **stream);  // the caller closes the stream
void  COM_CloseHandle(int handle);                      // pack handles are left open
// 1 when the name exists on the search path, -1 otherwise; opens and prints nothing.
int   COM_FindGameDirOf(const char *name);

//==== Loading whole files =====================================================================

// The whole file plus a terminating zero byte, or null when it is not found. Modes are the
// LOAD_* kinds: zone, low hunk, temporary (valid until the next temporary load), cache (needs
// COM_LoadToCache for its user) and buffer (needs COM_LoadToBuffer). Read errors are fatal.
byte *COM_LoadFile(const char *path, int mode);
byte *COM_LoadToHunk(const char *path);
byte *COM_LoadToTemp(const char *path);
byte *COM_LoadToCache(const char *path, cacheuser_t *user);
// Uses buffer when length + 1 fits in size bytes, else the temporary area.
byte *COM_LoadToBuffer(const char *path, byte *buffer, int size);

//==== Writing and the cache directory =========================================================

// Writes "com_gamedir/name", replacing a file of that name; creates no directories. A refused
// or too long name is not written and gets a console message; an open failure is fatal.
// Returns 1 once the whole data is in the closed file, 0 otherwise.
int   COM_WriteFile(const char *name, const void *data, int length);
// Creates every directory of path; the last component is the file and is not created.
void  COM_MakeDirs(const char *path);
// Copies source to destination, creating the destination's directories. Returns 1 on success;
// 0 when the destination is not inside the cache directory or the source cannot be read whole
// (nothing is left behind then).
int   COM_CopyToCache(const char *source, const char *destination);
