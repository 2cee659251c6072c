// gl_texture.cpp: the texture manager. Until a window makes a GL context only the entry points
// that the model loaders call stand here, and they upload nothing.
#include "render/gl_texture.h"

//==== State ===================================================================================

const mod_textures_t gl_model_textures = {GL_LoadTexture, GL_FreeMapTextures};

//==== Entry points ============================================================================

int GL_LoadTexture(const char *identifier, int width, int height, const byte *data, int mipmap,
                   int alpha, int bytes_per_pixel, int freeable) {
    // TODO: the slots, the checksum reuse and the upload come once the window code makes a GL
    // context; without one there is nothing to upload into.
    return 0;
}

void GL_FreeMapTextures(void) {
    // TODO: deletes the freeable slots once uploads exist; until then there are none.
}
