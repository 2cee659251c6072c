// mdl_write.cpp: writes and deliberately breaks alias models, makes the sample model; the "mdl"
// subcommand. The breaker finds its way through a file by walking its sections in file order.

#include "tools/mdl_write.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/mod_normals.h"

//==== Limits and local types ===================================================================

#define MDL_TYPE_GROUP       1
// The largest size_t. It cannot be mistaken for a real offset, since every section starts after
// the file header.
#define MDL_NOT_FOUND        ((size_t)-1)

// Where the sections of a model of ours begin, found by Mdl_Walk.
typedef struct {
    int64_t skin_size;               // skin_width x skin_height
    int64_t numverts;
    size_t  first_image;             // skin 0's first image
    // The count follows at +4 and the intervals start at +8; the breaker patches relative to this
    // word.
    size_t  skin_group;              // type word of the first skin group, or MDL_NOT_FOUND
    size_t  stverts;
    size_t  triangles;
    size_t  frames;
    // When frame 0 is a group this lies after the group's count, box and intervals, so a cut here
    // hits a pose in either case.
    size_t  first_pose;              // the first pose header of frame 0
    // From here the count is at +4, the box corners at +8 and +12, and the first interval at +16.
    size_t  frame_group;             // type word of the first frame group, or MDL_NOT_FOUND
} mdl_layout_t;

//==== State ====================================================================================

const char *const mdl_break_names[MDL_BREAK_COUNT] = {
    "short-header", "no-skin-type", "magic", "version", "skins-zero", "skins-max", "skin-tall",
    "skin-width-zero", "skin-width-negative", "skin-wrap", "verts-zero", "verts-max",
    "tris-zero", "tris-max", "frames-zero", "frames-past-end", "cut-skin", "cut-stverts",
    "cut-triangles", "cut-pose-header", "truncate", "skin-type", "skin-group-negative",
    "skin-group-wrap", "vertindex-max", "vertindex-negative", "vertindex-past-verts",
    "frame-type", "frame-group-zero", "frame-group-negative", "frame-group-wrap",
    "interval-zero", "interval-negative",
};

//==== Static helpers ===========================================================================

static void Mdl_PutVertex(bytes_t &out, const mdl_vertex_t &v) {
    out.insert(out.end(), {v.v[0], v.v[1], v.v[2], v.normal});
}

// The two box corners and the fixed-width name make up the TOOL_MDL_POSE_HEADER bytes that
// Mdl_FileSize and Mdl_Walk count; a change here must be made in both.
static void Mdl_PutPose(bytes_t &out, const mdl_pose_t &pose) {
    Mdl_PutVertex(out, pose.box_min);
    Mdl_PutVertex(out, pose.box_max);
    Tool_PutName(out, pose.name, TOOL_MDL_NAME);
    for (const mdl_vertex_t &v : pose.verts)
        Mdl_PutVertex(out, v);
}

// The first layout fault of the model, or an empty string.
static std::string Mdl_CheckLayout(const mdl_model_t &m) {
    // Must come first: a negative side cast to size_t below would become a huge number.
    if (m.skin_width < 0 || m.skin_height < 0)
        return "skin size " + std::to_string(m.skin_width) + " x " +
               std::to_string(m.skin_height);
    size_t skin_size = (size_t)m.skin_width * (size_t)m.skin_height;
    for (size_t i = 0; i < m.skins.size(); i++) {
        const mdl_skin_t &s = m.skins[i];
        std::string where = "skin " + std::to_string(i);
        // A single skin is written without a count, so the file could not tell a reader of any
        // other number of images.
        if (!s.group && s.images.size() != 1)
            return where + ": a single skin has one image, not " +
                   std::to_string(s.images.size());
        if (s.group && s.intervals.size() != s.images.size())
            return where + ": " + std::to_string(s.intervals.size()) + " intervals for " +
                   std::to_string(s.images.size()) + " images";
        for (const bytes_t &image : s.images)
            if (image.size() != skin_size)
                return where + ": an image of " + std::to_string(image.size()) +
                       " bytes, the skin size is " + std::to_string(skin_size);
    }
    for (size_t i = 0; i < m.frames.size(); i++) {
        const mdl_frame_t &f = m.frames[i];
        std::string where = "frame " + std::to_string(i);
        if (!f.group && f.poses.size() != 1)
            return where + ": a single frame has one pose, not " +
                   std::to_string(f.poses.size());
        if (f.group && f.intervals.size() != f.poses.size())
            return where + ": " + std::to_string(f.intervals.size()) + " intervals for " +
                   std::to_string(f.poses.size()) + " poses";
        // A pose stores no vertex count of its own. The header's one count, taken from stverts,
        // has to hold for every pose or all data after it would shift.
        for (const mdl_pose_t &p : f.poses)
            if (p.verts.size() != m.stverts.size())
                return where + ": a pose of " + std::to_string(p.verts.size()) +
                       " vertices, the model has " + std::to_string(m.stverts.size());
    }
    return "";
}

// Size in 64 bits, so that the 2 GB test cannot wrap.
static int64_t Mdl_FileSize(const mdl_model_t &m) {
    // One factor is widened before the multiplication, so the product is formed in 64 bits.
    int64_t skin_size = (int64_t)m.skin_width * m.skin_height;
    int64_t pose_size = TOOL_MDL_POSE_HEADER + (int64_t)m.stverts.size() * TOOL_MDL_VERTEX;
    int64_t size = TOOL_MDL_HEADER + (int64_t)m.stverts.size() * TOOL_MDL_STVERT +
                   (int64_t)m.triangles.size() * TOOL_MDL_TRIANGLE;
    // A group adds its count and one float per image. In the sample, the single skin takes 4 + 32
    // = 36 bytes and the group of two takes 4 + 4 + 8 + 64 = 80.
    for (const mdl_skin_t &s : m.skins)
        size += 4 + (s.group ? 4 + 4 * (int64_t)s.images.size() : 0) +
                (int64_t)s.images.size() * skin_size;
    // The 12 bytes of a frame group are its count and two 4-byte box corners; the intervals come
    // on top.
    for (const mdl_frame_t &f : m.frames)
        size += 4 + (f.group ? 12 + 4 * (int64_t)f.poses.size() : 0) +
                (int64_t)f.poses.size() * pose_size;
    return size;
}

// A section that ends exactly at the end of the file fits. The sum is formed in 64 bits, so a
// large length cannot wrap round to a small one.
static bool Mdl_Fits(const bytes_t &bytes, size_t at, int64_t length) {
    return length >= 0 && (int64_t)at + length <= (int64_t)bytes.size();
}

// Walks a file of ours section by section; false when a count or size leads outside the file
// or the walk does not end exactly at the file's end.
static bool Mdl_Walk(const bytes_t &bytes, mdl_layout_t &lay) {
    if (bytes.size() < TOOL_MDL_HEADER || memcmp(bytes.data(), "KAPO", 4) != 0)
        return false;
    // The offsets follow from the order in Mdl_Write: tag 4, version 4, two vectors 24, radius 4
    // and eye position 12 bytes put the skin count at 48, with the other counts in the words after
    // it.
    int64_t skins = Tool_GetLong(bytes, 48), width = Tool_GetLong(bytes, 52);
    int64_t height = Tool_GetLong(bytes, 56), tris = Tool_GetLong(bytes, 64);
    int64_t frames = Tool_GetLong(bytes, 68);
    lay.numverts = Tool_GetLong(bytes, 60);
    lay.skin_size = width * height;
    // Bounding every factor by the file size keeps the products below 2^63.
    int64_t limit = (int64_t)bytes.size();
    // The skin and frame counts need no upper bound: each pass of their loops must find at least a
    // type word in the file, so too large a count fails when the bytes run out.
    if (skins < 1 || width < 0 || height < 0 || lay.numverts < 0 || tris < 0 || frames < 1 ||
        lay.skin_size > limit || lay.numverts > limit || tris > limit)
        return false;
    lay.skin_group = lay.frame_group = MDL_NOT_FOUND;
    size_t at = TOOL_MDL_HEADER;
    for (int64_t i = 0; i < skins; i++) {
        // Eight bytes cover the type word and the word after it, which is the count if this is a
        // group.
        if (!Mdl_Fits(bytes, at, 8))
            return false;
        int64_t count = 1;
        size_t type_at = at;
        at += 4;
        // Any type but 0 is walked as a group, not just MDL_TYPE_GROUP.
        if (Tool_GetLong(bytes, type_at) != 0) {
            count = Tool_GetLong(bytes, at);
            // The count is bounded before it is used in a product. The 4 + 4 * count bytes are the
            // count word and its intervals.
            if (count < 1 || count > limit || !Mdl_Fits(bytes, at, 4 + 4 * count))
                return false;
            at += 4 + 4 * (size_t)count;
            if (lay.skin_group == MDL_NOT_FOUND)
                lay.skin_group = type_at;
        }
        // Taken after any group header, so that the offset names pixels whether skin 0 is single
        // or a group.
        if (i == 0)
            lay.first_image = at;
        if (!Mdl_Fits(bytes, at, count * lay.skin_size))
            return false;
        at += (size_t)(count * lay.skin_size);
    }
    // Texture vertices and triangles are fixed-size records, so their ends follow from the counts
    // without a loop. The offsets are worked out first and checked together just below; they mean
    // nothing if that check fails.
    lay.stverts = at;
    lay.triangles = at + (size_t)lay.numverts * TOOL_MDL_STVERT;
    lay.frames = lay.triangles + (size_t)tris * TOOL_MDL_TRIANGLE;
    if (!Mdl_Fits(bytes, lay.stverts, lay.numverts * TOOL_MDL_STVERT + tris * TOOL_MDL_TRIANGLE))
        return false;
    int64_t pose_size = TOOL_MDL_POSE_HEADER + lay.numverts * TOOL_MDL_VERTEX;
    at = lay.frames;
    for (int64_t i = 0; i < frames; i++) {
        if (!Mdl_Fits(bytes, at, 4))
            return false;
        int64_t count = 1;
        size_t type_at = at;
        at += 4;
        if (Tool_GetLong(bytes, type_at) != 0) {
            // Here the 12 bytes of count and box are checked before the count is read, since the
            // check above covered only the type word.
            if (!Mdl_Fits(bytes, at, 12))
                return false;
            count = Tool_GetLong(bytes, at);
            if (count < 1 || count > limit || !Mdl_Fits(bytes, at, 12 + 4 * count))
                return false;
            at += 12 + 4 * (size_t)count;
            if (lay.frame_group == MDL_NOT_FOUND)
                lay.frame_group = type_at;
        }
        if (i == 0)
            lay.first_pose = at;
        if (!Mdl_Fits(bytes, at, count * pose_size))
            return false;
        at += (size_t)(count * pose_size);
    }
    // Bytes left over also fail the walk, for instance when the header counts one frame fewer than
    // the file holds.
    return at == bytes.size();
}

// What the variant needs of the model that this one lacks, or an empty string.
static std::string Mdl_BreakNeeds(int kind, const mdl_layout_t &lay, int64_t height) {
    bool skin_variant = kind == MDL_BREAK_SKIN_TYPE || kind == MDL_BREAK_SKIN_GROUP_NEGATIVE ||
                        kind == MDL_BREAK_SKIN_GROUP_WRAP;
    // This range and the vertex-index one below rest on the order of the enum: a variant added
    // between the two ends takes on the same need.
    bool frame_variant = kind >= MDL_BREAK_FRAME_TYPE && kind <= MDL_BREAK_INTERVAL_NEGATIVE;
    bool triangle_variant = kind == MDL_BREAK_TRIS_ZERO || kind == MDL_BREAK_CUT_TRIANGLES ||
                            (kind >= MDL_BREAK_VERTINDEX_MAX &&
                             kind <= MDL_BREAK_VERTINDEX_PAST_VERTS);
    if (skin_variant && lay.skin_group == MDL_NOT_FOUND)
        return "needs a skin group";
    if (frame_variant && lay.frame_group == MDL_NOT_FOUND)
        return "needs a frame group";
    // Equal offsets mean a triangle section of no bytes, that is, a triangle count of 0.
    if (triangle_variant && lay.frames == lay.triangles)
        return "needs a triangle";
    // Half of a one-pixel image rounds down to 0, so the cut would fall before the pixels and not
    // inside them.
    if ((kind == MDL_BREAK_CUT_SKIN && lay.skin_size < 2) ||
        (kind == MDL_BREAK_CUT_STVERTS && lay.numverts < 1))
        return "the section to cut is empty";
    // Only a power of two divides 2^32 without remainder, which the wrapping width needs. The bit
    // test clears the lowest set bit: 4 & 3 is 0, while 6 & 5 leaves 4.
    if (kind == MDL_BREAK_SKIN_WRAP && (height < 1 || (height & (height - 1)) != 0))
        return "needs a skin height that is a power of two";
    return "";
}

//==== Writing ==================================================================================

bool Mdl_Write(const mdl_model_t &model, bytes_t &out, std::string &error) {
    // Doubles as the reset of error: a sound layout gives an empty string, so error is empty when
    // the function returns true.
    error = Mdl_CheckLayout(model);
    if (!error.empty())
        return false;
    // Known before the first byte is written, so a refused model leaves out as it was; the same
    // number then sizes the buffer once.
    int64_t size = Mdl_FileSize(model);
    if (size > INT32_MAX) {
        error = "model of " + std::to_string(size) + " bytes does not fit 32-bit offsets";
        return false;
    }

    out.clear();
    out.reserve((size_t)size);
    Tool_PutTag(out, "KAPO");
    Tool_PutLong(out, TOOL_MDL_VERSION);
    Tool_PutVector(out, model.scale);
    Tool_PutVector(out, model.scale_offset);
    Tool_PutFloat(out, model.bounding_radius);
    Tool_PutVector(out, model.eye_position);
    // From here to the frame count, the order fixes the offsets 48 to 68 that Mdl_Walk and
    // Mdl_Break use as plain numbers.
    Tool_PutLong(out, (int64_t)model.skins.size());
    Tool_PutLong(out, model.skin_width);
    Tool_PutLong(out, model.skin_height);
    Tool_PutLong(out, (int64_t)model.stverts.size());
    Tool_PutLong(out, (int64_t)model.triangles.size());
    Tool_PutLong(out, (int64_t)model.frames.size());
    Tool_PutLong(out, model.sync_type);
    Tool_PutLong(out, model.flags);
    Tool_PutFloat(out, model.size);

    for (const mdl_skin_t &s : model.skins) {
        Tool_PutLong(out, s.group ? MDL_TYPE_GROUP : 0);
        if (s.group) {
            Tool_PutLong(out, (int64_t)s.images.size());
            for (float interval : s.intervals)
                Tool_PutFloat(out, interval);
        }
        for (const bytes_t &image : s.images)
            Tool_PutBytes(out, image);
    }
    for (const mdl_stvert_t &v : model.stverts) {
        Tool_PutLong(out, v.on_seam);
        Tool_PutLong(out, v.s);
        Tool_PutLong(out, v.t);
    }
    // faces_front goes first, so a triangle's first vertex index lies 4 bytes into its record; the
    // vertex-index variants rely on that.
    for (const mdl_triangle_t &t : model.triangles) {
        Tool_PutLong(out, t.faces_front);
        for (int k = 0; k < 3; k++)
            Tool_PutLong(out, t.vertindex[k]);
    }
    for (const mdl_frame_t &f : model.frames) {
        Tool_PutLong(out, f.group ? MDL_TYPE_GROUP : 0);
        // Only a group stores the frame's own box. For a single frame box_min and box_max are
        // dropped and the pose's box stands alone.
        if (f.group) {
            Tool_PutLong(out, (int64_t)f.poses.size());
            Mdl_PutVertex(out, f.box_min);
            Mdl_PutVertex(out, f.box_max);
            for (float interval : f.intervals)
                Tool_PutFloat(out, interval);
        }
        for (const mdl_pose_t &p : f.poses)
            Mdl_PutPose(out, p);
    }
    return true;
}

//==== Light normals ============================================================================

// A triangle (a, b, c) faces the side from which its corners run clockwise, so its outward
// normal is (c - a) x (b - a); its length is twice the area.
static void Mdl_PoseNormals(const mdl_model_t &m, mdl_pose_t &pose) {
    size_t count = pose.verts.size();
    // One running x, y, z sum per vertex. A vertex that no triangle uses stays at zero and is
    // passed over at the end.
    std::vector<double> sum(count * 3, 0.0);
    // Works in model units, because unequal scales per axis would tilt a normal taken from the raw
    // bytes. With the sample's scale 0.25 and offset -16, byte 128 lies at 16.
    auto place = [&](int v, int k) {
        return pose.verts[(size_t)v].v[k] * (double)m.scale[k] + m.scale_offset[k];
    };
    for (const mdl_triangle_t &t : m.triangles) {
        bool inside = true;
        // Mdl_CheckLayout does not look at vertex indices, so they are tested here before they
        // index the pose; a triangle with a bad one adds nothing.
        for (int k = 0; k < 3; k++)
            inside = inside && t.vertindex[k] >= 0 && (size_t)t.vertindex[k] < count;
        if (!inside)
            continue;
        double a[3], ab[3], ac[3];
        for (int k = 0; k < 3; k++) {
            a[k] = place(t.vertindex[0], k);
            ab[k] = place(t.vertindex[1], k) - a[k];
            ac[k] = place(t.vertindex[2], k) - a[k];
        }
        // Left unnormalised on purpose of the sum: a face counts by its area, so large faces pull
        // a shared vertex's normal more than small ones.
        double n[3] = {ac[1] * ab[2] - ac[2] * ab[1], ac[2] * ab[0] - ac[0] * ab[2],
                       ac[0] * ab[1] - ac[1] * ab[0]};
        for (int corner = 0; corner < 3; corner++)
            for (int k = 0; k < 3; k++)
                sum[(size_t)t.vertindex[corner] * 3 + k] += n[k];
    }
    for (size_t v = 0; v < count; v++) {
        const double *n = &sum[v * 3];
        double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The sum is zero for an unused vertex or when its faces cancel out. The vertex then keeps
        // the normal it had, and the division by zero is avoided.
        if (length > 0)
            pose.verts[v].normal = (uint8_t)Mod_NearestNormal(
                (float)(n[0] / length), (float)(n[1] / length), (float)(n[2] / length));
    }
}

// Each pose gets normals from its own vertex positions, since a moved vertex turns the faces
// around it. Scale, triangles and all poses must be in place before the call.
void Mdl_SetNormalsFromTriangles(mdl_model_t &model) {
    for (mdl_frame_t &frame : model.frames)
        for (mdl_pose_t &pose : frame.poses)
            Mdl_PoseNormals(model, pose);
}

// Holds a single skin, a skin group, a single frame and a frame group, and its skin height of 4 is
// a power of two, so it meets every need in Mdl_BreakNeeds.
mdl_model_t Mdl_MakeSample(void) {
    mdl_model_t m;
    m.scale[0] = m.scale[1] = m.scale[2] = 0.25f;
    // Bytes 0 to 128 span -16 to 16 in x and y, and 0 to 192 span -24 to 24 in z: 32 units wide
    // and 48 tall.
    m.scale_offset[0] = m.scale_offset[1] = -16;
    m.scale_offset[2] = -24;
    m.bounding_radius = 40;
    m.eye_position[2] = 22;
    m.skin_width = 8;
    m.skin_height = 4;
    m.size = 10;

    // 8 x 4 pixels, the skin size set above; Mdl_CheckLayout refuses any other length. The indices
    // run from 16 to 47.
    bytes_t image(32);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint8_t)(16 + i);
    m.skins.push_back({false, {}, {image}});
    bytes_t dark = image, light = image;
    // The dark copy runs from 8 to 39 and the light one from 48 to 79, so neither leaves the range
    // of a byte.
    for (size_t i = 0; i < image.size(); i++) {
        dark[i] = (uint8_t)(image[i] - 8);
        light[i] = (uint8_t)(image[i] + 32);
    }
    m.skins.push_back({true, {0.1f, 0.2f}, {dark, light}});

    // Vertex 3 lies on the seam (any value but 0 marks it; 32 also passes a bit test), and the
    // back-facing triangle takes its copy on the skin's back half.
    m.stverts = {{0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {32, 3, 3}};
    // The corners run clockwise seen from outside, as Mdl_PoseNormals expects. For the base (0, 1,
    // 2), c - a points along y and b - a along x, and y cross x points down, out of the solid.
    m.triangles = {{1, {0, 1, 2}}, {1, {0, 2, 3}}, {1, {0, 3, 1}}, {0, {1, 3, 2}}};

    // The normals 1 to 4 are only start values: every vertex belongs to three faces, so the call
    // at the end sets them all.
    mdl_pose_t base = {"base", {{0, 0, 0}, 0}, {{128, 128, 192}, 0},
                       {{{0, 0, 0}, 1}, {{128, 0, 0}, 2}, {{0, 128, 0}, 3}, {{0, 0, 192}, 4}}};
    mdl_pose_t run1 = base, run2 = base;
    run1.name = "run1";
    // Only the tip moves between the poses: 16 steps of 0.25 shift it 4 units in x, and 32 steps
    // in run2 shift it 8.
    run1.verts[3].v[0] = 16;
    run2.name = "run2";
    run2.verts[3].v[0] = 32;
    // Boxes are written as given, not worked out from the vertices, so the group's box_max below
    // repeats this 132 to enclose both poses.
    run2.box_max.v[0] = 132;
    m.frames.push_back({false, {}, {}, {}, {base}});
    m.frames.push_back({true, {{0, 0, 0}, 0}, {{132, 128, 192}, 0}, {0.1f, 0.3f}, {run1, run2}});
    Mdl_SetNormalsFromTriangles(m);
    return m;
}

//==== Broken variants ==========================================================================

bool Mdl_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, MDL_BREAK_COUNT, error))
        return false;
    mdl_layout_t lay;
    // Every offset used below comes from this walk. A refusal here or from the needs check leaves
    // the bytes untouched.
    if (!Mdl_Walk(bytes, lay)) {
        error = "not a model of Mdl_Write";
        return false;
    }
    int64_t height = Tool_GetLong(bytes, 56);
    // Has to pass before the switch: it keeps MDL_NOT_FOUND from being used as an offset.
    error = Mdl_BreakNeeds(kind, lay, height);
    if (!error.empty())
        return false;

    switch ((mdl_break_t)kind) {
    case MDL_BREAK_SHORT_HEADER:
        bytes.resize(TOOL_MDL_HEADER - 1);
        break;
    case MDL_BREAK_NO_SKIN_TYPE:
        // The header is whole, but only three of the four bytes of the first skin's type word
        // remain.
        bytes.resize(TOOL_MDL_HEADER + 3);
        break;
    case MDL_BREAK_MAGIC:
        bytes[3] = 'X';
        break;
    case MDL_BREAK_VERSION:
        Tool_SetLong(bytes, 4, TOOL_MDL_VERSION + 1);
        break;
    case MDL_BREAK_SKINS_ZERO:
        Tool_SetLong(bytes, 48, 0);
        break;
    case MDL_BREAK_SKINS_MAX:
        Tool_SetLong(bytes, 48, 33);
        break;
    case MDL_BREAK_SKIN_TALL:
        Tool_SetLong(bytes, 56, 1025);
        break;
    case MDL_BREAK_SKIN_WIDTH_ZERO:
        Tool_SetLong(bytes, 52, 0);
        break;
    case MDL_BREAK_SKIN_WIDTH_NEGATIVE:
        Tool_SetLong(bytes, 52, -(int64_t)Tool_GetLong(bytes, 52));
        break;
    case MDL_BREAK_SKIN_WRAP:
        // For the sample's height of 4 this is 2^30; times 4 it gives 2^32, whose low 32 bits are
        // 0, so a 32-bit skin size comes out as zero.
        Tool_SetLong(bytes, 52, ((int64_t)1 << 32) / height);
        break;
    case MDL_BREAK_VERTS_ZERO:
        Tool_SetLong(bytes, 60, 0);
        break;
    case MDL_BREAK_VERTS_MAX:
        Tool_SetLong(bytes, 60, 4097);
        break;
    case MDL_BREAK_TRIS_ZERO:
        Tool_SetLong(bytes, 64, 0);
        break;
    case MDL_BREAK_TRIS_MAX:
        Tool_SetLong(bytes, 64, 4097);
        break;
    case MDL_BREAK_FRAMES_ZERO:
        Tool_SetLong(bytes, 68, 0);
        break;
    case MDL_BREAK_FRAMES_PAST_END:
        // No frame is added to match, so a reader looks for the extra one at the very end of the
        // file.
        Tool_SetLong(bytes, 68, Tool_GetLong(bytes, 68) + 1);
        break;
    case MDL_BREAK_CUT_SKIN:
        // Leaves 16 of the 32 pixels of the sample's first image.
        bytes.resize(lay.first_image + (size_t)lay.skin_size / 2);
        break;
    case MDL_BREAK_CUT_STVERTS:
        bytes.resize(lay.stverts + (size_t)lay.numverts * TOOL_MDL_STVERT / 2);
        break;
    case MDL_BREAK_CUT_TRIANGLES:
        bytes.resize(lay.triangles + (lay.frames - lay.triangles) / 2);
        break;
    case MDL_BREAK_CUT_POSE_HEADER:
        bytes.resize(lay.first_pose + TOOL_MDL_POSE_HEADER / 2);
        break;
    case MDL_BREAK_TRUNCATE:
        bytes.pop_back();
        break;
    case MDL_BREAK_SKIN_TYPE:
        // Neither 0 nor 1. The count and data stay those of a proper group, so only a test of the
        // type value itself can notice.
        Tool_SetLong(bytes, lay.skin_group, 2);
        break;
    case MDL_BREAK_SKIN_GROUP_NEGATIVE:
        Tool_SetLong(bytes, lay.skin_group + 4, -1);
        break;
    case MDL_BREAK_SKIN_GROUP_WRAP:
        // Four bytes per interval times 2^30 is 2^32, so the size of the interval table wraps to 0
        // in 32 bits.
        Tool_SetLong(bytes, lay.skin_group + 4, (int64_t)1 << 30);
        break;
    case MDL_BREAK_VERTINDEX_MAX:
        Tool_SetLong(bytes, lay.triangles + 4, 4096);
        break;
    case MDL_BREAK_VERTINDEX_NEGATIVE:
        Tool_SetLong(bytes, lay.triangles + 4, -1);
        break;
    case MDL_BREAK_VERTINDEX_PAST_VERTS:
        // One past the last valid index: the sample has vertices 0 to 3 and gets 4.
        Tool_SetLong(bytes, lay.triangles + 4, lay.numverts);
        break;
    case MDL_BREAK_FRAME_TYPE:
        Tool_SetLong(bytes, lay.frame_group, 2);
        break;
    case MDL_BREAK_FRAME_GROUP_ZERO:
        Tool_SetLong(bytes, lay.frame_group + 4, 0);
        break;
    case MDL_BREAK_FRAME_GROUP_NEGATIVE:
        Tool_SetLong(bytes, lay.frame_group + 4, -1);
        break;
    case MDL_BREAK_FRAME_GROUP_WRAP:
        Tool_SetLong(bytes, lay.frame_group + 4, (int64_t)1 << 30);
        break;
    case MDL_BREAK_INTERVAL_ZERO:
        // The type word, the count and two 4-byte box corners put the first interval at +16. All
        // bits zero is also 0.0f.
        Tool_SetLong(bytes, lay.frame_group + 16, 0);
        break;
    case MDL_BREAK_INTERVAL_NEGATIVE:
        // Given as a bit pattern because Tool_SetLong stores an integer; the number -1 would leave
        // other bits in the float.
        Tool_SetLong(bytes, lay.frame_group + 16, 0xBF800000);   // -1.0f
        break;
    case MDL_BREAK_COUNT:
        break;
    }
    return true;
}

//==== Subcommand ===============================================================================

int Mdl_Main(int argc, char **argv) {
    const char *out_path = nullptr, *break_name = nullptr;
    bool ok = true;
    for (int i = 1; i < argc && ok; i++) {
        std::string word = argv[i];
        // A "--break" with no name after it fails this test and, as it begins with a dash, the
        // next one too, so it ends in the usage text. So does a second output path.
        if (word == "--break" && i + 1 < argc)
            break_name = argv[++i];
        else if (!out_path && word[0] != '-')
            out_path = argv[i];
        else
            ok = false;
    }
    if (!ok || !out_path) {
        fprintf(stderr, "usage: kvtool mdl OUT.mdl [--break VARIANT]\n"
                        "  the sample model: a tetrahedron of about player size, two skins "
                        "and two frames\n");
        return 2;
    }
    bytes_t out;
    std::string error;
    if (!Mdl_Write(Mdl_MakeSample(), out, error))
        return Tool_Finish("mdl", out_path, out, error);
    // break_name is still null here when no "--break" was given; the name is looked up in
    // mdl_break_names, whose order must therefore match the enum that Mdl_Break switches on.
    return Tool_FinishWithBreak("mdl", out_path, break_name, mdl_break_names,
                                MDL_BREAK_COUNT, Mdl_Break, out);
}
