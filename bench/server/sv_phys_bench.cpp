// sv_phys_bench.cpp: speed of one physics frame (SV_Physics) on a map the data tools make with
// a fixed layout: a hall of pillars of several heights, 1,000 bouncing projectiles that a think
// function throws again every second, and 100 walking monsters that step toward goals with
// movetogoal every 0.1 s. Reports the time of a frame in microseconds and frames per second.
// Positions and throws come from fixed seeds.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "client/client.h"
#include "core/common.h"
#include "host/host.h"
#include "core/mem.h"
#include "progs/progs.h"
#include "model/model.h"
#include "server/physics.h"
#include "tools/bsp_map.h"
#include "tools/prog_build.h"

//==== Inputs ==================================================================================

#define BENCH_PILLARS      16           // a side
#define BENCH_SPACING      128
#define BENCH_PROJECTILES  1000
#define BENCH_MONSTERS     100
#define BENCH_GOALS        8
// At 0.1 s a frame this is about five seconds of game time, while the first throws all fall due
// within one second.
#define BENCH_WARM_FRAMES  50           // everything in flight and on its way first
#define BENCH_MEMORY       (128 * 1024 * 1024)
#define BENCH_SEED         5927

// Both think functions set next_think again, since an entity whose think is not rearmed would stop
// after one call. The throw gives x and y speeds from -300 to 300 and an upward speed from 300 to
// 500. It sets flags to 0 to drop FL_ONGROUND, which would otherwise keep a resting projectile on
// the floor.
static const char bench_program[] = R"(
builtin 7 float random()
builtin 67 float movetogoal(float dist)

function void StartFrame()
end
function void PlayerPreThink()
end
function void PlayerPostThink()
end

// Thrown again every second in a new direction, wherever it came to rest.
function void projectile_throw()
    local float r
    r = random()
    r = r * 600
    self.velocity_x = r - 300
    r = random()
    r = r * 600
    self.velocity_y = r - 300
    r = random()
    r = r * 200
    self.velocity_z = r + 300
    self.flags = 0
    self.next_think = time + 1
end

function void monster_step()
    movetogoal(8)
    self.next_think = time + 0.1
end
)";

static int BenchHallSide(void) {
    return BENCH_PILLARS * BENCH_SPACING;
}

// Pillars 32 wide at 48..80 of each cell, 48 to 208 high.
static std::string BenchMapText(void) {
    std::string text = "texture wall 64 64 checker 10 20\nentity worldspawn\n";
    int side = BenchHallSide();
    // Box order matters: the solid block comes first, the empty box hollows it into a hall with
    // walls 16 thick, and the pillars then fill parts of that space again.
    text += "  box solid -16 -16 -16 " + std::to_string(side + 16) + " " +
            std::to_string(side + 16) + " 272 wall\n";
    text += "  box empty 0 0 0 " + std::to_string(side) + " " + std::to_string(side) + " 256\n";
    for (int i = 0; i < BENCH_PILLARS; i++)
        for (int j = 0; j < BENCH_PILLARS; j++) {
            int x = i * BENCH_SPACING + 48, y = j * BENCH_SPACING + 48;
            // The remainder picks one of five heights, 40 apart. For i = 1 and j = 2, 13 % 5 is 3,
            // so the top is 48 + 120 = 168.
            int top = 48 + (i * 7 + j * 3) % 5 * 40;
            text += "  box solid " + std::to_string(x) + " " + std::to_string(y) + " 0 " +
                    std::to_string(x + 32) + " " + std::to_string(y + 32) + " " +
                    std::to_string(top) + " wall\n";
        }
    return text + "end\n";
}

//==== Engine ==================================================================================

static std::vector<svclient_t> bench_slots;
static bool                    bench_started;

// A point between the pillars where a monster's box (32 wide) stands clear of every one.
static void BenchOpenPoint(std::mt19937 &random, vec3_t out, float z) {
    // A box reaching 16 each way covers 84 to 136 from the cell's start, between this pillar's end
    // at 80 and the next one's start at 176. The last cell is left out because 136 would pass the
    // hall's wall at 128.
    std::uniform_int_distribution<int> cell(0, BENCH_PILLARS - 2), offset(100, 120);
    out[0] = (float)(cell(random) * BENCH_SPACING + offset(random));
    out[1] = (float)(cell(random) * BENCH_SPACING + offset(random));
    out[2] = z;
}

// Makes an entity whose box is square in plan and runs from bottom to top around its origin.
// Callers add think functions and flags afterwards.
static edict_t *BenchSpawn(float movetype, int solid, const vec3_t origin, float half_width,
                           float bottom, float top) {
    edict_t *ent = ED_Alloc();
    ent->v.movetype = movetype;
    ent->v.solid = (float)solid;
    for (int axis = 0; axis < 3; axis++) {
        ent->v.origin[axis] = origin[axis];
        ent->v.mins[axis] = axis == 2 ? bottom : -half_width;
        ent->v.maxs[axis] = axis == 2 ? top : half_width;
        ent->v.size[axis] = ent->v.maxs[axis] - ent->v.mins[axis];
    }
    // Linking files the entity by its place and box, so origin, mins and maxs must be set first.
    SV_LinkEntity(ent, 0);
    return ent;
}

static void BenchSpawnEntities(void) {
    // One generator serves goals, monsters and projectiles in turn, so changing a count or the
    // order of draws moves everything placed later and changes the measured load.
    std::mt19937 random(BENCH_SEED);
    int          throw_fn = PR_FunctionIndex(ED_FindFunction("projectile_throw"));
    int          step_fn = PR_FunctionIndex(ED_FindFunction("monster_step"));
    std::uniform_real_distribution<float> height(100, 240), stagger(0, 1);

    edict_t *goals[BENCH_GOALS];
    for (edict_t *&goal : goals) {
        vec3_t origin;
        BenchOpenPoint(random, origin, 24);
        goal = BenchSpawn(MOVETYPE_NONE, SOLID_NOT, origin, 0, 0, 0);
    }
    for (int i = 0; i < BENCH_MONSTERS; i++) {
        vec3_t origin;
        // With the box bottom at -24, this height leaves the monster 1/32 unit above the floor, so
        // it does not start touching it.
        BenchOpenPoint(random, origin, 24.03125f);
        edict_t *monster = BenchSpawn(MOVETYPE_STEP, SOLID_SLIDEBOX, origin, 16, -24, 40);
        // movetogoal moves a walking monster only while FL_ONGROUND is set.
        monster->v.flags = FL_ONGROUND | FL_MONSTER;
        monster->v.yaw_speed = 20;
        monster->v.goal_entity = ED_ValueOf(goals[i % BENCH_GOALS]);
        monster->v.think = step_fn;
        monster->v.next_think = (float)(sv.time + 0.1 * stagger(random));
    }
    for (int i = 0; i < BENCH_PROJECTILES; i++) {
        vec3_t origin;
        // The height is drawn before the two horizontal coordinates, because arguments are
        // evaluated before the function body runs.
        BenchOpenPoint(random, origin, height(random));
        edict_t *projectile = BenchSpawn(MOVETYPE_BOUNCE, SOLID_BBOX, origin, 2, -2, 2);
        projectile->v.think = throw_fn;
        // Spreading the first throws over a second puts about 100 of the 1,000 in each 0.1 s frame
        // instead of all in one.
        projectile->v.next_think = (float)(sv.time + stagger(random));
    }
}

// Once per program: the game directory with the map and the program, the engine over it, the
// map as the server's world, an edict table with one inactive client slot, the entities.
static void BenchStart(void) {
    // The library may call the benchmark function several times with different iteration counts;
    // later calls carry on with the world as the earlier ones left it.
    if (bench_started)
        return;
    bench_started = true;
    bytes_t     map, program;
    std::string error;
    if (!BSP_BuildFromText(BenchMapText(), map, error))
        Bench_Fail(error);
    if (!Prog_Build({{"bench.kpa", bench_program}}, program, error))
        Bench_Fail(error);
    Bench_StartEngine({{"maps/hall.bsp", map}, {"progs.dat", program}}, BENCH_MEMORY);
    for (cvar_t *variable : {&sv_gravity, &sv_maxvelocity, &sv_nostep, &developer})
        Cvar_RegisterVariable(variable);
    PR_Init();
    PR_LoadProgs();
    Mod_Init();
    R_BuildNoTexture();
    clstatic.state = CA_DEDICATED;
    COM_SeedRandom(BENCH_SEED);

    // The server keeps a pointer into this vector, so it must not be resized while the engine
    // runs.
    bench_slots.assign(1, svclient_t{});
    svstatic.clients = bench_slots.data();
    svstatic.maxclients = svstatic.client_slot_limit = 1;
    sv.max_edicts = MAX_EDICTS;
    // The size of an edict depends on the loaded program's fields, so this has to follow
    // PR_LoadProgs.
    sv.edicts = (edict_t *)Hunk_Alloc(MAX_EDICTS * progs_edict_size, "edicts");
    // Edict 0 is the world and edict 1 belongs to the client slot, so spawned entities start at 2.
    sv.num_edicts = 2;
    sv.time = 1.0;
    sv.state = SV_STATE_ACTIVE;
    sv.datagram = {1, 0, sv.datagram_buf, (int)sizeof(sv.datagram_buf), 0, "bench dgram"};
    sv.sound_precache[0] = "";
    sv.sound_precache[1] = "misc/h2ohit1.wav";
    sv.sound_precache[2] = "demon/dland2.wav";
    sv.worldmodel = Mod_LoadByName("maps/hall.bsp", 1);
    sv.models[1] = sv.worldmodel;
    edict_t *world = sv.edicts;
    world->v.solid = SOLID_BSP;
    world->v.movetype = MOVETYPE_PUSH;
    world->v.model_index = 1;
    // The area tree is laid out over the world model's bounds, so this comes after the map is
    // loaded and before any entity is linked.
    SV_ResetAreaNodes();
    // The engine and the program each hold the frame length, and the two must agree. It equals the
    // monsters' think interval, so they step at about one step a frame.
    host_frame_seconds = 0.1;
    pr_sysvars->frame_time = 0.1f;

    BenchSpawnEntities();
    for (int i = 0; i < BENCH_WARM_FRAMES; i++) {
        SV_Physics();
        // No client is sent the datagram here, so it is emptied by hand to keep messages from
        // piling up across frames.
        SZ_Reset(&sv.datagram);
    }
}

//==== Benchmarks ==============================================================================

static void BM_PhysicsFrame(benchmark::State &state) {
    BenchStart();
    for (auto _ : state) {
        SV_Physics();
        SZ_Reset(&sv.datagram);
    }
    state.SetItemsProcessed(state.iterations());
    int in_flight = 0;
    // This is a snapshot after the last timed frame, outside the measured loop. Flags are stored
    // as a float and need converting before the bit test.
    for (int n = 2; n < sv.num_edicts; n++) {
        const edict_t *ent = ED_EdictAt(n);
        if (ent->v.movetype == MOVETYPE_BOUNCE && !(COM_FloatToInt(ent->v.flags) & FL_ONGROUND))
            in_flight++;
    }
    state.counters["entities"] = sv.edicts_in_use;
    state.counters["in_flight"] = in_flight;        // projectiles still bouncing at the end
    state.counters["projectiles"] = BENCH_PROJECTILES;
    state.counters["monsters"] = BENCH_MONSTERS;
}
BENCHMARK(BM_PhysicsFrame)->Unit(benchmark::kMicrosecond);
