// protocol.h: the messages between server and client: service codes, protocol numbers, the
// bits of entity updates and player status, and the writers and readers of the messages whose
// layout depends on the protocol (net_proto.cpp). Deciding what to send is the server's and
// the client's; these functions only lay the fields out and take them apart again.
#pragma once

#include "core/msg.h"

//==== Protocol numbers ========================================================================

// One number holds for a whole level; the client accepts all five.
#define PROTOCOL_15          15         // byte model and sound indices, 1024-byte datagrams
#define PROTOCOL_10000       10000      // short model indices
#define PROTOCOL_10001       10001      // short sound indices everywhere
#define PROTOCOL_10002       10002      // short sound indices except in static sounds
#define PROTOCOL_21000       21000      // as 10002, with the player-status extension bytes
#define PROTOCOL_DEFAULT     PROTOCOL_21000

#define MAX_DATAGRAM_15      1024       // net_maxdatagram under protocol 15
#define MAX_DATAGRAM_LARGE   65527      // net_maxdatagram under every other protocol

//==== Limits both sides hold to ===============================================================

#define MAX_PROTO_STATS       32        // statistic slots 0 to 31
#define MAX_PROTO_LIGHTSTYLES 64
#define MAX_PROTO_EDICTS      8192      // entity numbers 0 to 8191
#define MAX_PROTO_MODELS      1024      // indices 1 to 1023; 0 means no model
#define MAX_PROTO_SOUNDS      1024      // indices 1 to 1023; 0 means no sound
#define MAX_PROTO_CLIENTS     64
#define MAX_PROTO_CHANNELS    8         // sound channels 0 to 7
#define MAX_PROTO_SOUND_ENTITY 4095     // svc_sound keeps only 12 bits of the entity number

//==== Server-to-client services ===============================================================

enum {
    svc_bad              = 0,       // never sent; a reader rejects the message
    svc_nop              = 1,
    svc_disconnect       = 2,
    svc_updatestat       = 3,       // byte statistic, long value
    svc_version          = 4,       // long protocol
    svc_setview          = 5,       // short view entity
    svc_sound            = 6,       // NET_WriteSoundPacket
    svc_time             = 7,       // float server time
    svc_print            = 8,       // string
    svc_stufftext        = 9,       // string for the client's command buffer
    svc_setangle         = 10,      // angle pitch, yaw, roll
    svc_serverinfo       = 11,      // NET_WriteServerInfo
    svc_lightstyle       = 12,      // byte style, string pattern
    svc_updatename       = 13,      // byte slot, string
    svc_updatefrags      = 14,      // byte slot, short frags
    svc_clientdata       = 15,      // NET_WriteClientData
    svc_stopsound        = 16,      // short entity * 8 + channel
    svc_updatecolors     = 17,      // byte slot, byte top * 16 + bottom
    svc_particle         = 18,      // NET_WriteParticle
    svc_damage           = 19,      // byte armour, byte health, coord * 3 source
    svc_spawnstatic      = 20,      // NET_WriteStatic
    svc_spawnbinary      = 21,      // obsolete: a reader rejects the message
    svc_spawnbaseline    = 22,      // NET_WriteBaseline
    svc_temp_entity      = 23,      // NET_WriteTempEntity
    svc_setpause         = 24,      // byte 1 paused, 0 running
    svc_signonnum        = 25,      // byte stage 1 to 3
    svc_centerprint      = 26,      // string
    svc_killedmonster    = 27,
    svc_foundsecret      = 28,
    svc_spawnstaticsound = 29,      // NET_WriteStaticSound
    svc_intermission     = 30,
    svc_finale           = 31,      // string
    svc_cdtrack          = 32,      // byte track, byte loop track
    svc_sellscreen       = 33,
    svc_cutscene         = 34,      // string
    svc_showlmp          = 35,      // string label, string picture, byte x, byte y
    svc_hidelmp          = 36,      // string label
    svc_skybox           = 37,      // string sky box name
    // 38 to 49 are unused: a reader rejects the message
    svc_skyboxsize       = 50,      // coord, read and ignored
    svc_fog              = 51,      // NET_WriteFog
    NUM_SVC_CODES        = 52
};

// Indexed by code, for traces and error messages; "?" for the unused codes.
extern const char *const svc_names[NUM_SVC_CODES];

//==== Client-to-server services ===============================================================

enum {
    clc_nop       = 1,
    clc_disconnect = 2,
    clc_move      = 3,              // NET_WriteMove
    clc_stringcmd = 4               // string: one command line for the server to run
};

//==== Entity fast update bits =================================================================

// The first byte of an update always carries UPD_SIGNAL; bits 8 to 15 follow in a second byte
// when UPD_MOREBITS is set.
#define UPD_MOREBITS     0x0001
#define UPD_ORIGIN_X     0x0002
#define UPD_ORIGIN_Y     0x0004
#define UPD_ORIGIN_Z     0x0008
#define UPD_YAW          0x0010
#define UPD_NOLERP       0x0020     // no data: the client does not interpolate this move
#define UPD_FRAME        0x0040
#define UPD_SIGNAL       0x0080     // a code byte with this bit is an update, not a service
#define UPD_PITCH        0x0100
#define UPD_ROLL         0x0200
#define UPD_MODEL        0x0400
#define UPD_COLORMAP     0x0800
#define UPD_SKIN         0x1000
#define UPD_EFFECTS      0x2000
#define UPD_LONGENTITY   0x4000     // entity number as a short
#define UPD_TRANSLUCENT  0x8000     // float format, float alpha, float fullbright with format 2

#define UPD_TRANSLUCENT_FORMAT 2    // the only format the server sends

//==== Player status bits ======================================================================

#define CD_VIEWHEIGHT    0x0001
#define CD_IDEALPITCH    0x0002
#define CD_PUNCH_X       0x0004     // CD_PUNCH_X << axis
#define CD_VELOCITY_X    0x0020     // CD_VELOCITY_X << axis
#define CD_ITEMS         0x0200     // always set, no data of its own
#define CD_ONGROUND      0x0400     // no data
#define CD_INWATER       0x0800     // no data: water level 2 or more
#define CD_WEAPONFRAME   0x1000
#define CD_ARMOR         0x2000
#define CD_WEAPON        0x4000     // the server always sets it
#define CD_EXTEND1       0x8000     // protocol 21000: a byte with bits 16 to 23 follows
#define CD_ARMOR_HIGH    0x020000   // protocol 21000: bits 8 to 15 of the value follow at the end
#define CD_AMMO_HIGH     0x040000
#define CD_SHELLS_HIGH   0x080000
#define CD_NAILS_HIGH    0x100000
#define CD_ROCKETS_HIGH  0x200000
#define CD_CELLS_HIGH    0x400000
#define CD_EXTEND2       0x800000   // a byte with bits 24 to 31 follows; the server never sets it

#define DEFAULT_VIEWHEIGHT 22       // view height when CD_VIEWHEIGHT is clear

//==== Statistic slots =========================================================================

#define STAT_HEALTH         0
#define STAT_WEAPON         2       // weapon model index
#define STAT_AMMO           3
#define STAT_ARMOR          4
#define STAT_WEAPONFRAME    5
#define STAT_SHELLS         6
#define STAT_NAILS          7
#define STAT_ROCKETS        8
#define STAT_CELLS          9
#define STAT_ACTIVEWEAPON   10
#define STAT_TOTALSECRETS   11
#define STAT_TOTALMONSTERS  12
#define STAT_SECRETS        13
#define STAT_MONSTERS       14

//==== Sound and temporary-entity constants ====================================================

#define SND_FIELD_VOLUME       1
#define SND_FIELD_ATTENUATION  2
#define DEFAULT_SOUND_VOLUME   255
#define DEFAULT_SOUND_ATTENUATION 1.0f

#define PARTICLE_COUNT_FULL    255  // a count byte of 255 stands for 1024 particles

// Temporary-entity payload kinds, chosen by type byte.
typedef enum {
    TENT_POINT,             // coord * 3 position
    TENT_BEAM,              // short entity, coord * 3 start, coord * 3 end
    TENT_COLORMAP_POINT,    // position, byte first colour, byte number of colours
    TENT_LIGHT_POINT,       // position, coord * 3 light colour
    TENT_MODEL_BEAM,        // string model name, then a beam
    TENT_COLOR_LIGHT_POINT  // position, byte colour, then a light point
} net_tent_layout_t;

net_tent_layout_t NET_TempEntityLayout(int type);  // undefined types read as a point

//==== Message records =========================================================================

typedef struct {                // a baseline or static entity
    int     model_index;
    int     frame;
    int     colormap;
    int     skin;
    float   origin[3];
    float   angles[3];
} net_entstate_t;

typedef struct {                // one entity fast update
    int     bits;               // UPD_*; the writer adds MOREBITS, SIGNAL and LONGENTITY
    int     entity;
    int     model_index;
    int     frame;
    int     colormap;
    int     skin;
    int     effects;
    float   origin[3];
    float   angles[3];
    float   alpha;              // 1 when not sent
    float   fullbright;         // 0 when not sent
} net_update_t;

typedef struct {                // the player status of svc_clientdata
    int     bits;               // CD_*; the writer adds the structural bits of the protocol
    float   view_height;
    float   ideal_pitch;
    float   punch[3];
    float   velocity[3];
    int     items;
    int     weapon_frame;
    int     armor;
    int     weapon_model;
    int     health;
    int     ammo;
    int     shells;
    int     nails;
    int     rockets;
    int     cells;
    int     weapon;             // the weapon's item bit
} net_clientdata_t;

typedef struct {                // svc_sound and svc_spawnstaticsound
    int     volume;             // 0 to 255
    float   attenuation;        // 0 to 4
    int     entity;             // svc_sound only
    int     channel;            // svc_sound only
    int     sound_index;
    float   origin[3];
} net_sound_t;

typedef struct {                // svc_temp_entity
    int     type;
    int     entity;             // beams
    float   origin[3];          // position, or the start of a beam
    float   end[3];             // the end of a beam; the inner position of a colour light point
    float   light[3];           // light colour
    int     color;              // first colour, or the colour of a colour light point
    int     color_count;
    char    model[64];          // model beams
} net_tent_t;

typedef struct {                // svc_particle
    float   origin[3];
    float   direction[3];
    int     count;              // 1 to 255, or 1024
    int     color;
} net_particle_t;

typedef struct {                // clc_move
    float   time;               // server time of the newest message received
    float   angles[3];
    float   forward, side, up;
    int     buttons;            // 1 attack, 2 jump
    int     impulse;
} net_move_t;

typedef struct {                // svc_fog
    int     enabled;
    float   density;
    float   color[3];           // 0 to 1
} net_fog_t;

//==== Protocol properties =====================================================================

bool NET_ProtocolValid(int protocol);           // one of the five numbers
int  NET_ProtocolMaxDatagram(int protocol);     // net_maxdatagram for the level

//==== Writers =================================================================================
// The message writers write the service code (an update its bits byte) and the payload into
// buf with the overflow rules of SZ_GetSpace; the index writers write the index alone. Values
// out of a field's range keep only the field's low bits unless a writer says otherwise.

// A byte under protocol 15 (an index above 255 loses its high bits), else a short.
void NET_WriteModelIndex(sizebuf_t *buf, int protocol, int index);
// A byte below 10001 or, above 10001, in static sounds; a short otherwise.
void NET_WriteSoundIndex(sizebuf_t *buf, int protocol, int index, bool for_static_sound);

void NET_WriteBaseline(sizebuf_t *buf, int protocol, int entity, const net_entstate_t *state);
void NET_WriteStatic(sizebuf_t *buf, int protocol, const net_entstate_t *state);
void NET_WriteStaticSound(sizebuf_t *buf, int protocol, const net_sound_t *sound);
// The volume and attenuation travel only when they differ from 255 and 1. In both sound
// writers the attenuation byte saturates at 255 (3.98), so that 4 does not wrap to 0.
void NET_WriteSoundPacket(sizebuf_t *buf, int protocol, const net_sound_t *sound);
// Writes the fields whose bits are set; the bits for the second byte and the long entity
// number are added as the bits and the number need them.
void NET_WriteEntityUpdate(sizebuf_t *buf, int protocol, const net_update_t *update);
// Under 21000 the high-byte bits follow from the values and CD_EXTEND1 from the bits; under the
// other protocols bits from CD_EXTEND1 up are dropped, since nothing could carry them.
// The active weapon is encoded by standard_items.
void NET_WriteClientData(sizebuf_t *buf, int protocol, const net_clientdata_t *data);
void NET_WriteTempEntity(sizebuf_t *buf, const net_tent_t *tent);
void NET_WriteParticle(sizebuf_t *buf, const net_particle_t *particle);
void NET_WriteMove(sizebuf_t *buf, const net_move_t *move);
// Colour bytes are rounded from the 0..1 components, clamped.
void NET_WriteFog(sizebuf_t *buf, const net_fog_t *fog);
// The name lists start at index 1 and end at the first null or empty name; at most 1023 names
// of each are written, and each list is always terminated.
void NET_WriteServerInfo(sizebuf_t *buf, int protocol, int maxclients, int deathmatch,
                         const char *title, const char *const *model_names,
                         const char *const *sound_names);

//==== Readers of net_message ==================================================================
// Each reads the payload after the code byte. A message that ends early leaves net_bad_read
// set and the reader returns false; the record's fields are then not to be used. No reader
// checks the range of what it read: that is the caller's.

int  NET_ReadModelIndex(int protocol);
int  NET_ReadSoundIndex(int protocol, bool for_static_sound);
bool NET_ReadEntityState(int protocol, net_entstate_t *state);  // baseline after its number
bool NET_ReadStaticSound(int protocol, net_sound_t *sound);
bool NET_ReadSoundPacket(int protocol, net_sound_t *sound);
// first_byte is the code byte; fields whose bits are clear come from baseline.
bool NET_ReadEntityUpdate(int protocol, int first_byte, const net_entstate_t *baseline,
                          net_update_t *update);
bool NET_ReadClientData(int protocol, net_clientdata_t *data);
bool NET_ReadTempEntity(net_tent_t *tent);
bool NET_ReadParticle(net_particle_t *particle);
bool NET_ReadMove(net_move_t *move);
bool NET_ReadFog(net_fog_t *fog);
