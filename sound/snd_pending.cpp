// snd_pending.cpp: entry points of CD audio and module music that the client and the sound
// output call and whose work belongs to parts not built yet. Each is called where it is
// needed, so filling it in changes no caller.
#include "sound/sound.h"

//==== CD audio and module music ===============================================================

// TODO: CD audio and module music with their parts.
void CDAudio_PlayTrack(int track, int looping) {}
void CDAudio_PauseTrack(void) {}
void CDAudio_ResumeTrack(void) {}
void ModMusic_Stop_f(void) {}
void ModMusic_Shutdown(void) {}
void ModMusic_ApplyVolume(void) {}
