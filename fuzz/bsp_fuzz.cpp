// bsp_fuzz.cpp: a map file through the model registry on a dedicated server: the world model
// loads, then its leaves, visibility rows, inline models and hulls are walked as the server
// and the client walk them.
#include "fuzz/support/fuzz_support.h"
#include "server/world.h"

// Points where the walks start: the box's corners, its centre and the origin.
static void BspFuzz_Points(const model_t *model, vec3_t points[4]) {
    for (int axis = 0; axis < 3; axis++) {
        points[0][axis] = model->mins[axis];
        points[1][axis] = model->maxs[axis];
        points[2][axis] = (model->mins[axis] + model->maxs[axis]) * 0.5f;
        points[3][axis] = 0;
    }
}

static void BspFuzz_WalkHulls(const model_t *model) {
    vec3_t points[4];
    BspFuzz_Points(model, points);
    for (int h = 0; h < MAX_MAP_HULLS; h++) {
        const hull_t *hull = &model->hulls[h];
        if (!hull->clipnodes || hull->last_clip_node < hull->first_clip_node)
            continue;
        for (const auto &point : points)
            SV_HullPointContents(hull, hull->first_clip_node, point);
        trace_t trace = {};
        trace.fraction = 1;
        trace.allsolid = 1;
        SV_RecursiveHullCheck(hull, hull->first_clip_node, 0, 1, points[0], points[1], &trace);
    }
}

static void BspFuzz_Walk(model_t *world) {
    vec3_t points[4];
    BspFuzz_Points(world, points);
    if (world->nodes)
        for (const auto &point : points)
            Mod_LeafVisibility(Mod_PointInLeaf(point, world), world);
    for (int i = 0; i <= world->leaf_count && i < 512; i++)
        Mod_LeafVisibility(&world->leafs[i], world);
    BspFuzz_WalkHulls(world);
    for (int n = 1; n < world->submodel_count && n < 16; n++) {
        char name[16];
        snprintf(name, sizeof(name), "*%d", n);
        model_t *inline_model = Mod_LoadByName(name, 1);
        if (inline_model)
            BspFuzz_WalkHulls(inline_model);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mod_loading_world = 1;
    model_t *world = Fuzz_LoadModel("maps/f.bsp", data, size, false);
    mod_loading_world = 0;
    if (world)
        Fuzz_Run([&] { BspFuzz_Walk(world); });
    return 0;
}
