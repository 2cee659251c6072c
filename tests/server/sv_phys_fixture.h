// sv_phys_fixture.h: what the physics, stepping and movement-builtin tests share: a level on a
// builder map with a game program whose frame, think, touch and blocked functions count their
// calls, client slots, the frame's datagram with the physics' sounds precached, a fixed frame
// time, a seeded generator and a test clock for the throttled messages.
#pragma once

#include <math.h>

#include <string>
#include <vector>

#include "core/sys.h"
#include "net/protocol.h"
#include "server/physics.h"
#include "tests/progs/pr_bi_fixture.h"

//==== The game program ========================================================================

static const char SV_PHYS_PROGRAM[] = R"(
builtin 32 float walkmove(float yaw, float dist)
builtin 40 float checkbottom(entity e)
builtin 64 void tracetoss(entity e, entity ignore)
builtin 67 float movetogoal(float dist)
field float gravity
field float think_count
field float think_time
field float touch_count
field entity touched_by
field float blocked_count
field entity blocked_by
global float frames
global float frame_time_seen
global float pre_thinks
global float post_thinks
global float step_dist
global float walk_yaw
global float walk_dist
global float result
global entity pe
global entity pe2

function void StartFrame()
    frames = frames + 1
    frame_time_seen = time
end
function void PlayerPreThink()
    pre_thinks = pre_thinks + 1
end
function void PlayerPostThink()
    post_thinks = post_thinks + 1
end

function void think_count_up()
    self.think_count = self.think_count + 1
    self.think_time = time
end
function void think_remove()
    self.think_count = self.think_count + 1
    remove(self)
end
function void touch_count_up()
    self.touch_count = self.touch_count + 1
    self.touched_by = other
end
function void touch_remove_other()
    self.touch_count = self.touch_count + 1
    remove(other)
end
function void blocked_log()
    self.blocked_count = self.blocked_count + 1
    self.blocked_by = other
end
// Removes the entity pe, as a door's blocked function that kills what it crushes might.
function void blocked_remove()
    self.blocked_count = self.blocked_count + 1
    self.blocked_by = other
    remove(pe)
end
function void think_chase()
    self.think_count = self.think_count + 1
    movetogoal(step_dist)
    self.next_think = time + 0.1
end

function void do_walkmove()
    result = walkmove(walk_yaw, walk_dist)
end
function void do_checkbottom()
    result = checkbottom(pe)
end
function void do_tracetoss()
    tracetoss(pe, pe2)
end
function void do_movetogoal()
    result = -1
    result = movetogoal(step_dist)
end
)";

//==== State ===================================================================================

#define SV_PHYS_FRAME 0.1               // every test's frame time

inline std::vector<svclient_t> sv_phys_slots;
inline double                  sv_phys_clock = 1000;

inline void SvPhys_RegisterVars(void) {
    for (cvar_t *variable : {&sv_gravity, &sv_maxvelocity, &sv_nostep, &sv_friction})
        if (!Cvar_Find(variable->name))
            Cvar_RegisterVariable(variable);
    Cvar_Set("sv_gravity", "800");
    Cvar_Set("sv_maxvelocity", "2000");
    Cvar_Set("sv_nostep", "0");
}

//==== Starting ================================================================================

// The level on the map with maxclients slots, all inactive; the frame time 0.1 s, the generator
// seeded, the sounds of physics precached and the frame's datagram empty.
inline void SvPhys_Start(const char *map = SV_TEST_MAP, int maxclients = 1,
                         unsigned seed = 1) {
    PrBi_Start(SV_PHYS_PROGRAM, map, maxclients);
    SvPhys_RegisterVars();
    host_frame_seconds = SV_PHYS_FRAME;
    COM_SeedRandom(seed);
    // Each level starts well past the last throttle stamp of the previous one.
    sv_phys_clock += 1000;
    sys_test_clock = &sv_phys_clock;

    // Protocol 15 sends sound indices as bytes: each sound of physics is 11 bytes.
    sv.protocol = PROTOCOL_15;
    net_maxdatagram = NET_ProtocolMaxDatagram(PROTOCOL_15);
    sv.datagram = {0, 0, sv.datagram_buf, net_maxdatagram, 0, "SV_SpawnServer dgram"};
    memset(sv.sound_precache, 0, sizeof(sv.sound_precache));
    sv.sound_precache[0] = "";
    sv.sound_precache[1] = "misc/h2ohit1.wav";
    sv.sound_precache[2] = "demon/dland2.wav";

    sv_phys_slots.assign(maxclients, svclient_t{});
    for (int i = 0; i < maxclients; i++)
        sv_phys_slots[i].edict = ED_EdictAt(i + 1);
    svstatic.clients = sv_phys_slots.data();
    svstatic.maxclients = svstatic.client_slot_limit = maxclients;
    current_client = nullptr;
    current_player = nullptr;
    sv.state = SV_STATE_ACTIVE;
    Test_TakeConsole();
}

//==== Entities ================================================================================

// A linked entity of the movement type, solid and box at the origin.
inline edict_t *SvPhys_Spawn(float movetype, int solid, sv_test_vec_t origin, sv_test_vec_t mins,
                             sv_test_vec_t maxs) {
    edict_t *ent = SvTest_Spawn(solid, origin, mins, maxs);
    ent->v.movetype = movetype;
    SV_LinkEntity(ent, 0);
    return ent;
}

inline edict_t *SvPhys_Box(float movetype, sv_test_vec_t origin, float half = 8) {
    return SvPhys_Spawn(movetype, SOLID_BBOX, origin, {-half, -half, -half}, {half, half, half});
}

// Client edict n (1 up) in an active slot, a walking player's box standing at the origin.
inline edict_t *SvPhys_Player(int n, sv_test_vec_t origin, float movetype = MOVETYPE_WALK) {
    edict_t *player = ED_EdictAt(n);
    sv_phys_slots[n - 1].active = 1;
    player->v.solid = SOLID_SLIDEBOX;
    player->v.movetype = movetype;
    SvTest_Set(player->v.origin, origin.x, origin.y, origin.z);
    SvTest_Set(player->v.old_origin, origin.x, origin.y, origin.z);
    SvTest_Set(player->v.mins, -16, -16, -24);
    SvTest_Set(player->v.maxs, 16, 16, 32);
    SvTest_Set(player->v.view_offset, 0, 0, 22);
    for (int axis = 0; axis < 3; axis++)
        player->v.size[axis] = player->v.maxs[axis] - player->v.mins[axis];
    player->v.flags = FL_ONGROUND;
    SV_LinkEntity(player, 0);
    return player;
}

inline void SvPhys_Frames(int count) {
    for (int i = 0; i < count; i++)
        SV_Physics();
}

inline float SvPhys_Float(edict_t *ent, const char *field) {
    return PrTest_Field(ent, field)->f;
}

inline edict_t *SvPhys_EdictField(edict_t *ent, const char *field) {
    return (edict_t *)pr_EdictOffset("SvPhys_EdictField", PrTest_Field(ent, field)->i, 0);
}

inline int SvPhys_Flags(const edict_t *ent) {
    return (int)ent->v.flags;
}

#define SV_PHYS_SOUND_BYTES 11          // svc_sound, mask 0, entity and channel, index, origin

// "entity:index" of every sound in the frame's datagram, which holds only sounds; emptied.
inline std::string SvPhys_TakeSounds(void) {
    std::string text;
    const byte *d = sv.datagram.data;
    for (int at = 0; at + SV_PHYS_SOUND_BYTES <= sv.datagram.cursize; at += SV_PHYS_SOUND_BYTES) {
        if (d[at] != svc_sound || d[at + 1] != 0)
            return text + "?";
        int entity = (d[at + 2] | d[at + 3] << 8) >> 3;
        text += (text.empty() ? "" : " ") + std::to_string(entity) + ":" +
                std::to_string(d[at + 4]);
    }
    SZ_Reset(&sv.datagram);
    return text;
}
