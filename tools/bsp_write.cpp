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

#define BSP_MIPTEX_HEADER 40         // name[16], width, height, offsets[4]

//==== Static helpers ==========================================================================

static void BSP_PutU8(std::vector<uint8_t> &out, uint8_t v) {
    out.push_back(v);
}

static void BSP_PutU16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void BSP_PutU32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

static void BSP_PutI16(std::vector<uint8_t> &out, int16_t v) {
    BSP_PutU16(out, (uint16_t)v);
}

static void BSP_PutI32(std::vector<uint8_t> &out, int32_t v) {
    BSP_PutU32(out, (uint32_t)v);
}

static void BSP_PutF32(std::vector<uint8_t> &out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    BSP_PutU32(out, bits);
}

static void BSP_PutBytes(std::vector<uint8_t> &out, const std::vector<uint8_t> &bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

static void BSP_PutTextures(std::vector<uint8_t> &out, const std::vector<bsp_miptex_t> &textures) {
    if (textures.empty())
        return;
    size_t start = out.size();
    BSP_PutI32(out, (int32_t)textures.size());
    size_t table = out.size();
    for (size_t i = 0; i < textures.size(); i++)
        BSP_PutI32(out, -1);
    for (size_t i = 0; i < textures.size(); i++) {
        const bsp_miptex_t &tex = textures[i];
        if (!tex.present)
            continue;
        uint32_t offset = (uint32_t)(out.size() - start);
        for (int b = 0; b < 4; b++)
            out[table + 4 * i + b] = (uint8_t)(offset >> (8 * b));
        char name[16] = {};
        strncpy(name, tex.name.c_str(), 15);
        for (char c : name)
            BSP_PutU8(out, (uint8_t)c);
        BSP_PutU32(out, tex.width);
        BSP_PutU32(out, tex.height);
        uint32_t mip_offset = BSP_MIPTEX_HEADER;
        for (int m = 0; m < 4; m++) {
            BSP_PutU32(out, mip_offset);
            mip_offset += (uint32_t)tex.mips[m].size();
        }
        for (int m = 0; m < 4; m++)
            BSP_PutBytes(out, tex.mips[m]);
    }
}

static void BSP_PutLump(std::vector<uint8_t> &out, const bsp_file_t &f, int lump) {
    switch (lump) {
    case BSP_LUMP_ENTITIES:
        BSP_PutBytes(out, f.entities);
        break;
    case BSP_LUMP_PLANES:
        for (const auto &p : f.planes) {
            for (float n : p.normal)
                BSP_PutF32(out, n);
            BSP_PutF32(out, p.dist);
            BSP_PutI32(out, p.type);
        }
        break;
    case BSP_LUMP_TEXTURES:
        BSP_PutTextures(out, f.textures);
        break;
    case BSP_LUMP_VERTEXES:
        for (const auto &v : f.vertexes)
            for (float c : v.point)
                BSP_PutF32(out, c);
        break;
    case BSP_LUMP_VISDATA:
        BSP_PutBytes(out, f.visdata);
        break;
    case BSP_LUMP_NODES:
        for (const auto &n : f.nodes) {
            BSP_PutI32(out, n.plane);
            for (int16_t c : n.children)
                BSP_PutI16(out, c);
            for (int16_t c : n.mins)
                BSP_PutI16(out, c);
            for (int16_t c : n.maxs)
                BSP_PutI16(out, c);
            BSP_PutU16(out, n.first_face);
            BSP_PutU16(out, n.face_count);
        }
        break;
    case BSP_LUMP_TEXINFO:
        for (const auto &t : f.texinfo) {
            for (const auto &axis : t.vecs)
                for (float c : axis)
                    BSP_PutF32(out, c);
            BSP_PutI32(out, t.miptex);
            BSP_PutI32(out, t.flags);
        }
        break;
    case BSP_LUMP_FACES:
        for (const auto &face : f.faces) {
            BSP_PutI16(out, face.plane);
            BSP_PutI16(out, face.side);
            BSP_PutI32(out, face.first_edge);
            BSP_PutI16(out, face.edge_count);
            BSP_PutI16(out, face.texinfo);
            for (uint8_t s : face.styles)
                BSP_PutU8(out, s);
            BSP_PutI32(out, face.lightofs);
        }
        break;
    case BSP_LUMP_LIGHTING:
        BSP_PutBytes(out, f.lighting);
        break;
    case BSP_LUMP_CLIPNODES:
        for (const auto &c : f.clipnodes) {
            BSP_PutI32(out, c.plane);
            BSP_PutI16(out, c.children[0]);
            BSP_PutI16(out, c.children[1]);
        }
        break;
    case BSP_LUMP_LEAFS:
        for (const auto &l : f.leafs) {
            BSP_PutI32(out, l.contents);
            BSP_PutI32(out, l.visofs);
            for (int16_t c : l.mins)
                BSP_PutI16(out, c);
            for (int16_t c : l.maxs)
                BSP_PutI16(out, c);
            BSP_PutU16(out, l.first_mark);
            BSP_PutU16(out, l.mark_count);
            for (uint8_t a : l.ambient)
                BSP_PutU8(out, a);
        }
        break;
    case BSP_LUMP_MARKSURFACES:
        for (uint16_t m : f.marksurfaces)
            BSP_PutU16(out, m);
        break;
    case BSP_LUMP_EDGES:
        for (const auto &e : f.edges) {
            BSP_PutU16(out, e.v[0]);
            BSP_PutU16(out, e.v[1]);
        }
        break;
    case BSP_LUMP_SURFEDGES:
        for (int32_t s : f.surfedges)
            BSP_PutI32(out, s);
        break;
    case BSP_LUMP_MODELS:
        for (const auto &m : f.models) {
            for (const float *v : {m.mins, m.maxs, m.origin})
                for (int a = 0; a < 3; a++)
                    BSP_PutF32(out, v[a]);
            for (int32_t h : m.hulls)
                BSP_PutI32(out, h);
            BSP_PutI32(out, m.visleafs);
            BSP_PutI32(out, m.first_face);
            BSP_PutI32(out, m.face_count);
        }
        break;
    }
}

//==== Entry points ============================================================================

std::vector<uint8_t> BSP_WriteFile(const bsp_file_t &file) {
    std::vector<uint8_t> out(BSP_HEADER_SIZE, 0);
    for (int b = 0; b < 4; b++)
        out[b] = (uint8_t)((uint32_t)file.version >> (8 * b));
    for (int lump = 0; lump < BSP_LUMP_COUNT; lump++) {
        while (out.size() % 4)
            out.push_back(0);
        uint32_t offset = (uint32_t)out.size();
        BSP_PutLump(out, file, lump);
        uint32_t length = (uint32_t)out.size() - offset;
        for (int b = 0; b < 4; b++) {
            out[4 + 8 * lump + b] = (uint8_t)(offset >> (8 * b));
            out[8 + 8 * lump + b] = (uint8_t)(length >> (8 * b));
        }
    }
    return out;
}
