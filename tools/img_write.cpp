// img_write.cpp: writes and breaks ".lmp" pictures, TGA and PCX files, parses the text form
// of pictures, and the "lmp", "tga" and "pcx" subcommands. Colours come from the caller.

#include "tools/img_write.h"

#include <cstdio>
#include <cstring>
#include <sstream>

//==== State ====================================================================================

const char *const lmp_break_names[LMP_BREAK_COUNT] = {
    "short-header", "negative", "past-end", "wrap", "huge",
};
// The array bound comes from the enum's count: a name too many does not compile, while a name too
// few leaves a null pointer at the end, so a new variant needs its name added here as well. The
// picture and PCX tables work the same way.
const char *const tga_break_names[TGA_BREAK_COUNT] = {
    "short-header", "type", "colormap", "bpp", "truncate", "id-length", "wider", "rle-overrun",
};
const char *const pcx_break_names[PCX_BREAK_COUNT] = {
    "short-header", "manufacturer", "version", "encoding", "bpp", "planes", "marker",
    "short-data", "run-overrun",
};

//==== Pictures =================================================================================

bool Img_WriteLmp(int width, int height, const bytes_t &pixels, bytes_t &out,
                  std::string &error) {
    // The product is taken in 64 bits because 65536 x 65536 would come out as 0 in 32. A width or
    // height of 0 is accepted as long as there are no pixels.
    if (width < 0 || height < 0 || (int64_t)width * height != (int64_t)pixels.size()) {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " with " + std::to_string(pixels.size()) + " pixels";
        return false;
    }
    // Cleared only after the check, so a refused picture leaves the caller's buffer as it was.
    out.clear();
    Tool_PutLong(out, width);
    Tool_PutLong(out, height);
    Tool_PutBytes(out, pixels);
    return true;
}

// Reads the two size words, then copies exactly width x height bytes; bytes after them are
// ignored. On a size that does not fit, width and height already hold the values from the header
// while pixels is untouched.
bool Img_ReadLmp(const bytes_t &bytes, int &width, int &height, bytes_t &pixels,
                 std::string &error) {
    if (bytes.size() < TOOL_LMP_HEADER) {
        error = "picture shorter than its header";
        return false;
    }
    width = Tool_GetLong(bytes, 0);
    height = Tool_GetLong(bytes, 4);
    // Negative sizes have to go first, since two negative factors would give a positive product.
    // Two 31-bit factors multiplied in 64 bits cannot overflow, so the comparison with the file
    // size holds for every header.
    if (width < 0 || height < 0 ||
        TOOL_LMP_HEADER + (int64_t)width * height > (int64_t)bytes.size()) {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " does not fit its " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    pixels.assign(bytes.begin() + TOOL_LMP_HEADER,
                  bytes.begin() + TOOL_LMP_HEADER + (int64_t)width * height);
    return true;
}

// Works in two phases: setting lines ("size W H", "colour C INDEX", blank lines and # comments)
// until "pixels", after which each line is a row with one character per pixel. "size 2 1", "colour
// x 3", "colour . 255", "pixels", "x." gives the pixels 3 and 255. On failure, pixels may hold the
// rows read so far.
bool Img_ParseTextPicture(const std::string &text, int &width, int &height, bytes_t &pixels,
                          std::string &error) {
    // Maps a character's byte value to its palette index. -1 marks a character without a colour,
    // since 0 is a valid index; a second colour line for the same character replaces the first.
    int legend[256];
    for (int &l : legend)
        l = -1;
    width = height = -1;
    pixels.clear();
    bool in_pixels = false;
    int rows = 0, line_number = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line_number++;
        // getline removes only the line feed. The carriage return of a CR LF text would otherwise
        // count as one more column, and a row of 8 would be refused as 9.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string where = "line " + std::to_string(line_number) + ": ";
        if (in_pixels) {
            // Blank lines are let through only after the last row. An earlier one is a row of 0
            // characters and fails the width check below, since width is at least 1 here.
            if (rows == height && line.empty())
                continue;
            if (rows == height) {
                error = where + "more than " + std::to_string(height) + " rows";
                return false;
            }
            if ((int)line.size() != width) {
                error = where + "row of " + std::to_string(line.size()) + " characters, " +
                        "size says " + std::to_string(width);
                return false;
            }
            // The loop variable is unsigned so that bytes from 128 up index the upper half of the
            // legend instead of becoming negative. A # is an ordinary pixel character here,
            // because rows are handled before the comment test.
            for (unsigned char c : line) {
                if (legend[c] < 0) {
                    error = where + "character '" + std::string(1, (char)c) + "' has no colour";
                    return false;
                }
                pixels.push_back((uint8_t)legend[c]);
            }
            rows++;
            continue;
        }
        // A successful extraction yields at least one character, which makes key[0] valid in the
        // test below. Words left over after the expected ones are not looked at.
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        if (key == "size") {
            if (!(words >> width >> height) || width < 1 || height < 1) {
                error = where + "size needs a width and a height of at least 1";
                return false;
            }
        } else if (key == "colour") {
            std::string c;
            int index;
            // The length is counted in bytes, so a character that takes several bytes in UTF-8 is
            // refused. A space cannot be given a colour either, because the extraction skips white
            // space.
            if (!(words >> c >> index) || c.size() != 1 || index < 0 || index > 255) {
                error = where + "colour needs one character and an index 0-255";
                return false;
            }
            legend[(unsigned char)c[0]] = index;
        } else if (key == "pixels") {
            // width is still -1 until a size line has been accepted, and the row check needs it.
            if (width < 1) {
                error = where + "pixels before size";
                return false;
            }
            in_pixels = true;
        } else {
            error = where + "unknown word \"" + key + "\"";
            return false;
        }
    }
    // Too many rows were caught in the loop; this catches too few, as well as a text that never
    // reached "pixels". height is still -1 without a size line, so the message shows 0 instead.
    if (!in_pixels || rows != height) {
        error = "line " + std::to_string(line_number) + ": " + std::to_string(rows) +
                " rows, size says " + std::to_string(height < 0 ? 0 : height);
        return false;
    }
    return true;
}

//==== TGA ======================================================================================

static bool Img_CheckSize(int width, int height, int64_t have, int64_t per_pixel,
                          std::string &error) {
    // Both formats keep their sizes in 16-bit fields, hence the upper limit. It also keeps the
    // 64-bit product below far from overflowing.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        error = "size " + std::to_string(width) + " x " + std::to_string(height) +
                " outside 1 .. 65535";
        return false;
    }
    if ((int64_t)width * height * per_pixel != have) {
        error = "size " + std::to_string(width) + " x " + std::to_string(height) + " with " +
                std::to_string(have) + " bytes of pixels";
        return false;
    }
    return true;
}

// Packets greedily over the stored pixels (each `size` bytes).
static void Img_PackTgaRle(const bytes_t &stored, int size, bytes_t &out) {
    // Counts whole pixels, not bytes. The packer sees the image as one sequence, so a packet may
    // continue from one row into the next. The pixels A A A B C C become 0x82 A, 0x00 B, 0x81 C.
    int64_t n = (int64_t)stored.size() / size;
    auto same = [&](int64_t a, int64_t b) {
        return memcmp(&stored[a * size], &stored[b * size], size) == 0;
    };
    int64_t i = 0;
    while (i < n) {
        // A packet holds at most 128 pixels, because its low seven bits store the count minus 1.
        int64_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run))
            run++;
        // Two equal pixels already pay off as a run: 4 bytes instead of the 7 of a raw packet at
        // 24 bits.
        if (run >= 2) {
            Tool_PutByte(out, 0x80 | (int)(run - 1));
            out.insert(out.end(), &stored[i * size], &stored[i * size] + size);
            i += run;
            continue;
        }
        // The raw packet stops in front of the next equal pair, leaving it to a run packet. It
        // takes at least one pixel, since a run of 1 means that pixel i has no equal neighbour
        // after it; so the count byte is never negative and the loop moves on.
        int64_t j = i;
        while (j < n && j - i < 128 && !(j + 1 < n && same(j, j + 1)))
            j++;
        Tool_PutByte(out, (int)(j - i - 1));
        out.insert(out.end(), &stored[i * size], &stored[j * size]);
        i = j;
    }
}

// Checks everything first, then turns the RGBA rows, top row first, into the order the file stores
// and writes header, identifier and pixels. A refused call leaves out unchanged.
bool Img_WriteTga(int width, int height, const bytes_t &rgba, const tga_options_t &options,
                  bytes_t &out, std::string &error) {
    if (!Img_CheckSize(width, height, (int64_t)rgba.size(), 4, error))
        return false;
    if (options.bits != 24 && options.bits != 32) {
        error = "pixel size " + std::to_string(options.bits) + ", only 24 and 32";
        return false;
    }
    // The identifier's length is stored in one byte.
    if (options.id.size() > 255) {
        error = "identifier longer than 255 bytes";
        return false;
    }
    int size = options.bits / 8;
    bytes_t stored;
    stored.reserve((size_t)width * height * size);
    for (int r = 0; r < height; r++) {
        // Without the top-down flag the file starts with the bottom row: an image of height 3 is
        // stored as rows 2, 1, 0. The descriptor byte written below must say the same, or the
        // picture appears upside down.
        int row = options.top_down ? r : height - 1 - r;
        for (int c = 0; c < width; c++) {
            const uint8_t *p = &rgba[((size_t)row * width + c) * 4];
            // TGA stores blue first. Alpha comes last, so copying only 3 of the 4 bytes drops it
            // for 24-bit files.
            uint8_t bgra[4] = {p[2], p[1], p[0], p[3]};
            stored.insert(stored.end(), bgra, bgra + size);
        }
    }

    out.clear();
    Tool_PutByte(out, (int)options.id.size());
    Tool_PutByte(out, 0);                        // no colour map
    Tool_PutByte(out, options.rle ? 10 : 2);
    for (int i = 0; i < 5; i++)                  // colour-map description: five bytes, none used
        Tool_PutByte(out, 0);
    Tool_PutShort(out, 0);                       // x origin
    Tool_PutShort(out, 0);                       // y origin
    Tool_PutShort(out, width);
    Tool_PutShort(out, height);
    Tool_PutByte(out, options.bits);
    // The low four bits give the number of alpha bits per pixel; bit 0x20 says that the first
    // stored row is the top one.
    Tool_PutByte(out, (options.bits == 32 ? 8 : 0) | (options.top_down ? 0x20 : 0));
    out.insert(out.end(), options.id.begin(), options.id.end());
    if (options.rle)
        Img_PackTgaRle(stored, size, out);
    else
        Tool_PutBytes(out, stored);
    return true;
}

//==== PCX ======================================================================================

bool Img_WritePcx(int width, int height, const bytes_t &pixels, const bytes_t &palette,
                  bytes_t &out, std::string &error) {
    if (!Img_CheckSize(width, height, (int64_t)pixels.size(), 1, error))
        return false;
    if (palette.size() != 768) {
        error = "palette of " + std::to_string(palette.size()) + " bytes, not 768";
        return false;
    }
    // The whole header starts as zeros, so only fields with another value are set below.
    out.assign(TOOL_PCX_HEADER, 0);
    out[0] = 10;                                 // manufacturer
    out[1] = 5;                                  // version
    out[2] = 1;                                  // run-length encoding
    out[3] = 8;                                  // bits per pixel
    // PCX stores the last column and row, not the size: a width of 320 is written as 319.
    Tool_SetShort(out, 8, width - 1);            // xmax; xmin and ymin stay 0
    Tool_SetShort(out, 10, height - 1);          // ymax
    Tool_SetShort(out, 12, 72);                  // dots per inch, for other programs
    Tool_SetShort(out, 14, 72);
    out[65] = 1;                                 // planes
    Tool_SetShort(out, 66, width);               // bytes per line
    // Equal to the width even when that is odd, so the loop below writes no padding byte at the
    // end of a row.
    Tool_SetShort(out, 68, 1);                   // a colour palette
    for (int r = 0; r < height; r++) {
        const uint8_t *row = &pixels[(size_t)r * width];
        // c restarts with each row, so a run never crosses into the next one.
        for (int c = 0; c < width;) {
            int run = 1;
            // A run byte has 0xC0 as its two top bits and the count in the other six, which limits
            // a run to 63.
            while (c + run < width && run < 63 && row[c + run] == row[c])
                run++;
            // A single pixel of 0xC0 or more needs a count of 1 in front, as it would be read as a
            // run byte itself. The pixels 5 5 5 200 7 become C3 05 C1 C8 07.
            if (run > 1 || row[c] >= 0xC0)
                Tool_PutByte(out, 0xC0 | run);
            Tool_PutByte(out, row[c]);
            c += run;
        }
    }
    // The value 12 announces the 256-colour palette that ends the file; Img_BreakPcx finds this
    // byte by counting back from the end.
    Tool_PutByte(out, 12);
    Tool_PutBytes(out, palette);
    return true;
}

//==== Broken variants ==========================================================================

bool Img_BreakPictureAt(bytes_t &bytes, size_t offset, int kind, std::string &error) {
    // The short-header variant is refused here because it cuts the file, whereas this function
    // only overwrites size words in place. The bytes around a picture inside a larger file keep
    // their positions.
    if (kind <= LMP_BREAK_SHORT_HEADER || kind >= LMP_BREAK_COUNT) {
        error = "no such picture variant";
        return false;
    }
    if (offset + TOOL_LMP_HEADER > bytes.size()) {
        error = "no picture header there";
        return false;
    }
    int width = Tool_GetLong(bytes, offset);
    switch ((lmp_break_t)kind) {
    case LMP_BREAK_NEGATIVE:
        Tool_SetLong(bytes, offset, -1);
        break;
    case LMP_BREAK_PAST_END:
        // The width divides the remaining bytes below, so it must be positive. With a width of 4
        // and 20 bytes after the header the height becomes 20 / 4 + 1 = 6, which asks for 24
        // bytes.
        if (width < 1) {
            error = "a picture of width 0 has no rows to add";
            return false;
        }
        // Rows up to the end of the data, and one more: inside an archive the pixels then
        // run past the file itself, not merely past the lump.
        Tool_SetLong(bytes, offset + 4,
                     (int64_t)(bytes.size() - offset - TOOL_LMP_HEADER) / width + 1);
        break;
    case LMP_BREAK_WRAP:
        // 65536 x 65536 is 2 to the 32nd, which is 0 in 32-bit arithmetic: the picture looks empty
        // to a size check that wraps.
        Tool_SetLong(bytes, offset, 65536);
        Tool_SetLong(bytes, offset + 4, 65536);
        break;
    case LMP_BREAK_HUGE:
        Tool_SetLong(bytes, offset, 1 << 30);
        break;
    default:
        break;
    }
    return true;
}

// Handles the one variant that shortens the file and leaves the others to Img_BreakPictureAt at
// offset 0.
bool Img_BreakLmp(bytes_t &bytes, int kind, std::string &error) {
    if (kind == LMP_BREAK_SHORT_HEADER) {
        if (bytes.size() < TOOL_LMP_HEADER) {
            error = "no picture header to cut";
            return false;
        }
        // One byte less than the two 4-byte size words.
        bytes.resize(7);
        return true;
    }
    return Img_BreakPictureAt(bytes, 0, kind, error);
}

// The offset of the last run-length packet of a type 10 file, or 0 when the packets do not
// add up to the image.
static size_t Img_LastTgaPacket(const bytes_t &bytes, int64_t *last_count) {
    // Walks the packets from the first one after the identifier, subtracting each one's pixels
    // from the total in the header. Packets have no marker that could be found from the end, so
    // the last one is only known after a full walk.
    int64_t pixels = (int64_t)Tool_GetShort(bytes, 12) * Tool_GetShort(bytes, 14);
    int size = bytes[16] / 8;
    size_t at = TOOL_TGA_HEADER + bytes[0], last = 0;
    while (pixels > 0 && at < bytes.size()) {
        int count = (bytes[at] & 0x7F) + 1;
        last = at;
        *last_count = count;
        // A run packet carries one pixel whatever its count; a raw packet carries all of them.
        at += 1 + (size_t)((bytes[at] & 0x80) ? size : count * size);
        pixels -= count;
    }
    // The remainder is positive when the data ended early and negative when the last packet went
    // past the image. 0 can stand for failure because the header occupies that offset.
    return pixels == 0 ? last : 0;
}

// Damages one property of a well-formed file and leaves the other header fields as they are, so
// that a reader meets exactly that one contradiction.
bool Img_BreakTga(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, TGA_BREAK_COUNT, error))
        return false;
    if (bytes.size() <= TOOL_TGA_HEADER || (bytes[2] != 2 && bytes[2] != 10)) {
        error = "not a TGA file of type 2 or 10";
        return false;
    }
    switch ((tga_break_t)kind) {
    case TGA_BREAK_SHORT_HEADER:
        bytes.resize(17);
        break;
    case TGA_BREAK_TYPE:
        bytes[2] = 1;
        break;
    case TGA_BREAK_COLORMAP:
        bytes[1] = 1;
        break;
    case TGA_BREAK_BPP:
        bytes[16] = 16;
        break;
    case TGA_BREAK_TRUNCATE:
        bytes.pop_back();
        break;
    case TGA_BREAK_ID_LENGTH:
        // Only the length byte changes and no bytes are inserted, so the pixels seem to start
        // later and run out early. At 255 there would be no change at all.
        if (bytes[0] == 255) {
            error = "the identifier is already 255 bytes long";
            return false;
        }
        bytes[0] = 255;
        break;
    case TGA_BREAK_WIDER:
        // One more column makes the header ask for as many additional pixels as the image has
        // rows, with no data behind them.
        Tool_SetShort(bytes, 12, Tool_GetShort(bytes, 12) + 1);
        break;
    case TGA_BREAK_RLE_OVERRUN: {
        int64_t count = 0;
        // A raw file has no packets, so last stays 0 and the variant is refused. A last packet of
        // 128 is refused too: 0xFF also means 128 pixels, so the image would not be overrun.
        size_t last = bytes[2] == 10 ? Img_LastTgaPacket(bytes, &count) : 0;
        if (!last || count == 128) {
            error = "needs a run-length file whose last packet is shorter than 128";
            return false;
        }
        // A raw packet becomes a run of its first pixel; the rest of its pixels are then
        // trailing bytes that a reader never reaches.
        bytes[last] = 0xFF;
        break;
    }
    case TGA_BREAK_COUNT:
        break;
    }
    return true;
}

bool Img_BreakPcx(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, PCX_BREAK_COUNT, error))
        return false;
    // Requires at least one data byte between header and trailer. The short-data and run-overrun
    // cases below rely on it: one erases the byte before the marker, the other needs a last
    // packet.
    if (bytes.size() < TOOL_PCX_HEADER + TOOL_PCX_TRAILER + 1 || bytes[0] != 10) {
        error = "not a PCX file with data";
        return false;
    }
    size_t marker = bytes.size() - TOOL_PCX_TRAILER;
    switch ((pcx_break_t)kind) {
    case PCX_BREAK_SHORT_HEADER:
        bytes.resize(127);
        break;
    case PCX_BREAK_MANUFACTURER:
        bytes[0] = 11;
        break;
    case PCX_BREAK_VERSION:
        bytes[1] = 4;
        break;
    case PCX_BREAK_ENCODING:
        bytes[2] = 0;
        break;
    case PCX_BREAK_BPP:
        bytes[3] = 4;
        break;
    case PCX_BREAK_PLANES:
        bytes[65] = 3;
        break;
    case PCX_BREAK_MARKER:
        bytes[marker] = 0;
        break;
    case PCX_BREAK_SHORT_DATA:
        // Removes the last data byte and not the file's last byte, so marker and palette stay
        // whole and are still found from the end.
        bytes.erase(bytes.begin() + (long)marker - 1);
        break;
    case PCX_BREAK_RUN_OVERRUN: {
        // The packets must be walked from the front: a byte of 0xC0 or more may be a count or the
        // value after a count, as in C1 C8, and looking back from the marker cannot tell which.
        size_t at = TOOL_PCX_HEADER, last = at;
        while (at < marker) {
            last = at;
            at += bytes[at] >= 0xC0 ? 2 : 1;
        }
        bool run = bytes[last] >= 0xC0;
        // A run of n that ends the image grows by 63 - n pixels; the reader's slack is 8.
        if (run && (bytes[last] & 0x3F) >= 55) {
            error = "the last run is too long to overrun the reader's slack";
            return false;
        }
        // 0xFF is a run of 63. A run has its count byte replaced; a single pixel gets the byte
        // inserted in front and becomes 63 pixels. A last run of 54 grows by 9, just past the
        // slack, while 55 would grow by only 8.
        if (run)
            bytes[last] = 0xFF;
        else
            bytes.insert(bytes.begin() + (long)last, 0xFF);
        break;
    }
    case PCX_BREAK_COUNT:
        break;
    }
    return true;
}

//==== Subcommands ==============================================================================

static bool Img_LoadPicture(const char *command, const char *path, int &width, int &height,
                            bytes_t &pixels) {
    // Reading and parsing share one message: the second step runs only if the first succeeded, so
    // error belongs to the step that failed.
    bytes_t bytes;
    std::string error;
    if (Tool_ReadFile(path, bytes, error) && Img_ReadLmp(bytes, width, height, pixels, error))
        return true;
    fprintf(stderr, "kvtool %s: %s: %s\n", command, path, error.c_str());
    return false;
}

static bool Img_LoadPalette(const char *command, const char *path, bytes_t &palette) {
    std::string error;
    if (!Tool_ReadFile(path, palette, error)) {
        fprintf(stderr, "kvtool %s: %s\n", command, error.c_str());
        return false;
    }
    // 256 colours of 3 bytes. The exact size lets Tga_Main look up any pixel value without a range
    // check, since index 255 ends at byte 768.
    if (palette.size() != 768) {
        fprintf(stderr, "kvtool %s: %s: a palette has 768 bytes\n", command, path);
        return false;
    }
    return true;
}

int Lmp_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool lmp OUT.lmp PICTURE.txt [--break VARIANT]\n"
                        "  makes a picture from its text form (see img_write.h)\n");
        return 2;
    }
    bytes_t text, out;
    std::string error;
    int width, height;
    bytes_t pixels;
    // The steps run in order and stop at the first failure, so out is complete when the line below
    // is reached. Bad arguments return 2, a failed step 1.
    if (!Tool_ReadFile(paths[1], text, error) ||
        !Img_ParseTextPicture(std::string(text.begin(), text.end()), width, height, pixels,
                              error) ||
        !Img_WriteLmp(width, height, pixels, out, error)) {
        fprintf(stderr, "kvtool lmp: %s: %s\n", paths[1], error.c_str());
        return 1;
    }
    return Tool_FinishWithBreak("lmp", paths[0], break_name, lmp_break_names,
                                LMP_BREAK_COUNT, Img_BreakLmp, out);
}

int Tga_Main(int argc, char **argv) {
    const char *paths[3] = {}, *break_name = nullptr;
    tga_options_t options;
    int n = 0;
    // An option that lacks its value falls through to the last branch. That sets n to 4, which
    // also stops later words from being taken as paths, so one bad word is enough to end in the
    // usage text.
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--break" && i + 1 < argc)
            break_name = argv[++i];
        else if (word == "--rle")
            options.rle = true;
        else if (word == "--24")
            options.bits = 24;
        else if (word == "--top-down")
            options.top_down = true;
        else if (word == "--id" && i + 1 < argc)
            options.id = argv[++i];
        else if (n < 3 && word[0] != '-')
            paths[n++] = argv[i];
        else
            n = 4;
    }
    if (n != 3) {
        fprintf(stderr, "usage: kvtool tga OUT.tga PICTURE.lmp PALETTE.lmp [--rle] [--24]"
                        " [--top-down] [--id TEXT] [--break VARIANT]\n"
                        "  index 255 becomes alpha 0, every other index opaque\n");
        return 2;
    }
    int width, height;
    bytes_t pixels, palette;
    if (!Img_LoadPicture("tga", paths[1], width, height, pixels) ||
        !Img_LoadPalette("tga", paths[2], palette))
        return 1;
    bytes_t rgba;
    // Index 255 keeps its palette colour and only loses its opacity; with --24 the alpha is
    // dropped and such pixels show that colour.
    for (uint8_t p : pixels) {
        rgba.insert(rgba.end(), &palette[p * 3], &palette[p * 3] + 3);
        rgba.push_back(p == 255 ? 0 : 255);
    }
    bytes_t out;
    std::string error;
    if (!Img_WriteTga(width, height, rgba, options, out, error))
        return Tool_Finish("tga", paths[0], out, error);
    return Tool_FinishWithBreak("tga", paths[0], break_name, tga_break_names,
                                TGA_BREAK_COUNT, Img_BreakTga, out);
}

// Every pixel is the same light grey and the shape lies in alpha alone: (1 - d²)² for a distance d
// from the centre, measured in radii, and 0 outside the circle. The square makes the edge fade out
// smoothly.
bytes_t Img_SmokePuff(int size) {
    bytes_t rgba;
    float   radius = size / 2.0f;
    unsigned seed = 1;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Half a pixel is added to measure from pixel centres, which keeps the puff
            // symmetrical: for size 2 the two columns lie at -0.5 and 0.5.
            float dx = (x + 0.5f - radius) / radius, dy = (y + 0.5f - radius) / radius;
            float fall = 1 - (dx * dx + dy * dy);
            fall = fall > 0 ? fall * fall : 0;
            // A linear congruential generator with a fixed start, wrapping in unsigned arithmetic,
            // so the same size gives the same grain on each run. The bits from 16 up are used
            // because the lowest ones repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            // Between 1 and 0.875, as 255 / 2040 is 0.125. The grain only ever lowers alpha, so
            // the rounded result stays within 255.
            float grain = 1 - ((seed >> 16) & 255) / 2040.0f;
            rgba.insert(rgba.end(), {200, 200, 200, (uint8_t)(255 * fall * grain + 0.5f)});
        }
    return rgba;
}

int Puff_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    int size = 0;
    // The second argument is a number, not a path. It is converted only once the arguments are
    // accepted, and text that is no number gives 0, which the lower limit refuses.
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name) ||
        (size = atoi(paths[1])) < 2 || size > 1024) {
        fprintf(stderr, "usage: kvtool puff OUT.tga SIZE\n"
                        "  a soft round puff of smoke, SIZE x SIZE (2 to 1024), 32-bit\n");
        return 2;
    }
    bytes_t     out;
    std::string error;
    Img_WriteTga(size, size, Img_SmokePuff(size), tga_options_t(), out, error);
    return Tool_Finish("puff", paths[0], out, error);
}

int Pcx_Main(int argc, char **argv) {
    const char *paths[3], *break_name;
    if (!Tool_PathArguments(argc, argv, 3, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool pcx OUT.pcx PICTURE.lmp PALETTE.lmp [--break VARIANT]\n");
        return 2;
    }
    int width, height;
    bytes_t pixels, palette;
    if (!Img_LoadPicture("pcx", paths[1], width, height, pixels) ||
        !Img_LoadPalette("pcx", paths[2], palette))
        return 1;
    bytes_t out;
    std::string error;
    // The palette goes into the file unchanged and the pixels stay indices, so unlike in Tga_Main
    // index 255 gets no special treatment.
    if (!Img_WritePcx(width, height, pixels, palette, out, error))
        return Tool_Finish("pcx", paths[0], out, error);
    return Tool_FinishWithBreak("pcx", paths[0], break_name, pcx_break_names,
                                PCX_BREAK_COUNT, Img_BreakPcx, out);
}
