// mod_miptex.cpp: the texture lump of a map: its directory, each texture's mip levels copied
// behind a texture_t and the links of animated textures. Uploading is the texture manager's,
// the built-in "notexture" the renderer's start-up; the rest of the map is mod_brush.cpp's.
#include <string.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "model/mod_local.h"

//==== Limits and state ========================================================================

#define MIPTEX_HEADER       ((int)sizeof(bsp29_miptex_t))
#define MIP_LEVELS          4
#define MAX_ANIM_FRAMES     10           // "0" to "9", "a" to "j"
#define ANIM_CYCLE          2            // tenths of seconds a frame shows
// The pixels and the record must stay an int for the hunk.
#define MAX_TEXTURE_BYTES   (0x7fffffff - (int64_t)sizeof(texture_t) - 64)

int mod_missing_textures;

// The last gap in an animation that was reported: the same one in a row is reported once.
static int  mod_gap_frame = -1;
static char mod_gap_name[MAX_TEXTURE_NAME + 1];

//==== Static helpers ==========================================================================

// Which frame of which sequence a name beginning with "+" is: digits the main one, "a" to "j"
// in either case the alternate one.
static void Mod_AddAnimFrame(const texture_t *first, texture_t *frame,
                             texture_t *primary[MAX_ANIM_FRAMES],
                             texture_t *alt[MAX_ANIM_FRAMES], int *primary_length,
                             int *alt_length) {
    int c = (byte)frame->name[1];
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    if (c >= '0' && c <= '9') {
        primary[c - '0'] = frame;
        if (c - '0' + 1 > *primary_length)
            *primary_length = c - '0' + 1;
        return;
    }
    if (c >= 'A' && c <= 'J') {
        alt[c - 'A'] = frame;
        if (c - 'A' + 1 > *alt_length)
            *alt_length = c - 'A' + 1;
        return;
    }
    Sys_Error("Bad animating texture '%s'", first->name);
}

// Reports the sequence's first missing frame; 1 when there is one.
static int Mod_AnimGap(texture_t *const frames[MAX_ANIM_FRAMES], int length, const char *kind,
                       const texture_t *first) {
    for (int j = 0; j < length; j++) {
        if (frames[j])
            continue;
        if (j != mod_gap_frame || strcmp(first->name, mod_gap_name)) {
            Mod_Warning("Mod_LoadTextures", "missing %sframe %i of '%s'\n", kind, j,
                        first->name);
            mod_gap_frame = j;
            COM_StrCopy(mod_gap_name, first->name);
        }
        return 1;
    }
    return 0;
}

static void Mod_LinkSequence(texture_t *const frames[MAX_ANIM_FRAMES], int length,
                             texture_t *other) {
    for (int j = 0; j < length; j++) {
        texture_t *frame = frames[j];
        frame->anim_length = length * ANIM_CYCLE;
        frame->anim_from = j * ANIM_CYCLE;
        frame->anim_to = (j + 1) * ANIM_CYCLE;
        frame->anim_following = frames[(j + 1) % length];
        frame->anim_alternate = other;
    }
}

static void Mod_LinkAnimations(model_t *model) {
    for (int i = 0; i < model->texture_count; i++) {
        texture_t *first = model->textures[i];
        if (!first || first->name[0] != '+' || first->anim_following)
            continue;
        texture_t *primary[MAX_ANIM_FRAMES] = {}, *alt[MAX_ANIM_FRAMES] = {};
        int        primary_length = 0, alt_length = 0;
        Mod_AddAnimFrame(first, first, primary, alt, &primary_length, &alt_length);
        for (int j = i + 1; j < model->texture_count; j++) {
            texture_t *frame = model->textures[j];
            if (!frame || frame->name[0] != '+' || strcmp(frame->name + 2, first->name + 2))
                continue;
            Mod_AddAnimFrame(first, frame, primary, alt, &primary_length, &alt_length);
        }
        if (Mod_AnimGap(primary, primary_length, "", first) ||
            Mod_AnimGap(alt, alt_length, "alternate", first))
            continue;
        Mod_LinkSequence(primary, primary_length, alt_length ? alt[0] : nullptr);
        Mod_LinkSequence(alt, alt_length, primary_length ? primary[0] : nullptr);
    }
}

// A mip level outside the lump, or outside the pixels copied behind this texture's record,
// points at level 0 instead, which is larger than any other level.
static int64_t Mod_MipOffset(const char *name, int64_t entry, int64_t lump_length, int level,
                             int64_t offset, int64_t level_bytes, int64_t pixels) {
    int64_t bad;
    if (!Mod_RangeInside(entry + offset, level_bytes, lump_length, &bad)) {
        Mod_Warning("Mod_LoadTextures",
                    "miptex object %d for '%s' is outside texture lump (%d, max = %d) in %s\n",
                    level, name, Mod_PrintInt(bad), Mod_PrintInt(lump_length),
                    mod_loading->name);
        return MIPTEX_HEADER;
    }
    if (offset < MIPTEX_HEADER || offset + level_bytes > MIPTEX_HEADER + pixels) {
        Mod_Warning("Mod_LoadTextures",
                    "miptex object %d for '%s' is outside its texture (%d, max = %d) in %s\n",
                    level, name, Mod_PrintInt(offset + level_bytes),
                    Mod_PrintInt(MIPTEX_HEADER + pixels), mod_loading->name);
        return MIPTEX_HEADER;
    }
    return offset;
}

static texture_t *Mod_LoadMiptex(model_t *model, const byte *lump, int64_t lump_length,
                                 int index, int64_t entry) {
    bsp29_miptex_t record;
    memcpy(&record, lump + entry, sizeof(record));
    char name[MAX_TEXTURE_NAME + 1];
    COM_MemCopy(name, record.name, MAX_TEXTURE_NAME);
    name[MAX_TEXTURE_NAME] = 0;
    if (!name[0] && gl_exttex.value) {
        COM_Format("Mod_LoadTextures", name, MAX_TEXTURE_NAME, "unnamed%d", index);
        if (developer.value > 2)
            Con_DPrintf("Mod_LoadTextures: unnamed texture in %s, renaming to %s\n",
                        model->name, name);
    }
    if (!record.width || !record.height || record.width % 16 || record.height % 16)
        Sys_Error("Mod_LoadTextures: texture '%s' is not 16 aligned (%dx%d) in %s", name,
                  (int)record.width, (int)record.height, model->name);
    // A side past the limit makes the texture too large by itself; it is taken first, since
    // the product of two sides near 2^32 would pass 2^63.
    int64_t pixels = record.width > MAX_TEXTURE_BYTES || record.height > MAX_TEXTURE_BYTES
                         ? MAX_TEXTURE_BYTES + 1
                         : (int64_t)record.width * record.height / 64 * 85;
    if (pixels > MAX_TEXTURE_BYTES)
        Sys_Error("Mod_LoadTextures: texture '%s' is too large (%ux%u) in %s", name,
                  record.width, record.height, model->name);

    int64_t offsets[MIP_LEVELS];
    for (int m = 0; m < MIP_LEVELS; m++) {
        int64_t level_bytes = ((int64_t)record.width * record.height) >> (2 * m);
        offsets[m] = Mod_MipOffset(name, entry, lump_length, m, record.offsets[m], level_bytes,
                                   pixels);
    }
    int64_t copy = pixels, bad;
    if (!Mod_RangeInside(entry + MIPTEX_HEADER, pixels, lump_length, &bad)) {
        Mod_Warning("Mod_LoadTextures",
                    "pixels for '%s' is outside texture lump (%d, max = %d) in %s\n", name,
                    Mod_PrintInt(bad), Mod_PrintInt(lump_length), model->name);
        copy = lump_length - (entry + MIPTEX_HEADER);
    }

    texture_t *texture = (texture_t *)Hunk_Alloc((int)(sizeof(texture_t) + pixels), "modtex2");
    for (int i = 0; name[i]; i++)
        texture->name[i] = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] - 'A' + 'a')
                                                            : name[i];
    texture->width = (int)record.width;
    texture->height = (int)record.height;
    // The pixels keep their place relative to the mip offsets, behind our own record.
    for (int m = 0; m < MIP_LEVELS; m++)
        texture->offsets[m] = (int)(offsets[m] - MIPTEX_HEADER + (int64_t)sizeof(texture_t));
    memcpy(texture + 1, lump + entry + MIPTEX_HEADER, (size_t)copy);
    return texture;
}

// Sky textures are split into their layers by the sky code; the rest go to the texture
// manager. A dedicated server does neither: its texture manager is the null entry.
static void Mod_UploadTexture(texture_t *texture) {
    if (!strncmp(texture->name, "sky", 3)) {
        mod_textures.InitSky(texture);    // gl_texture_number stays 0
        return;
    }
    texture->gl_texture_number =
        Mod_LoadExternalTexture(texture->name, texture->width, texture->height,
                                (byte *)texture + texture->offsets[0], 1, 0, 0, -1, 1);
}

//==== Entry points ============================================================================

void Mod_LoadTextures(model_t *model, const bsp29_lump_t *lump) {
    mod_missing_textures = 0;
    mod_gap_frame = -1;
    mod_gap_name[0] = 0;
    model->textures = nullptr;
    model->texture_count = 0;
    if (!lump->length) {
        Mod_Warning("Mod_LoadTextures", "no textures in %s\n", model->name);
        return;
    }

    // Offsets in this lump count from its start, so they are checked against its length.
    const byte   *data = mod_load_base + lump->offset;
    int64_t       length = lump->length;
    Mod_CheckAreaRange("Mod_LoadTextures", "nummiptex", 0, 4, length);
    int32_t count;
    memcpy(&count, data, 4);
    // A negative count fails here too: its table has a negative length.
    if (count)
        Mod_CheckAreaRange("Mod_LoadTextures", "miptex lump", 4, 4 * (int64_t)count, length);

    model->texture_count = count;
    model->textures = (texture_t **)Hunk_Alloc(count * (int)sizeof(texture_t *), "modtex1");
    for (int i = 0; i < count; i++) {
        int32_t entry;
        memcpy(&entry, data + 4 + 4 * i, 4);
        if (entry == -1) {
            mod_missing_textures++;
            continue;
        }
        Mod_CheckAreaRange("Mod_LoadTextures", "miptex entry", entry, MIPTEX_HEADER, length);
        model->textures[i] = Mod_LoadMiptex(model, data, length, i, entry);
        Mod_UploadTexture(model->textures[i]);
    }
    Mod_LinkAnimations(model);
}
