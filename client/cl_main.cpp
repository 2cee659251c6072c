// cl_main.cpp: the client's state records and pools, its start-up and variables, connecting
// and dropping the connection, the signon replies, the keep-alive while a level loads, the
// per-frame receive and send, the level-state wipe and the small diagnostic commands. What the
// messages mean is cl_parse.cpp's; moves, relinking and demos are their own parts'.
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "sound/sound.h"
#include "ui/ui.h"

//==== Limits ==================================================================================

#define CL_KEEPALIVE_SECONDS   5.0      // between two keep-alives while a level loads
#define CL_STATIC_WARN_CLOCK   1.0      // the static-entity warning waits for the level's start
// The spawn reply is the one that grows with stored data, so its arguments set the size; 64 more
// bytes hold the words around them. The name and color replies share the buffer.
#define CL_REPLY_BYTES         (CL_SPAWN_ARGS + 64)

// Written into released sound slots: no sound file can have this name.
static const char cl_released_sound_name[] = "*no-such-sound*";

static void CL_Entities_f(void);
static void CL_Viewpos_f(void);
static void CL_Mapname_f(void);
static void CL_StaticEnts_f(void);

//==== State ===================================================================================

clstatic_t clstatic;
// Zeroed whole by CL_ResetState, so anything that must outlive a level change, such as the
// connection and the signon stage, belongs in clstatic.
clstate_t  cl;

entity_t     cl_entities[MAX_EDICTS];
// CL_ResetState does not clear this array; zeroing cl puts static_count back to 0, which empties
// it in effect.
entity_t     cl_static_entities[MAX_STATIC_ENTITIES];
entity_t     cl_temp_entities[MAX_TEMP_ENTITIES];
efrag_t      cl_efrags[MAX_EFRAGS];
dynlight_t   cl_dynlights[MAX_DLIGHTS];
lightstyle_t cl_lightstyles[MAX_LIGHTSTYLES];
beam_t       cl_beams[MAX_BEAMS];

// Sys_Seconds value of the last nop sent by CL_KeepaliveMessage.
double cl_keepalive_time;
// Number of sounds that survive a disconnect; slots from here up belong to the map. -1 means no
// mark has been taken yet.
int    cl_sound_mark = -1;

static int cl_static_warned;        // the static-entity warning of this run was printed

// The message being parsed while the keep-alive drains the connection between loads.
static sizebuf_t cl_saved_message;
// Copying the sizebuf_t copies only its data pointer, so the bytes need a store of their own.
static byte      cl_saved_bytes[MAX_NET_MESSAGE];

cvar_t cl_name = {"_cl_name", "player", 1};
cvar_t cl_color = {"_cl_color", "0", 1};
cvar_t cl_upspeed = {"cl_upspeed", "200"};
cvar_t cl_forwardspeed = {"cl_forwardspeed", "200", 1};
cvar_t cl_backspeed = {"cl_backspeed", "200", 1};
cvar_t cl_sidespeed = {"cl_sidespeed", "350"};
cvar_t cl_movespeedkey = {"cl_movespeedkey", "2.0"};
cvar_t cl_yawspeed = {"cl_yawspeed", "140"};
cvar_t cl_pitchspeed = {"cl_pitchspeed", "150"};
cvar_t cl_anglespeedkey = {"cl_anglespeedkey", "1.5"};
cvar_t cl_shownet = {"cl_shownet", "0"};
cvar_t cl_nolerp = {"cl_nolerp", "0"};
cvar_t cl_altlerp = {"cl_altlerp", "0"};
cvar_t lookspring = {"lookspring", "0", 1};
cvar_t lookstrafe = {"lookstrafe", "0", 1};
cvar_t sensitivity = {"sensitivity", "3", 1};
cvar_t m_pitch = {"m_pitch", "0.022", 1};
cvar_t m_yaw = {"m_yaw", "0.022", 1};
cvar_t m_forward = {"m_forward", "1", 1};
cvar_t m_side = {"m_side", "0.8", 1};

static cvar_t *cl_variables[] = {
    &cl_name, &cl_color, &cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed,
    &cl_movespeedkey, &cl_yawspeed, &cl_pitchspeed, &cl_anglespeedkey, &cl_shownet,
    &cl_nolerp, &cl_altlerp, &lookspring, &lookstrafe, &sensitivity, &m_pitch, &m_yaw,
    &m_forward, &m_side,
};

//==== Helpers =================================================================================

static void CL_SendStringCommand(const char *text) {
    // This only queues. The text leaves with the next CL_WriteToServer that can send, or together
    // with a keep-alive nop.
    SZ_WriteByte(&clstatic.message, clc_stringcmd);
    SZ_WriteString(&clstatic.message, text);
}

// The static-entity warning, once per run, once the level has had a second to settle; a level
// that starts with no more than the normal count arms it again.
static void CL_WarnStaticEntities(void) {
    if (cl.time < CL_STATIC_WARN_CLOCK) {
        if (cl.static_count <= NORMAL_STATIC_ENTITIES)
            cl_static_warned = 0;
        return;
    }
    if (cl_static_warned || cl.static_count <= NORMAL_STATIC_ENTITIES)
        return;
    cl_static_warned = 1;
    Con_SafePrintf("\002CL_ReadFromServer: ");
    Con_SafePrintf("excessive static entities (%d, normal max = %d)\n", cl.static_count,
                   NORMAL_STATIC_ENTITIES);
}

//==== Start-up ================================================================================

void CL_Init(void) {
    SZ_Create(&clstatic.message, CL_MESSAGE_SIZE);
    clstatic.message.name = "CL_Init";
    // Commands stuffed by a server are forwarded into this message; a flood empties it with a
    // report instead of ending the program, and the next send ends the game.
    clstatic.message.allowoverflow = 1;
    CL_RegisterInputCommands();
    CL_InitTempEntities();
    for (cvar_t *variable : cl_variables)
        Cvar_RegisterVariable(variable);

    Cmd_AddCommand("entities", CL_Entities_f);
    Cmd_AddCommand("disconnect", CL_Disconnect_f);
    Cmd_AddCommand("record", CL_Record_f);
    Cmd_AddCommand("stop", CL_Stop_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cmd_AddCommand("viewpos", CL_Viewpos_f);
    Cmd_AddCommand("mapname", CL_Mapname_f);
    Cmd_AddCommand("staticents", CL_StaticEnts_f);
}

//==== Connection ==============================================================================

void CL_EstablishConnection(const char *host) {
    if (clstatic.state == CA_DEDICATED)
        return;
    // Taken before the demo return so that playback has a mark too, and before the drop below,
    // which cuts the sound table back to it. With 40 sounds known here, slots 40 and up are
    // released on the next disconnect.
    cl_sound_mark = sfx_count;
    if (clstatic.demo_playing)
        return;
    CL_DropConnection();

    clstatic.server_connection = NET_Connect(host);
    // Nothing below handles a null connection, so this relies on Host_Error not returning.
    if (!clstatic.server_connection)
        Host_Error("CL_Connect: connect failed\n");
    Con_DPrintf("CL_EstablishConnection: connected to %s\n", host);
    clstatic.demo_index = -1;
    clstatic.state = CA_CONNECTED;
    // Counting starts over: CL_WriteToServer sends no moves until signon reaches SIGNON_STAGES.
    clstatic.signon = 0;
}

void CL_DropConnection(void) {
    // Playing sounds stop first, because CL_ReleaseMapSounds at the end frees cached data they
    // could still be using.
    S_StopAll(1);
    Overlay_ClearAll();
    ModMusic_Stop_f();
    // With no world model, "mapname" prints an empty name.
    cl.worldmodel = nullptr;

    // Playback is tested first: it also runs in the connected state, since CL_ReadFromServer reads
    // messages in no other, but there is no server to tell and no connection to close.
    if (clstatic.demo_playing) {
        CL_EndDemoPlayback();
    } else if (clstatic.state == CA_CONNECTED) {
        if (clstatic.demo_recording)
            CL_StopRecording();
        Con_DPrintf("Sending clc_disconnect\n");
        // Commands still waiting are thrown away, so the last message holds the disconnect byte
        // alone. It goes unreliably: one try, with no wait for an earlier reliable message to be
        // acknowledged.
        SZ_Reset(&clstatic.message);
        SZ_WriteByte(&clstatic.message, clc_disconnect);
        NET_SendUnreliableMessage(clstatic.server_connection, &clstatic.message);
        SZ_Reset(&clstatic.message);
        NET_Close(clstatic.server_connection);
        clstatic.server_connection = nullptr;
        // Set before the local server is shut down, so a nested call of this function from there
        // would pass over this branch and not close the connection twice.
        clstatic.state = CA_DISCONNECTED;
        if (sv.active)
            Host_ShutdownServer();
    }

    // Reached on every path, even when nothing was connected, so a repeated call is harmless to
    // these flags.
    clstatic.timedemo = 0;
    clstatic.demo_playing = 0;
    clstatic.signon = 0;
    CL_ReleaseMapSounds();
}

void CL_ReleaseMapSounds(void) {
    if (!sfx_table)
        return;
    // A drop before the first connection keeps all sounds loaded so far: with 40 in the table the
    // mark becomes 40 and the count stays 40.
    if (cl_sound_mark < 0)
        cl_sound_mark = sfx_count;
    sfx_count = cl_sound_mark;
    // Runs to the end of the table, not just to the old count, so no slot above the mark keeps a
    // name that a sound file could match.
    for (int i = cl_sound_mark; i < MAX_SFX; i++) {
        sfx_t *sfx = &sfx_table[i];
        COM_StrCopy(sfx->name, cl_released_sound_name);
        if (sfx->cache.data)
            Cache_Free(&sfx->cache);
    }
}

//==== Signon ==================================================================================

void CL_SignonReply(void) {
    char text[CL_REPLY_BYTES];
    Con_DPrintf("CL_SignonReply: %i\n", clstatic.signon);
    // Each stage is answered once the server has raised signon to it. Stages 1 to 3 queue string
    // commands; stage 4 sends nothing and only ends the loading display.
    switch (clstatic.signon) {
    case 1:
        CL_SendStringCommand("prespawn");
        break;
    case 2: {
        // The quotes keep a name with spaces together as one argument.
        COM_Format("CL_SignonReply", text, sizeof(text) - 1, "name \"%s\"\n", cl_name.string);
        CL_SendStringCommand(text);
        // One number packs two colors, the first in the bits above the low four: 77 gives "color 4
        // 13".
        int c = COM_FloatToInt(cl_color.value);
        COM_Format("CL_SignonReply", text, sizeof(text) - 1, "color %i %i\n", c >> 4, c & 15);
        CL_SendStringCommand(text);
        COM_Format("CL_SignonReply", text, sizeof(text) - 1, "spawn %s",
                   clstatic.spawn_arguments);
        CL_SendStringCommand(text);
        break;
    }
    case 3:
        CL_SendStringCommand("begin");
        Cache_ReportSize();
        break;
    case 4:
        SCR_EndLoading();
        break;
    default:
        break;
    }
}

// Called while loading holds up the normal frame, in the middle of parsing a message. It first
// drains what the server has sent, then sends a nop of its own if one is due. A local server or a
// demo needs neither.
void CL_KeepaliveMessage(void) {
    if (sv.active || clstatic.demo_playing)
        return;

    // The message being parsed is put aside with its read position: the drain below reads
    // other datagrams into net_message from their first byte.
    int read_count = net_read_count;
    int bad_read = net_bad_read;
    cl_saved_message = net_message;
    // Clamped so that the copy can't run past cl_saved_bytes.
    int saved = net_message.cursize < MAX_NET_MESSAGE ? net_message.cursize : MAX_NET_MESSAGE;
    if (saved > 0)
        memcpy(cl_saved_bytes, net_message.data, saved);

    for (;;) {
        // CL_GetMessage already swallows one-byte nops, so a datagram that gets here is something
        // longer or different. Only its first byte is checked; whatever follows a leading nop is
        // dropped.
        int got = CL_GetMessage();
        if (got == 0)
            break;
        // A reliable message can't be handled here, as the parser is still inside another one, and
        // dropping it would lose data the server counts as delivered.
        if (got == 1)
            Host_Error("CL_KeepaliveMessage: received a message");
        if (got != 2)
            Host_Error("CL_KeepaliveMessage: CL_GetMessage failed (%d)", got);
        NET_BeginReading();
        int code = NET_ReadByte();
        if (code != svc_nop)
            Host_Error("CL_KeepaliveMessage: datagram %d wasn't a nop", code);
    }

    // Size and data pointer come back from the struct, the contents from the saved bytes, then the
    // read position; the parser needs all of them to go on where it stopped.
    net_message = cl_saved_message;
    if (saved > 0)
        memcpy(net_message.data, cl_saved_bytes, saved);
    net_read_count = read_count;
    net_bad_read = bad_read;

    // A reliable message still in flight must not be overtaken: the nop waits for a later load.
    double now = Sys_Seconds();
    // With the last nop at 12.0, a call at 15.0 returns here and one at 17.5 goes on.
    if (now - cl_keepalive_time < CL_KEEPALIVE_SECONDS)
        return;
    if (!NET_CanSendMessage(clstatic.server_connection))
        return;
    // Updated only once sending is possible, so a blocked attempt is tried again at the next load
    // instead of five seconds later.
    cl_keepalive_time = now;
    Con_Printf("--> client to server keepalive\n");
    // Appended to whatever is already queued, so waiting commands travel with the nop.
    SZ_WriteByte(&clstatic.message, clc_nop);
    NET_SendMessage(clstatic.server_connection, &clstatic.message);
    SZ_Reset(&clstatic.message);
}

//==== Per frame ===============================================================================

int CL_GetMessage(void) {
    if (clstatic.demo_playing)
        return CL_GetDemoMessage();

    int got;
    for (;;) {
        got = NET_GetMessage(clstatic.server_connection);
        // 0 (nothing waiting) and errors go straight back to the caller; 1 is a reliable message,
        // 2 a datagram.
        if (got != 1 && got != 2)
            return got;
        // A message that is exactly one nop byte is dropped and the next one fetched, so it
        // reaches neither the parser nor a demo being recorded.
        if (net_message.cursize != 1 || net_message.data[0] != svc_nop)
            break;
        Con_Printf("<-- server to client keepalive\n");
    }
    // A failed demo write is returned as -1, which CL_ReadFromServer handles like a lost
    // connection.
    if (clstatic.demo_recording && !CL_DemoWriteMessage())
        return -1;
    return got;
}

int CL_ReadFromServer(void) {
    // The old time is kept before the clock moves on; the clock advances by the frame even when no
    // message arrives.
    cl.previous_time = cl.time;
    cl.time += host_frame_seconds;

    // The state is tested again for each message, since parsing one can end the connection.
    while (clstatic.state == CA_CONNECTED) {
        int got = CL_GetMessage();
        if (got == -1)
            Host_Error("CL_ReadFromServer: lost server connection");
        if (got == 0)
            break;
        cl.last_received_message = (float)host_real_seconds;
        CL_ParseServerMessage();
    }
    if (cl_shownet.value)
        Con_Printf("\n");

    CL_WarnStaticEntities();
    // Done once after the whole backlog is parsed, so entities are placed from the newest state
    // however many messages came in.
    CL_RelinkEntities();
    CL_UpdateBeams();
    return 0;
}

void CL_WriteToServer(void) {
    if (clstatic.state != CA_CONNECTED)
        return;
    // The same test opens CL_BuildMove, which would otherwise return with cmd unfilled. The order
    // matters: CL_BuildMove zeroes the command, Input_Move adds to it, and CL_SendMove sends the
    // sum.
    if (clstatic.signon == SIGNON_STAGES) {
        movecmd_t cmd;
        CL_BuildMove(&cmd);
        Input_Move(&cmd);
        CL_SendMove(&cmd);
    }
    // No server listens during playback, so queued signon replies are discarded. The move above is
    // still built, which keeps the view turning and the buttons sampled.
    if (clstatic.demo_playing) {
        SZ_Reset(&clstatic.message);
        return;
    }
    // Bytes were lost from the reliable stream: what the server would read next is not what
    // was meant, so the game ends here.
    if (clstatic.message.overflowed) {
        // Cleared before the error, so that a later connection doesn't start with the old
        // overflow.
        clstatic.message.overflowed = 0;
        SZ_Reset(&clstatic.message);
        Host_Error("CL_WriteToServer: message to the server overflowed");
    }
    // This also covers a connection CL_SendMove has just dropped: the drop empties the message, so
    // the null connection is not used below.
    if (!clstatic.message.cursize)
        return;
    // The message stays queued and later commands are added to it until a frame can send.
    if (!NET_CanSendMessage(clstatic.server_connection)) {
        Con_DPrintf("CL_WriteToServer: can't send\n");
        return;
    }
    if (NET_SendMessage(clstatic.server_connection, &clstatic.message) == -1)
        Host_Error("CL_WriteToServer: lost server connection");
    SZ_Reset(&clstatic.message);
}

//==== Level state =============================================================================

void CL_ResetState(void) {
    // With a local server running, level memory also holds the server's side of the level, which
    // must survive this wipe.
    if (!sv.active)
        Host_ClearLevelMemory();
    memset(&cl, 0, sizeof(cl));
    if (clstatic.state == CA_CONNECTED)
        S_StopAll(1);
    SZ_Reset(&clstatic.message);

    memset(cl_efrags, 0, sizeof(cl_efrags));
    memset(cl_entities, 0, sizeof(cl_entities));
    memset(cl_dynlights, 0, sizeof(cl_dynlights));
    memset(cl_lightstyles, 0, sizeof(cl_lightstyles));
    memset(cl_temp_entities, 0, sizeof(cl_temp_entities));
    memset(cl_beams, 0, sizeof(cl_beams));

    // Chains every efrag into the free list, 0 to 1 and so on, with null at the last. It must
    // follow the wipes of cl and cl_efrags, which would erase the list head and the links.
    for (int i = 0; i < MAX_EFRAGS - 1; i++)
        cl_efrags[i].next_of_entity = &cl_efrags[i + 1];
    cl_efrags[MAX_EFRAGS - 1].next_of_entity = nullptr;
    cl.efrag_free_list = &cl_efrags[0];
}

// A command typed here that concerns the player goes to the server as a string command; the
// command registry (core/cmd_exec.cpp) registers "cmd" with it.
void Cmd_SendToServer(void) {
    if (clstatic.state != CA_CONNECTED) {
        Con_Printf("Can't \"%s\", not connected\n", Cmd_Arg(0));
        return;
    }
    if (clstatic.demo_playing)
        return;

    SZ_WriteByte(&clstatic.message, clc_stringcmd);
    // "cmd" itself is left out: "cmd say hi" and "say hi" both send "say hi". The comparison
    // ignores case.
    if (COM_StrCompareNoCase(Cmd_Arg(0), "cmd") != 0) {
        SZ_AppendText(&clstatic.message, Cmd_Arg(0));
        SZ_AppendText(&clstatic.message, " ");
    }
    // Without arguments a newline ends the text, so "god" goes out as "god", a space and the
    // newline.
    if (Cmd_ArgCount() > 1 && Cmd_ArgsText())
        SZ_AppendText(&clstatic.message, Cmd_ArgsText());
    else
        SZ_AppendText(&clstatic.message, "\n");
}


//==== Console commands ========================================================================

void CL_Disconnect_f(void) {
    CL_DropConnection();
    // CL_DropConnection stops the local server only when the client was connected; this catches
    // one running without that.
    if (sv.active)
        Host_ShutdownServer();
}

static void CL_Entities_f(void) {
    for (int i = 0; i < cl.entity_count; i++) {
        const entity_t *ent = &cl_entities[i];
        Con_Printf("%3i:", i);
        if (!ent->model) {
            Con_Printf("EMPTY\n");
            continue;
        }
        Con_Printf("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", ent->model->name,
                   ent->frame, ent->origin[0], ent->origin[1], ent->origin[2], ent->angles[0],
                   ent->angles[1], ent->angles[2]);
    }
}

static void CL_Viewpos_f(void) {
    const entity_t *view = &cl_entities[cl.view_entity];
    Con_Printf("Viewpos: (%i %i %i) %i %i %i\n", COM_FloatToInt(view->origin[0]),
               COM_FloatToInt(view->origin[1]), COM_FloatToInt(view->origin[2]),
               COM_FloatToInt(cl.viewangles[0]), COM_FloatToInt(cl.viewangles[1]),
               COM_FloatToInt(cl.viewangles[2]));
    // Three coordinates after the name make four arguments, as in "viewpos 100 -200 64". Moving
    // works only where the player's own edict is at hand, on a local server.
    if (Cmd_ArgCount() != 4 || !sv.active || !current_player)
        return;
    if (current_player->v.movetype != MOVETYPE_NOCLIP)
        return;
    for (int i = 0; i < 3; i++)
        current_player->v.origin[i] = (float)atoi(Cmd_Arg(i + 1));
}

static void CL_Mapname_f(void) {
    char name[MAX_MOD_NAME] = "";
    const int prefix = 5;           // "maps/"
    // "maps/start.bsp" loses its first five characters and everything from the first dot, leaving
    // "start". A missing world or a name no longer than the prefix leaves the text empty.
    if (cl.worldmodel && COM_StrLength(cl.worldmodel->name) > prefix) {
        COM_StrCopy(name, cl.worldmodel->name + prefix);
        char *dot = strchr(name, '.');
        if (dot)
            *dot = 0;
    }
    Con_Printf("\"mapname\" is \"%s\"\n", name);
}

static void CL_StaticEnts_f(void) {
    Con_Printf("%d static entities\n", cl.static_count);
}
