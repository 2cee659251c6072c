// cd_audio.cpp: background music from a CD's audio tracks, played by the drive itself. The
// client names tracks, the game's pause and the window's mode changes pause and resume them,
// `bgmvolume` switches the music on and off, and "cd" gives the player full control.
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "platform/sys_cdaudio.h"
#include "sound/snd_local.h"

// Requests are turned into drive calls through one shared state record, cd, and the drive's
// function table. A requested number goes through the remap table, is checked against the disc,
// and only then reaches the drive. CDAudio_Init must succeed first, since it opens the drive, sets
// the enabled flag and registers the console command. After that CDAudio_SyncVolume has to be
// called regularly: it polls the drive, which is how loops restart, and applies volume changes.
// Playing and paused are two flags kept here, updated after each drive call.
#define CD_REMAP_ENTRIES 100

static const cddrive_t *cd_drive;       // the machine's unless a test gave another

static struct {
    int   initialised;
    // Switched by "cd on" and "cd off". While 0, play, stop, pause and resume all return at once.
    int   enabled;
    // Cleared on eject and on a drive failure, so the next play request reads the disc again.
    int   disc_valid;
    int   playing;
    // Set by a pause and required by a resume; a stop clears it, so a stopped track cannot be
    // resumed.
    int   was_playing;
    int   looping;
    int   track_count;
    // The disc's own number, after remapping.
    byte  track;
    // Indexed by requested number, holding the disc track to play; 0 makes the request refused.
    byte  remap[CD_REMAP_ENTRIES];
    float volume;                       // the last bgmvolume seen, 0 or 1
} cd;

// Each number maps to itself, so entry 0 holds 0 and track 0 is refused until a reset or remap
// says otherwise; "cd remap" starts at entry 1 and leaves it so.
static void CDAudio_ResetRemap(void) {
    for (int i = 0; i < CD_REMAP_ENTRIES; i++)
        cd.remap[i] = (byte)i;
}

// Returns 0 with the track count stored, or -1. The valid flag is dropped first, so every early
// return leaves the disc marked unusable.
static int CDAudio_ReadDiscInfo(void) {
    cd.disc_valid = 0;
    int ready = 0;
    if (cd_drive->ready(&ready)) {
        Con_DPrintf("CDAudio: drive ready test - get status failed\n");
        return -1;
    }
    if (!ready) {
        Con_DPrintf("CDAudio: drive not ready\n");
        return -1;
    }
    int count = 0;
    if (cd_drive->track_count(&count)) {
        Con_DPrintf("CDAudio: get tracks - status failed\n");
        return -1;
    }
    if (count < 1) {
        Con_DPrintf("CDAudio: no music tracks\n");
        return -1;
    }
    cd.disc_valid = 1;
    cd.track_count = count;
    return 0;
}

void CDAudio_PlayTrack(int track, int looping) {
    if (!cd.enabled)
        return;
    if (!cd.disc_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd.disc_valid)
            return;
    }
    // The number may come from a server: it is checked against the table and the disc.
    if (track < 0 || track >= CD_REMAP_ENTRIES || cd.remap[track] == 0 ||
        cd.remap[track] > cd.track_count) {
        Con_DPrintf("CDAudio: Bad track number %u.\n", (unsigned)track);
        return;
    }
    int disc_track = cd.remap[track];
    int audio = 0;
    int error = cd_drive->track_is_audio(disc_track, &audio);
    if (error) {
        Con_DPrintf("MCI_STATUS failed (%i)\n", error);
        return;
    }
    if (!audio) {
        Con_Printf("CDAudio: track %i is not audio\n", disc_track);
        return;
    }
    // A request for the track already playing leaves it running instead of restarting it; a
    // different one is stopped first.
    if (cd.playing) {
        if (cd.track == disc_track)
            return;
        CDAudio_StopTrack();
    }
    error = cd_drive->play(disc_track);
    if (error) {
        Con_DPrintf("CDAudio: MCI_PLAY failed (%i)\n", error);
        return;
    }
    cd.looping = looping;
    cd.track = (byte)disc_track;
    cd.playing = 1;
    // Without sound the volume variable does not exist: the music then simply plays.
    if (cd.volume == 0 && Cvar_Find(bgmvolume.name))
        CDAudio_PauseTrack();
}

// A drive error is only logged: both flags are cleared regardless, so a later play request starts
// afresh.
void CDAudio_StopTrack(void) {
    if (!cd.enabled || !cd.playing)
        return;
    int error = cd_drive->stop();
    if (error)
        Con_DPrintf("MCI_STOP failed (%i)", error);
    cd.playing = 0;
    cd.was_playing = 0;
}

void CDAudio_PauseTrack(void) {
    if (!cd.enabled || !cd.playing)
        return;
    int error = cd_drive->pause();
    if (error)
        Con_DPrintf("MCI_PAUSE failed (%i)", error);
    cd.was_playing = 1;
    cd.playing = 0;
}

// When the drive refuses, was_playing stays set and the resume can be tried again.
void CDAudio_ResumeTrack(void) {
    if (!cd.enabled || !cd.disc_valid || !cd.was_playing)
        return;
    int error = cd_drive->resume();
    if (error) {
        Con_DPrintf("CDAudio: MCI_PLAY failed (%i)\n", error);
        return;
    }
    cd.playing = 1;
}

// A track that played to its end starts again when it loops. It is played again by its disc
// number: the remap table is for requested numbers, not for the disc's.
static void CDAudio_OnDriveNotice(cddrive_notice_t notice) {
    if (notice == CDDRIVE_TRACK_ENDED) {
        if (!cd.playing)
            return;
        // Cleared before the replay, so a track that does not loop, or fails to restart, counts as
        // stopped.
        cd.playing = 0;
        if (!cd.looping)
            return;
        int error = cd_drive->play(cd.track);
        if (error)
            Con_DPrintf("CDAudio: MCI_PLAY failed (%i)\n", error);
        else
            cd.playing = 1;
    } else if (notice == CDDRIVE_FAILED) {
        Con_DPrintf("MCI_NOTIFY_FAILURE\n");
        // With the disc marked invalid afterwards, the next play request queries the drive again.
        CDAudio_StopTrack();
        cd.disc_valid = 0;
    }
}

void CDAudio_SyncVolume(void) {
    if (!cd.initialised)
        return;
    // Polled before the enabled and volume checks, so track ends are handled even when the volume
    // variable is missing.
    CDAudio_OnDriveNotice(cd_drive->poll());
    if (!cd.enabled || !Cvar_Find(bgmvolume.name))
        return;
    if (bgmvolume.value == cd.volume)
        return;
    if (cd.volume) {
        Cvar_SetFloat(bgmvolume.name, 0);
        cd.volume = bgmvolume.value;
        CDAudio_PauseTrack();
    } else {
        Cvar_SetFloat(bgmvolume.name, 1);
        cd.volume = bgmvolume.value;
        CDAudio_ResumeTrack();
    }
}

static void CDAudio_OpenTray(void) {
    int error = cd_drive->eject();
    if (error)
        Con_DPrintf("MCI_SET_DOOR_OPEN failed (%i)\n", error);
}

static void CDAudio_CloseTray(void) {
    int error = cd_drive->close_tray();
    if (error)
        Con_DPrintf("MCI_SET_DOOR_CLOSED failed (%i)\n", error);
}

static void CDAudio_Command_f(void) {
    if (Cmd_ArgCount() < 2)
        return;
    const char *command = Cmd_Arg(1);
    if (!COM_StrCompareNoCase(command, "on")) {
        cd.enabled = 1;
        return;
    }
    if (!COM_StrCompareNoCase(command, "off")) {
        // The stop must come before enabled is cleared, because CDAudio_StopTrack does nothing
        // while disabled.
        if (cd.playing)
            CDAudio_StopTrack();
        cd.enabled = 0;
        return;
    }
    if (!COM_StrCompareNoCase(command, "reset")) {
        // Enabled first for the same reason: the stop below would otherwise be skipped.
        cd.enabled = 1;
        if (cd.playing)
            CDAudio_StopTrack();
        CDAudio_ResetRemap();
        CDAudio_ReadDiscInfo();
        return;
    }
    if (!COM_StrCompareNoCase(command, "remap")) {
        // Arguments fill the table from entry 1: "cd remap 5 6" makes request 1 play disc track 5
        // and request 2 play track 6. Without arguments only the entries that differ from their
        // own number are listed.
        int count = Cmd_ArgCount() - 2;
        if (count <= 0) {
            for (int n = 1; n < CD_REMAP_ENTRIES; n++)
                if (cd.remap[n] != n)
                    Con_Printf("  %u -> %u\n", (unsigned)n, (unsigned)cd.remap[n]);
            return;
        }
        for (int n = 1; n <= count && n < CD_REMAP_ENTRIES; n++)
            cd.remap[n] = (byte)COM_ParseInt(Cmd_Arg(n + 1));
        return;
    }
    if (!COM_StrCompareNoCase(command, "close")) {
        CDAudio_CloseTray();
        return;
    }
    // The commands above work without a disc; "close" has to, as an open tray offers none to read.
    // Those below need one.
    if (!cd.disc_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd.disc_valid) {
            Con_Printf("No CD in player.\n");
            return;
        }
    }
    if (!COM_StrCompareNoCase(command, "play")) {
        CDAudio_PlayTrack((byte)COM_ParseInt(Cmd_Arg(2)), 0);
    } else if (!COM_StrCompareNoCase(command, "loop")) {
        CDAudio_PlayTrack((byte)COM_ParseInt(Cmd_Arg(2)), 1);
    } else if (!COM_StrCompareNoCase(command, "stop")) {
        CDAudio_StopTrack();
    } else if (!COM_StrCompareNoCase(command, "pause")) {
        CDAudio_PauseTrack();
    } else if (!COM_StrCompareNoCase(command, "resume")) {
        CDAudio_ResumeTrack();
    } else if (!COM_StrCompareNoCase(command, "eject")) {
        if (cd.playing)
            CDAudio_StopTrack();
        CDAudio_OpenTray();
        cd.disc_valid = 0;
    } else if (!COM_StrCompareNoCase(command, "info")) {
        Con_Printf("%u tracks\n", (unsigned)cd.track_count);
        const char *how = cd.looping ? "looping" : "playing";
        if (cd.playing)
            Con_Printf("Currently %s track %u\n", how, (unsigned)cd.track);
        else if (cd.was_playing)
            Con_Printf("Paused %s track %u\n", how, (unsigned)cd.track);
        Con_Printf("Volume is %f\n", cd.volume);
    }
}

int CDAudio_Init(void) {
    // A drive given earlier by CDAudio_SetDrive is kept.
    if (!cd_drive)
        cd_drive = Sys_CDDrive();
    if (clstatic.state == CA_DEDICATED || COM_CheckParm("-nocdaudio"))
        return -1;
    const char *device = COM_ParmValue("-cddev");
    int error = cd_drive->open(device ? device : "/dev/cdrom");
    if (error) {
        Con_Printf("CDAudio_Init: MCI_OPEN failed (%i)\n", error);
        return -1;
    }
    CDAudio_ResetRemap();
    cd.initialised = 1;
    cd.enabled = 1;
    // A missing disc does not fail the start: the command is still registered, and a disc inserted
    // later is found by the next play request.
    if (CDAudio_ReadDiscInfo()) {
        Con_Printf("CDAudio_Init: No CD in player.\n");
        cd.disc_valid = 0;
    }
    Cmd_AddCommand("cd", CDAudio_Command_f);
    Con_Printf("CD Audio Initialized\n");
    return 0;
}

void CDAudio_Shutdown(void) {
    if (!cd.initialised)
        return;
    // Stopped while the drive is still open.
    CDAudio_StopTrack();
    cd_drive->close();
    cd.initialised = 0;
}

void CDAudio_SetDrive(const cddrive_t *drive) {
    cd_drive = drive;
}

// Also forgets the drive, so a test must call CDAudio_SetDrive after this and before CDAudio_Init.
void CDAudio_ResetState(void) {
    cd = {};
    cd_drive = nullptr;
}
