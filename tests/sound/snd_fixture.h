// snd_fixture.h: what the sound tests share: the engine up with sound started on the simulated
// output (a ring in memory), a game directory for sound files, sounds placed straight into
// the cache, and the ring read back.
#pragma once

#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "sound/snd_local.h"
#include "tests/support/test_support.h"
#include "tools/wav_write.h"

#define SND_TEST_MEMORY (32 * 1024 * 1024)

// Starts the engine on a fresh game directory (its path is returned) with the given switches
// ("-simsound" unless told otherwise) and runs S_Init.
inline std::string SndTest_Start(std::vector<std::string> switches = {"-simsound"},
                                 const std::string &base = "") {
    S_ResetState();
    std::string dir = base.empty() ? Test_TempDir() : base;
    std::vector<std::string> args = {"-basedir", dir};
    args.insert(args.end(), switches.begin(), switches.end());
    Test_StartEngine(args, SND_TEST_MEMORY);
    host_startup_parms.memsize = SND_TEST_MEMORY;
    COM_InitSearchPath();
    S_Init();
    return dir;
}

// A sound of the given name whose converted data is samples (8-bit values as signed bytes,
// or 16-bit ones), as if loaded at the output's rate.
inline sfx_t *SndTest_CachedSound(const char *name, int width, const std::vector<int> &samples,
                                  int loopstart = -1) {
    sfx_t *sfx = S_FindName(name);
    if (sfx->cache.data)
        Cache_Free(&sfx->cache);
    int size = (int)(sizeof(sfxdata_t) + samples.size() * width);
    sfxdata_t *sc = (sfxdata_t *)Cache_Alloc(&sfx->cache, size, name);
    sc->length = (int)samples.size();
    sc->loopstart = loopstart;
    sc->speed = sound_device ? sound_device->speed : 0;
    sc->width = width;
    sc->stereo = 0;
    byte *out = S_SfxSamples(sc);
    for (size_t i = 0; i < samples.size(); i++) {
        if (width == 1) {
            out[i] = (byte)(int8_t)samples[i];
        } else {
            int16_t v = (int16_t)samples[i];
            memcpy(out + 2 * i, &v, 2);
        }
    }
    return sfx;
}

// Puts sfx on dynamic channel 4 + index with the given volumes, starting now.
inline sndchannel_t *SndTest_Channel(int index, sfx_t *sfx, int leftvol, int rightvol) {
    sndchannel_t *ch = &snd.channels[NUM_AMBIENTS + index];
    *ch = sndchannel_t{};
    ch->sfx = sfx;
    ch->leftvol = leftvol;
    ch->rightvol = rightvol;
    ch->entnum = 1000 + index;
    ch->end = snd.painted_until + ((sfxdata_t *)sfx->cache.data)->length;
    return ch;
}

// The 16-bit stereo ring as (left, right) frames from frame first on.
inline std::vector<std::pair<int, int>> SndTest_Frames(int first, int count) {
    std::vector<std::pair<int, int>> frames;
    const int16_t *ring = (const int16_t *)sound_device->buffer;
    int ring_frames = sound_device->samples / 2;
    for (int i = 0; i < count; i++) {
        int f = (first + i) % ring_frames;
        frames.push_back({ring[2 * f], ring[2 * f + 1]});
    }
    return frames;
}

// A WAV file made by the data tools, written into the game directory as sound/<name>.
inline void SndTest_WriteWav(const std::string &dir, const std::string &name,
                             const bytes_t &file) {
    Test_WriteFile(dir + "/kelvane/sound/" + name, std::vector<unsigned char>(file.begin(),
                                                                              file.end()));
}

inline bytes_t SndTest_Wav(const wav_options_t &options, const bytes_t &data) {
    bytes_t     out;
    std::string error;
    EXPECT_TRUE(Wav_Write(options, data, out, error)) << error;
    return out;
}
