// gl_support.h: a real GL context for tests (SDL's offscreen driver on Mesa when no display
// is asked for), reading back what was drawn, and PNG copies of it to look at.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Opens a window of that size with a current GL context through the platform layer; false
// (with the reason in *why) when this machine gives none, so the caller can skip.
bool GLTest_OpenWindow(int width, int height, std::string *why);
void GLTest_CloseWindow(void);

// The back buffer's pixels as RGB rows, top row first (the test's view of the screen).
std::vector<uint8_t> GLTest_ReadPixels(int width, int height);
// Writes RGB rows (top first) as a PNG, for looking at with a picture viewer.
void GLTest_WritePng(const std::string &path, const std::vector<uint8_t> &rgb, int width,
                     int height);
// Where a test's pictures go: the build's "test-pictures" folder, made when missing.
std::string GLTest_PictureDir(void);
