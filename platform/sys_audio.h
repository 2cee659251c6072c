// sys_audio.h: sound output over SDL2's audio, as two devices of their own: a ring device,
// whose callback plays a ring of the engine's memory in a loop and counts what it took, and a
// queue device, to which whole blocks are pushed. Module music keeps SDL's first device.
// Every call answers for an absent device: opening fails and the caller runs silent.
#pragma once

#include <stdint.h>

#include "core/common.h"

//==== Ring device =============================================================================

// Opens the ring device at rate Hz with channels and bits (8 unsigned, 16 signed) per sample,
// playing ring (ring_bytes, whole frames) from its start; 1, or 0 (see Sys_AudioError).
// The ring stays the caller's and must outlive the device.
int      Sys_AudioOpenRing(int rate, int channels, int bits, byte *ring, int ring_bytes);
// Bytes the device has taken from the ring since it was opened; always whole frames.
uint64_t Sys_AudioRingPlayed(void);
// Held around writes into the ring: the callback does not run meanwhile. Nothing when closed.
void     Sys_AudioLockRing(void);
void     Sys_AudioUnlockRing(void);
void     Sys_AudioCloseRing(void);           // nothing when closed

//==== Queue device ============================================================================

// Opens the queue device (formats as above), playing as soon as data is queued; 1 or 0.
int  Sys_AudioOpenQueue(int rate, int channels, int bits);
int  Sys_AudioQueue(const void *data, int bytes);   // 1, or 0 when the device refused it
int  Sys_AudioQueuedBytes(void);            // bytes not yet played; 0 when closed
void Sys_AudioClearQueue(void);             // drops what is queued
void Sys_AudioCloseQueue(void);             // nothing when closed

const char *Sys_AudioError(void);           // the last failure's text from the platform
