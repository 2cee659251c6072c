// pr_bi_fixture.h: what the builtin tests share: the builtins declared under the names a game
// program uses, and a level brought up around a test program: the map of the collision
// tests (or another) as the world, its inline models precached and loaded, the world entity,
// client edicts and a fresh area tree.
#pragma once

#include <string>
#include <vector>

#include "progs/pr_builtins.h"
#include "tests/server/sv_world_fixture.h"

//==== The builtins ============================================================================

static const char PR_BI_PRELUDE[] = R"(
builtin 1 void makevectors(vector angles)
builtin 2 void setorigin(entity e, vector origin)
builtin 3 void setmodel(entity e, string name)
builtin 4 void setsize(entity e, vector mins, vector maxs)
builtin 5 void fixme()
builtin 6 void brk()
builtin 7 float random()
builtin 9 vector normalize(vector v)
builtin 10 void error(string, ...)
builtin 11 void objerror(string, ...)
builtin 12 float vlen(vector v)
builtin 13 float vectoyaw(vector v)
builtin 14 entity spawn()
builtin 15 void remove(entity e)
builtin 16 void traceline(vector from, vector to, float nomonsters, entity ignore)
builtin 17 entity checkclient()
builtin 18 entity find(entity start, field f, string text)
builtin 22 entity findradius(vector point, float radius)
builtin 28 void coredump()
builtin 31 void eprint(entity e)
builtin 34 float droptofloor()
builtin 41 float pointcontents(vector point)
builtin 44 vector aim(entity e, float speed)
builtin 47 entity nextent(entity e)
builtin 49 void changeyaw()
builtin 63 void changepitch(entity e)
)";

//==== Starting ================================================================================

// The level: program (the prelude, then source), the map as the world with every inline
// model in sv.models and sv.model_precache, maxclients client edicts, the world entity.
inline void PrBi_Start(const std::string &source, const char *map = SV_TEST_MAP,
                       int maxclients = 1) {
    bytes_t map_bytes = SvTest_BuildMap(map);
    PrTest_Start(PrTest_Build(PR_BI_PRELUDE + source));
    PR_LoadProgs();
    PrTest_SpawnTable(maxclients);
    for (cvar_t *variable : {&teamplay, &sv_aim})
        if (!Cvar_Find(variable->name))
            Cvar_RegisterVariable(variable);
    Cvar_Set("teamplay", "0");
    Cvar_Set("sv_aim", "0.93");

    SvTest_LoadWorld(map_bytes);
}

//==== Values ==================================================================================

inline edict_t *PrBi_Edict(const char *global) {
    return (edict_t *)pr_EdictOffset("PrBi_Edict", PrTest_Global(global)->i, 0);
}

inline void PrBi_SetEdict(const char *global, const edict_t *edict) {
    PrTest_Global(global)->i = ED_ValueOf(edict);
}

inline void PrBi_SetVector(const char *global, float x, float y, float z) {
    prvalue_t *v = PrTest_Global(global);
    v[0].f = x;
    v[1].f = y;
    v[2].f = z;
}

// "x y z" with %g, for comparing vectors in one expectation.
inline std::string PrBi_Text(const float *v) {
    char text[96];
    snprintf(text, sizeof(text), "%g %g %g", v[0], v[1], v[2]);
    return text;
}

inline std::string PrBi_GlobalText(const char *global) {
    const prvalue_t *v = PrTest_Global(global);
    float            f[3] = {v[0].f, v[1].f, v[2].f};
    return PrBi_Text(f);
}
