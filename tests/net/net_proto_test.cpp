// net_proto_test.cpp: the message layouts of every protocol as exact bytes, each read back, and
// every message cut short at each length, which must flag net_bad_read and stay in bounds.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "net/protocol.h"
#include "tests/support/test_support.h"

//==== Helpers =================================================================================

static const int all_protocols[] = {PROTOCOL_15, PROTOCOL_10000, PROTOCOL_10001, PROTOCOL_10002,
                                    PROTOCOL_21000};

// Writes through fn into a fresh buffer and returns the bytes as "0B 08 ..." hex.
static std::string Written(const std::function<void(sizebuf_t *)> &fn) {
    // Static, so the 70000 bytes stay off the stack and are shared by successive calls. Old
    // contents do no harm, because only the first cursize bytes are turned into text and buf
    // starts zeroed with cursize 0.
    static byte storage[70000];
    sizebuf_t buf = {};
    buf.data = storage;
    buf.maxsize = (int)sizeof(storage);
    buf.name = "test";
    fn(&buf);
    std::string hex;
    char two[4];
    for (int i = 0; i < buf.cursize; i++) {
        // The separator goes before every byte but the first, so the result has no trailing space.
        // A space, two digits and the terminator fill two[4] exactly.
        snprintf(two, sizeof(two), i ? " %02X" : "%02X", storage[i]);
        hex += two;
    }
    return hex;
}

// The inverse of Written. It relies on the exact spacing of two digits and one space per byte; an
// extra space in a table row would shift every later byte.
static std::vector<byte> FromHex(const std::string &hex) {
    std::vector<byte> bytes;
    // The last byte has no space after it, so the bound tests for two digits while the step is
    // three. "0B 08" has size 5: i = 0 and i = 3 are taken, 6 stops. An empty string gives no
    // bytes.
    for (size_t i = 0; i + 2 <= hex.size(); i += 3)
        bytes.push_back((byte)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

// Puts bytes[skip .. skip + length) into net_message, the code bytes already taken.
static void SetMessage(const std::vector<byte> &bytes, size_t skip, size_t length) {
    // The order matters: the message is emptied, filled with the wanted slice, and only then is
    // reading started. ExpectReadsAndCuts needs NET_BeginReading to clear net_bad_read, since the
    // cut before it has left the flag set. The caller must keep skip + length within bytes.
    SZ_Reset(&net_message);
    net_message.allowoverflow = 0;
    SZ_Append(&net_message, bytes.data() + skip, (int)length);
    NET_BeginReading();
}

// Reads the whole message (it must succeed and use every byte), then every shorter cut (each
// must fail, flag net_bad_read and never move past the end).
static void ExpectReadsAndCuts(const std::string &hex, size_t skip,
                               const std::function<bool()> &read) {
    std::vector<byte> bytes = FromHex(hex);
    // Guards the unsigned subtraction below, which would wrap to a huge payload. A failed ASSERT
    // leaves only this helper, so the calling test still goes on to its own checks.
    ASSERT_GE(bytes.size(), skip);
    size_t payload = bytes.size() - skip;
    // The cuts come first and the full read last, so that whatever struct the callback fills holds
    // the complete message when the caller inspects it. With "33 00" and skip 1 the payload is one
    // byte: one cut of length 0, then the full read.
    for (size_t length = 0; length < payload; length++) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        SetMessage(bytes, skip, length);
        EXPECT_FALSE(read());
        EXPECT_TRUE(net_bad_read);
        // A failed read may leave the position anywhere up to the end of the message, so only the
        // upper bound is checked. The full read below must land on the end exactly.
        EXPECT_LE(net_read_count, net_message.cursize);
    }
    SetMessage(bytes, skip, payload);
    ASSERT_TRUE(read());
    EXPECT_FALSE(net_bad_read);
    EXPECT_EQ(net_read_count, net_message.cursize);
}

static void ExpectVec(const float *got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got[0], x);
    EXPECT_FLOAT_EQ(got[1], y);
    EXPECT_FLOAT_EQ(got[2], z);
}

class NetProto : public ::testing::Test {
protected:
    void SetUp() override {
        Test_StartEngine();
        // Taken after the engine has started, so TearDown puts back the value that was in force
        // then. The client data tests overwrite this global, and TearDown runs even when an ASSERT
        // ends a test early.
        saved_standard_items = standard_items;
    }
    void TearDown() override { standard_items = saved_standard_items; }
    int saved_standard_items = 1;
};

//==== Properties ==============================================================================

TEST_F(NetProto, OnlyTheFiveNumbersAreProtocols) {
    for (int p : all_protocols)
        EXPECT_TRUE(NET_ProtocolValid(p)) << p;
    // Mostly the direct neighbours of the valid numbers, to catch a range test in place of an
    // exact match, plus zero and a negated valid number.
    for (int p : {0, 14, 16, 9999, 10003, 20999, 21001, -15})
        EXPECT_FALSE(NET_ProtocolValid(p)) << p;
    EXPECT_EQ(NET_ProtocolMaxDatagram(PROTOCOL_15), 1024);
    EXPECT_EQ(NET_ProtocolMaxDatagram(PROTOCOL_10000), 65527);
    EXPECT_STREQ(svc_names[svc_spawnbinary], "OBSOLETE svc_spawnbinary");
    // Codes 38 and 49 lie in gaps of the numbering, and the table must still hold a printable
    // string there. The entries after the gaps show that the later names have not slipped.
    EXPECT_STREQ(svc_names[38], "?");
    EXPECT_STREQ(svc_names[49], "?");
    EXPECT_STREQ(svc_names[svc_skyboxsize], "svc_skyboxsize");
    EXPECT_STREQ(svc_names[svc_fog], "svc_fog");
}

//==== Model and sound indices =================================================================

TEST_F(NetProto, IndexWidthsFollowTheProtocol) {
    // 300 is 0x012C, so "2C" means that only the low byte was sent and "2C 01" is a little-endian
    // short. The three widths are independent: 10000 widens models alone, and 10001 is the one
    // protocol here that also widens static sounds.
    static const struct {
        int         protocol;
        const char *model;      // index 300
        const char *sound;      // svc_sound, index 300
        const char *stat;       // svc_spawnstaticsound, index 300
    } cases[] = {
        {PROTOCOL_15,    "2C",    "2C",    "2C"},
        {PROTOCOL_10000, "2C 01", "2C",    "2C"},
        {PROTOCOL_10001, "2C 01", "2C 01", "2C 01"},
        {PROTOCOL_10002, "2C 01", "2C 01", "2C"},
        {PROTOCOL_21000, "2C 01", "2C 01", "2C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        EXPECT_EQ(Written([&](sizebuf_t *b) { NET_WriteModelIndex(b, c.protocol, 300); }), c.model);
        EXPECT_EQ(Written([&](sizebuf_t *b) { NET_WriteSoundIndex(b, c.protocol, 300, false); }),
                  c.sound);
        // The last argument picks the static sound width; it changes the result only for 10002 and
        // 21000.
        EXPECT_EQ(Written([&](sizebuf_t *b) { NET_WriteSoundIndex(b, c.protocol, 300, true); }),
                  c.stat);
    }
}

//==== Baselines and static entities ===========================================================

TEST_F(NetProto, BaselineAndStaticLayouts) {
    // On the wire, model, frame, colormap and skin are followed by origin and angle in pairs, axis
    // by axis. A coordinate is a short in eighths, so -2 becomes -16 or F0 FF; an angle is a byte
    // in 256ths of a turn, so 90 becomes 64 or 40.
    net_entstate_t state = {300, 2, 1, 3, {1, -2, 0.5f}, {90, 180, 0}};
    static const struct {
        const char *what;
        int         protocol;
        bool        baseline;
        const char *bytes;
    } cases[] = {
        {"baseline, byte model",  PROTOCOL_15,    true,
         "16 05 00 2C 02 01 03 08 00 40 F0 FF 80 04 00 00"},
        {"baseline, short model", PROTOCOL_10000, true,
         "16 05 00 2C 01 02 01 03 08 00 40 F0 FF 80 04 00 00"},
        {"static, byte model",    PROTOCOL_15,    false,
         "14 2C 02 01 03 08 00 40 F0 FF 80 04 00 00"},
        {"static, short model",   PROTOCOL_21000, false,
         "14 2C 01 02 01 03 08 00 40 F0 FF 80 04 00 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string hex = Written([&](sizebuf_t *b) {
            if (c.baseline)
                NET_WriteBaseline(b, c.protocol, 5, &state);
            else
                NET_WriteStatic(b, c.protocol, &state);
        });
        EXPECT_EQ(hex, c.bytes);
        net_entstate_t got = {};
        // A baseline has its code and a two-byte entity number in front of the state, a static
        // entity just its code. NET_ReadEntityState starts after those, hence 3 or 1.
        ExpectReadsAndCuts(hex, c.baseline ? 3 : 1,
                           [&] { return NET_ReadEntityState(c.protocol, &got); });
        // Protocol 15 keeps only the low byte of the model index.
        EXPECT_EQ(got.model_index, c.protocol == PROTOCOL_15 ? 44 : 300);
        EXPECT_EQ(got.frame, 2);
        EXPECT_EQ(got.colormap, 1);
        EXPECT_EQ(got.skin, 3);
        ExpectVec(got.origin, 1, -2, 0.5f);
        // 180 degrees is sent as 80, which read as a signed byte is -128, and -128 * 360 / 256 is
        // -180.
        ExpectVec(got.angles, 90, -180, 0);       // angles come back signed
    }
}

//==== Sounds ==================================================================================

TEST_F(NetProto, SoundPacketLayouts) {
    // After the code comes a mask: bit 1 says that a volume byte follows, bit 2 an attenuation
    // byte. Volume 255 and attenuation 1 are left out. Entity and channel share a short as entity
    // * 8 + channel, so 10 and 3 give 83, or 53 00.
    static const struct {
        const char *what;
        int         protocol;
        int         volume;
        float       attenuation;
        // Kept apart from the written value because attenuation travels as a byte in 64ths: 0.5 is
        // 32 and returns unchanged, but 4 would be 256, is held at 255 and returns as 3.984375.
        float       read_attenuation;
        const char *bytes;
    } cases[] = {
        {"defaults, byte index",     PROTOCOL_15,    255, 1.0f, 1.0f,
         "06 00 53 00 2C 40 00 00 00 F8 FF"},
        {"10000 keeps a byte index", PROTOCOL_10000, 255, 1.0f, 1.0f,
         "06 00 53 00 2C 40 00 00 00 F8 FF"},
        {"volume and attenuation",   PROTOCOL_10001, 128, 0.5f, 0.5f,
         "06 03 80 20 53 00 2C 01 40 00 00 00 F8 FF"},
        {"attenuation 4 saturates instead of wrapping to 0", PROTOCOL_21000, 255, 4.0f,
         255 / 64.0f, "06 02 FF 53 00 2C 01 40 00 00 00 F8 FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        net_sound_t sound = {c.volume, c.attenuation, 10, 3, 300, {8, 0, -1}};
        std::string hex =
            Written([&](sizebuf_t *b) { NET_WriteSoundPacket(b, c.protocol, &sound); });
        EXPECT_EQ(hex, c.bytes);
        // Starts zeroed, so the reader itself has to supply volume 255 and attenuation 1 when the
        // mask says they were not sent.
        net_sound_t got = {};
        ExpectReadsAndCuts(hex, 1, [&] { return NET_ReadSoundPacket(c.protocol, &got); });
        EXPECT_EQ(got.volume, c.volume);
        EXPECT_FLOAT_EQ(got.attenuation, c.read_attenuation);
        EXPECT_EQ(got.entity, 10);
        EXPECT_EQ(got.channel, 3);
        EXPECT_EQ(got.sound_index, c.protocol < PROTOCOL_10001 ? 44 : 300);
        ExpectVec(got.origin, 8, 0, -1);
    }
}

TEST_F(NetProto, SoundEntityAbove4095LosesItsHighBit) {
    // 4103 * 8 + 2 is 0x803A, sent as 3A 80. The top bit of that short stands for 4096 in the
    // entity number, and it is gone after reading, which leaves 7; the channel in the low three
    // bits is unaffected.
    net_sound_t sound = {255, 1.0f, 4096 + 7, 2, 1, {0, 0, 0}};
    std::string hex = Written([&](sizebuf_t *b) { NET_WriteSoundPacket(b, PROTOCOL_15, &sound); });
    EXPECT_EQ(hex, "06 00 3A 80 01 00 00 00 00 00 00");
    net_sound_t got = {};
    ExpectReadsAndCuts(hex, 1, [&] { return NET_ReadSoundPacket(PROTOCOL_15, &got); });
    EXPECT_EQ(got.entity, 7);
    EXPECT_EQ(got.channel, 2);
}

TEST_F(NetProto, StaticSoundLayouts) {
    // Here the origin comes first and there is no mask, so volume and attenuation are always sent:
    // 200 is C8 and 2.0 * 64 is 80. Entity and channel are not part of this message.
    static const struct {
        int         protocol;
        const char *bytes;
    } cases[] = {
        {PROTOCOL_15,    "1D 40 00 00 00 F8 FF 2C C8 80"},
        {PROTOCOL_10000, "1D 40 00 00 00 F8 FF 2C C8 80"},
        {PROTOCOL_10001, "1D 40 00 00 00 F8 FF 2C 01 C8 80"},
        {PROTOCOL_10002, "1D 40 00 00 00 F8 FF 2C C8 80"},
        {PROTOCOL_21000, "1D 40 00 00 00 F8 FF 2C C8 80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        net_sound_t sound = {200, 2.0f, 0, 0, 300, {8, 0, -1}};
        std::string hex =
            Written([&](sizebuf_t *b) { NET_WriteStaticSound(b, c.protocol, &sound); });
        EXPECT_EQ(hex, c.bytes);
        net_sound_t got = {};
        ExpectReadsAndCuts(hex, 1, [&] { return NET_ReadStaticSound(c.protocol, &got); });
        EXPECT_EQ(got.sound_index, c.protocol == PROTOCOL_10001 ? 300 : 44);
        EXPECT_EQ(got.volume, 200);
        EXPECT_FLOAT_EQ(got.attenuation, 2.0f);
    }
}

//==== Entity fast updates =====================================================================

TEST_F(NetProto, EntityUpdateLayouts) {
    // These values differ from the ones in the update below, so the checks can tell an inherited
    // field from a transmitted one.
    const net_entstate_t baseline = {7, 1, 2, 3, {10, 20, 30}, {0, 45, 90}};
    // The first byte is 80 plus the low update bits. Its bit 01 announces a second byte with the
    // high bits, where 40 makes the entity number a short and 80 adds translucency. The writer
    // sets those extra bits when needed: entity 300 gives 81 40 2C 01, while 255 still fits in a
    // byte. Translucency is three floats: 2, alpha, fullbright.
    static const struct {
        const char *what;
        int         protocol;
        int         bits;
        int         entity;
        const char *bytes;
    } cases[] = {
        {"idle: only the number",          PROTOCOL_15,    0, 7, "80 07"},
        {"idle under 21000",               PROTOCOL_21000, 0, 7, "80 07"},
        {"entity 300 needs a short",       PROTOCOL_15,    0, 300, "81 40 2C 01"},
        {"no-lerp has no data",            PROTOCOL_10000, UPD_NOLERP, 255, "A0 FF"},
        {"model, frame, x, yaw, alpha",    PROTOCOL_15,
         UPD_MODEL | UPD_FRAME | UPD_ORIGIN_X | UPD_YAW | UPD_TRANSLUCENT, 9,
         "D3 84 09 2C 04 08 00 40 00 00 00 40 00 00 00 3F 00 00 80 3F"},
        {"the same with a short model",    PROTOCOL_10002,
         UPD_MODEL | UPD_FRAME | UPD_ORIGIN_X | UPD_YAW | UPD_TRANSLUCENT, 9,
         "D3 84 09 2C 01 04 08 00 40 00 00 00 40 00 00 00 3F 00 00 80 3F"},
        {"every field in wire order",      PROTOCOL_10000,
         0x7F5E | UPD_TRANSLUCENT, 1,
         "DF FF 01 00 00 01 04 05 06 07 08 00 20 10 00 40 18 00 C0"
         " 00 00 00 40 00 00 00 3F 00 00 80 3F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        net_update_t u = {c.bits, c.entity, 300, 4, 5, 6, 7, {1, 2, 3}, {45, 90, -90}, 0.5f, 1.0f};
        // Matches only the row with every field; adding equals or-ing here because the translucent
        // bit is not in 0x7F5E. That mask also contains the long entity bit, so entity 1 goes out
        // as 01 00. Model 256 has a zero low byte, so losing its high byte would show as 0.
        if (c.bits == 0x7F5E + UPD_TRANSLUCENT)
            u.model_index = 256;
        std::string hex = Written([&](sizebuf_t *b) { NET_WriteEntityUpdate(b, c.protocol, &u); });
        EXPECT_EQ(hex, c.bytes);

        // The first byte is both the message code and the low update bits. The reader takes it as
        // an argument, so it is kept here while the message itself starts one byte later.
        std::vector<byte> bytes = FromHex(hex);
        net_update_t got = {};
        ExpectReadsAndCuts(hex, 1, [&] {
            return NET_ReadEntityUpdate(c.protocol, bytes[0], &baseline, &got);
        });
        EXPECT_EQ(got.entity, c.entity);
        bool translucent = (c.bits & UPD_TRANSLUCENT) != 0;
        EXPECT_EQ(got.frame, (c.bits & UPD_FRAME) ? 4 : baseline.frame);
        // What survives the model field: 300 % 256 is 44 under protocol 15, and the short keeps
        // the full number elsewhere.
        int sent_model = u.model_index % (c.protocol == PROTOCOL_15 ? 256 : 65536);
        EXPECT_EQ(got.model_index, (c.bits & UPD_MODEL) ? sent_model : baseline.model_index);
        EXPECT_FLOAT_EQ(got.origin[0], (c.bits & UPD_ORIGIN_X) ? 1 : baseline.origin[0]);
        EXPECT_FLOAT_EQ(got.origin[1], (c.bits & UPD_ORIGIN_Y) ? 2 : baseline.origin[1]);
        EXPECT_FLOAT_EQ(got.angles[1], (c.bits & UPD_YAW) ? 90 : baseline.angles[1]);
        EXPECT_FLOAT_EQ(got.angles[2], (c.bits & UPD_ROLL) ? -90 : baseline.angles[2]);
        // Alpha and fullbright have no counterpart in the baseline; without the translucent bit
        // the reader must set 1 and 0 itself.
        EXPECT_FLOAT_EQ(got.alpha, translucent ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(got.fullbright, translucent ? 1.0f : 0.0f);
    }
}

TEST_F(NetProto, TranslucencyWithAnotherFormatHasNoFullbright) {
    // Format 1: alpha only; the byte after it belongs to the next service.
    const net_entstate_t baseline = {};
    // Entity 3, then the floats 1 and 0.5, then a foreign 01. ExpectReadsAndCuts does not fit
    // here, since it demands that the whole message be used up.
    std::vector<byte> bytes = FromHex("81 80 03 00 00 80 3F 00 00 00 3F 01");
    SetMessage(bytes, 1, bytes.size() - 1);
    net_update_t got = {};
    ASSERT_TRUE(NET_ReadEntityUpdate(PROTOCOL_21000, bytes[0], &baseline, &got));
    EXPECT_FLOAT_EQ(got.alpha, 0.5f);
    EXPECT_FLOAT_EQ(got.fullbright, 0.0f);
    // Of the 12 bytes, the first was passed as an argument and the last must stay unread, which
    // leaves 10.
    EXPECT_EQ(net_read_count, (int)bytes.size() - 2);
}

//==== Player status ===========================================================================

TEST_F(NetProto, ClientDataLayouts) {
    // The order is bits, items, armour, weapon model, health, ammo, four ammo counts, weapon, then
    // high bytes. Under 21000 the writer adds the extension bits on its own: armour 300 sends 2C
    // in its usual place, flags E2 02, and 01 at the very end. In the 10002 row the caller asks
    // for those bits and they are removed.
    static const struct {
        const char *what;
        int         protocol;
        int         standard;   // standard_items
        int         bits;
        int         armor;
        int         weapon;
        const char *bytes;
    } cases[] = {
        {"armour 300 under 15 keeps its low byte", PROTOCOL_15, 1,
         CD_ITEMS | CD_ARMOR | CD_WEAPON, 300, 1,
         "0F 00 62 01 10 00 00 2C 2C 64 00 19 19 00 00 00 01"},
        {"armour 300 under 10000, short model", PROTOCOL_10000, 1,
         CD_ITEMS | CD_ARMOR | CD_WEAPON, 300, 1,
         "0F 00 62 01 10 00 00 2C 2C 01 64 00 19 19 00 00 00 01"},
        {"armour 300 under 21000 travels whole", PROTOCOL_21000, 1,
         CD_ITEMS | CD_ARMOR | CD_WEAPON, 300, 1,
         "0F 00 E2 02 01 10 00 00 2C 2C 01 64 00 19 19 00 00 00 01 01"},
        {"extension bits dropped under 10002", PROTOCOL_10002, 1,
         CD_ITEMS | CD_WEAPON | CD_EXTEND1 | CD_ARMOR_HIGH, 0, 1,
         "0F 00 42 01 10 00 00 2C 01 64 00 19 19 00 00 00 01"},
        {"weapon as bit number without standard items", PROTOCOL_21000, 0,
         CD_ITEMS | CD_WEAPON, 0, 0x20,
         "0F 00 42 01 10 00 00 2C 01 64 00 19 19 00 00 00 05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before writing and left alone until the read is done, as both sides depend on it.
        // With 0 the weapon 0x20 travels as its bit number 5 and has to come back as 0x20.
        standard_items = c.standard;
        net_clientdata_t d = {};
        d.bits = c.bits;
        d.items = 0x1001;
        d.armor = c.armor;
        d.weapon_model = 300;
        d.health = 100;
        d.ammo = 25;
        d.shells = 25;
        d.weapon = c.weapon;
        std::string hex = Written([&](sizebuf_t *b) { NET_WriteClientData(b, c.protocol, &d); });
        EXPECT_EQ(hex, c.bytes);
        net_clientdata_t got = {};
        ExpectReadsAndCuts(hex, 1, [&] { return NET_ReadClientData(c.protocol, &got); });
        EXPECT_EQ(got.armor, c.protocol == PROTOCOL_21000 ? c.armor : c.armor & 0xFF);
        EXPECT_EQ(got.weapon_model, c.protocol == PROTOCOL_15 ? 44 : 300);
        EXPECT_EQ(got.items, 0x1001);
        EXPECT_EQ(got.health, 100);
        EXPECT_EQ(got.weapon, c.weapon);
        // The view height bit is not set in these rows, so the reader must fill in the default
        // instead of leaving the zero.
        EXPECT_FLOAT_EQ(got.view_height, DEFAULT_VIEWHEIGHT);
    }
}

TEST_F(NetProto, ClientDataMotionAndHighAmmo) {
    standard_items = 1;
    net_clientdata_t d = {};
    // The shifts step from the x bit to another axis: one place gives punch y, two give velocity
    // z. Only those two components are sent, as FE and FA.
    d.bits = CD_VIEWHEIGHT | (CD_PUNCH_X << 1) | (CD_VELOCITY_X << 2) | CD_ITEMS | CD_ONGROUND
           | CD_WEAPON;
    d.view_height = 30.7f;
    d.punch[1] = -2;
    d.velocity[2] = -100;           // -6.25 sixteenths, truncated to -6
    d.weapon_model = 2;
    d.health = -5;
    // Too big for the byte-sized ammo slots. The low bytes 34 and FF go in their usual places, and
    // the high bytes 12 and FF follow the weapon, shells before cells. The third flag byte, 48,
    // announces both.
    d.shells = 0x1234;
    d.cells = 65535;
    d.weapon = 8;
    std::string hex = Written([&](sizebuf_t *b) { NET_WriteClientData(b, PROTOCOL_21000, &d); });
    EXPECT_EQ(hex, "0F 89 C6 48 1E FE FA 00 00 00 00 02 00 FB FF 00 34 00 00 FF 08 12 FF");
    net_clientdata_t got = {};
    ExpectReadsAndCuts(hex, 1, [&] { return NET_ReadClientData(PROTOCOL_21000, &got); });
    EXPECT_FLOAT_EQ(got.view_height, 30);
    EXPECT_FLOAT_EQ(got.punch[1], -2);
    // -100 / 16 is -6.25, sent as -6, and -6 * 16 is -96. View height loses its fraction in the
    // same way.
    EXPECT_FLOAT_EQ(got.velocity[2], -96);
    EXPECT_EQ(got.bits & CD_ONGROUND, CD_ONGROUND);
    EXPECT_EQ(got.health, -5);
    EXPECT_EQ(got.shells, 0x1234);
    EXPECT_EQ(got.cells, 65535);
    EXPECT_EQ(got.weapon, 8);
}

//==== Temporary entities, particles, fog ======================================================

TEST_F(NetProto, TempEntityLayouts) {
    // The byte after the code is the type, which decides the fields that follow. Beams send an
    // entity short and two points, and type 17 puts a terminated model name in front of that.
    // Coordinates are in eighths, so 8 is 40 00. The 19 bytes of type 18 are counted after the
    // type: 6 + 1 + 6 + 6.
    static const struct {
        const char *what;
        int         type;
        const char *bytes;
    } cases[] = {
        {"point",                0,  "17 00 08 00 10 00 18 00"},
        {"beam",                 5,  "17 05 01 00 08 00 10 00 18 00 40 00 40 00 40 00"},
        {"colour range",         12, "17 0C 08 00 10 00 18 00 0F 04"},
        {"light point",          16, "17 10 08 00 10 00 18 00 08 00 00 00 08 00"},
        {"model beam",           17,
         "17 11 61 2E 6D 64 6C 00 01 00 08 00 10 00 18 00 40 00 40 00 40 00"},
        {"colour light point: 19 bytes", 18,
         "17 12 08 00 10 00 18 00 0F 40 00 40 00 40 00 08 00 00 00 08 00"},
        {"undefined type reads a point", 99, "17 63 08 00 10 00 18 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row fills the same fields whatever its type, so the expected bytes also show that
        // the writer leaves out those the type does not use.
        net_tent_t t = {};
        t.type = c.type;
        t.entity = 1;
        t.origin[0] = 1, t.origin[1] = 2, t.origin[2] = 3;
        t.end[0] = t.end[1] = t.end[2] = 8;
        t.light[0] = 1, t.light[2] = 1;
        t.color = 15;
        t.color_count = 4;
        strcpy(t.model, "a.mdl");
        std::string hex = Written([&](sizebuf_t *b) { NET_WriteTempEntity(b, &t); });
        EXPECT_EQ(hex, c.bytes);
        net_tent_t got = {};
        ExpectReadsAndCuts(hex, 1, [&] { return NET_ReadTempEntity(&got); });
        EXPECT_EQ(got.type, c.type);
        ExpectVec(got.origin, 1, 2, 3);
    }
}

TEST_F(NetProto, TempEntityModelNameIsCutToItsField) {
    // The message is spelled out by hand because the name is longer than net_tent_t's model field,
    // so NET_WriteTempEntity could not be given it.
    std::string name(100, 'm');
    std::string hex = "17 11";
    for (char ch : name) {
        char two[4];
        snprintf(two, sizeof(two), " %02X", (unsigned char)ch);
        hex += two;
    }
    hex += " 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00";
    std::vector<byte> bytes = FromHex(hex);
    SetMessage(bytes, 1, bytes.size() - 1);
    net_tent_t got = {};
    ASSERT_TRUE(NET_ReadTempEntity(&got));
    EXPECT_EQ(std::string(got.model), std::string(sizeof(got.model) - 1, 'm'));
    // Shows that the reader consumed the name up to its terminator even after the field was full.
    // Had it stopped early, the entity would be made of 'm' bytes.
    EXPECT_EQ(got.entity, 1);
}

TEST_F(NetProto, ParticleMoveAndFog) {
    // The order of the rows is fixed: the reads below pick them by index, from 0 to 3.
    static const struct {
        const char                         *what;
        std::function<void(sizebuf_t *)>    write;
        const char                         *bytes;
    } cases[] = {
        {"particle: direction clamped, count 255",
         [](sizebuf_t *b) {
             // Direction is a signed byte in sixteenths: 1 is 10, and -100 would be -1600, so it
             // is clamped to -128, or 80, and reads back as -8. Count 255 is special on reading
             // and becomes 1024.
             net_particle_t p = {{0, 0, 0}, {1, -100, 0.5f}, 255, 73};
             NET_WriteParticle(b, &p);
         },
         "12 00 00 00 00 00 00 10 80 08 FF 49"},
        {"move: truncated moves",
         [](sizebuf_t *b) {
             // Movement is cut toward zero to whole shorts, so 200.7 is C8 00 and -50.9 is -50, or
             // CE FF. Time stays a full float, and angles are single bytes.
             net_move_t m = {1.5f, {0, 90, -90}, 200.7f, -50.9f, 0, 3, 10};
             NET_WriteMove(b, &m);
         },
         "03 00 00 C0 3F 00 40 C0 C8 00 CE FF 00 00 03 0A"},
        {"fog off is two bytes",
         [](sizebuf_t *b) {
             // Density and colour are set here, yet nothing follows the zero enable byte.
             net_fog_t f = {0, 0.5f, {1, 1, 1}};
             NET_WriteFog(b, &f);
         },
         "33 00"},
        {"fog on",
         [](sizebuf_t *b) {
             // Colour channels are bytes scaled by 255 and rounded: 0.5 gives 127.5, sent as 80 or
             // 128, which is why it reads back as 128 / 255 and not as 0.5.
             net_fog_t f = {1, 0.5f, {1, 0, 0.5f}};
             NET_WriteFog(b, &f);
         },
         "33 01 00 00 00 3F FF 00 80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Written(c.write), c.bytes) << c.what;

    net_particle_t p = {};
    ExpectReadsAndCuts(cases[0].bytes, 1, [&] { return NET_ReadParticle(&p); });
    EXPECT_EQ(p.count, 1024);
    ExpectVec(p.direction, 1, -8, 0.5f);
    EXPECT_EQ(p.color, 73);

    net_move_t m = {};
    ExpectReadsAndCuts(cases[1].bytes, 1, [&] { return NET_ReadMove(&m); });
    EXPECT_FLOAT_EQ(m.time, 1.5f);
    EXPECT_FLOAT_EQ(m.forward, 200);
    EXPECT_FLOAT_EQ(m.side, -50);
    EXPECT_EQ(m.buttons, 3);
    EXPECT_EQ(m.impulse, 10);

    net_fog_t f = {};
    ExpectReadsAndCuts(cases[2].bytes, 1, [&] { return NET_ReadFog(&f); });
    EXPECT_EQ(f.enabled, 0);
    ExpectReadsAndCuts(cases[3].bytes, 1, [&] { return NET_ReadFog(&f); });
    EXPECT_FLOAT_EQ(f.density, 0.5f);
    ExpectVec(f.color, 1, 0, 128 / 255.0f);
}

//==== Server info =============================================================================

TEST_F(NetProto, ServerInfoListsEndAtTheFirstEmptyName) {
    // Slot 0 is skipped, so names start at index 1. The model list ends at an empty string and the
    // sound list at a null pointer; both ends must be accepted, and "never" must not be sent.
    const char *models[] = {nullptr, "maps/e1.bsp", "*1", "", "never"};
    const char *sounds[] = {nullptr, "a.wav", nullptr};
    std::string hex = Written([&](sizebuf_t *b) {
        NET_WriteServerInfo(b, PROTOCOL_21000, 8, 1, "T", models, sounds);
    });
    // 08 52 00 00 is 21000 as a little-endian long. After "*1" come two zeros: the end of that
    // name and the empty name that closes the list.
    EXPECT_EQ(hex, "0B 08 52 00 00 08 01 54 00 6D 61 70 73 2F 65 31 2E 62 73 70 00 2A 31 00 00"
                   " 61 2E 77 61 76 00 00");
}

TEST_F(NetProto, ServerInfoWritesAtMost1023NamesAndTerminates) {
    // A full list with no terminator of its own: index 1024 and up are never read.
    std::vector<const char *> names(MAX_PROTO_MODELS, "m");
    names[0] = nullptr;
    const char *no_sounds[] = {nullptr, nullptr};
    std::string hex = Written([&](sizebuf_t *b) {
        NET_WriteServerInfo(b, PROTOCOL_15, 1, 0, "", names.data(), no_sounds);
    });
    // code, long, two bytes, empty title, 1023 names of 2 bytes, two terminators.
    std::vector<byte> bytes = FromHex(hex);
    // An ASSERT, because the checks below index backwards from the end and need the full 2056
    // bytes to mean anything.
    ASSERT_EQ(bytes.size(), 1u + 4 + 2 + 1 + 1023 * 2 + 2);
    // Counting back from the end: the sound list's terminator, the model list's terminator, the
    // zero that ends the last name, and that name's 'm'.
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    EXPECT_EQ(bytes[bytes.size() - 3], 0);
    EXPECT_EQ(bytes[bytes.size() - 4], 'm');
}
