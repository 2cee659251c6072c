// cl_input.cpp: the input buttons that key bindings drive, "impulse", and the movement command
// built from them once a frame and sent to the server. Mouse and joystick motion is added to the
// command by the input devices; the server applies it.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "net/net.h"
#include "net/protocol.h"

//==== Limits ==================================================================================

#define CL_PITCH          0
#define CL_YAW            1
#define CL_ROLL           2

#define CL_PITCH_UP_MAX   70.0f     // looking up is negative pitch
#define CL_PITCH_DOWN_MAX 80.0f
#define CL_ROLL_MAX       50.0f

#define CL_MOVE_BYTES     128       // a move takes 16

#define CL_MOVE_BUTTON_ATTACK 1
#define CL_MOVE_BUTTON_JUMP   2

//==== State ===================================================================================

button_t btn_moveup, btn_movedown, btn_left, btn_right, btn_forward, btn_back, btn_lookup,
    btn_lookdown, btn_strafe, btn_moveleft, btn_moveright, btn_speed, btn_attack, btn_use,
    btn_jump, btn_klook, btn_mlook;
int cl_impulse;

// The held part of a frame by the state bits (released 4, pressed 2, down 1): a release seen
// without a press counts as nothing; a press then release a quarter; a release then press
// three quarters.
static const float cl_button_fractions[8] = {0, 1.0f, 0, 0.5f, 0, 0, 0.25f, 0.75f};

//==== Helpers =================================================================================

// The key number of a "+" or "-" command. Bindings give 0..255, but a config or a server's
// stuffed line can give any text: the value is saturated to the int range, where a plain atoi
// would be undefined. It is only compared with the button's slots, never used as an index.
static int CL_KeyNumber(const char *text) {
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return (int)value;
}

static bool CL_IsDown(const button_t *b) {
    return (b->state & BUTTON_DOWN) != 0;
}

//==== Buttons =================================================================================

void CL_ButtonDown(button_t *b) {
    const char *arg = Cmd_Arg(1);
    int         k = arg[0] ? CL_KeyNumber(arg) : -1;
    // The same key again is its auto-repeat; 0 matches a free slot, so it never takes one.
    if (k == b->down[0] || k == b->down[1])
        return;
    if (!b->down[0]) {
        b->down[0] = k;
    } else if (!b->down[1]) {
        b->down[1] = k;
    } else {
        Con_Printf("Three keys down for a button!\n");
        return;
    }
    if (CL_IsDown(b))
        return;
    b->state |= BUTTON_DOWN | BUTTON_PRESSED;
}

void CL_ButtonUp(button_t *b) {
    const char *arg = Cmd_Arg(1);
    // Typed at the console: releases the button whatever holds it, so a stuck button can
    // always be freed by hand.
    if (!arg[0]) {
        b->down[0] = b->down[1] = 0;
        b->state = BUTTON_RELEASED;
        return;
    }
    int k = CL_KeyNumber(arg);
    if (b->down[0] == k)
        b->down[0] = 0;
    else if (b->down[1] == k)
        b->down[1] = 0;
    else
        return;                     // a key that does not hold it: already released
    if (b->down[0] || b->down[1])
        return;
    if (!CL_IsDown(b))
        return;
    b->state &= ~BUTTON_DOWN;
    b->state |= BUTTON_RELEASED;
}

float CL_ButtonState(button_t *b) {
    float value = cl_button_fractions[b->state & 7];
    b->state &= BUTTON_DOWN;
    return value;
}

//==== Movement commands =======================================================================

void CL_TurnView(void) {
    float t = (float)host_frame_seconds;
    if (CL_IsDown(&btn_speed))
        t *= cl_anglespeedkey.value;
    float *angles = cl.viewangles;

    if (!CL_IsDown(&btn_strafe)) {
        angles[CL_YAW] -= t * cl_yawspeed.value * CL_ButtonState(&btn_right);
        angles[CL_YAW] += t * cl_yawspeed.value * CL_ButtonState(&btn_left);
        angles[CL_YAW] = Math_WrapAngle16(angles[CL_YAW]);
    }
    if (CL_IsDown(&btn_klook)) {
        V_EndPitchDrift();
        angles[CL_PITCH] -= t * cl_pitchspeed.value * CL_ButtonState(&btn_forward);
        angles[CL_PITCH] += t * cl_pitchspeed.value * CL_ButtonState(&btn_back);
    }

    float up = CL_ButtonState(&btn_lookup);
    float down = CL_ButtonState(&btn_lookdown);
    angles[CL_PITCH] -= t * cl_pitchspeed.value * up;
    angles[CL_PITCH] += t * cl_pitchspeed.value * down;
    if (up != 0 || down != 0)
        V_EndPitchDrift();

    if (angles[CL_PITCH] > CL_PITCH_DOWN_MAX)
        angles[CL_PITCH] = CL_PITCH_DOWN_MAX;
    if (angles[CL_PITCH] < -CL_PITCH_UP_MAX)
        angles[CL_PITCH] = -CL_PITCH_UP_MAX;
    if (angles[CL_ROLL] > CL_ROLL_MAX)
        angles[CL_ROLL] = CL_ROLL_MAX;
    if (angles[CL_ROLL] < -CL_ROLL_MAX)
        angles[CL_ROLL] = -CL_ROLL_MAX;
}

void CL_BuildMove(movecmd_t *cmd) {
    if (clstatic.signon != SIGNON_STAGES)
        return;
    // Each button is sampled once a frame: the turn takes left and right unless strafing and
    // forward and back while key-looking, the move takes them otherwise.
    CL_TurnView();
    memset(cmd, 0, sizeof(*cmd));

    if (CL_IsDown(&btn_strafe)) {
        cmd->side_move += cl_sidespeed.value * CL_ButtonState(&btn_right);
        cmd->side_move -= cl_sidespeed.value * CL_ButtonState(&btn_left);
    }
    cmd->side_move += cl_sidespeed.value * CL_ButtonState(&btn_moveright);
    cmd->side_move -= cl_sidespeed.value * CL_ButtonState(&btn_moveleft);
    cmd->up_move += cl_upspeed.value * CL_ButtonState(&btn_moveup);
    cmd->up_move -= cl_upspeed.value * CL_ButtonState(&btn_movedown);
    if (!CL_IsDown(&btn_klook)) {
        cmd->forward_move += cl_forwardspeed.value * CL_ButtonState(&btn_forward);
        cmd->forward_move -= cl_backspeed.value * CL_ButtonState(&btn_back);
    }

    if (CL_IsDown(&btn_speed)) {
        cmd->forward_move *= cl_movespeedkey.value;
        cmd->side_move *= cl_movespeedkey.value;
        cmd->up_move *= cl_movespeedkey.value;
    }
}

void CL_SendMove(movecmd_t *cmd) {
    byte      data[CL_MOVE_BYTES];
    sizebuf_t buf = {0, 0, data, (int)sizeof(data), 0, "CL_SendMove"};
    cl.cmd = *cmd;

    net_move_t move;
    move.time = (float)cl.message_times[0];
    for (int i = 0; i < 3; i++)
        move.angles[i] = cl.viewangles[i];
    move.forward = cmd->forward_move;
    move.side = cmd->side_move;
    move.up = cmd->up_move;
    // A press that came and went within the frame still reaches the server once.
    move.buttons = 0;
    if (btn_attack.state & (BUTTON_DOWN | BUTTON_PRESSED))
        move.buttons |= CL_MOVE_BUTTON_ATTACK;
    btn_attack.state &= ~BUTTON_PRESSED;
    if (btn_jump.state & (BUTTON_DOWN | BUTTON_PRESSED))
        move.buttons |= CL_MOVE_BUTTON_JUMP;
    btn_jump.state &= ~BUTTON_PRESSED;
    move.impulse = cl_impulse;
    cl_impulse = 0;
    NET_WriteMove(&buf, &move);

    if (clstatic.demo_playing)
        return;
    // The first two moves of a level are built but held back.
    cl.move_count++;
    if (cl.move_count <= 2)
        return;
    if (NET_SendUnreliableMessage(clstatic.server_connection, &buf) == -1) {
        Con_Printf("CL_SendMove: lost server connection\n");
        CL_DropConnection();
    }
}

//==== Console commands ========================================================================

static void CL_MoveUpDown_f(void) { CL_ButtonDown(&btn_moveup); }
static void CL_MoveUpUp_f(void) { CL_ButtonUp(&btn_moveup); }
static void CL_MoveDownDown_f(void) { CL_ButtonDown(&btn_movedown); }
static void CL_MoveDownUp_f(void) { CL_ButtonUp(&btn_movedown); }
static void CL_LeftDown_f(void) { CL_ButtonDown(&btn_left); }
static void CL_LeftUp_f(void) { CL_ButtonUp(&btn_left); }
static void CL_RightDown_f(void) { CL_ButtonDown(&btn_right); }
static void CL_RightUp_f(void) { CL_ButtonUp(&btn_right); }
static void CL_ForwardDown_f(void) { CL_ButtonDown(&btn_forward); }
static void CL_ForwardUp_f(void) { CL_ButtonUp(&btn_forward); }
static void CL_BackDown_f(void) { CL_ButtonDown(&btn_back); }
static void CL_BackUp_f(void) { CL_ButtonUp(&btn_back); }
static void CL_LookUpDown_f(void) { CL_ButtonDown(&btn_lookup); }
static void CL_LookUpUp_f(void) { CL_ButtonUp(&btn_lookup); }
static void CL_LookDownDown_f(void) { CL_ButtonDown(&btn_lookdown); }
static void CL_LookDownUp_f(void) { CL_ButtonUp(&btn_lookdown); }
static void CL_StrafeDown_f(void) { CL_ButtonDown(&btn_strafe); }
static void CL_StrafeUp_f(void) { CL_ButtonUp(&btn_strafe); }
static void CL_MoveLeftDown_f(void) { CL_ButtonDown(&btn_moveleft); }
static void CL_MoveLeftUp_f(void) { CL_ButtonUp(&btn_moveleft); }
static void CL_MoveRightDown_f(void) { CL_ButtonDown(&btn_moveright); }
static void CL_MoveRightUp_f(void) { CL_ButtonUp(&btn_moveright); }
static void CL_SpeedDown_f(void) { CL_ButtonDown(&btn_speed); }
static void CL_SpeedUp_f(void) { CL_ButtonUp(&btn_speed); }
static void CL_AttackDown_f(void) { CL_ButtonDown(&btn_attack); }
static void CL_AttackUp_f(void) { CL_ButtonUp(&btn_attack); }
static void CL_UseDown_f(void) { CL_ButtonDown(&btn_use); }
static void CL_UseUp_f(void) { CL_ButtonUp(&btn_use); }
static void CL_JumpDown_f(void) { CL_ButtonDown(&btn_jump); }
static void CL_JumpUp_f(void) { CL_ButtonUp(&btn_jump); }
static void CL_KLookDown_f(void) { CL_ButtonDown(&btn_klook); }
static void CL_KLookUp_f(void) { CL_ButtonUp(&btn_klook); }
static void CL_MLookDown_f(void) { CL_ButtonDown(&btn_mlook); }

// Letting go of mouse look recentres the view when lookspring asks for it.
static void CL_MLookUp_f(void) {
    CL_ButtonUp(&btn_mlook);
    if (!CL_IsDown(&btn_mlook) && lookspring.value != 0)
        V_BeginPitchDrift();
}

static void CL_Impulse_f(void) {
    cl_impulse = COM_ParseInt(Cmd_Arg(1));
}

void CL_RegisterInputCommands(void) {
    static const struct {
        const char *name;
        xcommand_t  function;
    } commands[] = {
        {"+moveup", CL_MoveUpDown_f},       {"-moveup", CL_MoveUpUp_f},
        {"+movedown", CL_MoveDownDown_f},   {"-movedown", CL_MoveDownUp_f},
        {"+left", CL_LeftDown_f},           {"-left", CL_LeftUp_f},
        {"+right", CL_RightDown_f},         {"-right", CL_RightUp_f},
        {"+forward", CL_ForwardDown_f},     {"-forward", CL_ForwardUp_f},
        {"+back", CL_BackDown_f},           {"-back", CL_BackUp_f},
        {"+lookup", CL_LookUpDown_f},       {"-lookup", CL_LookUpUp_f},
        {"+lookdown", CL_LookDownDown_f},   {"-lookdown", CL_LookDownUp_f},
        {"+strafe", CL_StrafeDown_f},       {"-strafe", CL_StrafeUp_f},
        {"+moveleft", CL_MoveLeftDown_f},   {"-moveleft", CL_MoveLeftUp_f},
        {"+moveright", CL_MoveRightDown_f}, {"-moveright", CL_MoveRightUp_f},
        {"+speed", CL_SpeedDown_f},         {"-speed", CL_SpeedUp_f},
        {"+attack", CL_AttackDown_f},       {"-attack", CL_AttackUp_f},
        {"+use", CL_UseDown_f},             {"-use", CL_UseUp_f},
        {"+jump", CL_JumpDown_f},           {"-jump", CL_JumpUp_f},
        {"impulse", CL_Impulse_f},
        {"+klook", CL_KLookDown_f},         {"-klook", CL_KLookUp_f},
        {"+mlook", CL_MLookDown_f},         {"-mlook", CL_MLookUp_f},
    };
    for (const auto &command : commands)
        Cmd_AddCommand(command.name, command.function);
}
