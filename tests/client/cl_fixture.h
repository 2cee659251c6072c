// cl_fixture.h: a client on the dedicated test host: the sample game's models on the search
// path, the client's start-up, a colour map, and messages built with the protocol's writers
// and handed to the parser.
#pragma once

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "host/host.h"
#include "core/mem.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/protocol.h"
#include "render/render.h"
#include "sound/sound.h"
#include "tests/server/sv_host_fixture.h"

// A colour map whose every entry tells its row and column apart: row r, column c holds
// (c + 3 r) & 255.
inline byte cl_test_colormap[COLORMAP_BYTES];

inline void ClTest_FillColormap(void) {
    for (int r = 0; r < VID_GRADES; r++)
        for (int c = 0; c < 256; c++)
            cl_test_colormap[r * 256 + c] = (byte)((c + 3 * r) & 255);
}

// The sound registry's table, which a test may take away.
inline sfx_t *cl_test_sound_table;

// The client's clock stands still unless a test moves it: keep-alives are sent only when told.
inline double cl_test_clock;

// The server's side of the client's loopback connection.
inline vsocket_t *cl_test_server;

// The host up on the sample game with the client started as a client program starts it: its
// message below the level mark, so level changes keep it.
inline void ClTest_Start(const std::string &base = KELVORTH_BUILD_DIR "/game") {
    // Sound on the simulated output, so the registry exists without a device.
    SvHost_Start({"-dedicated", "4", "-simsound"}, base);
    host_initialized = 0;
    S_Init();
    host_initialized = 1;
    cl_test_sound_table = sfx_table;
    memset(sfx_table, 0, MAX_SFX * sizeof(sfx_t));
    sfx_count = 0;
    cl_sound_mark = -1;
    cl_keepalive_time = 0;
    clstatic = clstatic_t{};
    memset(&cl, 0, sizeof(cl));
    host_initialized = 0;
    CL_Init();
    host_initialized = 1;
    host_level_mark = Hunk_GetLowMark();
    ClTest_FillColormap();
    vid.colormap = cl_test_colormap;
    host_recovery_set = 1;
    cl_test_clock = 1.0;
    sys_test_clock = &cl_test_clock;
    clstatic.state = CA_DISCONNECTED;
    net_drivers[NET_DRIVER_LOOPBACK].initialized = Loop_Init() != -1;
    cl_test_server = nullptr;
    Test_TakeConsole();
}

// The client connected over the loopback to a server that is the test itself: the host runs
// no level, so nothing answers but what the test sends from cl_test_server. Connecting again
// after the game ended reuses the server's side of the pair.
inline void ClTest_Connect(void) {
    CL_EstablishConnection("local");
    cl_test_server = NET_CheckNewConnections();
    ASSERT_NE(cl_test_server, nullptr);
    ASSERT_EQ(clstatic.state, CA_CONNECTED);
    Test_TakeConsole();
}

//==== Messages ================================================================================

struct cl_test_message_t {
    std::vector<byte> data = std::vector<byte>(MAX_NET_MESSAGE);
    sizebuf_t         buf = {0, 0, nullptr, MAX_NET_MESSAGE, 0, "test"};

    cl_test_message_t() { buf.data = data.data(); }
    cl_test_message_t(const cl_test_message_t &other) : data(other.data), buf(other.buf) {
        buf.data = data.data();
    }
};

typedef std::function<void(sizebuf_t *)> cl_test_writer_t;

inline cl_test_message_t ClTest_Build(const cl_test_writer_t &write) {
    cl_test_message_t m;
    write(&m.buf);
    return m;
}

// Parses the first length bytes of the message (all of it when length is negative); returns
// whether the game ended.
inline bool ClTest_Parse(const cl_test_message_t &m, int length = -1) {
    SvHost_SetMessage(m.buf.data, length < 0 ? m.buf.cursize : length);
    try {
        CL_ParseServerMessage();
    } catch (const host_abort_t &) {
        return true;
    }
    return false;
}

inline bool ClTest_Parse(const cl_test_writer_t &write) {
    return ClTest_Parse(ClTest_Build(write));
}

// The model and sound lists of a server info, from index 1 (entry 0 is not sent).
struct cl_test_level_t {
    int                      protocol = PROTOCOL_21000;
    int                      maxclients = 4;
    int                      game_type = 0;
    std::string              title = "The Test Level";
    std::vector<std::string> models = {"maps/kel1m4.bsp", "progs/player.mdl"};
    std::vector<std::string> sounds = {"misc/talk.wav", "weapons/ric1.wav"};
};

inline void ClTest_WriteServerInfo(sizebuf_t *buf, const cl_test_level_t &level) {
    std::vector<const char *> models = {""}, sounds = {""};
    for (const auto &name : level.models)
        models.push_back(name.c_str());
    for (const auto &name : level.sounds)
        sounds.push_back(name.c_str());
    models.push_back(nullptr);
    sounds.push_back(nullptr);
    NET_WriteServerInfo(buf, level.protocol, level.maxclients, level.game_type,
                        level.title.c_str(), models.data(), sounds.data());
}

// A level as the client sees it after a server info; fails the test when the level does not
// load.
inline void ClTest_EnterLevel(const cl_test_level_t &level = cl_test_level_t{}) {
    bool ended = ClTest_Parse([&](sizebuf_t *b) { ClTest_WriteServerInfo(b, level); });
    ASSERT_FALSE(ended) << Test_TakeConsole();
    Test_TakeConsole();
}

inline std::string ClTest_PendingCommands(void) {
    return std::string((const char *)cmd_buffer.data, cmd_buffer.cursize);
}

// The message the client would send next, as the string commands it holds ("?" for any other
// byte).
inline std::vector<std::string> ClTest_StringCommands(const sizebuf_t &m) {
    std::vector<std::string> lines;
    int i = 0;
    while (i < m.cursize) {
        if (m.data[i] != clc_stringcmd) {
            lines.push_back("?");
            break;
        }
        int start = ++i;
        while (i < m.cursize && m.data[i])
            i++;
        lines.emplace_back((const char *)m.data + start, i - start);
        i++;
    }
    return lines;
}
