// snd_local.h: what the files of sound/ share: the channels, the converted sample record, the
// output description, the sound state and the entry points between registry, sound files,
// mixer and output. Included by no other folder (the tests and benchmarks of sound/ aside).
#pragma once

#include "platform/sys_cdaudio.h"

#include "core/mathlib.h"
#include "sound/sound.h"

//==== Limits and records ======================================================================

#define MAX_CHANNELS        516
#define NUM_AMBIENTS        4       // channels 0..3
#define MAX_DYNAMIC         128     // channels 4..131
#define FIRST_STATIC        (NUM_AMBIENTS + MAX_DYNAMIC)
#define PAINT_BUFFER_FRAMES 512
#define SND_RING_BYTES      65536   // both outputs' rings; 0.37 s of 16-bit stereo at 44.1 kHz

typedef struct {
    sfx_t *sfx;                     // null when idle
    int    leftvol;                 // 0..255 each side for one sound; merged statics add up
    int    rightvol;
    int    end;                     // paint time at which the sample, or its current loop, ends
    int    pos;                     // next sample to mix
    int    entnum;
    int    entchannel;
    vec3_t origin;
    float  distance_scale;          // attenuation / 1000: volume lost per unit of distance
    int    full_volume;             // 0..255
} sndchannel_t;

// The cached, converted sample: this header, then length samples of width bytes (signed).
typedef struct {
    int length;                     // samples at the output rate
    int loopstart;                  // -1: the sound does not loop
    int speed;                      // the output rate it was converted to
    int width;                      // 1 or 2 bytes
    int stereo;                     // 0 after conversion
} sfxdata_t;

typedef struct {
    int   rate;
    int   width;                    // bytes per sample
    int   channels;
    int   loopstart;                // -1 none
    int   samples;
    int   data_offsets;             // of the samples in the file; 0: the file was refused
} wavformat_t;

typedef struct {
    int   output_alive;
    int   split_buffer;             // 0
    int   channels;                 // 1 or 2
    int   samples;                  // values in the ring, all channels counted; a power of two
    int   submission_chunk;         // 1
    int   samplepos;
    int   samplebits;               // 8 or 16
    int   speed;                    // Hz
    byte *buffer;                   // samples * samplebits / 8 bytes
} sounddev_t;

// Sound state for the run; channels are cleared at every level start (S_StopAll).
typedef struct {
    int          initialized;
    int          started;           // output runs (or is simulated)
    int          simulated;         // "-simsound": no device, the play position stays 0
    int          painted_until;     // output frames the mixer has painted since start-up
    int          played_until;      // output frames the device has played
    int          old_position;      // device position in samples read last time
    int          wraps;             // times the device position went round the ring
    int          total_channels;    // FIRST_STATIC plus the static channels placed
    sndchannel_t channels[MAX_CHANNELS];
    sfx_t       *ambient_sounds[NUM_AMBIENTS];
    vec3_t       ear_origin, ear_forward, ear_right, ear_up;
    double       last_keep_mixing;  // real time of the last throttled mix
    float        static_warn_stamp; // "total_channels == MAX_CHANNELS" throttle
    int          play_counter[3];   // entity numbers of "play", "play2", "playvol"
} snd_state_t;

extern snd_state_t snd;             // defined and written in snd_main.cpp (mixer: channels)
extern sounddev_t *sound_device;    // null while no output runs
extern int         sound_block_count;

extern cvar_t nosound, volume, precache, loadas8bit, ambient_level, ambient_fade;
extern cvar_t snd_noextraupdate, snd_show, _snd_mixahead;

//==== Sound files (snd_wav.cpp) ===============================================================

// The converted sample, loading it when the cache has none; null for a missing or refused
// file (with a message).
sfxdata_t  *S_LoadSound(sfx_t *sfx);
byte       *S_SfxSamples(sfxdata_t *sc);
// The file's format; data_offsets 0 when the file is refused (with a message).
wavformat_t GetWavinfo(const char *name, const byte *wav, int wavlength);
// Fills the cache entry of sfx from samples of the given rate and width.
void        S_ConvertSfx(sfx_t *sfx, int rate, int width, const byte *data, int count);

//==== Mixer (snd_mix.cpp) =====================================================================

void S_BuildScaleTable(void);
// Paints the channels from snd.painted_until up to endtime into the output ring.
void S_PaintChannels(int endtime);

//==== Output (snd_dma.cpp) ====================================================================

int  SNDDMA_Open(void);             // 1 when an output runs; sound_device then describes it
int  SNDDMA_PlayPosition(void);     // in samples of the ring
void SNDDMA_SubmitBlocks(void);     // the queued output's upkeep after each mix
void SNDDMA_Close(void);            // also shuts module music down
// Around every write into the ring, so the device's callback never reads half a write.
void SNDDMA_BeginWrite(void);
void SNDDMA_EndWrite(void);

//==== Tests ===================================================================================

// Output closed and every sound record forgotten, as before S_Init; for tests that start
// sound more than once in one process.
void S_ResetState(void);
void SNDDMA_ResetState(void);
// CD audio on a drive of the caller's (before CDAudio_Init); everything forgotten.
void CDAudio_SetDrive(const cddrive_t *drive);
void CDAudio_ResetState(void);
// Module music: 1 while a module plays; everything released and forgotten.
int  ModMusic_IsPlaying(void);
void ModMusic_ResetState(void);
