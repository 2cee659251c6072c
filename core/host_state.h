// host_state.h: what the host keeps that every floor reads: the start-up parameters, the
// clocks, the game settings and the two error exits. The host (host/) defines all of it; the
// frame loop, start-up and shutdown are host/host.h's.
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

extern hostparms_t host_startup_parms;
extern double      host_real_seconds;     // sum of all elapsed times handed to the host
extern double      host_frame_seconds;    // step of the current frame
extern double      host_game_seconds;     // starts at 1.0, grows by every frame's step
extern int         host_frame_number;
extern int         host_initialized;
extern byte       *host_palette;
extern byte       *host_colour_map;
extern int         host_noclip_angles;    // set by "noclip": the view and mouse leave pitch free

extern cvar_t host_framerate, developer, skill, deathmatch, coop, teamplay;

// The error exits end the game, not the program, and jump back to the frame's recovery point;
// they stop the local server and drop the connection on the way, so they call up into the
// host from every floor by design.
[[noreturn]] void Host_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The level's end, reached from below as well: the client stops the local server on
// disconnect, and a map start (the server's spawn, the client's server info) frees the
// previous level's memory.
void Host_ShutdownServer(void);
void Host_ClearLevelMemory(void);
