// sys_audio.cpp: the ring and queue devices of sound output over SDL2's audio. The mixer and
// the play position's meaning are the sound code's; this file only moves bytes.
#include "platform/sys_audio.h"

#include <string.h>

#include <SDL2/SDL.h>

//==== Limits and state ========================================================================

#define SYS_AUDIO_CALLBACK_FRAMES 512   // frames per callback asked for; SDL may choose others

typedef struct {
    SDL_AudioDeviceID device;       // 0 when closed
    byte             *ring;
    int               bytes;        // a whole number of frames
    int               frame_bytes;
    byte              silence;
    uint64_t          played;       // written by the callback, read by the main thread (atomic)
} sys_ring_t;

static sys_ring_t        sys_ring;
static SDL_AudioDeviceID sys_queue_device;
static char              sys_audio_error[256];

//==== Helpers =================================================================================

static void Sys_KeepAudioError(const char *what) {
    COM_Format("Sys_KeepAudioError", sys_audio_error, sizeof(sys_audio_error) - 1, "%s: %s",
               what, SDL_GetError());
}

static SDL_AudioFormat Sys_AudioFormat(int bits) {
    return bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
}

// Runs on SDL's audio thread with the device locked. Copies whole frames from the ring at the
// play position, wrapping at its end, and only then counts them as played.
static void SDLCALL Sys_AudioRingCallback(void *userdata, Uint8 *stream, int len) {
    sys_ring_t *r = &sys_ring;
    int         bytes = len / r->frame_bytes * r->frame_bytes;
    uint64_t    played = __atomic_load_n(&r->played, __ATOMIC_RELAXED);
    int         at = (int)(played % (uint64_t)r->bytes);
    for (int done = 0; done < bytes;) {
        int run = bytes - done;
        if (run > r->bytes - at)
            run = r->bytes - at;
        memcpy(stream + done, r->ring + at, run);
        done += run;
        at = 0;
    }
    if (len > bytes)
        memset(stream + bytes, r->silence, len - bytes);
    __atomic_fetch_add(&r->played, (uint64_t)bytes, __ATOMIC_RELEASE);
}

// Starts the audio subsystem once per open device (SDL counts them) and opens a device of its
// own in exactly the format asked for; SDL converts to whatever the hardware plays.
static SDL_AudioDeviceID Sys_OpenDevice(int rate, int channels, int bits,
                                        SDL_AudioCallback callback, byte *silence) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Sys_KeepAudioError("SDL_InitSubSystem");
        return 0;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = Sys_AudioFormat(bits);
    want.channels = (Uint8)channels;
    want.samples = SYS_AUDIO_CALLBACK_FRAMES;
    want.callback = callback;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        Sys_KeepAudioError("SDL_OpenAudioDevice");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    if (silence)
        *silence = have.silence;
    return device;
}

static void Sys_CloseDevice(SDL_AudioDeviceID *device) {
    if (!*device)
        return;
    SDL_CloseAudioDevice(*device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    *device = 0;
}

//==== Ring device =============================================================================

int Sys_AudioOpenRing(int rate, int channels, int bits, byte *ring, int ring_bytes) {
    if (sys_ring.device)
        Sys_AudioCloseRing();
    int frame_bytes = channels * bits / 8;
    if (frame_bytes <= 0 || ring_bytes <= 0 || ring_bytes % frame_bytes) {
        COM_Format("Sys_AudioOpenRing", sys_audio_error, sizeof(sys_audio_error) - 1,
                   "Sys_AudioOpenRing: %d bytes are no whole number of %d-byte frames",
                   ring_bytes, frame_bytes);
        return 0;
    }
    sys_ring.ring = ring;
    sys_ring.bytes = ring_bytes;
    sys_ring.frame_bytes = frame_bytes;
    __atomic_store_n(&sys_ring.played, 0, __ATOMIC_RELEASE);
    sys_ring.device = Sys_OpenDevice(rate, channels, bits, Sys_AudioRingCallback,
                                     &sys_ring.silence);
    if (!sys_ring.device)
        return 0;
    SDL_PauseAudioDevice(sys_ring.device, 0);
    return 1;
}

uint64_t Sys_AudioRingPlayed(void) {
    return __atomic_load_n(&sys_ring.played, __ATOMIC_ACQUIRE);
}

void Sys_AudioLockRing(void) {
    if (sys_ring.device)
        SDL_LockAudioDevice(sys_ring.device);
}

void Sys_AudioUnlockRing(void) {
    if (sys_ring.device)
        SDL_UnlockAudioDevice(sys_ring.device);
}

void Sys_AudioCloseRing(void) {
    Sys_CloseDevice(&sys_ring.device);
    sys_ring.ring = nullptr;
}

//==== Queue device ============================================================================

int Sys_AudioOpenQueue(int rate, int channels, int bits) {
    if (sys_queue_device)
        Sys_AudioCloseQueue();
    sys_queue_device = Sys_OpenDevice(rate, channels, bits, nullptr, nullptr);
    if (!sys_queue_device)
        return 0;
    SDL_PauseAudioDevice(sys_queue_device, 0);
    return 1;
}

int Sys_AudioQueue(const void *data, int bytes) {
    if (!sys_queue_device)
        return 0;
    if (SDL_QueueAudio(sys_queue_device, data, (Uint32)bytes) != 0) {
        Sys_KeepAudioError("SDL_QueueAudio");
        return 0;
    }
    return 1;
}

int Sys_AudioQueuedBytes(void) {
    return sys_queue_device ? (int)SDL_GetQueuedAudioSize(sys_queue_device) : 0;
}

void Sys_AudioClearQueue(void) {
    if (sys_queue_device)
        SDL_ClearQueuedAudio(sys_queue_device);
}

void Sys_AudioCloseQueue(void) {
    Sys_CloseDevice(&sys_queue_device);
}

const char *Sys_AudioError(void) {
    return sys_audio_error;
}
