// sys_music.cpp: module music over libxmp and SDL2's legacy audio device.
#include "platform/sys_music.h"

#include <string.h>

#include <SDL2/SDL.h>
#include <xmp.h>

#include "core/common.h"

#define SYS_MUSIC_FRAMES 2048           // frames per callback

static xmp_context sys_music_context;   // null when none
// Besides guarding against a second open, this decides whether the lock helpers do anything.
static int         sys_music_audio;     // the legacy device is open
static char        sys_music_error[256];

// Runs on SDL's audio thread with the device locked: the whole buffer, silence when the
// player has nothing (it then leaves the buffer as it was).
static void Sys_MusicFill(xmp_context context, Uint8 *stream, int len) {
    // The final 0 turns off libxmp's loop limit, so a module that loops keeps playing. A negative
    // result covers both an error and the end of play.
    if (!context || xmp_play_buffer(context, stream, len, 0) < 0)
        memset(stream, 0, len);
}

static void SDLCALL Sys_MusicCallback(void *userdata, Uint8 *stream, int len) {
    Sys_MusicFill((xmp_context)userdata, stream, len);
}

// The callback uses the same libxmp context from another thread, so calls that change or read the
// player are bracketed by this lock. With no open device there is no callback to hold off.
static void Sys_MusicLock(void) {
    if (sys_music_audio)
        SDL_LockAudio();
}

static void Sys_MusicUnlock(void) {
    if (sys_music_audio)
        SDL_UnlockAudio();
}

int Sys_MusicCreate(void) {
    if (!sys_music_context)
        sys_music_context = xmp_create_context();
    return sys_music_context != nullptr;
}

int Sys_MusicHasContext(void) {
    return sys_music_context != nullptr;
}

// A second call succeeds without applying its rate or channels; the first device stays as it was
// opened.
int Sys_MusicOpenAudio(int rate, int channels) {
    if (sys_music_audio)
        return 0;
    if (!sys_music_context) {
        COM_StrCopyN(sys_music_error, "no music player", sizeof(sys_music_error));
        return -1;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        COM_StrCopyN(sys_music_error, SDL_GetError(), sizeof(sys_music_error));
        return -1;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    want.samples = SYS_MUSIC_FRAMES;
    want.callback = Sys_MusicCallback;
    // The callback keeps this pointer for as long as the device is open, which is why a context is
    // required first and why it may be freed only after the device closes.
    want.userdata = sys_music_context;
    // With no obtained format requested, SDL converts to the hardware's format itself, and the
    // callback can count on 16-bit samples. The device opens paused and stays silent until
    // Sys_MusicPause(0).
    if (SDL_OpenAudio(&want, nullptr) < 0) {
        COM_StrCopyN(sys_music_error, SDL_GetError(), sizeof(sys_music_error));
        // Undoes the start above, so a failed open leaves the subsystem count unchanged. The error
        // text is copied first because later SDL calls may replace it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    sys_music_audio = 1;
    return 0;
}

const char *Sys_MusicError(void) {
    return sys_music_error;
}

void Sys_MusicPause(int paused) {
    if (sys_music_audio)
        SDL_PauseAudio(paused);
}

int Sys_MusicLoad(const void *data, int length) {
    if (!sys_music_context)
        return -XMP_ERROR_STATE;
    Sys_MusicLock();
    int result = xmp_load_module_from_memory(sys_music_context, data, length);
    Sys_MusicUnlock();
    return result;
}

int Sys_MusicStartPlayer(int rate) {
    if (!sys_music_context)
        return -XMP_ERROR_STATE;
    Sys_MusicLock();
    int result = xmp_start_player(sys_music_context, rate, 0);
    Sys_MusicUnlock();
    return result;
}

void Sys_MusicSetSplineInterpolation(void) {
    if (!sys_music_context)
        return;
    Sys_MusicLock();
    // libxmp accepts this setting, like the volume, only while a player is running, so it belongs
    // after a successful Sys_MusicStartPlayer.
    xmp_set_player(sys_music_context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    Sys_MusicUnlock();
}

void Sys_MusicSetVolume(int volume) {
    if (!sys_music_context)
        return;
    Sys_MusicLock();
    xmp_set_player(sys_music_context, XMP_PLAYER_VOLUME, volume);
    Sys_MusicUnlock();
}

// libxmp checks its own state: each step does nothing when the one before did not happen.
void Sys_MusicEnd(void) {
    if (!sys_music_context)
        return;
    Sys_MusicLock();
    int state = xmp_get_player(sys_music_context, XMP_PLAYER_STATE);
    if (state >= XMP_STATE_PLAYING) {
        xmp_stop_module(sys_music_context);
        xmp_end_player(sys_music_context);
    }
    // The state is read again because ending the player drops it from playing to loaded, and the
    // module still has to be released.
    if (xmp_get_player(sys_music_context, XMP_PLAYER_STATE) >= XMP_STATE_LOADED)
        xmp_release_module(sys_music_context);
    Sys_MusicUnlock();
}

void Sys_MusicShutdown(void) {
    if (!sys_music_context)
        return;
    // The device closes first, which ends the callback's use of the context. Sys_MusicEnd then
    // runs without locking, since the flag is already 0, and the context is freed last.
    if (sys_music_audio) {
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sys_music_audio = 0;
    }
    Sys_MusicEnd();
    xmp_free_context(sys_music_context);
    sys_music_context = nullptr;
}

// Draws from the same player as the callback, so with the device running each rendered buffer
// moves the music forward for both.
void Sys_MusicRender(void *buffer, int bytes) {
    Sys_MusicLock();
    Sys_MusicFill(sys_music_context, (Uint8 *)buffer, bytes);
    Sys_MusicUnlock();
}
