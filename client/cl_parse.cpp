// cl_parse.cpp: applies the services of one server message to the client: the level start
// with its precaching, baselines, fast entity updates, player data, sounds, light styles, the
// scoreboard, pauses, intermissions, CD tracks and fog. The layouts are net/protocol.h's.
// Every field is read and tested for a cut message before it is used, and every index from
// the message is checked on both sides: the server, or a demo, may be hostile.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "net/protocol.h"
#include "model/model.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/ui.h"

//==== Limits and state ========================================================================

#define MOD_SYNC_RANDOM   1         // model_t.sync_type: the animation starts at random

// The service code and its start are kept at file level so that CL_CheckRead can name the service
// and give its size without being handed either. CL_ParseServerMessage sets both before it hands a
// service on, so a helper that reads fields needs no error context of its own.
static int cl_parse_service = -1;   // code of the service being parsed; -1 before the first
static int cl_parse_start;          // its position in the message

// The precache names of a server info, from index 1, until they are loaded.
static char cl_model_names[MAX_MODELS][MAX_MOD_NAME];
// A row index is the precache index the server will use later, and row 0 stays unused because
// CL_ReadNames starts at 1. The rows hold the names between the reading pass and the loading pass.
static char cl_sound_names[MAX_SOUNDS][MAX_SFX_NAME];

// The separator drawn above a level's name: 35 bar glyphs between the two ends.
#define CL_SEPARATOR_GLYPHS 35

//==== Reading =================================================================================

// A service cut short ends the game before anything of it is applied.
static void CL_CheckRead(void) {
    // The callers go straight on to use what they read, so they rely on Host_Error not returning.
    // A service should read its whole payload first, call this once, and only then range-check and
    // store; otherwise a cut field could be reported as a bad index, or half a service could be
    // applied.
    if (!net_bad_read)
        return;
    Host_Error("CL_ParseServerMessage: insufficient data in service '%s', size %d",
               CL_ServiceName(cl_parse_service), net_read_count - cl_parse_start);
}

// The width of a sound index depends on cl.protocol, so the protocol must already be set by
// svc_serverinfo or svc_version when this runs.
static int CL_ReadSoundIndex(int static_flag) {
    return NET_ReadSoundIndex(cl.protocol, static_flag != 0);
}

// Fills the baseline that later fast updates fall back on for the fields they omit. The model
// index is stored as read: CL_ParseUpdate and CL_ParseStatic check it before they index the
// precache list, and a new user of a baseline must do the same.
static void CL_ReadBaseline(entity_t *ent) {
    // The state is read into a local first, so a cut message leaves the entity's old baseline
    // whole.
    net_entstate_t state;
    NET_ReadEntityState(cl.protocol, &state);
    CL_CheckRead();
    baseline_t *base = &ent->baseline;
    base->model_index = state.model_index;
    base->frame = state.frame;
    base->colormap = state.colormap;
    base->skin = state.skin;
    for (int i = 0; i < 3; i++) {
        base->origin[i] = state.origin[i];
        base->angles[i] = state.angles[i];
    }
}

// A model index from the message or from a baseline, which the message filled.
static void CL_CheckModelIndex(const char *caller, int index) {
    // Index 0 and indexes the server gave no name for pass this test. They lead to a null entry in
    // cl.model_precache, so a caller still has to cope with a null model.
    if (index < 0 || index >= MAX_MODELS)
        Host_Error("%s: invalid model (%d, max = %d)", caller, index, MAX_MODELS);
}

// Guards cl.scores, which has exactly cl.maxclients entries. While cl.maxclients is 0 no slot
// passes, so the array is not touched before a server info has allocated it.
static void CL_CheckSlot(const char *service, int slot) {
    if (slot < 0 || slot >= cl.maxclients)
        Host_Error("CL_ParseServerMessage: %s %d >= cl.maxclients (%d)", service, slot,
                   cl.maxclients);
}

//==== Level start =============================================================================

// A name the registries take without ending the program: a fitting length, and room for it
// when it is new (they never forget a name, so a server could fill them across levels).
static void CL_CheckModelName(const char *name) {
    int length = COM_StrLength(name);
    // A name of exactly MAX_MOD_NAME characters is refused too, because the terminating zero needs
    // the last byte of the row.
    if (length >= MAX_MOD_NAME)
        Host_Error("CL_ReadServerInfo: model name too long (%d, max = %d)", length,
                   MAX_MOD_NAME - 1);
    // A name the registry already holds takes no new record, so it is accepted even when the
    // registry is full.
    for (int i = 0; i < mod_numknown; i++)
        if (!COM_StrCompare(mod_records[i].name, name))
            return;
    if (mod_numknown >= MAX_MOD_KNOWN)
        Host_Error("CL_ReadServerInfo: no room for model %s (max = %d)", name, MAX_MOD_KNOWN);
}

static void CL_CheckSoundName(const char *name) {
    // The length is tested before the look at sfx_table, because the name is copied into a fixed
    // row of cl_sound_names even when there is no sound table.
    int length = COM_StrLength(name);
    if (length >= MAX_SFX_NAME)
        Host_Error("CL_ReadServerInfo: sound name too long (%d, max = %d)", length,
                   MAX_SFX_NAME - 1);
    // With no table there is nothing to search and no room to run out of, so a name of fitting
    // length is accepted.
    if (!sfx_table)
        return;
    for (int i = 0; i < sfx_count; i++)
        if (!COM_StrCompare(sfx_table[i].name, name))
            return;
    if (sfx_count >= MAX_SFX)
        Host_Error("CL_ReadServerInfo: no room for sound %s (max = %d)", name, MAX_SFX);
}

// Passed to CL_ReadNames as its take callback. The check has to come first, since it is what
// guarantees the registry a fitting name and a free record.
static void CL_TakeModelName(const char *name) {
    CL_CheckModelName(name);
    Mod_RefreshCache(name);
}

static void CL_TakeSoundName(const char *name) {
    CL_CheckSoundName(name);
    S_TouchSfx(name);
}

// The names up to the empty one, from index 1, into rows of stride bytes, each checked and
// taken by take before it is kept; returns the count plus one.
static int CL_ReadNames(char *names, int stride, int max, const char *kind,
                        void (*take)(const char *name)) {
    // Counting starts at 1 to match the precache indexes, so the result works as an exclusive loop
    // bound: three names fill rows 1 to 3 and return 4, and an empty list returns 1, which makes
    // the loading loops do nothing.
    int count = 1;
    for (;; count++) {
        const char *name = NET_ReadString();
        CL_CheckRead();
        // The empty name is tested before the limit, so a list that fills the last row, max - 1,
        // and then ends is still accepted.
        if (!name[0])
            return count;
        if (count == max)
            Host_Error("Server sent too many %s precaches (max = %d)", kind, max);
        // COM_StrCopy is given no size, so it is take that keeps the copy inside its row, by
        // ending the game on a name that is too long. Swapping these two lines would let a long
        // name run into the next row.
        take(name);
        COM_StrCopy(names + count * stride, name);
    }
}

// Second pass over the model names: fills cl.model_precache from index 1. Index 1 is the level's
// map, and for it a failure is fatal; another model that cannot be found leaves a null entry and a
// console line, and play goes on.
static void CL_LoadModels(int count) {
    for (int i = 1; i < count; i++) {
        const char *name = cl_model_names[i];
        // Checked once more because models loaded since the first pass may have taken registry
        // records in the meantime.
        CL_CheckModelName(name);
        // The flag is raised for the one load of index 1 and lowered straight after, so that no
        // other load takes place with it set.
        mod_loading_world = i == 1;
        model_t *model = Mod_LoadByName(name, 0);
        mod_loading_world = 0;
        cl.model_precache[i] = model;
        if (!model) {
            if (i == 1)
                Host_Error("Model %s not found", name);
            Con_Printf("Model %s not found\n", name);
        } else if (i == 1 && model->type != mod_brush) {
            // The world is walked as a tree of nodes by everything that follows.
            Host_Error("Model %s is not a map", name);
        }
        // Called once per model, so a long list of loads does not leave the connection silent for
        // its whole length.
        CL_KeepaliveMessage();
    }
}

// Second pass over the sound names. The registrations stand between S_PrecacheBegin and
// S_PrecacheEnd, so a way out of the loop other than Host_Error would have to keep that pair
// matched.
static void CL_LoadSounds(int count) {
    S_PrecacheBegin();
    for (int i = 1; i < count; i++) {
        CL_CheckSoundName(cl_sound_names[i]);
        cl.sound_precache[i] = S_RegisterSfx(cl_sound_names[i]);
        CL_KeepaliveMessage();
    }
    S_PrecacheEnd();
}

static void CL_PrintLevelBanner(const char *title) {
    // The 7 bytes beyond the bars are two newlines before, the left and right ends, two newlines
    // after, and the terminating zero: 2 + 1 + 35 + 1 + 2 + 1 = 42 = 35 + 7. Adding a character to
    // the banner means raising this number.
    char separator[CL_SEPARATOR_GLYPHS + 7];
    int  n = 0;
    separator[n++] = '\n';
    separator[n++] = '\n';
    separator[n++] = CON_SEPARATOR_LEFT;
    for (int i = 0; i < CL_SEPARATOR_GLYPHS; i++)
        separator[n++] = CON_SEPARATOR_MIDDLE;
    separator[n++] = CON_SEPARATOR_RIGHT;
    separator[n++] = '\n';
    separator[n++] = '\n';
    separator[n] = 0;
    Con_SafePrintf("%s", separator);
    Con_SafePrintf("%c%s\n", 2, title);
}

// Starts a level in a fixed order: reset the old state, take the protocol and player count, read
// both name lists, load what they name, then hand the world to the renderer. The order matters, as
// the reset has to come before the first field is stored, and the loads need the complete lists.
static void CL_ReadServerInfo(void) {
    Con_DPrintf("Serverinfo packet received.\n");
    CL_ResetState();

    int protocol = NET_ReadLong();
    CL_CheckRead();
    if (!NET_ProtocolValid(protocol))
        Host_Error("Server returned version %i, not %i or %i-%i", protocol, PROTOCOL_15,
                   PROTOCOL_10000, PROTOCOL_10002);
    cl.protocol = protocol;
    Con_DPrintf("Server protocol is %i\n", protocol);

    // A bad count is not stored: every slot index is checked against cl.maxclients, and the
    // scores exist for exactly that many.
    int maxclients = NET_ReadByte();
    CL_CheckRead();
    if (maxclients < 1 || maxclients > MAX_SCOREBOARD) {
        Con_Printf("Bad maxclients (%u) from server\n", (unsigned)maxclients);
        return;
    }
    // The scores are allocated before cl.maxclients is raised, so a slot that passes CL_CheckSlot
    // has memory behind it.
    cl.scores = (playerscore_t *)Hunk_Alloc(maxclients * (int)sizeof(playerscore_t), "scores");
    cl.maxclients = maxclients;

    int game_type = NET_ReadByte();
    char title[MAX_NET_STRING];
    // The title is copied to a local because it is needed after the read check, first for the
    // shortened cl.levelname and then, at full length, for the banner.
    COM_StrCopy(title, NET_ReadString());
    CL_CheckRead();
    cl.game_type = game_type;
    COM_StrCopyN(cl.levelname, title, MAX_LEVEL_NAME - 1);
    CL_PrintLevelBanner(title);

    // Indexes the server does not name must be null. Without the clearing, an update that used
    // such an index would find a model pointer from the previous level.
    memset(cl.model_precache, 0, sizeof(cl.model_precache));
    int model_count = CL_ReadNames(&cl_model_names[0][0], MAX_MOD_NAME, MAX_MODELS, "model",
                                   CL_TakeModelName);
    memset(cl.sound_precache, 0, sizeof(cl.sound_precache));
    int sound_count = CL_ReadNames(&cl_sound_names[0][0], MAX_SFX_NAME, MAX_SOUNDS, "sound",
                                   CL_TakeSoundName);

    // Loading waits until both lists have been read, so a list that is cut short, too long or
    // holds an unfit name ends the game before time is spent on loading.
    CL_LoadModels(model_count);
    CL_LoadSounds(sound_count);

    // The world is set as a model of its own and as entity 0 before R_NewMap, which is given no
    // argument and has to find it in the client state.
    cl.worldmodel = cl.model_precache[1];
    cl_entities[0].model = cl.worldmodel;
    R_NewMap();
    Hunk_Check();
    host_noclip_angles = 0;
}

//==== Entities ================================================================================

// How a fast update for an entity that was not in the previous message, or lost its model,
// is placed: at its new position at once, without interpolation.
static void CL_ForceLink(entity_t *ent) {
    // Both history entries and the current position become the newest received one. If the newest
    // x is 500 and the one before was 100, all three end as 500, so there is no distance left to
    // glide across. This is why it must run after CL_ParseUpdate has shifted the history.
    for (int i = 0; i < 3; i++) {
        ent->received_origins[1][i] = ent->origin[i] = ent->received_origins[0][i];
        ent->received_angles[1][i] = ent->angles[i] = ent->received_angles[0][i];
    }
    ent->no_lerp_next = 1;
}

// Maps a colormap number to a table: 0 is the shared one, and n from 1 to cl.maxclients is the
// table of player slot n - 1. For a player the result points into cl.scores, so a later
// CL_NewTranslation for that slot shows on the entity without a new update.
static byte *CL_ColormapOf(const char *caller, int colormap) {
    if (colormap == 0)
        return vid.colormap;
    if (colormap < 0 || colormap > cl.maxclients)
        Host_Error("%s: invalid colormap (%d, max = %d)", caller, colormap, cl.maxclients);
    return cl.scores[colormap - 1].translations;
}

// Decides whether a request for no interpolation, made by the update or by the model, is honoured.
// It reads ent->model, so the model must already be the new one. It can set no_lerp_next but does
// not clear it.
static void CL_ApplyNoLerp(entity_t *ent, int bits) {
    const model_t *model = ent->model;
    int model_nolerp = model && model->nolerp;
    if (!(bits & UPD_NOLERP) && !model_nolerp)
        return;
    // The game extras own this setting; without them the renderer interpolates.
    const cvar_t *interpolate = Cvar_Find("r_interpolate_model_animation");
    float animation = interpolate ? interpolate->value : 1;
    // A local server, animation interpolation turned off, or cl_altlerp 0 honours the request in
    // full. Past this point cl_altlerp 2 ignores it, and other values honour it just when the
    // model itself is not marked and host_framerate is 0.
    if (sv.active || animation == 0 || cl_altlerp.value == 0) {
        ent->no_lerp_next = 1;
        return;
    }
    if (cl_altlerp.value == 2)
        return;
    if (host_framerate.value == 0 && !model_nolerp)
        ent->no_lerp_next = 1;
}

// Applies one fast update. The entity number, model index and colormap are validated first, and
// the entity's fields are written after that, so a refused update does not leave it half changed.
// Then come the model and skin, the shifted history, and last the decision to interpolate or to
// snap.
static void CL_ParseUpdate(int first_byte) {
    static const net_entstate_t no_baseline = {};
    net_update_t u;
    NET_ReadEntityUpdate(cl.protocol, first_byte, &no_baseline, &u);
    CL_CheckRead();
    int bits = u.bits;
    int num = u.entity;
    entity_t *ent = CL_EntityNum(num);
    const baseline_t *base = &ent->baseline;

    // A field whose bit is clear takes the baseline value, not the last one received. With a
    // baseline frame of 0, an entity last sent at frame 7 returns to frame 0 when an update omits
    // the frame.
    int model_index = (bits & UPD_MODEL) ? u.model_index : base->model_index;
    CL_CheckModelIndex("CL_ParseUpdate", model_index);
    int colormap = (bits & UPD_COLORMAP) ? u.colormap : base->colormap;
    byte *translation = CL_ColormapOf("CL_ParseUpdate", colormap);

    // The first entity update received at the last but one stage completes the sign-on; no
    // svc_signonnum is needed for the final step. The stage is stored before the reply, as
    // CL_ParseSignonNum does.
    if (clstatic.signon == SIGNON_STAGES - 1) {
        clstatic.signon = SIGNON_STAGES;
        CL_SignonReply();
    }

    // The stamp equals message_times[1] just when the previous message also updated this entity.
    // Say messages come at 1.0, 1.1 and 1.2 and the entity is missing from the middle one: its
    // stamp is 1.0, message_times[1] is 1.1, and it is snapped into place. This needs svc_time to
    // come before the updates in a message.
    int forcelink = ent->message_time != cl.message_times[1];
    // In a demo the viewed entity is kept from snapping over a gap in its updates. The test comes
    // before the model change, so losing its model can still force it.
    if (clstatic.demo_playing && num == cl.view_entity)
        forcelink = 0;
    ent->message_time = cl.message_times[0];

    // Entities 1 to cl.maxclients are the players, and entity n uses score slot n - 1; entity 0 is
    // the world.
    int is_player = num >= 1 && num <= cl.maxclients;
    model_t *model = cl.model_precache[model_index];
    if (model != ent->model) {
        ent->model = model;
        if (!model)
            forcelink = 1;
        // The mask keeps 15 bits, so the division gives an offset from 0 to 1. It is drawn when
        // the model changes, not per update, or the animation would jump with each message.
        ent->anim_offset = model && model->sync_type == MOD_SYNC_RANDOM
                               ? (COM_Random() & 0x7FFF) / 32767.0f
                               : 0;
        if (is_player)
            R_TranslatePlayerSkin(num - 1);
    }

    ent->frame = (bits & UPD_FRAME) ? u.frame : base->frame;
    ent->colormap = translation;
    int skin = (bits & UPD_SKIN) ? u.skin : base->skin;
    // A player's skin texture is coloured for one skin number, so a change of number needs a new
    // translation even when the model and colours stay the same.
    if (skin != ent->skin_number) {
        ent->skin_number = skin;
        if (is_player)
            R_TranslatePlayerSkin(num - 1);
    }
    ent->effects = (bits & UPD_EFFECTS) ? u.effects : base->effects;

    static const int origin_bits[3] = {UPD_ORIGIN_X, UPD_ORIGIN_Y, UPD_ORIGIN_Z};
    static const int angle_bits[3] = {UPD_PITCH, UPD_YAW, UPD_ROLL};
    // The old newest entry has to move to index 1 before index 0 is overwritten; those two are
    // what interpolation runs between.
    for (int i = 0; i < 3; i++) {
        ent->received_origins[1][i] = ent->received_origins[0][i];
        ent->received_angles[1][i] = ent->received_angles[0][i];
        ent->received_origins[0][i] = (bits & origin_bits[i]) ? u.origin[i] : base->origin[i];
        ent->received_angles[0][i] = (bits & angle_bits[i]) ? u.angles[i] : base->angles[i];
    }
    ent->alpha = u.alpha;
    ent->fullbright = u.fullbright;

    CL_ApplyNoLerp(ent, bits);
    if (forcelink)
        CL_ForceLink(ent);
}

// Adds an entity that fast updates do not address, as it lives in its own pool rather than in
// cl_entities. Its baseline is therefore also its current state, copied over once here.
static void CL_ParseStatic(void) {
    if (cl.static_count >= MAX_STATIC_ENTITIES)
        Host_Error("CL_ParseStatic: too many (%d) static entities, max = %d", cl.static_count,
                   MAX_STATIC_ENTITIES);
    // The pool outlives levels: nothing of an earlier level's entity may carry over.
    entity_t *ent = &cl_static_entities[cl.static_count];
    memset(ent, 0, sizeof(*ent));
    CL_ReadBaseline(ent);
    CL_CheckModelIndex("CL_ParseStatic", ent->baseline.model_index);
    // Counted after the read and the model check have passed, so an entry that is refused is not
    // included in the pool.
    cl.static_count++;

    ent->model = cl.model_precache[ent->baseline.model_index];
    ent->frame = ent->baseline.frame;
    ent->anim_offset = COM_Random() / 32767.0f;
    ent->colormap = vid.colormap;
    ent->skin_number = ent->baseline.skin;
    ent->effects = ent->baseline.effects;
    for (int i = 0; i < 3; i++) {
        ent->origin[i] = ent->baseline.origin[i];
        ent->angles[i] = ent->baseline.angles[i];
    }
    // Linked last, when the model and origin it is placed by are final.
    R_LinkEfrags(ent);
}

//==== Player data =============================================================================

static void CL_SetStat(int index, int value) {
    if (cl.stats[index] != value)
        Sbar_Changed();
    cl.stats[index] = value;
}

// Applies the player's own state. The velocity keeps the previous value at index 1, the items
// stamp their pickup times, and the statistics go through CL_SetStat.
static void CL_ReadClientData(void) {
    net_clientdata_t d;
    NET_ReadClientData(cl.protocol, &d);
    CL_CheckRead();
    // Everything that draws the weapon indexes the model list with this statistic.
    if (d.weapon_model < 0 || d.weapon_model >= MAX_MODELS)
        Host_Error("CL_ReadClientData: invalid weapon model (%d, max = %d)", d.weapon_model,
                   MAX_MODELS);

    cl.view_height = d.view_height;
    cl.idealpitch = d.ideal_pitch;
    // As with entity positions, the last velocity moves to index 1 before the new one replaces it.
    for (int i = 0; i < 3; i++) {
        cl.received_velocity[1][i] = cl.received_velocity[0][i];
        cl.kick_angles[i] = d.punch[i];
        cl.received_velocity[0][i] = d.velocity[i];
    }

    if (d.items != cl.items) {
        Sbar_Changed();
        // Bits set now and not before. Going from items 5 (bits 0 and 2) to 6 (bits 1 and 2) gives
        // 6 & ~5 = 2, so item 1 alone gets a pickup time; the lost item 0 and the kept item 2 are
        // left as they were. Unsigned arithmetic keeps the shift into bit 31 well defined.
        unsigned gained = (unsigned)d.items & ~(unsigned)cl.items;
        for (int i = 0; i < MAX_CL_ITEMS; i++)
            if (gained & (1u << i))
                cl.item_pickup_times[i] = (float)cl.time;
        cl.items = d.items;
    }
    cl.onground = (d.bits & CD_ONGROUND) != 0;
    cl.inwater = (d.bits & CD_INWATER) != 0;

    CL_SetStat(STAT_WEAPONFRAME, d.weapon_frame);
    CL_SetStat(STAT_ARMOR, d.armor);
    CL_SetStat(STAT_WEAPON, d.weapon_model);
    CL_SetStat(STAT_HEALTH, d.health);
    CL_SetStat(STAT_AMMO, d.ammo);
    CL_SetStat(STAT_SHELLS, d.shells);
    CL_SetStat(STAT_NAILS, d.nails);
    CL_SetStat(STAT_ROCKETS, d.rockets);
    CL_SetStat(STAT_CELLS, d.cells);
    CL_SetStat(STAT_ACTIVEWEAPON, d.weapon);
}

// Rebuilds a player's colour table from the score's colours, so store the colours before calling.
// The slot is tested here as well because this function can be called from outside the parser.
void CL_NewTranslation(int slot) {
    if (slot < 0 || slot >= cl.maxclients)
        Host_Error("CL_NewTranslation: invalid slot (%d, max = %d)", slot, cl.maxclients);
    playerscore_t *score = &cl.scores[slot];
    // Without video there is no colour map to translate.
    const byte *source = vid.colormap;
    if (!source)
        return;
    byte *dest = score->translations;
    // Starting from a full copy leaves the indexes outside the shirt and pants ranges as the
    // shared colour map has them.
    memcpy(dest, source, COLORMAP_BYTES);
    // The high four bits pick the shirt and the low four the pants, each turned into the first
    // index of a 16-colour row. Colours 0x4D give top 64 and bottom 208. Since 64 is below 128,
    // the shirt reads 64 to 79 forwards; 208 is not, so the pants read 223 down to 208.
    int top = score->colors & 0xF0;
    int bottom = (score->colors & 0x0F) << 4;
    R_TranslatePlayerSkin(slot);

    // The shirt and pants ranges take the player's colours; the upper colour rows run from
    // bright to dark and are read in reverse.
    const int shirt = 16, pants = 96, range = 16, reversed_from = 128;
    // One pass per brightness grade. Both pointers step by 256, the width of a grade, so the same
    // index substitution applies at each light level.
    for (int row = 0; row < VID_GRADES; row++, dest += 256, source += 256) {
        for (int j = 0; j < range; j++) {
            dest[shirt + j] = source[top < reversed_from ? top + j : top + range - 1 - j];
            dest[pants + j] =
                source[bottom < reversed_from ? bottom + j : bottom + range - 1 - j];
        }
    }
}

//==== Sounds ==================================================================================

static void CL_ParseStartSoundPacket(void) {
    net_sound_t s;
    NET_ReadSoundPacket(cl.protocol, &s);
    CL_CheckRead();
    if (s.sound_index < 0 || s.sound_index >= MAX_SOUNDS)
        Host_Error("CL_ParseStartSoundPacket: invalid sound_num (%d, max = %d)", s.sound_index,
                   MAX_SOUNDS);
    if (s.entity < 0 || s.entity >= MAX_EDICTS)
        Host_Error("CL_ParseStartSoundPacket: invalid edict (%d, max = %d)", s.entity,
                   MAX_EDICTS);
    // The volume is scaled here so that 255 becomes 1.0, while CL_ParseStaticSound hands its
    // volume on as the raw byte. The two sound calls take different scales.
    S_PlaySfx(s.entity, s.channel, cl.sound_precache[s.sound_index], s.origin,
              s.volume / 255.0f, s.attenuation);
}

static void CL_ParseStaticSound(void) {
    float origin[3];
    for (int i = 0; i < 3; i++)
        origin[i] = NET_ReadCoord();
    int sound = CL_ReadSoundIndex(1);
    int volume = NET_ReadByte();
    int attenuation = NET_ReadByte();
    CL_CheckRead();
    if (sound < 0 || sound >= MAX_SOUNDS)
        Host_Error("CL_ParseStaticSound: invalid sound (%d, max = %d", sound, MAX_SOUNDS);
    S_AddStaticSfx(cl.sound_precache[sound], origin, (float)volume, (float)attenuation);
}

//==== Other services ==========================================================================

static void CL_BeginIntermission(int kind) {
    char text[MAX_NET_STRING] = "";
    if (kind >= 2) {
        COM_StrCopy(text, NET_ReadString());
        CL_CheckRead();
    }
    cl.intermission = kind;
    cl.completed_time = COM_FloatToInt(cl.time);
    vid.recalc = 1;
    // A demo shows the view entity's angles, so they are set to the last received ones. The index
    // is within cl_entities because svc_setview refuses numbers of MAX_EDICTS and above.
    if (clstatic.demo_playing) {
        entity_t *view = &cl_entities[cl.view_entity];
        for (int i = 0; i < 3; i++)
            view->angles[i] = view->received_angles[0][i];
    }
    if (kind >= 2)
        SCR_SetCenterMessage(text);
}

static void CL_ParseLightStyle(void) {
    int style = NET_ReadByte();
    const char *map = NET_ReadString();
    CL_CheckRead();
    if (style < 0 || style >= MAX_LIGHTSTYLES)
        Host_Error("CL_ParseServerMessage: svc_lightstyle %d >= MAX_LIGHTSTYLES (%d)", style,
                   MAX_LIGHTSTYLES);
    lightstyle_t *ls = &cl_lightstyles[style];
    COM_StrCopyN(ls->map, map, MAX_STYLESTRING - 1);
    // The length of what was kept: the letters are indexed by it.
    ls->length = COM_StrLength(ls->map);
}

static void CL_ParseUpdateStat(void) {
    int index = NET_ReadByte();
    int value = NET_ReadLong();
    CL_CheckRead();
    if (index < 0 || index >= MAX_CL_STATS)
        Host_Error("CL_ParseServerMessage: invalid svc_updatestat (%d, max = %d)", index,
                   MAX_CL_STATS);
    // This statistic is used as a model index, so it gets the same range test as the weapon in
    // CL_ReadClientData. Both ways of setting it need the test.
    if (index == STAT_WEAPON && (value < 0 || value >= MAX_MODELS))
        Host_Error("CL_ParseServerMessage: invalid weapon model (%d, max = %d)", value,
                   MAX_MODELS);
    cl.stats[index] = value;
}

// Three services share the leading slot byte and differ in what follows. The slot is tested after
// the rest of the payload has been read and checked, so a cut message is reported as cut and not
// as a wrong slot.
static void CL_ParseScoreboard(int code) {
    Sbar_Changed();
    int slot = NET_ReadByte();
    if (code == svc_updatename) {
        const char *name = NET_ReadString();
        CL_CheckRead();
        CL_CheckSlot("svc_updatename", slot);
        COM_StrCopyN(cl.scores[slot].name, name, PLAYER_NAME_BYTES - 1);
        return;
    }
    if (code == svc_updatefrags) {
        int frags = NET_ReadShort();
        CL_CheckRead();
        CL_CheckSlot("svc_updatefrags", slot);
        cl.scores[slot].frags = frags;
        return;
    }
    int colors = NET_ReadByte();
    CL_CheckRead();
    CL_CheckSlot("svc_updatecolors", slot);
    // The colours must be stored first, because CL_NewTranslation takes them from the score and
    // not from an argument.
    cl.scores[slot].colors = colors;
    CL_NewTranslation(slot);
}

// The kill is counted before the early returns, which decide just on the warning. A total of 0
// gives nothing to compare with, so it brings no warning, and demos stay quiet unless developer is
// set.
static void CL_ParseKilledMonster(void) {
    cl.stats[STAT_MONSTERS]++;
    if (clstatic.demo_playing && developer.value == 0)
        return;
    int total = cl.stats[STAT_TOTALMONSTERS];
    if (total == 0 || cl.stats[STAT_MONSTERS] <= total)
        return;
    Con_SafePrintf("\002CL_ParseServerMessage: ");
    Con_SafePrintf("killed monsters %d > total monsters %d\n", cl.stats[STAT_MONSTERS], total);
}

static void CL_ParseFog(void) {
    net_fog_t fog;
    NET_ReadFog(&fog);
    CL_CheckRead();
    if (!fog.enabled) {
        Cvar_SetFloat("gl_fogenable", 0);
        Cvar_SetFloat("gl_fogdensity", 0);
        return;
    }
    // When fog was off, the enable flag goes up after the density and colour are in place, so it
    // does not come on with leftover values. Turning it off drops the flag first for the same
    // reason.
    Cvar_SetFloat("gl_fogdensity", fog.density);
    Cvar_SetFloat("gl_fogred", fog.color[0]);
    Cvar_SetFloat("gl_foggreen", fog.color[1]);
    Cvar_SetFloat("gl_fogblue", fog.color[2]);
    Cvar_SetFloat("gl_fogenable", 1);
}

// The services with a payload of one string, read and checked before it is used.
static void CL_ParseText(int code) {
    char text[MAX_NET_STRING];
    COM_StrCopy(text, NET_ReadString());
    CL_CheckRead();
    switch (code) {
    case svc_print:
        // Server text is printed through "%s", so a percent sign in it is shown and not taken as a
        // format.
        Con_SafePrintf("%s", text);
        break;
    case svc_stufftext:
        Cbuf_AddText2(text);
        break;
    case svc_centerprint:
        SCR_SetCenterMessage(text);
        break;
    case svc_skybox:
        R_LoadSkyBox(text);
        break;
    }
}

static void CL_ParseSetPause(void) {
    int paused = NET_ReadByte();
    CL_CheckRead();
    cl.paused = paused;
    if (paused)
        CDAudio_PauseTrack();
    else
        CDAudio_ResumeTrack();
}

static void CL_ParseSignonNum(void) {
    int stage = NET_ReadByte();
    CL_CheckRead();
    // Stages must rise strictly. A repeated stage would otherwise send the reply for it a second
    // time.
    if (stage <= clstatic.signon)
        Host_Error("CL_ParseServerMessage: Received signon %i when at %i", stage,
                   clstatic.signon);
    clstatic.signon = stage;
    CL_SignonReply();
}

static void CL_ParseCDTrack(void) {
    int track = NET_ReadByte();
    int loop_track = NET_ReadByte();
    CL_CheckRead();
    cl.cd_track = track;
    cl.cd_loop_track = loop_track;
    // A forced track replaces the server's choice while a demo is played or recorded, with -1
    // meaning that none is forced. The server's own numbers are still stored in cl.
    int forced = (clstatic.demo_playing || clstatic.demo_recording) &&
                 clstatic.forced_cd_track != -1;
    CDAudio_PlayTrack(forced ? clstatic.forced_cd_track : cl.cd_track, 1);
}

// One service after its code byte; false for a code no service has.
static bool CL_ParseService(int code) {
    // Each case must consume exactly its own payload, since the next byte is read as the next
    // service code. This is why svc_skyboxsize reads a coordinate and drops it.
    switch (code) {
    case svc_nop:
        break;
    case svc_disconnect:
        Host_EndGame("Server disconnected\n");
    case svc_updatestat:
        CL_ParseUpdateStat();
        break;
    case svc_version: {
        int protocol = NET_ReadLong();
        CL_CheckRead();
        if (!NET_ProtocolValid(protocol))
            Host_Error("CL_ParseServerMessage: Server is protocol %i instead of %i or %i-%i",
                       protocol, PROTOCOL_15, PROTOCOL_10000, PROTOCOL_10002);
        // The protocol selects how later entity, sound and client data fields are laid out, so an
        // invalid one is refused before it is stored.
        cl.protocol = protocol;
        break;
    }
    case svc_setview: {
        // An entity number is never negative: read unsigned, a negative short is out of range.
        int view = NET_ReadShort() & 0xFFFF;
        CL_CheckRead();
        if (view >= MAX_EDICTS)
            Host_Error("CL_ParseServerMessage: svc_setview %d >= MAX_EDICTS (%d)", view,
                       MAX_EDICTS);
        cl.view_entity = view;
        break;
    }
    case svc_sound:
        CL_ParseStartSoundPacket();
        break;
    case svc_time: {
        float time = NET_ReadFloat();
        CL_CheckRead();
        // The older time has to be moved before the new one lands. CL_ParseUpdate compares entity
        // stamps with index 1 to tell whether an entity was in the previous message.
        cl.message_times[1] = cl.message_times[0];
        cl.message_times[0] = time;
        break;
    }
    case svc_print:
    case svc_stufftext:
    case svc_centerprint:
    case svc_skybox:
        CL_ParseText(code);
        break;
    case svc_setangle: {
        float angles[3];
        // The three angles are collected first, so a message cut after the yaw does not turn the
        // view halfway.
        for (int i = 0; i < 3; i++)
            angles[i] = NET_ReadAngle();
        CL_CheckRead();
        for (int i = 0; i < 3; i++)
            cl.viewangles[i] = angles[i];
        break;
    }
    case svc_serverinfo:
        CL_ReadServerInfo();
        vid.recalc = 1;
        break;
    case svc_lightstyle:
        CL_ParseLightStyle();
        break;
    case svc_updatename:
    case svc_updatefrags:
    case svc_updatecolors:
        CL_ParseScoreboard(code);
        break;
    case svc_clientdata:
        CL_ReadClientData();
        break;
    case svc_stopsound: {
        int v = NET_ReadShort();
        CL_CheckRead();
        // One short packs the entity above a three-bit channel: 83 is 10 * 8 + 3, which stops
        // channel 3 of entity 10.
        S_StopEntityChannel(v >> 3, v & 7);
        break;
    }
    case svc_particle:
        R_ParticleMessage();
        break;
    case svc_damage:
        V_DamageFeedback();
        break;
    case svc_spawnstatic:
        CL_ParseStatic();
        break;
    case svc_spawnbaseline: {
        int number = NET_ReadShort();
        CL_CheckRead();
        // CL_EntityNum both checks the number and extends the entity list to reach it, so
        // baselines may arrive in any order.
        CL_ReadBaseline(CL_EntityNum(number));
        break;
    }
    case svc_temp_entity:
        CL_ParseTEnt();
        break;
    case svc_setpause:
        CL_ParseSetPause();
        break;
    case svc_signonnum:
        CL_ParseSignonNum();
        break;
    case svc_killedmonster:
        CL_ParseKilledMonster();
        break;
    case svc_foundsecret:
        cl.stats[STAT_SECRETS]++;
        break;
    case svc_spawnstaticsound:
        CL_ParseStaticSound();
        break;
    case svc_intermission:
        CL_BeginIntermission(1);
        break;
    case svc_finale:
        CL_BeginIntermission(2);
        break;
    case svc_cutscene:
        CL_BeginIntermission(3);
        break;
    case svc_cdtrack:
        CL_ParseCDTrack();
        break;
    case svc_sellscreen:
        Cmd_Execute("help", CMD_FROM_BUFFER);
        break;
    case svc_showlmp:
        Overlay_Show();
        break;
    case svc_hidelmp:
        Overlay_Hide();
        break;
    case svc_skyboxsize:
        NET_ReadCoord();
        break;
    case svc_fog:
        CL_ParseFog();
        break;
    default:
        return false;
    }
    return true;
}

//==== Entry points ============================================================================

const char *CL_ServiceName(int code) {
    // Tested first because -1 has all its bits set and would otherwise be named a fast update.
    if (code == -1)
        return "none";
    if (code & UPD_SIGNAL)
        return "fast update";
    // Codes past the table are as unknown as the unused ones inside it.
    int low = code & 0xFF;
    return low < NUM_SVC_CODES ? svc_names[low] : "?";
}

entity_t *CL_EntityNum(int number) {
    if (number < 0 || number >= MAX_EDICTS)
        Host_Error("CL_EntityNum: invalid edict (%d, max = %d)", number, MAX_EDICTS);
    // Brings the list up to the requested number, giving the slots on the way the shared colour
    // map. With a count of 5 and number 8, slots 5 to 8 are prepared and the count becomes 9.
    // cl.entity_count is thus one past the highest number asked for.
    while (cl.entity_count <= number)
        cl_entities[cl.entity_count++].colormap = vid.colormap;
    return &cl_entities[number];
}

// Reads service codes until the message ends. A code with the UPD_SIGNAL bit is the first byte of
// a fast update and goes to CL_ParseUpdate; the rest go to CL_ParseService.
void CL_ParseServerMessage(void) {
    if (cl_shownet.value == 1)
        Con_Printf("%i ", net_message.cursize);
    else if (cl_shownet.value == 2)
        Con_Printf("------------------\n");

    // Cleared for the whole message and set again by svc_clientdata when its flag says so; a
    // message without client data leaves the player off the ground.
    cl.onground = 0;
    NET_BeginReading();
    cl_parse_service = -1;
    cl_parse_start = 0;
    for (;;) {
        // Also covers the service just finished. Some, such as the particle, damage and overlay
        // messages, are read by functions that return nothing to this parser, so a cut in them is
        // caught here, while cl_parse_service still names them.
        CL_CheckRead();
        int start = net_read_count;
        int code = NET_ReadByte();
        if (code == -1) {
            if (cl_shownet.value == 2)
                Con_Printf("%3i:%s\n", start, "END OF MESSAGE");
            return;
        }
        if (cl_shownet.value == 2)
            Con_Printf("%3i:%s\n", start, CL_ServiceName(code));

        // Saved before the overwrite so that the error for an unknown code can name the service
        // before it, which is often where the reading went astray.
        int last = cl_parse_service;
        cl_parse_service = code;
        cl_parse_start = start;
        if (code & UPD_SIGNAL) {
            CL_ParseUpdate(code);
            continue;
        }
        if (!CL_ParseService(code))
            Host_Error("CL_ParseServerMessage: illegible server message (service %d, last "
                       "service '%s')",
                       code, CL_ServiceName(last));
    }
}
