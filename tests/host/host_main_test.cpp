// host_main_test.cpp: client slots from the command line, and the host's refusals at start-up.
#include "core/cvar.h"
#include "host/host.h"
#include "server/server.h"
#include "tests/support/test_support.h"

// Checks how command-line switches become client slots and when start-up refuses to go on. The
// first two tests start an engine with chosen arguments, register deathmatch and let
// Host_ParseClientSlots fill svstatic; the last one hands Host_Init a block of memory that is too
// small. Refusals are caught as the text of the fatal error.
TEST(HostMain, ClientSlotsFromTheCommandLine) {
    static const struct {
        const char                        *what;
        // The count asked for is capped at 64, and a word or 0 counts as 8. Records never fall
        // below 4, so "-listen 2" gives 2 slots but 4 records.
        std::initializer_list<const char *> args;
        int                                maxclients, records;
        float                              deathmatch;
    } cases[] = {
        {"no switch", {}, 1, 4, 0},
        {"-dedicated alone", {"-dedicated"}, 8, 8, 1},
        {"-dedicated 16", {"-dedicated", "16"}, 16, 16, 1},
        {"-listen 2", {"-listen", "2"}, 2, 4, 1},
        {"-listen 100", {"-listen", "100"}, 64, 64, 1},
        {"-listen with a word", {"-listen", "x"}, 8, 8, 1},
        {"-listen 0", {"-listen", "0"}, 8, 8, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_StartEngine(c.args);
        Cvar_RegisterVariable(&deathmatch);
        Host_ParseClientSlots();
        EXPECT_EQ(svstatic.maxclients, c.maxclients);
        EXPECT_EQ(svstatic.client_slot_limit, c.records);
        EXPECT_NE(svstatic.clients, nullptr);
        EXPECT_FLOAT_EQ(deathmatch.value, c.deathmatch);
    }
}

TEST(HostMain, DedicatedAndListenTogetherAreFatal) {
    Test_StartEngine({"-dedicated", "-listen"});
    Cvar_RegisterVariable(&deathmatch);
    EXPECT_EQ(Test_ExpectFatal([] { Host_ParseClientSlots(); }),
              "Only one of -dedicated or -listen can be specified");
}

TEST(HostMain, RefusesTooLittleMemory) {
    static char memory[HOST_MIN_MEMORY];
    Test_StartEngine({"-dedicated"});
    hostparms_t parms = {};
    parms.basedir = ".";
    parms.argc = com_arg_count;
    parms.argv = com_arg_vector;
    parms.membase = memory;
    // Sixteen bytes under the minimum are enough for the refusal.
    parms.memsize = HOST_MIN_MEMORY - 16;
    EXPECT_EQ(Test_ExpectFatal([&] { Host_Init(&parms); }),
              "Only  5.3 megs of memory available, can't execute game");
}
