// mod_alias.cpp: loads "KAPO" alias models: checks the file, fills the skin backgrounds and
// uploads the skins, sets the render flags that the model's name implies, reads the frames
// and moves the finished model from the hunk into a cache block. The strip and fan lists are
// mod_mesh.cpp's.
#include <string.h>

#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "model/mod_local.h"

//==== Limits and local types ==================================================================

#define MAX_SKIN_HEIGHT       1024
// The NORMAL_ limits only cause a warning in Mod_CheckAliasCounts and the load goes on, whereas
// going over MAX_SKIN_HEIGHT stops it.
#define NORMAL_MAX_SKIN_HEIGHT 480
#define NORMAL_MAX_VERTS      1024
#define NORMAL_MAX_TRIS       2048
#define FILL_QUEUE            4096     // entries of the flood fill's ring; a power of two
// Offset of the first byte behind the first skin's type word. Mod_LoadAliasModel also uses it as
// the least size of a file, so the header and that word are covered by one range check.
#define HEADER_AND_SKIN_TYPE  ((int)sizeof(kapo_header_t) + 4)

// Name-derived flags: which fields a rule sets.
enum {
    // The bits combine freely in one rule. NAME_DIM_FIRST has no model field of its own; it only
    // changes how Mod_SetNameFlags spreads the rule's level over autobright.
    NAME_NOSHADOW = 1 << 0, NAME_FULLBRIGHT = 1 << 1, NAME_EYES = 1 << 2,
    NAME_GLOW_BOLT = 1 << 3, NAME_GLOW_MISSILE = 1 << 4, NAME_GLOW_QUAD = 1 << 5,
    NAME_GLOW_INVULNERABILITY = 1 << 6, NAME_GLOW_LANTERN = 1 << 7, NAME_GLOW_CANDLE = 1 << 8,
    NAME_NOLERP = 1 << 9,
    NAME_DIM_FIRST = 1 << 10,         // autobright[0] = 100 and the level only for [1]
};

// How a rule's text is compared.
enum {
    MATCH_PATH,                       // the whole name
    MATCH_TAIL,                       // the part after the last "/"
    MATCH_PREFIX,                     // the tail begins with it
    MATCH_ANY_FIRST,                  // any one character, then the text
    MATCH_NOT_V_FIRST,                // any one character but "v", then the text
    MATCH_TAIL_GAME,                  // the tail, while the game mode is on
};

// A rule may carry flags, a level or both: the key rules have flags 0 and only light the model,
// while a level of 0 adds no light.
typedef struct {
    int         match;
    const char *text;
    int         flags;
    int         level;                // minimum light written to autobright
} alias_name_rule_t;

// Tried in order; the first that matches applies.
static const alias_name_rule_t alias_name_rules[] = {
    {MATCH_PATH,        "progs/flame.mdl",    NAME_NOSHADOW | NAME_FULLBRIGHT,     0  },
    {MATCH_PATH,        "progs/flame2.mdl",   NAME_NOSHADOW | NAME_FULLBRIGHT,     0  },
    {MATCH_PATH,        "progs/eyes.mdl",     NAME_EYES,                           0  },
    {MATCH_PATH,        "progs/bolt.mdl",     NAME_NOSHADOW | NAME_GLOW_BOLT,      0  },
    {MATCH_PATH,        "progs/missile.mdl",  NAME_NOSHADOW | NAME_GLOW_MISSILE,   0  },
    {MATCH_PATH,        "progs/quaddama.mdl", NAME_GLOW_QUAD,                      0  },
    {MATCH_PATH,        "progs/invulner.mdl", NAME_GLOW_INVULNERABILITY,           0  },
    {MATCH_PREFIX,      "flame",              NAME_NOSHADOW,                       255},
    {MATCH_PREFIX,      "torch",              NAME_NOSHADOW,                       255},
    {MATCH_TAIL,        "newfire.mdl",        NAME_NOSHADOW,                       255},
    {MATCH_TAIL,        "longtrch.mdl",       NAME_NOSHADOW,                       255},
    {MATCH_TAIL,        "bm_reap.mdl",        NAME_NOSHADOW,                       255},
    {MATCH_PREFIX,      "lantern",            NAME_NOSHADOW | NAME_GLOW_LANTERN,   150},
    {MATCH_TAIL,        "brazshrt.mdl",       NAME_NOSHADOW | NAME_GLOW_LANTERN,   150},
    {MATCH_TAIL,        "braztall.mdl",       NAME_NOSHADOW | NAME_GLOW_LANTERN,   150},
    {MATCH_PREFIX,      "bolt",               NAME_NOSHADOW | NAME_DIM_FIRST,      150},
    {MATCH_TAIL,        "s_light.mdl",        NAME_NOSHADOW | NAME_DIM_FIRST,      150},
    {MATCH_PREFIX,      "candle",             NAME_NOSHADOW | NAME_GLOW_CANDLE,    125},
    {MATCH_ANY_FIRST,   "_g_key.mdl",         0,                                   125},
    {MATCH_ANY_FIRST,   "_s_key.mdl",         0,                                   125},
    {MATCH_TAIL,        "bloodkey.mdl",       0,                                   125},
    {MATCH_TAIL,        "catkey.mdl",         0,                                   125},
    {MATCH_TAIL,        "spikekey.mdl",       0,                                   125},
    {MATCH_TAIL,        "end1.mdl",           0,                                   125},
    {MATCH_TAIL,        "end2.mdl",           0,                                   125},
    {MATCH_TAIL,        "end3.mdl",           0,                                   125},
    {MATCH_TAIL,        "end4.mdl",           0,                                   125},
    {MATCH_TAIL_GAME,   "necro.mdl",          NAME_NOSHADOW | NAME_NOLERP,         0  },
    {MATCH_TAIL,        "wizard.mdl",         NAME_NOSHADOW | NAME_NOLERP,         0  },
    {MATCH_TAIL,        "wraith.mdl",         NAME_NOSHADOW | NAME_NOLERP,         0  },
    {MATCH_TAIL,        "beam.mdl",           NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "dragon.mdl",         NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "eel2.mdl",           NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "fish.mdl",           NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "flak.mdl",           NAME_NOSHADOW,                       0  },
    {MATCH_NOT_V_FIRST, "_spike.mdl",         NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "imp.mdl",            NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "laser.mdl",          NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "lasrspik.mdl",       NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "lspike.mdl",         NAME_NOSHADOW,                       0  },
    {MATCH_PREFIX,      "plasma",             NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "spike.mdl",          NAME_NOSHADOW,                       0  },
    {MATCH_PREFIX,      "tree",               NAME_NOSHADOW,                       0  },
    {MATCH_TAIL,        "wr_spike.mdl",       NAME_NOSHADOW,                       0  },
};

//==== State ===================================================================================

mod_alias_build_t mod_alias_build;

// Mod_LoadAliasFrames resets these for each model and Mod_SetAliasBounds reads them afterwards, so
// they are valid only between those two steps of one load.
static int mod_alias_mins[3], mod_alias_maxs[3];   // running bounds of the poses, packed units
// One ring shared by all the fills. It has to run empty within one call, so Mod_FillSkinBackground
// cannot be entered again while a fill is under way.
static int mod_fill_queue[FILL_QUEUE][2];          // x, y of the flood fill's ring

//==== Name-derived flags ======================================================================

static int Mod_NameRuleMatches(const alias_name_rule_t *rule, const char *name,
                               const char *tail) {
    // COM_StrCompare gives 0 for equal strings, hence the negations.
    switch (rule->match) {
    case MATCH_PATH:
        return !COM_StrCompare(name, rule->text);
    case MATCH_TAIL:
        return !COM_StrCompare(tail, rule->text);
    case MATCH_PREFIX:
        return !COM_StrCompareN(tail, rule->text, COM_StrLength(rule->text));
    case MATCH_ANY_FIRST:
        // The test of tail[0] keeps tail + 1 from stepping over the terminator of an empty tail.
        // "w_g_key.mdl" matches "_g_key.mdl", but "_g_key.mdl" itself does not, as its first
        // character is used up.
        return tail[0] && !COM_StrCompare(tail + 1, rule->text);
    case MATCH_NOT_V_FIRST:
        // "s_spike.mdl" matches and "v_spike.mdl" does not. "wr_spike.mdl" has two characters
        // before the underscore, so it needs its own rule in the table.
        return tail[0] && tail[0] != 'v' && !COM_StrCompare(tail + 1, rule->text);
    case MATCH_TAIL_GAME:
        // With the game mode off the rule fails and the search goes on; no other rule takes
        // "necro.mdl", so the model then keeps its shadow and its lerp.
        return game_mode_on && !COM_StrCompare(tail, rule->text);
    }
    // A match value outside the list matches nothing.
    return 0;
}

static void Mod_SetNameFlags(model_t *model) {
    // Everything is cleared before the early returns below, so a model that no rule fits ends with
    // zeros rather than with whatever its record held before.
    model->fullbright = model->glow_candle = model->glow_lantern = model->is_eyes = 0;
    model->glow_bolt = model->glow_missile = model->glow_quad = 0;
    model->glow_invulnerability = model->noshadow = model->nolerp = 0;
    model->autobright[0] = model->autobright[1] = 0;

    const char *slash = COM_StrFindLast(model->name, '/');
    // A name without a slash gets no rule at all, not even a prefix rule: "flame3.mdl" stays plain
    // while "progs/flame3.mdl" is lit.
    if (!slash)
        return;
    const char *tail = slash + 1;
    const alias_name_rule_t *rule = nullptr;
    // The order of the table decides. "progs/bolt.mdl" stops at its path rule and gets glow_bolt
    // without a light level, whereas "progs/bolt2.mdl" falls through to the prefix "bolt" and gets
    // levels instead. A general rule moved above a path rule would hide it.
    for (const alias_name_rule_t &candidate : alias_name_rules) {
        if (Mod_NameRuleMatches(&candidate, model->name, tail)) {
            rule = &candidate;
            break;
        }
    }
    if (!rule)
        return;

    int flags = rule->flags;
    model->noshadow = (flags & NAME_NOSHADOW) != 0;
    model->fullbright = (flags & NAME_FULLBRIGHT) != 0;
    model->is_eyes = (flags & NAME_EYES) != 0;
    model->glow_bolt = (flags & NAME_GLOW_BOLT) != 0;
    model->glow_missile = (flags & NAME_GLOW_MISSILE) != 0;
    model->glow_quad = (flags & NAME_GLOW_QUAD) != 0;
    model->glow_invulnerability = (flags & NAME_GLOW_INVULNERABILITY) != 0;
    model->glow_lantern = (flags & NAME_GLOW_LANTERN) != 0;
    model->glow_candle = (flags & NAME_GLOW_CANDLE) != 0;
    model->nolerp = (flags & NAME_NOLERP) != 0;
    int first = 0;
    // For "progs/bolt2.mdl", with a level of 150, autobright becomes {100, 150}; without
    // NAME_DIM_FIRST the loop below starts at 0 and both entries get the rule's level.
    if (flags & NAME_DIM_FIRST) {
        model->autobright[0] = 100;
        first = 1;
    }
    if (rule->level)
        for (int k = first; k < 2; k++)
            model->autobright[k] = rule->level;
}

// Skins mostly in the fire colours need more light than the world gives them. Counts the
// first skin's bytes right behind its type word.
static void Mod_SetSkinBrightness(model_t *model, const alias_header_t *header) {
    // What the name decided wins over what the pixels say. Testing autobright[0] is enough,
    // because each rule with a level makes that entry nonzero, NAME_DIM_FIRST included.
    // Mod_SetNameFlags must therefore have run first.
    if (model->fullbright || model->autobright[0])
        return;
    // This is the load buffer itself, in which Mod_FillSkinBackground has already replaced
    // background pixels, so the count sees the filled colours. It must come after
    // Mod_LoadAllSkins.
    const byte *pixels = mod_load_base + HEADER_AND_SKIN_TYPE;
    int64_t     total = (int64_t)header->skin_width * header->skin_height;
    int64_t     glowing = 0, embers = 0;
    for (int64_t i = 0; i < total; i++) {
        // This narrow range is tested first, which leaves 224 to 243 and 247 to 254 for the second
        // counter. Index 255 is in neither.
        if (pixels[i] >= 244 && pixels[i] <= 246)
            embers++;
        else if (pixels[i] >= 224 && pixels[i] <= 254)
            glowing++;
    }
    // The total cannot be zero: Mod_CheckAliasCounts stops on a width or height below 1.
    float scale = 100.0f / (float)total;
    for (int level = 0; level < 2; level++) {
        // Level 0 weighs the two counts apart, level 1 takes their sum. With 60% glowing and 20%
        // embers, level 0 has a = 60 and gives 125, level 1 has a = 80 and gives 150.
        int64_t a = level ? glowing + embers : glowing;
        int64_t b = level ? 0 : embers;
        int     a_percent = COM_FloatToInt(a * scale), b_percent = COM_FloatToInt(b * scale);
        // The value 100 can arise only for level 0, since b is 0 for level 1. With 80% embers and
        // nothing glowing the levels become 100 and 150; shares of 50% or less leave an entry at
        // 0.
        int     value = a_percent > 75 ? 150 : a_percent > 50 ? 125 : b_percent > 75 ? 100 : 0;
        if (!value)
            continue;
        model->autobright[level] = value;
        // One brightened level is enough to take the model's shadow away.
        model->noshadow = 1;
    }
}

//==== Skins ===================================================================================

// The index that fills a skin's background: the first palette entry whose RGBA word is 255
// (pure red, alpha 0); 0 when there is none or no palette (a dedicated server).
static int Mod_SkinFillColour(void) {
    // The palette is searched anew on each call, so the result follows the palette that is loaded
    // at that moment.
    const unsigned int *palette = mod_textures.rgba_palette;
    if (!palette)
        return 0;
    for (int i = 0; i < 256; i++)
        if (palette[i] == 255)
            return i;
    return 0;
}

// Floods the area of the top-left pixel's colour with the colour of its surroundings, so that
// filtering blends no stray background into the skin's edges.
static void Mod_FillSkinBackground(byte *pixels, int width, int height) {
    int fill = pixels[0];
    int filled = Mod_SkinFillColour();
    // Index 255 marks queued pixels below, so it cannot also be the colour to flood. If fill and
    // filled were equal, finished pixels would look unvisited and could be queued again without
    // end.
    if (fill == filled || fill == 255)
        return;
    // A skin of one colour, or with a single odd pixel, is left as it is; flooding it would wipe
    // out practically the whole image. The loop stops at the second differing pixel, so ordinary
    // skins cost little here.
    int64_t total = (int64_t)width * height, differing = 0;
    for (int64_t i = 0; i < total && differing < 2; i++)
        if (pixels[i] != fill)
            differing++;
    if (differing < 2)
        return;

    int (*queue)[2] = mod_fill_queue;
    // The ring is empty when in equals out, so it starts with one entry, the top-left pixel. One
    // slot has to stay free to tell full from empty, which allows 4095 waiting entries.
    int in = 1, out = 0;
    queue[0][0] = queue[0][1] = 0;
    static const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    while (out != in) {
        int x = queue[out][0], y = queue[out][1];
        out = (out + 1) & (FILL_QUEUE - 1);
        byte *pixel = pixels + (int64_t)y * width + x;
        // Starts as the palette fill and is replaced by a neighbour's colour if there is a usable
        // one. Either way it differs from fill, so a finished pixel is not queued again.
        int   colour = filled;
        for (const auto &step : steps) {
            int nx = x + step[0], ny = y + step[1];
            if (nx < 0 || nx >= width || ny < 0 || ny >= height)
                continue;
            byte *neighbour = pixels + (int64_t)ny * width + nx;
            if (*neighbour == fill) {
                // A full ring leaves the neighbour unfilled rather than overwrite a queued
                // entry that still has to be visited.
                if (((in + 1) & (FILL_QUEUE - 1)) == out)
                    continue;
                *neighbour = 255;
                // The mark just written keeps other neighbours from queueing this pixel a second
                // time. It stays until the pixel's own turn, when its colour is written over it.
                queue[in][0] = nx;
                queue[in][1] = ny;
                in = (in + 1) & (FILL_QUEUE - 1);
            } else if (*neighbour != 255) {
                // The last usable neighbour in the order left, right, up, down wins: with 10 on
                // the right and 7 below, the pixel becomes 7. Finished pixels count as neighbours
                // too, so border colours spread inwards as the flood goes on.
                colour = *neighbour;
            }
        }
        *pixel = (byte)colour;
    }
}

static int Mod_CopySkin(alias_header_t *header, const byte *pixels, int64_t size,
                        const char *block) {
    // The copy lands on the hunk above the header, so it travels with the model into the cache
    // block.
    byte *copy = (byte *)Hunk_Alloc((int)size, block);
    memcpy(copy, pixels, (size_t)size);
    // An offset from the header, not a pointer: Mod_MoveToCache later moves header and copies
    // together, which would leave a pointer aimed at freed hunk memory while the distance stays
    // the same.
    return (int)(copy - (byte *)header);
}

// Images of a group fill the four animation slots in turn; fewer than four repeat.
static int64_t Mod_LoadSkinGroup(model_t *model, alias_header_t *header, int skin,
                                 int64_t offset, int64_t size) {
    // The text names the place in the file for the error messages and is rewritten for each image.
    char where[48];
    COM_Format("Mod_LoadAllSkins", where, sizeof(where) - 1, "group %d", skin);
    Mod_CheckFileRange("Mod_LoadAllSkins", where, offset, 4);
    int count = Mod_ReadInt(offset);
    // A group of none would leave the slots and the skin's image unset.
    if (count < 1)
        Sys_Error("Mod_LoadAllSkins: invalid # of skins %d in group %d in %s", count, skin,
                  model->name);
    offset += 4 + 4 * (int64_t)count;       // the intervals: each image check covers them
    int *slots = header->gl_texture_number[skin];
    for (int j = 0; j < count; j++) {
        COM_Format("Mod_LoadAllSkins", where, sizeof(where) - 1, "group %d, skin %d", skin, j);
        Mod_CheckFileRange("Mod_LoadAllSkins", where, offset, size);
        byte *pixels = mod_load_base + offset;
        // The fill works in the load buffer and has to come before both the copy and the upload,
        // so that the two show the same pixels.
        Mod_FillSkinBackground(pixels, header->skin_width, header->skin_height);
        // The header keeps texels for just the first image of a group; the later ones are only
        // uploaded as textures.
        if (j == 0)
            header->texels[skin] = Mod_CopySkin(header, pixels, size, "modskin2");
        // The index wraps, so images past the fourth replace earlier ones: a group of six ends
        // with images 4, 5, 2, 3 in the slots.
        slots[j & 3] = Mod_LoadExternalTexture(model->name, header->skin_width,
                                               header->skin_height, pixels, 0, 0, skin, j, 1);
        offset += size;
    }
    // Copies from slots already set, lower ones first. One image gives 0, 0, 0, 0; two give 0, 1,
    // 0, 1; three give 0, 1, 2, 0. From four images on the loop does nothing.
    for (int j = count; j < 4; j++)
        slots[j] = slots[j - count];
    return offset;
}

static int64_t Mod_LoadAllSkins(model_t *model, alias_header_t *header, int count,
                                int64_t offset) {
    // The count comes straight from the file and indexes the header's skin tables, so it is
    // checked before the first write. Refusing zero also matters to Mod_SetSkinBrightness, which
    // reads the first skin without asking whether there is one.
    if (count < 1 || count > MAX_ALIAS_SKINS)
        Sys_Error("Mod_LoadAllSkins: invalid # of skins (%d, max = %d) in %s", count,
                  MAX_ALIAS_SKINS, model->name);
    // Multiplied in 64 bits, since the width has no upper limit of its own and an int product
    // could overflow before the range check sees it.
    int64_t size = (int64_t)header->skin_width * header->skin_height;
    for (int i = 0; i < count; i++) {
        char where[48];
        COM_Format("Mod_LoadAllSkins", where, sizeof(where) - 1, "skin %d", i);
        Mod_CheckFileRange("Mod_LoadAllSkins", where, offset, 4);
        int type = Mod_ReadInt(offset);
        Mod_CheckType("Mod_LoadAllSkins", "skintype", where, type, 0, 1);
        offset += 4;
        // Skins share the type constant of the frames: a single image follows its type word
        // directly, while a group begins with its count and intervals, which Mod_LoadSkinGroup
        // steps over.
        if (type != MOD_FRAME_SINGLE) {
            offset = Mod_LoadSkinGroup(model, header, i, offset, size);
            continue;
        }
        Mod_CheckFileRange("Mod_LoadAllSkins", where, offset, size);
        byte *pixels = mod_load_base + offset;
        Mod_FillSkinBackground(pixels, header->skin_width, header->skin_height);
        header->texels[i] = Mod_CopySkin(header, pixels, size, "modskin1");
        // A single skin has one texture, repeated in the four slots, so code that steps through
        // the animation needs no special case.
        int texture = Mod_LoadExternalTexture(model->name, header->skin_width,
                                              header->skin_height, pixels, 0, 0, i, -1, 1);
        for (int slot = 0; slot < 4; slot++)
            header->gl_texture_number[i][slot] = texture;
        offset += size;
    }
    return offset;
}

//==== Frames ==================================================================================

static void Mod_AddPoseBounds(const alias_vertex_t *box_min, const alias_vertex_t *box_max) {
    // Takes the boxes that the file states for a frame or a group, without looking at the
    // vertices. The values stay packed until Mod_SetAliasBounds scales them.
    for (int axis = 0; axis < 3; axis++) {
        if (box_min->v[axis] < mod_alias_mins[axis])
            mod_alias_mins[axis] = box_min->v[axis];
        if (box_max->v[axis] > mod_alias_maxs[axis])
            mod_alias_maxs[axis] = box_max->v[axis];
    }
}

// Remembers where a pose's vertices lie; they must lie in the file.
static void Mod_AddPose(const char *function, const alias_header_t *header, int64_t offset) {
    // A packed vertex takes 4 bytes, so a pose of 100 vertices needs 400 bytes from this offset.
    Mod_CheckFileRange(function, "trivertex", offset, 4 * (int64_t)header->numverts);
    // Poses are counted over the whole model, and one group can add many. A model within the frame
    // limit can therefore still stop here, once it asks for one pose more than MAX_ALIAS_FRAMES.
    if (mod_alias_build.pose_count >= MAX_ALIAS_FRAMES)
        Sys_Error("%s: invalid # of frames (%d, max = %d) in %s", function,
                  mod_alias_build.pose_count, MAX_ALIAS_FRAMES, mod_loading->name);
    // Only the place is kept and no vertex is copied, so the poses have to be read while
    // mod_load_base still holds this model's file.
    mod_alias_build.pose_offsets[mod_alias_build.pose_count++] = offset;
}

static int64_t Mod_LoadAliasFrame(const alias_header_t *header, int64_t offset,
                                  alias_frame_t *frame) {
    Mod_CheckFileRange("Mod_LoadAliasFrame", "frame", offset, sizeof(kapo_pose_t));
    kapo_pose_t pose;
    // Copied out rather than read through a cast pointer: skins of any byte size come earlier in
    // the file, so the offset may not be aligned for the struct.
    memcpy(&pose, mod_load_base + offset, sizeof(pose));
    // The name in the file may fill its field without a terminator, so one is written after the
    // copied bytes.
    COM_MemCopy(frame->name, pose.name, MAX_FRAME_NAME - 1);
    frame->name[MAX_FRAME_NAME - 1] = 0;
    // Taken before Mod_AddPose raises the counter; read afterwards it would point one pose too
    // far.
    frame->first_pose = mod_alias_build.pose_count;
    frame->pose_count = 1;
    frame->box_min = pose.box_min;
    frame->box_max = pose.box_max;
    Mod_AddPoseBounds(&pose.box_min, &pose.box_max);
    Mod_AddPose("Mod_LoadAliasFrame", header, offset + sizeof(kapo_pose_t));
    return offset + sizeof(kapo_pose_t) + 4 * (int64_t)header->numverts;
}

static int64_t Mod_LoadAliasGroup(const alias_header_t *header, int64_t offset,
                                  alias_frame_t *frame) {
    Mod_CheckFileRange("Mod_LoadAliasGroup", "group", offset, sizeof(kapo_group_t));
    kapo_group_t group;
    memcpy(&group, mod_load_base + offset, sizeof(group));
    // A frame of no poses would have the drawing code take a pose of the next frame.
    if (group.count < 1)
        Sys_Error("Mod_LoadAliasGroup: invalid # of frames %d in %s", group.count,
                  mod_loading->name);
    // The frame owns the poses from first_pose to first_pose + pose_count - 1. A single frame, a
    // group of three and another single frame get first poses 0, 1 and 4.
    frame->first_pose = mod_alias_build.pose_count;
    frame->pose_count = group.count;
    frame->box_min = group.box_min;
    frame->box_max = group.box_max;
    Mod_AddPoseBounds(&group.box_min, &group.box_max);
    offset += sizeof(kapo_group_t);
    Mod_CheckFileRange("Mod_LoadAliasGroup", "intervals", offset, 4 * (int64_t)group.count);
    // Only the first interval is kept and stands for the whole group; the rest of the table is
    // stepped over.
    frame->interval = Mod_ReadFloat(offset);
    offset += 4 * (int64_t)group.count;
    for (int j = 0; j < group.count; j++) {
        // Each pose in a group has its own kapo_pose_t in front of its vertices. It is skipped
        // unread, because the group's box has already gone into the bounds.
        Mod_AddPose("Mod_LoadAliasGroup", header, offset + sizeof(kapo_pose_t));
        offset += sizeof(kapo_pose_t) + 4 * (int64_t)header->numverts;
    }
    return offset;
}

static int64_t Mod_LoadAliasFrames(alias_header_t *header, int64_t offset) {
    // The counter is shared build state and would otherwise go on from the model loaded before.
    mod_alias_build.pose_count = 0;
    for (int axis = 0; axis < 3; axis++) {
        // Starting values outside the range of a packed coordinate, so the first box replaces them
        // on each axis.
        mod_alias_mins[axis] = 99999;
        mod_alias_maxs[axis] = -99999;
    }
    // Runs to the count kept in the header; frames that the file holds beyond that limit are not
    // read.
    for (int i = 0; i < header->frame_count; i++) {
        char where[32];
        COM_Format("Mod_LoadAliasModel", where, sizeof(where) - 1, "frame %d", i);
        Mod_CheckFileRange("Mod_LoadAliasModel", where, offset, 4);
        int type = Mod_ReadInt(offset);
        Mod_CheckType("Mod_LoadAliasModel", "frametype", where, type, 0, 1);
        offset += 4;
        if (type == MOD_FRAME_SINGLE)
            offset = Mod_LoadAliasFrame(header, offset, &header->frames[i]);
        else
            offset = Mod_LoadAliasGroup(header, offset, &header->frames[i]);
    }
    // At least as large as frame_count, as each frame adds one pose or more.
    header->pose_count = mod_alias_build.pose_count;
    return offset;
}

//==== Header, texture vertices and triangles ==================================================

static void Mod_CheckAliasCounts(model_t *model, const kapo_header_t *in) {
    const char *name = model->name;
    if (in->skin_height > MAX_SKIN_HEIGHT)
        Sys_Error("Mod_LoadAliasModel: model %s has a skin taller than %d (%d)", name,
                  MAX_SKIN_HEIGHT, in->skin_height);
    if (in->skin_height > NORMAL_MAX_SKIN_HEIGHT)
        Mod_Warning("Mod_LoadAliasModel", "excessive skin height (%d, normal max = %d) in %s\n",
                    in->skin_height, NORMAL_MAX_SKIN_HEIGHT, name);
    // Texture coordinates divide by the size, and the fill and the brightness read a pixel.
    if (in->skin_width < 1 || in->skin_height < 1)
        Sys_Error("Mod_LoadAliasModel: model %s has an invalid skin size (%dx%d)", name,
                  in->skin_width, in->skin_height);
    if (in->numverts < 1)
        Sys_Error("Mod_LoadAliasModel: model %s has no vertices", name);
    // Mod_LoadMesh copies this many entries into the shared build arrays without testing the count
    // again, so this limit and the one on triangles must hold before it runs.
    if (in->numverts > MAX_ALIAS_VERTS)
        Sys_Error("Mod_LoadAliasModel: model %s has too many vertices (%d, max = %d)", name,
                  in->numverts, MAX_ALIAS_VERTS);
    // Unlike the warnings on skin height and triangles, this one shows only at a developer level
    // above 2.
    if (in->numverts > NORMAL_MAX_VERTS && developer.value > 2)
        Mod_Warning("Mod_LoadAliasModel", "excessive vertices (%d, normal max = %d) in %s\n",
                    in->numverts, NORMAL_MAX_VERTS, name);
    if (in->triangle_count < 1)
        Sys_Error("Mod_LoadAliasModel: model %s has no triangles", name);
    if (in->triangle_count > MAX_ALIAS_TRIS)
        Sys_Error("Mod_LoadAliasModel: model %s has too many triangles (%d, max = %d)", name,
                  in->triangle_count, MAX_ALIAS_TRIS);
    if (in->triangle_count > NORMAL_MAX_TRIS)
        Mod_Warning("Mod_LoadAliasModel", "excessive triangles (%d, normal max = %d) in %s\n",
                    in->triangle_count, NORMAL_MAX_TRIS, name);
    // Only a warning, because Mod_LoadAliasModel goes on with the first MAX_ALIAS_FRAMES frames. A
    // count below 1 does stop the load, since the model would have no pose to draw.
    if (in->frame_count > MAX_ALIAS_FRAMES)
        Mod_Warning("Mod_LoadAliasModel", "too many frames (%d, max = %d) in %s\n",
                    in->frame_count, MAX_ALIAS_FRAMES, name);
    if (in->frame_count < 1)
        Sys_Error("Mod_LoadAliasModel: invalid # of frames %d in %s", in->frame_count, name);
}

static int64_t Mod_LoadMesh(model_t *model, const alias_header_t *header, int64_t offset) {
    // The texture vertices come first and the triangles directly behind them. Byte counts are kept
    // in 64 bits like the offsets they are added to.
    int64_t stvert_bytes = (int64_t)header->numverts * sizeof(kapo_stvert_t);
    Mod_CheckFileRange("Mod_LoadAliasModel", "vertices", offset, stvert_bytes);
    memcpy(mod_alias_build.stverts, mod_load_base + offset, (size_t)stvert_bytes);
    offset += stvert_bytes;

    int64_t triangle_bytes = (int64_t)header->triangle_count * sizeof(kapo_triangle_t);
    Mod_CheckFileRange("Mod_LoadAliasModel", "triangles", offset, triangle_bytes);
    memcpy(mod_alias_build.triangles, mod_load_base + offset, (size_t)triangle_bytes);
    offset += triangle_bytes;
    // Checked against the vertices the model has: every pose holds numverts of them.
    for (int i = 0; i < header->triangle_count; i++)
        for (int j = 0; j < 3; j++) {
            // The indices come from the file and later select vertices, so a bad one has to stop
            // the load here, before the display lists are made.
            int index = mod_alias_build.triangles[i].vertindex[j];
            if (index < 0 || index >= header->numverts)
                Sys_Error("Mod_LoadAliasModel: invalid triangles[%d].vertindex[%d] (%d, max = "
                          "%d) in %s",
                          i, j, index, header->numverts, model->name);
        }
    // The frames begin right behind the triangles.
    return offset;
}

static void Mod_SetAliasBounds(model_t *model, const alias_header_t *header) {
    for (int axis = 0; axis < 3; axis++) {
        // This one name gets a fixed box of 32 units a side, whatever its frames say.
        if (!COM_StrCompare(model->name, "models/null.mdl")) {
            model->mins[axis] = -16;
            model->maxs[axis] = 16;
            continue;
        }
        // Unpacks the bounds as the poses are unpacked: packed value times scale plus offset. With
        // bounds 0 and 200, scale 0.5 and offset -40, the axis runs from -40 to 60.
        float low = mod_alias_mins[axis] * header->scale[axis] + header->scale_offset[axis];
        float high = mod_alias_maxs[axis] * header->scale[axis] + header->scale_offset[axis];
        // The box is never smaller than -16 to 16 on an axis: a model reaching from -5 to 30 gets
        // -16 to 30.
        model->mins[axis] = low < -16 ? low : -16;
        model->maxs[axis] = high > 16 ? high : 16;
    }
}

// The model was built above the mark; it moves into one cache block, header first, and the
// hunk goes back to the mark. The cache evicts older blocks to make room, or stops the program.
static void Mod_MoveToCache(model_t *model, alias_header_t *header, int start) {
    int end = Hunk_GetLowMark();
    // Covers everything put on the hunk since the mark: the header, the skin copies and what the
    // display lists added.
    model->cache_size = end - start;
    void *block = Cache_Alloc(&model->cache, model->cache_size, mod_base_name);
    // The header sits behind its hunk block's header; what lies above the low mark is not ours.
    memcpy(block, header, (size_t)(model->cache_size - (int)sizeof(hunkhdr_t)));
    // Comes after the copy, as this gives up the memory that header points into; from here on the
    // model is reached through its cache entry.
    Hunk_FreeToLowMark(start);
}

//==== Entry point =============================================================================

void Mod_LoadAliasModel(model_t *model, const byte *file) {
    Mod_SetNameFlags(model);
    // The mark is taken before the first allocation, so that Mod_MoveToCache finds the header's
    // hunk block exactly there.
    int start = Hunk_GetLowMark();

    Mod_CheckFileRange("Mod_LoadAliasModel", "model header", 0, HEADER_AND_SKIN_TYPE);
    kapo_header_t in;
    memcpy(&in, file, sizeof(in));
    if (in.version != KAPO_VERSION)
        Sys_Error("Mod_LoadAliasModel: %s has wrong version number (%i should be %i)",
                  model->name, in.version, KAPO_VERSION);
    // Counts first: the header is sized by the frames it keeps.
    Mod_CheckAliasCounts(model, &in);
    // 300 frames against a limit of 256, say, would be cut to 256; from here on the code uses the
    // cut number and not the file's.
    int frames = in.frame_count > MAX_ALIAS_FRAMES ? MAX_ALIAS_FRAMES : in.frame_count;
    // This must be the first allocation above the mark: the skin offsets count from the header,
    // and the move to the cache copies from it upwards.
    alias_header_t *header = (alias_header_t *)Hunk_Alloc(
        (int)(sizeof(alias_header_t) + frames * sizeof(alias_frame_t)), "modmdl");

    model->flags = in.flags;
    header->bounding_radius = in.bounding_radius;
    header->skin_count = in.skin_count;
    header->skin_width = in.skin_width;
    header->skin_height = in.skin_height;
    header->numverts = in.numverts;
    header->triangle_count = in.triangle_count;
    header->frame_count = frames;
    // A figure derived from the file's length: 110000 bytes give about 10000.
    header->size = mod_load_size * (1.0f / 11);
    model->sync_type = in.sync_type;
    // The cut count again, which is also what Host_ViewFrame uses to keep the viewer's frame
    // number in range.
    model->frame_count = frames;
    for (int axis = 0; axis < 3; axis++) {
        header->scale[axis] = in.scale[axis];
        header->scale_offset[axis] = in.scale_offset[axis];
        header->eye_position[axis] = in.eye_position[axis];
    }

    // The file is read in one pass, skins, then mesh, then frames, and each loader returns the
    // offset at which the next one starts. The order cannot change, as the sizes of the earlier
    // parts are known only after reading them.
    int64_t offset = Mod_LoadAllSkins(model, header, in.skin_count, sizeof(kapo_header_t));
    Mod_SetSkinBrightness(model, header);
    offset = Mod_LoadMesh(model, header, offset);
    // Nothing is read behind the frames, so the returned offset is dropped.
    Mod_LoadAliasFrames(header, offset);
    model->type = mod_alias;
    // Needs the finished bounds of the frames, so it cannot move above Mod_LoadAliasFrames.
    Mod_SetAliasBounds(model, header);

    // Runs while the file buffer, the build arrays and the recorded pose offsets still belong to
    // this model, and before the move, so that what it adds to the hunk is moved along.
    GL_MakeAliasModelDisplayLists(model, header);
    Cache_WarnReload("Mod_LoadAliasModel", "mdl", &model->reload_count, model->name);
    Mod_MoveToCache(model, header, start);
}
