// sound.h: the sound registry, channels, CD audio and module music as other subsystems reach
// them. Until the sound subsystem exists, snd_pending.cpp stands in for all of it.
#pragma once

#include "core/common.h"
#include "core/mem.h"

#define MAX_SFX       2048          // entries of the registry; never removed
#define MAX_SFX_NAME  64            // 63 characters and a terminator

typedef struct sfx_s {
    char        name[MAX_SFX_NAME];
    int         loadcount;          // reloads, for the cache's warning
    cacheuser_t cache;              // the converted sample data
} sfx_t;

extern sfx_t *sfx_table;            // null while the registry does not exist
extern int    sfx_count;            // entries in use, filled from the front

//==== Registry ================================================================================

// The entry of that name, added when new. A null or too long name and a full table are fatal.
sfx_t *S_FindName(const char *name);
// The entry for a sound the level uses, or null when there is no sound.
sfx_t *S_RegisterSfx(const char *name);
void   S_TouchSfx(const char *name);        // keeps its cached data recently used
void   S_PrecacheBegin(void);               // around the registrations of a level's sounds
void   S_PrecacheEnd(void);

//==== Channels ================================================================================

// volume 0..1; attenuation 0..4. A null sfx plays nothing.
void S_PlaySfx(int entnum, int entchannel, sfx_t *sfx, const float origin[3], float volume,
               float attenuation);
void S_StopEntityChannel(int entnum, int entchannel);
void S_StopAll(int clear);                  // clear: silence the output buffer too
// volume 0..255, attenuation in 64ths, both as the server sent them.
void S_AddStaticSfx(sfx_t *sfx, const float origin[3], float volume, float attenuation);

//==== CD audio and module music ===============================================================

void CDAudio_PlayTrack(int track, int looping);
void CDAudio_PauseTrack(void);
void CDAudio_ResumeTrack(void);
void ModMusic_Stop_f(void);                 // "stopmod"
