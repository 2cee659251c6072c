// bsp_faces_test.cpp: the faces the map builder writes: each lies on its plane with its edges
// in one closed loop wound the way the renderer culls, sits where an opaque cell meets open
// space (or two open contents meet), belongs to one node and to the leaves in front of it.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/bsp_map.h"

//==== Fixture =================================================================================

static const char *const bsp_faces_map =
    "entity worldspawn\n"
    "  light 40\n"
    "  box solid -512 -256 -16  512  256   0  floor\n"   // long enough to be cut for light maps
    "  box sky   -512 -256 256  512  256 272  sky1\n"
    "  box solid -528 -256 -16 -512  256 272  wall\n"
    "  box solid  512 -256 -16  528  256 272  wall\n"
    "  box solid -528 -272 -16  528 -256 272  wall\n"
    "  box solid -528  256 -16  528  272 272  wall\n"
    "  box water -200 -200 -16 -100 -100  40  *water\n"
    "  box lava  -180 -180 -16 -120 -120  24  *lava\n"
    "  box solid -160 -160 -16 -140 -140 100  pillar\n"
    "  box solid  150  150   0  190  190  30  crate\n"
    "end\n"
    "entity func_door\n"
    "  box solid -8 -24 0 8 24 72 door\n"
    "end\n"
    "entity light\n"
    "  origin 0 0 128\n"
    "end\n";

// One face unpacked for the checks. The loop lists each corner once and does not repeat the first
// at the end, so users wrap round with a modulo. The normal and distance are already turned to the
// face's own side, so no check needs to look at the side flag again.
typedef struct {
    std::vector<int> verts;          // vertex numbers in winding order
    float            normal[3];      // the way the face looks
    // For any point on the face, its dot product with the normal above gives this value. A face on
    // the plane x = 512 that looks towards -x therefore has normal -1 0 0 and distance -512.
    float            dist;
} bsp_face_info_t;

class BspFaces : public ::testing::Test {
protected:
    // The map is built and read back before every case, so the checks see what a reader gets from
    // the written bytes, not the builder's own structures.
    void SetUp() override {
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(BSP_BuildFromText(bsp_faces_map, bytes, error)) << error;
        ASSERT_TRUE(BSP_ReadFile(bytes, file, error)) << error;
    }

    // The face's vertices in walking order; fails the test when its edges do not chain.
    bsp_face_info_t Walk(int f) {
        const bsp_face_t &face = file.faces[f];
        bsp_face_info_t info;
        const bsp_plane_t &plane = file.planes[face.plane];
        // Faces looking either way can share one stored plane; the side flag tells which way this
        // one looks. Normal and distance must be negated together, or the result would describe
        // another plane.
        float sign = face.side ? -1.0f : 1.0f;
        for (int a = 0; a < 3; a++)
            info.normal[a] = sign * plane.normal[a];
        info.dist = sign * plane.dist;
        int first = -1, last = -1;
        for (int i = 0; i < face.edge_count; i++) {
            // The sign of a surfedge gives the walking direction: positive runs from v[0] to v[1],
            // negative from v[1] to v[0]. Zero has no negative, so edge 0 could not be walked
            // backwards and must not appear here.
            int e = file.surfedges[face.first_edge + i];
            EXPECT_NE(e, 0) << "face " << f << " walks edge 0";
            const bsp_edge_t &edge = file.edges[std::abs(e)];
            int from = e > 0 ? edge.v[0] : edge.v[1], to = e > 0 ? edge.v[1] : edge.v[0];
            if (i == 0)
                first = from;
            else
                EXPECT_EQ(from, last) << "face " << f << " edge " << i << " does not continue";
            // Only the start of each edge is stored. The end of the last edge is the first corner
            // again, which the check after the loop confirms.
            info.verts.push_back(from);
            last = to;
        }
        EXPECT_EQ(last, first) << "face " << f << " is not closed";
        return info;
    }

    // Searches the tree at node 0, which is the world's. The door belongs to an inline model with
    // a tree of its own, so a point inside the door does not count as solid here.
    int Contents(const float p[3]) {
        return file.leafs[BSP_PointLeaf(file, 0, p)].contents;
    }

    bsp_file_t file;
};

// Sky ends a view just as a wall does, so both count as opaque. Water and lava do not: a walk or a
// probe passes through them, and they may have faces towards open space.
static bool BSP_Opaque(int contents) {
    return contents == BSP_CONTENTS_SOLID || contents == BSP_CONTENTS_SKY;
}

//==== Cases ===================================================================================

TEST_F(BspFaces, EveryFaceIsAClosedLoopOnItsPlaneWoundClockwiseFromTheFront) {
    // Keeps the loop below from passing on a file with hardly any faces.
    ASSERT_GT(file.faces.size(), 20u);
    for (size_t f = 0; f < file.faces.size(); f++) {
        SCOPED_TRACE("face " + std::to_string(f));
        bsp_face_info_t info = Walk((int)f);
        ASSERT_GE(info.verts.size(), 3u);
        // Newell's normal of the loop: clockwise seen from the front points away from the eye.
        double newell[3] = {0, 0, 0};
        // Each edge adds its share to a vector whose length is twice the loop's area. For a floor
        // square walked 0 0, 0 1, 1 1, 1 0, which is clockwise from above, the z part sums to -2;
        // against the upward normal that gives a negative result, as wanted.
        for (size_t i = 0; i < info.verts.size(); i++) {
            const float *p = file.vertexes[info.verts[i]].point;
            const float *q = file.vertexes[info.verts[(i + 1) % info.verts.size()]].point;
            EXPECT_NEAR(p[0] * info.normal[0] + p[1] * info.normal[1] + p[2] * info.normal[2],
                        info.dist, 1e-3);
            newell[0] += (p[1] - q[1]) * (p[2] + q[2]);
            newell[1] += (p[2] - q[2]) * (p[0] + q[0]);
            newell[2] += (p[0] - q[0]) * (p[1] + q[1]);
        }
        double facing = newell[0] * info.normal[0] + newell[1] * info.normal[1] +
                        newell[2] * info.normal[2];
        EXPECT_LT(facing, 0) << "wound counter-clockwise: the renderer would cull it";
    }
}

TEST_F(BspFaces, FacesSitWhereOpaqueMeetsOpenOrTwoOpenContentsMeet) {
    for (size_t f = 0; f < file.faces.size(); f++) {
        bsp_face_info_t info = Walk((int)f);
        float centre[3] = {0, 0, 0};
        for (int v : info.verts)
            for (int a = 0; a < 3; a++)
                centre[a] += file.vertexes[v].point[a] / info.verts.size();
        // Nudge off the centre so the probes miss the planes of neighbouring boxes.
        float front[3], back[3];
        // Steps half a unit to either side of the face and a quarter unit along it. A floor face
        // centred on 0 0 0 is probed at 0.25 0.25 0.5 in front and at 0.25 0.25 -0.5 behind.
        for (int a = 0; a < 3; a++) {
            float nudge = info.normal[a] ? 0 : 0.25f;
            front[a] = centre[a] + 0.5f * info.normal[a] + nudge;
            back[a] = centre[a] - 0.5f * info.normal[a] + nudge;
        }
        int model = 0;
        for (size_t m = 0; m < file.models.size(); m++)
            if ((int)f >= file.models[m].first_face &&
                (int)f < file.models[m].first_face + file.models[m].face_count)
                model = (int)m;
        // The probes must use the tree of the model that owns the face. The door stands in the
        // open hall, so the world's tree would find open space on both sides of its faces.
        int root = file.models[model].hulls[0];
        int cf = file.leafs[BSP_PointLeaf(file, root, front)].contents;
        int cb = file.leafs[BSP_PointLeaf(file, root, back)].contents;
        EXPECT_FALSE(BSP_Opaque(cf)) << "face " << f << " looks into " << cf;
        // The second half allows the surfaces of liquids: at the top of the pool the back probe
        // finds water and the front probe finds empty space, and neither is opaque. A face with
        // the same open contents on both sides fails.
        EXPECT_TRUE(BSP_Opaque(cb) || cb != cf)
            << "face " << f << " between " << cb << " and " << cf;
    }
}

TEST_F(BspFaces, EveryOpaqueBoundaryIsCovered) {
    // Step from open points along an axis until opaque: the crossing must lie on a face that
    // looks back at the walker.
    std::mt19937 rng(7);
    // The last range packs axis and direction into one number: half of it is the axis, and an odd
    // value walks backwards. So 5 means axis 2, downwards.
    std::uniform_int_distribution<int> coord(-500, 500), height(0, 250), axis_of(0, 5);
    int crossings = 0;
    for (int i = 0; i < 3000; i++) {
        // The half units keep the probes off the box sides, which all lie on whole units in this
        // map. The halved y stays within the hall, which is only half as deep as it is long.
        float p[3] = {coord(rng) + 0.5f, coord(rng) / 2 + 0.5f, height(rng) + 0.5f};
        if (BSP_Opaque(Contents(p)))
            continue;
        int dir = axis_of(rng), a = dir / 2;
        float step = dir % 2 ? -1.0f : 1.0f;
        float q[3] = {p[0], p[1], p[2]};
        // This ends only because walls, floor and sky close the hall on all sides; a gap in the
        // map would let the walk run on without a limit.
        while (!BSP_Opaque(Contents(q)))
            q[a] += step;
        // The last probe is the first opaque one. Walking down from 0.5 to -0.5 with step -1 gives
        // -0.5 + 0.5 = 0, the top of the floor.
        float plane = q[a] - step * 0.5f;   // the whole-unit plane between the last two probes
        bool covered = false;
        for (size_t f = 0; f < file.faces.size() && !covered; f++) {
            bsp_face_info_t info = Walk((int)f);
            // A face that looks back has a normal opposite to the step, and multiplying its
            // distance by -step turns it into a coordinate. For the wall at x = 512, reached with
            // step 1, distance -512 becomes 512.
            if (info.normal[a] != -step || std::fabs(info.dist * -step - plane) > 1e-3)
                continue;
            float lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
            for (int v : info.verts)
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], file.vertexes[v].point[k]);
                    hi[k] = std::max(hi[k], file.vertexes[v].point[k]);
                }
            covered = true;
            // The walking axis is left out, because there the probe lies half a unit behind the
            // face and would fall outside its flat bounds.
            for (int k = 0; k < 3; k++)
                if (k != a && (q[k] < lo[k] || q[k] > hi[k]))
                    covered = false;
        }
        EXPECT_TRUE(covered) << "no face at (" << q[0] << " " << q[1] << " " << q[2] << ") axis "
                             << a;
        crossings++;
    }
    // Starts inside opaque boxes are skipped, so this makes sure that enough walks were really
    // checked.
    EXPECT_GT(crossings, 1000);
}

TEST_F(BspFaces, EachFaceBelongsToOneNodeOnItsPlaneAndToAnOpenLeaf) {
    // Counts how often nodes own each face and how often leaves list it. Ownership must be exactly
    // one, while a face may border several leaves and be listed by each of them.
    std::vector<int> owner(file.faces.size(), 0), listed(file.faces.size(), 0);
    for (const auto &node : file.nodes)
        for (int f = node.first_face; f < node.first_face + node.face_count; f++) {
            owner[f]++;
            EXPECT_EQ(file.faces[f].plane, node.plane) << "face " << f;
        }
    // Starts at leaf 1, so a face listed by leaf 0 alone would still fail the check below.
    for (size_t l = 1; l < file.leafs.size(); l++) {
        const bsp_leaf_t &leaf = file.leafs[l];
        for (int m = leaf.first_mark; m < leaf.first_mark + leaf.mark_count; m++)
            listed[file.marksurfaces[m]]++;
    }
    for (size_t f = 0; f < file.faces.size(); f++) {
        EXPECT_EQ(owner[f], 1) << "face " << f;
        EXPECT_GT(listed[f], 0) << "face " << f;
    }
    // The models' face ranges cover the faces in order, the world first.
    int next = 0;
    // Each range must begin where the one before ended. With the total checked after the loop,
    // this rules out gaps, overlaps and faces without a model.
    for (const auto &model : file.models) {
        EXPECT_EQ(model.first_face, next);
        next += model.face_count;
    }
    EXPECT_EQ(next, (int)file.faces.size());
    EXPECT_GT(file.models[1].first_face, 0);   // an inline model's first face is never 0
}

TEST_F(BspFaces, LitFacesHaveSmallLightMapsAndSpecialFacesNone) {
    int liquid_faces = 0, sky_faces = 0;
    for (const auto &face : file.faces) {
        const bsp_texinfo_t &info = file.texinfo[face.texinfo];
        const bsp_miptex_t &tex = file.textures[info.miptex];
        bool special = tex.name[0] == '*' || tex.name.compare(0, 3, "sky") == 0;
        liquid_faces += tex.name[0] == '*';
        sky_faces += tex.name.compare(0, 3, "sky") == 0;
        EXPECT_EQ(info.flags, special ? BSP_TEXINFO_SPECIAL : 0) << tex.name;
        if (special) {
            EXPECT_EQ(face.lightofs, -1);
            EXPECT_EQ(face.styles[0], BSP_NO_STYLE);
            continue;
        }
        // The extents as the map loader computes them, in single precision.
        float lo[2] = {999999, 999999}, hi[2] = {-99999, -99999};
        for (int i = 0; i < face.edge_count; i++) {
            int e = file.surfedges[face.first_edge + i];
            // The start corner of each edge is enough, since a closed loop starts one edge at
            // every corner.
            const float *v = file.vertexes[e >= 0 ? file.edges[e].v[0] : file.edges[-e].v[1]].point;
            for (int k = 0; k < 2; k++) {
                float st = v[0] * info.vecs[k][0] + v[1] * info.vecs[k][1] +
                           v[2] * info.vecs[k][2] + info.vecs[k][3];
                lo[k] = std::min(lo[k], st);
                hi[k] = std::max(hi[k], st);
            }
        }
        int size = 1, styles = 0;
        for (int k = 0; k < 2; k++) {
            // Samples lie 16 texture units apart, with bounds widened to multiples of 16. A span
            // from 5 to 40 becomes 0 to 48, so the extent is 48 and the axis has 4 samples. The
            // limit of 512 allows 33.
            int extent = ((int)std::ceil(hi[k] / 16) - (int)std::floor(lo[k] / 16)) * 16;
            EXPECT_LE(extent, 512);
            size *= extent / 16 + 1;
        }
        // The style list ends at the first unused slot, or after four when all are taken, so the
        // count must be tested before the slot is read.
        while (styles < 4 && face.styles[styles] != BSP_NO_STYLE)
            styles++;
        ASSERT_GT(styles, 0) << "the worldspawn light reaches every face";
        ASSERT_GE(face.lightofs, 0);
        // The face stores one full block of samples per style, back to back from its offset. A 4
        // by 4 map with two styles takes 32 entries, and the last must still lie within the
        // lighting data.
        EXPECT_LE((size_t)face.lightofs + (size_t)size * styles, file.lighting.size());
    }
    // The water and the lava show a face on each side of their surfaces.
    EXPECT_GE(liquid_faces, 2 * 5);
    EXPECT_GT(sky_faces, 0);
}

TEST_F(BspFaces, TexturesHoldFourMipLevels) {
    ASSERT_FALSE(file.textures.empty());
    for (const auto &tex : file.textures) {
        ASSERT_TRUE(tex.present);
        // Multiples of 16 can be halved three times without a remainder. A 64 by 32 texture has
        // levels of 2048, 512, 128 and 32 pixels.
        EXPECT_EQ(tex.width % 16, 0u);
        EXPECT_EQ(tex.height % 16, 0u);
        for (int m = 0; m < 4; m++)
            EXPECT_EQ(tex.mips[m].size(), (tex.width >> m) * (tex.height >> m)) << tex.name;
    }
}
