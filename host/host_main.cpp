// host_main.cpp: the host's start-up in its fixed order, its console variables and client
// slots, the game's error exits, server shutdown, level memory, engine shutdown and
// "config.cfg". One frame of the program is in host_frame.cpp.
#include <stdio.h>
#include <string.h>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "host/host.h"
#include "host/host_local.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/wad.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "model/model.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/sbar.h"
#include "ui/ui.h"

//==== Limits and state ========================================================================

#define DEFAULT_CLIENT_SLOTS  8
#define MIN_CLIENT_RECORDS    4
#define HOST_PALETTE_BYTES    768      // 256 colours of red, green and blue
#define HOST_COLORMAP_BYTES   16384    // 64 light levels of 256 colours

hostparms_t host_startup_parms;
double      host_real_seconds;
double      host_frame_seconds;
double      host_game_seconds;
int         host_frame_number;
int         host_initialized;
int         host_level_mark;
byte       *host_palette;
byte       *host_colour_map;
int         host_recovery_set;

static int host_error_active;       // Host_Error is running: entering again is fatal
static int host_shutdown_active;    // Host_ShutdownEngine ran

cvar_t host_framerate = {"host_framerate", "0"};
cvar_t host_speeds = {"host_speeds", "0"};
cvar_t host_sleep = {"host_sleep", "1"};
cvar_t host_maxfps = {"host_maxfps", "72"};
cvar_t sys_ticrate = {"sys_ticrate", "0.05"};
cvar_t serverprofile = {"serverprofile", "0"};
cvar_t fraglimit = {"fraglimit", "0", 0, 1};
cvar_t timelimit = {"timelimit", "0", 0, 1};
cvar_t teamplay = {"teamplay", "0", 0, 1};
cvar_t samelevel = {"samelevel", "0"};
cvar_t noexit = {"noexit", "0", 0, 1};
cvar_t skill = {"skill", "1"};
cvar_t developer = {"developer", "0"};
cvar_t deathmatch = {"deathmatch", "0"};
cvar_t coop = {"coop", "0"};
cvar_t pausable = {"pausable", "1"};
cvar_t temp1 = {"temp1", "0"};

static cvar_t *host_variables[] = {
    &host_framerate, &host_speeds, &host_sleep, &host_maxfps, &sys_ticrate, &serverprofile,
    &fraglimit, &timelimit, &teamplay, &samelevel, &noexit, &skill, &developer, &deathmatch,
    &coop, &pausable, &temp1,
};

//==== Helpers =================================================================================

// The slot count after a switch: the next word, 8 when the switch is last or the word is no
// number, and never more than the scoreboard holds.
static int Host_SlotCount(int parm) {
    int count = parm < com_arg_count - 1 ? COM_ParseInt(com_arg_vector[parm + 1])
                                         : DEFAULT_CLIENT_SLOTS;
    if (count < 1)
        count = DEFAULT_CLIENT_SLOTS;
    if (count > MAX_SCOREBOARD)
        count = MAX_SCOREBOARD;
    return count;
}

void Host_ParseClientSlots(void) {
    svstatic.maxclients = 1;
    int dedicated = COM_CheckParm("-dedicated");
    int listen = COM_CheckParm("-listen");
    if (dedicated) {
        clstatic.state = CA_DEDICATED;
        svstatic.maxclients = Host_SlotCount(dedicated);
    } else {
        clstatic.state = CA_DISCONNECTED;
    }
    if (listen) {
        if (dedicated)
            Sys_Error("Only one of -dedicated or -listen can be specified");
        svstatic.maxclients = Host_SlotCount(listen);
    }

    svstatic.client_slot_limit = svstatic.maxclients;
    if (svstatic.client_slot_limit < MIN_CLIENT_RECORDS)
        svstatic.client_slot_limit = MIN_CLIENT_RECORDS;
    svstatic.clients = (svclient_t *)Hunk_Alloc(
        svstatic.client_slot_limit * (int)sizeof(svclient_t), "clients");
    Cvar_SetFloat("deathmatch", svstatic.maxclients > 1 ? 1 : 0);
}

static void Host_RegisterLocals(void) {
    Host_RegisterCommands();
    for (cvar_t *variable : host_variables)
        Cvar_RegisterVariable(variable);
    Host_ParseClientSlots();
    host_game_seconds = 1.0;
}

// Traffic recording and playback, before the common services: a playback's recorded command
// line replaces the real one, which every later step reads.
static void Host_CommandLineVCR(void) {
    if (COM_CheckParm("-playback")) {
        if (com_arg_count != 2)
            Sys_Error("No other parameters allowed with -playback\n");
        const char **vector;
        int          count = VCR_OpenPlayback("vorth.vcr", com_arg_vector[0], &vector);
        COM_ReplaceArgs(count, vector);
        host_startup_parms.argc = com_arg_count;
        host_startup_parms.argv = com_arg_vector;
        // The entry point saw only "-playback": a recorded dedicated server plays back as one,
        // with its console and its frame pace.
        sys_dedicated = COM_CheckParm("-dedicated") != 0;
        return;
    }
    if (COM_CheckParm("-record"))
        VCR_OpenRecording("vorth.vcr", com_arg_count, com_arg_vector);
}

// Loads one colour table, which the video start-up and the colour translations read whole:
// a short file would have them read past its end.
static byte *Host_LoadColourTable(const char *path, int size) {
    byte *data = COM_LoadToHunk(path);
    if (!data)
        Sys_Error("Couldn't load %s", path);
    if (com_found_length < size)
        Sys_Error("Host_Init: %s is too short (%d, min = %d)", path, com_found_length, size);
    return data;
}

static void Host_LoadColourTables(void) {
    host_palette = Host_LoadColourTable("gfx/palette.lmp", HOST_PALETTE_BYTES);
    host_colour_map = Host_LoadColourTable("gfx/colormap.lmp", HOST_COLORMAP_BYTES);
}

// "hh:mm:ss Mmm dd yyyy", the form the start-up line has always had.
// A game program in a runaway countdown: the screen shows the countdown and the sound stops
// looping its last block.
static void Host_ProgramStalled(void) {
    SCR_RefreshScreen();
    S_ClearBuffer();
}

static void Host_PrintBuild(void) {
    Con_Printf("Exe: %s %s\n", __TIME__, __DATE__);
    Con_Printf("%4.1f megabyte heap\n", host_startup_parms.memsize / (1024.0 * 1024.0));
}

// The part both game exits share: the local server stops, and where there is no game to end
// (a dedicated server, or start-up before the first frame) the program ends instead.
static void Host_StopLocalGame(const char *kind, const char *text) {
    if (sv.active)
        Host_ShutdownServer();
    if (clstatic.state != CA_DEDICATED && host_recovery_set)
        return;
    host_error_active = 0;          // the program ends: no later entry is a recursion
    Sys_Error("%s: %s\n", kind, text);
}

//==== Start-up ================================================================================

void Host_Init(hostparms_t *parms) {
    int minimum = standard_items ? HOST_MIN_MEMORY : HOST_MIN_MEMORY_PACK;
    if (COM_CheckParm("-minmemory"))
        parms->memsize = minimum;
    host_startup_parms = *parms;
    if (parms->memsize < minimum)
        Sys_Error("Only %4.1f megs of memory available, can't execute game",
                  parms->memsize / (float)0x100000);

    COM_ReplaceArgs(parms->argc, parms->argv);
    Memory_Init(parms->membase, parms->memsize);
    Cbuf_Init();
    Cmd_Init();
    V_RegisterVars();
    Host_CommandLineVCR();
    COM_Init();
    Host_RegisterLocals();

    W_LoadWadFile("gfx.wad");
    Key_Init();
    Con_Init();
    Menu_Init();
    PR_Init();
    Mod_Init();
    NET_Init();
    SV_RegisterVars();

    Host_PrintBuild();
    R_BuildNoTexture();
    if (clstatic.state != CA_DEDICATED) {
        Host_LoadColourTables();
        VID_InitVideo(host_palette);
        Draw_Init();
        SCR_InitScreen();
        R_InitRenderer();
        S_Init();
        CDAudio_Init();
        Sbar_Init();
        CL_Init();
        CL_ChaseInit();
        Input_Init();
        pr_client_hooks = {Host_ProgramStalled, R_CheckVariableChanges};
    }
    Extras_Init();

    Cbuf_PrependText("exec vorth.rc\n");
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    host_level_mark = Hunk_GetLowMark();

    host_initialized = 1;
    Sys_Printf("========Vorth Initialized=========\n");
}

//==== Errors ==================================================================================

void Host_Error(const char *format, ...) {
    if (host_error_active)
        Sys_Error("Host_Error: recursively entered");
    host_error_active = 1;

    char    text[4096];
    va_list args;
    va_start(args, format);
    COM_FormatV("Host_Error", text, sizeof(text) - 1, format, args);
    va_end(args);
    Con_Printf("Host_Error: %s\n", text);

    Host_StopLocalGame("Host_Error", text);
    CL_DropConnection();
    clstatic.demo_index = -1;

    host_error_active = 0;
    throw host_abort_t{};
}

void Host_EndGame(const char *format, ...) {
    char    text[4096];
    va_list args;
    va_start(args, format);
    COM_FormatV("Host_EndGame", text, sizeof(text) - 1, format, args);
    va_end(args);
    Con_DPrintf("Host_EndGame: %s\n", text);

    Host_StopLocalGame("Host_EndGame", text);
    if (clstatic.demo_index != -1)
        CL_PlayNextDemo();
    if (clstatic.demo_index == -1)
        CL_DropConnection();
    throw host_abort_t{};
}

//==== Server and level ========================================================================

void Host_ShutdownServer(void) {
    if (!sv.active)
        return;
    sv.active = 0;
    if (clstatic.state == CA_CONNECTED)
        CL_DropConnection();

    // What the clients were still owed goes out first, for at most three seconds.
    double start = Sys_Seconds();
    int    waiting;
    do {
        waiting = 0;
        for (int i = 0; i < svstatic.maxclients; i++) {
            svclient_t *client = &svstatic.clients[i];
            if (!client->active || !client->message.cursize)
                continue;
            if (NET_CanSendMessage(client->client_connection)) {
                NET_SendMessage(client->client_connection, &client->message);
                SZ_Reset(&client->message);
            } else {
                NET_GetMessage(client->client_connection);
                waiting++;
            }
        }
    } while (waiting && Sys_Seconds() - start <= 3.0);

    byte      data[4];
    sizebuf_t message = {0, 0, data, sizeof(data), 0, "Host_ShutdownServer"};
    SZ_WriteByte(&message, svc_disconnect);
    int left = NET_SendToAll(&message, 5);
    if (left)
        Con_Printf("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", left);

    for (int i = 0; i < svstatic.maxclients; i++) {
        current_client = &svstatic.clients[i];
        if (current_client->active)
            SV_RemoveClient(0);
    }
    current_client = nullptr;
    current_player = nullptr;
    memset(&sv, 0, sizeof(sv));
    if (svstatic.clients)
        memset(svstatic.clients, 0, svstatic.client_slot_limit * sizeof(svclient_t));
}

void Host_ClearLevelMemory(void) {
    Con_DPrintf("Clearing memory\n");
    R_FlushCaches();
    Mod_ResetAll();
    S_ResetLoadCounts();
    if (host_level_mark)
        Hunk_FreeToLowMark(host_level_mark);
    clstatic.signon = 0;
    memset(&sv, 0, sizeof(sv));
    memset(&cl, 0, sizeof(cl));
}

//==== Messages to clients =====================================================================

// A slot that is already free is left alone, so a client removed twice leaves once.
void SV_RemoveClient(int crash) {
    svclient_t *client = current_client;
    if (!client || !client->active)
        return;
    if (!crash) {
        if (NET_CanSendMessage(client->client_connection)) {
            SZ_WriteByte(&client->message, svc_disconnect);
            NET_SendMessage(client->client_connection, &client->message);
        }
        if (client->edict && client->spawned) {
            int self = pr_sysvars->self;
            pr_sysvars->self = ED_ValueOf(client->edict);
            PR_ExecuteProgram(pr_sysvars->ClientDisconnect, "ClientDisconnect");
            pr_sysvars->self = self;
        }
        Sys_Printf("Client %s removed\n", client->name);
    }

    NET_Close(client->client_connection);
    client->client_connection = nullptr;
    client->active = 0;
    client->name[0] = 0;
    client->last_sent_frags = -999999;
    net_connected_clients--;

    int number = (int)(client - svstatic.clients);
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *other = &svstatic.clients[i];
        if (!other->active)
            continue;
        SZ_WriteByte(&other->message, svc_updatename);
        SZ_WriteByte(&other->message, number);
        SZ_WriteString(&other->message, "");
        SZ_WriteByte(&other->message, svc_updatefrags);
        SZ_WriteByte(&other->message, number);
        SZ_WriteShort(&other->message, 0);
        SZ_WriteByte(&other->message, svc_updatecolors);
        SZ_WriteByte(&other->message, number);
        SZ_WriteByte(&other->message, 0);
    }
}

// One service byte and the formatted text, as the three helpers send it.
static void Host_WriteText(sizebuf_t *buf, int service, const char *text) {
    SZ_WriteByte(buf, service);
    SZ_WriteString(buf, text);
}

#define HOST_TEXT_SIZE 4096

void SV_ClientPrintf(const char *format, ...) {
    char    text[HOST_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    COM_FormatV("SV_ClientPrintf", text, sizeof(text) - 1, format, args);
    va_end(args);
    if (current_client)
        Host_WriteText(&current_client->message, svc_print, text);
}

void SV_BroadcastPrintf(const char *format, ...) {
    char    text[HOST_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    COM_FormatV("SV_BroadcastPrintf", text, sizeof(text) - 1, format, args);
    va_end(args);
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (client->active && client->spawned)
            Host_WriteText(&client->message, svc_print, text);
    }
}

void Host_ClientCommands(const char *format, ...) {
    char    text[HOST_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    COM_FormatV("Host_ClientCommands", text, sizeof(text) - 1, format, args);
    va_end(args);
    if (current_client)
        Host_WriteText(&current_client->message, svc_stufftext, text);
}

//==== Shutdown ================================================================================

void Host_WriteConfig(void) {
    if (!host_initialized || clstatic.state == CA_DEDICATED)
        return;
    char path[MAX_OSPATH + 16];
    COM_Format("Host_WriteConfig", path, sizeof(path) - 1, "%s/config.cfg", com_gamedir);
    FILE *file = fopen(path, "w");
    if (!file) {
        Con_Printf("Couldn't write config.cfg.\n");
        return;
    }
    Key_SaveBindings(file);
    Cvar_WriteArchived(file);
    fclose(file);
}

void Host_ShutdownEngine(void) {
    if (host_shutdown_active) {
        printf("recursive shutdown\n");
        return;
    }
    host_shutdown_active = 1;
    scr_disabled_for_loading = 1;
    pr_client_hooks = {};
    Host_WriteConfig();
    CDAudio_Shutdown();
    NET_Shutdown();
    S_Shutdown();
    Input_Shutdown();
    if (clstatic.state != CA_DEDICATED)
        VID_ShutdownWindow();
}
