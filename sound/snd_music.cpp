// snd_music.cpp: tracker-module music beside the sound effects: "playmod" loads a module
// through the file system and the platform's player renders it on its own audio thread;
// "stopmod" ends it. The player and its device are the platform's (platform/sys_music.h).
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/mem.h"
#include "platform/sys_music.h"
#include "sound/snd_local.h"

#define MODMUSIC_RATE     44100
#define MODMUSIC_CHANNELS 2
#define MODMUSIC_NAME     256

cvar_t modvolume = {"modvolume", "0.5"};

static struct {
    int  playing;                   // a module is loaded and its player started
    char name[MODMUSIC_NAME];
} modmusic;

static void ModMusic_OpenOutput(void) {
    Con_Printf("LibXMP init successful\n");
    if (Sys_MusicOpenAudio(MODMUSIC_RATE, MODMUSIC_CHANNELS) < 0)
        Con_Printf("%s\n", Sys_MusicError());
    else
        Con_PutText("SDL init successful\n");
}

void ModMusic_Init(void) {
    if (COM_CheckParm("-nosound"))
        return;
    if (!Sys_MusicCreate())
        return;
    ModMusic_OpenOutput();
    Cvar_RegisterVariable(&modvolume);
    Cmd_AddCommand("stopmod", ModMusic_Stop_f);
    Cmd_AddCommand("playmod", ModMusic_Play_f);
}

void ModMusic_ApplyVolume(void) {
    if (!modmusic.playing)
        return;
    Sys_MusicSetVolume(COM_FloatToInt(modvolume.value * 100));
}

void ModMusic_Stop_f(void) {
    if (!modmusic.playing)
        return;
    Sys_MusicPause(1);
    Sys_MusicEnd();
    Con_PutText("Stopped playing mod\n");
    modmusic.playing = 0;
}

// The file whole on the hunk, or null with the hunk as before. A file larger than the hunk's
// free space is refused with a message before anything is read.
static byte *ModMusic_LoadFile(const char *name, int *length) {
    int handle = -1;
    int size = COM_FindFile(name, &handle, nullptr);
    if (size < 0) {
        Con_Printf("Couldn't find: %s\n", name);
        return nullptr;
    }
    COM_CloseHandle(handle);
    if (size >= Hunk_FreeSpace() - 1024) {
        Con_Printf("Module %s is too large (%i bytes)\n", name, size);
        return nullptr;
    }
    byte *data = COM_LoadToHunk(name);
    if (!data) {
        Con_Printf("Couldn't find: %s\n", name);
        return nullptr;
    }
    *length = com_found_length;
    return data;
}

void ModMusic_Play_f(void) {
    const char *arg = Cmd_Arg(1);
    if (modmusic.playing) {
        if (!COM_StrCompare(modmusic.name, arg))
            return;
        ModMusic_Stop_f();
    }
    COM_StrCopyN(modmusic.name, arg, MODMUSIC_NAME);
    if (COM_StrLength(modmusic.name) < 3) {
        Con_PutText("Format: PlayMod <filename.ext>\n");
        return;
    }
    // After an output restart released the player, the music comes back with the next module.
    if (!Sys_MusicHasContext()) {
        if (!Sys_MusicCreate())
            return;
        ModMusic_OpenOutput();
    }

    int   mark = Hunk_GetLowMark();
    int   length = 0;
    byte *data = ModMusic_LoadFile(modmusic.name, &length);
    if (!data) {
        Hunk_FreeToLowMark(mark);
        return;
    }
    int result = Sys_MusicLoad(data, length);
    Hunk_FreeToLowMark(mark);
    if (result < 0) {
        Con_Printf("Could not load module %s\n", modmusic.name);
        Con_Printf("Error code is %d\n", result);
        return;
    }
    result = Sys_MusicStartPlayer(MODMUSIC_RATE);
    if (result < 0) {
        // Nothing plays: the module is released again, so no playing flag is left behind.
        Con_Printf("Could not start libXMP player, error code is %d\n", result);
        Sys_MusicEnd();
        return;
    }
    modmusic.playing = 1;
    Sys_MusicSetSplineInterpolation();
    Sys_MusicPause(0);
    ModMusic_ApplyVolume();
    Con_Printf("Playing mod: %s\n", modmusic.name);
}

void ModMusic_Shutdown(void) {
    if (!Sys_MusicHasContext())
        return;
    Sys_MusicShutdown();
    Con_Printf("LibXMP shutdown \n");
    Con_Printf("SDL shutdown \n");
    modmusic.playing = 0;
}

int ModMusic_IsPlaying(void) {
    return modmusic.playing;
}

void ModMusic_ResetState(void) {
    Sys_MusicShutdown();
    modmusic.playing = 0;
    modmusic.name[0] = 0;
}
