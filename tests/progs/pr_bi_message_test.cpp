// pr_bi_message_test.cpp: the message, sound and level builtins called from game code: the
// four destinations and the dropped write to a non-client, each raw value's encoding, prints
// to players, sounds, particles, light styles, static entities, the guarded level change and
// the spawn parameters. Every buffer is decoded byte by byte.
#include <string.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static const char PR_BI_MESSAGE_PROGRAM[] = R"(
builtin 8 void sound(entity e, float channel, string sample, float volume, float attenuation)
builtin 21 void stuffcmd(entity e, string text)
builtin 23 void bprint(string, ...)
builtin 24 void sprint(entity e, string, ...)
builtin 35 void lightstyle(float style, string pattern)
builtin 48 void particle(vector origin, vector direction, float colour, float count)
builtin 52 void WriteByte(float to, float f)
builtin 53 void WriteChar(float to, float f)
builtin 54 void WriteShort(float to, float f)
builtin 55 void WriteLong(float to, float f)
builtin 56 void WriteCoord(float to, float f)
builtin 57 void WriteAngle(float to, float f)
builtin 58 void WriteString(float to, string s)
builtin 59 void WriteEntity(float to, entity e)
builtin 69 void makestatic(entity e)
builtin 70 void changelevel(string map)
builtin 73 void centerprint(entity e, string, ...)
builtin 74 void ambientsound(vector origin, string sample, float volume, float attenuation)
builtin 78 void setspawnparms(entity e)
global float dest
global float x
global float y
global float z
global vector v
global vector v2
global entity pe
global string s1
global string s2
function void do_WriteByte()
    WriteByte(dest, x)
end
function void do_WriteChar()
    WriteChar(dest, x)
end
function void do_WriteShort()
    WriteShort(dest, x)
end
function void do_WriteLong()
    WriteLong(dest, x)
end
function void do_WriteCoord()
    WriteCoord(dest, x)
end
function void do_WriteAngle()
    WriteAngle(dest, x)
end
function void do_WriteString()
    WriteString(dest, s1)
end
function void do_WriteEntity()
    WriteEntity(dest, pe)
end
function void do_two_bytes()
    WriteByte(dest, 1)
    WriteByte(dest, 2)
end
function void do_sprint()
    sprint(pe, s1, s2)
end
function void do_centerprint()
    centerprint(pe, s1, s2)
end
function void do_bprint()
    bprint(s1, s2)
end
function void do_stuffcmd()
    stuffcmd(pe, s1)
end
function void do_sound()
    sound(pe, x, s1, y, z)
end
function void do_ambientsound()
    ambientsound(v, s1, y, z)
end
function void do_particle()
    particle(v, v2, x, y)
end
function void do_lightstyle()
    lightstyle(x, s1)
end
function void do_makestatic()
    makestatic(pe)
end
function void do_changelevel()
    changelevel(s1)
end
function void do_setspawnparms()
    setspawnparms(pe)
end
)";

// Whole buffers are compared as lists, so a wrong length fails as surely as a wrong byte.
typedef std::vector<byte> bytes_list_t;

// Slots as a connection leaves them (message over msgbuf, overflow allowed), all active and
// spawned; the level's three shared buffers as the spawn sets them up; the level running
// under the default protocol with the empty sound name in place 0.
static void PrBiMsg_Start(int maxclients = 3) {
    // Tests call this again for each row. It has to undo what the previous row left in the
    // server's static state as well as start the level.
    PrBi_Start(PR_BI_MESSAGE_PROGRAM, SV_TEST_MAP, maxclients);
    // With the usual three clients there is still a fourth slot, which stays inactive.
    // PrBiMsg_AllBuffers covers it too, so a write to a slot beyond maxclients would be noticed.
    svstatic.client_slot_limit = maxclients < 4 ? 4 : maxclients;
    svstatic.clients = (svclient_t *)Hunk_Alloc(
        svstatic.client_slot_limit * (int)sizeof(svclient_t), "clients");
    for (int i = 0; i < svstatic.client_slot_limit; i++) {
        svclient_t *client = &svstatic.clients[i];
        client->message.data = client->msgbuf;
        client->message.maxsize = SV_CLIENT_MESSAGE;
        client->message.allowoverflow = 1;
        client->message.name = "SV_ConnectClient";
        // Slots below maxclients are both active and spawned. Tests clear one flag or the other
        // afterwards to tell which of them a builtin looks at.
        client->active = client->spawned = i < maxclients;
        // Slot i belongs to edict i + 1, because edict 0 is the world. With three clients, edicts
        // 1 to 3 are players and the first one ED_Alloc hands out is 4, the number in the expected
        // reports.
        client->edict = ED_EdictAt(i + 1);
    }
    // A change left pending by an earlier row would make the next do_changelevel queue nothing.
    svstatic.changelevel_pending = 0;
    current_client = nullptr;
    current_player = nullptr;

    sv.protocol = PROTOCOL_21000;
    net_maxdatagram = MAX_DATAGRAM_LARGE;
    SV_SetupBuffers();
    sv.sound_precache[0] = "";
    // The light style builtin sends to clients when the server is active; a test that needs the
    // loading state sets it after this start.
    sv.state = SV_STATE_ACTIVE;
    SZ_Reset(&cmd_buffer);
    // Start-up output is thrown away here, so a later Test_TakeConsole holds what the builtin
    // under test printed and can be compared as a whole.
    Test_TakeConsole();
}

// A string global holds a number that stands for the text, not a pointer, so the text is first
// made known to the engine.
static void PrBiMsg_SetString(const char *global, const char *text) {
    PrTest_Global(global)->i = PrTest_EngineString(text);
}

// Slots are numbered from 1 here, so a number means the same player as in ED_EdictAt. Number 0
// would point before the array.
static svclient_t *PrBiMsg_Slot(int number) {
    return &svstatic.clients[number - 1];
}

// Copies the cursize bytes in use, not the full capacity, so old contents past the end do not
// count.
static bytes_list_t PrBiMsg_Bytes(const sizebuf_t &buf) {
    return bytes_list_t(buf.data, buf.data + buf.cursize);
}

// Every buffer a builtin could write to, for showing that only one of them was.
static std::vector<const sizebuf_t *> PrBiMsg_AllBuffers(void) {
    // The shared buffers are the datagram, the reliable broadcast and the signon. The slots are
    // taken up to client_slot_limit, so inactive ones are included.
    std::vector<const sizebuf_t *> all = {&sv.datagram, &sv.reliable_broadcast, &sv.signon};
    for (int i = 0; i < svstatic.client_slot_limit; i++)
        all.push_back(&svstatic.clients[i].message);
    return all;
}

// Comparing this sum with the size of one buffer shows that the others stayed empty, without a
// check for each of them.
static int PrBiMsg_BytesWritten(void) {
    int total = 0;
    for (const sizebuf_t *buf : PrBiMsg_AllBuffers())
        total += buf->cursize;
    return total;
}

// The buffer becomes net_message, to be taken apart with the readers.
static void PrBiMsg_BeginReading(const sizebuf_t &buf) {
    SZ_Reset(&net_message);
    net_message.allowoverflow = 0;
    SZ_Append(&net_message, buf.data, buf.cursize);
    NET_BeginReading();
}

// True when the readers neither ran past the end nor left bytes over. Call it after the last read:
// it proves that the message held exactly the fields taken from it.
static bool PrBiMsg_ReadAll(void) {
    return !net_bad_read && net_read_count == net_message.cursize;
}

// The length comes from cursize, so the text needs no terminator in the buffer.
static std::string PrBiMsg_Commands(void) {
    return std::string((const char *)cmd_buffer.data, cmd_buffer.cursize);
}

//==== The table ===============================================================================

TEST(PrBiMessage, NumbersCallTheirBuiltins) {
    // A program binds a builtin by number, so a shifted table entry would make the declarations at
    // the top call some other function. This test compares the table directly and needs no level.
    static const struct {
        int       number;
        builtin_t builtin;
    } cases[] = {
        {8, PF_sound},        {21, PF_stuffcmd},     {23, PF_printall},    {24, PF_sprint},
        {35, PF_lightstyle},  {48, PF_particle},     {52, PF_WriteByte},   {53, PF_WriteChar},
        {54, PF_WriteShort},  {55, PF_WriteLong},    {56, PF_WriteCoord},  {57, PF_WriteAngle},
        {58, PF_WriteString}, {59, PF_WriteEntity},  {69, PF_makestatic},  {70, PF_changelevel},
        {73, PF_centerprint}, {74, PF_ambientsound}, {78, PF_setspawnparms},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pr_builtins[c.number], c.builtin) << "builtin " << c.number;
}

//==== Raw messages ============================================================================

TEST(PrBiMessage, EachDestinationReachesOneBuffer) {
    // The table below takes the address of slot 2's message, so the slots must exist before it is
    // built. The loop then starts the level again for each row, and that row relies on Hunk_Alloc
    // placing the slots at the same address every time.
    PrBiMsg_Start();
    const struct {
        const char      *what;
        float            dest;
        const sizebuf_t *buf;
    } cases[] = {
        {"0: the frame's datagram", 0, &sv.datagram},
        {"1: msg_target's reliable message", 1, &PrBiMsg_Slot(2)->message},
        {"2: the reliable broadcast", 2, &sv.reliable_broadcast},
        {"3: the signon", 3, &sv.signon},
        {"truncated toward zero", 3.9f, &sv.signon},
        {"a negative fraction truncates to 0", -0.5f, &sv.datagram},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        // The target is set for every row, not just for destination 1, so a write that wrongly
        // went to the player would show up in the byte total.
        PrBi_SetEdict("msg_target", ED_EdictAt(2));
        PrTest_Global("dest")->f = c.dest;
        PrTest_Global("x")->f = 7;
        PrTest_Run("do_WriteByte");
        // The buffer must hold the value 7 alone; the total on the next line then rules out a
        // second copy elsewhere.
        EXPECT_EQ(PrBiMsg_Bytes(*c.buf), bytes_list_t({7}));
        EXPECT_EQ(PrBiMsg_BytesWritten(), 1) << "no other buffer got it";
        EXPECT_EQ(Test_TakeConsole(), "");
    }
}

// A message meant for one player must not reach them all: it goes nowhere, with one report
// per write.
TEST(PrBiMessage, AWriteToOneClientThatIsNoActiveClientIsDropped) {
    // With three clients the world is edict 0 and the monster is edict 4, the numbers shown in the
    // first two reports. An edict in the client range whose slot is down gets a different text.
    static const struct {
        const char *what;
        int         target;             // edict number; -1: a spawned monster
        bool        inactive;           // slot 3 is taken down first
        const char *report;
    } cases[] = {
        {"a monster", -1, false, "PF_WriteByte: entity is not a client (4, max = 3)\n"},
        {"the world", 0, false, "PF_WriteByte: entity is not a client (0, max = 3)\n"},
        {"an inactive slot", 3, true, "PF_WriteByte: client 3 isn't active\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        // The monster is allocated after the start, since each start builds a new edict table.
        edict_t *target = c.target < 0 ? ED_Alloc() : ED_EdictAt(c.target);
        if (c.inactive)
            PrBiMsg_Slot(3)->active = PrBiMsg_Slot(3)->spawned = 0;
        PrBi_SetEdict("msg_target", target);
        PrTest_Global("dest")->f = 1;
        PrTest_Run("do_two_bytes");
        // The program writes two bytes, so the report must appear twice. That also shows that a
        // refused write does not stop the program: the second call still runs.
        EXPECT_EQ(Test_TakeConsole(), std::string(c.report) + c.report);
        EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
    }
}

TEST(PrBiMessage, ABadDestinationEndsTheGame) {
    // The values lie just above the range, just below it, and far beyond what an int can hold.
    for (float dest : {4.0f, -1.0f, 1e10f}) {
        SCOPED_TRACE(dest);
        PrBiMsg_Start();
        PrTest_Global("dest")->f = dest;
        std::string printed = PrTest_RunEndingGame("do_WriteByte");
        // The expected number goes through COM_FloatToInt because a plain C++ cast of 1e10 to int
        // is undefined.
        std::string expected =
            "PF_WriteByte: bad destination " + std::to_string(COM_FloatToInt(dest)) + "\n";
        // The text is searched for, not compared whole, so other output printed as the game ends
        // does not matter.
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
    }
}

TEST(PrBiMessage, EachWriteAppendsOneValueInTheWireEncoding) {
    // Integers are truncated and cut to their width: 300 is 0x12c and leaves 0x2c, 258.7 becomes
    // 258 or 0x0102, sent low byte first. Coordinates are sent times 8, so 1.5 gives 12 and -1
    // gives -8, or 0xfff8. Angles map 360 degrees to 256 steps, so 90 gives 64 and -90 gives -64,
    // or 0xc0.
    static const struct {
        const char  *what;
        const char  *function;
        float        x;
        const char  *text;              // for WriteString
        int          entity;            // for WriteEntity
        bytes_list_t bytes;
    } cases[] = {
        {"byte", "do_WriteByte", 200.9f, nullptr, 0, {200}},
        {"byte keeps the low 8 bits", "do_WriteByte", 300, nullptr, 0, {0x2c}},
        {"char", "do_WriteChar", -1, nullptr, 0, {0xff}},
        {"short, little-endian", "do_WriteShort", -2, nullptr, 0, {0xfe, 0xff}},
        {"short truncated", "do_WriteShort", 258.7f, nullptr, 0, {0x02, 0x01}},
        {"long", "do_WriteLong", -131072, nullptr, 0, {0x00, 0x00, 0xfe, 0xff}},
        {"long beyond the int range saturates", "do_WriteLong", 1e10f, nullptr, 0,
         {0xff, 0xff, 0xff, 0x7f}},
        {"long of NaN is 0", "do_WriteLong", NAN, nullptr, 0, {0, 0, 0, 0}},
        {"coord in eighths", "do_WriteCoord", 1.5f, nullptr, 0, {0x0c, 0x00}},
        {"negative coord", "do_WriteCoord", -1, nullptr, 0, {0xf8, 0xff}},
        {"angle", "do_WriteAngle", 90, nullptr, 0, {0x40}},
        {"negative angle", "do_WriteAngle", -90, nullptr, 0, {0xc0}},
        {"string with its terminator", "do_WriteString", 0, "hi", 0, {'h', 'i', 0}},
        {"the empty string", "do_WriteString", 0, "", 0, {0}},
        {"entity number as a short", "do_WriteEntity", 0, nullptr, 2, {0x02, 0x00}},
        {"the world", "do_WriteEntity", 0, nullptr, 0, {0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        // The reliable broadcast serves every row, because the choice of buffer is tested on its
        // own above.
        PrTest_Global("dest")->f = 2;
        PrTest_Global("x")->f = c.x;
        // The string and the entity are set for every row, whichever the function reads; rows that
        // do not use them get the empty string and the world.
        PrBiMsg_SetString("s1", c.text ? c.text : "");
        PrBi_SetEdict("pe", ED_EdictAt(c.entity));
        PrTest_Run(c.function);
        EXPECT_EQ(PrBiMsg_Bytes(sv.reliable_broadcast), c.bytes);
        // The raw writes add nothing of their own, so a game program has to write the message code
        // itself as its first byte.
        EXPECT_EQ(PrBiMsg_BytesWritten(), (int)c.bytes.size()) << "no message code added";
    }
}

//==== Printing to players =====================================================================

TEST(PrBiMessage, SprintAndCenterprintSendTheFirst255JoinedCharacters) {
    // The two strings are joined before the cut: 200 and 100 characters make 300, so all of the
    // first and 55 of the second are sent.
    static const struct {
        const char *function;
        int         service;
    } cases[] = {
        {"do_sprint", svc_print},
        {"do_centerprint", svc_centerprint},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        PrBiMsg_Start();
        PrBiMsg_SetString("s1", std::string(200, 'a').c_str());
        PrBiMsg_SetString("s2", std::string(100, 'b').c_str());
        PrBi_SetEdict("pe", ED_EdictAt(2));
        PrTest_Run(c.function);

        const sizebuf_t &msg = PrBiMsg_Slot(2)->message;
        // The message size equals the total over all the buffers, so neither another slot nor a
        // shared buffer received a copy.
        EXPECT_EQ(PrBiMsg_BytesWritten(), msg.cursize) << "only client 2 got it";
        PrBiMsg_BeginReading(msg);
        EXPECT_EQ(NET_ReadByte(), c.service);
        EXPECT_EQ(std::string(NET_ReadString()), std::string(200, 'a') + std::string(55, 'b'));
        EXPECT_TRUE(PrBiMsg_ReadAll());
        // The cut is silent: a text that is too long prints no warning.
        EXPECT_EQ(Test_TakeConsole(), "");
    }
}

TEST(PrBiMessage, SprintToANonClientPrintsTheTextAndSendsNothing) {
    // The refused text is joined first and then quoted in the report. Its own line end stays
    // inside the quotes, so the closing quote lands on a new line.
    static const struct {
        const char *what;
        int         target;             // edict number; -1: a spawned monster
        const char *printed;
    } cases[] = {
        {"a monster", -1,
         "PF_sprint: entity is not a client (4, max = 3), msg = 'hello there\n'\n"},
        {"the world", 0,
         "PF_sprint: entity is not a client (0, max = 3), msg = 'hello there\n'\n"},
        {"an inactive slot", 2, "PF_sprint: client 2 isn't active, msg = 'hello there\n'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        // Only active is cleared. The slot still counts as spawned, so the third row shows that
        // this flag does not make it a valid target. The other two rows do not use slot 2.
        PrBiMsg_Slot(2)->active = 0;
        PrBi_SetEdict("pe", c.target < 0 ? ED_Alloc() : ED_EdictAt(c.target));
        PrBiMsg_SetString("s1", "hello ");
        PrBiMsg_SetString("s2", "there\n");
        PrTest_Run("do_sprint");
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
    }
}

TEST(PrBiMessage, ARefusalShowsTheProgramContextFirstForDevelopers) {
    PrBiMsg_Start();
    // This is set after the start and before the call. The other tests compare the whole console
    // text, so they depend on this extra context being absent.
    Cvar_Set("developer", "2");
    PrBi_SetEdict("pe", ED_EdictAt(0));
    PrBiMsg_SetString("s1", "x");
    PrBiMsg_SetString("s2", "");
    PrTest_Run("do_sprint");
    std::string printed = Test_TakeConsole();
    std::string report = "PF_sprint: entity is not a client (0, max = 3), msg = 'x'\n";
    // This has to stop the test when the output is too short: the subtraction below is unsigned
    // and would wrap to a huge offset.
    ASSERT_GT(printed.size(), report.size());
    EXPECT_EQ(printed.substr(printed.size() - report.size()), report);
    // The form of the context is left open; it just has to name the running function ahead of the
    // report.
    EXPECT_NE(printed.find("do_sprint"), std::string::npos) << printed;
}

// Slot 2 is active but not spawned, slot 3 spawned but not active. Each fails one half of the
// condition, so a builtin that checked a single flag would reach one of them.
TEST(PrBiMessage, BprintGoesToEverySpawnedActiveSlot) {
    PrBiMsg_Start(4);
    PrBiMsg_Slot(2)->spawned = 0;       // still signing on
    PrBiMsg_Slot(3)->active = 0;        // a slot taken down keeps its spawned flag
    PrBiMsg_SetString("s1", "all ");
    PrBiMsg_SetString("s2", "of you\n");
    PrTest_Run("do_bprint");
    for (int number : {1, 4}) {
        SCOPED_TRACE(number);
        PrBiMsg_BeginReading(PrBiMsg_Slot(number)->message);
        EXPECT_EQ(NET_ReadByte(), svc_print);
        EXPECT_STREQ(NET_ReadString(), "all of you\n");
        EXPECT_TRUE(PrBiMsg_ReadAll());
    }
    EXPECT_EQ(PrBiMsg_Slot(2)->message.cursize, 0);
    EXPECT_EQ(PrBiMsg_Slot(3)->message.cursize, 0);
    // The print is put into each player's own message. Using the shared broadcast instead would
    // also reach clients that are still signing on.
    EXPECT_EQ(sv.reliable_broadcast.cursize, 0);
}

TEST(PrBiMessage, StuffcmdSendsToItsClientAndRestoresTheCurrentClient) {
    // Run once with no current client and once with slot 1 as the current one. Code that simply
    // cleared the pointer afterwards would pass the first round and fail the second.
    for (int served : {0, 1}) {
        SCOPED_TRACE(served);
        PrBiMsg_Start();
        svclient_t *before = served ? PrBiMsg_Slot(1) : nullptr;
        current_client = before;
        PrBi_SetEdict("pe", ED_EdictAt(3));
        PrBiMsg_SetString("s1", "bf\n");
        PrTest_Run("do_stuffcmd");
        // Code that called the builtin may go on using current_client, so it must come back
        // unchanged although the text went to slot 3.
        EXPECT_EQ(current_client, before);
        PrBiMsg_BeginReading(PrBiMsg_Slot(3)->message);
        EXPECT_EQ(NET_ReadByte(), svc_stufftext);
        EXPECT_STREQ(NET_ReadString(), "bf\n");
        EXPECT_TRUE(PrBiMsg_ReadAll());
        EXPECT_EQ(PrBiMsg_BytesWritten(), PrBiMsg_Slot(3)->message.cursize);
    }

    // The refusal must leave the same state behind: nothing sent and the current client still
    // null.
    PrBiMsg_Start();
    PrBi_SetEdict("pe", ED_Alloc());
    PrBiMsg_SetString("s1", "quit\n");
    PrTest_Run("do_stuffcmd");
    EXPECT_EQ(Test_TakeConsole(), "PF_stuffcmd: entity is not a client (4, max = 3), "
                                  "msg = 'quit\n'\n");
    EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
    EXPECT_EQ(current_client, nullptr);
}

//==== Sounds and effects ======================================================================

TEST(PrBiMessage, SoundReachesTheDatagramWithTruncatedValues) {
    PrBiMsg_Start();
    // The sample has to be listed before the call. Place 0 is taken by the empty name, so this one
    // gets index 1, which is read back below.
    sv.sound_precache[1] = "misc/a.wav";
    edict_t *e = ED_Alloc();
    // The sound comes from the middle of the box, not from the origin: mins and maxs cancel out in
    // x and y, and (0 + 32) / 2 raises z by 16, giving 16 8 16.
    SvTest_Set(e->v.origin, 16, 8, 0);
    SvTest_Set(e->v.mins, -8, -8, 0);
    SvTest_Set(e->v.maxs, 8, 8, 32);
    PrBi_SetEdict("pe", e);
    PrBiMsg_SetString("s1", "misc/a.wav");
    PrTest_Global("x")->f = 2.9f;       // channel 2
    // The volume is scaled by 255 and truncated: 0.5 gives 127.5 and is sent as 127.
    PrTest_Global("y")->f = 0.5f;       // volume 127
    PrTest_Global("z")->f = 1;
    PrTest_Run("do_sound");

    PrBiMsg_BeginReading(sv.datagram);
    // The code byte is read first, since NET_ReadSoundPacket starts at the byte after it. A wrong
    // code stops the test before the rest is misread.
    ASSERT_EQ(NET_ReadByte(), svc_sound);
    net_sound_t sound;
    ASSERT_TRUE(NET_ReadSoundPacket(sv.protocol, &sound));
    EXPECT_TRUE(PrBiMsg_ReadAll());
    EXPECT_EQ(sound.volume, 127);
    EXPECT_EQ(sound.attenuation, 1);
    EXPECT_EQ(sound.channel, 2);
    EXPECT_EQ(sound.entity, 4);
    EXPECT_EQ(sound.sound_index, 1);
    EXPECT_EQ(PrBi_Text(sound.origin), "16 8 16") << "the box centre";

    // The range check is SV_StartSound's: a volume above 1 is reported, not sent loud.
    SZ_Reset(&sv.datagram);
    // Here 1.5 times 255 is 382.5, reported as 382. The other globals keep their values from the
    // first call.
    PrTest_Global("y")->f = 1.5f;
    PrTest_Run("do_sound");
    EXPECT_EQ(Test_TakeConsole(), "SV_StartSound: volume = 382, max = 255\n");
    EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
}

TEST(PrBiMessage, AmbientsoundOfAnUnlistedSampleOnlyPrints) {
    PrBiMsg_Start();
    // One sample is listed, but not the one asked for, so the lookup has a real entry to pass over
    // before it gives up.
    sv.sound_precache[1] = "ambience/wind.wav";
    PrBiMsg_SetString("s1", "ambience/drip.wav");
    PrTest_Run("do_ambientsound");
    EXPECT_EQ(Test_TakeConsole(), "PF_ambientsound: no precache: ambience/drip.wav\n");
    EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
}

TEST(PrBiMessage, AmbientsoundWritesAStaticSoundIntoTheSignon) {
    // Volume is sent times 255 and attenuation times 64, both truncated: 0.5 gives 127, 0.25 gives
    // 63 and attenuation 3 gives 192. In the last row 2 gives 510 and 4 gives 256, which as plain
    // bytes would wrap to 254 and 0; both are held at 255.
    static const struct {
        const char  *what;
        int          protocol;
        float        volume, attenuation;
        bytes_list_t tail;              // after the three coords: index, volume, attenuation
    } cases[] = {
        {"byte index under 21000", PROTOCOL_21000, 0.5f, 3, {0x01, 127, 192}},
        {"byte index under 15", PROTOCOL_15, 1, 0.5f, {0x01, 255, 32}},
        {"short index under 10001", PROTOCOL_10001, 0.25f, 0, {0x01, 0x00, 63, 0}},
        {"a loud, fully attenuated sound saturates instead of wrapping", PROTOCOL_21000, 2, 4,
         {0x01, 255, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        // This must follow the start, which sets the default protocol. The protocol decides
        // whether the sound index takes one byte or two.
        sv.protocol = c.protocol;
        sv.sound_precache[1] = "ambience/wind.wav";
        PrBiMsg_SetString("s1", "ambience/wind.wav");
        PrBi_SetVector("v", 8, -16, 4);
        PrTest_Global("y")->f = c.volume;
        PrTest_Global("z")->f = c.attenuation;
        PrTest_Run("do_ambientsound");
        // After the code come three coordinates in eighths, low byte first: 8 is 0x0040, -16 is
        // -128 or 0xff80, and 4 is 0x0020.
        bytes_list_t expected = {svc_spawnstaticsound, 0x40, 0x00, 0x80, 0xff, 0x20, 0x00};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(PrBiMsg_Bytes(sv.signon), expected);
        EXPECT_EQ(PrBiMsg_BytesWritten(), (int)expected.size());
        EXPECT_EQ(sv.extra_signon_bytes, 0) << "only model indices are counted";
    }
}

TEST(PrBiMessage, ParticleReachesTheDatagramWithTruncatedColourAndCount) {
    PrBiMsg_Start();
    PrBi_SetVector("v", 1, 2, 3);
    PrBi_SetVector("v2", 1, -1, 0.5f);
    PrTest_Global("x")->f = 73.9f;
    PrTest_Global("y")->f = 20.5f;
    PrTest_Run("do_particle");
    // The origin is sent in eighths, so 1 2 3 become 8, 16 and 24. The direction takes one byte
    // per axis in sixteenths: 1 gives 16, -1 gives 0xf0 and 0.5 gives 8. The count comes before
    // the colour, the reverse of the builtin's parameters.
    EXPECT_EQ(PrBiMsg_Bytes(sv.datagram),
              bytes_list_t({svc_particle, 0x08, 0x00, 0x10, 0x00, 0x18, 0x00, 16, 0xf0, 8, 20,
                            73}));
    EXPECT_EQ(PrBiMsg_BytesWritten(), sv.datagram.cursize);
}

//==== Light styles ============================================================================

TEST(PrBiMessage, AnInvalidLightStyleIsReportedAndSkipped) {
    // Valid styles are 0 to 63. 64 is the first one past the end, and 1e10 checks that a number
    // beyond the int range is refused as well.
    for (float style : {64.0f, -1.0f, 1e10f}) {
        SCOPED_TRACE(style);
        PrBiMsg_Start();
        PrTest_Global("x")->f = style;
        PrBiMsg_SetString("s1", "az");
        PrTest_Run("do_lightstyle");
        // The leading control byte is part of the printed text, so it belongs in the comparison.
        EXPECT_EQ(Test_TakeConsole(), "\002PF_lightstyle: invalid light style (" +
                                          std::to_string(COM_FloatToInt(style)) +
                                          ", max = 64)\n");
        EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
        // A refused style must not touch the table either; the start leaves each entry null, so
        // any stored pointer would show.
        for (const char *kept : sv.lightstyles)
            EXPECT_EQ(kept, nullptr);
    }
}

TEST(PrBiMessage, ALightStyleIsKeptAndSentOnlyOnARunningServer) {
    PrBiMsg_Start(4);
    PrBiMsg_Slot(2)->spawned = 0;       // active, signing on: gets it
    // This slot is fully down. Together with slot 2 it shows that active decides who gets a style,
    // whereas bprint asks for spawned as well.
    PrBiMsg_Slot(3)->active = PrBiMsg_Slot(3)->spawned = 0;
    PrBiMsg_SetString("s1", "abcz");

    sv.state = SV_STATE_LOADING;
    // 63.9 is truncated to 63, the last valid style; rounding would give 64 and a refusal.
    PrTest_Global("x")->f = 63.9f;
    PrTest_Run("do_lightstyle");
    // The pointers are compared, not the characters: the table keeps a reference to the program's
    // string and no copy, so the string has to stay in place as long as the style is in use.
    EXPECT_EQ(sv.lightstyles[63], pr_StringPtr("test", PrTest_Global("s1")->i))
        << "the program's own string";
    EXPECT_EQ(PrBiMsg_BytesWritten(), 0) << "while loading the signon passes it on";

    // The second call stores the same style again, but now it also sends it to the clients.
    sv.state = SV_STATE_ACTIVE;
    PrTest_Run("do_lightstyle");
    for (int number : {1, 2, 4}) {
        SCOPED_TRACE(number);
        PrBiMsg_BeginReading(PrBiMsg_Slot(number)->message);
        EXPECT_EQ(NET_ReadByte(), svc_lightstyle);
        EXPECT_EQ(NET_ReadByte(), 63);
        EXPECT_STREQ(NET_ReadString(), "abcz");
        EXPECT_TRUE(PrBiMsg_ReadAll());
    }
    EXPECT_EQ(PrBiMsg_Slot(3)->message.cursize, 0);
    // The style travels in each slot's own message. None of the three shared buffers may carry it,
    // or some clients would get it twice.
    EXPECT_EQ(sv.reliable_broadcast.cursize + sv.signon.cursize + sv.datagram.cursize, 0);
    EXPECT_EQ(Test_TakeConsole(), "");
}

//==== Static entities =========================================================================

TEST(PrBiMessage, MakestaticWritesTheEntityIntoTheSignonAndFreesIt) {
    // Protocol 21000 sends the model index as a short, one byte more than protocol 15. That single
    // byte is what extra_signon_bytes counts, hence 1 and 0.
    static const struct {
        const char  *what;
        int          protocol;
        bytes_list_t index;
        int          extra;
    } cases[] = {
        {"short model index", PROTOCOL_21000, {0x02, 0x00}, 1},
        {"byte model index under 15", PROTOCOL_15, {0x02}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        sv.protocol = c.protocol;
        // This entity lies past the client edicts, so makestatic accepts it. The globals and
        // fields are filled by hand because no spawn function runs here.
        edict_t *e = ED_Alloc();
        e->v.model = PrTest_EngineString("*1");       // place 2
        e->v.frame = 3;
        e->v.colormap = 4;
        e->v.skin = 5.9f;
        SvTest_Set(e->v.origin, 1, 2, 3);
        SvTest_Set(e->v.angles, 90, 180, -90);
        PrBi_SetEdict("pe", e);
        PrTest_Run("do_makestatic");

        bytes_list_t expected = {svc_spawnstatic};
        expected.insert(expected.end(), c.index.begin(), c.index.end());
        // Frame, colormap and the truncated skin come first. Then each axis sends its coordinate
        // followed by its angle: 1 is 0x0008 with 90 as 0x40, 2 is 0x0010 with 180 as 0x80, and 3
        // is 0x0018 with -90 as 0xc0.
        bytes_list_t rest = {3, 4, 5, 0x08, 0x00, 0x40, 0x10, 0x00, 0x80, 0x18, 0x00, 0xc0};
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(PrBiMsg_Bytes(sv.signon), expected);
        EXPECT_EQ(PrBiMsg_BytesWritten(), (int)expected.size());
        EXPECT_EQ(sv.extra_signon_bytes, c.extra);
        // Clients now know the entity from the signon alone, so its edict must be given back for
        // reuse.
        EXPECT_TRUE(edict_free[ED_NumberOf(e)]);
    }
}

TEST(PrBiMessage, MakestaticRefusesTheWorldAndClients) {
    // The world and the client edicts are needed as long as the level runs. Edicts 1 and 3 are the
    // first and last of the client range, so both ends are covered.
    static const struct {
        int         number;
        const char *refusal;
    } cases[] = {
        {0, "\002PF_makestatic: cannot modify world entity\n"},
        {1, "\002PF_makestatic: cannot modify client 1 entity\n"},
        {3, "\002PF_makestatic: cannot modify client 3 entity\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        PrBiMsg_Start();
        PrBi_SetEdict("pe", ED_EdictAt(c.number));
        PrTest_Run("do_makestatic");
        std::string printed = Test_TakeConsole();
        // Only the end of the output is compared, since other text may come before the refusal.
        // This check keeps the unsigned subtraction below from wrapping.
        ASSERT_GE(printed.size(), strlen(c.refusal));
        EXPECT_EQ(printed.substr(printed.size() - strlen(c.refusal)), c.refusal) << printed;
        EXPECT_EQ(PrBiMsg_BytesWritten(), 0);
        // A refusal must come before the edict is freed, not just before the signon is written.
        EXPECT_FALSE(edict_free[c.number]);
    }
}

TEST(PrBiMessage, MakestaticOfAnUnlistedModelIsFatal) {
    PrBiMsg_Start();
    edict_t *e = ED_Alloc();
    // An unlisted sound is merely reported, but an unlisted model ends the run: the index is
    // looked up by SV_ModelIndex, which treats a missing name as fatal.
    e->v.model = PrTest_EngineString("progs/none.mdl");
    PrBi_SetEdict("pe", e);
    EXPECT_EQ(PrTest_RunFatal("do_makestatic"),
              "SV_ModelIndex: model progs/none.mdl not precached");
}

//==== Level change and spawn parameters =======================================================

TEST(PrBiMessage, ChangelevelQueuesOneCommandPerLevel) {
    PrBiMsg_Start();
    PrBiMsg_SetString("s1", "e1m2");
    PrTest_Run("do_changelevel");
    // The second call names another map, so the command buffer shows which call won. The first one
    // does, and the later one is dropped without a message.
    PrBiMsg_SetString("s1", "e1m3");
    PrTest_Run("do_changelevel");
    EXPECT_EQ(PrBiMsg_Commands(), "changelevel e1m2\n");
    EXPECT_TRUE(svstatic.changelevel_pending);
    EXPECT_EQ(Test_TakeConsole(), "");
}

// The name becomes a command line: a separator, a line end, a quote or another control byte
// in it could run a command of the program's or the map's choosing.
TEST(PrBiMessage, ChangelevelRefusesANameThatWouldAddACommand) {
    // The report gives the first refused byte and its offset, counted from 0: after e1m2 that is
    // 4. In the row with a quoted name the quote at 0 is reported, before the separator at 3 is
    // reached.
    static const struct {
        const char *what;
        const char *name;
        const char *printed;
    } cases[] = {
        {"a separator", "e1m2;quit",
         "PF_changelevel: map name refused: byte 0x3b at 4 would break the command line\n"},
        {"a line end", "e1m2\nquit",
         "PF_changelevel: map name refused: byte 0x0a at 4 would break the command line\n"},
        {"a quote", "e1m2\"",
         "PF_changelevel: map name refused: byte 0x22 at 4 would break the command line\n"},
        {"a quote that hides a separator", "\"a\";quit",
         "PF_changelevel: map name refused: byte 0x22 at 0 would break the command line\n"},
        {"a carriage return", "e1m2\rquit",
         "PF_changelevel: map name refused: byte 0x0d at 4 would break the command line\n"},
        {"a delete byte", "e1m2\x7f",
         "PF_changelevel: map name refused: byte 0x7f at 4 would break the command line\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting again clears both the pending flag and the command text, so an accepted change
        // at the end of one row does not block the next.
        PrBiMsg_Start();
        PrBiMsg_SetString("s1", c.name);
        PrTest_Run("do_changelevel");
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(PrBiMsg_Commands(), "");
        EXPECT_FALSE(svstatic.changelevel_pending);

        // The refusal does not use up the level's change.
        PrBiMsg_SetString("s1", "e1m2");
        // The second call succeeds because the pending flag is set when a command is queued, not
        // when the builtin is entered.
        PrTest_Run("do_changelevel");
        EXPECT_EQ(PrBiMsg_Commands(), "changelevel e1m2\n");
    }
}

TEST(PrBiMessage, SetspawnparmsCopiesTheSlotsSixteenValues) {
    PrBiMsg_Start();
    // The values 1.5, 3, 4.5 and so on differ from each other, so a shifted or swapped copy is
    // caught. They are exact as floats, which allows a plain equality check.
    for (int i = 0; i < NUM_SPAWN_PARMS; i++)
        PrBiMsg_Slot(2)->spawn_parameters[i] = 1.5f * (i + 1);
    PrBi_SetEdict("pe", ED_EdictAt(2));
    PrTest_Run("do_setspawnparms");
    for (int i = 0; i < NUM_SPAWN_PARMS; i++)
        EXPECT_EQ(pr_sysvars->spawn_parameters[i], 1.5f * (i + 1)) << i;
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(PrBiMessage, SetspawnparmsOfANonClientChangesNothing) {
    static const struct {
        const char *what;
        int         target;             // -1: a spawned monster
        const char *printed;
    } cases[] = {
        {"a monster", -1, "PF_setspawnparms: entity is not a client (4, max = 3)\n"},
        {"an inactive slot", 2, "PF_setspawnparms: client 2 isn't active\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrBiMsg_Start();
        PrBiMsg_Slot(2)->active = 0;
        // The slot holds 9 and the globals -1, so a copy made in spite of the refusal would be
        // seen in the globals.
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) {
            PrBiMsg_Slot(2)->spawn_parameters[i] = 9;
            pr_sysvars->spawn_parameters[i] = -1;
        }
        // The monster has no slot to copy from at all, while client 2 has one with values in it
        // that must not be used because the slot is inactive.
        PrBi_SetEdict("pe", c.target < 0 ? ED_Alloc() : ED_EdictAt(c.target));
        PrTest_Run("do_setspawnparms");
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        for (float value : pr_sysvars->spawn_parameters)
            EXPECT_EQ(value, -1);
    }
}
