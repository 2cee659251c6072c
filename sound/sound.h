// sound.h: the sound registry, channels, CD audio and module music as other subsystems reach
// them. CD audio and module music still stand in from snd_pending.cpp.
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "core/mem.h"

#define MAX_SFX       2048          // entries of the registry; never removed
#define MAX_SFX_NAME  64            // 63 characters and a terminator

typedef struct sfx_s {
    char        name[MAX_SFX_NAME];
    int         loadcount;          // reloads, for the cache's warning
    cacheuser_t cache;              // the converted sample data (sfxdata_t)
} sfx_t;

extern sfx_t *sfx_table;            // on the hunk from S_Init; null while sound never started
extern int    sfx_count;            // entries in use, filled from the front

extern cvar_t bgmvolume;            // read by CD audio and the host

//==== Start-up, frame and shutdown ============================================================

// Host start-up, not when dedicated. "-nosound" leaves sound off; a missing device leaves it
// silent with the output's failure messages.
void S_Init(void);
void S_Shutdown(void);
// Once per host frame with the listener's position and axes: spatialises and mixes ahead.
void S_FrameUpdate(const vec3_t origin, const vec3_t forward, const vec3_t right,
                   const vec3_t up);
// Extra mixing from inside long loops; the throttled one runs at most once per 0.01 s.
void S_MidFrameUpdate(void);
void S_KeepMixingThrottled(void);
void S_ClearBuffer(void);                   // silence in the whole output ring
void S_ResetLoadCounts(void);               // when level memory is cleared
// Window deactivation and activation: pause and resume a queued output.
void S_DeviceBlock(void);
void S_DeviceUnblock(void);

//==== Registry ================================================================================

// The entry of that name, added when new. A null or too long name and a full table are fatal.
sfx_t *S_FindName(const char *name);
// The entry for a sound the level uses, or null when there is no sound.
sfx_t *S_RegisterSfx(const char *name);
void   S_TouchSfx(const char *name);        // keeps its cached data recently used
void   S_PrecacheBegin(void);               // around the registrations of a level's sounds
void   S_PrecacheEnd(void);

//==== Channels ================================================================================

// volume 0..1; attenuation 0..4 (both clamped). A null sfx plays nothing.
void S_PlaySfx(int entnum, int entchannel, sfx_t *sfx, const float origin[3], float volume,
               float attenuation);
void S_StopEntityChannel(int entnum, int entchannel);
void S_StopAll(int clear);                  // clear: silence the output buffer too
// volume 0..255, attenuation in 64ths, both as the server sent them (clamped).
void S_AddStaticSfx(sfx_t *sfx, const float origin[3], float volume, float attenuation);
// An interface sound, heard at full volume on both sides.
void S_LocalSound(const char *name);

//==== CD audio and module music ===============================================================

extern cvar_t modvolume;            // module music's volume as a fraction

int  CDAudio_Init(void);                    // 0, or -1 without a drive
void CDAudio_Shutdown(void);
void CDAudio_PlayTrack(int track, int looping);
void CDAudio_StopTrack(void);
void CDAudio_PauseTrack(void);
void CDAudio_ResumeTrack(void);
void CDAudio_SyncVolume(void);              // once per host frame: bgmvolume and the drive's notices
void ModMusic_Init(void);
void ModMusic_Play_f(void);                 // "playmod"
void ModMusic_Stop_f(void);                 // "stopmod"
void ModMusic_Shutdown(void);               // releases the music's device; nothing when idle
void ModMusic_ApplyVolume(void);            // modvolume changed: the playing music follows
