// bsp_break.cpp: damages one field of a valid map file for the loaders' error tests. Works on
// the bytes through the lump directory, so it breaks any version 29 file, not only ours.

#include "tools/bsp_local.h"

#include <cstring>

//==== Local types =============================================================================

// Where a variant writes: record index of a lump and the field's byte offset in the record;
// the value is computed from the file by BSP_BreakValue.
typedef struct {
    bsp_break_t kind;
    const char *name;
    int         lump;                // -1: header or whole-file damage
    int         record;              // index of the damaged record
    int         field;               // byte offset in the record, or in the file for lump -1
    int         width;               // 1, 2 or 4 bytes
} bsp_break_def_t;

static const bsp_break_def_t bsp_breaks[BSP_BREAK_COUNT] = {
    {BSP_BREAK_TRUNCATE_HEADER,   "truncate-header",   -1, 0, 0, 0},
    {BSP_BREAK_TRUNCATE,          "truncate",          -1, 0, 0, 0},
    {BSP_BREAK_VERSION,           "version",           -1, 0, 0, 4},
    {BSP_BREAK_LUMP_OFFSET,       "lump-offset",       -1, 0, 4 + 8 * BSP_LUMP_FACES, 4},
    {BSP_BREAK_LUMP_NEGATIVE,     "lump-negative",     -1, 0, 4 + 8 * BSP_LUMP_FACES, 4},
    {BSP_BREAK_LUMP_LENGTH,       "lump-length",       -1, 0, 8 + 8 * BSP_LUMP_FACES, 4},
    {BSP_BREAK_LUMP_SIZE,         "lump-size",         -1, 0, 8 + 8 * BSP_LUMP_PLANES, 4},
    {BSP_BREAK_NODE_CYCLE,        "node-cycle",        BSP_LUMP_NODES, 0, 4, 2},
    {BSP_BREAK_CLIPNODE_CYCLE,    "clipnode-cycle",    BSP_LUMP_CLIPNODES, 0, 4, 4},
    {BSP_BREAK_NODE_PLANE,        "node-plane",        BSP_LUMP_NODES, 0, 0, 4},
    {BSP_BREAK_NODE_FACES,        "node-faces",        BSP_LUMP_NODES, 0, 20, 4},
    {BSP_BREAK_CLIPNODE_PLANE,    "clipnode-plane",    BSP_LUMP_CLIPNODES, 0, 0, 4},
    {BSP_BREAK_FACE_PLANE,        "face-plane",        BSP_LUMP_FACES, 0, 0, 2},
    {BSP_BREAK_FACE_TEXINFO,      "face-texinfo",      BSP_LUMP_FACES, 0, 10, 2},
    {BSP_BREAK_FACE_EDGES,        "face-edges",        BSP_LUMP_FACES, 0, 4, 4},
    {BSP_BREAK_FACE_LIGHTOFS,     "face-lightofs",     BSP_LUMP_FACES, -1, 16, 4},
    {BSP_BREAK_TEXINFO_MIPTEX,    "texinfo-miptex",    BSP_LUMP_TEXINFO, 0, 32, 4},
    {BSP_BREAK_MARKSURFACE_FACE,  "marksurface-face",  BSP_LUMP_MARKSURFACES, 0, 0, 2},
    {BSP_BREAK_LEAF_MARKSURFACES, "leaf-marksurfaces", BSP_LUMP_LEAFS, 1, 20, 4},
    {BSP_BREAK_LEAF_VISOFS,       "leaf-visofs",       BSP_LUMP_LEAFS, 1, 4, 4},
    {BSP_BREAK_EDGE_VERTEX,       "edge-vertex",       BSP_LUMP_EDGES, 1, 2, 2},
    {BSP_BREAK_SURFEDGE_EDGE,     "surfedge-edge",     BSP_LUMP_SURFEDGES, 0, 0, 4},
    {BSP_BREAK_VERTEX_FAR,        "vertex-far",        BSP_LUMP_VERTEXES, 0, 0, 4},
    {BSP_BREAK_MODEL_FACES,       "model-faces",       BSP_LUMP_MODELS, 0, 56, 4},
    {BSP_BREAK_TEXTURE_COUNT,     "texture-count",     BSP_LUMP_TEXTURES, 0, 0, 4},
    {BSP_BREAK_TEXTURE_ENTRY,     "texture-entry",     BSP_LUMP_TEXTURES, 0, 4, 4},
    {BSP_BREAK_TEXTURE_ALIGN,     "texture-align",     BSP_LUMP_TEXTURES, -1, 16, 4},
    {BSP_BREAK_TEXTURE_MIP,       "texture-mip",       BSP_LUMP_TEXTURES, -1, 36, 4},
    {BSP_BREAK_ENTITY_NUL,        "entity-nul",        BSP_LUMP_ENTITIES, -1, 0, 1},
};

//==== Static helpers ==========================================================================

static uint32_t BSP_Get32(const std::vector<uint8_t> &b, size_t pos) {
    return (uint32_t)Tool_GetLong(b, pos);
}

static void BSP_Set(std::vector<uint8_t> &b, size_t pos, uint32_t value, int width) {
    for (int i = 0; i < width; i++)
        b[pos + i] = (uint8_t)(value >> (8 * i));
}

static uint32_t BSP_LumpOffset(const std::vector<uint8_t> &b, int lump) {
    return BSP_Get32(b, 4 + 8 * lump);
}

static uint32_t BSP_LumpLength(const std::vector<uint8_t> &b, int lump) {
    return BSP_Get32(b, 8 + 8 * lump);
}

// Records of a lump; the record count of the texture lump is its directory's.
static uint32_t BSP_LumpCount(const std::vector<uint8_t> &b, int lump) {
    if (lump == BSP_LUMP_TEXTURES)
        return BSP_LumpLength(b, lump) >= 4 ? BSP_Get32(b, BSP_LumpOffset(b, lump)) : 0;
    return BSP_LumpLength(b, lump) / bsp_record_sizes[lump];
}

// Byte position of the record a variant damages; 0 with a message when there is none.
static size_t BSP_BreakTarget(const std::vector<uint8_t> &b, const bsp_break_def_t &def,
                              std::string &error) {
    uint32_t start = BSP_LumpOffset(b, def.lump), length = BSP_LumpLength(b, def.lump);
    if (def.lump == BSP_LUMP_ENTITIES)
        return length ? start + length - 1 : 0;
    if (def.lump == BSP_LUMP_TEXTURES) {
        // The first texture present: the directory entry gives its record.
        uint32_t count = BSP_LumpCount(b, def.lump);
        for (uint32_t i = 0; i < count && def.record < 0; i++) {
            int32_t entry = (int32_t)BSP_Get32(b, start + 4 + 4 * i);
            if (entry >= 0)
                return start + (uint32_t)entry;
        }
        if (count > 0 && def.record >= 0)
            return start;
        error = std::string(def.name) + ": the map has no textures";
        return 0;
    }
    if (def.kind == BSP_BREAK_FACE_LIGHTOFS) {
        for (uint32_t i = 0; i < BSP_LumpCount(b, def.lump); i++) {
            size_t rec = start + (size_t)i * 20;
            if ((int32_t)BSP_Get32(b, rec + 16) != -1)
                return rec;
        }
        error = std::string(def.name) + ": the map has no lit face";
        return 0;
    }
    if ((uint32_t)def.record >= BSP_LumpCount(b, def.lump)) {
        error = std::string(def.name) + ": lump " + std::to_string(def.lump) + " has no record " +
                std::to_string(def.record);
        return 0;
    }
    return start + (size_t)def.record * bsp_record_sizes[def.lump];
}

// The bad value of a variant: for a record one past the last element it may name, or a
// cycle; for the header a version, offset or length no reader may take.
static uint32_t BSP_BreakValue(const std::vector<uint8_t> &b, bsp_break_t kind, size_t target) {
    switch (kind) {
    case BSP_BREAK_VERSION:           return 30;
    case BSP_BREAK_LUMP_OFFSET:
    case BSP_BREAK_LUMP_LENGTH:       return (uint32_t)b.size();
    case BSP_BREAK_LUMP_NEGATIVE:     return 0xffffffffu;
    case BSP_BREAK_LUMP_SIZE:         return BSP_LumpLength(b, BSP_LUMP_PLANES) - 1;
    case BSP_BREAK_NODE_CYCLE:        return 0;                    // first child: node 0
    case BSP_BREAK_CLIPNODE_CYCLE:    return 0;                    // both children: clip node 0
    case BSP_BREAK_NODE_PLANE:
    case BSP_BREAK_CLIPNODE_PLANE:
    case BSP_BREAK_FACE_PLANE:        return BSP_LumpCount(b, BSP_LUMP_PLANES);
    case BSP_BREAK_NODE_FACES:        return BSP_LumpCount(b, BSP_LUMP_FACES) | 1u << 16;
    case BSP_BREAK_FACE_TEXINFO:      return BSP_LumpCount(b, BSP_LUMP_TEXINFO);
    case BSP_BREAK_FACE_EDGES:        return BSP_LumpCount(b, BSP_LUMP_SURFEDGES);
    case BSP_BREAK_FACE_LIGHTOFS:     return BSP_LumpLength(b, BSP_LUMP_LIGHTING);
    case BSP_BREAK_TEXINFO_MIPTEX:    return BSP_LumpCount(b, BSP_LUMP_TEXTURES);
    case BSP_BREAK_MARKSURFACE_FACE:  return BSP_LumpCount(b, BSP_LUMP_FACES);
    case BSP_BREAK_LEAF_MARKSURFACES: return BSP_LumpCount(b, BSP_LUMP_MARKSURFACES) | 1u << 16;
    case BSP_BREAK_LEAF_VISOFS:       return BSP_LumpLength(b, BSP_LUMP_VISDATA);
    case BSP_BREAK_EDGE_VERTEX:       return BSP_LumpCount(b, BSP_LUMP_VERTEXES);
    case BSP_BREAK_SURFEDGE_EDGE:     return BSP_LumpCount(b, BSP_LUMP_EDGES);
    case BSP_BREAK_MODEL_FACES:       return BSP_LumpCount(b, BSP_LUMP_FACES);
    case BSP_BREAK_VERTEX_FAR:        return Tool_FloatBits(70000);
    case BSP_BREAK_TEXTURE_COUNT:     return BSP_LumpLength(b, BSP_LUMP_TEXTURES);
    case BSP_BREAK_TEXTURE_ENTRY:     return BSP_LumpLength(b, BSP_LUMP_TEXTURES);
    case BSP_BREAK_TEXTURE_ALIGN:     return 8;
    case BSP_BREAK_TEXTURE_MIP:
        // Relative to the record: one byte past the lump's end.
        return (uint32_t)(BSP_LumpOffset(b, BSP_LUMP_TEXTURES) +
                          BSP_LumpLength(b, BSP_LUMP_TEXTURES) - target + 1);
    case BSP_BREAK_ENTITY_NUL:        return ' ';
    default:                          return 0;
    }
}

//==== Entry points ============================================================================

const char *BSP_BreakName(bsp_break_t kind) {
    if (kind < 0 || kind >= BSP_BREAK_COUNT)
        return nullptr;
    return bsp_breaks[kind].name;
}

bool BSP_BreakByName(const char *name, bsp_break_t *kind) {
    for (const auto &def : bsp_breaks)
        if (strcmp(def.name, name) == 0) {
            *kind = def.kind;
            return true;
        }
    return false;
}

bool BSP_Break(std::vector<uint8_t> &bytes, bsp_break_t kind, std::string &error) {
    bsp_file_t check;
    if (!Tool_KnownVariant(kind, BSP_BREAK_COUNT, error))
        return false;
    if (!BSP_ReadFile(bytes, check, error))
        return false;
    const bsp_break_def_t &def = bsp_breaks[kind];
    switch (kind) {
    case BSP_BREAK_TRUNCATE_HEADER: bytes.resize(100); return true;
    case BSP_BREAK_TRUNCATE:        bytes.resize(bytes.size() - 1); return true;
    default:                        break;
    }
    if (kind == BSP_BREAK_LUMP_SIZE && BSP_LumpLength(bytes, BSP_LUMP_PLANES) == 0) {
        error = std::string(def.name) + ": the map has no planes";
        return false;
    }
    if (kind == BSP_BREAK_LEAF_VISOFS && check.visdata.empty()) {
        error = std::string(def.name) + ": the map has no visibility lump";
        return false;
    }
    // Header variants write at their field from the file's start.
    size_t target = 0;
    if (def.lump >= 0 && !(target = BSP_BreakTarget(bytes, def, error)))
        return false;
    BSP_Set(bytes, target + def.field, BSP_BreakValue(bytes, kind, target), def.width);
    return true;
}
