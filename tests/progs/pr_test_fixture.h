// pr_test_fixture.h: what the VM's test programs share: a game directory holding a program
// assembled by the data tools, the engine brought up around it with an edict table, and
// helpers that reach the program's globals, fields and functions by name.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "host/host.h"
#include "core/mem.h"
#include "progs/pr_local.h"
#include "server/server.h"
#include "tests/support/test_support.h"
#include "tools/prog_build.h"

//==== Building and starting ===================================================================

inline bytes_t PrTest_Build(const std::string &source) {
    bytes_t     out;
    std::string error;
    EXPECT_TRUE(Prog_Build({{"t.kpa", source}}, out, error)) << error;
    return out;
}

// A fresh engine whose game directory holds these bytes as "progs.dat"; nothing is loaded.
// Host_Error ends a game here (a client's frame is assumed) instead of the program.
inline void PrTest_Start(const bytes_t &bytes, const std::vector<std::string> &extra = {}) {
    static std::vector<std::string>  arg_text;
    static std::vector<const char *> args;
    std::string base = Test_TempDir();
    Test_WriteFile(base + "/kelvane/progs.dat", bytes);

    Test_StartEngine();
    arg_text = {"", "-basedir", base};
    arg_text.insert(arg_text.end(), extra.begin(), extra.end());
    args.clear();
    for (const auto &arg : arg_text)
        args.push_back(arg.c_str());
    COM_SetupArgs((int)args.size(), args.data());
    COM_InitSearchPath();

    for (cvar_t *variable : {&developer, &deathmatch, &skill})
        if (!Cvar_Find(variable->name))
            Cvar_RegisterVariable(variable);
    PR_Init();
    Cvar_Set("developer", "0");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("edict_reuse", "1");           // a reset registration has lost its default

    clstatic.state = CA_DISCONNECTED;
    host_recovery_set = 1;
    memset(&sv, 0, sizeof(sv));
    PR_ResetState();
    svstatic.maxclients = 1;
    Test_TakeConsole();
}

// The edict table of a level: every place, the world and the client slots in use, server
// time 1.
inline void PrTest_SpawnTable(int maxclients = 1) {
    svstatic.maxclients = maxclients;
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = (edict_t *)Hunk_Alloc(MAX_EDICTS * progs_edict_size, "edicts");
    sv.num_edicts = maxclients + 1;
    sv.edicts_in_use = 0;
    sv.time = 1.0;
    sv.state = SV_STATE_LOADING;
}

// Assembles, starts, loads and makes the edict table.
inline void PrTest_Load(const std::string &source, const std::vector<std::string> &extra = {}) {
    PrTest_Start(PrTest_Build(source), extra);
    PR_LoadProgs();
    PrTest_SpawnTable();
    Test_TakeConsole();
}

//==== Reaching the program by name ============================================================

inline prvalue_t *PrTest_Global(const char *name) {
    const progs_def_t *def = ED_FindGlobal(name);
    EXPECT_TRUE(def) << "no global " << name;
    static prvalue_t none;
    return def ? &progs_globals[def->ofs] : &none;
}

inline int PrTest_FieldWord(const char *name) {
    const progs_def_t *def = ED_FindField(name);
    EXPECT_TRUE(def) << "no field " << name;
    return def ? def->ofs : 0;
}

inline prvalue_t *PrTest_Field(edict_t *edict, const char *name) {
    return &ED_FieldWords(edict)[PrTest_FieldWord(name)];
}

inline int PrTest_Function(const char *name) {
    progs_function_t *f = ED_FindFunction(name);
    EXPECT_TRUE(f) << "no function " << name;
    return f ? PR_FunctionIndex(f) : 0;
}

inline std::string PrTest_Text(string_t value) {
    return pr_StringPtr("PrTest_Text", value);
}

// A copy of text on the hunk, as the engine hands its own texts to the program.
inline string_t PrTest_EngineString(const char *text) {
    char *copy = (char *)Hunk_Alloc((int)strlen(text) + 1, "test");
    strcpy(copy, text);
    return PR_StringValue(copy);
}

inline void PrTest_Run(const char *name) {
    PR_ExecuteProgram(PrTest_Function(name), name);
}

// Runs the function expecting the game to end; returns what was printed.
inline std::string PrTest_RunEndingGame(const char *name) {
    Test_TakeConsole();
    bool ended = false;
    try {
        PrTest_Run(name);
    } catch (const host_abort_t &) {
        ended = true;
    }
    EXPECT_TRUE(ended) << name << " did not end the game";
    return Test_TakeConsole();
}

// Runs the function expecting a fatal error; returns its message.
inline std::string PrTest_RunFatal(const char *name) {
    return Test_ExpectFatal([name] { PrTest_Run(name); });
}
