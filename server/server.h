// server.h: the server's persistent state (client slots), its per-level state, level spawning
// and the signon (sv_main.cpp), and what it sends to clients every frame (sv_send.cpp).
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "model/model.h"

#define MAX_SCOREBOARD   64         // most client slots a server offers
#define MAX_CLIENT_NAME  32
#define MAX_EDICTS       8192       // places of the edict table
#define MAX_MODELS       1024       // places of the model and sound precache lists
#define MAX_SOUNDS       1024
#define MAX_LIGHTSTYLES  64
#define NUM_SPAWN_PARMS  16
#define NUM_PING_TIMES   16
#define MAX_MAP_NAME     64         // sv.name and sv.world_model_name
#define SV_SIGNON_BUFFER 65525      // capacity of sv.signon
#define SV_SHARED_BUFFER 65528      // storage of the datagram, broadcast and signon buffers
#define SV_CLIENT_MESSAGE 65527     // capacity of a slot's reliable message

#define SV_STATE_LOADING 0          // inside the spawn functions: precaching allowed
#define SV_STATE_ACTIVE  1

#define SERVER_VERSION   1.09f      // in the banner of the server info

struct vsocket_s;
struct edict_s;

typedef struct {                    // one movement command of a client
    float viewangles[3];
    float forward_move;
    float side_move;
    float up_move;
} movecmd_t;

typedef struct {
    int               active;       // the slot holds a client
    int               spawned;      // past "begin": gets the frame's datagram
    int               drop_pending; // drop as soon as the reliable message can go
    int               send_signon;  // a reliable signon message waits to go out
    double            last_message; // real time of the last reliable message or keep-alive
    struct vsocket_s *client_connection;
    movecmd_t         cmd;          // the last movement command received
    sizebuf_t         message;      // reliable, over msgbuf; overflow allowed
    byte              msgbuf[SV_CLIENT_MESSAGE];
    struct edict_s   *edict;        // edict slot + 1
    char              name[MAX_CLIENT_NAME];
    int               colors;       // top * 16 + bottom
    float             ping_times[NUM_PING_TIMES];
    int               ping_count;
    float             spawn_parameters[NUM_SPAWN_PARMS];
    int               last_sent_frags;
} svclient_t;

typedef struct {
    int         maxclients;         // slots in use for this game
    int         client_slot_limit;  // records allocated in "clients", at least 4
    svclient_t *clients;
    int         server_flags;       // the game program's level-to-level flags
    int         changelevel_pending; // a level change was queued; cleared at every spawn
} svstatic_t;

typedef struct {
    int             active;         // a local server runs
    int             paused;
    int             loading_saved_game;     // arriving clients keep their spawn parameters
    double          time;           // server seconds; 1.0 at every spawn
    int             lastcheck;      // the client checkclient last chose (edict number)
    double          lastchecktime;  // server time of that choice
    char            name[MAX_MAP_NAME];             // the map name
    char            world_model_name[MAX_MAP_NAME]; // "maps/<name>.bsp"
    model_t        *worldmodel;     // the map; the collision world is built over its box
    const char     *model_precache[MAX_MODELS];     // null ends the list; entry 0 is ""
    model_t        *models[MAX_MODELS];             // loaded models by precache place; 1 is the map
    const char     *sound_precache[MAX_SOUNDS];
    const char     *lightstyles[MAX_LIGHTSTYLES];   // patterns set by the game program
    int             num_edicts;     // edict places handed out on this level
    int             edicts_in_use;  // allocated and not free
    int             max_edicts;     // places of the table
    struct edict_s *edicts;         // the "edicts" block on the hunk
    int             state;          // SV_STATE_*
    sizebuf_t       datagram;       // this frame's unreliable events for every client
    byte            datagram_buf[SV_SHARED_BUFFER];
    sizebuf_t       reliable_broadcast;     // reliable data for every client this frame
    byte            reliable_broadcast_buf[SV_SHARED_BUFFER];
    sizebuf_t       signon;         // what every client gets at "prespawn"
    byte            signon_buf[SV_SHARED_BUFFER];
    int             extra_signon_bytes;     // added by two-byte model indices
    int             protocol;       // of this level
    int             current_skill;  // 0 to 3; set by the spawn after it clears sv
} svstate_t;

extern svstatic_t      svstatic;    // defined in sv_main.cpp
extern svstate_t       sv;
extern svclient_t     *current_client;   // the slot being served
extern struct edict_s *current_player;   // its edict
extern int             sv_protocol;      // the protocol the next spawn uses
extern int             net_maxdatagram;  // 1024 under protocol 15, else 65527

extern cvar_t sv_maxvelocity, sv_gravity, sv_friction, sv_edgefriction, sv_stopspeed,
    sv_maxspeed, sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, sv_altnoclip;

//==== Level and slots (sv_main.cpp) ===========================================================

void SV_RegisterVars(void);
bool SV_IsFrozen(void);
void SV_SpawnServer(const char *mapname);
// Lays the datagram, broadcast and signon buffers empty over sv's storage, with the
// capacities of the level's protocol (net_maxdatagram); the spawn does this for every level.
void SV_SetupBuffers(void);
void Host_CheckForNewClients(void);
void SV_ConnectClient(int slot);
void SV_SendServerinfo(svclient_t *client);
int  SV_ModelIndex(const char *name);
void SV_KeepSpawnParms(void);
void SV_SendReconnect(void);
const char *SV_InlineModelName(int number);    // "*<number>", 0 to 1023

//==== Messages to clients (sv_send.cpp) =======================================================

void SV_ResetDatagram(void);
void SV_StartSound(struct edict_s *entity, int channel, const char *sample, int volume,
                   float attenuation);
void SV_SendParticle(const float *origin, const float *direction, int colour, int count);
void SV_PutModelIndex(sizebuf_t *buf, int index);
void SV_PutSoundIndex(sizebuf_t *buf, int index, bool for_static_sound);
void SV_CreateBaseline(void);
byte *SV_ComputeFatPVS(const float *point, model_t *world);
void SV_WriteEntitiesToClient(struct edict_s *client_edict, sizebuf_t *buf);
void SV_WriteClientdataToMessage(struct edict_s *player, sizebuf_t *buf);
bool SV_SendClientDatagram(svclient_t *client);
void SV_BroadcastReliable(void);
void SV_SendNop(svclient_t *client);
void SV_SendAllClientMessages(void);
void SV_ClearMuzzleFlashes(void);

//==== The host's messages to clients (host/host_main.cpp) =====================================

void SV_RemoveClient(int crash);   // current_client
void SV_ClientPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void SV_BroadcastPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Host_ClientCommands(const char *format, ...) __attribute__((format(printf, 1, 2)));

//==== Client input (sv_user.cpp) ==============================================================

// Once per server frame, after new connections: reads every active slot's messages (dropping
// the client on a lost connection, a bad message or its goodbye), zeroes the command of slots
// not yet spawned and, unless the server is frozen, applies the spawned players' commands.
void SV_ProcessClients(void);
// Everything current_client sent since the last call; false when the client must be dropped.
bool SV_ReadClientMessage(void);
// The rest of a clc_move into cmd (the slot's), the pings and current_client's edict; a move
// cut short stores nothing and leaves net_bad_read set.
void SV_ReadMoveCommand(movecmd_t *cmd);
// current_client's command on current_player's velocity and angles, for one frame time.
void SV_PlayerThink(void);
// The idealpitch field from the ground ahead of a player standing on ground.
void SV_ComputeIdealPitch(struct edict_s *player);

//==== Physics (sv_phys.cpp; the rest of it in physics.h) ======================================

void SV_Physics(void);              // one frame of every entity's movement and the clock
