// sys_music.h: module music's player and output: one libxmp context and SDL's legacy audio
// device, whose callback renders the module on SDL's audio thread. Every call that changes
// the player is made here with the device locked against the callback, so the music code
// never sees the thread. Every call answers for an absent context or device.
#pragma once

// Creates the player's context; 1, or 0 when libxmp could not.
int  Sys_MusicCreate(void);
int  Sys_MusicHasContext(void);
// Opens the legacy device at rate Hz, signed 16-bit, channels, 2048 frames per callback,
// paused; 0, or -1 with the reason in Sys_MusicError. Needs the context.
int  Sys_MusicOpenAudio(int rate, int channels);
const char *Sys_MusicError(void);
void Sys_MusicPause(int paused);                 // nothing without a device

// 0, or libxmp's (negative) error code: a module read from memory, copied by the player.
int  Sys_MusicLoad(const void *data, int length);
// 0, or the error code: the player at rate Hz, 16-bit signed stereo.
int  Sys_MusicStartPlayer(int rate);
void Sys_MusicSetSplineInterpolation(void);
void Sys_MusicSetVolume(int volume);             // 0..100
// Stops the module, releases it and ends the player.
void Sys_MusicEnd(void);
// Closes the device first (the callback must not outlive the context), then frees the
// context. Nothing when there is none.
void Sys_MusicShutdown(void);

// What the callback does: bytes of rendered music into buffer, silence when nothing plays.
// Locks like the other calls; tests render through it without a device.
void Sys_MusicRender(void *buffer, int bytes);
