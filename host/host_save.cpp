// host_save.cpp: the commands "save" and "load": the save file's envelope (version, description,
// spawn parameters, skill, map, time, light styles, then the blocks in edict order), a check of
// the whole file before the running game is given up for it, and the server rebuilt from it.
// The blocks' grammar, writers and readers are the edicts' (progs/pr_edict.cpp).
#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "host/host.h"
#include "host/host_local.h"
#include "core/mem.h"
#include "core/sys.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "server/world.h"

//==== Limits and local types ==================================================================

#define SAVEGAME_VERSION    5
#define SAVE_COMMENT_LENGTH 39          // characters of the description
#define SAVE_KILLS_COLUMN   22
#define SAVE_PATH_LENGTH    255         // longest path "save" writes
#define LOAD_PATH_LENGTH    127         // longest path "load" reads
#define SAVE_HEADER_LINES   85          // block lines are counted from the next one
#define SAVE_BLOCK_SIZE     32767       // one block's text with its terminator
#define SAVE_LINE_SIZE      1024        // one header line with its terminator
#define SAVE_STYLE_LENGTH   63          // letters of a light style; no client keeps more
#define SAVE_MAX_KEY        31          // longest key the block readers take
#define SAVE_NUMBER_TEXT    64

// What the header holds, read and checked before the running game is given up.
typedef struct {
    float  spawn_parameters[NUM_SPAWN_PARMS];
    int    skill;                       // 0 to 3
    char   map[MAX_MAP_NAME];
    double time;
    char   styles[MAX_LIGHTSTYLES][SAVE_STYLE_LENGTH + 1];
    long   blocks_start;                // file offset of the first block
    int    edict_blocks;
} save_header_t;

// Shown every pair of a block while it is walked; 0 (with the fault) refuses the file.
typedef int (*save_pair_check_t)(const char *key, const char *value, int block);

//==== State ===================================================================================

// The file being written or read. Every exit of a command closes it; a command that still
// finds one open (its last run was cut short by a fatal error) closes that first.
static FILE *host_save_file;
static int   host_save_line;            // line of the next byte read
static char  host_save_block[SAVE_BLOCK_SIZE];
static char  host_save_fault[1024];     // why a file is refused
static save_header_t host_save_header;

//==== Static helpers ==========================================================================

static void Host_CloseSaveFile(void) {
    if (host_save_file)
        fclose(host_save_file);
    host_save_file = nullptr;
}

// Keeps why the file is refused; returns 0 for the caller to pass on.
__attribute__((format(printf, 1, 2))) static int Host_SaveFault(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(host_save_fault, sizeof(host_save_fault), format, args);
    va_end(args);
    return 0;
}

// Names from the console, a menu or text a server stuffed: ".." and what the file system
// refuses (absolute names, '\\', ':') never reach the disk.
static int Host_SaveNameAllowed(const char *who, const char *name) {
    if (strstr(name, "..")) {
        Con_Printf("Relative pathnames are not allowed.\n");
        return 0;
    }
    if (!COM_IsSafeName(name)) {
        Con_Printf("%s: \"%s\" is not a file name of the game directory\n", who, name);
        return 0;
    }
    return 1;
}

// The game directory, '/', the name and ".sav" when its last component has no extension;
// 0 with a message when that is longer than max characters (a cut path is another file).
static int Host_SavePath(const char *who, char *path, int max, const char *name) {
    char full[MAX_OSPATH + MAX_COM_TOKEN + 8];
    snprintf(full, sizeof(full) - 4, "%s/%s", com_gamedir, name);
    COM_AddDefaultExtension(full, ".sav");
    int length = COM_StrLength(full);
    if (length > max) {
        Con_Printf("%s: path too long (%d, max = %d)\n", who, length, max);
        return 0;
    }
    COM_StrCopy(path, full);
    return 1;
}

// "%f" unless its six decimals lose bits of the value: then a form that reads back to the
// same number (the readers take both), so a loaded game goes on as the saved one would.
static void Host_FloatText(char *out, float value) {
    snprintf(out, SAVE_NUMBER_TEXT, "%f", value);
    if (value == value && (float)strtod(out, nullptr) != value)
        snprintf(out, SAVE_NUMBER_TEXT, "%.9g", value);
}

static void Host_TimeText(char *out, double value) {
    snprintf(out, SAVE_NUMBER_TEXT, "%f", value);
    if (strtod(out, nullptr) != value)
        snprintf(out, SAVE_NUMBER_TEXT, "%.17g", value);
}

// A style as one line: a line break would shift every later header line, and a longer
// style than clients keep would make the file unreadable.
static void Host_WriteStyle(FILE *file, const char *style) {
    if (!style) {
        fprintf(file, "m\n");
        return;
    }
    int length = 0;
    while (length < SAVE_STYLE_LENGTH && style[length] && style[length] != '\n' &&
           style[length] != '\r')
        length++;
    fprintf(file, "%.*s\n", length, style);
}

//==== Reading the header ======================================================================

static int Host_ReadByte(void) {
    int c = getc(host_save_file);
    if (c == '\n')
        host_save_line++;
    return c;
}

// One header line without its line end (a carriage return before it is dropped).
static int Host_ReadLine(char *out) {
    int number = host_save_line, length = 0, c;
    while ((c = Host_ReadByte()) != EOF && c != '\n') {
        if (length >= SAVE_LINE_SIZE - 1)
            return Host_SaveFault("Host_Loadgame_f: line %d is too long (max = %d)", number,
                                  SAVE_LINE_SIZE - 1);
        out[length++] = (char)c;
    }
    if (c == EOF && length == 0)
        return Host_SaveFault("Host_Loadgame_f: the file ends on line %d", number);
    if (length && out[length - 1] == '\r')
        length--;
    out[length] = 0;
    return 1;
}

// The one number a line holds, blanks around it allowed.
static int Host_ReadNumber(double *value) {
    char line[SAVE_LINE_SIZE];
    int  number = host_save_line;
    if (!Host_ReadLine(line))
        return 0;
    char *end;
    *value = strtod(line, &end);
    while (*end == ' ' || *end == '\t')
        end++;
    if (end == line || *end)
        return Host_SaveFault("Host_Loadgame_f: bad number '%.32s' on line %d", line, number);
    return 1;
}

// A number that physics and the clock can use as it is.
static int Host_ReadFinite(double *value) {
    int number = host_save_line;
    if (!Host_ReadNumber(value))
        return 0;
    if (!isfinite(*value) || fabs(*value) > FLT_MAX)
        return Host_SaveFault("Host_Loadgame_f: number out of range on line %d", number);
    return 1;
}

// Line 1; -1 with the fault when it holds no number.
static int Host_ReadVersion(void) {
    char line[SAVE_LINE_SIZE];
    host_save_line = 1;
    if (!Host_ReadLine(line))
        return -1;
    char *end;
    long  version = strtol(line, &end, 10);
    if (end == line) {
        Host_SaveFault("Host_Loadgame_f: no version on line 1");
        return -1;
    }
    return version < 0 || version > 0x7fffffff ? 0x7fffffff : (int)version;
}

// The description is skipped, up to the line with "kills:".
static int Host_SkipDescription(void) {
    char line[SAVE_LINE_SIZE];
    do {
        if (!Host_ReadLine(line))
            return 0;
    } while (!strstr(line, "kills:"));
    return 1;
}

static int Host_ReadMapName(char *map) {
    char line[SAVE_LINE_SIZE];
    int  number = host_save_line;
    if (!Host_ReadLine(line))
        return 0;
    const char *word = line;
    while (*word == ' ' || *word == '\t')
        word++;
    int length = 0;
    while ((unsigned char)word[length] > ' ')
        length++;
    if (!length || word[length + strspn(word + length, " \t")])
        return Host_SaveFault("Host_Loadgame_f: bad map name on line %d", number);
    if (length > MAX_MAP_NAME - 1)
        return Host_SaveFault("Host_Loadgame_f: map name too long (%d, max = %d) on line %d",
                              length, MAX_MAP_NAME - 1, number);
    memcpy(map, word, length);
    map[length] = 0;
    return 1;
}

// Styles are read a line each, so an empty one, or one with blanks, stays itself.
static int Host_ReadStyles(save_header_t *h) {
    char line[SAVE_LINE_SIZE];
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        int number = host_save_line;
        if (!Host_ReadLine(line))
            return 0;
        int length = COM_StrLength(line);
        if (length > SAVE_STYLE_LENGTH)
            return Host_SaveFault(
                "Host_Loadgame_f: light style too long (%d, max = %d) on line %d", length,
                SAVE_STYLE_LENGTH, number);
        COM_StrCopy(h->styles[i], line);
    }
    return 1;
}

// Lines 2 to 85, after the version.
static int Host_ReadHeader(save_header_t *h) {
    double value;
    if (!Host_SkipDescription())
        return 0;
    for (float &parm : h->spawn_parameters) {
        if (!Host_ReadNumber(&value))
            return 0;
        parm = value > FLT_MAX ? INFINITY : value < -FLT_MAX ? -INFINITY : (float)value;
    }
    if (!Host_ReadFinite(&value))
        return 0;
    int skill = COM_FloatToInt(value + 0.1);
    h->skill = skill < 0 ? 0 : skill > 3 ? 3 : skill;
    if (!Host_ReadMapName(h->map) || !Host_ReadFinite(&h->time) || !Host_ReadStyles(h))
        return 0;
    h->blocks_start = ftell(host_save_file);
    host_save_line = SAVE_HEADER_LINES + 1;
    return 1;
}

//==== Reading the blocks ======================================================================

// The next block's text into host_save_block: up to the end of the file, a zero byte, or a
// '}' outside double quotes, which is kept.
static int Host_ReadBlock(void) {
    int length = 0, quoted = 0;
    for (;;) {
        int c = Host_ReadByte();
        if (c == EOF || c == 0) {
            if (quoted)
                return Host_SaveFault("Host_Loadgame_f: %s in quoted string on line %d",
                                      c == EOF ? "EOF" : "EOS", host_save_line);
            break;
        }
        if (length >= SAVE_BLOCK_SIZE - 1)
            return Host_SaveFault("Loadgame buffer overflow (%d, max = %d) on line %d",
                                  length + 1, SAVE_BLOCK_SIZE, host_save_line);
        host_save_block[length++] = (char)c;
        if (c == '"')
            quoted = !quoted;
        if (c == '}' && !quoted)
            break;
    }
    host_save_block[length] = 0;
    return 1;
}

// The next token of a block; a token too long for the tokenizer is a fault here, where the
// map reader's is fatal.
static const char *Host_BlockToken(const char *data, const char *who, int *ok) {
    int too_long = 0;
    data = COM_ParseTokenChecked(data, &too_long);
    *ok = !too_long;
    if (too_long)
        Host_SaveFault("%s: token too long (max = %d) on line %d", who, MAX_COM_TOKEN - 1,
                       host_save_line);
    return data;
}

// Reads the next block: 1 with *rest after its "{", 0 after the last one, -1 for a fault.
static int Host_OpenBlock(const char **rest) {
    int ok;
    if (!Host_ReadBlock())
        return -1;
    const char *data = Host_BlockToken(host_save_block, "Host_Loadgame_f", &ok);
    if (!ok)
        return -1;
    if (!data)
        return 0;
    if (strcmp(com_token, "{")) {
        Host_SaveFault("First token (%.64s) isn't a brace on line %d", com_token, host_save_line);
        return -1;
    }
    *rest = data;
    return 1;
}

// Walks a block's pairs as ED_ParseGlobals (block -1) and ED_ParseEdict will, finding every
// fault that those take as fatal in map text; check, when given, sees each pair.
static int Host_WalkPairs(const char *data, int block, save_pair_check_t check) {
    const char *who = block < 0 ? "ED_ParseGlobals" : "ED_ParseEdict";
    char        key[MAX_COM_TOKEN];
    int         ok;
    for (;;) {
        data = Host_BlockToken(data, who, &ok);
        if (!ok)
            return 0;
        if (!data)
            return Host_SaveFault("%s: EOF without closing brace on line %d", who,
                                  host_save_line);
        if (!strcmp(com_token, "}"))
            return 1;
        int length = COM_StrLength(com_token);
        if (length > SAVE_MAX_KEY)
            return Host_SaveFault("%s: keyname '%.64s' too long (%d, max = %d) on line %d", who,
                                  com_token, length, SAVE_MAX_KEY, host_save_line);
        COM_StrCopy(key, com_token);
        data = Host_BlockToken(data, who, &ok);
        if (!ok)
            return 0;
        if (!data)
            return Host_SaveFault("%s: EOF without closing brace on line %d", who,
                                  host_save_line);
        if (!strcmp(com_token, "}"))
            return Host_SaveFault("%s: closing brace without data for key '%s' on line %d", who,
                                  key, host_save_line);
        if (check && !check(key, com_token, block))
            return 0;
    }
}

// Every block from the first one on, as the loader will read them; counts the edicts.
static int Host_ScanBlocks(save_header_t *h) {
    int         block = -1;
    const char *rest;
    for (;;) {
        int opened = Host_OpenBlock(&rest);
        if (opened < 0)
            return 0;
        if (!opened)
            break;
        if (!Host_WalkPairs(rest, block, nullptr))
            return 0;
        if (++block > MAX_EDICTS)
            return Host_SaveFault("Host_Loadgame_f: too many edicts (%d, max = %d) on line %d",
                                  block, MAX_EDICTS, host_save_line);
    }
    if (block < 1)
        return Host_SaveFault("Host_Loadgame_f: no edicts after the globals");
    h->edict_blocks = block;
    return 1;
}

// The field a key names as ED_ParseEdict looks it up: the map compiler's "angle" and "light"
// renamed, trailing blanks gone.
static const progs_def_t *Host_KeyField(const char *key) {
    char name[MAX_COM_TOKEN];
    COM_StrCopy(name, !strcmp(key, "angle")   ? "angles"
                      : !strcmp(key, "light") ? "light_lev"
                                              : key);
    for (int n = COM_StrLength(name); n && name[n - 1] == ' '; n--)
        name[n - 1] = 0;
    return name[0] == '_' ? nullptr : ED_FindField(name);
}

// An entity value out of the table is fatal to the block readers; here it ends the game.
static int Host_CheckEntityValue(const char *key, const char *value, int block) {
    const progs_def_t *def = block < 0 ? ED_FindGlobal(key) : Host_KeyField(key);
    if (!def || (def->type & ~DEF_SAVEGLOBAL) != PR_TYPE_ENTITY)
        return 1;
    long long number = strtoll(value, nullptr, 10);
    if (number >= 0 && number < sv.max_edicts)
        return 1;
    return Host_SaveFault("Host_Loadgame_f: bad edict %lld in key '%s' (max = %d) on line %d",
                          number, key, sv.max_edicts, host_save_line);
}

//==== Rebuilding the server ===================================================================

static void Host_LoadWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Host_LoadWarning(const char *format, ...) {
    char    text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Con_SafePrintf("\2Host_Loadgame_f: ");
    Con_SafePrintf("%s", text);
}

// Copies on the level's hunk, where the game program and the signon reach them.
static void Host_RestoreStyles(const save_header_t *h) {
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        int   length = COM_StrLength(h->styles[i]);
        char *copy = (char *)Hunk_Alloc(length + 1, "lightstyle");
        memcpy(copy, h->styles[i], length);
        sv.lightstyles[i] = copy;
    }
}

static void Host_CheckLoadedModel(edict_t *edict, int number) {
    entfields_t *v = &edict->v;
    if (v->model_index == 0)
        return;
    int         index = COM_FloatToInt(v->model_index);
    const char *precached = index >= 0 && index < MAX_MODELS && sv.models[index]
                                ? sv.model_precache[index]
                                : nullptr;
    const char *model = pr_GetEString(edict, ENTFIELD_WORD(model));
    if (precached && (!model[0] || !strcmp(model, precached) ||
                      !strcmp(pr_GetEString(edict, ENTFIELD_WORD(classname)), "player")))
        return;
    Host_LoadWarning("invalid model (%s) for edict %d (%s)\n",
                     precached ? precached : "missing model", number, ED_DbgEdict(v));
}

static void Host_LoadEdict(const char *data, int number) {
    edict_t *edict = pr_EdictByNumber("Host_Loadgame_f1", number);
    if (!edict_free[number])
        ED_Free(edict);
    ED_ClearFields(edict, number);
    ED_ParseEdict(data, edict, host_save_line);
    if (edict_free[number])
        return;
    Host_CheckLoadedModel(edict, number);
    SV_LinkEntity(edict, 0);
}

// The blocks, checked already, into the globals and the edicts; 0 with the fault for a value
// only the loaded program can tell is bad.
static int Host_LoadBlocks(const save_header_t *h) {
    fseek(host_save_file, h->blocks_start, SEEK_SET);
    host_save_line = SAVE_HEADER_LINES + 1;
    const char *rest;
    for (int block = -1;; block++) {
        int opened = Host_OpenBlock(&rest);
        if (opened < 0)
            return 0;
        if (!opened)
            return 1;
        if (!Host_WalkPairs(rest, block, Host_CheckEntityValue))
            return 0;
        if (block < 0)
            ED_ParseGlobals(rest, host_save_line);
        else
            Host_LoadEdict(rest, block);
    }
}

// What the level spawned beyond the saved edicts goes.
static void Host_FreeLeftovers(int first, int count) {
    for (int n = first; n < count; n++) {
        if (edict_free[n])
            continue;
        edict_t *edict = ED_EdictAt(n);
        if (edict->area.prev && Cvar_Value("edict_reuse") != 0)
            Host_LoadWarning("invalid touched edict (%d, max = %d)\n", n, first);
        ED_Free(edict);
    }
}

// The client slots' edicts stay below the count even when the file has fewer edicts than
// this server has slots: ED_Alloc would hand them out otherwise.
static void Host_CountEdicts(int blocks) {
    sv.num_edicts = blocks > svstatic.maxclients + 1 ? blocks : svstatic.maxclients + 1;
    sv.edicts_in_use = 0;
    for (int n = 0; n < sv.num_edicts; n++)
        sv.edicts_in_use += !edict_free[n];
    ED_ChkEdict(1, 0);
}

static void Host_CheckGameMode(void) {
    if (deathmatch.value == pr_sysvars->deathmatch && coop.value == pr_sysvars->coop &&
        teamplay.value == pr_sysvars->teamplay)
        return;
    Host_LoadWarning("saved game mode different (dm=%g/%g, coop=%g/%g, team=%g/%g)\n",
                     deathmatch.value, pr_sysvars->deathmatch, coop.value, pr_sysvars->coop,
                     teamplay.value, pr_sysvars->teamplay);
}

// The header and every block's grammar, before anything of the running game changes.
static int Host_CheckSaveFile(save_header_t *h) {
    if (!Host_ReadHeader(h) || !Host_ScanBlocks(h))
        return 0;
    char world[MAX_MAP_NAME + 16];
    snprintf(world, sizeof(world), "maps/%s.bsp", h->map);
    if (COM_StrLength(h->map) > MAX_MAP_NAME - 10 || COM_FindGameDirOf(world) != 1)
        return Host_SaveFault("Couldn't load map");
    return 1;
}

// The new level from a checked file. The level is gone when this fails.
static void Host_RebuildServer(const save_header_t *h) {
    Cvar_SetFloat("skill", (float)h->skill);
    if (clstatic.state != CA_DEDICATED)
        CL_Disconnect_f();
    SV_SpawnServer(h->map);
    if (!sv.active) {
        Host_CloseSaveFile();
        Con_Printf("Couldn't load map\n");
        return;
    }
    sv.paused = 1;
    sv.loading_saved_game = 1;
    Host_RestoreStyles(h);

    int spawned = sv.num_edicts;
    sv.num_edicts = MAX_EDICTS;
    if (!Host_LoadBlocks(h)) {
        Host_CloseSaveFile();
        Host_Error("%s", host_save_fault);
    }
    sv.num_edicts = spawned;
    Host_FreeLeftovers(h->edict_blocks, spawned);
    Host_CountEdicts(h->edict_blocks);

    sv.time = h->time;
    Host_CloseSaveFile();
    memcpy(svstatic.clients[0].spawn_parameters, h->spawn_parameters,
           sizeof(h->spawn_parameters));
    Host_CheckGameMode();
    if (clstatic.state == CA_DEDICATED)
        return;
    CL_EstablishConnection("local");
    Host_Reconnect_f();
}

//==== Entry points ============================================================================

void Host_BuildSaveComment(char *comment) {
    memset(comment, ' ', SAVE_COMMENT_LENGTH);
    comment[SAVE_COMMENT_LENGTH] = 0;
    // What the player sees: the client's level title and kill counts.
    int length = (int)strnlen(cl.levelname, sizeof(cl.levelname));
    memcpy(comment, cl.levelname, length < SAVE_COMMENT_LENGTH ? length : SAVE_COMMENT_LENGTH);

    char kills[64];
    snprintf(kills, sizeof(kills), "kills:%3i/%3i", cl.stats[STAT_MONSTERS],
             cl.stats[STAT_TOTALMONSTERS]);
    length = COM_StrLength(kills);
    if (length > SAVE_COMMENT_LENGTH - SAVE_KILLS_COLUMN)
        length = SAVE_COMMENT_LENGTH - SAVE_KILLS_COLUMN;
    memcpy(comment + SAVE_KILLS_COLUMN, kills, length);

    // One word for every reader: no blank, line break or other white space, and no byte 26.
    for (int i = 0; i < SAVE_COMMENT_LENGTH; i++)
        if ((unsigned char)comment[i] <= ' ')
            comment[i] = '_';
}

//==== Console commands ========================================================================

// Refusals, in this order, print their reason and leave the game as it is.
static int Host_SaveRefused(void) {
    if (!sv.active) {
        Con_Printf("Not playing a local game.\n");
        return 1;
    }
    if (cl.intermission) {
        Con_Printf("Can't save in intermission.\n");
        return 1;
    }
    if (svstatic.maxclients != 1) {
        Con_Printf("Can't save multiplayer games.\n");
        return 1;
    }
    if (Cmd_ArgCount() != 2) {
        Con_Printf("save <savename> : save a game\n");
        return 1;
    }
    if (!Host_SaveNameAllowed("Host_Savegame_f", Cmd_Arg(1)))
        return 1;
    for (int i = 0; i < svstatic.maxclients; i++) {
        const svclient_t *client = &svstatic.clients[i];
        if (client->active && client->edict && client->edict->v.health <= 0) {
            Con_Printf("Can't savegame with a dead player\n");
            return 1;
        }
    }
    return 0;
}

static void Host_WriteSave(FILE *file) {
    char comment[SAVE_COMMENT_LENGTH + 1], number[SAVE_NUMBER_TEXT];
    fprintf(file, "%i\n", SAVEGAME_VERSION);
    Host_BuildSaveComment(comment);
    fprintf(file, "%s\n", comment);
    for (float parm : svstatic.clients[0].spawn_parameters) {
        Host_FloatText(number, parm);
        fprintf(file, "%s\n", number);
    }
    fprintf(file, "%d\n", sv.current_skill);
    fprintf(file, "%s\n", sv.name);
    Host_TimeText(number, sv.time);
    fprintf(file, "%s\n", number);
    for (const char *style : sv.lightstyles)
        Host_WriteStyle(file, style);

    ED_WriteGlobals(file);
    for (int i = 0; i < sv.num_edicts; i++) {
        ED_Write(file, pr_EdictByNumber("Host_Savegame_f", i));
        fflush(file);
    }
}

void Host_Savegame_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    Host_CloseSaveFile();
    if (Host_SaveRefused())
        return;
    char path[SAVE_PATH_LENGTH + 1];
    if (!Host_SavePath("Host_Savegame_f", path, SAVE_PATH_LENGTH, Cmd_Arg(1)))
        return;
    Con_SafePrintf("Saving game to %s...\n", path);
    host_save_file = Sys_OpenStream(path, "w");
    if (!host_save_file) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }
    Host_WriteSave(host_save_file);
    // A full disk must not pass for a saved game.
    int failed = ferror(host_save_file);
    failed |= fclose(host_save_file);
    host_save_file = nullptr;
    if (failed) {
        Con_Printf("ERROR: couldn't write %s.\n", path);
        return;
    }
    Con_SafePrintf("done.\n");
}

void Host_Loadgame_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    Host_CloseSaveFile();
    if (Cmd_ArgCount() != 2) {
        Con_Printf("load <savename> : load a game\n");
        return;
    }
    clstatic.demo_index = -1;
    char path[LOAD_PATH_LENGTH + 1];
    if (!Host_SaveNameAllowed("Host_Loadgame_f", Cmd_Arg(1)) ||
        !Host_SavePath("Host_Loadgame_f", path, LOAD_PATH_LENGTH, Cmd_Arg(1)))
        return;
    Con_SafePrintf("Loading game from %s...\n", path);
    host_save_file = Sys_OpenStream(path, "rb");
    if (!host_save_file) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }

    int version = Host_ReadVersion();
    if (version != SAVEGAME_VERSION) {
        Host_CloseSaveFile();
        if (version < 0)
            Con_Printf("%s\n", host_save_fault);
        else
            Con_Printf("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return;
    }
    save_header_t *h = &host_save_header;
    memset(h, 0, sizeof(*h));
    if (!Host_CheckSaveFile(h)) {
        Host_CloseSaveFile();
        Con_Printf("%s\n", host_save_fault);
        return;
    }
    Host_RebuildServer(h);
}
