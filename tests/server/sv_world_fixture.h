// sv_world_fixture.h: what the collision tests share: a map made by the map builder loaded as
// the server's world (with its brush entity), a game program whose touch functions log their
// calls, an edict table with the world entity, and helpers that spawn entities.
#pragma once

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "model/model.h"
#include "server/world.h"
#include "tests/progs/pr_test_fixture.h"
#include "tools/bsp_map.h"

//==== The map =================================================================================
// A room 512 x 512 x 256 inside a solid block, with a pillar, a pool of each liquid sunk into
// the floor, a sky slab over part of the ceiling and one brush entity ("*1").

static const char SV_TEST_MAP[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -512 -512 -128  512 512 384  wall
  box empty -256 -256 0  256 256 256
  box solid -128 -16 0  -96 16 256  wall
  box water 64 -64 -64  192 64 0  *water
  box slime -64 128 -64  0 192 0  *slime
  box lava 128 128 -64  192 192 0  *lava
  box sky -64 -192 256  64 -128 272  sky1
end
entity func_wall
  box solid 150 -200 0  170 -180 64  wall
end
)";

//==== The game program ========================================================================
// Every touch function adds to a log: touch_log gets the call's number as a digit, other_log
// the toucher's team, so one number shows in which calls and for whom a trigger ran.

static const char SV_TEST_PROGRAM[] = R"(
builtin 29 void statementtraceon()
builtin 30 void statementtraceoff()
field float touch_log
field float other_log
global float calls
global entity victim
global entity seen_self
global entity seen_other
global float seen_time

function void touch_record()
    local float log
    calls = calls + 1
    log = self.touch_log * 10
    self.touch_log = log + calls
    log = self.other_log * 10
    self.other_log = log + other.team
    seen_self = self
    seen_other = other
    seen_time = time
end

// Takes the touch function of victim away, as a trigger that disarms another would.
function void touch_disarm()
    touch_record()
    victim.touch = null
end

// Runs the test's action from inside the touch function, where a builtin would run.
function void touch_act()
    touch_record()
    statementtraceon()
    calls = calls
    statementtraceoff()
end
)";

//==== State ===================================================================================

inline bsp_file_t            sv_test_file;     // the map's records, for independent walks
inline model_t              *sv_test_world;
inline std::vector<std::string> sv_test_model_names;  // "", the map, then "*1", "*2", ...
inline std::function<void()> sv_test_action;   // run once at the next console print
inline std::string           sv_test_console;

inline void SvTest_ActionHook(const char *text) {
    sv_test_console += text;
    if (!sv_test_action)
        return;
    std::function<void()> action;
    action.swap(sv_test_action);
    action();
}

//==== Starting ================================================================================

inline bytes_t SvTest_BuildMap(const char *text = SV_TEST_MAP) {
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(text, bytes, error))
        ADD_FAILURE() << "BSP_BuildFromText: " << error;
    if (!BSP_ReadFile(bytes, sv_test_file, error))
        ADD_FAILURE() << "BSP_ReadFile: " << error;
    return bytes;
}

// The map as sv.worldmodel, named in the model list with every inline model ("*1", ...) and
// loaded into sv.models, the world entity and a fresh area tree; after a program is loaded.
inline void SvTest_LoadWorld(const bytes_t &map) {
    Mod_Init();
    R_BuildNoTexture();
    clstatic.state = CA_DEDICATED;
    Test_WriteFile(std::string(com_gamedir) + "/maps/test.bsp", map);
    sv_test_world = Mod_LoadByName("maps/test.bsp", 1);
    sv.worldmodel = sv_test_world;
    sv_test_model_names = {"", "maps/test.bsp"};
    for (int n = 1; n < sv_test_world->submodel_count; n++)
        sv_test_model_names.push_back("*" + std::to_string(n));
    for (size_t place = 0; place < sv_test_model_names.size(); place++) {
        sv.model_precache[place] = sv_test_model_names[place].c_str();
        if (place)
            sv.models[place] = Mod_LoadByName(sv_test_model_names[place].c_str(), 1);
    }

    // The models are loaded as a dedicated server loads them (no textures); a game that ends
    // here ends as a client's does, not the program.
    clstatic.state = CA_DISCONNECTED;

    edict_t *world = ED_EdictAt(0);
    world->v.solid = SOLID_BSP;
    world->v.movetype = MOVETYPE_PUSH;
    world->v.model_index = 1;
    SV_ResetAreaNodes();
    sv_test_action = nullptr;
    Test_TakeConsole();
}

// The engine, the test program and the world of the map.
inline void SvTest_Start(const bytes_t &map) {
    PrTest_Load(SV_TEST_PROGRAM);
    SvTest_LoadWorld(map);
}

inline void SvTest_Start(void) {
    SvTest_Start(SvTest_BuildMap());
}

//==== Entities ================================================================================

inline void SvTest_Set(vec3_t out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

typedef struct {
    float x, y, z;
} sv_test_vec_t;

// A new edict with the solid, origin and box given, not linked yet.
inline edict_t *SvTest_Spawn(int solid, sv_test_vec_t origin, sv_test_vec_t mins,
                             sv_test_vec_t maxs) {
    edict_t *ent = ED_Alloc();
    ent->v.solid = (float)solid;
    SvTest_Set(ent->v.origin, origin.x, origin.y, origin.z);
    SvTest_Set(ent->v.mins, mins.x, mins.y, mins.z);
    SvTest_Set(ent->v.maxs, maxs.x, maxs.y, maxs.z);
    for (int axis = 0; axis < 3; axis++)
        ent->v.size[axis] = ent->v.maxs[axis] - ent->v.mins[axis];
    return ent;
}

// A trigger of the box at the origin that runs the named touch function.
inline edict_t *SvTest_Trigger(sv_test_vec_t mins, sv_test_vec_t maxs,
                               const char *touch = "touch_record") {
    edict_t *ent = SvTest_Spawn(SOLID_TRIGGER, {0, 0, 0}, mins, maxs);
    ent->v.touch = PrTest_Function(touch);
    SV_LinkEntity(ent, 0);
    return ent;
}

inline float SvTest_Log(edict_t *ent, const char *field) {
    return PrTest_Field(ent, field)->f;
}

// The node an entity's list belongs to, or -1 when it is in none.
inline int SvTest_NodeOf(const edict_t *ent) {
    for (int n = 0; n < sv_numareanodes; n++)
        for (const edict_link_t *head : {&sv_areanodes[n].trigger_edicts,
                                         &sv_areanodes[n].solid_edicts})
            for (edict_t *e = SV_AreaListNext(head, nullptr); e; e = SV_AreaListNext(head, e))
                if (e == ent)
                    return n;
    return -1;
}

inline std::vector<edict_t *> SvTest_List(const edict_link_t *head) {
    std::vector<edict_t *> list;
    for (edict_t *e = SV_AreaListNext(head, nullptr); e; e = SV_AreaListNext(head, e))
        list.push_back(e);
    return list;
}
