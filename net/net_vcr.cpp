// net_vcr.cpp: network traffic recording ("-record") and playback ("-playback") in "vorth.vcr":
// the file's header, written and read by the host's start-up, the records the front end writes
// while recording, and the replay driver that answers every front-end call from the file.
#include <stdio.h>
#include <string.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "net/net.h"

//==== Limits and local types ==================================================================

#define VCR_SIGNATURE      0x56435231   // "1RCV" in file order
#define VCR_RECORD_HEAD    16
#define MAX_VCR_ARGS       (MAX_COM_ARGS + MAX_COM_SAFE_ARGS - 1)   // without the program name
#define MAX_VCR_ARG_TEXT   8192         // every stored argument with its terminator

typedef enum { VCR_NONE, VCR_RECORDING, VCR_PLAYING } vcr_mode_t;

//==== State ===================================================================================

int net_recording;
int net_vcr_file = -1;

static vcr_mode_t   vcr_mode;
static vcr_record_t vcr_next;                   // the head of the next record during playback
static int          vcr_at_end;                 // the records ran out: the next call ends it
static char         vcr_arg_text[MAX_VCR_ARG_TEXT];
static const char  *vcr_arg_vector[MAX_VCR_ARGS + 2];   // the program name, the words, null

//==== Helpers =================================================================================

static void VCR_PutInt(byte *out, int32_t value) {
    uint32_t word = (uint32_t)value;
    for (int i = 0; i < 4; i++)
        out[i] = (byte)(word >> (8 * i));
}

static int32_t VCR_GetInt(const byte *in) {
    uint32_t word = 0;
    for (int i = 0; i < 4; i++)
        word |= (uint32_t)in[i] << (8 * i);
    return (int32_t)word;
}

static void VCR_WriteInt(int32_t value) {
    byte bytes[4];
    VCR_PutInt(bytes, value);
    Sys_WriteHandle(net_vcr_file, bytes, 4);
}

// Any value that is not 0 and differs between records open at the same time will do. The
// records live in one hunk block far smaller than 4 GB and at least 16 bytes apart, so the
// low 32 bits of their addresses differ; an address whose low bits are 0 takes 1, which no
// other record can have.
static int32_t VCR_SessionOf(const vsocket_t *sock) {
    uint32_t low = (uint32_t)(uintptr_t)sock;
    return low ? (int32_t)low : 1;
}

static int32_t VCR_ReplayedSession(const vsocket_t *sock) {
    return (int32_t)(intptr_t)sock->driver_data;
}

static void VCR_WriteHead(int op, int32_t session) {
    byte     head[VCR_RECORD_HEAD];
    uint64_t bits;
    memcpy(&bits, &host_game_seconds, 8);
    for (int i = 0; i < 8; i++)
        head[i] = (byte)(bits >> (8 * i));
    VCR_PutInt(head + 8, op);
    VCR_PutInt(head + 12, session);
    Sys_WriteHandle(net_vcr_file, head, VCR_RECORD_HEAD);
}

// The body of a record is all there or the recording was cut: a replay cannot stand in for
// the missing bytes.
static void VCR_ReadBody(void *dest, int count, const char *caller) {
    if (Sys_ReadHandle(net_vcr_file, dest, count) != count)
        Sys_Error("%s: vorth.vcr is cut short", caller);
}

static int32_t VCR_ReadInt(const char *caller) {
    byte bytes[4];
    VCR_ReadBody(bytes, 4, caller);
    return VCR_GetInt(bytes);
}

// The end of the records is the normal end of a playback: it says so and the program exits
// as after "quit".
[[noreturn]] static void VCR_EndOfPlayback(void) {
    Con_Printf("=== END OF PLAYBACK===\n");
    if (!sys_dedicated) {
        fputs("=== END OF PLAYBACK===\n", stdout);
        fflush(stdout);
    }
    Sys_Exit();
}

static void VCR_ReadNext(void) {
    byte head[VCR_RECORD_HEAD];
    int  got = Sys_ReadHandle(net_vcr_file, head, VCR_RECORD_HEAD);
    if (got == 0) {
        vcr_at_end = 1;
        return;
    }
    if (got != VCR_RECORD_HEAD)
        Sys_Error("VCR_ReadNext: vorth.vcr ends inside a record head (%d of %d bytes)", got,
                  VCR_RECORD_HEAD);
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++)
        bits |= (uint64_t)head[i] << (8 * i);
    memcpy(&vcr_next.time, &bits, 8);
    vcr_next.op = VCR_GetInt(head + 8);
    vcr_next.session = VCR_GetInt(head + 12);
    if (vcr_next.op < VCR_OP_CONNECT || vcr_next.op > VCR_OP_CANSEND)
        Sys_Error("VCR_ReadNext: bad op");
}

static const char *VCR_OpName(int op) {
    static const char *const names[] = {"?", "new connection", "get message", "send",
                                        "can-send"};
    return op >= VCR_OP_CONNECT && op <= VCR_OP_CANSEND ? names[op] : names[0];
}

// Every replayed call must be the call that was recorded next: same game time, same kind,
// same connection. Anything else would hand the game answers to questions it never asked.
static void VCR_Expect(int op, const vsocket_t *sock) {
    if (vcr_at_end)
        VCR_EndOfPlayback();
    int32_t session = sock ? VCR_ReplayedSession(sock) : 0;
    if (vcr_next.time == host_game_seconds && vcr_next.op == op &&
        (op == VCR_OP_CONNECT || vcr_next.session == session))
        return;
    Sys_Error("VCR missmatch: the recording has %s of session %d at %.6f, the game asks for %s "
              "of session %d at %.6f",
              VCR_OpName(vcr_next.op), (int)vcr_next.session, vcr_next.time, VCR_OpName(op),
              (int)session, host_game_seconds);
}

// A recorded result outside what the call can answer would reach code that trusts the range.
static int VCR_ReadResult(const char *caller, int low, int high) {
    int result = VCR_ReadInt(caller);
    if (result < low || result > high)
        Sys_Error("%s: recorded result %d is outside %d to %d", caller, result, low, high);
    return result;
}

static int VCR_SessionIsOpen(int32_t session) {
    for (const vsocket_t *sock = net_active_sockets; sock; sock = sock->next)
        if (sock->driver == NET_DRIVER_LOOPBACK && VCR_ReplayedSession(sock) == session)
            return 1;
    return 0;
}

//==== File header =============================================================================

void VCR_OpenRecording(const char *path, int argc, const char **argv) {
    VCR_CloseFile();
    net_vcr_file = Sys_OpenForWrite(path);
    vcr_mode = VCR_RECORDING;
    int count = argc > 1 ? argc - 1 : 0;
    VCR_WriteInt(VCR_SIGNATURE);
    VCR_WriteInt(count);
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i] ? argv[i] : "";
        if (!strcmp(arg, "-record"))
            arg = "-playback";          // the file plays back what it recorded
        int length = (int)strlen(arg) + 1;
        VCR_WriteInt(length);
        Sys_WriteHandle(net_vcr_file, arg, length);
    }
}

int VCR_OpenPlayback(const char *path, const char *program, const char ***vector) {
    VCR_CloseFile();
    int handle;
    if (Sys_OpenForRead(path, &handle) == -1)
        Sys_Error("playback file not found\n");
    net_vcr_file = handle;
    vcr_mode = VCR_PLAYING;
    vcr_at_end = 0;

    const char *caller = "VCR_OpenPlayback";
    if (VCR_ReadInt(caller) != VCR_SIGNATURE)
        Sys_Error("Invalid signature in vcr file\n");
    int count = VCR_ReadInt(caller);
    if (count < 0 || count > MAX_VCR_ARGS)
        Sys_Error("%s: %d arguments in %s, max = %d", caller, count, path, MAX_VCR_ARGS);

    vcr_arg_vector[0] = program;
    int used = 0;
    for (int i = 0; i < count; i++) {
        int length = VCR_ReadInt(caller);
        if (length < 1 || length > MAX_VCR_ARG_TEXT - used)
            Sys_Error("%s: argument %d has length %d, max = %d", caller, i + 1, length,
                      MAX_VCR_ARG_TEXT - used);
        char *text = vcr_arg_text + used;
        VCR_ReadBody(text, length, caller);
        if (text[length - 1])
            Sys_Error("%s: argument %d is not terminated", caller, i + 1);
        vcr_arg_vector[i + 1] = text;
        used += length;
    }
    vcr_arg_vector[count + 1] = nullptr;
    *vector = vcr_arg_vector;
    return count + 1;
}

int VCR_IsPlaying(void) {
    return vcr_mode == VCR_PLAYING;
}

int VCR_IsRecording(void) {
    return vcr_mode == VCR_RECORDING;
}

void VCR_CloseFile(void) {
    if (net_vcr_file != -1)
        Sys_ReleaseHandle(net_vcr_file);
    net_vcr_file = -1;
    net_recording = 0;
    vcr_mode = VCR_NONE;
    vcr_at_end = 0;
}

//==== Recording ===============================================================================

void VCR_RecordNewConnection(const vsocket_t *sock) {
    if (!sock) {
        VCR_WriteHead(VCR_OP_CONNECT, 0);
        return;
    }
    // The text alone, zero-padded: what an earlier connection left behind stays out.
    char address[NET_ADDRESS_TEXT] = {};
    COM_StrCopyN(address, sock->address, NET_ADDRESS_TEXT - 1);
    VCR_WriteHead(VCR_OP_CONNECT, VCR_SessionOf(sock));
    Sys_WriteHandle(net_vcr_file, address, NET_ADDRESS_TEXT);
}

void VCR_RecordGetMessage(const vsocket_t *sock, int result) {
    VCR_WriteHead(VCR_OP_GETMESSAGE, VCR_SessionOf(sock));
    VCR_WriteInt(result);
    if (result <= 0)
        return;
    VCR_WriteInt(net_message.cursize);
    Sys_WriteHandle(net_vcr_file, net_message.data, net_message.cursize);
}

void VCR_RecordResult(int op, const vsocket_t *sock, int result) {
    VCR_WriteHead(op, VCR_SessionOf(sock));
    VCR_WriteInt(result);
}

//==== Replay driver ===========================================================================

static void VCR_SearchForHosts(int transmit) {
}

static vsocket_t *VCR_Connect(const char *host) {
    return nullptr;                     // a playback cannot connect anywhere
}

static vsocket_t *VCR_CheckNewConnections(void) {
    VCR_Expect(VCR_OP_CONNECT, nullptr);
    int32_t session = vcr_next.session;
    if (!session) {
        VCR_ReadNext();
        return nullptr;
    }
    // The recorded game never held more connections at once than the pool has; a recording
    // that says otherwise, or opens one session twice, is not this game's.
    if (VCR_SessionIsOpen(session))
        Sys_Error("VCR missmatch: session %d connects while it is open", (int)session);
    vsocket_t *sock = NET_NewVSocket();
    if (!sock)
        Sys_Error("VCR missmatch: no free connection record for session %d", (int)session);
    sock->driver_data = (void *)(intptr_t)session;
    VCR_ReadBody(sock->address, NET_ADDRESS_TEXT, "VCR_CheckNewConnections");
    sock->address[NET_ADDRESS_TEXT - 1] = 0;
    VCR_ReadNext();
    return sock;
}

static int VCR_GetMessage(vsocket_t *sock) {
    const char *caller = "VCR_GetMessage";
    VCR_Expect(VCR_OP_GETMESSAGE, sock);
    int result = VCR_ReadResult(caller, -1, 2);
    if (result > 0) {
        int length = VCR_ReadInt(caller);
        if (length < 0 || length > net_message.maxsize)
            Sys_Error("%s: message length %d, max = %d", caller, length, net_message.maxsize);
        SZ_Reset(&net_message);
        VCR_ReadBody(SZ_GetSpace(&net_message, length), length, caller);
    }
    VCR_ReadNext();
    return result;
}

static int VCR_SendMessage(vsocket_t *sock, sizebuf_t *data) {
    VCR_Expect(VCR_OP_SEND, sock);
    int result = VCR_ReadResult("VCR_SendMessage", -1, 1);
    VCR_ReadNext();
    return result;
}

static int VCR_CanSendMessage(vsocket_t *sock) {
    VCR_Expect(VCR_OP_CANSEND, sock);
    int result = VCR_ReadResult("VCR_CanSendMessage", 0, 1);
    VCR_ReadNext();
    return result;
}

static void VCR_Close(vsocket_t *sock) {
}

static void VCR_Shutdown(void) {
}

int VCR_Init(void) {
    net_driver_t *row = &net_drivers[NET_DRIVER_LOOPBACK];
    row->SearchForHosts = VCR_SearchForHosts;
    row->Connect = VCR_Connect;
    row->CheckNewConnections = VCR_CheckNewConnections;
    row->GetMessage = VCR_GetMessage;
    row->SendMessage = VCR_SendMessage;
    row->SendUnreliableMessage = VCR_SendMessage;     // both sends were recorded as one op
    row->CanSendMessage = VCR_CanSendMessage;
    row->Close = VCR_Close;
    row->Shutdown = VCR_Shutdown;
    VCR_ReadNext();
    return 0;
}
