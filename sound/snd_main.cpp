// snd_main.cpp: sound start-up and shutdown, the registry of sounds by name, the ambient,
// dynamic and static channels and their placement between the ears, the sound clock that
// keeps the mixer ahead of the device, and the sound commands. Mixing is snd_mix.cpp's, the
// sound files snd_wav.cpp's, the devices snd_dma.cpp's.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/host_state.h"
#include "sound/snd_local.h"

//==== Limits and local types ==================================================================

#define SIM_SPEED          22050
#define SIM_SAMPLES        32768
#define MIN_AMBIENT_VOLUME 8        // quieter ambient targets are silence
#define PAINT_CLOCK_LIMIT  0x40000000   // the clock starts over at a wrap beyond this
#define KEEP_MIXING_PERIOD 0.01     // seconds between the mixes of long loops
#define MAX_PLAY_NAME      255      // characters of a "play" argument

// A null entry keeps its ambient slot but has no sound; S_Init stores null for it and
// S_FadeAmbients then leaves that channel without an sfx.
static const char *const ambient_names[NUM_AMBIENTS] = {
    "ambience/water1.wav", "ambience/wind2.wav", nullptr, nullptr,
};

// These kinds index play_first_entity and snd.play_counter, so their order must match both arrays.
enum { PLAY_NORMAL, PLAY_NO_FALLOFF, PLAY_VOLUME };
static const int play_first_entity[3] = {345, 345, 543};

//==== State ===================================================================================

snd_state_t snd;
// One hunk block of MAX_SFX entries, made in S_Init. It does not move as names are added, so sfx_t
// pointers held by channels and callers stay valid.
sfx_t      *sfx_table;
int         sfx_count;

cvar_t nosound = {"nosound", "0"};
cvar_t volume = {"volume", "0.7", 1};
cvar_t precache = {"precache", "1"};
cvar_t loadas8bit = {"loadas8bit", "0"};
cvar_t bgmvolume = {"bgmvolume", "1", 1};
cvar_t bgmbuffer = {"bgmbuffer", "4096"};
cvar_t ambient_level = {"ambient_level", "0.3"};
// Volume units per second by which an ambient channel moves towards its target.
cvar_t ambient_fade = {"ambient_fade", "100"};
cvar_t snd_noextraupdate = {"snd_noextraupdate", "0"};
cvar_t snd_show = {"snd_show", "0"};
// Seconds of sound to mix beyond the play position; S_MixAndSubmit limits it to one ring.
cvar_t _snd_mixahead = {"_snd_mixahead", "0.15"};

static cvar_t *snd_variables[] = {
    &nosound, &volume, &precache, &loadas8bit, &bgmvolume, &bgmbuffer, &ambient_level,
    &ambient_fade, &snd_noextraupdate, &snd_show, &_snd_mixahead,
};

static void S_Play_f(void);
static void S_Play2_f(void);
static void S_PlayVol_f(void);
static void S_StopSound_f(void);
static void S_SoundList_f(void);
static void S_SoundInfo_f(void);

//==== Helpers =================================================================================

static int S_Clamp(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

// Out-of-range and non-number values from the wire become the nearest sane value.
static float S_ClampFloat(float v, float low, float high) {
    // Written as a negated test because a NaN fails every comparison: it lands here and becomes
    // low instead of passing through.
    if (!(v >= low))
        return low;
    return v > high ? high : v;
}

// Sets snd.started, the flag that the playing and mixing entry points test. A simulated run starts
// without opening a device.
static int S_Startup(void) {
    if (!snd.initialized)
        return 0;
    if (snd.simulated) {
        snd.started = 1;
        return 1;
    }
    snd.started = SNDDMA_Open();
    return snd.started;
}

// Stands in for a device: a 16-bit stereo ring on the hunk, two bytes for each value, so the mixer
// runs its normal path with nothing to play it.
static void S_MakeSimulatedOutput(void) {
    sounddev_t *shm = (sounddev_t *)Hunk_Alloc(sizeof(sounddev_t), "shm");
    shm->output_alive = 1;
    shm->channels = 2;
    shm->samplebits = 16;
    shm->speed = SIM_SPEED;
    shm->samples = SIM_SAMPLES;
    shm->submission_chunk = 1;
    shm->buffer = (byte *)Hunk_Alloc(SIM_SAMPLES * 2, "shmbuf");
    sound_device = shm;
}

// Derives both ear volumes from distance and direction. With full_volume 255 and distance_scale
// 0.001, a source 500 units away gives dist 0.5: straight ahead both ears get about 127, directly
// to the right the right ear gets 255 and the left 0.
static void S_ChannelVolumes(sndchannel_t *ch) {
    // The view entity's own sounds are neither faded nor panned, whatever origin they were given.
    if (ch->entnum == cl.view_entity) {
        ch->leftvol = ch->rightvol = ch->full_volume;
        return;
    }
    vec3_t source;
    for (int i = 0; i < 3; i++)
        source[i] = ch->origin[i] - snd.ear_origin[i];
    float dist = Vec3_Normalize(source) * ch->distance_scale;
    float dot = snd.ear_right[0] * source[0] + snd.ear_right[1] * source[1] +
                snd.ear_right[2] * source[2];
    float left_scale = 1, right_scale = 1;
    // On a mono output both scales stay 1, so direction has no effect.
    if (sound_device && sound_device->channels != 1) {
        right_scale = 1 + dot;
        left_scale = 1 - dot;
    }
    int right = COM_FloatToInt(ch->full_volume * (1 - dist) * right_scale);
    int left = COM_FloatToInt(ch->full_volume * (1 - dist) * left_scale);
    // Beyond the audible range 1 - dist turns negative, so it is cut to 0 here. There is no upper
    // cut: a close source at one side can reach 510, and the 8-bit mixer clamps that before it
    // picks a table row.
    ch->rightvol = right < 0 ? 0 : right;
    ch->leftvol = left < 0 ? 0 : left;
}

// The entity channel's own channel at once; else the one ending soonest, never cutting off
// the view entity for another entity's sound. Null when every channel plays for the view.
static sndchannel_t *S_ChooseChannel(int entnum, int entchannel) {
    int first_to_die = -1;
    int life_left = 0x7fffffff;
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC; i++) {
        sndchannel_t *ch = &snd.channels[i];
        // Entity channel 0 never replaces a sound of the same entity by this rule, while -1
        // accepts whichever channel of the entity comes first.
        if (entchannel != 0 && ch->entnum == entnum &&
            (ch->entchannel == entchannel || entchannel == -1)) {
            first_to_die = i;
            break;
        }
        if (ch->entnum == cl.view_entity && entnum != cl.view_entity && ch->sfx)
            continue;
        // Both values are on the paint clock, so the difference is the frames left to play. An
        // idle channel has an end at or behind the clock, such as 0 - 5000, and so wins over one
        // still playing.
        if (ch->end - snd.painted_until < life_left) {
            life_left = ch->end - snd.painted_until;
            first_to_die = i;
        }
    }
    if (first_to_die < 0)
        return nullptr;
    // The old sound stops here, even if S_PlaySfx then finds the new one inaudible or unable to
    // load.
    snd.channels[first_to_die].sfx = nullptr;
    return &snd.channels[first_to_die];
}

// A second copy of a sound that has not started yet begins a little later, so copies do not
// add up into one loud click.
static void S_SpreadCopies(sndchannel_t *target) {
    int spread = (int)(sound_device->speed * 0.1);
    // A zero spread would make the remainder below divide by zero.
    if (spread <= 0)
        return;
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC; i++) {
        sndchannel_t *ch = &snd.channels[i];
        if (ch == target || ch->sfx != target->sfx || ch->pos != 0)
            continue;
        int skip = COM_Random() % spread;
        if (skip >= target->end)
            skip = target->end - 1;
        // The copy starts further into the sample, and its end moves by the same amount to match
        // what is left: skipping 500 of 4000 samples leaves 3500 to play.
        target->pos += skip;
        target->end -= skip;
        return;
    }
}

// Moves the volume by at most one step a frame and stops exactly on the target. With ambient_fade
// 100 and a frame of 0.0625 seconds the step is 6, so 18 heading for 20 becomes 20, not 24.
static void S_UpdateAmbient(sndchannel_t *ch, int target) {
    int step = COM_FloatToInt(host_frame_seconds * ambient_fade.value);
    if (ch->full_volume < target) {
        ch->full_volume += step;
        if (ch->full_volume > target)
            ch->full_volume = target;
    } else if (ch->full_volume > target) {
        ch->full_volume -= step;
        if (ch->full_volume < target)
            ch->full_volume = target;
    }
    ch->leftvol = ch->rightvol = ch->full_volume;
}

static void S_FadeAmbients(void) {
    if (!cl.worldmodel)
        return;
    leaf_t *leaf = Mod_PointInLeaf(snd.ear_origin, cl.worldmodel);
    // Outside any leaf, or with ambient_level at 0, the channels lose their sounds at once but
    // keep full_volume, so a later fade goes on from that value.
    if (!leaf || !ambient_level.value) {
        for (int i = 0; i < NUM_AMBIENTS; i++)
            snd.channels[i].sfx = nullptr;
        return;
    }
    for (int i = 0; i < NUM_AMBIENTS; i++) {
        sndchannel_t *ch = &snd.channels[i];
        ch->sfx = snd.ambient_sounds[i];
        // With ambient_level 0.3 a leaf level of 100 asks for volume 30, while 20 gives 6, which
        // is below the minimum and becomes 0.
        float level = ambient_level.value * leaf->ambient_levels[i];
        int   target = level < MIN_AMBIENT_VOLUME ? 0 : S_Clamp(COM_FloatToInt(level), 0, 255);
        S_UpdateAmbient(ch, target);
    }
}

// Identical static sounds in view mix as one channel: the first one takes the volumes.
static void S_MergeStatic(int index) {
    // S_FrameUpdate goes through the channels upwards, so the earlier match already has this
    // frame's volumes. Volumes of 40 and 30 become 70 and 0; the sums do not build up because
    // S_ChannelVolumes sets them anew each frame.
    sndchannel_t *ch = &snd.channels[index];
    for (int j = FIRST_STATIC; j < index; j++) {
        sndchannel_t *first = &snd.channels[j];
        if (first->sfx != ch->sfx)
            continue;
        first->leftvol += ch->leftvol;
        first->rightvol += ch->rightvol;
        ch->leftvol = ch->rightvol = 0;
        return;
    }
}

// Turns the ring position into a steadily growing frame count. In a stereo ring of 32768 values,
// position 1000 after two wraps is 2 * 16384 + 500 = 33268.
static void S_AdvanceSoundTime(void) {
    int full_frames = sound_device->samples / sound_device->channels;
    int position = snd.simulated ? 0 : SNDDMA_PlayPosition();
    // A wrap shows only as a position smaller than the last one, so this has to run at least once
    // for each pass of the device through the ring.
    if (position < snd.old_position) {
        snd.wraps++;
        if (snd.painted_until > PAINT_CLOCK_LIMIT) {
            // The clock restarts before it can overflow; sounds restart with it.
            snd.wraps = 0;
            snd.painted_until = full_frames;
            S_StopAll(1);
        }
    }
    snd.old_position = position;
    snd.played_until = snd.wraps * full_frames + position / sound_device->channels;
}

static void S_MixAndSubmit(void) {
    if (!snd.started || !sound_device || sound_block_count > 0)
        return;
    S_AdvanceSoundTime();
    // If mixing fell behind the device, the missed stretch is skipped, since it could no longer be
    // heard in time.
    if (snd.painted_until < snd.played_until)
        snd.painted_until = snd.played_until;
    int full_frames = sound_device->samples / sound_device->channels;
    int ahead = COM_FloatToInt(_snd_mixahead.value * sound_device->speed);
    // At most one ring ahead, or new frames would overwrite ones not yet played. At the default
    // 0.15 and 22050 Hz this is about 3307 frames.
    ahead = S_Clamp(ahead, 0, full_frames);
    S_PaintChannels(snd.played_until + ahead);
    SNDDMA_SubmitBlocks();
}

//==== Start-up, frame and shutdown ============================================================

void S_Init(void) {
    Con_Printf("\nSound Initialization\n");
    snd = snd_state_t{};
    // Leaves snd.started at 0 and the commands and variables unregistered, so calls such as
    // S_PlaySfx return at once.
    if (COM_CheckParm("-nosound"))
        return;
    snd.simulated = COM_CheckParm("-simsound") != 0;
    for (int i = 0; i < 3; i++)
        snd.play_counter[i] = play_first_entity[i];

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("play2", S_Play2_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopSound_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    for (cvar_t *variable : snd_variables)
        Cvar_RegisterVariable(variable);
    if (host_startup_parms.memsize < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Con_Printf("loading all sounds as 8bit\n");
    }

    snd.initialized = 1;
    // Must come before the ambient sounds are registered below, because S_RegisterSfx returns null
    // until snd.started is set. The table must exist by then too, as S_FindName writes into it.
    S_Startup();
    S_BuildScaleTable();
    sfx_table = (sfx_t *)Hunk_Alloc(MAX_SFX * (int)sizeof(sfx_t), "sfx_t");
    sfx_count = 0;
    if (snd.simulated)
        S_MakeSimulatedOutput();
    Con_Printf("Sound sampling rate: %i\n", sound_device ? sound_device->speed : 0);

    for (int i = 0; i < NUM_AMBIENTS; i++)
        snd.ambient_sounds[i] = ambient_names[i] ? S_RegisterSfx(ambient_names[i]) : nullptr;
    // Also sets total_channels to FIRST_STATIC, without which the channel loops would cover
    // nothing.
    S_StopAll(1);
}

void S_FrameUpdate(const vec3_t origin, const vec3_t forward, const vec3_t right,
                   const vec3_t up) {
    if (!snd.started || sound_block_count > 0)
        return;
    for (int i = 0; i < 3; i++) {
        snd.ear_origin[i] = origin[i];
        snd.ear_forward[i] = forward[i];
        snd.ear_right[i] = right[i];
        snd.ear_up[i] = up[i];
    }
    S_FadeAmbients();

    // Starts after the ambients, whose volumes S_FadeAmbients has just set without regard to
    // position.
    for (int i = NUM_AMBIENTS; i < snd.total_channels; i++) {
        sndchannel_t *ch = &snd.channels[i];
        if (!ch->sfx)
            continue;
        S_ChannelVolumes(ch);
        if (i >= FIRST_STATIC && (ch->leftvol || ch->rightvol))
            S_MergeStatic(i);
    }
    if (snd_show.value) {
        int audible = 0;
        for (int i = 0; i < snd.total_channels; i++)
            if (snd.channels[i].sfx && (snd.channels[i].leftvol || snd.channels[i].rightvol))
                audible++;
        Con_Printf("----(%i)----\n", audible);
    }
    S_MixAndSubmit();
}

// Mixes further between frames with the volumes of the last S_FrameUpdate; neither the listener
// nor the channel placement is refreshed.
void S_MidFrameUpdate(void) {
    // (The mouse's motion between frames is gathered by SDL's relative mode, so nothing is
    // accumulated here.)
    if (snd_noextraupdate.value)
        return;
    S_MixAndSubmit();
}

// For callers in long loops that may call it very often: calls within KEEP_MIXING_PERIOD of the
// last accepted one do nothing.
void S_KeepMixingThrottled(void) {
    double now = Sys_Seconds();
    if (now - snd.last_keep_mixing <= KEEP_MIXING_PERIOD)
        return;
    snd.last_keep_mixing = now;
    S_MidFrameUpdate();
}

void S_ClearBuffer(void) {
    if (!snd.started || !sound_device || !sound_device->buffer)
        return;
    // Silence is the middle of the range: 128 for unsigned 8-bit samples, 0 for signed 16-bit
    // ones.
    int fill = sound_device->samplebits == 8 ? 128 : 0;
    SNDDMA_BeginWrite();
    COM_MemFill(sound_device->buffer, fill,
                sound_device->samples * sound_device->samplebits / 8);
    SNDDMA_EndWrite();
}

void S_ResetLoadCounts(void) {
    for (int i = 0; sfx_table && i < sfx_count; i++)
        sfx_table[i].loadcount = 0;
}

void S_Shutdown(void) {
    if (!snd.started)
        return;
    // The pointer and the flag are dropped before the device closes, so the mixing entry points
    // already return early by then.
    sound_device = nullptr;
    snd.started = 0;
    if (!snd.simulated)
        SNDDMA_Close();
}

//==== Registry ================================================================================

sfx_t *S_FindName(const char *name) {
    if (!name)
        Sys_Error("S_FindName: NULL\n");
    if (COM_StrLength(name) >= MAX_SFX_NAME)
        Sys_Error("Sound name too long: %s", name);
    for (int i = 0; i < sfx_count; i++)
        if (!COM_StrCompare(sfx_table[i].name, name))
            return &sfx_table[i];
    if (sfx_count == MAX_SFX)
        Sys_Error("S_FindName: out of sfx_t (max = %d)", MAX_SFX);
    sfx_t *sfx = &sfx_table[sfx_count++];
    COM_StrCopy(sfx->name, name);
    sfx->loadcount = 0;
    return sfx;
}

sfx_t *S_RegisterSfx(const char *name) {
    if (!snd.started || nosound.value)
        return nullptr;
    sfx_t *sfx = S_FindName(name);
    // With precache off only the name is entered, and the samples load when the sound is first
    // played.
    if (precache.value)
        S_LoadSound(sfx);
    return sfx;
}

// A name not seen before is added to the registry as a side effect.
void S_TouchSfx(const char *name) {
    if (!snd.started)
        return;
    Cache_Touch(&S_FindName(name)->cache);
}

// The registry needs no pass of its own around a level's registrations.
void S_PrecacheBegin(void) {}
void S_PrecacheEnd(void) {}

//==== Channels ================================================================================

void S_PlaySfx(int entnum, int entchannel, sfx_t *sfx, const float origin[3], float volume,
               float attenuation) {
    if (!snd.started || !sfx || nosound.value)
        return;
    // This volume is the argument, 0 to 1, and hides the master volume variable of the same name,
    // which the mixer applies later.
    int full_volume = COM_FloatToInt(S_ClampFloat(volume, 0, 1) * 255);
    sndchannel_t *ch = S_ChooseChannel(entnum, entchannel);
    if (!ch)
        return;
    *ch = sndchannel_t{};
    for (int i = 0; i < 3; i++)
        ch->origin[i] = origin[i];
    // Attenuation 1 reaches silence at 1000 units, 4 at 250, and 0 does not fade with distance.
    ch->distance_scale = S_ClampFloat(attenuation, 0, 4) / 1000;
    ch->full_volume = full_volume;
    ch->entnum = entnum;
    ch->entchannel = entchannel;
    S_ChannelVolumes(ch);
    // A sound out of earshot at its start is dropped before loading; it does not begin later if
    // the listener comes closer.
    if (!ch->leftvol && !ch->rightvol)
        return;
    sfxdata_t *sc = S_LoadSound(sfx);
    if (!sc)
        return;
    ch->sfx = sfx;
    ch->pos = 0;
    // The end is a time on the paint clock, not a length, so it is only valid while that clock
    // runs on; S_AdvanceSoundTime stops all sounds when it restarts the clock.
    ch->end = snd.painted_until + sc->length;
    S_SpreadCopies(ch);
}

// Needs the exact entity channel: -1 is no wildcard here, unlike in S_ChooseChannel.
void S_StopEntityChannel(int entnum, int entchannel) {
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC; i++) {
        sndchannel_t *ch = &snd.channels[i];
        if (ch->entnum != entnum || ch->entchannel != entchannel)
            continue;
        ch->end = 0;
        ch->sfx = nullptr;
        return;
    }
}

// Static sounds go too and their slots are given back, so they must be added again. With clear
// set, the ring is silenced as well; otherwise what is already mixed still plays out.
void S_StopAll(int clear) {
    if (!snd.started)
        return;
    snd.total_channels = FIRST_STATIC;
    for (int i = 0; i < MAX_CHANNELS; i++)
        snd.channels[i] = sndchannel_t{};
    if (clear)
        S_ClearBuffer();
}

void S_AddStaticSfx(sfx_t *sfx, const float origin[3], float volume, float attenuation) {
    if (!sfx || !snd.started)
        return;
    if (snd.total_channels == MAX_CHANNELS) {
        if (COM_Throttle(&snd.static_warn_stamp, 2))
            Con_Printf("total_channels == MAX_CHANNELS (%d)\n", MAX_CHANNELS);
        return;
    }
    sndchannel_t *ch = &snd.channels[snd.total_channels++];
    *ch = sndchannel_t{};
    sfxdata_t *sc = S_LoadSound(sfx);
    if (!sc)
        return;
    // A static sound has nothing to start it again, so one without a loop point is refused.
    if (sc->loopstart == -1) {
        Con_Printf("Sound %s not looped\n", sfx->name);
        return;
    }
    ch->sfx = sfx;
    for (int i = 0; i < 3; i++)
        ch->origin[i] = origin[i];
    // Volume runs from 0 to 255 here, not 0 to 1 as in S_PlaySfx, and attenuation is in 64ths: 64
    // gives the same 1000-unit range as 1 does there.
    ch->full_volume = COM_FloatToInt(S_ClampFloat(volume, 0, 255));
    ch->distance_scale = S_ClampFloat(attenuation, 0, 255) / 64 / 1000;
    ch->end = snd.painted_until + sc->length;
    S_ChannelVolumes(ch);
}

void S_LocalSound(const char *name) {
    if (nosound.value || !snd.started)
        return;
    sfx_t *sfx = S_RegisterSfx(name);
    if (!sfx) {
        Con_Printf("S_LocalSound: can't cache %s\n", name);
        return;
    }
    static const float origin[3] = {0, 0, 0};
    // Playing as the view entity gives full volume in both ears, so the zero origin does not
    // matter. Channel -1 replaces a sound the view entity already has.
    S_PlaySfx(cl.view_entity, -1, sfx, origin, 1, 1);
}

//==== Console commands ========================================================================

// Arguments from index 1: names (".wav" added when they have no '.') and, for "playvol",
// each followed by its volume; each sound on a fresh entity at the listener.
static void S_PlayNames(int kind, float attenuation) {
    int step = kind == PLAY_VOLUME ? 2 : 1;
    for (int i = 1; i < Cmd_ArgCount(); i += step) {
        char name[MAX_PLAY_NAME + 1];
        COM_StrCopyN(name, Cmd_Arg(i), MAX_PLAY_NAME);
        // The suffix is added only if its four characters still fit in the buffer.
        if (!strchr(name, '.') && COM_StrLength(name) + 4 <= MAX_PLAY_NAME)
            COM_StrAppend(name, ".wav");
        // Stuffed text can carry any name; only the registry's own limit is fatal.
        if (COM_StrLength(name) >= MAX_SFX_NAME) {
            Con_Printf("S_PlayNames: sound name too long (%d, max = %d)\n",
                       COM_StrLength(name), MAX_SFX_NAME - 1);
            continue;
        }
        sfx_t *sfx = S_RegisterSfx(name);
        float  vol = kind == PLAY_VOLUME ? COM_ParseFloat(Cmd_Arg(i + 1)) : 1.0f;
        // The counter gives each sound its own entity number, so one sound in a list does not
        // replace another. The origin is fixed at the listener's present place.
        S_PlaySfx(snd.play_counter[kind]++, 0, sfx, snd.ear_origin, vol, attenuation);
    }
}

static void S_Play_f(void) {
    S_PlayNames(PLAY_NORMAL, 1);
}

// Attenuation 0 keeps the loudness when the listener walks away, where "play" fades with distance.
static void S_Play2_f(void) {
    S_PlayNames(PLAY_NO_FALLOFF, 0);
}

static void S_PlayVol_f(void) {
    S_PlayNames(PLAY_VOLUME, 1);
}

static void S_StopSound_f(void) {
    S_StopAll(1);
}

static void S_SoundList_f(void) {
    int64_t total = 0;
    for (int i = 0; i < sfx_count; i++) {
        // Reads the cache pointer directly instead of calling S_LoadSound, so listing does not
        // load anything; sounds not in memory are left out.
        sfxdata_t *sc = (sfxdata_t *)sfx_table[i].cache.data;
        if (!sc)
            continue;
        // One second of 16-bit mono at 11025 Hz is 11025 * 2 * 1 = 22050 bytes, shown as 21.5k.
        int64_t size = (int64_t)sc->length * sc->width * (sc->stereo + 1);
        total += size;
        Con_Printf(sc->loopstart >= 0 ? "L" : " ");
        Con_Printf("(%2db) %6.1fk : %s\n", sc->width * 8, size / 1024.0, sfx_table[i].name);
    }
    Con_Printf("\nTotal resident sounds: %i (%.1f megabyte)\n", sfx_count, total / 1048576.0);
}

static void S_SoundInfo_f(void) {
    if (!snd.started || !sound_device) {
        Con_Printf("sound system not started\n");
        return;
    }
    sounddev_t *dev = sound_device;
    // Prints 1 for a stereo output and 0 for mono.
    Con_Printf("%5d stereo\n", dev->channels - 1);
    Con_Printf("%5d samples\n", dev->samples);
    Con_Printf("%5d samplepos\n", dev->samplepos);
    Con_Printf("%5d samplebits\n", dev->samplebits);
    Con_Printf("%5d submission_chunk\n", dev->submission_chunk);
    Con_Printf("%5d speed\n", dev->speed);
    Con_Printf("0x%x dma buffer\n", (unsigned)(uintptr_t)dev->buffer);
    Con_Printf("%5d total_channels\n", snd.total_channels);
}

//==== Tests ===================================================================================

void S_ResetState(void) {
    // Has to run before snd is wiped, because S_Shutdown reads started and simulated to decide
    // whether a device must be closed.
    S_Shutdown();
    SNDDMA_ResetState();
    snd = snd_state_t{};
    sfx_table = nullptr;
    sfx_count = 0;
}
