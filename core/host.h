// host.h: the host: start-up in its fixed order, one frame of the whole program, the game's
// error exits, server shutdown, level memory, engine shutdown and "config.cfg".
#pragma once

#include "core/common.h"
#include "core/cvar.h"

typedef struct {
    const char  *basedir;           // the current directory, without a trailing '/'
    const char  *cachedir;          // null: the system layer offers none
    int          argc;
    const char **argv;              // argv[0] is the empty string
    void        *membase;
    int          memsize;           // bytes
} hostparms_t;

// Thrown by Host_Error and Host_EndGame, caught only at the frame's recovery point.
struct host_abort_t {
    int unused;
};

#define HOST_MIN_MEMORY        0x550000   // with the standard item set
#define HOST_MIN_MEMORY_PACK   0x650000   // with a mission-pack switch

extern hostparms_t host_startup_parms;
extern double      host_real_seconds;     // sum of all elapsed times handed to the host
extern double      host_frame_seconds;    // step of the current frame
extern double      host_game_seconds;     // starts at 1.0, grows by every frame's step
extern int         host_frame_number;
extern int         host_initialized;
extern int         host_level_mark;
extern byte       *host_palette;
extern byte       *host_colour_map;
extern int         host_recovery_set;     // a frame's recovery point exists
extern int         host_noclip_angles;    // set by "noclip": the view and mouse leave pitch free

extern cvar_t host_framerate, host_speeds, host_sleep, host_maxfps, sys_ticrate,
    serverprofile, fraglimit, timelimit, teamplay, samelevel, noexit, skill, developer,
    deathmatch, coop, pausable, temp1;

void Host_Init(hostparms_t *parms);
void Host_RegisterCommands(void);
// Client slots from "-dedicated" and "-listen": the slot count, the "clients" block on the
// low hunk and `deathmatch`.
void Host_ParseClientSlots(void);
void Host_RunFrame(float time);
[[noreturn]] void Host_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Host_ShutdownServer(void);
void Host_ClearLevelMemory(void);
void Host_ShutdownEngine(void);
void Host_WriteConfig(void);
void Host_Sleep(double time);
// Returns whether a frame runs for this elapsed time (the cap, slowmo and the clamps).
int  Host_AdvanceClock(float time);
