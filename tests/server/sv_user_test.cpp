// sv_user_test.cpp: the server side of client input. Messages travel over the loopback from
// the local slot of the sample level (moves, pings, command lines, drops, the frame's pass);
// movement and the ideal pitch run on a builder map with a fixed frame time.
#include <math.h>

#include <functional>

#include "client/view.h"
#include "tests/host/host_cmd_fixture.h"
#include "tests/progs/pr_bi_fixture.h"

namespace {

//==== Messages of the local client ============================================================

// One client message, written with the wire writers.
struct sv_user_msg_t {
    // The writer functions append here through buf, so the bytes live exactly as long as the
    // message object.
    byte      data[4096];
    sizebuf_t buf;

    // buf points into this same object's data array. A copied message would go on writing to the
    // original's bytes, so hand messages on by reference, as Send and the writers of the drop
    // cases do.
    sv_user_msg_t() : buf{0, 0, data, (int)sizeof(data), 0, "sv_user_msg_t"} {}
    // Returns the message itself, so calls chain and several commands land in one message in the
    // order they are written: Line("god").Move(move) puts the command line ahead of the move.
    sv_user_msg_t &Move(const net_move_t &move) {
        NET_WriteMove(&buf, &move);
        return *this;
    }
    // A command line on the wire is its command byte followed by the string, so both writes have
    // to stay in this order.
    sv_user_msg_t &Line(const char *text) {
        SZ_WriteByte(&buf, clc_stringcmd);
        SZ_WriteString(&buf, text);
        return *this;
    }
    // Raw bytes for messages that the proper writers cannot produce, such as unknown command bytes
    // or a move that stops halfway.
    sv_user_msg_t &Bytes(std::initializer_list<int> bytes) {
        for (int b : bytes)
            SZ_WriteByte(&buf, b);
        return *this;
    }
    // The length comes from strlen, which leaves out the closing zero; the case of a line without
    // its end depends on that.
    sv_user_msg_t &Text(const char *text) {     // without a terminator
        SZ_Append(&buf, text, (int)strlen(text));
        return *this;
    }
};

// The send time defaults to 0.5, which the ping checks count on: read at sv.time 3, such a move
// gives a ping of 2.5. The angles and the side and up moves stay 0 unless the test sets them.
net_move_t SvUser_Move(float forward = 0, int buttons = 0, int impulse = 0) {
    net_move_t move = {};
    move.time = 0.5f;
    move.forward = forward;
    move.buttons = buttons;
    move.impulse = impulse;
    return move;
}

// The movement variables at their defaults: a host started again in one process has lost
// them, and the builder level registers them itself.
void SvUser_SetMoveVars(void) {
    // Paired by position with the defaults below, nine of each: sv_friction gets "4", cl_rollangle
    // gets "2". A variable added here needs its value at the same place there, because the loop
    // bound is taken from this array alone.
    static cvar_t *const variables[] = {
        &sv_friction,   &sv_edgefriction,    &sv_stopspeed, &sv_maxspeed, &sv_accelerate,
        &sv_idealpitchscale, &sv_altnoclip, &cl_rollspeed, &cl_rollangle,
    };
    static const char *const defaults[] = {"4", "2", "100", "320", "10", "0.8", "0", "200", "2"};
    for (size_t i = 0; i < sizeof(variables) / sizeof(variables[0]); i++) {
        // Registering is skipped for a variable that is already known, but the value is set in
        // both cases, so a change left by an earlier test, such as sv_maxspeed 200, does not carry
        // over.
        if (!Cvar_Find(variables[i]->name))
            Cvar_RegisterVariable(variables[i]);
        Cvar_Set(variables[i]->name, defaults[i]);
    }
}

// Send queues a message at the client's end of slot 0's connection, and a test then takes it in by
// one of two ways. Read calls the parser alone and hands back its result; ProcessClients runs the
// server's whole pass, which also drops a client whose read failed and turns the stored command
// into movement. Pings depend on sv.time when the message is read, not when it is sent.
class SvUserMessages : public HostCmdTest {
protected:
    // The variables are set after the base has started the host, since a fresh start loses them. A
    // test that calls Start again and then needs movement has to set them again too.
    void SetUp() override {
        HostCmdTest::SetUp();
        SvUser_SetMoveVars();
    }

    // The server's connection keeps the peer socket as its driver data. The cast holds only for a
    // loopback connection, which is why messages are sent from slot 0 and not from the remote
    // slots.
    vsocket_t *ClientSide() { return (vsocket_t *)Slot(0)->client_connection->driver_data; }

    // A failed ASSERT leaves this helper but not the test that called it, so the test runs on to
    // its own checks after a send that did not work.
    void Send(sv_user_msg_t &msg, bool reliable = false) {
        int sent = reliable ? NET_SendMessage(ClientSide(), &msg.buf)
                            : NET_SendUnreliableMessage(ClientSide(), &msg.buf);
        ASSERT_EQ(sent, 1);
    }

    // The parser takes no argument: the client and its edict are passed in these two globals, and
    // both have to name the same slot.
    bool Read() {
        current_client = Slot(0);
        current_player = Player(0);
        return SV_ReadClientMessage();
    }

    // The frame's pass with the host's console on standard output; returns what it printed.
    std::string ProcessClients() {
        // Set before the pass so that the host's prints reach standard output, where the capture
        // started on the next line picks them up.
        sys_dedicated = 1;
        ::testing::internal::CaptureStdout();
        SV_ProcessClients();
        return ::testing::internal::GetCapturedStdout();
    }
};

void SvUser_ExpectVec(const float *v, float x, float y, float z) {
    EXPECT_NEAR(v[0], x, 1e-3) << "x";
    EXPECT_NEAR(v[1], y, 1e-3) << "y";
    EXPECT_NEAR(v[2], z, 1e-3) << "z";
}

}  // namespace

//==== Moves ===================================================================================

TEST_F(SvUserMessages, AMoveSetsViewAnglesCommandButtonsAndImpulse) {
    // Buttons 3 is attack (1) plus jump (2).
    net_move_t move = SvUser_Move(200.7f, 3, 7);
    move.time = 0.25f;
    move.angles[0] = 45;                        // whole steps of the 360/256 grid
    move.angles[1] = 90;
    move.angles[2] = -45;
    move.side = -100;
    move.up = 50;
    sv_user_msg_t msg;
    Send(msg.Move(move));
    // The clock is set between sending and reading, and the ping is the difference found at the
    // read: 2 - 0.25 = 1.75.
    sv.time = 2;
    ASSERT_TRUE(Read());

    // A grid step is 1.40625 degrees, so 45 is 32 steps and 90 is 64, and both return exactly. The
    // byte is read as signed: -45 comes back as -45 and not as 315.
    SvUser_ExpectVec(Player(0)->v.view_angles, 45, 90, -45);
    const movecmd_t &cmd = Slot(0)->cmd;
    EXPECT_EQ(cmd.forward_move, 200);           // the wire carries whole units
    EXPECT_EQ(cmd.side_move, -100);
    EXPECT_EQ(cmd.up_move, 50);
    EXPECT_EQ(Player(0)->v.button_attack, 1);
    EXPECT_EQ(Player(0)->v.button_jump, 1);
    EXPECT_EQ(Player(0)->v.impulse, 7);
    EXPECT_FLOAT_EQ(Slot(0)->ping_times[0], 1.75f);
    EXPECT_EQ(Slot(0)->ping_count, 1);
}

// The cases run on one player and build on each other: the impulse goes 9, 9, 9, 4, 4. Moving a
// case changes what the impulse 0 cases should find.
TEST_F(SvUserMessages, ButtonsAreTwoBitsAndImpulseZeroKeepsTheLastImpulse) {
    static const struct {
        const char *what;
        int         buttons, impulse;
        float       attack, jump, impulse_after;
    } cases[] = {
        {"both buttons and an impulse", 3, 9, 1, 1, 9},
        {"impulse 0 keeps 9", 0, 0, 0, 0, 9},
        {"attack only", 1, 0, 1, 0, 9},
        {"jump only, new impulse", 2, 4, 0, 1, 4},
        {"other bits are no buttons", 0xfc, 0, 0, 0, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sv_user_msg_t msg;
        Send(msg.Move(SvUser_Move(0, c.buttons, c.impulse)));
        ASSERT_TRUE(Read());
        EXPECT_EQ(Player(0)->v.button_attack, c.attack);
        EXPECT_EQ(Player(0)->v.button_jump, c.jump);
        EXPECT_EQ(Player(0)->v.impulse, c.impulse_after);
    }
}

// Ping k goes to place k - 1, so places 0 to 15 hold 1/8 to 16/8 seconds; the 17th comes round to
// place 0 and replaces 0.125 with 2.125. The count itself goes on to 17.
TEST_F(SvUserMessages, PingTimesAreARingOfSixteen) {
    sv.time = 10;
    for (int k = 1; k <= 17; k++) {
        net_move_t move = SvUser_Move();
        // Eighths are exact in binary, so no rounding enters the expected pings.
        move.time = 10 - k * 0.125f;            // ping k / 8 seconds
        sv_user_msg_t msg;
        Send(msg.Move(move));
    }
    ASSERT_TRUE(Read());                        // every queued message in one call
    EXPECT_EQ(Slot(0)->ping_count, 17);
    EXPECT_FLOAT_EQ(Slot(0)->ping_times[0], 17 * 0.125f);     // the 17th over the 1st
    for (int i = 1; i < NUM_PING_TIMES; i++)
        EXPECT_FLOAT_EQ(Slot(0)->ping_times[i], (i + 1) * 0.125f) << i;
}

TEST_F(SvUserMessages, PingCountWrapsInStepWithTheRing) {
    // The largest int, whose place in a ring of sixteen is 15. The first move fills place 15 and
    // takes the count to 0, the second fills place 0 and takes it to 1. A count that turned
    // negative would point outside the ring.
    Slot(0)->ping_count = 0x7fffffff;
    sv.time = 3;
    sv_user_msg_t msg;
    // Two moves in one message, so the wrap happens between two commands of a single read.
    Send(msg.Move(SvUser_Move()).Move(SvUser_Move()));
    ASSERT_TRUE(Read());
    EXPECT_FLOAT_EQ(Slot(0)->ping_times[15], 2.5f);
    EXPECT_FLOAT_EQ(Slot(0)->ping_times[0], 2.5f);
    EXPECT_EQ(Slot(0)->ping_count, 1);
}

// The one float of a move comes straight from the peer; the ping report converts it.
TEST_F(SvUserMessages, NonNumberTimesGiveNonNumberPingsThatThePingReportSurvives) {
    static const float times[] = {NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f};
    for (float time : times) {
        net_move_t move = SvUser_Move();
        move.time = time;
        sv_user_msg_t msg;
        Send(msg.Move(move));
    }
    ASSERT_TRUE(Read());
    // sv.time minus NaN is NaN, and sv.time minus infinity is minus infinity. With the opposite
    // infinity in the next place the sum has no value either, yet the report has to print a plain
    // 0 for this client.
    EXPECT_TRUE(isnan(Slot(0)->ping_times[0]));
    EXPECT_EQ(Slot(0)->ping_times[1], -INFINITY);
    RunAs(0, "ping");
    host_msgs_t seen = HostCmd_Taken(&Slot(0)->message);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], "print:   0 local\n");
}

//==== Command lines ===========================================================================

TEST_F(SvUserMessages, OnlyListedCommandWordsRunWholeAndWithoutRegardToCase) {
    // Shows the two outcomes side by side: a listed word leaves its mark in a reliable message and
    // nothing on the console, while a refused one leaves a console line and no message.
    Cvar_Set("developer", "1");
    // If the alias ran, "color 5" would set the player's team to 6, so a team still at 0 proves
    // that it did not.
    SvHost_Run("alias foo \"color 5\"\n");
    // With health at 0 "kill" gives only its refusal text. That shows the command was reached and
    // leaves the player unchanged for the cases that follow.
    Player(0)->v.health = 0;
    const host_msgs_t dead = HostCmd_Prints({"Can't suicide -- allready dead!\n"});
    const struct {
        const char *what;
        const char *line;
        const char *console;        // "" when nothing is printed
        // Chat is looked for at slot 1, a client other than the sender; the answer to "kill" goes
        // back to the sender in slot 0.
        int         slot;           // whose reliable message shows the effect
        host_msgs_t effect;
    } cases[] = {
        {"a listed word", "say_team x", "", 1, HostCmd_Prints({"\1local: x\n"})},
        {"capitals", "SAY hi", "", 1, HostCmd_Prints({"\1local: hi\n"})},
        {"kill", "kill", "", 0, dead},
        {"KILL", "KILL", "", 0, dead},
        {"a host command", "map e1m1", "local tried to map e1m1\n", 0, {}},
        {"quit", "quit", "local tried to quit\n", 0, {}},
        {"a listed word's prefix", "sayfoo", "local tried to sayfoo\n", 1, {}},
        {"an alias", "foo", "local tried to foo\n", 0, {}},
    };
    // Throws away what the setup printed, so the first case compares its own output alone.
    Test_TakeConsole();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sv_user_msg_t msg;
        Send(msg.Line(c.line), true);
        ASSERT_TRUE(Read());
        EXPECT_EQ(Test_TakeConsole(), c.console);
        EXPECT_EQ(HostCmd_Taken(&Slot(c.slot)->message), c.effect);
        EXPECT_EQ(Player(0)->v.team, 0);        // no alias ran
        // Every slot is emptied, not just the one checked, because a chat line can reach several
        // clients and would otherwise turn up in a later case.
        for (int i = 0; i < HOST_TEST_SLOTS; i++)
            SZ_Reset(&Slot(i)->message);
    }
}

// The same cheat goes by "max" while the game mode is on and by "god" while it is off. The name
// that does not fit the mode is refused like any unlisted word.
TEST_F(SvUserMessages, TheCheatNamesFollowTheGameMode) {
    static const struct {
        const char              *what;
        std::vector<std::string> switches;
        const char              *admitted, *refused;
    } cases[] = {
        {"game mode on", {"-dedicated", "4"}, "max", "god"},
        {"-ka1 turns it off", {"-dedicated", "4", "-ka1"}, "god", "max"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, since the mode follows from the switches given at the start.
        // The developer setting is made after it because a restart loses it.
        Start(c.switches);
        Cvar_Set("developer", "1");
        sv_user_msg_t msg;
        // The refused word comes first, so the cheat taking effect also shows that a refusal does
        // not end the reading of the message.
        Send(msg.Line(c.refused).Line(c.admitted), true);
        ASSERT_TRUE(Read());
        EXPECT_EQ(Test_TakeConsole(), std::string("local tried to ") + c.refused + "\n");
        EXPECT_EQ(HostCmd_Taken(&Slot(0)->message), HostCmd_Prints({"godmode ON\n"}));
        // An exact comparison: the cheat's flag has to be there and no other.
        EXPECT_EQ(Player(0)->v.flags, FL_GODMODE);
    }
}

//==== Drops ===================================================================================

TEST_F(SvUserMessages, ABadMessageOrAGoodbyeDropsTheClientAndNothingAfterItIsRead) {
    typedef std::function<void(sv_user_msg_t &)> writer_t;
    const char *const unknown = "SV_ReadClientMessage: unknown command char\n";
    const char *const badread = "SV_ReadClientMessage: badread\n";
    // Most cases put "color 5" behind the fault, so a team still at 0 means reading stopped there;
    // the last case puts it in front and expects 6. The cut move holds its four time bytes and two
    // angle bytes of 32, which would be 45 degrees each, so a half-stored move would show in the
    // view angles.
    const struct {
        const char *what;
        writer_t    write;
        const char *printed;        // before the removal's own line
        float       team;           // 6 when the "color 5" before the fault ran
    } cases[] = {
        {"command byte 0", [](sv_user_msg_t &m) { m.Bytes({0}).Line("color 5"); }, unknown, 0},
        {"command byte 5", [](sv_user_msg_t &m) { m.Bytes({5}).Line("color 5"); }, unknown, 0},
        {"byte 255 inside the message",
         [](sv_user_msg_t &m) { m.Bytes({255}).Line("color 5"); }, unknown, 0},
        {"goodbye", [](sv_user_msg_t &m) { m.Bytes({clc_disconnect}).Line("color 5"); }, "", 0},
        {"a move cut short",
         [](sv_user_msg_t &m) { m.Bytes({clc_move, 0, 0, 0, 0, 32, 32}); }, badread, 0},
        {"a line without its end",
         [](sv_user_msg_t &m) { m.Bytes({clc_stringcmd}).Text("color 5"); }, badread, 0},
        {"what came before the fault ran",
         [](sv_user_msg_t &m) { m.Bytes({clc_nop}).Line("color 5").Bytes({9}); }, unknown, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has removed the local client, so the host is started afresh, and the
        // movement variables are set again after it.
        Start({"-dedicated", "4"});
        SvUser_SetMoveVars();
        // Done before the pass so that the remote slots do not add their own lost-connection lines
        // to the output compared below.
        DropRemotes();
        sv_user_msg_t msg;
        c.write(msg);
        Send(msg);
        // Taken before the pass: the removal has to lower the count by exactly one, so a client
        // dropped twice would show.
        int connected = net_connected_clients;
        EXPECT_EQ(ProcessClients(), std::string(c.printed) + "Client local removed\n");
        EXPECT_FALSE(Slot(0)->active);
        EXPECT_EQ(Player(0)->v.team, c.team);
        SvUser_ExpectVec(Player(0)->v.view_angles, 0, 0, 0);     // the cut move stored nothing
        EXPECT_EQ(net_connected_clients, connected - 1);
    }
}

TEST_F(SvUserMessages, ALostConnectionDropsTheClient) {
    // Leaves the local client and remote1 active, so the output holds the lines of one lost
    // connection.
    for (int i = 2; i < HOST_TEST_SLOTS; i++)
        Slot(i)->active = 0;
    // The three lines come from the network layer, the reader and the removal, in that order. The
    // local client has no message waiting and stays: an empty queue is not a failed read.
    std::string printed = ProcessClients();
    EXPECT_EQ(printed, "NET_GetMessage: disconnected socket\n"
                       "SV_ReadClientMessage: NET_GetMessage failed\nClient remote1 removed\n");
    EXPECT_TRUE(Slot(0)->active);
    EXPECT_FALSE(Slot(1)->active);
}

// A command whose handler removes the client that sent it, as a kick does, and leaves no
// current client behind.
static void SvUser_RemoveSender_f(void) {
    SV_RemoveClient(0);
    // With both globals null, a reader that went back to the current client after the handler
    // returned would have nothing to read from. It has to notice the removal before it touches
    // them.
    current_client = nullptr;
    current_player = nullptr;
}

// "god" is free while the game mode is on; the read admits it with the mode turned off.
TEST_F(SvUserMessages, AClientRemovedByItsOwnCommandIsNotReadOn) {
    // The test needs the mode on at first: the name "god" must not be taken yet when the command
    // is added below.
    ASSERT_TRUE(game_mode_on);
    // The command is added with the host marked as not yet initialized, as during startup, and the
    // mark is put back at once.
    host_initialized = 0;
    Cmd_AddCommand("god", SvUser_RemoveSender_f);
    host_initialized = 1;
    DropRemotes();
    net_move_t move = SvUser_Move(100);
    move.angles[1] = 90;
    sv_user_msg_t msg;
    // The line and the move behind "god" are traps: either would leave its mark in the team, the
    // view angles or the stored command if reading went on.
    Send(msg.Line("god").Line("color 5").Move(move));
    // The mode is off just for the pass, because "god" is on the list of admitted words only then.
    game_mode_on = 0;
    std::string printed = ProcessClients();
    game_mode_on = 1;
    // One removal line and no reader error: the client is not dropped a second time for the read
    // that its own command ended.
    EXPECT_EQ(printed, "Client local removed\n");
    EXPECT_FALSE(Slot(0)->active);
    EXPECT_EQ(Player(0)->v.team, 0);
    EXPECT_EQ(Player(0)->v.view_angles[1], 0);
    EXPECT_EQ(Slot(0)->cmd.forward_move, 0);
}

//==== The frame's pass ========================================================================

TEST_F(SvUserMessages, ASlotNotYetSpawnedHasItsCommandZeroedEveryFrame) {
    DropRemotes();
    // Marks the client as connected but not yet in the game. Its messages are still read, but its
    // command must not survive the pass.
    Slot(0)->spawned = 0;
    net_move_t move = SvUser_Move(100);
    move.angles[1] = 90;
    sv_user_msg_t msg;
    Send(msg.Move(move));
    EXPECT_EQ(ProcessClients(), "");
    EXPECT_EQ(Player(0)->v.view_angles[1], 90);   // read, then zeroed
    EXPECT_EQ(Slot(0)->cmd.forward_move, 0);

    // Filled in by hand with no message waiting, so the zeroing is shown not to depend on
    // something having arrived.
    Slot(0)->cmd.side_move = 50;
    Slot(0)->cmd.viewangles[0] = 3;
    ProcessClients();
    EXPECT_EQ(Slot(0)->cmd.side_move, 0);
    EXPECT_EQ(Slot(0)->cmd.viewangles[0], 0);
    EXPECT_TRUE(Slot(0)->active);
}

TEST_F(SvUserMessages, ASpawnedPlayerKeepsMovingByItsLastCommandUnlessTheServerIsFrozen) {
    DropRemotes();
    edict_t *player = Player(0);
    // Noclip makes the velocity equal to the wish within one pass, with no friction or floor
    // involved, so 100 can be checked exactly. The health matters as well: a dead player gets no
    // acceleration.
    player->v.movetype = MOVETYPE_NOCLIP;
    player->v.health = 100;
    sv_user_msg_t msg;
    Send(msg.Move(SvUser_Move(100)));
    ProcessClients();
    SvUser_ExpectVec(player->v.velocity, 100, 0, 0);

    // Cleared so that the 100 found after the next pass has to come from the stored command and
    // not from leftover velocity.
    SvTest_Set(player->v.velocity, 0, 0, 0);
    ProcessClients();                           // no message this frame
    SvUser_ExpectVec(player->v.velocity, 100, 0, 0);

    SvTest_Set(player->v.velocity, 0, 0, 0);
    sv.paused = 1;
    ProcessClients();
    SvUser_ExpectVec(player->v.velocity, 0, 0, 0);
    // The pause skips the movement but keeps the command, so the player goes on by it once the
    // pause ends.
    EXPECT_EQ(Slot(0)->cmd.forward_move, 100);
}

//==== Movement on a builder map ===============================================================

namespace {

// A room with a flat floor at 0 and a pit deeper than any probe, and corridors leading off
// it toward +x whose floors the pitch probes of a player at x 400 (36 to 96 ahead) land on:
// a: 8 down every 12 units; b: half a unit down every 12; c: one drop of 8; d: a trough.
const char SV_USER_MAP[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -1024 -640 -256  1024 640 384  wall
  box empty -512 -256 0  0 256 256
  box empty -260 -64 -250  -150 64 0
  box empty 0 -64 -200  600 64 256
  box solid 0 -64 -200  442 64 0  wall
  box solid 442 -64 -200  454 64 -8  wall
  box solid 454 -64 -200  466 64 -16  wall
  box solid 466 -64 -200  478 64 -24  wall
  box solid 478 -64 -200  490 64 -32  wall
  box solid 490 -64 -200  600 64 -40  wall
  box empty 0 128 -200  600 256 256
  box solid 0 128 -200  442 256 0  wall
  box solid 442 128 -200  454 256 -0.5  wall
  box solid 454 128 -200  466 256 -1  wall
  box solid 466 128 -200  478 256 -1.5  wall
  box solid 478 128 -200  490 256 -2  wall
  box solid 490 128 -200  600 256 -2.5  wall
  box empty 0 -256 -200  600 -128 256
  box solid 0 -256 -200  466 -128 0  wall
  box solid 466 -256 -200  600 -128 -8  wall
  box empty 0 320 -200  600 448 256
  box solid 0 320 -200  454 448 0  wall
  box solid 454 320 -200  478 448 -8  wall
  box solid 478 320 -200  600 448 0  wall
end
)";

// The tests below call the engine's movement functions directly and name no function of this
// program, so one empty function is enough.
const char SV_USER_PROGRAM[] = R"(
function void unused()
end
)";

// Most expected numbers rest on this frame time. Friction 4 takes 4 x 0.1 = 40 percent of the
// speed per frame, and acceleration 10 grants 10 x 0.1 = the whole wish in one frame, so from rest
// a wish of 200 gives 200 at once.
#define SV_USER_FRAME 0.1

// Runs the movement code on one hand-made client, without a network. Tests set the place, velocity
// and command, call Think and look at the result. Neither the origin nor sv.time is advanced
// between frames by the fixture, so a case stays where it was put.
class SvUserMove : public ::testing::Test {
protected:
    // svstatic.clients points into this vector, so it must not grow or be reassigned after SetUp.
    std::vector<svclient_t> slots;
    edict_t                *player = nullptr;

    void SetUp() override {
        host_initialized = 0;                   // after a host test in this process
        // A fatal error in the engine arrives as an exception. It becomes a failed SetUp with the
        // console text attached, and the test body is then skipped.
        try {
            PrBi_Start(SV_USER_PROGRAM, SV_USER_MAP, 1);
        } catch (const sys_fatal_t &fatal) {
            FAIL() << fatal.message << Test_TakeConsole();
        }
        SvUser_SetMoveVars();
        host_frame_seconds = SV_USER_FRAME;
        // Well above 0, so a teleport_time of 0 lies in the past and does not hold back backward
        // moves, and times shortly before now are still positive.
        sv.time = 10;
        slots.assign(1, svclient_t{});
        slots[0].active = 1;
        slots[0].spawned = 1;
        // Edict 0 is the world, so the first client's player is edict 1.
        slots[0].edict = ED_EdictAt(1);
        svstatic.clients = slots.data();
        svstatic.maxclients = svstatic.client_slot_limit = 1;

        player = ED_EdictAt(1);
        player->v.movetype = MOVETYPE_WALK;
        player->v.health = 100;
        player->v.flags = FL_ONGROUND;
        SvTest_Set(player->v.mins, -16, -16, -24);
        SvTest_Set(player->v.maxs, 16, 16, 32);
        SvTest_Set(player->v.view_offset, 0, 0, 22);
        Place(-300, 0, 25);                     // a unit above the room's floor
        current_client = &slots[0];
        current_player = player;
        Test_TakeConsole();
    }

    void TearDown() override {
        // The slots are destroyed with the fixture, so the engine's pointers to them are cleared
        // before that.
        current_client = nullptr;
        current_player = nullptr;
        svstatic.clients = nullptr;
        svstatic.maxclients = 0;
    }

    void Place(float x, float y, float z) { SvTest_Set(player->v.origin, x, y, z); }

    // Moves that are not given are set to 0, so nothing of the previous command stays behind.
    void Command(float forward, float side = 0, float up = 0) {
        slots[0].cmd.forward_move = forward;
        slots[0].cmd.side_move = side;
        slots[0].cmd.up_move = up;
    }

    void Think(int frames = 1) {
        for (int i = 0; i < frames; i++)
            SV_PlayerThink();
    }
};

}  // namespace

// Friction takes max(speed, 100) x 4 x 0.1. From 200 it takes 80 and leaves 120; from 50 it takes
// 40, counted from the stop speed, and leaves 10; from 30 the result would be -10 and is held at
// 0. The vertical speed is scaled by the same ratio: 50 x 120 / 200 = 30. At a ledge friction is 4
// x 2 = 8, so 200 loses 160 and keeps 40.
TEST_F(SvUserMove, GroundFrictionBrakesFromTheStopSpeedAndHarderAtALedge) {
    static const struct {
        const char *what;
        // From -270 a probe 16 units along the motion lands at -254, over the pit, when moving
        // toward +x, and at -286, on the floor, when moving toward -x.
        float       x;                  // the pit begins at -260
        float       vx, vy, vz;
        float       ex, ey, ez;
    } cases[] = {
        {"above the stop speed", -300, 0, 200, 0, 0, 120, 0},
        {"below it the stop speed counts", -300, 0, 50, 0, 0, 10, 0},
        {"never reverses", -300, 0, 30, 0, 0, 0, 0},
        {"the fall speed is scaled too", -300, 0, 200, 50, 0, 120, 30},
        {"a ledge 16 ahead doubles it", -270, 200, 0, 0, 40, 0, 0},
        {"the ledge behind does not count", -270, -200, 0, 0, -120, 0, 0},
        {"no horizontal speed: no friction", -270, 0, 0, 100, 0, 0, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.x, 0, 25);
        SvTest_Set(player->v.velocity, c.vx, c.vy, c.vz);
        Command(0);
        Think();
        SvUser_ExpectVec(player->v.velocity, c.ex, c.ey, c.ez);
    }
}

TEST_F(SvUserMove, GroundAccelerationReachesTheMaximumSpeedAndStaysThere) {
    // At the usual 0.1 the first frame alone would reach 320; the shorter frame lets the build-up
    // be seen.
    host_frame_seconds = 0.02;
    Command(800);                               // wishes beyond sv_maxspeed count as it
    Think();
    SvUser_ExpectVec(player->v.velocity, 64, 0, 0);     // 10 x 0.02 x 320
    // At the top, friction takes 8 percent, 320 to 294.4, and acceleration may add up to 64 but
    // gives just the 25.6 missing, so the speed holds.
    Think(20);
    SvUser_ExpectVec(player->v.velocity, 320, 0, 0);

    // Acceleration does not brake: above the new wish it adds nothing, and friction brings the
    // speed down by 8 percent a frame. From 320 it drops below 200 in the sixth frame and is
    // filled up to 200, so ten frames are enough.
    Cvar_Set("sv_maxspeed", "200");
    Think(10);
    SvUser_ExpectVec(player->v.velocity, 200, 0, 0);
}

TEST_F(SvUserMove, GroundMovesFollowTheViewYawAndSideMoves) {
    static const struct {
        const char *what;
        float       yaw, forward, side;
        float       ex, ey;
    } cases[] = {
        {"forward along yaw 90", 90, 200, 0, 0, 200},
        {"side moves to the right", 0, 0, 200, 0, -200},
        {"backward", 0, -150, 0, -150, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Started from rest so that one frame yields the whole wish, with nothing left over from
        // the previous direction.
        SvTest_Set(player->v.velocity, 0, 0, 0);
        SvTest_Set(player->v.view_angles, 0, c.yaw, 0);
        Command(c.forward, c.side);
        Think();
        SvUser_ExpectVec(player->v.velocity, c.ex, c.ey, 0);
        EXPECT_NEAR(player->v.angles[1], c.yaw, 1e-4);
    }
}

// In the air the speed along the wish is raised to 30 at most. Only the part of the velocity along
// the wish counts: at (0, 300) that part is 0, so the full 30 is added and the result is (30,
// 300). The fall speed of -50 stays, as neither friction nor gravity acts here.
TEST_F(SvUserMove, AirControlSteersWithAtMostThirty) {
    static const struct {
        const char *what;
        float       vx, vy;
        float       ex, ey;
    } cases[] = {
        {"from rest", 0, 0, 30, 0},
        {"already at 30 ahead", 30, 0, 30, 0},
        {"fast ahead keeps its speed", 300, 0, 300, 0},
        {"sideways speed untouched", 0, 300, 30, 300},
    };
    // The ground flag from SetUp has to go, or the ground rules would apply however high the
    // player is placed.
    player->v.flags = 0;
    Place(-300, 0, 100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(player->v.velocity, c.vx, c.vy, -50);
        Command(200);
        Think();
        SvUser_ExpectVec(player->v.velocity, c.ex, c.ey, -50);
    }
}

TEST_F(SvUserMove, SwimmingSinksWithoutInputAndKeepsSevenTenthsOfTheWish) {
    // The wish is capped at 320 and then cut to 0.7: 400 becomes 320 and gives 224. In the last
    // case friction leaves 60 of 100, while the sinking wish is 60 x 0.7 = 42. As 60 is already
    // more than 42 nothing is added, so the player does not sink in that frame.
    static const struct {
        const char *what;
        float       pitch, forward, up;
        float       vx;
        float       ex, ey, ez;
    } cases[] = {
        {"no input sinks at 0.7 x 60", 0, 0, 0, 0, 0, 0, -42},
        {"forward", 0, 200, 0, 0, 140, 0, 0},
        {"capped at sv_maxspeed first", 0, 400, 0, 0, 224, 0, 0},
        {"up", 0, 0, 100, 0, 0, 0, 70},
        {"the view pitch steers", 90, 100, 0, 0, 0, 0, -70},
        {"water friction, no push above the wish", 0, 0, 0, 100, 60, 0, 0},
    };
    // Water level 2 is what selects the swimming rules here; the ground flag is taken away as
    // well.
    player->v.water_level = 2;
    player->v.flags = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SvTest_Set(player->v.velocity, c.vx, 0, 0);
        SvTest_Set(player->v.view_angles, c.pitch, 0, 0);
        Command(c.forward, 0, c.up);
        Think();
        SvUser_ExpectVec(player->v.velocity, c.ex, c.ey, c.ez);
    }
}

// During a water jump the sideways velocity is copied from move_dir, while its height of 70 is
// ignored and the 200 upward stays. The command of 300 has no effect. The copy is made even in the
// frame that ends the jump, so the three cases share one expected velocity.
TEST_F(SvUserMove, AWaterJumpPushesByMoveDirUntilItsTimeOrTheWaterEnds) {
    static const struct {
        const char *what;
        double      ends_in;            // teleport_time - sv.time
        float       water_level;
        bool        kept;
    } cases[] = {
        {"still jumping", 0.5, 1, true},
        {"its time has passed", -0.01, 1, false},
        {"out of the water", 0.5, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The ground flag is set alongside to show that the end of the jump clears its own flag
        // and leaves the other.
        player->v.flags = FL_WATERJUMP | FL_ONGROUND;
        player->v.teleport_time = (float)(sv.time + c.ends_in);
        player->v.water_level = c.water_level;
        SvTest_Set(player->v.move_dir, 50, 60, 70);
        SvTest_Set(player->v.velocity, 0, 0, 200);
        Command(300);
        Think();
        SvUser_ExpectVec(player->v.velocity, 50, 60, 200);
        EXPECT_EQ(player->v.flags, c.kept ? FL_WATERJUMP | FL_ONGROUND : FL_ONGROUND);
        // The end of the jump also sets teleport_time back to 0; while the jump lasts the time
        // stays as it was.
        EXPECT_EQ(player->v.teleport_time == 0, !c.kept);
    }
}

TEST_F(SvUserMove, NoclipVelocityIsTheWishAndTheAlternativeCapsIt) {
    // Both capped cases scale the whole vector: (600, 0, 800) has length 1000 and shrinks by 320 /
    // 1000 to (192, 0, 256). The alternative doubles the up move first, so (300, 0, 200) becomes
    // (300, 0, 400) of length 500 and ends at the same place.
    static const struct {
        const char *what;
        const char *altnoclip;
        float       pitch, yaw, forward, side, up;
        float       ex, ey, ez;
    } cases[] = {
        {"the wish, up move as its height", "0", 0, 90, 100, 50, 30, 50, 100, 30},
        {"capped at sv_maxspeed", "0", 0, 0, 600, 0, 800, 192, 0, 256},
        {"alternative: twice the up move", "1", 0, 0, 100, 0, 50, 100, 0, 100},
        {"alternative: scaled to sv_maxspeed", "1", 0, 0, 300, 0, 200, 192, 0, 256},
        {"alternative: along the view pitch", "1", 90, 0, 100, 0, 0, 0, 0, -100},
    };
    player->v.movetype = MOVETYPE_NOCLIP;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set again in every round because the think clears it for a noclip player, as the last
        // check expects.
        player->v.water_level = 3;              // swimming does not apply to noclip
        Cvar_Set("sv_altnoclip", c.altnoclip);
        SvTest_Set(player->v.velocity, 0, 0, 0);
        SvTest_Set(player->v.angles, 0, 0, 0);
        SvTest_Set(player->v.view_angles, c.pitch, c.yaw, 0);
        Command(c.forward, c.side, c.up);
        Think();
        SvUser_ExpectVec(player->v.velocity, c.ex, c.ey, c.ez);
        EXPECT_EQ(player->v.water_level, 0);
    }
}

// The punch decays before the health is looked at, and everything after that is skipped for the
// dead: velocity and body angles stay 0 despite the command and the turned view.
TEST_F(SvUserMove, ADeadPlayersPunchDecaysButItGetsNoAcceleration) {
    player->v.health = 0;
    SvTest_Set(player->v.kick_angles, 3, 4, 0);        // length 5, losing 1 per frame
    SvTest_Set(player->v.view_angles, 0, 90, 0);
    Command(300);
    Think();
    // The direction is kept while the length goes from 5 to 4: (3, 4) x 4 / 5 = (2.4, 3.2).
    SvUser_ExpectVec(player->v.kick_angles, 2.4f, 3.2f, 0);
    SvUser_ExpectVec(player->v.velocity, 0, 0, 0);
    SvUser_ExpectVec(player->v.angles, 0, 0, 0);
    // Length 4 would reach -1 after five more frames; it has to stop at 0 and not turn the punch
    // round.
    Think(5);
    SvUser_ExpectVec(player->v.kick_angles, 0, 0, 0);  // never below 0

    player->v.movetype = MOVETYPE_NONE;         // no think at all
    SvTest_Set(player->v.kick_angles, 3, 4, 0);
    Think();
    SvUser_ExpectVec(player->v.kick_angles, 3, 4, 0);
}

// With teleport_time still ahead of sv.time, a negative forward move counts as 0, so the player
// does not walk straight back in. Forward moves are not held back.
TEST_F(SvUserMove, NoBackwardWishWhileLeavingATeleporter) {
    static const struct {
        const char *what;
        double      teleport_in;        // teleport_time - sv.time
        float       forward;
        float       ex;
    } cases[] = {
        {"backward within teleport_time", 0.5, -200, 0},
        {"forward within it", 0.5, 200, 200},
        {"backward after it", -0.5, -200, -200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        player->v.teleport_time = (float)(sv.time + c.teleport_in);
        SvTest_Set(player->v.velocity, 0, 0, 0);
        Command(c.forward);
        Think();
        SvUser_ExpectVec(player->v.velocity, c.ex, 0, 0);
    }
}

TEST_F(SvUserMove, TheBodyFollowsTheViewUnlessItsAngleIsFixedAndRollsWithSideSpeed) {
    // Side speed 100 of a roll speed of 200 gives half of the 2 degrees, and the body shows four
    // times that, so 4. The body's yaw of 2 degrees turns its right axis a little off the motion,
    // hence the cosine.
    const float roll = 4 * cosf((float)(2 * MATH_PI / 180));
    const struct {
        const char *what;
        float       fix_angle;
        float       vy;
        float       ex, ey, ez;
    } cases[] = {
        {"pitch a third of the view's, reversed; yaw; no roll at rest", 0, 0, -11, 45, 0},
        // The roll uses the body's yaw before it turns: 2 degrees, nearly all of it sideways.
        {"half the roll speed to the right: 4 x 1", 0, -100, -11, 45, roll},
        {"fixed angles keep pitch and yaw, still roll", 1, -100, 1, 2, roll},
    };
    player->v.flags = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        player->v.fix_angle = c.fix_angle;
        // The think rewrites angles, velocity and punch, so they are set anew for each case. The
        // pitch then comes out as -(30 + 3) / 3 = -11, from the view plus the decayed punch.
        SvTest_Set(player->v.angles, 1, 2, 0);
        SvTest_Set(player->v.velocity, 0, c.vy, 0);
        SvTest_Set(player->v.view_angles, 30, 45, 0);
        SvTest_Set(player->v.kick_angles, 4, 0, 0);   // 3 after this frame's decay
        Command(0);
        Think();
        EXPECT_NEAR(player->v.angles[0], c.ex, 1e-3);
        EXPECT_NEAR(player->v.angles[1], c.ey, 1e-3);
        EXPECT_NEAR(player->v.angles[2], c.ez, 1e-3);
    }
}

// Below the roll speed the angle grows in proportion: 50 / 200 x 2 = 0.5. From the roll speed on
// it is the full 2, so a roll speed of 0 goes straight to the full angle and nothing is divided by
// it.
TEST_F(SvUserMove, RollFromVelocityIsFullAtTheRollSpeedAndSignedBySide) {
    static const struct {
        const char *what;
        const char *rollspeed;
        float       yaw, vx, vy;
        float       roll;
    } cases[] = {
        {"at the roll speed to the right", "200", 0, 0, -200, 2},
        {"beyond it", "200", 0, 0, -400, 2},
        {"half of it", "200", 0, 0, -100, 1},
        {"to the left", "200", 0, 0, 100, -1},
        {"forward motion does not roll", "200", 0, 300, 0, 0},
        {"the right of yaw 90 is +x", "200", 90, 50, 0, 0.5f},
        {"roll speed 0: always the full angle", "0", 0, 0, -1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("cl_rollspeed", c.rollspeed);
        vec3_t angles = {0, c.yaw, 0};
        vec3_t velocity = {c.vx, c.vy, 0};
        EXPECT_NEAR(V_RollFromVelocity(angles, velocity), c.roll, 1e-5);
    }
}

//==== Ideal pitch =============================================================================

TEST_F(SvUserMove, IdealPitchFollowsSteadySlopesAhead) {
    // From x 400 the six probes land at 436, 448 and so on to 496, where the first corridor's
    // floor goes 0, -8 ... -40: a steady 8, times the scale 0.8, gives 6.4. From 532 facing back
    // they meet the same steps in reverse. In the trough the floor goes down and up again, so no
    // slope is taken. Facing the pit, the second probe at -252 already finds no floor.
    static const struct {
        const char *what;
        float       x, y, z, yaw;
        bool        on_ground;
        float       pitch;              // 3 is the value before: left alone
    } cases[] = {
        {"8 down every 12 ahead", 400, 0, 24, 0, true, 8 * 0.8f},
        {"8 up every 12 ahead", 532, 0, -16, 180, true, -8 * 0.8f},
        {"flat", -300, 0, 24, 90, true, 0},
        {"less than a unit per probe is flat", 400, 192, 24, 0, true, 0},
        {"a single step is left alone", 400, -192, 24, 0, true, 3},
        {"down then up is left alone", 400, 384, 24, 0, true, 3},
        {"a drop-off ahead is left alone", -300, 0, 24, 0, true, 3},
        {"a wall ahead is left alone", -480, 0, 24, 180, true, 3},
        {"off the ground nothing is probed", 400, 0, 24, 0, false, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.x, c.y, c.z);
        // The probes follow the yaw of the body, not of the view, so this is the field that turns
        // them.
        SvTest_Set(player->v.angles, 0, c.yaw, 0);
        player->v.flags = c.on_ground ? FL_ONGROUND : 0;
        // No case computes 3, so finding 3 afterwards means that the field was not written.
        player->v.idealpitch = 3;
        SV_ComputeIdealPitch(player);
        EXPECT_NEAR(player->v.idealpitch, c.pitch, 1e-5);
    }
    // The same slope of 8 with scale 2 gives 16, so the variable is read at each call.
    Cvar_Set("sv_idealpitchscale", "2");
    Place(400, 0, 24);
    player->v.flags = FL_ONGROUND;
    SvTest_Set(player->v.angles, 0, 0, 0);
    SV_ComputeIdealPitch(player);
    EXPECT_NEAR(player->v.idealpitch, 16, 1e-5);
}

// A hull walk cannot sort NaN or an infinity to a side of a plane; the game program can put
// either into the fields the probes start from.
TEST_F(SvUserMove, ProbesFromFieldsThatAreNoNumbersAreNotTraced) {
    static const struct {
        const char *what;
        float       x, view_z;
        float       pitch;
    } pitch_cases[] = {
        {"a NaN eye height", 400, NAN, 3},
        {"an infinite origin", INFINITY, 22, 3},
        {"a huge origin that stays finite", 3e38f, 22, 3},
    };
    for (const auto &c : pitch_cases) {
        SCOPED_TRACE(c.what);
        Place(c.x, 0, 24);
        player->v.view_offset[2] = c.view_z;
        // The player is still on the ground from SetUp, so a pitch left at 3 comes from the
        // rejected probe and not from the early exit in the air.
        player->v.idealpitch = 3;
        SV_ComputeIdealPitch(player);
        EXPECT_EQ(player->v.idealpitch, c.pitch);
    }

    // At the pit's edge: the untraced probe finds no ledge.
    Place(-270, 0, 25);
    // The ledge probe takes its height from mins. A traced probe would find the pit here and leave
    // 40; without one plain friction applies, and 200 keeps 120.
    player->v.mins[2] = NAN;
    SvTest_Set(player->v.velocity, 200, 0, 0);
    Command(0);
    Think();
    SvUser_ExpectVec(player->v.velocity, 120, 0, 0);
}
