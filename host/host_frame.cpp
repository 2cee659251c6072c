// host_frame.cpp: one frame of the whole program: the clock and its cap, the sleeps that give
// time back to the system, commands, the local server, the console input, and the frame-time
// and server-profile reports.
#include <stdlib.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "host/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "progs/progs.h"
#include "render/screen.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/ui.h"

//==== Limits and state ========================================================================

#define HOST_SPEED_SAMPLES   10
#define HOST_PROFILE_FRAMES  1000

typedef struct {
    double mark[3];                 // after the commands, before and after the screen update
    int    index;
    float  server[HOST_SPEED_SAMPLES + 1];   // the last entry holds the mean of the others
    float  gfx[HOST_SPEED_SAMPLES + 1];
    float  snd[HOST_SPEED_SAMPLES + 1];
} host_speeds_t;

static host_speeds_t host_speed_state;
static double        host_previous_real;     // real time of the previous frame that ran
static double        host_last_sleep;
static double        host_profile_seconds;
static int           host_profile_frames;

//==== Helpers =================================================================================

static void Host_PollSystemConsole(void) {
    for (char *line = Sys_ReadConsoleLine(); line; line = Sys_ReadConsoleLine()) {
        Cbuf_AddText(line);
        Cbuf_AddText("\n");
    }
}

static void Host_RunServerFrame(void) {
    pr_sysvars->frame_time = (float)host_frame_seconds;
    SV_ResetDatagram();
    Host_CheckForNewClients();
    SV_ProcessClients();
    if (!SV_IsFrozen()) {
        SV_Physics();
        Host_Sleep(0);
    }
    SV_SendAllClientMessages();
}

static float Host_Mean(const float *values) {
    float sum = 0;
    for (int i = 0; i < HOST_SPEED_SAMPLES; i++)
        sum += values[i];
    return sum / HOST_SPEED_SAMPLES;
}

static void Host_ReportSpeeds(void) {
    host_speeds_t *s = &host_speed_state;
    double         now = Sys_Seconds();
    if (host_speeds.value < 2 || s->index > HOST_SPEED_SAMPLES)
        s->index = 0;
    int i = s->index;
    s->server[i] = (float)((s->mark[1] - s->mark[0]) * 1000);
    s->mark[0] = now;
    s->gfx[i] = (float)((s->mark[2] - s->mark[1]) * 1000);
    s->snd[i] = (float)((s->mark[0] - s->mark[2]) * 1000);
    if (i == HOST_SPEED_SAMPLES - 1) {
        s->server[HOST_SPEED_SAMPLES] = Host_Mean(s->server);
        s->gfx[HOST_SPEED_SAMPLES] = Host_Mean(s->gfx);
        s->snd[HOST_SPEED_SAMPLES] = Host_Mean(s->snd);
        i = s->index = HOST_SPEED_SAMPLES;
    }
    if (host_speeds.value < 2 || i == HOST_SPEED_SAMPLES)
        Con_Printf("%3.0f tot %3.0f server %3.0f gfx %3.0f snd\n",
                   s->server[i] + s->gfx[i] + s->snd[i], s->server[i], s->gfx[i], s->snd[i]);
    if (host_speeds.value > 1)
        s->index++;
}

static void Host_FrameBody(float time) {
    host_speeds_t *s = &host_speed_state;
    host_recovery_set = 1;
    try {
        (void)COM_Random();
        if (!Host_AdvanceClock(time))
            return;
        if (!host_speeds.value) {
            s->index = 0;
            s->mark[0] = s->mark[1] = s->mark[2] = 0;
        }
        Host_Sleep(0);

        Sys_PumpMessages();
        Input_FollowKeyDestination();
        Input_JoyButtons();
        Cbuf_ExecutePending();
        if (host_speeds.value && !s->mark[0])
            s->mark[0] = Sys_Seconds();
        NET_Poll();

        // With a local server the client's move goes first, so the server frame applies it.
        if (sv.active)
            CL_WriteToServer();
        Host_PollSystemConsole();
        if (sv.active)
            Host_RunServerFrame();
        else
            CL_WriteToServer();
        host_game_seconds += host_frame_seconds;
        if (clstatic.state == CA_CONNECTED)
            CL_ReadFromServer();

        if (host_speeds.value)
            s->mark[1] = Sys_Seconds();
        SCR_RefreshScreen();
        Host_Sleep(0);
        if (host_speeds.value)
            s->mark[2] = Sys_Seconds();

        // The listener is the eye of the view just drawn; before full signon there is none,
        // and it stays at the origin with zero axes.
        vec3_t listener[4] = {};
        if (clstatic.signon == SIGNON_STAGES) {
            for (int i = 0; i < 3; i++)
                listener[0][i] = viewdef.view_origin[i];
            Math_AnglesToAxes(viewdef.viewangles, listener[1], listener[2], listener[3]);
        }
        S_FrameUpdate(listener[0], listener[1], listener[2], listener[3]);
        if (clstatic.signon == SIGNON_STAGES)
            CL_DecayDynamicLights();
        CDAudio_SyncVolume();

        if (host_speeds.value)
            Host_ReportSpeeds();
        host_frame_number++;
    } catch (const host_abort_t &) {
        // The game ended; whatever the frame was doing is abandoned.
    }
}

//==== Entry points ============================================================================

int Host_AdvanceClock(float time) {
    host_real_seconds += time;

    float cap = host_maxfps.value;
    if (cap < 1)
        cap = 1;
    if (cap > 1000)
        cap = 1000;
    if (!clstatic.timedemo && host_real_seconds - host_previous_real < 1.0 / cap) {
        Host_Sleep(host_real_seconds);
        return 0;
    }

    // Slow motion belongs to the game extras; without them time runs at its normal pace.
    cvar_t *slowmo = Cvar_Find("slowmo");
    double  pace = slowmo ? slowmo->value : 1.0;
    host_frame_seconds = pace * (host_real_seconds - host_previous_real);
    host_previous_real = host_real_seconds;

    if (host_framerate.value > 0) {
        host_frame_seconds = host_framerate.value;
        return 1;
    }
    if (host_frame_seconds > 0.1)
        host_frame_seconds = 0.1;
    if (host_frame_seconds < 0.001)
        host_frame_seconds = 0.001;
    return 1;
}

void Host_Sleep(double time) {
    if (clstatic.timedemo || !host_sleep.value)
        return;
    if (time == 0) {
        if (host_sleep.value == 1)
            return;
        if (clstatic.demo_playing || clstatic.demo_recording)
            return;
        time = Sys_Seconds();
        if (time - host_last_sleep < 0.02)
            return;
    }
    Sys_Nap();
    host_last_sleep = time;
}

void Host_RunFrame(float time) {
    if (!serverprofile.value) {
        Host_FrameBody(time);
        return;
    }
    double start = Sys_Seconds();
    Host_FrameBody(time);
    host_profile_seconds += Sys_Seconds() - start;
    if (++host_profile_frames < HOST_PROFILE_FRAMES)
        return;

    int active = 0;
    for (int i = 0; i < svstatic.maxclients; i++)
        if (svstatic.clients && svstatic.clients[i].active)
            active++;
    int msec = (int)(host_profile_seconds * 1000 / host_profile_frames);
    Con_Printf("serverprofile: %2i clients %2i msec\n", active, msec);
    host_profile_seconds = 0;
    host_profile_frames = 0;
}
