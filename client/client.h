// client.h: the client's persistent state (connection, demos, signon) and its per-level state.
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"

#define CA_DEDICATED     0          // no client at all
#define CA_DISCONNECTED  1
#define CA_CONNECTED     2

#define SIGNON_STAGES    4          // fully signed on
#define CL_MAP_LINE      64         // map_line, terminator included
#define CL_SPAWN_ARGS    2048       // spawn_arguments, terminator included
#define CL_MESSAGE_SIZE  8192

typedef struct {
    int       state;                // CA_*
    char      map_line[CL_MAP_LINE];            // the last "map" line, kept for the whole run
    char      spawn_arguments[CL_SPAWN_ARGS];   // added to the "spawn" of the signon
    int       signon;               // 0..SIGNON_STAGES
    int       demonum;              // demo loop position; -1 when the loop is off
    int       demorecording;
    int       demoplayback;
    int       timedemo;
    sizebuf_t message;              // outgoing reliable message to the server
} clstatic_t;

typedef struct {
    int paused;
    int gametype;                   // 1 in deathmatch
} clstate_t;

extern clstatic_t clstatic;         // defined and written in cl_main.cpp only
extern clstate_t  cl;

extern cvar_t cl_name;              // "_cl_name": the local player's name
extern cvar_t cl_color;             // "_cl_color": top * 16 + bottom

// The client's start-up, not when dedicated: its outgoing message and its variables.
void CL_Init(void);

// Drops the connection to the server; nothing when none is open.
void CL_DropConnection(void);
