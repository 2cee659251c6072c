// mod_local.h: what the model registry and its loaders share: the records of the three file
// formats, the range checks and warnings every loader uses, the loaders' entry points and the
// alias loader's working state that the strip builder reads.
#pragma once

#include "model/model.h"

//==== Map files (version 29) ==================================================================

#define BSP29_VERSION       29
#define BSP29_LUMP_COUNT    15

enum {
    BSP29_ENTITIES, BSP29_PLANES, BSP29_TEXTURES, BSP29_VERTEXES, BSP29_VISDATA, BSP29_NODES,
    BSP29_TEXINFO, BSP29_FACES, BSP29_LIGHTING, BSP29_CLIPNODES, BSP29_LEAFS,
    BSP29_MARKSURFACES, BSP29_EDGES, BSP29_SURFEDGES, BSP29_MODELS
};

typedef struct {
    int32_t offset;
    int32_t length;                       // bytes
} bsp29_lump_t;

typedef struct {
    int32_t      version;
    bsp29_lump_t lumps[BSP29_LUMP_COUNT];
} bsp29_header_t;
static_assert(sizeof(bsp29_header_t) == 124, "map header layout");

typedef struct { float normal[3]; float dist; int32_t type; } bsp29_plane_t;
static_assert(sizeof(bsp29_plane_t) == 20, "map plane layout");

typedef struct { float point[3]; } bsp29_vertex_t;
static_assert(sizeof(bsp29_vertex_t) == 12, "map vertex layout");

typedef struct {
    int32_t  plane_index;
    int16_t  children[2];                 // >= 0 node, < 0 leaf -1 - child
    int16_t  mins[3], maxs[3];
    uint16_t first_face, face_count;
} bsp29_node_t;
static_assert(sizeof(bsp29_node_t) == 24, "map node layout");

typedef struct {
    float   texture_vectors[2][4];
    int32_t miptex;
    int32_t flags;
} bsp29_texinfo_t;
static_assert(sizeof(bsp29_texinfo_t) == 40, "map texinfo layout");

typedef struct {
    int16_t plane_index;
    int16_t side;
    int32_t first_edge;
    int16_t edge_count;
    int16_t texinfo;
    uint8_t styles[4];
    int32_t lightofs;                     // -1: no light map
} bsp29_face_t;
static_assert(sizeof(bsp29_face_t) == 20, "map face layout");

typedef struct { int32_t plane_index; int16_t children[2]; } bsp29_clipnode_t;
static_assert(sizeof(bsp29_clipnode_t) == 8, "map clip node layout");

typedef struct {
    int32_t  contents;
    int32_t  visofs;                      // -1: no row
    int16_t  mins[3], maxs[3];
    uint16_t first_mark_surface, mark_surface_count;
    uint8_t  ambient_level[4];
} bsp29_leaf_t;
static_assert(sizeof(bsp29_leaf_t) == 28, "map leaf layout");

typedef struct { uint16_t v[2]; } bsp29_edge_t;
static_assert(sizeof(bsp29_edge_t) == 4, "map edge layout");

typedef struct {
    float   mins[3], maxs[3], origin[3];
    int32_t hull_roots[MAX_MAP_HULLS];
    int32_t visleafs;
    int32_t first_face, face_count;
} bsp29_model_t;
static_assert(sizeof(bsp29_model_t) == 64, "map model layout");

typedef struct {
    char     name[MAX_TEXTURE_NAME];      // NUL-padded; 16 characters leave none
    uint32_t width, height;
    uint32_t offsets[4];                  // of each mip level from this record's start
} bsp29_miptex_t;
static_assert(sizeof(bsp29_miptex_t) == 40, "map texture layout");

//==== Alias model files ("KAPO", version 6) ===================================================

#define KAPO_VERSION        6

typedef struct {
    char    magic[4];
    int32_t version;
    float   scale[3];
    float   scale_offset[3];
    float   bounding_radius;
    float   eye_position[3];
    int32_t skin_count;
    int32_t skin_width;
    int32_t skin_height;
    int32_t numverts;
    int32_t triangle_count;
    int32_t frame_count;
    int32_t sync_type;
    int32_t flags;
    float   size;
} kapo_header_t;
static_assert(sizeof(kapo_header_t) == 84, "alias header layout");

typedef struct { int32_t on_seam; int32_t s, t; } kapo_stvert_t;
static_assert(sizeof(kapo_stvert_t) == 12, "alias texture vertex layout");

typedef struct { int32_t faces_front; int32_t vertindex[3]; } kapo_triangle_t;
static_assert(sizeof(kapo_triangle_t) == 16, "alias triangle layout");

typedef struct {
    alias_vertex_t box_min, box_max;
    char           name[MAX_FRAME_NAME];
} kapo_pose_t;
static_assert(sizeof(kapo_pose_t) == 24, "alias pose header layout");

typedef struct {
    int32_t        count;
    alias_vertex_t box_min, box_max;
} kapo_group_t;
static_assert(sizeof(kapo_group_t) == 12, "alias frame group layout");

//==== Sprite files ("KASP", versions 1 and 32) ================================================

#define KASP_VERSION_8      1
#define KASP_VERSION_32     32

typedef struct {
    char    magic[4];
    int32_t version;
    int32_t type;
    float   bounding_radius;
    int32_t width, height;
    int32_t frame_count;
    float   beam_length;
    int32_t sync_type;
} kasp_header_t;
static_assert(sizeof(kasp_header_t) == 36, "sprite header layout");

typedef struct {
    int32_t origin[2];                    // x of the left edge, y of the top edge
    int32_t width, height;
} kasp_picture_t;
static_assert(sizeof(kasp_picture_t) == 16, "sprite picture layout");

//==== Checks shared by the loaders (mod_main.cpp) =============================================
// Offsets and lengths are 64-bit: a file's start plus its length can wrap 32 bits.

// 1 when start >= 0, length >= 0 and start + length <= limit; else 0 with the offending value:
// the start when negative, else the length when negative, else the end.
int   Mod_RangeInside(int64_t start, int64_t length, int64_t limit, int64_t *offending);
// Fatal "%s: %s is outside file (%d, max = %d) in %s" unless the range lies in the file.
void  Mod_CheckFileRange(const char *function, const char *what, int64_t start, int64_t length);
// The same against an area of the file that starts at 0 and holds limit bytes (a lump).
void  Mod_CheckAreaRange(const char *function, const char *what, int64_t start, int64_t length,
                         int64_t limit);
// Fatal "%s: %s is out of bounds (%d, max = %d) in %s" unless first..first + count lies in
// 0..limit.
void  Mod_CheckIndexRange(const char *function, const char *what, int64_t first, int64_t count,
                          int64_t limit);
// The lump's record count; fatal when its length is not a multiple of the record size.
int   Mod_CheckLumpSize(const char *function, const bsp29_lump_t *lump, int record_size);
// C-heap memory, fatal when there is none.
void *Mod_Malloc(const char *function, int size);
float Mod_BoundsRadius(const vec3_t mins, const vec3_t maxs);
// The two-piece highlighted warning: Con_SafePrintf of byte 2, the function and ": ", then the
// text, through Con_SafePrintf or, for the "excessive" counts of the map loader, Con_Printf.
void  Mod_Warning(const char *function, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void  Mod_WarningCount(const char *function, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Warns "invalid %s %d in %s in %s" when value is neither a nor b; loading goes on.
void  Mod_CheckType(const char *function, const char *what, const char *where, int value,
                    int a, int b);
// An int the ranges above have cleared, read where it lies (file data need not be aligned).
int32_t Mod_ReadInt(int64_t offset);
float   Mod_ReadFloat(int64_t offset);
// The value for a "%d" of a message; values beyond the int range are pinned to its ends.
int     Mod_PrintInt(int64_t value);

// The texture of a loader's embedded pixels: width x height x bytes_per_pixel bytes. For map
// textures name is the texture's name, for skins and sprite frames the model's, with number
// the skin or frame and group the image of a skin group (sprites: the group) or -1. Returns
// the texture number, 0 when nothing was uploaded.
int   Mod_LoadExternalTexture(const char *name, int width, int height, const byte *pixels,
                              int brush, int alpha, int number, int group,
                              int bytes_per_pixel);

//==== Loaders =================================================================================
// Each fills mod_loading from the file at mod_load_base (mod_load_size bytes) or stops the
// program with the format error.

void Mod_LoadBrushModel(model_t *model, const byte *file);
void Mod_LoadAliasModel(model_t *model, const byte *file);
void Mod_LoadSpriteModel(model_t *model, const byte *file);

//==== Map textures (mod_miptex.cpp, read by mod_brush.cpp) ====================================

extern int mod_missing_textures;        // -1 entries of the last texture directory loaded
void Mod_LoadTextures(model_t *model, const bsp29_lump_t *lump);

//==== Alias working state (mod_alias.cpp, read by mod_mesh.cpp) ===============================

typedef struct {
    kapo_stvert_t   stverts[MAX_ALIAS_VERTS];
    kapo_triangle_t triangles[MAX_ALIAS_TRIS];   // vertex indices checked against numverts
    int64_t         pose_offsets[MAX_ALIAS_FRAMES];   // file offset of each pose's vertices
    int             pose_count;
} mod_alias_build_t;

extern mod_alias_build_t mod_alias_build;

// Builds the strip and fan command list and the poses in its vertex order on the hunk, and
// stores their offsets in the header. Needs the working state of the model being loaded.
void GL_MakeAliasModelDisplayLists(model_t *model, alias_header_t *header);
