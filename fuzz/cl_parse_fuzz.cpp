// cl_parse_fuzz.cpp: a server message as the client parses it, fed as one message under each
// protocol number in turn. The client is connected over the loopback to the test itself (the
// host runs no level) and has entered a small level of that protocol; a message that ended
// the game, or left another level, gets the level entered again before the next protocol.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/sys.h"
#include "fuzz/support/fuzz_support.h"
#include "net/net.h"
#include "net/protocol.h"
#include "server/server.h"

static const int cl_fuzz_protocols[] = {PROTOCOL_15, PROTOCOL_10000, PROTOCOL_10001,
                                        PROTOCOL_10002, PROTOCOL_21000};

static byte       cl_fuzz_colormap[COLORMAP_BYTES];
static double     cl_fuzz_clock = 1.0;      // stands still: keep-alives are never due
static vsocket_t *cl_fuzz_server;           // the server's side of the client's loopback
static model_t   *cl_fuzz_world;            // the level entered, null when it must be again
static int        cl_fuzz_protocol;
static byte       cl_fuzz_level_message[1024];

static void ClFuzz_SetMessage(const byte *data, int size) {
    SZ_Reset(&net_message);
    SZ_Append(&net_message, data, size);
    NET_BeginReading();
}

static void ClFuzz_Connect(void) {
    CL_EstablishConnection("local");
    cl_fuzz_server = NET_CheckNewConnections();
    if (!cl_fuzz_server || clstatic.state != CA_CONNECTED)
        abort();
}

// The server info of the small level, under the protocol.
static bool ClFuzz_EnterLevel(int protocol) {
    static const char *const models[] = {"", "maps/f.bsp", "progs/player.mdl", nullptr};
    static const char *const sounds[] = {"", "misc/talk.wav", nullptr};
    sizebuf_t m = {0, 0, cl_fuzz_level_message, (int)sizeof(cl_fuzz_level_message), 0, "l"};
    NET_WriteServerInfo(&m, protocol, 4, 0, "Fuzz", models, sounds);
    ClFuzz_SetMessage(m.data, m.cursize);
    if (Fuzz_Run(CL_ParseServerMessage) != FUZZ_ACCEPTED || !cl.worldmodel)
        return false;
    cl_fuzz_world = cl.worldmodel;
    cl_fuzz_protocol = protocol;
    return true;
}

static void ClFuzz_Ready(int protocol) {
    if (clstatic.state != CA_CONNECTED)
        ClFuzz_Connect();
    if (cl_fuzz_world && cl.worldmodel == cl_fuzz_world && cl_fuzz_protocol == protocol &&
        cl.protocol == protocol)
        return;
    if (!ClFuzz_EnterLevel(protocol))
        abort();                            // the small level itself must always load
}

// The host as a client program starts it, on the sample game with the small level written.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    std::string dir = Fuzz_StartGameHost({"-dedicated", "4"});
    if (dir.empty())
        abort();
    std::vector<uint8_t> map = Fuzz_TinyMap();
    Fuzz_WriteFile(dir + "/maps/f.bsp", map.data(), map.size());
    cl_sound_mark = -1;
    cl_keepalive_time = 0;
    clstatic = clstatic_t{};
    memset(&cl, 0, sizeof(cl));
    host_initialized = 0;
    CL_Init();
    host_initialized = 1;
    host_level_mark = Hunk_GetLowMark();
    for (int i = 0; i < COLORMAP_BYTES; i++)
        cl_fuzz_colormap[i] = (byte)(i * 7);
    vid.colormap = cl_fuzz_colormap;
    host_recovery_set = 1;
    sys_test_clock = &cl_fuzz_clock;
    clstatic.state = CA_DISCONNECTED;
    net_drivers[NET_DRIVER_LOOPBACK].initialized = Loop_Init() != -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_NET_MESSAGE)
        size = MAX_NET_MESSAGE;
    for (int protocol : cl_fuzz_protocols) {
        ClFuzz_Ready(protocol);
        ClFuzz_SetMessage(data, (int)size);
        if (Fuzz_Run(CL_ParseServerMessage) != FUZZ_ACCEPTED)
            cl_fuzz_world = nullptr;
        SZ_Reset(&cmd_buffer);              // stuffed text runs never
        Fuzz_Drain(cl_fuzz_server);
    }
    return 0;
}
