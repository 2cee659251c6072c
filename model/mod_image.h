// mod_image.h: the image files that replace embedded textures and make the sky box: TGA
// (types 2 and 10, 24 and 32 bit) and 8-bit run-length PCX with a trailing palette.
#pragma once

#include <stdint.h>

#include "core/common.h"

//==== Limits ==================================================================================

#define TGA_HEADER_SIZE      18
#define PCX_HEADER_SIZE      128
#define PCX_PALETTE_SIZE     768
#define PCX_SLACK_PIXELS     8         // room behind a PCX image for a run past its end
// The most pixels an image may have: 8192 x 8192, 256 MB of RGBA. Sizes come from the file,
// so a larger one is refused before any memory is sized by it.
#define MAX_IMAGE_PIXELS     (8192 * 8192)

//==== Entry points ============================================================================

// Each returns width x height RGBA pixels, rows top to bottom, on the C heap (the caller
// frees them with free()), or null when the file is missing or its name is refused or too
// long. name has no extension; the readers add ".tga" and ".pcx". A broken file is fatal.
// alpha: a 24-bit or palette pixel takes the mean of its colour as alpha when gl_alphablend
// is set, else 255.
byte *R_LoadImage(const char *name, int *width, int *height, int alpha);   // TGA, then PCX
byte *LoadTGA(const char *name, int *width, int *height, int alpha);
byte *LoadPCX(const char *name, int *width, int *height, int alpha);

// Fatal "invalid buffer access" when position passes limit; reader names the check.
void CheckBufferAccess(const char *reader, int64_t position, int64_t limit, const char *file);
int  ReadShortLE(const byte *p);      // unsigned 16-bit, little-endian
