// snd_pending.cpp: entry points of sound, CD audio and module music that the client calls and
// whose work belongs to parts not built yet. Each is called where the client needs it, so
// filling it in changes no caller.
#include "core/sys.h"
#include "sound/sound.h"

//==== State ===================================================================================

// TODO: the registry moves onto the hunk ("sfx_t") with the sound start-up; until then a fixed
// table lets the client fill its precache lists.
static sfx_t snd_pending_table[MAX_SFX];

sfx_t *sfx_table = snd_pending_table;
int    sfx_count;

//==== Registry ================================================================================

sfx_t *S_FindName(const char *name) {
    if (!name)
        Sys_Error("S_FindName: NULL\n");
    if (COM_StrLength(name) >= MAX_SFX_NAME)
        Sys_Error("Sound name too long: %s", name);
    for (int i = 0; i < sfx_count; i++)
        if (!COM_StrCompare(sfx_table[i].name, name))
            return &sfx_table[i];
    if (sfx_count == MAX_SFX)
        Sys_Error("S_FindName: out of sfx_t (max = %d)", MAX_SFX);
    sfx_t *sfx = &sfx_table[sfx_count++];
    COM_StrCopy(sfx->name, name);
    sfx->loadcount = 0;
    return sfx;
}

// TODO: none while sound is not started, and the sample loaded when `precache` is set, with
// the sound registry.
sfx_t *S_RegisterSfx(const char *name) {
    return S_FindName(name);
}

// TODO: the cache touch and the precache pass with the sound registry.
void S_TouchSfx(const char *name) {}
void S_PrecacheBegin(void) {}
void S_PrecacheEnd(void) {}

//==== Channels ================================================================================

// TODO: dynamic and static channels with the sound registry and mixer.
void S_PlaySfx(int entnum, int entchannel, sfx_t *sfx, const float origin[3], float volume,
               float attenuation) {}
void S_StopEntityChannel(int entnum, int entchannel) {}
void S_StopAll(int clear) {}
void S_AddStaticSfx(sfx_t *sfx, const float origin[3], float volume, float attenuation) {}

//==== CD audio and module music ===============================================================

// TODO: CD audio and module music with their parts.
void CDAudio_PlayTrack(int track, int looping) {}
void CDAudio_PauseTrack(void) {}
void CDAudio_ResumeTrack(void) {}
void ModMusic_Stop_f(void) {}
