// gl_texture.h: the texture manager's entry points. For now only what the model loaders call:
// in a dedicated server, and while no GL context exists, nothing is uploaded.
#pragma once

#include "core/common.h"

// Gives the image a texture number: data holds width x height x bytes_per_pixel bytes,
// palette indices (1) or RGBA (4). Returns 0 in a dedicated server and without a GL context;
// the data stays the caller's.
int  GL_LoadTexture(const char *identifier, int width, int height, const byte *data,
                    int mipmap, int alpha, int bytes_per_pixel, int freeable);
// Deletes the textures that were loaded as freeable; the model registry calls it at each
// level change.
void GL_FreeMapTextures(void);

// Tests watch the uploads: outside a dedicated server, while set, GL_LoadTexture returns what
// the hook returns for its arguments.
extern int (*gl_load_texture_hook)(const char *identifier, int width, int height,
                                   const byte *data, int mipmap, int alpha,
                                   int bytes_per_pixel, int freeable);
