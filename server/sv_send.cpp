// sv_send.cpp: what the server sends during a level: baselines, each client's frame datagram
// (time, player status, entity updates against the baselines), frag changes and reliable
// broadcasts, keep-alives, and the sound and particle events. The wire layouts are
// net_proto.cpp's; this file decides what goes out and when.
#include "progs/progs.h"

#include "core/console.h"
#include "core/host_state.h"
#include "net/net.h"
#include "net/protocol.h"
#include "server/world.h"

//==== Limits ==================================================================================

#define SV_EVENT_HEADROOM     16        // a sound or particle needs this much room in the datagram
#define SV_THROTTLE_SECONDS   2.0f
#define SV_MUZZLE_FLASH       2         // effects bit cleared after every frame's sending
#define SV_SIGNON_NORMAL_MAX  7998      // signon bytes a protocol-15 client is sure to take
#define SV_PVS_NEAR           8         // units around the eye that the fat set covers
#define SV_NOP_SECONDS        5.0       // keep-alive rhythm of a slot still signing on
#define SV_ORIGIN_EPSILON     0.1f      // smaller moves off the baseline are not sent

// Room an entity update must find before it is written: its largest form, one byte more
// for a short model index, and headroom under the large datagram for the shared events.
#define SV_UPDATE_ROOM        18
#define SV_UPDATE_ROOM_ALPHA  30
#define SV_UPDATE_HEADROOM    256

// Enough for the largest world (32767 leaves); the set is cleared a little past its row.
#define SV_FAT_PVS_BYTES      (MAX_VIS_ROW + 4)

//==== State ===================================================================================

static float sv_overflow_stamp;         // "packet overflow"
static float sv_sound_stamp;            // not-precached sounds

// The fat visibility set of the client being served, rebuilt for each client every frame.
static byte sv_fat_pvs[SV_FAT_PVS_BYTES];
static int  sv_fat_bytes;               // bytes of it in use for this world
static int  sv_fat_row_bytes;           // bytes of one visibility row of this world

// The frame's datagram of one client; net_maxdatagram of it is used.
static byte sv_client_datagram[MAX_DATAGRAM_LARGE];

//==== Static helpers ==========================================================================

// The middle of an entity's box: brush models have their origin at a corner.
static void SV_BoxCentre(const edict_t *ent, float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = ent->v.origin[i] + (ent->v.mins[i] + ent->v.maxs[i]) * 0.5f;
}

// Room left for the shared events: the last bytes of the datagram stay for the frame's end.
static bool SV_DatagramFull(void) {
    return sv.datagram.cursize > net_maxdatagram - SV_EVENT_HEADROOM;
}

// The precache index of a sound name, or 0 when it was not precached.
static int SV_SoundIndex(const char *sample) {
    for (int i = 1; i < MAX_SOUNDS && sv.sound_precache[i]; i++) {
        if (!COM_StrCompare(sv.sound_precache[i], sample))
            return i;
    }
    return 0;
}

static void SV_ReportMissingSound(edict_t *entity, const char *sample) {
    if (!COM_Throttle(&sv_sound_stamp, SV_THROTTLE_SECONDS))
        return;
    // Godmode makes the game program play this one unprecached at every hit; its trace would
    // only be noise.
    bool god_damage = current_player
                   && (COM_FloatToInt(current_player->v.flags) & FL_GODMODE)
                   && !COM_StrCompare(sample, "items/damage2.wav");
    if (developer.value > 1 && !god_damage)
        PR_TraceOnce();
    Con_Printf("SV_StartSound: %s from %s not precached\n", sample[0] ? sample : "<empty>",
               ED_DbgEdict(&entity->v));
}

// Counts a two-byte model index written into the signon, so that the size warning measures
// as protocol 15 would.
static void SV_NoteSignonIndex(const sizebuf_t *buf) {
    if (buf == &sv.signon && sv.protocol != PROTOCOL_15)
        sv.extra_signon_bytes++;
}

// A game program text of the entity, checked; the empty string for 0.
static const char *SV_EntityText(const char *caller, string_t value) {
    return value ? pr_StringPtr(caller, value) : "";
}

// The fat set is one row of the world's leaves; an edict's leaf numbers come from the world
// tree and are tested against the set's own size all the same.
static bool SV_LeafVisible(int leaf) {
    return leaf >= 0 && leaf < sv_fat_bytes * 8 && (sv_fat_pvs[leaf >> 3] & (1 << (leaf & 7)));
}

static bool SV_EdictVisible(const edict_t *ent) {
    int count = ent->leaf_count < EDICT_MAX_LEAFS ? ent->leaf_count : EDICT_MAX_LEAFS;
    for (int i = 0; i < count; i++) {
        if (SV_LeafVisible(ent->leaf_numbers[i]))
            return true;
    }
    return false;
}

// Frees a slot whose connection failed: SV_RemoveClient works on current_client.
static void SV_DropCrashed(svclient_t *client) {
    current_client = client;
    SV_RemoveClient(1);
}

//==== Shared events ===========================================================================

void SV_ResetDatagram(void) {
    SZ_Reset(&sv.datagram);
}

void SV_StartSound(edict_t *entity, int channel, const char *sample, int volume,
                   float attenuation) {
    if (volume < 0 || volume > 255) {
        Con_Printf("SV_StartSound: volume = %d, max = %d\n", volume, 255);
        return;
    }
    if (!(attenuation >= 0 && attenuation <= 4)) {
        Con_Printf("SV_StartSound: attenuation = %g, max = %d\n", attenuation, 4);
        return;
    }
    if (channel < 0 || channel > 7) {
        Con_Printf("SV_StartSound: channel = %i, max = %d\n", channel, 7);
        return;
    }
    if (SV_DatagramFull())
        return;
    if (!sample)
        sample = "";
    int index = SV_SoundIndex(sample);
    if (!index) {
        SV_ReportMissingSound(entity, sample);
        return;
    }

    net_sound_t sound = {};
    sound.volume = volume;
    sound.attenuation = attenuation;
    sound.entity = pr_EdictNumber("SV_StartSound", entity);
    sound.channel = channel;
    sound.sound_index = index;
    SV_BoxCentre(entity, sound.origin);
    NET_WriteSoundPacket(&sv.datagram, sv.protocol, &sound);
}

void SV_SendParticle(const float *origin, const float *direction, int colour, int count) {
    if (SV_DatagramFull())
        return;
    net_particle_t particle = {};
    for (int i = 0; i < 3; i++) {
        particle.origin[i] = origin[i];
        particle.direction[i] = direction[i];
    }
    particle.count = count;
    particle.color = colour;
    NET_WriteParticle(&sv.datagram, &particle);
}

//==== Indices by the level's protocol =========================================================

void SV_PutModelIndex(sizebuf_t *buf, int index) {
    NET_WriteModelIndex(buf, sv.protocol, index);
    SV_NoteSignonIndex(buf);
}

void SV_PutSoundIndex(sizebuf_t *buf, int index, bool for_static_sound) {
    NET_WriteSoundIndex(buf, sv.protocol, index, for_static_sound);
}

//==== Baselines ===============================================================================

void SV_CreateBaseline(void) {
    for (int e = 0; e < sv.num_edicts; e++) {
        edict_t *ent = ED_EdictAt(e);
        bool     is_client = e >= 1 && e <= svstatic.maxclients;
        if (edict_free[e])
            continue;
        if (e > svstatic.maxclients && !ent->v.model_index)
            continue;

        baseline_t *base = &ent->baseline;
        for (int i = 0; i < 3; i++) {
            base->origin[i] = ent->v.origin[i];
            base->angles[i] = ent->v.angles[i];
        }
        base->frame = COM_FloatToInt(ent->v.frame);
        base->skin = COM_FloatToInt(ent->v.skin);
        base->colormap = is_client ? e : 0;
        base->effects = 0;
        // Every client gets the player model, whatever its edict holds before it connects.
        base->model_index = SV_ModelIndex(
            is_client ? "progs/player.mdl" : SV_EntityText("SV_CreateBaseline", ent->v.model));

        net_entstate_t state = {};
        state.model_index = base->model_index;
        state.frame = base->frame;
        state.colormap = base->colormap;
        state.skin = base->skin;
        for (int i = 0; i < 3; i++) {
            state.origin[i] = base->origin[i];
            state.angles[i] = base->angles[i];
        }
        NET_WriteBaseline(&sv.signon, sv.protocol, e, &state);
        SV_NoteSignonIndex(&sv.signon);
    }

    int size = sv.signon.cursize - sv.extra_signon_bytes;
    if (size > SV_SIGNON_NORMAL_MAX) {
        Con_DPrintf("\002SV_CreateBaseline: ");
        Con_DPrintf("excessive signon buffer size (%d, normal max = %d)\n", size,
                    SV_SIGNON_NORMAL_MAX);
    }
}

//==== Fat visibility set ======================================================================

// ORs the rows of every leaf within SV_PVS_NEAR units of the point. Only the row's own bytes
// are read: the registry fills no more, and the set's wider tail stays clear.
static void SV_MergeLeafPVS(const float *point, node_t *node, model_t *world) {
    while (node->contents >= 0) {
        const plane_t *plane = node->plane;
        float d = point[0] * plane->normal[0] + point[1] * plane->normal[1]
                + point[2] * plane->normal[2] - plane->dist;
        if (d > SV_PVS_NEAR) {
            node = node->children[0];
            continue;
        }
        if (d < -SV_PVS_NEAR) {
            node = node->children[1];
            continue;
        }
        SV_MergeLeafPVS(point, node->children[0], world);
        node = node->children[1];
    }
    if (node->contents == CONTENTS_SOLID)
        return;
    const byte *row = Mod_LeafVisibility((leaf_t *)node, world);
    for (int i = 0; i < sv_fat_row_bytes; i++)
        sv_fat_pvs[i] |= row[i];
}

byte *SV_ComputeFatPVS(const float *point, model_t *world) {
    int leaves = world->leaf_count > 0 ? world->leaf_count : 0;
    sv_fat_bytes = (leaves + 31) / 8;
    if (sv_fat_bytes > SV_FAT_PVS_BYTES)
        sv_fat_bytes = SV_FAT_PVS_BYTES;
    sv_fat_row_bytes = (leaves + 7) / 8;
    if (sv_fat_row_bytes > MAX_VIS_ROW)
        sv_fat_row_bytes = MAX_VIS_ROW;
    COM_MemFill(sv_fat_pvs, 0, sv_fat_bytes);
    if (world->nodes)
        SV_MergeLeafPVS(point, world->nodes, world);
    return sv_fat_pvs;
}

//==== Entity updates ==========================================================================

// The update of one entity against its baseline. An unchanged entity still sends its bits
// byte and number: a client drops every entity that a frame's list leaves out.
static void SV_BuildUpdate(int e, edict_t *ent, net_update_t *u) {
    static const int origin_bits[3] = {UPD_ORIGIN_X, UPD_ORIGIN_Y, UPD_ORIGIN_Z};
    static const int angle_bits[3] = {UPD_PITCH, UPD_YAW, UPD_ROLL};
    const baseline_t  *base = &ent->baseline;
    const entfields_t *v = &ent->v;
    int bits = 0;

    for (int i = 0; i < 3; i++) {
        float moved = v->origin[i] - base->origin[i];
        if (moved < -SV_ORIGIN_EPSILON || moved > SV_ORIGIN_EPSILON)
            bits |= origin_bits[i];
        if (v->angles[i] != base->angles[i])
            bits |= angle_bits[i];
        u->origin[i] = v->origin[i];
        u->angles[i] = v->angles[i];
    }
    if (v->movetype == MOVETYPE_STEP)
        bits |= UPD_NOLERP;
    if (v->frame != base->frame)
        bits |= UPD_FRAME;
    if (v->colormap != base->colormap)
        bits |= UPD_COLORMAP;
    if (v->skin != base->skin)
        bits |= UPD_SKIN;
    if (v->effects != base->effects)
        bits |= UPD_EFFECTS;
    if (v->model_index != base->model_index)
        bits |= UPD_MODEL;

    const prvalue_t *alpha = GetEdictFieldValue(ent, "alpha");
    const prvalue_t *fullbright = GetEdictFieldValue(ent, "fullbright");
    u->alpha = alpha ? alpha->f : 1.0f;
    u->fullbright = fullbright ? fullbright->f : 0.0f;
    if ((u->alpha > 0 && u->alpha < 1) || u->fullbright != 0)
        bits |= UPD_TRANSLUCENT;
    if (e >= 256)
        bits |= UPD_LONGENTITY;

    u->bits = bits;
    u->entity = e;
    u->model_index = COM_FloatToInt(v->model_index);
    u->frame = COM_FloatToInt(v->frame);
    u->colormap = COM_FloatToInt(v->colormap);
    u->skin = COM_FloatToInt(v->skin);
    u->effects = COM_FloatToInt(v->effects);
}

// The room an update needs before it may be written.
static int SV_UpdateRoom(int bits) {
    int room = (bits & UPD_TRANSLUCENT) ? SV_UPDATE_ROOM_ALPHA : SV_UPDATE_ROOM;
    if (sv.protocol != PROTOCOL_15)
        room += 1;
    if (net_maxdatagram == MAX_DATAGRAM_LARGE)
        room += SV_UPDATE_HEADROOM;
    return room;
}

void SV_WriteEntitiesToClient(edict_t *client_edict, sizebuf_t *buf) {
    float eye[3];
    for (int i = 0; i < 3; i++)
        eye[i] = client_edict->v.origin[i] + client_edict->v.view_offset[i];
    SV_ComputeFatPVS(eye, sv.worldmodel);

    for (int e = 1; e < sv.num_edicts; e++) {
        edict_t *ent = ED_EdictAt(e);
        if (ent != client_edict) {
            if (!ent->v.model_index)
                continue;
            if (!SV_EntityText("SV_WriteEntitiesToClient", ent->v.model)[0])
                continue;
            if (!SV_EdictVisible(ent))
                continue;
        }

        net_update_t update;
        SV_BuildUpdate(e, ent, &update);
        if (buf->maxsize - buf->cursize < SV_UpdateRoom(update.bits)) {
            if (COM_Throttle(&sv_overflow_stamp, SV_THROTTLE_SECONDS))
                Con_Printf("packet overflow\n");
            return;
        }
        NET_WriteEntityUpdate(buf, sv.protocol, &update);
    }
}

//==== Player status ===========================================================================

// The program's item bits with the extra ones it keeps elsewhere: its own "items2" field, or
// the level-to-level server flags in the top bits. Shifted unsigned, so high bits stay defined.
static int SV_ItemBits(edict_t *player) {
    unsigned items = (unsigned)COM_FloatToInt(player->v.items);
    const prvalue_t *items2 = GetEdictFieldValue(player, "items2");
    if (items2)
        return (int)(items | ((unsigned)COM_FloatToInt(items2->f) << 23));
    return (int)(items | ((unsigned)COM_FloatToInt(pr_sysvars->server_flags) << 28));
}

static void SV_WriteDamage(edict_t *player, sizebuf_t *buf) {
    edict_t *inflictor = (edict_t *)pr_EdictOffset("SV_WriteClientdataToMessage",
                                                   player->v.damage_inflictor, 0);
    float centre[3];
    SV_BoxCentre(inflictor, centre);
    SZ_WriteByte(buf, svc_damage);
    SZ_WriteByte(buf, COM_FloatToInt(player->v.damage_saved));
    SZ_WriteByte(buf, COM_FloatToInt(player->v.damage_taken));
    for (int i = 0; i < 3; i++)
        SZ_WriteCoord(buf, centre[i]);
    player->v.damage_taken = 0;
    player->v.damage_saved = 0;
}

void SV_WriteClientdataToMessage(edict_t *player, sizebuf_t *buf) {
    entfields_t *v = &player->v;
    if (v->damage_taken != 0 || v->damage_saved != 0)
        SV_WriteDamage(player, buf);

    SV_ComputeIdealPitch(player);

    if (v->fix_angle != 0) {
        SZ_WriteByte(buf, svc_setangle);
        for (int i = 0; i < 3; i++)
            SZ_WriteAngle(buf, v->angles[i]);
        v->fix_angle = 0;
    }

    net_clientdata_t data = {};
    int bits = CD_ITEMS | CD_WEAPON;
    if (v->view_offset[2] != DEFAULT_VIEWHEIGHT)
        bits |= CD_VIEWHEIGHT;
    if (v->idealpitch != 0)
        bits |= CD_IDEALPITCH;
    if (COM_FloatToInt(v->flags) & FL_ONGROUND)
        bits |= CD_ONGROUND;
    if (v->water_level >= 2)
        bits |= CD_INWATER;
    for (int i = 0; i < 3; i++) {
        if (v->kick_angles[i] != 0)
            bits |= CD_PUNCH_X << i;
        if (v->velocity[i] != 0)
            bits |= CD_VELOCITY_X << i;
        data.punch[i] = v->kick_angles[i];
        data.velocity[i] = v->velocity[i];
    }
    if (v->weapon_frame != 0)
        bits |= CD_WEAPONFRAME;
    if (v->armor_value != 0)
        bits |= CD_ARMOR;

    // The writer adds the high-byte bits of protocol 21000 from the values themselves.
    data.bits = bits;
    data.view_height = v->view_offset[2];
    data.ideal_pitch = v->idealpitch;
    data.items = SV_ItemBits(player);
    data.weapon_frame = COM_FloatToInt(v->weapon_frame);
    data.armor = COM_FloatToInt(v->armor_value);
    data.weapon_model =
        SV_ModelIndex(SV_EntityText("SV_WriteClientdataToMessage", v->weapon_model));
    data.health = COM_FloatToInt(v->health);
    data.ammo = COM_FloatToInt(v->current_ammo);
    data.shells = COM_FloatToInt(v->ammo_shells);
    data.nails = COM_FloatToInt(v->ammo_nails);
    data.rockets = COM_FloatToInt(v->ammo_rockets);
    data.cells = COM_FloatToInt(v->ammo_cells);
    data.weapon = COM_FloatToInt(v->weapon);
    NET_WriteClientData(buf, sv.protocol, &data);
}

//==== Sending =================================================================================

bool SV_SendClientDatagram(svclient_t *client) {
    sizebuf_t msg = {};
    msg.data = sv_client_datagram;
    msg.maxsize = net_maxdatagram < MAX_DATAGRAM_LARGE ? net_maxdatagram : MAX_DATAGRAM_LARGE;
    msg.name = "SV_SendClientDatagram";

    SZ_WriteByte(&msg, svc_time);
    SZ_WriteFloat(&msg, (float)sv.time);
    SV_WriteClientdataToMessage(client->edict, &msg);
    SV_WriteEntitiesToClient(client->edict, &msg);
    // Shared events that do not fit are left out for this client this frame.
    if (msg.cursize + sv.datagram.cursize < msg.maxsize)
        SZ_Append(&msg, sv.datagram.data, sv.datagram.cursize);

    if (NET_SendUnreliableMessage(client->client_connection, &msg) == -1) {
        SV_DropCrashed(client);
        return false;
    }
    return true;
}

static void SV_UpdateFrags(void) {
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        current_client = client;
        if (!client->edict)
            continue;
        // Compared as sent: a fractional count would otherwise go out every frame.
        int frags = COM_FloatToInt(client->edict->v.frags);
        if (client->last_sent_frags == frags)
            continue;
        for (int j = 0; j < svstatic.maxclients; j++) {
            svclient_t *other = &svstatic.clients[j];
            if (!other->active)
                continue;
            SZ_WriteByte(&other->message, svc_updatefrags);
            SZ_WriteByte(&other->message, i);
            SZ_WriteShort(&other->message, frags);
        }
        client->last_sent_frags = frags;
    }
}

void SV_BroadcastReliable(void) {
    SV_UpdateFrags();
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (client->active)
            SZ_Append(&client->message, sv.reliable_broadcast.data, sv.reliable_broadcast.cursize);
    }
    SZ_Reset(&sv.reliable_broadcast);
}

void SV_SendNop(svclient_t *client) {
    byte      data[4];
    sizebuf_t msg = {0, 0, data, sizeof(data), 0, "SV_SendNop"};
    SZ_WriteByte(&msg, svc_nop);
    if (NET_SendUnreliableMessage(client->client_connection, &msg) == -1)
        SV_DropCrashed(client);
    client->last_message = host_real_seconds;
}

// The reliable part of one slot's frame: a waiting message goes out once the connection can
// take it, and a pending drop happens then, after what was queued for the client.
static void SV_SendReliable(svclient_t *client) {
    if (client->message.overflowed) {
        SV_RemoveClient(1);
        client->message.overflowed = 0;
        return;
    }
    if (!client->message.cursize && !client->drop_pending)
        return;
    if (!NET_CanSendMessage(client->client_connection))
        return;
    if (client->drop_pending) {
        SV_RemoveClient(0);
        return;
    }
    if (NET_SendMessage(client->client_connection, &client->message) == -1)
        SV_RemoveClient(1);
    SZ_Reset(&client->message);
    client->last_message = host_real_seconds;
    client->send_signon = 0;
}

void SV_SendAllClientMessages(void) {
    SV_BroadcastReliable();
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        // A slot without an edict has no level to be served from.
        if (!client->active || !client->edict)
            continue;
        current_client = client;
        current_player = client->edict;
        if (client->spawned) {
            if (!SV_SendClientDatagram(client))
                continue;
        } else if (!client->send_signon) {
            if (host_real_seconds - client->last_message > SV_NOP_SECONDS)
                SV_SendNop(client);
            continue;
        }
        SV_SendReliable(client);
    }
    SV_ClearMuzzleFlashes();
}

void SV_ClearMuzzleFlashes(void) {
    for (int e = 1; e < sv.num_edicts; e++) {
        edict_t *ent = ED_EdictAt(e);
        ent->v.effects = (float)(COM_FloatToInt(ent->v.effects) & ~SV_MUZZLE_FLASH);
    }
}
