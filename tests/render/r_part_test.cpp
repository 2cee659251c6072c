// r_part_test.cpp: every particle effect against its rules (count, texture, size, colours,
// types, lifetimes, positions, velocities), the trails of each type, the pool's limits and
// clearing, each type's motion, hostile inputs (a colour range of none, colours past the
// palette, point files), and through real GL particles and a trail drawn where they project.
#include "render/r_part.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/gl_local.h"
#include "server/server.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"
#include "tools/pal_make.h"

namespace {

// A closed room whose air reaches from -448 to 448 across and from 0 to 256 up, with water over y
// 100 to 448 up to z 128. The positions below depend on it: kAt lies in the air, and the bubble
// trail starts at (0, 200, 64), which is under water.
const char *kRoomMap = R"(
texture wall 64 64 solid 15 15
vis full
entity worldspawn
  light 40
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
  box water -448 100 0  448 448 128  *water
end
)";

// Trails and explosion smoke follow this switch of the game extras, registered here while
// that code is not in the tree.
cvar_t test_rsmoke = {"gl_rsmoke", "1"};

// Walks the active list from its head, so the newest particle comes first. The pointers lead into
// the pool itself: they show later changes, and clearing or drawing can free what they point at.
std::vector<particle_t *> Active(void) {
    std::vector<particle_t *> list;
    for (particle_t *p = r_active_particles; p; p = p->next)
        list.push_back(p);
    return list;
}

// Counts by walking the links, so a particle lost from the free list shows up as a wrong number.
int FreeCount(void) {
    int n = 0;
    for (particle_t *p = r_free_particles; p; p = p->next)
        n++;
    return n;
}

// Both ends belong to the set: Range(12, 15) is four colours.
std::set<int> Range(int first, int last) {
    std::set<int> s;
    for (int i = first; i <= last; i++)
        s.insert(i);
    return s;
}

// Gives each test below a GL window, the room and a fixed clock. Cvars and the pool are globals
// that outlive a test, so a test that changes one puts it back.
class RPart : public ::testing::Test {
  protected:
    // The order matters: the renderer must be up before the cvar and the map are touched, and the
    // console is emptied last so that a test reads only its own messages. A skip here also keeps
    // the test body from running.
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        // This runs before each test, but the cvar may be registered once only.
        if (!Cvar_Find("gl_rsmoke"))
            Cvar_RegisterVariable(&test_rsmoke);
        // Turns the trails on again even if an earlier test stopped early while they were off.
        Cvar_Set("gl_rsmoke", "1");
        RTest_LoadMap(kRoomMap);
        // With both times equal a frame lasts zero seconds, so rendering leaves particles where
        // they are unless a test moves previous_time back.
        cl.time = 10;
        cl.previous_time = 10;
        // The same seed for each test makes a failure repeatable.
        srand(7);
        Test_TakeConsole();
    }
};

//==== Effects =================================================================================

const float kAt[3] = {0, 0, 32};
// Stands for no direction, so the effects that take one add no drift of their own.
const float kNone[3] = {0, 0, 0};
// Its three values differ in size and sign so that mixed-up axes would show. Times 15 they are
// 240, -480 and 720, which is where the velocity bounds -480 to 720 of the drifting case come
// from.
const float kDir[3] = {16, -32, 48};

// What every particle of one type that an effect starts must show. Offsets and velocities
// are per axis; the life is die minus the client time.
struct effect_case_t {
    // Printed by SCOPED_TRACE, so a failed check names its case.
    const char                  *what;
    // Runs the effect. An effect that makes two types has one case for each, and both start the
    // same effect afresh.
    std::function<void(void)>    start;
    int                          type;
    int                          count;          // particles of that type
    int                          total;          // particles of every type
    // The address of the texture's global, read only for a particle of the wanted type. Cases that
    // expect no such particle leave it null.
    int                         *texture;
    float                        size_lo, size_hi;
    // Compared with the whole part of the colour, which the particle holds as a float.
    std::set<int>                colours;
    float                        life_lo, life_hi;
    float                        off_lo, off_hi; // org - origin
    float                        vel_lo, vel_hi;
    float                        alpha_lo, alpha_hi;
};

// Each case runs its effect in an empty pool, checks the number of all particles and then the
// bounds of those with the case's type. The totals add up over the types: an explosion with smoke
// is 512 flashes and 32 smokes, 544 in all.
TEST_F(RPart, EachEffectStartsItsParticlesByItsRules) {
    // Flashes and sparks may start at one of these four colours, while the bursts all start at
    // 111.
    const std::set<int> ramp1_start = {111, 109, 107, 105};
    // Some bounds follow from the arguments. Colour 20 gives 16 to 23, the block of eight that
    // holds it. A spark shower of 15 makes 16 particles, the sparks and one puff. The ring's
    // offsets reach 80, which is 64 along the normal and a swing of 16.
    const effect_case_t cases[] = {
        {"point effect of 1024: fast bursts", [] { R_PointEffect(kAt, kNone, 20, 1024); },
         PART_BURST_FAST, 512, 1024, &r_particle_glow_texture, 8, 8, {111}, 5, 5, -16, 15,
         -256, 255, 255, 255},
        {"point effect of 1024: slow bursts", [] { R_PointEffect(kAt, kNone, 20, 1024); },
         PART_BURST_SLOW, 512, 1024, &r_particle_glow_texture, 8, 8, {111}, 5, 5, -16, 15,
         -256, 255, 255, 255},
        {"point effect of 30 drifting along the direction",
         [] { R_PointEffect(kAt, kDir, 20, 30); }, PART_STILL, 30, 30,
         &r_particle_glow_texture, 8, 8, Range(16, 23), 0, 0.4f, -8, 7, -480, 720, 255, 255},
        {"explosion flashes", [] { R_ExplosionParticles(kAt, 1); }, PART_FLASH_FADE, 512, 544,
         &r_particle_glow_texture, 4, 11, ramp1_start, 5, 5, -32, 31, -256, 375, 192, 255},
        {"explosion smoke", [] { R_ExplosionParticles(kAt, 1); }, PART_SMOKE_RISE, 32, 544,
         &r_particle_smoke_sprite_texture, 24, 24, Range(8, 15), 2, 2, -24, 23, -32, 31, 255,
         255},
        {"explosion without smoke", [] { R_ExplosionParticles(kAt, 0); }, PART_SMOKE_RISE, 0,
         512, nullptr, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0},
        {"colour range", [] { R_ColorRangeExplosion(kAt, 40, 4); }, PART_BLOB_SPREAD, 512, 512,
         &r_particle_glow_texture, 8, 8, Range(40, 43), 0.3f, 0.3f, -16, 15, -256, 255, 255,
         255},
        {"two kinds: spreading blobs", [] { R_TwoKindExplosion(kAt); }, PART_BLOB_SPREAD, 512,
         1024, &r_particle_glow_texture, 8, 8, Range(66, 71), 1, 1.4f, -16, 15, -256, 255, 255,
         255},
        {"two kinds: flat blobs", [] { R_TwoKindExplosion(kAt); }, PART_BLOB_FLAT, 512, 1024,
         &r_particle_glow_texture, 8, 8, Range(150, 155), 1, 1.4f, -16, 15, -256, 255, 255,
         255},
        {"spark shower: the puff", [] { R_SparkShower(kAt, kNone, 15, 0); }, PART_PUFF_FAST, 1,
         16, &r_particle_smoke_sprite_texture, 20, 20, Range(12, 15), 1, 1, 0, 0, 0, 0, 255,
         255},
        {"spark shower: the sparks", [] { R_SparkShower(kAt, kNone, 15, 0); }, PART_SPARK, 15,
         16, &r_particle_glow_texture, 5, 5, ramp1_start, 0, 0.9375f, -4, 3, -96, 95, 255,
         255},
        {"spark shower with the puff flag: one puff", [] { R_SparkShower(kAt, kNone, 15, 1); },
         PART_PUFF, 1, 1, &r_particle_smoke_texture, 24, 24, Range(12, 15), 0.5f, 0.5f, 0, 0,
         0, 0, 255, 255},
        {"grid splash", [] { R_GridSplash(kAt); }, PART_SINK, 256, 256,
         &r_particle_glow_texture, 24, 24, Range(224, 231), 2, 2.62f, -128, 127, -113, 113,
         255, 255},
        {"box burst", [] { R_BoxBurst(kAt); }, PART_BOX_FADE, 252, 252, &r_particle_glow_texture,
         8, 8, {254}, 0, 0.875f, -24, 31, -60, 100, 0, 224},
        {"entity ring", [] {
             // Static storage starts at zero, so only the origin has to be filled in.
             static entity_t e;
             e.origin[0] = kAt[0], e.origin[1] = kAt[1], e.origin[2] = kAt[2];
             R_EntityNormalsRing(&e);
         },
         PART_BURST_FAST, R_VERTEX_NORMALS, R_VERTEX_NORMALS, &r_particle_glow_texture, 2, 2,
         {111}, 0.01f, 0.01f, -80, 80, 0, 0, 255, 255},
        {"coloured explosion shows nothing", [] { R_ColoredExplosion(kAt, 77); }, PART_STILL, 0,
         0, nullptr, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the cases would pile up: two effects of 1024 already fill the pool of 2048,
        // and the next would come out short.
        R_ClearParticles();
        c.start();
        std::vector<particle_t *> all = Active();
        // Ends the test here when the total is wrong, as the checks below would then speak about
        // the wrong particles.
        ASSERT_EQ((int)all.size(), c.total);
        int count = 0;
        for (const particle_t *p : all) {
            // The other types of the same effect follow other rules and have their own case.
            if (p->type != c.type)
                continue;
            count++;
            EXPECT_EQ(p->texture, *c.texture);
            EXPECT_GE(p->size, c.size_lo);
            EXPECT_LE(p->size, c.size_hi);
            EXPECT_TRUE(c.colours.count((int)p->color)) << "colour " << p->color;
            // The small slack takes up the rounding when the client time is subtracted from die
            // again.
            EXPECT_GE(p->die - cl.time, c.life_lo - 1e-3);
            EXPECT_LE(p->die - cl.time, c.life_hi + 1e-3);
            EXPECT_GE(p->alpha, c.alpha_lo);
            EXPECT_LE(p->alpha, c.alpha_hi);
            for (int k = 0; k < 3; k++) {
                float off = p->org[k] - kAt[k];
                EXPECT_GE(off, c.off_lo) << "axis " << k;
                EXPECT_LE(off, c.off_hi) << "axis " << k;
                EXPECT_GE(p->vel[k], c.vel_lo) << "axis " << k;
                EXPECT_LE(p->vel[k], c.vel_hi) << "axis " << k;
            }
        }
        // The total alone would not notice a particle made with the wrong type.
        EXPECT_EQ(count, c.count);
    }
}

// Covers what bounds per axis cannot express: the order of types, exact velocities, the length of
// a velocity, and values that depend on each other.
TEST_F(RPart, EffectsWithTheirOwnPatterns) {
    // The 1024 burst alternates its two types in the order made.
    R_ClearParticles();
    R_PointEffect(kAt, kNone, 0, 1024);
    std::vector<particle_t *> all = Active();
    // The list runs from newest to oldest, but neighbours in it were still made one after the
    // other, so alternation shows in either direction.
    for (size_t i = 1; i < all.size(); i++)
        ASSERT_NE(all[i]->type, all[i - 1]->type) << i;
    // A burst may start up to three steps along its ramp.
    for (const particle_t *p : all)
        EXPECT_LE(p->ramp, 3);

    // The drifting particles move along the direction, 15 times over.
    R_ClearParticles();
    // An exact comparison is fine below: whole numbers of this size times 15 have no rounding in a
    // float.
    R_PointEffect(kAt, kDir, 20, 5);
    for (const particle_t *p : Active())
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(p->vel[k], kDir[k] * 15);

    // The splash rises from a 16 x 16 grid, every particle at 50 to 113 units per second.
    R_ClearParticles();
    R_GridSplash(kAt);
    for (const particle_t *p : Active()) {
        // The speed limit is on the length of the whole velocity, so a single axis may well be
        // below 50.
        float speed = sqrtf(p->vel[0] * p->vel[0] + p->vel[1] * p->vel[1] + p->vel[2] * p->vel[2]);
        EXPECT_GE(speed, 50 - 1e-3);
        EXPECT_LE(speed, 113 + 1e-3);
        EXPECT_GT(p->vel[2], 0);
        EXPECT_GE(p->org[2] - kAt[2], 0);
        EXPECT_LE(p->org[2] - kAt[2], 63);
    }

    // The box burst's alpha and life come from one number: alpha 32 r, life r / 8.
    R_ClearParticles();
    // For r = 4 the alpha is 128 and the life 0.5, and both sides of the check give 4. The
    // greatest r is 7, hence the limits 224 and 0.875 in the table above.
    R_BoxBurst(kAt);
    for (const particle_t *p : Active())
        EXPECT_NEAR(p->alpha / 32, (p->die - cl.time) * 8, 1e-3);

    // The ring sits on the normals' sphere of 64, swung by at most 16.
    R_ClearParticles();
    // The entity stands at the origin, so a particle's position is its offset from the centre.
    entity_t e = {};
    R_EntityNormalsRing(&e);
    all = Active();
    ASSERT_EQ(all.size(), (size_t)R_VERTEX_NORMALS);
    // Pairs each normal with its own particle, which needs the list read from its end: normal 0
    // made the oldest particle, the last in the list.
    for (size_t i = 0; i < all.size(); i++) {
        const particle_t *p = all[all.size() - 1 - i];      // the newest heads the list
        float             d = 0;
        for (int k = 0; k < 3; k++)
            d += (p->org[k] - r_vertex_normals[i][k] * 64) * (p->org[k] - r_vertex_normals[i][k] * 64);
        // The particle lies 16 from the point that its normal marks on the sphere, in a direction
        // left open here.
        EXPECT_NEAR(sqrtf(d), 16, 1e-2) << "normal " << i;
    }
}

// Colours come in from outside and later index a palette of 256 entries, so they must wrap into 0
// to 255. Starting at 250 with 20 colours gives 250 to 269, seen as 250 to 255 and 0 to 13; 300
// becomes 300 - 256 = 44.
TEST_F(RPart, HostileColoursStayInsideThePalette) {
    const struct {
        const char   *what;
        int           first, count;
        std::set<int> colours;
    } cases[] = {
        {"a range of none is the first colour alone", 40, 0, {40}},
        {"a range of one", 40, 1, {40}},
        {"a range past the palette wraps into it", 250, 20, [] {
             std::set<int> s = Range(250, 255), low = Range(0, 13);
             s.insert(low.begin(), low.end());
             return s;
         }()},
        {"a first colour past the palette", 300, 2, {44, 45}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        R_ClearParticles();
        R_ColorRangeExplosion(kAt, c.first, c.count);
        std::set<int> seen;
        for (const particle_t *p : Active())
            seen.insert((int)p->color);
        // Equal sets ask for two things: no colour outside the range, and none of the range left
        // out.
        EXPECT_EQ(seen, c.colours);
    }
    R_ClearParticles();
    // Only the limits matter here, as 1000 lies far past the last palette index.
    R_PointEffect(kAt, kNone, 1000, 40);
    for (const particle_t *p : Active()) {
        EXPECT_GE(p->color, 0);
        EXPECT_LE(p->color, 255);
    }
}

// Builds the message by hand in the order the reader takes it: three coordinates, three direction
// bytes, the count and the colour.
TEST_F(RPart, TheParticleMessageStartsThePointEffect) {
    const struct {
        const char *what;
        int         count_byte;
        int         particles;
        // Drops the last byte, the colour. The reader must then start no effect at all, though the
        // count before it was whole.
        bool        cut;
    } cases[] = {
        {"count 255 means 1024 bursts", 255, 1024, false},
        {"count 20", 20, 20, false},
        {"a message cut short starts nothing", 20, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        R_ClearParticles();
        byte      data[32];
        sizebuf_t msg = {0, 0, data, sizeof(data), 0, "test"};
        for (int i = 0; i < 3; i++)
            SZ_WriteCoord(&msg, kAt[i]);
        // Directions travel in sixteenths, so 16 is a direction of 1 on each axis.
        for (int i = 0; i < 3; i++)
            SZ_WriteChar(&msg, 16);
        SZ_WriteByte(&msg, c.count_byte);
        SZ_WriteByte(&msg, 75);
        // The reader works on the global net_message, so that one is emptied, filled and then set
        // to its beginning before the call.
        SZ_Reset(&net_message);
        SZ_Append(&net_message, msg.data, c.cut ? msg.cursize - 1 : msg.cursize);
        NET_BeginReading();
        R_ParticleMessage();
        std::vector<particle_t *> all = Active();
        EXPECT_EQ((int)all.size(), c.particles);
        // The bursts of the 255 case get scattered velocities instead, so only the plain case can
        // be checked exactly.
        if (c.particles == 20)
            for (const particle_t *p : all) {
                // 16 sixteenths are 1, times 15.
                EXPECT_EQ(p->vel[0], 15);
                // Colour 75 lies in the block of eight from 72 to 79.
                EXPECT_GE(p->color, 72);
                EXPECT_LE(p->color, 79);
            }
    }
}

//==== Trails ==================================================================================

TEST_F(RPart, EachTrailTypeLaysItsParticlesAlongTheSegment) {
    // Both paths run 100 units along x, one clear of the water and one wholly inside it, since
    // trail type 0 picks smoke or bubbles by where it is.
    const float in_air[3] = {0, -200, 200}, in_water[3] = {0, 200, 64};
    const struct {
        const char   *what;
        int           trail;
        const float  *start;
        // The counts are the 100 units divided by the spacing and rounded up: 100 / 16 gives 7 and
        // 100 / 6 gives 17. Bubbles have a random spacing of 4 to 11, so they may number from 100
        // / 11, which is 10, to 100 / 4, which is 25.
        int           count_lo, count_hi;
        int           type;
        int          *texture;
        std::set<int> colours;
        float         life;
    } cases[] = {
        {"0: smoke every 16", 0, in_air, 7, 7, PART_SMOKE_RISE, &r_particle_smoke_sprite_texture,
         Range(12, 15), 2},
        {"1: smoke every 16", 1, in_air, 7, 7, PART_SMOKE_RISE, &r_particle_smoke_sprite_texture,
         Range(12, 15), 2},
        {"0 in water: bubbles every 4 to 11", 0, in_water, 10, 25, PART_BUBBLE,
         &r_particle_sphere_texture, Range(12, 15), 2},
        {"2: blood puffs", 2, in_air, 7, 7, PART_PUFF, &r_particle_smoke_texture, Range(67, 70),
         2},
        {"3: tracer every 6", 3, in_air, 17, 17, PART_STILL, &r_particle_glow_texture, {52, 60},
         0.2f},
        {"4: faint smoke", 4, in_air, 7, 7, PART_TRAIL_FADE, &r_particle_smoke_texture,
         Range(12, 15), 2},
        {"5: tracer of the other colour", 5, in_air, 17, 17, PART_STILL,
         &r_particle_glow_texture, {230, 238}, 0.2f},
        {"6: glowing trail", 6, in_air, 7, 7, PART_TRAIL_FADE, &r_particle_glow_texture,
         Range(152, 155), 2},
        {"7: one puff", 7, in_air, 1, 1, PART_SMOKE_RISE, &r_particle_smoke_sprite_texture,
         Range(12, 15), 1},
        {"type 8 is no trail", 8, in_air, 0, 0, 0, nullptr, {}, 0},
        {"a negative type is no trail", -1, in_air, 0, 0, 0, nullptr, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        R_ClearParticles();
        float end[3] = {c.start[0] + 100, c.start[1], c.start[2]};
        R_TrailParticles(c.start, end, c.trail);
        std::vector<particle_t *> all = Active();
        EXPECT_GE((int)all.size(), c.count_lo);
        EXPECT_LE((int)all.size(), c.count_hi);
        for (const particle_t *p : all) {
            EXPECT_EQ(p->type, c.type);
            EXPECT_EQ(p->texture, *c.texture);
            EXPECT_TRUE(c.colours.count((int)p->color)) << p->color;
            EXPECT_NEAR(p->die - cl.time, c.life, 1e-3);
            // Two units of slack at both ends allow for particles set a little off the path.
            EXPECT_GE(p->org[0], c.start[0] - 2);
            EXPECT_LE(p->org[0], end[0] + 2);
        }
    }

    // Tracers push their particles sideways, alternating sides.
    R_ClearParticles();
    // The path runs along x, so sideways is the y axis, the one checked below.
    float end[3] = {in_air[0] + 100, in_air[1], in_air[2]};
    R_TrailParticles(in_air, end, 3);
    std::vector<particle_t *> all = Active();
    // Neighbours in the list were laid one after the other, so their y velocities must be
    // opposite.
    for (size_t i = 1; i < all.size(); i++) {
        EXPECT_EQ(fabsf(all[i]->vel[1]), 30);
        EXPECT_EQ(all[i]->vel[1], -all[i - 1]->vel[1]);
    }

    // With gl_rsmoke 0 there are no trails at all.
    Cvar_Set("gl_rsmoke", "0");
    R_ClearParticles();
    // Uses type 6, which laid 7 particles over this same path above, so an empty list can only
    // come from the switch.
    R_TrailParticles(in_air, end, 6);
    EXPECT_TRUE(Active().empty());
    Cvar_Set("gl_rsmoke", "1");
}

//==== The pool ================================================================================

TEST_F(RPart, ThePoolSizeFollowsTheOptionWithinItsLimits) {
    // The option is raised to a least size of 512, and one without a number after it counts as not
    // given. The last case brings the pool back to 2048, the size the tests below count on.
    const struct {
        const char *what;
        // The first argument stands for the program's name, so options begin at the second.
        std::vector<const char *> args;
        int         size;
    } cases[] = {
        {"no option", {""}, 2048},
        {"below the least", {"", "-particles", "100"}, 512},
        {"within the limits", {"", "-particles", "5000"}, 5000},
        {"option without a value", {"", "-particles"}, 2048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        COM_ReplaceArgs((int)c.args.size(), (const char **)c.args.data());
        // The size is read from the arguments at this call only, so they must be replaced before
        // it.
        R_InitParticles();
        EXPECT_EQ(r_num_particles, c.size);
        // A new pool has all its particles on the free list.
        EXPECT_EQ(FreeCount(), c.size);
    }
    const char *none[] = {""};
    COM_ReplaceArgs(1, none);
    Test_TakeConsole();
}

TEST_F(RPart, AFullPoolLimitsEveryEffectAndClearingFreesAll) {
    // The numbers below hold for this size alone: two explosions of 1024 use up exactly 2048.
    ASSERT_EQ(r_num_particles, 2048);
    R_TwoKindExplosion(kAt);
    R_TwoKindExplosion(kAt);
    EXPECT_EQ(FreeCount(), 0);
    // An empty pool answers null, and each effect has to check for it before it writes to a
    // particle.
    EXPECT_EQ(R_AllocParticle(), nullptr);
    // A full pool makes every effect stop quietly, the trails too.
    R_ExplosionParticles(kAt, 1);
    float end[3] = {500, 0, 32};
    R_TrailParticles(kAt, end, 6);
    R_SparkShower(kAt, kNone, 30, 0);
    EXPECT_EQ(Active().size(), 2048u);

    R_ClearParticles();
    EXPECT_TRUE(Active().empty());
    int i = 0;
    // Checks the links as well as the number: a broken order would fail at the first wrong
    // address.
    for (particle_t *p = r_free_particles; p; p = p->next, i++)
        ASSERT_EQ(p, &r_particle_array[i]) << "the free list runs in array order";
    EXPECT_EQ(i, 2048);

    // A particle taken heads the active list, cleared from its last life.
    r_particle_array[0].ramp = 7;
    r_particle_array[0].alpha = 3;
    particle_t *p = R_AllocParticle();
    EXPECT_EQ(p, &r_particle_array[0]);
    EXPECT_EQ(r_active_particles, p);
    EXPECT_EQ(p->ramp, 0);
    // Cleared does not mean zero here: a new particle starts fully opaque.
    EXPECT_EQ(p->alpha, 255);
}

//==== Motion ==================================================================================

TEST(RPartMotion, EachTypeMovesAndEndsByItsRule) {
    // A plain test without the fixture, as moving a particle needs neither window nor map. It
    // therefore sets the clock itself, before the die time of 20 used below.
    cl.time = 10;
    // Traced from the table: with g 80, sinking takes 80 / 20 = 4 from 10 and leaves 6, while fire
    // gains the same 4. With ft 0.1 a fast burst goes from 10 to 14 and a slow one from 10 to 9.
    const struct {
        const char *what;
        int         type;
        float       ramp, size, alpha, vz;
        // g is the change of speed for this one step, not per second: a falling particle goes from
        // 10 to -70 whatever ft is.
        float       ft, g;
        bool        dies;
        float       vz_after;               // NAN: not checked
        float       colour;                 // -1: not checked
    } cases[] = {
        {"still keeps its velocity", PART_STILL, 0, 8, 255, 10, 0.1f, 80, false, 10, -1},
        {"falling takes full gravity", PART_FALL, 0, 8, 255, 10, 0.1f, 80, false, -70, -1},
        {"sinking takes a twentieth", PART_SINK, 0, 8, 255, 10, 0.1f, 80, false, 6, -1},
        {"fire rises and walks its ramp", PART_FIRE, 1, 8, 255, 0, 0.1f, 80, false, 4, 107},
        {"fire ends at the ramp's end", PART_FIRE, 5.6f, 8, 255, 0, 0.1f, 80, true, NAN, -1},
        {"a fast burst speeds up", PART_BURST_FAST, 0, 8, 255, 10, 0.1f, 80, false, 14, 109},
        {"a fast burst ends at 8", PART_BURST_FAST, 7.5f, 8, 255, 10, 0.1f, 80, true, NAN, -1},
        {"a slow burst slows down", PART_BURST_SLOW, 0, 8, 255, 10, 0.1f, 80, false, 9, 110},
        {"a spreading blob", PART_BLOB_SPREAD, 0, 8, 255, 10, 0.1f, 80, false, 10, -1},
        {"a spark lives on while its ramp and size last", PART_SPARK, 0, 1, 255, 0, 0.1f, 80,
         false, -80, 109},
        {"a spark ends when its size runs out first", PART_SPARK, 0, 0.3f, 255, 0, 0.1f, 80,
         true, NAN, -1},
        {"a spark ends at ramp 6 though still large", PART_SPARK, 5.8f, 8, 255, 0, 0.1f, 80,
         true, NAN, -1},
        {"smoke grows, fades and rises", PART_SMOKE_RISE, 0, 8, 255, 0, 0.1f, 80, false, 4, -1},
        {"smoke ends below alpha 1", PART_SMOKE_RISE, 0, 8, 30, 0, 0.1f, 80, true, NAN, -1},
        {"a fast puff ends when shrunk", PART_PUFF_FAST, 0, 5, 255, 0, 0.1f, 80, true, NAN, -1},
        {"a puff fades", PART_PUFF, 0, 24, 255, 0, 0.1f, 80, false, -4, -1},
        {"a box particle ends when faded", PART_BOX_FADE, 0, 8, 20, 0, 0.1f, 80, true, NAN, -1},
        {"a trail particle fades", PART_TRAIL_FADE, 0, 8, 255, 0, 0.1f, 80, false, -4, -1},
        {"a flash falls", PART_FLASH_FADE, 0, 8, 255, 0, 0.1f, 80, false, -80, -1},
        {"a falling fade ends when faded", PART_FALL_FADE, 0, 8, 40, 0, 0.1f, 80, true, NAN, -1},
        {"a bubble rising past 100 starts again slowly", PART_BUBBLE, 0, 8, 255, 95, 0.1f, 80,
         false, NAN, -1},
        {"a clock run backwards keeps a ramp inside", PART_FIRE, 0, 8, 255, 0, -1, 80, false,
         NAN, 109},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Lives on the stack and belongs to neither list, which works because moving a particle
        // does not touch the links.
        particle_t p = {};
        p.type = c.type;
        p.ramp = c.ramp;
        p.size = c.size;
        p.alpha = c.alpha;
        p.vel[2] = c.vz;
        p.die = 20;
        R_MoveParticle(&p, c.ft, c.g);
        // A rule ends a particle by setting die to -1. Taking it off the active list is left to
        // the drawing, tested below.
        EXPECT_EQ(p.die == -1, c.dies);
        // The step uses the velocity from before its change: at 10 units per second and 0.1 s the
        // falling particle rises by 1, although its velocity is -70 afterwards.
        EXPECT_NEAR(p.org[2], c.vz * c.ft, 1e-4) << "moved by its velocity first";
        // NAN is unequal even to itself, so the mark can be found only with isnan.
        if (!isnan(c.vz_after))
            EXPECT_NEAR(p.vel[2], c.vz_after, 1e-3);
        if (c.colour >= 0)
            EXPECT_EQ(p.color, c.colour);
        // A bubble that passes 100 gets a new random speed from 0 to 31, so a range is checked in
        // place of one value.
        if (c.type == PART_BUBBLE) {
            EXPECT_GE(p.vel[2], 0);
            EXPECT_LE(p.vel[2], 31);
        }
    }
}

TEST_F(RPart, DrawingMovesTheLiveAndFreesTheDead) {
    // The list runs c, b, a, so the two dead ones stand in front of the live one: removal is
    // tested at the head and twice in a row.
    particle_t *a = R_AllocParticle(), *b = R_AllocParticle(), *c = R_AllocParticle();
    for (particle_t *p : {a, b, c}) {
        p->texture = r_particle_glow_texture;
        p->size = 8;
        p->org[0] = 100;
        p->vel[0] = 10;
        p->die = 20;
    }
    b->die = 9;          // already over
    c->die = -1;         // ended by its rule last frame
    // The frame now lasts 10 - 9.5 = 0.5 s, so a moves 10 * 0.5 = 5 units, from 100 to 105.
    cl.previous_time = 9.5;
    RTest_Camera(-200, 0, 32, 0, 0);
    RTest_Render("particles_moving");
    EXPECT_EQ(Active(), std::vector<particle_t *>{a});
    EXPECT_NEAR(a->org[0], 105, 1e-4);
    // Both dead particles are back in the pool and only a is still out.
    EXPECT_EQ(FreeCount(), 2047);

    // r_particles 0: neither moved nor drawn, while effects still fill the pool.
    Cvar_Set("r_particles", "0");
    RTest_Render("particles_hidden");
    EXPECT_NEAR(a->org[0], 105, 1e-4);
    // Only 2047 particles are free, so the second explosion runs dry one short of its 1024.
    R_TwoKindExplosion(kAt);
    R_TwoKindExplosion(kAt);
    EXPECT_EQ(FreeCount(), 0);
    Cvar_Set("r_particles", "1");
}

//==== The point file ==========================================================================

TEST_F(RPart, ThePointFileMarksTheLeakWithinThePoolAndItsBounds) {
    // 2100 points are more than the 2048 the pool holds.
    std::string many;
    for (int i = 0; i < 2100; i++)
        many += std::to_string(i) + " 0 32\n";
    // In each case the points read before the trouble stay: a bad or overlong second line still
    // leaves the one point of the first.
    const struct {
        const char *what;
        const char *map;
        std::string text;
        int         points;
        const char *message;
    } cases[] = {
        {"three points", "leak", "1 2 3\n4 5 6\n-7 8.5 9\n", 3, "3 points read\n"},
        {"stops at the first line without three numbers", "leak", "1 2 3\nx y z\n4 5 6\n", 1,
         "1 points read\n"},
        {"more points than the pool", "leak", many, 2048, "Not enough free particles\n"},
        {"a line past its bound", "leak", "1 2 3\n" + std::string(300, '7') + " 1 1\n", 1,
         "R_ReadPointFile_f: line 2 is too long (max = 127)\n"},
        {"no file", "none", "", 0, "couldn't open maps/none.pts\n"},
        {"a map name out of the game", "../../../etc/leak", "", 0, "couldn't open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        R_ClearParticles();
        // The file is written under the name leak in all cases, so the ones that set another map
        // name must not find it.
        Test_WriteFile(std::string(com_gamedir) + "/maps/leak.pts", c.text);
        // The command takes no argument here; it forms the file's name from the server's map name.
        COM_StrCopy(sv.name, c.map);
        R_ReadPointFile_f();
        std::string console = Test_TakeConsole();
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        std::vector<particle_t *> all = Active();
        EXPECT_EQ((int)all.size(), c.points);
        if (c.points == 3) {
            // Newest first, so the first of three points is the last in the list.
            const particle_t *first = all[2];
            EXPECT_EQ(first->org[0], 1);
            EXPECT_EQ(first->color, 15);
            // The colour goes down by one from the first point to the second, which lets the eye
            // follow the path.
            EXPECT_EQ(all[1]->color, 14);
            EXPECT_EQ(first->texture, r_particle_dot_texture);
            EXPECT_EQ(first->size, 2);
            // Far beyond the clock, so the marks stay until the particles are cleared.
            EXPECT_EQ(first->die, 99999);
            EXPECT_EQ(first->type, PART_STILL);
        }
        // The first and the last place of the text are the same only if it occurs once; a message
        // for each of the 52 points left over would fail here.
        if (c.points == 2048)
            EXPECT_EQ(console.find("Not enough free particles"),
                      console.rfind("Not enough free particles"))
                << "said once";
    }
    // The name is a global, and the tests that follow should not see this map.
    sv.name[0] = 0;
}

TEST_F(RPart, APointFileInAPackEndsWithItsMember) {
    // The member ends without a newline and the next one's bytes follow it in the pack: read
    // on, they would make a third point.
    std::string dir = Test_TempDir() + "/packed";
    // The order of the members matters: the second one's bytes must come directly after the last
    // digit of the first.
    Test_WritePack(dir + "/pak0.pak",
                   {{"maps/packed.pts", "1 2 3\n4 5 6"}, {"maps/next.txt", "\n10 11 12\n"}});
    COM_AddGameDir(dir.c_str());
    COM_StrCopy(sv.name, "packed");
    R_ReadPointFile_f();
    std::string console = Test_TakeConsole();
    EXPECT_NE(console.find("2 points read\n"), std::string::npos) << console;
    std::vector<particle_t *> all = Active();
    ASSERT_EQ(all.size(), 2u);
    // The newest point is the second, and its last number must be 6, read whole although the
    // member ends right behind it.
    EXPECT_EQ(all[0]->org[2], 6);
    sv.name[0] = 0;
}

//==== Through GL ==============================================================================

// Where a point shows on the 160 x 120 screen of the camera at (-200, 0, 32) looking along +x
// with fov_x 90: 80 pixels per unit of (side / depth).
void Project(const float *org, int *x, int *y) {
    // Holds only for points in front of the camera, whose depth is above zero. For (0, -40, 70)
    // the depth is 200, so x is 80 + 16 = 96 and y is 60 - 15.2, rounded to 45. Left on the screen
    // is +y.
    float depth = org[0] + 200;
    *x = (int)lroundf(80 - org[1] / depth * 80);
    *y = (int)lroundf(60 - (org[2] - 32) / depth * 80);
}

// The least colour distance to rgb within one pixel of (x, y).
int NearestColour(const std::vector<uint8_t> &rgb, int x, int y, const byte *want) {
    // Larger than any possible distance, which is at most 3 * 255 = 765, so the first pixel
    // replaces it.
    int best = 1 << 30;
    // Looks at nine pixels, since the rasteriser and the rounding in Project may differ by one.
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            draw_rgb_t c = RTest_Pixel(rgb, x + dx, y + dy);
            int d = abs(c.r - want[0]) + abs(c.g - want[1]) + abs(c.b - want[2]);
            best = d < best ? d : best;
        }
    return best;
}

// Reads the textures back from GL and checks single texels. The alphas of dot and smoke fall with
// the squared distance from (16, 16): 4 off gives 255 - 16 = 239, one off both ways gives 255 - 2,
// and the dot's corner would be below zero and is held at 0.
TEST_F(RPart, TheParticleTexturesHaveTheirShapes) {
    const struct {
        const char *what;
        int        *texture;
        int         x, y;            // texel: column, row
        int         alpha;
        bool        white;           // else: red noise of 64..127, no green or blue
    } cases[] = {
        {"dot centre", &r_particle_dot_texture, 16, 16, 255, true},
        {"dot 4 off", &r_particle_dot_texture, 20, 16, 239, true},
        {"dot corner", &r_particle_dot_texture, 0, 0, 0, true},
        {"glow centre", &r_particle_glow_texture, 16, 16, 255, true},
        {"glow 4 off", &r_particle_glow_texture, 20, 16, 88, true},
        {"glow far", &r_particle_glow_texture, 40, 40, 0, true},
        {"sphere centre: both faces half lit", &r_particle_sphere_texture, 16, 16, 78, true},
        {"sphere rim facing the light", &r_particle_sphere_texture, 24, 24, 255, true},
        {"sphere rim away: its back face lit", &r_particle_sphere_texture, 8, 8, 255, true},
        {"sphere outside", &r_particle_sphere_texture, 0, 0, 0, true},
        {"smoke centre", &r_particle_smoke_texture, 16, 16, 255, false},
        {"smoke between lattice points", &r_particle_smoke_texture, 17, 15, 255 - 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The size of one 64 x 64 picture with four bytes per texel; GL writes the whole of it
        // without knowing the buffer's length.
        std::vector<byte> rgba(64 * 64 * 4);
        glBindTexture(GL_TEXTURE_2D, *c.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Rows come first: row times 64 plus column, times four bytes.
        const byte *t = &rgba[((size_t)c.y * 64 + c.x) * 4];
        EXPECT_EQ(t[3], c.alpha);
        if (c.white) {
            EXPECT_EQ(t[0] + t[1] + t[2], 3 * 255);
            continue;
        }
        EXPECT_GE(t[0], 64);
        EXPECT_LE(t[0], 127);
        EXPECT_EQ(t[1] + t[2], 0);
    }
    gl_current_texture = -1;       // the bind above went round the texture manager
}

TEST_F(RPart, ParticlesShowTheirColourWhereTheyProject) {
    RTest_Camera(-200, 0, 32, 0, 0);
    // The same view without particles, kept to show that the colours found later come from the
    // particles.
    std::vector<uint8_t> empty = RTest_Render("particles_none");
    // A strong red and a strong blue, so that both stand well apart from the room's own colours.
    int red = Pal_Nearest(draw_test_palette, 250, 20, 20, 0, 223);
    int blue = Pal_Nearest(draw_test_palette, 30, 30, 250, 0, 223);
    const struct {
        float org[3];
        int   colour;
        // An index into the textures array below: 0 is the dot, 2 the glow.
        int   texture;
        float size;
    } placed[] = {
        // Glow's bright core is a tenth of its triangle: large ones show it over pixels.
        {{0, 0, 32}, red, 2, 48},       {{0, -40, 70}, blue, 2, 48},
        {{0, -60, 0}, red, 0, 12},      {{100, -80, 60}, blue, 2, 64},
        {{-20, -50, 80}, blue, 0, 12},
    };
    int *textures[] = {&r_particle_dot_texture, &r_particle_smoke_texture,
                       &r_particle_glow_texture, &r_particle_sphere_texture};
    for (const auto &q : placed) {
        particle_t *p = R_AllocParticle();
        for (int k = 0; k < 3; k++)
            p->org[k] = q.org[k];
        p->color = (float)q.colour;
        p->texture = *textures[q.texture];
        p->size = q.size;
        // Well past the clock of 10, or the drawing would free the particle instead of showing it.
        p->die = 100;
    }
    std::vector<uint8_t> rgb = RTest_Render("particles_placed");
    for (const auto &q : placed) {
        int x, y;
        Project(q.org, &x, &y);
        // Views the palette entry as single bytes: red, green, blue.
        const byte *want = (const byte *)&vid_rgba_palette[q.colour];
        SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
        // Some distance is allowed because the particle is blended with the wall behind it.
        EXPECT_LT(NearestColour(rgb, x, y, want), 40);
        // Without this the check above could pass with nothing drawn, if the room already had the
        // colour.
        EXPECT_GT(NearestColour(empty, x, y, want), 100) << "the room alone is not that colour";
    }
    // A particle at the eye is not drawn.
    R_ClearParticles();
    particle_t *p = R_AllocParticle();
    // Ten units in front of the eye at -200 and in the middle of the view, so only its nearness
    // can keep it off the screen.
    p->org[0] = -190;
    p->org[2] = 32;
    p->color = (float)red;
    p->texture = r_particle_glow_texture;
    p->size = 24;
    p->die = 100;
    rgb = RTest_Render("particles_at_the_eye");
    // The whole picture must match byte for byte, not just the spot where the particle would be.
    EXPECT_EQ(rgb, empty);
}

// Goes the whole way from the trail call to the pixels, where the test before places its particles
// by hand.
TEST_F(RPart, ATrailShowsItsParticlesAlongItsPath) {
    RTest_Camera(-200, 0, 32, 0, 0);
    std::vector<uint8_t> empty = RTest_Render("trail_none");
    // A tracer 40 units in front of the eye, one particle every 6 units of its 61. A tracer
    // particle's bright core is about a pixel here, so it may blend a little with the room.
    const float start[3] = {-160, 30, 25}, end[3] = {-160, -30, 36};
    R_TrailParticles(start, end, 5);
    std::vector<particle_t *> all = Active();
    // The path is 60 across and 11 up, so 61 long, and 61 / 6 rounded up gives 11 particles.
    ASSERT_EQ(all.size(), 11u);
    // Copies, since rendering moves the particles and may free them, while the check needs them as
    // they were laid.
    std::vector<particle_t> before;
    for (const particle_t *p : all)
        before.push_back(*p);
    std::vector<uint8_t> rgb = RTest_Render("trail_tracer");
    int shown = 0;
    for (const particle_t &p : before) {
        int x, y;
        Project(p.org, &x, &y);
        const byte *want = (const byte *)&vid_rgba_palette[(int)p.color];
        // Counts the hits instead of failing at each miss, so one number tells how much of the
        // trail can be seen.
        shown += NearestColour(rgb, x, y, want) < 60;
        EXPECT_GT(NearestColour(empty, x, y, want), 100) << "the room alone is not that colour";
    }
    EXPECT_EQ(shown, 11);
    // Compares single colour bytes, not pixels, so one changed pixel can count up to three times
    // for its red, green and blue.
    int changed = 0;
    for (size_t i = 0; i < rgb.size(); i++)
        changed += rgb[i] != empty[i];
    EXPECT_GT(changed, 100);
}

}  // namespace
