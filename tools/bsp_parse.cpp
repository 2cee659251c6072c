// bsp_parse.cpp: reads the box-world source of a map into a bsp_source_t. Checks what the
// compile relies on (box order, texture names that match their contents); builds nothing.
//
// The source is line based; "#" at the start of a word begins a comment to the line's end.
// Words are separated by blanks; a word in double quotes may hold blanks.
//
//   texture NAME WIDTH HEIGHT PATTERN A B
//       Declares a generated texture: WIDTH and HEIGHT multiples of 16, PATTERN one of
//       checker, bricks, stripes, noise, solid; A and B palette indices 0-255. A texture that
//       is used but not declared gets a 64 x 64 checker (256 x 128 for sky) in colours taken
//       from its name.
//   vis rooms | full | off
//       rooms (default): leaves see every leaf of the open space they are connected to;
//       full: every row has every leaf set; off: no visibility lump at all.
//   outside TEXTURE
//       Texture of faces where open space meets the world's bounds (default "void").
//   entity CLASSNAME
//       Opens an entity. The first entity is worldspawn and holds the world's boxes; any
//       other entity with boxes becomes a brush model "*1", "*2", ... in source order and
//       gets a "model" key.
//     KEY VALUE...
//       A key of the open entity; its value is the rest of the line (words joined by one
//       blank). "origin 0 0 24" and "origin "0 0 24"" are the same.
//     box CONTENTS X0 Y0 Z0 X1 Y1 Z1 TEXTURE
//       An axis-aligned box from (X0 Y0 Z0) to (X1 Y1 Z1), each X0 below X1. CONTENTS is one
//       of solid, water, slime, lava, sky, or empty (which takes no TEXTURE). Liquid textures
//       begin with "*", sky textures with "sky", solid ones with neither. Brush entities take
//       solid boxes only.
//   end
//       Closes the open entity.
//
// Where boxes overlap, the later box decides the contents and the texture, so rooms can be
// carved out of a solid block with empty boxes and filled with liquid boxes. Open space is
// what no box covers inside the world's bounds (the bounds of the worldspawn boxes) and
// what empty boxes carve; beyond the bounds the world is solid.
// Light entities (classname beginning with "light") light the faces: "origin", "light"
// (brightness, default 300), "style" (light style 0-254, default 0). The worldspawn key
// "light" is the least light every face gets.

#include "tools/bsp_local.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

//==== Local types =============================================================================

typedef struct {
    const char *word;
    int         contents;
} bsp_contents_word_t;

static const bsp_contents_word_t bsp_contents_words[] = {
    {"solid", BSP_CONTENTS_SOLID}, {"water", BSP_CONTENTS_WATER}, {"slime", BSP_CONTENTS_SLIME},
    {"lava", BSP_CONTENTS_LAVA},   {"sky", BSP_CONTENTS_SKY},     {"empty", BSP_CONTENTS_EMPTY},
};

static const struct {
    const char    *word;
    bsp_vis_mode_t mode;
} bsp_vis_words[] = {{"rooms", BSP_VIS_ROOMS}, {"full", BSP_VIS_FULL}, {"off", BSP_VIS_OFF}};

static const char *const bsp_pattern_words[] = {"checker", "bricks", "stripes", "noise", "solid"};

//==== Static helpers ==========================================================================

static std::string BSP_LineError(int line, const std::string &text) {
    return "line " + std::to_string(line) + ": " + text;
}

// Splits a line into words; false when a quote is left open.
static bool BSP_SplitWords(const std::string &line, std::vector<std::string> &words) {
    size_t i = 0;
    while (i < line.size()) {
        if (isspace((unsigned char)line[i])) {
            i++;
            continue;
        }
        if (line[i] == '#')
            break;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        size_t start = i;
        while (i < line.size() && !isspace((unsigned char)line[i]) && line[i] != '"')
            i++;
        words.push_back(line.substr(start, i - start));
    }
    return true;
}

static bool BSP_ParseNumber(const std::string &word, double *value) {
    if (word.empty())
        return false;
    char *end = nullptr;
    *value = strtod(word.c_str(), &end);
    return *end == 0 && *value > -1e7 && *value < 1e7;
}

static bool BSP_ParseInt(const std::string &word, int lo, int hi, int *value) {
    double v;
    if (!BSP_ParseNumber(word, &v) || v != (double)(int)v || v < lo || v > hi)
        return false;
    *value = (int)v;
    return true;
}

static bool BSP_StartsWithNoCase(const std::string &text, const char *prefix) {
    size_t n = strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (tolower((unsigned char)text[i]) != prefix[i])
            return false;
    return true;
}

// The texture rule that keeps a face's drawing (sky, liquid, lit) in step with the box.
static const char *BSP_TextureMismatch(int contents, const std::string &texture) {
    bool liquid_name = !texture.empty() && texture[0] == '*';
    bool sky_name = BSP_StartsWithNoCase(texture, "sky");
    if (contents == BSP_CONTENTS_SKY)
        return sky_name ? nullptr : "sky boxes need a texture beginning with \"sky\"";
    if (contents == BSP_CONTENTS_SOLID)
        return liquid_name || sky_name
            ? "solid boxes need a texture beginning with neither \"*\" nor \"sky\"" : nullptr;
    return liquid_name ? nullptr : "liquid boxes need a texture beginning with \"*\"";
}

static bool BSP_CheckName(const std::string &name, int line, const char *what,
                          std::string &error) {
    if (name.empty() || name.size() > 15) {
        error = BSP_LineError(line, std::string(what) + " name '" + name +
                                        "' must have 1 to 15 characters");
        return false;
    }
    return true;
}

static bool BSP_ParseBox(const std::vector<std::string> &words, int line, bsp_box_t &box,
                         std::string &error) {
    box.contents = 0;
    for (const auto &cw : bsp_contents_words)
        if (words.size() > 1 && words[1] == cw.word)
            box.contents = cw.contents;
    bool empty = box.contents == BSP_CONTENTS_EMPTY;
    if (words.size() != (empty ? 8u : 9u)) {
        error = BSP_LineError(line, empty ? "box empty takes X0 Y0 Z0 X1 Y1 Z1"
                                          : "box takes CONTENTS X0 Y0 Z0 X1 Y1 Z1 TEXTURE");
        return false;
    }
    if (box.contents == 0) {
        error = BSP_LineError(line, "unknown contents '" + words[1] + "'");
        return false;
    }
    for (int i = 0; i < 6; i++) {
        double *dst = i < 3 ? &box.mins[i] : &box.maxs[i - 3];
        if (!BSP_ParseNumber(words[2 + i], dst)) {
            error = BSP_LineError(line, "bad coordinate '" + words[2 + i] + "'");
            return false;
        }
    }
    for (int a = 0; a < 3; a++) {
        if (box.mins[a] < box.maxs[a])
            continue;
        error = BSP_LineError(line, "box is empty on axis " + std::to_string(a) +
                                        " (the first corner must be the lower one)");
        return false;
    }
    box.line = line;
    if (empty)
        return true;
    box.texture = words[8];
    if (!BSP_CheckName(box.texture, line, "texture", error))
        return false;
    if (const char *mismatch = BSP_TextureMismatch(box.contents, box.texture)) {
        error = BSP_LineError(line, std::string(mismatch) + " ('" + box.texture + "')");
        return false;
    }
    return true;
}

static bool BSP_ParseTextureDef(const std::vector<std::string> &words, int line,
                                bsp_source_t &source, std::string &error) {
    if (words.size() != 7) {
        error = BSP_LineError(line, "texture takes NAME WIDTH HEIGHT PATTERN A B");
        return false;
    }
    bsp_texdef_t def;
    def.name = words[1];
    if (!BSP_CheckName(def.name, line, "texture", error))
        return false;
    for (const auto &other : source.textures) {
        if (other.name != def.name)
            continue;
        error = BSP_LineError(line, "texture '" + def.name + "' declared twice");
        return false;
    }
    if (!BSP_ParseInt(words[2], 16, 1024, &def.width) || def.width % 16 ||
        !BSP_ParseInt(words[3], 16, 1024, &def.height) || def.height % 16) {
        error = BSP_LineError(line, "texture size must be multiples of 16 from 16 to 1024");
        return false;
    }
    int pattern = -1;
    for (int i = 0; i < (int)(sizeof(bsp_pattern_words) / sizeof(bsp_pattern_words[0])); i++)
        if (words[4] == bsp_pattern_words[i])
            pattern = i;
    if (pattern < 0) {
        error = BSP_LineError(line, "unknown pattern '" + words[4] + "'");
        return false;
    }
    def.pattern = (bsp_pattern_t)pattern;
    if (!BSP_ParseInt(words[5], 0, 255, &def.colour_a) ||
        !BSP_ParseInt(words[6], 0, 255, &def.colour_b)) {
        error = BSP_LineError(line, "colours are palette indices 0-255");
        return false;
    }
    source.textures.push_back(def);
    return true;
}

static bool BSP_ParseGlobal(const std::vector<std::string> &words, int line,
                            bsp_source_t &source, std::string &error) {
    const std::string &w = words[0];
    if (w == "texture")
        return BSP_ParseTextureDef(words, line, source, error);
    if (w == "vis") {
        for (const auto &vw : bsp_vis_words) {
            if (words.size() != 2 || words[1] != vw.word)
                continue;
            source.vis = vw.mode;
            return true;
        }
        error = BSP_LineError(line, "vis takes rooms, full or off");
        return false;
    }
    if (w == "outside") {
        if (words.size() == 2) {
            source.outside_texture = words[1];
            return BSP_CheckName(source.outside_texture, line, "texture", error);
        }
        error = BSP_LineError(line, "outside takes one TEXTURE");
        return false;
    }
    error = BSP_LineError(line, "unknown statement '" + w + "'");
    return false;
}

static bool BSP_ParseKey(const std::vector<std::string> &words, int line, bsp_entity_t &entity,
                         std::string &error) {
    bsp_keyvalue_t kv;
    kv.key = words[0];
    for (size_t i = 1; i < words.size(); i++)
        kv.value += (i > 1 ? " " : "") + words[i];
    // The entity text quotes keys and values and has no escapes.
    if (kv.key.find('"') != std::string::npos || kv.value.find('"') != std::string::npos ||
        kv.key.empty()) {
        error = BSP_LineError(line, "bad key '" + kv.key + "'");
        return false;
    }
    if (kv.key == "classname" || kv.key == "model") {
        error = BSP_LineError(line, "key '" + kv.key + "' is set by the builder");
        return false;
    }
    entity.keys.push_back(kv);
    return true;
}

// Checks that hold for the whole source once it has been read.
static bool BSP_CheckSource(const bsp_source_t &source, std::string &error) {
    if (source.entities.empty() ||
        BSP_EntityValue(source.entities[0], "classname", "") != "worldspawn") {
        error = "the first entity must be worldspawn";
        return false;
    }
    if (source.entities[0].boxes.empty()) {
        error = BSP_LineError(source.entities[0].line, "worldspawn has no boxes");
        return false;
    }
    for (size_t i = 1; i < source.entities.size(); i++) {
        const bsp_entity_t &e = source.entities[i];
        if (BSP_EntityValue(e, "classname", "") == "worldspawn") {
            error = BSP_LineError(e.line, "a second worldspawn");
            return false;
        }
        for (const auto &box : e.boxes) {
            if (box.contents == BSP_CONTENTS_SOLID)
                continue;
            error = BSP_LineError(box.line, "brush entities take solid boxes only");
            return false;
        }
    }
    return true;
}

//==== Entry points ============================================================================

std::string BSP_EntityValue(const bsp_entity_t &entity, const char *key, const char *def) {
    for (const auto &kv : entity.keys)
        if (kv.key == key)
            return kv.value;
    return def;
}

bool BSP_ParseMap(const std::string &text, bsp_source_t &source, std::string &error) {
    source = bsp_source_t();
    bsp_entity_t *open = nullptr;
    int line = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        line++;
        std::vector<std::string> words;
        if (!BSP_SplitWords(raw, words)) {
            error = BSP_LineError(line, "unclosed quote");
            return false;
        }
        if (words.empty())
            continue;
        if (words[0] == "entity") {
            if (open) {
                error = BSP_LineError(line, "entity inside an entity (missing end)");
                return false;
            }
            if (words.size() != 2) {
                error = BSP_LineError(line, "entity takes one CLASSNAME");
                return false;
            }
            source.entities.push_back(bsp_entity_t());
            open = &source.entities.back();
            open->line = line;
            open->keys.push_back({"classname", words[1]});
            continue;
        }
        if (words[0] == "end") {
            if (!open) {
                error = BSP_LineError(line, "end without entity");
                return false;
            }
            open = nullptr;
            continue;
        }
        if (!open) {
            if (!BSP_ParseGlobal(words, line, source, error))
                return false;
            continue;
        }
        if (words[0] == "box") {
            bsp_box_t box;
            if (!BSP_ParseBox(words, line, box, error))
                return false;
            open->boxes.push_back(box);
            continue;
        }
        if (!BSP_ParseKey(words, line, *open, error))
            return false;
    }
    if (open) {
        error = BSP_LineError(open->line, "entity without end");
        return false;
    }
    return BSP_CheckSource(source, error);
}
