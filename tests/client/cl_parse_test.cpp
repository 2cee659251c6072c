// cl_parse_test.cpp: every service of a server message applied to the client state, messages
// made with the protocol's writers; and hostile messages (cut payloads, indices out of range
// on either side, bad names, illegible codes), each ending the game with its message.
#include "tests/client/cl_fixture.h"
#include "ui/menu.h"

namespace {

// Drives the client's message parser with hand-built server messages and checks what it leaves in
// the shared globals cl, clstatic, cl_entities and the console text. Each test begins started,
// connected and inside a level, because the services index tables which that level sized and
// filled. A writer lambda fills a buffer, ClTest_Parse feeds it to the parser and returns true
// when the game ended, false when it goes on. Tests of failures then search the printed text, and
// the others compare fields. The console is emptied before a parse whose output matters, since
// taking the text also clears it.
class ClParse : public ::testing::Test {
protected:
    // The order counts: a connection needs the started client, and entering the level needs the
    // connection.
    void SetUp() override {
        ClTest_Start();
        ClTest_Connect();
        ClTest_EnterLevel();
    }
    // Puts back globals that some tests change. It is done here and not at the end of those tests
    // because a failed ASSERT leaves the body early, which would carry the setting into the next
    // test.
    void TearDown() override {
        standard_items = 1;
        Cvar_Set("cl_shownet", "0");
    }

    // Parses and expects the game to end with the text among what was printed.
    void ExpectError(const cl_test_writer_t &write, const std::string &text) {
        // The error before dropped the connection; a level's loads need one.
        if (clstatic.state != CA_CONNECTED)
            ClTest_Connect();
        // Throws away what earlier steps printed, so that an old error cannot satisfy the search
        // below.
        Test_TakeConsole();
        EXPECT_TRUE(ClTest_Parse(write)) << "expected: " << text;
        std::string printed = Test_TakeConsole();
        // This is a substring search, so an expected text may stop before the end of the real
        // message, as the static sound rows do by leaving out the closing bracket.
        EXPECT_NE(printed.find("Host_Error: " + text), std::string::npos) << printed;
    }
};

void WriteCoords(sizebuf_t *b, float x, float y, float z) {
    SZ_WriteCoord(b, x);
    SZ_WriteCoord(b, y);
    SZ_WriteCoord(b, z);
}

// Gives each axis a different origin, with one of them negative, so that swapped axes or a lost
// sign show in the comparisons. Fields that are not arguments stay zero.
net_entstate_t EntState(int model, int frame = 0, int colormap = 0, int skin = 0) {
    net_entstate_t s = {};
    s.model_index = model;
    s.frame = frame;
    s.colormap = colormap;
    s.skin = skin;
    s.origin[0] = 8;
    s.origin[1] = -16;
    s.origin[2] = 24;
    s.angles[1] = 90;
    return s;
}

// Builds an update whose bits decide what travels: a field set without its bit is not sent, and
// the client takes that value from the entity's baseline. Callers therefore set the bit and the
// field together.
net_update_t Update(int entity, int bits) {
    net_update_t u = {};
    u.entity = entity;
    u.bits = bits;
    u.alpha = 1;
    return u;
}

net_clientdata_t ClientData(void) {
    net_clientdata_t d = {};
    // The velocity and punch bits of the three axes are neighbours, so a shift picks the axis: <<
    // 1 goes with velocity[1] below and << 2 with punch[2]. Changing a shift means moving the
    // value to the matching index.
    d.bits = CD_ONGROUND | CD_WEAPON | CD_ARMOR | CD_WEAPONFRAME | CD_VIEWHEIGHT |
             (CD_VELOCITY_X << 1) | (CD_PUNCH_X << 2);
    d.view_height = 30;
    d.velocity[1] = 320;
    d.punch[2] = -3;
    d.items = 0x11;
    d.weapon_frame = 4;
    // Armour 300 and nails 260 are above 255 on purpose, to show whether a high byte travels. As a
    // low byte alone, 300 would arrive as 300 - 256 = 44.
    d.armor = 300;
    d.weapon_model = 2;
    d.health = 95;
    d.ammo = 20;
    d.shells = 20;
    d.nails = 260;
    d.rockets = 3;
    d.cells = 4;
    d.weapon = 1;
    return d;
}

void WriteString(sizebuf_t *b, int code, const char *text) {
    SZ_WriteByte(b, code);
    SZ_WriteString(b, text);
}

// Every service with a payload, valid on the test level.
struct service_t {
    // Must be spelled as the parser prints it, because the cut tests look for service '<name>' in
    // the error.
    const char      *name;
    cl_test_writer_t write;
};

// Returns one writer for each record, shared by the cut test and the whole-read test. The latter
// applies them in this order to one client state without starting again, so a record must not
// spoil those after it. A service without a payload would have no cut lengths, and svc_serverinfo
// is cut in a test of its own.
std::vector<service_t> Services(void) {
    return {
        {"svc_updatestat", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_updatestat);
             SZ_WriteByte(b, 13);
             SZ_WriteLong(b, 7);
         }},
        {"svc_version", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_version);
             // Has to stay the protocol the level started with: the service changes cl.protocol,
             // and the records after this one are written in the format of 21000.
             SZ_WriteLong(b, PROTOCOL_21000);
         }},
        {"svc_setview", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_setview);
             SZ_WriteShort(b, 1);
         }},
        {"svc_sound", [](sizebuf_t *b) {
             net_sound_t s = {100, 2.0f, 5, 2, 1, {1, 2, 3}};
             NET_WriteSoundPacket(b, PROTOCOL_21000, &s);
         }},
        {"svc_time", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_time);
             SZ_WriteFloat(b, 2.5f);
         }},
        {"svc_print", [](sizebuf_t *b) { WriteString(b, svc_print, "hello\n"); }},
        {"svc_stufftext", [](sizebuf_t *b) { WriteString(b, svc_stufftext, "echo hi\n"); }},
        {"svc_setangle", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_setangle);
             SZ_WriteAngle(b, 10);
             SZ_WriteAngle(b, 20);
             SZ_WriteAngle(b, 0);
         }},
        {"svc_lightstyle", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_lightstyle);
             SZ_WriteByte(b, 3);
             SZ_WriteString(b, "abc");
         }},
        {"svc_updatename", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_updatename);
             SZ_WriteByte(b, 1);
             SZ_WriteString(b, "bob");
         }},
        {"svc_updatefrags", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_updatefrags);
             SZ_WriteByte(b, 1);
             SZ_WriteShort(b, 5);
         }},
        {"svc_clientdata", [](sizebuf_t *b) {
             net_clientdata_t d = ClientData();
             NET_WriteClientData(b, PROTOCOL_21000, &d);
         }},
        {"svc_stopsound", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_stopsound);
             SZ_WriteShort(b, 42);
         }},
        {"svc_updatecolors", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_updatecolors);
             SZ_WriteByte(b, 1);
             SZ_WriteByte(b, 0x4d);
         }},
        {"svc_particle", [](sizebuf_t *b) {
             net_particle_t p = {{1, 2, 3}, {0.5f, 0, -1}, 20, 73};
             NET_WriteParticle(b, &p);
         }},
        {"svc_damage", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_damage);
             SZ_WriteByte(b, 3);
             SZ_WriteByte(b, 10);
             WriteCoords(b, 1, 2, 3);
         }},
        {"svc_spawnstatic", [](sizebuf_t *b) {
             net_entstate_t s = EntState(2);
             NET_WriteStatic(b, PROTOCOL_21000, &s);
         }},
        {"svc_spawnbaseline", [](sizebuf_t *b) {
             net_entstate_t s = EntState(2);
             NET_WriteBaseline(b, PROTOCOL_21000, 5, &s);
         }},
        {"svc_temp_entity", [](sizebuf_t *b) {
             net_tent_t t = {};
             t.type = 17;
             t.entity = 3;
             COM_StrCopy(t.model, "progs/player.mdl");  // a beam model the game has
             NET_WriteTempEntity(b, &t);
         }},
        {"svc_setpause", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_setpause);
             SZ_WriteByte(b, 1);
         }},
        {"svc_signonnum", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_signonnum);
             // Accepted only while the client is below stage 1, which is why the whole-read test
             // sets the signon stage to 0 before each record.
             SZ_WriteByte(b, 1);
         }},
        {"svc_centerprint", [](sizebuf_t *b) { WriteString(b, svc_centerprint, "hi"); }},
        {"svc_spawnstaticsound", [](sizebuf_t *b) {
             net_sound_t s = {200, 1.5f, 0, 0, 2, {4, 5, 6}};
             NET_WriteStaticSound(b, PROTOCOL_21000, &s);
         }},
        {"svc_finale", [](sizebuf_t *b) { WriteString(b, svc_finale, "The end"); }},
        {"svc_cdtrack", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_cdtrack);
             SZ_WriteByte(b, 2);
             SZ_WriteByte(b, 3);
         }},
        {"svc_cutscene", [](sizebuf_t *b) { WriteString(b, svc_cutscene, "scene"); }},
        {"svc_showlmp", [](sizebuf_t *b) {
             // The label and the picture name are two strings in a row. WriteString puts the
             // service code before the first one, so the second is written without a code.
             WriteString(b, svc_showlmp, "label");
             SZ_WriteString(b, "gfx/pic");
             SZ_WriteByte(b, 10);
             SZ_WriteByte(b, 20);
         }},
        {"svc_hidelmp", [](sizebuf_t *b) { WriteString(b, svc_hidelmp, "label"); }},
        {"svc_skybox", [](sizebuf_t *b) { WriteString(b, svc_skybox, "sky1"); }},
        {"svc_skyboxsize", [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_skyboxsize);
             SZ_WriteCoord(b, 4096);
         }},
        {"svc_fog", [](sizebuf_t *b) {
             net_fog_t f = {1, 0.5f, {1, 0.5f, 0}};
             NET_WriteFog(b, &f);
         }},
        {"fast update", [](sizebuf_t *b) {
             // Sets many optional bits at once, so that cutting the message falls inside one
             // optional field after another. Entity 300 does not fit in a byte, which also brings
             // in the wider entity number.
             net_update_t u = Update(300, UPD_MODEL | UPD_FRAME | UPD_COLORMAP | UPD_SKIN |
                                              UPD_EFFECTS | UPD_ORIGIN_X | UPD_ORIGIN_Y |
                                              UPD_ORIGIN_Z | UPD_PITCH | UPD_YAW | UPD_ROLL |
                                              UPD_TRANSLUCENT);
             u.model_index = 2;
             // Counts from one and may be at most the number of player slots, which is 4 on the
             // test level.
             u.colormap = 1;
             u.alpha = 0.5f;
             u.fullbright = 1;
             NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
         }},
    };
}

// A service after one of the services above proves that its payload was read whole.
void WriteMarker(sizebuf_t *b) {
    // If the payload before it is read a byte short or a byte long, these bytes are taken for
    // something else and the statistic does not become 1234. Callers clear the statistic first.
    SZ_WriteByte(b, svc_updatestat);
    SZ_WriteByte(b, STAT_SECRETS);
    SZ_WriteLong(b, 1234);
}

}  // namespace

//==== Cut messages ============================================================================

TEST_F(ClParse, EveryServiceCutShortEndsTheGameNamingIt) {
    for (const service_t &service : Services()) {
        cl_test_message_t whole = ClTest_Build(service.write);
        // Starts at 1 because a message of no bytes names no service, and stops one short of the
        // full size. For svc_updatestat, 1 + 1 + 4 = 6 bytes, the lengths are 1 to 5. For
        // svc_centerprint "hi", length 3 holds both letters but not the closing zero, which must
        // count as insufficient data and not as a shorter string.
        for (int length = 1; length < whole.buf.cursize; length++) {
            SCOPED_TRACE(std::string(service.name) + " cut to " + std::to_string(length));
            Test_TakeConsole();
            // Parses directly and not through ExpectError, so nothing reconnects between the
            // lengths.
            EXPECT_TRUE(ClTest_Parse(whole, length));
            std::string expected = std::string("CL_ParseServerMessage: insufficient data in ") +
                                   "service '" + service.name + "'";
            std::string printed = Test_TakeConsole();
            EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        }
    }
}

TEST_F(ClParse, EveryServiceIsReadWhole) {
    for (const service_t &service : Services()) {
        SCOPED_TRACE(service.name);
        // A signon stage that is not above the current one ends the game, so the record sending
        // stage 1 needs the client at 0.
        clstatic.signon = 0;
        // Cleared for each record, or the 1234 left by the one before would hide a marker that was
        // not reached.
        cl.stats[STAT_SECRETS] = 0;
        EXPECT_FALSE(ClTest_Parse([&](sizebuf_t *b) {
            service.write(b);
            WriteMarker(b);
        })) << Test_TakeConsole();
        EXPECT_EQ(cl.stats[STAT_SECRETS], 1234);
    }
}

TEST_F(ClParse, CutServiceReportsItsConsumedBytesAndAppliesNothing) {
    // A value that differs from 0, from -1 and from the 7 in the message, so that any write to the
    // statistic shows.
    cl.stats[13] = 5;
    ExpectError(
        [](sizebuf_t *b) {
            // Shows that the size in the error belongs to the failing service alone. The message
            // has 5 bytes: this nop, the service code, the statistic number and half a long. The
            // expected size of 2 is the code and the number, without the nop and without the half
            // that could not be read.
            SZ_WriteByte(b, svc_nop);
            SZ_WriteByte(b, svc_updatestat);
            SZ_WriteByte(b, 13);
            SZ_WriteShort(b, 7);            // a long cut in half
        },
        "CL_ParseServerMessage: insufficient data in service 'svc_updatestat', size 2");
    EXPECT_EQ(cl.stats[13], 5);
}

TEST_F(ClParse, CutServerInfoEndsTheGame) {
    cl_test_message_t whole = ClTest_Build([](sizebuf_t *b) {
        ClTest_WriteServerInfo(b, cl_test_level_t{});
    });
    // Covers the cuts inside the fixed fields, inside a name, and between names where the list has
    // not yet been closed by its empty string.
    for (int length = 1; length < whole.buf.cursize; length++) {
        SCOPED_TRACE(length);
        Test_TakeConsole();
        EXPECT_TRUE(ClTest_Parse(whole, length));
        EXPECT_NE(Test_TakeConsole().find("insufficient data in service 'svc_serverinfo'"),
                  std::string::npos);
    }
}

//==== Values out of range =====================================================================

TEST_F(ClParse, IndicesOutOfRangeEndTheGame) {
    struct row_t {
        const char      *what;
        // Goes into cl.protocol before the parse. It must match the protocol the row's writer
        // uses, as it decides how wide the indices are.
        int              protocol;
        cl_test_writer_t write;
        const char      *error;
    };
    auto stat = [](int index, int value) {
        // The writer is returned and runs later, when index and value are gone, so they have to be
        // captured by value. The same holds for the other builders below.
        return [=](sizebuf_t *b) {
            SZ_WriteByte(b, svc_updatestat);
            // The number travels as one byte, so 32, the first past the end, and 255, the largest
            // a byte holds, are the two ends of the bad range.
            SZ_WriteByte(b, index);
            SZ_WriteLong(b, value);
        };
    };
    auto view = [](int entity) {
        return [=](sizebuf_t *b) {
            SZ_WriteByte(b, svc_setview);
            // The client reads this short as unsigned: -1 goes out as 0xFFFF and comes back as
            // 65535, which is why the expected error names that number. The rows for sounds and
            // models report negative numbers as they were sent.
            SZ_WriteShort(b, entity);
        };
    };
    auto sound = [](int index) {
        return [=](sizebuf_t *b) {
            net_sound_t s = {255, 1.0f, 1, 0, index, {0, 0, 0}};
            NET_WriteSoundPacket(b, PROTOCOL_21000, &s);
        };
    };
    // Three services begin with a player slot but go on differently: a string, a short or a byte.
    // The rest is written in full so that the slot is what gets refused, and not a message that is
    // too short.
    auto slot = [](int code, int number) {
        return [=](sizebuf_t *b) {
            SZ_WriteByte(b, code);
            SZ_WriteByte(b, number);
            if (code == svc_updatename)
                SZ_WriteString(b, "x");
            else if (code == svc_updatefrags)
                SZ_WriteShort(b, 1);
            else
                SZ_WriteByte(b, 0);
        };
    };
    auto weapon = [](int model) {
        return [=](sizebuf_t *b) {
            net_clientdata_t d = ClientData();
            d.weapon_model = model;
            NET_WriteClientData(b, PROTOCOL_21000, &d);
        };
    };
    auto statics = [](int model) {
        return [=](sizebuf_t *b) {
            net_entstate_t s = EntState(model);
            NET_WriteStatic(b, PROTOCOL_21000, &s);
        };
    };
    // A baseline is stored without a check of its model or colormap, and its entity number alone
    // is checked at once. That lets two rows below plant a bad value here and have it found later
    // by an update.
    auto baseline = [](int entity, int model, int colormap) {
        return [=](sizebuf_t *b) {
            net_entstate_t s = EntState(model, 0, colormap);
            NET_WriteBaseline(b, PROTOCOL_21000, entity, &s);
        };
    };
    // With bits of 0 the model and colormap given here stay behind, and the entity's baseline
    // supplies both. They have to be in range from either source.
    auto update = [](int entity, int bits, int model, int colormap) {
        return [=](sizebuf_t *b) {
            net_update_t u = Update(entity, bits);
            u.model_index = model;
            u.colormap = colormap;
            NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
        };
    };
    // Takes the protocol because the width of the index depends on it. The rows use 10001, which
    // has short indices: a byte ends at 255 and could not carry 1024 or tell -1 from 255.
    auto static_sound = [](int protocol, int index) {
        return [=](sizebuf_t *b) {
            net_sound_t s = {255, 1.0f, 0, 0, index, {0, 0, 0}};
            NET_WriteStaticSound(b, protocol, &s);
        };
    };
    auto style = [](int number) {
        return [=](sizebuf_t *b) {
            SZ_WriteByte(b, svc_lightstyle);
            SZ_WriteByte(b, number);
            SZ_WriteString(b, "m");
        };
    };
    // Most limits exclude their maximum, so a row sends the maximum itself, such as model 1024 of
    // 1024 or slot 4 of 4. The colormap differs: 0 means no player and 1 to 4 mean the four slots,
    // so the first bad value is 5.
    const row_t rows[] = {
        {"statistic 32", PROTOCOL_21000, stat(32, 1),
         "CL_ParseServerMessage: invalid svc_updatestat (32, max = 32)"},
        {"statistic 255", PROTOCOL_21000, stat(255, 1),
         "CL_ParseServerMessage: invalid svc_updatestat (255, max = 32)"},
        {"weapon model statistic past the list", PROTOCOL_21000, stat(STAT_WEAPON, 1024),
         "CL_ParseServerMessage: invalid weapon model (1024, max = 1024)"},
        {"negative weapon model statistic", PROTOCOL_21000, stat(STAT_WEAPON, -1),
         "CL_ParseServerMessage: invalid weapon model (-1, max = 1024)"},
        {"protocol 666", PROTOCOL_21000,
         [](sizebuf_t *b) {
             SZ_WriteByte(b, svc_version);
             SZ_WriteLong(b, 666);
         },
         "CL_ParseServerMessage: Server is protocol 666 instead of 15 or 10000-10002"},
        {"view entity 8192", PROTOCOL_21000, view(8192),
         "CL_ParseServerMessage: svc_setview 8192 >= MAX_EDICTS (8192)"},
        {"negative view entity", PROTOCOL_21000, view(-1),
         "CL_ParseServerMessage: svc_setview 65535 >= MAX_EDICTS (8192)"},
        {"sound 1024", PROTOCOL_21000, sound(1024),
         "CL_ParseStartSoundPacket: invalid sound_num (1024, max = 1024)"},
        {"negative sound", PROTOCOL_21000, sound(-1),
         "CL_ParseStartSoundPacket: invalid sound_num (-1, max = 1024)"},
        {"light style 64", PROTOCOL_21000, style(64),
         "CL_ParseServerMessage: svc_lightstyle 64 >= MAX_LIGHTSTYLES (64)"},
        {"name of slot 4 of 4", PROTOCOL_21000, slot(svc_updatename, 4),
         "CL_ParseServerMessage: svc_updatename 4 >= cl.maxclients (4)"},
        {"frags of slot 255", PROTOCOL_21000, slot(svc_updatefrags, 255),
         "CL_ParseServerMessage: svc_updatefrags 255 >= cl.maxclients (4)"},
        {"colours of slot 4", PROTOCOL_21000, slot(svc_updatecolors, 4),
         "CL_ParseServerMessage: svc_updatecolors 4 >= cl.maxclients (4)"},
        {"weapon model 1024 in player data", PROTOCOL_21000, weapon(1024),
         "CL_ReadClientData: invalid weapon model (1024, max = 1024)"},
        {"negative weapon model in player data", PROTOCOL_21000, weapon(-2),
         "CL_ReadClientData: invalid weapon model (-2, max = 1024)"},
        {"static model 1024", PROTOCOL_21000, statics(1024),
         "CL_ParseStatic: invalid model (1024, max = 1024)"},
        {"negative static model", PROTOCOL_21000, statics(-1),
         "CL_ParseStatic: invalid model (-1, max = 1024)"},
        {"baseline of entity 8192", PROTOCOL_21000, baseline(8192, 1, 0),
         "CL_EntityNum: invalid edict (8192, max = 8192)"},
        {"baseline of a negative entity", PROTOCOL_21000, baseline(-1, 1, 0),
         "CL_EntityNum: invalid edict (-1, max = 8192)"},
        {"update of entity 8192", PROTOCOL_21000, update(8192, 0, 0, 0),
         "CL_EntityNum: invalid edict (8192, max = 8192)"},
        {"update of a negative entity", PROTOCOL_21000, update(-5, 0, 0, 0),
         "CL_EntityNum: invalid edict (-5, max = 8192)"},
        {"update with model 1024", PROTOCOL_21000, update(5, UPD_MODEL, 1024, 0),
         "CL_ParseUpdate: invalid model (1024, max = 1024)"},
        {"update with a negative model", PROTOCOL_21000, update(5, UPD_MODEL, -3, 0),
         "CL_ParseUpdate: invalid model (-3, max = 1024)"},
        {"update taking a bad model from its baseline", PROTOCOL_21000,
         [=](sizebuf_t *b) {
             // Calls two builders on the same buffer, making one message of two services. The
             // baseline with model 2000 passes, and the empty update then draws the model from it
             // and is refused.
             baseline(6, 2000, 0)(b);
             update(6, 0, 0, 0)(b);
         },
         "CL_ParseUpdate: invalid model (2000, max = 1024)"},
        {"update with colormap 5 of 4 slots", PROTOCOL_21000,
         update(5, UPD_COLORMAP, 0, 5), "CL_ParseUpdate: invalid colormap (5, max = 4)"},
        {"update taking a bad colormap from its baseline", PROTOCOL_21000,
         [=](sizebuf_t *b) {
             // The same route for the colormap: 200 fits the baseline but is far above the 4 slots
             // when the update comes to use it.
             baseline(6, 1, 200)(b);
             update(6, 0, 0, 0)(b);
         },
         "CL_ParseUpdate: invalid colormap (200, max = 4)"},
        {"static sound 1024 with short indices", PROTOCOL_10001, static_sound(PROTOCOL_10001, 1024),
         "CL_ParseStaticSound: invalid sound (1024, max = 1024"},
        {"negative static sound", PROTOCOL_10001, static_sound(PROTOCOL_10001, -1),
         "CL_ParseStaticSound: invalid sound (-1, max = 1024"},
        {"signon stage repeated", PROTOCOL_21000,
         [](sizebuf_t *b) {
             // ExpectError has reconnected after the previous row's error, so the client stands at
             // stage 0 and receives that stage again. Equal is refused as well as lower.
             SZ_WriteByte(b, svc_signonnum);
             SZ_WriteByte(b, 0);
         },
         "CL_ParseServerMessage: Received signon 0 when at 0"},
        {"code 0", PROTOCOL_21000, [](sizebuf_t *b) { SZ_WriteByte(b, svc_bad); },
         "CL_ParseServerMessage: illegible server message (service 0, last service 'none')"},
        {"the obsolete code 21 after a nop", PROTOCOL_21000,
         [](sizebuf_t *b) {
             // Puts a good service first, so that the error has one to name as the last service.
             // In the rows where the bad code comes first it says 'none'.
             SZ_WriteByte(b, svc_nop);
             SZ_WriteByte(b, svc_spawnbinary);
         },
         "CL_ParseServerMessage: illegible server message (service 21, last service 'svc_nop')"},
        {"code 38", PROTOCOL_21000, [](sizebuf_t *b) { SZ_WriteByte(b, 38); },
         "CL_ParseServerMessage: illegible server message (service 38, last service 'none')"},
        {"code 49", PROTOCOL_21000, [](sizebuf_t *b) { SZ_WriteByte(b, 49); },
         "CL_ParseServerMessage: illegible server message (service 49, last service 'none')"},
        {"code 127 after an update", PROTOCOL_21000,
         [=](sizebuf_t *b) {
             // 127 is the highest code without the top bit of the byte. Codes with that bit are
             // fast updates, so no larger illegible code can be sent.
             update(1, 0, 0, 0)(b);
             SZ_WriteByte(b, 127);
         },
         "CL_ParseServerMessage: illegible server message (service 127, last service "
         "'fast update')"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.what);
        // Set for each row because the parser chooses its index widths from it. A mismatch would
        // read the row's bytes as another value and give a different error.
        cl.protocol = row.protocol;
        ExpectError(row.write, row.error);
        cl.protocol = PROTOCOL_21000;
    }
}

TEST_F(ClParse, SignonsOutOfOrderEndTheGame) {
    // Stage 1 is then lower than the current stage, where the table above tries an equal one.
    clstatic.signon = 2;
    ExpectError(
        [](sizebuf_t *b) {
            SZ_WriteByte(b, svc_signonnum);
            SZ_WriteByte(b, 1);
        },
        "CL_ParseServerMessage: Received signon 1 when at 2");
}

TEST_F(ClParse, StaticEntitiesStopAtTheLimit) {
    // Sets the counter instead of spawning 256 entities, as the limit is compared with this count
    // before a new record is taken.
    cl.static_count = MAX_STATIC_ENTITIES;
    ExpectError(
        [](sizebuf_t *b) {
            net_entstate_t s = EntState(2);
            NET_WriteStatic(b, PROTOCOL_21000, &s);
        },
        "CL_ParseStatic: too many (256) static entities, max = 256");
}

// Service names are printed for codes of any value: codes past the name table must not read
// beyond it.
TEST_F(ClParse, TracingNamesCodesPastTheTable) {
    // At this level the parser prints each service with its offset in the message before acting on
    // it, so the unknown code is named even though it ends the game.
    Cvar_Set("cl_shownet", "2");
    Test_TakeConsole();
    EXPECT_TRUE(ClTest_Parse([](sizebuf_t *b) {
        SZ_WriteByte(b, svc_nop);
        SZ_WriteByte(b, 100);
    }));
    std::string printed = Test_TakeConsole();
    // The offset is padded to three characters, and an unnamed code shows as "?": svc_nop lies at
    // offset 0 and code 100 at offset 1.
    EXPECT_NE(printed.find("------------------\n  0:svc_nop\n  1:?\n"), std::string::npos)
        << printed;
    // -1 stands for no service yet, the value behind 'none' in the errors above.
    EXPECT_STREQ(CL_ServiceName(-1), "none");
    // 0x85 is 128 + 5: the top bit makes it a fast update and the low bits are flags, so it must
    // not be looked up as a code.
    EXPECT_STREQ(CL_ServiceName(0x85), "fast update");
    EXPECT_STREQ(CL_ServiceName(51), "svc_fog");
    // 45 is below 51, which has a name, so this tries a gap inside the table and not a code past
    // its end.
    EXPECT_STREQ(CL_ServiceName(45), "?");
}

TEST_F(ClParse, ServerDisconnectEndsTheGameQuietly) {
    // A disconnect returns true just as an error does. The two are told apart by the console,
    // which must hold no Host_Error.
    EXPECT_TRUE(ClTest_Parse([](sizebuf_t *b) { SZ_WriteByte(b, svc_disconnect); }));
    EXPECT_EQ(Test_TakeConsole().find("Host_Error"), std::string::npos);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
}

//==== Level start =============================================================================

TEST_F(ClParse, ServerInfoLoadsTheLevel) {
    // Protocol, player count, game type and title are all given here, so that the values checked
    // below have to come from this message and not from the level entered in SetUp.
    cl_test_level_t level;
    level.protocol = PROTOCOL_10002;
    level.maxclients = 8;
    level.game_type = 1;
    // Longer than the client's record of the level name but not than the printed banner, so both
    // treatments show in one parse.
    level.title = std::string(50, 't');
    // Entry 0 of this list becomes precache index 1, because index 0 stands for no model: the map
    // is 1, its submodel 2 and the player 3.
    level.models = {"maps/kel1m4.bsp", "*1", "progs/player.mdl"};
    Test_TakeConsole();
    ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) { ClTest_WriteServerInfo(b, level); }));
    std::string printed = Test_TakeConsole();

    EXPECT_EQ(cl.protocol, PROTOCOL_10002);
    EXPECT_EQ(cl.maxclients, 8);
    EXPECT_EQ(cl.game_type, 1);
    // The stored title keeps 39 of the 50 letters and leaves room for the closing zero.
    EXPECT_EQ(std::string(cl.levelname), std::string(39, 't'));
    ASSERT_NE(cl.scores, nullptr);
    // The scoreboard is made for the announced number of players and lies on the hunk, so a
    // pointer to it must not be kept across a level change.
    EXPECT_TRUE(Hunk_Contains(cl.scores, 8 * (int)sizeof(playerscore_t)));
    ASSERT_NE(cl.worldmodel, nullptr);
    EXPECT_STREQ(cl.worldmodel->name, "maps/kel1m4.bsp");
    EXPECT_EQ(cl.model_precache[1], cl.worldmodel);
    // Entity 0 is the world itself and gets its model from the level start, without any update.
    EXPECT_EQ(cl_entities[0].model, cl.worldmodel);
    ASSERT_NE(cl.model_precache[2], nullptr);
    EXPECT_STREQ(cl.model_precache[2]->name, "*1");
    ASSERT_NE(cl.model_precache[3], nullptr);
    EXPECT_EQ(cl.model_precache[3]->type, mod_alias);
    // The first index after the list has to be empty, so that nothing from the level before can be
    // reached through it.
    EXPECT_EQ(cl.model_precache[4], nullptr);
    ASSERT_NE(cl.sound_precache[1], nullptr);
    EXPECT_STREQ(cl.sound_precache[1]->name, "misc/talk.wav");
    EXPECT_STREQ(cl.sound_precache[2]->name, "weapons/ric1.wav");
    EXPECT_EQ(cl.sound_precache[3], nullptr);
    // The level start asks for the screen to be laid out again.
    EXPECT_EQ(vid.recalc, 1);

    // The rule is 1 + 35 + 1 = 37 characters wide, and the title under it is printed with all 50
    // letters, unlike the copy kept in cl.levelname.
    std::string banner = "\n\n\x1d" + std::string(35, '\x1e') + "\x1f\n\n\x02" +
                         std::string(50, 't') + "\n";
    EXPECT_NE(printed.find(banner), std::string::npos);
}

TEST_F(ClParse, ServerInfoWipesTheLevelBefore) {
    // Dirties one field in each of several separate stores: the client state, the entities, the
    // light styles and the outgoing message. One of them could be forgotten by the wipe while the
    // others are cleared.
    cl.stats[STAT_HEALTH] = 50;
    cl_entities[7].model = cl.worldmodel;
    cl_lightstyles[3].length = 5;
    // Emptied by hand first, so that the nop leaves exactly one pending byte for the level start
    // to discard.
    clstatic.message.cursize = 0;
    SZ_WriteByte(&clstatic.message, clc_nop);
    ClTest_EnterLevel();
    EXPECT_EQ(cl.stats[STAT_HEALTH], 0);
    EXPECT_EQ(cl_entities[7].model, nullptr);
    EXPECT_EQ(cl_lightstyles[3].length, 0);
    EXPECT_EQ(clstatic.message.cursize, 0);
    // The fragment pool is one free list in array order.
    int count = 0;
    // The counter moves along with the list, so one walk checks both the order and the total: a
    // lost or misplaced fragment shifts the pointers, and a list that ends early fails the count
    // below.
    for (efrag_t *ef = cl.efrag_free_list; ef; ef = ef->next_of_entity)
        EXPECT_EQ(ef, &cl_efrags[count++]);
    EXPECT_EQ(count, MAX_EFRAGS);
}

TEST_F(ClParse, BadServerInfoEndsTheGame) {
    struct row_t {
        const char     *what;
        cl_test_level_t level;
        const char     *error;
    };
    cl_test_level_t bad_protocol;
    bad_protocol.protocol = 666;
    cl_test_level_t long_model;
    // 6 + 54 + 4 = 64 characters, one more than a name may have. It is added after the default
    // models, so the world before it is still good.
    long_model.models.push_back("progs/" + std::string(54, 'x') + ".mdl");
    cl_test_level_t long_sound;
    // 60 + 4 = 64 characters, again one too many.
    long_sound.sounds.push_back(std::string(60, 'y') + ".wav");
    cl_test_level_t missing_world;
    // Replaces the whole list, since the first model is the one loaded as the world.
    missing_world.models = {"maps/nosuch.bsp"};
    cl_test_level_t outside_world;
    // Climbs out through a parent directory to a map that the other tests load by its plain name.
    // The client answers as if it did not exist.
    outside_world.models = {"../kelvane/maps/kel1m4.bsp"};
    cl_test_level_t alias_world;
    // A model that loads well but is of another type, so the refusal comes from the check of the
    // type and not from the loader.
    alias_world.models = {"progs/player.mdl"};
    const row_t rows[] = {
        {"protocol 666", bad_protocol, "Server returned version 666, not 15 or 10000-10002"},
        {"a model name of 64 characters (fatal in the registry)", long_model,
         "CL_ReadServerInfo: model name too long (64, max = 63)"},
        {"a sound name of 64 characters (fatal in the registry)", long_sound,
         "CL_ReadServerInfo: sound name too long (64, max = 63)"},
        {"a world that is not there", missing_world, "Model maps/nosuch.bsp not found"},
        {"a world outside the game directories", outside_world,
         "Model ../kelvane/maps/kel1m4.bsp not found"},
        {"a world that is no map", alias_world, "Model progs/player.mdl is not a map"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.what);
        ExpectError([&](sizebuf_t *b) { ClTest_WriteServerInfo(b, row.level); }, row.error);
        // The error leaves the loading in the middle, and this flag has to be cleared on that way
        // out too, or the next model would load as if it were the world.
        EXPECT_EQ(mod_loading_world, 0);
    }
}

// The protocol's writer stops at 1023 names; a hostile server does not.
TEST_F(ClParse, TooManyPrecachesEndTheGame) {
    for (int list = 0; list < 2; list++) {
        SCOPED_TRACE(list);
        // Written by hand up to the list under test. Index 0 is not used, so a list has room for
        // 1023 names and the last of these 1024 is one too many.
        ExpectError(
            [&](sizebuf_t *b) {
                SZ_WriteByte(b, svc_serverinfo);
                SZ_WriteLong(b, PROTOCOL_21000);
                SZ_WriteByte(b, 4);
                SZ_WriteByte(b, 0);
                SZ_WriteString(b, "title");
                // To reach the sounds the model list must be good: one real world, then the empty
                // string that closes the list.
                if (list == 1) {
                    SZ_WriteString(b, "maps/kel1m4.bsp");
                    SZ_WriteByte(b, 0);
                }
                // Short names keep the message near five thousand bytes: 10 names take 3 bytes
                // with their zero, 90 take 4, 900 take 5 and 24 take 6, together 5034.
                for (int i = 0; i < 1024; i++)
                    SZ_WriteString(b, ("n" + std::to_string(i)).c_str());
                // In the first round these two zeros close the models and an empty sound list. The
                // error comes before either of them is read.
                SZ_WriteByte(b, 0);
                SZ_WriteByte(b, 0);
            },
            list == 0 ? "Server sent too many model precaches (max = 1024)"
                      : "Server sent too many sound precaches (max = 1024)");
    }
}

// The registries never forget a name: a server naming new ones at every level would fill them
// and end the program.
TEST_F(ClParse, FullRegistriesEndTheGame) {
    // Starts from the current count and makes a new name each time, so it fills exactly the places
    // that are left and does not itself run over.
    for (int i = mod_numknown; i < MAX_MOD_KNOWN; i++)
        Mod_FindName(("filler" + std::to_string(i)).c_str());
    cl_test_level_t level;
    // The map was registered when SetUp entered the level, so it is found in the full registry and
    // needs no new place. The refusal falls on the second name.
    level.models = {"maps/kel1m4.bsp", "progs/new.mdl"};
    ExpectError([&](sizebuf_t *b) { ClTest_WriteServerInfo(b, level); },
                "CL_ReadServerInfo: no room for model progs/new.mdl (max = 2048)");

    // The first half ended the game, so the sound half begins with a new start and a new
    // connection.
    ClTest_Start();
    ClTest_Connect();
    for (int i = sfx_count; i < MAX_SFX; i++)
        S_FindName(("filler" + std::to_string(i)).c_str());
    level.models = {"maps/kel1m4.bsp"};
    // filler7 is there to show that a known sound is still accepted when the registry is full. The
    // loop above makes that name only if at most seven sounds were registered before it.
    level.sounds = {"filler7", "misc/new.wav"};
    ExpectError([&](sizebuf_t *b) { ClTest_WriteServerInfo(b, level); },
                "CL_ReadServerInfo: no room for sound misc/new.wav (max = 2048)");
}

TEST_F(ClParse, MissingModelOtherThanTheWorldIsPrinted) {
    cl_test_level_t level;
    // Puts the absent model between two good ones. Its index stays empty and the player keeps
    // index 3, because the server's later messages refer to models by their place in this list.
    level.models = {"maps/kel1m4.bsp", "progs/nosuch.mdl", "progs/player.mdl"};
    Test_TakeConsole();
    ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) { ClTest_WriteServerInfo(b, level); }));
    EXPECT_NE(Test_TakeConsole().find("Model progs/nosuch.mdl not found\n"), std::string::npos);
    EXPECT_EQ(cl.model_precache[2], nullptr);
    EXPECT_NE(cl.model_precache[3], nullptr);
}

// A bad count loads no level and leaves no scoreboard to write into: every slot is refused.
TEST_F(ClParse, BadMaxclientsLeavesNoSlots) {
    // No players at all, a count past the limit, and the largest that a byte can hold.
    for (int count : {0, 65, 255}) {
        SCOPED_TRACE(count);
        Test_TakeConsole();
        ExpectError(
            [&](sizebuf_t *b) {
                SZ_WriteByte(b, svc_serverinfo);
                SZ_WriteLong(b, PROTOCOL_21000);
                SZ_WriteByte(b, count);
                // Follows the count directly, with no title or lists between. A bad count stops
                // the reading of the server info there, and the parser goes on with the next byte
                // as a new service.
                SZ_WriteByte(b, svc_updatename);
                SZ_WriteByte(b, 0);
                SZ_WriteString(b, "x");
            },
            "CL_ParseServerMessage: svc_updatename 0 >= cl.maxclients (0)");
        EXPECT_EQ(cl.maxclients, 0);
        EXPECT_EQ(cl.scores, nullptr);
        EXPECT_EQ(cl.worldmodel, nullptr);
    }
    Test_TakeConsole();
    // Sent without the second service and with the result ignored, because here only the printed
    // warning is of interest.
    ClTest_Parse([](sizebuf_t *b) {
        SZ_WriteByte(b, svc_serverinfo);
        SZ_WriteLong(b, PROTOCOL_21000);
        SZ_WriteByte(b, 65);
    });
    EXPECT_NE(Test_TakeConsole().find("Bad maxclients (65) from server\n"), std::string::npos);
}

//==== Services into the client state ==========================================================

TEST_F(ClParse, SimpleServicesSetTheirFields) {
    Test_TakeConsole();
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        // The total has to come before the kills below, since each kill is compared with the total
        // known at that moment.
        SZ_WriteByte(b, svc_updatestat);
        SZ_WriteByte(b, STAT_TOTALMONSTERS);
        SZ_WriteLong(b, 2);
        SZ_WriteByte(b, svc_version);
        // The rest of the message is then parsed under 10001. What follows uses writers that take
        // no protocol, so it reads the same.
        SZ_WriteLong(b, PROTOCOL_10001);
        SZ_WriteByte(b, svc_setview);
        SZ_WriteShort(b, 3);
        // Two times in one message show the history: the newer 2.5 ends in message_times[0] and
        // pushes 1.5 to [1].
        SZ_WriteByte(b, svc_time);
        SZ_WriteFloat(b, 1.5f);
        SZ_WriteByte(b, svc_time);
        SZ_WriteFloat(b, 2.5f);
        WriteString(b, svc_print, "printed text\n");
        WriteString(b, svc_stufftext, "echo stuffed\n");
        SZ_WriteByte(b, svc_setangle);
        // Multiples of an eighth of a circle survive the rounding of an angle to a power-of-two
        // step, so they can be compared without a tolerance.
        SZ_WriteAngle(b, 45);
        SZ_WriteAngle(b, 90);
        SZ_WriteAngle(b, -45);
        SZ_WriteByte(b, svc_setpause);
        SZ_WriteByte(b, 1);
        for (int i = 0; i < 3; i++)
            SZ_WriteByte(b, svc_killedmonster);
        SZ_WriteByte(b, svc_foundsecret);
        SZ_WriteByte(b, svc_cdtrack);
        SZ_WriteByte(b, 4);
        SZ_WriteByte(b, 5);
        SZ_WriteByte(b, svc_sellscreen);
    }));
    std::string printed = Test_TakeConsole();
    EXPECT_EQ(cl.stats[STAT_TOTALMONSTERS], 2);
    EXPECT_EQ(cl.protocol, PROTOCOL_10001);
    EXPECT_EQ(cl.view_entity, 3);
    EXPECT_EQ(cl.message_times[0], 2.5);
    EXPECT_EQ(cl.message_times[1], 1.5);
    EXPECT_NE(printed.find("printed text\n"), std::string::npos);
    // Stuffed text is queued while the message is parsed and has not run yet, so the command is
    // still pending here.
    EXPECT_EQ(ClTest_PendingCommands(), "echo stuffed\n");
    EXPECT_FLOAT_EQ(cl.viewangles[0], 45);
    EXPECT_FLOAT_EQ(cl.viewangles[1], 90);
    EXPECT_FLOAT_EQ(cl.viewangles[2], -45);
    EXPECT_EQ(cl.paused, 1);
    EXPECT_EQ(cl.stats[STAT_MONSTERS], 3);
    EXPECT_EQ(cl.stats[STAT_SECRETS], 1);
    EXPECT_EQ(cl.cd_track, 4);
    EXPECT_EQ(cl.cd_loop_track, 5);
    // Only the third kill is more than the level has.
    EXPECT_NE(printed.find("\002CL_ParseServerMessage: killed monsters 3 > total monsters 2\n"),
              std::string::npos);
    EXPECT_EQ(printed.find("killed monsters 2"), std::string::npos);
    // The sell screen is the help page of the menus.
    EXPECT_EQ(printed.find("Unknown command \"help\""), std::string::npos);
    EXPECT_EQ(menu_state, MENU_HELP);
    // The menu state is a global that the fixture does not restore.
    menu_state = MENU_NONE;
}

TEST_F(ClParse, KillsBeyondTheTotalAreQuietInDemos) {
    // In a demo the same excess, 2 kills of 1, is still counted but not reported.
    clstatic.demo_playing = 1;
    cl.stats[STAT_TOTALMONSTERS] = 1;
    cl.stats[STAT_MONSTERS] = 1;
    Test_TakeConsole();
    ClTest_Parse([](sizebuf_t *b) { SZ_WriteByte(b, svc_killedmonster); });
    EXPECT_EQ(Test_TakeConsole().find("killed monsters"), std::string::npos);
    EXPECT_EQ(cl.stats[STAT_MONSTERS], 2);
    clstatic.demo_playing = 0;
}

TEST_F(ClParse, LightStylesAndNamesAreCutToTheirRecords) {
    std::string long_text(100, 'a');
    ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) {
        SZ_WriteByte(b, svc_lightstyle);
        // The last valid style, so that an overlong string here would run past the end of the
        // whole table if it were not cut.
        SZ_WriteByte(b, 63);
        SZ_WriteString(b, long_text.c_str());
        SZ_WriteByte(b, svc_lightstyle);
        SZ_WriteByte(b, 0);
        SZ_WriteString(b, "mmnmmommommnonmmonqnmmo");
        SZ_WriteByte(b, svc_updatename);
        SZ_WriteByte(b, 3);
        SZ_WriteString(b, long_text.c_str());
        SZ_WriteByte(b, svc_updatefrags);
        SZ_WriteByte(b, 3);
        // Frags can be negative, so the short must keep its sign.
        SZ_WriteShort(b, -7);
    }));
    // 100 letters are cut to 63 for a style and to 31 for a player name, each leaving room for the
    // closing zero.
    EXPECT_EQ(std::string(cl_lightstyles[63].map), std::string(63, 'a'));
    EXPECT_EQ(cl_lightstyles[63].length, 63);       // the letters are indexed by it
    EXPECT_STREQ(cl_lightstyles[0].map, "mmnmmommommnonmmonqnmmo");
    EXPECT_EQ(cl_lightstyles[0].length, 23);
    EXPECT_EQ(std::string(cl.scores[3].name), std::string(31, 'a'));
    EXPECT_EQ(cl.scores[3].frags, -7);
}

TEST_F(ClParse, ColoursTranslateTheShirtAndPantsRanges) {
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        SZ_WriteByte(b, svc_updatecolors);
        SZ_WriteByte(b, 2);
        // The high digit is the shirt and the low digit the pants: E selects the palette row at
        // 0xE0 and 3 the row at 0x30.
        SZ_WriteByte(b, 0xE3);
    }));
    EXPECT_EQ(cl.scores[2].colors, 0xE3);
    const byte *t = cl.scores[2].translations;
    // The translation holds a full table of 256 entries for each light grade, so the same mapping
    // has to hold in each of them.
    for (int row = 0; row < VID_GRADES; row++) {
        const byte *src = cl_test_colormap + row * 256;
        const byte *dst = t + row * 256;
        for (int c = 0; c < 256; c++) {
            int from = c;
            // The shirt range 16 to 31 runs backwards here: entry 16 takes 0xE0 + 15 = 0xEF and
            // entry 31 takes 0xE0. The pants range 96 to 111 runs forwards, from 0x30 to 0x3F.
            // Other entries keep their own colour.
            if (c >= 16 && c < 32)
                from = 0xE0 + 15 - (c - 16);    // top 0xE0 is a dark-to-bright row: reversed
            else if (c >= 96 && c < 112)
                from = 0x30 + (c - 96);
            ASSERT_EQ(dst[c], src[from]) << "row " << row << " entry " << c;
        }
    }
}

TEST_F(ClParse, PlayerDataSetsTheStatisticsAndPickupTimes) {
    cl.time = 12.5;
    // Bit 0 is held already and the message brings 0x11, bits 0 and 4, so only bit 4 is new and
    // gets the pickup time.
    cl.items = 0x01;
    // The new data first moves the last velocity from [0] to [1], where this 7 must turn up.
    // Interpolation needs both.
    cl.received_velocity[0][0] = 7;
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_clientdata_t d = ClientData();
        NET_WriteClientData(b, PROTOCOL_21000, &d);
    }));
    EXPECT_EQ(cl.view_height, 30);
    // No bit for the ideal pitch was sent, so it takes its default and does not keep an older
    // value.
    EXPECT_EQ(cl.idealpitch, 0);
    EXPECT_EQ(cl.received_velocity[1][0], 7);
    EXPECT_EQ(cl.received_velocity[0][1], 320);
    EXPECT_EQ(cl.kick_angles[2], -3);
    EXPECT_EQ(cl.items, 0x11);
    EXPECT_EQ(cl.item_pickup_times[4], 12.5f);     // newly gained
    EXPECT_EQ(cl.item_pickup_times[0], 0);         // held before
    EXPECT_EQ(cl.onground, 1);
    EXPECT_EQ(cl.inwater, 0);
    EXPECT_EQ(cl.stats[STAT_WEAPONFRAME], 4);
    EXPECT_EQ(cl.stats[STAT_ARMOR], 300);          // with its high byte under 21000
    EXPECT_EQ(cl.stats[STAT_WEAPON], 2);
    EXPECT_EQ(cl.stats[STAT_HEALTH], 95);
    EXPECT_EQ(cl.stats[STAT_AMMO], 20);
    EXPECT_EQ(cl.stats[STAT_SHELLS], 20);
    EXPECT_EQ(cl.stats[STAT_NAILS], 260);
    EXPECT_EQ(cl.stats[STAT_ROCKETS], 3);
    EXPECT_EQ(cl.stats[STAT_CELLS], 4);
    EXPECT_EQ(cl.stats[STAT_ACTIVEWEAPON], 1);

    // Without the view height bit the eye is at 22; a message without the ground bit leaves
    // the player off the ground, and so does any message without player data.
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_clientdata_t d = ClientData();
        // Replaces the whole set of bits, which also drops the ground, view height and armour bits
        // of the helper.
        d.bits = CD_WEAPON | CD_INWATER;
        d.armor = 0;
        NET_WriteClientData(b, PROTOCOL_21000, &d);
    }));
    EXPECT_EQ(cl.view_height, DEFAULT_VIEWHEIGHT);
    EXPECT_EQ(cl.inwater, 1);
    EXPECT_EQ(cl.onground, 0);
    // Armour without its bit means 0; the 300 from the message before is not kept.
    EXPECT_EQ(cl.stats[STAT_ARMOR], 0);
    // Set by hand to show that the parser clears it at the start of a message, even one that only
    // holds a nop.
    cl.onground = 1;
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) { SZ_WriteByte(b, svc_nop); }));
    EXPECT_EQ(cl.onground, 0);
}

TEST_F(ClParse, ActiveWeaponIsABitWithoutTheStandardItems) {
    standard_items = 0;
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_clientdata_t d = ClientData();
        // 1 << 12 is 4096, whose low byte is 0. Sent as a plain byte the weapon would be lost, so
        // getting it back whole shows the other encoding at work.
        d.weapon = 1 << 12;
        NET_WriteClientData(b, PROTOCOL_10000, &d);
    }));
    // Under 10000 no high bytes travel.
    EXPECT_EQ(cl.stats[STAT_ACTIVEWEAPON], 1 << 12);
    // Only the low byte arrived: 300 & 255 = 44.
    EXPECT_EQ(cl.stats[STAT_ARMOR], 300 & 255);
}

TEST_F(ClParse, BaselinesAndStaticEntities) {
    cl_static_entities[0].lerp_move_start = 9;      // left from an earlier level
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_entstate_t base = EntState(2, 3, 1, 4);
        // Naming entity 300 raises the count to 301 at once, and all the entities below it have to
        // be made ready as well, which the loop over the colour maps checks.
        NET_WriteBaseline(b, PROTOCOL_21000, 300, &base);
        net_entstate_t fixed = EntState(2, 5, 0, 6);
        NET_WriteStatic(b, PROTOCOL_21000, &fixed);
    }));
    EXPECT_EQ(cl.entity_count, 301);
    const baseline_t &b = cl_entities[300].baseline;
    EXPECT_EQ(b.model_index, 2);
    EXPECT_EQ(b.frame, 3);
    EXPECT_EQ(b.colormap, 1);
    EXPECT_EQ(b.skin, 4);
    EXPECT_EQ(b.origin[0], 8);
    EXPECT_EQ(b.origin[1], -16);
    EXPECT_EQ(b.origin[2], 24);
    // An angle is rounded on its way, so it gets a tolerance, while the origins are values that
    // travel exactly.
    EXPECT_NEAR(b.angles[1], 90, 1.5);
    for (int e = 0; e <= 300; e++)
        ASSERT_EQ(cl_entities[e].colormap, vid.colormap) << e;

    ASSERT_EQ(cl.static_count, 1);
    const entity_t &s = cl_static_entities[0];
    EXPECT_EQ(s.model, cl.model_precache[2]);
    EXPECT_EQ(s.frame, 5);
    EXPECT_EQ(s.skin_number, 6);
    EXPECT_EQ(s.colormap, vid.colormap);
    EXPECT_EQ(s.origin[2], 24);
    // The offset is chosen by the client within this range and is not in the message, so only its
    // bounds can be checked.
    EXPECT_GE(s.anim_offset, 0);
    EXPECT_LE(s.anim_offset, 1);
    EXPECT_EQ(s.lerp_move_start, 0);
}

//==== Fast updates ============================================================================

TEST_F(ClParse, FirstUpdateAtStageThreeCompletesTheSignon) {
    clstatic.signon = 3;
    // Drops what the level start queued, so that the size checked below counts just the reply to
    // this update.
    SZ_Reset(&clstatic.message);
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        // An update with no bits is enough: its arrival completes the signon, whatever it carries.
        net_update_t u = Update(1, 0);
        NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
    }));
    EXPECT_EQ(clstatic.signon, SIGNON_STAGES);
    EXPECT_EQ(clstatic.message.cursize, 0);         // stage 4 answers nothing
}

TEST_F(ClParse, UpdateTakesWhatItCarriesAndTheBaselineForTheRest) {
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        // An entity counts as seen before when its message_time equals message_times[1]. One time
        // alone would leave the level's starting time there, which an untouched entity can match;
        // the second moves 1.0 there, which entity 7 does not have.
        for (float time : {1.0f, 2.0f}) {       // the entity was not in the message of 1.0
            SZ_WriteByte(b, svc_time);
            SZ_WriteFloat(b, time);
        }
        net_entstate_t base = EntState(2, 3, 0, 4);
        NET_WriteBaseline(b, PROTOCOL_21000, 7, &base);
        net_update_t u = Update(7, UPD_FRAME | UPD_ORIGIN_Y | UPD_COLORMAP | UPD_EFFECTS);
        u.frame = 9;
        u.origin[1] = 100;
        u.colormap = 2;
        u.effects = 8;
        NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
    }));
    const entity_t &e = cl_entities[7];
    EXPECT_EQ(e.model, cl.model_precache[2]);
    EXPECT_EQ(e.frame, 9);
    EXPECT_EQ(e.skin_number, 4);
    EXPECT_EQ(e.effects, 8);
    // The colormap counts from one, so 2 selects the second slot, scores[1].
    EXPECT_EQ(e.colormap, cl.scores[1].translations);
    EXPECT_EQ(e.received_origins[0][0], 8);
    EXPECT_EQ(e.received_origins[0][1], 100);
    EXPECT_EQ(e.received_origins[0][2], 24);
    EXPECT_EQ(e.alpha, 1);
    EXPECT_EQ(e.fullbright, 0);
    // Not in the previous message: placed at once.
    EXPECT_EQ(e.origin[1], 100);
    // Both stored origins are the same, so there is no path to move along from some older place.
    EXPECT_EQ(e.received_origins[1][1], 100);
    EXPECT_EQ(e.no_lerp_next, 1);
}

TEST_F(ClParse, EntitySeenFirstGetsTheVideoColourMap) {
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_update_t u = Update(9, 0);
        NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
    }));
    EXPECT_EQ(cl.entity_count, 10);
    EXPECT_EQ(cl_entities[9].colormap, vid.colormap);
}

TEST_F(ClParse, UpdateInTheNextMessageIsInterpolated) {
    // Makes a message with its own time and one update of entity 4, so that each call stands for
    // one server frame.
    auto frame = [](float time, float x) {
        return [=](sizebuf_t *b) {
            SZ_WriteByte(b, svc_time);
            SZ_WriteFloat(b, time);
            net_update_t u = Update(4, UPD_ORIGIN_X);
            u.origin[0] = x;
            NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
        };
    };
    ASSERT_FALSE(ClTest_Parse(frame(1.0f, 10)));
    entity_t &e = cl_entities[4];
    // The entity's last time, 1.0, is now the previous message's time, so the old 10 moves to [1]
    // and the new 20 goes to [0] as the two ends of the movement.
    ASSERT_FALSE(ClTest_Parse(frame(1.1f, 20)));
    EXPECT_EQ(e.received_origins[0][0], 20);
    EXPECT_EQ(e.received_origins[1][0], 10);
    EXPECT_EQ(e.origin[0], 0);                      // left to the relinking
    EXPECT_EQ(e.no_lerp_next, 0);
    // Missing from one message: the next one places it again.
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        SZ_WriteByte(b, svc_time);
        SZ_WriteFloat(b, 1.2f);
    }));
    // The previous message was at 1.2 but the entity was last seen at 1.1, so the 40 is taken as a
    // jump and not as a movement from 20.
    ASSERT_FALSE(ClTest_Parse(frame(1.3f, 40)));
    EXPECT_EQ(e.origin[0], 40);
    EXPECT_EQ(e.no_lerp_next, 1);
}

TEST_F(ClParse, TranslucencyReadsFullbrightOnlyForFormatTwo) {
    for (float format : {2.7f, 1.0f}) {
        SCOPED_TRACE(format);
        ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) {
            // Written byte by byte to control the format number. UPD_MOREBITS announces a second
            // byte with the bits from 8 up, which is why the translucency bit is shifted down by
            // 8.
            SZ_WriteByte(b, UPD_SIGNAL | UPD_MOREBITS);
            SZ_WriteByte(b, UPD_TRANSLUCENT >> 8);
            SZ_WriteByte(b, 6);
            // 2.7 is not a whole number but still counts as the format with fullbright; 1.0 has
            // alpha alone.
            SZ_WriteFloat(b, format);
            SZ_WriteFloat(b, 0.25f);
            if (format >= 2)
                SZ_WriteFloat(b, 0.75f);
            // If format 1 read a third float, it would swallow 4 of the marker's 6 bytes and the
            // parse would go wrong.
            WriteMarker(b);
        })) << Test_TakeConsole();
        EXPECT_EQ(cl_entities[6].alpha, 0.25f);
        EXPECT_EQ(cl_entities[6].fullbright, format >= 2 ? 0.75f : 0);
    }
}

TEST_F(ClParse, NoLerpFollowsTheAlternativeSetting) {
    struct row_t {
        const char *altlerp;
        const char *framerate;
        int         expected;
    };
    // The server's no-lerp bit is obeyed with cl_altlerp at 0 and ignored at 2. At 1 it depends on
    // host_framerate: obeyed while that is 0, ignored once a fixed frame time is set.
    const row_t rows[] = {
        {"0", "0", 1},
        {"2", "0", 0},
        {"1", "0", 1},
        {"1", "0.1", 0},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(std::string(row.altlerp) + " " + row.framerate);
        Cvar_Set("cl_altlerp", row.altlerp);
        Cvar_Set("host_framerate", row.framerate);
        ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
            net_update_t u = Update(5, UPD_NOLERP);
            NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
        }));
        // Keep the link from being forced: the entity counts as in the previous message.
        cl_entities[5].no_lerp_next = 0;
        // These messages carry no time, so message_times stays as it is and this match still holds
        // when the second update arrives. The flag can then come only from the UPD_NOLERP bit.
        cl_entities[5].message_time = cl.message_times[1];
        ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
            net_update_t u = Update(5, UPD_NOLERP);
            NET_WriteEntityUpdate(b, PROTOCOL_21000, &u);
        }));
        EXPECT_EQ(cl_entities[5].no_lerp_next, row.expected);
    }
    // The fixture's TearDown does not cover these two variables.
    Cvar_Set("cl_altlerp", "0");
    Cvar_Set("host_framerate", "0");
}

TEST_F(ClParse, IndexWidthsFollowTheProtocol) {
    struct row_t {
        int protocol;
        int model;
        int sound;
    };
    // 300 and 500 do not fit in a byte, so they pass only where the index is a short: models from
    // 10000 on, sounds under 10001. The sound of 200 under 10002 stays within a byte.
    const row_t rows[] = {
        {PROTOCOL_15, 2, 2},
        {PROTOCOL_10000, 300, 2},
        {PROTOCOL_10001, 300, 500},
        {PROTOCOL_10002, 300, 200},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.protocol);
        cl.protocol = row.protocol;
        // Makes each row use static record 0 again, the one checked below.
        cl.static_count = 0;
        cl.stats[STAT_SECRETS] = 0;
        ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) {
            net_entstate_t s = EntState(row.model);
            NET_WriteStatic(b, row.protocol, &s);
            net_sound_t fixed = {255, 1, 0, 0, row.sound, {0, 0, 0}};
            NET_WriteStaticSound(b, row.protocol, &fixed);
            // Both kinds of sound are sent, the static one and the one of entity 1, as each has a
            // writer and a reader of its own that must agree on the width.
            net_sound_t packet = {255, 1, 1, 0, row.sound, {0, 0, 0}};
            NET_WriteSoundPacket(b, row.protocol, &packet);
            WriteMarker(b);
        })) << Test_TakeConsole();
        EXPECT_EQ(cl_static_entities[0].baseline.model_index, row.model);
        // A wrong width in any of the three services would shift the marker, so this one check
        // covers the sounds, whose index is not looked at directly.
        EXPECT_EQ(cl.stats[STAT_SECRETS], 1234);
    }
}

TEST_F(ClParse, IntermissionsSetTheKindAndTheCompletedTime) {
    cl.time = 61.7;
    // The order matters: the kind stored in cl.intermission is checked as i + 1, giving 1, 2 and
    // 3.
    const int kinds[] = {svc_intermission, svc_finale, svc_cutscene};
    for (int i = 0; i < 3; i++) {
        vid.recalc = 0;
        ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) {
            SZ_WriteByte(b, kinds[i]);
            // A plain intermission has no text, and a string here would be read as further
            // services.
            if (kinds[i] != svc_intermission)
                SZ_WriteString(b, "words");
            WriteMarker(b);
        }));
        EXPECT_EQ(cl.intermission, i + 1);
        // Whole seconds are kept, with the fraction dropped and not rounded: 61.7 gives 61.
        EXPECT_EQ(cl.completed_time, 61);
        EXPECT_EQ(vid.recalc, 1);
    }
}

TEST_F(ClParse, FogSetsTheFogVariables) {
    // The game extras' variables, registered by the host's start-up.
    for (const char *name : {"gl_fogenable", "gl_fogdensity", "gl_fogred", "gl_foggreen",
                             "gl_fogblue"})
        ASSERT_NE(Cvar_Find(name), nullptr) << name;
    // Taken after the asserts above, which end the test before a null result could be dereferenced
    // here.
    const cvar_t &enable = *Cvar_Find("gl_fogenable"), &density = *Cvar_Find("gl_fogdensity"),
                 &red = *Cvar_Find("gl_fogred"), &green = *Cvar_Find("gl_foggreen"),
                 &blue = *Cvar_Find("gl_fogblue");
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_fog_t f = {1, 0.5f, {1, 0, 0.2f}};
        NET_WriteFog(b, &f);
    }));
    EXPECT_EQ(enable.value, 1);
    EXPECT_FLOAT_EQ(density.value, 0.5f);
    EXPECT_FLOAT_EQ(red.value, 1);
    EXPECT_FLOAT_EQ(green.value, 0);
    // The tolerance is less than one step of 1/255, about 0.0039. The other two colours are the
    // ends of the scale and need none.
    EXPECT_NEAR(blue.value, 0.2f, 0.003f);
    // Sends zeros after the fog was on, so the variables have to be really written and not just
    // left at a default.
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        net_fog_t f = {0, 0, {0, 0, 0}};
        NET_WriteFog(b, &f);
    }));
    EXPECT_EQ(enable.value, 0);
    EXPECT_EQ(density.value, 0);
}

TEST_F(ClParse, SignonStagesAreAnswered) {
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        SZ_WriteByte(b, svc_signonnum);
        SZ_WriteByte(b, 1);
    }));
    EXPECT_EQ(clstatic.signon, 1);
    EXPECT_EQ(ClTest_StringCommands(clstatic.message), std::vector<std::string>{"prespawn"});

    // A jump from 1 to 3 is answered with the stage-3 reply only.
    SZ_Reset(&clstatic.message);
    ASSERT_FALSE(ClTest_Parse([](sizebuf_t *b) {
        SZ_WriteByte(b, svc_signonnum);
        // Stages may be skipped, as a new stage just has to be higher than the current one.
        SZ_WriteByte(b, 3);
    }));
    EXPECT_EQ(clstatic.signon, 3);
    EXPECT_EQ(ClTest_StringCommands(clstatic.message), std::vector<std::string>{"begin"});
}
