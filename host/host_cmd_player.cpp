// host_cmd_player.cpp: the host commands about one player: the cheats, items and ammunition,
// name, colours, suicide and pause. Each runs on the server for current_client; typed
// locally they go to the server first. host_cmd.cpp registers them.
#include <limits.h>
#include <stddef.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "host/host.h"
#include "host/host_local.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "server/world.h"

//==== Limits and local types ==================================================================

#define HOST_NAME_CHARS   15        // of a player's name
#define HOST_TOP_COLOUR   13        // the highest colour a player may choose
#define HOST_FL_NOTARGET  0x80      // flag bit: monsters do not take the player as a target

// How a "give" letter treats its ammunition field and the mission pack's one of that name.
enum {
    GIVE_PLAIN,                     // the engine-known field only
    GIVE_ALSO,                      // the engine-known field, and the pack's when it has one
    GIVE_INSTEAD,                   // without the pack the engine-known field; with it the
                                    // pack's, copied to the engine-known one for weapons <= 64
    GIVE_PACK_ONLY,                 // the pack's; copied to the engine-known one above 64
};

typedef struct {
    char        letter;
    int         field;              // byte offset into entfields_t
    const char *pack_field;         // found by name in the game program; null: none
    int         mode;               // GIVE_*
    int         weapons[2];         // weapons whose current ammunition follows; 0 none
} give_ammo_t;

#define GIVE_FIELD(member) ((int)offsetof(entfields_t, member))
#define GIVE_PACK_WEAPONS  64       // weapon values above this are the pack's own

static const give_ammo_t give_ammo[] = {
    {'s', GIVE_FIELD(ammo_shells), "ammo_shells1", GIVE_ALSO, {1, 2}},
    {'n', GIVE_FIELD(ammo_nails), "ammo_nails1", GIVE_INSTEAD, {4, 8}},
    {'l', GIVE_FIELD(ammo_nails), "ammo_lava_nails", GIVE_PACK_ONLY, {0, 0}},
    {'r', GIVE_FIELD(ammo_rockets), "ammo_rockets1", GIVE_INSTEAD, {16, 32}},
    {'m', GIVE_FIELD(ammo_rockets), "ammo_multi_rockets", GIVE_PACK_ONLY, {0, 0}},
    {'c', GIVE_FIELD(ammo_cells), "ammo_cells1", GIVE_INSTEAD, {64, 0}},
    {'p', GIVE_FIELD(ammo_cells), "ammo_plasma", GIVE_PACK_ONLY, {0, 0}},
    {'h', GIVE_FIELD(health), nullptr, GIVE_PLAIN, {0, 0}},
};

//==== Helpers =================================================================================

// The leading decimal integer of a word, 0 when it has none; far beyond the int range it
// stays at the limit.
static int Host_LeadingInt(const char *text) {
    int sign = 1;
    if (*text == '-' || *text == '+')
        sign = *text++ == '-' ? -1 : 1;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        if (value <= INT_MAX)
            value = value * 10 + (*text - '0');
    value *= sign;
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}

static int Host_CheatAllowed(void) {
    return Host_HasPlayer() && Host_ClientPrivileged();
}

static void Host_ToggleFlag(int bit, const char *what) {
    if (Host_ForwardFromBuffer() || !Host_CheatAllowed())
        return;
    int flags = COM_FloatToInt(current_player->v.flags) ^ bit;
    current_player->v.flags = (float)flags;
    SV_ClientPrintf("%s %s\n", what, (flags & bit) ? "ON" : "OFF");
}

// angle_flag, when given, follows the movetype: the client's view reads it.
static void Host_ToggleMovetype(int movetype, const char *what, int *angle_flag) {
    if (Host_ForwardFromBuffer() || !Host_CheatAllowed())
        return;
    int on = current_player->v.movetype != movetype;
    current_player->v.movetype = on ? (float)movetype : (float)MOVETYPE_WALK;
    if (angle_flag)
        *angle_flag = on;
    SV_ClientPrintf("%s %s\n", what, on ? "ON" : "OFF");
}

static float *Host_EdictFloat(edict_t *edict, int offset) {
    return (float *)((byte *)&edict->v + offset);
}

// The item bit of a digit, 0 for none. The first mission pack moves some of them.
static int Host_ItemBit(const char *what) {
    int digit = what[0] - '0';
    if (pack1_layout) {
        if (digit == 6 && what[1] == 'a')
            return 0x10000;
        if (digit == 9)
            return 0x800000;
        if (digit == 0)
            return 0x80;
    }
    return digit >= 2 ? 1 << (digit - 2) : 0;
}

static void Host_GiveAmmo(const give_ammo_t *give, int value) {
    edict_t   *player = current_player;
    float     *field = Host_EdictFloat(player, give->field);
    prvalue_t *pack = give->pack_field ? GetEdictFieldValue(player, give->pack_field) : nullptr;
    int        weapon = COM_FloatToInt(player->v.weapon);

    switch (give->mode) {
    case GIVE_PLAIN:
        *field = (float)value;
        break;
    case GIVE_ALSO:
        *field = (float)value;
        if (pack2_layout && pack)
            pack->f = (float)value;
        break;
    case GIVE_INSTEAD:
        if (!pack2_layout) {
            *field = (float)value;
            break;
        }
        if (!pack)
            return;
        pack->f = (float)value;
        if (weapon <= GIVE_PACK_WEAPONS)
            *field = (float)value;
        break;
    case GIVE_PACK_ONLY:
        if (!pack2_layout || !pack)
            return;
        pack->f = (float)value;
        if (weapon > GIVE_PACK_WEAPONS)
            *field = (float)value;
        break;
    }
    if (weapon && (weapon == give->weapons[0] || weapon == give->weapons[1]))
        player->v.current_ammo = (float)value;
}

// The name as a player may have it: at most 15 characters, without double quotes or control
// bytes, which would end or break its token in a save, in "config.cfg" and in the "name"
// line the client sends at every signon. A line end ends it.
static void Host_CleanName(const char *text, char *out) {
    int length = 0;
    for (; *text && *text != '\n' && length < HOST_NAME_CHARS; text++) {
        byte c = (byte)*text;
        if (c < 32 || c == 127 || c == '"')
            continue;
        out[length++] = (char)c;
    }
    out[length] = 0;
}

static int Host_ClampColour(int number) {
    number &= 15;
    return number > HOST_TOP_COLOUR ? HOST_TOP_COLOUR : number;
}

static int Host_CurrentSlot(void) {
    return (int)(current_client - svstatic.clients);
}

//==== Cheats ==================================================================================

void Host_God_f(void) {
    Host_ToggleFlag(FL_GODMODE, "godmode");
}

void Host_Notarget_f(void) {
    Host_ToggleFlag(HOST_FL_NOTARGET, "notarget");
}

void Host_Fly_f(void) {
    Host_ToggleMovetype(MOVETYPE_FLY, "flymode", nullptr);
}

void Host_Noclip_f(void) {
    Host_ToggleMovetype(MOVETYPE_NOCLIP, "noclip", &host_noclip_angles);
}

void Host_Give_f(void) {
    if (Host_ForwardFromBuffer() || !Host_CheatAllowed())
        return;
    const char *what = Cmd_Arg(1);
    int         value = Host_LeadingInt(Cmd_Arg(2));
    if (what[0] >= '0' && what[0] <= '9') {
        int bit = Host_ItemBit(what);
        current_player->v.items = (float)(COM_FloatToInt(current_player->v.items) | bit);
        return;
    }
    for (const give_ammo_t &give : give_ammo) {
        if (give.letter == what[0]) {
            Host_GiveAmmo(&give, value);
            return;
        }
    }
}

//==== Name and colours ========================================================================

void Host_Name_f(void) {
    if (Cmd_ArgCount() == 1) {
        Con_Printf("\"name\" is \"%s\"\n", cl_name.string);
        return;
    }
    char name[HOST_NAME_CHARS + 1];
    Host_CleanName(Cmd_ArgCount() == 2 ? Cmd_Arg(1) : Cmd_ArgsText(), name);

    if (cmd_origin == CMD_FROM_BUFFER) {
        if (COM_StrCompare(cl_name.string, name) == 0)
            return;
        Cvar_Set("_cl_name", name);
        if (clstatic.state == CA_CONNECTED)
            Cmd_SendToServer();
        return;
    }
    if (!Host_HasPlayer())
        return;
    svclient_t *client = current_client;
    if (!Host_BroadcastRoom(3 + COM_StrLength(name), "name"))
        return;
    if (COM_StrCompare(client->name, "unconnected") != 0 &&
        COM_StrCompare(client->name, name) != 0)
        Con_Printf("%s renamed to %s\n", client->name, name);
    COM_StrCopy(client->name, name);
    current_player->v.player_name = PR_StringValue(client->name);
    SZ_WriteByte(&sv.reliable_broadcast, svc_updatename);
    SZ_WriteByte(&sv.reliable_broadcast, Host_CurrentSlot());
    SZ_WriteString(&sv.reliable_broadcast, client->name);
}

void Host_Color_f(void) {
    if (Cmd_ArgCount() == 1) {
        int colour = COM_FloatToInt(cl_color.value);
        Con_Printf("\"color\" is \"%i %i\"\n", colour >> 4, colour & 15);
        Con_Printf("color <0-13> [0-13]\n");
        return;
    }
    int top = Host_ClampColour(Host_LeadingInt(Cmd_Arg(1)));
    int bottom = Cmd_ArgCount() == 2 ? top : Host_ClampColour(Host_LeadingInt(Cmd_Arg(2)));
    int colour = top * 16 + bottom;

    if (cmd_origin == CMD_FROM_BUFFER) {
        Cvar_SetFloat("_cl_color", (float)colour);
        if (clstatic.state == CA_CONNECTED)
            Cmd_SendToServer();
        return;
    }
    if (!Host_HasPlayer() || !Host_BroadcastRoom(3, "color"))
        return;
    current_client->colors = colour;
    current_player->v.team = (float)(bottom + 1);
    SZ_WriteByte(&sv.reliable_broadcast, svc_updatecolors);
    SZ_WriteByte(&sv.reliable_broadcast, Host_CurrentSlot());
    SZ_WriteByte(&sv.reliable_broadcast, colour);
}

//==== Suicide and pause =======================================================================

void Host_Kill_f(void) {
    if (Host_ForwardFromBuffer() || !Host_HasPlayer())
        return;
    if (current_player->v.health <= 0) {
        SV_ClientPrintf("Can't suicide -- allready dead!\n");
        return;
    }
    pr_sysvars->time = (float)sv.time;
    pr_sysvars->self = ED_ValueOf(current_player);
    PR_ExecuteProgram(pr_sysvars->ClientKill, "ClientKill");
}

void Host_Pause_f(void) {
    if (Host_ForwardFromBuffer() || !Host_HasPlayer())
        return;
    if (!pausable.value) {
        SV_ClientPrintf("Pause not allowed.\n");
        return;
    }
    if (!Host_BroadcastRoom(2, "pause"))
        return;
    sv.paused ^= 1;
    SV_BroadcastPrintf("%s %s the game\n",
                       pr_StringPtr("Host_Pause_f", current_player->v.player_name),
                       sv.paused ? "paused" : "unpaused");
    SZ_WriteByte(&sv.reliable_broadcast, svc_setpause);
    SZ_WriteByte(&sv.reliable_broadcast, sv.paused);
}
