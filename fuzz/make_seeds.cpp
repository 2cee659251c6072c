// make_seeds.cpp: writes the seed corpus of every fuzz target into <dir>/<target>/: valid
// files of every kind made by the data tools, save text written by the engine's own "save",
// and messages of every service made by the protocol's writers. Kept few and small.
//   make_seeds <dir>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/fs.h"
#include "core/msg.h"
#include "fuzz/support/fuzz_support.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "tools/bsp_map.h"
#include "tools/dem_write.h"
#include "tools/dz_write.h"
#include "tools/mdl_write.h"
#include "tools/pak_write.h"
#include "tools/prog_build.h"
#include "tools/spr_write.h"
#include "tools/wad_write.h"

//==== Output ==================================================================================

static std::string seed_dir;
// Counts failed checks rather than stopping at the first, so one run reports several bad seeds.
// main turns any count above zero into exit status 1.
static int         seed_failures;

// The path is seed_dir/target/name, so names must differ within a target or a later seed takes the
// place of an earlier one. seed_dir has to be set first, which main does before it calls the seed
// makers.
static void Seed_Write(const char *target, const std::string &name, const bytes_t &bytes) {
    Fuzz_WriteFile(seed_dir + "/" + target + "/" + name, bytes.data(), bytes.size());
}

// A failure is printed and counted but does not stop the caller, which goes on to write whatever
// bytes it has. The error is taken by reference on purpose: callers run the build inside the first
// argument, and the text that build puts into error is read here only after it has returned.
static void Seed_Check(bool ok, const char *target, const std::string &name,
                       const std::string &error) {
    if (ok)
        return;
    fprintf(stderr, "make_seeds: %s/%s: %s\n", target, name.c_str(), error.c_str());
    seed_failures++;
}

// Copies the characters alone and adds no terminating zero. A format that needs one has to get it
// elsewhere.
static bytes_t Seed_Text(const std::string &text) {
    return bytes_t(text.begin(), text.end());
}

// Reads relative to the source tree, whose path is joined to the slash at compile time, so the
// working directory does not matter. A file that cannot be opened gives an empty string and no
// error here; it is left to the builder that gets the text to complain.
static std::string Seed_ReadSource(const std::string &name) {
    std::ifstream     in(std::string(KELVORTH_SOURCE_DIR "/") + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

//==== Archives ================================================================================

static void Seed_Packs(void) {
    // Besides a plain pack there is one whose first member has no bytes, and one with awkward
    // names. "ab" and "ba" have the same letters, so a plain sum of characters gives 97 + 98 = 195
    // for both, and "ab" comes twice with different data, so a lookup also meets a duplicate.
    const std::vector<std::pair<std::string, std::vector<pak_entry_t>>> packs = {
        {"two", {{"progs.dat", Seed_Text("program")}, {"maps/x.bsp", Seed_Text("map")}}},
        {"empty_member", {{"gfx.wad", {}}, {"a/b/c.txt", Seed_Text("c")}}},
        {"same_hash", {{"ab", Seed_Text("1")}, {"ba", Seed_Text("2")}, {"ab", Seed_Text("3")}}},
    };
    for (const auto &pack : packs) {
        // Declared inside the loop so that each pack starts with no bytes and no error text left
        // from the one before.
        bytes_t     bytes;
        std::string error;
        Seed_Check(Pak_Write(pack.second, bytes, error), "pak_fuzz", pack.first, error);
        Seed_Write("pak_fuzz", pack.first, bytes);
    }
}

static void Seed_Wads(void) {
    // The pixel count handed to each picture is width times height: 4 * 2 = 8, 2 * 3 = 6 and 0 * 0
    // = 0 for the empty one. The last name is exactly 16 characters long, and its lump type is a
    // bare letter instead of a named constant.
    const std::vector<std::pair<std::string, std::vector<wad_lump_t>>> wads = {
        {"pictures", {Wad_PictureLump("disc", 4, 2, bytes_t(8, 7)),
                      Wad_PictureLump("BACKTILE", 2, 3, bytes_t(6, 9))}},
        {"raw_and_empty", {{"conchars", TOOL_WAD_RAW, bytes_t(64, 1)},
                           Wad_PictureLump("none", 0, 0, {}),
                           {"sixteen_letters!", 'Z', bytes_t(3, 2)}}},
    };
    for (const auto &wad : wads) {
        bytes_t     bytes;
        std::string error;
        Seed_Check(Wad_Write(wad.second, bytes, error), "wad_fuzz", wad.first, error);
        Seed_Write("wad_fuzz", wad.first, bytes);
    }
}

//==== Models ==================================================================================

static void Seed_Maps(void) {
    Seed_Write("bsp_fuzz", "tiny", Fuzz_TinyMap());
    // Each room is an empty box inside a larger solid one, and the difference is the wall: 64 - 48
    // = 16 units in the first map. In the second, slime ends at x = -40 and lava begins at x = 40,
    // leaving 80 units of bare floor, the sky box fills the 16 units above the room, and a second
    // entity brings a box of its own.
    static const char *const sources[][2] = {
        {"one_room_no_vis", "vis off\n"
                            "entity worldspawn\n"
                            "  box solid -64 -64 -64  64 64 64  wall\n"
                            "  box empty -48 -48 -48  48 48 48\n"
                            "end\n"},
        {"slime_lava_sky", "vis full\n"
                           "entity worldspawn\n"
                           "  box solid -96 -64 -32  96 64 96  wall\n"
                           "  box empty -80 -48 0  80 48 80\n"
                           "  box slime -80 -48 0  -40 48 8  *slime\n"
                           "  box lava 40 -48 0  80 48 8  *lava\n"
                           "  box sky -80 -48 80  80 48 96  sky_a\n"
                           "end\n"
                           "entity func_wall\n"
                           "  box solid -8 -8 0  8 8 32  wall\n"
                           "end\n"},
    };
    for (const auto &source : sources) {
        bytes_t     bytes;
        std::string error;
        Seed_Check(BSP_BuildFromText(source[1], bytes, error), "bsp_fuzz", source[0], error);
        Seed_Write("bsp_fuzz", source[0], bytes);
    }
}

static void Seed_AliasModels(void) {
    mdl_model_t sample = Mdl_MakeSample();
    // A full copy, so cutting it down below leaves the sample as it was for the other seed.
    mdl_model_t single = sample;
    // Shrinking to one element keeps the first skin and, on the next line, the first frame, giving
    // the smallest model beside the full sample.
    single.skins.resize(1);
    single.frames.resize(1);
    single.sync_type = 1;
    single.flags = 8;
    const std::pair<const char *, mdl_model_t> models[] = {{"sample", sample},
                                                           {"single", single}};
    for (const auto &model : models) {
        bytes_t     bytes;
        std::string error;
        Seed_Check(Mdl_Write(model.second, bytes, error), "mdl_fuzz", model.first, error);
        Seed_Write("mdl_fuzz", model.first, bytes);
    }
}

static void Seed_Sprites(void) {
    for (int version : {TOOL_SPR_VERSION_8, TOOL_SPR_VERSION_32}) {
        bytes_t     bytes;
        std::string error;
        // The version goes into the name so that the two sprites do not land in the same file.
        std::string name = "sample" + std::to_string(version);
        Seed_Check(Spr_Write(Spr_MakeSample(version), bytes, error), "spr_fuzz", name, error);
        Seed_Write("spr_fuzz", name, bytes);
    }
}

//==== Game program and entity text ============================================================

// Arithmetic of every kind, a bounded loop, strings, fields of a spawned entity, a state
// change and the builtins a level's program calls most.
static const char seed_program[] = R"(
builtin 3  void   setmodel(entity e, string model)
builtin 4  void   setsize(entity e, vector mins, vector maxs)
builtin 7  float  random()
builtin 12 float  vectorlength(vector v)
builtin 14 entity spawn()
builtin 15 void   remove(entity e)
builtin 16 void   traceline(vector a, vector b, float nomonsters, entity ignore)
builtin 18 entity find(entity start, field key, string match)
builtin 26 string numbertostring(float f)
builtin 35 void   lightstyle(float style, string pattern)
builtin 41 float  pointcontents(vector v)
field float counter
field vector spot
global float total
global string label = "seed"
function float add(float a, float b)
    local float sum
    sum = a + b
    return sum
end
function void think_again()
    self.counter = self.counter + 1
    state 2, think_again
end
function void worldspawn()
    local float i, x
    local vector v
    local entity e
    i = 0
loop:
    x = i * 2
    total = add(total, x)
    i = i + 1
    if i < 10 goto loop
    v = '1 2 3' * 2
    x = vectorlength(v)
    total = total + x
    x = random()
    total = total + x
    x = pointcontents(v)
    e = spawn()
    e.spot = v
    e.counter = total
    e.think = think_again
    e.next_think = time + 0.1
    setsize(e, '-1 -1 -1', '1 1 1')
    traceline('0 0 0', '0 0 64', 1, e)
    lightstyle(0, "m")
    label = numbertostring(total)
    e = find(world, classname, "light")
    ifnot e goto done
    remove(e)
done:
    return
end
)";

// Builds the whole sample game as one program from eight sources, and the small text above as
// another. The loop in the small one is bounded: i runs from 0 to 9 and adds 0, 2, 4 up to 18, so
// total is 90 when it ends, before the vector length and the random number are added.
static void Seed_Programs(void) {
    std::vector<prog_source_t> game;
    for (const char *name :
         {"defs", "world", "player", "movers", "triggers", "items", "combat", "monster"}) {
        std::string path = std::string("game/progs/") + name + ".kpa";
        game.push_back({path, Seed_ReadSource(path)});
    }
    // The line put in front declares world, which the seed text passes to find without declaring
    // it. The conversion to std::string is needed for the join, since two character pointers
    // cannot be added.
    const std::pair<const char *, std::vector<prog_source_t>> programs[] = {
        {"sample_game", game},
        {"loops_and_fields", {{"seed.kpa", "const entity world = null\n" +
                                               std::string(seed_program)}}},
    };
    for (const auto &program : programs) {
        bytes_t     bytes;
        std::string error;
        Seed_Check(Prog_Build(program.second, bytes, error), "progs_fuzz", program.first, error);
        Seed_Write("progs_fuzz", program.first, bytes);
    }
}

static void Seed_EntityTexts(void) {
    bsp_source_t source;
    bsp_file_t   file;
    std::string  error;
    // The map is compiled only if it parsed, so error holds the message of the step that failed.
    // No bytes of the compiled map are written here; only its entity text is wanted.
    bool ok = BSP_ParseMap(Seed_ReadSource("game/maps/kel1m4.map"), source, error) &&
              BSP_Compile(source, file, error);
    Seed_Check(ok, "ent_fuzz", "sample_level", error);
    bytes_t text(file.entities.begin(), file.entities.end());
    // Drops the zeros that end the lump, because the target appends its own terminator to the
    // input and the seed should be text alone. The empty test must come first, as back() on an
    // empty vector is undefined.
    while (!text.empty() && !text.back())
        text.pop_back();
    Seed_Write("ent_fuzz", "sample_level", text);
    // Written by hand for value forms beside those of the real level: a negative number, a key
    // with a leading underscore, a reference to submodel *1, a class name that is meant to be
    // unknown, and an origin with two numbers where a vector has three.
    Seed_Write("ent_fuzz", "kinds_of_values",
               Seed_Text("{\n\"classname\" \"worldspawn\"\n\"message\" \"Seed\"\n}\n"
                         "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n"
                         "\"angle\" \"90\"\n}\n"
                         "{\n\"classname\" \"light\"\n\"origin\" \"-96 96 160\"\n"
                         "\"light\" \"250\"\n\"_comment\" \"skipped\"\n}\n"
                         "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n\"speed\" \"100\"\n"
                         "\"wait\" \"-1\"\n\"spawnflags\" \"3\"\n\"targetname\" \"d\"\n}\n"
                         "{\n\"classname\" \"no_such_class\"\n\"origin\" \"1 2\"\n}\n"));
}

//==== Save text ===============================================================================

// Two saves of the sample level by the engine's own "save": as spawned, and after a player
// moved about and a door was set going.
static void Seed_Saves(void) {
    // One client slot is asked for, so the player signed on below is the client at index 0 that
    // the later code moves.
    std::string dir = Fuzz_StartGameHost({"-dedicated", "1"});
    bool ok = !dir.empty() && Fuzz_SpawnLevel("kel1m4");
    // Each step runs only if the one before it worked, so a null result stands for a failed host,
    // level or sign-on alike, and the one check below covers all three.
    vsocket_t *local = ok ? Fuzz_SignOnPlayer(nullptr) : nullptr;
    Seed_Check(local != nullptr, "save_fuzz", "host", "the sample level did not start");
    // Without a signed-on player the code below would use a client that has no usable entity.
    if (!local)
        return;
    // This save must come before the player is moved, or both files would show the changed state.
    Fuzz_RunCommands("save spawned\n");
    // The lambda captures nothing because it works on the engine's globals. The result of the run
    // is not looked at; a save that was not written is noticed when its file is read back below.
    Fuzz_Run([] {
        edict_t *player = svstatic.clients[0].edict;
        player->v.origin[0] += 32;
        player->v.velocity[1] = 200;
        // Ten steps of 0.1 make one second of game time. No host frame runs here, so the clock and
        // the frame length that a frame would normally set are set by hand before each physics
        // step.
        for (int i = 0; i < 10; i++) {
            sv.time += 0.1;
            host_frame_seconds = 0.1;
            SV_Physics();
        }
        Fuzz_RunCommands("save moved\n");
    });
    for (const char *name : {"spawned", "moved"}) {
        std::ifstream in(dir + "/" + name + ".sav", std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named bytes instead of reading the file.
        bytes_t       bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file and an empty one look the same here, since reading from a stream that did
        // not open yields no bytes.
        Seed_Check(!bytes.empty(), "save_fuzz", name, "no save was written");
        Seed_Write("save_fuzz", name, bytes);
    }
}

//==== Server messages =========================================================================

typedef std::function<void(sizebuf_t *)> seed_writer_t;

// Runs the writer on a fresh size buffer and returns the bytes it wrote. The storage is shared by
// all calls and not cleared, but cursize starts at 0 and the result is a copy of just that many
// bytes, so an earlier, longer message cannot show through and results stay independent.
static bytes_t Seed_Message(const seed_writer_t &write) {
    static byte storage[MAX_NET_MESSAGE];
    sizebuf_t   m = {0, 0, storage, (int)sizeof(storage), 0, "seed"};
    write(&m);
    // The target and seed name are not known here, so an overflow is reported under the general
    // name "message".
    Seed_Check(!m.overflowed, "message", "", "overflowed");
    return bytes_t(m.data, m.data + m.cursize);
}

static void Seed_Coords(sizebuf_t *b, float x, float y, float z) {
    SZ_WriteCoord(b, x);
    SZ_WriteCoord(b, y);
    SZ_WriteCoord(b, z);
}

// A null text means the code stands alone, while an empty string still writes its terminator. The
// arguments of a service must follow its code at once and in full: no length is written with them,
// so a missing byte would make a reader take later codes for data.
static void Seed_Code(sizebuf_t *b, int code, const char *text = nullptr) {
    SZ_WriteByte(b, code);
    if (text)
        SZ_WriteString(b, text);
}

// Fields not set here stay zero, among them the y of the origin. The model number is an index into
// the model list that Seed_ServerMessages sends.
static net_entstate_t Seed_EntState(int model) {
    net_entstate_t s = {};
    s.model_index = model;
    s.frame = 1;
    s.skin = 0;
    s.origin[0] = -64;
    s.origin[2] = 24;
    s.angles[1] = 90;
    return s;
}

// What the small level's signon sends, under the protocol.
static void Seed_Signon(sizebuf_t *b, int protocol) {
    Seed_Code(b, svc_print, "Welcome\n");
    Seed_Code(b, svc_cdtrack);
    SZ_WriteByte(b, 2);
    SZ_WriteByte(b, 2);
    Seed_Code(b, svc_setview);
    SZ_WriteShort(b, 1);
    Seed_Code(b, svc_signonnum);
    SZ_WriteByte(b, 1);
    net_entstate_t player = Seed_EntState(2);
    NET_WriteBaseline(b, protocol, 1, &player);
    // One state serves both as the baseline of entity 5 and as a static entity, which is written
    // without an entity number.
    net_entstate_t door = Seed_EntState(3);
    NET_WriteBaseline(b, protocol, 5, &door);
    NET_WriteStatic(b, protocol, &door);
    net_sound_t ambient = {128, 2.0f, 0, 0, 1, {0, 0, 32}};
    NET_WriteStaticSound(b, protocol, &ambient);
    Seed_Code(b, svc_lightstyle);
    SZ_WriteByte(b, 0);
    SZ_WriteString(b, "abcmz");
    Seed_Code(b, svc_updatename);
    SZ_WriteByte(b, 0);
    SZ_WriteString(b, "player");
    Seed_Code(b, svc_updatefrags);
    SZ_WriteByte(b, 0);
    SZ_WriteShort(b, 3);
    Seed_Code(b, svc_updatecolors);
    SZ_WriteByte(b, 0);
    SZ_WriteByte(b, 0x4d);
    // The sign-on numbers go out in rising order, 1 after the view is set and then 2 and 3 at the
    // end, so a reader passes through the stages one after another.
    Seed_Code(b, svc_signonnum);
    SZ_WriteByte(b, 2);
    Seed_Code(b, svc_signonnum);
    SZ_WriteByte(b, 3);
}

// One frame of play: time, the player's status and fast updates of every kind.
static void Seed_Frame(sizebuf_t *b, int protocol) {
    Seed_Code(b, svc_time);
    SZ_WriteFloat(b, 2.5f);
    net_clientdata_t d = {};
    // The flags for y and z are made by shifting the x flag: velocity by one for y, punch by two
    // for z. They match the components filled in below, velocity[1] and punch[2], and must be
    // changed together with them.
    d.bits = CD_ONGROUND | CD_INWATER | CD_WEAPON | CD_ARMOR | CD_WEAPONFRAME | CD_VIEWHEIGHT |
             CD_IDEALPITCH | (CD_VELOCITY_X << 1) | (CD_PUNCH_X << 2);
    d.view_height = 30;
    d.ideal_pitch = 10;
    d.punch[2] = -3;
    d.velocity[1] = 320;
    d.items = 0x11;
    d.weapon_frame = 4;
    // 300 here, and the 300 shells and 260 nails below, are above 255 and do not fit in one byte,
    // while the rockets and cells do. The writer thus meets both small and large counts under each
    // protocol.
    d.armor = 300;
    d.weapon_model = 2;
    d.health = 95;
    d.ammo = 20;
    d.shells = 300;
    d.nails = 260;
    d.rockets = 3;
    d.cells = 4;
    d.weapon = 1;
    NET_WriteClientData(b, protocol, &d);
    net_update_t u = {};
    u.entity = 1;
    // More fields are flagged than are given a value below; pitch, roll and skin, for example,
    // keep the zero they got from the empty initializer.
    u.bits = UPD_ORIGIN_X | UPD_ORIGIN_Y | UPD_ORIGIN_Z | UPD_YAW | UPD_FRAME | UPD_PITCH |
             UPD_ROLL | UPD_MODEL | UPD_COLORMAP | UPD_SKIN | UPD_EFFECTS | UPD_NOLERP;
    u.model_index = 2;
    u.frame = 2;
    u.colormap = 1;
    u.effects = 4;
    u.origin[0] = 10;
    u.angles[1] = 45;
    u.alpha = 1;
    NET_WriteEntityUpdate(b, protocol, &u);
    net_update_t door = {};
    // An entity number above 255 does not fit in a byte, unlike entity 1 in the update before it.
    door.entity = 300;
    door.bits = UPD_ORIGIN_Z | UPD_TRANSLUCENT;
    door.origin[2] = 8;
    door.alpha = 0.5f;
    door.fullbright = 1;
    NET_WriteEntityUpdate(b, protocol, &door);
}

// The services of effects, sounds and the screen.
static void Seed_Effects(sizebuf_t *b, int protocol) {
    net_sound_t sound = {100, 2.0f, 1, 2, 1, {1, 2, 3}};
    NET_WriteSoundPacket(b, protocol, &sound);
    Seed_Code(b, svc_stopsound);
    // The word holds the entity number above three bits of channel: 1 * 8 + 2 = 10 means channel 2
    // of entity 1.
    SZ_WriteShort(b, 1 * 8 + 2);
    net_particle_t particle = {{0, 0, 16}, {1, 0, 0}, 20, 73};
    NET_WriteParticle(b, &particle);
    // The same fields are filled in for each of the six types, so one loop body serves kinds that
    // need an entity, an end point, a light, colours or a model name.
    for (int type : {0, 5, 12, 16, 17, 18}) {
        net_tent_t tent = {};
        tent.type = type;
        tent.entity = 1;
        tent.end[2] = 64;
        tent.light[0] = 1;
        tent.color = 5;
        tent.color_count = 3;
        strcpy(tent.model, "progs/player.mdl");
        NET_WriteTempEntity(b, &tent);
    }
    Seed_Code(b, svc_damage);
    SZ_WriteByte(b, 3);
    SZ_WriteByte(b, 10);
    Seed_Coords(b, 1, 2, 3);
    Seed_Code(b, svc_setangle);
    SZ_WriteAngle(b, 10);
    SZ_WriteAngle(b, 20);
    SZ_WriteAngle(b, 0);
    Seed_Code(b, svc_updatestat);
    SZ_WriteByte(b, STAT_MONSTERS);
    SZ_WriteLong(b, 7);
    Seed_Code(b, svc_centerprint, "centre\n");
    Seed_Code(b, svc_killedmonster);
    Seed_Code(b, svc_foundsecret);
    Seed_Code(b, svc_setpause);
    SZ_WriteByte(b, 1);
    Seed_Code(b, svc_showlmp, "label");
    SZ_WriteString(b, "gfx/disc.lmp");
    SZ_WriteByte(b, 10);
    SZ_WriteByte(b, 20);
    // Uses the label of the picture shown just above, so there is something to hide.
    Seed_Code(b, svc_hidelmp, "label");
    Seed_Code(b, svc_skybox, "sky1");
    Seed_Code(b, svc_skyboxsize);
    SZ_WriteCoord(b, 4096);
    net_fog_t fog = {1, 0.5f, {0.2f, 0.3f, 0.4f}};
    NET_WriteFog(b, &fog);
    Seed_Code(b, svc_stufftext, "echo hi\n");
    Seed_Code(b, svc_version);
    // Names the protocol this message is itself written under, so a reader that acts on it is not
    // moved to another encoding halfway.
    SZ_WriteLong(b, protocol);
    Seed_Code(b, svc_nop);
}

static void Seed_ServerMessages(void) {
    // Both lists end with a null pointer. Positions count from 0 with the empty name first, so
    // model 2 in the other seeds is progs/player.mdl, model 3 is the submodel *1, and sound 1 is
    // misc/talk.wav.
    static const char *const models[] = {"", "maps/f.bsp", "progs/player.mdl", "*1", nullptr};
    static const char *const sounds[] = {"", "misc/talk.wav", "doors/a.wav", nullptr};
    // Four files for each of five protocols, with the protocol number in the name to keep them
    // apart. The writer functions take the protocol because the encoding of several services
    // depends on it.
    for (int protocol : {PROTOCOL_15, PROTOCOL_10000, PROTOCOL_10001, PROTOCOL_10002,
                         PROTOCOL_21000}) {
        std::string p = std::to_string(protocol);
        Seed_Write("cl_parse_fuzz", "serverinfo_" + p, Seed_Message([&](sizebuf_t *b) {
                       NET_WriteServerInfo(b, protocol, 4, 1, "Seed level", models, sounds);
                   }));
        Seed_Write("cl_parse_fuzz", "signon_" + p,
                   Seed_Message([&](sizebuf_t *b) { Seed_Signon(b, protocol); }));
        Seed_Write("cl_parse_fuzz", "frame_" + p,
                   Seed_Message([&](sizebuf_t *b) { Seed_Frame(b, protocol); }));
        Seed_Write("cl_parse_fuzz", "effects_" + p,
                   Seed_Message([&](sizebuf_t *b) { Seed_Effects(b, protocol); }));
    }
    // Nothing in this message is given a protocol, so it is written once, outside the loop.
    Seed_Write("cl_parse_fuzz", "endings", Seed_Message([](sizebuf_t *b) {
                   Seed_Code(b, svc_intermission);
                   Seed_Code(b, svc_finale, "The end");
                   Seed_Code(b, svc_cutscene, "Scene");
                   Seed_Code(b, svc_sellscreen);
                   Seed_Code(b, svc_disconnect);
               }));
}

//==== Client messages =========================================================================

static void Seed_ClientMessages(void) {
    // Each line becomes a string command of its own within one message. Chat, cheats, sign-on
    // steps and a quoted argument are mixed with a command name that is meant to be unknown.
    static const char *const lines[] = {
        "say hello", "say_team hi", "tell Fuzzer psst", "name \"New Name\"", "color 3 4",
        "kill", "status", "ping", "god", "notarget", "fly", "noclip", "give s 50", "pause",
        "prespawn", "spawn", "begin", "ban", "nosuchcommand x",
    };
    net_move_t move = {};
    move.time = 0.5f;
    move.angles[0] = 10;
    move.angles[1] = 90;
    move.forward = 200;
    move.side = -100;
    move.up = 50;
    move.buttons = 3;
    move.impulse = 7;
    // The move is captured by reference and changed between the two writes, so the second has no
    // buttons and a forward speed of -320, while the angles, side speed and impulse 7 are the same
    // in both.
    Seed_Write("sv_user_fuzz", "moves", Seed_Message([&](sizebuf_t *b) {
                   NET_WriteMove(b, &move);
                   SZ_WriteByte(b, clc_nop);
                   move.buttons = 0;
                   move.forward = -320;
                   NET_WriteMove(b, &move);
               }));
    Seed_Write("sv_user_fuzz", "lines", Seed_Message([&](sizebuf_t *b) {
                   for (const char *line : lines) {
                       SZ_WriteByte(b, clc_stringcmd);
                       SZ_WriteString(b, line);
                   }
               }));
    // This move is the changed one: the first lambda has already run and left buttons at 0 and
    // forward at -320. Moving this block above that one would alter the seed.
    Seed_Write("sv_user_fuzz", "disconnect", Seed_Message([&](sizebuf_t *b) {
                   NET_WriteMove(b, &move);
                   SZ_WriteByte(b, clc_disconnect);
               }));
}

//==== Datagrams ================================================================================
// The wire layout of the datagram driver: a big-endian word of flags and total length, then a
// big-endian sequence number (game packets) or a code byte (control packets).

#define SEED_PKT_DATA      0x00010000u
// The flags lie above the low 16 bits, which are left for the total length. That is why the packet
// builders can join the two with a plain OR, and why a packet must stay below 65536 bytes.
#define SEED_PKT_ACK       0x00020000u
#define SEED_PKT_EOM       0x00080000u
#define SEED_PKT_UNRELIABLE 0x00100000u
#define SEED_PKT_CONTROL   0x80000000u

// The order must match the DEST_ values of the datagram target, which takes the first byte of each
// record modulo its number of destinations. A value out of step would send the seed to another
// socket or from another address.
enum { SEED_ACCEPT_A, SEED_ACCEPT_B, SEED_CONNECTION, SEED_FORGED, SEED_SEARCH };

// Writes the highest byte first, with shifts of 24, 16, 8 and 0; 0x8000000C becomes 80 00 00 0C.
// The shift has to be signed, because the loop ends when it falls below zero.
static void Seed_BigWord(bytes_t &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(value >> shift));
}

static void Seed_CString(bytes_t &out, const char *text) {
    // The one added to the length takes in the terminating zero.
    out.insert(out.end(), text, text + strlen(text) + 1);
}

// The 5 is the four-byte word plus the code byte, since the length counts the header too. The
// hello payload below has 7 bytes (five letters, a zero and one byte), so its length is 12 and its
// first word is 0x8000000C.
static bytes_t Seed_ControlPacket(int code, const bytes_t &payload) {
    bytes_t p;
    Seed_BigWord(p, SEED_PKT_CONTROL | (uint32_t)(5 + payload.size()));
    p.push_back((uint8_t)code);
    Tool_PutBytes(p, payload);
    return p;
}

// The 8 is the flag word plus the sequence number. An acknowledgement without payload is therefore
// 8 bytes long and starts with 0x00020008.
static bytes_t Seed_GamePacket(uint32_t flags, uint32_t sequence, const bytes_t &payload) {
    bytes_t p;
    Seed_BigWord(p, flags | (uint32_t)(8 + payload.size()));
    Seed_BigWord(p, sequence);
    Tool_PutBytes(p, payload);
    return p;
}

// One record of the target's input: destination, big-endian length, the datagram.
static void Seed_Record(bytes_t &out, int dest, const bytes_t &packet) {
    // The target reads these three bytes back as destination and length. A 12-byte packet for the
    // first peer gets the header 00 00 0C. Two length bytes hold at most 65535; the casts would
    // drop anything higher.
    out.push_back((uint8_t)dest);
    out.push_back((uint8_t)(packet.size() >> 8));
    out.push_back((uint8_t)packet.size());
    Tool_PutBytes(out, packet);
}

static void Seed_Datagrams(void) {
    bytes_t hello;
    Seed_CString(hello, "VORTH");
    hello.push_back(3);
    bytes_t player = {0};
    bytes_t rule;
    Seed_CString(rule, "");
    bytes_t next_rule;
    Seed_CString(next_rule, "sv_gravity");
    bytes_t line = {clc_stringcmd};
    Seed_CString(line, "name Remote");
    bytes_t reply;
    // This is the address and port from which the target delivers datagrams to the control socket,
    // so the text in the reply agrees with its sender.
    Seed_CString(reply, "10.0.0.5:26000");
    Seed_CString(reply, "Far Host");
    Seed_CString(reply, "kel1m4");
    reply.insert(reply.end(), {2, 8, 3});

    bytes_t queries;
    // These four records all go to the listening socket, so none of them depends on an open
    // connection.
    Seed_Record(queries, SEED_ACCEPT_A, Seed_ControlPacket(2, hello));
    Seed_Record(queries, SEED_ACCEPT_B, Seed_ControlPacket(3, player));
    Seed_Record(queries, SEED_ACCEPT_A, Seed_ControlPacket(4, rule));
    Seed_Record(queries, SEED_ACCEPT_A, Seed_ControlPacket(4, next_rule));
    Seed_Write("dgrm_fuzz", "queries", queries);

    // A peer connects, acknowledges the server info and sends a command line and a move.
    bytes_t play;
    // The connect request must come first. Until a connection has opened a socket the target has
    // no newest socket, and records for the connection would be dropped.
    Seed_Record(play, SEED_ACCEPT_A, Seed_ControlPacket(1, hello));
    Seed_Record(play, SEED_CONNECTION, Seed_GamePacket(SEED_PKT_ACK, 0, {}));
    Seed_Record(play, SEED_CONNECTION,
                Seed_GamePacket(SEED_PKT_DATA | SEED_PKT_EOM, 0, line));
    // No end-of-message flag here: this packet and the next, numbered 1 and 2, are two parts of
    // one reliable message that the second completes.
    Seed_Record(play, SEED_CONNECTION, Seed_GamePacket(SEED_PKT_DATA, 1, {clc_nop}));
    Seed_Record(play, SEED_CONNECTION,
                Seed_GamePacket(SEED_PKT_DATA | SEED_PKT_EOM, 2, {clc_nop}));
    // Unreliable packets are numbered on their own, so this one starts again at 0 although
    // reliable packets up to 2 have been sent.
    Seed_Record(play, SEED_CONNECTION, Seed_GamePacket(SEED_PKT_UNRELIABLE, 0, {clc_nop}));
    // Carries the next unreliable number and a well-formed disconnect, so only the stranger's
    // address sets it apart from a packet of the real peer.
    Seed_Record(play, SEED_FORGED, Seed_GamePacket(SEED_PKT_UNRELIABLE, 1, {clc_disconnect}));
    // The first peer asks again while its connection exists, then the second peer asks for the
    // first time, so a repeated request and a new one are both met.
    Seed_Record(play, SEED_ACCEPT_A, Seed_ControlPacket(1, hello));
    Seed_Record(play, SEED_ACCEPT_B, Seed_ControlPacket(1, hello));
    Seed_Write("dgrm_fuzz", "play", play);

    bytes_t search;
    // The same reply is sent twice so that the search also meets a host it has already heard from.
    Seed_Record(search, SEED_SEARCH, Seed_ControlPacket(131, reply));
    Seed_Record(search, SEED_SEARCH, Seed_ControlPacket(131, reply));
    Seed_Write("dgrm_fuzz", "search", search);
}

//==== Dzip archives ===========================================================================

// A protocol-15 game whose messages all have compact forms, packed with the message encodings
// in both versions, stored (mutations then reach the decoder past zlib) and compressed; and
// the compact form alone, for the decoder.
static void Seed_Dzip(void) {
    // The messages are spelled out as bytes, with numbers in little-endian order: 15, 0, 0, 0 is
    // the protocol as a 32-bit value.
    bytes_t first = {svc_serverinfo, 15, 0, 0, 0, 1, 0};
    for (const char *text : {"Seed", "maps/a.bsp", "", "s.wav", ""}) {
        // The insert copies the characters without their terminator, so the zero is added on the
        // next line.
        first.insert(first.end(), text, text + strlen(text));
        first.push_back(0);
    }
    bytes_t rest = {svc_spawnbaseline, 1, 0, 1, 0, 0, 0, 16, 0, 0, 32, 0, 0, 48, 0, 0,
                    svc_signonnum, 1};
    first.insert(first.end(), rest.begin(), rest.end());
    // The four bytes after the time code are the float 1.0, 0x3F800000 with its lowest byte first.
    bytes_t second = {svc_time, 0, 0, 0x80, 0x3F, svc_clientdata, 0x00, 0x02, 1, 0x40, 0, 0,
                      100, 0, 0, 0, 0, 0, 0, 0, 0x82, 1, 16, 0,
                      svc_sound, 1, 255, 0x0A, 0, 2, 16, 0, 32, 0, 48, 0,
                      svc_showlmp, 'a', 0, 'b', 0, 1, 2, svc_print, 'h', 'i', 0};
    demo_t d;
    d.records.resize(2);
    d.records[0].message = first;
    d.records[1].message = second;
    d.records[1].angles[1] = 90;
    bytes_t     demo, compact;
    std::string error;
    // The demo is compacted only if it was written, and error belongs to whichever step failed.
    // The plain demo is kept as well, since the archives below are made from it.
    Seed_Check(Demo_Write(d, demo, error) &&
                   Dzip_CompactDemoMessages(demo, compact, nullptr, error),
               "dz_fuzz", "compact_demo", error);
    // The dz_fuzz target also feeds its raw input straight to the block decoder, and this seed is
    // valid input for that second pass.
    Seed_Write("dz_fuzz", "compact_demo", compact);
    // Two versions by two levels give four archives, named from v1_level0 to v2_level6.
    for (int major : {1, 2}) {
        for (int level : {0, 6}) {
            dzip_archive_t a;
            a.major = major;
            a.level = level;
            a.entries.resize(2);
            a.entries[0].name = "readme.txt";
            a.entries[0].data = Seed_Text("seed");
            std::string name = "v" + std::to_string(major) + "_level" + std::to_string(level);
            bytes_t     bytes;
            // The second entry is filled in by the first call, so it must come before the archive
            // is written; the && fixes that order and skips the writing if the entry could not be
            // made.
            Seed_Check(Dzip_DemoEntry("demo.dem", demo, a.entries[1], error, true) &&
                           Dzip_Write(a, bytes, error),
                       "dz_fuzz", name, error);
            Seed_Write("dz_fuzz", name, bytes);
        }
    }
}

//==== Entry point =============================================================================

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds <dir>\n");
        return 2;
    }
    seed_dir = argv[1];
    // Deletes everything below the given directory, so seeds that are no longer made do not
    // linger. The argument must therefore name a directory kept for this output alone.
    std::filesystem::remove_all(seed_dir);
    Fuzz_CatchFatal();
    Seed_Packs();
    Seed_Wads();
    Seed_Maps();
    Seed_AliasModels();
    Seed_Sprites();
    Seed_Programs();
    Seed_EntityTexts();
    Seed_ServerMessages();
    Seed_ClientMessages();
    Seed_Datagrams();
    Seed_Saves();
    Seed_Dzip();
    // The status is 1 if any check failed, even though the other seeds have been written; a wrong
    // command line gives 2 instead.
    return seed_failures ? 1 : 0;
}
