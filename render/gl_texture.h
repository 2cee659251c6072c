// gl_texture.h: the texture manager: texture slots with reuse by identifier and checksum,
// uploads (palette expansion, power-of-two resampling, mip levels, picmip, max size), the bind
// record of each texture unit, the level change's freeing and `gl_texturemode`.
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "model/model.h"
#include "render/gl_local.h"

//==== Limits and types ========================================================================

#define MAX_GL_TEXTURES     2048
#define MAX_GL_IDENTIFIER   64      // identifier characters, terminator included

typedef struct {
    int  texnum;                    // the GL texture number
    char identifier[MAX_GL_IDENTIFIER];   // cut at 63 characters
    int  width, height;             // of the image as passed in, not as uploaded
    int  mipmap;
    int  freeable;                  // deleted at the next level change
    int  checksum;
    int  bytesperpixel;             // 1 or 4
} gltexture_t;

typedef struct {
    const char *name;               // "GL_NEAREST" ...
    int         minimize, maximize; // GL filter names
} gltexmode_t;

#define GL_TEXTURE_MODES 6

//==== Entry points ============================================================================

// Gives the image a texture number: data holds width x height x bytes_per_pixel bytes,
// palette indices (1) or RGBA (4); the data stays the caller's. The same identifier with the
// same checksum and size returns the earlier number without an upload. 0 in the dedicated
// server. A bad size, a full slot table or another pixel size is fatal.
int  GL_LoadTexture(const char *identifier, int width, int height, const byte *data,
                    int mipmap, int alpha, int bytes_per_pixel, int freeable);
// A 2-D picture's pixels (width x height palette indices, 255 transparent): no mipmap, alpha,
// not freeable.
int  GL_LoadPicImage(const char *identifier, int width, int height, const byte *pixels);
// Binds n on the active unit unless it is bound there already.
void GL_BindTexture(int n);
// Makes a texture unit (its GL name, gl_tmu0 or gl_tmu1) active; only with multitexture.
void GL_SelectTMU(int unit);
// Upload into the bound texture: 8-bit through the palette, or RGBA.
void GL_Upload8(const byte *data, int width, int height, int mipmap, int alpha,
                const char *identifier);
void GL_Upload32(const byte *data, int width, int height, int mipmap, int alpha,
                 const char *identifier);
// Deletes the textures that were loaded as freeable, keeping the others in their order.
void GL_FreeMapTextures(void);

// The image steps of an upload, exposed for the drawing code and the tests.
// Resamples RGBA in (in_width x in_height) to out; alpha 0 makes every output alpha 255.
// Sides of 0 or less, or sizes whose products reach 2^30, are fatal.
void GL_ResampleTexture(const byte *in, int in_width, int in_height, byte *out, int out_width,
                        int out_height, int alpha);
// One pixel per 2 x 2 block, in place: height / 2 rows of width / 2 pixels.
void GL_HalveImage(byte *image, int width, int height);
// GL_HalveImage, then both sides halved (each at least 1).
void GL_NextMipLevel(byte *image, int *width, int *height);
// The power of two a side is uploaded at; exact skips the 1.5 rule of gl_texquality.
int  GL_RoundTextureSize(int side, int exact);
// Adds amount to every R, G and B byte below 255 - amount; the others become 255.
void GL_BrightenImage(byte *image, int width, int height, int amount);

// Registers gl_nobind, gl_max_size, gl_picmip, gl_texquality (in this order) and the command
// gl_texturemode; the drawing code's start-up calls it.
void GL_RegisterTextureVars(void);

void Draw_TextureMode_f(void);      // gl_texturemode

//==== State ===================================================================================

extern gltexture_t       gl_textures[MAX_GL_TEXTURES];
extern int               gl_numtextures;
// Every GL texture number comes from here, from 1 upward; numbers are never reused.
extern int               gl_next_texnum;
extern int               gl_current_texture;   // last bound on the active unit; -1 at start
extern int               gl_unit_textures[2];  // remembered per unit; -1 at start
extern int               gl_current_unit;      // GL name of the active unit
extern int               gl_filter_min, gl_filter_max;
extern int               gl_solid_format, gl_alpha_format;
extern const gltexmode_t gl_texture_modes[GL_TEXTURE_MODES];

extern cvar_t gl_nobind, gl_max_size, gl_picmip, gl_texquality;

// The entry the renderer hands the model registry once uploads are possible.
extern const mod_textures_t gl_model_textures;

//==== From the window code (vid_main.cpp) =====================================================

typedef void (APIENTRY *gl_bind_texture_fn_t)(GLenum target, GLuint texture);
typedef void (APIENTRY *gl_select_texture_fn_t)(GLenum unit);

extern gl_bind_texture_fn_t   gl_bind_texture_fn;
extern gl_select_texture_fn_t gl_select_texture_fn;
extern int                    gl_mtexable;
extern int                    gl_tmu0, gl_tmu1;
// The palette as 256 words, bytes R, G, B, 255 in memory order; entry 255 has alpha 0.
extern unsigned int           vid_rgba_palette[256];
