// sys_cdaudio.cpp: the CD drive over Linux's CD-ROM ioctls. Play runs on the drive itself;
// the end of a track is seen by polling the sub-channel's audio status.
#include "platform/sys_cdaudio.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Drives one CD-ROM device through a single descriptor and offers its operations as a table of
// function pointers. Open has to succeed first: without a descriptor the other calls that return
// an error code give ENODEV, and polling reports nothing. A successful play or resume sets a flag
// that stop, eject and a reported end clear; polling queries the drive only while it is set.
static int sys_cd_fd = -1;
static int sys_cd_was_playing;       // the last poll saw play in progress

static int Sys_CDIoctl(unsigned long request, void *argument) {
    if (sys_cd_fd < 0)
        return ENODEV;
    // The EIO fallback keeps a failed request from being returned as 0, which callers take for
    // success.
    return ioctl(sys_cd_fd, request, argument) < 0 ? (errno ? errno : EIO) : 0;
}

static int Sys_CDOpen(const char *device) {
    if (sys_cd_fd >= 0)
        return 0;
    // O_NONBLOCK lets the open succeed with no disc in the drive.
    sys_cd_fd = open(device, O_RDONLY | O_NONBLOCK);
    if (sys_cd_fd < 0)
        return errno ? errno : ENODEV;
    // Something that is not a CD drive answers no drive ioctl.
    if (ioctl(sys_cd_fd, CDROM_GET_CAPABILITY, 0) < 0) {
        // Saved before close, which may overwrite errno.
        int error = errno ? errno : ENODEV;
        close(sys_cd_fd);
        sys_cd_fd = -1;
        return error;
    }
    return 0;
}

static void Sys_CDClose(void) {
    if (sys_cd_fd >= 0)
        close(sys_cd_fd);
    sys_cd_fd = -1;
}

static int Sys_CDReady(int *is_ready) {
    if (sys_cd_fd < 0)
        return ENODEV;
    // Calls ioctl directly because the answer is its return value, which Sys_CDIoctl would reduce
    // to 0. An empty or open drive is still a success, with *is_ready 0.
    int status = ioctl(sys_cd_fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    if (status < 0)
        return errno ? errno : EIO;
    *is_ready = status == CDS_DISC_OK;
    return 0;
}

static int Sys_CDTrackCount(int *count) {
    struct cdrom_tochdr header;
    int error = Sys_CDIoctl(CDROMREADTOCHDR, &header);
    if (error)
        return error;
    *count = header.cdth_trk1;
    return 0;
}

static int Sys_CDTrackIsAudio(int track, int *audio) {
    struct cdrom_tocentry entry = {};
    entry.cdte_track = (unsigned char)track;
    entry.cdte_format = CDROM_MSF;
    int error = Sys_CDIoctl(CDROMREADTOCENTRY, &entry);
    if (error)
        return error;
    *audio = !(entry.cdte_ctrl & CDROM_DATA_TRACK);
    return 0;
}

static int Sys_CDPlay(int track) {
    struct cdrom_ti ti = {};
    ti.cdti_trk0 = (unsigned char)track;
    ti.cdti_ind0 = 1;
    ti.cdti_trk1 = (unsigned char)track;
    // Start and end name the same track, from index 1 to the highest index, 99, so play does not
    // run on into the next track.
    ti.cdti_ind1 = 99;
    int error = Sys_CDIoctl(CDROMPLAYTRKIND, &ti);
    sys_cd_was_playing = !error;
    return error;
}

static int Sys_CDPause(void) {
    return Sys_CDIoctl(CDROMPAUSE, nullptr);
}

static int Sys_CDResume(void) {
    int error = Sys_CDIoctl(CDROMRESUME, nullptr);
    if (!error)
        sys_cd_was_playing = 1;
    return error;
}

static int Sys_CDStop(void) {
    sys_cd_was_playing = 0;
    return Sys_CDIoctl(CDROMSTOP, nullptr);
}

static int Sys_CDEject(void) {
    sys_cd_was_playing = 0;
    return Sys_CDIoctl(CDROMEJECT, nullptr);
}

static int Sys_CDCloseTray(void) {
    return Sys_CDIoctl(CDROMCLOSETRAY, nullptr);
}

static cddrive_notice_t Sys_CDPoll(void) {
    if (sys_cd_fd < 0 || !sys_cd_was_playing)
        return CDDRIVE_NOTHING;
    struct cdrom_subchnl sub = {};
    sub.cdsc_format = CDROM_MSF;
    // A failed query leaves the flag set, so the next poll asks again.
    if (Sys_CDIoctl(CDROMSUBCHNL, &sub))
        return CDDRIVE_NOTHING;
    switch (sub.cdsc_audiostatus) {
    case CDROM_AUDIO_COMPLETED:
    case CDROM_AUDIO_NO_STATUS:
        // Clearing the flag makes each end reported once; later polls return early until play or
        // resume succeeds.
        sys_cd_was_playing = 0;
        return CDDRIVE_TRACK_ENDED;
    case CDROM_AUDIO_ERROR:
        sys_cd_was_playing = 0;
        return CDDRIVE_FAILED;
    default:
        return CDDRIVE_NOTHING;
    }
}

// Filled by position, so the order must match cddrive_t; several entries share a signature and a
// swap would still compile.
static const cddrive_t sys_cd_drive = {
    Sys_CDOpen,  Sys_CDClose, Sys_CDReady, Sys_CDTrackCount, Sys_CDTrackIsAudio, Sys_CDPlay,
    Sys_CDPause, Sys_CDResume, Sys_CDStop, Sys_CDEject,      Sys_CDCloseTray,    Sys_CDPoll,
};

const cddrive_t *Sys_CDDrive(void) {
    return &sys_cd_drive;
}
