// cl_tent.cpp: temporary entities: the impacts, explosions and point effects the server
// announces, with their particles, lights and sounds; and the lightning beams, kept for a
// moment and drawn every frame as chains of model segments that live for one frame.
#include <math.h>

#include "client/client.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/gl_texture.h"
#include "render/render.h"
#include "server/server.h"
#include "sound/sound.h"

#define BEAM_LIFETIME     0.2f      // seconds a beam lasts unless refreshed
#define BEAM_SEGMENT      30        // units between segments
#define TENT_THROTTLE     2.0f      // seconds between repeats of a warning

// Doubles as the index of the next free entry in cl_temp_entities. CL_NewTempEntity raises it and
// CL_UpdateBeams sets it back to 0, so an entity from the pool must not be held beyond that.
int cl_temp_entity_count;           // temporary entities used this frame

static sfx_t *cl_sfx_wizard_hit, *cl_sfx_knight_hit, *cl_sfx_tink, *cl_sfx_ric[3],
    *cl_sfx_explosion;
// One stamp per warning, so that a stream of one kind does not hold back the first report of
// another.
static float cl_bad_type_stamp, cl_visedicts_stamp, cl_temp_entities_stamp;

// Must run before the first CL_ParseTEnt, which plays these handles without testing them.
void CL_InitTempEntities(void) {
    cl_sfx_wizard_hit = S_RegisterSfx("wizard/hit.wav");
    cl_sfx_knight_hit = S_RegisterSfx("hknight/hit.wav");
    cl_sfx_tink = S_RegisterSfx("weapons/tink1.wav");
    cl_sfx_ric[0] = S_RegisterSfx("weapons/ric1.wav");
    cl_sfx_ric[1] = S_RegisterSfx("weapons/ric2.wav");
    cl_sfx_ric[2] = S_RegisterSfx("weapons/ric3.wav");
    cl_sfx_explosion = S_RegisterSfx("weapons/r_exp3.wav");
}

//==== Beams ===================================================================================

// The beam's model by name. The name may come from the server: an empty or refused name, or
// one that would overflow the model registry, ends the game here rather than in the registry.
static model_t *CL_BeamModel(const char *name) {
    if (!name[0] || !COM_IsSafeName(name))
        Host_Error("CL_ParseTEnt: bad beam model \"%s\"", name);
    // A model already in the registry needs no new record, so a full registry refuses just the
    // names it has not seen.
    int known = 0;
    for (int i = 0; i < mod_numknown && !known; i++)
        known = !COM_StrCompare(mod_records[i].name, name);
    if (!known && mod_numknown >= MAX_MOD_KNOWN)
        Host_Error("CL_ParseTEnt: too many models for beam \"%s\"", name);
    return Mod_LoadByName(name, 1);
}

// Keeps at most one beam per entity, so a weapon that fires continuously refreshes its beam
// instead of filling the list.
static void CL_StoreBeam(const net_tent_t *tent, model_t *model) {
    if (tent->entity < 0 || tent->entity >= MAX_EDICTS)
        Host_Error("CL_ParseTEnt: bad beam entity %d", tent->entity);
    beam_t *slot = nullptr;
    // The entity's own slot is looked for across the whole list before a free one is considered.
    // With the entity in slot 3 and slot 0 empty, slot 3 is refreshed; a single combined pass
    // would take slot 0 and leave two beams.
    for (int i = 0; i < MAX_BEAMS && !slot; i++)
        if (cl_beams[i].model && cl_beams[i].entity == tent->entity)
            slot = &cl_beams[i];
    // Nothing removes an expired beam from the list; its slot simply counts as free here, and
    // CL_UpdateBeams skips it.
    for (int i = 0; i < MAX_BEAMS && !slot; i++)
        if (!cl_beams[i].model || cl_beams[i].end_time < cl.time)
            slot = &cl_beams[i];
    // A full list costs this one beam and a console line; the message is still parsed to its end.
    if (!slot) {
        Con_Printf("beam list overflow (max = %d)\n", MAX_BEAMS);
        return;
    }
    slot->entity = tent->entity;
    slot->model = model;
    slot->end_time = (float)cl.time + BEAM_LIFETIME;
    for (int i = 0; i < 3; i++) {
        slot->start[i] = tent->origin[i];
        slot->end[i] = tent->end[i];
    }
}

//==== Messages ================================================================================

static void CL_Sound(sfx_t *sfx, const float *origin) {
    S_PlaySfx(-1, 0, sfx, origin, 1, 1);
}

// Shared by the explosion types, which differ in colour: a fixed fire tone, one derived from the
// palette, or one sent by the server.
static void CL_ExplosionLight(const float *origin, const float *colour) {
    dynlight_t *dl = CL_AllocDynamicLight(0);
    for (int i = 0; i < 3; i++) {
        dl->origin[i] = origin[i];
        dl->color[i] = colour[i];
    }
    dl->radius = 350;
    dl->die = (float)cl.time + 0.5f;
    dl->decay = 300;
}

static void CL_Ricochet(const float *origin) {
    // Four times in five the remainder is not zero and the plain tink is played.
    if (rand() % 5) {
        CL_Sound(cl_sfx_tink, origin);
        return;
    }
    // Of the four values, 1 and 2 pick the first two ricochets, and both 0 and 3 pick the last.
    // Over all impacts that makes 1 in 20, 1 in 20 and 1 in 10.
    int r = rand() & 3;
    CL_Sound(r == 1 ? cl_sfx_ric[0] : r == 2 ? cl_sfx_ric[1] : cl_sfx_ric[2], origin);
}

// Turns one temporary entity into effects. Most types are done at once with particles, light and
// sound; the beam types just store a beam, which CL_UpdateBeams draws in the following frames.
void CL_ParseTEnt(void) {
    static const vec3_t zero = {0, 0, 0};
    static const float fire[3] = {0.4f, 0.2f, 0.1f};
    net_tent_t tent;
    // A message cut short applies nothing; the parser ends the game naming the service.
    if (!NET_ReadTempEntity(&tent))
        return;
    const float *at = tent.origin;
    switch (tent.type) {
    case 0:
    case 1:
        R_SparkShower(at, zero, tent.type ? 30 : 15, 0);
        CL_Ricochet(at);
        break;
    case 2:
        R_SparkShower(at, zero, 15, 0);
        break;
    case 3:
        R_ExplosionParticles(at, COM_FloatToInt(Cvar_Value("gl_rsmoke")));
        CL_ExplosionLight(at, fire);
        CL_Sound(cl_sfx_explosion, at);
        break;
    case 4:
        R_TwoKindExplosion(at);
        CL_Sound(cl_sfx_explosion, at);
        break;
    case 5:
        CL_StoreBeam(&tent, CL_BeamModel("progs/bolt.mdl"));
        break;
    case 6:
        CL_StoreBeam(&tent, CL_BeamModel("progs/bolt2.mdl"));
        break;
    case 7:
        R_PointEffect(at, zero, 20, 30);
        CL_Sound(cl_sfx_wizard_hit, at);
        break;
    case 8:
        R_PointEffect(at, zero, 226, 20);
        CL_Sound(cl_sfx_knight_hit, at);
        break;
    case 9:
        CL_StoreBeam(&tent, CL_BeamModel("progs/bolt3.mdl"));
        break;
    case 10:
        R_GridSplash(at);
        break;
    case 11:
        R_BoxBurst(at);
        break;
    case 12: {
        // The light takes the first colour of the range. The mask keeps the palette index within
        // 256 entries, the lowest byte of the entry becomes the first component, and the factor 2
        // brightens it: a byte of 255 gives 2.0 and one of 51 gives 0.4.
        R_ColorRangeExplosion(at, tent.color, tent.color_count);
        unsigned int rgba = vid_rgba_palette[tent.color & 255];
        float colour[3];
        for (int i = 0; i < 3; i++)
            colour[i] = ((rgba >> (8 * i)) & 255) * 2 / 255.0f;
        CL_ExplosionLight(at, colour);
        CL_Sound(cl_sfx_explosion, at);
        break;
    }
    case 13:
        CL_StoreBeam(&tent, CL_BeamModel("progs/beam.mdl"));
        break;
    case 16:
        CL_ExplosionLight(at, tent.light);
        CL_Sound(cl_sfx_explosion, at);
        break;
    case 17:
        // The one beam type whose model name comes from the message, which is why CL_BeamModel
        // checks names at all.
        CL_StoreBeam(&tent, CL_BeamModel(tent.model));
        break;
    case 18:
        R_ColoredExplosion(at, tent.color);
        // For this type the light and sound use the second position of the message, while the
        // particles use the first.
        CL_ExplosionLight(tent.end, tent.light);
        CL_Sound(cl_sfx_explosion, tent.end);
        break;
    default:
        if (COM_Throttle(&cl_bad_type_stamp, TENT_THROTTLE))
            Con_SafePrintf("\2CL_ParseTEnt: bad type %d\n", tent.type);
        break;
    }
}

//==== Drawing =================================================================================

entity_t *CL_NewTempEntity(void) {
    if (cl_visedict_count >= MAX_VISEDICTS) {
        if (COM_Throttle(&cl_visedicts_stamp, TENT_THROTTLE))
            Con_DPrintf("CL_NewTempEntity: too many visedicts (max = %d)\n", MAX_VISEDICTS);
        return nullptr;
    }
    if (cl_temp_entity_count >= MAX_TEMP_ENTITIES) {
        if (COM_Throttle(&cl_temp_entities_stamp, TENT_THROTTLE))
            Con_DPrintf("CL_NewTempEntity: too many temp_entities (max = %d)\n",
                        MAX_TEMP_ENTITIES);
        return nullptr;
    }
    entity_t *ent = &cl_temp_entities[cl_temp_entity_count++];
    *ent = entity_t{};
    cl_visedicts[cl_visedict_count++] = ent;
    ent->colormap = vid.colormap;
    return ent;
}

// An angle in degrees truncated to whole degrees and kept to 0..360.
static float CL_BeamAngle(double radians) {
    // Truncation comes before the wrap: -45.7 degrees becomes -45 and then 315.
    int degrees = COM_FloatToInt((float)(radians * 180 / M_PI));
    return (float)(degrees < 0 ? degrees + 360 : degrees);
}

void CL_UpdateBeams(void) {
    if (SV_IsFrozen())
        return;
    cl_temp_entity_count = 0;
    for (int b = 0; b < MAX_BEAMS; b++) {
        beam_t *beam = &cl_beams[b];
        if (!beam->model || beam->end_time < cl.time)
            continue;
        // The player's own beam starts from where the player is now, not from where the server saw
        // it, so it stays attached while moving. Its end point is left as sent.
        if (beam->entity == cl.view_entity && cl.view_entity >= 0 && cl.view_entity < MAX_EDICTS)
            for (int i = 0; i < 3; i++)
                beam->start[i] = cl_entities[cl.view_entity].origin[i];

        vec3_t d;
        for (int i = 0; i < 3; i++)
            d[i] = beam->end[i] - beam->start[i];
        float yaw, pitch;
        // A vertical beam has no heading, so yaw is set to 0 and the pitch is straight up or down.
        // A beam of zero length also lands here, but the loop below then draws nothing.
        if (d[0] != 0 || d[1] != 0) {
            yaw = CL_BeamAngle(atan2(d[1], d[0]));
            pitch = CL_BeamAngle(atan2(d[2], sqrt(d[0] * d[0] + d[1] * d[1])));
        } else {
            yaw = 0;
            pitch = d[2] > 0 ? 90 : 270;
        }

        // Leaves d as a unit direction and returns the old length, which the loop uses up in steps
        // of 30. A length of 100 gives segments at 0, 30, 60 and 90, so the last one may reach
        // past the end point.
        float length = Vec3_Normalize(d);
        vec3_t point = {beam->start[0], beam->start[1], beam->start[2]};
        while (length > 0) {
            entity_t *ent = CL_NewTempEntity();
            // A full list would refuse the remaining beams as well, so the whole update stops
            // here.
            if (!ent)
                return;
            for (int i = 0; i < 3; i++)
                ent->origin[i] = point[i];
            ent->model = beam->model;
            ent->fullbright = 1;
            ent->angles[0] = pitch;
            ent->angles[1] = yaw;
            // A new random roll for each segment in each frame makes the bolt flicker.
            ent->angles[2] = (float)(rand() % 360);
            for (int i = 0; i < 3; i++)
                point[i] += BEAM_SEGMENT * d[i];
            length -= BEAM_SEGMENT;
        }
    }
}
