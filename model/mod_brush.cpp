// mod_brush.cpp: reads a version 29 map into the record being loaded and makes a record for
// each inline model. Every offset, count and index from the file is checked before use; the
// texture lump and its animations are mod_miptex.cpp's, drawing is the renderer's.
//
// Sections: Limits and state; Static helpers; Geometry lumps; Faces; Leaves and visibility;
// Nodes, clip nodes and hulls; Entities and submodels; Entry point.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/console.h"
#include "core/sys.h"
#include "model/mod_local.h"

//==== Limits and state ========================================================================

#define NORMAL_MAX_VERTEXES   65535
#define NORMAL_MAX_RECORDS    32767    // planes, texinfo, faces, nodes, clip nodes, marksurfaces
// Going past a NORMAL_ limit only prints a warning and the load goes on, whereas MAX_MAP_LEAFS and
// MAX_MAP_MODELS are hard limits that end in Sys_Error.
#define MAX_MAP_LEAFS         32767
#define NORMAL_MAX_MODELS     256
#define MAX_MAP_MODELS        1024
#define NORMAL_MAX_VISLEAFS   8192
#define MAX_VERTEX_MAGNITUDE  65536.0f
#define SHOWN_VERTEX_MAX      4096     // the limit the vertex warning names
#define MAX_NODE_DEPTH        4096
#define MAX_SURFACE_EXTENT    512      // of a face with a light map, in texels
#define LIQUID_EXTENT         16384
#define LIQUID_TEXTURE_MIN    -8192
#define HULL_CONTENTS_MIN     -8       // clip-node children below are node numbers - 65536

static const char *const mod_lump_names[BSP29_LUMP_COUNT] = {
    "entities", "planes", "textures", "vertexes", "visdata", "nodes", "texinfo", "faces",
    "lighting", "clipnodes", "leafs", "marksurfaces", "edges", "surfedges", "models",
};

// Both tables are indexed by hull number, then axis. Row 0 is an empty box, which hull 3 also
// borrows; hull 0 has its own box zeroed in Mod_BuildNodeHull.
static const float mod_hull_mins[3][3] = {{0, 0, 0}, {-16, -16, -24}, {-32, -32, -24}};
static const float mod_hull_maxs[3][3] = {{0, 0, 0}, {16, 16, 32}, {32, 32, 64}};

// Lengths of the two lumps that records point into; set by their loaders for this load.
static int mod_light_size;
// Needed after the lump is copied because a leaf's visibility row carries no length of its own;
// Mod_SetLeafVisibility measures what is left up to this size.
static int mod_vis_size;
static int mod_leaf_records;           // leaves in the file, leaf 0 included

//==== Static helpers ==========================================================================

static const byte *Mod_LumpData(const bsp29_lump_t *lump) {
    // No check here: Mod_LoadBrushModel has tested the range of each lump before the first loader
    // runs. The result may have any alignment, which is why the loaders memcpy each record into a
    // local before reading its fields.
    return mod_load_base + lump->offset;
}

// Takes 64 bits so that callers can scale by 16 first and clamp afterwards. For example 40000
// gives 32767, where a plain cast would wrap to -25536.
static int16_t Mod_ClampShort(int64_t value) {
    if (value > 32767)
        return 32767;
    if (value < -32768)
        return -32768;
    return (int16_t)value;
}

//==== Geometry lumps ==========================================================================

// One vertex and one edge more than the file has, zeroed: every number the loader substitutes
// (0 for an edge or a vertex out of range) then names a real record, even in a map without
// vertices or edges.
static void Mod_LoadVertexes(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadVertexes", lump, sizeof(bsp29_vertex_t));
    if (count > NORMAL_MAX_VERTEXES)
        Mod_WarningCount("Mod_LoadVertexes", "excessive vertexes (%d, normal max = %d) in %s\n",
                         count, NORMAL_MAX_VERTEXES, model->name);
    // The extra record is not counted in vertex_count, so range tests still reject its number,
    // except as the 0 that replaces a bad index in a map with no vertices.
    brush_vertex_t *out =
        (brush_vertex_t *)Hunk_Alloc((count + 1) * (int)sizeof(brush_vertex_t), "modvert");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_vertex_t vertex;
        memcpy(&vertex, in + i * sizeof(vertex), sizeof(vertex));
        for (int axis = 0; axis < 3; axis++) {
            float value = vertex.point[axis];
            // Written so that a NaN counts as out of bounds as well.
            if (!(fabsf(value) <= MAX_VERTEX_MAGNITUDE)) {
                Mod_Warning("Mod_LoadVertexes",
                            "vertex %d,%d way out of bounds (%.0f, max = %d) in %s\n", i, axis,
                            value, SHOWN_VERTEX_MAX, model->name);
                // Only the offending coordinate is cleared; the vertex keeps its other two axes
                // and its number, so edges that name it stay valid.
                value = 0;
            }
            out[i].position[axis] = value;
        }
    }
    model->vertexes = out;
    model->vertex_count = count;
}

// Needs vertex_count, so the vertices must be loaded first. In a map without edges the spare
// record joins vertex 0 to vertex 0, which exists because the vertex array has a spare too.
static void Mod_LoadEdges(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadEdges", lump, sizeof(bsp29_edge_t));
    brush_edge_t *out =
        (brush_edge_t *)Hunk_Alloc((count + 1) * (int)sizeof(brush_edge_t), "modedge");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_edge_t edge;
        memcpy(&edge, in + i * sizeof(edge), sizeof(edge));
        // Edge 0 is never drawn in a well-made map, but a surfedge of 0 still walks its first
        // vertex, so both of its vertices are tested too.
        for (int side = 0; side < 2; side++) {
            if (edge.v[side] < model->vertex_count)
                continue;
            Mod_Warning("Mod_LoadEdges",
                        "vertex %d in edge %d out of bounds (%d, max = %d) in %s\n", side, i,
                        edge.v[side], model->vertex_count, model->name);
            // The edge is repaired rather than dropped, since surfedges name edges by position and
            // removing one would shift all that follow.
            edge.v[side] = 0;
        }
        out[i].v[0] = edge.v[0];
        out[i].v[1] = edge.v[1];
    }
    model->edges = out;
    model->edge_count = count;
}

// A surfedge is an edge number whose sign gives the direction: 7 starts at v[0] of edge 7, -7
// starts at v[1] of the same edge. The sign is kept in the array and decoded by its readers.
static void Mod_LoadSurfedges(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadSurfedges", lump, 4);
    int *out = (int *)Hunk_Alloc(count * 4, "modsedge");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        int32_t edge;
        memcpy(&edge, in + i * 4, 4);
        // The magnitude in 64 bits: -2^31 has none in 32.
        int64_t magnitude = edge < 0 ? -(int64_t)edge : edge;
        // With 10 edges, -9 is kept while 10 and -10 both become 0. With no edges at all every
        // entry becomes 0 and lands on the spare edge, so readers need no test of their own.
        if (magnitude >= model->edge_count) {
            Mod_Warning("Mod_LoadSurfedges",
                        "edge in surfedge %d out of bounds (%d, max = %d) in %s\n", i, edge,
                        model->edge_count, model->name);
            edge = 0;
        }
        out[i] = edge;
    }
    model->surfedges = out;
    model->surfedge_count = count;
}

// Gives the model its own copy of a lump that later records point into, separate from the hunk
// arrays. An empty lump gives nullptr, which callers must be ready for.
static byte *Mod_CopyToHeap(const char *function, const bsp29_lump_t *lump) {
    if (!lump->length)
        return nullptr;
    byte *copy = (byte *)Mod_Malloc(function, lump->length);
    memcpy(copy, Mod_LumpData(lump), (size_t)lump->length);
    return copy;
}

// Must run before the faces, whose sample pointers are built from light_data and checked against
// mod_light_size.
static void Mod_LoadLighting(model_t *model, const bsp29_lump_t *lump) {
    model->light_data = Mod_CopyToHeap("Mod_LoadLighting", lump);
    mod_light_size = lump->length;
}

// One plane more than the file has, zeroed, for the same reason as the vertices: a clip node
// whose plane is replaced by 0 needs a plane 0.
static void Mod_LoadPlanes(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadPlanes", lump, sizeof(bsp29_plane_t));
    if (count > NORMAL_MAX_RECORDS)
        Mod_WarningCount("Mod_LoadPlanes", "excessive planes (%d, normal max = %d) in %s\n",
                         count, NORMAL_MAX_RECORDS, model->name);
    // plane_count leaves the spare out, so faces and nodes cannot name it; only the 0 substituted
    // by Mod_LoadClipnodes can reach it, in a map without planes.
    plane_t *out = (plane_t *)Hunk_Alloc((count + 1) * (int)sizeof(plane_t), "modplan");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_plane_t plane;
        memcpy(&plane, in + i * sizeof(plane), sizeof(plane));
        for (int axis = 0; axis < 3; axis++)
            out[i].normal[axis] = plane.normal[axis];
        out[i].dist = plane.dist;
        out[i].type = (byte)plane.type;
        // Computed from the copied normal, so it has to follow the axis loop.
        out[i].signbits = (byte)Math_PlaneSignbits(out[i].normal);
    }
    model->planes = out;
    model->plane_count = count;
}

// Averages the lengths of the two texture axes and turns them into a step from 1 to 4, larger for
// shorter axes. Two axes of length 1 give 1, two of length 0.5 give 2 and two of length 0.25 give
// 4.
static float Mod_MipAdjust(const float vectors[2][4]) {
    float average = (Vec3_Length(vectors[0]) + Vec3_Length(vectors[1])) / 2;
    if (average < 0.32f)
        return 4;
    if (average < 0.49f)
        return 3;
    if (average < 0.99f)
        return 2;
    return 1;
}

// Guarantees that every texinfo ends up with a texture. Mod_CalcSurfaceExtents and Mod_LoadFaces
// read texture->name without a null test and depend on this.
static void Mod_LoadTexinfo(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadTexinfo", lump, sizeof(bsp29_texinfo_t));
    if (count > NORMAL_MAX_RECORDS)
        Mod_WarningCount("Mod_LoadTexinfo", "excessive texinfo (%d, normal max = %d) in %s\n",
                         count, NORMAL_MAX_RECORDS, model->name);
    // The placeholder is checked even if no texinfo turns out to need it, because the loop below
    // hands it out without looking.
    if (!r_notexture)
        Sys_Error("Mod_LoadTexinfo: no notexture texture was built");
    texinfo_t *out = (texinfo_t *)Hunk_Alloc(count * (int)sizeof(texinfo_t), "modtxinf");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_texinfo_t info;
        memcpy(&info, in + i * sizeof(info), sizeof(info));
        memcpy(out[i].texture_vectors, info.texture_vectors, sizeof(info.texture_vectors));
        out[i].mip_adjust = Mod_MipAdjust(info.texture_vectors);
        out[i].flags = info.flags;
        out[i].texture = nullptr;
        // A map without a texture table skips the range check, since there is no table to index;
        // all its texinfo then take the placeholder.
        if (model->textures) {
            Mod_CheckIndexRange("Mod_LoadTexinfo", "miptex", info.miptex, 1,
                                model->texture_count);
            out[i].texture = model->textures[info.miptex];
        }
        // Reached for a missing table and for an empty slot in it. Clearing the flags also removes
        // TEXINFO_SPECIAL, so faces that fall back to the placeholder are held to the normal
        // extent limit.
        if (!out[i].texture) {
            out[i].texture = r_notexture;
            out[i].flags = 0;
        }
    }
    model->texinfo = out;
    model->texinfo_count = count;

    int missing = mod_missing_textures;
    if (missing)
        Mod_Warning("Mod_LoadTexinfo", "%d texture%s missing in %s\n", missing,
                    missing == 1 ? " is" : "s are", model->name);
    // The placeholder is uploaded only for a map that lacks its table or some textures. Its pixels
    // are found by a byte offset counted from the start of the texture record itself, hence the
    // cast.
    if (!model->textures || missing)
        r_notexture->gl_texture_number =
            mod_textures.LoadTexture(r_notexture->name, r_notexture->width,
                                     r_notexture->height,
                                     (byte *)r_notexture + r_notexture->offsets[0], 1, 0, 1, 0);
}

//==== Faces ===================================================================================

// Texture-space bounds of a face in texels, on the 16-texel grid of the light map.
static void Mod_CalcSurfaceExtents(model_t *model, surface_t *surface, int face) {
    if (surface->edge_count <= 0) {
        // Nothing to measure: an empty box keeps the light map at one texel a style.
        Mod_Warning("CalcSurfaceExtents", "no edges in face %d in %s\n", face, model->name);
        surface->texture_mins[0] = surface->texture_mins[1] = 0;
        surface->extents[0] = surface->extents[1] = 0;
        return;
    }
    // Starts inverted so that ordinary vertex values replace both ends of the box.
    float            mins[2] = {999999, 999999}, maxs[2] = {-99999, -99999};
    const texinfo_t *info = surface->texinfo;
    for (int i = 0; i < surface->edge_count; i++) {
        // The whole run from first_edge was checked against surfedge_count by Mod_LoadFaces, so
        // this index needs no test.
        int                   edge = model->surfedges[surface->first_edge + i];
        // The sign picks the starting vertex of the edge as the face walks it. Taking one vertex
        // per edge visits each corner of a closed outline once.
        const brush_vertex_t *vertex = edge >= 0 ? &model->vertexes[model->edges[edge].v[0]]
                                                 : &model->vertexes[model->edges[-edge].v[1]];
        for (int j = 0; j < 2; j++) {
            const float *axis = info->texture_vectors[j];
            // The texture coordinate is the dot product of the position with the axis, plus the
            // offset in the fourth component.
            float value = vertex->position[0] * axis[0] + vertex->position[1] * axis[1] +
                          vertex->position[2] * axis[2] + axis[3];
            if (value < mins[j])
                mins[j] = value;
            if (value > maxs[j])
                maxs[j] = value;
        }
    }
    // The box is widened outward to whole grid cells. Values from 5 to 70 give low 0 and high 5,
    // so texture_mins is 0 and extents 80; a minimum of -5 rounds down to -1 and gives -16.
    for (int j = 0; j < 2; j++) {
        // Far vertices and wild axes can take these beyond the int range, and the extents
        // beyond the 16-bit fields: both are pinned rather than wrapped.
        int64_t low = COM_FloatToInt(floorf(mins[j] / 16));
        int64_t high = COM_FloatToInt(ceilf(maxs[j] / 16));
        int64_t extent = (high - low) * 16;
        surface->texture_mins[j] = Mod_ClampShort(low * 16);
        // Faces whose texinfo is special are exempt from this limit and are held only by the
        // 16-bit clamp below.
        if (!(info->flags & TEXINFO_SPECIAL) && extent > MAX_SURFACE_EXTENT) {
            Mod_Warning("CalcSurfaceExtents",
                        "excessive surface extents (%d, normal max = %d), texture %s in %s\n",
                        Mod_PrintInt(extent), MAX_SURFACE_EXTENT, info->texture->name,
                        model->name);
            // Capping here also bounds the light map, which is sized from the extents: 512 / 16 +
            // 1 is 33 texels a side.
            extent = MAX_SURFACE_EXTENT;
        }
        surface->extents[j] = Mod_ClampShort(extent);
    }
}

// Bytes of the face's light map: a block of (extents / 16 + 1) texels a side per style.
static int64_t Mod_LightmapBytes(const surface_t *surface) {
    // The style list ends at the first 255 or after four entries. A face whose first style is 255
    // has no styles and so needs no light bytes.
    int styles = 0;
    while (styles < 4 && surface->styles[styles] != 255)
        styles++;
    // One sample more than there are cells, because samples sit on the grid corners. Extents of 80
    // by 32 give 6 by 3 samples, so two styles need 36 bytes.
    int64_t columns = surface->extents[0] / 16 + 1, rows = surface->extents[1] / 16 + 1;
    return columns * rows * styles;
}

// Reads the extents and styles already stored in the surface, so both must be set before the call.
// A face left with null samples has no light data, which is also the result for a bad offset.
static void Mod_SetSurfaceLight(model_t *model, surface_t *surface, int face, int lightofs) {
    surface->samples = nullptr;
    if (lightofs == -1)
        return;
    int64_t bad;
    // The whole block for all styles has to fit, not just its first byte. With 100 bytes of light
    // data, a face needing 36 may start at 64 but not at 65.
    if (!Mod_RangeInside(lightofs, Mod_LightmapBytes(surface), mod_light_size, &bad)) {
        Mod_Warning("MOD_LoadFaces", "lightofs in face %d out of bounds (%d, max = %d) in %s\n",
                    face, Mod_PrintInt(bad), mod_light_size, model->name);
        return;
    }
    surface->samples = model->light_data + lightofs;
}

// Builds the surfaces from the arrays loaded before it: surfedges, planes, texinfo with their
// textures, and the light data. The surfaces keep pointers into those arrays, so they must not be
// moved afterwards.
static void Mod_LoadFaces(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("MOD_LoadFaces", lump, sizeof(bsp29_face_t));
    if (count > NORMAL_MAX_RECORDS)
        Mod_WarningCount("Mod_LoadFaces", "excessive faces (%d, normal max = %d) in %s\n",
                         count, NORMAL_MAX_RECORDS, model->name);
    surface_t *out = (surface_t *)Hunk_Alloc(count * (int)sizeof(surface_t), "modface");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_face_t face;
        memcpy(&face, in + i * sizeof(face), sizeof(face));
        // Nothing below tests these indexes again, so the three checks must not return when a
        // range is bad. An edge count of zero gets its own handling in Mod_CalcSurfaceExtents.
        Mod_CheckIndexRange("MOD_LoadFaces", "surfedge", face.first_edge, face.edge_count,
                            model->surfedge_count);
        Mod_CheckIndexRange("MOD_LoadFaces", "plane", face.plane_index, 1, model->plane_count);
        Mod_CheckIndexRange("MOD_LoadFaces", "texinfo", face.texinfo, 1, model->texinfo_count);

        surface_t *surface = &out[i];
        surface->first_edge = face.first_edge;
        surface->edge_count = face.edge_count;
        surface->plane = &model->planes[face.plane_index];
        // Plain assignment, so it must come before anything that adds flags: the sky and liquid
        // cases below and the underwater mark set by Mod_LoadLeafs.
        surface->flags = face.side ? SURF_BACK_SIDE : 0;
        surface->texinfo = &model->texinfo[face.texinfo];
        // The order of the next three steps matters, since the light check multiplies the extents
        // by the number of styles. It also has to see the measured extents, before the liquid case
        // overwrites them.
        Mod_CalcSurfaceExtents(model, surface, i);
        memcpy(surface->styles, face.styles, sizeof(surface->styles));
        Mod_SetSurfaceLight(model, surface, i, face.lightofs);

        const char *name = surface->texinfo->texture->name;
        // Matches any texture name beginning with these three letters, whatever follows. Sky faces
        // keep their measured extents, unlike liquids.
        if (!strncmp(name, "sky", 3)) {
            surface->flags |= SURF_SKY | SURF_TILED;
            mod_textures.SubdivideSurface(model, surface);
            continue;
        }
        if (name[0] == '*') {
            surface->flags |= SURF_TURBULENT | SURF_TILED;
            // Replaces the measured box with a fixed one, from -8192 to -8192 + 16384 = 8192 on
            // both axes.
            for (int j = 0; j < 2; j++) {
                surface->extents[j] = LIQUID_EXTENT;
                surface->texture_mins[j] = LIQUID_TEXTURE_MIN;
            }
            mod_textures.SubdivideSurface(model, surface);
        }
    }
    // Stored only after the loop, so SubdivideSurface has to work from the surface it is passed
    // and cannot find it through model->surfaces.
    model->surfaces = out;
    // The number of faces in the whole file, used for range checks. surface_count is a different
    // value, the share of one submodel, set in Mod_SetupSubmodel.
    model->total_surface_count = count;
}

//==== Leaves and visibility ===================================================================

static void Mod_LoadMarksurfaces(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadMarksurfaces", lump, 2);
    if (count > NORMAL_MAX_RECORDS)
        Mod_WarningCount("Mod_LoadMarksurfaces",
                         "excessive marksurfaces (%d, normal max = %d) in %s\n", count,
                         NORMAL_MAX_RECORDS, model->name);
    // Holds pointers rather than the 16-bit numbers of the file, so a leaf can refer to its faces
    // as a run inside this array.
    surface_t **out = (surface_t **)Hunk_Alloc(count * (int)sizeof(surface_t *), "modsurf");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        // Read as unsigned, so that face numbers from 32768 to 65535 stay usable in maps above the
        // normal limit.
        uint16_t face;
        memcpy(&face, in + i * 2, 2);
        Mod_CheckIndexRange("Mod_LoadMarksurfaces", "face", face, 1, model->total_surface_count);
        out[i] = &model->surfaces[face];
    }
    model->marksurfaces = out;
    model->mark_surface_count = count;
}

// Must run before Mod_LoadLeafs, which turns each leaf's offset into a pointer into this copy.
static void Mod_LoadVisibility(model_t *model, const bsp29_lump_t *lump) {
    model->visdata = Mod_CopyToHeap("Mod_LoadVisibility", lump);
    mod_vis_size = lump->length;
}

// Leaves compressed_vis null when the leaf has no row, the map has no visibility data or the
// offset is bad. A bad offset costs the leaf its row but does not stop the load.
static void Mod_SetLeafVisibility(model_t *model, leaf_t *leaf, int index, int visofs) {
    leaf->compressed_vis = nullptr;
    leaf->compressed_vis_size = 0;
    if (visofs == -1 || !model->visdata)
        return;
    if (visofs < 0 || visofs >= mod_vis_size) {
        // Leaf 0 gets no warning, though its bad offset is ignored like any other.
        if (index)
            Mod_Warning("MOD_LoadLeafs", "visofs in leaf %d out of bounds (%d, max = %d) in %s\n",
                        index, visofs, mod_vis_size, model->name);
        return;
    }
    leaf->compressed_vis = model->visdata + visofs;
    // An upper bound for whoever expands the row, not its real length: with 1000 bytes of data and
    // an offset of 900 it is 100, however short the row may be.
    leaf->compressed_vis_size = mod_vis_size - visofs;
}

// Needs the marksurfaces and the visibility data, and must come before the nodes, whose children
// are pointers to these leaves.
static void Mod_LoadLeafs(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("MOD_LoadLeafs", lump, sizeof(bsp29_leaf_t));
    if (count > MAX_MAP_LEAFS)
        Sys_Error("MOD_LoadLeafs: too many leafs (%d, max = %d) in %s", count, MAX_MAP_LEAFS,
                  model->name);
    // Node children name leaves by number and are clamped to the last one: there must be one.
    if (count < 1)
        Sys_Error("MOD_LoadLeafs: no leafs in %s", model->name);
    leaf_t     *out = (leaf_t *)Hunk_Alloc(count * (int)sizeof(leaf_t), "modleaf");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_leaf_t record;
        memcpy(&record, in + i * sizeof(record), sizeof(record));
        leaf_t *leaf = &out[i];
        for (int axis = 0; axis < 3; axis++) {
            leaf->mins[axis] = record.mins[axis];
            leaf->maxs[axis] = record.maxs[axis];
        }
        // A tree walk takes contents of 0 or more for a node and would read a leaf as one.
        if (record.contents >= 0)
            Sys_Error("MOD_LoadLeafs: contents in leaf %d is out of bounds (%d, max = %d) in %s",
                      i, record.contents, CONTENTS_EMPTY, model->name);
        leaf->contents = record.contents;
        Mod_CheckIndexRange("MOD_LoadLeafs", "marksurfaces", record.first_mark_surface,
                            record.mark_surface_count, model->mark_surface_count);
        // Points into the shared marksurface array, which the leaf does not own. The check above
        // covers the whole run, so the loop below can follow it freely.
        leaf->first_mark_surface = model->marksurfaces + record.first_mark_surface;
        leaf->mark_surface_count = record.mark_surface_count;
        Mod_SetLeafVisibility(model, leaf, i, record.visofs);
        leaf->efrags = nullptr;
        memcpy(leaf->ambient_levels, record.ambient_level, sizeof(leaf->ambient_levels));
        // Every face listed by a leaf that is not empty gets the underwater flag, which includes
        // leaves with solid contents. The flag sits on the shared surface, so it holds even if an
        // empty leaf lists the same face.
        if (leaf->contents == CONTENTS_EMPTY)
            continue;
        for (int j = 0; j < leaf->mark_surface_count; j++)
            leaf->first_mark_surface[j]->flags |= SURF_UNDERWATER;
    }
    model->leafs = out;
    model->leaf_count = count;
    // Kept apart from leaf_count because Mod_SetupSubmodel later replaces that with visleafs,
    // which does not count leaf 0.
    mod_leaf_records = count;
}

//==== Nodes, clip nodes and hulls =============================================================

// Recursion deeper than any real tree means a cycle, which would send every walk round it.
static void Mod_SetParent(model_t *model, node_t *node, node_t *parent, int depth) {
    if (!node)
        Sys_Error("Mod_SetParent: %s in %s", "invalid node", model->name);
    if (depth > MAX_NODE_DEPTH)
        Sys_Error("Mod_SetParent: %s in %s", "excessive tree depth", model->name);
    // A leaf named by several nodes keeps the parent visited last.
    node->parent = parent;
    // Leaves are reached through node_t pointers, and contents tells the two apart: it is negative
    // in a leaf. Mod_LoadNodes never writes it, so nodes rely on the zeroed hunk memory for their
    // 0.
    if (node->contents < 0)
        return;
    Mod_SetParent(model, node->children[0], node, depth + 1);
    Mod_SetParent(model, node->children[1], node, depth + 1);
}

// Turns a child number into a pointer to a node or, for a negative number, a leaf. With 100
// leaves, -1 is leaf 0 and -100 is leaf 99, while -150 cannot be a leaf and is read as node 65386.
static node_t *Mod_NodeChild(model_t *model, node_t *nodes, int count, int child) {
    if (child < -mod_leaf_records)
        child += 65536;
    // A node number past the end is pulled back to the last node instead of stopping the load.
    // count is at least 1 here, because the caller is filling a node.
    if (child >= 0)
        return &nodes[child < count ? child : count - 1];
    int leaf = -1 - child;
    if (leaf >= mod_leaf_records)
        leaf = mod_leaf_records - 1;
    // The cast works only while leaf_t and node_t agree in the fields read before the kind is
    // known, contents and parent among them.
    return (node_t *)&model->leafs[leaf];
}

// Depends on the planes, faces and leaves being loaded. Bad plane and face numbers go to
// Mod_CheckIndexRange, while bad children are clamped by Mod_NodeChild.
static void Mod_LoadNodes(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("MOD_LoadNodes", lump, sizeof(bsp29_node_t));
    if (count > NORMAL_MAX_RECORDS)
        Mod_WarningCount("Mod_LoadNodes", "excessive nodes (%d, normal max = %d) in %s\n", count,
                         NORMAL_MAX_RECORDS, model->name);
    node_t     *out = (node_t *)Hunk_Alloc(count * (int)sizeof(node_t), "modnode");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_node_t record;
        memcpy(&record, in + i * sizeof(record), sizeof(record));
        node_t *node = &out[i];
        for (int axis = 0; axis < 3; axis++) {
            node->mins[axis] = record.mins[axis];
            node->maxs[axis] = record.maxs[axis];
        }
        Mod_CheckIndexRange("MOD_LoadNodes", "plane", record.plane_index, 1, model->plane_count);
        node->plane = &model->planes[record.plane_index];
        Mod_CheckIndexRange("MOD_LoadNodes", "face", record.first_face, record.face_count,
                            model->total_surface_count);
        node->first_surface = record.first_face;
        node->surface_count = record.face_count;
        // A child may be a node further down the array that is not filled in yet; only its address
        // is taken here.
        for (int j = 0; j < 2; j++)
            node->children[j] = Mod_NodeChild(model, out, count, record.children[j]);
    }
    model->nodes = out;
    model->node_count = count;
    // Runs after the loop because it follows the children. An empty lump is passed as null and
    // stops the load, so later code can count on at least one node.
    Mod_SetParent(model, count ? out : nullptr, nullptr, 0);
}

// A clip node's plane or child may name a record the map lacks: the plane becomes 0 and the
// child solid, so traces stay inside the arrays.
static void Mod_LoadClipnodes(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadClipnodes", lump, sizeof(bsp29_clipnode_t));
    if (count > NORMAL_MAX_RECORDS)
        Mod_WarningCount("Mod_LoadClipnodes", "excessive clipnodes (%d, normal max = %d) in %s\n",
                         count, NORMAL_MAX_RECORDS, model->name);
    clipnode_t *out = (clipnode_t *)Hunk_Alloc(count * (int)sizeof(clipnode_t), "modclip1");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_clipnode_t record;
        memcpy(&record, in + i * sizeof(record), sizeof(record));
        if (record.plane_index < 0 || record.plane_index >= model->plane_count) {
            Mod_Warning("Mod_LoadClipnodes",
                        "plane in clipnode %d out of bounds (%d, max = %d) in %s\n", i,
                        record.plane_index, model->plane_count, model->name);
            record.plane_index = 0;
        }
        out[i].plane_index = record.plane_index;
        for (int j = 0; j < 2; j++) {
            int child = record.children[j];
            // Values from -8 to -1 are contents and stay as they are; anything lower is a node
            // number that went past 32767. So -30000 stands for node 35536, valid in a map with
            // 40000 clip nodes.
            int number = child < HULL_CONTENTS_MIN ? child + 65536 : child;
            if (number >= count) {
                Mod_Warning("Mod_LoadClipnodes",
                            "child %d of clipnode %d out of bounds (%d, max = %d) in %s\n", j, i,
                            number, count, model->name);
                child = CONTENTS_SOLID;
            }
            // The 16-bit form is stored, not the decoded number, so code that walks the hull has
            // to add 65536 again below HULL_CONTENTS_MIN.
            out[i].children[j] = (int16_t)child;
        }
    }
    model->clipnodes = out;
    model->clip_node_count = count;

    // These hulls share one clip-node array and differ in box and starting node. The start of 0 is
    // provisional: Mod_SetupSubmodel sets the real root for each model, the world included.
    for (int h = 1; h < MAX_MAP_HULLS; h++) {
        hull_t *hull = &model->hulls[h];
        hull->clipnodes = out;
        hull->planes = model->planes;
        hull->first_clip_node = 0;
        hull->last_clip_node = count - 1;
        int box = h < 3 ? h : 0;          // hull 3 is never chosen and has no box
        for (int axis = 0; axis < 3; axis++) {
            hull->box_mins[axis] = mod_hull_mins[box][axis];
            hull->box_maxs[axis] = mod_hull_maxs[box][axis];
        }
    }
}

// Hull 0 walks the node tree itself: one clip node per node, leaves turned into contents.
static void Mod_BuildNodeHull(model_t *model) {
    // Clip node i matches node i, which is why Mod_SetupSubmodel can use a submodel's head node
    // directly as the start of this hull.
    clipnode_t *out =
        (clipnode_t *)Hunk_Alloc(model->node_count * (int)sizeof(clipnode_t), "modclip2");
    for (int i = 0; i < model->node_count; i++) {
        const node_t *node = &model->nodes[i];
        out[i].plane_index = (int)(node->plane - model->planes);
        for (int j = 0; j < 2; j++) {
            // The contents test must come first, since a leaf lies in another array and its
            // distance from model->nodes means nothing. Node 40000 is stored as -25536.
            const node_t *child = node->children[j];
            // Node numbers above 32767 wrap; traces map them back by 65536.
            out[i].children[j] =
                child->contents < 0 ? (int16_t)child->contents : (int16_t)(child - model->nodes);
        }
    }
    hull_t *hull = &model->hulls[0];
    hull->clipnodes = out;
    hull->planes = model->planes;
    hull->first_clip_node = 0;
    // Set once for all models: Mod_SetupSubmodel changes only the first node of this hull, and the
    // inline models inherit this value in their copy.
    hull->last_clip_node = model->node_count - 1;
    memset(hull->box_mins, 0, sizeof(hull->box_mins));
    memset(hull->box_maxs, 0, sizeof(hull->box_maxs));
}

//==== Entities and submodels ==================================================================

static void Mod_LoadEntities(model_t *model, const bsp29_lump_t *lump) {
    model->entities = nullptr;
    if (!lump->length)
        return;
    // The extra byte ends the text even when the lump has no terminator of its own.
    char *text = (char *)Hunk_Alloc(lump->length + 1, "modent");
    memcpy(text, Mod_LumpData(lump), (size_t)lump->length);
    text[lump->length] = 0;
    // Looks at the last byte that came from the file, not the one just added. A missing terminator
    // is only reported, as the text is already ended.
    if (text[lump->length - 1])
        Mod_Warning("Mod_LoadEntities", "missing NUL in entity lump in %s\n", model->name);
    model->entities = text;
}

// Checked beyond the file's own limits: the renderer walks a submodel's tree from its head
// node, and a row is (visleafs + 7) / 8 bytes over leaves 1 to visleafs.
static void Mod_CheckSubmodels(model_t *model) {
    // Entry 0 always exists, because Mod_LoadSubmodels rejects an empty lump before calling this.
    const submodel_t *world = &model->submodels[0];
    if (world->visleafs > MAX_MAP_LEAFS)
        Sys_Error("Mod_LoadSubmodels: too many visleafs (%d, max = %d) in %s", world->visleafs,
                  MAX_MAP_LEAFS, model->name);
    if (world->visleafs > NORMAL_MAX_VISLEAFS)
        Mod_WarningCount("Mod_LoadSubmodels", "excessive visleafs (%d, normal max = %d) in %s\n",
                         world->visleafs, NORMAL_MAX_VISLEAFS, model->name);
    for (int i = 0; i < model->submodel_count; i++) {
        const submodel_t *sub = &model->submodels[i];
        // Leaf 0 is not among the visible leaves, so a map with 100 leaf records allows at most
        // 99.
        Mod_CheckIndexRange("Mod_LoadSubmodels", "visleafs", 0, sub->visleafs,
                            mod_leaf_records - 1);
        Mod_CheckIndexRange("Mod_LoadSubmodels", "headnode", sub->hull_roots[0], 1,
                            model->node_count);
        // Parents and the cycle test for the trees that node 0 does not reach.
        if (i)
            Mod_SetParent(model, &model->nodes[sub->hull_roots[0]], nullptr, 0);
    }
}

// Comes after the faces, leaves and nodes, because the ranges of each submodel are checked against
// all three.
static void Mod_LoadSubmodels(model_t *model, const bsp29_lump_t *lump) {
    int count = Mod_CheckLumpSize("Mod_LoadSubmodels", lump, sizeof(bsp29_model_t));
    if (count > MAX_MAP_MODELS)
        Sys_Error("Mod_LoadSubmodels: too many models (%d, max = %d) in %s", count,
                  MAX_MAP_MODELS, model->name);
    if (count > NORMAL_MAX_MODELS)
        Mod_WarningCount("Mod_LoadSubmodels", "excessive models (%d, normal max = %d) in %s\n",
                         count, NORMAL_MAX_MODELS, model->name);
    // Model 0 is the world itself.
    if (count < 1)
        Sys_Error("Mod_LoadSubmodels: no models in %s", model->name);
    submodel_t *out = (submodel_t *)Hunk_Alloc(count * (int)sizeof(submodel_t), "modsub");
    const byte *in = Mod_LumpData(lump);
    for (int i = 0; i < count; i++) {
        bsp29_model_t record;
        memcpy(&record, in + i * sizeof(record), sizeof(record));
        submodel_t *sub = &out[i];
        for (int axis = 0; axis < 3; axis++) {
            // The box grows by one unit on each side, so 0 to 64 becomes -1 to 65. The radius in
            // Mod_SetupSubmodel is taken from this larger box.
            sub->mins[axis] = record.mins[axis] - 1;
            sub->maxs[axis] = record.maxs[axis] + 1;
            sub->origin[axis] = record.origin[axis];
        }
        for (int h = 0; h < MAX_MAP_HULLS; h++)
            sub->hull_roots[h] = record.hull_roots[h];
        sub->visleafs = record.visleafs;
        Mod_CheckIndexRange("Mod_LoadSubmodels", "face", record.first_face, record.face_count,
                            model->total_surface_count);
        sub->first_face = record.first_face;
        sub->face_count = record.face_count;
    }
    model->submodels = out;
    model->submodel_count = count;
    // Called only once the array and its count are stored, since the check reads both through the
    // model.
    Mod_CheckSubmodels(model);
}

// Fills the record of submodel i from its entry; the arrays stay the map's.
static void Mod_SetupSubmodel(model_t *model, const submodel_t *sub) {
    // Hull 0 takes its root from the node tree, the others from the clip nodes, so the two kinds
    // of root index different arrays.
    model->hulls[0].first_clip_node = sub->hull_roots[0];
    for (int h = 1; h < MAX_MAP_HULLS; h++) {
        model->hulls[h].first_clip_node = sub->hull_roots[h];
        model->hulls[h].last_clip_node = model->clip_node_count - 1;
    }
    model->first_surface = sub->first_face;
    model->surface_count = sub->face_count;
    for (int axis = 0; axis < 3; axis++) {
        model->mins[axis] = sub->mins[axis];
        model->maxs[axis] = sub->maxs[axis];
    }
    // Uses the bounds copied just above, so it must follow the loop.
    model->radius = Mod_BoundsRadius(model->mins, model->maxs);
    // From here on leaf_count is the number of visible leaves of this submodel, no longer the
    // number of leaf records in the file.
    model->leaf_count = sub->visleafs;
}

//==== Entry point =============================================================================

void Mod_LoadBrushModel(model_t *model, const byte *file) {
    model->type = mod_brush;
    // Has to precede the copy of the header, which would otherwise read past the end of a short
    // file.
    Mod_CheckFileRange("Mod_LoadBrushModel", "header", 0, sizeof(bsp29_header_t));
    bsp29_header_t header;
    memcpy(&header, file, sizeof(header));
    if (header.version != BSP29_VERSION)
        Sys_Error("Mod_LoadBrushModel: %s has wrong version number (%i should be %i)",
                  model->name, header.version, BSP29_VERSION);
    // All lumps are checked before any is read, which is what lets Mod_LumpData add an offset
    // without a test.
    for (int i = 0; i < BSP29_LUMP_COUNT; i++)
        Mod_CheckFileRange("Mod_LoadBrushModel", mod_lump_names[i], header.lumps[i].offset,
                           header.lumps[i].length);

    const bsp29_lump_t *lumps = header.lumps;
    // The order follows the references between lumps: vertices, edges, surfedges; textures before
    // texinfo; light, planes and texinfo before faces; faces, marksurfaces and visibility before
    // leaves; leaves before nodes; submodels after all they name. Moving a loader ahead of one it
    // depends on would make it test against counts and pointers not yet set.
    Mod_LoadVertexes(model, &lumps[BSP29_VERTEXES]);
    Mod_LoadEdges(model, &lumps[BSP29_EDGES]);
    Mod_LoadSurfedges(model, &lumps[BSP29_SURFEDGES]);
    Mod_LoadTextures(model, &lumps[BSP29_TEXTURES]);
    Mod_LoadLighting(model, &lumps[BSP29_LIGHTING]);
    Mod_LoadPlanes(model, &lumps[BSP29_PLANES]);
    Mod_LoadTexinfo(model, &lumps[BSP29_TEXINFO]);
    Mod_LoadFaces(model, &lumps[BSP29_FACES]);
    Mod_LoadMarksurfaces(model, &lumps[BSP29_MARKSURFACES]);
    Mod_LoadVisibility(model, &lumps[BSP29_VISDATA]);
    Mod_LoadLeafs(model, &lumps[BSP29_LEAFS]);
    Mod_LoadNodes(model, &lumps[BSP29_NODES]);
    Mod_LoadClipnodes(model, &lumps[BSP29_CLIPNODES]);
    Mod_LoadEntities(model, &lumps[BSP29_ENTITIES]);
    Mod_LoadSubmodels(model, &lumps[BSP29_MODELS]);
    // Must come before the loop below, so that the copied records carry hull 0 as well.
    Mod_BuildNodeHull(model);

    model->frame_count = 2;
    mod_loading_world = 0;

    // Record i + 1 starts as a copy of record i; the copies share every array of the map
    // but own none of its heap lumps. An existing record of that name is overwritten.
    for (int i = 0; i < model->submodel_count; i++) {
        // With three submodels, the first pass sets up the map's own record and copies it to "*1",
        // the second sets up "*1" and copies it to "*2", and the third sets up "*2" and stops. The
        // array and its count travel with each copy, so the loop can go on reading them after
        // model changes.
        Mod_SetupSubmodel(model, &model->submodels[i]);
        if (i == model->submodel_count - 1)
            break;
        char name[MAX_MOD_NAME];
        COM_Format("Mod_LoadBrushModel", name, sizeof(name) - 1, "*%i", i + 1);
        model_t *next = Mod_FindName(name);
        *next = *model;
        // The structure copy has just overwritten the name the record was found under, so it is
        // put back.
        COM_StrCopy(next->name, name);
        // Leaves the map's record as the sole owner of both heap blocks, so they are not released
        // twice. The shared surfaces and leaves still point into them, so an inline model is
        // usable only as long as the map's data is kept.
        next->light_data = nullptr;
        next->visdata = nullptr;
        mod_loading = next;
        model = next;
    }
}
