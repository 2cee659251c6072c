// sv_send_bench.cpp: cost of one server frame of client datagrams: 16 spawned clients over
// 2,000 entities on a map the data tools make (four rooms that cannot see each other, each
// with a grid of pillars). Every client gets time, player status and the entity updates of
// what its eye may see, sent to a driver that only counts bytes. Reports bytes and
// microseconds per client. Entity placement and changes come from a fixed seed.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "client/client.h"
#include "core/mem.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "model/model.h"
#include "server/world.h"
#include "tools/bsp_map.h"
#include "tools/prog_build.h"

//==== Inputs ==================================================================================

#define BENCH_CLIENTS    16
#define BENCH_ENTITIES   2000
#define BENCH_ROOM       1024       // side of a room; rooms are 64 apart
#define BENCH_GAP        64
#define BENCH_PILLARS    4          // a room side
#define BENCH_MEMORY     (128 * 1024 * 1024)
#define BENCH_SEED       5927

static const char bench_program[] =
    "field float alpha\n"
    "field float fullbright\n"
    "global float unused\n";

static const char *const bench_models[] = {
    "", "maps/rooms.bsp", "progs/player.mdl", "progs/monster.mdl", "progs/gun.mdl"
};

static std::string BenchMapText(void) {
    int         side = 2 * BENCH_ROOM + BENCH_GAP;
    std::string text = "texture wall 64 64 checker 10 20\nentity worldspawn\n";
    text += "  box solid -64 -64 -64 " + std::to_string(side + 64) + " " +
            std::to_string(side + 64) + " 320 wall\n";
    for (int room = 0; room < 4; room++) {
        int x = (room % 2) * (BENCH_ROOM + BENCH_GAP), y = (room / 2) * (BENCH_ROOM + BENCH_GAP);
        text += "  box empty " + std::to_string(x) + " " + std::to_string(y) + " 0 " +
                std::to_string(x + BENCH_ROOM) + " " + std::to_string(y + BENCH_ROOM) + " 256\n";
        for (int i = 0; i < BENCH_PILLARS; i++)
            for (int j = 0; j < BENCH_PILLARS; j++) {
                int px = x + 112 + i * 256, py = y + 112 + j * 256;
                text += "  box solid " + std::to_string(px) + " " + std::to_string(py) + " 0 " +
                        std::to_string(px + 32) + " " + std::to_string(py + 32) + " 256 wall\n";
            }
    }
    return text + "end\n";
}

//==== A driver that counts ====================================================================

static long long bench_bytes_sent;

static int BenchSendUnreliable(vsocket_t *, sizebuf_t *data) {
    bench_bytes_sent += data->cursize;
    return 1;
}

//==== Engine ==================================================================================

static std::vector<svclient_t> bench_slots;
static vsocket_t               bench_sockets[BENCH_CLIENTS];
static bool                    bench_started;

// A point of a room's floor away from the walls, in the room given.
static void BenchRoomPoint(std::mt19937 &random, int room, vec3_t out) {
    std::uniform_real_distribution<float> offset(48, BENCH_ROOM - 48);
    out[0] = (float)((room % 2) * (BENCH_ROOM + BENCH_GAP)) + offset(random);
    out[1] = (float)((room / 2) * (BENCH_ROOM + BENCH_GAP)) + offset(random);
    out[2] = 24;
}

// A model name as the game program holds it: a copy inside the engine's memory.
static string_t BenchModelValue(int index) {
    static string_t values[sizeof(bench_models) / sizeof(bench_models[0])];
    if (!values[index]) {
        int   length = (int)strlen(bench_models[index]) + 1;
        char *copy = (char *)Hunk_Alloc(length, "benchtext");
        memcpy(copy, bench_models[index], length);
        values[index] = PR_StringValue(copy);
    }
    return values[index];
}

static void BenchSetupBuffers(void) {
    sv.datagram = {0, 0, sv.datagram_buf, net_maxdatagram, 0, "SV_SpawnServer dgram"};
    sv.reliable_broadcast = {0, 0, sv.reliable_broadcast_buf, net_maxdatagram, 0,
                             "SV_SpawnServer rel"};
    sv.signon = {0, 0, sv.signon_buf, SV_SIGNON_BUFFER, 0, "SV_SpawnServer signon"};
}

// Once per program: the level with 16 spawned clients, four to a room, and 2,000 monsters
// spread over the rooms; after the baselines, most of them have moved, turned or animated.
static void BenchStart(void) {
    if (bench_started)
        return;
    bench_started = true;
    bytes_t     map, program;
    std::string error;
    if (!BSP_BuildFromText(BenchMapText(), map, error))
        Bench_Fail(error);
    if (!Prog_Build({{"bench.kpa", bench_program}}, program, error))
        Bench_Fail(error);
    Bench_StartEngine({{"maps/rooms.bsp", map}, {"progs.dat", program}}, BENCH_MEMORY);
    PR_Init();
    PR_LoadProgs();
    Mod_Init();
    R_BuildNoTexture();
    clstatic.state = CA_DEDICATED;

    sv.protocol = PROTOCOL_21000;
    net_maxdatagram = NET_ProtocolMaxDatagram(sv.protocol);
    BenchSetupBuffers();
    for (int i = 0; i < (int)(sizeof(bench_models) / sizeof(bench_models[0])); i++)
        sv.model_precache[i] = bench_models[i];
    sv.sound_precache[0] = "";
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = (edict_t *)Hunk_Alloc(MAX_EDICTS * progs_edict_size, "edicts");
    sv.num_edicts = BENCH_CLIENTS + 1;
    sv.time = 1.0;
    sv.worldmodel = Mod_LoadByName("maps/rooms.bsp", 1);
    sv.models[1] = sv.worldmodel;
    edict_t *world = sv.edicts;
    world->v.solid = SOLID_BSP;
    world->v.movetype = MOVETYPE_PUSH;
    world->v.model_index = 1;
    world->v.model = BenchModelValue(1);
    SV_ResetAreaNodes();

    net_drivers[0] = {};
    net_drivers[0].name = "Count";
    net_drivers[0].initialized = 1;
    net_drivers[0].SendUnreliableMessage = BenchSendUnreliable;

    std::mt19937 random(BENCH_SEED);
    bench_slots.assign(BENCH_CLIENTS, svclient_t{});
    svstatic.clients = bench_slots.data();
    svstatic.maxclients = svstatic.client_slot_limit = BENCH_CLIENTS;
    for (int i = 0; i < BENCH_CLIENTS; i++) {
        svclient_t *client = &bench_slots[i];
        client->active = client->spawned = 1;
        client->client_connection = &bench_sockets[i];
        client->edict = ED_EdictAt(i + 1);
        client->message = {1, 0, client->msgbuf, SV_CLIENT_MESSAGE, 0, "SV_ConnectClient"};
        edict_t *player = client->edict;
        BenchRoomPoint(random, i % 4, player->v.origin);
        player->v.view_offset[2] = 22;
        player->v.model = BenchModelValue(2);
        player->v.model_index = 2;
        player->v.colormap = (float)(i + 1);
        player->v.health = 100;
        player->v.weapon_model = BenchModelValue(4);
        for (int axis = 0; axis < 3; axis++) {
            player->v.mins[axis] = -16;
            player->v.maxs[axis] = 16;
        }
        SV_LinkEntity(player, 0);
    }

    for (int i = 0; i < BENCH_ENTITIES; i++) {
        edict_t *ent = ED_Alloc();
        BenchRoomPoint(random, i % 4, ent->v.origin);
        ent->v.model = BenchModelValue(3);
        ent->v.model_index = 3;
        ent->v.movetype = i % 3 ? MOVETYPE_STEP : MOVETYPE_TOSS;
        for (int axis = 0; axis < 3; axis++) {
            ent->v.mins[axis] = -16;
            ent->v.maxs[axis] = 16;
        }
        SV_LinkEntity(ent, 0);
    }
    SV_CreateBaseline();

    std::uniform_real_distribution<float> step(-24, 24), yaw(0, 360);
    std::uniform_int_distribution<int>    frame(0, 40), kind(0, 9);
    for (int e = BENCH_CLIENTS + 1; e < sv.num_edicts; e++) {
        edict_t *ent = ED_EdictAt(e);
        int      k = kind(random);
        if (k < 7) {
            ent->v.origin[0] += step(random);
            ent->v.origin[1] += step(random);
            SV_LinkEntity(ent, 0);
        }
        if (k < 5)
            ent->v.angles[1] = yaw(random);
        if (k < 8)
            ent->v.frame = (float)frame(random);
    }
}

//==== Benchmarks ==============================================================================

// One frame: every client's datagram, as the server's sending builds it.
static void BM_FrameDatagrams(benchmark::State &state) {
    BenchStart();
    bench_bytes_sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < BENCH_CLIENTS; i++) {
            if (!SV_SendClientDatagram(&bench_slots[i]))
                Bench_Fail("a client was dropped");
        }
    }
    double clients = (double)state.iterations() * BENCH_CLIENTS;
    state.SetItemsProcessed((int64_t)clients);
    state.counters["clients"] = BENCH_CLIENTS;
    state.counters["entities"] = BENCH_ENTITIES;
    state.counters["bytes_per_client"] = (double)bench_bytes_sent / clients;
    // Elapsed seconds over clients in millionths: microseconds per client.
    state.counters["us_per_client"] =
        benchmark::Counter(clients * 1e-6, benchmark::Counter::kIsRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameDatagrams)->Unit(benchmark::kMillisecond);
