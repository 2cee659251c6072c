// mod_fixture.h: what the model tests share: an engine with a fresh game directory on disk and
// the model registry up, files of the data tools written into it, and a record of the texture
// uploads the loaders ask for.
#pragma once

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/fs.h"
#include "model/model.h"
#include "tests/support/test_support.h"
#include "tools/bsp_map.h"
#include "tools/mdl_write.h"
#include "tools/spr_write.h"
#include "tools/tools.h"

typedef struct {
    std::string identifier;
    int         width, height;
    int         mipmap, alpha, bytes_per_pixel, freeable;
    bytes_t     data;
} mod_test_upload_t;

inline std::string                    mod_test_base;
inline std::vector<std::string>       mod_test_arg_text;
inline std::vector<const char *>      mod_test_args;
inline std::vector<mod_test_upload_t> mod_test_uploads;

// Numbers the uploads 1, 2, ... in order, as a texture manager would.
inline int ModTest_UploadHook(const char *identifier, int width, int height, const byte *data,
                              int mipmap, int alpha, int bytes_per_pixel, int freeable) {
    mod_test_upload_t upload = {identifier, width, height, mipmap, alpha, bytes_per_pixel,
                                freeable, {}};
    upload.data.assign(data, data + (size_t)width * height * bytes_per_pixel);
    mod_test_uploads.push_back(upload);
    return (int)mod_test_uploads.size();
}

// Memory, commands, cvars, the console, a search path over an empty "kelvane" directory, the
// registry and the notexture texture; a dedicated server unless client is set, in which case
// the uploads are recorded. Extra words go onto the command line.
inline void ModTest_Start(const std::vector<std::string> &extra = {}, bool client = false) {
    Test_StartEngine();
    mod_test_base = Test_TempDir();
    Test_WriteFile(mod_test_base + "/kelvane/.keep", "");
    mod_test_arg_text = {"", "-basedir", mod_test_base};
    mod_test_arg_text.insert(mod_test_arg_text.end(), extra.begin(), extra.end());
    mod_test_args.clear();
    for (const auto &arg : mod_test_arg_text)
        mod_test_args.push_back(arg.c_str());
    COM_SetupArgs((int)mod_test_args.size(), mod_test_args.data());
    COM_InitSearchPath();
    Mod_Init();
    R_BuildNoTexture();
    clstatic.state = client ? CA_DISCONNECTED : CA_DEDICATED;
    static const mod_textures_t recorder = {ModTest_UploadHook, [] {}};
    Mod_SetTextures(client ? &recorder : nullptr);
    mod_test_uploads.clear();
    Test_TakeConsole();
}

// A game file under the game directory, e.g. "maps/test.bsp".
inline void ModTest_WriteGameFile(const std::string &name, const bytes_t &data) {
    Test_WriteFile(mod_test_base + "/kelvane/" + name, data);
}

// Writes the file and loads it under that name with the crash flag set.
inline model_t *ModTest_Load(const std::string &name, const bytes_t &data) {
    ModTest_WriteGameFile(name, data);
    return Mod_LoadByName(name.c_str(), 1);
}

// The files of the data tools; a refusal fails the test.
inline bytes_t ModTest_MapBytes(const char *text) {
    bytes_t     bytes;
    std::string error;
    if (!BSP_BuildFromText(text, bytes, error))
        ADD_FAILURE() << "BSP_BuildFromText: " << error;
    return bytes;
}

inline bsp_file_t ModTest_MapRecords(const bytes_t &bytes) {
    bsp_file_t  file;
    std::string error;
    if (!BSP_ReadFile(bytes, file, error))
        ADD_FAILURE() << "BSP_ReadFile: " << error;
    return file;
}

inline bytes_t ModTest_AliasBytes(const mdl_model_t &model) {
    bytes_t     bytes;
    std::string error;
    if (!Mdl_Write(model, bytes, error))
        ADD_FAILURE() << "Mdl_Write: " << error;
    return bytes;
}

inline bytes_t ModTest_SpriteBytes(const spr_sprite_t &sprite) {
    bytes_t     bytes;
    std::string error;
    if (!Spr_Write(sprite, bytes, error))
        ADD_FAILURE() << "Spr_Write: " << error;
    return bytes;
}

// Writes and loads the file; a fatal error comes back as its message, "" when it loaded.
inline std::string ModTest_TryLoad(const std::string &name, const bytes_t &data,
                                   model_t **out = nullptr) {
    ModTest_WriteGameFile(name, data);
    try {
        model_t *model = Mod_LoadByName(name.c_str(), 1);
        if (out)
            *out = model;
    } catch (const sys_fatal_t &fatal) {
        return fatal.message;
    }
    return "";
}

// Fills in the sizes an expected message names: {S}, {S+2} and {S+4} of the broken file, {V}
// of the valid one.
inline std::string ModTest_Sizes(std::string text, size_t size, size_t valid) {
    const std::pair<std::string, size_t> tokens[] = {
        {"{S+2}", size + 2}, {"{S+4}", size + 4}, {"{S}", size}, {"{V}", valid}};
    for (const auto &token : tokens)
        for (size_t at; (at = text.find(token.first)) != std::string::npos;)
            text.replace(at, token.first.size(), std::to_string(token.second));
    return text;
}

inline float ModTest_Float(const int32_t *words, int index) {
    float value;
    memcpy(&value, &words[index], sizeof(value));
    return value;
}
