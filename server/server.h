// server.h: the server's persistent state (client slots) and its per-level state.
#pragma once

#include "core/common.h"

#define MAX_SCOREBOARD   64         // most client slots a server offers
#define MAX_CLIENT_NAME  32

typedef struct {
    int  active;                    // the slot holds a client
    int  spawned;                   // past "begin"
    char name[MAX_CLIENT_NAME];
} svclient_t;

typedef struct {
    int         maxclients;         // slots in use for this game
    int         client_slot_limit;  // records allocated in "clients", at least 4
    svclient_t *clients;
} svstatic_t;

typedef struct {
    int active;                     // a local server runs
} svstate_t;

extern svstatic_t  svstatic;        // defined and written in sv_main.cpp only
extern svstate_t   sv;
extern svclient_t *current_client;
