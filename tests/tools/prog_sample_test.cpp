// prog_sample_test.cpp: the sample game's program (game/progs): it assembles cleanly and
// loads, it has what the engine and the sample map look up by name, and its doors, lift,
// trigger, light styles and player run as meant on the test interpreter, with pushers moved
// by the engine's rules for them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/tools/prog_test_reader.h"
#include "tests/tools/tool_test.h"
#include "tools/prog_build.h"

//==== Fixture ==================================================================================

// In the order game/CMakeLists.txt assembles them.
static const char *const prog_sample_files[] = {
    "defs.kpa",  "world.kpa",  "player.kpa", "movers.kpa",
    "triggers.kpa", "items.kpa", "combat.kpa", "monster.kpa",
};

// Assembles the sample's sources, read from the source tree, into one program. The caller may pass
// a list to receive the assembler's warnings; with none given they are dropped. Failures are
// recorded without ending the function, which still has to return its bytes.
static bytes_t ProgSample_Build(std::vector<std::string> *warnings = nullptr) {
    std::vector<prog_source_t> sources;
    for (const char *name : prog_sample_files) {
        std::string path = std::string(KELVORTH_SOURCE_DIR) + "/game/progs/" + name, text;
        // The result is not looked at here. A file that can't be read shows up as empty text two
        // lines on, with its path in the message.
        ToolTest_ReadText(path, text);
        sources.push_back({path, text});
        EXPECT_FALSE(sources.back().text.empty()) << path;
    }
    bytes_t out;
    std::string error;
    EXPECT_TRUE(Prog_Build(sources, out, error, warnings)) << error;
    return out;
}

// Field words and edict numbers of the simulation.
enum { E_WORLD, E_PLAYER, E_DOOR, E_SPOT, E_TRIGGER, E_OTHER, E_COUNT };

// The brush models of the sample map that the movers and the trigger are made from, and the
// player's body, whose bounds are not the player's box.
static const struct { const char *name; float mins[3], maxs[3]; } prog_sample_models[] = {
    {"*1", {2, -48, 0}, {14, 48, 112}},             // the door
    {"*2", {176, 544, 248}, {240, 608, 256}},       // the lift
    {"*3", {48, 640, 264}, {176, 704, 320}},        // the trigger
    {"progs/player.mdl", {-20, -20, -24}, {20, 20, 31}},
};

// Runs the sample's functions on an interpreter with a handful of fixed edicts. A test fills in an
// edict's fields as a map would, calls its spawn function with Run, and then plays the engine's
// part: RunField for touch and blocked, PushFrame for movement and time. GoogleTest makes a new
// fixture for each test, so edicts, clock and recorded output start afresh.
class ProgSample : public ::testing::Test {
protected:
    // Globals are addressed by word number: 1 is a builtin's result, 4 onwards its arguments, 28
    // self, 29 other, 31 the time, and 43 onwards what a player carries from level to level.
    pt_vm_t vm;
    // What the program said: builtins 23 and 25 add to printed, builtin 73 to centred.
    std::vector<std::string> printed, centred;
    std::map<int, std::string> styles;
    std::set<std::string>      precached;
    // Builtin 15 just notes the edict number here. The edict keeps its fields and can still be
    // used afterwards.
    std::set<int> removed;
    // The server's clock, apart from the local_time of a pusher, which starts at 0. Starting this
    // one at 1 keeps the two from agreeing by chance, so code that reads the wrong clock gives a
    // wrong time.
    double sv_time = 1.0;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running on a program that didn't
        // start.
        ASSERT_TRUE(PT_VmStart(vm, ProgSample_Build(), E_COUNT));
        AddBuiltins();
        SetString(E_PLAYER, "classname", "player");
        SetString(E_PLAYER, "player_name", "Ranger");
        // The edict that is not a player, used to show that doors and triggers ignore its touch.
        SetString(E_OTHER, "classname", "grenade");
        // The place a player enters at. The program finds it by its class name through builtin 18,
        // and the player test expects its origin and angles back.
        SetString(E_SPOT, "classname", "info_player_start");
        SetVector(E_SPOT, "origin", -256, 0, 24);
        SetVector(E_SPOT, "angles", 0, 90, 0);
        vm.SetF(31, (float)sv_time);
    }

    // Finds the word offset of a field by name. An unknown name fails the test and gives offset 0,
    // so the caller goes on with a wrong field but without a null pointer.
    int Field(const char *name) {
        const pt_def_t *d = PT_Find(vm.prog.fielddefs, name);
        EXPECT_TRUE(d) << name;
        return d ? d->ofs : 0;
    }
    // k picks the component of a vector field; its three words follow one another.
    float Get(int e, const char *name, int k = 0) { return vm.FieldF(e, Field(name) + k); }
    void Set(int e, const char *name, float v) { vm.SetFieldF(e, Field(name), v); }
    void SetVector(int e, const char *name, float x, float y, float z) {
        int f = Field(name);
        vm.SetFieldF(e, f, x);
        vm.SetFieldF(e, f + 1, y);
        vm.SetFieldF(e, f + 2, z);
    }
    void SetString(int e, const char *name, const char *text) {
        // A string field holds a reference and not the text, so the text is first placed in the
        // interpreter and the reference is stored.
        vm.Field(e, Field(name)) = vm.NewString(text);
    }
    std::string GetString(int e, const char *name) { return vm.Text(vm.Field(e, Field(name))); }
    int Function(const char *name) { return PT_FunctionIndex(vm.prog, name); }

    // Runs a function with self and other set, as the engine does.
    void Run(const char *name, int self, int other = E_WORLD) {
        // These are set before each call because the program may change them, and the time is
        // copied again because sv_time moves on between calls.
        vm.g[28] = vm.Entity(self);
        vm.g[29] = vm.Entity(other);
        vm.SetF(31, (float)sv_time);
        // On failure this leaves Run and not the test that called it; the test goes on with the
        // failure recorded.
        ASSERT_TRUE(PT_VmCall(vm, name)) << name << ": " << vm.error;
    }
    void RunField(const char *field, int self, int other) {
        // The field holds a function number as an integer. Get would read the same bits as a
        // float, so the raw word is used. 0 means that no function was set.
        int fn = (int)vm.Field(self, Field(field));
        ASSERT_GT(fn, 0) << field;
        vm.g[28] = vm.Entity(self);
        vm.g[29] = vm.Entity(other);
        vm.SetF(31, (float)sv_time);
        ASSERT_TRUE(PT_VmRun(vm, fn)) << field << ": " << vm.error;
    }

    // One physics frame of a pusher: it moves by its velocity on its own clock, local_time,
    // up to its next think, and thinks when that time is passed.
    void PushFrame(int e, float dt) {
        float old = Get(e, "local_time"), t = Get(e, "next_think");
        // The step is cut so that it ends at the think time. With local_time 1.0, next_think 1.04
        // and dt 0.1 the pusher moves for 0.04 s. If the think time is already behind, or was
        // cleared to 0, the step is 0, and both the position and local_time stand still.
        float movetime = t < old + dt ? std::max(0.0f, t - old) : dt;
        if (movetime != 0) {
            for (int k = 0; k < 3; k++)
                vm.SetFieldF(e, Field("origin") + k, Get(e, "origin", k) +
                                                     Get(e, "velocity", k) * movetime);
            Set(e, "local_time", old + movetime);
        }
        // True just in the frame in which local_time reaches the think time; the strict comparison
        // with the old time keeps a past one from firing again.
        if (old < t && t <= Get(e, "local_time")) {
            // Cleared before the call, so that a think function can set its next time without
            // losing it on return.
            Set(e, "next_think", 0);
            RunField("think", e, E_WORLD);
        }
        // The server's clock takes the full step even when the pusher's own clock took less or
        // none.
        sv_time += dt;
    }
    void PushFrames(int e, int count) {
        // An ASSERT inside PushFrame leaves that function alone, so the loop looks for a failure
        // itself and doesn't repeat it frame after frame.
        for (int i = 0; i < count && !HasFailure(); i++)
            PushFrame(e, 0.1f);
    }

    void AddBuiltins();
};

// Component k of argument n. An argument takes three words whatever its type, from word 4 on, so
// the y of the third argument is word 4 + 3 * 2 + 1 = 11.
static float ProgSample_Arg(pt_vm_t &m, int n, int k = 0) {
    return m.F(4 + 3 * n + k);
}

// Sets the native functions under the numbers by which the program calls them. They take their
// arguments from word 4 on and leave a result in word 1. Where the tests need no real effect they
// just record the call or do nothing.
void ProgSample::AddBuiltins() {
    // Copies the three words of an argument into a vector field unchanged, without going through
    // float.
    auto vector_field = [this](int e, const char *name, int parm) {
        for (int k = 0; k < 3; k++)
            vm.Field(e, Field(name) + k) = vm.g[4 + 3 * parm + k];
    };
    vm.builtins[1] = [](pt_vm_t &m) {                 // axesfromangles: forward only
        // Angles come in degrees as pitch, then yaw. A yaw of 90 gives a forward vector of about
        // (0, 1, 0), and a positive pitch points it down, hence the minus on z. The result goes to
        // globals 59 to 61 and not to word 1.
        float pitch = ProgSample_Arg(m, 0) * (float)M_PI / 180;
        float yaw = ProgSample_Arg(m, 0, 1) * (float)M_PI / 180;
        m.SetF(59, cosf(pitch) * cosf(yaw));
        m.SetF(60, cosf(pitch) * sinf(yaw));
        m.SetF(61, -sinf(pitch));
    };
    // vector_field is captured by value because the builtin is called long after AddBuiltins has
    // returned; a reference to the local lambda would dangle.
    vm.builtins[2] = [=, this](pt_vm_t &m) { vector_field(m.Number(m.g[4]), "origin", 1); };
    vm.builtins[3] = [this](pt_vm_t &m) {             // setmodel: bounds from the map's models
        int e = m.Number(m.g[4]);
        std::string name = m.Text(m.g[7]);
        vm.Field(e, Field("model")) = m.g[7];
        for (size_t i = 0; i < sizeof(prog_sample_models) / sizeof(prog_sample_models[0]); i++) {
            if (name != prog_sample_models[i].name)
                continue;
            // The first table entry gets 2, so a model that was set has a nonzero index. The
            // trigger test relies on this when it expects 0 for one made invisible.
            Set(e, "model_index", (float)(i + 2));
            for (int k = 0; k < 3; k++) {
                m.SetFieldF(e, Field("mins") + k, prog_sample_models[i].mins[k]);
                m.SetFieldF(e, Field("maxs") + k, prog_sample_models[i].maxs[k]);
                // The size follows from the bounds: the door is 12 by 96 by 112, and its travel is
                // later worked out from that 112.
                m.SetFieldF(e, Field("size") + k,
                            prog_sample_models[i].maxs[k] - prog_sample_models[i].mins[k]);
            }
            return;
        }
        // A name outside the table is reported through the interpreter's error, the text that Run
        // and RunField add to their failure messages.
        m.error = "setmodel of an unknown model " + name;
    };
    vm.builtins[4] = [=, this](pt_vm_t &m) {
        int e = m.Number(m.g[4]);
        vector_field(e, "mins", 1);
        vector_field(e, "maxs", 2);
        // The size is taken from the arguments as maxs less mins, and it replaces what setmodel
        // stored for the same edict.
        for (int k = 0; k < 3; k++)
            m.SetFieldF(e, Field("size") + k, ProgSample_Arg(m, 2, k) - ProgSample_Arg(m, 1, k));
    };
    vm.builtins[12] = [](pt_vm_t &m) {
        float x = ProgSample_Arg(m, 0), y = ProgSample_Arg(m, 0, 1), z = ProgSample_Arg(m, 0, 2);
        m.SetF(1, sqrtf(x * x + y * y + z * z));
    };
    vm.builtins[15] = [this](pt_vm_t &m) { removed.insert(m.Number(m.g[4])); };
    vm.builtins[18] = [](pt_vm_t &m) {                // find
        // The arguments are the edict to start after, the offset of a string field in word 7 and
        // the text to match in word 10. Starting from the world, edict 0, the search begins at 1.
        // The result is set to 0 beforehand and stays so if nothing matches.
        std::string match = m.Text(m.g[10]);
        m.g[1] = 0;
        for (int e = m.Number(m.g[4]) + 1; e < m.edict_count; e++)
            if (m.Text(m.Field(e, (int)m.g[7])) == match) {
                m.g[1] = m.Entity(e);
                return;
            }
    };
    // Joins the string arguments from a given one on, for builtins that take a varying number;
    // arg_count says how many the call passed.
    auto joined = [](pt_vm_t &m, int from) {
        std::string text;
        for (int i = from; i < m.arg_count; i++)
            text += m.Text(m.g[4 + 3 * i]);
        return text;
    };
    vm.builtins[8] = [](pt_vm_t &) {};                // sound: nothing to hear here
    // Hands its argument back as the result, so that a program may use the call as a value.
    vm.builtins[19] = [](pt_vm_t &m) { m.g[1] = m.g[4]; };     // precache_sound
    vm.builtins[20] = [this](pt_vm_t &m) {            // precache_model
        precached.insert(m.Text(m.g[4]));
        m.g[1] = m.g[4];
    };
    vm.builtins[23] = [=, this](pt_vm_t &m) { printed.push_back(joined(m, 0)); };
    vm.builtins[25] = [=, this](pt_vm_t &m) { printed.push_back(joined(m, 0)); };
    // The style number arrives as a float and becomes an integer key; a later call for the same
    // style replaces the text.
    vm.builtins[35] = [this](pt_vm_t &m) { styles[(int)m.F(4)] = m.Text(m.g[7]); };
    vm.builtins[43] = [](pt_vm_t &m) { m.SetF(1, fabsf(m.F(4))); };
    // Answers 0 whatever it is asked.
    vm.builtins[45] = [](pt_vm_t &m) { m.SetF(1, 0); };
    // Argument 0 is left out because the text starts at the second one.
    vm.builtins[73] = [=, this](pt_vm_t &m) { centred.push_back(joined(m, 1)); };
}

//==== What the engine and the map look up ======================================================

TEST(ProgSampleSource, AssemblesWithoutWarningsAndLoads) {
    std::vector<std::string> warnings;
    bytes_t out = ProgSample_Build(&warnings);
    // Each warning becomes a failure of its own, so that one run shows them all.
    for (const std::string &w : warnings)
        ADD_FAILURE() << w;
    EXPECT_EQ(PT_LoaderCheck(out), "");
    // Every source file of the folder is assembled.
    size_t sources = 0;
    // Counts the sources in the folder. One that was added there but not to prog_sample_files
    // makes the count too high; the opposite case, a listed file that is missing, fails in
    // ProgSample_Build.
    for (const auto &entry :
         std::filesystem::directory_iterator(std::string(KELVORTH_SOURCE_DIR) + "/game/progs"))
        sources += entry.path().extension() == ".kpa";
    EXPECT_EQ(sources, sizeof(prog_sample_files) / sizeof(prog_sample_files[0]));
}

TEST(ProgSampleSource, EngineSlotsHoldParameterlessFunctions) {
    pt_program_t p;
    ASSERT_TRUE(PT_Read(ProgSample_Build(), p));
    static const struct { int word; const char *name; } slots[] = {
        {83, "StartFrame"}, {84, "PlayerPreThink"}, {85, "PlayerPostThink"},
        {86, "ClientKill"}, {87, "ClientConnect"}, {88, "PutClientInServer"},
        {89, "ClientDisconnect"}, {90, "SetNewParms"}, {91, "SetChangeParms"},
    };
    for (const auto &s : slots) {
        SCOPED_TRACE(s.name);
        // The engine finds these functions through fixed global words, which hold function
        // numbers. 0 would mean no function, and the upper bound has to be checked before the
        // number is used as an index.
        uint32_t fn = p.globals[s.word];
        ASSERT_GT(fn, 0u);
        ASSERT_LT(fn, p.functions.size());
        EXPECT_EQ(p.functions[fn].text, s.name);
        EXPECT_EQ(p.functions[fn].parm_count, 0);
        // A builtin has a negative first statement in this format, so a value from 1 on shows a
        // function with code of its own.
        EXPECT_GE(p.functions[fn].first_statement, 1);
    }
}

// Every entity of the sample map has a spawn function, and every key of its entity text is
// a field of the program once the loader's renames are made ("angle" to "angles", "light" to
// "light_lev"); the map builder adds "classname" and, for brush entities, "model".
TEST(ProgSampleSource, SampleMapEntitiesFindTheirSpawnFunctionsAndFields) {
    pt_program_t p;
    ASSERT_TRUE(PT_Read(ProgSample_Build(), p));
    std::string text;
    ASSERT_TRUE(ToolTest_ReadText(KELVORTH_SOURCE_DIR "/game/maps/kel1m4.map", text));
    std::istringstream map(text);
    std::string line;
    std::set<std::string> classes, keys = {"classname", "model"};
    while (std::getline(map, line)) {
        std::istringstream words(line);
        std::string first, second;
        // The first word of a line is either a keyword or a key. The second matters just for
        // "entity", where it is the class name.
        words >> first >> second;
        // Drops empty lines, comments and the words that describe geometry or building. Whatever
        // is left and isn't "entity" counts as a key, so a new keyword in the map format has to be
        // added here or it will be looked for as a field.
        if (first.empty() || first[0] == '#' || first == "end" || first == "box" ||
            first == "texture" || first == "vis" || first == "outside")
            continue;
        if (first == "entity")
            classes.insert(second);
        else
            keys.insert(first == "angle" ? "angles" : first == "light" ? "light_lev" : first);
    }
    // Keeps the test from passing on a map from which next to nothing was read.
    EXPECT_GE(classes.size(), 6u);
    for (const std::string &c : classes) {
        int fn = PT_FunctionIndex(p, c);
        ASSERT_GT(fn, 0) << "no spawn function " << c;
        EXPECT_EQ(p.functions[fn].parm_count, 0) << c;
    }
    for (const std::string &k : keys)
        EXPECT_TRUE(PT_Find(p.fielddefs, k)) << "no field " << k;
}

//==== Running it ===============================================================================

TEST_F(ProgSample, WorldspawnSetsTheMapsLightStyles) {
    Run("worldspawn", E_WORLD);
    EXPECT_TRUE(precached.count("progs/player.mdl"));   // client edicts' baseline model
    // Fatal, because looking up a missing key in a std::map would add an empty entry and the next
    // line would compare that.
    ASSERT_TRUE(styles.count(0));
    EXPECT_EQ(styles[0], "m");
    EXPECT_TRUE(styles.count(1));                   // the map's lights use styles 1 and 10
    EXPECT_TRUE(styles.count(10));
    for (const auto &s : styles) {
        EXPECT_LT(s.first, 64);
        EXPECT_FALSE(s.second.empty());
        for (char c : s.second)
            EXPECT_TRUE(c >= 'a' && c <= 'z') << "style " << s.first;
    }
    // A light entity is removed by its own spawn function.
    Run("light", E_OTHER);
    EXPECT_TRUE(removed.count(E_OTHER));
    // Called twice, so that a counter that is set to 1 can be told from one that counts.
    Run("StartFrame", E_WORLD);
    Run("StartFrame", E_WORLD);
    EXPECT_EQ(vm.F(PT_Find(vm.prog.globaldefs, "frame_count")->ofs), 2.0f);
}

// Takes one door through a full cycle. The move_state values seen are 0 at rest, 1 opening, 2 open
// and waiting, 3 closing.
TEST_F(ProgSample, DoorOpensForAPlayerWaitsAndCloses) {
    SetString(E_DOOR, "classname", "func_door");
    SetString(E_DOOR, "model", "*1");
    SetVector(E_DOOR, "angles", 0, -1, 0);          // "angle -1": up
    Set(E_DOOR, "lip", 8);
    Run("func_door", E_DOOR);
    EXPECT_EQ(Get(E_DOOR, "movetype"), 7.0f);
    EXPECT_EQ(Get(E_DOOR, "solid"), 4.0f);
    // Neither speed nor wait was set above, so both are the defaults of the spawn function.
    EXPECT_EQ(Get(E_DOOR, "speed"), 100.0f);
    EXPECT_EQ(Get(E_DOOR, "wait"), 3.0f);
    EXPECT_EQ(Get(E_DOOR, "angles", 1), 0.0f);      // the model is never turned
    EXPECT_EQ(Get(E_DOOR, "pos_end", 2), 104.0f);   // its height 112 less the lip
    EXPECT_EQ(Get(E_DOOR, "pos_end", 0), 0.0f);

    RunField("touch", E_DOOR, E_OTHER);             // not a player: nothing
    EXPECT_EQ(Get(E_DOOR, "velocity", 2), 0.0f);
    RunField("touch", E_DOOR, E_PLAYER);
    EXPECT_FLOAT_EQ(Get(E_DOOR, "velocity", 2), 100.0f);
    // 104 units at 100 a second take 1.04 s, counted from the door's local_time of 0 and not from
    // the server's 1.0.
    EXPECT_FLOAT_EQ(Get(E_DOOR, "next_think"), 1.04f);

    // Ten frames bring local_time to 1.0, the eleventh moves for the last 0.04 s and runs the
    // think function, and the twelfth is already part of the wait.
    PushFrames(E_DOOR, 12);                         // 1.04 s up
    EXPECT_EQ(Get(E_DOOR, "origin", 2), 104.0f);
    EXPECT_EQ(Get(E_DOOR, "velocity", 2), 0.0f);
    EXPECT_EQ(Get(E_DOOR, "move_state"), 2.0f);     // at its end, waiting

    // The wait of 3 s would end at about 4.04 on the door's clock. The touch comes at about 3.64
    // and starts it anew, to about 6.64, so the door is still open after 25 more frames and leaves
    // within the next ten.
    PushFrames(E_DOOR, 25);                         // a player in the doorway holds it
    RunField("touch", E_DOOR, E_PLAYER);
    PushFrames(E_DOOR, 25);
    EXPECT_EQ(Get(E_DOOR, "move_state"), 2.0f);
    PushFrames(E_DOOR, 10);
    EXPECT_EQ(Get(E_DOOR, "move_state"), 3.0f);     // on its way back
    EXPECT_LT(Get(E_DOOR, "velocity", 2), 0.0f);

    RunField("blocked", E_DOOR, E_PLAYER);          // someone under it: up again
    EXPECT_EQ(Get(E_DOOR, "move_state"), 1.0f);
    EXPECT_GT(Get(E_DOOR, "velocity", 2), 0.0f);
    // Eight seconds are enough for the rest of the way up, the wait of 3 s and the 1.04 s down.
    PushFrames(E_DOOR, 80);
    EXPECT_EQ(Get(E_DOOR, "move_state"), 0.0f);
    EXPECT_EQ(Get(E_DOOR, "origin", 2), 0.0f);
}

// The lift uses the door's edict, which is free here because each test has its own fixture. Its
// states have the same numbers as the door's.
TEST_F(ProgSample, LiftRisesWhileRiddenAndComesBack) {
    SetString(E_DOOR, "classname", "func_plat");
    SetString(E_DOOR, "model", "*2");
    Set(E_DOOR, "height", 120);
    Run("func_plat", E_DOOR);
    EXPECT_EQ(Get(E_DOOR, "speed"), 150.0f);
    EXPECT_EQ(Get(E_DOOR, "origin", 2), -120.0f);   // built at the top, resting below
    EXPECT_EQ(Get(E_DOOR, "pos_end", 2), 0.0f);

    RunField("touch", E_DOOR, E_PLAYER);
    EXPECT_FLOAT_EQ(Get(E_DOOR, "velocity", 2), 150.0f);
    // 120 units at 150 a second take 0.8 s, which is eight frames; the ninth leaves room for
    // rounding in the summed steps.
    PushFrames(E_DOOR, 9);                          // 0.8 s up
    EXPECT_EQ(Get(E_DOOR, "origin", 2), 0.0f);
    EXPECT_EQ(Get(E_DOOR, "move_state"), 2.0f);
    for (int i = 0; i < 50; i++) {                  // ridden for 5 s: stays up
        RunField("touch", E_DOOR, E_PLAYER);
        PushFrame(E_DOOR, 0.1f);
    }
    EXPECT_EQ(Get(E_DOOR, "move_state"), 2.0f);
    // With no more touches, five seconds must cover both the wait at the top and the 0.8 s down.
    PushFrames(E_DOOR, 50);
    EXPECT_EQ(Get(E_DOOR, "move_state"), 0.0f);
    EXPECT_EQ(Get(E_DOOR, "origin", 2), -120.0f);
}

TEST_F(ProgSample, TriggerShowsItsMessageUsesItsTargetAndRests) {
    SetString(E_DOOR, "classname", "func_door");
    SetString(E_DOOR, "model", "*1");
    SetString(E_DOOR, "targetname", "gate");
    SetVector(E_DOOR, "angles", 0, -1, 0);
    // The door has to be spawned and named before the trigger is touched, since using a target
    // means finding it by its targetname.
    Run("func_door", E_DOOR);
    SetString(E_TRIGGER, "classname", "trigger_multiple");
    SetString(E_TRIGGER, "model", "*3");
    SetString(E_TRIGGER, "message", "The keeper left by the high door.");
    SetString(E_TRIGGER, "target", "gate");
    Set(E_TRIGGER, "wait", 2);
    Run("trigger_multiple", E_TRIGGER);
    EXPECT_EQ(Get(E_TRIGGER, "solid"), 1.0f);
    EXPECT_EQ(Get(E_TRIGGER, "model_index"), 0.0f);  // invisible, still its model's size
    EXPECT_EQ(vm.Field(E_TRIGGER, Field("model")), 0u);
    EXPECT_EQ(Get(E_TRIGGER, "size", 0), 128.0f);

    RunField("touch", E_TRIGGER, E_OTHER);
    EXPECT_TRUE(centred.empty());
    // The program switches self and other while it uses the target. The two comparisons below show
    // that they are put back, so the code that runs after it still sees the trigger and the
    // player.
    RunField("touch", E_TRIGGER, E_PLAYER);
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_EQ(centred[0], "The keeper left by the high door.");
    EXPECT_EQ(Get(E_DOOR, "move_state"), 1.0f);     // the target door was used
    EXPECT_EQ(vm.g[28], vm.Entity(E_TRIGGER));       // self and other put back
    EXPECT_EQ(vm.g[29], vm.Entity(E_PLAYER));

    // The trigger is no pusher, so the server's clock is moved directly and RunField passes it on.
    // 1.5 s is inside the wait of 2 and the touch is ignored; another 0.6 makes 2.1 s, and the
    // message appears again.
    sv_time += 1.5;
    RunField("touch", E_TRIGGER, E_PLAYER);
    EXPECT_EQ(centred.size(), 1u);
    sv_time += 0.6;
    RunField("touch", E_TRIGGER, E_PLAYER);
    EXPECT_EQ(centred.size(), 2u);
}

TEST_F(ProgSample, PlayerEntersAtTheStartAndJumpsOncePerPress) {
    // The order is that of a new player: SetNewParms fills the carried words first, because
    // PutClientInServer takes the player's health from them.
    Run("SetNewParms", E_WORLD);
    EXPECT_EQ(vm.F(43), 100.0f);
    Run("ClientConnect", E_PLAYER);
    Run("PutClientInServer", E_PLAYER);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "Ranger entered the cistern\n");
    EXPECT_EQ(Get(E_PLAYER, "origin", 0), -256.0f);
    // One unit above the start spot's 24.
    EXPECT_EQ(Get(E_PLAYER, "origin", 2), 25.0f);
    EXPECT_EQ(Get(E_PLAYER, "angles", 1), 90.0f);
    EXPECT_EQ(Get(E_PLAYER, "health"), 100.0f);
    EXPECT_EQ(Get(E_PLAYER, "movetype"), 3.0f);
    EXPECT_EQ(Get(E_PLAYER, "solid"), 3.0f);
    // The model's own bounds reach 31 up and are 40 wide. 32 for both shows that the player's box
    // was set after the model, which would otherwise have overwritten it.
    EXPECT_EQ(Get(E_PLAYER, "maxs", 2), 32.0f);
    EXPECT_EQ(Get(E_PLAYER, "size", 0), 32.0f);
    EXPECT_EQ(Get(E_PLAYER, "view_offset", 2), 22.0f);

    // Flag bits: 512 on the ground, 4096 the button was released since the last jump.
    static const struct {
        const char *what;
        int         flags, button, water;
        // The upward velocity expected after the call; the loop sets the velocity to zero first,
        // so it is all due to this one frame.
        float       speed;
        int         flags_after;
    } steps[] = {
        {"a press on the ground jumps", 512 | 4096, 1, 0, 270, 0},
        {"holding it after landing does not", 512, 1, 0, 0, 512},
        {"releasing it arms the next jump", 512, 0, 0, 0, 512 | 4096},
        {"no jump in the air", 4096, 1, 0, 0, 4096},
        {"deep water swims up", 4096, 1, 2, 100, 4096},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        // Each row sets all its inputs, so the rows don't depend on what the one before left
        // behind. The first starts with 512 | 4096 and ends with 0: the jump takes the player off
        // the ground and uses up the release.
        Set(E_PLAYER, "flags", (float)s.flags);
        Set(E_PLAYER, "button_jump", (float)s.button);
        Set(E_PLAYER, "water_level", (float)s.water);
        SetVector(E_PLAYER, "velocity", 0, 0, 0);
        Run("PlayerPreThink", E_PLAYER);
        EXPECT_EQ(Get(E_PLAYER, "velocity", 2), s.speed);
        EXPECT_EQ(Get(E_PLAYER, "flags"), (float)s.flags_after);
    }

    // A hard landing kicks the view; a soft one does not.
    static const struct { float fall; float kick; } landings[] = {{-500, 5}, {-200, 0}};
    for (const auto &l : landings) {
        // Reset for each landing, or the kick of 5 from the first would still be there for the
        // second.
        SetVector(E_PLAYER, "kick_angles", 0, 0, 0);
        Set(E_PLAYER, "flags", 0);
        SetVector(E_PLAYER, "velocity", 0, 0, l.fall);
        // A landing takes two calls. The first, in the air, notes the speed of the fall; the
        // second, with the ground flag set, turns it into the kick and clears fall_speed, so one
        // landing kicks once.
        Run("PlayerPostThink", E_PLAYER);
        Set(E_PLAYER, "flags", 512);
        Run("PlayerPostThink", E_PLAYER);
        EXPECT_FLOAT_EQ(Get(E_PLAYER, "kick_angles", 0), l.kick);
        EXPECT_EQ(Get(E_PLAYER, "fall_speed"), 0.0f);
    }

    // Health carried to the next level, at least 50.
    Set(E_PLAYER, "health", 30);
    // 30 is raised to the floor of 50, while 80 below passes unchanged, so the floor is no fixed
    // value.
    Run("SetChangeParms", E_PLAYER);
    EXPECT_EQ(vm.F(43), 50.0f);
    Set(E_PLAYER, "health", 80);
    Run("SetChangeParms", E_PLAYER);
    EXPECT_EQ(vm.F(43), 80.0f);
    // The bolter (4) and the bolts go along, the key (131072) of the level stays behind.
    Set(E_PLAYER, "items", 4 | 512 | 131072);
    Set(E_PLAYER, "ammo_nails", 37);
    Run("SetChangeParms", E_PLAYER);
    EXPECT_EQ(vm.F(44), (float)(4 | 512));
    EXPECT_EQ(vm.F(45), 37.0f);
    // Reads the carried words back into the player, here in the same level, which shows that both
    // functions agree on which word holds what.
    Run("PutClientInServer", E_PLAYER);
    EXPECT_EQ(Get(E_PLAYER, "items"), (float)(4 | 512));
    EXPECT_EQ(Get(E_PLAYER, "ammo_nails"), 37.0f);
    EXPECT_EQ(Get(E_PLAYER, "health"), 80.0f);

    // Moved well away first, so that being back at x = -256 can only come from ClientKill.
    SetVector(E_PLAYER, "origin", 300, 300, 300);
    Run("ClientKill", E_PLAYER);
    EXPECT_EQ(printed.back(), "Ranger starts over\n");
    EXPECT_EQ(Get(E_PLAYER, "origin", 0), -256.0f);
    Run("ClientDisconnect", E_PLAYER);
    EXPECT_EQ(printed.back(), "Ranger left the cistern\n");
}
