// sv_main.cpp: the server's state records and variables, starting a level, accepting clients
// into slots and the first half of the signon.
#include "server/server.h"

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
#include "server/world.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/ui.h"

//==== State ===================================================================================

svstatic_t  svstatic;
svstate_t   sv;
svclient_t *current_client;
edict_t    *current_player;
// Set by the sv_protocol command and copied into sv.protocol by the next spawn, so changing it
// leaves the running level's protocol alone.
int         sv_protocol = PROTOCOL_DEFAULT;
// Recomputed from the level's protocol at each spawn, before SV_SetupBuffers uses it as a
// capacity.
int         net_maxdatagram = MAX_DATAGRAM_LARGE;

// "*0" to "*1023", on the hunk below the level mark: the model list points at them and the
// game program reaches them by string offsets.
#define INLINE_NAME_SIZE 8
// One block of MAX_MODELS slots of 8 bytes; the longest name, "*1023", takes 6 with its
// terminator.
static char *sv_inline_names;

//==== Console variables =======================================================================
// The value is set here too, so the default holds before the server registers the variable.

cvar_t sv_maxvelocity     = {"sv_maxvelocity", "2000", 0, 0, 2000};
cvar_t sv_gravity         = {"sv_gravity", "800", 0, 1, 800};
cvar_t sv_friction        = {"sv_friction", "4", 0, 1, 4};
cvar_t sv_edgefriction    = {"edgefriction", "2", 0, 0, 2};
cvar_t sv_stopspeed       = {"sv_stopspeed", "100", 0, 0, 100};
cvar_t sv_maxspeed        = {"sv_maxspeed", "320", 0, 1, 320};
cvar_t sv_accelerate      = {"sv_accelerate", "10", 0, 0, 10};
cvar_t sv_idealpitchscale = {"sv_idealpitchscale", "0.8", 0, 0, 0.8f};
cvar_t sv_aim             = {"sv_aim", "0.93", 0, 0, 0.93f};
cvar_t sv_nostep          = {"sv_nostep", "0", 0, 0, 0};
cvar_t sv_altnoclip       = {"sv_altnoclip", "0", 0, 0, 0};

// SV_RegisterVars walks this table, so a new server variable must be added here to be registered.
static cvar_t *const sv_variables[] = {
    &sv_maxvelocity, &sv_gravity,         &sv_friction, &sv_edgefriction,
    &sv_stopspeed,   &sv_maxspeed,        &sv_accelerate, &sv_idealpitchscale,
    &sv_aim,         &sv_nostep,          &sv_altnoclip,
};

// Only numbers a client can follow are taken: a level started with any other would leave every
// client refusing the server info.
static void SV_Protocol_f(void) {
    if (Cmd_ArgCount() < 2) {
        Con_Printf("sv_protocol is %d\n", sv_protocol);
        return;
    }
    int protocol = COM_ParseInt(Cmd_Arg(1));
    if (!NET_ProtocolValid(protocol)) {
        Con_Printf("sv_protocol: %d is not a protocol clients accept (%d, %d, %d, %d or %d)\n",
                   protocol, PROTOCOL_15, PROTOCOL_10000, PROTOCOL_10001, PROTOCOL_10002,
                   PROTOCOL_21000);
        return;
    }
    sv_protocol = protocol;
}

// Must run before the first spawn, since SV_SetupPrecacheLists takes its inline model names from
// the table filled here.
void SV_RegisterVars(void) {
    for (cvar_t *variable : sv_variables)
        Cvar_RegisterVariable(variable);
    Cmd_AddCommand("sv_protocol", SV_Protocol_f);

    sv_inline_names = (char *)Hunk_Alloc(MAX_MODELS * INLINE_NAME_SIZE, "inline names");
    for (int n = 0; n < MAX_MODELS; n++)
        COM_Format("SV_RegisterVars", sv_inline_names + n * INLINE_NAME_SIZE,
                   INLINE_NAME_SIZE - 1, "*%i", n);
}

// The number is not range checked, so callers must keep it within 0 to MAX_MODELS - 1. Number 3
// gives the address 24 bytes into the block, where "*3" stands.
const char *SV_InlineModelName(int number) {
    return sv_inline_names + number * INLINE_NAME_SIZE;
}

// With a single slot the game also stops while keys go to something other than the game. With more
// slots, one player's open menu must not hold up the others, so only a real pause counts.
bool SV_IsFrozen(void) {
    return sv.paused || (svstatic.maxclients == 1 && key_dest != KEYDEST_GAME);
}

// A null or empty name gives 0, the place that holds "". The search ends at the first null entry,
// so the list must have no gaps, and a name that is not in it is a fatal error.
int SV_ModelIndex(const char *name) {
    if (!name || !name[0])
        return 0;
    for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (!strcmp(sv.model_precache[i], name))
            return i;
    Sys_Error("SV_ModelIndex: model %s not precached", name);
}

//==== Level spawning ==========================================================================

// A copy on the hunk, so that the game program can reach it by string offset.
static const char *SV_HunkText(const char *text, const char *name) {
    int   length = (int)strlen(text) + 1;
    char *copy = (char *)Hunk_Alloc(length, name);
    memcpy(copy, text, length);
    return copy;
}

// A level change whose world is missing leaves no level: the clients carried over are let go
// without the program (whose level they were in is gone), so no slot stays active with no
// server to serve it.
static void SV_AbandonSpawn(void) {
    for (int i = 0; i < svstatic.maxclients; i++) {
        current_client = &svstatic.clients[i];
        if (!current_client->active)
            continue;
        // Both fields are cleared before SV_RemoveClient, which acts on current_client, so that it
        // finds neither a spawned player nor an edict of the lost level.
        current_client->spawned = 0;
        current_client->edict = nullptr;
        SV_RemoveClient(0);
    }
    current_client = nullptr;
    current_player = nullptr;
    // Comes last, once the slots are empty; it also leaves sv.active at 0, so the next spawn sends
    // no reconnect.
    memset(&sv, 0, sizeof(sv));
}

// Needs net_maxdatagram already set for this level. Both capacities it can have, 1024 and 65527,
// lie within the 65528 bytes of storage. Overflow is not allowed here, unlike in a client's own
// reliable message.
void SV_SetupBuffers(void) {
    struct {
        sizebuf_t  *buf;
        byte       *storage;
        int         capacity;
        const char *name;
    } buffers[] = {
        {&sv.datagram, sv.datagram_buf, net_maxdatagram, "SV_SpawnServer dgram"},
        {&sv.reliable_broadcast, sv.reliable_broadcast_buf, net_maxdatagram, "SV_SpawnServer rel"},
        {&sv.signon, sv.signon_buf, SV_SIGNON_BUFFER, "SV_SpawnServer signon"},
    };
    for (auto &b : buffers) {
        b.buf->allowoverflow = 0;
        b.buf->overflowed = 0;
        b.buf->data = b.storage;
        b.buf->maxsize = b.capacity;
        b.buf->cursize = 0;
        b.buf->name = b.name;
    }
    sv.extra_signon_bytes = 0;
}

// Fills the fixed places of the lists, and so needs the world model loaded. Inline model n sits at
// place n + 1, because place 0 is the empty name and place 1 the map itself.
static void SV_SetupPrecacheLists(void) {
    model_t *world = sv.worldmodel;
    sv.sound_precache[0] = "";
    sv.model_precache[0] = "";
    sv.model_precache[1] = SV_HunkText(sv.world_model_name, "world model name");
    sv.models[1] = world;
    // Places 2 on hold the inline models; a map with more than the list holds keeps the first
    // ones and leaves the list terminated.
    int last = world->submodel_count - 1;
    // The limit is 1024 - 3 = 1021: inline model 1021 lands in place 1022, and place 1023 stays
    // null to end the list.
    if (last > MAX_MODELS - 3) {
        Con_Printf("SV_SpawnServer: %s has %d inline models, only %d are kept\n",
                   sv.world_model_name, last, MAX_MODELS - 3);
        last = MAX_MODELS - 3;
    }
    for (int n = 1; n <= last; n++) {
        sv.model_precache[n + 1] = SV_InlineModelName(n);
        sv.models[n + 1] = Mod_LoadByName(SV_InlineModelName(n), 0);
    }
}

// Fills edict 0 by hand before the map's entities are loaded, so the spawn functions already find
// the world and the game mode in place.
static void SV_SpawnWorldEntity(void) {
    edict_t *world = pr_EdictByNumber("SV_SpawnServer2", 0);
    ED_ClearFields(world, 0);
    world->v.model = PR_StringValue(sv.model_precache[1]);
    world->v.model_index = 1;
    world->v.solid = SOLID_BSP;
    world->v.movetype = MOVETYPE_PUSH;

    // Only one of the two modes reaches the program, and coop wins when both are set.
    if (coop.value)
        pr_sysvars->coop = coop.value;
    else
        pr_sysvars->deathmatch = deathmatch.value;
    // The program holds strings as offsets, so it gets a hunk copy of the name and not sv.name
    // itself.
    pr_sysvars->map_name = PR_StringValue(SV_HunkText(sv.name, "map name"));
    pr_sysvars->server_flags = (float)svstatic.server_flags;
}

// Starts a level in a fixed order: tell the old clients, wipe the old level, load the program, lay
// out edicts and buffers, load the map, spawn its entities, run two frames, then record baselines
// and greet the clients carried over. Each step relies on the ones before it. The early returns
// for the demo data and an overlong name leave a running level untouched; a missing map is found
// only after the old level is gone.
void SV_SpawnServer(const char *mapname) {
    if (installed_data == DATA_DEMO) {
        Menu_Main_f();
        return;
    }
    // A longer name would not fit "maps/<name>.bsp"; cutting it could start another map.
    if (strlen(mapname) > MAX_MAP_NAME - 10) {
        // The limit is 54 characters: "maps/" and ".bsp" add 9, and the terminator fills the 64th
        // place.
        Con_Printf("SV_SpawnServer: map name \"%.20s...\" is too long (max = %d)\n", mapname,
                   MAX_MAP_NAME - 10);
        return;
    }
    char name[MAX_MAP_NAME];
    COM_StrCopyN(name, mapname, sizeof(name));      // mapname may point into sv

    if (!Cvar_String("hostname")[0])
        Cvar_Set("hostname", "UNNAMED");
    scr_centertime_off = 0;
    Con_DPrintf("SpawnServer: %s\n", name);
    svstatic.changelevel_pending = 0;
    // Has to happen while sv still describes the old level; the wipe below clears sv.active.
    if (sv.active)
        SV_SendReconnect();

    if (coop.value)
        Cvar_SetFloat("deathmatch", 0);
    // The half added rounds to the nearest skill: 1.6 becomes 2.1 and then 2. Values outside 0 to
    // 3 are clamped, and the result is written back so the variable shows the skill in use.
    int level_skill = COM_FloatToInt(skill.value + 0.5f);
    level_skill = level_skill < 0 ? 0 : level_skill > 3 ? 3 : level_skill;
    Cvar_SetFloat("skill", (float)level_skill);

    // The level's memory and sv are cleared together, because sv holds pointers into that memory.
    Host_ClearLevelMemory();
    memset(&sv, 0, sizeof(sv));
    // The loops of the last level may have left these pointing at its edicts.
    current_client = nullptr;
    current_player = nullptr;
    sv.current_skill = level_skill;
    COM_StrCopyN(sv.name, name, sizeof(sv.name));

    sv.protocol = sv_protocol;
    net_maxdatagram = NET_ProtocolMaxDatagram(sv.protocol);

    // Loaded before the edict table is allocated, since the size of an edict depends on the
    // program's fields.
    PR_LoadProgs();
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = (edict_t *)Hunk_Alloc(MAX_EDICTS * progs_edict_size, "edicts");
    SV_SetupBuffers();

    // Edict 0 is the world and the next maxclients edicts belong to the slots. With 4 slots,
    // num_edicts starts at 5 and slot 0 owns edict 1; entities from the map come after these.
    sv.num_edicts = svstatic.maxclients + 1;
    for (int i = 0; i < svstatic.maxclients; i++)
        svstatic.clients[i].edict = pr_EdictByNumber("SV_SpawnServer1", i + 1);

    // Opens precaching for the spawn functions that ED_LoadFromFile runs; it closes again before
    // the first physics frame.
    sv.state = SV_STATE_LOADING;
    sv.paused = 0;
    sv.time = 1.0;
    COM_Format("SV_SpawnServer", sv.world_model_name, sizeof(sv.world_model_name) - 1,
               "maps/%s.bsp", name);
    sv.worldmodel = Mod_LoadByName(sv.world_model_name, 0);
    if (!sv.worldmodel) {
        Con_Printf("Couldn't spawn server %s\n", sv.world_model_name);
        SV_AbandonSpawn();
        return;
    }
    // The collision areas are built over the world model's box, so this follows the map load and
    // precedes the entities that get linked into them.
    SV_ResetAreaNodes();
    SV_SetupPrecacheLists();
    SV_SpawnWorldEntity();
    ED_LoadFromFile(sv.worldmodel->entities);

    sv.active = 1;
    sv.state = SV_STATE_ACTIVE;
    // Two frames of a fixed 0.1 s let the new entities settle, for example by dropping to the
    // floor, before their state is taken as the baseline.
    host_frame_seconds = 0.1;
    SV_Physics();
    SV_Physics();
    SV_CreateBaseline();

    // Clients carried over from the last level are still active and need the new lists; later
    // arrivals get theirs through SV_ConnectClient.
    for (int i = 0; i < svstatic.maxclients; i++)
        if (svstatic.clients[i].active)
            SV_SendServerinfo(&svstatic.clients[i]);
    Con_DPrintf("Server spawned.\n");
}

//==== Level changes ===========================================================================

void SV_KeepSpawnParms(void) {
    // Must run before the spawn, while the old program and edicts still exist. The flags and
    // parameters are kept in svstatic, which the spawn does not wipe, and SV_SpawnWorldEntity
    // hands the flags back to the new program.
    svstatic.server_flags = COM_FloatToInt(pr_sysvars->server_flags);
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (!client->active)
            continue;
        // SetChangeParms works on self and leaves its results in the program's shared
        // spawn_parameters, so they are copied out before the next client's call overwrites them.
        pr_sysvars->self = ED_ValueOf(client->edict);
        PR_ExecuteProgram(pr_sysvars->SetChangeParms, "SetChangeParms");
        memcpy(client->spawn_parameters, pr_sysvars->spawn_parameters,
               sizeof(client->spawn_parameters));
    }
}

void SV_SendReconnect(void) {
    // Plenty for the message: one command byte, ten characters and a terminator make 12 bytes.
    byte      data[128];
    sizebuf_t message = {0, 0, data, sizeof(data), 0, "SV_SendReconnect"};
    SZ_WriteByte(&message, svc_stufftext);
    SZ_WriteString(&message, "reconnect\n");
    NET_SendToAllSkipLocal(&message, 5, 1);
    // The local client was skipped by the send above, so it runs the command directly; a dedicated
    // server has no such client.
    if (clstatic.state != CA_DEDICATED)
        Cmd_Execute("reconnect\n", CMD_FROM_BUFFER);
}

//==== Connections =============================================================================

void Host_CheckForNewClients(void) {
    // Takes every waiting connection in one call, giving each the lowest free slot. A connection
    // with no slot left is a fatal error.
    while (vsocket_t *connection = NET_CheckNewConnections()) {
        int slot = 0;
        while (slot < svstatic.maxclients && svstatic.clients[slot].active)
            slot++;
        if (slot == svstatic.maxclients)
            Sys_Error("Host_CheckForNewClients: no free clients");
        // Stored first because SV_ConnectClient reads the connection from the slot and carries it
        // over its wipe.
        svstatic.clients[slot].client_connection = connection;
        SV_ConnectClient(slot);
        net_connected_clients++;
    }
}

void SV_ConnectClient(int slot) {
    svclient_t *client = &svstatic.clients[slot];
    vsocket_t  *connection = client->client_connection;
    Con_DPrintf("Client %s connected\n", connection->address);

    edict_t *edict = pr_EdictByNumber("SV_ConnectClient", slot + 1);
    float    kept[NUM_SPAWN_PARMS];
    // The wipe below would lose the parameters restored from a saved game, so they are set aside
    // here and put back instead of asking the program for new ones.
    if (sv.loading_saved_game)
        memcpy(kept, client->spawn_parameters, sizeof(kept));

    memset(client, 0, sizeof(*client));
    client->client_connection = connection;
    COM_StrCopyN(client->name, "unconnected", sizeof(client->name));
    client->active = 1;
    client->spawned = 0;
    client->edict = edict;
    // The wipe left the message without storage, so it is laid over msgbuf again before
    // SV_SendServerinfo writes to it. With overflow allowed, a client that falls too far behind
    // marks its own buffer and does not stop the server.
    client->message.data = client->msgbuf;
    client->message.maxsize = SV_CLIENT_MESSAGE;
    client->message.allowoverflow = 1;
    client->message.name = "SV_ConnectClient";

    if (sv.loading_saved_game) {
        memcpy(client->spawn_parameters, kept, sizeof(kept));
    } else {
        PR_ExecuteProgram(pr_sysvars->SetNewParms, "SetNewParms");
        memcpy(client->spawn_parameters, pr_sysvars->spawn_parameters,
               sizeof(client->spawn_parameters));
    }
    SV_SendServerinfo(client);
}

// Appends the first signon stage to the client's reliable message: version text, server info with
// both precache lists, music track, view entity and stage number. The precache lists must be
// complete by now, because the client loads from them. Nothing is sent here; the message waits in
// the slot.
void SV_SendServerinfo(svclient_t *client) {
    sizebuf_t *msg = &client->message;
    char       text[2048];
    COM_Format("SV_SendServerinfo", text, sizeof(text) - 1, "%c\nVERSION %4.2f SERVER (%i CRC)",
               2, SERVER_VERSION, progs_crc);
    SZ_WriteByte(msg, svc_print);
    SZ_WriteString(msg, text);

    edict_t *world = ED_EdictAt(0);
    COM_Format("SV_SendServerinfo", text, sizeof(text) - 1, "%s",
               pr_GetEString(world, ENTFIELD_WORD(message)));
    // The client is told 1 only when deathmatch is on and coop is off.
    int game_type = deathmatch.value && !coop.value ? 1 : 0;
    NET_WriteServerInfo(msg, sv.protocol, svstatic.maxclients, game_type, text,
                        sv.model_precache, sv.sound_precache);

    int track = COM_FloatToInt(world->v.sounds);
    SZ_WriteByte(msg, svc_cdtrack);
    // The track goes out twice, since the message carries the track to play and the track to loop.
    SZ_WriteByte(msg, track);
    SZ_WriteByte(msg, track);

    SZ_WriteByte(msg, svc_setview);
    SZ_WriteShort(msg, ED_NumberOf(client->edict));
    SZ_WriteByte(msg, svc_signonnum);
    SZ_WriteByte(msg, 1);

    // Marks the message as ready to go. Clearing spawned keeps the frame datagrams back until the
    // client has gone through "begin" again, which matters for clients carried over from the last
    // level.
    client->send_signon = 1;
    client->spawned = 0;
}
