// client.h: the client's persistent state (connection, demos, signon) and its per-level state.
#pragma once

#include "core/common.h"
#include "core/msg.h"

#define CA_DEDICATED     0          // no client at all
#define CA_DISCONNECTED  1
#define CA_CONNECTED     2

#define SIGNON_STAGES    4          // fully signed on

typedef struct {
    int       state;                // CA_*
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

// Drops the connection to the server; nothing when none is open.
void CL_DropConnection(void);
