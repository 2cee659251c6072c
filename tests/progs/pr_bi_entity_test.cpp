// pr_bi_entity_test.cpp: the entity builtins called from game code: spawning and removing
// (also from inside a touch function), origin, size and model with their refusals and
// errors, and the searches of the edict table.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static const char PR_BI_ENTITY_PROGRAM[] = R"(
global entity pe
global entity re
global entity victim
global vector pv1
global vector pv2
global string ps
global float pf
global field pfld
global float calls
field float touch_log

function void do_spawn()
    re = spawn()
end
function void do_remove()
    remove(pe)
end
function void do_setorigin()
    setorigin(pe, pv1)
end
function void do_setsize()
    setsize(pe, pv1, pv2)
end
function void do_setmodel()
    setmodel(pe, ps)
end
function void do_find()
    re = find(pe, classname, ps)
end
function void do_find_field()
    re = find(pe, pfld, ps)
end
function void do_nextent()
    re = nextent(pe)
end
function void do_findradius()
    re = findradius(pv1, pf)
end

function void touch_record()
    calls = calls + 1
    self.touch_log = calls
end
function void touch_remove()
    touch_record()
    remove(victim)
end
)";

// Edicts 1 to maxclients are the clients; spawned entities follow.
static void PrBiEntity_Start(int maxclients = 1) {
    // Loads the map too, since linking, models and touch functions need a world to work on.
    PrBi_Start(PR_BI_ENTITY_PROGRAM, SV_TEST_MAP, maxclients);
}

// Makes an entity directly, without the spawn builtin, so that the other tests do not depend on
// it. The name is turned into a string value that the program can read.
static edict_t *PrBiEntity_Spawn(const char *classname = "") {
    edict_t *edict = ED_Alloc();
    edict->v.classname = PrTest_EngineString(classname);
    return edict;
}

// Copies all the field words of an entity, so that a later comparison can show that a refused call
// changed none of them.
static std::vector<prvalue_t> PrBiEntity_Fields(edict_t *edict) {
    const prvalue_t *words = ED_FieldWords(edict);
    return std::vector<prvalue_t>(words, words + progs_header.entityfield_count);
}

// Needed by the comparison of two vectors from PrBiEntity_Fields. It compares raw bits, as a word
// may hold a float, a string or an entity; a zero that changed its sign would count as a change.
static bool operator==(const prvalue_t &a, const prvalue_t &b) {
    return a.bits == b.bits;
}

// An entity value is the entity's number times its size, so the division gives the number back.
static int PrBiEntity_Number(const char *global) {
    return PrTest_Global(global)->i / progs_edict_size;
}

//==== Spawning and removing ===================================================================

TEST(PrBiEntity, SpawnHandsOutAClearedEntityAndRemoveFreesIt) {
    PrBiEntity_Start();
    // With no free places below, the next spawned entity gets the number that equals the old
    // count.
    int before = sv.num_edicts;
    PrTest_Run("do_spawn");
    edict_t *edict = PrBi_Edict("re");
    EXPECT_EQ(ED_NumberOf(edict), before);
    EXPECT_FALSE(edict_free[before]);
    EXPECT_EQ(edict->v.classname, 0);

    // Made solid and linked by hand, because a freshly spawned entity is in no area list and its
    // removal could then show nothing about the unlinking. The assertion below confirms this
    // starting point.
    edict->v.solid = SOLID_BBOX;
    SV_LinkEntity(edict, 0);
    ASSERT_NE(SvTest_NodeOf(edict), -1);
    PrBi_SetEdict("pe", edict);
    PrTest_Run("do_remove");
    EXPECT_TRUE(edict_free[before]);
    EXPECT_EQ(SvTest_NodeOf(edict), -1) << "a removed entity leaves its area list";
    EXPECT_EQ(Test_TakeConsole(), "");
}

// Refused calls print the program's context (with eight statements where the full context
// is asked for) and the refusal, and change nothing at all.
TEST(PrBiEntity, ChangesToTheWorldAndRemovalOfClientsAreRefused) {
    // With four clients the table covers the world, a client in the middle and the last client,
    // where an off-by-one in the limit would show. full_context tells whether the call prints
    // several lines of the program before the refusal or just one.
    static const struct {
        const char *what;
        const char *function;
        int         number;
        const char *message;
        bool        full_context;
    } cases[] = {
        {"remove the world", "do_remove", 0, "PF_Remove: cannot remove world entity\n", false},
        {"remove client 3", "do_remove", 3, "PF_Remove: cannot remove client 3 entity\n", false},
        {"remove the last client", "do_remove", 4, "PF_Remove: cannot remove client 4 entity\n",
         false},
        {"move the world", "do_setorigin", 0, "PF_setorigin: cannot modify world entity\n",
         true},
        {"size the world", "do_setsize", 0, "PF_setsize: cannot modify world entity\n", true},
        {"model the world", "do_setmodel", 0, "PF_setmodel: cannot modify world entity\n",
         true},
    };
    // One server serves all the rows: a refused call changes nothing that the next row could
    // stumble over.
    PrBiEntity_Start(4);
    // The other arguments are valid: mins lie below maxs and "*1" is precached. So only the choice
    // of the entity can be the reason for a refusal.
    PrBi_SetVector("pv1", 8, 8, 8);
    PrBi_SetVector("pv2", 16, 16, 16);
    PrTest_Global("ps")->i = PrTest_EngineString("*1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edict_t *edict = ED_EdictAt(c.number);
        PrBi_SetEdict("pe", edict);
        // Taken just before the call, to be compared with the fields after it.
        std::vector<prvalue_t> fields = PrBiEntity_Fields(edict);
        Test_TakeConsole();
        PrTest_Run(c.function);
        std::string printed = Test_TakeConsole();

        // The refusal carries the leading \002 character and must be the very last thing printed,
        // so the end of the output is compared and not just searched. The size check comes first
        // because substr would get a wrapped position from a shorter text.
        std::string warning = std::string("\002") + c.message;
        ASSERT_GE(printed.size(), warning.size());
        EXPECT_EQ(printed.substr(printed.size() - warning.size()), warning);
        // Finds the context line of the called function. The newlines before it are counted: a
        // short context has at most one, while the full one lists earlier statements and has more.
        size_t statements = printed.find(std::string(" : ") + c.function + " : statement");
        ASSERT_NE(statements, std::string::npos) << printed;
        int lines = 0;
        for (size_t i = 0; i < statements; i++)
            lines += printed[i] == '\n';
        EXPECT_EQ(lines > 1, c.full_context) << printed;
        EXPECT_FALSE(edict_free[c.number]);
        EXPECT_TRUE(PrBiEntity_Fields(edict) == fields);
    }
}

TEST(PrBiEntity, EntitiesBeyondTheClientsAreRemovedAndClientsMoved) {
    PrBiEntity_Start(2);
    // With two clients this is the last one. It is refused for removal but may be moved, which
    // separates the two kinds of limit.
    edict_t *client = ED_EdictAt(2);
    PrBi_SetEdict("pe", client);
    PrBi_SetVector("pv1", 40, 50, 60);
    PrTest_Run("do_setorigin");
    EXPECT_EQ(PrBi_Text(client->v.origin), "40 50 60") << "only the world is never moved";

    edict_t *edict = PrBiEntity_Spawn();
    // World 0 and clients 1 and 2 leave 3 as the first number that can be removed.
    ASSERT_EQ(ED_NumberOf(edict), 3);
    PrBi_SetEdict("pe", edict);
    PrTest_Run("do_remove");
    EXPECT_TRUE(edict_free[3]);
    // Covers the move and the removal together: accepted calls print nothing.
    EXPECT_EQ(Test_TakeConsole(), "");
}

// Every entity a builtin is handed goes through the accessors: one past the table is fatal
// under the builtin's name.
TEST(PrBiEntity, BadEntitiesAreFatalUnderTheBuiltinsName) {
    // The names are spelled as the builtins report them, so the capital letters differ from one to
    // the next.
    static const struct {
        const char *function;
        const char *name;
    } cases[] = {
        {"do_remove", "PF_Remove"}, {"do_setorigin", "PF_setorigin"},
        {"do_setsize", "PF_setsize"}, {"do_setmodel", "PF_setmodel"},
        {"do_find", "PF_Find"}, {"do_nextent", "PF_nextent"},
    };
    PrBiEntity_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        // The first value past the table: its number equals the count, which is why both numbers
        // in the expected message are the same.
        PrTest_Global("pe")->i = sv.num_edicts * progs_edict_size;
        EXPECT_EQ(PrTest_RunFatal(c.function),
                  std::string(c.name) + ": invalid edict " + std::to_string(sv.num_edicts) +
                      ", max = " + std::to_string(sv.num_edicts));
        // A value of 1 falls inside the first entity and not on a boundary. It is reported as the
        // fraction 1 / progs_edict_size, so the expected text is made with the same %g form.
        PrTest_Global("pe")->i = 1;
        char misaligned[128];
        snprintf(misaligned, sizeof(misaligned), "%s: misaligned edict %g", c.name,
                 1.0 / progs_edict_size);
        EXPECT_EQ(PrTest_RunFatal(c.function), misaligned);
    }
}

//==== Removal inside a touch function =========================================================

// The first trigger's touch function removes one of the three; a trigger removed before its
// turn is skipped with a developer note and the lists keep the others in order.
TEST(PrBiEntity, RemoveInsideATouchFunctionSkipsTheRemovedTrigger) {
    // A log holds the running number of the call that touched the trigger, and 0 means that it was
    // not called. When the next one is removed, the first logs 1, the second stays at 0 and the
    // third gets 2.
    static const struct {
        const char *what;
        int         victim;
        float       logs[3];
    } cases[] = {
        {"removes itself", 0, {1, 2, 3}},
        {"removes the next one", 1, {1, 0, 2}},
        {"removes the last one", 2, {1, 2, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new start for each row clears the call counter and the area lists that the removal has
        // changed.
        PrBiEntity_Start();
        // All three have the same box, so the mover overlaps each of them and only their order in
        // the list decides who is called first. Just the first one removes anything.
        edict_t *triggers[3] = {SvTest_Trigger({-8, -8, -8}, {8, 8, 8}, "touch_remove"),
                                SvTest_Trigger({-8, -8, -8}, {8, 8, 8}, "touch_record"),
                                SvTest_Trigger({-8, -8, -8}, {8, 8, 8}, "touch_record")};
        // Set before the link, as the touch function reads the global while the link is still
        // going on.
        PrBi_SetEdict("victim", triggers[c.victim]);
        edict_t *mover = SvTest_Spawn(SOLID_SLIDEBOX, {0, 0, 0}, {-16, -16, -16}, {16, 16, 16});
        Test_TakeConsole();
        // The second argument 1 asks for the touch functions; with 0 the entity would only be put
        // into its list.
        SV_LinkEntity(mover, 1);
        std::vector<edict_t *> left;
        for (int i = 0; i < 3; i++) {
            // The log of a removed trigger is still read here: the one that removes itself wrote
            // its 1 before it was freed, and that number has to remain.
            EXPECT_EQ(SvTest_Log(triggers[i], "touch_log"), c.logs[i]) << "trigger " << i;
            EXPECT_EQ(edict_free[ED_NumberOf(triggers[i])] != 0, i == c.victim);
            if (i != c.victim)
                left.push_back(triggers[i]);
        }
        // The remaining two must still be in the root node's list in their old order, so the
        // removal in the middle of the walk did not break the links.
        EXPECT_EQ(SvTest_List(&sv_areanodes[0].trigger_edicts), left);
        bool skipped = Test_TakeConsole().find("SV_TouchLinks: free touched trigger_edict (") !=
                       std::string::npos;
        // A trigger that removes itself was already being called, so nothing is skipped and no
        // note appears. The note comes only for a victim whose turn was still ahead.
        EXPECT_EQ(skipped, c.victim > 0);
    }
}

//==== Origin and size =========================================================================

// Both link the entity at once, without running the touch functions of what it then overlaps.
TEST(PrBiEntity, SetoriginAndSetsizeLinkWithoutTouching) {
    PrBiEntity_Start();
    // The trigger reaches from 92 to 108 on x. The first call leaves the entity at the origin,
    // away from it, and the second puts it at 100, inside.
    edict_t *trigger = SvTest_Trigger({92, -8, -8}, {108, 8, 8}, "touch_record");
    edict_t *edict = PrBiEntity_Spawn();
    edict->v.solid = SOLID_SLIDEBOX;
    PrBi_SetEdict("pe", edict);

    PrBi_SetVector("pv1", -16, -16, -24);
    PrBi_SetVector("pv2", 16, 16, 32);
    PrTest_Run("do_setsize");
    EXPECT_EQ(PrBi_Text(edict->v.mins), "-16 -16 -24");
    EXPECT_EQ(PrBi_Text(edict->v.maxs), "16 16 32");
    // The size is maxs minus mins, so the height is 32 - (-24) = 56.
    EXPECT_EQ(PrBi_Text(edict->v.size), "32 32 56");
    // The linked box is one unit larger on each side: -16 - 1 = -17 and -24 - 1 = -25. That it is
    // already filled in shows that setsize has linked the entity.
    EXPECT_EQ(PrBi_Text(edict->v.abs_mins), "-17 -17 -25");
    // A box across the middle of the map fits into neither half, so it stays in the root node.
    EXPECT_EQ(SvTest_NodeOf(edict), 0);

    PrBi_SetVector("pv1", 100, 0, 0);
    PrTest_Run("do_setorigin");
    EXPECT_EQ(PrBi_Text(edict->v.origin), "100 0 0");
    // Origin plus maxs plus the extra unit: 100 + 16 + 1 = 117 on x and 0 + 32 + 1 = 33 on z.
    EXPECT_EQ(PrBi_Text(edict->v.abs_maxs), "117 17 33");
    EXPECT_NE(SvTest_NodeOf(edict), -1);
    // The boxes overlap now, yet neither the trigger's own log nor the common counter has moved.
    EXPECT_EQ(SvTest_Log(trigger, "touch_log"), 0);
    EXPECT_EQ(PrTest_Global("calls")->f, 0);
}

TEST(PrBiEntity, BackwardsBoundsEndTheGameNamingTheFirstBadAxis) {
    // In the second row x and y are both backwards and only x is named. Equal bounds are allowed,
    // as the check refuses only mins that are greater than maxs.
    static const struct {
        const char   *what;
        sv_test_vec_t mins, maxs;
        const char   *message;          // null: accepted
    } cases[] = {
        {"z backwards", {0, 0, 10}, {0, 0, 5}, "SetMinMaxSize: backwards mins/maxs (z, 10/5)"},
        {"x before y", {3, 2, 0}, {-1, -1.5, 0}, "SetMinMaxSize: backwards mins/maxs (x, 3/-1)"},
        {"y only", {0, 2, 0}, {0, -1.5, 0}, "SetMinMaxSize: backwards mins/maxs (y, 2/-1.5)"},
        {"equal bounds: a point", {5, 5, 5}, {5, 5, 5}, nullptr},
    };
    PrBiEntity_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new entity for each row, so that its bounds are still zero and the last check can tell
        // that nothing was set.
        edict_t *edict = PrBiEntity_Spawn();
        PrBi_SetEdict("pe", edict);
        PrBi_SetVector("pv1", c.mins.x, c.mins.y, c.mins.z);
        PrBi_SetVector("pv2", c.maxs.x, c.maxs.y, c.maxs.z);
        if (!c.message) {
            PrTest_Run("do_setsize");
            EXPECT_EQ(PrBi_Text(edict->v.size), "0 0 0");
            continue;
        }
        std::string printed = PrTest_RunEndingGame("do_setsize");
        EXPECT_NE(printed.find(std::string(c.message) + "\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("\nEDICT " + std::to_string(ED_NumberOf(edict)) + ":\n"),
                  std::string::npos)
            << "the entity is printed first";
        // The bounds are checked before they are stored. Rows with a nonzero maxs, such as z 5,
        // would show here if the order were the other way round.
        EXPECT_EQ(PrBi_Text(edict->v.maxs), "0 0 0") << "nothing is set";
    }
}

//==== Models ==================================================================================

TEST(PrBiEntity, SetmodelTakesThePlaceAndTheBoundsOfAPrecachedModel) {
    // place is the index in the precache list that must end up in model_index. The same index
    // picks the loaded model, whose bounds the entity takes.
    static const struct {
        const char *what;
        const char *name;               // null: the null string
        int         place;              // -1: not precached
    } cases[] = {
        {"a brush model: its bounds", "*1", 2},
        {"precached but not loaded: a point box", "progs/unloaded.mdl", 3},
        {"the null string: place 0, a point box", nullptr, 0},
        {"not precached: the game ends", "progs/none.mdl", -1},
    };
    PrBiEntity_Start();
    // Gives place 3 a name while sv.models[3] stays without a model, which is the case of a name
    // that is listed but not loaded.
    sv.model_precache[3] = "progs/unloaded.mdl";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edict_t *edict = PrBiEntity_Spawn();
        edict->v.solid = SOLID_BBOX;
        // A point away from the map's origin, so the rows without a model do not meet the
        // condition for the developer warning that is tested further below.
        edict->v.origin[0] = 1;
        PrBi_SetEdict("pe", edict);
        // The null string must stay 0. Making an engine string from an empty text could give a
        // value that is not 0.
        string_t name = c.name ? PrTest_EngineString(c.name) : 0;
        PrTest_Global("ps")->i = name;
        if (c.place < 0) {
            std::string printed = PrTest_RunEndingGame("do_setmodel");
            EXPECT_NE(printed.find("PF_setmodel: no precache: progs/none.mdl\n"),
                      std::string::npos)
                << printed;
            // The search fails before the first field is written, so the entity keeps no half-set
            // model.
            EXPECT_EQ(edict->v.model, 0);
            continue;
        }
        PrTest_Run("do_setmodel");
        EXPECT_EQ(edict->v.model, name) << "the program's own string value is kept";
        EXPECT_EQ(edict->v.model_index, c.place);
        // May be null for places that have no loaded model; the expected box is then all zeros.
        const model_t *model = sv.models[c.place];
        float none[3] = {0, 0, 0};
        EXPECT_EQ(PrBi_Text(edict->v.mins), PrBi_Text(model ? model->mins : none));
        EXPECT_EQ(PrBi_Text(edict->v.maxs), PrBi_Text(model ? model->maxs : none));
        // setmodel ends with a link, even when the box is only a point.
        EXPECT_NE(SvTest_NodeOf(edict), -1) << "linked";
    }
    // Guards the comparisons above: bounds of zero on both sides would also have matched.
    EXPECT_EQ(PrBi_Text(sv.models[2]->mins), "149 -201 -1") << "the brush model's own box";
}

// A list with all 1024 places taken has no terminator: the search ends with the list.
TEST(PrBiEntity, SetmodelSearchesAFullModelListToItsEndOnly) {
    PrBiEntity_Start();
    std::vector<std::string> names;
    // The first places keep the names of the test map, so that the list still fits the models that
    // are loaded. The rest get names made from their index.
    for (int i = 0; i < MAX_MODELS; i++)
        names.push_back(i < (int)sv_test_model_names.size() ? sv_test_model_names[i]
                                                           : "progs/m" + std::to_string(i));
    // The pointers are taken in a second loop, after the last push_back. A growing vector moves
    // its strings, and a short string keeps its characters inside itself, so earlier pointers
    // would be left dangling. For the same reason names has to live as long as the list is used.
    for (int i = 0; i < MAX_MODELS; i++)
        sv.model_precache[i] = names[i].c_str();
    // A bait: a search that ran one place too far would find this name and accept it as a model.
    sv.sound_precache[0] = "progs/beyond.mdl";     // what lies right after the list

    edict_t *edict = PrBiEntity_Spawn();
    PrBi_SetEdict("pe", edict);
    // The name in the last place, 1023, must still be found, so the search may not stop early
    // either.
    PrTest_Global("ps")->i = PrTest_EngineString("progs/m1023");
    PrTest_Run("do_setmodel");
    EXPECT_EQ(edict->v.model_index, 1023);

    PrTest_Global("ps")->i = PrTest_EngineString("progs/beyond.mdl");
    std::string printed = PrTest_RunEndingGame("do_setmodel");
    EXPECT_NE(printed.find("PF_setmodel: no precache: progs/beyond.mdl\n"), std::string::npos);
}

// Developers hear of a solid entity that gets no model at the map's origin while the map
// loads; shootable or untouchable triggers are solid without a model by design.
TEST(PrBiEntity, SetmodelWarnsOfSolidEntitiesWithoutAModelAtTheOrigin) {
    // The first row warns, and the next four each change one condition of it, which is enough to
    // silence the warning. The other rows try the exception for triggers: health or spawn flag 1
    // grants it, flag 2 alone does not, and a class that is not one of these triggers does not get
    // it even with both.
    static const struct {
        const char *what;
        const char *classname;
        float       solid, x, health, spawn_flags;
        int         state;
        bool        named;
        bool        warns;
    } cases[] = {
        {"solid at the origin", "monster_x", 2, 0, 0, 0, SV_STATE_LOADING, false, true},
        {"not solid", "monster_x", 0, 0, 0, 0, SV_STATE_LOADING, false, false},
        {"away from the origin", "monster_x", 2, 1, 0, 0, SV_STATE_LOADING, false, false},
        {"server running", "monster_x", 2, 0, 0, 0, SV_STATE_ACTIVE, false, false},
        {"a model named", "monster_x", 2, 0, 0, 0, SV_STATE_LOADING, true, false},
        {"trigger_once with health", "trigger_once", 1, 0, 10, 0, SV_STATE_LOADING, false,
         false},
        {"trigger_secret, spawn flag 1", "trigger_secret", 1, 0, 0, 1, SV_STATE_LOADING, false,
         false},
        {"trigger_multiple, spawn flag 2 only", "trigger_multiple", 1, 0, 0, 2,
         SV_STATE_LOADING, false, true},
        {"another class with health", "func_button", 1, 0, 10, 1, SV_STATE_LOADING, false,
         true},
    };
    PrBiEntity_Start();
    // The warning is meant for developers, so the cvar has to be on before the rows are tried.
    Cvar_Set("developer", "1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edict_t *edict = PrBiEntity_Spawn(c.classname);
        edict->v.solid = c.solid;
        edict->v.origin[0] = c.x;
        edict->v.health = c.health;
        edict->v.spawn_flags = c.spawn_flags;
        // Set in each row, since the server is already running after the start while most rows
        // need it to be loading.
        sv.state = c.state;
        PrBi_SetEdict("pe", edict);
        // With named set, the valid "*1" is used; otherwise the null string, which setmodel
        // accepts as no model.
        PrTest_Global("ps")->i = c.named ? PrTest_EngineString("*1") : 0;
        Test_TakeConsole();
        PrTest_Run("do_setmodel");
        std::string expected = "\002PF_setmodel: no model for solid edict " +
                               std::to_string(ED_NumberOf(edict)) + " (" + c.classname + ")\n";
        // The whole output is compared, so rows that expect silence fail on any other line as
        // well.
        EXPECT_EQ(Test_TakeConsole(), c.warns ? expected : "");
    }
}

//==== Searching ===============================================================================

// Edicts: 1 the client (no classname), 2 "a", 3 "b", 4 "a" but free, 5 "a".
TEST(PrBiEntity, FindAndNextentWalkTheEntitiesInUseInNumberOrder) {
    // Both builtins begin behind the entity they are given: find from 2 does not return 2 again,
    // although its name matches. The world, 0, stands for nothing found, so a program can loop
    // until it gets that.
    static const struct {
        const char *what;
        const char *function;
        int         start;
        const char *text;
        int         found;
    } cases[] = {
        {"find from the world", "do_find", 0, "a", 2},
        {"find skips the free one", "do_find", 2, "a", 5},
        {"find past the last: the world", "do_find", 5, "a", 0},
        {"find needs the exact text", "do_find", 0, "A", 0},
        {"the empty text finds unset fields", "do_find", 0, "", 1},
        {"nextent from the world", "do_nextent", 0, nullptr, 1},
        {"nextent skips the free one", "do_nextent", 3, nullptr, 5},
        {"nextent after the last: the world", "do_nextent", 5, nullptr, 0},
    };
    PrBiEntity_Start();
    for (const char *classname : {"a", "b", "a", "a"})
        PrBiEntity_Spawn(classname);
    // Freed after all four exist, which leaves a gap with a used entity behind it. Freed earlier,
    // its place might have been handed out again.
    ED_Free(ED_EdictAt(4));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBi_SetEdict("pe", ED_EdictAt(c.start));
        // nextent does not read the text, so its rows pass 0.
        PrTest_Global("ps")->i = c.text ? PrTest_EngineString(c.text) : 0;
        PrTest_Global("re")->i = -1;
        PrTest_Run(c.function);
        EXPECT_EQ(PrBiEntity_Number("re"), c.found);
    }
}

TEST(PrBiEntity, FindChecksTheFieldAndTheTextsItCompares) {
    PrBiEntity_Start();
    edict_t *edict = PrBiEntity_Spawn("a");
    PrTest_Global("ps")->i = PrTest_EngineString("a");
    // Fields are numbered from 0, so the count itself is the first number that is out of range.
    PrTest_Global("pfld")->i = progs_header.entityfield_count;
    EXPECT_EQ(PrTest_RunFatal("do_find_field"),
              "PF_Find: invalid entity field (" +
                  std::to_string(progs_header.entityfield_count) +
                  ", max = " + std::to_string(progs_header.entityfield_count) + ")");

    // A float field read as a text points nowhere the engine owns.
    edict->v.health = 100;
    // Picks the word of health as if it were a string field. The bits of 100.0f are 0x42C80000,
    // far from any string value, and the check has to stop the search before that is read as a
    // text.
    PrTest_Global("pfld")->i = ENTFIELD_WORD(health);
    // Only the beginning is compared, as the rest of the message depends on the bad value.
    EXPECT_EQ(PrTest_RunFatal("do_find_field").rfind("PF_Find: invalid string pointer", 0), 0u);
}

// Box centres around (0 0 0): 2 at distance 10, 3 at 10 (box above its origin), 4 at the
// point itself, 5 not solid at the point, 6 at 100.
TEST(PrBiEntity, FindradiusChainsTheSolidEntitiesWhoseCentreIsNear) {
    // The limit is inclusive: 2 and 3 lie at exactly 10 and are found with radius 10 but not with
    // 9.99. Since squares are compared, -10 works like 10, both giving 100.
    static const struct {
        const char      *what;
        float            radius;
        std::vector<int> chain;         // from the returned head on
    } cases[] = {
        {"radius 10: the last found heads the chain", 10, {4, 3, 2}},
        {"just under 10", 9.99f, {4}},
        {"radius 0: the centre exactly at the point", 0, {4}},
        {"a negative radius counts squared", -10, {4, 3, 2}},
        {"everything", 1000, {6, 4, 3, 2}},
    };
    PrBiEntity_Start();
    // The centre is the origin plus the middle of the bounds. For entity 3 that is z = (0 + 20) /
    // 2 = 10, though its origin is at the point; for entity 4 it is -5 + (0 + 10) / 2 = 0, though
    // its origin is not.
    struct {
        float solid;
        sv_test_vec_t origin, mins, maxs;
    } spawned[] = {
        {SOLID_BBOX, {10, 0, 0}, {-1, -1, -1}, {1, 1, 1}},
        {SOLID_TRIGGER, {0, 0, 0}, {0, 0, 0}, {0, 0, 20}},
        {SOLID_BSP, {0, 0, -5}, {-2, -2, 0}, {2, 2, 10}},
        {SOLID_NOT, {0, 0, 0}, {-1, -1, -1}, {1, 1, 1}},
        {SOLID_SLIDEBOX, {100, 0, 0}, {-1, -1, -1}, {1, 1, 1}},
    };
    // Spawned in table order behind the client, so the numbers run from 2 to 6 as in the expected
    // chains.
    for (const auto &s : spawned)
        SvTest_Spawn((int)s.solid, s.origin, s.mins, s.maxs);
    // The same entities serve all rows and keep their chain fields from one call to the next. With
    // radius 9.99, entity 4 must therefore end the chain again, although the row before linked it
    // to 3.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBi_SetVector("pv1", 0, 0, 0);
        PrTest_Global("pf")->f = c.radius;
        PrTest_Run("do_findradius");
        std::vector<int> chain;
        // Follows the links from the returned head until the world, value 0, ends the chain. Each
        // entity found is put in front of the earlier ones, so the numbers fall: 2, then 3 to 2,
        // then 4 to 3 to 2. The limit of 10 ends the loop if the links ever form a circle.
        for (int value = PrTest_Global("re")->i; value && chain.size() < 10;
             value = ((edict_t *)pr_EdictOffset("chain", value, 0))->v.chain)
            chain.push_back(value / progs_edict_size);
        EXPECT_EQ(chain, c.chain);
    }
}
