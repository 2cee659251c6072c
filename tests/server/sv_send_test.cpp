// sv_send_test.cpp: what the server sends to clients, read back with the message readers:
// baselines in the signon, entity updates against them (thresholds, translucency, long
// numbers, visibility, the room rule), player status, sounds and particles, frag changes and
// broadcasts, and the per-slot sending with keep-alives and drops, over the loopback and a
// scripted driver.
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/sys.h"
#include "net/net.h"
#include "net/protocol.h"
#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

// Two rooms that cannot see each other, a brush entity in the first.
static const char SV_SEND_MAP[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -1024 -512 -128  1024 512 384  wall
  box empty -900 -256 0  -100 256 256
  box empty 100 -256 0  900 256 256
end
entity func_wall
  box solid -500 -40 0  -480 40 64  wall
end
)";

// The optional fields the server looks for by name.
static const char SV_SEND_EXTRAS[] = R"(
field float alpha
field float fullbright
field float items2
)";
// A program that lacks alpha, fullbright and items2, so the server's lookups by name find nothing.
// Tests pass it to Start to see what is sent when the optional fields do not exist.
static const char SV_SEND_PLAIN[] = R"(
global float unused
)";

static const float SV_SEND_EYE_ROOM[3] = {-300, 100, 24};     // where the first client stands
static const float SV_SEND_OTHER_ROOM[3] = {500, 0, 24};

// sv.model_precache holds pointers into these strings, so the list must stay as it is from the
// moment Start has filled the table until the next Start.
static std::vector<std::string> sv_send_models;
// svstatic.clients points at this storage, and each slot's message points at the msgbuf inside the
// same slot. Growing the vector in a test would leave both pointing at freed memory.
static std::vector<svclient_t>  sv_send_slots;
// The time the server sees through sys_test_clock. It stands still unless a test moves it, so
// throttled reports and their waits come out the same on every run.
static double                   sv_send_clock = 100;

class SvSend : public ::testing::Test {
protected:
    // The item encoding is a global that one test switches; SetUp keeps the value here and
    // TearDown puts it back, even when a test stops early on an ASSERT.
    int saved_standard_items = 0;

    void SetUp() override {
        saved_standard_items = standard_items;
    }
    void TearDown() override {
        standard_items = saved_standard_items;
        // The clock pointer is cleared so that tests outside this fixture do not go on reading a
        // time that nothing advances.
        sys_test_clock = nullptr;
    }

    // A level of the protocol with maxclients slots, none active; edict 1 stands in the first
    // room and looks from 22 units above its origin.
    void Start(int protocol = PROTOCOL_21000, int maxclients = 1,
               const char *program = SV_SEND_EXTRAS) {
        PrBi_Start(program, SV_SEND_MAP, maxclients);
        // Each level starts well past the last throttle stamp of the previous one.
        sv_send_clock += 1000;
        sys_test_clock = &sv_send_clock;

        // Protocol and datagram limit are set before SV_SetupBuffers runs, so whatever the buffers
        // take from them belongs to this level and not to the previous one.
        sv.protocol = protocol;
        net_maxdatagram = NET_ProtocolMaxDatagram(protocol);
        SV_SetupBuffers();

        // The map's own model names come first and the three extra ones after them, so the world
        // keeps index 1 and Model() gives the same numbers as the precache table.
        sv_send_models = sv_test_model_names;
        for (const char *name : {"progs/player.mdl", "progs/thing.mdl", "progs/gun.mdl"})
            sv_send_models.push_back(name);
        memset(sv.model_precache, 0, sizeof(sv.model_precache));
        // The pointers are taken only once the list is complete. An earlier c_str() could go
        // stale, because a push_back that grows the vector moves the strings.
        for (size_t i = 0; i < sv_send_models.size(); i++)
            sv.model_precache[i] = sv_send_models[i].c_str();
        memset(sv.sound_precache, 0, sizeof(sv.sound_precache));
        // Index 0 holds an empty name, so the first usable sound is 1 and "misc/two.wav" is 2.
        sv.sound_precache[0] = "";
        sv.sound_precache[1] = "misc/one.wav";
        sv.sound_precache[2] = "misc/two.wav";

        ED_EdictAt(0)->v.model = PrTest_EngineString("maps/test.bsp");
        // Assigning value-initialised slots clears what an earlier level in the same test left
        // behind: active, spawned, send_signon, drop_pending and any pending message.
        sv_send_slots.assign(maxclients, svclient_t{});
        for (int i = 0; i < maxclients; i++) {
            svclient_t *client = &sv_send_slots[i];
            // Edict 0 is the world, so slot i belongs to edict i + 1. Slot numbers on the wire
            // count from 0 and entity numbers from 1 for the same player.
            client->edict = ED_EdictAt(i + 1);
            // The message writes into the slot's own msgbuf, so the slot must not be copied or
            // moved after this. The leading 1 lets the message overflow and be marked, where
            // SvSend_Buffer has a 0.
            client->message = {1, 0, client->msgbuf, SV_CLIENT_MESSAGE, 0, "SV_ConnectClient"};
            client->last_sent_frags = 0;
            COM_StrCopy(client->name, "unconnected");
        }
        svstatic.clients = sv_send_slots.data();
        svstatic.maxclients = svstatic.client_slot_limit = maxclients;
        current_client = nullptr;
        current_player = nullptr;
        pr_sysvars->server_flags = 0;
        Cvar_Set("developer", "0");

        edict_t *player = ED_EdictAt(1);
        SvTest_Set(player->v.origin, SV_SEND_EYE_ROOM[0], SV_SEND_EYE_ROOM[1],
                   SV_SEND_EYE_ROOM[2]);
        // The eye is origin plus view offset: 24 + 22 puts it at height 46, well inside the first
        // room.
        SvTest_Set(player->v.view_offset, 0, 0, 22);
        player->v.health = 100;
        // Whatever the setup printed is thrown away, so a later Test_TakeConsole returns only the
        // output of the calls under test.
        Test_TakeConsole();
    }

    // Looks the name up in the list the precache table was built from, so the result can go
    // straight into model_index. An unknown name fails the test but returns 0, and the test runs
    // on.
    int Model(const char *name) {
        for (size_t i = 0; i < sv_send_models.size(); i++)
            if (sv_send_models[i] == name)
                return (int)i;
        ADD_FAILURE() << "no model " << name;
        return 0;
    }

    // A linked entity with a 32-unit box around the point, showing the model.
    edict_t *Entity(const float *at, const char *model = "progs/thing.mdl") {
        // The entity is SOLID_NOT, so several can share one point without getting in each other's
        // way. Linking comes last, when position, box and model are all in place, since what a
        // client is sent depends on where an entity is linked.
        edict_t *ent = SvTest_Spawn(SOLID_NOT, {at[0], at[1], at[2]}, {-16, -16, -16},
                                    {16, 16, 16});
        ent->v.model = PrTest_EngineString(model);
        ent->v.model_index = (float)Model(model);
        SV_LinkEntity(ent, 0);
        return ent;
    }
};

// One block serves every SvSend_Buffer, so a new buffer overwrites the bytes of the one before.
// Tests therefore decode or copy a result before they ask for the next buffer.
static byte sv_send_storage[MAX_DATAGRAM_LARGE];

// An empty buffer of the given capacity over shared test storage.
static sizebuf_t SvSend_Buffer(int capacity = MAX_DATAGRAM_LARGE, const char *name = "test") {
    return sizebuf_t{0, 0, sv_send_storage, capacity, 0, name};
}

// Puts bytes [from, size) of buf into net_message for the readers.
static void SvSend_Read(const sizebuf_t *buf, int from = 0) {
    // The bytes are copied into net_message, so buf may be reused as soon as this returns. Its
    // earlier content is lost, including a message just received from a connection.
    SZ_Reset(&net_message);
    net_message.allowoverflow = 0;
    SZ_Append(&net_message, buf->data + from, buf->cursize - from);
    NET_BeginReading();
}

// Gives bytes [from, to) as upper-case pairs with single spaces between them, ready to compare
// with a literal. A negative to means up to the end of the written part.
static std::string SvSend_Hex(const sizebuf_t *buf, int from = 0, int to = -1) {
    std::string hex;
    // Room for a space, two digits and the terminating zero.
    char        two[4];
    if (to < 0)
        to = buf->cursize;
    for (int i = from; i < to; i++) {
        snprintf(two, sizeof(two), i > from ? " %02X" : "%02X", buf->data[i]);
        hex += two;
    }
    return hex;
}

// The decoded update together with its size, since several tests check that a field was left out
// by the bytes it saved.
typedef struct {
    net_update_t update;
    int          length;           // bytes on the wire
} sv_send_update_t;

// Every entity update of the message from its read position on; the fields of clear bits
// read as zero.
static std::vector<sv_send_update_t> SvSend_Updates(int protocol) {
    std::vector<sv_send_update_t> updates;
    // Reading against an all-zero state keeps the server's baseline out of the result. A test can
    // thus tell a field that was sent from one that the client would fill in by itself.
    static const net_entstate_t   none = {};
    while (net_read_count < net_message.cursize) {
        // Taken before the code byte is read, so the length counts that byte too: an update of
        // nothing but bits and number is 2 long.
        int start = net_read_count;
        int code = NET_ReadByte();
        // The signal bit tells an update from a service code. Without it the length of what
        // follows is unknown here, so reading stops rather than misread the rest.
        if (!(code & UPD_SIGNAL)) {
            ADD_FAILURE() << "not an update: " << code << " at " << start;
            break;
        }
        sv_send_update_t u = {};
        if (!NET_ReadEntityUpdate(protocol, code, &none, &u.update)) {
            ADD_FAILURE() << "short update at " << start;
            break;
        }
        u.length = net_read_count - start;
        updates.push_back(u);
    }
    return updates;
}

// Returns a pointer into the vector, valid only while that vector lives unchanged, or null when
// the entity was not sent. Callers check for null where absence would make the following lines
// crash.
static const sv_send_update_t *SvSend_Find(const std::vector<sv_send_update_t> &updates,
                                           int entity) {
    for (const auto &u : updates)
        if (u.update.entity == entity)
            return &u;
    return nullptr;
}

// The updates the client of edict 1 gets this frame.
static std::vector<sv_send_update_t> SvSend_Frame(sizebuf_t *buf) {
    // Expects a buffer with nothing in it yet, because the whole of it is read back as updates. A
    // test that fills part of the buffer first has to call the three steps itself.
    SV_WriteEntitiesToClient(ED_EdictAt(1), buf);
    SvSend_Read(buf);
    return SvSend_Updates(sv.protocol);
}

//==== Baselines ===============================================================================

TEST_F(SvSend, BaselinesCoverTheWorldClientsAndModelledEdicts) {
    // Both ends of the range are tried because protocol 15 writes a model index as one byte and
    // 21000 as two, which also changes the expected extra byte count.
    for (int protocol : {PROTOCOL_15, PROTOCOL_21000}) {
        SCOPED_TRACE(protocol);
        Start(protocol, 2);
        // The fraction is there to show the conversion: 3.7 must arrive as 3, just as the skin 2.9
        // below must arrive as 2.
        ED_EdictAt(1)->v.frame = 3.7f;              // a client edict without a model
        ED_EdictAt(2)->v.model_index = 0;
        edict_t *thing = Entity(SV_SEND_EYE_ROOM);
        thing->v.skin = 2.9f;
        thing->v.colormap = 5;                      // only clients carry a colormap
        thing->v.effects = 4;                       // baselines never do
        SvTest_Set(thing->v.angles, 10, 20, 30);
        // No model and not a client, so it must get no baseline. The freed edict after it must be
        // skipped as well, although it did have a model.
        edict_t *bare = SvTest_Spawn(SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        edict_t *freed = Entity(SV_SEND_EYE_ROOM);
        ED_Free(freed);

        SV_CreateBaseline();
        SvSend_Read(&sv.signon);
        std::vector<int> numbers;
        // The signon holds nothing but baselines at this point: a code byte, the number as a
        // short, then the state. Any other byte here means that writer and reader disagree about a
        // length.
        while (net_read_count < net_message.cursize) {
            ASSERT_EQ(NET_ReadByte(), svc_spawnbaseline);
            int            number = NET_ReadShort();
            net_entstate_t state;
            ASSERT_TRUE(NET_ReadEntityState(protocol, &state));
            numbers.push_back(number);
            const baseline_t *base = &ED_EdictAt(number)->baseline;
            EXPECT_EQ(state.model_index, base->model_index);
            EXPECT_EQ(state.colormap, base->colormap);
            EXPECT_EQ(state.frame, base->frame);
            EXPECT_EQ(state.skin, base->skin);
        }
        int thing_number = ED_NumberOf(thing);
        EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, thing_number}));
        // The bare edict comes after the thing, so its absence from the list shows that it was
        // skipped and not that the two share a number.
        EXPECT_GT(ED_NumberOf(bare), thing_number);

        const baseline_t *client = &ED_EdictAt(1)->baseline;
        // A client's baseline takes the player model whatever the edict shows at the time; edict 1
        // has no model here. Its colormap is its own number.
        EXPECT_EQ(client->model_index, Model("progs/player.mdl"));
        EXPECT_EQ(client->colormap, 1);
        EXPECT_EQ(client->frame, 3);
        EXPECT_EQ(ED_EdictAt(2)->baseline.colormap, 2);
        EXPECT_EQ(ED_EdictAt(0)->baseline.model_index, 1);
        EXPECT_EQ(thing->baseline.model_index, Model("progs/thing.mdl"));
        EXPECT_EQ(thing->baseline.skin, 2);
        EXPECT_EQ(thing->baseline.colormap, 0);
        EXPECT_EQ(thing->baseline.effects, 0);
        EXPECT_EQ(thing->baseline.angles[2], 30);
        // Every two-byte model index counts as one extra byte, so the size check measures
        // as protocol 15 would.
        EXPECT_EQ(sv.extra_signon_bytes, protocol == PROTOCOL_15 ? 0 : 4);
    }
}

// The check works on the size without the extra index bytes. One baseline is 16 bytes in protocol
// 15: code 1, number 2, model, frame, colormap and skin 4, three pairs of coordinate and angle 9.
// Under 21000 the three take 51 bytes, less 3 extra, which is 48 again.
TEST_F(SvSend, ALargeSignonIsReportedPastItsNormalMax) {
    // Three baselines (world, client, thing) take 48 bytes under protocol 15's measure.
    static const struct {
        const char *what;
        int         filled;
        bool        reported;
    } cases[] = {
        {"exactly the normal max", 7998 - 48, false},
        {"one byte more", 7999 - 48, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(PROTOCOL_21000);
        // Set after Start, which switches developer off; the report is expected with it on.
        Cvar_Set("developer", "1");
        Entity(SV_SEND_EYE_ROOM);
        // Reserves the bytes without writing them, as only the count matters. With 7950 filled,
        // the 48 measured bytes reach 7998 and nothing is printed; with 7951 they reach 7999 and
        // the report comes.
        SZ_GetSpace(&sv.signon, c.filled);
        Test_TakeConsole();
        SV_CreateBaseline();
        std::string printed = Test_TakeConsole();
        EXPECT_EQ(printed, c.reported ? "\002SV_CreateBaseline: excessive signon buffer size "
                                        "(7999, normal max = 7998)\n"
                                      : "");
    }
}

TEST_F(SvSend, ABaselineModelThatIsNotPrecachedIsFatal) {
    Start();
    // Only the table entry is replaced, not the name in sv_send_models, so Model() still finds the
    // slot. The client slot's baseline then asks for a player model that no entry names.
    sv.model_precache[Model("progs/player.mdl")] = "progs/other.mdl";
    EXPECT_EQ(Test_ExpectFatal([] { SV_CreateBaseline(); }),
              "SV_ModelIndex: model progs/player.mdl not precached");
}

TEST_F(SvSend, ModelIndicesFollowTheProtocolAndCountTheirExtraSignonBytes) {
    static const struct {
        int         protocol;
        bool        into_signon;
        const char *bytes;
        int         extra;
    } cases[] = {
        {PROTOCOL_15, true, "2C", 0},
        {PROTOCOL_10000, true, "2C 01", 1},
        {PROTOCOL_21000, true, "2C 01", 1},
        {PROTOCOL_21000, false, "2C 01", 0},     // only the signon is measured
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + (c.into_signon ? " signon" : " other"));
        Start(c.protocol);
        sizebuf_t  other = SvSend_Buffer();
        sizebuf_t *buf = c.into_signon ? &sv.signon : &other;
        // 300 is 0x12C. Protocol 15 keeps only the low byte 2C, the later ones send 2C 01, and the
        // second byte is counted as extra when the target is sv.signon.
        SV_PutModelIndex(buf, 300);
        EXPECT_EQ(SvSend_Hex(buf), c.bytes);
        EXPECT_EQ(sv.extra_signon_bytes, c.extra);
    }
}

//==== Entity updates ==========================================================================

TEST_F(SvSend, UpdatesCarryWhatDiffersFromTheBaseline) {
    // Lengths under protocol 21000: bits byte and number, a second bits byte for bits from
    // 0x100 on, then the fields (coords 2, angles 1, model index 2, others 1, translucency 12).
    static const struct {
        const char                    *what;
        std::function<void(edict_t *)> change;
        // The expected bits without UPD_SIGNAL and UPD_MOREBITS, which the check masks off. The
        // first is on every update and the second follows from the others; the length column still
        // catches a wrong second bits byte.
        int                            bits;
        int                            length;
    } cases[] = {
        {"unchanged", [](edict_t *) {}, 0, 2},
        {"moved 0.05", [](edict_t *e) { e->v.origin[0] += 0.05f; }, 0, 2},
        {"moved 0.2", [](edict_t *e) { e->v.origin[0] += 0.2f; }, UPD_ORIGIN_X, 4},
        {"moved -0.2 in y", [](edict_t *e) { e->v.origin[1] -= 0.2f; }, UPD_ORIGIN_Y, 4},
        {"moved 0.2 up", [](edict_t *e) { e->v.origin[2] += 0.2f; }, UPD_ORIGIN_Z, 4},
        {"pitch", [](edict_t *e) { e->v.angles[0] += 0.001f; }, UPD_PITCH, 4},
        {"yaw", [](edict_t *e) { e->v.angles[1] = 90; }, UPD_YAW, 3},
        {"roll", [](edict_t *e) { e->v.angles[2] = -5; }, UPD_ROLL, 4},
        {"stepping", [](edict_t *e) { e->v.movetype = MOVETYPE_STEP; }, UPD_NOLERP, 2},
        {"frame", [](edict_t *e) { e->v.frame = 4; }, UPD_FRAME, 3},
        {"colormap", [](edict_t *e) { e->v.colormap = 3; }, UPD_COLORMAP, 4},
        {"skin", [](edict_t *e) { e->v.skin = 1; }, UPD_SKIN, 4},
        {"effects", [](edict_t *e) { e->v.effects = 8; }, UPD_EFFECTS, 4},
        {"model", [](edict_t *e) { e->v.model_index = 1; }, UPD_MODEL, 5},
        {"alpha 0.5", [](edict_t *e) { PrTest_Field(e, "alpha")->f = 0.5f; }, UPD_TRANSLUCENT,
         15},
        {"alpha 1", [](edict_t *e) { PrTest_Field(e, "alpha")->f = 1; }, 0, 2},
        {"alpha 0", [](edict_t *e) { PrTest_Field(e, "alpha")->f = 0; }, 0, 2},
        {"fullbright", [](edict_t *e) { PrTest_Field(e, "fullbright")->f = 1; },
         UPD_TRANSLUCENT, 15},
    };
    // Each row needs a fresh level, since a change stays in the entity. The rows also show that a
    // move of 0.05 is held back and one of 0.2 sent, while an angle goes out for a difference as
    // small as 0.001.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        edict_t *thing = Entity(SV_SEND_EYE_ROOM);
        SV_CreateBaseline();
        // The change comes after the baseline has been taken; made earlier it would become part of
        // the baseline and no bit would be set.
        c.change(thing);
        sizebuf_t buf = SvSend_Buffer();
        auto      updates = SvSend_Frame(&buf);
        const sv_send_update_t *u = SvSend_Find(updates, ED_NumberOf(thing));
        ASSERT_TRUE(u);
        EXPECT_EQ(u->update.bits & ~(UPD_SIGNAL | UPD_MOREBITS), c.bits);
        // For example pitch takes 4: two bits bytes, the number and one angle byte. Yaw sits in
        // the first bits byte and takes 3, a model takes 2 + 1 + 2 = 5, and translucency 2 + 1 +
        // 12 = 15.
        EXPECT_EQ(u->length, c.length);
        if (c.bits & UPD_TRANSLUCENT) {
            // Both values travel together whichever one caused the bit, so the fullbright row
            // carries an alpha of 0 as well.
            EXPECT_FLOAT_EQ(u->update.alpha, PrTest_Field(thing, "alpha")->f);
            EXPECT_FLOAT_EQ(u->update.fullbright, PrTest_Field(thing, "fullbright")->f);
        }
    }
}

TEST_F(SvSend, AnUnchangedEntityIsItsBitsByteAndNumber) {
    Start(PROTOCOL_15);
    edict_t *player = ED_EdictAt(1);
    // A client baseline has the player model and the slot's colormap. Giving the edict the same
    // two makes the player's own update empty too, so the whole message can be written out below.
    player->v.model_index = (float)Model("progs/player.mdl");
    player->v.colormap = 1;
    edict_t *thing = Entity(SV_SEND_EYE_ROOM);
    SV_CreateBaseline();
    sizebuf_t buf = SvSend_Buffer();
    SV_WriteEntitiesToClient(player, &buf);
    char own[16];
    // Two updates of two bytes each: 80 is the signal bit alone, followed by entity 1 and then by
    // the thing's number.
    snprintf(own, sizeof(own), "80 01 80 %02X", ED_NumberOf(thing));
    EXPECT_EQ(SvSend_Hex(&buf), own);
}

TEST_F(SvSend, WithoutTheOptionalFieldsNothingIsTranslucent) {
    Start(PROTOCOL_21000, 1, SV_SEND_PLAIN);
    edict_t *thing = Entity(SV_SEND_EYE_ROOM);
    SV_CreateBaseline();
    sizebuf_t buf = SvSend_Buffer();
    auto      updates = SvSend_Frame(&buf);
    const sv_send_update_t *u = SvSend_Find(updates, ED_NumberOf(thing));
    ASSERT_TRUE(u);
    // Bits byte and number only: with no alpha or fullbright field to read, the entity counts as
    // opaque and no translucency bytes are added.
    EXPECT_EQ(u->length, 2);
}

TEST_F(SvSend, NumbersFrom256OnTravelAsShorts) {
    // The first 255 numbers fit the single byte of an update. The loop fills the table with
    // model-less edicts, which are never sent, until the last one spawned is number 300.
    Start();
    edict_t *thing = nullptr;
    while (sv.num_edicts <= 300)
        thing = SvTest_Spawn(SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(ED_NumberOf(thing), 300);
    thing->v.model = PrTest_EngineString("progs/thing.mdl");
    thing->v.model_index = (float)Model("progs/thing.mdl");
    SvTest_Set(thing->v.origin, SV_SEND_EYE_ROOM[0], SV_SEND_EYE_ROOM[1], SV_SEND_EYE_ROOM[2]);
    // This entity is put together by hand instead of by Entity(), as it has to be the one with
    // number 300. The link again follows the origin and the model.
    SV_LinkEntity(thing, 0);
    SV_CreateBaseline();
    sizebuf_t buf = SvSend_Buffer();
    auto      updates = SvSend_Frame(&buf);
    const sv_send_update_t *u = SvSend_Find(updates, 300);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->update.bits & UPD_LONGENTITY, UPD_LONGENTITY);
    // Two bits bytes, because UPD_LONGENTITY lies in the second, and two bytes of number.
    EXPECT_EQ(u->length, 4);
}

TEST_F(SvSend, OnlyEntitiesTheEyeMaySeeAreSent) {
    Start();
    // One entity for each reason to be sent or left out: same room, other room, index without a
    // name, freed, and a brush model of the map.
    edict_t *near = Entity(SV_SEND_EYE_ROOM);
    edict_t *far = Entity(SV_SEND_OTHER_ROOM);
    edict_t *nameless = Entity(SV_SEND_EYE_ROOM);
    nameless->v.model = 0;                          // an index alone shows nothing
    edict_t *freed = Entity(SV_SEND_EYE_ROOM);
    edict_t *brush = Entity(SV_SEND_EYE_ROOM, "*1");
    SV_CreateBaseline();
    // Freed only after the baselines, so it has one of its own; the check for freed edicts must
    // therefore happen when the updates are written.
    ED_Free(freed);

    sizebuf_t buf = SvSend_Buffer();
    auto      updates = SvSend_Frame(&buf);
    std::vector<int> sent;
    for (const auto &u : updates)
        sent.push_back(u.update.entity);
    // The client's own edict has no model and is sent all the same.
    EXPECT_EQ(sent, (std::vector<int>{1, ED_NumberOf(near), ED_NumberOf(brush)}));
    EXPECT_FALSE(SvSend_Find(updates, ED_NumberOf(far)));

    // Seen from the other room, the far entity comes and the near ones go.
    SvTest_Set(ED_EdictAt(1)->v.origin, SV_SEND_OTHER_ROOM[0], SV_SEND_OTHER_ROOM[1], 24);
    buf = SvSend_Buffer();
    updates = SvSend_Frame(&buf);
    sent.clear();
    for (const auto &u : updates)
        sent.push_back(u.update.entity);
    EXPECT_EQ(sent, (std::vector<int>{1, ED_NumberOf(far)}));
}

TEST_F(SvSend, TheFatSetCoversLeavesWithinEightUnitsOfTheEye) {
    Start();
    model_t *world = sv.worldmodel;
    // The set of a point in the open room has that room's leaves and none of the other's.
    const float in_room[3] = {-300, 0, 100};
    const byte *set = SV_ComputeFatPVS(in_room, world);
    // Bit n of a visibility row stands for leaf n + 1, because leaf 0 is the solid leaf and has no
    // bit. Hence the 1 taken off every leaf index in this test.
    int         room_leaf = (int)(Mod_PointInLeaf(in_room, world) - world->leafs) - 1;
    int         other_leaf = (int)(Mod_PointInLeaf(SV_SEND_OTHER_ROOM, world) - world->leafs) - 1;
    EXPECT_TRUE(set[room_leaf >> 3] & (1 << (room_leaf & 7)));
    EXPECT_FALSE(set[other_leaf >> 3] & (1 << (other_leaf & 7)));
    // Bytes past the row stay clear: the rows are no longer than the leaves need.
    int row = (world->leaf_count + 7) / 8;
    // The row is rounded up to whole bytes, while the server's set is rounded up to whole 32-bit
    // words, so up to 3 bytes lie between the two ends.
    for (int i = row; i < (world->leaf_count + 31) / 8; i++)
        EXPECT_EQ(set[i], 0) << "byte " << i;

    // An eye inside the solid wall between the rooms, 4 units from the first room, sees it.
    const float in_wall[3] = {-96, 0, 100};
    // The room ends at x = -100 and the eye is at -96, so the room is within the 8 units the set
    // reaches out to, although the point itself is in solid.
    set = SV_ComputeFatPVS(in_wall, world);
    int near_leaf = (int)(Mod_PointInLeaf(in_room, world) - world->leafs) - 1;
    EXPECT_TRUE(set[near_leaf >> 3] & (1 << (near_leaf & 7)));
    const float deep_wall[3] = {0, 0, 100};
    // At x = 0 both rooms are 100 units away. No open leaf is in reach, so the set must be empty,
    // which also shows that the previous result was cleared first.
    set = SV_ComputeFatPVS(deep_wall, world);
    int set_bits = 0;
    for (int i = 0; i < (world->leaf_count + 31) / 8; i++)
        set_bits += __builtin_popcount(set[i]);
    EXPECT_EQ(set_bits, 0);
}

// The largest world a map may have: one open leaf, seeing everything, under a single node.
// Its row fills the registry's whole row buffer; the fat set is 3 bytes longer and must not
// read them from past the row.
TEST_F(SvSend, TheFatSetOfTheLargestWorldReadsOnlyItsRow) {
    Start();
    static model_t world;
    static leaf_t  leaves[2];
    static node_t  node;
    static plane_t plane;
    memset(&world, 0, sizeof(world));
    memset(leaves, 0, sizeof(leaves));
    plane = {};
    // The plane runs through the eye at the origin, so both sides lie within 8 units and the walk
    // goes down both children, meeting the same leaf twice.
    plane.normal[0] = 1;
    leaves[0].contents = CONTENTS_SOLID;
    leaves[1].contents = CONTENTS_EMPTY;     // no visibility data: every leaf visible
    node = {};
    node.plane = &plane;
    // Leaves hang in the tree as nodes, hence the cast; the contents value is what tells the walk
    // that it has reached a leaf.
    node.children[0] = node.children[1] = (node_t *)&leaves[1];
    world.leafs = leaves;
    world.nodes = &node;
    // With 32767 leaves the row takes (32767 + 7) / 8 = 4096 bytes, and the set rounded to words
    // (32767 + 31) / 8 = 4099.
    world.leaf_count = 32767;

    const float eye[3] = {0, 0, 0};
    const byte *set = SV_ComputeFatPVS(eye, &world);
    EXPECT_EQ(set[0], 0xFF);
    EXPECT_EQ(set[MAX_VIS_ROW - 1], 0xFF);
    // These are the 3 bytes beyond the row. They must be zero here, not whatever happens to lie
    // behind the row buffer.
    for (int i = MAX_VIS_ROW; i < (32767 + 31) / 8; i++)
        EXPECT_EQ(set[i], 0) << "byte " << i;
}

TEST_F(SvSend, AnUpdateWithoutRoomEndsTheListThrottled) {
    // The room an update must find: 18 bytes, 30 translucent, 1 more for a short model index,
    // 256 more under the large datagram.
    static const struct {
        const char *what;
        int         protocol;
        bool        translucent;
        int         room;
    } cases[] = {
        {"protocol 15", PROTOCOL_15, false, 18},
        {"protocol 15 translucent", PROTOCOL_15, true, 30},
        {"protocol 21000", PROTOCOL_21000, false, 18 + 1 + 256},
        {"protocol 21000 translucent", PROTOCOL_21000, true, 30 + 1 + 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.protocol);
        if (c.translucent)
            PrTest_Field(ED_EdictAt(1), "alpha")->f = 0.5f;
        // Three more entities in plain view make sure there is always another update waiting when
        // the space runs out.
        for (int i = 0; i < 3; i++)
            Entity(SV_SEND_EYE_ROOM);
        SV_CreateBaseline();
        Test_TakeConsole();

        // Room for exactly one update: only the client's own goes out.
        sizebuf_t buf = SvSend_Buffer(100 + c.room);
        // The first 100 bytes stand for what precedes the updates in a real message. The rule is
        // about the space left, not about the size of the buffer.
        SZ_GetSpace(&buf, 100);
        SV_WriteEntitiesToClient(ED_EdictAt(1), &buf);
        SvSend_Read(&buf, 100);
        auto updates = SvSend_Updates(c.protocol);
        // The first update is smaller than the room it must find, yet whatever it uses leaves less
        // than that room, so the second entity is refused.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].update.entity, 1);
        EXPECT_EQ(Test_TakeConsole(), "packet overflow\n");

        // One byte less: nothing, and the report waits for its 2 seconds.
        buf = SvSend_Buffer(100 + c.room - 1);
        SZ_GetSpace(&buf, 100);
        SV_WriteEntitiesToClient(ED_EdictAt(1), &buf);
        // Nothing is written in part: an update that does not find its room leaves the buffer as
        // it was.
        EXPECT_EQ(buf.cursize, 100);
        EXPECT_EQ(Test_TakeConsole(), "");
        // The report may come again 2 seconds after the last one. The clock has not moved since
        // the first report, so 2.5 seconds are enough to see it once more.
        sv_send_clock += 2.5;
        SV_WriteEntitiesToClient(ED_EdictAt(1), &buf);
        EXPECT_EQ(Test_TakeConsole(), "packet overflow\n");
    }
}

TEST_F(SvSend, AMuzzleFlashGoesOutInOneFrameOnly) {
    Start();
    edict_t *thing = Entity(SV_SEND_EYE_ROOM);
    SV_CreateBaseline();
    // 2 is the muzzle flash, which lasts one frame; 4 is an effect that stays and must survive the
    // clearing.
    thing->v.effects = 2 + 4;
    sizebuf_t buf = SvSend_Buffer();
    auto      updates = SvSend_Frame(&buf);
    ASSERT_TRUE(SvSend_Find(updates, ED_NumberOf(thing)));
    EXPECT_EQ(SvSend_Find(updates, ED_NumberOf(thing))->update.effects, 6);

    SV_ClearMuzzleFlashes();
    EXPECT_EQ(thing->v.effects, 4);
    buf = SvSend_Buffer();
    updates = SvSend_Frame(&buf);
    EXPECT_EQ(SvSend_Find(updates, ED_NumberOf(thing))->update.effects, 4);
    // With the flash as the only effect, clearing brings the value back to the baseline's 0, so
    // the next update needs no effects field at all.
    thing->v.effects = 2;
    SV_ClearMuzzleFlashes();
    buf = SvSend_Buffer();
    updates = SvSend_Frame(&buf);
    EXPECT_EQ(SvSend_Find(updates, ED_NumberOf(thing))->update.bits & UPD_EFFECTS, 0);
}

//==== Player status ===========================================================================

// The player status alone (no damage, no angle fix), from svc_clientdata on.
static std::string SvSend_ClientData(edict_t *player) {
    sizebuf_t buf = SvSend_Buffer();
    SV_WriteClientdataToMessage(player, &buf);
    return SvSend_Hex(&buf);
}

TEST_F(SvSend, ArmourAbove255SendsItsHighByteOnlyUnder21000) {
    // bits: items 0x200, armour 0x2000, weapon 0x4000 (and under 21000 the extension byte
    // with the armour's high byte bit); items long, armour 44, weapon model, health 100,
    // five ammo bytes, active weapon, then 21000's high armour byte 1.
    static const struct {
        int         protocol;
        const char *bytes;
    } cases[] = {
        {PROTOCOL_15, "0F 00 62 00 00 00 00 2C 00 64 00 00 00 00 00 00 00"},
        {PROTOCOL_10002, "0F 00 62 00 00 00 00 2C 00 00 64 00 00 00 00 00 00 00"},
        {PROTOCOL_21000, "0F 00 E2 02 00 00 00 00 2C 00 00 64 00 00 00 00 00 00 00 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        Start(c.protocol);
        // 300 is 0x12C, so 44 is the low byte. Protocol 10002 already has the two-byte weapon
        // model index but no high armour byte; its client is told 44, and only 21000 delivers 300.
        ED_EdictAt(1)->v.armor_value = 300;
        EXPECT_EQ(SvSend_ClientData(ED_EdictAt(1)), c.bytes);
    }
}

// Writes the status and reads it back with the client's reader, one changed field at a time. A
// view height of 22 is the value a client assumes, so it costs no bit; the same goes for zeros in
// the other optional fields.
TEST_F(SvSend, PlayerStatusBitsFollowThePlayer) {
    static const struct {
        const char                    *what;
        std::function<void(edict_t *)> change;
        int                            bits;
    } cases[] = {
        {"view height 22", [](edict_t *) {}, 0},
        {"view height 30", [](edict_t *p) { p->v.view_offset[2] = 30; }, CD_VIEWHEIGHT},
        {"ideal pitch", [](edict_t *p) { p->v.idealpitch = -10; }, CD_IDEALPITCH},
        {"on ground", [](edict_t *p) { p->v.flags = FL_ONGROUND; }, CD_ONGROUND},
        {"knee deep", [](edict_t *p) { p->v.water_level = 1; }, 0},
        {"waist deep", [](edict_t *p) { p->v.water_level = 2; }, CD_INWATER},
        {"kick z", [](edict_t *p) { p->v.kick_angles[2] = 3; }, CD_PUNCH_X << 2},
        {"moving y", [](edict_t *p) { p->v.velocity[1] = 320; }, CD_VELOCITY_X << 1},
        {"weapon frame", [](edict_t *p) { p->v.weapon_frame = 2; }, CD_WEAPONFRAME},
        {"armour", [](edict_t *p) { p->v.armor_value = 50; }, CD_ARMOR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        edict_t *player = ED_EdictAt(1);
        c.change(player);
        sizebuf_t buf = SvSend_Buffer();
        SV_WriteClientdataToMessage(player, &buf);
        SvSend_Read(&buf);
        ASSERT_EQ(NET_ReadByte(), svc_clientdata);
        net_clientdata_t data;
        ASSERT_TRUE(NET_ReadClientData(PROTOCOL_21000, &data));
        // The reader has to stop exactly at the end. A field written without its bit, or a bit
        // without its field, shows up here before the values are compared.
        EXPECT_EQ(net_read_count, buf.cursize);
        // Items and weapon are flagged in every message, even when both are zero.
        EXPECT_EQ(data.bits, c.bits | CD_ITEMS | CD_WEAPON);
        EXPECT_EQ(data.view_height, player->v.view_offset[2]);
        // Velocity travels in steps of 16 units, so 320 comes back exactly as 20 steps. A value
        // between two steps would not survive this comparison.
        EXPECT_EQ(data.velocity[1], player->v.velocity[1]);
        EXPECT_EQ(data.health, 100);
    }
}

TEST_F(SvSend, TheActiveWeaponByteFollowsTheItemEncoding) {
    static const struct {
        const char *what;
        int         standard;
        float       weapon;
        int         byte_sent;
    } cases[] = {
        {"standard: the value", 1, 8, 8},
        {"bit numbers: the lowest set bit", 0, 8, 3},
        {"bit numbers: two bits", 0, 64 + 16, 4},
        {"bit numbers: no weapon still sends a byte", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(PROTOCOL_15);
        // Set after Start and put back by TearDown. With 1 the weapon value itself is the byte;
        // with 0 the byte is the number of its lowest set bit, so 8 gives 3 and 64 + 16 gives 4.
        standard_items = c.standard;
        ED_EdictAt(1)->v.weapon = c.weapon;
        sizebuf_t buf = SvSend_Buffer();
        SV_WriteClientdataToMessage(ED_EdictAt(1), &buf);
        // Protocol 15 with no optional fields: 16 bytes, the active weapon last.
        ASSERT_EQ(buf.cursize, 16);
        EXPECT_EQ(buf.data[15], c.byte_sent);
    }
}

// The upper item bits come from one of two sources. If the program has an items2 field it is
// shifted up by 23 and the server flags are ignored, as the first row with flags 15 shows; without
// the field the flags are shifted up by 28.
TEST_F(SvSend, ItemsTakeTheProgramsExtraBits) {
    static const struct {
        const char *what;
        const char *program;
        float       items, items2, server_flags;
        unsigned    sent;
    } cases[] = {
        {"items2 above bit 23", SV_SEND_EXTRAS, 4097, 3, 15, 4097u | (3u << 23)},
        {"items2 into the sign bit", SV_SEND_EXTRAS, 1, 511, 0, 1u | (511u << 23)},
        {"server flags above bit 28", SV_SEND_PLAIN, 1, 0, 15, 1u | (15u << 28)},
        {"negative server flags", SV_SEND_PLAIN, 0, 0, -1, 0xF0000000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(PROTOCOL_21000, 1, c.program);
        edict_t *player = ED_EdictAt(1);
        player->v.items = c.items;
        // The plain program has no such field, so it may only be looked up in rows that use the
        // other one.
        if (c.program == SV_SEND_EXTRAS)
            PrTest_Field(player, "items2")->f = c.items2;
        pr_sysvars->server_flags = c.server_flags;
        sizebuf_t buf = SvSend_Buffer();
        SV_WriteClientdataToMessage(player, &buf);
        // Starts behind the svc_clientdata byte, since the reader expects the bits next.
        SvSend_Read(&buf, 1);
        net_clientdata_t data;
        ASSERT_TRUE(NET_ReadClientData(PROTOCOL_21000, &data));
        // Compared unsigned because bit 31 can be set: 511 << 23 is 0xFF800000, a negative number
        // as an int.
        EXPECT_EQ((unsigned)data.items, c.sent);
    }
}

TEST_F(SvSend, DamageAndAngleFixesGoOutOnce) {
    Start(PROTOCOL_15);
    edict_t *player = ED_EdictAt(1);
    edict_t *inflictor = Entity(SV_SEND_EYE_ROOM);
    SvTest_Set(inflictor->v.origin, 100, 200, 8);
    // A box off the origin, so that the centre differs from the position: 100 + 16, 200 + 8 and 8
    // + 4 give (116, 208, 12).
    SvTest_Set(inflictor->v.mins, 0, 0, 0);
    SvTest_Set(inflictor->v.maxs, 32, 16, 8);
    player->v.damage_taken = 10.7f;
    player->v.damage_saved = 5;
    player->v.damage_inflictor = ED_ValueOf(inflictor);
    player->v.fix_angle = 1;
    SvTest_Set(player->v.angles, 0, 90, 0);

    sizebuf_t buf = SvSend_Buffer();
    SV_WriteClientdataToMessage(player, &buf);
    // svc_damage: saved 5, taken 10, the inflictor's box centre (116, 208, 12) in eighths;
    // svc_setangle: 0, 90 degrees as 64, 0.
    EXPECT_EQ(SvSend_Hex(&buf, 0, 13), "13 05 0A A0 03 80 06 60 00 0A 00 40 00");
    EXPECT_EQ(buf.data[13], svc_clientdata);
    // Writing the message clears these fields in the edict. They are events, so each must reach
    // the client in one message and not be repeated in the next frame.
    EXPECT_EQ(player->v.damage_taken, 0);
    EXPECT_EQ(player->v.damage_saved, 0);
    EXPECT_EQ(player->v.fix_angle, 0);

    buf = SvSend_Buffer();
    SV_WriteClientdataToMessage(player, &buf);
    EXPECT_EQ(buf.data[0], svc_clientdata);
}

TEST_F(SvSend, ABadInflictorOrWeaponModelIsFatal) {
    Start();
    edict_t *player = ED_EdictAt(1);
    // Some damage is needed here, because the inflictor is looked up only when there is damage to
    // report.
    player->v.damage_taken = 1;
    player->v.damage_inflictor = 3;                 // inside edict 0, not an edict's start
    sizebuf_t buf = SvSend_Buffer();
    EXPECT_NE(Test_ExpectFatal([&] { SV_WriteClientdataToMessage(player, &buf); })
                  .find("SV_WriteClientdataToMessage: misaligned edict"),
              std::string::npos);

    Start();
    player = ED_EdictAt(1);
    player->v.weapon_model = PrTest_EngineString("progs/nothere.mdl");
    buf = SvSend_Buffer();
    EXPECT_EQ(Test_ExpectFatal([&] { SV_WriteClientdataToMessage(player, &buf); }),
              "SV_ModelIndex: model progs/nothere.mdl not precached");
}

TEST_F(SvSend, ProgramValuesOutOfEveryRangeStayDefined) {
    Start();
    edict_t *player = ED_EdictAt(1);
    // Far beyond what an int can hold. In C++ converting such a float, or a NaN, straight to an
    // int is undefined, so the values have to be brought into range first.
    float    huge = 1e30f;
    for (float *f : {&player->v.items, &player->v.health, &player->v.armor_value,
                     &player->v.current_ammo, &player->v.weapon, &player->v.weapon_frame,
                     &player->v.velocity[0], &player->v.kick_angles[1], &player->v.idealpitch,
                     &player->v.damage_taken, &player->v.flags})
        *f = huge;
    player->v.velocity[2] = -huge;
    player->v.view_offset[2] = NAN;
    pr_sysvars->server_flags = -huge;
    PrTest_Field(player, "items2")->f = huge;
    // Offset 0 is the world edict, a proper inflictor. The huge damage makes the server look it
    // up, and the test is about the numbers, not about a misaligned edict.
    player->v.damage_inflictor = 0;
    sizebuf_t buf = SvSend_Buffer();
    SV_WriteClientdataToMessage(player, &buf);
    // No particular bytes are expected; what counts is that the writer gets through and produces a
    // message.
    EXPECT_GT(buf.cursize, 0);
}

//==== Sounds and particles ====================================================================

TEST_F(SvSend, BadSoundArgumentsAreReportedAndIgnored) {
    static const struct {
        int         channel;
        int         volume;
        float       attenuation;
        const char *message;
    } cases[] = {
        {0, -1, 1, "SV_StartSound: volume = -1, max = 255\n"},
        {0, 256, 1, "SV_StartSound: volume = 256, max = 255\n"},
        {0, 255, -0.5f, "SV_StartSound: attenuation = -0.5, max = 4\n"},
        {0, 255, 4.5f, "SV_StartSound: attenuation = 4.5, max = 4\n"},
        {-1, 255, 1, "SV_StartSound: channel = -1, max = 7\n"},
        {8, 255, 1, "SV_StartSound: channel = 8, max = 7\n"},
    };
    // One level serves all rows, as a rejected call leaves the datagram empty. The rows sit just
    // outside the accepted ranges: volume 0 to 255, attenuation 0 to 4, channel 0 to 7.
    Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        SV_StartSound(ED_EdictAt(1), c.channel, "misc/one.wav", c.volume, c.attenuation);
        EXPECT_EQ(Test_TakeConsole(), c.message);
        EXPECT_EQ(sv.datagram.cursize, 0);
    }
}

TEST_F(SvSend, ASoundTravelsWithOnlyTheFieldsThatDiffer) {
    // Code, mask, the bytes the mask names, short entity and channel, short sound index,
    // three coords.
    static const struct {
        int   volume;
        float attenuation;
        int   mask;
        int   length;
    } cases[] = {
        {255, 1, 0, 12},
        {100, 1, SND_FIELD_VOLUME, 13},
        {255, 2, SND_FIELD_ATTENUATION, 13},
        {0, 0, SND_FIELD_VOLUME | SND_FIELD_ATTENUATION, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        Start();
        edict_t *thing = Entity(SV_SEND_EYE_ROOM);
        // A sound comes from the middle of the box, here 10 + 8, 20 + 8 and 30 + 4. Moving the
        // edict without linking it again is enough, because only its fields are read.
        SvTest_Set(thing->v.origin, 10, 20, 30);
        SvTest_Set(thing->v.mins, 0, 0, 0);
        SvTest_Set(thing->v.maxs, 16, 16, 8);
        SV_StartSound(thing, 5, "misc/two.wav", c.volume, c.attenuation);
        // The plain case is 1 code, 1 mask, 2 entity and channel, 2 sound index and 6 coordinates,
        // 12 bytes. Volume 255 and attenuation 1 are what the client assumes; any other value,
        // including 0, adds a byte.
        EXPECT_EQ(sv.datagram.cursize, c.length);
        EXPECT_EQ(sv.datagram.data[1], c.mask);
        SvSend_Read(&sv.datagram, 1);
        net_sound_t sound;
        ASSERT_TRUE(NET_ReadSoundPacket(PROTOCOL_21000, &sound));
        EXPECT_EQ(sound.volume, c.volume);
        EXPECT_FLOAT_EQ(sound.attenuation, c.attenuation);
        EXPECT_EQ(sound.entity, ED_NumberOf(thing));
        EXPECT_EQ(sound.channel, 5);
        EXPECT_EQ(sound.sound_index, 2);
        EXPECT_EQ(PrBi_Text(sound.origin), "18 28 34");
    }
}

TEST_F(SvSend, AnUnknownSoundIsReportedAtMostEveryTwoSeconds) {
    Start();
    edict_t    *thing = Entity(SV_SEND_EYE_ROOM);
    std::string who = ED_DbgEdict(&thing->v);
    SV_StartSound(thing, 0, "misc/none.wav", 255, 1);
    EXPECT_EQ(Test_TakeConsole(), "SV_StartSound: misc/none.wav from " + who +
                                      " not precached\n");
    SV_StartSound(thing, 0, "misc/none.wav", 255, 1);
    EXPECT_EQ(Test_TakeConsole(), "");
    sv_send_clock += 2.5;
    SV_StartSound(thing, 0, "", 255, 1);
    EXPECT_EQ(Test_TakeConsole(), "SV_StartSound: <empty> from " + who + " not precached\n");
    EXPECT_EQ(sv.datagram.cursize, 0);
}

TEST_F(SvSend, AFullDatagramDropsSoundsAndParticlesSilently) {
    static const struct {
        const char *what;
        int         filled_below_max;       // net_maxdatagram - cursize
        bool        written;
    } cases[] = {
        {"16 bytes left", 16, true},
        {"15 bytes left", 15, false},
    };
    const float origin[3] = {1, 2, 3}, direction[3] = {0, 0, 1};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int particle = 0; particle < 2; particle++) {
            Start(PROTOCOL_15);
            // The limit is net_maxdatagram less a fixed 16 bytes, not the size of the message at
            // hand. A particle message is 12 bytes and would fit into the 15 left in the second
            // row, yet it is dropped.
            int filled = net_maxdatagram - c.filled_below_max;
            SZ_GetSpace(&sv.datagram, filled);
            if (particle)
                SV_SendParticle(origin, direction, 73, 20);
            else
                SV_StartSound(ED_EdictAt(1), 0, "misc/one.wav", 255, 1);
            EXPECT_EQ(sv.datagram.cursize > filled, c.written);
            EXPECT_EQ(Test_TakeConsole(), "");
        }
    }
}

TEST_F(SvSend, ParticleDirectionsAreClamped) {
    Start();
    const float origin[3] = {8, -16, 1.5f}, direction[3] = {100, -100, 0.5f};
    SV_SendParticle(origin, direction, 73, 20);
    // Coordinates are in eighths: 64, -128, 12. Directions are in sixteenths and held to a signed
    // byte: 1600 becomes 127 (7F), -1600 becomes -128 (80), and 0.5 gives 8. The last two
    // arguments go out in reverse order, 20 as 14 and then 73 as 49.
    EXPECT_EQ(SvSend_Hex(&sv.datagram), "12 40 00 80 FF 0C 00 7F 80 08 14 49");
}

//==== Frags and broadcasts ====================================================================

TEST_F(SvSend, FragChangesAndBroadcastsReachEveryActiveSlot) {
    Start(PROTOCOL_21000, 3);
    sv_send_slots[0].active = 1;
    sv_send_slots[2].active = 1;
    ED_EdictAt(2)->v.frags = 5.8f;              // slot 1 is not active; its frags still count
    SZ_WriteByte(&sv.reliable_broadcast, svc_nop);

    SV_BroadcastReliable();
    for (int slot : {0, 2}) {
        SCOPED_TRACE(slot);
        sizebuf_t *message = &sv_send_slots[slot].message;
        // The frag change comes first: code 0E, slot 1 and 5 as a short. The bytes of the shared
        // reliable broadcast, here the 01 of svc_nop, follow it.
        EXPECT_EQ(SvSend_Hex(message), "0E 01 05 00 01");
    }
    EXPECT_EQ(sv_send_slots[1].message.cursize, 0);
    // The count is recorded in the slot whose frags changed, active or not; otherwise the same
    // change would be announced again every frame.
    EXPECT_EQ(sv_send_slots[1].last_sent_frags, 5);
    EXPECT_EQ(sv.reliable_broadcast.cursize, 0);

    // Nothing new: the truncated count was announced already.
    for (auto &slot : sv_send_slots)
        SZ_Reset(&slot.message);
    SV_BroadcastReliable();
    // The stored count is 5 and the edict still holds 5.8, so the comparison has to use the
    // truncated value for this to stay empty.
    EXPECT_EQ(sv_send_slots[0].message.cursize, 0);
    ED_EdictAt(3)->v.frags = -2;
    SV_BroadcastReliable();
    // Slot 2 hears about its own change too. Frags are signed shorts, and -2 is FFFE, low byte
    // first.
    EXPECT_EQ(SvSend_Hex(&sv_send_slots[2].message), "0E 02 FE FF");
}

//==== Sending =================================================================================

// Stands for a remote connection: keeps what is sent and answers as the test says.
struct sv_send_fake_t {
    int                            can_send = 1;
    // A result of -1 stands for a failed send, on which the server drops the client; 1 means the
    // message was taken. The unreliable result works the same way.
    int                            send_result = 1;
    int                            unreliable_result = 1;
    std::vector<std::vector<byte>> reliable, unreliable;
    int                            closes = 0;
};
// Global because the driver row holds plain function pointers: its lambdas cannot capture anything
// and have to find the state by name.
static sv_send_fake_t sv_send_fake;

static std::vector<byte> SvSend_Bytes(const sizebuf_t *data) {
    return std::vector<byte>(data->data, data->data + data->cursize);
}

static net_driver_t SvSend_FakeRow(void) {
    net_driver_t row = {};
    row.name = "Fake";
    row.initialized = 1;
    row.GetMessage = [](vsocket_t *) { return 0; };
    row.SendMessage = [](vsocket_t *, sizebuf_t *data) {
        // The bytes are kept before the result is returned, so an attempt that is answered with a
        // failure still counts as one send.
        sv_send_fake.reliable.push_back(SvSend_Bytes(data));
        return sv_send_fake.send_result;
    };
    row.SendUnreliableMessage = [](vsocket_t *, sizebuf_t *data) {
        sv_send_fake.unreliable.push_back(SvSend_Bytes(data));
        return sv_send_fake.unreliable_result;
    };
    row.CanSendMessage = [](vsocket_t *) { return sv_send_fake.can_send; };
    // The fake never holds back the unreliable path; can_send applies to reliable messages only.
    row.CanSendUnreliableMessage = [](vsocket_t *) { return 1; };
    row.Close = [](vsocket_t *) { sv_send_fake.closes++; };
    return row;
}

class SvSendNet : public SvSend {
protected:
    // The level, the network on the test clock, and slot 0 active on a connection of the
    // fake row (or, with loopback, the server side of a local connection, whose client side
    // is returned in local_client).
    vsocket_t *local_client = nullptr;

    // Must run before a test touches the slot or the fake, as it resets both. The ASSERTs inside
    // only leave this function, so the test body would still run on after a failed setup.
    void StartNet(bool loopback, int protocol = PROTOCOL_21000) {
        Start(protocol);
        NET_Init();
        Test_TakeConsole();
        sv_send_fake = {};
        svclient_t *client = &sv_send_slots[0];
        if (loopback) {
            // Connecting comes first, since the server side exists only once a connection is
            // waiting to be accepted. Both ends then live in this process, and what the slot sends
            // can be read from local_client.
            local_client = NET_Connect("local");
            ASSERT_TRUE(local_client);
            client->client_connection = NET_CheckNewConnections();
        } else {
            // The fake takes over row 1 and becomes the current driver before the socket is made,
            // so that the new socket belongs to it.
            net_drivers[1] = SvSend_FakeRow();
            net_driver_count = 2;
            net_current_driver = 1;
            client->client_connection = NET_NewVSocket();
        }
        ASSERT_TRUE(client->client_connection);
        client->active = 1;
        net_connected_clients = 1;
        // Clock and last message start out equal at 10, so no keep-alive is due until a test moves
        // host_real_seconds by more than 5.
        host_real_seconds = 10;
        client->last_message = 10;
    }

    // The next message on the client side of the loopback, or an empty one with its type 0.
    std::vector<byte> Receive(int *type) {
        *type = NET_GetMessage(local_client);
        // Above 0 the type is 1 for a reliable and 2 for an unreliable message; at 0 there is
        // nothing, and below 0 the connection failed.
        if (*type <= 0)
            return {};
        return SvSend_Bytes(&net_message);
    }
};

TEST_F(SvSendNet, ASpawnedClientGetsItsFrameThenItsReliableMessage) {
    StartNet(true);
    svclient_t *client = &sv_send_slots[0];
    client->spawned = 1;
    sv.time = 12.5;
    edict_t *thing = Entity(SV_SEND_EYE_ROOM);
    SV_CreateBaseline();
    // Set after the baseline, so the flash has to appear in this frame's update.
    // SV_SendAllClientMessages clears it afterwards, once the slots have been served.
    thing->v.effects = 2;
    const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 0};
    SV_SendParticle(origin, direction, 1, 1);
    // The shared datagram's size is noted before sending, so that its bytes can be found again at
    // the tail of the client's frame.
    int shared = sv.datagram.cursize;
    SZ_WriteByte(&client->message, svc_nop);
    host_real_seconds = 20;

    SV_SendAllClientMessages();
    EXPECT_EQ(thing->v.effects, 0);
    EXPECT_EQ(client->message.cursize, 0);
    EXPECT_EQ(client->last_message, 20);

    int               type;
    std::vector<byte> frame = Receive(&type);
    ASSERT_EQ(type, 2);
    ASSERT_EQ(frame[0], svc_time);
    float time;
    memcpy(&time, &frame[1], 4);
    EXPECT_EQ(time, 12.5f);
    SZ_Reset(&net_message);
    SZ_Append(&net_message, frame.data(), (int)frame.size());
    NET_BeginReading();
    // Skips the svc_time byte and the four bytes of the float compared above.
    net_read_count = 5;
    ASSERT_EQ(NET_ReadByte(), svc_clientdata);
    net_clientdata_t data;
    ASSERT_TRUE(NET_ReadClientData(PROTOCOL_21000, &data));
    // The entity updates, then the shared events unchanged at the end.
    net_message.cursize -= shared;
    auto updates = SvSend_Updates(PROTOCOL_21000);
    ASSERT_TRUE(SvSend_Find(updates, ED_NumberOf(thing)));
    EXPECT_EQ(SvSend_Find(updates, ED_NumberOf(thing))->update.effects, 2);
    EXPECT_EQ(frame[frame.size() - shared], svc_particle);

    std::vector<byte> reliable = Receive(&type);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(reliable, std::vector<byte>{svc_nop});
}

TEST_F(SvSendNet, AReliableMessageWaitsUntilTheConnectionCanTakeIt) {
    StartNet(true);
    svclient_t *client = &sv_send_slots[0];
    // The slot is not spawned yet, so the flag is what allows its reliable message to go out;
    // sending it clears the flag.
    client->send_signon = 1;
    SZ_WriteByte(&client->message, svc_nop);
    SV_SendAllClientMessages();
    EXPECT_EQ(client->send_signon, 0);
    EXPECT_EQ(client->message.cursize, 0);

    // The first is not read yet: the second stays in the slot.
    SZ_WriteByte(&client->message, svc_disconnect);
    client->send_signon = 1;
    SV_SendAllClientMessages();
    // Neither the message nor the flag may be lost while the connection is busy, as the next frame
    // has to try again with both.
    EXPECT_EQ(client->message.cursize, 1);
    EXPECT_EQ(client->send_signon, 1);
    int type;
    // Reading the first message frees the loopback for the next reliable one.
    EXPECT_EQ(Receive(&type), std::vector<byte>{svc_nop});
    SV_SendAllClientMessages();
    EXPECT_EQ(client->message.cursize, 0);
    EXPECT_EQ(Receive(&type), std::vector<byte>{svc_disconnect});
}

TEST_F(SvSendNet, TheSharedEventsAreLeftOutWhenTheyDoNotFit) {
    StartNet(false, PROTOCOL_15);
    svclient_t *client = &sv_send_slots[0];
    client->spawned = 1;
    SV_CreateBaseline();
    // A first frame with no shared events measures the client's own part. Nothing in the level
    // changes afterwards, so later frames have the same size.
    SV_SendAllClientMessages();
    ASSERT_EQ(sv_send_fake.unreliable.size(), 1u);
    int own = (int)sv_send_fake.unreliable[0].size();

    // Own part plus shared events must stay below the 1024 bytes of protocol 15.
    static const struct {
        const char *what;
        int         shared;
        bool        included;
    } cases[] = {
        {"one byte below the capacity", MAX_DATAGRAM_15 - 1, true},
        {"exactly the capacity", MAX_DATAGRAM_15, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sv_send_fake.unreliable.clear();
        SV_ResetDatagram();
        // Fills the shared datagram so that the sum is exactly c.shared. At 1023 bytes all goes
        // out together; at 1024 the frame is sent with the own part alone, and no client is
        // dropped for it.
        SZ_GetSpace(&sv.datagram, c.shared - own);
        SV_SendAllClientMessages();
        ASSERT_EQ(sv_send_fake.unreliable.size(), 1u);
        EXPECT_EQ((int)sv_send_fake.unreliable[0].size(), c.included ? c.shared : own);
    }
}

TEST_F(SvSendNet, ASigningOnSlotGetsKeepAlivesAfterFiveSeconds) {
    StartNet(false);
    svclient_t *client = &sv_send_slots[0];
    static const struct {
        double now;
        bool   nop;
    } steps[] = {
        {15.0, false},              // exactly 5 seconds after the last message
        {15.25, true},
        {20.0, false},
        {20.5, true},
    };
    // The rows build on each other, because every keep-alive moves last_message. The one at 15.25
    // makes 20.0 only 4.75 seconds later, too early, while 20.5 is 5.25 seconds later and gets the
    // next.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.now);
        sv_send_fake.unreliable.clear();
        host_real_seconds = s.now;
        SV_SendAllClientMessages();
        if (!s.nop) {
            EXPECT_TRUE(sv_send_fake.unreliable.empty());
            continue;
        }
        ASSERT_EQ(sv_send_fake.unreliable.size(), 1u);
        EXPECT_EQ(sv_send_fake.unreliable[0], std::vector<byte>{svc_nop});
        EXPECT_EQ(client->last_message, s.now);
    }

    // A signon message waiting keeps keep-alives away; it goes out as the reliable message.
    client->send_signon = 1;
    SZ_WriteByte(&client->message, svc_signonnum);
    // 19.5 seconds after the last keep-alive another would be long due, so its absence comes from
    // the waiting signon message.
    host_real_seconds = 40;
    sv_send_fake.unreliable.clear();
    SV_SendAllClientMessages();
    EXPECT_TRUE(sv_send_fake.unreliable.empty());
    ASSERT_EQ(sv_send_fake.reliable.size(), 1u);
    EXPECT_EQ(client->send_signon, 0);
}

TEST_F(SvSendNet, FailuresDropTheClient) {
    // Each row sets up one slot and says what the frame must do with it.
    static const struct {
        const char                              *what;
        std::function<void(svclient_t *)>        setup;
        bool                                     dropped;
        // How many reliable messages the driver was handed. A client dropped for a failure gets no
        // farewell, so the count is 1 only for the failed attempt itself or for the goodbye of a
        // pending drop.
        size_t                                   reliable_sends;
    } cases[] = {
        {"the frame's datagram fails",
         [](svclient_t *c) {
             c->spawned = 1;
             SZ_WriteByte(&c->message, svc_nop);
             sv_send_fake.unreliable_result = -1;
         },
         true, 0},
        {"a keep-alive fails",
         [](svclient_t *) {
             host_real_seconds = 30;
             sv_send_fake.unreliable_result = -1;
         },
         true, 0},
        {"the reliable message overflowed",
         [](svclient_t *c) {
             c->send_signon = 1;
             c->message.overflowed = 1;
         },
         true, 0},
        {"the reliable send fails",
         [](svclient_t *c) {
             c->send_signon = 1;
             SZ_WriteByte(&c->message, svc_nop);
             sv_send_fake.send_result = -1;
         },
         true, 1},
        {"a pending drop waits for the connection",
         [](svclient_t *c) {
             c->send_signon = 1;
             c->drop_pending = 1;
             sv_send_fake.can_send = 0;
         },
         false, 0},
        {"a pending drop says goodbye",
         [](svclient_t *c) {
             c->send_signon = 1;
             c->drop_pending = 1;
         },
         true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartNet(false);
        svclient_t *client = &sv_send_slots[0];
        SV_CreateBaseline();
        // Runs after StartNet, which resets the fake's answers and the time; set earlier, they
        // would be lost.
        c.setup(client);
        SV_SendAllClientMessages();
        // With the connection blocked, the pending drop must leave the slot active and the socket
        // open until the goodbye can be sent.
        EXPECT_EQ(client->active, c.dropped ? 0 : 1);
        EXPECT_EQ(sv_send_fake.closes, c.dropped ? 1 : 0);
        // The mark must be gone after the drop, or the next client in this slot would be dropped
        // at once.
        EXPECT_EQ(client->message.overflowed, 0);
        EXPECT_EQ(sv_send_fake.reliable.size(), c.reliable_sends);
    }
}

TEST_F(SvSendNet, ASlotWithoutAnEdictIsLeftAlone) {
    StartNet(false);
    svclient_t *client = &sv_send_slots[0];
    client->spawned = 1;
    // Everything else asks for sending: the slot is active and spawned and has a reliable message
    // waiting. The missing edict alone must keep it from being served, and that is no reason to
    // drop it.
    client->edict = nullptr;
    SZ_WriteByte(&client->message, svc_nop);
    SV_SendAllClientMessages();
    EXPECT_TRUE(sv_send_fake.unreliable.empty());
    EXPECT_TRUE(sv_send_fake.reliable.empty());
    EXPECT_EQ(client->active, 1);
}
