// snd_mix.cpp: adds every audible channel into 64-bit sums in blocks of 512 frames, then
// scales, clamps and writes them into the output ring in its format. Channels, volumes and
// the ring itself belong to snd_main.cpp and snd_dma.cpp.
#include "core/console.h"
#include "sound/snd_local.h"

//==== Limits and local types ==================================================================

#define SCALE_ROWS      32          // row v serves volumes v * 8 .. v * 8 + 7
#define MAX_EMPTY_PIECES 1024       // a loop that makes no progress is stopped after these
#define MAX_SND_VOL     (1 << 20)   // master volume * 256, kept so sum * volume fits 64 bits

typedef struct {
    int64_t left;
    int64_t right;
} paint_t;

//==== State ===================================================================================

static paint_t paint_buffer[PAINT_BUFFER_FRAMES];
static int     scale_table[SCALE_ROWS][256];

//==== Helpers =================================================================================

static int S_ClampVolume(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Clamped to the sample range, never wrapped: loud mixes saturate.
static int S_ClampSample(int64_t sum, int64_t snd_vol) {
    int64_t v = (sum * snd_vol) >> 8;
    return v > 32767 ? 32767 : v < -32768 ? -32768 : (int)v;
}

static void S_MixChannel8(sndchannel_t *ch, sfxdata_t *sc, int count, int offset) {
    const int  *left = scale_table[S_ClampVolume(ch->leftvol) >> 3];
    const int  *right = scale_table[S_ClampVolume(ch->rightvol) >> 3];
    const byte *samples = S_SfxSamples(sc) + ch->pos;
    paint_t    *p = paint_buffer + offset;
    for (int i = 0; i < count; i++) {
        byte b = samples[i];
        p[i].left += left[b];
        p[i].right += right[b];
    }
    ch->pos += count;
}

static void S_MixChannel16(sndchannel_t *ch, sfxdata_t *sc, int count, int offset) {
    int64_t     leftvol = ch->leftvol, rightvol = ch->rightvol;
    const byte *samples = S_SfxSamples(sc) + 2 * (int64_t)ch->pos;
    paint_t    *p = paint_buffer + offset;
    for (int i = 0; i < count; i++) {
        int64_t s = (int16_t)(samples[2 * i] | samples[2 * i + 1] << 8);
        p[i].left += (leftvol * s) >> 8;
        p[i].right += (rightvol * s) >> 8;
    }
    ch->pos += count;
}

// Mixes one channel over the block [start, blockend) of paint time, looping or ending it.
static void S_PaintChannel(sndchannel_t *ch, sfxdata_t *sc, int start, int blockend) {
    int empty = 0;
    for (int now = start; now < blockend;) {
        int count = (ch->end < blockend ? ch->end : blockend) - now;
        if (count > 0) {
            // A sample reconverted at another rate may be shorter than the channel expects.
            if (ch->pos < 0 || ch->pos > sc->length - count) {
                ch->sfx = nullptr;
                return;
            }
            if (sc->width == 1)
                S_MixChannel8(ch, sc, count, now - start);
            else
                S_MixChannel16(ch, sc, count, now - start);
            now += count;
        } else if (++empty > MAX_EMPTY_PIECES) {
            Con_SafePrintf("\002S_PaintChannels: ");
            Con_SafePrintf("runaway loop for '%s'\n", ch->sfx->name);
            ch->sfx = nullptr;
            return;
        }
        if (now < ch->end)
            continue;
        if (sc->loopstart < 0) {
            ch->sfx = nullptr;
            return;
        }
        ch->pos = sc->loopstart;
        ch->end = now + sc->length - sc->loopstart;
    }
}

static void S_TransferStereo16(int endtime, int64_t snd_vol) {
    int      frames = sound_device->samples / 2;
    int16_t *out = (int16_t *)sound_device->buffer;
    paint_t *p = paint_buffer;
    for (int now = snd.painted_until; now < endtime;) {
        int at = now % frames;
        int run = frames - at < endtime - now ? frames - at : endtime - now;
        for (int i = 0; i < run; i++, p++) {
            out[2 * (at + i)] = (int16_t)S_ClampSample(p->left, snd_vol);
            out[2 * (at + i) + 1] = (int16_t)S_ClampSample(p->right, snd_vol);
        }
        now += run;
    }
}

// Mono, or 8-bit: value by value, the ring index wrapping at its end.
static void S_TransferOther(int endtime, int64_t snd_vol) {
    sounddev_t *dev = sound_device;
    int         at = (int)((int64_t)snd.painted_until * dev->channels % dev->samples);
    for (int f = 0; f < endtime - snd.painted_until; f++) {
        for (int c = 0; c < dev->channels; c++) {
            int v = S_ClampSample(c ? paint_buffer[f].right : paint_buffer[f].left, snd_vol);
            if (dev->samplebits == 16)
                ((int16_t *)dev->buffer)[at] = (int16_t)v;
            else
                dev->buffer[at] = (byte)((v >> 8) + 128);
            if (++at == dev->samples)
                at = 0;
        }
    }
}

static void S_TransferPaintBuffer(int endtime) {
    int64_t snd_vol = COM_FloatToInt(volume.value * 256);
    if (snd_vol > MAX_SND_VOL)
        snd_vol = MAX_SND_VOL;
    if (snd_vol < -MAX_SND_VOL)
        snd_vol = -MAX_SND_VOL;
    SNDDMA_BeginWrite();
    if (sound_device->samplebits == 16 && sound_device->channels == 2)
        S_TransferStereo16(endtime, snd_vol);
    else
        S_TransferOther(endtime, snd_vol);
    SNDDMA_EndWrite();
}

//==== Entry points ============================================================================

void S_BuildScaleTable(void) {
    for (int v = 0; v < SCALE_ROWS; v++)
        for (int b = 0; b < 256; b++)
            scale_table[v][b] = v * (int8_t)b * 8;
}

void S_PaintChannels(int endtime) {
    if (!sound_device || !sound_device->buffer || sound_device->samples <= 0)
        return;
    while (snd.painted_until < endtime) {
        int blockend = endtime - snd.painted_until > PAINT_BUFFER_FRAMES
                           ? snd.painted_until + PAINT_BUFFER_FRAMES
                           : endtime;
        for (int i = 0; i < blockend - snd.painted_until; i++)
            paint_buffer[i] = paint_t{0, 0};

        for (int i = 0; i < snd.total_channels; i++) {
            sndchannel_t *ch = &snd.channels[i];
            if (!ch->sfx || (!ch->leftvol && !ch->rightvol))
                continue;
            sfxdata_t *sc = S_LoadSound(ch->sfx);
            if (!sc)
                continue;
            S_PaintChannel(ch, sc, snd.painted_until, blockend);
        }

        S_TransferPaintBuffer(blockend);
        snd.painted_until = blockend;
    }
}
