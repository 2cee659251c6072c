// server.h: the server's persistent state (client slots) and its per-level state.
#pragma once

#include "core/common.h"
#include "render/model.h"

#define MAX_SCOREBOARD   64         // most client slots a server offers
#define MAX_CLIENT_NAME  32
#define MAX_EDICTS       8192       // places of the edict table
#define MAX_MODELS       1024       // places of the model and sound precache lists
#define MAX_SOUNDS       1024

#define SV_STATE_LOADING 0          // inside the spawn functions: precaching allowed
#define SV_STATE_ACTIVE  1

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

struct edict_s;

typedef struct {
    int             active;         // a local server runs
    double          time;           // server seconds; 1.0 at every spawn
    const char     *model_precache[MAX_MODELS];    // null ends the list; entry 0 is ""
    const char     *sound_precache[MAX_SOUNDS];
    int             num_edicts;     // edict places handed out on this level
    int             edicts_in_use;  // allocated and not free
    int             max_edicts;     // places of the table
    struct edict_s *edicts;         // the "edicts" block on the hunk
    int             state;          // SV_STATE_*
    int             current_skill;  // 0 to 3; set by the spawn after it clears sv
    model_t        *worldmodel;     // the map; the collision world is built over its box
    model_t        *models[MAX_MODELS];    // loaded models by precache place; 1 is the map
    int             lastcheck;      // the client checkclient last chose (edict number)
    double          lastchecktime;  // server time of that choice
} svstate_t;

extern svstatic_t  svstatic;        // defined and written in sv_main.cpp only
extern svstate_t   sv;
extern svclient_t *current_client;

extern cvar_t sv_aim;               // the autoaim cone: the least cosine aim accepts
