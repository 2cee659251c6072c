// mod_image.cpp: reads TGA and PCX files into RGBA pixels for replacement textures and the
// sky box. Owns only the buffers of the read in progress; uploading is the caller's.
#include "model/mod_image.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/sys.h"
#include "model/mod_local.h"

//==== Limits and local types ==================================================================

#define TGA_TYPE_RGB         2
#define TGA_TYPE_RLE_RGB     10
#define TGA_TOP_DOWN         0x20      // descriptor bit 5: the first stored row is the top
#define PCX_PALETTE_MARKER   12
#define PCX_RUN              0xC0      // both top bits: a run of (byte AND 0x3F) copies

//==== State ===================================================================================

// The file and the output of the read in progress. A fatal error frees them first, so a
// broken file leaves nothing behind on the heap; a finished read frees the file and hands
// the output to the caller.
static byte *img_file;
static byte *img_pixels;

//==== Static helpers ==========================================================================

static void Img_Release(void) {
    free(img_file);
    free(img_pixels);
    img_file = nullptr;
    img_pixels = nullptr;
}

[[noreturn]] static void Img_Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Img_Fatal(const char *format, ...) {
    char    text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Img_Release();
    Sys_Error("%s", text);
}

// Reads "name.extension" whole into img_file; its length, or -1 when it is missing, refused or
// its name is too long. Shorter than min_length is fatal with the reader's header message.
static int64_t Img_ReadFile(const char *reader, const char *name, const char *extension,
                            int min_length, char *path) {
    Img_Release();
    if (COM_Format(reader, path, MAX_OSPATH - 1, "%s.%s", name, extension) < 0)
        return -1;
    FILE *stream = nullptr;
    int   length = COM_OpenStream(path, &stream);
    if (length < 0 || !stream)
        return -1;
    if (length < min_length) {
        fclose(stream);
        Img_Fatal("%s: can't read header in %s", reader, path);
    }
    img_file = (byte *)malloc((size_t)length);
    if (!img_file) {
        fclose(stream);
        Img_Fatal("%s1: error allocating %d bytes for %s", reader, length, path);
    }
    size_t got = fread(img_file, 1, (size_t)length, stream);
    fclose(stream);
    if (got != (size_t)length)
        Img_Fatal("%s: error reading %s", reader, path);
    return length;
}

// The output of width x height (+ extra) pixels. A size of no pixels or over the limit is
// refused before anything is allocated, and so is one that the file is too short to hold:
// need is the fewest bytes that could encode it, checked as the decoder's first check would.
static void Img_AllocPixels(const char *reader, int width, int height, int extra,
                            const char *first_check, int64_t need, int64_t length,
                            const char *path) {
    int64_t pixels = (int64_t)width * height;
    if (width <= 0 || height <= 0 || pixels > MAX_IMAGE_PIXELS)
        Img_Fatal("%s: bad image size (%dx%d, max = %d pixels) in %s", reader, width, height,
                  MAX_IMAGE_PIXELS, path);
    CheckBufferAccess(first_check, need, length, path);
    int64_t bytes = (pixels + extra) * 4;
    img_pixels = (byte *)malloc((size_t)bytes);
    if (!img_pixels)
        Img_Fatal("%s2: error allocating %d bytes for %s", reader, (int)bytes, path);
}

static int Img_MeanAlpha(int alpha) { return alpha && Cvar_Value("gl_alphablend") != 0; }

// One stored TGA pixel (B, G, R and A for 32 bits) as R, G, B, A.
static void Img_PutTgaPixel(byte *out, const byte *in, int bytes_per_pixel, int mean_alpha) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (bytes_per_pixel == 4)
        out[3] = in[3];
    else
        out[3] = mean_alpha ? (byte)((in[0] + in[1] + in[2]) / 3) : 255;
}

static void Img_DecodeTgaRows(int64_t offset, int64_t length, int width, int height,
                              int bytes_per_pixel, int top_down, int mean_alpha,
                              const char *path) {
    int64_t row_bytes = (int64_t)width * bytes_per_pixel;
    for (int r = 0; r < height; r++) {
        int out_row = top_down ? r : height - 1 - r;
        CheckBufferAccess("LoadTGA1", offset + row_bytes, length, path);
        CheckBufferAccess("LoadTGA2", ((int64_t)out_row + 1) * width * 4,
                          (int64_t)width * height * 4, path);
        byte *out = img_pixels + (int64_t)out_row * width * 4;
        for (int c = 0; c < width; c++, out += 4, offset += bytes_per_pixel)
            Img_PutTgaPixel(out, img_file + offset, bytes_per_pixel, mean_alpha);
    }
}

// Run-length packets fill the image pixel by pixel in stored order, so a packet that crosses
// a row end carries on in the next stored row whichever way the rows are stored.
static void Img_DecodeTgaPackets(int64_t offset, int64_t length, int width, int height,
                                 int bytes_per_pixel, int top_down, int mean_alpha,
                                 const char *path) {
    int64_t total = (int64_t)width * height, done = 0;
    while (done < total) {
        CheckBufferAccess("LoadTGA4", offset + 1, length, path);
        int header = img_file[offset++];
        int count = (header & 0x7F) + 1;
        int run = header & 0x80;
        CheckBufferAccess("LoadTGA3", (done + count) * 4, total * 4, path);
        if (run)
            CheckBufferAccess("LoadTGA4", offset + bytes_per_pixel, length, path);
        else
            CheckBufferAccess("LoadTGA5", offset + (int64_t)count * bytes_per_pixel, length,
                              path);
        for (int i = 0; i < count; i++, done++) {
            int64_t stored_row = done / width;
            int64_t out_row = top_down ? stored_row : height - 1 - stored_row;
            byte   *out = img_pixels + (out_row * width + done % width) * 4;
            Img_PutTgaPixel(out, img_file + offset, bytes_per_pixel, mean_alpha);
            if (!run)
                offset += bytes_per_pixel;
        }
        if (run)
            offset += bytes_per_pixel;
    }
}

//==== Entry points ============================================================================

void CheckBufferAccess(const char *reader, int64_t position, int64_t limit, const char *file) {
    if (position > limit)
        Img_Fatal("%s: invalid buffer access (%d, max = %d) in %s", reader,
                  Mod_PrintInt(position), Mod_PrintInt(limit), file);
}

int ReadShortLE(const byte *p) { return p[0] | p[1] << 8; }

byte *LoadTGA(const char *name, int *width, int *height, int alpha) {
    char    path[MAX_OSPATH];
    int64_t length = Img_ReadFile("LoadTGA", name, "tga", TGA_HEADER_SIZE, path);
    if (length < 0)
        return nullptr;
    const byte *header = img_file;
    int image_type = header[2], colormap_type = header[1], bits = header[16];
    if (image_type != TGA_TYPE_RGB && image_type != TGA_TYPE_RLE_RGB)
        Img_Fatal("LoadTGA: %s: only type 2 and 10 targa RGB images supported, not %d", path,
                  image_type);
    if (colormap_type != 0 || (bits != 24 && bits != 32))
        Img_Fatal("LoadTGA: %s: only 24 and 32 bit images supported (no colormaps, type=%d, "
                  "bpp=%d)",
                  path, colormap_type, bits);
    int     w = ReadShortLE(header + 12), h = ReadShortLE(header + 14);
    int64_t offset = TGA_HEADER_SIZE + header[0];
    // Stored rows take every byte; a packet of one header byte and one pixel makes 128.
    int64_t bytes_per_pixel = bits / 8, count = (int64_t)w * h;
    if (image_type == TGA_TYPE_RGB)
        Img_AllocPixels("LoadTGA", w, h, 0, "LoadTGA1", offset + count * bytes_per_pixel,
                        length, path);
    else
        Img_AllocPixels("LoadTGA", w, h, 0, "LoadTGA4",
                        offset + (count + 127) / 128 * (1 + bytes_per_pixel), length, path);

    int top_down = (header[17] & TGA_TOP_DOWN) != 0;
    int mean_alpha = Img_MeanAlpha(alpha);
    if (image_type == TGA_TYPE_RGB)
        Img_DecodeTgaRows(offset, length, w, h, bits / 8, top_down, mean_alpha, path);
    else
        Img_DecodeTgaPackets(offset, length, w, h, bits / 8, top_down, mean_alpha, path);

    byte *pixels = img_pixels;
    img_pixels = nullptr;
    Img_Release();
    *width = w;
    *height = h;
    return pixels;
}

byte *LoadPCX(const char *name, int *width, int *height, int alpha) {
    char    path[MAX_OSPATH];
    int64_t length = Img_ReadFile("LoadPCX", name, "pcx", PCX_HEADER_SIZE, path);
    if (length < 0)
        return nullptr;

    // The palette is the file's last 768 bytes, but never the header's: in a file too short
    // for both, the bytes it lacks are black and no data is left to decode.
    byte    palette[PCX_PALETTE_SIZE] = {};
    int64_t palette_start = length - PCX_PALETTE_SIZE;
    if (palette_start < PCX_HEADER_SIZE)
        palette_start = PCX_HEADER_SIZE;
    memcpy(palette, img_file + palette_start, (size_t)(length - palette_start));
    int64_t data_end = palette_start;
    int     marker = -1;
    if (palette_start - 1 >= PCX_HEADER_SIZE) {
        marker = img_file[palette_start - 1];
        if (marker == PCX_PALETTE_MARKER) {
            data_end = palette_start - 1;
        } else {
            char bare[MAX_OSPATH];
            COM_DropExtension(path, bare);
            Con_SafePrintf("LoadPCX: palette id invalid (%d, should be 12) in %s\n", marker,
                           bare);
        }
    }

    const byte *header = img_file;
    int bits = header[3], planes = header[65];
    if (header[0] != 10 || header[1] != 5 || header[2] != 1 || bits * planes != 8)
        Img_Fatal("LoadPCX: bad format in %s (mf=%d, ver=%d, enc=%d, bpp=%d, pal=%d)", path,
                  header[0], header[1], header[2], bits, marker);
    int w = ReadShortLE(header + 8) - ReadShortLE(header + 4) + 1;
    int h = ReadShortLE(header + 10) - ReadShortLE(header + 6) + 1;
    // Each stored row holds bytes-per-line pixels; those past the width are padding. A value
    // below the width cannot be meant and stands for the width itself.
    int stride = ReadShortLE(header + 66);
    if (stride < w)
        stride = w;
    // A row starts with a code of its own and one code gives at most 63 pixels.
    Img_AllocPixels("LoadPCX", w, h, PCX_SLACK_PIXELS, "LoadPCX1",
                    PCX_HEADER_SIZE + (int64_t)h * ((stride + 62) / 63), data_end, path);
    int     mean_alpha = Img_MeanAlpha(alpha);
    int64_t pos = PCX_HEADER_SIZE;
    for (int y = 0; y < h; y++) {
        byte   *row = img_pixels + (int64_t)y * w * 4;
        int64_t room = (int64_t)(h - y - 1) * w + stride + PCX_SLACK_PIXELS;
        for (int x = 0; x < stride;) {
            CheckBufferAccess("LoadPCX1", pos + 1, data_end, path);
            int code = img_file[pos++], count = 1, value = code;
            if (code >= PCX_RUN) {
                count = code & 0x3F;
                CheckBufferAccess("LoadPCX2", pos + 1, data_end, path);
                value = img_file[pos++];
            }
            CheckBufferAccess("LoadPCX3", (int64_t)x + count, room, path);
            const byte *rgb = palette + value * 3;
            for (int i = 0; i < count; i++, x++) {
                if (x >= w)
                    continue;             // padding, or a run spilling past the row's end
                byte *out = row + x * 4;
                out[0] = rgb[0];
                out[1] = rgb[1];
                out[2] = rgb[2];
                out[3] = mean_alpha ? (byte)((rgb[0] + rgb[1] + rgb[2]) / 3) : 255;
            }
        }
    }

    byte *pixels = img_pixels;
    img_pixels = nullptr;
    Img_Release();
    *width = w;
    *height = h;
    return pixels;
}

byte *R_LoadImage(const char *name, int *width, int *height, int alpha) {
    byte *pixels = LoadTGA(name, width, height, alpha);
    if (pixels)
        return pixels;
    return LoadPCX(name, width, height, alpha);
}
