// cl_view.cpp: the client's view effects: where the eye is and where it looks each frame (eye
// height, bob, roll, the damage kick, idle sway, punch angles, step smoothing, the weapon model
// in front of the eye), the drift of the pitch back to level, and the four screen tints mixed
// into the blend colour the renderer draws over the view.
#include "client/view.h"

#include <math.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/render.h"
#include "render/screen.h"

//==== Console variables =======================================================================
// The value is set here too, so the default holds before the variable is registered.

cvar_t lcd_x = {"lcd_x", "0"};
cvar_t lcd_yaw = {"lcd_yaw", "0"};
// Seconds of walking at full forward or backward speed before the pitch starts to drift back to
// level.
cvar_t v_centermove = {"v_centermove", "0.15", 0, 0, 0.15f};
// Used twice by the drift: as its starting speed in degrees a second, and as the acceleration
// added while it runs.
cvar_t v_centerspeed = {"v_centerspeed", "500", 0, 0, 500};
cvar_t v_iyaw_cycle = {"v_iyaw_cycle", "2", 0, 0, 2};
cvar_t v_iroll_cycle = {"v_iroll_cycle", "0.5", 0, 0, 0.5f};
cvar_t v_ipitch_cycle = {"v_ipitch_cycle", "1", 0, 0, 1};
cvar_t v_iyaw_level = {"v_iyaw_level", "0.3", 0, 0, 0.3f};
cvar_t v_iroll_level = {"v_iroll_level", "0.1", 0, 0, 0.1f};
cvar_t v_ipitch_level = {"v_ipitch_level", "0.3", 0, 0, 0.3f};
cvar_t v_idlescale = {"v_idlescale", "0"};
cvar_t crosshair = {"crosshair", "0", 1};
cvar_t cl_crossx = {"cl_crossx", "0"};
cvar_t cl_crossy = {"cl_crossy", "0"};
cvar_t gl_cshiftpercent = {"gl_cshiftpercent", "100", 0, 0, 100};
cvar_t scr_ofsx = {"scr_ofsx", "0"};
cvar_t scr_ofsy = {"scr_ofsy", "0"};
cvar_t scr_ofsz = {"scr_ofsz", "0"};
cvar_t cl_rollspeed = {"cl_rollspeed", "200", 0, 0, 200};
cvar_t cl_rollangle = {"cl_rollangle", "2.0", 0, 0, 2.0f};
cvar_t cl_bob = {"cl_bob", "0.02", 0, 0, 0.02f};
cvar_t cl_bobcycle = {"cl_bobcycle", "0.6", 0, 0, 0.6f};
cvar_t cl_bobup = {"cl_bobup", "0.5", 0, 0, 0.5f};
cvar_t v_kicktime = {"v_kicktime", "0.5", 0, 0, 0.5f};
cvar_t v_kickroll = {"v_kickroll", "0.6", 0, 0, 0.6f};
cvar_t v_kickpitch = {"v_kickpitch", "0.6", 0, 0, 0.6f};
cvar_t v_gunkick = {"v_gunkick", "1", 0, 0, 1};
cvar_t v_gamma = {"gamma", "1", 1, 0, 1};

//==== State ===================================================================================

float v_blendcolor[4];

// The contents presets; the empty one is changed by "v_cshift".
cshift_t v_cshift_empty = {{130, 80, 50}, 0};
// The fourth number is a weight out of 255, not out of 100: 128 covers about half the view at the
// default gl_cshiftpercent.
cshift_t v_cshift_water = {{130, 80, 50}, 128};
cshift_t v_cshift_slime = {{0, 25, 5}, 150};
cshift_t v_cshift_lava = {{255, 80, 0}, 150};

// Set by V_DamageFeedback and worn down by V_ViewRoll; the time is what remains of the kick in
// seconds, and zero or less means no kick.
float v_kick_roll, v_kick_pitch, v_kick_time;
float v_step_height;                // the last eye height used on ground
static float v_last_gamma;          // 0: never seen, so the first frame mixes the blend

//==== Small helpers ===========================================================================

float V_WrapAngleDelta(float angle) {
    angle = Math_WrapAngle16(angle);
    // Anything past half a turn becomes negative, so 350 comes out as -10 and a difference of
    // angles takes the short way round.
    if (angle > 180)
        angle -= 360;
    return angle;
}

// A number outside the entity array falls back to entity 0, so callers can use the result without
// a check.
static entity_t *V_ViewEntity(void) {
    int n = cl.view_entity;
    if (n < 0 || n >= MAX_EDICTS)
        n = 0;
    return &cl_entities[n];
}

static float V_Dot(const float *a, const float *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

//==== Pitch drift =============================================================================

void V_EndPitchDrift(void) {
    // The stamp makes V_BeginPitchDrift refuse to start until the client clock has moved on, so a
    // stop wins over a start made at the same time.
    cl.last_stop = cl.time;
    cl.no_drift = 1;
    cl.pitch_drift_speed = 0;
}

// Also run directly by the "centerview" command, so both guards below apply to the console as well
// as to the automatic start.
void V_BeginPitchDrift(void) {
    if (cl.last_stop == cl.time)
        return;                     // stopped this frame
    if (!cl.no_drift && cl.pitch_drift_speed != 0)
        return;                     // drifting already
    cl.pitch_drift_speed = v_centerspeed.value;
    cl.no_drift = 0;
    cl.drift_move = 0;
}

void V_PitchDrift(void) {
    float frame = (float)host_frame_seconds;
    // The drift works only for a player standing on the ground under his own control. Clearing the
    // speed here also lets V_BeginPitchDrift start afresh later, since it takes a nonzero speed
    // for a drift in progress.
    if (host_noclip_angles || !cl.onground || clstatic.demo_playing) {
        cl.drift_move = 0;
        cl.pitch_drift_speed = 0;
        return;
    }
    if (cl.no_drift) {
        // The absolute value lets walking backwards count too. One slower frame sets the count
        // back to zero, so the movement must be unbroken.
        if (fabsf(cl.cmd.forward_move) >= cl_forwardspeed.value)
            cl.drift_move += frame;
        else
            cl.drift_move = 0;
        if (cl.drift_move > v_centermove.value)
            V_BeginPitchDrift();
        return;
    }
    float delta = cl.idealpitch - cl.viewangles[0];
    if (delta == 0) {
        cl.pitch_drift_speed = 0;
        return;
    }
    // The step uses the speed from before this frame's acceleration: at 500 and a frame of 0.01 s
    // the view turns 5 degrees, and the next frame starts from 505.
    float move = frame * cl.pitch_drift_speed;
    cl.pitch_drift_speed += frame * v_centerspeed.value;
    if (delta > 0) {
        // The last step is cut to the distance left, so the pitch lands exactly on idealpitch
        // instead of swinging around it.
        if (move > delta) {
            cl.pitch_drift_speed = 0;
            move = delta;
        }
        cl.viewangles[0] += move;
    } else {
        if (move > -delta) {
            cl.pitch_drift_speed = 0;
            move = -delta;
        }
        cl.viewangles[0] -= move;
    }
}

//==== Bob, roll, sway =========================================================================

float V_BobOffset(void) {
    float cycle = cl_bobcycle.value;
    if (cycle == 0)
        return 0;
    // The phase is worked out in double because a float would lose the fraction as the clock
    // grows. At time 100.25 with a cycle of 0.6, 167 whole cycles are taken off and 0.05 / 0.6
    // leaves a phase of about 0.083.
    double t = cl.time;
    float phase = (float)((t - cycle * (double)(long long)(t / cycle)) / cycle);
    // cl_bobup is the share of the cycle given to the first half of the sine; the rest gets the
    // second half. With 0.5, a phase of 0.083 becomes a sixth of pi, whose sine is 0.5. The tests
    // against 0 and 1 keep both divisions from a zero divisor.
    float up = cl_bobup.value;
    if (phase < up && up != 0)
        phase = (float)M_PI * phase / up;
    else if (up != 1)
        phase = (float)M_PI + (float)M_PI * (phase - up) / (1 - up);
    // Vertical speed is left out, so falling does not bob the view. At a ground speed of 320 and
    // the defaults this is 6.4, and the bob would run from -2.56 to 6.4 before the upper limit of
    // 4 cuts it.
    float s = sqrtf(cl.velocity[0] * cl.velocity[0] + cl.velocity[1] * cl.velocity[1]) *
              cl_bob.value;
    float bob = 0.3f * s + 0.7f * s * sinf(phase);
    if (bob > 4)
        bob = 4;
    else if (bob < -7)
        bob = -7;
    return bob;
}

// The roll grows in step with sideways speed up to cl_rollspeed and then stays at cl_rollangle:
// with the defaults, 100 units a second gives 1 degree and 200 or more gives 2. A cl_rollspeed of
// zero gives the full angle without dividing.
float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity) {
    vec3_t right;
    Math_AnglesToAxes(angles, nullptr, right, nullptr);
    float side = velocity[0] * right[0] + velocity[1] * right[1] + velocity[2] * right[2];
    float sign = side < 0 ? -1.0f : 1.0f;
    side = side < 0 ? -side : side;
    float roll = cl_rollangle.value;
    if (side < cl_rollspeed.value && cl_rollspeed.value != 0)
        roll *= side / cl_rollspeed.value;
    return roll * sign;
}

// Roll from sideways motion and the fading damage kick into view; a dead player lies on his
// side.
static void V_ViewRoll(const entity_t *ent, float *view) {
    view[2] += V_RollFromVelocity(ent->angles, cl.velocity);
    // The kick fades in a straight line: with 0.25 of 0.5 seconds left, half of it is added. The
    // time is reduced after use, so the first frame shows the kick at full strength.
    if (v_kick_time > 0) {
        if (v_kicktime.value != 0) {
            view[2] += v_kick_time / v_kicktime.value * v_kick_roll;
            view[0] += v_kick_time / v_kicktime.value * v_kick_pitch;
        }
        v_kick_time -= (float)host_frame_seconds;
    }
    if (cl.stats[STAT_HEALTH] <= 0)
        view[2] = 80;
}

// The idle sway of the angles, scaled by sign (1 adds it, -1 takes it off).
static void V_Sway(float *angles, float sign) {
    // Each axis has its own cycle and level, and v_idlescale scales all three, so its default of 0
    // means no sway.
    float t = (float)cl.time;
    float scale = sign * v_idlescale.value;
    angles[2] += scale * sinf(t * v_iroll_cycle.value) * v_iroll_level.value;
    angles[0] += scale * sinf(t * v_ipitch_cycle.value) * v_ipitch_level.value;
    angles[1] += scale * sinf(t * v_iyaw_cycle.value) * v_iyaw_level.value;
}

// Keeps the eye within 14 units sideways of the entity's origin and from 22 below to 30 above it,
// whatever the bob and the scr_ofs offsets add.
static void V_ClampViewOrigin(const entity_t *ent, float *eye) {
    static const float low[3] = {-14, -14, -22}, high[3] = {14, 14, 30};
    for (int i = 0; i < 3; i++) {
        if (eye[i] < ent->origin[i] + low[i])
            eye[i] = ent->origin[i] + low[i];
        else if (eye[i] > ent->origin[i] + high[i])
            eye[i] = ent->origin[i] + high[i];
    }
}

//==== View placement ==========================================================================

static void V_IntermissionView(void) {
    entity_t *ent = V_ViewEntity();
    for (int i = 0; i < 3; i++) {
        viewdef.view_origin[i] = ent->origin[i];
        viewdef.viewangles[i] = ent->angles[i];
    }
    // No weapon model is set during an intermission; V_ComputeView picks it again when normal play
    // returns.
    cl.weapon_entity.model = nullptr;
    float scale = v_idlescale.value;
    // V_Sway reads the scale from the variable, so it is raised to 1 for this one call and the
    // player's own setting is put back afterwards.
    Cvar_SetFloat("v_idlescale", 1);
    V_Sway(viewdef.viewangles, 1);
    Cvar_SetFloat("v_idlescale", scale);
}

void V_ComputeView(void) {
    entity_t *ent = V_ViewEntity();
    entity_t *gun = &cl.weapon_entity;
    float *eye = viewdef.view_origin;
    float *view = viewdef.viewangles;

    // Must come first: it changes cl.viewangles, which the entity's angles and the view are copied
    // from below.
    V_PitchDrift();
    ent->angles[1] = cl.viewangles[1];
    // The entity's pitch has the opposite sign to the view's, which is why the axes further down
    // take their pitch from cl.viewangles.
    ent->angles[0] = -cl.viewangles[0];
    // Taken once and shared, so the eye and the gun bob together.
    float bob = V_BobOffset();

    for (int i = 0; i < 3; i++)
        eye[i] = ent->origin[i];
    eye[2] += cl.view_height + bob;
    // Off the exact unit so the eye never sits on a plane of the world.
    for (int i = 0; i < 3; i++)
        eye[i] += 1.0f / 32;

    for (int i = 0; i < 3; i++)
        view[i] = cl.viewangles[i];
    V_ViewRoll(ent, view);
    V_Sway(view, 1);

    // These axes leave out the roll, kick and sway just added to view, so the offsets and the
    // gun's forward bob do not shake with them.
    vec3_t look = {cl.viewangles[0], ent->angles[1], ent->angles[2]};
    vec3_t forward, right, up;
    Math_AnglesToAxes(look, forward, right, up);
    for (int i = 0; i < 3; i++)
        eye[i] += scr_ofsx.value * forward[i] + scr_ofsy.value * right[i] + scr_ofsz.value * up[i];
    // Done before step smoothing, which may then lower the eye by up to 12 units more.
    V_ClampViewOrigin(ent, eye);

    // The gun: held steady while the view sways.
    gun->angles[0] = -view[0];
    gun->angles[1] = view[1];
    gun->angles[2] = view[2];
    V_Sway(gun->angles, -1);
    for (int i = 0; i < 3; i++)
        gun->origin[i] = ent->origin[i];
    gun->origin[2] += cl.view_height;
    // The gun also slides along the line of sight by 0.4 of the bob, on top of the full bob it
    // gets upwards.
    for (int i = 0; i < 3; i++)
        gun->origin[i] += forward[i] * bob * 0.4f;
    gun->origin[2] += bob;
    // The sizes are compared exactly: the gun is raised 2 units at 100, 1 at 110 or 90 and half a
    // unit at 80, and any other size leaves it where it is.
    float size = Cvar_Value("viewsize");
    if (size == 110 || size == 90)
        gun->origin[2] += 1;
    else if (size == 100)
        gun->origin[2] += 2;
    else if (size == 80)
        gun->origin[2] += 0.5f;
    int weapon = cl.stats[STAT_WEAPON];     // from the server: bounded before indexing
    // Number 0 means no weapon, and it or a number out of range leaves the gun without a model.
    gun->model = weapon > 0 && weapon < MAX_MODELS ? cl.model_precache[weapon] : nullptr;
    gun->frame = cl.stats[STAT_WEAPONFRAME];
    gun->colormap = vid.colormap;

    // Added after the gun took its angles from view, so the punch moves the view but does not turn
    // the weapon with it.
    if (v_gunkick.value != 0)
        for (int i = 0; i < 3; i++)
            view[i] += cl.kick_angles[i];

    // Step smoothing: the eye climbs a stair at a bounded speed instead of jumping.
    if (cl.onground && ent->origin[2] > v_step_height) {
        // A step up of 16 units first shows the eye 12 too low, the most it may lag, and at 160
        // units a second it catches up in 0.075 s. A clock that was pulled back counts as no time
        // passed.
        float rise = (float)(cl.time - cl.previous_time);
        if (rise < 0)
            rise = 0;
        v_step_height += 160 * rise;
        if (v_step_height > ent->origin[2])
            v_step_height = ent->origin[2];
        if (v_step_height < ent->origin[2] - 12)
            v_step_height = ent->origin[2] - 12;
        eye[2] += v_step_height - ent->origin[2];
        gun->origin[2] += v_step_height - ent->origin[2];
    } else {
        // In the air, on level ground and going down, the height follows at once, so only climbing
        // is smoothed and each climb starts from the true height.
        v_step_height = ent->origin[2];
    }

    // Runs last, once the first-person eye and angles are complete.
    if (chase_active.value != 0)
        CL_ChaseUpdate();
}

void V_RenderScene(void) {
    if (scr_con_forced)
        return;
    // Done every frame, so in a game with more than one player slot a camera offset typed at the
    // console does not last.
    if (cl.maxclients > 1) {
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("scr_ofsy", "0");
        Cvar_Set("scr_ofsz", "0");
    }
    // A paused game skips both branches and draws again from the viewdef left by the last computed
    // frame.
    if (cl.intermission)
        V_IntermissionView();
    else if (!cl.paused)
        V_ComputeView();
    R_MarkDynamicLights();
    if (lcd_x.value == 0) {
        R_RenderView();
        return;
    }
    // Two eyes apart, interlaced: the first eye on the even rows, the second on the odd ones.
    vec3_t right;
    // The axis is taken before the yaw is changed, so both eyes and the way back move along the
    // same line.
    Math_AnglesToAxes(viewdef.viewangles, nullptr, right, nullptr);
    viewdef.viewangles[1] -= lcd_yaw.value;
    for (int i = 0; i < 3; i++)
        viewdef.view_origin[i] -= lcd_x.value * right[i];
    try {
        R_SetStereoEye(1);
        R_RenderView();
        R_MarkDynamicLights();
        // Twice the offset carries the view from the first eye, through the middle, to the other
        // side: an lcd_x of 2 puts the eyes 4 units apart.
        viewdef.viewangles[1] += 2 * lcd_yaw.value;
        for (int i = 0; i < 3; i++)
            viewdef.view_origin[i] += 2 * lcd_x.value * right[i];
        R_SetStereoEye(2);
        R_RenderView();
        // Back to the middle: a paused view is not computed again, and must not turn.
        viewdef.viewangles[1] -= lcd_yaw.value;
        for (int i = 0; i < 3; i++)
            viewdef.view_origin[i] -= lcd_x.value * right[i];
    } catch (...) {
        R_SetStereoEye(0);      // the screen's own drawing must not stay masked
        throw;
    }
    R_SetStereoEye(0);
}

//==== Damage feedback =========================================================================

void V_DamageFeedback(void) {
    // The order of the reads is the layout of the message: armour, blood, then the three
    // coordinates of the source. All must be read, or the next service would start in the wrong
    // place.
    int armour = NET_ReadByte();
    int blood = NET_ReadByte();
    vec3_t from;
    for (int i = 0; i < 3; i++)
        from[i] = NET_ReadCoord();

    // The mean of the two, but at least 10, so that light hits are still felt: 4 armour and 6
    // blood give 5, raised to 10.
    float count = blood * 0.5f + armour * 0.5f;
    if (count < 10)
        count = 10;
    cl.face_anim_time = (float)cl.time + 0.2f;

    // Slot 1 is the damage tint. New damage adds to what has not yet faded, so a count of 10 adds
    // 30, and repeated hits build up to 150 at most.
    cshift_t *shift = &cl.colour_shifts[1];
    float percent = shift->percent + 3 * count;
    if (percent < 0)
        percent = 0;
    if (percent > 150)
        percent = 150;
    shift->percent = COM_FloatToInt(percent);
    static const int colours[3][3] = {{200, 100, 100}, {220, 50, 50}, {255, 0, 0}};
    // Pale red when armour took more than the body, a stronger red when it took some but no more,
    // and pure red when it took none.
    int which = armour > blood ? 0 : armour ? 1 : 2;
    for (int i = 0; i < 3; i++)
        shift->target_colour[i] = colours[which][i];

    const entity_t *ent = V_ViewEntity();
    for (int i = 0; i < 3; i++)
        from[i] -= ent->origin[i];
    // Only the direction is kept, so the strength of the kick depends on the damage and not on the
    // distance to its source.
    Vec3_Normalize(from);
    vec3_t forward, right;
    Math_AnglesToAxes(ent->angles, forward, right, nullptr);
    // The direction is split between the axes: a hit from straight ahead with a count of 10 gives
    // a pitch kick of 6 degrees and no roll, and one from the side gives roll alone.
    v_kick_roll = count * V_Dot(from, right) * v_kickroll.value;
    v_kick_pitch = count * V_Dot(from, forward) * v_kickpitch.value;
    v_kick_time = v_kicktime.value;
}

//==== Colour shifts ===========================================================================

static void V_SetShift(cshift_t *shift, int r, int g, int b, int percent) {
    shift->target_colour[0] = r;
    shift->target_colour[1] = g;
    shift->target_colour[2] = b;
    shift->percent = percent;
}

void V_EmptyShift_f(void) {
    // This changes the preset only; the view follows when V_ContentsShift next copies it. The
    // numbers are stored as typed, and V_MixShifts bounds them.
    V_SetShift(&v_cshift_empty, COM_ParseInt(Cmd_Arg(1)), COM_ParseInt(Cmd_Arg(2)),
               COM_ParseInt(Cmd_Arg(3)), COM_ParseInt(Cmd_Arg(4)));
}

void V_BonusShift_f(void) {
    V_SetShift(&cl.colour_shifts[2], 215, 186, 69, 50);
}

void V_ContentsShift(int contents) {
    // Water is the fallback for every contents number not tested below.
    const cshift_t *preset = &v_cshift_water;
    if (contents == -5)
        preset = &v_cshift_lava;
    else if (contents == -4)
        preset = &v_cshift_slime;
    else if (contents == -1 || contents == -2)
        preset = &v_cshift_empty;
    // A copy, so later changes to the slot leave the preset alone.
    cl.colour_shifts[0] = *preset;
}

void V_PowerupShift(void) {
    cshift_t *shift = &cl.colour_shifts[3];
    // The slot holds one tint, so with several of these bits set the first test that matches wins.
    if (cl.items & 0x400000)
        V_SetShift(shift, 0, 0, 255, 30);
    else if (cl.items & 0x200000)
        V_SetShift(shift, 0, 255, 0, 20);
    else if (cl.items & 0x80000)
        V_SetShift(shift, 100, 100, 100, 100);
    else if (cl.items & 0x100000)
        V_SetShift(shift, 255, 255, 0, 30);
    else
        shift->percent = 0;
}

// Reports a change once and then remembers the new value, so a second call in the same frame would
// return 0.
int V_GammaChanged(void) {
    if (v_gamma.value == v_last_gamma)
        return 0;
    v_last_gamma = v_gamma.value;
    vid.recalc = 1;
    return 1;
}

// A percent from the console or a long-lived shift may be anything: each weight is kept to
// 0..1 so the blend stays a colour, and a zero coverage never divides.
void V_MixShifts(void) {
    float a = 0, r = 0, g = 0, b = 0;
    for (int j = 0; j < NUM_CSHIFTS && gl_cshiftpercent.value != 0; j++) {
        const cshift_t *shift = &cl.colour_shifts[j];
        // The percent is divided by 255 after the console scale: 128 at a gl_cshiftpercent of 100
        // weighs about 0.5, and at 50 about 0.25.
        float w = shift->percent * gl_cshiftpercent.value / 100 / 255;
        // Written as a negation so that a weight that is not a number is skipped too.
        if (!(w > 0))
            continue;
        if (w > 1)
            w = 1;
        // Each tint covers part of what is still uncovered: two of 0.5 give 0.5 and then 0.75. The
        // coverage must be updated before the division below, which turns the weight into the
        // tint's share of the mixed colour, here 0.5 / 0.75 or two thirds for the second. Later
        // slots therefore lie over earlier ones.
        a = a + w * (1 - a);
        w = w / a;
        float c[3];
        for (int i = 0; i < 3; i++) {
            int v = shift->target_colour[i];
            c[i] = (float)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        r = r * (1 - w) + c[0] * w;
        g = g * (1 - w) + c[1] * w;
        b = b * (1 - w) + c[2] * w;
    }
    v_blendcolor[0] = r / 255;
    v_blendcolor[1] = g / 255;
    v_blendcolor[2] = b / 255;
    v_blendcolor[3] = a < 0 ? 0 : a > 1 ? 1 : a;
}

// The rate is in percent points a second: at 150, a frame of 0.1 s takes off 15. The result stops
// at zero.
static void V_Fade(cshift_t *shift, float rate) {
    shift->percent -= COM_FloatToInt((float)host_frame_seconds * rate);
    if (shift->percent <= 0)
        shift->percent = 0;
}

void V_RefreshPalette(void) {
    // Set before the comparison, so a power-up gained or lost shows in the same frame.
    V_PowerupShift();
    int changed = 0;
    for (int j = 0; j < NUM_CSHIFTS; j++) {
        cshift_t *now = &cl.colour_shifts[j], *before = &cl.previous_colour_shifts[j];
        if (now->percent != before->percent)
            changed = 1;
        for (int i = 0; i < 3; i++)
            if (now->target_colour[i] != before->target_colour[i])
                changed = 1;
        *before = *now;
    }
    // The fade comes after the copies were stored, so the next frame sees the difference and mixes
    // again for as long as a tint is fading. The mix below already uses the faded values.
    V_Fade(&cl.colour_shifts[1], 150);
    V_Fade(&cl.colour_shifts[2], 100);
    // Called even when a shift has changed, because it must also record the new gamma and set
    // vid.recalc.
    if (V_GammaChanged())
        changed = 1;
    if (changed)
        V_MixShifts();
}

//==== Registration ============================================================================

void V_RegisterVars(void) {
    // V_RenderScene sets the scr_ofs variables by name and V_IntermissionView does the same with
    // v_idlescale, so these must be registered before the first frame is drawn.
    static cvar_t *const vars[] = {
        &lcd_x,          &lcd_yaw,        &v_centermove,   &v_centerspeed,  &v_iyaw_cycle,
        &v_iroll_cycle,  &v_ipitch_cycle, &v_iyaw_level,   &v_iroll_level,  &v_ipitch_level,
        &v_idlescale,    &crosshair,      &cl_crossx,      &cl_crossy,      &gl_cshiftpercent,
        &scr_ofsx,       &scr_ofsy,       &scr_ofsz,       &cl_rollspeed,   &cl_rollangle,
        &cl_bob,         &cl_bobcycle,    &cl_bobup,       &v_kicktime,     &v_kickroll,
        &v_kickpitch,    &v_gunkick,      &v_gamma,
    };
    for (cvar_t *var : vars)
        Cvar_RegisterVariable(var);
    Cmd_AddCommand("v_cshift", V_EmptyShift_f);
    Cmd_AddCommand("bf", V_BonusShift_f);
    Cmd_AddCommand("centerview", V_BeginPitchDrift);
}
