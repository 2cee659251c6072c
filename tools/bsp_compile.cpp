// bsp_compile.cpp: turns a parsed source into the records of a map file: the world and each
// brush entity as a model with its hull 0 tree, faces and clip hulls 1 and 2, then vis, light,
// the texture lump and the entity text. Writing the bytes is bsp_write.cpp's.

#include "tools/bsp_local.h"

#include <algorithm>
#include <set>

//==== Limits and local types ==================================================================

const float bsp_hull_mins[3][3] = {{0, 0, 0}, {-16, -16, -24}, {-32, -32, -24}};
const float bsp_hull_maxs[3][3] = {{0, 0, 0}, {16, 16, 32}, {32, 32, 64}};

//==== Static helpers ==========================================================================

static void BSP_BoxBounds(const std::vector<bsp_box_t> &boxes, double mins[3], double maxs[3]) {
    for (int a = 0; a < 3; a++) {
        mins[a] = boxes[0].mins[a];
        maxs[a] = boxes[0].maxs[a];
    }
    for (const auto &box : boxes)
        for (int a = 0; a < 3; a++) {
            mins[a] = std::min(mins[a], box.mins[a]);
            maxs[a] = std::max(maxs[a], box.maxs[a]);
        }
}

static int BSP_TextureSlot(bsp_build_t &build, const std::string &name) {
    auto found = build.texture_slot.find(name);
    if (found != build.texture_slot.end())
        return found->second;
    int slot = (int)build.textures.size();
    build.textures.push_back(BSP_DefaultTexture(name));
    build.texture_slot[name] = slot;
    return slot;
}

static void BSP_CollectTextures(bsp_build_t &build) {
    for (const auto &def : build.source->textures) {
        build.texture_slot[def.name] = (int)build.textures.size();
        build.textures.push_back(def);
    }
    BSP_TextureSlot(build, build.source->outside_texture);
    for (const auto &e : build.source->entities)
        for (const auto &box : e.boxes)
            if (box.contents != BSP_CONTENTS_EMPTY)
                BSP_TextureSlot(build, box.texture);
}

static bool BSP_TooManyCells(bsp_build_t &build, const std::vector<bsp_box_t> &boxes) {
    build.error = "line " + std::to_string(boxes[0].line) + ": the model's " +
                  std::to_string(boxes.size()) + " boxes cut space into more than " +
                  std::to_string(BSP_MAX_CELLS) + " cells; use fewer distinct planes";
    return false;
}

// One model: hull 0 nodes, leaves and faces, then the two clip hulls.
static bool BSP_CompileModel(bsp_build_t &build, const std::vector<bsp_box_t> &boxes,
                             bool world, bsp_model_t &model) {
    bsp_file_t &file = *build.file;
    double mins[3], maxs[3];
    BSP_BoxBounds(boxes, mins, maxs);
    int outside = world ? BSP_CONTENTS_SOLID : BSP_CONTENTS_EMPTY;
    int outside_texture = build.texture_slot[build.source->outside_texture];
    bsp_grid_t grid;
    if (!BSP_BuildGrid(boxes, mins, maxs, outside, outside_texture, nullptr, nullptr,
                       build.texture_slot, grid))
        return BSP_TooManyCells(build, boxes);
    bsp_tree_t tree;
    BSP_BuildTree(grid, tree);
    std::vector<int> leaf_of_tree_leaf;
    int first_leaf = (int)file.leafs.size();
    int root;
    model = bsp_model_t();
    model.first_face = (int32_t)file.faces.size();
    if (!BSP_EmitNodes(build, grid, tree, leaf_of_tree_leaf, &root) ||
        !BSP_EmitFaces(build, grid, tree, root, leaf_of_tree_leaf))
        return false;
    model.face_count = (int32_t)file.faces.size() - model.first_face;
    model.hulls[0] = root;
    std::vector<bsp_box_t> opaque = BSP_OpaqueBoxes(grid, mins, maxs);
    if (world) {
        model.visleafs = (int32_t)file.leafs.size() - first_leaf;
        BSP_BuildVis(build, grid, tree, leaf_of_tree_leaf, model.visleafs);
        build.occluders = opaque;
    }
    for (int h = 1; h <= 2; h++) {
        bsp_grid_t hull_grid;
        if (!BSP_BuildGrid(opaque, mins, maxs, outside, -1, bsp_hull_mins[h], bsp_hull_maxs[h],
                           build.texture_slot, hull_grid))
            return BSP_TooManyCells(build, boxes);
        bsp_tree_t hull_tree;
        BSP_BuildTree(hull_grid, hull_tree);
        int hull_root;
        if (!BSP_EmitClipNodes(build, hull_grid, hull_tree, &hull_root))
            return false;
        model.hulls[h] = hull_root;
    }
    for (int a = 0; a < 3; a++) {
        model.mins[a] = (float)mins[a];
        model.maxs[a] = (float)maxs[a];
    }
    return true;
}

// Keeps the textures that some texinfo uses, in slot order, and renumbers the texinfo.
static void BSP_EmitTextures(bsp_build_t &build) {
    bsp_file_t &file = *build.file;
    std::set<int> used;
    for (const auto &info : file.texinfo)
        used.insert(info.miptex);
    std::map<int, int> renumber;
    for (int slot : used) {
        renumber[slot] = (int)file.textures.size();
        file.textures.push_back(BSP_MakeTexture(build.textures[slot]));
    }
    for (auto &info : file.texinfo)
        info.miptex = renumber[info.miptex];
}

static void BSP_EmitEntities(bsp_build_t &build, const std::vector<int> &model_of_entity) {
    std::string text;
    const auto &entities = build.source->entities;
    for (size_t i = 0; i < entities.size(); i++) {
        text += "{\n";
        for (size_t k = 0; k < entities[i].keys.size(); k++) {
            const bsp_keyvalue_t &kv = entities[i].keys[k];
            text += "\"" + kv.key + "\" \"" + kv.value + "\"\n";
            if (k == 0 && model_of_entity[i] > 0)
                text += "\"model\" \"*" + std::to_string(model_of_entity[i]) + "\"\n";
        }
        text += "}\n";
    }
    build.file->entities.assign(text.begin(), text.end());
    build.file->entities.push_back(0);
}

//==== Entry points ============================================================================

bool BSP_Compile(const bsp_source_t &source, bsp_file_t &file, std::string &error,
                 std::vector<std::string> *warnings) {
    file = bsp_file_t();
    if (source.entities.empty() || source.entities[0].boxes.empty()) {
        error = "the source has no worldspawn with boxes";
        return false;
    }
    bsp_build_t build;
    build.source = &source;
    build.file = &file;
    build.warnings = warnings;
    BSP_CollectTextures(build);

    bsp_leaf_t solid = {};
    solid.contents = BSP_CONTENTS_SOLID;
    solid.visofs = -1;
    file.leafs.push_back(solid);

    std::vector<int> model_of_entity(source.entities.size(), 0);
    for (size_t i = 0; i < source.entities.size(); i++) {
        if (i > 0 && source.entities[i].boxes.empty())
            continue;
        bsp_model_t model;
        if (!BSP_CompileModel(build, source.entities[i].boxes, i == 0, model)) {
            error = build.error;
            return false;
        }
        if (i == 0 && model.hulls[0] != 0) {
            error = "the world's tree does not start at node 0";
            return false;
        }
        model_of_entity[i] = (int)file.models.size();
        file.models.push_back(model);
    }
    BSP_LightFaces(build);
    BSP_EmitTextures(build);
    BSP_EmitEntities(build, model_of_entity);
    return true;
}

bool BSP_BuildFromText(const std::string &text, std::vector<uint8_t> &bytes, std::string &error,
                       std::vector<std::string> *warnings) {
    bsp_source_t source;
    bsp_file_t file;
    if (!BSP_ParseMap(text, source, error) || !BSP_Compile(source, file, error, warnings))
        return false;
    bytes = BSP_WriteFile(file);
    return true;
}
