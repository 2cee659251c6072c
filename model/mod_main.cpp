// mod_main.cpp: the model registry: records found by name and loaded by magic, the level-change
// reset, visibility rows and point-in-leaf, the checks every loader shares and the hand-off of
// embedded pixels to the texture manager. The file formats are the loaders' (mod_*.cpp).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "model/mod_image.h"
#include "model/mod_local.h"

//==== Limits and state ========================================================================

#define MOD_LOAD_BUFFER     1024     // small files are read onto the stack, larger ones to
                                     // the temporary hunk area

model_t mod_records[MAX_MOD_KNOWN];
int     mod_numknown;

model_t *mod_loading;
byte    *mod_load_base;
int      mod_load_size;
char     mod_load_name[MAX_MOD_NAME];
char     mod_base_name[MAX_BASENAME];
int      mod_loading_world;

byte mod_all_visible_row[MAX_VIS_ROW];
byte mod_vis_row[MAX_VIS_ROW];

int mod_free_textures_off;
int mod_free_alias_on;

static int mod_switches_read;        // Mod_ResetAll has read "-nofreetex" and "-freemdl"

cvar_t gl_subdivide_size = {"gl_subdivide_size", "512", 1};
cvar_t gl_autobright = {"gl_autobright", "1"};
cvar_t gl_exttexworld = {"gl_exttexworld", "1"};
cvar_t gl_exttexdp = {"gl_exttexdp", "0"};
cvar_t gl_exttexwz = {"gl_exttexwz", "0"};
cvar_t gl_exttex = {"gl_exttex", "0"};
cvar_t gl_oldspr32 = {"gl_oldspr32", "0"};

static int  Mod_NullLoadTexture(const char *, int, int, const byte *, int, int, int, int) {
    return 0;
}
static void Mod_NullFreeMapTextures(void) {}
static void Mod_NullInitSky(texture_t *) {}
static void Mod_NullSubdivideSurface(model_t *, surface_t *) {}

const mod_textures_t mod_null_textures = {Mod_NullLoadTexture, Mod_NullFreeMapTextures,
                                          Mod_NullInitSky, Mod_NullSubdivideSurface};
mod_textures_t       mod_textures = mod_null_textures;

//==== Static helpers ==========================================================================

// What a record holds outside the hunk: an alias model's cache block, the world's C-heap
// lumps. A sprite's cache field points into the hunk and is only forgotten.
static void Mod_ReleaseRecordData(model_t *model) {
    if (model->type == mod_alias && model->cache.data)
        Cache_Free(&model->cache);
    model->cache.data = nullptr;
    free(model->visdata);
    free(model->light_data);
    model->visdata = nullptr;
    model->light_data = nullptr;
}

// An earlier load of a record (an evicted alias model, a file whose kind changed with the game
// directory) may leave a cache block, heap lumps or arrays of a dead level: every load starts
// from an empty record that keeps only its name and reload count.
static void Mod_EmptyRecord(model_t *model) {
    Mod_ReleaseRecordData(model);
    int  reload_count = model->reload_count;
    char name[MAX_MOD_NAME];
    COM_StrCopy(name, model->name);
    memset(model, 0, sizeof(*model));
    COM_StrCopy(model->name, name);
    model->reload_count = reload_count;
}

// Expands run-length data into mod_vis_row; in_size bytes of visdata are left from in on. A
// row whose data ends early counts its remaining leaves as not visible.
static byte *Mod_ExpandVisRow(const byte *in, int in_size, const model_t *model) {
    int row = (model->leaf_count + 7) / 8;
    if (row < 0)
        row = 0;
    if (row > MAX_VIS_ROW)
        row = MAX_VIS_ROW;
    // r_novis belongs to the renderer, a floor above the loaders: read by name.
    if (!in || Cvar_Value("r_novis") == 2) {
        memset(mod_vis_row, 0xFF, (size_t)row);
        return mod_vis_row;
    }

    int out = 0, pos = 0;
    while (out < row && pos < in_size) {
        byte value = in[pos++];
        if (value) {
            mod_vis_row[out++] = value;
            continue;
        }
        if (pos >= in_size)
            break;
        int zeros = in[pos++];
        while (zeros-- > 0 && out < row)
            mod_vis_row[out++] = 0;
    }
    memset(mod_vis_row + out, 0, (size_t)(row - out));
    return mod_vis_row;
}

//==== Checks shared by the loaders ============================================================

int Mod_PrintInt(int64_t value) {
    if (value > 0x7fffffff)
        return 0x7fffffff;
    if (value < -0x7fffffff - 1)
        return -0x7fffffff - 1;
    return (int)value;
}

int Mod_RangeInside(int64_t start, int64_t length, int64_t limit, int64_t *offending) {
    if (start < 0) {
        *offending = start;
        return 0;
    }
    if (length < 0) {
        *offending = length;
        return 0;
    }
    if (start + length > limit) {
        *offending = start + length;
        return 0;
    }
    return 1;
}

void Mod_CheckFileRange(const char *function, const char *what, int64_t start, int64_t length) {
    Mod_CheckAreaRange(function, what, start, length, mod_load_size);
}

void Mod_CheckAreaRange(const char *function, const char *what, int64_t start, int64_t length,
                        int64_t limit) {
    int64_t bad;
    if (!Mod_RangeInside(start, length, limit, &bad))
        Sys_Error("%s: %s is outside file (%d, max = %d) in %s", function, what,
                  Mod_PrintInt(bad), Mod_PrintInt(limit), mod_loading->name);
}

void Mod_CheckIndexRange(const char *function, const char *what, int64_t first, int64_t count,
                         int64_t limit) {
    int64_t bad;
    if (!Mod_RangeInside(first, count, limit, &bad))
        Sys_Error("%s: %s is out of bounds (%d, max = %d) in %s", function, what,
                  Mod_PrintInt(bad), Mod_PrintInt(limit), mod_loading->name);
}

int Mod_CheckLumpSize(const char *function, const bsp29_lump_t *lump, int record_size) {
    if (lump->length % record_size)
        Sys_Error("%s: lump size %d is not a multiple of %d in %s", function, lump->length,
                  record_size, mod_loading->name);
    return lump->length / record_size;
}

void *Mod_Malloc(const char *function, int size) {
    void *data = malloc(size > 0 ? (size_t)size : 1);
    if (!data)
        Sys_Error("%s: not enough memory (%d) for '%s'", function, size, mod_base_name);
    return data;
}

float Mod_BoundsRadius(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) {
        float low = fabsf(mins[i]), high = fabsf(maxs[i]);
        corner[i] = low > high ? low : high;
    }
    return Vec3_Length(corner);
}

// The text is formatted first: its own arguments must not meet the prefix's print.
static void Mod_WarningV(const char *function, int through_printf, const char *format,
                         va_list args) {
    char text[CON_PRINT_BYTES];
    COM_FormatV("Mod_Warning", text, sizeof(text) - 1, format, args);
    Con_SafePrintf("\002%s: ", function);
    if (through_printf)
        Con_Printf("%s", text);
    else
        Con_SafePrintf("%s", text);
}

void Mod_Warning(const char *function, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Mod_WarningV(function, 0, format, args);
    va_end(args);
}

void Mod_WarningCount(const char *function, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Mod_WarningV(function, 1, format, args);
    va_end(args);
}

void Mod_CheckType(const char *function, const char *what, const char *where, int value, int a,
                   int b) {
    if (value != a && value != b)
        Mod_Warning(function, "invalid %s %d in %s in %s\n", what, value, where,
                    mod_loading->name);
}

int32_t Mod_ReadInt(int64_t offset) {
    int32_t value;
    memcpy(&value, mod_load_base + offset, sizeof(value));
    return value;
}

float Mod_ReadFloat(int64_t offset) {
    float value;
    memcpy(&value, mod_load_base + offset, sizeof(value));
    return value;
}

//==== Textures of the loaders =================================================================

// The path of replacement pass p (0, 1) into path; 0 when the pass does not exist or its path
// would be too long, which counts as a missing image.
static int Mod_ReplacementPath(char *path, const char *name, int brush, int alpha, int number,
                               int group, const char *suffix, int pass) {
    const char *caller = "Mod_LoadExternalTexture";
    int         max = MAX_OSPATH - 1;
    if (brush) {
        // "*" begins liquid names but has no place in a file name.
        char file_name[MAX_OSPATH];
        COM_StrCopyN(file_name, name, max);
        if (file_name[0] == '*')
            file_name[0] = '#';
        if (pass == 0)
            return COM_Format(caller, path, max, "textures/%s/%s", mod_load_name,
                              file_name) >= 0;
        return COM_Format(caller, path, max, "textures/%s", file_name) >= 0;
    }
    if (gl_exttexdp.value || gl_exttexwz.value) {
        if (pass != 0)
            return 0;
        char base[MAX_OSPATH];
        COM_StrCopyN(base, name, max);
        if (gl_exttexwz.value)
            COM_DropExtension(name, base);
        char own_suffix[16];
        COM_StrCopy(own_suffix, suffix);
        if (alpha && group != -1 && !gl_exttexwz.value) {
            COM_Format(caller, own_suffix, sizeof(own_suffix) - 1, "_%i", group);
            number -= 100 * group;
        }
        return COM_Format(caller, path, max, "%s%s_%i", base, own_suffix, number) >= 0;
    }
    char tail[MAX_OSPATH];
    COM_DropExtension(COM_PathTail(name), tail);
    const char *folder = pass == 1 ? "" : alpha ? "sprites/" : "models/";
    return COM_Format(caller, path, max, "textures/%s%s%s_%i", folder, tail, suffix, number) >=
           0;
}

// The first replacement image found, uploaded as RGBA; 0 when there is none.
static int Mod_LoadReplacement(const char *name, int brush, int alpha, int number, int group,
                               const char *suffix, int freeable) {
    for (int pass = 0; pass < 2; pass++) {
        char path[MAX_OSPATH];
        if (!Mod_ReplacementPath(path, name, brush, alpha, number, group, suffix, pass))
            continue;
        int   width, height;
        byte *image = R_LoadImage(path, &width, &height, alpha);
        if (!image)
            continue;
        if (gl_exttex.value == 2)           // shows which textures were replaced
            memset(image, 255, (size_t)width * height * 4);
        int texture = mod_textures.LoadTexture(path, width, height, image, 1, alpha, 4,
                                               freeable);
        free(image);
        return texture;
    }
    return 0;
}

int Mod_LoadExternalTexture(const char *name, int width, int height, const byte *pixels,
                            int brush, int alpha, int number, int group, int bytes_per_pixel) {
    // Only the images of a skin group carry their image number in the name.
    char suffix[16] = "";
    if (!brush && group != -1 && !alpha)
        COM_Format("Mod_LoadExternalTexture", suffix, sizeof(suffix) - 1, "_%i", group);
    int freeable = brush || mod_free_alias_on;

    if (gl_exttex.value && (gl_exttexworld.value || !mod_loading_world) && !sys_dedicated) {
        int texture = Mod_LoadReplacement(name, brush, alpha, number, group, suffix, freeable);
        if (texture)
            return texture;
    }
    if ((int64_t)width * height <= 0)
        return 0;
    char identifier[MAX_OSPATH];
    if (brush)
        COM_StrCopyN(identifier, name, sizeof(identifier) - 1);
    else
        COM_Format("Mod_LoadExternalTexture", identifier, sizeof(identifier) - 1, "%s%s_%i",
                   name, suffix, number);
    return mod_textures.LoadTexture(identifier, width, height, pixels, 1, alpha,
                                    bytes_per_pixel, freeable);
}

//==== Entry points ============================================================================

void Mod_SetTextures(const mod_textures_t *textures) {
    mod_textures = textures ? *textures : mod_null_textures;
    if (!mod_textures.LoadTexture)
        mod_textures.LoadTexture = mod_null_textures.LoadTexture;
    if (!mod_textures.FreeMapTextures)
        mod_textures.FreeMapTextures = mod_null_textures.FreeMapTextures;
    if (!mod_textures.InitSky)
        mod_textures.InitSky = mod_null_textures.InitSky;
    if (!mod_textures.SubdivideSurface)
        mod_textures.SubdivideSurface = mod_null_textures.SubdivideSurface;
}

void Mod_Init(void) {
    Cvar_RegisterVariable(&gl_subdivide_size);
    Cvar_RegisterVariable(&gl_autobright);
    Cvar_RegisterVariable(&gl_exttexworld);
    Cvar_RegisterVariable(&gl_exttexdp);
    Cvar_RegisterVariable(&gl_exttexwz);
    Cvar_RegisterVariable(&gl_exttex);
    Cvar_RegisterVariable(&gl_oldspr32);
    memset(mod_all_visible_row, 0xFF, sizeof(mod_all_visible_row));
    Mod_SetTextures(nullptr);

    // Cache blocks of an earlier memory block are gone with it; only the heap needs freeing.
    for (int i = 0; i < mod_numknown; i++) {
        free(mod_records[i].visdata);
        free(mod_records[i].light_data);
    }
    memset(mod_records, 0, sizeof(mod_records));
    mod_numknown = 0;
    mod_loading = nullptr;
    mod_loading_world = 0;
    mod_switches_read = 0;
    mod_free_textures_off = 0;
    mod_free_alias_on = 0;
}

model_t *Mod_FindName(const char *name) {
    if (!name || !name[0])
        Sys_Error("Mod_FindName: NULL name");
    for (int i = 0; i < mod_numknown; i++)
        if (!COM_StrCompare(mod_records[i].name, name))
            return &mod_records[i];

    if (mod_numknown == MAX_MOD_KNOWN)
        Sys_Error("Mod_FindName: mod_numknown == MAX_MOD_KNOWN (%d)", MAX_MOD_KNOWN);
    int length = COM_StrLength(name);
    if (length >= MAX_MOD_NAME)
        Sys_Error("Mod_FindName: name '%s' too long (%d, max = %d)", name, length,
                  MAX_MOD_NAME - 1);
    model_t *model = &mod_records[mod_numknown];
    COM_StrCopy(model->name, name);
    model->needs_load = 1;
    mod_numknown++;
    return model;
}

model_t *Mod_LoadModel(model_t *model, int crash) {
    if (!model->needs_load) {
        if (model->type != mod_alias || Cache_Touch(&model->cache))
            return model;
    }

    alignas(16) byte buffer[MOD_LOAD_BUFFER];
    byte *file = COM_LoadToBuffer(model->name, buffer, sizeof(buffer));
    if (!file) {
        char name[MAX_MOD_NAME];
        COM_StrCopy(name, model->name);
        // The slot goes back to the free ones empty: whatever a new name brings must not meet
        // the cache block or the heap lumps of the forgotten one.
        if (model == &mod_records[mod_numknown - 1]) {
            Mod_ReleaseRecordData(model);
            memset(model, 0, sizeof(*model));
            mod_numknown--;
        }
        if (crash)
            Host_Error("Mod_LoadModel: %s not found", name);
        return nullptr;
    }

    mod_load_size = com_found_length;
    COM_DropExtension(COM_PathTail(model->name), mod_load_name);
    COM_BaseNameOf(model->name, mod_base_name);
    Mod_EmptyRecord(model);
    mod_loading = model;
    mod_load_base = file;

    if (mod_load_size >= 4 && !memcmp(file, "KAPO", 4))
        Mod_LoadAliasModel(model, file);
    else if (mod_load_size >= 4 && !memcmp(file, "KASP", 4))
        Mod_LoadSpriteModel(model, file);
    else
        Mod_LoadBrushModel(model, file);
    mod_load_base = nullptr;
    return model;
}

model_t *Mod_LoadByName(const char *name, int crash) {
    return Mod_LoadModel(Mod_FindName(name), crash);
}

void Mod_RefreshCache(const char *name) {
    model_t *model = Mod_FindName(name);
    if (!model->needs_load && model->type == mod_alias)
        Cache_Touch(&model->cache);
}

void *Mod_Extradata(model_t *model) {
    void *data = Cache_Touch(&model->cache);
    if (data)
        return data;
    Mod_LoadModel(model, 1);
    if (!model->cache.data)
        Sys_Error("Mod_Extradata: caching failed, model %s", model->name);
    return model->cache.data;
}

leaf_t *Mod_PointInLeaf(const vec3_t point, model_t *model) {
    if (!model || !model->nodes)
        Sys_Error("Mod_PointInLeaf: bad model");
    // The loader refused trees with cycles, so the walk ends in a leaf.
    node_t *node = model->nodes;
    while (node->contents >= 0) {
        const plane_t *plane = node->plane;
        float d = point[0] * plane->normal[0] + point[1] * plane->normal[1] +
                  point[2] * plane->normal[2] - plane->dist;
        node = node->children[d > 0 ? 0 : 1];
    }
    return (leaf_t *)node;
}

byte *Mod_LeafVisibility(leaf_t *leaf, model_t *model) {
    if (leaf == model->leafs)
        return mod_all_visible_row;
    return Mod_ExpandVisRow(leaf->compressed_vis, leaf->compressed_vis_size, model);
}

void Mod_ResetAll(void) {
    if (!mod_switches_read) {
        mod_free_textures_off = COM_CheckParm("-nofreetex") != 0;
        mod_free_alias_on = COM_CheckParm("-freemdl") != 0;
        mod_switches_read = 1;
    }
    for (int i = 0; i < mod_numknown; i++) {
        model_t *model = &mod_records[i];
        if (model->type == mod_alias) {
            if (mod_free_alias_on) {
                model->needs_load = 1;
                if (model->cache.data)
                    Cache_Free(&model->cache);
            }
            model->reload_count = 0;
        } else {
            model->needs_load = 1;
            if (model->type == mod_sprite)
                model->cache.data = nullptr;     // it lived on the level's hunk
        }
        free(model->visdata);
        free(model->light_data);
        model->visdata = nullptr;
        model->light_data = nullptr;
    }
    if (!mod_free_textures_off)
        mod_textures.FreeMapTextures();
}

//==== Console commands ========================================================================

void Mod_PrintCache_f(void) {
    Con_SafePrintf("Cached models:\n");
    double total = 0;
    for (int i = 0; i < mod_numknown; i++) {
        const model_t *model = &mod_records[i];
        Con_SafePrintf("(%8p) ", model->cache.data);
        if (model->type == mod_alias)
            Con_SafePrintf("%6.1fk", model->cache_size / 1024.0);
        else
            Con_SafePrintf("%6s ", "");
        Con_SafePrintf(" : %s\n", model->name);
        total += model->cache_size;
    }
    Con_SafePrintf("\n%d models (%.1f megabyte)\n", mod_numknown, total / 1048576.0);
}
