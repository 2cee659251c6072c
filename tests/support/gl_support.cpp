// gl_support.cpp: the GL test context, pixel reads and PNG writing (zlib only).
#include "tests/support/gl_support.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "platform/sys_video.h"

// The driver variable has to be set before Sys_VideoInit, as SDL reads it while starting video;
// the final 0 keeps a value already in the environment. A failed init skips the window creation,
// and the reason is fetched only if why is not null.
bool GLTest_OpenWindow(int width, int height, std::string *why) {
    // Tests never need a screen: the offscreen driver gives real GL through Mesa.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!Sys_VideoInit() || !Sys_CreateWindow("test", width, height, 0, 0)) {
        if (why)
            *why = std::string("no GL context here: ") + Sys_VideoError();
        return false;
    }
    return true;
}

void GLTest_CloseWindow(void) {
    Sys_DestroyWindow();
}

std::vector<uint8_t> GLTest_ReadPixels(int width, int height) {
    std::vector<uint8_t> flipped((size_t)width * height * 3), rgb(flipped.size());
    // The default alignment of 4 would pad rows: at width 5 a row is 15 bytes, GL would write 16,
    // and the tightly sized buffer would be overrun.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
    size_t row = (size_t)width * 3;
    // GL returns the bottom row first, so output row y comes from row height - 1 - y: with height
    // 3, row 0 is copied from row 2.
    for (int y = 0; y < height; y++)
        std::copy(flipped.begin() + (size_t)(height - 1 - y) * row,
                  flipped.begin() + (size_t)(height - y) * row, rgb.begin() + (size_t)y * row);
    return rgb;
}

// PNG stores its integers high byte first: 320 becomes 00 00 01 40.
static void GLTest_PutBig32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(value >> shift));
}

static void GLTest_PutChunk(std::ofstream &file, const char *type,
                            const std::vector<uint8_t> &data) {
    std::vector<uint8_t> chunk;
    GLTest_PutBig32(chunk, (uint32_t)data.size());
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length field, hence the 4 bytes skipped.
    uint32_t crc = (uint32_t)crc32(0, chunk.data() + 4, (uInt)(chunk.size() - 4));
    GLTest_PutBig32(chunk, crc);
    file.write((const char *)chunk.data(), (std::streamsize)chunk.size());
}

void GLTest_WritePng(const std::string &path, const std::vector<uint8_t> &rgb, int width,
                     int height) {
    std::ofstream file(path, std::ios::binary);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.write((const char *)signature, 8);
    std::vector<uint8_t> header;
    GLTest_PutBig32(header, (uint32_t)width);
    GLTest_PutBig32(header, (uint32_t)height);
    header.insert(header.end(), {8, 2, 0, 0, 0});     // 8-bit RGB, no interlace
    GLTest_PutChunk(file, "IHDR", header);

    // Every row is led by its filter byte, so a 2 x 2 picture makes 2 x (1 + 6) = 14 bytes.
    std::vector<uint8_t> raw;
    size_t row = (size_t)width * 3;
    for (int y = 0; y < height; y++) {
        raw.push_back(0);                              // no filter
        raw.insert(raw.end(), rgb.begin() + (size_t)y * row, rgb.begin() + (size_t)(y + 1) * row);
    }
    // Room for the worst case; compress then replaces packed_size with the size used, and the
    // resize cuts off the unused tail before the chunk's length is taken from it.
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), (uLong)raw.size());
    packed.resize(packed_size);
    GLTest_PutChunk(file, "IDAT", packed);
    GLTest_PutChunk(file, "IEND", {});
}

std::string GLTest_PictureDir(void) {
    std::string dir = std::string(KELVORTH_BUILD_DIR) + "/test-pictures";
    std::filesystem::create_directories(dir);
    return dir;
}
