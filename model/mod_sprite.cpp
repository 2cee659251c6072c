// mod_sprite.cpp: loads "KASP" sprites, version 1 (palette frames) and 32 (RGBA frames), with
// single frames and timed groups, onto the hunk of the level. Drawing is the renderer's.
#include <string.h>

#include "core/console.h"
#include "core/sys.h"
#include "model/mod_local.h"

//==== Limits ==================================================================================

// The least a frame takes in the file: a type word and a picture header.
#define MIN_SPRITE_FRAME    (4 + (int)sizeof(kasp_picture_t))
#define GROUP_FRAME_STEP    100          // group picture j of frame i is frame i * 100 + j

//==== Static helpers ==========================================================================

// Pixels of a picture; a negative side gives a negative count, which the range check reports
// (two negative sides would otherwise make a positive product).
static int64_t Mod_PicturePixels(const kasp_picture_t *picture) {
    if (picture->width < 0 || picture->height < 0)
        return picture->width < picture->height ? picture->width : picture->height;
    return (int64_t)picture->width * picture->height;
}

// Bytes of the pixels. Sides of up to 2^31 - 1 make up to 2^62 pixels, which four bytes a
// pixel would take past 64 bits: a count that no file holds stays at 2^62.
static int64_t Mod_PictureBytes(int64_t pixels, int bytes_per_pixel) {
    const int64_t most = (int64_t)1 << 62;
    return pixels > most / bytes_per_pixel ? most : pixels * bytes_per_pixel;
}

static int64_t Mod_LoadSpriteFrame(model_t *model, int64_t offset, sprite_frame_t **slot,
                                   int number, int bytes_per_pixel, int group) {
    char where[32];
    COM_Format("Mod_LoadSpriteFrame", where, sizeof(where) - 1, "frame %d", number);
    Mod_CheckFileRange("Mod_LoadSpriteFrame", where, offset, sizeof(kasp_picture_t));
    kasp_picture_t picture;
    memcpy(&picture, mod_load_base + offset, sizeof(picture));
    offset += sizeof(kasp_picture_t);

    // With gl_oldspr32 the frames of a version-32 sprite lie one byte a pixel apart, though
    // their texture is still read at four.
    int     step = gl_oldspr32.value ? 1 : bytes_per_pixel;
    int64_t pixels = Mod_PicturePixels(&picture);
    Mod_CheckFileRange("Mod_LoadSpriteFrame", where, offset, Mod_PictureBytes(pixels, step));
    Mod_CheckFileRange("Mod_LoadSpriteFrame", where, offset,
                       Mod_PictureBytes(pixels, bytes_per_pixel));

    sprite_frame_t *frame = (sprite_frame_t *)Hunk_Alloc(sizeof(sprite_frame_t), "modspr2");
    frame->width = picture.width;
    frame->height = picture.height;
    frame->up = (float)picture.origin[1];
    frame->down = (float)((int64_t)picture.origin[1] - picture.height);
    frame->left = (float)picture.origin[0];
    frame->right = (float)((int64_t)picture.origin[0] + picture.width);
    frame->gl_texture_number =
        Mod_LoadExternalTexture(model->name, picture.width, picture.height,
                                mod_load_base + offset, 0, 1, number, group, bytes_per_pixel);
    *slot = frame;
    return offset + pixels * step;
}

static int64_t Mod_LoadSpriteGroup(model_t *model, int64_t offset, sprite_group_t **slot,
                                   int index, int bytes_per_pixel) {
    char where[32];
    COM_Format("Mod_LoadSpriteGroup", where, sizeof(where) - 1, "group %d", index);
    Mod_CheckFileRange("Mod_LoadSpriteGroup", where, offset, 4);
    int count = Mod_ReadInt(offset);
    // A group of no pictures leaves the drawing code no frame to pick.
    if (count < 1)
        Sys_Error("Mod_LoadSpriteGroup: invalid # of frames %d in %s", count, model->name);
    offset += 4;
    Mod_CheckFileRange("Mod_LoadSpriteGroup", "intervals", offset, 4 * (int64_t)count);

    sprite_group_t *group = (sprite_group_t *)Hunk_Alloc(
        (int)(sizeof(sprite_group_t) + count * sizeof(sprite_frame_t *)), "modspr3");
    group->count = count;
    group->intervals = (float *)Hunk_Alloc(count * 4, "modint");
    for (int j = 0; j < count; j++) {
        float interval = Mod_ReadFloat(offset + 4 * j);
        // Written so that a NaN, which passes every "<=" test, fails too.
        if (!(interval > 0))
            Sys_Error("Mod_LoadSpriteGroup: interval %f <= 0 in %s", interval, model->name);
        group->intervals[j] = interval;
    }
    offset += 4 * (int64_t)count;
    for (int j = 0; j < count; j++)
        offset = Mod_LoadSpriteFrame(model, offset, &group->frames[j],
                                     index * GROUP_FRAME_STEP + j, bytes_per_pixel, index);
    *slot = group;
    return offset;
}

//==== Entry point =============================================================================

void Mod_LoadSpriteModel(model_t *model, const byte *file) {
    Mod_CheckFileRange("Mod_LoadSpriteModel", "sprite header", 0, sizeof(kasp_header_t) + 4);
    kasp_header_t in;
    memcpy(&in, file, sizeof(in));
    if (in.version != KASP_VERSION_8 && in.version != KASP_VERSION_32)
        Sys_Error("Mod_LoadSpriteModel: %s has wrong version number (%i should be %i or %i)",
                  model->name, in.version, KASP_VERSION_8, KASP_VERSION_32);
    // nospr32 belongs to the game extras, a floor above the loaders: read by name.
    if (in.version == KASP_VERSION_32 && Cvar_Value("nospr32"))
        Sys_Error("Mod_LoadSpriteModel: precaching spr32 with nospr32 cvar in %s!", model->name);
    int bytes_per_pixel = in.version == KASP_VERSION_32 ? 4 : 1;
    // Counted before the record is sized by it.
    if (in.frame_count <= 0)
        Sys_Error("Mod_LoadSpriteModel: invalid # of frames %d in %s", in.frame_count,
                  model->name);

    // Frame i's type word lies at least MIN_SPRITE_FRAME * i bytes in, so no more slots than
    // the file could hold type words for are ever reached; a larger count fails its check.
    int64_t reachable = (mod_load_size - (int64_t)sizeof(kasp_header_t)) / MIN_SPRITE_FRAME + 1;
    int     slots = in.frame_count < reachable ? in.frame_count : (int)reachable;
    sprite_t *sprite = (sprite_t *)Hunk_Alloc(
        (int)(sizeof(sprite_t) + slots * sizeof(sprite_slot_t)), "modspr1");
    model->cache.data = sprite;
    sprite->type = in.type;
    sprite->max_width = in.width;
    sprite->max_height = in.height;
    sprite->beam_length = in.beam_length;
    sprite->frame_count = in.frame_count;
    model->sync_type = in.sync_type;
    model->mins[0] = model->mins[1] = (float)-(in.width / 2);
    model->maxs[0] = model->maxs[1] = (float)(in.width / 2);
    model->mins[2] = (float)-(in.height / 2);
    model->maxs[2] = (float)(in.height / 2);
    model->frame_count = in.frame_count;

    int64_t offset = sizeof(kasp_header_t);
    for (int i = 0; i < in.frame_count; i++) {
        char where[32];
        COM_Format("Mod_LoadSpriteModel", where, sizeof(where) - 1, "frame %d", i);
        Mod_CheckFileRange("Mod_LoadSpriteModel", where, offset, 4);
        sprite_slot_t *slot = &sprite->frames[i];
        slot->type = Mod_ReadInt(offset);
        Mod_CheckType("Mod_LoadSpriteModel", "frametype", where, slot->type, 0, 1);
        offset += 4;
        if (slot->type == MOD_FRAME_SINGLE)
            offset = Mod_LoadSpriteFrame(model, offset, &slot->frame, i, bytes_per_pixel, -1);
        else
            offset = Mod_LoadSpriteGroup(model, offset, &slot->group, i, bytes_per_pixel);
    }
    model->type = mod_sprite;
}
