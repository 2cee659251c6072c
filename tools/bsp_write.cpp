// bsp_write.cpp: lays the records of a map out as a version 29 file, field by field in little
// endian, so the bytes follow the format's tables whatever the compiler's struct layout.

#include "tools/bsp_local.h"

#include <cstring>

//==== Limits ==================================================================================

const int bsp_record_sizes[BSP_LUMP_COUNT] = {
    1,  // entities
    20, // planes
    0,  // textures: a directory of its own
    12, // vertexes
    1,  // visdata
    24, // nodes
    40, // texinfo
    20, // faces
    1,  // lighting
    8,  // clipnodes
    28, // leafs
    2,  // marksurfaces
    4,  // edges
    4,  // surfedges
    64, // models
};

// Also the offset of the first mip level, counted from the start of the texture's own record.
#define BSP_MIPTEX_HEADER 40         // name[16], width, height, offsets[4]

//==== Static helpers ==========================================================================

// The bounds of a node or a leaf: mins then maxs, three shorts each.
static void BSP_PutShortBox(bytes_t &out, const int16_t mins[3], const int16_t maxs[3]) {
    for (int i = 0; i < 3; i++)
        Tool_PutShort(out, mins[i]);
    for (int i = 0; i < 3; i++)
        Tool_PutShort(out, maxs[i]);
}

// Writes the count, a table of offsets and then the texture records. The table is reserved first
// and patched as records are added, because a record's position depends on the sizes of those
// before it. An empty list writes nothing, not even a count.
static void BSP_PutTextures(std::vector<uint8_t> &out, const std::vector<bsp_miptex_t> &textures) {
    if (textures.empty())
        return;
    size_t start = out.size();
    Tool_PutLong(out, (int32_t)textures.size());
    size_t table = out.size();
    // A texture that isn't present keeps this -1, so its slot number stays valid for the texinfo
    // that refers to slots by index.
    for (size_t i = 0; i < textures.size(); i++)
        Tool_PutLong(out, -1);
    for (size_t i = 0; i < textures.size(); i++) {
        const bsp_miptex_t &tex = textures[i];
        if (!tex.present)
            continue;
        // Offsets count from the lump's start, not the file's. With two textures the count and
        // table take 4 + 8 bytes, so the first record is at 12.
        Tool_SetLong(out, table + 4 * i, (int64_t)(out.size() - start));
        char name[16] = {};
        // At most 15 characters go into the zeroed array, so the name is cut if longer and the
        // last byte stays zero.
        strncpy(name, tex.name.c_str(), 15);
        for (char c : name)
            Tool_PutByte(out, (uint8_t)c);
        Tool_PutLong(out, tex.width);
        Tool_PutLong(out, tex.height);
        uint32_t mip_offset = BSP_MIPTEX_HEADER;
        for (int m = 0; m < 4; m++) {
            // These offsets count from the texture's record. A 64 x 64 texture gets 40, 4136, 5160
            // and 5416, as its levels take 4096, 1024, 256 and 64 bytes. The pixels must follow in
            // the same order.
            Tool_PutLong(out, mip_offset);
            mip_offset += (uint32_t)tex.mips[m].size();
        }
        for (int m = 0; m < 4; m++)
            Tool_PutBytes(out, tex.mips[m]);
    }
}

// Appends one lump's records with no header or padding. The widths and order of the fields are the
// file format, and they must add up to the lump's entry in bsp_record_sizes.
static void BSP_PutLump(std::vector<uint8_t> &out, const bsp_file_t &f, int lump) {
    switch (lump) {
    case BSP_LUMP_ENTITIES:
        Tool_PutBytes(out, f.entities);
        break;
    case BSP_LUMP_PLANES:
        for (const auto &p : f.planes) {
            Tool_PutVector(out, p.normal);
            Tool_PutFloat(out, p.dist);
            Tool_PutLong(out, p.type);
        }
        break;
    case BSP_LUMP_TEXTURES:
        BSP_PutTextures(out, f.textures);
        break;
    case BSP_LUMP_VERTEXES:
        for (const auto &v : f.vertexes)
            Tool_PutVector(out, v.point);
        break;
    case BSP_LUMP_VISDATA:
        Tool_PutBytes(out, f.visdata);
        break;
    case BSP_LUMP_NODES:
        // 4 for the plane, 4 for the children, 12 for the bounds and 4 for the faces make the 24
        // bytes of a node.
        for (const auto &n : f.nodes) {
            Tool_PutLong(out, n.plane);
            for (int16_t c : n.children)
                Tool_PutShort(out, c);
            BSP_PutShortBox(out, n.mins, n.maxs);
            Tool_PutShort(out, n.first_face);
            Tool_PutShort(out, n.face_count);
        }
        break;
    case BSP_LUMP_TEXINFO:
        // The vectors come first and take 32 of the 40 bytes, leaving two longs.
        for (const auto &t : f.texinfo) {
            for (const auto &axis : t.vecs)
                for (float c : axis)
                    Tool_PutFloat(out, c);
            Tool_PutLong(out, t.miptex);
            Tool_PutLong(out, t.flags);
        }
        break;
    case BSP_LUMP_FACES:
        for (const auto &face : f.faces) {
            Tool_PutShort(out, face.plane);
            Tool_PutShort(out, face.side);
            Tool_PutLong(out, face.first_edge);
            Tool_PutShort(out, face.edge_count);
            Tool_PutShort(out, face.texinfo);
            for (uint8_t s : face.styles)
                Tool_PutByte(out, s);
            Tool_PutLong(out, face.lightofs);
        }
        break;
    case BSP_LUMP_LIGHTING:
        Tool_PutBytes(out, f.lighting);
        break;
    case BSP_LUMP_CLIPNODES:
        // No bounds here, unlike nodes: 4 + 2 + 2 bytes.
        for (const auto &c : f.clipnodes) {
            Tool_PutLong(out, c.plane);
            Tool_PutShort(out, c.children[0]);
            Tool_PutShort(out, c.children[1]);
        }
        break;
    case BSP_LUMP_LEAFS:
        // Leaf order matters, since nodes refer to leaves by index and leaf 0 is the shared solid
        // one.
        for (const auto &l : f.leafs) {
            Tool_PutLong(out, l.contents);
            Tool_PutLong(out, l.visofs);
            BSP_PutShortBox(out, l.mins, l.maxs);
            Tool_PutShort(out, l.first_mark);
            Tool_PutShort(out, l.mark_count);
            for (uint8_t a : l.ambient)
                Tool_PutByte(out, a);
        }
        break;
    case BSP_LUMP_MARKSURFACES:
        for (uint16_t m : f.marksurfaces)
            Tool_PutShort(out, m);
        break;
    case BSP_LUMP_EDGES:
        for (const auto &e : f.edges) {
            Tool_PutShort(out, e.v[0]);
            Tool_PutShort(out, e.v[1]);
        }
        break;
    case BSP_LUMP_SURFEDGES:
        for (int32_t s : f.surfedges)
            Tool_PutLong(out, s);
        break;
    case BSP_LUMP_MODELS:
        // Three vectors of 12 bytes, four hull roots and three more longs make 64.
        for (const auto &m : f.models) {
            Tool_PutVector(out, m.mins);
            Tool_PutVector(out, m.maxs);
            Tool_PutVector(out, m.origin);
            for (int32_t h : m.hulls)
                Tool_PutLong(out, h);
            Tool_PutLong(out, m.visleafs);
            Tool_PutLong(out, m.first_face);
            Tool_PutLong(out, m.face_count);
        }
        break;
    }
}

//==== Entry points ============================================================================

std::vector<uint8_t> BSP_WriteFile(const bsp_file_t &file) {
    // The header is reserved as zeros, because lump positions are known only once the lumps are
    // written.
    std::vector<uint8_t> out(BSP_HEADER_SIZE, 0);
    Tool_SetLong(out, 0, file.version);
    for (int lump = 0; lump < BSP_LUMP_COUNT; lump++) {
        // Lumps start on a multiple of 4: after one that ends at byte 130, two zeros are added and
        // the next starts at 132. Padding goes in before the offset is taken, so it belongs to no
        // lump's length.
        while (out.size() % 4)
            out.push_back(0);
        uint32_t offset = (uint32_t)out.size();
        BSP_PutLump(out, file, lump);
        // The version takes the first 4 bytes and a directory entry takes 8, so lump 2 has its
        // offset at byte 20 and its length at byte 24.
        Tool_SetLong(out, 4 + 8 * lump, offset);
        Tool_SetLong(out, 8 + 8 * lump, (int64_t)(out.size() - offset));
    }
    return out;
}
