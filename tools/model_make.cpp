// model_make.cpp: the sample game's models, posed box by box for each frame, laid out as
// alias models; the explosion sprite; the "model" and "sprite" subcommands. The file
// formats themselves are mdl_write.cpp's and spr_write.cpp's.

#include "tools/model_make.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

//==== Limits and local types ===================================================================

#define MODEL_PI            3.14159265358979
#define MODEL_BOX_VERTS     8
#define MODEL_PATCHES       (TOOL_MODEL_SKIN / TOOL_MODEL_PATCH)

// Effect bits of the model file, as the client reads them.
#define MODEL_ROCKET        0x01    // a smoke trail
#define MODEL_ROTATE        0x08    // turns in place: the items
#define MODEL_TRACER        0x10    // a trail of sparks

// Palette colours (pal_make.h). The player's shirt and trousers take rows 1 and 6, the
// ranges that the player colour translation replaces; no other model needs to avoid them.
#define C_SHIRT             26
#define C_PANTS             105
#define C_SKIN              195
#define C_HAIR              84
#define C_BOOT              4
#define C_DARK              2
#define C_WHITE             14
#define C_STEEL             164
#define C_STEEL_DARK        170
#define C_WOOD              82
#define C_GOLD              92
#define C_SILVER            161
#define C_MOSS              57
#define C_MOSS_DARK         52
#define C_OLIVE             182
#define C_BRICK             70
#define C_FLAME             224     // 224-231, dark to bright
#define C_LAMP              232     // 232-239, yellow to white
#define C_BLUE              240     // 240-243
#define C_RED               244     // 244-246
#define C_GREEN             247     // 247-250

typedef bool (*model_make_fn_t)(model_shape_t &shape);

typedef struct {
    const char     *name;
    model_make_fn_t make;
} model_entry_t;

//==== Static helpers ===========================================================================

static model_box_t Model_Box(float px, float py, float pz, float lx, float ly, float lz,
                             float hx, float hy, float hz, int colour, float pitch = 0,
                             float roll = 0) {
    return {{px, py, pz}, {lx, ly, lz}, {hx, hy, hz}, pitch, roll, colour};
}

// p turned by pitch then roll (degrees) around the origin.
static void Model_Turn(float p[3], float pitch, float roll) {
    double a = pitch * MODEL_PI / 180, r = roll * MODEL_PI / 180;
    double x = p[0] * cos(a) + p[2] * sin(a), z = -p[0] * sin(a) + p[2] * cos(a);
    double y = p[1] * cos(r) - z * sin(r);
    z = p[1] * sin(r) + z * cos(r);
    p[0] = (float)x;
    p[1] = (float)y;
    p[2] = (float)z;
}

// Corner i of a box in the frame's space: bit 0 picks x, bit 1 y, bit 2 z of lo or hi.
static void Model_Corner(const model_frame_t &f, const model_box_t &b, int i, float out[3]) {
    float p[3] = {(i & 1) ? b.hi[0] : b.lo[0], (i & 2) ? b.hi[1] : b.lo[1],
                  (i & 4) ? b.hi[2] : b.lo[2]};
    Model_Turn(p, b.pitch, b.roll);
    for (int k = 0; k < 3; k++)
        p[k] += b.pivot[k] - f.body_pivot[k];
    Model_Turn(p, f.body_pitch, f.body_roll);
    for (int k = 0; k < 3; k++)
        out[k] = p[k] + f.body_pivot[k] + f.shift[k];
}

static model_frame_t Model_Frame(const std::string &name, const std::vector<model_box_t> &b) {
    model_frame_t f;
    f.name = name;
    f.boxes = b;
    return f;
}

static std::string Model_Numbered(const char *stem, int n) {
    return stem + std::to_string(n);
}

//==== The player ===============================================================================

typedef struct {
    float leg[2], arm[2];            // left, right: pitch of the limb at hip or shoulder
    float lean;                      // pitch of the body at the hips
} model_stance_t;

// The player: 16 boxes, feet at z -24 and the top of the head at 31, facing +x, the gun in
// the right (-y) hand as a continuation of the arm.
static std::vector<model_box_t> Model_PlayerBoxes(const model_stance_t &s) {
    std::vector<model_box_t> b;
    for (int side = 0; side < 2; side++) {
        float y = side == 0 ? 5 : -5;
        b.push_back(Model_Box(0, y, -6, -3, -2.5f, -18, 3, 2.5f, 0, C_PANTS, s.leg[side]));
        b.push_back(Model_Box(0, y, -6, -3, -3, -18, 6, 3, -14, C_BOOT, s.leg[side]));
    }
    b.push_back(Model_Box(0, 0, -6, -4, -8, 0, 4, 8, 20, C_SHIRT, s.lean));
    b.push_back(Model_Box(0, 0, -6, -4.5f, -8.5f, 0, 4.5f, 8.5f, 2, C_DARK, s.lean));
    b.push_back(Model_Box(0, 0, -6, -4, -4, 21, 5, 4, 30, C_SKIN, s.lean));
    b.push_back(Model_Box(0, 0, -6, -4.5f, -4.5f, 28, 4, 4.5f, 31, C_HAIR, s.lean));
    b.push_back(Model_Box(0, 0, -6, 5, 1, 25, 5.5f, 3, 26.5f, C_DARK, s.lean));
    b.push_back(Model_Box(0, 0, -6, 5, -3, 25, 5.5f, -1, 26.5f, C_DARK, s.lean));
    for (int side = 0; side < 2; side++) {
        float y = side == 0 ? 10 : -10;
        b.push_back(Model_Box(0, y, 12, -2, -2, -15, 2, 2, 0, C_SHIRT, s.arm[side]));
        b.push_back(Model_Box(0, y, 12, -2, -2, -18, 2, 2, -15, C_SKIN, s.arm[side]));
    }
    b.push_back(Model_Box(0, -10, 12, -1.5f, -1.5f, -32, 1.5f, 1.5f, -17, C_STEEL_DARK,
                          s.arm[1]));
    return b;
}

static void Model_PlayerFrames(std::vector<model_frame_t> &frames) {
    // Standing: the gun held low before the body; breathing moves the arms a little.
    frames.push_back(Model_Frame("stand1", Model_PlayerBoxes({{0, 0}, {-10, -35}, 0})));
    frames.push_back(Model_Frame("stand2", Model_PlayerBoxes({{0, 0}, {-13, -38}, -2})));
    for (int i = 0; i < 6; i++) {
        float w = (float)sin(2 * MODEL_PI * i / 6);
        frames.push_back(Model_Frame(Model_Numbered("run", i + 1),
                                     Model_PlayerBoxes({{35 * w, -35 * w}, {-25 * w, -45 + 8 * w},
                                                        8})));
    }
    frames.push_back(Model_Frame("shot1", Model_PlayerBoxes({{5, -5}, {-60, -90}, 0})));
    frames.push_back(Model_Frame("shot2", Model_PlayerBoxes({{5, -5}, {-55, -75}, -4})));
    frames.push_back(Model_Frame("pain1", Model_PlayerBoxes({{-10, 10}, {25, 20}, -12})));
    frames.push_back(Model_Frame("pain2", Model_PlayerBoxes({{-5, 5}, {10, 5}, -6})));
    // Dying: the body tips backwards over the heels and comes to lie on its back.
    for (int i = 0; i < 5; i++) {
        float t = (i + 1) / 5.0f;
        model_frame_t f = Model_Frame(Model_Numbered("death", i + 1),
                                      Model_PlayerBoxes({{-20 * t, 10 * t},
                                                         {-150 * t, -120 * t}, -10 * t}));
        f.body_pivot[2] = -24;
        f.body_pitch = -90 * t * t;
        f.shift[2] = 4 * t;
        frames.push_back(f);
    }
}

static bool Model_MakePlayer(model_shape_t &shape) {
    Model_PlayerFrames(shape.frames);
    return true;
}

// The eyes that show where an invisible player stands: the player's eye boxes alone, in
// every frame of the player, so that the player's frame number fits both.
static bool Model_MakeEyes(model_shape_t &shape) {
    std::vector<model_frame_t> player;
    Model_PlayerFrames(player);
    for (const model_frame_t &p : player) {
        model_frame_t f = p;
        f.boxes.clear();
        for (const model_box_t &b : p.boxes) {
            if (b.colour != C_DARK || b.hi[2] - b.lo[2] > 1.6f)   // the belt is 2 tall
                continue;
            model_box_t eye = b;
            eye.colour = C_RED + 2;
            f.boxes.push_back(eye);
        }
        shape.frames.push_back(f);
    }
    return true;
}

//==== The weapon view ==========================================================================

// The gun seen from the eye: low on the right, pointing ahead. recoil moves it back, kick
// tips its muzzle up; the muzzle flash is a small box hidden in the stock unless flash is set.
static model_frame_t Model_GunFrame(const std::string &name, float recoil, float kick,
                                    bool flash) {
    std::vector<model_box_t> b;
    b.push_back(Model_Box(0, 0, 0, 6, -4.5f, -6, 32, -2.5f, -4, C_STEEL));
    b.push_back(Model_Box(0, 0, 0, 8, -4.5f, -8, 28, -2.5f, -6, C_STEEL_DARK));
    b.push_back(Model_Box(0, 0, 0, 0, -5.5f, -10, 10, -1.5f, -6, C_WOOD));
    b.push_back(Model_Box(0, 0, 0, 1, -5, -15, 4, -2, -10, C_WOOD));
    b.push_back(Model_Box(0, 0, 0, -2, -6, -14, 5, -1, -10, C_SKIN));
    if (flash)
        b.push_back(Model_Box(0, 0, 0, 32, -5.5f, -7, 36, -1.5f, -3, C_LAMP + 4));
    else
        b.push_back(Model_Box(0, 0, 0, 4, -4, -8, 5, -3, -7, C_LAMP + 4));
    model_frame_t f = Model_Frame(name, b);
    f.body_pivot[1] = -4;
    f.body_pivot[2] = -10;
    f.body_pitch = -kick;
    f.shift[0] = 6 - recoil;         // far enough ahead that the stock stays small in view
    return f;
}

static bool Model_MakeGunView(model_shape_t &shape) {
    shape.frames.push_back(Model_GunFrame("idle", 0, 0, false));
    shape.frames.push_back(Model_GunFrame("fire1", 3, 6, true));
    shape.frames.push_back(Model_GunFrame("fire2", 2, 4, false));
    shape.frames.push_back(Model_GunFrame("fire3", 1, 2, false));
    shape.frames.push_back(Model_GunFrame("fire4", 0.5f, 1, false));
    return true;
}

//==== The monster ==============================================================================

typedef struct {
    float legs[4];                   // front left, front right, back left, back right
    float head, jaw, tail;           // pitch of each
    float reach;                     // the head and front legs pushed ahead
} model_beast_t;

// The warden: a low four-legged beast with a long head, glowing eyes and a tail; feet at
// z -24, head at +x.
static std::vector<model_box_t> Model_BeastBoxes(const model_beast_t &s) {
    std::vector<model_box_t> b;
    float hx = 12 + s.reach;
    b.push_back(Model_Box(0, 0, -2, -14, -8, -4, 12, 8, 8, C_MOSS));
    b.push_back(Model_Box(0, 0, -2, -10, -6, 8, 6, 6, 13, C_MOSS_DARK));
    b.push_back(Model_Box(0, 0, -3, -12, -6, -5, 10, 6, -3, C_OLIVE));
    b.push_back(Model_Box(hx, 0, 2, 0, -6, -5, 12, 6, 5, C_MOSS, s.head));
    b.push_back(Model_Box(hx, 0, -1, 2, -5, -6, 12, 5, -3, C_MOSS_DARK, s.head + s.jaw));
    b.push_back(Model_Box(hx, 0, -1, 9, -4, -3, 12, 4, -1.5f, C_WHITE, s.head + s.jaw));
    b.push_back(Model_Box(hx, 0, 2, 10, -4.5f, 2, 12.3f, -2, 3.5f, C_RED + 1, s.head));
    b.push_back(Model_Box(hx, 0, 2, 10, 2, 2, 12.3f, 4.5f, 3.5f, C_RED + 1, s.head));
    static const float feet[4][2] = {{8, 8}, {8, -8}, {-10, 8}, {-10, -8}};
    for (int i = 0; i < 4; i++) {
        float x = feet[i][0] + (i < 2 ? s.reach / 2 : 0);
        b.push_back(Model_Box(x, feet[i][1], -2, -2.5f, -2, -22, 2.5f, 2, 0, C_MOSS_DARK,
                              s.legs[i]));
        b.push_back(Model_Box(x, feet[i][1], -2, -2.5f, -2.5f, -22, 4.5f, 2.5f, -20, C_DARK,
                              s.legs[i]));
    }
    b.push_back(Model_Box(-14, 0, 4, -14, -1.5f, -1.5f, 0, 1.5f, 1.5f, C_MOSS_DARK, s.tail));
    return b;
}

static bool Model_MakeBeast(model_shape_t &shape) {
    std::vector<model_frame_t> &f = shape.frames;
    f.push_back(Model_Frame("stand1", Model_BeastBoxes({{0, 0, 0, 0}, 0, 0, -10, 0})));
    f.push_back(Model_Frame("stand2", Model_BeastBoxes({{0, 0, 0, 0}, 3, 8, -14, 0})));
    // Walking and running move the legs in diagonal pairs.
    for (int run = 0; run < 2; run++) {
        float swing = run ? 40.0f : 25.0f;
        for (int i = 0; i < 6; i++) {
            float w = swing * (float)sin(2 * MODEL_PI * i / 6);
            model_frame_t frame = Model_Frame(Model_Numbered(run ? "run" : "walk", i + 1),
                                              Model_BeastBoxes({{w, -w, -w, w}, run ? -5.0f : 0,
                                                                4, -10 + w / 3, 0}));
            frame.shift[2] = run ? 1.5f * fabsf((float)sin(2 * MODEL_PI * i / 6)) : 0;
            f.push_back(frame);
        }
    }
    // The attack: the head rears, the jaw opens, then all of it lunges ahead (a bite or a spit).
    static const float bite[4][3] = {{-20, 20, 0}, {-10, 35, 3}, {10, 30, 8}, {5, 5, 4}};
    for (int i = 0; i < 4; i++)
        f.push_back(Model_Frame(Model_Numbered("attack", i + 1),
                                Model_BeastBoxes({{-bite[i][2] * 4, -bite[i][2] * 4, 10, 10},
                                                  bite[i][0], bite[i][1], -20, bite[i][2]})));
    f.push_back(Model_Frame("pain1", Model_BeastBoxes({{15, 15, -10, -10}, 20, 25, 10, -3})));
    f.push_back(Model_Frame("pain2", Model_BeastBoxes({{5, 5, -5, -5}, 10, 10, 0, -1})));
    // Dying: it rolls over onto its left side.
    for (int i = 0; i < 5; i++) {
        float t = (i + 1) / 5.0f;
        model_frame_t frame = Model_Frame(Model_Numbered("death", i + 1),
                                          Model_BeastBoxes({{30 * t, -30 * t, 30 * t, -30 * t},
                                                            25 * t, 30 * t, 20 * t, 0}));
        frame.body_pivot[1] = 8;
        frame.body_pivot[2] = -24;
        frame.body_roll = -90 * t * t;
        frame.shift[2] = 4 * t;
        f.push_back(frame);
    }
    return true;
}

//==== Items ====================================================================================

static bool Model_One(model_shape_t &shape, const std::vector<model_box_t> &boxes) {
    shape.frames.push_back(Model_Frame("base", boxes));
    return true;
}

// A white box with a red cross on its lid.
static bool Model_MakeHealth(model_shape_t &shape) {
    shape.flags = MODEL_ROTATE;
    return Model_One(shape, {Model_Box(0, 0, 0, -8, -8, 0, 8, 8, 10, C_WHITE),
                             Model_Box(0, 0, 0, -6, -1.5f, 10, 6, 1.5f, 11, C_RED),
                             Model_Box(0, 0, 0, -1.5f, -6, 10, 1.5f, 6, 11, C_RED)});
}

// A crate of shells with a band round it.
static bool Model_MakeAmmo(model_shape_t &shape) {
    shape.flags = MODEL_ROTATE;
    return Model_One(shape, {Model_Box(0, 0, 0, -8, -6, 0, 8, 6, 10, C_WOOD + 6),
                             Model_Box(0, 0, 0, -8.5f, -6.5f, 4, 8.5f, 6.5f, 6, C_BRICK)});
}

// The gun as it lies on the floor.
static bool Model_MakeGunItem(model_shape_t &shape) {
    shape.flags = MODEL_ROTATE;
    return Model_One(shape, {Model_Box(0, 0, 0, -2, -1.2f, 2, 16, 1.2f, 4.4f, C_STEEL),
                             Model_Box(0, 0, 0, -2, -1.2f, 0, 14, 1.2f, 2, C_STEEL_DARK),
                             Model_Box(0, 0, 0, -14, -1.8f, 0, -2, 1.8f, 5, C_WOOD)});
}

// A key standing on its bit: a ring, a shaft and two teeth.
static bool Model_MakeKey(model_shape_t &shape, int colour) {
    shape.flags = MODEL_ROTATE;
    return Model_One(shape, {Model_Box(0, 0, 0, -5, -1, 18, 5, 1, 20, colour),
                             Model_Box(0, 0, 0, -5, -1, 26, 5, 1, 28, colour),
                             Model_Box(0, 0, 0, -5, -1, 20, -3, 1, 26, colour),
                             Model_Box(0, 0, 0, 3, -1, 20, 5, 1, 26, colour),
                             Model_Box(0, 0, 0, -1, -1, 2, 1, 1, 18, colour),
                             Model_Box(0, 0, 0, 1, -1, 2, 5, 1, 4, colour),
                             Model_Box(0, 0, 0, 1, -1, 7, 4, 1, 9, colour)});
}

static bool Model_MakeGoldKey(model_shape_t &shape) {
    return Model_MakeKey(shape, C_GOLD);
}

static bool Model_MakeSilverKey(model_shape_t &shape) {
    return Model_MakeKey(shape, C_SILVER);
}

// A green vest.
static bool Model_MakeArmour(model_shape_t &shape) {
    shape.flags = MODEL_ROTATE;
    return Model_One(shape, {Model_Box(0, 0, 0, -3, -8, 0, 3, 8, 16, C_MOSS),
                             Model_Box(0, 0, 0, -3.5f, -8.5f, 12, 3.5f, -3, 18, C_MOSS_DARK),
                             Model_Box(0, 0, 0, -3.5f, 3, 12, 3.5f, 8.5f, 18, C_MOSS_DARK)});
}

// A glowing block on a block turned by half a right angle, in one of the glows.
static bool Model_MakePowerUp(model_shape_t &shape, int colour) {
    shape.flags = MODEL_ROTATE;
    return Model_One(shape, {Model_Box(0, 0, 16, -7, -7, -7, 7, 7, 7, colour),
                             Model_Box(0, 0, 16, -9, -4, -4, 9, 4, 4, colour + 1, 45),
                             Model_Box(0, 0, 16, -4, -9, -4, 4, 9, 4, colour + 1, 0, 45)});
}

static bool Model_MakeQuad(model_shape_t &shape) {
    return Model_MakePowerUp(shape, C_BLUE + 1);
}

static bool Model_MakeShield(model_shape_t &shape) {
    return Model_MakePowerUp(shape, C_RED);
}

//==== Missiles, beams and flames ===============================================================

// A rocket along +x with four fins; it leaves a smoke trail.
static bool Model_MakeMissile(model_shape_t &shape) {
    shape.flags = MODEL_ROCKET;
    return Model_One(shape, {Model_Box(0, 0, 0, -8, -2, -2, 6, 2, 2, C_STEEL),
                             Model_Box(0, 0, 0, 6, -1.5f, -1.5f, 9, 1.5f, 1.5f, C_BRICK),
                             Model_Box(0, 0, 0, -8, -4, -0.5f, -4, 4, 0.5f, C_STEEL_DARK),
                             Model_Box(0, 0, 0, -8, -0.5f, -4, -4, 0.5f, 4, C_STEEL_DARK),
                             Model_Box(0, 0, 0, -10, -1, -1, -8, 1, 1, C_FLAME + 6)});
}

// One 30-unit piece of a beam along +x (the client lays them end to end): jagged for the
// lightning bolts, straight for the plain beam.
static bool Model_MakeBeam(model_shape_t &shape, int colour, float jag, float width) {
    float w = width / 2;
    return Model_One(shape, {Model_Box(0, 0, 0, 0, -w, -w, 10.5f, w, w, colour, -jag),
                             Model_Box(10, 0, 10 * (float)sin(jag * MODEL_PI / 180), 0, -w, -w,
                                       10.5f, w, w, colour + 1, jag),
                             Model_Box(20, 0, 0, 0, -w, -w, 10, w, w, colour, -jag / 2)});
}

// The bolter's shot, flying along +x: a glowing dart with a spark trail.
static bool Model_MakeBoltShot(model_shape_t &shape) {
    shape.flags = MODEL_TRACER;
    return Model_One(shape, {Model_Box(0, 0, 0, -6, -1, -1, 4, 1, 1, C_BLUE + 1),
                             Model_Box(0, 0, 0, 4, -0.6f, -0.6f, 7, 0.6f, 0.6f, C_LAMP + 7),
                             Model_Box(0, 0, 0, -4, -1.6f, -1.6f, -1, 1.6f, 1.6f, C_BLUE + 3,
                                       45)});
}

static bool Model_MakeBolt(model_shape_t &shape) {
    return Model_MakeBeam(shape, C_BLUE, 20, 1.5f);
}

static bool Model_MakeBolt2(model_shape_t &shape) {
    return Model_MakeBeam(shape, C_BLUE + 1, 25, 2.5f);
}

static bool Model_MakeBolt3(model_shape_t &shape) {
    return Model_MakeBeam(shape, C_LAMP + 5, 15, 2);
}

static bool Model_MakeStraightBeam(model_shape_t &shape) {
    return Model_MakeBeam(shape, C_GREEN + 1, 0, 2);
}

// Flames: tongues of fire that grow and shrink over four frames, on a torch stick or (the
// large one) free, as on a brazier.
static bool Model_MakeFire(model_shape_t &shape, bool large) {
    float s = large ? 2.0f : 1.0f;
    static const float heights[4][3] = {{10, 7, 5}, {12, 6, 7}, {9, 8, 6}, {11, 7, 4}};
    for (int i = 0; i < 4; i++) {
        std::vector<model_box_t> b;
        b.push_back(Model_Box(0, 0, 0, -3 * s, -3 * s, 0, 3 * s, 3 * s, heights[i][0] * s,
                              C_FLAME + 4));
        b.push_back(Model_Box(0, 0, 0, -2 * s, -2 * s, 2 * s, 2 * s, 2 * s,
                              (heights[i][0] + 3) * s, C_FLAME + 7, 5.0f * (i % 2 ? 1 : -1)));
        b.push_back(Model_Box(1.5f * s, 1 * s, 0, -1.5f * s, -1.5f * s, 0, 1.5f * s, 1.5f * s,
                              heights[i][1] * s, C_LAMP + 2, -10));
        b.push_back(Model_Box(-1.5f * s, -1 * s, 0, -1.5f * s, -1.5f * s, 0, 1.5f * s,
                              1.5f * s, heights[i][2] * s, C_LAMP + 1, 10));
        if (!large)
            b.push_back(Model_Box(0, 0, 0, -1, -1, -18, 1, 1, 0, C_WOOD));
        shape.frames.push_back(Model_Frame(Model_Numbered("flame", i + 1), b));
    }
    return true;
}

static bool Model_MakeTorchFlame(model_shape_t &shape) {
    return Model_MakeFire(shape, false);
}

static bool Model_MakeLargeFlame(model_shape_t &shape) {
    return Model_MakeFire(shape, true);
}

//==== State ====================================================================================

// Each name is the file's under "progs/" without ".mdl".
static const model_entry_t model_entries[] = {
    {"player",   Model_MakePlayer},
    {"eyes",     Model_MakeEyes},
    {"v_bolter", Model_MakeGunView},
    {"warden",  Model_MakeBeast},
    {"health",   Model_MakeHealth},
    {"ammo",     Model_MakeAmmo},
    {"g_bolter", Model_MakeGunItem},
    {"armor",    Model_MakeArmour},
    {"k_g_key",  Model_MakeGoldKey},
    {"k_s_key",  Model_MakeSilverKey},
    {"quaddama", Model_MakeQuad},
    {"invulner", Model_MakeShield},
    {"missile",  Model_MakeMissile},
    {"boltshot", Model_MakeBoltShot},
    {"bolt",     Model_MakeBolt},
    {"bolt2",    Model_MakeBolt2},
    {"bolt3",    Model_MakeBolt3},
    {"beam",     Model_MakeStraightBeam},
    {"flame",    Model_MakeTorchFlame},
    {"flame2",   Model_MakeLargeFlame},
};

//==== Entry points =============================================================================

bool Model_Shape(const std::string &name, model_shape_t &shape, std::string &error) {
    for (const model_entry_t &e : model_entries) {
        if (name != e.name)
            continue;
        shape = model_shape_t();
        shape.name = name;
        return e.make(shape);
    }
    error = "no model named \"" + name + "\"";
    return false;
}

std::vector<std::string> Model_Names(void) {
    std::vector<std::string> names;
    for (const model_entry_t &e : model_entries)
        names.push_back(e.name);
    return names;
}

// The six faces of a box as corner indices, each running counter-clockwise seen from
// outside; the front of a model's triangle is the side from which it runs clockwise.
static const int model_faces[6][4] = {
    {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6},
};

bool Model_Build(const model_shape_t &shape, mdl_model_t &out, std::string &error) {
    if (shape.frames.empty() || shape.frames[0].boxes.empty()) {
        error = shape.name + ": a model needs a frame and a box";
        return false;
    }
    size_t boxes = shape.frames[0].boxes.size();
    std::vector<int> colours;
    std::vector<int> patch(boxes);
    for (size_t i = 0; i < boxes; i++) {
        int colour = shape.frames[0].boxes[i].colour;
        size_t n = 0;
        while (n < colours.size() && colours[n] != colour)
            n++;
        if (n == colours.size())
            colours.push_back(colour);
        patch[i] = (int)n;
    }
    if (colours.size() > (size_t)(MODEL_PATCHES * MODEL_PATCHES - 1)) {
        error = shape.name + ": " + std::to_string(colours.size()) + " colours, max = " +
                std::to_string(MODEL_PATCHES * MODEL_PATCHES - 1);
        return false;
    }
    // The loader floods the region of the skin's top left colour as background, so the
    // corner patch and every unused one take a colour that no box has.
    int background = 0;
    while (std::find(colours.begin(), colours.end(), background) != colours.end())
        background++;

    // Every corner of every frame, and the box around all of them for the packing.
    std::vector<std::vector<float>> corners(shape.frames.size());
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t f = 0; f < shape.frames.size(); f++) {
        const model_frame_t &frame = shape.frames[f];
        if (frame.boxes.size() != boxes) {
            error = shape.name + ": frame " + frame.name + " has " +
                    std::to_string(frame.boxes.size()) + " boxes, the first " +
                    std::to_string(boxes);
            return false;
        }
        for (const model_box_t &b : frame.boxes) {
            for (int i = 0; i < MODEL_BOX_VERTS; i++) {
                float p[3];
                Model_Corner(frame, b, i, p);
                for (int k = 0; k < 3; k++) {
                    corners[f].push_back(p[k]);
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
        }
    }

    out = mdl_model_t();
    float radius = 0;
    for (int k = 0; k < 3; k++) {
        out.scale_offset[k] = lo[k];
        out.scale[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 255 : 1;
        float far = std::max(fabsf(lo[k]), fabsf(hi[k]));
        radius += far * far;
    }
    out.bounding_radius = sqrtf(radius);
    out.eye_position[2] = 22;
    out.skin_width = out.skin_height = TOOL_MODEL_SKIN;
    out.flags = shape.flags;
    out.size = out.bounding_radius / 4;

    bytes_t skin((size_t)TOOL_MODEL_SKIN * TOOL_MODEL_SKIN, (uint8_t)background);
    for (size_t n = 0; n < colours.size(); n++) {
        int px = (int)(n + 1) % MODEL_PATCHES * TOOL_MODEL_PATCH;
        int py = (int)(n + 1) / MODEL_PATCHES * TOOL_MODEL_PATCH;
        for (int y = py; y < py + TOOL_MODEL_PATCH; y++)
            for (int x = px; x < px + TOOL_MODEL_PATCH; x++)
                skin[(size_t)y * TOOL_MODEL_SKIN + x] = (uint8_t)colours[n];
    }
    out.skins.push_back({false, {}, {skin}});

    for (size_t i = 0; i < boxes; i++) {
        int s = (patch[i] + 1) % MODEL_PATCHES * TOOL_MODEL_PATCH + TOOL_MODEL_PATCH / 2;
        int t = (patch[i] + 1) / MODEL_PATCHES * TOOL_MODEL_PATCH + TOOL_MODEL_PATCH / 2;
        for (int v = 0; v < MODEL_BOX_VERTS; v++)
            out.stverts.push_back({0, s, t});
        int base = (int)i * MODEL_BOX_VERTS;
        for (const int *q : model_faces) {
            out.triangles.push_back({1, {base + q[0], base + q[2], base + q[1]}});
            out.triangles.push_back({1, {base + q[0], base + q[3], base + q[2]}});
        }
    }

    for (size_t f = 0; f < shape.frames.size(); f++) {
        mdl_pose_t pose;
        pose.name = shape.frames[f].name;
        pose.box_min = {{255, 255, 255}, 0};
        pose.box_max = {{0, 0, 0}, 0};
        for (size_t v = 0; v < corners[f].size() / 3; v++) {
            mdl_vertex_t packed = {{0, 0, 0}, 0};
            for (int k = 0; k < 3; k++) {
                long q = lround((corners[f][v * 3 + k] - lo[k]) / out.scale[k]);
                packed.v[k] = (uint8_t)(q < 0 ? 0 : q > 255 ? 255 : q);
                pose.box_min.v[k] = std::min(pose.box_min.v[k], packed.v[k]);
                pose.box_max.v[k] = std::max(pose.box_max.v[k], packed.v[k]);
            }
            pose.verts.push_back(packed);
        }
        out.frames.push_back({false, {}, {}, {}, {pose}});
    }
    Mdl_SetNormalsFromTriangles(out);
    return true;
}

//==== Sprites ==================================================================================

// The explosion: six frames of a fireball, 32 x 32, that swells and burns out: white at the
// heart, then yellow, then flame, thinning into see-through specks at its edge.
static spr_sprite_t Model_Explosion(void) {
    spr_sprite_t sprite;
    sprite.type = 2;                 // always faces the view
    const int side = 32;
    uint32_t random = 12345;
    for (int f = 0; f < 6; f++) {
        spr_picture_t pic;
        pic.width = pic.height = side;
        pic.origin_x = -side / 2;
        pic.origin_y = side / 2;
        pic.pixels.assign((size_t)side * side, 255);
        float radius = 5 + 2.2f * f, burn = f / 5.0f;
        for (int y = 0; y < side; y++) {
            for (int x = 0; x < side; x++) {
                random = random * 1664525u + 1013904223u;
                float dx = x + 0.5f - side / 2.0f, dy = y + 0.5f - side / 2.0f;
                float d = sqrtf(dx * dx + dy * dy) / radius;
                float speck = (float)(random >> 8) / (float)(1 << 24);
                if (d > 1 || speck < burn * 0.6f * d + (d > 0.85f ? 0.3f : 0))
                    continue;
                float heat = (1 - d) * (1 - 0.7f * burn);
                int colour = heat > 0.6f ? C_LAMP + 7 : heat > 0.4f ? C_LAMP + 3
                                                                  : C_FLAME + (int)(heat * 17);
                pic.pixels[(size_t)y * side + x] = (uint8_t)colour;
            }
        }
        sprite.frames.push_back({false, {}, {pic}});
    }
    sprite.bounding_radius = 24;
    return sprite;
}

bool Model_Sprite(const std::string &name, spr_sprite_t &out, std::string &error) {
    if (name != "explode") {
        error = "no sprite named \"" + name + "\"";
        return false;
    }
    out = Model_Explosion();
    return true;
}

//==== Subcommands ==============================================================================

int Model_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool model OUT.mdl NAME [--break VARIANT]\n"
                        "  one of the sample game's models; NAME is one of:\n");
        for (const std::string &name : Model_Names())
            fprintf(stderr, " %s", name.c_str());
        fprintf(stderr, "\n");
        return 2;
    }
    model_shape_t shape;
    mdl_model_t model;
    bytes_t out;
    std::string error;
    if (!Model_Shape(paths[1], shape, error) || !Model_Build(shape, model, error) ||
        !Mdl_Write(model, out, error))
        return Tool_Finish("model", paths[0], out, error);
    return Tool_FinishWithBreak("model", paths[0], break_name, mdl_break_names,
                                MDL_BREAK_COUNT, Mdl_Break, out);
}

int Sprite_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool sprite OUT.spr NAME [--break VARIANT]\n"
                        "  one of the sample game's sprites: explode\n");
        return 2;
    }
    spr_sprite_t sprite;
    bytes_t out;
    std::string error;
    if (!Model_Sprite(paths[1], sprite, error) || !Spr_Write(sprite, out, error))
        return Tool_Finish("sprite", paths[0], out, error);
    return Tool_FinishWithBreak("sprite", paths[0], break_name, spr_break_names,
                                SPR_BREAK_COUNT, Spr_Break, out);
}
