// gl_texture.cpp: the texture manager: slots and their reuse, the image steps of an upload,
// the bind record of the texture units, the level change's freeing and `gl_texturemode`.
// The GL entry points, the texture units and the RGBA palette come from the window code.
#include "render/gl_texture.h"
#include "render/r_surf.h"

#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "render/draw.h"

//==== Limits and local types ==================================================================

#define GL_UPLOAD8_NORMAL_MAX  8388608      // bytes of the 8-bit conversion before a warning
#define GL_MAX_TEXTURE_BYTES   1073741824   // 2^30: the largest image GL_LoadTexture takes
#define GL_RESAMPLE_LIMIT      1073741824   // 2^30: bound of the resampler's products
#define GL_RESAMPLE_MAX_WIDTH  16384

//==== State ===================================================================================

gltexture_t gl_textures[MAX_GL_TEXTURES];
int         gl_numtextures;
int         gl_next_texnum = 1;
int         gl_current_texture = -1;
int         gl_unit_textures[2] = {-1, -1};
int         gl_current_unit;
int         gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
int         gl_filter_max = GL_LINEAR;
int         gl_solid_format = 3;
int         gl_alpha_format = 4;

const gltexmode_t gl_texture_modes[GL_TEXTURE_MODES] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

cvar_t gl_nobind = {"gl_nobind", "0"};
cvar_t gl_max_size = {"gl_max_size", "1024"};
cvar_t gl_picmip = {"gl_picmip", "0"};
cvar_t gl_texquality = {"gl_texquality", "1"};

const mod_textures_t gl_model_textures = {GL_LoadTexture, GL_FreeMapTextures, R_InitSky,
                                           GL_SubdivideSurface, vid_rgba_palette};

// The scratch buffers, reused from upload to upload: the 8-bit conversion, the scaled image
// with its mip levels, and the bilinear resampler's rows and column tables.
static byte *gl_upload8_buffer;
static int   gl_upload8_size;
static byte *gl_upload32_buffer;
static int   gl_upload32_size;
static byte *gl_resample_buffer;
static int   gl_resample_size;

//==== Static helpers ==========================================================================

// Sizes are worked out in 64 bits; a need past the int range is handed on as INT_MAX so the
// scratch allocator's own limit ends the program instead of a wrapped, too small buffer.
static int GL_ScratchNeed(int64_t bytes) {
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes;
}

// The n-th occurrence of value v, counting from 0, adds v + 1 + n, so the sum follows how
// often each value occurs (not where); the identifier and the size must match as well.
static int GL_Checksum(const byte *data, int64_t size) {
    uint32_t counters[256];
    for (int i = 0; i < 256; i++)
        counters[i] = (uint32_t)i + 1;
    uint32_t sum = 0;
    for (int64_t i = 0; i < size; i++)
        sum += counters[data[i]]++;
    return (int)sum;
}

// The slot whose identifier, cut at the stored length, equals this one.
static int GL_SameIdentifier(const gltexture_t *slot, const char *identifier) {
    return COM_StrCompareN(slot->identifier, identifier, MAX_GL_IDENTIFIER - 1) == 0 &&
           COM_StrLength(slot->identifier) ==
               (COM_StrLength(identifier) < MAX_GL_IDENTIFIER - 1 ? COM_StrLength(identifier)
                                                                   : MAX_GL_IDENTIFIER - 1);
}

static int GL_MaxSize(void) {
    return COM_FloatToInt(gl_max_size.value);
}

static void GL_SetFilters(int mipmap) {
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    (float)(mipmap ? gl_filter_min : gl_filter_max));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)gl_filter_max);
}

static void GL_UploadLevel(int level, int format, int width, int height, const byte *pixels) {
    glTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels);
}

// The plain next power of two, for the developer line of GL_Upload32.
static int64_t GL_NextPowerOfTwo(int side) {
    int64_t p = 1;
    while (p < side)
        p <<= 1;
    return p;
}

// Halves one side when the image is stretched more than twice on it and halving brings the
// uploaded aspect closer to the image's; at most one side changes.
static void GL_CorrectAspect(int width, int height, int *sw, int *sh) {
    if (width == 0 || height == 0)
        return;
    double aspect = (double)width / height;
    if ((double)*sw / width > 2.0) {
        double now = (double)*sw / *sh - aspect, halved = (double)(*sw / 2) / *sh - aspect;
        if ((halved < 0 ? -halved : halved) < (now < 0 ? -now : now)) {
            *sw /= 2;
            return;
        }
    }
    if ((double)*sh / height > 2.0) {
        double now = (double)*sw / *sh - aspect, halved = (double)*sw / (*sh / 2) - aspect;
        if ((halved < 0 ? -halved : halved) < (now < 0 ? -now : now))
            *sh /= 2;
    }
}

static int GL_ClampSide(int side) {
    int max_size = GL_MaxSize();
    if (side < 2 || max_size < 2)
        return 2;
    return side < max_size ? side : max_size;
}

static void GL_ResampleNearest(const byte *in, int in_width, int in_height, byte *out,
                               int out_width, int out_height) {
    int64_t step = ((int64_t)in_width * 65536) / out_width;
    for (int i = 0; i < out_height; i++) {
        const byte *row = in + (int64_t)i * in_height / out_height * in_width * 4;
        byte       *dest = out + (int64_t)i * out_width * 4;
        int64_t     frac = step / 2;
        for (int j = 0; j < out_width; j++, frac += step) {
            int64_t column = frac >> 16;
            // The last step can land on the input width itself; that column is not there.
            memcpy(dest + j * 4, row + (column < in_width ? column : in_width - 1) * 4, 4);
        }
    }
}

// The bilinear resampler works in two passes that give exactly the one-step sum: each input
// row it needs is blended horizontally once, into 16-bit channels (256 - xf) x p + xf x s,
// which is at most 256 x 255; two such rows are then blended vertically, and that weighted
// sum stays below 2^24. The passes run over plain arrays of channels so that the compiler
// can use vector instructions; the arrays live in the resampler's scratch buffer.
typedef struct {
    int32_t  *left, *right;         // per output column: byte offsets of p and s in a row
    uint16_t *weight_p, *weight_s;  // per output channel: 256 - xf and xf
    uint32_t *p, *s;                // per output column: the pixels of the row being blended
    uint16_t *rows[2];              // blended upper and lower rows, 4 channels per column
} gl_resample_arrays_t;

// Without alpha both pixels get alpha 255 here, which the blends keep at exactly 255.
static void GL_BlendRow(const byte *row, const gl_resample_arrays_t *a, int out_width,
                        uint32_t alpha_fill, uint16_t *__restrict blended) {
    uint32_t *__restrict p = a->p, *__restrict s = a->s;
    const int32_t *left = a->left, *right = a->right;
    for (int x = 0; x < out_width; x++) {
        uint32_t v;
        memcpy(&v, row + left[x], 4);
        p[x] = v | alpha_fill;
        memcpy(&v, row + right[x], 4);
        s[x] = v | alpha_fill;
    }
    const byte *__restrict pb = (const byte *)p, *__restrict sb = (const byte *)s;
    const uint16_t *__restrict weight_p = a->weight_p, *__restrict weight_s = a->weight_s;
    int64_t channels = (int64_t)out_width * 4;
    for (int64_t i = 0; i < channels; i++)
        blended[i] = (uint16_t)(pb[i] * weight_p[i] + sb[i] * weight_s[i]);
}

static void GL_ResampleBilinear(const byte *in, int in_width, int in_height, byte *out,
                                int out_width, int out_height, int alpha) {
    // A one-pixel output side samples only the first row or column, never divides by zero.
    int64_t ystep = out_height > 1 ? ((int64_t)(in_height - 1) * 65536) / (out_height - 1) : 0;
    int64_t xstep = out_width > 1 ? ((int64_t)(in_width - 1) * 65536) / (out_width - 1) : 0;
    int64_t channels = (int64_t)out_width * 4;
    // left, right, p, s: 4 bytes a column each; weights and the two rows: 2 bytes a channel.
    int64_t need = (int64_t)out_width * 16 + channels * 2 * 4;
    byte   *scratch = COM_ScratchAlloc("GL_ResampleTexture", &gl_resample_buffer,
                                       &gl_resample_size, GL_ScratchNeed(need), 0, "rows");
    gl_resample_arrays_t a;
    a.left = (int32_t *)scratch;
    a.right = a.left + out_width;
    a.p = (uint32_t *)(a.right + out_width);
    a.s = a.p + out_width;
    a.weight_p = (uint16_t *)(a.s + out_width);
    a.weight_s = a.weight_p + channels;
    a.rows[0] = a.weight_s + channels;
    a.rows[1] = a.rows[0] + channels;

    // s is p itself in the last column; every offset stays inside the row.
    int64_t fx = 0;
    for (int x = 0; x < out_width; x++, fx += xstep) {
        int64_t  col = fx >> 16;
        uint16_t xf = (uint16_t)((fx >> 8) & 255);
        a.left[x] = (int32_t)(col * 4);
        a.right[x] = (int32_t)((col + 1 < in_width ? col + 1 : col) * 4);
        for (int c = 0; c < 4; c++) {
            a.weight_p[x * 4 + c] = (uint16_t)(256 - xf);
            a.weight_s[x * 4 + c] = xf;
        }
    }

    int64_t  in_row = (int64_t)in_width * 4;
    int64_t  rows_held[2] = {-1, -1};
    uint32_t alpha_fill = alpha ? 0 : 0xFF000000u;
    int64_t fy = 0;
    for (int y = 0; y < out_height; y++, fy += ystep) {
        int64_t  row = fy >> 16;
        int64_t  below = row + 1 < in_height ? row + 1 : row;
        uint16_t yf = (uint16_t)((fy >> 8) & 255), yf_upper = (uint16_t)(256 - yf);
        // Going down, the lower row of one output row is often the upper row of the next.
        if (rows_held[1] == row) {
            uint16_t *t = a.rows[0];
            a.rows[0] = a.rows[1];
            a.rows[1] = t;
            rows_held[0] = row;
            rows_held[1] = -1;
        }
        if (rows_held[0] != row) {
            GL_BlendRow(in + row * in_row, &a, out_width, alpha_fill, a.rows[0]);
            rows_held[0] = row;
        }
        if (rows_held[1] != below) {
            GL_BlendRow(in + below * in_row, &a, out_width, alpha_fill, a.rows[1]);
            rows_held[1] = below;
        }
        const uint16_t *__restrict upper = a.rows[0], *__restrict lower = a.rows[1];
        byte *__restrict dest = out + (int64_t)y * channels;
        // (u x (256 - yf) + l x yf) >> 16 in 16-bit lanes: with each value split into its
        // high and low bytes, both partial sums stay below 2^16 and the result is exact.
        for (int64_t i = 0; i < channels; i++) {
            uint16_t high = (uint16_t)((upper[i] >> 8) * yf_upper + (lower[i] >> 8) * yf);
            uint16_t low = (uint16_t)((upper[i] & 255) * yf_upper + (lower[i] & 255) * yf);
            dest[i] = (byte)((uint16_t)(high + (low >> 8)) >> 8);
        }
    }
}

//==== Image steps =============================================================================

int GL_RoundTextureSize(int side, int exact) {
    int64_t c = side;
    if (gl_texquality.value >= 1 && !exact)
        c = (int64_t)side * 3 / 2;
    // A power of two is kept as it is; the cap keeps the doubling inside the int range for
    // any side, and the clamp to gl_max_size follows anyway.
    int64_t p = 1;
    while (p < c && p != side && p < GL_MAX_TEXTURE_BYTES)
        p <<= 1;
    return (int)p;
}

void GL_ResampleTexture(const byte *in, int in_width, int in_height, byte *out, int out_width,
                        int out_height, int alpha) {
    if (in_width <= 0 || in_height <= 0 || out_width <= 0 || out_height <= 0 ||
        in_width >= GL_RESAMPLE_MAX_WIDTH ||
        (int64_t)in_height * out_height >= GL_RESAMPLE_LIMIT ||
        (int64_t)in_width * in_height >= GL_RESAMPLE_LIMIT)
        Sys_Error("GL_ResampleTexture: invalid parameters (in:%dx%d, out:%dx%d)", in_width,
                  in_height, out_width, out_height);
    if (gl_texquality.value != 0) {
        GL_ResampleBilinear(in, in_width, in_height, out, out_width, out_height, alpha);
        return;
    }
    GL_ResampleNearest(in, in_width, in_height, out, out_width, out_height);
}

void GL_HalveImage(byte *image, int width, int height) {
    int      half_width = width / 2, half_height = height / 2;
    int64_t  row = (int64_t)width * 4;
    byte    *out = image;
    // Two channels at a time in 16-bit lanes: four bytes sum to at most 1020, so no lane
    // carries, and the shifted sums are masked back to their bytes. Every write lands at or
    // before the pixels still to be read.
    const uint32_t mask = 0x00FF00FF;
    for (int i = 0; i < half_height; i++) {
        const byte *upper = image + (int64_t)i * 2 * row, *lower = upper + row;
        for (int j = 0; j < half_width; j++, out += 4) {
            uint32_t a, b, c, d;
            memcpy(&a, upper + j * 8, 4);
            memcpy(&b, upper + j * 8 + 4, 4);
            memcpy(&c, lower + j * 8, 4);
            memcpy(&d, lower + j * 8 + 4, 4);
            uint32_t even = (a & mask) + (b & mask) + (c & mask) + (d & mask);
            uint32_t odd = (a >> 8 & mask) + (b >> 8 & mask) + (c >> 8 & mask) + (d >> 8 & mask);
            uint32_t v = (even >> 2 & mask) | (odd >> 2 & mask) << 8;
            memcpy(out, &v, 4);
        }
    }
}

void GL_NextMipLevel(byte *image, int *width, int *height) {
    GL_HalveImage(image, *width, *height);
    *width = *width > 1 ? *width / 2 : 1;
    *height = *height > 1 ? *height / 2 : 1;
}

void GL_BrightenImage(byte *image, int width, int height, int amount) {
    int64_t pixels = (int64_t)width * height;
    for (int64_t i = 0; i < pixels; i++) {
        byte *p = image + i * 4;
        for (int c = 0; c < 3; c++)
            p[c] = p[c] < 255 - amount ? (byte)(p[c] + amount) : 255;
    }
}

//==== Uploads =================================================================================

void GL_Upload32(const byte *data, int width, int height, int mipmap, int alpha,
                 const char *identifier) {
    int exact = gl_texquality.value == 1 && mipmap;
    int sw = GL_RoundTextureSize(width, exact), sh = GL_RoundTextureSize(height, exact);
    GL_CorrectAspect(width, height, &sw, &sh);
    if (developer.value > 1 && (sw != GL_NextPowerOfTwo(width) || sh != GL_NextPowerOfTwo(height)))
        Con_SafePrintf("GL_Upload32: in:%dx%d, out:%dx%d, '%s'\n", width, height, sw, sh,
                       identifier);
    sw = GL_ClampSide(sw);
    sh = GL_ClampSide(sh);

    byte *scaled = COM_ScratchAlloc("GL_Upload32", &gl_upload32_buffer, &gl_upload32_size,
                                    GL_ScratchNeed((int64_t)sw * sh * 4), 0, identifier);
    int format = alpha ? gl_alpha_format : gl_solid_format;
    int64_t bytes = (int64_t)width * height * 4;

    if (sw == width && sh == height && !mipmap) {
        // The caller's data is never written: the brightened page goes through the scratch.
        if (!COM_StrCompare(identifier, "charset")) {
            COM_MemCopy(scaled, data, (int)bytes);
            GL_BrightenImage(scaled, width, height, 10);
            data = scaled;
        }
        GL_UploadLevel(0, format, sw, sh, data);
        GL_SetFilters(mipmap);
        return;
    }
    if (sw == width && sh == height)
        COM_MemCopy(scaled, data, (int)bytes);
    else if (width != 0 && height != 0)
        GL_ResampleTexture(data, width, height, scaled, sw, sh, alpha);
    else
        COM_MemFill(scaled, 0, sw * sh * 4);    // an empty image uploads as transparent black

    if (mipmap) {
        for (int dropped = 0; dropped < gl_picmip.value && (sw > 1 || sh > 1); dropped++)
            GL_NextMipLevel(scaled, &sw, &sh);
    }
    GL_UploadLevel(0, format, sw, sh, scaled);
    for (int level = 1; mipmap && (sw > 1 || sh > 1); level++) {
        GL_NextMipLevel(scaled, &sw, &sh);
        GL_UploadLevel(level, format, sw, sh, scaled);
    }
    GL_SetFilters(mipmap);
}

void GL_Upload8(const byte *data, int width, int height, int mipmap, int alpha,
                const char *identifier) {
    int64_t pixels = (int64_t)width * height;
    uint32_t *rgba = (uint32_t *)COM_ScratchAlloc("GL_Upload8", &gl_upload8_buffer,
                                                  &gl_upload8_size, GL_ScratchNeed(pixels * 4),
                                                  GL_UPLOAD8_NORMAL_MAX, identifier);
    if (alpha) {
        int transparent = 0;
        for (int64_t i = 0; i < pixels; i++) {
            byte index = data[i];
            transparent |= index == 255;
            rgba[i] = index == 255 ? 0 : vid_rgba_palette[index];
        }
        alpha = transparent;
    } else {
        if (pixels & 3) {
            Con_SafePrintf("\2GL_Upload8: ");
            Con_SafePrintf("size %d is not a multiple of 4 in '%s'\n", (int)pixels, identifier);
        }
        for (int64_t i = 0; i < pixels; i++)
            rgba[i] = vid_rgba_palette[data[i]];
    }
    GL_Upload32((const byte *)rgba, width, height, mipmap, alpha, identifier);
}

//==== Slots ===================================================================================

int GL_LoadTexture(const char *identifier, int width, int height, const byte *data, int mipmap,
                   int alpha, int bytes_per_pixel, int freeable) {
    // Without a GL context (the dedicated server, or before the window code has probed the
    // bind entry) there is nothing to upload into.
    if (sys_dedicated || !gl_bind_texture_fn)
        return 0;
    // Checked before the size is used: any other pixel size would read past the caller's
    // data in the checksum.
    if (bytes_per_pixel != 1 && bytes_per_pixel != 4)
        Sys_Error("GL_LoadTexture: unknown bytesperpixel %d for %s\n", bytes_per_pixel,
                  identifier);
    int64_t size = (int64_t)width * height * bytes_per_pixel;
    if (size == 0)
        Con_DPrintf("GL_LoadTexture: texture '%s' has size 0\n", identifier);
    if (width < 0 || height < 0 || size > GL_MAX_TEXTURE_BYTES)
        Sys_Error("GL_LoadTexture: texture '%s' has invalid size (%.0fM, max = %dM)", identifier,
                  (double)size / 1048576, GL_MAX_TEXTURE_BYTES / 1048576);

    int checksum = GL_Checksum(data, size);
    if (identifier[0]) {
        for (int i = 0; i < gl_numtextures; i++) {
            const gltexture_t *slot = &gl_textures[i];
            if (slot->checksum == checksum && slot->width == width && slot->height == height &&
                GL_SameIdentifier(slot, identifier))
                return slot->texnum;
        }
    }
    if (gl_numtextures == MAX_GL_TEXTURES)
        Sys_Error("GL_LoadTexture: cache full, max is %i textures", MAX_GL_TEXTURES);

    gltexture_t *slot = &gl_textures[gl_numtextures++];
    COM_StrCopyN(slot->identifier, identifier, MAX_GL_IDENTIFIER - 1);
    slot->texnum = gl_next_texnum++;
    slot->checksum = checksum;
    slot->width = width;
    slot->height = height;
    slot->mipmap = mipmap;
    slot->freeable = freeable;
    slot->bytesperpixel = bytes_per_pixel;

    // The new texture is bound directly, never replaced by gl_nobind's character page (the
    // upload would overwrite it), and the bind record follows, so the next bind of the
    // texture bound before is not skipped.
    gl_bind_texture_fn(GL_TEXTURE_2D, (GLuint)slot->texnum);
    gl_current_texture = slot->texnum;

    if (bytes_per_pixel == 1)
        GL_Upload8(data, width, height, mipmap, alpha, slot->identifier);
    else
        GL_Upload32(data, width, height, mipmap, alpha, slot->identifier);
    if (Cvar_Value("gl_notrans") != 0)
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return slot->texnum;
}

int GL_LoadPicImage(const char *identifier, int width, int height, const byte *pixels) {
    return GL_LoadTexture(identifier, width, height, pixels, 0, 1, 1, 0);
}

void GL_FreeMapTextures(void) {
    int kept = 0;
    for (int i = 0; i < gl_numtextures; i++) {
        gltexture_t *slot = &gl_textures[i];
        if (slot->freeable) {
            GLuint texnum = (GLuint)slot->texnum;
            glDeleteTextures(1, &texnum);
            continue;
        }
        if (kept != i)
            gl_textures[kept] = *slot;
        kept++;
    }
    gl_numtextures = kept;
}

//==== Bind record =============================================================================

void GL_BindTexture(int n) {
    if (gl_nobind.value != 0)
        n = draw_char_texture;
    if (n == gl_current_texture)
        return;
    gl_current_texture = n;
    gl_bind_texture_fn(GL_TEXTURE_2D, (GLuint)n);
}

void GL_SelectTMU(int unit) {
    if (!gl_mtexable)
        return;
    gl_select_texture_fn((GLenum)unit);
    if (unit == gl_current_unit)
        return;
    int old_index = gl_current_unit - gl_tmu0, new_index = unit - gl_tmu0;
    // Units outside the two known ones are not remembered; their binds are never skipped.
    if (old_index >= 0 && old_index < 2)
        gl_unit_textures[old_index] = gl_current_texture;
    gl_current_texture = new_index >= 0 && new_index < 2 ? gl_unit_textures[new_index] : -1;
    gl_current_unit = unit;
}

//==== Console command and registration ========================================================

static void GL_PrintTextureMode(int index) {
    Con_Printf("%s (%d)\n", gl_texture_modes[index].name, index + 1);
}

void Draw_TextureMode_f(void) {
    if (Cmd_ArgCount() == 1) {
        for (int i = 0; i < GL_TEXTURE_MODES; i++) {
            if (gl_texture_modes[i].minimize == gl_filter_min) {
                GL_PrintTextureMode(i);
                return;
            }
        }
        Con_Printf("current filter is unknown???\n");
        return;
    }

    const char *arg = Cmd_Arg(1);
    int number = arg[0] >= '0' && arg[0] <= '9' ? COM_ParseInt(arg) : 0;
    int mode = -1;
    for (int i = 0; i < GL_TEXTURE_MODES && mode < 0; i++) {
        if (!COM_StrCompareNoCase(gl_texture_modes[i].name, arg) || number == i + 1)
            mode = i;
    }
    if (mode < 0) {
        Con_Printf("bad filter name, available are:\n");
        for (int i = 0; i < GL_TEXTURE_MODES; i++)
            GL_PrintTextureMode(i);
        return;
    }

    gl_filter_min = gl_texture_modes[mode].minimize;
    gl_filter_max = gl_texture_modes[mode].maximize;
    for (int i = 0; i < gl_numtextures; i++) {
        if (!gl_textures[i].mipmap)
            continue;
        GL_BindTexture(gl_textures[i].texnum);
        GL_SetFilters(1);
    }
}

void GL_RegisterTextureVars(void) {
    Cvar_RegisterVariable(&gl_nobind);
    Cvar_RegisterVariable(&gl_max_size);
    Cvar_RegisterVariable(&gl_picmip);
    Cvar_RegisterVariable(&gl_texquality);
    Cmd_AddCommand("gl_texturemode", Draw_TextureMode_f);
}
