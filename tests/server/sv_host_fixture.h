// sv_host_fixture.h: a whole dedicated host started on the sample game that the build makes,
// for tests that spawn its level and connect clients to it over the loopback driver.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "host/host.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

#define SV_HOST_MEMORY (64 * 1024 * 1024)

inline std::vector<char>        sv_host_memory;
inline std::vector<std::string> sv_host_arg_text;
inline std::vector<const char *> sv_host_args;

// Host_Init as the program runs it, with the given switches after "-basedir" of the game (the
// built sample game unless another base is given); every registration of an earlier start in
// this process is forgotten first.
inline void SvHost_Start(const std::vector<std::string> &switches = {"-dedicated", "4"},
                         const std::string &base = KELVORTH_BUILD_DIR "/game") {
    Test_CatchFatal();
    // "-nolan": a whole host would otherwise bind the game port, which other test programs
    // running at the same time need too.
    sv_host_arg_text = {"", "-basedir", base, "-nolan"};
    sv_host_arg_text.insert(sv_host_arg_text.end(), switches.begin(), switches.end());
    sv_host_args.clear();
    for (const auto &arg : sv_host_arg_text)
        sv_host_args.push_back(arg.c_str());
    COM_SetupArgs((int)sv_host_args.size(), sv_host_args.data());
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    sv_host_memory.assign(SV_HOST_MEMORY, 0);

    hostparms_t parms = {};
    parms.basedir = ".";
    parms.argc = (int)sv_host_args.size();
    parms.argv = sv_host_args.data();
    parms.membase = sv_host_memory.data();
    parms.memsize = SV_HOST_MEMORY;
    host_initialized = 0;
    sv_protocol = PROTOCOL_DEFAULT;
    memset(&sv, 0, sizeof(sv));
    current_client = nullptr;
    current_player = nullptr;
    try {
        Host_Init(&parms);
    } catch (const sys_fatal_t &fatal) {
        ADD_FAILURE() << "Host_Init: " << fatal.message << "\n" << Test_TakeConsole();
    }
    Cbuf_ExecutePending();                          // vorth.rc
    // On a dedicated host the start-up's demo loop starts the first level; the tests start
    // the levels they need on a host that has none yet.
    Host_ShutdownServer();
    Host_ClearLevelMemory();
    Test_TakeConsole();
}

// Runs console text now, as the command buffer would.
inline void SvHost_Run(const std::string &text) {
    Cbuf_AddText(text.c_str());
    Cbuf_ExecutePending();
}

// Starts a level; a fatal error fails the test with its message and what was printed.
inline bool SvHost_Spawn(const char *map) {
    try {
        SV_SpawnServer(map);
    } catch (const sys_fatal_t &fatal) {
        ADD_FAILURE() << "SV_SpawnServer: " << fatal.message << "\n" << Test_TakeConsole();
        return false;
    }
    return true;
}

//==== A player over the loopback =============================================================

// Runs a command as the player in slot 0 sends it.
inline void SvHost_RunAsPlayer(const std::string &line) {
    current_client = &svstatic.clients[0];
    current_player = current_client->edict;
    Cmd_Execute(line.c_str(), CMD_FROM_CLIENT);
}

// Reads and drops what the server sent to the client side of the loopback.
inline void SvHost_DrainLoopback(vsocket_t *local) {
    while (NET_GetMessage(local) > 0) {
    }
}

// The three signon commands a client answers a level with, then the replies dropped.
inline void SvHost_SignOnPlayer(vsocket_t *local) {
    for (const char *step : {"prespawn", "spawn", "begin"})
        SvHost_RunAsPlayer(step);
    SvHost_DrainLoopback(local);
}

// A one-player dedicated host on base at a fixed 0.05 s frame and skill 1, playing kel1m4 with
// a player named "Tester" come in over the loopback and signed on: the client side of its
// loopback, or null (with a failure) when the level or the player did not start.
inline vsocket_t *SvHost_PlayKel1m4(const std::string &base) {
    SvHost_Start({"-dedicated", "1"}, base);
    Cvar_Set("host_framerate", "0.05");
    Cvar_Set("skill", "1");
    key_dest = KEYDEST_GAME;
    if (!SvHost_Spawn("kel1m4"))
        return nullptr;
    clstatic.state = CA_DISCONNECTED;
    net_drivers[NET_DRIVER_LOOPBACK].initialized = Loop_Init() != -1;
    vsocket_t *local = NET_Connect("local");
    if (!local) {
        ADD_FAILURE() << "no loopback connection";
        return nullptr;
    }
    Host_CheckForNewClients();
    clstatic.state = CA_DEDICATED;
    SvHost_RunAsPlayer("name Tester");
    SvHost_SignOnPlayer(local);
    if (!svstatic.clients[0].spawned) {
        ADD_FAILURE() << "the player did not spawn";
        return nullptr;
    }
    return local;
}

//==== Reading messages ========================================================================

// Makes data the received message, ready to read.
inline void SvHost_SetMessage(const byte *data, int size) {
    SZ_Reset(&net_message);
    SZ_Append(&net_message, data, size);
    NET_BeginReading();
}

inline void SvHost_SetMessage(const sizebuf_t &buf) {
    SvHost_SetMessage(buf.data, buf.cursize);
}
