// snd_wav.cpp: walks the chunks of a sound file, checks what it reads against the file's
// size, and converts the samples to the output's rate. The result lives on the cache, under
// the registry's entry; reloading after an eviction is the caller's S_LoadSound again.
#include <string.h>

#include "core/console.h"
#include "core/fs.h"
#include "sound/snd_local.h"

//==== Limits and local types ==================================================================

#define WAV_LOCAL_BUFFER  1024      // small files load onto the stack
#define MAX_WAV_RATE      384000    // beyond it a rate is taken for damage; stereo doubles it

// The chunk walk over one file. Positions are 64-bit: a chunk's start plus its length can
// pass the int range.
typedef struct {
    const byte *data;
    int64_t     length;             // of the file
    int64_t     list_start;         // where the current chunk list begins
    int64_t     next;               // where the next search goes on
    int64_t     chunk;              // tag of the last chunk found
    int64_t     chunk_length;       // its data length
    int64_t     cursor;             // of Riff_GetShort and Riff_GetLong
} riff_t;

//==== State ===================================================================================

static riff_t riff;

//==== Chunk walking ===========================================================================

static int Riff_GetShort(void) {
    const byte *p = riff.data + riff.cursor;
    riff.cursor += 2;
    return (int16_t)(p[0] | p[1] << 8);
}

static int Riff_GetLong(void) {
    const byte *p = riff.data + riff.cursor;
    riff.cursor += 4;
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

static int Riff_NextChunk(const char *tag) {
    for (;;) {
        if (riff.length - riff.next < 8)
            return 0;
        riff.cursor = riff.next + 4;
        int length = Riff_GetLong();
        if (length < 0)
            return 0;
        int64_t start = riff.next;
        riff.next = start + 8 + (((int64_t)length + 1) & ~(int64_t)1);
        if (!memcmp(riff.data + start, tag, 4)) {
            riff.chunk = start;
            riff.chunk_length = length;
            riff.cursor = start;
            return 1;
        }
    }
}

static int Riff_FindChunk(const char *tag) {
    riff.next = riff.list_start;
    return Riff_NextChunk(tag);
}

// Whether the last chunk found has at least bytes of data, all inside the file.
static int Riff_ChunkHolds(int64_t bytes) {
    return riff.chunk_length >= bytes && riff.chunk + 8 + bytes <= riff.length;
}

//==== Parsing =================================================================================

// The loop start from "cue " and a marked length from the "LIST" after it; 0 when the file
// is refused. *marked stays -1 without a mark.
static int GetWavLoop(const char *name, wavformat_t *info, int64_t *marked) {
    info->loopstart = -1;
    *marked = -1;
    if (!Riff_FindChunk("cue "))
        return 1;
    if (!Riff_ChunkHolds(28)) {
        Con_Printf("GetWavinfo: Sound %s has a short cue chunk (%lld, min = %d)\n", name,
                   (long long)riff.chunk_length, 28);
        return 0;
    }
    riff.cursor = riff.chunk + 32;
    info->loopstart = Riff_GetLong();
    if (info->loopstart < 0) {
        Con_Printf("GetWavinfo: Sound %s has a negative loopstart %d\n", name, info->loopstart);
        return 0;
    }
    if (!Riff_NextChunk("LIST") || !Riff_ChunkHolds(24))
        return 1;
    if (memcmp(riff.data + riff.chunk + 28, "mark", 4))
        return 1;
    riff.cursor = riff.chunk + 24;
    int length = Riff_GetLong();
    *marked = (int64_t)info->loopstart + length;
    if (length < 0 || *marked > 0x7fffffff) {
        Con_Printf("GetWavinfo: Sound %s has a bad loop length %d\n", name, length);
        return 0;
    }
    return 1;
}

// Channels, rate and width from "fmt "; 0 when the file is refused.
static int GetWavFormat(const char *name, wavformat_t *info) {
    if (!Riff_FindChunk("fmt ")) {
        Con_Printf("GetWavinfo: Missing fmt chunk in %s\n", name);
        return 0;
    }
    if (!Riff_ChunkHolds(16)) {
        Con_Printf("GetWavinfo: Sound %s has a short fmt chunk (%lld, min = %d)\n", name,
                   (long long)riff.chunk_length, 16);
        return 0;
    }
    riff.cursor = riff.chunk + 8;
    int format = Riff_GetShort();
    if (format != 1) {
        Con_Printf("GetWavinfo: Sound %s isn't in Microsoft PCM format (%d, should be 1)\n",
                   name, format);
        return 0;
    }
    info->channels = Riff_GetShort();
    info->rate = Riff_GetLong();
    riff.cursor += 6;
    int bits = Riff_GetShort();
    if (bits != 8 && bits != 16) {
        Con_Printf("GetWavinfo: Sound %s has %d bits per sample, should be 8 or 16\n", name,
                   bits);
        return 0;
    }
    info->width = bits / 8;
    if (info->rate <= 0 || info->rate > MAX_WAV_RATE) {
        Con_Printf("GetWavinfo: Sound %s has a bad rate (%d, max = %d)\n", name, info->rate,
                   MAX_WAV_RATE);
        return 0;
    }
    return 1;
}

// A refusal leaves the sound silent: a damaged file never ends the program.
wavformat_t GetWavinfo(const char *name, const byte *wav, int wavlength) {
    wavformat_t info = {};
    if (!wav || wavlength <= 0)
        return info;
    riff = riff_t{wav, wavlength, 0, 0, 0, 0, 0};

    if (!Riff_FindChunk("RIFF") || !Riff_ChunkHolds(4) ||
        memcmp(wav + riff.chunk + 8, "WAVE", 4)) {
        Con_SafePrintf("GetWavinfo: Missing RIFF/WAVE chunks in %s\n", name);
        return info;
    }
    riff.list_start = riff.chunk + 12;

    wavformat_t format = {};
    int64_t     marked;
    if (!GetWavFormat(name, &format) || !GetWavLoop(name, &format, &marked))
        return info;

    if (!Riff_FindChunk("data")) {
        Con_Printf("GetWavinfo: Missing data chunk in %s\n", name);
        return info;
    }
    int64_t offset = riff.chunk + 8;
    int64_t count = riff.chunk_length / format.width;
    if (marked >= 0) {
        if (count < marked) {
            Con_Printf("GetWavinfo: Sound %s has a bad loop length (%lld < %lld)\n", name,
                       (long long)count, (long long)marked);
            return info;
        }
        count = marked;
    }
    if (offset + count * format.width > wavlength) {
        Con_Printf("GetWavinfo: Sound %s has samples outside file (%lld, max = %lld)\n", name,
                   (long long)count, (long long)((wavlength - offset) / format.width));
        return info;
    }
    format.samples = (int)count;
    if (format.loopstart > format.samples) {
        Con_SafePrintf("GetWavinfo: Sound %s has loopstart %d > samples %d\n", name,
                       format.loopstart, format.samples);
        format.loopstart = 0;
    }
    format.data_offsets = (int)offset;
    return format;
}

//==== Conversion ==============================================================================

byte *S_SfxSamples(sfxdata_t *sc) {
    return (byte *)(sc + 1);
}

// Samples at the output rate for count at the file's rate; 64-bit, as a low file rate can
// ask for more than an int holds.
static int64_t S_ConvertedLength(int64_t count, float step) {
    return (int64_t)((double)count / step);
}

void S_ConvertSfx(sfx_t *sfx, int rate, int width, const byte *data, int count) {
    sfxdata_t *sc = (sfxdata_t *)Cache_Touch(&sfx->cache);
    if (!sc || !sound_device)
        return;
    float step = (float)rate / sound_device->speed;
    int   length = (int)S_ConvertedLength(count, step);
    sc->length = length;
    if (sc->loopstart != -1)
        sc->loopstart = (int)(sc->loopstart / step);
    sc->speed = sound_device->speed;
    sc->width = loadas8bit.value ? 1 : width;
    sc->stereo = 0;

    byte *out = S_SfxSamples(sc);
    if (step == 1.0f && width == 1 && sc->width == 1) {
        for (int i = 0; i < length; i++)
            out[i] = (byte)(data[i] - 128);
        return;
    }
    // 8.8 fixed point, the nearest earlier source sample; the position in 64 bits.
    int64_t fracstep = (int64_t)(step * 256);
    int64_t position = 0;
    for (int i = 0; i < length; i++, position += fracstep) {
        int64_t src = position >> 8;
        if (src >= count)
            src = count - 1;
        int sample = width == 2 ? (int16_t)(data[2 * src] | data[2 * src + 1] << 8)
                                : (data[src] - 128) * 256;
        if (sc->width == 2) {
            int16_t value = (int16_t)sample;
            memcpy(out + 2 * i, &value, 2);
        } else {
            out[i] = (byte)(int8_t)(sample >> 8);
        }
    }
}

//==== Loading =================================================================================

// The checked format into a cache block of the right size and the conversion into it.
static sfxdata_t *S_StoreSound(sfx_t *sfx, const char *path, wavformat_t info,
                               const byte *data) {
    if (info.channels == 2) {
        Con_Printf("%s is a stereo sample\n", sfx->name);
        info.rate *= 2;
    } else if (info.channels != 1) {
        Con_Printf("%s has an unsupported number of channels (%d)\n", sfx->name,
                   info.channels);
        return nullptr;
    }
    float   step = (float)info.rate / sound_device->speed;
    int64_t length = S_ConvertedLength(info.samples, step);
    int64_t size = length * info.width * info.channels + (int64_t)sizeof(sfxdata_t);
    if (length <= 0 || size > Hunk_FreeSpace()) {
        Con_Printf("S_LoadSound: %s converts to %lld bytes (max = %d)\n", sfx->name,
                   (long long)size, Hunk_FreeSpace());
        return nullptr;
    }
    sfxdata_t *sc = (sfxdata_t *)Cache_Alloc(&sfx->cache, (int)size, sfx->name);
    if (!sc)
        return nullptr;
    sc->length = info.samples;
    sc->loopstart = info.loopstart;
    sc->speed = info.rate;
    sc->width = info.width;
    sc->stereo = info.channels;
    S_ConvertSfx(sfx, info.rate, info.width, data + info.data_offsets, info.samples);
    Cache_WarnReload("S_LoadSound", "snd", &sfx->loadcount, path);
    return sc;
}

sfxdata_t *S_LoadSound(sfx_t *sfx) {
    sfxdata_t *sc = (sfxdata_t *)Cache_Touch(&sfx->cache);
    if (sc)
        return sc;
    if (!sound_device)
        return nullptr;

    char path[MAX_OSPATH];
    COM_Format("S_LoadSound", path, sizeof(path) - 1, "sound/%s", sfx->name);
    byte  local[WAV_LOCAL_BUFFER];
    byte *data = COM_LoadToBuffer(path, local, sizeof(local));
    if (!data) {
        Con_Printf("Couldn't load %s\n", path);
        return nullptr;
    }
    wavformat_t info = GetWavinfo(sfx->name, data, com_found_length);
    if (!info.data_offsets)
        return nullptr;
    return S_StoreSound(sfx, path, info, data);
}
