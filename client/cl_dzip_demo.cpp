// cl_dzip_demo.cpp: rebuilds the demo records of a Dzip demo entry from their compact blocks:
// view angles and time as deltas, entities against predicted positions, client data against
// the previous one. The blocks come from cl_dzip.cpp's work buffer; every record goes back
// out through dz_output.
#include <stddef.h>
#include <string.h>

#include "client/cl_dzip.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

#define DEMX_MAX_ENT        1024        // entity numbers 0 to 1023
#define DEMX_LIST_END       1024        // the active list's end mark
#define DEMX_VIEW_HEIGHT    22          // the client data's view height when none is sent
#define DEMX_START_ITEMS    16385       // the items a demo's client data starts from
#define DEMX_RECORD_HEADER  16          // length, three view angles
#define DEMX_UPDATE_BYTES   64          // the longest fast update the decoder writes
#define DEMX_MESSAGE_CODES  39          // codes 0 to 38 go by demx_copy_lengths

#define DEMX_STRING         -1          // the code, then a zero-terminated string
#define DEMX_SPECIAL        0           // a handler of its own

typedef struct {
    byte model_index, frame, colormap, skin, effects;
    byte angles[3];
    byte nolerp_flag;
    byte unused;
    byte listed;            // the entity carries a mask byte in every block
    byte transparency;      // 0 none, else the fullbright value + 1
    int  origin[3];         // coordinate units of 1/8
    int  step[3];           // the last per-block change of the origin
    int  forced;            // bits that force fields into the output
    byte alpha[4];          // a float as stored
} demx_entity_t;

typedef struct {
    signed char view_height, idealpitch, kick_angles[3], velocity[3];
    int         items;
    byte        onground, inwater, noitems;
    byte        weapon_frame, armor, weapon;
    int         health;     // written as 16 bits
    byte        ammo, shells, nails, rockets, cells, active_weapon;
    int         forced;
} demx_clientdata_t;

typedef struct {
    bool              line_done;            // the demo's text line was copied
    uint32_t          angles[3];            // float bit patterns; deltas are added as integers
    uint32_t          time;
    demx_entity_t     current[DEMX_MAX_ENT];
    demx_entity_t     sent[DEMX_MAX_ENT];   // as last written
    demx_entity_t     baseline[DEMX_MAX_ENT];
    int               next[DEMX_MAX_ENT];   // active list: slot 0 the head, 0 = not listed
    int               cursor;               // where the last insertion happened
    demx_clientdata_t clientdata, reference;
    int               baseline_counter;     // entity of the last compact baseline
    bool              baseline_set;         // in the current block
} demx_state_t;

// The block being decoded and the record being rebuilt from it.
typedef struct {
    const byte *in;
    int         in_size;
    int         in_pos;
    byte        out[DZ_OUT_BYTES];
    int         out_size;
} demx_block_t;

//==== State ===================================================================================

static demx_state_t demx;
static demx_block_t demx_block;

// Codes 0 to 38: the bytes copied (code included), DEMX_STRING or DEMX_SPECIAL.
static const signed char demx_copy_lengths[DEMX_MESSAGE_CODES] = {
    DEMX_SPECIAL, 1, 1, 6, 5, 3, DEMX_SPECIAL, DEMX_SPECIAL,            // 0-7
    DEMX_STRING, DEMX_STRING, 4, DEMX_SPECIAL, DEMX_SPECIAL, DEMX_SPECIAL, 4, DEMX_SPECIAL,
    3, 3, 12, 9, 14, 1, DEMX_SPECIAL, DEMX_SPECIAL,                     // 16-23
    2, 2, DEMX_STRING, 1, 1, 10, 1, DEMX_STRING,                        // 24-31
    3, 1, DEMX_STRING, DEMX_SPECIAL, DEMX_STRING, DEMX_STRING, DEMX_SPECIAL,
};

// svc_temp_entity by type, code and type included; 17 adds its model name.
static const byte demx_tent_lengths[18] = {
    8, 8, 8, 8, 8, 16, 16, 8, 8, 16, 8, 8, 10, 16, 8, 8, 14, 17,
};

// Fast-update bits with one byte of data and with two.
static const int demx_update_byte_bits[] = {0x0400, 0x0040, 0x0800, 0x1000, 0x2000,
                                            0x0100, 0x0010, 0x0200};
static const int demx_update_short_bits[] = {0x0002, 0x0004, 0x0008};

//==== Block cursor ============================================================================

// Origins, steps and health add up over a whole demo: they wrap as 32-bit values, which the
// 16-bit fields they are written to do not tell apart, instead of overflowing.
static int Demx_Add(int a, int b) {
    return (int)((uint32_t)a + (uint32_t)b);
}

static int Demx_Sub(int a, int b) {
    return (int)((uint32_t)a - (uint32_t)b);
}

static void Demx_Need(int count) {
    if (count > demx_block.in_size - demx_block.in_pos)
        Sys_Error("demx_decode_block: a block runs past the %d bytes at hand",
                  demx_block.in_size);
}

static void Demx_Room(int count) {
    if (count > DZ_OUT_BYTES - demx_block.out_size)
        Sys_Error("demx_decode_block: a rebuilt record needs more than %d bytes", DZ_OUT_BYTES);
}

static int Demx_ReadByte(void) {
    Demx_Need(1);
    return demx_block.in[demx_block.in_pos++];
}

static int Demx_ReadChar(void) {
    return (signed char)Demx_ReadByte();
}

static int Demx_ReadShort(void) {
    int low = Demx_ReadByte();
    return low | Demx_ReadByte() << 8;
}

static uint32_t Demx_ReadLong(void) {
    uint32_t low = (uint32_t)Demx_ReadShort();
    return low | (uint32_t)Demx_ReadShort() << 16;
}

// The next byte without taking it; -1 when the block has none.
static int Demx_PeekByte(void) {
    if (demx_block.in_pos >= demx_block.in_size)
        return -1;
    return demx_block.in[demx_block.in_pos];
}

static void dem_write(const void *data, int count) {
    Demx_Room(count);
    memcpy(demx_block.out + demx_block.out_size, data, (size_t)count);
    demx_block.out_size += count;
}

static void Demx_PutByte(int value) {
    byte b = (byte)value;
    dem_write(&b, 1);
}

static void Demx_PutShort(int value) {
    byte b[2] = {(byte)value, (byte)(value >> 8)};
    dem_write(b, 2);
}

static void Demx_PutLong(uint32_t value) {
    byte b[4] = {(byte)value, (byte)(value >> 8), (byte)(value >> 16), (byte)(value >> 24)};
    dem_write(b, 4);
}

// Copies count input bytes to the record.
static void dem_copy(int count) {
    Demx_Need(count);
    dem_write(demx_block.in + demx_block.in_pos, count);
    demx_block.in_pos += count;
}

static void dem_skip(int count) {
    Demx_Need(count);
    demx_block.in_pos += count;
}

// Copies a zero-terminated string, its terminator included; one that does not end inside
// the block is fatal.
static void Demx_CopyString(void) {
    const byte *start = demx_block.in + demx_block.in_pos;
    const byte *end = (const byte *)memchr(start, 0, (size_t)(demx_block.in_size -
                                                              demx_block.in_pos));
    if (!end)
        Sys_Error("demx_decode_block: a string runs past the %d bytes at hand",
                  demx_block.in_size);
    dem_copy((int)(end - start) + 1);
}

//==== Active entity list ======================================================================

static void Demx_ListInsert(int entity) {
    if (demx.next[entity])
        return;
    int prev = demx.cursor;
    if (prev >= entity || (prev && !demx.next[prev]))
        prev = 0;
    while (demx.next[prev] < entity)
        prev = demx.next[prev];
    demx.next[entity] = demx.next[prev];
    demx.next[prev] = entity;
    demx.cursor = entity;
}

//==== Message handlers ========================================================================

static void Demx_BadMessage(int code) {
    Sys_Error("bad message %d encountered", code);
}

// An ordinary fast update: its length follows from its bits.
static void Demx_CopyUpdate(int code) {
    int bits = code;
    if (bits & 0x01) {
        Demx_Need(2);
        bits |= demx_block.in[demx_block.in_pos + 1] << 8;
    }
    if (bits & 0x8000)
        Sys_Error("dem_copy_ue(): topmask & 0x80");
    int length = 1 + (bits & 0x01) + ((bits & 0x4000) ? 2 : 1);
    for (int bit : demx_update_byte_bits)
        length += (bits & bit) ? 1 : 0;
    for (int bit : demx_update_short_bits)
        length += (bits & bit) ? 2 : 0;
    dem_copy(length);
}

static void Demx_Time(int code) {
    dem_skip(1);
    demx.time += code == 7 ? (uint32_t)Demx_ReadShort() : Demx_ReadLong();
    Demx_PutByte(7);
    Demx_PutLong(demx.time);
}

static void Demx_TempEntity(void) {
    Demx_Need(2);
    int type = demx_block.in[demx_block.in_pos + 1];
    if (type >= (int)sizeof(demx_tent_lengths))
        Demx_BadMessage(23);
    if (type != 17) {
        dem_copy(demx_tent_lengths[type]);
        return;
    }
    dem_copy(2);
    Demx_CopyString();
    dem_copy(demx_tent_lengths[17] - 3);
}

static void Demx_ServerInfo(void) {
    dem_copy(7);
    Demx_CopyString();
    for (int list = 0; list < 2; list++) {
        int first;
        do {
            first = Demx_PeekByte();
            Demx_CopyString();
        } while (first != 0);
    }
    demx.baseline_counter = 0;
}

// A sound whose entity origin is added back; mask holds the volume (1) and attenuation (2)
// bits. The channel's low three bits are stored as (2 - channel) & 7.
static void Demx_Sound(int mask) {
    mask &= 3;
    Demx_PutByte(6);
    Demx_PutByte(mask);
    if (mask & 1)
        dem_copy(1);
    if (mask & 2)
        dem_copy(1);
    int channel = Demx_ReadShort();
    int entity = channel >> 3;
    if (entity >= DEMX_MAX_ENT)
        Sys_Error("demx_sound: entity %i >= MAX_ENT (%i)", entity, DEMX_MAX_ENT);
    Demx_PutShort((channel & ~7) | ((2 - (channel & 7)) & 7));
    dem_copy(1);
    for (int i = 0; i < 3; i++)
        Demx_PutShort(Demx_Add(Demx_ReadShort(), demx.current[entity].origin[i]));
}

static void Demx_Baseline(void) {
    int v = Demx_ReadShort();
    int entity = (demx.baseline_counter + (v & 0x3FF)) % DEMX_MAX_ENT;
    demx.baseline_counter = entity;
    demx_entity_t b;
    memset(&b, 0, sizeof(b));
    b.model_index = (byte)Demx_ReadByte();
    if (v & 0x400)
        b.frame = (byte)Demx_ReadByte();
    if (v & 0x800)
        b.colormap = (byte)Demx_ReadByte();
    if (v & 0x1000)
        b.skin = (byte)Demx_ReadByte();
    if (v & 0x2000) {
        for (int i = 0; i < 3; i++)
            b.origin[i] = (int16_t)Demx_ReadShort();
    }
    if (v & 0x4000)
        b.angles[1] = (byte)Demx_ReadByte();
    if (v & 0x8000) {
        b.angles[0] = (byte)Demx_ReadByte();
        b.angles[2] = (byte)Demx_ReadByte();
    }
    Demx_PutByte(22);
    Demx_PutShort(entity);
    byte fields[4] = {b.model_index, b.frame, b.colormap, b.skin};
    dem_write(fields, 4);
    for (int i = 0; i < 3; i++) {
        Demx_PutShort(b.origin[i]);
        Demx_PutByte(b.angles[i]);
    }
    demx.baseline[entity] = b;
    demx.baseline_set = true;
}

// Client-data delta fields: mask bit, the field's place in the record, and whether it is a
// signed byte added to the reference's value (else a byte flag that flips).
typedef struct {
    int  bit;
    int  offset;
    bool added;
} demx_cd_field_t;

#define DEMX_CD(field) (int)offsetof(demx_clientdata_t, field)
static const demx_cd_field_t demx_cd_fields[] = {
    {0x01, DEMX_CD(velocity[2]), true},        {0x02, DEMX_CD(velocity[0]), true},
    {0x04, DEMX_CD(velocity[1]), true},        {0x100, DEMX_CD(weapon_frame), true},
    {0x200, DEMX_CD(onground), false},         {0x400, DEMX_CD(kick_angles[0]), true},
    {0x800, DEMX_CD(ammo), true},              {0x1000, -1, true},           // health
    {0x2000, -2, true},                        {0x4000, DEMX_CD(armor), true},  // items
    {0x10000, DEMX_CD(idealpitch), true},      {0x20000, DEMX_CD(shells), true},
    {0x40000, DEMX_CD(nails), true},           {0x80000, DEMX_CD(rockets), true},
    {0x100000, DEMX_CD(weapon), true},         {0x200000, DEMX_CD(active_weapon), true},
    {0x400000, DEMX_CD(inwater), false},       {0x1000000, DEMX_CD(view_height), true},
    {0x2000000, DEMX_CD(cells), true},         {0x4000000, DEMX_CD(kick_angles[1]), true},
    {0x8000000, DEMX_CD(kick_angles[2]), true}, {0x10000000, DEMX_CD(noitems), false},
};

static void Demx_ReadClientData(demx_clientdata_t *s, uint32_t mask) {
    const demx_clientdata_t *r = &demx.reference;
    for (const demx_cd_field_t &f : demx_cd_fields) {
        if (!(mask & (uint32_t)f.bit))
            continue;
        if (f.offset == -1) {
            s->health = Demx_Add(r->health, (int16_t)Demx_ReadShort());
            continue;
        }
        if (f.offset == -2) {
            s->items = r->items ^ (int)Demx_ReadLong();
            continue;
        }
        byte *field = (byte *)s + f.offset;
        const byte *ref = (const byte *)r + f.offset;
        *field = f.added ? (byte)(*ref + Demx_ReadByte()) : (byte)!*ref;
    }
}

static void Demx_ClientData(int first_bits) {
    demx_clientdata_t s = demx.reference;
    uint32_t mask = (uint32_t)first_bits;
    if (mask & 0x08)
        mask |= (uint32_t)Demx_ReadByte() << 8;
    if (mask & 0x8000)
        mask |= (uint32_t)Demx_ReadByte() << 16;
    if (mask & 0x800000)
        mask |= (uint32_t)Demx_ReadByte() << 24;
    Demx_ReadClientData(&s, mask);
    int next = Demx_PeekByte();
    if (next >= 0 && (next & 0xF0) == 0x50) {
        int forced = Demx_ReadByte();
        if (forced & 0x08)
            forced |= Demx_ReadByte() << 8;
        s.forced ^= forced & 0xFF07;
    }

    int  f = s.forced, bits = 0, n = 0;
    byte body[32];
    if (s.view_height != DEMX_VIEW_HEIGHT || (f & 0x800))
        bits |= 0x01, body[n++] = (byte)s.view_height;
    if (s.idealpitch != 0 || (f & 0x1000))
        bits |= 0x02, body[n++] = (byte)s.idealpitch;
    for (int i = 0; i < 3; i++) {
        if (s.kick_angles[i] != 0 || (f & (0x100 << i)))
            bits |= 0x04 << i, body[n++] = (byte)s.kick_angles[i];
        if (s.velocity[i] != 0 || (f & (0x01 << i)))
            bits |= 0x20 << i, body[n++] = (byte)s.velocity[i];
    }
    for (int i = 0; i < 4; i++)
        body[n++] = (byte)((uint32_t)s.items >> (8 * i));
    if (s.onground)
        bits |= 0x400;
    if (s.inwater)
        bits |= 0x800;
    if (s.weapon_frame != 0 || (f & 0x2000))
        bits |= 0x1000, body[n++] = s.weapon_frame;
    if (s.armor != 0 || (f & 0x4000))
        bits |= 0x2000, body[n++] = s.armor;
    if (s.weapon != 0 || (f & 0x8000))
        bits |= 0x4000, body[n++] = s.weapon;
    body[n++] = (byte)s.health;
    body[n++] = (byte)(s.health >> 8);
    byte tail[6] = {s.ammo, s.shells, s.nails, s.rockets, s.cells, s.active_weapon};
    memcpy(body + n, tail, sizeof(tail));
    n += (int)sizeof(tail);
    if (!s.noitems)
        bits |= 0x200;
    Demx_PutByte(15);
    Demx_PutShort(bits);
    dem_write(body, n);
    demx.reference = s;
}

// Reads one listed entity's mask and changes, against the state last sent.
static void Demx_ReadEntityDelta(demx_entity_t *c, const demx_entity_t *l, int m) {
    if (m & 0x80) {
        m |= Demx_ReadByte() << 8;
        if (m & 0x8000)
            m |= Demx_ReadByte() << 16;
    }
    static const int axes[3][3] = {{0x01, 0x800, 2}, {0x02, 0x400, 1}, {0x04, 0x200, 0}};
    for (const auto &axis : axes) {
        int a = axis[2];
        if (m & axis[0]) {
            c->step[a] = Demx_Add(l->step[a], Demx_ReadChar());
            c->origin[a] = Demx_Add(l->origin[a], c->step[a]);
        }
        if (m & axis[1]) {
            c->origin[a] = (int16_t)Demx_ReadShort();
            c->step[a] = Demx_Sub(c->origin[a], l->origin[a]);
        }
    }
    for (int i = 0; i < 3; i++) {
        if (m & (0x08 << i))
            c->angles[i] = (byte)(l->angles[i] + Demx_ReadChar());
    }
    if (m & 0x40)
        c->frame = (byte)(l->frame + 1);
    if (m & 0x100)
        c->frame = (byte)(l->frame + Demx_ReadChar());
    if (m & 0x1000)
        c->effects = (byte)Demx_ReadByte();
    if (m & 0x2000)
        c->model_index = (byte)Demx_ReadByte();
    if (m & 0x4000)
        c->nolerp_flag = !l->nolerp_flag;
    if (m & 0x10000)
        c->colormap = (byte)Demx_ReadByte();
    if (m & 0x20000)
        c->skin = (byte)Demx_ReadByte();
    if (m & 0x40000) {
        Demx_Need(4);
        memcpy(c->alpha, demx_block.in + demx_block.in_pos, 4);
        demx_block.in_pos += 4;
    } else {
        memcpy(c->alpha, l->alpha, 4);
    }
    c->transparency = (m & 0x80000) ? (byte)Demx_ReadByte() : l->transparency;
}

// An ordinary fast update of the entity against its baseline.
static void Demx_WriteUpdate(int entity) {
    const demx_entity_t *c = &demx.current[entity], *b = &demx.baseline[entity];
    int  f = c->forced, bits = 0x80, n = 0;
    byte body[DEMX_UPDATE_BYTES];
    const struct {
        int  bit, force;
        byte value, base;
    } bytes[] = {
        {0x0400, 0x40000, c->model_index, b->model_index},
        {0x0040, 0x4000, c->frame, b->frame},
        {0x0800, 0x80000, c->colormap, b->colormap},
        {0x1000, 0x100000, c->skin, b->skin},
        {0x2000, 0x200000, c->effects, b->effects},
    };
    for (const auto &field : bytes) {
        if (field.value != field.base || (f & field.force))
            bits |= field.bit, body[n++] = field.value;
    }
    static const int origin_bits[3][2] = {{0x0002, 0x10000}, {0x0004, 0x400}, {0x0008, 0x20000}};
    static const int angle_bits[3][2] = {{0x0100, 0x800}, {0x0010, 0x1000}, {0x0200, 0x2000}};
    for (int i = 0; i < 3; i++) {
        if (c->origin[i] != b->origin[i] || (f & origin_bits[i][1])) {
            bits |= origin_bits[i][0];
            body[n++] = (byte)c->origin[i];
            body[n++] = (byte)(c->origin[i] >> 8);
        }
        if (c->angles[i] != b->angles[i] || (f & angle_bits[i][1]))
            bits |= angle_bits[i][0], body[n++] = c->angles[i];
    }
    if (f & 0x800000) {
        float format = c->transparency ? 2.0f : 1.0f;
        memcpy(body + n, &format, 4);
        memcpy(body + n + 4, c->alpha, 4);
        n += 8;
        if (c->transparency) {
            float fullbright = (float)(c->transparency - 1);
            memcpy(body + n, &fullbright, 4);
            n += 4;
        }
        bits |= 0x8000;
    }
    if (c->nolerp_flag)
        bits |= 0x0020;
    bool long_entity = entity > 255 || (f & 0x400000);
    if (long_entity)
        bits |= 0x4000;
    if (bits & 0xFF00)
        bits |= 0x0001;
    Demx_PutByte(bits);
    if (bits & 0x0001)
        Demx_PutByte(bits >> 8);
    if (long_entity)
        Demx_PutShort(entity);
    else
        Demx_PutByte(entity);
    dem_write(body, n);
}

static void Demx_Entities(void) {
    int base = 0;
    demx.cursor = 0;
    for (int b = Demx_ReadByte(); b != 0; b = Demx_ReadByte()) {
        if (b == 255) {
            base += 254;
            continue;
        }
        int entity = base + b;
        if (entity >= DEMX_MAX_ENT)
            Sys_Error("demx_updateentity: entity %i >= MAX_ENT (%i)", entity, DEMX_MAX_ENT);
        demx.current[entity].listed = 1;
        Demx_ListInsert(entity);
    }

    for (int prev = 0, e = demx.next[0]; e != DEMX_LIST_END;) {
        demx_entity_t *c = &demx.current[e];
        int            after = demx.next[e];
        for (int i = 0; i < 3; i++)
            c->origin[i] = Demx_Add(c->origin[i], c->step[i]);
        int m = c->listed ? Demx_ReadByte() : 0;
        if (c->listed && m == 0x80) {
            // The entity went back to its baseline and leaves the list.
            *c = demx.sent[e] = demx.baseline[e];
            demx.next[prev] = after;
            demx.next[e] = 0;
            e = after;
            continue;
        }
        if (c->listed && m == 0)
            c->listed = 0;
        else if (c->listed)
            Demx_ReadEntityDelta(c, &demx.sent[e], m);
        prev = e;
        e = after;
    }

    if (Demx_PeekByte() == 0x31) {
        dem_skip(1);
        for (int word = Demx_ReadShort(); word != 0; word = Demx_ReadShort()) {
            if (word & 0x8000)
                word |= Demx_ReadByte() << 16;
            demx.current[word & 0x3FF].forced ^= word & 0xFFFC00;
        }
    }

    for (int e = demx.next[0]; e != DEMX_LIST_END; e = demx.next[e]) {
        Demx_WriteUpdate(e);
        demx.sent[e] = demx.current[e];
    }
}

static void Demx_Message(int code) {
    if (code >= 0x30 && code <= 0x37) {
        Demx_Entities();
        return;
    }
    if (code >= 0x38 && code <= 0x3F) {
        Demx_Sound(code);
        return;
    }
    if (code >= 0x40 && code <= 0x4F) {
        Demx_ClientData(code & 0x0F);
        return;
    }
    if (code >= 0x80 && code <= 0xFE) {
        demx_block.in_pos--;
        Demx_CopyUpdate(code);
        return;
    }
    if (code >= DEMX_MESSAGE_CODES)
        Demx_BadMessage(code);

    int length = demx_copy_lengths[code];
    demx_block.in_pos--;            // the handlers below start at the code
    if (length > 0) {
        dem_copy(length);
        return;
    }
    if (length == DEMX_STRING) {
        dem_copy(1);
        Demx_CopyString();
        return;
    }
    switch (code) {
    case 6:
        // A sound with its mask byte after the code: rebuilt as one svc_sound.
        dem_skip(1);
        Demx_Sound(Demx_ReadByte());
        break;
    case 7:
    case 35:
        Demx_Time(code);
        break;
    case 11:
        Demx_ServerInfo();
        break;
    case 12:
    case 13:
        dem_copy(2);
        Demx_CopyString();
        break;
    case 15:
        dem_skip(1);
        Demx_ClientData(code & 0x0F);
        break;
    case 22:
        dem_skip(1);
        Demx_Baseline();
        break;
    case 23:
        Demx_TempEntity();
        break;
    case 38:
        dem_skip(1);
        Demx_PutByte(35);
        Demx_CopyString();
        Demx_CopyString();
        dem_copy(2);
        break;
    default:
        Demx_BadMessage(code);
    }
}

//==== Entry points ============================================================================

void demx_init(int type) {
    (void)type;
    demx.line_done = false;
    // The current states too: a sound's origin and an entity's prediction must not come
    // from the demo before.
    memset(demx.current, 0, sizeof(demx.current));
    memset(demx.baseline, 0, sizeof(demx.baseline));
    memset(demx.sent, 0, sizeof(demx.sent));
    memset(&demx.reference, 0, sizeof(demx.reference));
    demx.reference.view_height = DEMX_VIEW_HEIGHT;
    demx.reference.items = DEMX_START_ITEMS;
    memset(demx.next, 0, sizeof(demx.next));
    demx.next[0] = DEMX_LIST_END;
    demx.cursor = 0;
    memset(demx.angles, 0, sizeof(demx.angles));
    demx.time = 0;
    demx.baseline_counter = 0;
    demx.baseline_set = false;
}

int demx_decode_block(const byte *block, int size) {
    demx_block.in = block;
    demx_block.in_size = size;
    demx_block.in_pos = 0;
    demx_block.out_size = 0;
    if (!demx.line_done) {
        const byte *feed = (const byte *)memchr(block, '\n', (size_t)size);
        if (!feed)
            Sys_Error("demx_decode_block: the demo's first line has no line feed within %d "
                      "bytes", size);
        int line = (int)(feed - block) + 1;
        dz_output(block, line);
        demx_block.in_pos = line;
        demx.line_done = true;
    }

    int code = Demx_ReadByte();
    if (code == DZ_RAW_BLOCK) {
        uint32_t n = Demx_ReadLong();
        if (n > (uint32_t)(size - demx_block.in_pos))
            Sys_Error("demx_decode_block: a raw block of %u bytes, %d at hand", n,
                      size - demx_block.in_pos);
        dz_output(block + demx_block.in_pos, (int)n);
        return demx_block.in_pos + (int)n;
    }
    for (int i = 0; i < 3; i++) {
        if (code & (1 << i))
            demx.angles[i] += Demx_ReadLong();
    }
    Demx_PutLong(0);
    for (int i = 0; i < 3; i++)
        Demx_PutLong(demx.angles[i]);

    demx.baseline_set = false;
    for (int message = Demx_ReadByte(); message != 0; message = Demx_ReadByte())
        Demx_Message(message);

    uint32_t length = (uint32_t)(demx_block.out_size - DEMX_RECORD_HEADER);
    for (int i = 0; i < 4; i++)
        demx_block.out[i] = (byte)(length >> (8 * i));
    dz_output(demx_block.out, demx_block.out_size);

    if (demx.baseline_set) {
        for (int e = 0; e < DEMX_MAX_ENT; e++)
            demx.current[e] = demx.sent[e] = demx.baseline[e];
    }
    return demx_block.in_pos;
}
