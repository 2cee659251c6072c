// pr_edict_test.cpp: edicts: allocation with both reuse policies and their timing, freeing,
// the "excessive edicts" warning, spawning a map with skill and deathmatch inhibition, the
// key/value grammar and its errors, the value printers, and the save blocks read back.
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/progs/pr_test_fixture.h"

//==== Fixture =================================================================================

static const char *const pr_edict_source =
    "field float light_lev\nfield float q\nfield string note\nfield entity buddy\n"
    "field field which\nfield function act\nfield float a_rather_long_field_name_over_31\n"
    "global saved float kept\nglobal saved string kept_text\nglobal saved entity kept_ent\n"
    "global float plain\nglobal float spawned\nglobal float world_spawned\n"
    "function void worldspawn()\n    world_spawned = world_spawned + 1\nend\n"
    "function void counter()\n    spawned = spawned + 1\nend\n"
    "function void info_null()\nend\n"
    "function void act_fn()\nend\n";

// Edict 0 is the world and the next maxclients edicts belong to clients, so with one client a
// test's first ED_Alloc gives edict 2. Draining the console last keeps loading messages out of the
// exact comparisons.
static void PrEdict_Load(int maxclients = 1) {
    PrTest_Load(pr_edict_source);
    PrTest_SpawnTable(maxclients);
    Test_TakeConsole();
}

// Parses one block (its "{" already read) into edict 2; returns what was printed.
static std::string PrEdict_Parse(const std::string &block, int line = -1) {
    // Static, so the characters stay in place after the call returns, until the next parse
    // replaces them. Edict 2 is written whether or not the test has allocated it.
    static std::string text;
    text = block;
    Test_TakeConsole();
    ED_ParseEdict(text.c_str(), ED_EdictAt(2), line);
    return Test_TakeConsole();
}

// The file has just been written, so its position is at the end; C also requires a call such as
// rewind between writing and reading one stream. Closing the file is left to the caller.
static std::string PrEdict_ReadFile(FILE *file) {
    std::string text;
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    return text;
}

//==== Allocation ==============================================================================

TEST(PrEdict, ReuseAfterHalfASecondOrFromTheLevelStart) {
    // The wait must exceed half a second: 5.5 - 5.0 is exactly 0.5 in binary and still blocks
    // reuse. The last row waited just 0.1 s and is reused anyway, because an edict freed while the
    // level is starting is exempt from the wait.
    static const struct { const char *what; double freed_at, now; bool reused; } cases[] = {
        {"freed 0.3 s ago",                        5.0, 5.3, false},
        {"freed exactly 0.5 s ago",                5.0, 5.5, false},
        {"freed 0.6 s ago",                        5.0, 5.6, true },
        {"freed while the level started (1.5)",    1.5, 1.6, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrEdict_Load();
        edict_t *first = ED_Alloc();
        EXPECT_EQ(ED_NumberOf(first), 2);
        sv.time = c.freed_at;
        ED_Free(first);
        EXPECT_EQ(sv.edicts_in_use, 0);
        sv.time = c.now;
        edict_t *next = ED_Alloc();
        // When the wait blocks edict 2, the table grows by one and gives 3; a reused edict keeps
        // its number.
        EXPECT_EQ(ED_NumberOf(next), c.reused ? 2 : 3);
        EXPECT_FALSE(edict_free[ED_NumberOf(next)]);
        EXPECT_EQ(sv.edicts_in_use, 1);
    }
}

TEST(PrEdict, ClientSlotsAreNeverReused) {
    PrEdict_Load(4);
    // With four clients, edicts 1 to 4 are theirs. Edict 3 has been free for nine seconds at the
    // allocation, so its being a client slot is what makes ED_Alloc pass over it and give 5.
    sv.time = 1.0;
    ED_Free(ED_EdictAt(3));                     // a client's edict, as a program could
    sv.time = 10;
    EXPECT_EQ(ED_NumberOf(ED_Alloc()), 5);
}

TEST(PrEdict, RoundRobinFillsTheTableFirstThenCyclesThroughFreeEdicts) {
    PrEdict_Load();
    // This setting selects the policy in which the table grows to MAX_EDICTS before a freed edict
    // is taken again. Edict 2 has been free for nine seconds at the second allocation, which the
    // other policy would reuse, yet 3 comes back.
    Cvar_Set("edict_reuse", "0");
    Cvar_Set("developer", "1");
    sv.time = 1.0;
    ED_Alloc();                                 // 2
    ED_Free(ED_EdictAt(2));
    sv.time = 10;
    EXPECT_EQ(ED_NumberOf(ED_Alloc()), 3) << "reused before the table was full";
    while (sv.num_edicts < MAX_EDICTS)
        ED_Alloc();

    for (int n : {10, 20, 30})
        ED_Free(ED_EdictAt(n));
    sv.time = 20;
    std::vector<int> order;
    for (int i = 0; i < 4; i++)
        order.push_back(ED_NumberOf(ED_Alloc()));
    // Edict 2 leads because it stayed free from time 1 while the table filled. The other three
    // were freed at time 10 and are old enough at 20.
    EXPECT_EQ(order, (std::vector<int>{2, 10, 20, 30}));

    // Only recently freed edicts left: the third pass takes one and says so.
    ED_Free(ED_EdictAt(40));
    Test_TakeConsole();
    // Edict 40 was freed at time 20 and the clock still shows 20, so its wait is zero. Passes that
    // respect the half second find nothing, and ED_Alloc prefers early reuse with a warning to
    // failing.
    EXPECT_EQ(ED_NumberOf(ED_Alloc()), 40);
    EXPECT_EQ(Test_TakeConsole(), "\002ED_Alloc: excessive edict reusage\n");

    EXPECT_EQ(Test_ExpectFatal([] { ED_Alloc(); }), "ED_Alloc: no free edicts, max = 8192");
}

TEST(PrEdict, FreeClearsWhatClientsSeeAndRemembersWhere) {
    PrEdict_Load();
    edict_t *e = ED_Alloc();
    int n = ED_NumberOf(e);
    e->v.classname = PrTest_EngineString("monster");
    e->v.model = PrTest_EngineString("progs/m.mdl");
    e->v.model_index = 3;
    e->v.origin[0] = 5;
    e->v.angles[1] = 90;
    e->v.health = 40;
    e->v.solid = 2;
    e->v.take_damage = 2;
    // Pointing pr_exec into counter makes the free look like one made by a running program
    // function, so that ED_Free has a function to record in edict_debug.
    pr_exec.xfunction = &pr_functions[PrTest_Function("counter")];
    pr_exec.xstatement = pr_exec.xfunction->first_statement + 1;
    sv.time = 7.25;
    ED_Free(e);
    pr_exec.xfunction = nullptr;

    EXPECT_TRUE(edict_free[n]);
    EXPECT_EQ(edict_free_time[n], 7.25f);
    EXPECT_EQ(e->v.model, 0);
    EXPECT_EQ(e->v.model_index, 0);
    EXPECT_EQ(e->v.solid, 0);
    EXPECT_EQ(e->v.take_damage, 0);
    EXPECT_EQ(e->v.origin[0], 0);
    EXPECT_EQ(e->v.angles[1], 0);
    EXPECT_EQ(e->v.next_think, -1);
    EXPECT_EQ(e->v.health, 40);                 // the rest is kept
    EXPECT_EQ(PrTest_Text(edict_debug[n].classname), "monster");
    EXPECT_EQ(PrTest_Text(edict_debug[n].model), "progs/m.mdl");
    EXPECT_EQ(edict_debug[n].function, PrTest_Function("counter"));

    // Freeing twice keeps the first record and the count.
    int in_use = sv.edicts_in_use;
    // The edict is already off the count, so counting this call too would leave edicts_in_use one
    // too low.
    ED_Free(e);
    EXPECT_EQ(sv.edicts_in_use, in_use);
    EXPECT_EQ(PrTest_Text(edict_debug[n].classname), "monster");
}

// A freed edict leaves its area list: here a ring of edicts 2 and 3 (link n is edict n - 1).
TEST(PrEdict, FreeUnlinksFromTheWorld) {
    PrEdict_Load();
    edict_t *a = ED_Alloc(), *b = ED_Alloc();
    // Edict 2 is link 3 and edict 3 is link 4, so each names the other as both neighbours. Link 0
    // would be edict -1, which is why 0 can stand for not linked.
    a->area.prev = a->area.next = 4;
    b->area.prev = b->area.next = 3;
    ED_Free(a);
    EXPECT_EQ(a->area.prev, 0);
    EXPECT_EQ(a->area.next, 0);
    // With its one neighbour gone, edict 3 is left as a ring of one that names itself, link 4, in
    // both directions.
    EXPECT_EQ(b->area.prev, 4);
    EXPECT_EQ(b->area.next, 4);
}

TEST(PrEdict, ExcessiveEdictsWarnOnceOutsideMapLoading) {
    PrEdict_Load();
    ED_ChkEdict(1, 0);
    // 600 edicts are still normal and print nothing; number 601 triggers the warning and 602 is
    // silent, so continued spawning does not flood the console.
    while (sv.num_edicts < 600)
        ED_Alloc();
    EXPECT_EQ(Test_TakeConsole(), "");
    ED_Alloc();
    EXPECT_EQ(Test_TakeConsole(), "\002ED_ChkEdict: excessive edicts (601, normal max = 600)\n");
    ED_Alloc();
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(PrEdict, MapLoadingWarnsAboutEdictsAfterTheLastEntity) {
    PrEdict_Load();
    std::string map = "{ \"classname\" \"worldspawn\" }\n";
    for (int i = 0; i < 700; i++)
        map += "{ \"classname\" \"info_null\" }\n";
    ED_EdictAt(0)->v.model_index = 1;
    ED_LoadFromFile(map.c_str());
    // The world, the client and 700 entities whose spawn function does nothing make 702. The
    // warning gives this final count and not 601, where the limit was crossed, because during
    // loading the check waits for the last entity.
    EXPECT_EQ(Test_TakeConsole(), "\002ED_ChkEdict: excessive edicts (702, normal max = 600)\n"
                                  "0 entities inhibited\n");
}

//==== Spawning ================================================================================

static const char *const pr_edict_map =
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"The Hall\"\n}\n"
    "{ \"classname\" \"counter\" \"spawn_flags\" \"256\" }\n"
    "{ \"classname\" \"counter\" \"spawn_flags\" \"512\" }\n"
    "{ \"classname\" \"counter\" \"spawn_flags\" \"1024\" }\n"
    "{ \"classname\" \"counter\" \"spawn_flags\" \"2048\" }\n"
    "{ \"classname\" \"counter\" \"spawn_flags\" \"1\" }\n";

TEST(PrEdict, SkillAndDeathmatchInhibitTheirEntities) {
    // Each row drops the counter entity whose spawn_flags bit matches: 256, 512 or 1024 by skill,
    // with skill 3 sharing the bit of skill 2. The deathmatch row has skill 0 yet drops 2048 and
    // keeps 256, so deathmatch replaces the skill test. The entity with flag 1 stays in all rows.
    static const struct { const char *what; int skill; int deathmatch; int inhibited_flag; }
    cases[] = {
        {"easy",       0, 0, 256 },
        {"normal",     1, 0, 512 },
        {"hard",       2, 0, 1024},
        {"nightmare",  3, 0, 1024},
        {"deathmatch", 0, 1, 2048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrEdict_Load();
        sv.current_skill = c.skill;
        Cvar_SetFloat("deathmatch", (float)c.deathmatch);
        sv.time = 1.0;
        ED_EdictAt(0)->v.model_index = 1;
        ED_LoadFromFile(pr_edict_map);
        EXPECT_EQ(PrTest_Global("spawned")->f, 4);
        EXPECT_EQ(PrTest_Global("world_spawned")->f, 1);
        EXPECT_EQ(PrTest_Text(ED_EdictAt(0)->v.message), "The Hall");
        EXPECT_EQ(pr_sysvars->time, 1.0f);
        // A freed entity's place is taken by the next one (freed during the level's start).
        std::vector<int> kept;
        for (int n = 2; n < sv.num_edicts; n++)
            if (!edict_free[n])
                kept.push_back(COM_FloatToInt(ED_EdictAt(n)->v.spawn_flags));
        EXPECT_EQ(kept.size(), 4u);
        for (int flags : kept)
            EXPECT_NE(flags, c.inhibited_flag);
        EXPECT_NE(Test_TakeConsole().find("1 entities inhibited\n"), std::string::npos);
    }
}

TEST(PrEdict, WorldspawnIsNeverInhibited) {
    PrEdict_Load();
    sv.current_skill = 0;
    ED_EdictAt(0)->v.model_index = 1;
    // Flag 256 at skill 0 would inhibit an ordinary entity. For the world the deletion is refused
    // with a message, its spawn function still runs and the inhibited count stays 0.
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" \"spawn_flags\" \"256\" }");
    EXPECT_EQ(PrTest_Global("world_spawned")->f, 1);
    EXPECT_FALSE(edict_free[0]);
    EXPECT_EQ(Test_TakeConsole(), "\002ED_LoadFromFile: worldspawn deletion denied\n"
                                  "0 entities inhibited\n");
}

TEST(PrEdict, EntitiesWithoutClassnameOrSpawnFunctionArePrintedAndFreed) {
    PrEdict_Load();
    ED_EdictAt(0)->v.model_index = 1;
    // The second block has no classname; the third has one for which the program has no function.
    // Both are reported with a dump of the edict, and neither counts as inhibited.
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" }\n"
                    "{ \"q\" \"3\" }\n"
                    "{ \"classname\" \"unknown_thing\" }\n");
    std::string text = Test_TakeConsole();
    // The second takes the place the first left (freed during the level's start).
    EXPECT_EQ(text, "No classname for:\n\nEDICT 2:\nq                3.0\n"
                    "No spawn function for:\n\nEDICT 2:\nclassname      unknown_thing\n"
                    "0 entities inhibited\n");
    EXPECT_TRUE(edict_free[2]);
    EXPECT_EQ(sv.num_edicts, 3);
}

TEST(PrEdict, MapTextMustBeBlocks) {
    PrEdict_Load();
    EXPECT_EQ(Test_ExpectFatal([] { ED_LoadFromFile("x { }"); }),
              "ED_LoadFromFile: found 'x' when expecting '{'");
}

TEST(PrEdict, PrecacheListsBeyondTheNormalCountWarn) {
    PrEdict_Load();
    static const char *names[300];
    // The 300 entries share one name, so the warning goes by filled entries and not by distinct
    // names. The load still completes.
    for (int i = 0; i < 300; i++) {
        names[i] = "m";
        sv.model_precache[i] = names[i];
    }
    ED_EdictAt(0)->v.model_index = 1;
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" }");
    EXPECT_EQ(Test_TakeConsole(),
              "\002ED_LoadFromFile: excessive precached models (300, normal max = 256)\n"
              "0 entities inhibited\n");
}

//==== The key/value grammar ===================================================================

TEST(PrEdict, EntityKeysAndValues) {
    PrEdict_Load();
    // An empty printed text means that the key was taken or skipped silently. A message names its
    // edict by classname and position, by targetname, by target, or just as 'edict'. With two
    // problems in a block the name follows the last one.
    static const struct { const char *what; const char *block; const char *printed; } cases[] = {
        {"angle is a yaw", "\"angle\" \"90\" }", ""},
        {"light becomes light_lev", "\"light\" \"300\" }", ""},
        {"keys with an underscore are skipped", "\"_color\" \"1 0 0\" }", ""},
        {"sky and fog belong to the renderer", "\"sky\" \"x\" \"fog\" \"0.1\" }", ""},
        {"an unknown key", "\"classname\" \"c\" \"origin\" \"1 2 3\" \"foo\" \"1\" }",
         "'foo' is not a field in edict 'c' at '1.0 2.0 3.0'\n"},
        {"two problems on their own lines, named by targetname",
         "\"targetname\" \"t1\" \"foo\" \"1\" \"bar\" \"2\" }",
         "'foo' is not a field\n'bar' is not a field in edict, targetname 't1'\n"},
        {"else by target", "\"target\" \"t2\" \"foo\" \"1\" }",
         "'foo' is not a field in edict, target 't2'\n"},
        {"31 characters are a key", "\"abcdefghijklmnopqrstuvwxyz01234\" \"1\" }",
         "'abcdefghijklmnopqrstuvwxyz01234' is not a field in edict\n"},
        {"unknown function", "\"act\" \"nope\" }",
         "ED_ParseEpair: Can't find function 'nope' in key 'act' in edict\n"},
        {"unknown field", "\"which\" \"nope\" }",
         "ED_ParseEpair: Can't find field 'nope' in key 'which' in edict\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows parse into edict 2, yet the row with target 't2' does not mention 't1' from the
        // row before. Parsing therefore starts from cleared fields.
        EXPECT_EQ(PrEdict_Parse(c.block), c.printed);
    }
    PrEdict_Parse("\"angle\" \"90\" }");
    EXPECT_EQ(ED_EdictAt(2)->v.angles[1], 90);
    EXPECT_EQ(ED_EdictAt(2)->v.angles[0], 0);
    PrEdict_Parse("\"light\" \"300\" }");
    EXPECT_EQ(PrTest_Field(ED_EdictAt(2), "light_lev")->f, 300);
    PrEdict_Parse("\"act\" \"act_fn\" \"which\" \"q\" \"buddy\" \"1\" \"origin\" \"1 2\" }");
    edict_t *e = ED_EdictAt(2);
    // The three reference types are stored in different units: a function as its index, a field as
    // its word offset and an entity as a byte offset, so entity 1 becomes 1 * progs_edict_size.
    EXPECT_EQ(PrTest_Field(e, "act")->i, PrTest_Function("act_fn"));
    EXPECT_EQ(PrTest_Field(e, "which")->i, PrTest_FieldWord("q"));
    EXPECT_EQ(PrTest_Field(e, "buddy")->i, progs_edict_size);
    EXPECT_EQ(e->v.origin[1], 2);
    EXPECT_EQ(e->v.origin[2], 0);               // the text ended
}

TEST(PrEdict, BlocksWithoutPairsLeaveTheEdictFree) {
    PrEdict_Load();
    edict_t *e = ED_Alloc();
    // A skipped key still counts as a pair, so this block leaves the edict in use, while the bare
    // brace after it frees the edict. PrEdict_Parse writes to edict 2, which is the one allocated
    // here.
    PrEdict_Parse("\"_comment\" \"only\" }");
    EXPECT_FALSE(edict_free[ED_NumberOf(e)]);
    PrEdict_Parse("}");
    EXPECT_TRUE(edict_free[ED_NumberOf(e)]);
}

TEST(PrEdict, StringValuesUnescapeBackslashes) {
    PrEdict_Load();
    static const struct { const char *what; const char *value; const char *stored; } cases[] = {
        {"backslash n is a newline", "a\\nb", "a\nb"},
        {"backslash and another character", "a\\tb", "a\\b"},
        {"a trailing backslash stays", "end\\", "end\\"},
        {"two backslashes", "a\\\\b", "a\\b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // In the trailing backslash row the closing quote comes right after the backslash and
        // still ends the value, so a backslash does not protect a quote.
        PrEdict_Parse(std::string("\"note\" \"") + c.value + "\" }");
        EXPECT_EQ(PrTest_Text(PrTest_Field(ED_EdictAt(2), "note")->i), c.stored);
    }
}

TEST(PrEdict, GrammarFaultsAreFatal) {
    PrEdict_Load();
    // A line of -1 leaves the line number out of the message. The 32-character key is one over the
    // limit. Entity numbers must lie in 0 to 8191, which 9000 and -1 miss on either side.
    static const struct { const char *what; const char *block; int line; const char *message; }
    cases[] = {
        {"end of text", "\"q\" \"1\"", -1, "ED_ParseEdict: EOF without closing brace"},
        {"end of text, with a line", "\"q\" \"1\"", 7,
         "ED_ParseEdict: EOF without closing brace on line 7"},
        {"brace for a value", "\"q\" }", -1,
         "ED_ParseEdict: closing brace without data for key 'q'"},
        {"32-character key", "\"abcdefghijklmnopqrstuvwxyz012345\" \"1\" }", 3,
         "ED_ParseEdict: keyname 'abcdefghijklmnopqrstuvwxyz012345' too long (32, max = 31) "
         "on line 3"},
        {"entity past the table", "\"buddy\" \"9000\" }", -1,
         "ED_ParseEpair: bad edict 9000, max = 8192"},
        {"negative entity", "\"buddy\" \"-1\" }", -1, "ED_ParseEpair: bad edict -1, max = 8192"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string block = c.block;
        EXPECT_EQ(Test_ExpectFatal([&] { ED_ParseEdict(block.c_str(), ED_EdictAt(2), c.line); }),
                  c.message);
    }
    EXPECT_EQ(Test_ExpectFatal([] { ED_ParseGlobals("\"kept\" }", -1); }),
              "ED_ParseGlobals: closing brace without data for key 'kept'");
    EXPECT_EQ(Test_ExpectFatal([] { ED_ParseGlobals("\"kept\" \"1\"", 2); }),
              "ED_ParseGlobals: EOF without closing brace on line 2");
}

//==== Printing ================================================================================

TEST(PrEdict, PrintListsSetFieldsOnce) {
    PrEdict_Load();
    edict_t *e = ED_Alloc();
    e->v.classname = PrTest_EngineString("monster");
    e->v.origin[0] = 1;
    e->v.origin[2] = -3;
    e->v.health = 50;
    PrTest_Field(e, "q")->f = 1;                // one-character names are listed too
    PrTest_Field(e, "buddy")->i = progs_edict_size;
    PrTest_Field(e, "act")->i = PrTest_Function("act_fn");
    PrTest_Field(e, "which")->i = PrTest_FieldWord("q");
    ED_Print(e);
    EXPECT_EQ(Test_TakeConsole(), "\nEDICT 2:\n"
                                  "origin         '  1.0   0.0  -3.0'\n"
                                  "classname      monster\n"
                                  "health          50.0\n"
                                  "q                1.0\n"
                                  "buddy          entity 1\n"
                                  "which          .q\n"
                                  "act            act_fn()\n");
    ED_Free(e);
    ED_Print(e);
    EXPECT_EQ(Test_TakeConsole(), "\nEDICT 2: FREE\n");
}

TEST(PrEdict, PrintHandlesEmptyNamesAndTellsWhereItWasSpawned) {
    // The field "q" loses its name: an offset outside the string block reads as "".
    bytes_t bytes = PrTest_Build(pr_edict_source);
    PrTest_Start(bytes);
    PR_LoadProgs();
    int q = PrTest_FieldWord("q");
    size_t defs = (size_t)Tool_GetLong(bytes, PROG_HDR_FIELDDEFS);
    int count = Tool_GetLong(bytes, PROG_HDR_FIELDDEFS + 4);
    // A field definition takes 8 bytes: at +2 a short with the word offset, at +4 a long with the
    // offset of the name. The first load served to learn the word by which the definition is found
    // here.
    for (int i = 0; i < count; i++)
        if (Tool_GetShort(bytes, defs + 8 * i + 2) == q)
            Tool_SetLong(bytes, defs + 8 * i + 4, -1);
    PrTest_Start(bytes);
    PR_LoadProgs();
    PrTest_SpawnTable();
    // ED_Alloc notes the function and statement running at the time; here they are set by hand to
    // counter and its third statement, numbered 2 from the function's start.
    pr_exec.xfunction = &pr_functions[PrTest_Function("counter")];
    pr_exec.xstatement = pr_exec.xfunction->first_statement + 2;
    edict_t *e = ED_Alloc();
    pr_exec.xfunction = nullptr;
    ED_FieldWords(e)[q].f = 2;
    Test_TakeConsole();
    ED_Print(e);
    EXPECT_EQ(Test_TakeConsole(), "\nEDICT 2:\nspawned at        t.kpa : counter : statement 2\n"
                                  "                 2.0\n");
}

TEST(PrEdict, ValueTexts) {
    PrEdict_Load();
    const int edict_size = progs_edict_size, q = PrTest_FieldWord("q");
    const int act = PrTest_Function("act_fn");
    // \032 is octal for byte 26 and takes at most three digits, so the b is a separate character.
    // The save form replaces the byte with a blank, the readable form keeps it.
    const string_t eof_text = PrTest_EngineString("a\032b");
    const struct {
        const char *what;
        int         type;
        prvalue_t   v[3];
        const char *readable, *save;
    } cases[] = {
        {"void", PR_TYPE_VOID, {}, "void", "void"},
        {"float", PR_TYPE_FLOAT, {{.f = 2.5f}}, "  2.5", "2.500000"},
        {"saved float", PR_TYPE_FLOAT | DEF_SAVEGLOBAL, {{.f = 2.5f}}, "  2.5", "2.500000"},
        {"vector", PR_TYPE_VECTOR, {{.f = 1}, {.f = -2}, {.f = 0.5f}}, "'  1.0  -2.0   0.5'",
         "1.000000 -2.000000 0.500000"},
        {"entity", PR_TYPE_ENTITY, {{.i = 3 * edict_size}}, "entity 3", "3"},
        {"field", PR_TYPE_FIELD, {{.i = q}}, ".q", "q"},
        {"no such field", PR_TYPE_FIELD, {{.i = 9999}}, "9999(?]", "9999(?]"},
        {"function", PR_TYPE_FUNCTION, {{.i = act}}, "act_fn()", "act_fn"},
        {"pointer", PR_TYPE_POINTER, {}, "pointer", "bad type 7"},
        {"bad type", 9, {}, "bad type 9", "bad type 9"},
        {"string: byte 26 saves as a blank", PR_TYPE_STRING, {{.i = eof_text}}, "a\032b",
         "a b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(PR_ValueString(c.type, c.v)), c.readable);
        // The save form drops the decoration: no quotes round a vector, no dot or parentheses on
        // names. It has no text for a pointer and reports type 7 as bad.
        EXPECT_EQ(std::string(PR_UglyValueString(c.type, c.v)), c.save);
    }
    // Texts are cut to their buffers, however large the values.
    prvalue_t text = {};
    text.i = PrTest_EngineString(std::string(2000, 'a').c_str());
    EXPECT_EQ(strlen(PR_ValueString(PR_TYPE_STRING, &text)), 1023u);
    prvalue_t huge[3];
    for (prvalue_t &h : huge)
        h.f = -3.4e38f;
    EXPECT_EQ(std::string(PR_ValueString(PR_TYPE_VECTOR, huge)).rfind("'-33999999", 0), 0u);
    EXPECT_EQ(std::string(PR_UglyValueString(PR_TYPE_VECTOR, huge)).rfind("-33999999", 0), 0u);
}

TEST(PrEdict, DebugTextNamesClassAndModel) {
    PrEdict_Load();
    entfields_t v = {};
    v.classname = PrTest_EngineString("monster_dog");
    // The text shows the model index less one, so index 4 appears as *3. The name 'progs/dog.mdl'
    // is added after it, but '*2' is left out, as it is itself a model number.
    v.model_index = 4;
    v.model = PrTest_EngineString("progs/dog.mdl");
    EXPECT_STREQ(ED_DbgEdict(&v), "monster_dog, model *3, 'progs/dog.mdl'");
    v.model = PrTest_EngineString("*2");
    EXPECT_STREQ(ED_DbgEdict(&v), "monster_dog, model *3");
    v.classname = PrTest_EngineString(std::string(300, 'c').c_str());
    EXPECT_EQ(strlen(ED_DbgEdict(&v)), 99u);
}

//==== Save blocks =============================================================================

TEST(PrEdict, SavedEntityReadsBackWithTheSameValues) {
    PrEdict_Load();
    edict_t *e = ED_Alloc();
    // The text gathers what could break a quoted value: quote pairs that look like a new key and
    // value, a backslash before an ordinary letter, a backslash before n that must not turn into a
    // newline, and a real newline.
    const std::string tricky = "say \"hi\" \"x\" \"y\" back\\slash\\n and\nnewline";
    e->v.classname = PrTest_EngineString("monster");
    e->v.origin[0] = 1.5f;
    e->v.origin[1] = -2;
    e->v.health = 0.25f;
    PrTest_Field(e, "note")->i = PrTest_EngineString(tricky.c_str());
    PrTest_Field(e, "buddy")->i = progs_edict_size;
    PrTest_Field(e, "which")->i = PrTest_FieldWord("q");
    PrTest_Field(e, "act")->i = PrTest_Function("act_fn");
    PrTest_Field(e, "a_rather_long_field_name_over_31")->f = 9;

    FILE *file = tmpfile();
    ASSERT_TRUE(file);
    ED_Write(file, e);
    std::string text = PrEdict_ReadFile(file);
    fclose(file);
    // The long name would make the block unreadable: it is left out.
    EXPECT_EQ(text.find("a_rather_long"), std::string::npos) << text;
    ASSERT_EQ(text.rfind("{\n", 0), 0u) << text;

    edict_t *copy = ED_Alloc();
    Test_TakeConsole();
    // Skips the opening brace and its newline, since ED_ParseEdict expects the brace to be read
    // already.
    ED_ParseEdict(text.c_str() + 2, copy, -1);
    EXPECT_EQ(Test_TakeConsole(), "") << text;  // no key was made up by the value's quotes
    int fields = progs_header.entityfield_count;
    const int note = PrTest_FieldWord("note");
    const int long_name = PrTest_FieldWord("a_rather_long_field_name_over_31");
    for (int i = 0; i < fields; i++) {
        // Equal texts can have different string values, so note and classname are compared as text
        // below. The long field is 9 in the original and was not written, so it cannot match.
        if (i == note || i == long_name || i == ENTFIELD_WORD(classname))
            continue;
        EXPECT_EQ(ED_FieldWords(copy)[i].i, ED_FieldWords(e)[i].i) << "field word " << i;
    }
    EXPECT_EQ(PrTest_Text(copy->v.classname), "monster");
    // A double quote cannot stand in a quoted value; it comes back as a single quote.
    std::string expect = tricky;
    for (char &ch : expect)
        if (ch == '"')
            ch = '\'';
    EXPECT_EQ(PrTest_Text(PrTest_Field(copy, "note")->i), expect);
}

TEST(PrEdict, FreeEdictSavesAnEmptyBlock) {
    PrEdict_Load();
    edict_t *e = ED_Alloc();
    e->v.health = 3;
    ED_Free(e);
    FILE *file = tmpfile();
    ED_Write(file, e);
    // health is still 3 after the free, yet no field is written. Read back, a block without pairs
    // leaves its edict free, as BlocksWithoutPairsLeaveTheEdictFree shows, so the state survives a
    // save.
    EXPECT_EQ(PrEdict_ReadFile(file), "{\n}\n");
    fclose(file);
}

TEST(PrEdict, SavedGlobalsReadBack) {
    PrEdict_Load();
    PrTest_Global("kept")->f = 12.5f;
    PrTest_Global("kept_text")->i = PrTest_EngineString("level \"two\"");
    PrTest_Global("kept_ent")->i = 2 * progs_edict_size;
    PrTest_Global("plain")->f = 4;              // not saved

    FILE *file = tmpfile();
    ED_WriteGlobals(file);
    std::string text = PrEdict_ReadFile(file);
    fclose(file);
    EXPECT_EQ(text.find("plain"), std::string::npos) << text;
    EXPECT_NE(text.find("\"kept\" \"12.500000\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"kept_ent\" \"2\"\n"), std::string::npos) << text;

    PrTest_Global("kept")->f = 0;
    PrTest_Global("kept_text")->i = 0;
    PrTest_Global("kept_ent")->i = 0;
    Test_TakeConsole();
    // The slice drops the opening brace and the closing brace with their newlines, 2 characters
    // each, so that an unknown key can be put last with a new closing brace.
    std::string with_unknown = text.substr(2, text.size() - 4) + "\"zzz\" \"1\" }";
    ED_ParseGlobals(with_unknown.c_str(), -1);
    // An unknown global gets a message but does not end the load, and the globals read before it
    // keep their values.
    EXPECT_EQ(Test_TakeConsole(), "'zzz' is not a global\n");
    EXPECT_EQ(PrTest_Global("kept")->f, 12.5f);
    EXPECT_EQ(PrTest_Text(PrTest_Global("kept_text")->i), "level 'two'");
    EXPECT_EQ(PrTest_Global("kept_ent")->i, 2 * progs_edict_size);
}

//==== Console commands ========================================================================

TEST(PrEdict, EdictCommands) {
    PrEdict_Load();
    edict_t *e = ED_Alloc();
    e->v.model = PrTest_EngineString("m");
    e->v.solid = 1;
    e->v.movetype = 4;
    ED_Alloc()->v.solid = 2;
    ED_Free(ED_Alloc());
    Test_TakeConsole();

    // The highest valid number is 4, so 5 is the first one out of range. line + 6 skips the
    // command and its blank to reach the number.
    for (const char *line : {"edict 99999", "edict -1", "edict 5"}) {
        Cmd_Execute(line, CMD_FROM_BUFFER);
        EXPECT_EQ(Test_TakeConsole(), std::string("Bad edict number ") + (line + 6) + "\n");
    }
    Cmd_Execute("edict 4", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "\nEDICT 4: FREE\n");
    Cmd_Execute("edictcount", CMD_FROM_BUFFER);
    // Edict 4 is free, which leaves 4 of the 5 active. Edict 2 has the one model, edicts 2 and 3
    // are solid, and the movetype 4 of edict 2 is what counts as step.
    EXPECT_EQ(Test_TakeConsole(), "num_edicts:  5\nactive    :  4\nview      :  1\n"
                                  "touch     :  2\nstep      :  1\n");
    Cmd_Execute("edicts", CMD_FROM_BUFFER);
    std::string text = Test_TakeConsole();
    EXPECT_EQ(text.rfind("5 entities\n\nEDICT 0:\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nEDICT 4: FREE\n"), std::string::npos) << text;
}
