// snd_dma.cpp: the output ring and the two devices that play it: the ring device, whose
// callback plays the ring in a loop, and the queued device, fed with blocks of the ring after
// each mix ("-wavonly", or when the first fails). The platform's audio does the rest.
#include "core/cmd.h"
#include "core/console.h"
#include "platform/sys_audio.h"
#include "sound/snd_local.h"

//==== Limits and state ========================================================================

#define WAV_BLOCKS       64
#define WAV_BLOCK_BYTES  1024       // WAV_BLOCKS of them make the queued device's ring
#define WAV_QUEUE_LIMIT  4          // blocks queued, in units of 1 << sample16 blocks
#define WAV_SPEED        11025

static_assert(WAV_BLOCKS * WAV_BLOCK_BYTES == SND_RING_BYTES, "queued ring size");

typedef struct {
    int      ring_running;          // the ring device plays snd_ring
    int      queue_running;         // the queued device plays snd_wave_data
    int      started_once;          // verbose messages only before the first start
    int      ring_worked;           // each device that worked last time is tried first
    int      queue_worked;
    int      sample16;              // bytes per sample - 1
    uint64_t blocks_sent;
    uint64_t blocks_completed;
} snd_dma_t;

static snd_dma_t  snd_dma;
static sounddev_t snd_device;
static byte       snd_ring[SND_RING_BYTES];
static byte       snd_wave_data[SND_RING_BYTES];

sounddev_t *sound_device;
int         sound_block_count;

cvar_t snd_freq = {"snd_freq", "0"};

//==== Helpers =================================================================================

static void SNDDMA_Describe(int channels, int bits, int speed, byte *buffer) {
    snd_device.output_alive = 1;
    snd_device.split_buffer = 0;
    snd_device.channels = channels;
    snd_device.samplebits = bits;
    snd_device.speed = speed;
    snd_device.samples = SND_RING_BYTES / (bits / 8);
    snd_device.samplepos = 0;
    snd_device.submission_chunk = 1;
    snd_device.buffer = buffer;
    snd_dma.sample16 = bits / 8 - 1;
}

static void SNDDMA_FreeDevice(void) {
    Sys_AudioCloseRing();
    Sys_AudioCloseQueue();
    snd_dma.ring_running = 0;
    snd_dma.queue_running = 0;
    ModMusic_Shutdown();
}

// 0 when the ring device plays, 1 on failure. The platform cannot tell a device held by
// another program from any other failure, so the "allocated" answer 2 never comes.
static int SNDDMA_InitDirect(void) {
    int first = !snd_dma.started_once;
    if (!Cvar_Find(snd_freq.name))
        Cvar_RegisterVariable(&snd_freq);
    int speed = snd_freq.value == 1 ? 22050 : snd_freq.value == 2 ? 44100 : 11025;

    COM_MemFill(snd_ring, 0, SND_RING_BYTES);
    if (!Sys_AudioOpenRing(speed, 2, 16, snd_ring, SND_RING_BYTES)) {
        Con_SafePrintf("DirectSound create failed\n");
        return 1;
    }
    int force_format = !COM_CheckParm("-snoforceformat");
    if (force_format && first)
        Con_SafePrintf("Set primary sound buffer format: yes\n");
    if (force_format && COM_CheckParm("-primarysound"))
        Con_SafePrintf("Using primary sound buffer\n");
    else if (first)
        Con_SafePrintf("Using secondary sound buffer\n");
    if (first)
        Con_SafePrintf("   %d channel(s)\n   %d bits/sample\n   %d bytes/sec\n", 2, 16, speed);

    SNDDMA_Describe(2, 16, speed, snd_ring);
    snd_dma.ring_running = 1;
    return 0;
}

static int SNDDMA_InitWaveOut(void) {
    snd_dma.blocks_sent = 0;
    snd_dma.blocks_completed = 0;
    if (!Sys_AudioOpenQueue(WAV_SPEED, 2, 16)) {
        Con_SafePrintf("waveOutOpen failed\n");
        return 0;
    }
    COM_MemFill(snd_wave_data, 0, SND_RING_BYTES);
    SNDDMA_Describe(2, 16, WAV_SPEED, snd_wave_data);
    snd_dma.queue_running = 1;
    return 1;
}

//==== Entry points ============================================================================

int SNDDMA_Open(void) {
    int first = !snd_dma.started_once;
    int status = 1;
    if ((first || snd_dma.ring_worked) && !COM_CheckParm("-wavonly")) {
        status = SNDDMA_InitDirect();
        snd_dma.ring_worked = status == 0;
        if (status)
            Con_SafePrintf("DirectSound failed to init\n");
        else if (first)
            Con_SafePrintf("DirectSound initialized\n");
    }
    if (!snd_dma.ring_running && status != 2 && (first || snd_dma.queue_worked)) {
        snd_dma.queue_worked = SNDDMA_InitWaveOut();
        if (!snd_dma.queue_worked)
            Con_SafePrintf("Wave sound failed to init\n");
        else if (first)
            Con_SafePrintf("Wave sound initialized\n");
    }
    snd_dma.started_once = 1;
    if (!snd_dma.ring_running && !snd_dma.queue_running)
        return 0;
    sound_device = &snd_device;
    return 1;
}

int SNDDMA_PlayPosition(void) {
    if (!sound_device || sound_device->samples <= 0)
        return 0;
    uint64_t bytes;
    if (snd_dma.ring_running)
        bytes = Sys_AudioRingPlayed();
    else if (snd_dma.queue_running)
        bytes = snd_dma.blocks_sent * WAV_BLOCK_BYTES;
    else
        return 0;
    return (int)((bytes >> snd_dma.sample16) % (uint64_t)sound_device->samples);
}

void SNDDMA_SubmitBlocks(void) {
    if (!snd_dma.queue_running)
        return;
    // A block has finished when less than its share is still queued, oldest first.
    uint64_t unplayed = ((uint64_t)Sys_AudioQueuedBytes() + WAV_BLOCK_BYTES - 1) /
                        WAV_BLOCK_BYTES;
    while (snd_dma.blocks_completed < snd_dma.blocks_sent &&
           snd_dma.blocks_sent - snd_dma.blocks_completed > unplayed)
        snd_dma.blocks_completed++;
    if (snd_dma.blocks_completed == snd_dma.blocks_sent)
        Con_DPrintf("Sound overrun\n");

    while (((snd_dma.blocks_sent - snd_dma.blocks_completed) >> snd_dma.sample16) <
           WAV_QUEUE_LIMIT) {
        const byte *block = snd_wave_data + (snd_dma.blocks_sent % WAV_BLOCKS) * WAV_BLOCK_BYTES;
        if (!Sys_AudioQueue(block, WAV_BLOCK_BYTES)) {
            Con_SafePrintf("Failed to write block to device\n");
            // Sound stops with the device, so nothing mixes into a ring no device plays.
            S_Shutdown();
            return;
        }
        snd_dma.blocks_sent++;
    }
}

void SNDDMA_Close(void) {
    SNDDMA_FreeDevice();
}

void SNDDMA_BeginWrite(void) {
    Sys_AudioLockRing();
}

void SNDDMA_EndWrite(void) {
    Sys_AudioUnlockRing();
}

void SNDDMA_ResetState(void) {
    SNDDMA_FreeDevice();
    snd_dma = snd_dma_t{};
    snd_device = sounddev_t{};
    sound_device = nullptr;
    sound_block_count = 0;
}

//==== Blocking ================================================================================

void S_DeviceBlock(void) {
    if (!snd_dma.queue_running)
        return;
    // The first block stops playback at once; everything queued counts as handed back.
    if (++sound_block_count == 1) {
        Sys_AudioClearQueue();
        snd_dma.blocks_completed = snd_dma.blocks_sent;
    }
}

void S_DeviceUnblock(void) {
    if (!snd_dma.queue_running || sound_block_count <= 0)
        return;
    sound_block_count--;
}
