// model.h: the model registry's public face: model_t with its brush, alias and sprite parts,
// the registry's state, console variables and entry points. The loaders are mod_brush.cpp,
// mod_alias.cpp (with mod_mesh.cpp) and mod_sprite.cpp; drawing is the renderer's.
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/mem.h"

//==== Limits ==================================================================================

#define MAX_MOD_KNOWN        2048
#define MAX_MOD_NAME         64       // 63 characters and a terminator
#define MAX_MAP_HULLS        4
#define MAX_VIS_ROW          4096     // bytes of one expanded row: 32767 leaves at most
#define MAX_TEXTURE_NAME     16       // characters of a texture name in a map file
#define MAX_ALIAS_SKINS      32
#define MAX_ALIAS_FRAMES     256      // poses too: frames of a group count one each
#define MAX_ALIAS_VERTS      4096
#define MAX_ALIAS_TRIS       4096
#define MAX_FRAME_NAME       16       // 15 characters and a terminator

// Model types.
enum { mod_brush = 0, mod_sprite = 1, mod_alias = 2 };

// Hull contents; every value below CONTENTS_SOLID counts as liquid.
#define CONTENTS_EMPTY      -1
#define CONTENTS_SOLID      -2
#define CONTENTS_WATER      -3
#define CONTENTS_SLIME      -4
#define CONTENTS_LAVA       -5
#define CONTENTS_SKY        -6

// surface_t flags.
#define SURF_BACK_SIDE      0x02      // the face looks along its plane's negated normal
#define SURF_SKY            0x04
#define SURF_TURBULENT      0x10
#define SURF_TILED          0x20      // sky and liquids: drawn subdivided, without a light map
#define SURF_UNDERWATER     0x80      // in a leaf whose contents are not empty

#define TEXINFO_SPECIAL     1         // texinfo flag: sky or liquid, no light map

// Frame and skin types of alias models and sprites; any value but 0 is read as a group.
#define MOD_FRAME_SINGLE    0
#define MOD_FRAME_GROUP     1

//==== Brush parts =============================================================================
// Everything here lives on the hunk above the level mark and dies with the level; the
// renderer's work fields are filled by the 3-D view, the light and fragment code.

struct glpolygon_s;
struct efrag_s;
struct surface_s;

typedef struct texture_s {
    char   name[MAX_TEXTURE_NAME + 1];    // lower case; a full 16-byte name keeps a terminator
    int    width, height;
    int    gl_texture_number;             // 0 when nothing was uploaded
    struct surface_s *surface_chain;      // the surfaces drawn with it this frame
    int    anim_length;                   // in tenths of seconds: every frame shows for two
    int    anim_from, anim_to;            // this frame's part of anim_length
    struct texture_s *anim_following;     // next frame; null when not animated
    struct texture_s *anim_alternate;     // frame 0 of the other sequence, or null
    int    offsets[4];                    // of each mip level from the start of this record
} texture_t;                              // the mip pixels follow directly

typedef struct {
    float position[3];
} brush_vertex_t;

typedef struct {
    uint16_t v[2];                        // vertex numbers
} brush_edge_t;

typedef struct {
    float      texture_vectors[2][4];     // s and t: axis and offset
    float      mip_adjust;                // 1 to 4, from the length of the axes
    texture_t *texture;                   // never null: r_notexture stands in
    int        flags;                     // TEXINFO_SPECIAL
} texinfo_t;

typedef struct surface_s {
    int                 vis_frame;
    plane_t            *plane;
    int                 flags;            // SURF_*
    int                 first_edge;       // into surfedges
    int                 edge_count;
    int16_t             texture_mins[2];
    int16_t             extents[2];       // the light map has extents / 16 + 1 texels a side
    int                 lightmap_s, lightmap_t;
    int                 lightmap_block;
    struct glpolygon_s *polygons;
    struct surface_s   *surface_chain;
    int                 dlight_frame;
    int                 dlight_bits;
    texinfo_t          *texinfo;
    byte                styles[4];        // 255 ends the list
    int                 cached_style_values[4];
    int                 had_dlights;
    byte               *samples;          // into the world's light_data, or null
} surface_t;

// A node and a leaf begin alike, so that a tree walk can read contents through either; a
// child is a node when its contents is 0, a leaf_t when negative.
typedef struct node_s {
    int            contents;              // 0
    int            vis_frame;
    float          mins[3], maxs[3];
    struct node_s *parent;
    plane_t       *plane;
    struct node_s *children[2];
    uint16_t       first_surface;
    uint16_t       surface_count;
} node_t;

typedef struct {
    int             contents;             // negative: CONTENTS_*
    int             vis_frame;
    float           mins[3], maxs[3];
    node_t         *parent;
    byte           *compressed_vis;       // null: the leaf sees everything
    int             compressed_vis_size;  // bytes of visdata from compressed_vis to its end
    struct efrag_s *efrags;
    surface_t     **first_mark_surface;
    int             mark_surface_count;
    byte            ambient_levels[4];    // water, sky, slime, lava
} leaf_t;

typedef struct {
    int     plane_index;
    int16_t children[2];                  // >= 0 clip node; negative contents (below -8: +65536)
} clipnode_t;
static_assert(sizeof(clipnode_t) == 8, "clip node layout");

typedef struct {
    clipnode_t *clipnodes;
    plane_t    *planes;
    int         first_clip_node;
    int         last_clip_node;
    vec3_t      box_mins;                 // the corner by which a box of this hull is offset
    vec3_t      box_maxs;
} hull_t;

typedef struct {
    float mins[3], maxs[3];               // widened by 1 on every side
    float origin[3];
    int   hull_roots[MAX_MAP_HULLS];      // hull 0: a node; hulls 1 to 3: clip nodes
    int   visleafs;
    int   first_face, face_count;
} submodel_t;

//==== Alias parts =============================================================================
// An alias model lives in one cache block: the header, then what its offsets name, so the
// cache may move it.

typedef struct {
    byte v[3];                            // scaled by scale and moved by scale_offset
    byte light_normal;
} alias_vertex_t;
static_assert(sizeof(alias_vertex_t) == 4, "packed vertex layout");

typedef struct {
    int            first_pose;
    int            pose_count;            // 1 for a single frame
    float          interval;              // a group's first interval
    alias_vertex_t box_min, box_max;
    char           name[MAX_FRAME_NAME];
} alias_frame_t;

typedef struct {
    vec3_t        scale;
    vec3_t        scale_offset;
    float         bounding_radius;
    vec3_t        eye_position;
    int           skin_count;
    int           skin_width, skin_height;
    int           numverts;
    int           triangle_count;
    int           frame_count;            // after the cut to MAX_ALIAS_FRAMES
    float         size;
    int           pose_count;
    int           pose_vertex_count;      // vertices of one pose, in command-list order
    int           pose_data;              // byte offsets from the header's start
    int           commands;
    int           gl_texture_number[MAX_ALIAS_SKINS][4];   // four animation slots a skin
    int           texels[MAX_ALIAS_SKINS];                 // offset of each skin's first image
    alias_frame_t frames[];
} alias_header_t;

//==== Sprite parts ============================================================================
// A sprite lives on the hunk of the level that loaded it; the model's cache field holds it.

typedef struct {
    int   width, height;
    float up, down, left, right;          // edges from the sprite's origin
    int   gl_texture_number;
} sprite_frame_t;

typedef struct {
    int             count;
    float          *intervals;            // the time at which each picture gives way
    sprite_frame_t *frames[];
} sprite_group_t;

typedef struct {
    int             type;                 // MOD_FRAME_SINGLE: frame; anything else: group
    sprite_frame_t *frame;
    sprite_group_t *group;
} sprite_slot_t;

typedef struct {
    int           type;                   // orientation kind, for the drawing code
    int           max_width, max_height;
    int           frame_count;
    float         beam_length;
    sprite_slot_t frames[];
} sprite_t;

//==== The model record ========================================================================

typedef struct {
    char  name[MAX_MOD_NAME];             // as asked for; inline models are "*1", "*2", ...
    int   needs_load;
    int   reload_count;                   // alias reloads after a cache loss, per level
    int   cache_size;                     // bytes of an alias model's cache block

    // Render flags of alias models, from the model's name.
    int   fullbright;
    int   autobright[2];                  // least light for gl_autobright 1 and 2; 255 full
    int   glow_candle, glow_lantern, is_eyes, glow_bolt, glow_missile, glow_quad,
          glow_invulnerability;
    int   noshadow;
    int   nolerp;
    int   max_bad_frame;                  // highest bad frame number the renderer reported

    int    type;                          // mod_brush, mod_sprite, mod_alias
    int    frame_count;
    int    sync_type;                     // 0 synchronised, 1 random start
    int    flags;                         // an alias file's effect bits
    vec3_t mins, maxs;
    float  radius;

    int first_surface, surface_count;     // the surfaces of this (sub)model

    int             submodel_count;
    submodel_t     *submodels;
    int             plane_count;
    plane_t        *planes;
    int             leaf_count;           // visible leaves: leaf 0, the solid leaf, not counted
    leaf_t         *leafs;
    int             vertex_count;
    brush_vertex_t *vertexes;
    int             edge_count;
    brush_edge_t   *edges;
    int             node_count;
    node_t         *nodes;
    int             texinfo_count;
    texinfo_t      *texinfo;
    int             total_surface_count;
    surface_t      *surfaces;
    int             surfedge_count;
    int            *surfedges;
    int             clip_node_count;
    clipnode_t     *clipnodes;
    int             mark_surface_count;
    surface_t     **marksurfaces;

    hull_t hulls[MAX_MAP_HULLS];

    int         texture_count;
    texture_t **textures;                 // an entry is null for a missing texture

    byte *visdata;                        // C heap, owned by the world record only
    byte *light_data;                     // C heap, likewise
    char *entities;                       // the entity text, NUL-terminated

    cacheuser_t cache;                    // alias: the cached model; sprite: its sprite_t
} model_t;

//==== State ===================================================================================
// Defined and written in mod_main.cpp, except mod_loading_world (the server and the client
// set it around loading a world) and the load state that the loaders fill.

extern model_t mod_records[MAX_MOD_KNOWN];
extern int     mod_numknown;

extern model_t *mod_loading;              // the record being loaded
extern byte    *mod_load_base;            // the file being loaded
extern int      mod_load_size;            // its length: every "outside file" check's limit
extern char     mod_load_name[MAX_MOD_NAME];   // last path component without extension
extern char     mod_base_name[MAX_BASENAME];   // names the cache entry and memory messages
extern int      mod_loading_world;        // withholds replacement textures from a world

extern byte mod_all_visible_row[MAX_VIS_ROW];   // every bit set
extern byte mod_vis_row[MAX_VIS_ROW];           // the last expanded row

extern int mod_free_textures_off;         // "-nofreetex"; read at the first level change
extern int mod_free_alias_on;             // "-freemdl"

extern cvar_t gl_subdivide_size, gl_autobright, gl_exttexworld, gl_exttexdp, gl_exttexwz,
    gl_exttex, gl_oldspr32;

// The texture manager as the loaders see it. The renderer fills it in once it has a GL
// context; until then, and in a dedicated server, the null entry stands: nothing is uploaded
// and every texture number is 0.
typedef struct {
    // Gives the image a texture number: data holds width x height x bytes_per_pixel bytes,
    // palette indices (1) or RGBA (4); the data stays the caller's.
    int  (*LoadTexture)(const char *identifier, int width, int height, const byte *data,
                        int mipmap, int alpha, int bytes_per_pixel, int freeable);
    // Deletes the textures that were loaded as freeable (at each level change).
    void (*FreeMapTextures)(void);
    // Splits a 256 x 128 sky texture into its two drawn layers (other sizes are scaled).
    void (*InitSky)(texture_t *texture);
    // Cuts a sky or liquid surface of the model being loaded into the small polygons it is
    // drawn with, on the hunk; fatal when the surface breaks the subdivision limits.
    void (*SubdivideSurface)(model_t *model, struct surface_s *surface);
    // The palette as 256 RGBA words (bytes R, G, B, A in memory order), for the skins'
    // background fill; null without a palette (a dedicated server).
    const unsigned int *rgba_palette;
} mod_textures_t;
extern mod_textures_t       mod_textures;         // written by Mod_SetTextures only
extern const mod_textures_t mod_null_textures;
// Null puts the null entry back; an entry left null in the table takes the null entry's.
void Mod_SetTextures(const mod_textures_t *textures);

// The texture that stands in for missing ones: a 16 x 16 checkerboard of colours 0 and 255,
// built by the renderer's start-up (render/r_init.cpp); the host calls it at start-up, also
// when dedicated.
extern texture_t *r_notexture;
void R_BuildNoTexture(void);              // on the hunk, below the level mark

//==== Entry points ============================================================================

// Registers the console variables and fills the all-visible row. Also forgets every record
// (and frees the C-heap data they hold), so tests may call it again on a fresh memory block.
void     Mod_Init(void);
// The record of that name, added when new; never null. Empty or too long names and a full
// registry are fatal.
model_t *Mod_FindName(const char *name);
// Loads the record when it needs it and returns it. A missing file gives null (crash 0) or a
// Host_Error (crash 1); the newest record is forgotten then. Format errors are fatal.
model_t *Mod_LoadModel(model_t *model, int crash);
model_t *Mod_LoadByName(const char *name, int crash);
// Makes a loaded alias model's cache block the most recently used one.
void     Mod_RefreshCache(const char *name);
// An alias model's cached data, read again when the cache lost it.
void    *Mod_Extradata(model_t *model);
// The leaf of the model's node tree that holds the point; fatal without nodes.
leaf_t  *Mod_PointInLeaf(const vec3_t point, model_t *model);
// The leaf's row: bit i (byte i / 8, bit i % 8) for leaf i + 1. Valid until the next call.
byte    *Mod_LeafVisibility(leaf_t *leaf, model_t *model);
// The level change: marks models for reloading, frees the world's C-heap lumps and the
// freeable textures. Called by Host_ClearLevelMemory before it cuts the hunk back.
void     Mod_ResetAll(void);
void     Mod_PrintCache_f(void);          // "mcache"
