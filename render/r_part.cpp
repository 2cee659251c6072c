// r_part.cpp: particles: the fixed pool with its free and active lists, the five particle
// textures, every effect the client starts, each type's motion, the drawing after the world
// and the leak-point file. The client decides when effects happen; the pool is the hunk's.
#include "render/r_part.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/msg.h"
#include "model/mod_image.h"
#include "net/protocol.h"
#include "render/gl_local.h"
#include "server/server.h"
#include "sound/sound.h"

//==== Limits and local types ==================================================================

#define R_NEAR_EYE_SQUARED     1024     // particles within 32 units of the eye are not drawn
#define R_RING_RADIUS          64       // of the entity's particle ring
// The length of a second offset that is added to the radius along a turning direction, so a ring
// particle stays between 48 and 80 units from the entity's origin.
#define R_RING_SWING           16
// The buffer also has to hold the closing zero, so the longest line that is accepted has 127
// characters.
#define R_POINT_LINE_MAX       128      // characters of a point-file line, newline included
// Stored in die as it stands, as an absolute client time and not as seconds from now.
#define R_POINT_LIFETIME       99999
#define R_SMOKE_SPRITE_IMAGE   "sprites/smoke2"

//==== State ===================================================================================

particle_t *r_particle_array;
// Set once by R_InitParticles and then fixed: R_ClearParticles relinks exactly this many, so it
// must match what was allocated.
int         r_num_particles;
// Each particle is on one of these two lists, and both use the same next field. R_AllocParticle
// moves one from free to active; R_FreeDeadAfter moves it back.
particle_t *r_free_particles, *r_active_particles;

int r_particle_dot_texture, r_particle_smoke_texture, r_particle_glow_texture,
    r_particle_sphere_texture, r_particle_smoke_sprite_texture;

// The ramp field of a particle is a fractional index into these tables. R_MoveParticle kills the
// particle once ramp reaches the table's length, 8 for these two and 6 for the fire ramp, so a
// change of length needs the same change there.
const int r_explosion_ramp1[8] = {111, 109, 107, 105, 103, 101, 99, 97};
const int r_explosion_ramp2[8] = {111, 110, 109, 108, 107, 106, 104, 102};
const int r_fire_ramp[6] = {109, 107, 6, 5, 4, 3};

// Turning rates in radians per second, 0 to 2.55, filled by the first call of R_EntityNormalsRing
// and kept from then on so that the motion stays continuous.
float r_particle_spin_rates[R_VERTEX_NORMALS][3];

cvar_t r_particles = {"r_particles", "1"};

static int r_spin_rates_ready;
static int r_tracer_count;              // alternates the colours and sides of tracer trails

//==== Static helpers ==========================================================================

static float R_Time(void) {
    return (float)cl.time;
}

// The palette index of a colour computed from outside values, kept inside the palette.
static float R_PaletteIndex(int colour) {
    // The mask wraps and does not clamp: 256 gives 0 and -1 gives 255.
    return (float)(colour & 255);
}

// A ramp's colour at the particle's position; a position below 0 (the clock ran backwards)
// reads the ramp's first entry rather than memory before it. The caller has checked the end.
static float R_RampColour(const int *ramp, float position) {
    int i = COM_FloatToInt(position);
    return (float)ramp[i < 0 ? 0 : i];
}

static void R_Copy(float *out, const float *in) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

// The mask must be one less than a power of two. Each axis moves by a whole number from -offset to
// mask - offset: 31 and 16 give -16 to 15.
static void R_Jitter(float *out, const float *origin, int mask, int offset) {
    for (int i = 0; i < 3; i++)
        out[i] = origin[i] + (float)((rand() & mask) - offset);
}

static void R_RandomVelocity(float *vel, int mask, int offset) {
    for (int i = 0; i < 3; i++)
        vel[i] = (float)((rand() & mask) - offset);
}

// The trails and explosion smoke follow gl_rsmoke; until the game extras register it, it
// reads as its default, on.
static int R_SmokeOn(void) {
    // Looked up at each call, because the variable may not be registered yet.
    cvar_t *smoke = Cvar_Find("gl_rsmoke");
    return smoke ? smoke->value != 0 : 1;
}

// Sets the fields that the effects choose; origin, velocity and ramp stay zero and alpha stays 255
// from R_AllocParticle. A null result means the pool is empty, and the effects then stop and keep
// what they have already made.
static particle_t *R_NewParticle(int texture, float size, float die, float colour, int type) {
    particle_t *p = R_AllocParticle();
    if (!p)
        return nullptr;
    p->texture = texture;
    p->size = size;
    p->die = die;
    p->color = colour;
    p->type = type;
    return p;
}

//==== Textures ================================================================================

static void R_UploadParticleTexture(int texnum, const byte *rgba, int width, int height,
                                    int format, int modulate) {
    GL_BindTexture(texnum);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The environment mode belongs to the texture unit and not to the texture, so it outlasts this
    // upload; R_DrawParticles sets the mode it needs itself.
    if (modulate)
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without this
    // line the texture would be incomplete and would not be applied.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// A soft disc around texel (16, 16): alpha is 255 at the centre, 255 - 225 = 30 at 15 texels and 0
// from 16 texels on.
static int R_DotAlpha(int x, int y) {
    int d = 255 - ((x - 16) * (x - 16) + (y - 16) * (y - 16));
    return d > 0 ? d : 0;
}

// A hot core with a steep fall. The + 1 keeps the divisor above zero at the centre, where 2048 -
// 32 = 2016 is cut to 255; four texels away 2048 / 17 - 32 leaves about 88, and beyond eight
// texels nothing is left.
static int R_GlowAlpha(int x, int y) {
    int v = COM_FloatToInt(2048.0 / ((x - 16) * (x - 16) + (y - 16) * (y - 16) + 1) - 32);
    return v < 0 ? 0 : v > 254 ? 255 : v;
}

// Maps the texel to a disc of radius 1 around (16, 16) and adds up the highlights of a front and a
// back surface lit along one diagonal. At the centre each side has |d| = 0.577 and gives 0.155, so
// alpha is about 0.31 * 255 = 79.
static int R_SphereAlpha(int x, int y) {
    double a = x / 16.0 - 1, b = y / 16.0 - 1, c = a * a + b * b;
    // Besides cutting the corners off, this keeps 1 - c above zero, so the length divided by below
    // cannot be zero.
    if (c >= 1)
        return 0;
    // Each component of the unit vector along (1, 1, 1), the direction of the light.
    const double l = 1 / sqrt(3.0);
    double sum = 0;
    for (int side = 0; side < 2; side++) {
        double dir[3] = {a, b, side ? -(1 - c) : 1 - c};
        double length = sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        double d = (dir[0] + dir[1] + dir[2]) * l / length;
        if (d > 0.5)
            sum += 2 * d - 1;
        else if (d < -0.5)
            sum += -2 * d - 1;
    }
    int v = COM_FloatToInt(sum * 255);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Grey noise on a 17 x 17 lattice of the even texels up to 32; the texels between take the
// mean of their two or four lattice neighbours.
static void R_SmokeNoise(byte noise[R_PARTICLE_TEXTURE_SIZE][R_PARTICLE_TEXTURE_SIZE]) {
    // Lattice values run from 64 to 127.
    for (int y = 0; y <= 32; y += 2)
        for (int x = 0; x <= 32; x += 2)
            noise[y][x] = (byte)((rand() & 63) + 64);
    // Working in place is sound because means are written to texels with an odd coordinate and
    // read from those with two even ones. As 32 is even, no neighbour beyond row or column 32 is
    // read.
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++) {
            int odd_x = x & 1, odd_y = y & 1;
            if (odd_x && odd_y)
                noise[y][x] = (byte)((noise[y - 1][x - 1] + noise[y - 1][x + 1] +
                                      noise[y + 1][x - 1] + noise[y + 1][x + 1]) / 4);
            else if (odd_x)
                noise[y][x] = (byte)((noise[y][x - 1] + noise[y][x + 1]) / 2);
            else if (odd_y)
                noise[y][x] = (byte)((noise[y - 1][x] + noise[y + 1][x]) / 2);
        }
}

// Claims five texture numbers, computes the first four images and loads the fifth. It makes GL
// calls, so a context must be current.
void R_InitParticleTextures(void) {
    static byte rgba[R_PARTICLE_TEXTURE_SIZE][R_PARTICLE_TEXTURE_SIZE][4];
    static byte noise[R_PARTICLE_TEXTURE_SIZE][R_PARTICLE_TEXTURE_SIZE];
    int *numbers[R_PARTICLE_TEXTURES] = {&r_particle_dot_texture, &r_particle_smoke_texture,
                                         &r_particle_glow_texture, &r_particle_sphere_texture,
                                         &r_particle_smoke_sprite_texture};
    // The numbers are taken before the image is tried, so the fifth is valid even when loading
    // fails.
    for (int *n : numbers)
        *n = gl_next_texnum++;

    // R_SmokeNoise writes just the 33 x 33 corner; the rest must be zero, also if this runs again
    // with the static array still filled.
    memset(noise, 0, sizeof(noise));
    R_SmokeNoise(noise);
    // The kinds follow the order of numbers: 0 dot, 1 smoke, 2 glow, 3 sphere. Dot and smoke share
    // the same alpha disc.
    for (int kind = 0; kind < 4; kind++) {
        for (int y = 0; y < R_PARTICLE_TEXTURE_SIZE; y++)
            for (int x = 0; x < R_PARTICLE_TEXTURE_SIZE; x++) {
                byte *t = rgba[y][x];
                int   alpha = kind == 2 ? R_GlowAlpha(x, y)
                              : kind == 3 ? R_SphereAlpha(x, y)
                                          : R_DotAlpha(x, y);
                // White texels leave the particle's palette colour unchanged when the texture is
                // modulated with it.
                t[0] = kind == 1 ? noise[y][x] : 255;
                t[1] = t[2] = kind == 1 ? 0 : 255;
                t[3] = (byte)alpha;
            }
        R_UploadParticleTexture(*numbers[kind], &rgba[0][0][0], R_PARTICLE_TEXTURE_SIZE,
                                R_PARTICLE_TEXTURE_SIZE, 4, 1);
    }

    // The sprite smoke is an image of the game's; without one it is fully transparent.
    int   width, height;
    // The caller owns the returned pixels; they are freed as soon as GL has its own copy.
    byte *image = R_LoadImage(R_SMOKE_SPRITE_IMAGE, &width, &height, 1);
    if (image) {
        R_UploadParticleTexture(r_particle_smoke_sprite_texture, image, width, height,
                                gl_alpha_format, 0);
        free(image);
        return;
    }
    Con_Printf("Couldn't load %s\n", R_SMOKE_SPRITE_IMAGE);
    // The buffer still holds the sphere from the last pass of the loop.
    memset(rgba, 0, sizeof(rgba));
    R_UploadParticleTexture(r_particle_smoke_sprite_texture, &rgba[0][0][0],
                            R_PARTICLE_TEXTURE_SIZE, R_PARTICLE_TEXTURE_SIZE, gl_alpha_format,
                            0);
}

//==== The pool ================================================================================

void R_InitParticles(void) {
    r_num_particles = R_PARTICLES_DEFAULT;
    const char *value = COM_ParmValue("-particles");
    if (value) {
        int n = COM_ParseInt(value);
        // A value given on the command line is clamped at both ends; the lower bound also matters
        // to R_ClearParticles, which needs at least one particle.
        r_num_particles = n < R_PARTICLES_MIN   ? R_PARTICLES_MIN
                          : n > R_PARTICLES_MAX ? R_PARTICLES_MAX
                                                : n;
    }
    // The largest pool stays far below 2^31 bytes, so the size fits Hunk_Alloc's int.
    r_particle_array =
        (particle_t *)Hunk_Alloc((int)((int64_t)r_num_particles * (int64_t)sizeof(particle_t)),
                                 "particles");
    // Must follow the allocation: until the array is linked, the free list is empty and each
    // effect would give up at once.
    R_ClearParticles();
    R_InitParticleTextures();
    Cvar_RegisterVariable(&r_particles);
}

// Drops all active particles by rebuilding the free list in array order: with three particles, 0
// -> 1 -> 2 -> null. Other fields keep their old contents, since R_AllocParticle clears them on
// reuse. Before the pool exists, both lists are simply left empty.
void R_ClearParticles(void) {
    r_active_particles = nullptr;
    r_free_particles = r_particle_array;
    if (!r_particle_array)
        return;
    for (int i = 0; i < r_num_particles - 1; i++)
        r_particle_array[i].next = &r_particle_array[i + 1];
    r_particle_array[r_num_particles - 1].next = nullptr;
}

// Takes the head of the free list and makes it the head of the active one, so newer particles are
// drawn before older ones. The caller must set die: the cleared value 0 counts as dead as soon as
// the clock is past zero.
particle_t *R_AllocParticle(void) {
    particle_t *p = r_free_particles;
    if (!p)
        return nullptr;
    // The link has to be read before the particle is cleared, or the rest of the free list would
    // be lost.
    r_free_particles = p->next;
    // Cleared, so that no effect inherits a ramp or a fade from the particle's last life.
    *p = particle_t{};
    p->alpha = 255;
    p->next = r_active_particles;
    r_active_particles = p;
    return p;
}

//==== Effects =================================================================================

void R_PointEffect(const vec3_t origin, const vec3_t direction, int colour, int count) {
    float now = R_Time();
    // This count is a code for a large burst with its own colours and motion; colour and direction
    // are ignored then.
    if (count == 1024) {
        for (int i = 0; i < count; i++) {
            particle_t *p = R_NewParticle(r_particle_glow_texture, 8, now + 5, 111,
                                          (i & 1) ? PART_BURST_FAST : PART_BURST_SLOW);
            if (!p)
                return;
            // Staggers the burst: the fast kind climbs 10 ramp steps a second, so starting at 0 to
            // 3 it ends after 0.8 to 0.5 seconds, long before the 5 seconds in die.
            p->ramp = (float)(rand() & 3);
            R_Jitter(p->org, origin, 31, 16);
            R_RandomVelocity(p->vel, 511, 256);
        }
        return;
    }
    for (int i = 0; i < count; i++) {
        // Life is 0 to 0.4 seconds in steps of 0.1. A life of 0 still shows, because a particle is
        // dead only when die is less than the time, not equal to it.
        float       life = 0.1f * (float)(rand() % 5);
        // The low three bits are replaced by random ones, which keeps the colour within its group
        // of eight: 73 gives 72 to 79.
        particle_t *p = R_NewParticle(r_particle_glow_texture, 8, now + life,
                                      R_PaletteIndex((colour & ~7) + (rand() & 7)), PART_STILL);
        if (!p)
            return;
        R_Jitter(p->org, origin, 15, 8);
        for (int k = 0; k < 3; k++)
            p->vel[k] = direction[k] * 15;
    }
}

void R_ParticleMessage(void) {
    net_particle_t m;
    // A message that cannot be read starts no effect.
    if (!NET_ReadParticle(&m))
        return;
    R_PointEffect(m.origin, m.direction, m.color, m.count);
}

// Throws out 512 glowing particles and, when smoke is set, 32 growing puffs. The particles come
// first, so when the pool runs short it is the smoke that is missing.
void R_ExplosionParticles(const vec3_t origin, int smoke) {
    float now = R_Time();
    for (int i = 0; i < 512; i++) {
        particle_t *p = R_NewParticle(r_particle_glow_texture, (float)((rand() & 7) + 4),
                                      now + 5, (float)r_explosion_ramp1[rand() & 3],
                                      PART_FLASH_FADE);
        if (!p)
            return;
        // The fade takes 256 a second, so this start value sets the real life, about 0.75 to 1
        // second; die is just an upper limit.
        p->alpha = (float)((rand() & 63) + 192);
        R_Jitter(p->org, origin, 63, 32);
        R_RandomVelocity(p->vel, 511, 256);
        p->vel[2] += 120;
    }
    if (!smoke)
        return;
    // Each puff starts at alpha 255 and loses 384 a second, so it is gone after about 0.66
    // seconds, having grown from 24 to about 34.
    for (int i = 0; i < 32; i++) {
        particle_t *p = R_NewParticle(r_particle_smoke_sprite_texture, 24, now + 2,
                                      (float)((rand() & 7) + 8), PART_SMOKE_RISE);
        if (!p)
            return;
        for (int k = 0; k < 3; k++)
            p->org[k] = origin[k] + (float)(rand() % 48 - 24);
        R_RandomVelocity(p->vel, 63, 32);
    }
}

void R_ColorRangeExplosion(const vec3_t origin, int first_colour, int colour_count) {
    // The count comes from the server: none (or a negative one) gives the first colour alone
    // instead of a division by zero.
    int   range = colour_count > 0 ? colour_count : 1;
    float now = R_Time();
    // The colours cycle through the range: first 200 and count 3 give 200, 201, 202, 200 and so
    // on.
    for (int i = 0; i < 512; i++) {
        particle_t *p = R_NewParticle(r_particle_glow_texture, 8, now + 0.3f,
                                      R_PaletteIndex(first_colour + i % range),
                                      PART_BLOB_SPREAD);
        if (!p)
            return;
        R_Jitter(p->org, origin, 31, 16);
        R_RandomVelocity(p->vel, 511, 256);
    }
}

void R_TwoKindExplosion(const vec3_t origin) {
    float now = R_Time();
    for (int i = 0; i < 1024; i++) {
        // The & 8 yields 0 or 8 and nothing between, so a particle lives either 1 or 1.4 seconds.
        float       life = 1 + (float)(rand() & 8) * 0.05f;
        particle_t *p = R_NewParticle(r_particle_glow_texture, 8, now + life, 0, PART_STILL);
        if (!p)
            return;
        // Odd particles speed up outwards in colours 66 to 71; even ones lose their sideways speed
        // in colours 150 to 155.
        p->type = (i & 1) ? PART_BLOB_SPREAD : PART_BLOB_FLAT;
        p->color = (float)((i & 1) ? 66 + rand() % 6 : 150 + rand() % 6);
        R_Jitter(p->org, origin, 31, 16);
        R_RandomVelocity(p->vel, 511, 256);
    }
}

// With puff set, one smoke puff is the whole effect and direction and count are unused. Otherwise
// a faster puff comes first and then count sparks; if the pool has no room for the puff, the
// sparks are left out too.
void R_SparkShower(const vec3_t origin, const vec3_t direction, int count, int puff) {
    float       now = R_Time();
    particle_t *p;
    if (puff) {
        p = R_NewParticle(r_particle_smoke_texture, 24, now + 0.5f, (float)((rand() & 3) + 12),
                          PART_PUFF);
        if (p)
            R_Copy(p->org, origin);
        return;
    }
    p = R_NewParticle(r_particle_smoke_sprite_texture, 20, now + 1, (float)((rand() & 3) + 12),
                      PART_PUFF_FAST);
    if (!p)
        return;
    R_Copy(p->org, origin);
    for (int i = 0; i < count; i++) {
        // Life is 0 to about 0.94 seconds, though R_MoveParticle may end a spark earlier when its
        // ramp reaches 6.
        float life = (float)(rand() & 15) * 0.0625f;
        p = R_NewParticle(r_particle_glow_texture, 5, now + life, 0, PART_SPARK);
        if (!p)
            return;
        // This ramp picks the first colour from the explosion table; from the first move on, the
        // same position is read in r_fire_ramp.
        int ramp = rand() & 3;
        p->ramp = (float)ramp;
        p->color = (float)r_explosion_ramp1[ramp];
        R_Jitter(p->org, origin, 7, 4);
        // Each axis gets -96 to 95 plus the direction as given, so a unit direction hardly tilts
        // the shower.
        for (int k = 0; k < 3; k++)
            p->vel[k] = (float)(rand() % 192) + direction[k] - 96;
    }
}

// Starts 256 particles on a 16 x 16 grid, 16 units apart, that fly up and outwards and then sink
// slowly.
void R_GridSplash(const vec3_t origin) {
    float now = R_Time();
    for (int gx = -16; gx < 16; gx += 2)
        for (int gy = -16; gy < 16; gy += 2) {
            float       life = 2 + (float)(rand() & 31) * 0.02f;
            particle_t *p = R_NewParticle(r_particle_glow_texture, 24, now + life,
                                          (float)(224 + (rand() & 7)), PART_SINK);
            if (!p)
                return;
            float d[3];
            d[0] = (float)(gx * 8 + (rand() & 7));
            d[1] = (float)(gy * 8 + (rand() & 7));
            // Large against the sideways parts, which stay within -128 to 119, so that after
            // normalizing the flight is mainly upwards.
            d[2] = 256;
            p->org[0] = origin[0] + d[0];
            p->org[1] = origin[1] + d[1];
            p->org[2] = origin[2] + (float)(rand() & 63);
            // Must come after the origin is set: until here d holds the offset in units,
            // afterwards only the direction.
            Vec3_Normalize(d);
            // 50 to 113 units a second.
            float speed = (float)((rand() & 63) + 50);
            for (int k = 0; k < 3; k++)
                p->vel[k] = d[k] * speed;
        }
}

// Fills a box with 6 x 6 x 7 = 252 particles that drift away from its middle and fade at different
// times.
void R_BoxBurst(const vec3_t origin) {
    float now = R_Time();
    for (int i = -24; i < 24; i += 8)
        for (int j = -24; j < 24; j += 8)
            for (int k = -24; k < 32; k += 8) {
                // Unsigned: rand() + 1 would overflow an int at RAND_MAX.
                int         r = (int)(((unsigned)rand() + 1u) & 7u);
                particle_t *p = R_NewParticle(r_particle_glow_texture, 8, now + r * 0.125f,
                                              254, PART_BOX_FADE);
                if (!p)
                    return;
                // Matches the life chosen above, as the fade takes 256 a second: r = 4 gives alpha
                // 128 and 0.5 seconds for both.
                p->alpha = (float)(r * 32);
                int at[3] = {i, j, k};
                for (int a = 0; a < 3; a++)
                    p->org[a] = origin[a] + (float)(at[a] + (rand() & 7));
                // Twice the grid offset drives the particle outwards, with -12 to 12 at random: i
                // = 16 gives 20 to 44. The vertical part below has 40 added, so most of the box
                // rises.
                p->vel[0] = (float)(rand() % 25 + 2 * i - 12);
                p->vel[1] = (float)(rand() % 25 + 2 * j - 12);
                p->vel[2] = (float)(rand() % 25 + 2 * k + 28);
            }
}

// The coloured explosion is its light and sound alone, both the client's.
void R_ColoredExplosion(const vec3_t origin, int colour) {}

// Places one short-lived particle for each vertex normal at a position computed from the clock
// alone. It has to be called again for each frame in which the ring should show.
void R_EntityNormalsRing(entity_t *entity) {
    // The table of normals must be filled before the loop below reads it.
    Mod_InitNormalTables();
    if (!r_spin_rates_ready) {
        for (int n = 0; n < R_VERTEX_NORMALS; n++)
            for (int k = 0; k < 3; k++)
                r_particle_spin_rates[n][k] = (float)(rand() & 255) * 0.01f;
        r_spin_rates_ready = 1;
    }
    float now = R_Time();
    for (int n = 0; n < R_VERTEX_NORMALS; n++) {
        float yaw = now * r_particle_spin_rates[n][0];
        float pitch = now * r_particle_spin_rates[n][1];
        float forward[3] = {cosf(pitch) * cosf(yaw), cosf(pitch) * sinf(yaw), -sinf(pitch)};
        // The particle is dead once the clock has moved on by more than 0.01 seconds, so the next
        // call's ring replaces this one and does not pile up on it.
        particle_t *p = R_NewParticle(r_particle_glow_texture, 2, now + 0.01f, 111,
                                      PART_BURST_FAST);
        if (!p)
            return;
        for (int k = 0; k < 3; k++)
            p->org[k] = entity->origin[k] + r_vertex_normals[n][k] * R_RING_RADIUS +
                        forward[k] * R_RING_SWING;
    }
}

//==== Trails ==================================================================================

// Fills one trail particle of the type at point; returns the step to the next one.
static float R_FillTrailParticle(particle_t *p, int type, int under_water, const float *point,
                                 const float *dir) {
    // The caller has set die to two seconds from now and checked the type; cases that need another
    // life overwrite it.
    switch (type) {
    case 0:
    case 1:
        if (under_water) {
            p->texture = r_particle_sphere_texture;
            p->size = (float)((rand() & 3) + 6);
            p->color = (float)((rand() & 3) + 12);
            p->type = PART_BUBBLE;
            R_RandomVelocity(p->vel, 31, 16);
            R_Jitter(p->org, point, 3, 2);
            // A random step of 4 to 11 units spaces the bubbles unevenly.
            return (float)((rand() & 7) + 4);
        }
        p->texture = r_particle_smoke_sprite_texture;
        p->size = (float)((rand() & 7) + 12);
        p->alpha = (float)((rand() & 63) + 192);
        p->color = (float)((rand() & 3) + 12);
        p->type = PART_SMOKE_RISE;
        R_Copy(p->org, point);
        return 16;
    case 2:
    case 4:
    case 6:
        p->texture = type == 6 ? r_particle_glow_texture : r_particle_smoke_texture;
        p->size = (float)((rand() & 7) + 12);
        // Four neighbouring colours starting at 67, 12 or 152.
        p->color = (float)((rand() & 3) + (type == 2 ? 67 : type == 4 ? 12 : 152));
        p->type = type == 2 ? PART_PUFF : PART_TRAIL_FADE;
        R_RandomVelocity(p->vel, 15, 8);
        R_Jitter(p->org, point, 3, 2);
        return 16;
    case 3:
    case 5: {
        p->texture = r_particle_glow_texture;
        p->size = 6;
        p->die = R_Time() + 0.2f;
        p->type = PART_STILL;
        // True for four out of every eight tracer particles, so the colour changes after each
        // group of four.
        int high = r_tracer_count & 4;
        p->color = (float)(type == 3 ? (high ? 60 : 52) : (high ? 238 : 230));
        // Counted before the side is chosen, so successive particles leave to opposite sides.
        r_tracer_count++;
        R_Copy(p->org, point);
        float c = (r_tracer_count & 1) ? 30.0f : -30.0f;
        // A quarter turn of the direction in the horizontal plane: along (1, 0, 0) with c = 30 the
        // velocity is (0, -30, 0).
        p->vel[0] = dir[1] * c;
        p->vel[1] = -dir[0] * c;
        p->vel[2] = 0;
        return 6;
    }
    default:       // 7: one puff at the start
        p->texture = r_particle_smoke_sprite_texture;
        p->size = (float)((rand() & 7) + 12);
        p->color = (float)((rand() & 3) + 12);
        p->type = PART_SMOKE_RISE;
        p->die = R_Time() + 1;
        R_Jitter(p->org, point, 3, 2);
        // Longer than the trails it is meant for, so the caller's remaining length drops below
        // zero and its loop ends after this one puff.
        return 1000000;
    }
}

// Walks from start to end and leaves a particle at each stop, with R_FillTrailParticle deciding
// how far the next one is. An unknown type or gl_rsmoke at 0 gives no trail.
void R_TrailParticles(const vec3_t start, const vec3_t end, int type) {
    if (type < 0 || type > 7 || !R_SmokeOn())
        return;
    int under_water = 0;
    // Without a loaded world there is no leaf to ask, and the trail counts as dry. Just the start
    // point is tested, so one segment never changes from smoke to bubbles halfway.
    if (cl.worldmodel && cl.worldmodel->nodes) {
        int contents = Mod_PointInLeaf(start, cl.worldmodel)->contents;
        under_water = contents == CONTENTS_WATER || contents == CONTENTS_SLIME;
    }
    float point[3], dir[3];
    for (int k = 0; k < 3; k++) {
        point[k] = start[k];
        dir[k] = end[k] - start[k];
    }
    float length = Vec3_Normalize(dir);
    // A trail of zero length makes nothing. With a step of 16, 40 units give three particles, at
    // 0, 16 and 32.
    while (length > 0) {
        particle_t *p = R_NewParticle(0, 0, R_Time() + 2, 0, PART_STILL);
        if (!p)
            return;
        float step = R_FillTrailParticle(p, type, under_water, point, dir);
        for (int k = 0; k < 3; k++)
            point[k] += dir[k] * step;
        length -= step;
    }
}

//==== Motion ==================================================================================

static void R_Kill(particle_t *p) {
    // Marks only. The particle stays linked, because R_DrawParticles is walking the list at this
    // point, and is freed at the next drawing.
    p->die = -1;
}

// Advances one particle by ft seconds: the position first, with the velocity as it was, then
// velocity, colour, size and alpha by type. g is gravity already multiplied by ft and must not be
// scaled by time again. A type without a case, such as PART_STILL, keeps its velocity and ends by
// die alone.
void R_MoveParticle(particle_t *p, float ft, float g) {
    for (int k = 0; k < 3; k++)
        p->org[k] += p->vel[k] * ft;
    float now = R_Time();
    switch (p->type) {
    case PART_FALL:
        p->vel[2] -= g;
        break;
    case PART_SINK:
        p->vel[2] -= g * 0.05f;
        break;
    case PART_FIRE:
        p->ramp += ft * 5;
        // The end is tested before the lookup, since R_RampColour guards only against positions
        // below zero.
        if (p->ramp >= 6)
            R_Kill(p);
        else
            p->color = R_RampColour(r_fire_ramp, p->ramp);
        p->vel[2] += g * 0.05f;
        break;
    case PART_BURST_FAST:
    case PART_BURST_SLOW: {
        int fast = p->type == PART_BURST_FAST;
        p->ramp += ft * (fast ? 10 : 15);
        if (p->ramp >= 8)
            R_Kill(p);
        else
            p->color = R_RampColour(fast ? r_explosion_ramp1 : r_explosion_ramp2, p->ramp);
        // The fast kind gains four times its speed per second, the slow kind loses its speed at a
        // rate of one per second.
        float f = fast ? 4 * ft : -ft;
        for (int k = 0; k < 3; k++)
            p->vel[k] += p->vel[k] * f;
        break;
    }
    case PART_BLOB_SPREAD:
        for (int k = 0; k < 3; k++)
            p->vel[k] += p->vel[k] * 4 * ft;
        p->vel[2] -= g * 0.05f;
        break;
    case PART_BLOB_FLAT:
        // Two axes only: the sideways speed dies away while the vertical speed is left to gravity.
        for (int k = 0; k < 2; k++)
            p->vel[k] -= p->vel[k] * 4 * ft;
        p->vel[2] -= g * 0.05f;
        break;
    case PART_SPARK:
        p->ramp += ft * 5;
        p->size -= ft * 4;
        if (p->ramp >= 6 || p->size <= 0)
            R_Kill(p);
        else
            p->color = R_RampColour(r_fire_ramp, p->ramp);
        p->vel[2] -= g;
        break;
    case PART_SMOKE_RISE:
        p->size += ft * 16;
        p->alpha -= ft * 384;
        p->vel[2] += g * 0.05f;
        if (p->alpha < 1)
            R_Kill(p);
        break;
    case PART_JITTER:
        // jitter_time starts at 0, so a sideways velocity is chosen on the first move and again
        // each 0.4 seconds.
        if (p->jitter_time < now) {
            p->jitter_time = now + 0.4f;
            p->vel[0] = (float)((rand() & 63) - 32);
            p->vel[1] = (float)((rand() & 63) - 32);
        }
        break;
    case PART_PUFF_FAST:
    case PART_PUFF: {
        int fast = p->type == PART_PUFF_FAST;
        p->size -= ft * (fast ? 64 : 48);
        p->alpha -= ft * (fast ? 1024 : 512);
        p->vel[2] -= g * 0.05f;
        if (p->alpha < 1 || p->size < 1)
            R_Kill(p);
        break;
    }
    case PART_BOX_FADE:
    case PART_TRAIL_FADE:
        p->alpha -= ft * (p->type == PART_BOX_FADE ? 256 : 512);
        p->vel[2] -= g * 0.05f;
        if (p->alpha < 1)
            R_Kill(p);
        break;
    case PART_FLASH_FADE:
    case PART_FALL_FADE:
        p->alpha -= ft * (p->type == PART_FLASH_FADE ? 256 : 512);
        p->vel[2] -= g;
        if (p->alpha < 1)
            R_Kill(p);
        break;
    case PART_BUBBLE:
        p->vel[2] += g;
        // Keeps a bubble from shooting up: at 100 units a second it drops back to 0 to 31. The sum
        // is unsigned because a large rand() plus 4 could overflow an int.
        if (p->vel[2] >= 100)
            p->vel[2] = (float)(((unsigned)rand() + 4u) & 31u);
        if (p->jitter_time < now) {
            p->jitter_time = now + (float)(rand() & 7) * 0.0625f;
            p->vel[0] = (float)((rand() & 63) - 32);
            p->vel[1] = (float)((rand() & 63) - 32);
        }
        p->alpha -= ft * 32;
        if (p->alpha < 1)
            R_Kill(p);
        break;
    default:
        break;
    }
}

//==== Drawing =================================================================================

// Moves the dead particles behind link (or at the head, for a null link) to the free list.
static void R_FreeDeadAfter(particle_t **link, float now) {
    // After each unlinking *link already names the next candidate, so a whole run of dead
    // particles goes in one call and *link ends at a live one or null.
    for (particle_t *dead = *link; dead && dead->die < now; dead = *link) {
        *link = dead->next;
        dead->next = r_free_particles;
        r_free_particles = dead;
    }
}

// Writes one triangle facing the view. It must be called between glBegin and glEnd with the
// particle's texture bound, and up and right come already scaled by 1.5.
static void R_EmitParticle(const particle_t *p, const float *up, const float *right) {
    const byte *rgba = (const byte *)&vid_rgba_palette[COM_FloatToInt(p->color) & 255];
    // Small opaque particles, such as those of the point file and the ring, are drawn larger with
    // distance so that they do not vanish.
    int         small = (p->texture == r_particle_dot_texture ||
                 p->texture == r_particle_glow_texture) &&
                p->size == 2 && p->alpha == 255;
    float       a[3], b[3], c[3];
    if (small) {
        float depth = 0;
        for (int k = 0; k < 3; k++)
            depth += (p->org[k] - r_view_origin[k]) * r_view_forward[k];
        // At a depth of 500 the triangle is 1 + 2 = 3 times as large; nearer than 20, or behind
        // the eye, it keeps its base size.
        float scale = depth < 20 ? 1 : 1 + depth * 0.004f;
        glColor3ubv(rgba);
        for (int k = 0; k < 3; k++) {
            a[k] = p->org[k];
            b[k] = p->org[k] + up[k] * scale;
            c[k] = p->org[k] + right[k] * scale;
        }
    } else {
        float alpha = p->alpha * (p->texture == r_particle_smoke_sprite_texture ? 0.75f : 1);
        int   ia = COM_FloatToInt(alpha);
        // The clamp is needed because a value outside 0 to 255 would wrap in the conversion to a
        // byte.
        glColor4ub(rgba[0], rgba[1], rgba[2], (GLubyte)(ia < 0 ? 0 : ia > 255 ? 255 : ia));
        // The texture's quarter point comes to lie on the origin. Size 8 gives -2 and 6, which the
        // 1.5 in up and right turns into -3 and 9 units.
        float h = -0.25f * p->size, f = 0.75f * p->size;
        for (int k = 0; k < 3; k++) {
            a[k] = p->org[k] + (up[k] + right[k]) * h;
            b[k] = p->org[k] + up[k] * f + right[k] * h;
            c[k] = p->org[k] + up[k] * h + right[k] * f;
        }
    }
    glTexCoord2f(0, 0);
    glVertex3fv(a);
    glTexCoord2f(1, 0);
    glVertex3fv(b);
    glTexCoord2f(0, 1);
    glVertex3fv(c);
}

// Draws and moves the particles in one walk over the active list. When r_particles is 0 it returns
// before both, so nothing moves, ages or goes back to the free list in the meantime.
void R_DrawParticles(void) {
    if (!r_particles.value || !r_active_particles)
        return;
    int current = r_particle_dot_texture;
    GL_BindTexture(current);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_ALPHA_TEST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Particles are still hidden by what was drawn before, but they write no depth and so cannot
    // cut holes into one another.
    glDepthMask(GL_FALSE);
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);

    float up[3], right[3];
    for (int k = 0; k < 3; k++) {
        up[k] = r_view_up[k] * 1.5f;
        right[k] = r_view_right[k] * 1.5f;
    }
    float now = R_Time();
    // Subtracted as doubles and then narrowed, since a large clock value held in a float would
    // lose the small difference.
    float ft = (float)(cl.time - cl.previous_time);
    float g = ft * Cvar_Value("sv_gravity");

    // The loop below frees only what lies behind the current particle, so a dead head has to go
    // first.
    R_FreeDeadAfter(&r_active_particles, now);
    int handled = 0;
    for (particle_t *p = r_active_particles; p; p = p->next) {
        // Done before the step to p->next, so the walk meets live particles only.
        R_FreeDeadAfter(&p->next, now);
        if (++handled % R_MIX_PARTICLE_RHYTHM == 0)
            S_KeepMixingThrottled();
        float d2 = 0;
        for (int k = 0; k < 3; k++)
            d2 += (p->org[k] - r_view_origin[k]) * (p->org[k] - r_view_origin[k]);
        // Particles too near are skipped for drawing alone; they still move below.
        if (d2 >= R_NEAR_EYE_SQUARED) {
            if (p->texture != current) {
                // A texture cannot be bound between glBegin and glEnd, so the batch is closed
                // first. Runs of particles with the same texture share one batch.
                glEnd();
                current = p->texture;
                GL_BindTexture(current);
                glBegin(GL_TRIANGLES);
            }
            R_EmitParticle(p, up, right);
        }
        R_MoveParticle(p, ft, g);
    }

    // Restores the shading, depth writes, blending, texture mode and colour for later drawing; the
    // last particle's colour would otherwise tint it.
    glEnd();
    glShadeModel(GL_SMOOTH);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}

//==== The point file ==========================================================================

// One line of at most max - 1 characters into line, within the bytes left of the file (a
// pack's member ends before the pack does). Returns 0 at the end, -1 for a line too long.
static int R_ReadPointLine(FILE *stream, int *left, char *line, int max) {
    int n = 0;
    while (*left > 0) {
        int c = fgetc(stream);
        (*left)--;
        // The file ended before its stated size; clearing left makes the next call report the end
        // as well.
        if (c == EOF) {
            *left = 0;
            break;
        }
        // Tested before storing, which leaves room for the closing zero.
        if (n >= max - 1)
            return -1;
        line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    line[n] = 0;
    // A last line without a newline still counts as a line.
    return n > 0 ? 1 : 0;
}

// Reads the current map's point file and sets one motionless particle for each line of three
// numbers. An overlong line, one that does not parse or an empty pool ends the reading, and the
// points placed so far stay.
void R_ReadPointFile_f(void) {
    char name[MAX_OSPATH];
    if (COM_Format("R_ReadPointFile_f", name, sizeof(name) - 1, "maps/%s.pts", sv.name) < 0)
        return;
    FILE *stream = nullptr;
    int   left = COM_OpenStream(name, &stream);
    if (left < 0 || !stream) {
        Con_Printf("couldn't open %s\n", name);
        return;
    }
    Con_Printf("Reading %s...\n", name);
    int  count = 0;
    char line[R_POINT_LINE_MAX];
    for (;;) {
        int got = R_ReadPointLine(stream, &left, line, sizeof(line));
        if (got < 0) {
            Con_Printf("R_ReadPointFile_f: line %d is too long (max = %d)\n", count + 1,
                       R_POINT_LINE_MAX - 1);
            break;
        }
        float org[3];
        if (!got || sscanf(line, "%f %f %f", &org[0], &org[1], &org[2]) != 3)
            break;
        int         n = count + 1;
        // The colour counts down through the first sixteen palette entries, which shows the order
        // of the points: point 1 gets 15, point 2 gets 14, point 16 gets 0 and point 17 gets 15
        // again.
        particle_t *p = R_NewParticle(r_particle_dot_texture, 2, R_POINT_LIFETIME,
                                      (float)(-n & 15), PART_STILL);
        if (!p) {
            Con_Printf("Not enough free particles\n");
            break;
        }
        R_Copy(p->org, org);
        count = n;
    }
    // All ways out of the loop are breaks, so the stream is closed here in each case.
    fclose(stream);
    Con_Printf("%i points read\n", count);
}
