// sv_user.cpp: the server side of client input: each frame's reading of every client's
// messages (moves, allowed command lines), the players' movement from their commands, and the
// ideal view pitch from the ground ahead. Moving along the velocity is the physics' work.
#include <math.h>
#include <string.h>

#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "server/world.h"

//==== Limits and local types ==================================================================

#define ANGLE_PITCH            0
#define ANGLE_YAW              1
#define ANGLE_ROLL             2

#define AIR_WISH_CAP           30       // units/s of wish speed the air control steers with
#define FRICTION_PROBE_AHEAD   16       // the edge probe, ahead of the feet along the motion
#define FRICTION_PROBE_DEPTH   34       // how far below the feet ground must be
#define SWIM_WISH_SCALE        0.7f
#define SWIM_SINK_SPEED        60       // units/s a swimmer without input sinks
#define PUNCH_DECAY            10       // degrees/s the punch angle loses
#define PITCH_PROBES           6
#define PITCH_PROBE_FIRST      3        // the first probe is 3 steps ahead
#define PITCH_PROBE_STEP       12
#define PITCH_PROBE_DEPTH      160

// What the movement steps share while one player is moved.
typedef struct {
    edict_t  *player;
    int       onground;             // FL_ONGROUND at the start of the move
    float    *origin;               // the player's fields
    float    *velocity;
    float    *angles;
    movecmd_t cmd;                  // a copy of the slot's command
    vec3_t    wishdir;
    float     wishspeed;
    vec3_t    forward, right, up;   // the last axes computed
} sv_playermove_t;

//==== State ===================================================================================

static sv_playermove_t sv_playermove;

// Command lines a client may run; compared with the first word whole, without regard to case.
// The cheats take the names the game mode gives them, as the host registered them.
static const char *const sv_client_cheats_game_mode[] = {
    "max", "monster", "scrag", "wraith", "gimme", nullptr,
};
static const char *const sv_client_cheats_plain[] = {
    "god", "notarget", "fly", "noclip", "give", nullptr,
};
static const char *const sv_client_commands[] = {
    "status", "name", "say", "say_team", "tell", "color", "kill", "pause", "spawn", "begin",
    "prespawn", "kick", "ping", "ban", nullptr,
};

//==== Helpers =================================================================================

static int SV_PlayerFlags(const edict_t *player) {
    return COM_FloatToInt(player->v.flags);
}

static float SV_Dot(const vec3_t a, const vec3_t b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static bool SV_PointIsFinite(const vec3_t p) {
    return isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]);
}

// A point trace that only the world and brush models stop. The game program's fields may hold
// infinities or NaN, which no plane of a hull walk can sort to a side: such a probe is not
// traced and false is returned.
static bool SV_PointTrace(const vec3_t start, const vec3_t end, edict_t *player,
                          trace_t *trace) {
    static const vec3_t point = {0, 0, 0};
    if (!SV_PointIsFinite(start) || !SV_PointIsFinite(end))
        return false;
    *trace = SV_TraceMove(start, point, point, end, MOVE_NOMONSTERS, player);
    return true;
}

//==== Movement steps ==========================================================================
// Every step works on sv_playermove and the frame time; none of them moves the player.

static void SV_DecayPunchAngle(void) {
    float *kick = sv_playermove.player->v.kick_angles;
    float  length = Vec3_Normalize(kick);
    length -= PUNCH_DECAY * (float)host_frame_seconds;
    if (length < 0)
        length = 0;
    Vec3_Scale(kick, length, kick);
}

// Ground ahead decides the friction: walking off a ledge brakes harder (edgefriction), so a
// player does not slide over an edge by accident.
static void SV_GroundFriction(void) {
    sv_playermove_t *m = &sv_playermove;
    float           *vel = m->velocity;
    float            speed = sqrtf(vel[0] * vel[0] + vel[1] * vel[1]);
    if (speed == 0)
        return;

    vec3_t start, stop;
    start[0] = m->origin[0] + vel[0] / speed * FRICTION_PROBE_AHEAD;
    start[1] = m->origin[1] + vel[1] / speed * FRICTION_PROBE_AHEAD;
    start[2] = m->origin[2] + m->player->v.mins[2];
    stop[0] = start[0];
    stop[1] = start[1];
    stop[2] = start[2] - FRICTION_PROBE_DEPTH;
    trace_t trace;
    float   friction = sv_friction.value;
    if (SV_PointTrace(start, stop, m->player, &trace) && trace.fraction == 1.0f)
        friction *= sv_edgefriction.value;

    float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
    float newspeed = speed - (float)host_frame_seconds * control * friction;
    if (newspeed < 0)
        newspeed = 0;
    Vec3_Scale(vel, newspeed / speed, vel);
}

static void SV_GroundAccelerate(void) {
    sv_playermove_t *m = &sv_playermove;
    float            add = m->wishspeed - SV_Dot(m->velocity, m->wishdir);
    if (add <= 0)
        return;
    float accel = sv_accelerate.value * (float)host_frame_seconds * m->wishspeed;
    if (accel > add)
        accel = add;
    Vec3_MulAdd(m->velocity, accel, m->wishdir, m->velocity);
}

// Steering in the air is capped at a small wish speed, so a player can bend a jump but not
// gain speed from it; the step is still scaled by the full wish speed.
static void SV_AirControl(vec3_t wishveloc) {
    sv_playermove_t *m = &sv_playermove;
    float            wish = Vec3_Normalize(wishveloc);
    if (wish > AIR_WISH_CAP)
        wish = AIR_WISH_CAP;
    float add = wish - SV_Dot(m->velocity, wishveloc);
    if (add <= 0)
        return;
    float accel = sv_accelerate.value * m->wishspeed * (float)host_frame_seconds;
    if (accel > add)
        accel = add;
    Vec3_MulAdd(m->velocity, accel, wishveloc, m->velocity);
}

static void SV_SwimMove(void) {
    sv_playermove_t *m = &sv_playermove;
    entfields_t     *v = &m->player->v;
    Math_AnglesToAxes(v->view_angles, m->forward, m->right, m->up);

    vec3_t wishvel;
    for (int i = 0; i < 3; i++)
        wishvel[i] = m->forward[i] * m->cmd.forward_move + m->right[i] * m->cmd.side_move;
    if (m->cmd.forward_move == 0 && m->cmd.side_move == 0 && m->cmd.up_move == 0)
        wishvel[2] -= SWIM_SINK_SPEED;
    else
        wishvel[2] += m->cmd.up_move;

    float wishspeed = Vec3_Length(wishvel);
    if (wishspeed > sv_maxspeed.value) {
        Vec3_Scale(wishvel, sv_maxspeed.value / wishspeed, wishvel);
        wishspeed = sv_maxspeed.value;
    }
    wishspeed *= SWIM_WISH_SCALE;

    float *vel = m->velocity;
    float  speed = Vec3_Length(vel);
    float  newspeed = 0;
    if (speed != 0) {
        newspeed = speed - (float)host_frame_seconds * speed * sv_friction.value;
        if (newspeed < 0)
            newspeed = 0;
        Vec3_Scale(vel, newspeed / speed, vel);
    }

    if (wishspeed == 0)
        return;
    float add = wishspeed - newspeed;
    if (add <= 0)
        return;
    Vec3_Normalize(wishvel);
    float accel = sv_accelerate.value * wishspeed * (float)host_frame_seconds;
    if (accel > add)
        accel = add;
    Vec3_MulAdd(vel, accel, wishvel, vel);
}

// The game program starts a jump out of water with move_dir and teleport_time; the jump
// holds its horizontal push until that time or until the player leaves the water.
static void SV_WaterJumpMove(void) {
    sv_playermove_t *m = &sv_playermove;
    entfields_t     *v = &m->player->v;
    if (v->teleport_time < sv.time || v->water_level == 0) {
        v->flags = (float)(SV_PlayerFlags(m->player) & ~FL_WATERJUMP);
        v->teleport_time = 0;
    }
    m->velocity[0] = v->move_dir[0];
    m->velocity[1] = v->move_dir[1];
}

static void SV_AltNoclipMove(void) {
    sv_playermove_t *m = &sv_playermove;
    Math_AnglesToAxes(m->player->v.view_angles, m->forward, m->right, m->up);
    float *vel = m->velocity;
    for (int i = 0; i < 3; i++)
        vel[i] = m->forward[i] * m->cmd.forward_move + m->right[i] * m->cmd.side_move;
    vel[2] += 2 * m->cmd.up_move;
    float speed = Vec3_Length(vel);
    if (speed > sv_maxspeed.value)
        Vec3_Scale(vel, sv_maxspeed.value / speed, vel);
}

static void SV_WalkAirMove(void) {
    sv_playermove_t *m = &sv_playermove;
    entfields_t     *v = &m->player->v;
    Math_AnglesToAxes(m->angles, m->forward, m->right, m->up);

    float fmove = m->cmd.forward_move;
    float smove = m->cmd.side_move;
    // A teleporter sets teleport_time: backing out of it at once would look like a bounce.
    if (sv.time < v->teleport_time && fmove < 0)
        fmove = 0;

    vec3_t wishvel;
    for (int i = 0; i < 3; i++)
        wishvel[i] = m->forward[i] * fmove + m->right[i] * smove;
    wishvel[2] = v->movetype == MOVETYPE_WALK ? 0 : m->cmd.up_move;

    m->wishdir[0] = wishvel[0];
    m->wishdir[1] = wishvel[1];
    m->wishdir[2] = wishvel[2];
    m->wishspeed = Vec3_Normalize(m->wishdir);
    if (m->wishspeed > sv_maxspeed.value) {
        Vec3_Scale(wishvel, sv_maxspeed.value / m->wishspeed, wishvel);
        m->wishspeed = sv_maxspeed.value;
    }

    if (v->movetype == MOVETYPE_NOCLIP) {
        m->velocity[0] = wishvel[0];
        m->velocity[1] = wishvel[1];
        m->velocity[2] = wishvel[2];
        return;
    }
    if (m->onground) {
        SV_GroundFriction();
        SV_GroundAccelerate();
        return;
    }
    SV_AirControl(wishvel);
}

//==== Reading client messages =================================================================

// Copied before it runs: net_message's string buffer belongs to whoever reads next.
static void SV_RunClientLine(svclient_t *client, const char *text) {
    char line[MAX_NET_STRING];
    COM_StrCopyN(line, text, MAX_NET_STRING - 1);
    const char *const *cheats = game_mode_on ? sv_client_cheats_game_mode
                                             : sv_client_cheats_plain;
    if (Cmd_ExecuteClientLine(line, cheats) || Cmd_ExecuteClientLine(line, sv_client_commands))
        return;
    Con_DPrintf("%s tried to %s\n", client->name, line);
}

// The commands of one message; false when the client is to be dropped.
static bool SV_ReadClientCommands(svclient_t *client) {
    for (;;) {
        // A command line may have removed the client (a kick): nothing of it is read on.
        if (!client->active)
            return false;
        if (net_bad_read) {
            Sys_Printf("SV_ReadClientMessage: badread\n");
            return false;
        }
        int command = NET_ReadChar();
        if (net_bad_read)
            return true;            // the end of this message, not a byte of it
        switch (command) {
        case clc_nop:
            break;
        case clc_disconnect:
            return false;
        case clc_move:
            SV_ReadMoveCommand(&client->cmd);
            break;
        case clc_stringcmd: {
            const char *text = NET_ReadString();
            if (net_bad_read)
                break;              // cut off before its end: reported above, never run
            SV_RunClientLine(client, text);
            // Commands serve other slots too; the rest of this message is this client's.
            current_client = client;
            current_player = client->edict;
            break;
        }
        default:
            Sys_Printf("SV_ReadClientMessage: unknown command char\n");
            return false;
        }
    }
}

void SV_ReadMoveCommand(movecmd_t *cmd) {
    net_move_t move;
    if (!NET_ReadMove(&move))
        return;                     // the caller drops the client for the bad read

    svclient_t *client = current_client;
    // Counted in unsigned and kept below 2^31, a multiple of the ring's size: the ring stays
    // in step and the count never overflows however long the client stays.
    unsigned count = (unsigned)client->ping_count;
    client->ping_times[count % NUM_PING_TIMES] = (float)(sv.time - move.time);
    client->ping_count = (int)((count + 1) & 0x7fffffffu);

    entfields_t *v = &client->edict->v;
    for (int i = 0; i < 3; i++)
        v->view_angles[i] = move.angles[i];
    cmd->forward_move = move.forward;
    cmd->side_move = move.side;
    cmd->up_move = move.up;
    v->button_attack = (float)(move.buttons & 1);
    v->button_jump = (float)((move.buttons & 2) >> 1);
    if (move.impulse)
        v->impulse = (float)move.impulse;
}

bool SV_ReadClientMessage(void) {
    svclient_t *client = current_client;
    for (;;) {
        int kind = NET_GetMessage(client->client_connection);
        if (kind == -1) {
            Sys_Printf("SV_ReadClientMessage: NET_GetMessage failed\n");
            return false;
        }
        if (kind == 0)
            return true;
        NET_BeginReading();
        if (!SV_ReadClientCommands(client))
            return false;
    }
}

//==== Player movement =========================================================================

void SV_PlayerThink(void) {
    edict_t *player = current_player;
    if (!player || !current_client || player->v.movetype == MOVETYPE_NONE)
        return;
    entfields_t     *v = &player->v;
    sv_playermove_t *m = &sv_playermove;
    m->player = player;
    m->onground = SV_PlayerFlags(player) & FL_ONGROUND;
    m->origin = v->origin;
    m->velocity = v->velocity;
    m->angles = v->angles;

    SV_DecayPunchAngle();
    if (v->health <= 0)
        return;

    m->cmd = current_client->cmd;
    vec3_t view;
    for (int i = 0; i < 3; i++)
        view[i] = v->view_angles[i] + v->kick_angles[i];
    v->angles[ANGLE_ROLL] = 4 * V_RollFromVelocity(v->angles, v->velocity);
    if (v->fix_angle == 0) {
        v->angles[ANGLE_PITCH] = -view[ANGLE_PITCH] / 3;
        v->angles[ANGLE_YAW] = view[ANGLE_YAW];
    }

    if (v->movetype == MOVETYPE_NOCLIP)
        v->water_level = 0;

    if (SV_PlayerFlags(player) & FL_WATERJUMP) {
        SV_WaterJumpMove();
        return;
    }
    if (sv_altnoclip.value != 0 && v->movetype == MOVETYPE_NOCLIP) {
        SV_AltNoclipMove();
        return;
    }
    if (v->water_level >= 2 && v->movetype != MOVETYPE_NOCLIP) {
        SV_SwimMove();
        return;
    }
    SV_WalkAirMove();
}

void SV_ProcessClients(void) {
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (!client->active)
            continue;
        current_client = client;
        current_player = client->edict;
        if (!SV_ReadClientMessage()) {
            current_client = client;        // a command may have left it elsewhere
            SV_RemoveClient(0);
            continue;
        }
        if (!client->spawned) {
            memset(&client->cmd, 0, sizeof(client->cmd));
            continue;
        }
        if (SV_IsFrozen())
            continue;
        current_client = client;
        current_player = client->edict;
        SV_PlayerThink();
    }
}

//==== Ideal pitch =============================================================================

// The pitch the client's view drifts to: probes the floor at six points ahead and tilts only
// when the ground falls or rises steadily (two steps or more, all alike).
void SV_ComputeIdealPitch(edict_t *player) {
    entfields_t *v = &player->v;
    if (!(SV_PlayerFlags(player) & FL_ONGROUND))
        return;

    float yaw = (float)(v->angles[ANGLE_YAW] * (MATH_PI * 2 / 360));
    float heights[PITCH_PROBES];
    for (int i = 0; i < PITCH_PROBES; i++) {
        float  ahead = (float)((i + PITCH_PROBE_FIRST) * PITCH_PROBE_STEP);
        vec3_t top, bottom;
        top[0] = v->origin[0] + cosf(yaw) * ahead;
        top[1] = v->origin[1] + sinf(yaw) * ahead;
        top[2] = v->origin[2] + v->view_offset[2];
        bottom[0] = top[0];
        bottom[1] = top[1];
        bottom[2] = top[2] - PITCH_PROBE_DEPTH;
        trace_t trace;
        if (!SV_PointTrace(top, bottom, player, &trace))
            return;
        if (trace.allsolid)
            return;                 // facing a wall
        if (trace.fraction == 1.0f)
            return;                 // a drop-off
        heights[i] = trace.endpos[2];
    }

    int direction = 0;
    int steps = 0;
    for (int i = 1; i < PITCH_PROBES; i++) {
        int step = COM_FloatToInt(heights[i] - heights[i - 1]);
        if (step == 0)
            continue;
        if (direction && step != direction)
            return;                 // uneven ground
        steps++;
        direction = step;
    }
    if (!direction) {
        v->idealpitch = 0;
        return;
    }
    if (steps < 2)
        return;
    v->idealpitch = -direction * sv_idealpitchscale.value;
}
