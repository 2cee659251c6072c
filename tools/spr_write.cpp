// spr_write.cpp: writes and deliberately breaks sprites, and makes the sample sprite. The
// breaker finds its way through a file by walking the frames as the format lays them out.

#include "tools/spr_write.h"

#include <algorithm>
#include <climits>
#include <cstring>

//==== Limits and local types ===================================================================

#define SPR_TYPE_GROUP       1
// The largest size_t, which no offset into a file can equal, so it is free to mean that no group
// was met.
#define SPR_NOT_FOUND        ((size_t)-1)

// Where the parts of a sprite of ours are, found by Spr_Walk.
typedef struct {
    size_t group;                    // type word of the first group, or SPR_NOT_FOUND
    // Set only together with group, so compare group with SPR_NOT_FOUND before reading it.
    int    group_count;
    size_t last_picture;             // header of the picture that ends the file
} spr_layout_t;

//==== State ====================================================================================

const char *const spr_break_names[SPR_BREAK_COUNT] = {
    "short-header", "no-frame-type", "magic", "version", "frames-zero", "frames-negative",
    "frames-past-end", "picture-past-end", "picture-negative", "picture-wrap",
    "picture-wrap-rgba", "picture-huge", "truncate", "frame-type", "group-negative",
    "group-huge", "interval-zero", "interval-negative", "interval-nan",
};

//==== Static helpers ===========================================================================

static int Spr_PixelSize(int version) {
    return version == TOOL_SPR_VERSION_32 ? 4 : 1;
}

// The first layout fault of the sprite, or an empty string.
static std::string Spr_CheckLayout(const spr_sprite_t &s) {
    int bpp = Spr_PixelSize(s.version);
    for (size_t i = 0; i < s.frames.size(); i++) {
        const spr_frame_t &f = s.frames[i];
        std::string where = "frame " + std::to_string(i);
        // Intervals on a single frame are neither refused here nor written by Spr_Write.
        if (!f.group && f.pictures.size() != 1)
            return where + ": a single frame has one picture, not " +
                   std::to_string(f.pictures.size());
        // A group with no pictures and no intervals passes here, yet Spr_Walk refuses the file it
        // gives, so such a sprite can be written but not broken.
        if (f.group && f.intervals.size() != f.pictures.size())
            return where + ": " + std::to_string(f.intervals.size()) + " intervals for " +
                   std::to_string(f.pictures.size()) + " pictures";
        for (const spr_picture_t &p : f.pictures) {
            // Has to come before the size check: -2 x -4 multiplies to 8 and would match a picture
            // of 8 bytes.
            if (p.width < 0 || p.height < 0)
                return where + ": picture size " + std::to_string(p.width) + " x " +
                       std::to_string(p.height);
            if ((int64_t)p.pixels.size() != (int64_t)p.width * p.height * bpp)
                return where + ": " + std::to_string(p.pixels.size()) + " bytes for a " +
                       std::to_string(p.width) + " x " + std::to_string(p.height) +
                       " picture of " + std::to_string(bpp) + " bytes a pixel";
        }
    }
    return "";
}

// True when length bytes starting at at lie inside the file. A stretch that ends exactly at the
// file's end fits, and a negative length does not.
static bool Spr_Fits(const bytes_t &bytes, size_t at, int64_t length) {
    return length >= 0 && (int64_t)at + length <= (int64_t)bytes.size();
}

// The picture at at, or false when its header or pixels leave the file; at moves past it.
static bool Spr_WalkPicture(const bytes_t &bytes, size_t &at, int bpp) {
    if (!Spr_Fits(bytes, at, TOOL_SPR_PICTURE))
        return false;
    int64_t width = Tool_GetLong(bytes, at + 8), height = Tool_GetLong(bytes, at + 12);
    // With both sides at most INT32_MAX / 4, below 2^29, the product times 4 stays below 2^60, so
    // the 64-bit size further down cannot overflow. A side of 0 is allowed and leaves a picture
    // that is only its 16-byte header.
    if (width < 0 || height < 0 || width > INT32_MAX / 4 || height > INT32_MAX / 4)
        return false;
    int64_t size = TOOL_SPR_PICTURE + width * height * bpp;
    if (!Spr_Fits(bytes, at, size))
        return false;
    at += (size_t)size;
    return true;
}

// Walks a file of ours frame by frame; false when a count or size leads outside the file or
// the walk does not end exactly at the file's end.
static bool Spr_Walk(const bytes_t &bytes, spr_layout_t &lay) {
    // The size test comes first, because the tag, the version and the frame count are all read
    // from the 36 header bytes.
    if (bytes.size() < TOOL_SPR_HEADER || memcmp(bytes.data(), "KASP", 4) != 0)
        return false;
    int bpp = Spr_PixelSize(Tool_GetLong(bytes, 4));
    int64_t frames = Tool_GetLong(bytes, 24);
    // A frame takes at least the 4 bytes of its type word, so a count above the file's size cannot
    // be real.
    if (frames < 1 || frames > (int64_t)bytes.size())
        return false;
    // Only group needs a starting value: with at least one frame, and at least one picture in
    // each, the loop is sure to set last_picture before the walk can succeed.
    lay.group = SPR_NOT_FOUND;
    size_t at = TOOL_SPR_HEADER;
    for (int64_t i = 0; i < frames; i++) {
        if (!Spr_Fits(bytes, at, 4))
            return false;
        size_t type_at = at;
        int64_t count = 1;
        at += 4;
        // Any type other than 0 is read as a group, so a file that already had
        // SPR_BREAK_FRAME_TYPE applied still walks.
        if (Tool_GetLong(bytes, type_at) != 0) {
            if (!Spr_Fits(bytes, at, 4))
                return false;
            count = Tool_GetLong(bytes, at);
            // The count word and one 4-byte interval per picture must fit: a group of 2 needs 4 +
            // 8 = 12 bytes after its type word.
            if (count < 1 || !Spr_Fits(bytes, at, 4 + 4 * count))
                return false;
            at += 4 + 4 * (size_t)count;
            // Later groups are walked but not recorded, since the group variants damage the first
            // one.
            if (lay.group == SPR_NOT_FOUND) {
                lay.group = type_at;
                lay.group_count = (int)count;
            }
        }
        for (int64_t j = 0; j < count; j++) {
            // Overwritten for each picture, so after the walk it holds the header of the one that
            // ends the file.
            lay.last_picture = at;
            if (!Spr_WalkPicture(bytes, at, bpp))
                return false;
        }
    }
    return at == bytes.size();
}

//==== Writing ==================================================================================

bool Spr_Write(const spr_sprite_t &sprite, bytes_t &out, std::string &error) {
    // Also clears an old message, as a sound layout gives an empty string. Nothing touches out
    // until both this check and the size check have passed, so a refused sprite leaves the
    // caller's bytes as they were.
    error = Spr_CheckLayout(sprite);
    if (!error.empty())
        return false;
    int width = 0, height = 0;
    int64_t size = TOOL_SPR_HEADER;
    for (const spr_frame_t &f : sprite.frames) {
        // The type word, and for a group its count and intervals as well: 4 + 4 + 2 * 4 = 16 bytes
        // for two pictures. This sum has to follow the writing loop below. The version 1 sample
        // comes to 36 + 28 + 16 + 24 + 22 = 126 bytes.
        size += 4 + (f.group ? 4 + 4 * (int64_t)f.pictures.size() : 0);
        for (const spr_picture_t &p : f.pictures) {
            size += TOOL_SPR_PICTURE + (int64_t)p.pixels.size();
            // Width and height are maximised separately, so the result may match no single
            // picture: the sample's 4 x 2 and 2 x 3 give 4 x 3. Without pictures both stay 0.
            width = std::max(width, p.width);
            height = std::max(height, p.height);
        }
    }
    if (size > INT32_MAX) {
        error = "sprite of " + std::to_string(size) + " bytes does not fit 32-bit offsets";
        return false;
    }

    out.clear();
    out.reserve((size_t)size);
    Tool_PutTag(out, "KASP");
    Tool_PutLong(out, sprite.version);
    Tool_PutLong(out, sprite.type);
    Tool_PutFloat(out, sprite.bounding_radius);
    // Any negative value, not just -1, selects the computed size, while 0 is written as it stands.
    Tool_PutLong(out, sprite.width < 0 ? width : sprite.width);
    Tool_PutLong(out, sprite.height < 0 ? height : sprite.height);
    Tool_PutLong(out, (int64_t)sprite.frames.size());
    Tool_PutFloat(out, sprite.beam_length);
    Tool_PutLong(out, sprite.sync_type);
    for (const spr_frame_t &f : sprite.frames) {
        // The group flag alone decides the type word, so a frame written here has type 0 or 1.
        // Type 2 comes only from Spr_Break.
        Tool_PutLong(out, f.group ? SPR_TYPE_GROUP : 0);
        if (f.group) {
            Tool_PutLong(out, (int64_t)f.pictures.size());
            for (float interval : f.intervals)
                Tool_PutFloat(out, interval);
        }
        for (const spr_picture_t &p : f.pictures) {
            Tool_PutLong(out, p.origin_x);
            Tool_PutLong(out, p.origin_y);
            Tool_PutLong(out, p.width);
            Tool_PutLong(out, p.height);
            Tool_PutBytes(out, p.pixels);
        }
    }
    return true;
}

// Holds one single frame and one group of two, so the picture variants and the group variants of
// Spr_Break both find their target. The group comes last, which makes its second picture the one
// that ends the file.
spr_sprite_t Spr_MakeSample(int version) {
    int bpp = Spr_PixelSize(version);
    spr_sprite_t s;
    s.version = version;
    s.bounding_radius = 3;

    // Each picture centred on the origin; pixel bytes count up so that a misplaced row shows.
    const int sizes[3][2] = {{4, 2}, {4, 2}, {2, 3}};
    spr_picture_t pictures[3];
    for (int i = 0; i < 3; i++) {
        spr_picture_t &p = pictures[i];
        p.width = sizes[i][0];
        p.height = sizes[i][1];
        // The top edge of an odd height is rounded up: 3 rows start at y = 2 and end at y = -1.
        // The farthest corner of any of the three pictures is then sqrt(5), about 2.24, from the
        // origin, inside the bounding radius of 3.
        p.origin_x = -p.width / 2;
        p.origin_y = (p.height + 1) / 2;
        // The pictures start at 0x10, 0x20 and 0x30. Even with 4 bytes a pixel the highest value
        // is 0x30 + 23 = 0x47, so no byte wraps and version 1 gets no transparent index 255.
        for (int k = 0; k < p.width * p.height * bpp; k++)
            p.pixels.push_back((uint8_t)(0x10 * (i + 1) + k));
    }
    s.frames.push_back({false, {}, {pictures[0]}});
    s.frames.push_back({true, {0.1f, 0.25f}, {pictures[1], pictures[2]}});
    return s;
}

//==== Broken variants ==========================================================================

bool Spr_Break(bytes_t &bytes, int kind, std::string &error) {
    if (!Tool_KnownVariant(kind, SPR_BREAK_COUNT, error))
        return false;
    spr_layout_t lay;
    // Walked before anything is changed, because each case below relies on offsets found in an
    // intact file. On failure the bytes are left alone.
    if (!Spr_Walk(bytes, lay)) {
        error = "not a sprite of Spr_Write";
        return false;
    }
    // Relies on the order of spr_break_t: every kind from SPR_BREAK_FRAME_TYPE on edits a group. A
    // new kind that needs no group belongs before it.
    if (kind >= SPR_BREAK_FRAME_TYPE && lay.group == SPR_NOT_FOUND) {
        error = "needs a frame group";
        return false;
    }
    size_t last = lay.last_picture;
    size_t group = lay.group;

    switch ((spr_break_t)kind) {
    case SPR_BREAK_SHORT_HEADER:
        bytes.resize(TOOL_SPR_HEADER - 1);
        break;
    // Three bytes of the first type word remain, one too few to read it.
    case SPR_BREAK_NO_FRAME_TYPE:
        bytes.resize(TOOL_SPR_HEADER + 3);
        break;
    case SPR_BREAK_MAGIC:
        bytes[3] = 'X';
        break;
    case SPR_BREAK_VERSION:
        Tool_SetLong(bytes, 4, 2);
        break;
    case SPR_BREAK_FRAMES_ZERO:
        Tool_SetLong(bytes, 24, 0);
        break;
    case SPR_BREAK_FRAMES_NEGATIVE:
        Tool_SetLong(bytes, 24, -1);
        break;
    // The walk has shown that the real frames end exactly at the file's end, so the added frame
    // would begin there.
    case SPR_BREAK_FRAMES_PAST_END:
        Tool_SetLong(bytes, 24, Tool_GetLong(bytes, 24) + 1);
        break;
    // For the sample in version 1, 2 x 3 becomes 2 x 4: 8 bytes claimed where 6 are stored.
    case SPR_BREAK_PICTURE_PAST_END:
        Tool_SetLong(bytes, last + 12, Tool_GetLong(bytes, last + 12) + 1);
        break;
    case SPR_BREAK_PICTURE_NEGATIVE:
        Tool_SetLong(bytes, last + 8, -1);
        break;
    case SPR_BREAK_PICTURE_WRAP:
        Tool_SetLong(bytes, last + 8, 65536);
        Tool_SetLong(bytes, last + 12, 65536);
        break;
    // 16384 * 65536 is 2^30, still a positive 32-bit number. Only the factor of 4 takes it to
    // 2^32.
    case SPR_BREAK_PICTURE_WRAP_RGBA:
        Tool_SetLong(bytes, last + 8, 16384);
        Tool_SetLong(bytes, last + 12, 65536);
        break;
    case SPR_BREAK_PICTURE_HUGE:
        Tool_SetLong(bytes, last + 8, 0x7fffffff);
        Tool_SetLong(bytes, last + 12, 0x7fffffff);
        break;
    // The file ends with the last picture, so the byte lost is normally a pixel's, while every
    // count and size still claims it.
    case SPR_BREAK_TRUNCATE:
        bytes.pop_back();
        break;
    case SPR_BREAK_FRAME_TYPE:
        Tool_SetLong(bytes, group, 2);
        break;
    case SPR_BREAK_GROUP_NEGATIVE:
        Tool_SetLong(bytes, group + 4, -1);
        break;
    // At 4 bytes each, 2^30 intervals take 2^32 bytes, which is 0 in 32-bit arithmetic.
    case SPR_BREAK_GROUP_HUGE:
        Tool_SetLong(bytes, group + 4, (int64_t)1 << 30);
        break;
    // Intervals start 8 bytes after the type word, behind the count. All bits zero is 0.0f, so an
    // integer write will do.
    case SPR_BREAK_INTERVAL_ZERO:
        Tool_SetLong(bytes, group + 8 + (lay.group_count > 1 ? 4 : 0), 0);
        break;
    case SPR_BREAK_INTERVAL_NEGATIVE:
        Tool_SetLong(bytes, group + 8, 0xBF800000);   // -1.0f
        break;
    case SPR_BREAK_INTERVAL_NAN:
        Tool_SetLong(bytes, group + 8, 0x7FC00000);   // a quiet NaN
        break;
    // Not reached, as Tool_KnownVariant has refused this value. It is listed so that the switch
    // names every enumerator.
    case SPR_BREAK_COUNT:
        break;
    }
    return true;
}
