// client.h: the client's persistent state (connection, demos, signon), its per-level state and
// pools, the connection and signon (cl_main.cpp), the server-message parser (cl_parse.cpp) and
// the input buttons and movement commands (cl_input.cpp).
#pragma once

#include <stdio.h>

#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "model/model.h"
#include "render/render.h"
#include "server/server.h"
#include "sound/sound.h"

//==== Limits ==================================================================================

#define CA_DEDICATED     0          // no client at all
#define CA_DISCONNECTED  1
#define CA_CONNECTED     2          // also while a demo plays

#define SIGNON_STAGES    4          // fully signed on
#define CL_MAP_LINE      64         // map_line, terminator included
#define CL_SPAWN_ARGS    2048       // spawn_arguments, terminator included
#define CL_MESSAGE_SIZE  8192
#define MAX_DEMOS        8
#define MAX_DEMO_NAME    16         // 15 characters and a terminator

#define MAX_CL_STATS         32
#define MAX_CL_ITEMS         32     // bits of cl.items
#define NUM_CSHIFTS          4      // contents, damage, bonus, power-up
#define MAX_LEVEL_NAME       40     // 39 characters and a terminator
#define MAX_STATIC_ENTITIES  256
#define NORMAL_STATIC_ENTITIES 128  // more draws a warning
#define MAX_TEMP_ENTITIES    512
#define MAX_EFRAGS           2048
#define MAX_DLIGHTS          32
#define MAX_BEAMS            256
#define PLAYER_NAME_BYTES    32     // 31 characters and a terminator
#define VID_GRADES           64     // light rows of a colour map
#define COLORMAP_BYTES       (VID_GRADES * 256)

//==== Records =================================================================================

typedef struct {
    int   state;                    // CA_*
    char  map_line[CL_MAP_LINE];            // the last "map" line, kept for the whole run
    char  spawn_arguments[CL_SPAWN_ARGS];   // added to the "spawn" of the signon
    int   demo_index;               // next demo of the loop; -1 when the loop is off
    char  demos[MAX_DEMOS][MAX_DEMO_NAME];
    int   demo_recording;
    int   demo_playing;
    int   timedemo;
    int   demo_paused;
    int   forced_cd_track;          // -1 none
    FILE *demo_file;
    int   timedemo_last_frame;      // host frame numbers
    int   timedemo_start_frame;
    float timedemo_start_time;      // real time
    int   signon;                   // 0..SIGNON_STAGES
    struct vsocket_s *server_connection;
    sizebuf_t message;              // the reliable message sent next
} clstatic_t;

typedef struct {
    int target_colour[3];           // 0..255
    int percent;
} cshift_t;

typedef struct {                    // one client slot's scoreboard line
    char name[PLAYER_NAME_BYTES];
    int  unused;
    int  frags;
    int  colors;                    // top * 16 + bottom
    byte translations[COLORMAP_BYTES];  // the colour map with the player's colours
} playerscore_t;

typedef struct {
    int       entity;               // the entity the beam belongs to
    model_t  *model;                // null: free
    float     end_time;             // client time
    float     start[3];
    float     end[3];
} beam_t;

typedef struct {
    int       move_count;           // movement messages built since the level started
    movecmd_t cmd;                  // the last movement command
    int       stats[MAX_CL_STATS];  // STAT_*
    int       items;
    float     item_pickup_times[MAX_CL_ITEMS];  // client time each item bit was last gained
    float     face_anim_time;       // the status bar shows the pain face until then
    cshift_t  colour_shifts[NUM_CSHIFTS];
    cshift_t  previous_colour_shifts[NUM_CSHIFTS];
    float     received_viewangles[2][3];    // of the last two demo records, newest first
    float     viewangles[3];
    float     received_velocity[2][3];      // newest first
    float     velocity[3];
    float     kick_angles[3];
    float     idealpitch;
    float     pitch_drift_speed;
    int       no_drift;
    float     drift_move;
    double    last_stop;
    float     view_height;
    int       paused;
    int       onground;
    int       inwater;
    int       intermission;         // 0 none, 1 intermission, 2 finale, 3 cutscene
    int       completed_time;       // whole seconds of client time
    double    message_times[2];     // server times of the last two messages, newest first
    double    time;                 // the client clock
    double    previous_time;        // time at the start of the frame
    float     last_received_message;    // real time
    model_t  *model_precache[MAX_MODELS];   // entry 0 holds nothing
    sfx_t    *sound_precache[MAX_SOUNDS];   // entry 0 holds nothing
    char      levelname[MAX_LEVEL_NAME];
    int       view_entity;          // 0..MAX_EDICTS - 1
    int       maxclients;           // 0 until a server info with a valid count
    int       game_type;            // 1 in deathmatch
    model_t  *worldmodel;           // model_precache[1]
    efrag_t  *efrag_free_list;
    int       entity_count;         // entity numbers seen this level, only grows
    int       static_count;
    entity_t  weapon_entity;        // the weapon model in front of the view
    int       cd_track;
    int       cd_loop_track;
    playerscore_t *scores;          // maxclients entries on the hunk ("scores")
    int       protocol;             // PROTOCOL_*
} clstate_t;

//==== State ===================================================================================
// Defined and written in cl_main.cpp and cl_parse.cpp.

extern clstatic_t clstatic;
extern clstate_t  cl;

extern entity_t     cl_entities[MAX_EDICTS];    // also the bound of entity numbers
extern entity_t     cl_static_entities[MAX_STATIC_ENTITIES];
extern entity_t     cl_temp_entities[MAX_TEMP_ENTITIES];
extern efrag_t      cl_efrags[MAX_EFRAGS];
extern dynlight_t   cl_dynlights[MAX_DLIGHTS];
extern lightstyle_t cl_lightstyles[MAX_LIGHTSTYLES];
extern beam_t       cl_beams[MAX_BEAMS];

extern double cl_keepalive_time;    // Sys_Seconds of the last keep-alive sent; 0 at start
extern int    cl_sound_mark;        // sounds registered at the last connect; -1 before any

extern cvar_t cl_name;              // "_cl_name": the local player's name
extern cvar_t cl_color;             // "_cl_color": top * 16 + bottom
extern cvar_t cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey,
    cl_yawspeed, cl_pitchspeed, cl_anglespeedkey, cl_shownet, cl_nolerp, cl_altlerp,
    lookspring, lookstrafe, sensitivity, m_pitch, m_yaw, m_forward, m_side;

//==== Connection and signon (cl_main.cpp) =====================================================

// The client's start-up, not when dedicated: its message, input commands, variables and
// commands.
void CL_Init(void);
// Connects to a server by name; a failure ends the game. Nothing on a dedicated server or
// while a demo plays.
void CL_EstablishConnection(const char *host);
// Tells the server goodbye and closes the connection, or ends a demo; safe when not connected.
void CL_DropConnection(void);
void CL_Disconnect_f(void);
// Answers the stage in clstatic.signon with the client's string commands.
void CL_SignonReply(void);
// Between the loads of a level: drains the connection and keeps it alive; no local server.
void CL_KeepaliveMessage(void);
// The next server message into net_message: 0 none, 1 reliable, 2 unreliable, -1 failure.
// A one-byte svc_nop is a keep-alive and never comes out.
int  CL_GetMessage(void);
int  CL_ReadFromServer(void);       // per frame: receive, parse, relink; always 0
void CL_WriteToServer(void);        // per frame: the move and the reliable message
void CL_ResetState(void);           // wipes the level state at a server info
void CL_ReleaseMapSounds(void);     // forgets the sounds registered since the last connect

//==== Server-message parser (cl_parse.cpp) ====================================================

// Applies every service of net_message; bad data ends the game (Host_Error).
void        CL_ParseServerMessage(void);
const char *CL_ServiceName(int code);     // "none" for -1, "fast update" with bit 0x80
// The entity of a number 0..MAX_EDICTS - 1, counted in cl.entity_count; else Host_Error.
entity_t   *CL_EntityNum(int number);
void        CL_NewTranslation(int slot);

//==== Input buttons and movement commands (cl_input.cpp) ======================================

typedef struct {
    int down[2];                    // keys holding the button: 0 free, -1 the console
    int state;                      // BUTTON_* bits
} button_t;

#define BUTTON_DOWN      1          // held now
#define BUTTON_PRESSED   2          // went down since the last sample
#define BUTTON_RELEASED  4          // went up since the last sample

// Kept for the whole run: neither a connection nor a level resets them.
extern button_t btn_moveup, btn_movedown, btn_left, btn_right, btn_forward, btn_back,
    btn_lookup, btn_lookdown, btn_strafe, btn_moveleft, btn_moveright, btn_speed, btn_attack,
    btn_use, btn_jump, btn_klook, btn_mlook;
extern int cl_impulse;              // sent with the next move, then 0; 0 none

// The 34 "+" and "-" commands and "impulse"; called by CL_Init.
void  CL_RegisterInputCommands(void);
// The transitions for the command being run: its argument 1 is the key number, empty when
// typed at the console.
void  CL_ButtonDown(button_t *b);
void  CL_ButtonUp(button_t *b);
// The part of the frame the button was held (0, 0.25, 0.5, 0.75 or 1); clears the edge bits.
float CL_ButtonState(button_t *b);
void  CL_TurnView(void);            // the turning and looking buttons on cl.viewangles
// At signon stage 4: turns cl.viewangles and fills cmd from the buttons; else leaves cmd.
void  CL_BuildMove(movecmd_t *cmd);
// Stores cmd as cl.cmd and sends it as clc_move, except the first two of a level and during
// demo playback; a lost connection drops the client.
void  CL_SendMove(movecmd_t *cmd);

//==== Entity relinking, interpolation and effects (cl_ents.cpp) ===============================

// The interpolation factor 0..1 of the client clock between the last two message times; pulls
// cl.time back into that window when it strayed more than 0.01 of it.
float       CL_LerpFraction(void);
// Per frame after the messages: places, spins and lights the entities and lists them in
// cl_visedicts.
void        CL_RelinkEntities(void);
// A cleared light (colour 1, 1, 1) for key: the key's own, else a dead one, else light 0.
dynlight_t *CL_AllocDynamicLight(int key);
void        CL_DecayDynamicLights(void);    // per host frame at full signon

// The chase camera's switch, read by the relinking and the renderer (cl_chase.cpp).
extern cvar_t chase_active;

//==== Temporary entities (cl_tent.cpp) and view effects (cl_view.cpp) ========================

void CL_InitTempEntities(void);             // temporary entities and beams
void CL_ParseTEnt(void);                    // reads its payload from net_message
void CL_UpdateBeams(void);
// A cleared temporary entity for this frame, already listed for drawing; null when the frame
// has no room left.
entity_t *CL_NewTempEntity(void);
extern int cl_temp_entity_count;
void V_DamageFeedback(void);                // view effects; reads its payload
void V_BeginPitchDrift(void);               // view effects: recentring the pitch
void V_EndPitchDrift(void);

//==== Dzip archives (cl_dzip.cpp) =============================================================

// Writes the archive's demo entry (the archive's name with ".dem", else its first ".dem"
// entry) to out_path, rebuilt as an ordinary demo, and closes the archive stream, which must
// stand at the archive's start. A stale out_path is removed first; with no demo entry nothing
// is written. A damaged archive is fatal.
void dz_extract_demo(FILE *archive, const char *name, const char *out_path);

//==== Demos (cl_demo.cpp) =====================================================================

extern int demo_start_offset;               // stream position of the demo's first line
extern int demo_length;                     // the demo's bytes from that position

// The commands act only from the local command buffer.
void CL_Record_f(void);
void CL_Stop_f(void);
void CL_PlayDemo_f(void);
void CL_TimeDemo_f(void);
void CL_StopRecording(void);                // "stop" without the origin test: for a disconnect
void CL_EndDemoPlayback(void);
void CL_CloseDemoFile(void);
void CL_ReportTimeDemo(void);
void CL_PlayNextDemo(void);                 // queues the loop's next "playdemo"
int  CL_GetDemoMessage(void);               // playback branch: as CL_GetMessage
int  CL_DemoWriteMessage(void);             // appends net_message while recording; 1 ok
