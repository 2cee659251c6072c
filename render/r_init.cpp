// r_init.cpp: the 3-D renderer's start-up (commands, variables, texture-number ranges), the
// built-in "notexture", the per-map reset, the players' colour-translated skins and the
// "timerefresh" benchmark. The view itself is r_main.cpp's.
#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/sys.h"
#include "render/r_local.h"
#include "render/r_surf.h"

//==== Limits and state ========================================================================

#define NOTEXTURE_LEVELS      4
#define NOTEXTURE_SIZE        16
#define SKIN_SCRATCH_NORMAL   (R_PLAYER_SKIN_WIDTH * R_PLAYER_SKIN_HEIGHT * 4)
#define TOP_RANGE             16        // palette rows the player colours replace
#define BOTTOM_RANGE          96

texture_t *r_notexture;
int        r_player_texture_base;
int        r_sky_box_texture_base;
int        r_sky_texture_index = -1;
int        r_timerefresh_active;

// Set by the start-up. Without it there is no GL context (a client run headless, as in the
// client's tests): the per-map reset then skips the light maps and no skin is uploaded.
static int r_initialized;

cvar_t r_norefresh = {"r_norefresh", "0"};
cvar_t r_lightmap = {"r_lightmap", "0"};
cvar_t r_fullbright = {"r_fullbright", "0"};
cvar_t r_drawentities = {"r_drawentities", "1"};
cvar_t r_drawviewmodel = {"r_drawviewmodel", "1"};
cvar_t r_shadows = {"r_shadows", "0"};
cvar_t r_mirroralpha = {"r_mirroralpha", "1"};
cvar_t r_wateralpha = {"r_wateralpha", "1"};
cvar_t r_dynamic = {"r_dynamic", "1"};
cvar_t r_novis = {"r_novis", "0"};
cvar_t r_speeds = {"r_speeds", "0"};
cvar_t r_flatlightstyles = {"r_flatlightstyles", "0"};
cvar_t r_clearcolor = {"r_clearcolor", "251"};
cvar_t r_oldsky = {"r_oldsky", "1"};
cvar_t r_skywz = {"r_skywz", "0"};
cvar_t gl_finish = {"gl_finish", "0"};
cvar_t gl_clear = {"gl_clear", "0"};
cvar_t gl_texsort = {"gl_texsort", "1"};
cvar_t gl_cull = {"gl_cull", "1"};
cvar_t gl_smoothmodels = {"gl_smoothmodels", "1"};
cvar_t gl_affinemodels = {"gl_affinemodels", "0"};
cvar_t gl_polyblend = {"gl_polyblend", "1"};
cvar_t gl_flashblend = {"gl_flashblend", "0"};
cvar_t gl_playermip = {"gl_playermip", "0"};
cvar_t gl_nocolors = {"gl_nocolors", "0"};
cvar_t gl_keeptjunctions = {"gl_keeptjunctions", "1"};
cvar_t gl_doubleeys = {"gl_doubleeys", "1"};
cvar_t gl_alphablend = {"gl_alphablend", "1"};
cvar_t gl_oldspr = {"gl_oldspr", "0"};

// In registration order; gl_texsort is followed by the multitexture default.
static cvar_t *const r_variables[] = {
    &r_norefresh, &r_lightmap, &r_fullbright, &r_drawentities, &r_drawviewmodel, &r_shadows,
    &r_mirroralpha, &r_wateralpha, &r_dynamic, &r_novis, &r_speeds, &r_flatlightstyles,
    &r_clearcolor, &r_oldsky, &r_skywz, &gl_finish, &gl_clear, &gl_texsort, &gl_cull,
    &gl_smoothmodels, &gl_affinemodels, &gl_polyblend, &gl_flashblend, &gl_playermip,
    &gl_nocolors, &gl_keeptjunctions, &gl_doubleeys, &gl_alphablend, &gl_oldspr,
};

//==== Static helpers ==========================================================================

// The player's colours over the palette: rows 16..31 take the top colour, 96..111 the bottom
// one; a colour row from 128 up runs backwards, as those rows are dark-to-light reversed.
static void R_BuildSkinTranslation(int colors, unsigned int table[256]) {
    int  top = colors & 0xf0, bottom = (colors & 0x0f) << 4;
    byte index[256];
    for (int i = 0; i < 256; i++)
        index[i] = (byte)i;
    for (int i = 0; i < 16; i++) {
        index[TOP_RANGE + i] = (byte)(top < 128 ? top + i : top + 15 - i);
        index[BOTTOM_RANGE + i] = (byte)(bottom < 128 ? bottom + i : bottom + 15 - i);
    }
    for (int i = 0; i < 256; i++)
        table[i] = vid_rgba_palette[index[i]];
}

// The translated skin's size: the card's limit capped, shifted down by gl_playermip. A shift
// outside 0..30 would be undefined; any larger one ends at the 2 x 2 floor anyway.
static void R_PlayerSkinSize(int *width, int *height) {
    int limit = COM_FloatToInt(gl_max_size.value);
    int shift = COM_FloatToInt(gl_playermip.value);
    shift = shift < 0 ? 0 : shift > 30 ? 30 : shift;
    *width = (limit < R_PLAYER_SKIN_WIDTH ? limit : R_PLAYER_SKIN_WIDTH) >> shift;
    *height = (limit < R_PLAYER_SKIN_HEIGHT ? limit : R_PLAYER_SKIN_HEIGHT) >> shift;
    if (*width < 2)
        *width = 2;
    if (*height < 2)
        *height = 2;
}

//==== Start-up ================================================================================

void R_BuildNoTexture(void) {
    int pixels = 0;
    for (int m = 0; m < NOTEXTURE_LEVELS; m++)
        pixels += (NOTEXTURE_SIZE >> m) * (NOTEXTURE_SIZE >> m);
    texture_t *texture = (texture_t *)Hunk_Alloc((int)sizeof(texture_t) + pixels, "notexture");
    COM_StrCopy(texture->name, "notexture");
    texture->width = texture->height = NOTEXTURE_SIZE;
    int offset = (int)sizeof(texture_t);
    for (int m = 0; m < NOTEXTURE_LEVELS; m++) {
        texture->offsets[m] = offset;
        byte *level = (byte *)texture + offset;
        int   size = NOTEXTURE_SIZE >> m, half = size / 2;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                level[y * size + x] = (y < half) != (x < half) ? 0 : 255;
        offset += size * size;
    }
    r_notexture = texture;
}

void R_InitRenderer(void) {
    Cmd_AddCommand("timerefresh", R_TimeRefresh_f);
    Cmd_AddCommand("pointfile", R_ReadPointFile_f);
    Cmd_AddCommand("loadsky", R_LoadSky_f);
    Cmd_AddCommand("sky", R_LoadSky_f);
    Cmd_AddCommand("lightmaps", R_LightmapCount_f);

    for (cvar_t *variable : r_variables) {
        Cvar_RegisterVariable(variable);
        // A multitexture card draws the world in one pass unless the user asks otherwise.
        if (variable == &gl_texsort && gl_mtexable)
            Cvar_SetFloat("gl_texsort", 0);
    }

    R_InitParticles();

    r_player_texture_base = gl_next_texnum;
    gl_next_texnum += R_PLAYER_TEXTURES;
    r_sky_box_texture_base = gl_next_texnum;
    gl_next_texnum += R_SKYBOX_TEXTURES;
    r_initialized = 1;
}

//==== Per map =================================================================================

void R_NewMap(void) {
    for (int i = 0; i < 256; i++)
        r_light_style_values[i] = 264;      // the value of a style made of "m"

    r_world_entity = entity_t{};
    r_world_entity.model = cl.worldmodel;

    // Leaves 0 .. leaf_count: the visible leaves are numbered from 1, so the last one is
    // leaf_count itself (the loader keeps leaf_count below its leaf records).
    model_t *world = cl.worldmodel;
    if (world && world->leafs)
        for (int i = 0; i <= world->leaf_count; i++)
            world->leafs[i].efrags = nullptr;
    r_view_leaf = nullptr;
    r_previous_view_leaf = nullptr;

    R_ClearParticles();
    if (r_initialized)
        GL_BuildLightmaps();

    r_sky_texture_index = -1;
    R_ClearTextureChains();
    for (int i = 0; world && i < world->texture_count; i++) {
        texture_t *texture = world->textures[i];
        if (!texture)
            continue;
        texture->surface_chain = nullptr;
        if (COM_StrCompareN(texture->name, "sky", 3))
            continue;
        if (r_sky_texture_index == -1) {
            r_sky_texture_index = i;
            continue;
        }
        Con_DPrintf("\2R_NewMap: ");
        Con_DPrintf("multiple sky textures\n");
    }

    R_ParseWorldspawnSkyFog();
}

void R_FlushCaches(void) {}

//==== Player skins ============================================================================

void R_TranslatePlayerSkin(int slot) {
    // Slots beyond the server's count or the 64 reserved textures have no skin to build.
    if (!r_initialized || slot < 0 || slot >= cl.maxclients || slot >= R_PLAYER_TEXTURES ||
        !cl.scores)
        return;
    entity_t *entity = &cl_entities[slot + 1];
    model_t  *model = entity->model;
    if (!model || model->type != mod_alias)
        return;
    r_current_entity = entity;
    GL_MultitextureOff();

    unsigned int table[256];
    R_BuildSkinTranslation(cl.scores[slot].colors, table);

    const alias_header_t *header = (const alias_header_t *)Mod_Extradata(model);
    int skin = entity->skin_number;
    if (skin < 0 || skin >= header->skin_count || skin >= MAX_ALIAS_SKINS)
        skin = 0;
    int skin_width = header->skin_width, skin_height = header->skin_height;
    if ((skin_width * skin_height) & 3)
        Sys_Error("R_TranslateSkin: size is not a multiple of 4 in %s", model->name);
    const byte *source = (const byte *)header + header->texels[skin];

    GL_BindTexture(r_player_texture_base + slot);

    int width, height;
    R_PlayerSkinSize(&width, &height);
    byte *buffer = nullptr;
    int   buffer_size = 0;
    unsigned int *out = (unsigned int *)COM_ScratchAlloc(
        "R_TranslatePlayerSkin", &buffer, &buffer_size, width * height * 4, SKIN_SCRATCH_NORMAL,
        va("player_%i", slot));

    // 16.16 fixed point, so that wide skins step evenly without a division per texel.
    unsigned int step = (unsigned int)skin_width * 65536u / (unsigned int)width;
    for (int r = 0; r < height; r++) {
        const byte   *row = source + (int64_t)(r * skin_height / height) * skin_width;
        unsigned int *dest = out + r * width;
        unsigned int  frac = step >> 1;
        for (int c = 0; c < width; c++, frac += step)
            dest[c] = table[row[frac >> 16]];
    }

    glTexImage2D(GL_TEXTURE_2D, 0, gl_solid_format, width, height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, out);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    COM_ScratchFree(buffer);
}

//==== Console commands ========================================================================

void R_TimeRefresh_f(void) {
    // Typed without a level there is nothing to draw; the view would end the program.
    if (!cl.worldmodel || !r_world_entity.model) {
        Con_Printf("timerefresh: no map loaded\n");
        return;
    }
    glDrawBuffer(GL_FRONT);
    glFinish();
    r_timerefresh_active = 1;
    float start = (float)Sys_Seconds();
    for (int i = 0; i < R_TIMEREFRESH_VIEWS; i++) {
        viewdef.viewangles[1] = i / (float)R_TIMEREFRESH_VIEWS * 360.0f;
        R_RenderView();
        glFinish();
    }
    r_timerefresh_active = 0;
    float seconds = (float)Sys_Seconds() - start;
    Con_Printf("%f seconds (%f fps)\n", seconds, R_TIMEREFRESH_VIEWS / seconds);
    glDrawBuffer(GL_BACK);
    GL_EndFrame();
}
