// host_cmd.cpp: the host's console commands: levels, status, chat, kicking, pings and the
// server's half of the signon, with their registration in its fixed order. The commands about
// one player are host_cmd_player.cpp's, saving and loading host_save.cpp's, connecting
// host_connect.cpp's, the demo loop's host_demo.cpp's and the model viewer host_view.cpp's.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "host/host.h"
#include "host/host_local.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "model/model.h"
#include "render/render.h"
#include "server/server.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/ui.h"

//==== Limits and state ========================================================================

#define HOST_CHAT_LINE   62         // characters of a chat or tell line before its '\n'
#define HOST_LINE_TEXT   1024       // rest-of-line text a command looks at

int host_noclip_angles;

typedef void (*host_print_t)(const char *format, ...);

//==== Rules of the commands ===================================================================

int Host_ForwardFromBuffer(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return 0;
    Cmd_SendToServer();
    return 1;
}

int Host_HasPlayer(void) {
    return sv.active && current_client && current_client->active && current_player;
}

// Slots carry no privileged flag of their own: nothing would grant one.
int Host_ClientPrivileged(void) {
    return pr_sysvars->deathmatch == 0;
}

int Host_BroadcastRoom(int bytes, const char *what) {
    if (sv.reliable_broadcast.cursize + bytes <= sv.reliable_broadcast.maxsize / 2)
        return 1;
    Con_DPrintf("%s of %s refused: the reliable broadcast is full\n", what,
                current_client ? current_client->name : "?");
    return 0;
}

//==== Helpers =================================================================================

// The line's text after the command word, up to the line's end. A client's line may carry
// more after a '\n', which the executor never took as part of it.
static int Host_RestOfLine(const char **text) {
    const char *rest = Cmd_ArgsText();
    *text = rest ? rest : "";
    int length = 0;
    while ((*text)[length] && (*text)[length] != '\n')
        length++;
    return length;
}

static void Host_CopyRestOfLine(char *out, int size) {
    const char *text;
    int         length = Host_RestOfLine(&text);
    if (length > size - 1)
        length = size - 1;
    memcpy(out, text, length);
    out[length] = 0;
}

// Appends at most what keeps dest within max characters; dest has room for max + 1.
static void Host_AppendCut(char *dest, int max, const char *text, int length) {
    int used = COM_StrLength(dest);
    if (length > max - used)
        length = max - used;
    if (length <= 0)
        return;
    memcpy(dest + used, text, length);
    dest[used + length] = 0;
}

static void Host_PutChatText(char *line, const char *text) {
    Host_AppendCut(line, HOST_CHAT_LINE, text, COM_StrLength(text));
}

// The message of a chat line: a leading double quote goes together with the last character,
// its closing partner.
static void Host_PutChatMessage(char *line) {
    const char *text;
    int         length = Host_RestOfLine(&text);
    if (length > 0 && text[0] == '"') {
        text++;
        length--;
        if (length > 0)
            length--;
    }
    Host_AppendCut(line, HOST_CHAT_LINE, text, length);
    COM_StrAppend(line, "\n");
}

static int Host_SlotNumber(const svclient_t *client) {
    return (int)(client - svstatic.clients);
}

// The slot of the host's own player: its connection is the loopback one.
static int Host_IsLocalSlot(const svclient_t *client) {
    return client && client->active && client->client_connection &&
           client->client_connection->driver == NET_DRIVER_LOOPBACK;
}

static svclient_t *Host_LocalSlot(void) {
    for (int i = 0; i < svstatic.maxclients; i++)
        if (Host_IsLocalSlot(&svstatic.clients[i]))
            return &svstatic.clients[i];
    return nullptr;
}

//==== Status and version ======================================================================

static void Host_PrintSlot(host_print_t print, int number, const svclient_t *client) {
    int seconds = 0;
    if (client->client_connection)
        seconds = COM_FloatToInt(net_time - client->client_connection->connect_time);
    int minutes = seconds / 60, hours = 0;
    if (minutes) {
        seconds -= minutes * 60;
        hours = minutes / 60;
        if (hours)
            minutes -= hours * 60;
    }
    print("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", (unsigned)number + 1, client->name,
          COM_FloatToInt(client->edict ? client->edict->v.frags : 0), hours, minutes, seconds);
    print("   %s\n", client->client_connection ? client->client_connection->address : "");
}

static void Host_Status_f(void) {
    host_print_t print = Con_Printf;
    if (cmd_origin == CMD_FROM_BUFFER) {
        if (!sv.active) {
            Cmd_SendToServer();
            return;
        }
    } else {
        if (!Host_HasPlayer())
            return;
        print = SV_ClientPrintf;
    }

    print("host:    %s\n", Cvar_String("hostname"));
    print("version: %4.2f\n", SERVER_VERSION);
    if (tcpip_available)
        print("tcp/ip:  %s\n", wins_local_addr_text);
    if (ipx_available)
        print("ipx:     %s\n", wipx_local_addr_text);
    print("map:     %s\n", sv.name);
    print("players: %i active (%i max)\n\n", net_connected_clients, svstatic.maxclients);
    for (int i = 0; i < svstatic.maxclients; i++)
        if (svstatic.clients[i].active)
            Host_PrintSlot(print, i, &svstatic.clients[i]);
}

static void Host_Version_f(void) {
    Con_Printf("Version %4.2f\n", SERVER_VERSION);
    Con_Printf("Exe: %s %s\n", __TIME__, __DATE__);
}

//==== Levels ==================================================================================

// The arguments from first on, each followed by a blank, cut to max characters.
static void Host_JoinArgs(char *dest, int max, int first) {
    dest[0] = 0;
    for (int i = first; i < Cmd_ArgCount(); i++) {
        Host_AppendCut(dest, max, Cmd_Arg(i), COM_StrLength(Cmd_Arg(i)));
        Host_AppendCut(dest, max, " ", 1);
    }
}

// Map names reach the disk only through the file system, which refuses ".." and names that
// are absolute or hold '\\' or ':', so no name leaves the game's maps/.
static void Host_Map_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER || Cmd_ArgCount() < 2)
        return;
    // A data set of cinematics alone has no level to start: the menu offers what it has.
    if (game_mode_on && installed_data == DATA_DEMO) {
        Menu_Main_f();
        return;
    }
    clstatic.demo_index = -1;
    CL_DropConnection();
    Host_ShutdownServer();
    key_dest = KEYDEST_GAME;
    SCR_BeginLoading();
    Host_JoinArgs(clstatic.map_line, CL_MAP_LINE - 2, 0);
    COM_StrAppend(clstatic.map_line, "\n");

    // Taken now: the spawn's reconnect runs a command line, which replaces the arguments.
    char name[MAX_MAP_NAME], spawn_arguments[CL_SPAWN_ARGS];
    COM_StrCopyN(name, Cmd_Arg(1), MAX_MAP_NAME - 1);
    Host_JoinArgs(spawn_arguments, CL_SPAWN_ARGS - 1, 2);
    svstatic.server_flags = 0;
    SV_SpawnServer(name);
    if (!sv.active || clstatic.state == CA_DEDICATED)
        return;
    COM_StrCopy(clstatic.spawn_arguments, spawn_arguments);
    Cmd_Execute("connect local", CMD_FROM_BUFFER);
}

static void Host_Restart_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER || !sv.active || clstatic.demo_playing)
        return;
    char name[MAX_MAP_NAME];
    COM_StrCopyN(name, sv.name, MAX_MAP_NAME - 1);
    SV_SpawnServer(name);
}

// Only the host changes the level: a client's line never reaches this (its list of admitted
// words leaves it out), and the origin is checked as well.
static void Host_Changelevel_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Printf("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!sv.active || clstatic.demo_playing || cmd_origin != CMD_FROM_BUFFER) {
        Con_Printf("Only the server may changelevel\n");
        return;
    }
    char name[MAX_MAP_NAME];
    COM_StrCopyN(name, Cmd_Arg(1), MAX_MAP_NAME - 1);
    SV_KeepSpawnParms();
    SV_SpawnServer(name);
}

void Host_Quit_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    if (key_dest != KEYDEST_CONSOLE && !sys_dedicated) {
        Menu_Quit_f();
        return;
    }
    CL_DropConnection();
    Host_ShutdownServer();
    Sys_Exit();
}

//==== Chat ====================================================================================

static void Host_SendChat(const char *line, int team_only, float team) {
    svclient_t *saved = current_client;
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (!client->active || !client->spawned)
            continue;
        if (teamplay.value && team_only && (!client->edict || client->edict->v.team != team))
            continue;
        current_client = client;
        SV_ClientPrintf("%s", line);
    }
    current_client = saved;
}

static void Host_SayMessage(int team_only) {
    char line[HOST_CHAT_LINE + 2] = {1, 0};
    if (cmd_origin == CMD_FROM_BUFFER) {
        if (clstatic.state != CA_DEDICATED) {
            Cmd_SendToServer();
            return;
        }
        team_only = 0;
    } else if (!Host_HasPlayer()) {
        return;
    }
    if (Cmd_ArgCount() < 2)
        return;

    float team = 0;
    if (cmd_origin == CMD_FROM_BUFFER) {
        Host_PutChatText(line, "<");
        Host_PutChatText(line, Cvar_String("hostname"));
        Host_PutChatText(line, "> ");
    } else {
        Host_PutChatText(line, current_client->name);
        Host_PutChatText(line, ": ");
        team = current_player->v.team;
    }
    Host_PutChatMessage(line);
    Host_SendChat(line, team_only, team);
    Sys_Printf("%s", line + 1);
}

static void Host_Say_f(void) {
    Host_SayMessage(0);
}

static void Host_Say_Team_f(void) {
    Host_SayMessage(1);
}

static void Host_Tell_f(void) {
    if (Host_ForwardFromBuffer() || !Host_HasPlayer() || Cmd_ArgCount() < 3)
        return;
    char line[HOST_CHAT_LINE + 2] = {0};
    Host_PutChatText(line, current_client->name);
    Host_PutChatText(line, ": ");
    Host_PutChatMessage(line);

    svclient_t *saved = current_client;
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (!client->active || !client->spawned ||
            COM_StrCompareNoCase(client->name, Cmd_Arg(1)) != 0)
            continue;
        current_client = client;
        SV_ClientPrintf("%s", line);
        break;
    }
    current_client = saved;
}

//==== Kicking and pings =======================================================================

static svclient_t *Host_FindKickVictim(int by_number) {
    if (by_number) {
        int n = COM_FloatToInt(COM_ParseFloat(Cmd_Arg(2)) - 1);
        if (n < 0 || n >= svstatic.maxclients || !svstatic.clients[n].active)
            return nullptr;
        return &svstatic.clients[n];
    }
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (client->active && COM_StrCompareNoCase(client->name, Cmd_Arg(1)) == 0)
            return client;
    }
    return nullptr;
}

// The words after the victim's: past the first token, and for "# n" past the number as
// typed. Every step stops at the text's end, whatever the quoting made of the arguments.
static const char *Host_KickMessage(char *rest, int by_number) {
    Host_CopyRestOfLine(rest, HOST_LINE_TEXT);
    int         too_long = 0;
    const char *text = COM_ParseTokenChecked(rest, &too_long);
    if (!text)
        return "";
    if (by_number) {
        if (*text)
            text++;
        while (*text == ' ')
            text++;
        for (int n = COM_StrLength(Cmd_Arg(2)); n > 0 && *text; n--)
            text++;
    }
    while (*text == ' ')
        text++;
    return text;
}

// A remote client may never kick, even where the cheats are allowed: only the host's own
// player, and the host's console, act for the host.
static void Host_Kick_f(void) {
    svclient_t *self;
    const char *kicker;
    if (cmd_origin == CMD_FROM_BUFFER) {
        if (!sv.active) {
            Cmd_SendToServer();
            return;
        }
        self = Host_LocalSlot();
        kicker = clstatic.state == CA_DEDICATED ? "Console" : cl_name.string;
    } else {
        if (!Host_HasPlayer() || !Host_IsLocalSlot(current_client))
            return;
        self = current_client;
        kicker = current_client->name;
    }
    if (Cmd_ArgCount() < 2)
        return;

    int         by_number = Cmd_ArgCount() > 2 && COM_StrCompare(Cmd_Arg(1), "#") == 0;
    svclient_t *victim = Host_FindKickVictim(by_number);
    if (!victim || victim == self)
        return;

    char        rest[HOST_LINE_TEXT];
    const char *message = Cmd_ArgCount() > 2 ? Host_KickMessage(rest, by_number) : nullptr;
    svclient_t *saved = current_client;
    current_client = victim;
    if (message)
        SV_ClientPrintf("Kicked by %s: %s\n", kicker, message);
    else
        SV_ClientPrintf("Kicked by %s\n", kicker);
    SV_RemoveClient(0);
    current_client = saved == victim ? nullptr : saved;
}

static void Host_Ping_f(void) {
    if (Host_ForwardFromBuffer() || !Host_HasPlayer())
        return;
    SV_ClientPrintf("Client ping times:\n");
    for (int i = 0; i < svstatic.maxclients; i++) {
        const svclient_t *client = &svstatic.clients[i];
        if (!client->active)
            continue;
        float total = 0;
        for (float time : client->ping_times)
            total += time;
        SV_ClientPrintf("%4i %s\n", COM_FloatToInt(total / NUM_PING_TIMES * 1000), client->name);
    }
}

//==== Signon ==================================================================================

static void Host_PreSpawn_f(void) {
    if (cmd_origin == CMD_FROM_BUFFER) {
        Con_Printf("prespawn is not valid from the console\n");
        return;
    }
    if (!Host_HasPlayer())
        return;
    if (current_client->spawned) {
        Con_Printf("prespawn not valid -- allready spawned\n");
        return;
    }
    sizebuf_t *msg = &current_client->message;
    SZ_Append(msg, sv.signon.data, sv.signon.cursize);
    SZ_WriteByte(msg, svc_signonnum);
    SZ_WriteByte(msg, 2);
    current_client->send_signon = 1;
}

// The game program's part of entering a new game.
static void Host_EnterPlayer(svclient_t *client, edict_t *player) {
    ED_ClearFields(player, ED_NumberOf(player));
    player->v.colormap = (float)ED_NumberOf(player);
    player->v.team = (float)((client->colors & 15) + 1);
    player->v.player_name = PR_StringValue(client->name);
    memcpy(pr_sysvars->spawn_parameters, client->spawn_parameters,
           sizeof(pr_sysvars->spawn_parameters));
    pr_sysvars->time = (float)sv.time;
    pr_sysvars->self = ED_ValueOf(player);
    PR_ExecuteProgram(pr_sysvars->ClientConnect, "ClientConnect");
    // Announced only when the connection is younger than the level: a client carried over
    // from the last level is no newcomer.
    if (client->client_connection &&
        Sys_Seconds() - client->client_connection->connect_time <= sv.time)
        Sys_Printf("%s entered the game\n", client->name);
    PR_ExecuteProgram(pr_sysvars->PutClientInServer, "PutClientInServer");
}

static void Host_WriteSpawnState(svclient_t *client, edict_t *player) {
    sizebuf_t *msg = &client->message;
    SZ_WriteByte(msg, svc_time);
    SZ_WriteFloat(msg, (float)sv.time);
    for (int i = 0; i < svstatic.maxclients; i++) {
        const svclient_t *other = &svstatic.clients[i];
        SZ_WriteByte(msg, svc_updatename);
        SZ_WriteByte(msg, i);
        SZ_WriteString(msg, other->name);
        SZ_WriteByte(msg, svc_updatefrags);
        SZ_WriteByte(msg, i);
        SZ_WriteShort(msg, other->last_sent_frags);
        SZ_WriteByte(msg, svc_updatecolors);
        SZ_WriteByte(msg, i);
        SZ_WriteByte(msg, other->colors);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        SZ_WriteByte(msg, svc_lightstyle);
        SZ_WriteByte(msg, i);
        SZ_WriteString(msg, sv.lightstyles[i] ? sv.lightstyles[i] : "");
    }

    const struct {
        int   stat;
        float value;
    } totals[] = {
        {STAT_TOTALSECRETS, pr_sysvars->total_secrets},
        {STAT_TOTALMONSTERS, pr_sysvars->total_monsters},
        {STAT_SECRETS, pr_sysvars->found_secrets},
        {STAT_MONSTERS, pr_sysvars->killed_monsters},
    };
    for (const auto &t : totals) {
        SZ_WriteByte(msg, svc_updatestat);
        SZ_WriteByte(msg, t.stat);
        SZ_WriteLong(msg, COM_FloatToInt(t.value));
    }

    edict_t *own = pr_EdictByNumber("Host_Spawn_f", Host_SlotNumber(client) + 1);
    SZ_WriteByte(msg, svc_setangle);
    SZ_WriteAngle(msg, own->v.angles[0]);
    SZ_WriteAngle(msg, own->v.angles[1]);
    SZ_WriteAngle(msg, 0);
    SV_WriteClientdataToMessage(player, msg);
    SZ_WriteByte(msg, svc_signonnum);
    SZ_WriteByte(msg, 3);
}

static void Host_Spawn_f(void) {
    if (cmd_origin == CMD_FROM_BUFFER) {
        Con_Printf("spawn is not valid from the console\n");
        return;
    }
    if (!Host_HasPlayer())
        return;
    svclient_t *client = current_client;
    if (client->spawned) {
        Con_Printf("Spawn not valid -- allready spawned\n");
        return;
    }
    SZ_Reset(&client->message);

    if (sv.loading_saved_game) {
        sv.paused = 0;
        Extras_RestoreGame();
    } else {
        Host_EnterPlayer(client, current_player);
    }
    Host_WriteSpawnState(client, current_player);
    client->send_signon = 1;
}

static void Host_Begin_f(void) {
    if (cmd_origin == CMD_FROM_BUFFER) {
        Con_Printf("begin is not valid from the console\n");
        return;
    }
    if (Host_HasPlayer())
        current_client->spawned = 1;
}

//==== Registration ============================================================================

void Host_RegisterCommands(void) {
    // The game mode renames the cheats; clients must send the same names.
    int renamed = game_mode_on;
    Cmd_AddCommand("status", Host_Status_f);
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand(renamed ? "max" : "god", Host_God_f);
    Cmd_AddCommand(renamed ? "monster" : "notarget", Host_Notarget_f);
    Cmd_AddCommand(renamed ? "scrag" : "fly", Host_Fly_f);
    Cmd_AddCommand("map", Host_Map_f);
    Cmd_AddCommand("restart", Host_Restart_f);
    Cmd_AddCommand("changelevel", Host_Changelevel_f);
    Cmd_AddCommand("connect", Host_Connect_f);
    Cmd_AddCommand("reconnect", Host_Reconnect_f);
    Cmd_AddCommand("name", Host_Name_f);
    Cmd_AddCommand(renamed ? "wraith" : "noclip", Host_Noclip_f);
    Cmd_AddCommand("version", Host_Version_f);
    Cmd_AddCommand("say", Host_Say_f);
    Cmd_AddCommand("say_team", Host_Say_Team_f);
    Cmd_AddCommand("tell", Host_Tell_f);
    Cmd_AddCommand("color", Host_Color_f);
    Cmd_AddCommand("kill", Host_Kill_f);
    Cmd_AddCommand("pause", Host_Pause_f);
    Cmd_AddCommand("spawn", Host_Spawn_f);
    Cmd_AddCommand("begin", Host_Begin_f);
    Cmd_AddCommand("prespawn", Host_PreSpawn_f);
    Cmd_AddCommand("kick", Host_Kick_f);
    Cmd_AddCommand("ping", Host_Ping_f);
    Cmd_AddCommand("load", Host_Loadgame_f);
    Cmd_AddCommand("save", Host_Savegame_f);
    Cmd_AddCommand(renamed ? "gimme" : "give", Host_Give_f);
    Cmd_AddCommand("startdemos", Host_Startdemos_f);
    Cmd_AddCommand("demos", Host_Demos_f);
    Cmd_AddCommand("stopdemo", Host_Stopdemo_f);
    Cmd_AddCommand("viewmodel", Host_Viewmodel_f);
    Cmd_AddCommand("viewframe", Host_Viewframe_f);
    Cmd_AddCommand("viewnext", Host_Viewnext_f);
    Cmd_AddCommand("viewprev", Host_Viewprev_f);
    Cmd_AddCommand("mcache", Mod_PrintCache_f);
}
