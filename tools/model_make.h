// model_make.h: the sample game's models and sprites, built from coloured boxes (models) and
// drawn rings of fire (sprites): the player, his weapon views, one monster, the items, and the
// models and the sprite the engine and the game program load by name ("kvtool model NAME",
// "kvtool sprite NAME").
#pragma once

#include "tools/mdl_write.h"
#include "tools/spr_write.h"

#define TOOL_MODEL_PATCH     8      // each colour of a model owns an 8 x 8 patch of its skin
#define TOOL_MODEL_SKIN      64     // the skins are 64 x 64: room for 63 colours and the
                                    // background in the top left patch

// One box of a model in one frame: its corners (lo, hi) around a pivot, turned at the pivot
// by pitch (about the model's y axis: positive tips +z toward +x, so a hanging limb swings
// back) and roll (about its x axis: positive tips +z toward -y), then moved by the pivot.
// Model axes: x forward, y left, z up.
typedef struct {
    float pivot[3];
    float lo[3], hi[3];
    float pitch, roll;               // degrees
    int   colour;                    // palette index of the whole box
} model_box_t;

// One frame: the boxes, then the whole body turned at body_pivot (pitch, then roll, as a
// box is) and moved by shift: a fall or a lunge.
typedef struct {
    std::string              name;
    std::vector<model_box_t> boxes;
    float                    body_pivot[3] = {0, 0, 0};
    float                    body_pitch = 0, body_roll = 0;
    float                    shift[3] = {0, 0, 0};
} model_frame_t;

// A made model's frames in the order of the file, each frame one pose. Every frame lists
// the same boxes in the same order; only where they stand changes.
typedef struct {
    std::string                name;
    int                        flags = 0;     // the file's effect bits
    std::vector<model_frame_t> frames;
} model_shape_t;

// The model of that name ("player", "v_bolter", "warden", "bolt", ...), false with a message
// for a name that has none. Model_Names lists them, for tests and the usage text.
bool Model_Shape(const std::string &name, model_shape_t &shape, std::string &error);
std::vector<std::string> Model_Names(void);

// Lays the boxes out as an alias model: 8 vertices and 12 triangles a box, facing outward,
// one skin of a patch per colour, the packing fitted to the boxes of every frame. False with
// a message for frames whose box lists differ or a model of more than 63 colours.
bool Model_Build(const model_shape_t &shape, mdl_model_t &out, std::string &error);

// The sprite of that name ("explode"), false with a message otherwise.
bool Model_Sprite(const std::string &name, spr_sprite_t &out, std::string &error);
