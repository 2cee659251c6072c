// sys_cdaudio.h: a CD drive that plays audio tracks by itself, behind a table of calls so the
// CD code can be driven by a scripted drive in tests. Every call returns 0 on success or a
// non-zero error code; a machine without a drive fails at open.
#pragma once

typedef enum {
    CDDRIVE_NOTHING,                 // nothing happened since the last poll
    CDDRIVE_TRACK_ENDED,             // the track played to its end
    CDDRIVE_FAILED,                  // play stopped on a drive error
} cddrive_notice_t;

typedef struct {
    int  (*open)(const char *device);
    void (*close)(void);
    int  (*ready)(int *is_ready);             // a disc is in and readable
    int  (*track_count)(int *count);          // tracks 1..count
    int  (*track_is_audio)(int track, int *audio);
    int  (*play)(int track);                  // from the track's start to its end
    int  (*pause)(void);
    int  (*resume)(void);                     // on from the paused position to the track's end
    int  (*stop)(void);
    int  (*eject)(void);
    int  (*close_tray)(void);
    cddrive_notice_t (*poll)(void);           // the end of a track, seen by polling
} cddrive_t;

// The machine's drive (Linux's CD-ROM interface).
const cddrive_t *Sys_CDDrive(void);
