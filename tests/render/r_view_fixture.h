// r_view_fixture.h: the 3-D view on a real GL context: the 2-D drawing's game data and screen,
// the renderer's start-up, a map made by the map builder loaded as the client's world (with
// its brush models), a camera, and the client's visible-entity list.
#pragma once

#include <math.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "model/model.h"
#include "render/r_local.h"
#include "render/r_surf.h"
#include "tests/render/draw_fixture.h"
#include "tools/bsp_map.h"

//==== State ===================================================================================

inline int                      rtest_width, rtest_height;
inline std::vector<std::string> rtest_model_names;     // "", the map, then "*1", "*2", ...

//==== Starting ================================================================================

// The engine with the screen of w x h, the model registry handing textures to GL, and the
// renderer's commands and variables; false (with the reason) without a GL context.
inline bool RTest_Start(int w, int h, std::string *why) {
    draw_test_data_t data;
    if (!DrawTest_Start(w, h, data, why))
        return false;
    rtest_width = w;
    rtest_height = h;
    Mod_Init();
    R_BuildNoTexture();
    Mod_SetTextures(&gl_model_textures);
    cl = clstate_t{};
    cl_visedict_count = 0;
    for (auto &entity : cl_entities)
        entity = entity_t{};
    R_ResetViewState();
    R_InitRenderer();
    cl.maxclients = 1;
    cl.view_entity = 1;
    cl.stats[0] = 100;
    return true;
}

// Loads the map file as the client's world with its inline models in the precache list, and
// runs the per-map set-up.
inline model_t *RTest_LoadMapBytes(const bytes_t &bytes) {
    Test_WriteFile(std::string(com_gamedir) + "/maps/test.bsp", bytes);
    mod_loading_world = 1;
    model_t *world = Mod_LoadByName("maps/test.bsp", 1);
    mod_loading_world = 0;
    cl.worldmodel = world;
    cl.model_precache[1] = world;
    rtest_model_names = {"", "maps/test.bsp"};
    for (int n = 1; n < world->submodel_count && n + 1 < MAX_MODELS; n++) {
        rtest_model_names.push_back("*" + std::to_string(n));
        cl.model_precache[n + 1] = Mod_LoadByName(rtest_model_names.back().c_str(), 1);
    }
    R_NewMap();
    return world;
}

// The same for a map the map builder makes from text.
inline model_t *RTest_LoadMap(const char *text) {
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(text, bytes, error))
        ADD_FAILURE() << "BSP_BuildFromText: " << error;
    return RTest_LoadMapBytes(bytes);
}

//==== The camera and the entities =============================================================

// The whole screen as the view, fov_x 90 and the matching fov_y, from origin along angles.
inline void RTest_Camera(float x, float y, float z, float pitch, float yaw, float roll = 0) {
    viewdef.vrect = {0, 0, rtest_width, rtest_height};
    viewdef.fov_x = 90;
    viewdef.fov_y = SCR_VerticalFov(90, (float)rtest_width, (float)rtest_height);
    float origin[3] = {x, y, z}, angles[3] = {pitch, yaw, roll};
    for (int i = 0; i < 3; i++) {
        viewdef.view_origin[i] = origin[i];
        viewdef.viewangles[i] = angles[i];
    }
}

// Entity number n given the model of precache place and the origin, listed for drawing.
inline entity_t *RTest_AddEntity(int n, int place, float x, float y, float z) {
    entity_t *entity = &cl_entities[n];
    *entity = entity_t{};
    entity->model = cl.model_precache[place];
    entity->origin[0] = x;
    entity->origin[1] = y;
    entity->origin[2] = z;
    entity->alpha = 1;
    cl_visedicts[cl_visedict_count++] = entity;
    return entity;
}

//==== Drawing =================================================================================

// One view as the view code draws it, read back and saved under the test pictures.
inline std::vector<uint8_t> RTest_Render(const std::string &name) {
    R_MarkDynamicLights();
    R_RenderView();
    std::vector<uint8_t> rgb = GLTest_ReadPixels(rtest_width, rtest_height);
    GLTest_WritePng(GLTest_PictureDir() + "/" + name + ".png", rgb, rtest_width, rtest_height);
    return rgb;
}

inline draw_rgb_t RTest_Pixel(const std::vector<uint8_t> &rgb, int x, int y) {
    const uint8_t *p = &rgb[((size_t)y * rtest_width + x) * 3];
    return {p[0], p[1], p[2]};
}

// How much a pixel leans toward a pure channel: that channel minus the larger of the others.
inline int RTest_Lean(draw_rgb_t c, int channel) {
    int v[3] = {c.r, c.g, c.b};
    int other = 0;
    for (int i = 0; i < 3; i++)
        if (i != channel && v[i] > other)
            other = v[i];
    return v[channel] - other;
}

// The pixels of a row range whose colour leans toward the channel by more than margin.
inline int RTest_CountLeaning(const std::vector<uint8_t> &rgb, int x0, int y0, int x1, int y1,
                              int channel, int margin) {
    int count = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (RTest_Lean(RTest_Pixel(rgb, x, y), channel) > margin)
                count++;
    return count;
}
