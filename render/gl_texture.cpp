// gl_texture.cpp: the texture manager. Until a window makes a GL context only the entry points
// that the model loaders call stand here, and they upload nothing.
#include "render/gl_texture.h"

#include "client/client.h"

//==== State ===================================================================================

int (*gl_load_texture_hook)(const char *identifier, int width, int height, const byte *data,
                            int mipmap, int alpha, int bytes_per_pixel, int freeable);

//==== Entry points ============================================================================

int GL_LoadTexture(const char *identifier, int width, int height, const byte *data, int mipmap,
                   int alpha, int bytes_per_pixel, int freeable) {
    if (clstatic.state == CA_DEDICATED)
        return 0;
    if (gl_load_texture_hook)
        return gl_load_texture_hook(identifier, width, height, data, mipmap, alpha,
                                    bytes_per_pixel, freeable);
    // TODO: the slots, the checksum reuse and the upload come once the window code makes a GL
    // context; without one there is nothing to upload into.
    return 0;
}

void GL_FreeMapTextures(void) {
    // TODO: deletes the freeable slots once uploads exist; until then there are none.
}
