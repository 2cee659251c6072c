// net_proto.cpp: lays out and takes apart the server and client messages whose form depends on
// the protocol. Owns no state; what to send and what a value means stay with server and client.
#include "net/protocol.h"

#include <string.h>

//==== Tables ==================================================================================

const char *const svc_names[NUM_SVC_CODES] = {
    "svc_bad", "svc_nop", "svc_disconnect", "svc_updatestat", "svc_version", "svc_setview",
    "svc_sound", "svc_time", "svc_print", "svc_stufftext", "svc_setangle", "svc_serverinfo",
    "svc_lightstyle", "svc_updatename", "svc_updatefrags", "svc_clientdata", "svc_stopsound",
    "svc_updatecolors", "svc_particle", "svc_damage", "svc_spawnstatic",
    "OBSOLETE svc_spawnbinary", "svc_spawnbaseline", "svc_temp_entity", "svc_setpause",
    "svc_signonnum", "svc_centerprint", "svc_killedmonster", "svc_foundsecret",
    "svc_spawnstaticsound", "svc_intermission", "svc_finale", "svc_cdtrack", "svc_sellscreen",
    "svc_cutscene", "svc_showlmp", "svc_hidelmp", "svc_skybox",
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
    "svc_skyboxsize", "svc_fog",
};

// An update's coordinates and angles travel interleaved, axis by axis.
static const int upd_origin_bits[3] = {UPD_ORIGIN_X, UPD_ORIGIN_Y, UPD_ORIGIN_Z};
static const int upd_angle_bits[3] = {UPD_PITCH, UPD_YAW, UPD_ROLL};

// The high bytes of player status under 21000, in wire order.
static const int cd_high_bits[6] = {
    CD_ARMOR_HIGH, CD_AMMO_HIGH, CD_SHELLS_HIGH, CD_NAILS_HIGH, CD_ROCKETS_HIGH, CD_CELLS_HIGH
};

//==== Static helpers ==========================================================================

static int *NET_ClientDataHighValue(net_clientdata_t *data, int i) {
    // The order must match cd_high_bits: the writer and the reader walk both tables with the same
    // index, so a change in only one would attach a high byte to the wrong value.
    int *values[6] = {&data->armor, &data->ammo, &data->shells, &data->nails, &data->rockets,
                      &data->cells};
    // The pointer leads into data, not into the local array, so it stays good for as long as the
    // caller's struct does.
    return values[i];
}

static void NET_WriteCoords(sizebuf_t *buf, const float v[3]) {
    for (int i = 0; i < 3; i++)
        SZ_WriteCoord(buf, v[i]);
}

static void NET_ReadCoords(float v[3]) {
    for (int i = 0; i < 3; i++)
        v[i] = NET_ReadCoord();
}

// Shared by baselines and static entities. The order of fields is the wire order that
// NET_ReadEntityState expects, so the two must change together.
static void NET_WriteEntityStateFields(sizebuf_t *buf, int protocol, const net_entstate_t *s) {
    NET_WriteModelIndex(buf, protocol, s->model_index);
    SZ_WriteByte(buf, s->frame);
    SZ_WriteByte(buf, s->colormap);
    SZ_WriteByte(buf, s->skin);
    for (int i = 0; i < 3; i++) {
        SZ_WriteCoord(buf, s->origin[i]);
        SZ_WriteAngle(buf, s->angles[i]);
    }
}

static void NET_WriteBeam(sizebuf_t *buf, const net_tent_t *tent) {
    SZ_WriteShort(buf, tent->entity);
    NET_WriteCoords(buf, tent->origin);
    NET_WriteCoords(buf, tent->end);
}

static void NET_ReadBeam(net_tent_t *tent) {
    tent->entity = NET_ReadShort();
    NET_ReadCoords(tent->origin);
    NET_ReadCoords(tent->end);
}

// Below PROTOCOL_10001 both kinds of sound use a byte, at PROTOCOL_10001 both use a short, and
// above it only static sounds go back to a byte. The test relies on the numeric order of the
// protocol constants.
static bool NET_SoundIndexIsByte(int protocol, bool for_static_sound) {
    return protocol < PROTOCOL_10001 || (for_static_sound && protocol > PROTOCOL_10001);
}

// Index of the lowest set bit; a weapon value of 0 has none and travels as 0.
static int NET_LowestBit(int value) {
    // Unsigned, so that bit 31 can be tested without shifting into an int's sign. A value of 12
    // has bits 2 and 3 set and gives 2.
    unsigned v = (unsigned)value;
    for (int i = 0; i < 32; i++) {
        if (v & (1u << i))
            return i;
    }
    return 0;
}

// Attenuation 4 would be 256 and wrap to 0, which makes the faintest sound heard everywhere.
static int NET_AttenuationByte(float attenuation) {
    // Attenuation travels in steps of 1/64: 1.0 is sent as 64 and the readers divide by 64 again.
    // The cap of 255 stands for about 3.98.
    int b = COM_FloatToInt(attenuation * 64.0);
    return b < 0 ? 0 : b > 255 ? 255 : b;
}

// Maps 0..1 to 0..255, with the added half rounding to the nearest step: 0.5 gives 127.5 + 0.5 =
// 128. Values outside the range are held at its ends, so 1.5 becomes 255 instead of wrapping.
static int NET_ColorByte(float c) {
    int b = COM_FloatToInt(c * 255.0 + 0.5);
    return b < 0 ? 0 : b > 255 ? 255 : b;
}

//==== Protocol properties =====================================================================

bool NET_ProtocolValid(int protocol) {
    // Exact matches only. The layout choices below use tests such as "less than" or "not equal",
    // so an unlisted number would still be given some layout instead of being refused there.
    return protocol == PROTOCOL_15 || protocol == PROTOCOL_10000 || protocol == PROTOCOL_10001
        || protocol == PROTOCOL_10002 || protocol == PROTOCOL_21000;
}

int NET_ProtocolMaxDatagram(int protocol) {
    return protocol == PROTOCOL_15 ? MAX_DATAGRAM_15 : MAX_DATAGRAM_LARGE;
}

// NET_WriteTempEntity and NET_ReadTempEntity both switch on this result, so a type's form is
// decided in one place. Unlisted types count as a bare point; a new type that carries more must be
// added here, or its extra fields are neither sent nor read.
net_tent_layout_t NET_TempEntityLayout(int type) {
    switch (type) {
    case 5: case 6: case 9: case 13: return TENT_BEAM;
    case 12:                         return TENT_COLORMAP_POINT;
    case 16:                         return TENT_LIGHT_POINT;
    case 17:                         return TENT_MODEL_BEAM;
    case 18:                         return TENT_COLOR_LIGHT_POINT;
    default:                         return TENT_POINT;
    }
}

//==== Writers =================================================================================

void NET_WriteModelIndex(sizebuf_t *buf, int protocol, int index) {
    if (protocol == PROTOCOL_15)
        SZ_WriteByte(buf, index);
    else
        SZ_WriteShort(buf, index);
}

void NET_WriteSoundIndex(sizebuf_t *buf, int protocol, int index, bool for_static_sound) {
    if (NET_SoundIndexIsByte(protocol, for_static_sound))
        SZ_WriteByte(buf, index);
    else
        SZ_WriteShort(buf, index);
}

// The command byte and the entity number come before the state. NET_ReadEntityState reads neither,
// so its caller must take both off the message first.
void NET_WriteBaseline(sizebuf_t *buf, int protocol, int entity, const net_entstate_t *state) {
    SZ_WriteByte(buf, svc_spawnbaseline);
    SZ_WriteShort(buf, entity);
    NET_WriteEntityStateFields(buf, protocol, state);
}

// The same state block as a baseline, but with no entity number in front of it.
void NET_WriteStatic(sizebuf_t *buf, int protocol, const net_entstate_t *state) {
    SZ_WriteByte(buf, svc_spawnstatic);
    NET_WriteEntityStateFields(buf, protocol, state);
}

// Has no field mask, unlike NET_WriteSoundPacket: volume and attenuation are sent even when they
// equal the defaults.
void NET_WriteStaticSound(sizebuf_t *buf, int protocol, const net_sound_t *sound) {
    SZ_WriteByte(buf, svc_spawnstaticsound);
    NET_WriteCoords(buf, sound->origin);
    NET_WriteSoundIndex(buf, protocol, sound->sound_index, true);
    SZ_WriteByte(buf, sound->volume);
    SZ_WriteByte(buf, NET_AttenuationByte(sound->attenuation));
}

void NET_WriteSoundPacket(sizebuf_t *buf, int protocol, const net_sound_t *sound) {
    // Volume and attenuation are sent only when they differ from the defaults, which
    // NET_ReadSoundPacket fills in for a clear bit. Both ends must therefore agree on the default
    // values.
    int mask = 0;
    if (sound->volume != DEFAULT_SOUND_VOLUME)
        mask |= SND_FIELD_VOLUME;
    if (sound->attenuation != DEFAULT_SOUND_ATTENUATION)
        mask |= SND_FIELD_ATTENUATION;
    SZ_WriteByte(buf, svc_sound);
    SZ_WriteByte(buf, mask);
    if (mask & SND_FIELD_VOLUME)
        SZ_WriteByte(buf, sound->volume);
    if (mask & SND_FIELD_ATTENUATION)
        SZ_WriteByte(buf, NET_AttenuationByte(sound->attenuation));
    // Unsigned: a large entity number would overflow the int product.
    SZ_WriteShort(buf, (int)(((unsigned)sound->entity << 3) | ((unsigned)sound->channel & 7)));
    NET_WriteSoundIndex(buf, protocol, sound->sound_index, false);
    NET_WriteCoords(buf, sound->origin);
}

void NET_WriteEntityUpdate(sizebuf_t *buf, int protocol, const net_update_t *u) {
    // The caller's UPD_SIGNAL and UPD_MOREBITS are dropped, because both describe the header and
    // are worked out again here. This lets bits stored by NET_ReadEntityUpdate be passed back in
    // unchanged.
    int bits = u->bits & 0xFFFF & ~(UPD_SIGNAL | UPD_MOREBITS);
    // A number the byte cannot hold must travel as a short, or it names another entity.
    if (u->entity < 0 || u->entity > 255)
        bits |= UPD_LONGENTITY;
    // Tested after UPD_LONGENTITY may have been added, so that a flag set just above still brings
    // the second byte with it.
    if (bits & 0xFF00)
        bits |= UPD_MOREBITS;

    // There is no svc_ command byte: the signal bit in this first byte marks the message as an
    // entity update. The reader gets this byte as an argument.
    SZ_WriteByte(buf, (bits & 0xFF) | UPD_SIGNAL);
    if (bits & UPD_MOREBITS)
        SZ_WriteByte(buf, bits >> 8);
    if (bits & UPD_LONGENTITY)
        SZ_WriteShort(buf, u->entity);
    else
        SZ_WriteByte(buf, u->entity);

    // From here on a field is sent only if its bit is set, and the reader takes a missing one from
    // the baseline. The caller must set the bit for each value that differs from the baseline.
    if (bits & UPD_MODEL)
        NET_WriteModelIndex(buf, protocol, u->model_index);
    if (bits & UPD_FRAME)
        SZ_WriteByte(buf, u->frame);
    if (bits & UPD_COLORMAP)
        SZ_WriteByte(buf, u->colormap);
    if (bits & UPD_SKIN)
        SZ_WriteByte(buf, u->skin);
    // Effects are the exception to the baseline rule: the reader uses 0 when the bit is clear, so
    // nonzero effects need the bit whatever the baseline was.
    if (bits & UPD_EFFECTS)
        SZ_WriteByte(buf, u->effects);

    for (int i = 0; i < 3; i++) {
        if (bits & upd_origin_bits[i])
            SZ_WriteCoord(buf, u->origin[i]);
        if (bits & upd_angle_bits[i])
            SZ_WriteAngle(buf, u->angles[i]);
    }

    // The leading format number tells the reader that fullbright follows alpha. With another
    // number it reads alpha alone.
    if (bits & UPD_TRANSLUCENT) {
        SZ_WriteFloat(buf, (float)UPD_TRANSLUCENT_FORMAT);
        SZ_WriteFloat(buf, u->alpha);
        SZ_WriteFloat(buf, u->fullbright);
    }
}

void NET_WriteClientData(sizebuf_t *buf, int protocol, const net_clientdata_t *d) {
    // A copy, because NET_ClientDataHighValue takes a struct it could change and d is const.
    net_clientdata_t data = *d;
    // Only the first 16 flags are taken from the caller. The extension flag is recomputed, and the
    // high-byte flags return only under PROTOCOL_21000, since the other protocols have no place
    // for them.
    int bits = data.bits & 0xFFFF & ~CD_EXTEND1;
    if (protocol == PROTOCOL_21000) {
        for (int i = 0; i < 6; i++)
            bits |= data.bits & cd_high_bits[i];
        for (int i = 0; i < 6; i++) {
            // Ammo of 300 is 0x012C: its low byte 44 goes in the usual place, this flag is raised,
            // and the high byte 1 follows at the end. The reader rebuilds 44 | 1 << 8 = 300.
            if (*NET_ClientDataHighValue(&data, i) & 0xFF00)
                bits |= cd_high_bits[i];
        }
        if (bits & 0xFF0000)
            bits |= CD_EXTEND1;
    }

    SZ_WriteByte(buf, svc_clientdata);
    SZ_WriteShort(buf, bits);
    if (bits & CD_EXTEND1)
        SZ_WriteByte(buf, bits >> 16);

    if (bits & CD_VIEWHEIGHT)
        SZ_WriteChar(buf, COM_FloatToInt(data.view_height));
    if (bits & CD_IDEALPITCH)
        SZ_WriteChar(buf, COM_FloatToInt(data.ideal_pitch));
    for (int i = 0; i < 3; i++) {
        if (bits & (CD_PUNCH_X << i))
            SZ_WriteChar(buf, COM_FloatToInt(data.punch[i]));
        // Velocity travels in steps of 16: 320 is sent as 20 and read back as 320. A signed byte
        // covers -2048 to 2032, and finer differences are lost.
        if (bits & (CD_VELOCITY_X << i))
            SZ_WriteChar(buf, COM_FloatToInt(data.velocity[i] / 16.0));
    }
    // Items, health, the ammo counts and the weapon have no flag and are sent each time.
    SZ_WriteLong(buf, data.items);
    if (bits & CD_WEAPONFRAME)
        SZ_WriteByte(buf, data.weapon_frame);
    // The low byte of armor depends on CD_ARMOR, while the high byte has its own flag. Without
    // CD_ARMOR, armor of 300 would arrive as 256, so the caller must set it for nonzero armor.
    if (bits & CD_ARMOR)
        SZ_WriteByte(buf, data.armor);
    if (bits & CD_WEAPON)
        NET_WriteModelIndex(buf, protocol, data.weapon_model);
    SZ_WriteShort(buf, data.health);
    SZ_WriteByte(buf, data.ammo);
    SZ_WriteByte(buf, data.shells);
    SZ_WriteByte(buf, data.nails);
    SZ_WriteByte(buf, data.rockets);
    SZ_WriteByte(buf, data.cells);
    // With standard_items the weapon value itself fits the byte; otherwise its bit number is sent,
    // so 4096 travels as 12 and the reader shifts it back. Both ends need the same setting.
    SZ_WriteByte(buf, standard_items ? data.weapon : NET_LowestBit(data.weapon));

    // The high bytes come after the whole ordinary message, in the order of cd_high_bits, which is
    // where the reader looks for them.
    for (int i = 0; i < 6; i++) {
        if (bits & cd_high_bits[i])
            SZ_WriteByte(buf, *NET_ClientDataHighValue(&data, i) >> 8);
    }
}

void NET_WriteTempEntity(sizebuf_t *buf, const net_tent_t *tent) {
    SZ_WriteByte(buf, svc_temp_entity);
    SZ_WriteByte(buf, tent->type);
    switch (NET_TempEntityLayout(tent->type)) {
    case TENT_POINT:
        NET_WriteCoords(buf, tent->origin);
        break;
    case TENT_BEAM:
        NET_WriteBeam(buf, tent);
        break;
    case TENT_COLORMAP_POINT:
        NET_WriteCoords(buf, tent->origin);
        SZ_WriteByte(buf, tent->color);
        SZ_WriteByte(buf, tent->color_count);
        break;
    case TENT_LIGHT_POINT:
        NET_WriteCoords(buf, tent->origin);
        NET_WriteCoords(buf, tent->light);
        break;
    case TENT_MODEL_BEAM:
        SZ_WriteString(buf, tent->model);
        NET_WriteBeam(buf, tent);
        break;
    case TENT_COLOR_LIGHT_POINT:
        NET_WriteCoords(buf, tent->origin);
        SZ_WriteByte(buf, tent->color);
        // This layout is no beam, yet it uses end for a second set of coordinates, sent between
        // the color and the light.
        NET_WriteCoords(buf, tent->end);
        NET_WriteCoords(buf, tent->light);
        break;
    }
}

void NET_WriteParticle(sizebuf_t *buf, const net_particle_t *p) {
    SZ_WriteByte(buf, svc_particle);
    NET_WriteCoords(buf, p->origin);
    for (int i = 0; i < 3; i++) {
        // Direction travels in sixteenths within a signed byte: 2.5 becomes 40, while 10 becomes
        // 160 and is held at 127, or 7.9375. Without the limit, 160 would read back as -96 and
        // reverse the direction.
        int d = COM_FloatToInt(p->direction[i] * 16.0);
        SZ_WriteChar(buf, d < -128 ? -128 : d > 127 ? 127 : d);
    }
    SZ_WriteByte(buf, p->count);
    SZ_WriteByte(buf, p->color);
}

void NET_WriteMove(sizebuf_t *buf, const net_move_t *move) {
    SZ_WriteByte(buf, clc_move);
    SZ_WriteFloat(buf, move->time);
    for (int i = 0; i < 3; i++)
        SZ_WriteAngle(buf, move->angles[i]);
    SZ_WriteShort(buf, COM_FloatToInt(move->forward));
    SZ_WriteShort(buf, COM_FloatToInt(move->side));
    SZ_WriteShort(buf, COM_FloatToInt(move->up));
    SZ_WriteByte(buf, move->buttons);
    SZ_WriteByte(buf, move->impulse);
}

void NET_WriteFog(sizebuf_t *buf, const net_fog_t *fog) {
    SZ_WriteByte(buf, svc_fog);
    SZ_WriteByte(buf, fog->enabled ? 1 : 0);
    // The message ends after the flag when fog is off, and NET_ReadFog stops at the same place.
    if (!fog->enabled)
        return;
    SZ_WriteFloat(buf, fog->density);
    for (int i = 0; i < 3; i++)
        SZ_WriteByte(buf, NET_ColorByte(fog->color[i]));
}

static void NET_WriteNameList(sizebuf_t *buf, const char *const *names) {
    // Entry 0 is skipped, so the first name sent has index 1 and the order sent fixes the
    // numbering. The list stops at a null or empty name, as an empty string would look like the
    // end mark; a null list sends the mark alone.
    for (int i = 1; names && i < MAX_PROTO_MODELS && names[i] && names[i][0]; i++)
        SZ_WriteString(buf, names[i]);
    SZ_WriteByte(buf, 0);
}

void NET_WriteServerInfo(sizebuf_t *buf, int protocol, int maxclients, int deathmatch,
                         const char *title, const char *const *model_names,
                         const char *const *sound_names) {
    SZ_WriteByte(buf, svc_serverinfo);
    SZ_WriteLong(buf, protocol);
    SZ_WriteByte(buf, maxclients);
    // Any nonzero mode is sent as 1, so the receiver learns only whether deathmatch is on.
    SZ_WriteByte(buf, deathmatch ? 1 : 0);
    SZ_WriteString(buf, title);
    NET_WriteNameList(buf, model_names);
    NET_WriteNameList(buf, sound_names);
}

//==== Readers =================================================================================

int NET_ReadModelIndex(int protocol) {
    return protocol == PROTOCOL_15 ? NET_ReadByte() : NET_ReadShort();
}

// The flag must suit the message being read: a wrong width would shift each field that follows.
int NET_ReadSoundIndex(int protocol, bool for_static_sound) {
    return NET_SoundIndexIsByte(protocol, for_static_sound) ? NET_ReadByte() : NET_ReadShort();
}

bool NET_ReadEntityState(int protocol, net_entstate_t *s) {
    s->model_index = NET_ReadModelIndex(protocol);
    s->frame = NET_ReadByte();
    s->colormap = NET_ReadByte();
    s->skin = NET_ReadByte();
    for (int i = 0; i < 3; i++) {
        s->origin[i] = NET_ReadCoord();
        s->angles[i] = NET_ReadAngle();
    }
    // The fields are stored before this one check at the end, so on false the state may be partly
    // meaningless and must not be used.
    return !net_bad_read;
}

bool NET_ReadStaticSound(int protocol, net_sound_t *sound) {
    // Clears entity and channel too, which a static sound does not carry.
    memset(sound, 0, sizeof(*sound));
    NET_ReadCoords(sound->origin);
    sound->sound_index = NET_ReadSoundIndex(protocol, true);
    sound->volume = NET_ReadByte();
    sound->attenuation = NET_ReadByte() / 64.0f;
    return !net_bad_read;
}

bool NET_ReadSoundPacket(int protocol, net_sound_t *sound) {
    // Without the mask it is unknown which fields follow, so a failed read returns before the
    // sound is touched.
    int mask = NET_ReadByte();
    if (net_bad_read)
        return false;
    sound->volume = (mask & SND_FIELD_VOLUME) ? NET_ReadByte() : DEFAULT_SOUND_VOLUME;
    sound->attenuation = (mask & SND_FIELD_ATTENUATION) ? NET_ReadByte() / 64.0f
                                                        : DEFAULT_SOUND_ATTENUATION;
    int where = NET_ReadShort();
    // The short holds the entity above three channel bits: entity 5 on channel 2 is 5 * 8 + 2 =
    // 42. The mask drops bit 15, so the entity comes out as 0 to 4095 even if the short reads as
    // negative.
    sound->entity = (where & 0x7FFF) >> 3;
    sound->channel = where & 7;
    sound->sound_index = NET_ReadSoundIndex(protocol, false);
    NET_ReadCoords(sound->origin);
    return !net_bad_read;
}

bool NET_ReadEntityUpdate(int protocol, int first_byte, const net_entstate_t *baseline,
                          net_update_t *u) {
    // The caller has already read this byte to recognise the update. Reading goes on from the byte
    // after it.
    int bits = first_byte & 0xFF;
    if (bits & UPD_MOREBITS) {
        int more = NET_ReadByte();
        if (net_bad_read)
            return false;
        bits |= more << 8;
    }
    u->bits = bits;
    u->entity = (bits & UPD_LONGENTITY) ? NET_ReadShort() : NET_ReadByte();
    u->model_index = (bits & UPD_MODEL) ? NET_ReadModelIndex(protocol) : baseline->model_index;
    u->frame = (bits & UPD_FRAME) ? NET_ReadByte() : baseline->frame;
    u->colormap = (bits & UPD_COLORMAP) ? NET_ReadByte() : baseline->colormap;
    u->skin = (bits & UPD_SKIN) ? NET_ReadByte() : baseline->skin;
    u->effects = (bits & UPD_EFFECTS) ? NET_ReadByte() : 0;

    for (int i = 0; i < 3; i++) {
        u->origin[i] = (bits & upd_origin_bits[i]) ? NET_ReadCoord() : baseline->origin[i];
        u->angles[i] = (bits & upd_angle_bits[i]) ? NET_ReadAngle() : baseline->angles[i];
    }

    // An update without the translucent block resets these to opaque values; nothing is kept from
    // earlier contents of u.
    u->alpha = 1.0f;
    u->fullbright = 0.0f;
    if (bits & UPD_TRANSLUCENT) {
        float format = NET_ReadFloat();
        u->alpha = NET_ReadFloat();
        if (COM_FloatToInt(format) == UPD_TRANSLUCENT_FORMAT)
            u->fullbright = NET_ReadFloat();
    }
    return !net_bad_read;
}

bool NET_ReadClientData(int protocol, net_clientdata_t *d) {
    // A short read as negative would fill the upper half with ones, which would then pass for
    // high-byte flags. The mask keeps only the 16 bits sent.
    int bits = NET_ReadShort() & 0xFFFF;
    if (net_bad_read)
        return false;
    if (protocol == PROTOCOL_21000 && (bits & CD_EXTEND1)) {
        bits |= (NET_ReadByte() & 0xFF) << 16;
        // Tested after the third byte has been merged in, so a flag in that byte counts. The shift
        // is unsigned because a byte of 128 or more moved up 24 places does not fit an int.
        if (bits & CD_EXTEND2)
            bits |= (int)((unsigned)(NET_ReadByte() & 0xFF) << 24);
        if (net_bad_read)
            return false;
    }
    d->bits = bits;
    d->view_height = (bits & CD_VIEWHEIGHT) ? NET_ReadChar() : DEFAULT_VIEWHEIGHT;
    d->ideal_pitch = (bits & CD_IDEALPITCH) ? NET_ReadChar() : 0;
    for (int i = 0; i < 3; i++) {
        d->punch[i] = (bits & (CD_PUNCH_X << i)) ? NET_ReadChar() : 0;
        d->velocity[i] = (bits & (CD_VELOCITY_X << i)) ? NET_ReadChar() * 16.0f : 0;
    }
    d->items = NET_ReadLong();
    d->weapon_frame = (bits & CD_WEAPONFRAME) ? NET_ReadByte() : 0;
    d->armor = (bits & CD_ARMOR) ? NET_ReadByte() : 0;
    d->weapon_model = (bits & CD_WEAPON) ? NET_ReadModelIndex(protocol) : 0;
    d->health = NET_ReadShort();
    d->ammo = NET_ReadByte();
    d->shells = NET_ReadByte();
    d->nails = NET_ReadByte();
    d->rockets = NET_ReadByte();
    d->cells = NET_ReadByte();
    int weapon = NET_ReadByte();
    // The mask keeps the shift below 32, beyond which its result is undefined: a byte of 33 is
    // treated as 1 and gives 2.
    d->weapon = standard_items ? weapon : (int)(1u << (weapon & 31));
    if (net_bad_read)
        return false;

    if (protocol != PROTOCOL_21000)
        return true;
    // Runs after the low bytes are stored, since each high byte is merged into its value with an
    // OR. Armor without a low byte was set to 0 for the same reason.
    for (int i = 0; i < 6; i++) {
        if (!(bits & cd_high_bits[i]))
            continue;
        int high = NET_ReadByte();
        if (net_bad_read)
            return false;
        *NET_ClientDataHighValue(d, i) |= high << 8;
    }
    return true;
}

bool NET_ReadTempEntity(net_tent_t *tent) {
    // Fields the type's layout does not carry stay 0, so callers never see leftovers from an
    // earlier entity.
    memset(tent, 0, sizeof(*tent));
    tent->type = NET_ReadByte();
    if (net_bad_read)
        return false;
    switch (NET_TempEntityLayout(tent->type)) {
    case TENT_POINT:
        NET_ReadCoords(tent->origin);
        break;
    case TENT_BEAM:
        NET_ReadBeam(tent);
        break;
    case TENT_COLORMAP_POINT:
        NET_ReadCoords(tent->origin);
        tent->color = NET_ReadByte();
        tent->color_count = NET_ReadByte();
        break;
    case TENT_LIGHT_POINT:
        NET_ReadCoords(tent->origin);
        NET_ReadCoords(tent->light);
        break;
    case TENT_MODEL_BEAM:
        // The limit is one below the array size, which leaves room for the terminating zero. The
        // name comes before the beam on the wire and must be read first.
        COM_StrCopyN(tent->model, NET_ReadString(), (int)sizeof(tent->model) - 1);
        NET_ReadBeam(tent);
        break;
    case TENT_COLOR_LIGHT_POINT:
        NET_ReadCoords(tent->origin);
        tent->color = NET_ReadByte();
        NET_ReadCoords(tent->end);
        NET_ReadCoords(tent->light);
        break;
    }
    return !net_bad_read;
}

bool NET_ReadParticle(net_particle_t *p) {
    NET_ReadCoords(p->origin);
    for (int i = 0; i < 3; i++)
        p->direction[i] = NET_ReadChar() * (1.0f / 16.0f);
    int count = NET_ReadByte();
    // One byte value is reserved for the large burst: PARTICLE_COUNT_FULL is turned into 1024,
    // which a byte could not hold. Other counts are taken as they are.
    p->count = count == PARTICLE_COUNT_FULL ? 1024 : count;
    p->color = NET_ReadByte();
    return !net_bad_read;
}

bool NET_ReadMove(net_move_t *move) {
    // The clc_move byte is not read here; the caller must have consumed it.
    move->time = NET_ReadFloat();
    for (int i = 0; i < 3; i++)
        move->angles[i] = NET_ReadAngle();
    move->forward = NET_ReadShort();
    move->side = NET_ReadShort();
    move->up = NET_ReadShort();
    move->buttons = NET_ReadByte();
    move->impulse = NET_ReadByte();
    return !net_bad_read;
}

bool NET_ReadFog(net_fog_t *fog) {
    memset(fog, 0, sizeof(*fog));
    fog->enabled = NET_ReadByte();
    if (net_bad_read)
        return false;
    // Fog switched off is a complete message, not a failure; density and color keep the zeros set
    // above.
    if (!fog->enabled)
        return true;
    fog->density = NET_ReadFloat();
    for (int i = 0; i < 3; i++)
        fog->color[i] = NET_ReadByte() / 255.0f;
    return !net_bad_read;
}
