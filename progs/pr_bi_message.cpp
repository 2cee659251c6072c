// pr_bi_message.cpp: the builtins that talk to players and the engine: prints to clients, raw
// message writes, sounds and particles, light styles, static entities, the level change and
// the spawn parameters. The buffers and slots are the server's (sv, svstatic).
#include "progs/pr_builtins.h"

#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "net/protocol.h"

//==== Limits ==================================================================================

#define PF_VALIDATE_TEXT 4096           // the refusal line with its message: 4095 characters
#define PF_REPORT_TEXT   256            // the refusal alone: a caller name and two numbers

enum {
    MSG_DEST_BROADCAST = 0,             // sv.datagram: every client, unreliable
    MSG_DEST_ONE = 1,                   // the reliable message of msg_target's client
    MSG_DEST_ALL = 2,                   // sv.reliable_broadcast: every client, reliable
    MSG_DEST_INIT = 3                   // sv.signon: every client that joins later
};

//==== Static helpers ==========================================================================

static int PF_IntParm(const char *name, int n) {
    return COM_FloatToInt(PF_FloatParm(name, n));
}

// The slot of a client entity number that PF_ValidateClient accepted.
static svclient_t *PF_ClientSlot(int number) {
    return &svstatic.clients[number - 1];
}

// The sound bytes of a static sound: a volume above 1 or the largest attenuation (4) would wrap
// to a near-silent or an unattenuated sound, so both saturate, as the protocol's sound writers
// do with the attenuation.
static int PF_SaturatedByte(double value) {
    int b = COM_FloatToInt(value);
    return b < 0 ? 0 : b > 255 ? 255 : b;
}

// A byte that would let a queued command line end early or start another command: the
// separator, a quote that changes where the separator counts, and control bytes (line ends).
static int PF_BreaksCommandLine(byte c) {
    return c == ';' || c == '"' || c < 32 || c == 127;
}

// The place of a name in the server's sound list from place 0, or -1; the search stops at the
// list's end even when no empty place terminates it.
static int PF_SoundPlace(const char *sample) {
    for (int i = 0; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
        if (!strcmp(sv.sound_precache[i], sample))
            return i;
    return -1;
}

static void PF_PrintToClient(const char *name, int service) {
    edict_t    *edict = PF_EdictParm(name, 0);
    const char *text = PF_JoinStringArgs(1);
    int         number = ED_NumberOf(edict);
    if (PF_ValidateClient(name, number, text))
        return;
    sizebuf_t *msg = &PF_ClientSlot(number)->message;
    SZ_WriteByte(msg, service);
    SZ_WriteString(msg, text);
}

//==== Shared routines =========================================================================

int PF_ValidateClient(const char *name, int number, const char *message) {
    char report[PF_REPORT_TEXT];
    if (number < 1 || number > svstatic.maxclients)
        snprintf(report, sizeof(report), "%s: entity is not a client (%d, max = %d)", name,
                 number, svstatic.maxclients);
    else if (!PF_ClientSlot(number)->active)
        snprintf(report, sizeof(report), "%s: client %d isn't active", name, number);
    else
        return 0;

    if (developer.value > 1)
        PR_TraceOnce();
    if (!message) {
        Con_SafePrintf("%s\n", report);
        return 1;
    }
    char line[PF_VALIDATE_TEXT];
    snprintf(line, sizeof(line), "%s, msg = '%s'", report, message);
    Con_SafePrintf("%s\n", line);
    return 1;
}

// A write addressed to one client that is no active client is dropped after the report:
// handing it to every client would let one player's private message reach them all.
sizebuf_t *PF_MessageDestination(const char *name) {
    int destination = PF_IntParm(name, 0);
    switch (destination) {
    case MSG_DEST_BROADCAST:
        return &sv.datagram;
    case MSG_DEST_ONE: {
        int number = ED_NumberOf(pr_GetEdict(name, SYSVAR_WORD(msg_target)));
        if (PF_ValidateClient(name, number, nullptr))
            return nullptr;
        return &PF_ClientSlot(number)->message;
    }
    case MSG_DEST_ALL:
        return &sv.reliable_broadcast;
    case MSG_DEST_INIT:
        return &sv.signon;
    }
    PR_RunError("%s: bad destination %d", name, destination);
}

//==== Printing to players =====================================================================

void PF_sprint(void) {
    PF_PrintToClient("PF_sprint", svc_print);
}

void PF_centerprint(void) {
    PF_PrintToClient("PF_centerprint", svc_centerprint);
}

void PF_printall(void) {
    SV_BroadcastPrintf("%s", PF_JoinStringArgs(0));
}

// Host_ClientCommands writes to the host's current client, which the caller may be serving.
void PF_stuffcmd(void) {
    edict_t    *edict = PF_EdictParm("PF_stuffcmd", 0);
    const char *text = PF_StringParm("PF_stuffcmd", 1);
    int         number = ED_NumberOf(edict);
    if (PF_ValidateClient("PF_stuffcmd", number, text))
        return;
    svclient_t *served = current_client;
    current_client = PF_ClientSlot(number);
    Host_ClientCommands("%s", text);
    current_client = served;
}

//==== Raw messages ============================================================================
// One value each, no message code: the program lays its own messages out.

typedef enum {
    PF_WRITE_BYTE, PF_WRITE_CHAR, PF_WRITE_SHORT, PF_WRITE_LONG, PF_WRITE_COORD,
    PF_WRITE_ANGLE, PF_WRITE_STRING, PF_WRITE_ENTITY
} pf_write_t;

static void PF_WriteValue(const char *name, pf_write_t kind) {
    sizebuf_t *buf = PF_MessageDestination(name);
    if (!buf)
        return;
    switch (kind) {
    case PF_WRITE_BYTE:   SZ_WriteByte(buf, PF_IntParm(name, 1)); break;
    case PF_WRITE_CHAR:   SZ_WriteChar(buf, PF_IntParm(name, 1)); break;
    case PF_WRITE_SHORT:  SZ_WriteShort(buf, PF_IntParm(name, 1)); break;
    case PF_WRITE_LONG:   SZ_WriteLong(buf, PF_IntParm(name, 1)); break;
    case PF_WRITE_COORD:  SZ_WriteCoord(buf, PF_FloatParm(name, 1)); break;
    case PF_WRITE_ANGLE:  SZ_WriteAngle(buf, PF_FloatParm(name, 1)); break;
    case PF_WRITE_STRING: SZ_WriteString(buf, PF_StringParm(name, 1)); break;
    case PF_WRITE_ENTITY: SZ_WriteShort(buf, ED_NumberOf(PF_EdictParm(name, 1))); break;
    }
}

void PF_WriteByte(void) {
    PF_WriteValue("PF_WriteByte", PF_WRITE_BYTE);
}

void PF_WriteChar(void) {
    PF_WriteValue("PF_WriteChar", PF_WRITE_CHAR);
}

void PF_WriteShort(void) {
    PF_WriteValue("PF_WriteShort", PF_WRITE_SHORT);
}

void PF_WriteLong(void) {
    PF_WriteValue("PF_WriteLong", PF_WRITE_LONG);
}

void PF_WriteCoord(void) {
    PF_WriteValue("PF_WriteCoord", PF_WRITE_COORD);
}

void PF_WriteAngle(void) {
    PF_WriteValue("PF_WriteAngle", PF_WRITE_ANGLE);
}

void PF_WriteString(void) {
    PF_WriteValue("PF_WriteString", PF_WRITE_STRING);
}

void PF_WriteEntity(void) {
    PF_WriteValue("PF_WriteEntity", PF_WRITE_ENTITY);
}

//==== Sounds and effects ======================================================================
// SV_StartSound checks the ranges; the values reach it truncated, not clamped, so that a bad
// volume is reported rather than played loud.

void PF_sound(void) {
    edict_t    *entity = PF_EdictParm("PF_sound", 0);
    int         channel = PF_IntParm("PF_sound", 1);
    const char *sample = PF_StringParm("PF_sound", 2);
    int         volume = COM_FloatToInt(PF_FloatParm("PF_sound", 3) * 255.0);
    float       attenuation = PF_FloatParm("PF_sound", 4);
    SV_StartSound(entity, channel, sample, volume, attenuation);
}

void PF_ambientsound(void) {
    vec3_t origin;
    PF_VectorParm("PF_ambientsound", 0, origin);
    const char *sample = PF_StringParm("PF_ambientsound", 1);
    float       volume = PF_FloatParm("PF_ambientsound", 2);
    float       attenuation = PF_FloatParm("PF_ambientsound", 3);

    int index = PF_SoundPlace(sample);
    if (index < 0) {
        Con_SafePrintf("PF_ambientsound: no precache: %s\n", sample);
        return;
    }

    sizebuf_t *buf = &sv.signon;
    SZ_WriteByte(buf, svc_spawnstaticsound);
    for (int axis = 0; axis < 3; axis++)
        SZ_WriteCoord(buf, origin[axis]);
    SV_PutSoundIndex(buf, index, true);
    SZ_WriteByte(buf, PF_SaturatedByte(volume * 255.0));
    SZ_WriteByte(buf, PF_SaturatedByte(attenuation * 64.0));
}

void PF_particle(void) {
    vec3_t origin, direction;
    PF_VectorParm("PF_particle", 0, origin);
    PF_VectorParm("PF_particle", 1, direction);
    int colour = PF_IntParm("PF_particle", 2);
    int count = PF_IntParm("PF_particle", 3);
    SV_SendParticle(origin, direction, colour, count);
}

// The pattern stays the program's own string; while a map loads it is only kept, and the
// signon passes it on to the clients.
void PF_lightstyle(void) {
    int         style = PF_IntParm("PF_lightstyle", 0);
    const char *pattern = PF_StringParm("PF_lightstyle", 1);
    if (style < 0 || style >= MAX_LIGHTSTYLES) {
        PR_Warn("PF_lightstyle", "invalid light style (%d, max = %d)\n", style, MAX_LIGHTSTYLES);
        return;
    }
    sv.lightstyles[style] = pattern;
    if (sv.state != SV_STATE_ACTIVE)
        return;
    for (int i = 0; i < svstatic.maxclients; i++) {
        svclient_t *client = &svstatic.clients[i];
        if (!client->active && !client->spawned)
            continue;
        SZ_WriteByte(&client->message, svc_lightstyle);
        SZ_WriteByte(&client->message, style);
        SZ_WriteString(&client->message, pattern);
    }
}

//==== Static entities =========================================================================

// The entity lives on only in the signon: the clients draw it, the server forgets it.
void PF_makestatic(void) {
    edict_t *edict = PF_EdictParm("PF_makestatic", 0);
    if (ED_NumberOf(edict) <= svstatic.maxclients) {
        PF_RefuseModify("PF_makestatic", "modify", 1, edict);
        return;
    }
    const entfields_t *v = &edict->v;
    sizebuf_t         *buf = &sv.signon;
    SZ_WriteByte(buf, svc_spawnstatic);
    SV_PutModelIndex(buf, SV_ModelIndex(pr_StringPtr("PF_makestatic", v->model)));
    SZ_WriteByte(buf, COM_FloatToInt(v->frame));
    SZ_WriteByte(buf, COM_FloatToInt(v->colormap));
    SZ_WriteByte(buf, COM_FloatToInt(v->skin));
    for (int axis = 0; axis < 3; axis++) {
        SZ_WriteCoord(buf, v->origin[axis]);
        SZ_WriteAngle(buf, v->angles[axis]);
    }
    ED_Free(edict);
}

//==== Level change and spawn parameters =======================================================

// The name comes from the program or the map's text and becomes a command line: a name that
// could end that line early or add a command of its own is refused, and nothing is queued.
void PF_changelevel(void) {
    if (svstatic.changelevel_pending)
        return;
    const char *name = PF_StringParm("PF_changelevel", 0);
    size_t      length = strnlen(name, PR_MAX_STRING_SCAN);
    if (length == PR_MAX_STRING_SCAN) {
        Con_Printf("PF_changelevel: map name too long (max = %d)\n", PR_MAX_STRING_SCAN - 1);
        return;
    }
    for (size_t i = 0; i < length; i++) {
        if (!PF_BreaksCommandLine((byte)name[i]))
            continue;
        Con_Printf("PF_changelevel: map name refused: byte 0x%02x at %d would break the "
                   "command line\n", (byte)name[i], (int)i);
        return;
    }
    char line[PR_MAX_STRING_SCAN + 16];
    snprintf(line, sizeof(line), "changelevel %s\n", name);
    svstatic.changelevel_pending = 1;
    Cbuf_AddText(line);
}

void PF_setspawnparms(void) {
    int number = ED_NumberOf(PF_EdictParm("PF_setspawnparms", 0));
    if (PF_ValidateClient("PF_setspawnparms", number, nullptr))
        return;
    memcpy(pr_sysvars->spawn_parameters, PF_ClientSlot(number)->spawn_parameters,
           sizeof(pr_sysvars->spawn_parameters));
}
