// fs_path.cpp: builds the search path (game directories, their packs, "-game", "-path",
// "-cachedir"), the "path" command and the one check on names that reach the disk. Opening
// packs is fs_pack.cpp's; finding and loading is fs_load.cpp's.
#include "core/console.h"
#include "core/fs_local.h"
#include "core/host_state.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define MAX_GAME_NAME   (MAX_OSPATH - 1)

//==== State ===================================================================================

searchpath_t *com_search_list;
// The directory of the last successful COM_AddGameDir call. "-path" replaces the search list but
// leaves this untouched.
char          com_gamedir[MAX_OSPATH];
char          com_cache_dir[MAX_OSPATH];
int           com_progs_hack;

// Kept without its trailing separator, because COM_JoinPath puts its own '/' between this and a
// game name.
static char   com_base_dir[MAX_OSPATH];

//==== Helpers =================================================================================

static void COM_ReportLongPath(const char *caller, const char *path) {
    Con_Printf("%s: path too long (%d, max = %d): %s\n", caller, COM_StrLength(path),
               MAX_OSPATH - 1, path);
}

// Puts a new node at the head of the list, so whatever is pushed last is searched first. The
// caller fills in either filename or pack, and COM_Path_f tells the two kinds apart by pack.
static searchpath_t *COM_PushSearchPath(void) {
    searchpath_t *search = (searchpath_t *)Hunk_AllocUnknown(sizeof(searchpath_t));
    search->next = com_search_list;
    com_search_list = search;
    return search;
}

static void COM_PushDirectory(const char *dir) {
    searchpath_t *search = COM_PushSearchPath();
    COM_StrCopy(search->filename, dir);
}

static void COM_PushPack(packfile_t *pack) {
    COM_PushSearchPath()->pack = pack;
}

// Copies a path from the command line or the host into a fixed field; a path that does not
// fit is refused rather than cut, since a cut path names another directory.
static int COM_CopyPath(const char *caller, char *out, const char *path) {
    if (COM_StrLength(path) >= MAX_OSPATH) {
        COM_ReportLongPath(caller, path);
        out[0] = 0;
        return 0;
    }
    COM_StrCopy(out, path);
    return 1;
}

// "-basedir" wins over the host's directory, and "." serves when neither is given. A path that is
// too long is fatal here, since each game directory is built on this one.
static void COM_SetBaseDir(void) {
    const char *base = COM_ParmValue("-basedir");
    if (!base)
        base = host_startup_parms.basedir ? host_startup_parms.basedir : ".";
    if (COM_StrLength(base) >= MAX_OSPATH)
        Sys_Error("COM_InitSearchPath: base directory too long (%d, max = %d)",
                  COM_StrLength(base), MAX_OSPATH - 1);
    COM_StrCopy(com_base_dir, base);
    // Only one separator is dropped: "/games/" becomes "/games". A lone "/" becomes empty, which
    // still joins correctly as "/ka1".
    int length = COM_StrLength(com_base_dir);
    if (length > 0 && (com_base_dir[length - 1] == '/' || com_base_dir[length - 1] == '\\'))
        com_base_dir[length - 1] = 0;
}

static void COM_SetCacheDir(void) {
    com_cache_dir[0] = 0;
    const char *cache = COM_ParmValue("-cachedir");
    if (cache) {
        // A value starting with '-' leaves the cache directory empty, and the return below keeps
        // the host's default from filling it in.
        if (cache[0] != '-')
            COM_CopyPath("COM_InitSearchPath", com_cache_dir, cache);
        return;
    }
    if (host_startup_parms.cachedir)
        COM_CopyPath("COM_InitSearchPath", com_cache_dir, host_startup_parms.cachedir);
}

// "-path" replaces the list with its own entries, the last one listed searched first.
static void COM_ApplyPathSwitch(void) {
    int first = COM_CheckParm("-path");
    if (!first)
        return;
    // Packs opened for the game directories drop off the list here, but their handles stay open
    // until COM_ClosePacks runs.
    com_search_list = nullptr;
    for (int i = first + 1; i < com_arg_count; i++) {
        const char *arg = com_arg_vector[i];
        // The next switch or '+' command ends the entries: "-path a b.pak +map x" pushes a, then
        // b.pak, so b.pak is searched before a.
        if (!arg || arg[0] == '+' || arg[0] == '-')
            break;
        if (!COM_StrCompare(COM_ExtensionOf(arg), "pak")) {
            packfile_t *pack = COM_OpenPack(arg);
            // A pack named explicitly must open, whereas COM_AddGameDir takes a failed open as the
            // end of its numbered packs.
            if (!pack)
                Sys_Error("Couldn't load packfile: %s", arg);
            COM_PushPack(pack);
            continue;
        }
        if (COM_StrLength(arg) >= MAX_OSPATH) {
            COM_ReportLongPath("COM_InitSearchPath", arg);
            continue;
        }
        COM_PushDirectory(arg);
    }
}

//==== Names ===================================================================================

int COM_IsSafeName(const char *name) {
    if (name[0] == '/')
        return 0;
    for (const char *c = name; *c; c++) {
        if (*c == '\\' || *c == ':')
            return 0;
        // Refuses two dots in a row anywhere, so "a..b" fails as well as "../a". Reading c[1]
        // stays in bounds because c[0] is not the terminator.
        if (c[0] == '.' && c[1] == '.')
            return 0;
    }
    return 1;
}

int COM_JoinPath(char *out, const char *dir, const char *name) {
    int dir_length = COM_StrLength(dir);
    int name_length = COM_StrLength(name);
    // Cleared only after both lengths are taken, but before the copies, so out must not overlap
    // dir or name.
    out[0] = 0;
    // The 1 is the '/'. With "pak0.pak" (8 characters) a dir of 118 gives 127 and fits; one of 119
    // is refused.
    if (dir_length + 1 + name_length > MAX_OSPATH - 1)
        return 0;
    COM_MemCopy(out, dir, dir_length);
    out[dir_length] = '/';
    COM_MemCopy(out + dir_length + 1, name, name_length);
    out[dir_length + 1 + name_length] = 0;
    return 1;
}

//==== Start-up ================================================================================

void COM_AddGameDir(const char *dir) {
    // Checked before the copy: a refused directory leaves the game directory as it was.
    if (COM_StrLength(dir) >= MAX_OSPATH) {
        COM_ReportLongPath("COM_AddGameDir", dir);
        return;
    }
    COM_StrCopy(com_gamedir, dir);
    // The directory goes in before its packs, so its packs are searched ahead of its loose files,
    // and pak1 ahead of pak0.
    COM_PushDirectory(dir);
    for (int i = 0;; i++) {
        char name[16];
        char path[MAX_OSPATH];
        COM_Format("COM_AddGameDir", name, sizeof(name) - 1, "pak%i.pak", i);
        if (!COM_JoinPath(path, dir, name))
            return;
        packfile_t *pack = COM_OpenPack(path);
        // The first number that does not open ends the run: with pak0, pak1 and pak3 present, pak3
        // is never tried.
        if (!pack)
            return;
        COM_PushPack(pack);
    }
}

void COM_AddGameDirIf(int flag, const char *basedir, const char *gamename, const char *name) {
    // A directory that "-game" also names is skipped here, because COM_InitSearchPath adds it
    // last, at the head of the list.
    if (!flag || !COM_StrCompareNoCase(name, gamename))
        return;
    char dir[MAX_OSPATH];
    if (!COM_JoinPath(dir, basedir, name)) {
        Con_Printf("COM_AddGameDirIf: path too long for %s/%s\n", basedir, name);
        return;
    }
    COM_AddGameDir(dir);
}

void COM_InitSearchPath(void) {
    // Must come before the new packs are opened, since it closes every handle marked as a pack's.
    COM_ClosePacks();
    COM_ResetLoadState();
    com_search_list = nullptr;
    com_gamedir[0] = 0;
    com_progs_hack = 0;

    COM_SetBaseDir();
    COM_SetCacheDir();

    // A "-game" name cut to 127 characters can't open a wrong directory: with the '/' it already
    // exceeds what COM_JoinPath accepts.
    char        game[MAX_GAME_NAME + 1] = "";
    const char *game_arg = COM_ParmValue("-game");
    if (game_arg)
        COM_StrCopyN(game, game_arg, MAX_GAME_NAME);

    // Each becomes the head, so the later ones are searched first.
    COM_AddGameDirIf(game_mode_on, com_base_dir, game, "ka1");
    COM_AddGameDirIf(1, com_base_dir, game, "kelvane");
    // Together with the opposite test above, "ka1" is added once: below "kelvane" when
    // game_mode_on is set, above it otherwise.
    COM_AddGameDirIf(!game_mode_on, com_base_dir, game, "ka1");
    COM_AddGameDirIf(COM_CheckParm("-vesku"), com_base_dir, game, "vesku");
    COM_AddGameDirIf(COM_CheckParm("-corvanta"), com_base_dir, game, "corvanta");
    COM_AddGameDirIf(COM_CheckParm("-zemra"), com_base_dir, game, "zemra");

    if (game[0]) {
        char dir[MAX_OSPATH];
        if (COM_JoinPath(dir, com_base_dir, game))
            COM_AddGameDir(dir);
        else
            Con_Printf("COM_InitSearchPath: path too long for %s/%s\n", com_base_dir, game);
    }

    // Runs after the game directories because it discards the list they built; com_gamedir keeps
    // the value they left.
    COM_ApplyPathSwitch();

    if (COM_CheckParm("-proghack"))
        com_progs_hack = 1;
}

//==== Console commands ========================================================================

void COM_Path_f(void) {
    Con_Printf("Current search path:\n");
    // Walks from the head, so the lines appear in the order in which the entries are searched.
    for (const searchpath_t *search = com_search_list; search; search = search->next) {
        if (search->pack)
            Con_Printf("%s (%i files)\n", search->pack->filename, search->pack->numfiles);
        else
            Con_Printf("%s\n", search->filename);
    }
}
