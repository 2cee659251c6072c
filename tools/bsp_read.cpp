// bsp_read.cpp: reads a version 29 file back into records, and the walks that inspect them
// (point in leaf, clip-hull contents, expanded visibility rows). Checks ranges of lumps, not
// the indices inside them: the engine's loader is what tests those.

#include "tools/bsp_local.h"

#include <cstring>

//==== Local types =============================================================================

typedef struct {
    // Borrowed, not owned: the vector must outlive the reader. The getters below make no range
    // check of their own, so the caller has to prove that the bytes are there first.
    const std::vector<uint8_t> *bytes;
    // Counted from the start of the file, not of a lump; each getter moves it past what it read.
    size_t                      pos;
} bsp_reader_t;

//==== Static helpers ==========================================================================

static uint32_t BSP_GetU32(bsp_reader_t &r) {
    r.pos += 4;
    return (uint32_t)Tool_GetLong(*r.bytes, r.pos - 4);
}

static uint16_t BSP_GetU16(bsp_reader_t &r) {
    r.pos += 2;
    return (uint16_t)Tool_GetShort(*r.bytes, r.pos - 2);
}

// The signed getters keep the bits and change only the type: 0xffffffff becomes -1, which marks a
// missing light map or visibility row.
static int32_t BSP_GetI32(bsp_reader_t &r) { return (int32_t)BSP_GetU32(r); }
static int16_t BSP_GetI16(bsp_reader_t &r) { return (int16_t)BSP_GetU16(r); }
static uint8_t BSP_GetU8(bsp_reader_t &r) { return (*r.bytes)[r.pos++]; }

static float BSP_GetF32(bsp_reader_t &r) {
    uint32_t bits = BSP_GetU32(r);
    float v;
    // Copies the bit pattern; a plain conversion from the integer would change the value.
    memcpy(&v, &bits, 4);
    return v;
}

static void BSP_GetVector(bsp_reader_t &r, float v[3]) {
    for (int i = 0; i < 3; i++)
        v[i] = BSP_GetF32(r);
}

// The bounds of a node or a leaf: mins then maxs, three shorts each.
static void BSP_GetShortBox(bsp_reader_t &r, int16_t mins[3], int16_t maxs[3]) {
    for (int i = 0; i < 3; i++)
        mins[i] = BSP_GetI16(r);
    for (int i = 0; i < 3; i++)
        maxs[i] = BSP_GetI16(r);
}

static uint32_t BSP_PeekU32(const std::vector<uint8_t> &bytes, size_t pos) {
    // A throwaway reader, so peeking moves no other reader's position.
    bsp_reader_t r = {&bytes, pos};
    return BSP_GetU32(r);
}

static bool BSP_ReadTextures(const std::vector<uint8_t> &bytes, size_t start, size_t length,
                             bsp_file_t &file, std::string &error) {
    if (length == 0)
        return true;
    // A lump of 1 to 3 bytes cannot hold the count; -1 sends it into the error below.
    int64_t count = length >= 4 ? (int32_t)BSP_PeekU32(bytes, start) : -1;
    // The directory is the count and one 4-byte offset per texture, so 3 textures need 16 bytes.
    // The sum is done in 64 bits, where a huge count cannot wrap.
    if (count < 0 || 4 + 4 * count > (int64_t)length) {
        error = "texture directory is outside the lump";
        return false;
    }
    for (int64_t i = 0; i < count; i++) {
        bsp_miptex_t tex = {};
        int64_t offset = (int32_t)BSP_PeekU32(bytes, start + 4 + 4 * i);
        if (offset == -1) {
            // The empty slot has to stay in the list: texinfo names textures by number, and
            // dropping it would shift the later ones.
            file.textures.push_back(tex);
            continue;
        }
        // 40 bytes is the fixed part of a record: 16 of name, 4 each of width and height, and four
        // 4-byte mip offsets.
        if (offset < 0 || offset + 40 > (int64_t)length) {
            error = "texture " + std::to_string(i) + " is outside the lump";
            return false;
        }
        bsp_reader_t r = {&bytes, start + (size_t)offset};
        // One byte more than the field, so a name that fills all 16 bytes still ends in a NUL.
        char name[17] = {};
        for (int c = 0; c < 16; c++)
            name[c] = (char)BSP_GetU8(r);
        tex.present = true;
        tex.name = name;
        tex.width = BSP_GetU32(r);
        tex.height = BSP_GetU32(r);
        // With this cap the largest level is 65536 x 65536 = 2^32 bytes, which the 64-bit sums
        // below hold easily.
        if (tex.width > 65536 || tex.height > 65536) {
            error = "texture '" + tex.name + "' is too large";
            return false;
        }
        for (int m = 0; m < 4; m++) {
            // Mip offsets count from the texture's own record, not from the lump, hence offset +
            // mip in the test and the copy.
            int64_t mip = BSP_GetU32(r);
            // Each level halves both sides: a 64 x 32 texture has 2048 bytes at level 0 and 8 x 4
            // = 32 at level 3.
            int64_t size = ((int64_t)tex.width >> m) * ((int64_t)tex.height >> m);
            if (offset + mip + size > (int64_t)length) {
                error =
                    "mip level " + std::to_string(m) + " of '" + tex.name + "' is outside the lump";
                return false;
            }
            const uint8_t *p = bytes.data() + start + offset + mip;
            tex.mips[m].assign(p, p + size);
        }
        file.textures.push_back(tex);
    }
    return true;
}

// Signed distance of a point from a plane: > 0 in front.
static float BSP_PlaneDist(const bsp_plane_t &plane, const float p[3]) {
    return plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] - plane.dist;
}

// Records are read back to back with one reader, so each case must consume exactly its lump's
// entry in bsp_record_sizes, in file order; a field too many or too few would shift every record
// after it. A node, for instance, takes 4 + 4 + 12 + 4 = 24 bytes. The caller has already checked
// that count records fit.
static void BSP_ReadRecords(bsp_reader_t &r, size_t count, int lump, bsp_file_t &f) {
    for (size_t i = 0; i < count; i++)
        switch (lump) {
        case BSP_LUMP_ENTITIES: f.entities.push_back(BSP_GetU8(r)); break;
        case BSP_LUMP_VISDATA:  f.visdata.push_back(BSP_GetU8(r)); break;
        case BSP_LUMP_LIGHTING: f.lighting.push_back(BSP_GetU8(r)); break;
        case BSP_LUMP_PLANES: {
            bsp_plane_t p;
            BSP_GetVector(r, p.normal);
            p.dist = BSP_GetF32(r);
            p.type = BSP_GetI32(r);
            f.planes.push_back(p);
            break;
        }
        case BSP_LUMP_VERTEXES: {
            bsp_vertex_t v;
            BSP_GetVector(r, v.point);
            f.vertexes.push_back(v);
            break;
        }
        case BSP_LUMP_NODES: {
            bsp_node_t n;
            n.plane = BSP_GetI32(r);
            for (int16_t &c : n.children)
                c = BSP_GetI16(r);
            BSP_GetShortBox(r, n.mins, n.maxs);
            n.first_face = BSP_GetU16(r);
            n.face_count = BSP_GetU16(r);
            f.nodes.push_back(n);
            break;
        }
        case BSP_LUMP_TEXINFO: {
            bsp_texinfo_t t;
            for (auto &axis : t.vecs)
                for (float &c : axis)
                    c = BSP_GetF32(r);
            t.miptex = BSP_GetI32(r);
            t.flags = BSP_GetI32(r);
            f.texinfo.push_back(t);
            break;
        }
        case BSP_LUMP_FACES: {
            bsp_face_t face;
            face.plane = BSP_GetI16(r);
            face.side = BSP_GetI16(r);
            face.first_edge = BSP_GetI32(r);
            face.edge_count = BSP_GetI16(r);
            face.texinfo = BSP_GetI16(r);
            for (uint8_t &s : face.styles)
                s = BSP_GetU8(r);
            face.lightofs = BSP_GetI32(r);
            f.faces.push_back(face);
            break;
        }
        case BSP_LUMP_CLIPNODES: {
            bsp_clipnode_t c;
            c.plane = BSP_GetI32(r);
            // Read as signed, since a negative child is a contents value that ends the walk in
            // BSP_ClipContents.
            c.children[0] = BSP_GetI16(r);
            c.children[1] = BSP_GetI16(r);
            f.clipnodes.push_back(c);
            break;
        }
        case BSP_LUMP_LEAFS: {
            bsp_leaf_t l;
            l.contents = BSP_GetI32(r);
            l.visofs = BSP_GetI32(r);
            BSP_GetShortBox(r, l.mins, l.maxs);
            l.first_mark = BSP_GetU16(r);
            l.mark_count = BSP_GetU16(r);
            for (uint8_t &a : l.ambient)
                a = BSP_GetU8(r);
            f.leafs.push_back(l);
            break;
        }
        case BSP_LUMP_MARKSURFACES: f.marksurfaces.push_back(BSP_GetU16(r)); break;
        case BSP_LUMP_EDGES: {
            bsp_edge_t e;
            e.v[0] = BSP_GetU16(r);
            e.v[1] = BSP_GetU16(r);
            f.edges.push_back(e);
            break;
        }
        case BSP_LUMP_SURFEDGES: f.surfedges.push_back(BSP_GetI32(r)); break;
        case BSP_LUMP_MODELS: {
            bsp_model_t m;
            BSP_GetVector(r, m.mins);
            BSP_GetVector(r, m.maxs);
            BSP_GetVector(r, m.origin);
            for (int32_t &h : m.hulls)
                h = BSP_GetI32(r);
            m.visleafs = BSP_GetI32(r);
            m.first_face = BSP_GetI32(r);
            m.face_count = BSP_GetI32(r);
            f.models.push_back(m);
            break;
        }
        }
}

//==== Entry points ============================================================================

bool BSP_ReadFile(const std::vector<uint8_t> &bytes, bsp_file_t &file, std::string &error) {
    // Drops whatever the caller's file held. After a failure it keeps the lumps read up to then,
    // so it should not be used.
    file = bsp_file_t();
    // Covers all the header peeks below: the last one, the length of lump 14, reads bytes 120 to
    // 123.
    if (bytes.size() < BSP_HEADER_SIZE) {
        error = "file is shorter than its header";
        return false;
    }
    file.version = (int32_t)BSP_PeekU32(bytes, 0);
    for (int lump = 0; lump < BSP_LUMP_COUNT; lump++) {
        // Directory entries are 8 bytes each after the version: the faces lump, number 7, has its
        // offset at 60 and its length at 64.
        int64_t offset = (int32_t)BSP_PeekU32(bytes, 4 + 8 * lump);
        int64_t length = (int32_t)BSP_PeekU32(bytes, 8 + 8 * lump);
        if (offset < 0 || length < 0 || offset + length > (int64_t)bytes.size()) {
            error = "lump " + std::to_string(lump) + " is outside the file";
            return false;
        }
        // Must come before the modulo below: the texture lump's record size is 0, and dividing by
        // it is undefined.
        if (lump == BSP_LUMP_TEXTURES) {
            if (!BSP_ReadTextures(bytes, (size_t)offset, (size_t)length, file, error))
                return false;
            continue;
        }
        int size = bsp_record_sizes[lump];
        if (length % size) {
            error =
                "lump " + std::to_string(lump) + " is not a multiple of " + std::to_string(size);
            return false;
        }
        bsp_reader_t r = {&bytes, (size_t)offset};
        BSP_ReadRecords(r, (size_t)(length / size), lump, file);
    }
    return true;
}

int BSP_PointLeaf(const bsp_file_t &file, int node, const float p[3]) {
    // A cycle cannot take more steps than there are nodes.
    for (size_t steps = 0; node >= 0 && steps <= file.nodes.size(); steps++) {
        // Doubles as the error result, since leaf numbers start at 0.
        if ((size_t)node >= file.nodes.size())
            return -1;
        const bsp_node_t &n = file.nodes[node];
        // A point exactly on the plane goes to the back child here, but to the front child in
        // BSP_ClipContents. For a plane x = 64, the point x = 64 takes children[1] here and
        // children[0] there.
        node = n.children[BSP_PlaneDist(file.planes[n.plane], p) > 0 ? 0 : 1];
    }
    // Child -1 is leaf 0 and child -3 is leaf 2. A node number still >= 0 means the step limit
    // ended the walk.
    return node < 0 ? -1 - node : -1;
}

int BSP_ClipContents(const bsp_file_t &file, int num, const float p[3]) {
    for (size_t steps = 0; num >= 0 && steps <= file.clipnodes.size(); steps++) {
        // 0 is none of the contents values, which are all negative, so callers can tell a broken
        // walk from a real answer.
        if ((size_t)num >= file.clipnodes.size())
            return 0;
        const bsp_clipnode_t &n = file.clipnodes[num];
        num = n.children[BSP_PlaneDist(file.planes[n.plane], p) >= 0 ? 0 : 1];
    }
    return num < 0 ? num : 0;
}

std::vector<uint8_t> BSP_LeafRow(const bsp_file_t &file, int leaf) {
    int visleafs = file.models.empty() ? 0 : file.models[0].visleafs;
    // Rounded up to whole bytes: 9 leafs take 2. Starting from 0xff makes each early return below
    // mean that everything is visible.
    std::vector<uint8_t> row((size_t)(visleafs + 7) / 8, 0xff);
    // Leaf 0 is the shared solid leaf and has no row of its own.
    if (leaf <= 0 || (size_t)leaf >= file.leafs.size() || file.visdata.empty())
        return row;
    int64_t pos = file.leafs[leaf].visofs;
    if (pos < 0 || pos >= (int64_t)file.visdata.size())
        return row;
    size_t out = 0;
    // Non-zero bytes stand for themselves; a zero byte is followed by the number of zero bytes it
    // stands for. So 5 0 3 1 expands to 5 0 0 0 1. Both ends are tested because the row's packed
    // length is not stored.
    while (out < row.size() && pos < (int64_t)file.visdata.size()) {
        uint8_t b = file.visdata[pos++];
        if (b) {
            row[out++] = b;
            continue;
        }
        // A zero as the lump's last byte has no count after it and adds nothing.
        int run = pos < (int64_t)file.visdata.size() ? file.visdata[pos++] : 0;
        // A run longer than the rest of the row is cut at the row's end.
        for (int i = 0; i < run && out < row.size(); i++)
            row[out++] = 0;
    }
    return row;
}
