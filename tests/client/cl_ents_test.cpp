// Tests of the entity relinking: the interpolation factor and its clock pull, placement between
// the two received positions (teleports, the short way round, rotation), the visible list, the
// effects' dynamic lights, the smoke trail's rhythm, and the dynamic lights' allocation and
// decay.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/common.h"
#include "tests/client/cl_fixture.h"

namespace {

// Feeds hand-made entities, clocks and dynamic lights to the client's relinking and light routines
// and checks what they leave in cl, cl_entities, cl_visedicts and cl_dynlights. Those tables are
// globals shared by the cases, so the set-up clears them before each test. A test usually sets the
// clock first, then places entities, because an entity is stamped with the newest message time,
// and then calls CL_RelinkEntities once per simulated frame. The clock of the set-up lies midway
// between two messages, so an expected position is the mean of the two received ones unless a case
// says otherwise.
class ClEnts : public ::testing::Test {
  protected:
    // Tests set the flags on this model to pick rotation or a trail. It is a fixture member, so
    // each test starts with a fresh one, while the entities hold only a pointer to it.
    model_t alias = {};             // an alias model with ten frames and no flags
    model_t brush = {};

    void SetUp() override {
        ClTest_Start();
        memset(cl_entities, 0, sizeof(cl_entities));
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        cl_visedict_count = 0;
        cl_nolerp.value = 0;
        chase_active.value = 0;
        clstatic.timedemo = 0;
        clstatic.demo_playing = 0;
        alias.type = mod_alias;
        alias.frame_count = 10;
        COM_StrCopy(alias.name, "progs/test.mdl");
        brush.type = mod_brush;
        COM_StrCopy(brush.name, "*1");
        // (1.025 - 1.0) / (1.05 - 1.0) gives the fraction 0.5. The call has to follow
        // ClTest_Start, which clears cl as a whole.
        SetClock(1.05, 1.0, 1.025);
        cl.view_entity = 1;
    }

    // The setting is a global that outlives the fixture, so a test that turned the chase view on
    // must not leave it on for the next one.
    void TearDown() override { chase_active.value = 0; }

    static void SetClock(double newest, double older, double time) {
        cl.message_times[0] = newest;
        cl.message_times[1] = older;
        cl.time = time;
    }

    // Entity n in the newest message, received at from and then at to, with angles likewise.
    entity_t *Entity(int n, const float from[3], const float to[3], model_t *model = nullptr) {
        entity_t *e = &cl_entities[n];
        e->model = model ? model : &alias;
        // The stamp has to equal the newest message time, or relinking takes the entity for one
        // the server stopped sending and drops its model. Call SetClock before Entity, or restamp
        // the entity afterwards.
        e->message_time = cl.message_times[0];
        e->alpha = 1;
        for (int j = 0; j < 3; j++) {
            e->received_origins[1][j] = from[j];
            e->received_origins[0][j] = to[j];
        }
        // The count only grows, so entities can be made in any order. Making number 7 alone raises
        // it to 8 and leaves the lower numbers without a model.
        if (cl.entity_count <= n)
            cl.entity_count = n + 1;
        return e;
    }

    static bool Listed(const entity_t *e) {
        for (int i = 0; i < cl_visedict_count; i++)
            if (cl_visedicts[i] == e)
                return true;
        return false;
    }

    static int LiveLights(void) {
        int n = 0;
        // A light is alive through its die time itself. The radius test keeps out cleared table
        // entries, whose die of 0 would pass if the clock stood at 0.
        for (const auto &dl : cl_dynlights)
            if (dl.die >= cl.time && dl.radius != 0)
                n++;
        return n;
    }
};

const float kZero[3] = {0, 0, 0};

}  // namespace

TEST_F(ClEnts, LerpFractionFollowsTheClockAndPullsItBackIntoTheWindow) {
    static const struct {
        const char *what;
        double      newest, older, time;
        // Each of these three switches alone forces the fraction to 1 and moves the clock to the
        // newest message, even though the time given lies halfway.
        int         nolerp, local_server, timedemo;
        float       frac;
        double      time_after, older_after;
    } cases[] = {
        {"halfway between messages 0.05 apart", 1.05, 1.0, 1.025, 0, 0, 0, 0.5f, 1.025, 1.0},
        {"a 0.5 gap is interpolated over its last tenth", 1.5, 1.0, 1.45, 0, 0, 0, 0.5f, 1.45, 1.4},
        // The slack is a hundredth of the gap between the messages, here 0.0005 s.
        {"0.0004 behind the older time: 0, clock stays", 1.05, 1.0, 0.9996, 0, 0, 0, 0, 0.9996,
         1.0},
        {"0.02 behind: 0 and the clock moves to it", 1.05, 1.0, 0.98, 0, 0, 0, 0, 1.0, 1.0},
        {"0.0004 past the newest: 1, clock stays", 1.05, 1.0, 1.0504, 0, 0, 0, 1, 1.0504, 1.0},
        {"well past the newest: clock moves back", 1.05, 1.0, 1.2, 0, 0, 0, 1, 1.05, 1.0},
        {"equal message times take the newest", 1.0, 1.0, 0.7, 0, 0, 0, 1, 1.0, 1.0},
        {"cl_nolerp takes the newest", 1.05, 1.0, 1.025, 1, 0, 0, 1, 1.05, 1.0},
        {"a local server takes the newest", 1.05, 1.0, 1.025, 0, 1, 0, 1, 1.05, 1.0},
        {"a timedemo takes the newest", 1.05, 1.0, 1.025, 0, 0, 1, 1, 1.05, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The call can change both the time and the older message time, so each row starts from a
        // full clock of its own.
        SetClock(c.newest, c.older, c.time);
        cl_nolerp.value = (float)c.nolerp;
        sv.active = c.local_server;
        clstatic.timedemo = c.timedemo;
        // The fraction has to be taken before the two checks below, since they look at what this
        // call did to the clock.
        EXPECT_NEAR(CL_LerpFraction(), c.frac, 1e-4);
        EXPECT_NEAR(cl.time, c.time_after, 1e-9);
        EXPECT_NEAR(cl.message_times[1], c.older_after, 1e-9);
    }
    // The last rows switch the local server on and off through this global, which belongs to the
    // server and not to the client state under test.
    sv.active = 0;
}

TEST_F(ClEnts, EntitiesArePlacedBetweenTheirLastTwoPositions) {
    static const struct {
        const char *what;
        float       from[3], to[3];
        float       yaw_from, yaw_to;
        // The flag lasts for one relink: the newest position and angles are taken at once and the
        // flag is cleared. Unlike a teleport, it leaves the renderer's move and turn interpolation
        // running.
        int         no_lerp_next;
        float       origin[3];
        // From 350 to 10 the raw difference is -340, which becomes +20, so halfway is 360. From 10
        // to 350 it becomes -20, and halfway is 0. The result is not wrapped, hence 360 and not 0.
        float       yaw;
        bool        restarts_lerp;  // the renderer's move and turn interpolation start over
    } cases[] = {
        {"halfway", {0, 0, 0}, {40, -20, 8}, 0, 90, 0, {20, -10, 4}, 45, false},
        {"150 units on one axis is a teleport", {0, 0, 0}, {150, 0, 0}, 0, 0, 0, {150, 0, 0}, 0,
         true},
        {"exactly 100 is still interpolated", {0, 0, 0}, {0, 100, 0}, 0, 0, 0, {0, 50, 0}, 0,
         false},
        {"350 to 10 turns through 0", {0, 0, 0}, {0, 0, 0}, 350, 10, 0, {0, 0, 0}, 360, false},
        {"10 to 350 turns through 0 too", {0, 0, 0}, {0, 0, 0}, 10, 350, 0, {0, 0, 0}, 0, false},
        {"no_lerp_next takes the newest", {0, 0, 0}, {40, 0, 0}, 0, 90, 1, {40, 0, 0}, 90, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetClock(1.05, 1.0, 1.025);
        entity_t *e = Entity(2, c.from, c.to);
        e->received_angles[1][1] = c.yaw_from;
        e->received_angles[0][1] = c.yaw_to;
        e->no_lerp_next = c.no_lerp_next;
        // A nonzero start value is needed to tell a restart, which writes 0, from a field that was
        // left alone.
        e->lerp_move_start = e->lerp_turn_start = 5;
        CL_RelinkEntities();
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(e->origin[j], c.origin[j], 1e-3) << "axis " << j;
        EXPECT_NEAR(e->angles[1], c.yaw, 1e-3);
        EXPECT_EQ(e->lerp_move_start == 0 && e->lerp_turn_start == 0, c.restarts_lerp);
        EXPECT_EQ(e->no_lerp_next, 0);
        EXPECT_TRUE(Listed(e));
    }
}

TEST_F(ClEnts, AnEntityMissingFromTheNewestMessageIsHiddenAndRestarts) {
    const float to[3] = {10, 0, 0};
    entity_t *e = Entity(2, kZero, to);
    // Older than the newest message at 1.05, so the entity was not part of it. The model pointer
    // is cleared on relinking, and the entity therefore stays out of the visible list.
    e->message_time = 0.9;
    e->lerp_move_start = e->lerp_turn_start = e->lerp_frame_start = 3;
    CL_RelinkEntities();
    EXPECT_EQ(e->model, nullptr);
    EXPECT_EQ(e->lerp_move_start, 0);
    EXPECT_EQ(e->lerp_turn_start, 0);
    EXPECT_EQ(e->lerp_frame_start, 0);
    EXPECT_FALSE(Listed(e));
}

TEST_F(ClEnts, RotatingModelsSpinWithTheClock) {
    alias.flags = 8;
    entity_t *e = Entity(2, kZero, kZero);
    // The received yaw of 30 must have no effect: for a model with this flag the yaw comes from
    // the clock alone, 100 degrees a second, so 1.02 gives about 102.
    e->received_angles[0][1] = e->received_angles[1][1] = 30;
    for (double t : {1.0, 1.02, 1.04}) {
        SetClock(1.05, 1.0, t);
        CL_RelinkEntities();
        // The expected yaw goes through the same 16-bit rounding, whose steps of 360 / 65536,
        // about 0.0055 degrees, are coarser than the tolerance. It reads cl.time after the relink
        // because relinking may move the clock.
        EXPECT_NEAR(e->angles[1], Math_WrapAngle16((float)(100 * cl.time)), 1e-3) << t;
    }
}

TEST_F(ClEnts, TheVisibleListLeavesOutTheViewEntityUnlessChasedAndHiddenOnes) {
    entity_t *view = Entity(1, kZero, kZero);
    entity_t *plain = Entity(2, kZero, kZero);
    entity_t *hidden = Entity(3, kZero, kZero);
    // This effect bit keeps an entity off the list even though it has a model and came with the
    // newest message.
    hidden->effects = 0x10;
    entity_t *no_model = Entity(4, kZero, kZero);
    no_model->model = nullptr;

    CL_RelinkEntities();
    EXPECT_EQ(cl_visedict_count, 1);
    EXPECT_TRUE(Listed(plain));
    EXPECT_FALSE(Listed(view));

    // The second relink builds the list anew. If it appended, the count would be 3 here and not
    // the view entity plus the plain one.
    chase_active.value = 1;
    CL_RelinkEntities();
    EXPECT_EQ(cl_visedict_count, 2);
    EXPECT_TRUE(Listed(view));
    EXPECT_FALSE(Listed(hidden));
}

TEST_F(ClEnts, DemoPlaybackInterpolatesTheViewAnglesTheShortWay) {
    clstatic.demo_playing = 1;
    // Index 1 is the older value and index 0 the newest, as with the origins. At the fraction 0.5
    // the pitch becomes 20, the yaw goes from 350 over 360 towards 370, and the velocity becomes
    // 150.
    cl.received_viewangles[1][0] = 10;
    cl.received_viewangles[0][0] = 30;
    cl.received_viewangles[1][1] = 350;
    cl.received_viewangles[0][1] = 10;
    cl.received_velocity[1][2] = 100;
    cl.received_velocity[0][2] = 200;
    CL_RelinkEntities();
    clstatic.demo_playing = 0;
    EXPECT_NEAR(cl.viewangles[0], 20, 1e-3);
    EXPECT_NEAR(cl.viewangles[1], 360, 1e-3);
    EXPECT_NEAR(cl.velocity[2], 150, 1e-3);
}

TEST_F(ClEnts, EffectsMakeOneLightKeyedByTheEntity) {
    static const struct {
        const char *what;
        int         effects;
        float       yaw;
        // At yaw 90 forward is +y, so the muzzle flash's 18 units forward show up on the second
        // axis. At yaw 0 they would be on the first.
        float       offset[3];      // from the entity's origin
        float       base_radius;
        float       lifetime;
        float       color[3];
        // Only the muzzle flash sets this. In the 0x06 row the bright light takes over the same
        // light and 0 is expected, so nothing of the flash may survive the second allocation.
        float       minlight;
    } cases[] = {
        {"muzzle flash: 16 up, 18 forward", 0x02, 90, {0, 18, 16}, 200, 0.1f,
         {0.3f, 0.2f, 0.1f}, 32},
        {"bright light: 16 up", 0x04, 0, {0, 0, 16}, 400, 0.001f, {0.1f, 0.1f, 0.1f}, 0},
        {"dim light", 0x08, 0, {0, 0, 0}, 200, 0.001f, {0.1f, 0.1f, 0.1f}, 0},
        {"red and blue make one purple light", 0xC0, 0, {0, 0, 0}, 200, 0.001f,
         {0.7f, 0.07f, 0.7f}, 0},
        {"red alone", 0x80, 0, {0, 0, 0}, 200, 0.001f, {0.8f, 0.05f, 0.05f}, 0},
        {"blue alone", 0x40, 0, {0, 0, 0}, 200, 0.001f, {0.05f, 0.05f, 0.8f}, 0},
        {"the later of muzzle flash and bright light takes the light", 0x06, 0, {0, 0, 16}, 400,
         0.001f, {0.1f, 0.1f, 0.1f}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With the table empty the first allocation lands in entry 0, which is where the checks
        // below look. A light left from the previous row would be found by its key 7 or counted as
        // a second one.
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        const float at[3] = {100, 200, 300};
        entity_t *e = Entity(7, at, at);
        e->effects = c.effects;
        e->received_angles[0][1] = e->received_angles[1][1] = c.yaw;
        CL_RelinkEntities();
        ASSERT_EQ(LiveLights(), 1);
        const dynlight_t &dl = cl_dynlights[0];
        EXPECT_EQ(dl.key, 7);
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(dl.origin[j], at[j] + c.offset[j], 1e-3) << "axis " << j;
            EXPECT_FLOAT_EQ(dl.color[j], c.color[j]);
        }
        // The radius has a varying part of 0 to 31 on top of its base, so only the range can be
        // checked.
        EXPECT_GE(dl.radius, c.base_radius);
        EXPECT_LE(dl.radius, c.base_radius + 31);
        EXPECT_NEAR(dl.die, cl.time + c.lifetime, 1e-5);
        EXPECT_EQ(dl.minlight, c.minlight);
    }
}

TEST_F(ClEnts, RocketsCarryAFixedLightAndOtherTrailsNone) {
    static const struct {
        const char *what;
        // The flags form a chain in which one trail wins. 0x05 holds both the gib's 0x04 and the
        // rocket's 0x01, and the gib is tested first, so no light appears.
        int         flags;
        int         lights;
    } cases[] = {
        {"rocket", 0x01, 1},
        {"gib before rocket: the first flag wins", 0x05, 0},
        {"grenade", 0x02, 0},
        {"tracer", 0x10, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        alias.flags = c.flags;
        const float from[3] = {0, 0, 0}, to[3] = {20, 0, 0};
        Entity(5, from, to);
        CL_RelinkEntities();
        ASSERT_EQ(LiveLights(), c.lights);
        if (!c.lights)
            continue;
        const dynlight_t &dl = cl_dynlights[0];
        EXPECT_EQ(dl.key, 5);
        EXPECT_EQ(dl.radius, 200);
        EXPECT_NEAR(dl.die, cl.time + 0.01, 1e-5);
        EXPECT_FLOAT_EQ(dl.color[0], 0.4f);
        EXPECT_FLOAT_EQ(dl.color[1], 0.2f);
        EXPECT_FLOAT_EQ(dl.color[2], 0.1f);
        EXPECT_NEAR(dl.origin[0], 10, 1e-3);      // at the interpolated place
    }
}

TEST_F(ClEnts, TheSpecialSmokeTrailComesAtMostEveryFourteenHundredths) {
    alias.flags = 0x02;
    entity_t *e = Entity(2, kZero, kZero);
    // This alpha selects the special smoke trail, the one that is paced by trail_time.
    e->alpha = -1;
    e->trail_time = 0;
    static const struct {
        double time;
        // The stamp is the earliest time of the next puff. A puff at 1.00 sets 1.14, so 1.05 and
        // 1.13 do nothing, and 1.15 sets 1.15 + 0.14 = 1.29.
        float  trail_time;          // after the frame
    } steps[] = {
        {1.00, 1.14f}, {1.05, 1.14f}, {1.13, 1.14f}, {1.15, 1.29f}, {1.20, 1.29f},
        {1.30, 1.44f},
    };
    for (const auto &s : steps) {
        // Equal message times make the fraction 1 and leave the clock at exactly this time, so the
        // stamp is checked against an unshifted clock.
        SetClock(s.time, s.time, s.time);
        e->message_time = s.time;
        CL_RelinkEntities();
        EXPECT_NEAR(e->trail_time, s.trail_time, 1e-5) << s.time;
    }

    // An ordinary grenade trails every frame and leaves the stamp alone.
    e->alpha = 1;
    e->trail_time = 0;
    CL_RelinkEntities();
    EXPECT_EQ(e->trail_time, 0);
}

// The parser bounds entity numbers; the loop stays inside the table even if the count did not,
// and frames outside the model are left for the drawing to replace, not a reason to stop.
TEST_F(ClEnts, TheLoopStaysInsideTheEntityTableAndBadFramesAreLeftToTheDrawing) {
    // The highest valid index, so a loop that stopped one early would miss it. The other entries
    // have no model, which is why one listed entity is the right total.
    entity_t *last = Entity(MAX_EDICTS - 1, kZero, kZero);
    last->frame = 300;
    cl.entity_count = MAX_EDICTS + 5;
    CL_RelinkEntities();
    EXPECT_TRUE(Listed(last));
    EXPECT_EQ(last->frame, 300);
    EXPECT_EQ(cl_visedict_count, 1);
}

TEST_F(ClEnts, AllocationReusesTheKeyThenADeadLightThenLightZero) {
    // Lights with die 20 are alive at this time, and those with 5 and 6 are dead.
    cl.time = 10;
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        cl_dynlights[i].key = 100 + i;
        cl_dynlights[i].die = 20;
        cl_dynlights[i].radius = 50;
    }
    cl_dynlights[4].die = 5;        // dead
    cl_dynlights[9].die = 6;        // dead too, but later in the table

    // The rows depend on their order, since each one revives the light it got. Light 4 is taken by
    // the second row, so the third gets 9, and after that none is dead and the fourth falls back
    // to light 0.
    static const struct {
        const char *what;
        int         key;
        int         index;
    } cases[] = {
        {"a live light of the key is reused", 117, 17},
        {"no match: the first dead light", 3, 4},
        {"key 0 never matches: the next dead light", 0, 9},
        {"a 33rd request with all alive replaces light 0", 7, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dynlight_t *dl = CL_AllocDynamicLight(c.key);
        EXPECT_EQ(dl - cl_dynlights, c.index);
        EXPECT_EQ(dl->key, c.key);
        EXPECT_EQ(dl->radius, 0);
        // A fresh light is cleared to radius 0 and die 0, so the caller has to set both or it
        // counts as dead at once.
        EXPECT_EQ(dl->die, 0);
        EXPECT_EQ(dl->color[0], 1);
        EXPECT_EQ(dl->color[1], 1);
        EXPECT_EQ(dl->color[2], 1);
        dl->die = 20;               // alive from here on, as its owner would make it
        dl->radius = 1;
    }
}

TEST_F(ClEnts, DecayShrinksLiveLightsByTheFrameTimeAndStopsAtZero) {
    // The decay uses the difference of the two clocks, here 0.5 s: 300 - 0.5 * 100 = 250. A radius
    // of 20 would reach -30 and is held at 0.
    cl.previous_time = 10;
    cl.time = 10.5;
    static const struct {
        const char *what;
        // 10.4 lies before the current time of 10.5, so that light is dead and keeps its radius.
        float       radius, decay, die;
        float       after;
    } lights[] = {
        {"shrinks by half a second of decay", 300, 100, 11, 250},
        {"stops at zero", 20, 100, 11, 0},
        {"a dead light is left alone", 300, 100, 10.4f, 300},
        {"no decay", 300, 0, 11, 300},
    };
    for (int i = 0; i < 4; i++) {
        cl_dynlights[i].radius = lights[i].radius;
        cl_dynlights[i].decay = lights[i].decay;
        cl_dynlights[i].die = lights[i].die;
    }
    CL_DecayDynamicLights();
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(cl_dynlights[i].radius, lights[i].after) << lights[i].what;
}
