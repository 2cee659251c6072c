// bsp_light.cpp: light maps of the lit faces from the source's point lights. A sample sits
// every 16 texels from the face's texture minimum, as the renderer lays its light map out;
// the opaque world boxes cast shadows, brush models do not.

#include "tools/bsp_local.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

//==== Local types =============================================================================

#define BSP_MAX_STYLES      4        // styles one face can carry
#define BSP_ANGLE_SCALE     0.5      // share of a light that depends on its angle to the face
#define BSP_SHADOW_EPSILON  0.01     // boxes shrink by this, so light grazing a face is not lost

typedef struct {
    double origin[3];
    double brightness;
    int    style;
} bsp_light_t;

//==== Static helpers ==========================================================================

static bool BSP_ParseVector(const std::string &text, double v[3]) {
    const char *p = text.c_str();
    for (int i = 0; i < 3; i++) {
        char *end;
        v[i] = strtod(p, &end);
        if (end == p)
            return false;
        p = end;
    }
    return true;
}

static std::vector<bsp_light_t> BSP_CollectLights(bsp_build_t &build) {
    std::vector<bsp_light_t> lights;
    for (const auto &e : build.source->entities) {
        std::string classname = BSP_EntityValue(e, "classname", "");
        if (classname.compare(0, 5, "light") != 0)
            continue;
        bsp_light_t light;
        if (!BSP_ParseVector(BSP_EntityValue(e, "origin", ""), light.origin)) {
            if (build.warnings)
                build.warnings->push_back("line " + std::to_string(e.line) +
                                          ": light without an origin gives no light");
            continue;
        }
        light.brightness = atof(BSP_EntityValue(e, "light", "300").c_str());
        light.style = std::clamp(atoi(BSP_EntityValue(e, "style", "0").c_str()), 0, 254);
        lights.push_back(light);
    }
    return lights;
}

// True when the segment from p to q passes through the inside of an opaque box.
static bool BSP_Blocked(const bsp_build_t &build, const double p[3], const double q[3]) {
    for (const auto &box : build.occluders) {
        double t0 = 0, t1 = 1;
        bool miss = false;
        for (int a = 0; a < 3 && !miss; a++) {
            double lo = box.mins[a] + BSP_SHADOW_EPSILON, hi = box.maxs[a] - BSP_SHADOW_EPSILON;
            double d = q[a] - p[a];
            if (std::fabs(d) < 1e-12) {
                miss = p[a] <= lo || p[a] >= hi;
                continue;
            }
            double ta = (lo - p[a]) / d, tb = (hi - p[a]) / d;
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
            miss = t0 >= t1;
        }
        if (!miss)
            return true;
    }
    return false;
}

// Texture-space minimum and extent of a face, in single precision like the map loader.
static void BSP_FaceExtents(const bsp_file_t &file, const bsp_face_t &face, int mins[2],
                            int extents[2]) {
    const bsp_texinfo_t &info = file.texinfo[face.texinfo];
    float lo[2] = {999999, 999999}, hi[2] = {-99999, -99999};
    for (int i = 0; i < face.edge_count; i++) {
        int e = file.surfedges[face.first_edge + i];
        const bsp_vertex_t &v = file.vertexes[e >= 0 ? file.edges[e].v[0] : file.edges[-e].v[1]];
        for (int k = 0; k < 2; k++) {
            float st = v.point[0] * info.vecs[k][0] + v.point[1] * info.vecs[k][1] +
                       v.point[2] * info.vecs[k][2] + info.vecs[k][3];
            lo[k] = std::min(lo[k], st);
            hi[k] = std::max(hi[k], st);
        }
    }
    for (int k = 0; k < 2; k++) {
        int fmin = (int)std::floor(lo[k] / 16), fmax = (int)std::ceil(hi[k] / 16);
        mins[k] = fmin * 16;
        extents[k] = (fmax - fmin) * 16;
    }
}

static void BSP_LightFace(bsp_build_t &build, const bsp_rect_t &rect,
                          const std::vector<bsp_light_t> &lights, double minlight) {
    bsp_file_t &file = *build.file;
    bsp_face_t &face = file.faces[rect.face];
    const bsp_texinfo_t &info = file.texinfo[face.texinfo];
    int mins[2], extents[2];
    BSP_FaceExtents(file, face, mins, extents);
    int smax = extents[0] / 16 + 1, tmax = extents[1] / 16 + 1;
    int a = rect.axis, u = (a + 1) % 3, v = (a + 2) % 3;
    std::map<int, std::vector<double>> styles;
    for (int t = 0; t < tmax; t++)
        for (int s = 0; s < smax; s++) {
            // Back from texture space to the plane (the axes are unit and lie in it), onto
            // the face and one unit out of it, so the face's own box does not shade it.
            double st[2] = {(double)mins[0] + 16 * s, (double)mins[1] + 16 * t};
            double p[3] = {0, 0, 0};
            p[a] = rect.coord;
            for (int k = 0; k < 2; k++)
                for (int c = 0; c < 3; c++)
                    p[c] += st[k] * info.vecs[k][c];
            p[u] = std::clamp(p[u], rect.lo[0], rect.hi[0]);
            p[v] = std::clamp(p[v], rect.lo[1], rect.hi[1]);
            p[a] += rect.facing;
            for (const auto &light : lights) {
                double d[3] = {light.origin[0] - p[0], light.origin[1] - p[1],
                               light.origin[2] - p[2]};
                double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (dist >= light.brightness || dist < 1e-6)
                    continue;
                double cosine = rect.facing * d[a] / dist;
                if (cosine <= 0)
                    continue;
                double value = (light.brightness - dist) *
                               (1 - BSP_ANGLE_SCALE + BSP_ANGLE_SCALE * cosine);
                if (BSP_Blocked(build, p, light.origin))
                    continue;
                std::vector<double> &samples = styles[light.style];
                samples.resize((size_t)smax * tmax, 0);
                samples[(size_t)t * smax + s] += value;
            }
        }
    if (minlight > 0) {
        std::vector<double> &base = styles[0];
        base.resize((size_t)smax * tmax, 0);
        for (double &value : base)
            value = std::max(value, minlight);
    }
    int kept = 0;
    for (const auto &entry : styles) {
        if (kept == BSP_MAX_STYLES) {
            if (build.warnings)
                build.warnings->push_back("face " + std::to_string(rect.face) + ": light style " +
                                          std::to_string(entry.first) + " dropped (max = 4)");
            continue;
        }
        if (kept == 0)
            face.lightofs = (int32_t)file.lighting.size();
        face.styles[kept++] = (uint8_t)entry.first;
        for (double value : entry.second)
            file.lighting.push_back((uint8_t)std::clamp(value + 0.5, 0.0, 255.0));
    }
}

//==== Entry points ============================================================================

void BSP_LightFaces(bsp_build_t &build) {
    std::vector<bsp_light_t> lights = BSP_CollectLights(build);
    double minlight = atof(BSP_EntityValue(build.source->entities[0], "light", "0").c_str());
    for (const auto &rect : build.rects)
        if (rect.lit)
            BSP_LightFace(build, rect, lights, minlight);
}
