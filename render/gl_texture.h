// gl_texture.h: the texture manager's entry points. Until a window makes a GL context it
// uploads nothing; the model loaders reach it through their texture table (model/model.h).
#pragma once

#include "core/common.h"
#include "model/model.h"

// Gives the image a texture number: data holds width x height x bytes_per_pixel bytes,
// palette indices (1) or RGBA (4). Returns 0 without a GL context; the data stays the caller's.
int  GL_LoadTexture(const char *identifier, int width, int height, const byte *data,
                    int mipmap, int alpha, int bytes_per_pixel, int freeable);
// Deletes the textures that were loaded as freeable; the model registry calls it at each
// level change.
void GL_FreeMapTextures(void);

// The entry the renderer hands the model registry once uploads are possible.
extern const mod_textures_t gl_model_textures;
