// cl_tent_test.cpp: the temporary-entity messages, each with its lights and beams and the bytes
// it reads, its particles and its sounds; hostile messages ending the game; the beam list and
// the beam segments drawn.
#include <math.h>

#include <set>
#include <string>

#include "render/gl_texture.h"
#include "render/r_part.h"
#include "sound/snd_local.h"
#include "tests/client/cl_fixture.h"

namespace {

// Feeds hand-built server messages to CL_ParseTEnt and checks the global client state left behind:
// light slots, beam slots, the particle list, sound channels, console text and the read position.
// SetUp puts the clock at 5 and empties the light and beam lists, so the tests can expect slot 0
// and exact end times. Run carries one message from writer to parser and turns a thrown
// host_abort_t into a return value. The last test bypasses the parser, filling beam slots directly
// and calling CL_UpdateBeams to inspect the entities it emits.
class ClTent : public ::testing::Test {
protected:
    void SetUp() override {
        ClTest_Start();
        cl.time = 5;
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        memset(cl_beams, 0, sizeof(cl_beams));
        cl_visedict_count = 0;
        cl_temp_entity_count = 0;
    }

    // Runs one temporary-entity payload (written after the type byte by write); returns
    // whether the game ended, and fails when the message was not read exactly.
    bool Run(int type, const cl_test_writer_t &write) {
        // The type byte goes in front because CL_ParseTEnt reads it itself; the callback adds only
        // what follows it.
        cl_test_message_t m = ClTest_Build([&](sizebuf_t *b) {
            SZ_WriteByte(b, type);
            write(b);
        });
        SvHost_SetMessage(m.buf);
        try {
            CL_ParseTEnt();
        } catch (const host_abort_t &) {
            // An abort leaves the message partly read, so the byte count below is checked only
            // when parsing finished.
            return true;
        }
        // Equality catches reading too little as well as too much; either would make the parser
        // take the next service from the wrong byte.
        EXPECT_EQ(net_read_count, m.buf.cursize) << "type " << type;
        return false;
    }

    static void Coords(sizebuf_t *b, float x, float y, float z) {
        SZ_WriteCoord(b, x);
        SZ_WriteCoord(b, y);
        SZ_WriteCoord(b, z);
    }

    // The entity number comes before both points. For type 17 the caller must write the model name
    // first.
    static void Beam(sizebuf_t *b, int entity, const float *start, const float *end) {
        SZ_WriteShort(b, entity);
        Coords(b, start[0], start[1], start[2]);
        Coords(b, end[0], end[1], end[2]);
    }

    // A light counts while its die time is strictly later than the clock, so a zeroed slot (die 0
    // at time 5) is not live.
    static int LiveLights(void) {
        int n = 0;
        for (const dynlight_t &dl : cl_dynlights)
            n += dl.die > cl.time;
        return n;
    }

    // Counts slots that hold a model and ignores end_time, so a beam that has run out still counts
    // until its slot is cleared.
    static int Beams(void) {
        int n = 0;
        for (const beam_t &b : cl_beams)
            n += b.model != nullptr;
        return n;
    }
};

TEST_F(ClTent, EachPointTypeStartsItsLightAndReadsItsPayload) {
    // Setting the entry here makes the expected colour independent of any loaded palette. Red is
    // the low byte: 0x40 is 64, and doubled over 255 gives about 0.50; green gives about 0.38 and
    // blue about 0.25.
    vid_rgba_palette[9] = 0xff203040;       // red 0x40, green 0x30, blue 0x20
    const float palette_light[3] = {0x40 * 2 / 255.0f, 0x30 * 2 / 255.0f, 0x20 * 2 / 255.0f};
    // Type 18 carries two positions, and its light belongs at the second, (-40, 50, 60). Type 16
    // sends a blue of 2, which must arrive without being clamped to 1.
    const struct {
        int   type;
        int   payload;                  // 0 position, 1 colour range, 2 light point, 3 type 18
        bool  light;
        float colour[3];
        float at[3];
    } cases[] = {
        {0, 0, false, {}, {}},
        {1, 0, false, {}, {}},
        {2, 0, false, {}, {}},
        {3, 0, true, {0.4f, 0.2f, 0.1f}, {10, 20, 30}},
        {4, 0, false, {}, {}},
        {7, 0, false, {}, {}},
        {8, 0, false, {}, {}},
        {10, 0, false, {}, {}},
        {11, 0, false, {}, {}},
        {12, 1, true, {palette_light[0], palette_light[1], palette_light[2]}, {10, 20, 30}},
        {16, 2, true, {0.5f, 0.25f, 2}, {10, 20, 30}},
        {18, 3, true, {1, 0.5f, 0.125f}, {-40, 50, 60}},
        {14, 0, false, {}, {}},
        {15, 0, false, {}, {}},
        {19, 0, false, {}, {}},
        {255, 0, false, {}, {}},
    };
    for (const auto &c : cases) {
        // The clock stands still between cases, so an earlier light would still be live; it would
        // be counted again and could push the new one out of slot 0.
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        bool ended = Run(c.type, [&](sizebuf_t *b) {
            Coords(b, 10, 20, 30);
            if (c.payload == 1) {
                SZ_WriteByte(b, 9);
                SZ_WriteByte(b, 4);
            } else if (c.payload == 2) {
                Coords(b, 0.5f, 0.25f, 2);
            } else if (c.payload == 3) {
                SZ_WriteByte(b, 77);
                Coords(b, -40, 50, 60);
                Coords(b, 1, 0.5f, 0.125f);
            }
        });
        ASSERT_FALSE(ended) << c.type << Test_TakeConsole();
        ASSERT_EQ(LiveLights(), c.light ? 1 : 0) << c.type;
        EXPECT_EQ(Beams(), 0);
        if (!c.light)
            continue;
        const dynlight_t &dl = cl_dynlights[0];
        EXPECT_EQ(dl.radius, 350);
        EXPECT_EQ(dl.decay, 300);
        // The light lasts half a second from the clock set in SetUp: 5 + 0.5.
        EXPECT_FLOAT_EQ(dl.die, 5.5f);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(dl.color[i], c.colour[i], 1e-2) << c.type;
            EXPECT_FLOAT_EQ(dl.origin[i], c.at[i]) << c.type;
        }
    }
    // The unknown types are reported once within the two seconds.
    std::string console = Test_TakeConsole();
    // The loop never empties the console, because an assertion's message is evaluated only on
    // failure, so the text covers all the cases. Type 14 must stay ahead of 15 in the table, as
    // the first bad type is the one reported.
    EXPECT_NE(console.find("CL_ParseTEnt: bad type 14\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("bad type 15"), std::string::npos);
}

// The trails' and explosions' smoke switch of the game extras, registered here while that
// code is not in the tree.
cvar_t test_rsmoke = {"gl_rsmoke", "1"};

TEST_F(ClTent, EachTypeStartsItsParticlesAndSound) {
    // The pool without a window: the effects need no textures to be counted.
    static particle_t pool[4096];
    // The array is static, and the globals pointing at it must be detached again before the test
    // returns.
    r_particle_array = pool;
    r_num_particles = 4096;
    if (!Cvar_Find("gl_rsmoke"))
        Cvar_RegisterVariable(&test_rsmoke);
    // Set even when the variable already existed, since it could hold another value and the
    // expected counts include smoke particles.
    Cvar_Set("gl_rsmoke", "1");
    // Any one of the four passes, so the test does not depend on which ricochet is picked.
    const std::set<std::string> ricochet = {"weapons/tink1.wav", "weapons/ric1.wav",
                                            "weapons/ric2.wav", "weapons/ric3.wav"};
    const std::set<std::string> explosion = {"weapons/r_exp3.wav"}, none = {};
    const struct {
        int                   type;
        int                   payload;     // as in the light table above
        int                   particles;
        std::set<int>         kinds;       // particle types
        std::set<std::string> sounds;      // one of them plays; empty: none
    } cases[] = {
        {0, 0, 16, {PART_PUFF_FAST, PART_SPARK}, ricochet},
        {1, 0, 31, {PART_PUFF_FAST, PART_SPARK}, ricochet},
        {2, 0, 16, {PART_PUFF_FAST, PART_SPARK}, none},
        {3, 0, 544, {PART_FLASH_FADE, PART_SMOKE_RISE}, explosion},
        {4, 0, 1024, {PART_BLOB_SPREAD, PART_BLOB_FLAT}, explosion},
        {7, 0, 30, {PART_STILL}, {"wizard/hit.wav"}},
        {8, 0, 20, {PART_STILL}, {"hknight/hit.wav"}},
        {10, 0, 256, {PART_SINK}, none},
        {11, 0, 252, {PART_BOX_FADE}, none},
        {12, 1, 512, {PART_BLOB_SPREAD}, explosion},
        {16, 2, 0, {}, explosion},
        {18, 3, 0, {}, explosion},
        {14, 0, 0, {}, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // Particles and channels left by the previous case would otherwise be added to this one's
        // count and sound list.
        R_ClearParticles();
        S_StopAll(0);
        bool ended = Run(c.type, [&](sizebuf_t *b) {
            Coords(b, 10, 20, 30);
            if (c.payload == 1) {
                SZ_WriteByte(b, 9);
                SZ_WriteByte(b, 4);
            } else if (c.payload == 2) {
                Coords(b, 0.5f, 0.25f, 2);
            } else if (c.payload == 3) {
                SZ_WriteByte(b, 77);
                Coords(b, -40, 50, 60);
                Coords(b, 1, 0.5f, 0.125f);
            }
        });
        ASSERT_FALSE(ended) << Test_TakeConsole();
        int count = 0;
        for (const particle_t *p = r_active_particles; p; p = p->next, count++) {
            // This works in one direction only: a kind outside the set fails, but a listed kind
            // that never appears does not.
            EXPECT_TRUE(c.kinds.count(p->type)) << "particle type " << p->type;
            // The payload gives first colour 9 and length 4, so the range is 9 to 12 inclusive.
            if (c.type == 12)
                EXPECT_TRUE(p->color >= 9 && p->color <= 12) << p->color;
        }
        EXPECT_EQ(count, c.particles);
        std::vector<std::string> played;
        for (const sndchannel_t &ch : snd.channels)
            if (ch.sfx)
                played.push_back(ch.sfx->name);
        if (c.sounds.empty()) {
            // The message indexes played only when the check fails, which means the vector has an
            // element.
            EXPECT_TRUE(played.empty()) << played[0];
            continue;
        }
        // This has to be fatal, because the next check reads played[0].
        ASSERT_EQ(played.size(), 1u);
        EXPECT_TRUE(c.sounds.count(played[0])) << played[0];
    }
    Test_TakeConsole();
    R_ClearParticles();
    r_particle_array = nullptr;
    // The pool is detached before the second clear, so that call works on zero particles and not
    // on this test's array.
    r_num_particles = 0;
    R_ClearParticles();
}

// No message is parsed here, so the names must already be in the table once the fixture has
// started.
TEST_F(ClTent, TheSevenSoundsAreRegistered) {
    for (const char *name : {"wizard/hit.wav", "hknight/hit.wav", "weapons/tink1.wav",
                             "weapons/ric1.wav", "weapons/ric2.wav", "weapons/ric3.wav",
                             "weapons/r_exp3.wav"}) {
        bool found = false;
        for (int i = 0; i < sfx_count; i++)
            found |= !strcmp(sfx_table[i].name, name);
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(ClTent, HostileMessagesEndTheGame) {
    const float a[3] = {0, 0, 0}, e[3] = {100, 0, 0};
    const struct {
        const char *what;
        int         type;
        const char *model;              // for type 17
        int         entity;
        bool        cut;
    } cases[] = {
        {"empty model name", 17, "", 1, false},
        {"path out of the game", 17, "../progs/player.mdl", 1, false},
        {"absolute path", 17, "/etc/passwd", 1, false},
        {"missing beam model", 17, "progs/none.mdl", 1, false},
        {"negative entity", 17, "progs/player.mdl", -1, false},
        {"entity past the table", 17, "progs/player.mdl", MAX_EDICTS, false},
        {"cut short", 17, "progs/player.mdl", 1, true},
    };
    for (const auto &c : cases) {
        // Run does not fit here: it expects the whole message to be read, and the beam list must
        // be checked after an abort too.
        cl_test_message_t m = ClTest_Build([&](sizebuf_t *b) {
            SZ_WriteByte(b, c.type);
            if (c.model)
                SZ_WriteString(b, c.model);
            Beam(b, c.entity, a, e);
        });
        // Dropping three bytes cuts into the end point, after a valid model name and entity
        // number, so running out of data is the only thing wrong.
        SvHost_SetMessage(m.buf.data, c.cut ? m.buf.cursize - 3 : m.buf.cursize);
        bool ended = false;
        try {
            CL_ParseTEnt();
        } catch (const host_abort_t &) {
            ended = true;
        }
        // A cut message applies nothing and leaves the ending to the parser, which names the
        // service.
        EXPECT_EQ(ended, !c.cut) << c.what;
        // For the uncut cases this must stay clear, which shows they were refused for their
        // contents and not for a short read.
        EXPECT_EQ(net_bad_read != 0, c.cut) << c.what;
        EXPECT_EQ(Beams(), 0) << c.what;
        Test_TakeConsole();
    }
}

TEST_F(ClTent, BeamsAreKeptPerEntityAndTheListIsBounded) {
    const float a[3] = {0, 0, 0}, e1[3] = {100, 0, 0}, e2[3] = {0, 50, 0};
    auto beam = [&](int entity, const float *end) {
        return Run(17, [&](sizebuf_t *b) {
            SZ_WriteString(b, "progs/player.mdl");
            Beam(b, entity, a, end);
        });
    };
    ASSERT_FALSE(beam(3, e1)) << Test_TakeConsole();
    ASSERT_FALSE(beam(3, e2));
    // The second beam of entity 3 replaces the first, so one slot is used and its end is e2.
    ASSERT_EQ(Beams(), 1);
    EXPECT_EQ(cl_beams[0].entity, 3);
    EXPECT_FLOAT_EQ(cl_beams[0].end[1], 50);
    EXPECT_FLOAT_EQ(cl_beams[0].end_time, 5.2f);
    // Entity 3 holds one slot, so MAX_BEAMS - 1 further entities, numbered from 101, fill the list
    // exactly.
    for (int n = 1; n < MAX_BEAMS; n++)
        ASSERT_FALSE(beam(100 + n, e1));
    // Emptied here so that the overflow text found below can come only from the next beam.
    Test_TakeConsole();
    EXPECT_EQ(Beams(), MAX_BEAMS);
    // A full list drops the beam without ending the game, and Run still requires its payload to be
    // read.
    ASSERT_FALSE(beam(999, e1));
    EXPECT_NE(Test_TakeConsole().find("beam list overflow (max = 256)\n"), std::string::npos);
    for (const beam_t &b : cl_beams)
        EXPECT_NE(b.entity, 999);
    // Once the old beams end their slots are taken again.
    cl.time += 1;
    // At time 6 the beams that ended at 5.2 have run out, and the search takes slot 0 first.
    ASSERT_FALSE(beam(999, e1));
    EXPECT_EQ(cl_beams[0].entity, 999);
}

// The segment count is the length over 30, rounded up: 100 units give 4, starting at 0, 30, 60 and
// 90; 50 give 2, and a beam of no length gives none.
TEST_F(ClTent, BeamsAreDrawnAsSegmentsAlongTheirDirection) {
    static model_t model;
    const struct {
        float start[3], end[3];
        int   entity;
        int   segments;
        float pitch, yaw;
    } cases[] = {
        {{0, 0, 0}, {100, 0, 0}, 5, 4, 0, 0},
        {{0, 0, 0}, {0, 0, 50}, 5, 2, 90, 0},
        {{0, 0, 0}, {0, 0, -50}, 5, 2, 270, 0},
        {{0, 0, 0}, {0, -30, 0}, 5, 1, 0, 270},
        {{10, 10, 10}, {10, 10, 10}, 5, 0, 0, 0},
        // The player's own beam starts at the player, not where the server said.
        {{500, 500, 500}, {100, 0, 0}, 1, 4, 0, 0},
    };
    cl.view_entity = 1;
    cl_entities[1].origin[0] = cl_entities[1].origin[1] = cl_entities[1].origin[2] = 0;
    for (const auto &c : cases) {
        memset(cl_beams, 0, sizeof(cl_beams));
        // The caller resets this count before each update; cl_temp_entity_count is not reset here,
        // so CL_UpdateBeams has to restart it itself.
        cl_visedict_count = 0;
        // Slots 0 to 6 are empty, so the update must skip them and not stop at the first one
        // without a model.
        beam_t &b = cl_beams[7];
        b = beam_t{c.entity, &model, 5.1f, {}, {}};
        for (int i = 0; i < 3; i++) {
            b.start[i] = c.start[i];
            b.end[i] = c.end[i];
        }
        CL_UpdateBeams();
        ASSERT_EQ(cl_temp_entity_count, c.segments);
        ASSERT_EQ(cl_visedict_count, c.segments);
        for (int s = 0; s < c.segments; s++) {
            const entity_t *ent = cl_visedicts[s];
            EXPECT_EQ(ent, &cl_temp_entities[s]);
            EXPECT_EQ(ent->model, &model);
            EXPECT_EQ(ent->fullbright, 1);
            EXPECT_EQ(ent->angles[0], c.pitch);
            EXPECT_EQ(ent->angles[1], c.yaw);
            EXPECT_EQ(ent->colormap, vid.colormap);
            // This holds the squared length until the root below. Measuring from b.start, not
            // c.start, means the player's beam must have its new start written back into the slot.
            float length = 0;
            for (int i = 0; i < 3; i++)
                length += (c.end[i] - b.start[i]) * (c.end[i] - b.start[i]);
            float along = 0;
            for (int i = 0; i < 3; i++)
                along += (ent->origin[i] - b.start[i]) * (c.end[i] - b.start[i]);
            // Projects the segment's origin onto the beam: for s = 3 on the 100-unit beam, 9000 /
            // 100 = 90. With no length there are no segments, so the division is never reached.
            EXPECT_NEAR(along / sqrtf(length), 30.0f * s, 1e-3);
        }
    }
    // An ended beam draws nothing; a frame with no room left stops at the limit.
    cl_beams[7].end_time = 4;
    cl_visedict_count = 0;
    CL_UpdateBeams();
    EXPECT_EQ(cl_temp_entity_count, 0);
    memset(cl_beams, 0, sizeof(cl_beams));
    // Long enough for 600 segments, so the temporary-entity limit is what stops it.
    cl_beams[0] = beam_t{5, &model, 6, {0, 0, 0}, {30.0f * 600, 0, 0}};
    cl_visedict_count = 0;
    CL_UpdateBeams();
    EXPECT_EQ(cl_temp_entity_count, MAX_TEMP_ENTITIES);
    // The beam is still alive, but with the visible list full no temporary entity may be taken
    // either.
    cl_visedict_count = MAX_VISEDICTS;
    CL_UpdateBeams();
    EXPECT_EQ(cl_temp_entity_count, 0);
    // The count was raised without filling the entries, so it must not stay that way for code that
    // walks the list.
    cl_visedict_count = 0;
}

}  // namespace
