// sv_user_fuzz.cpp: a client message as the server reads it: the sample level on a dedicated
// one-slot host, its player signed on over the loopback, sends the input as one reliable
// message; the server reads its moves and command lines and moves the player. A dropped
// player signs on again, an ended game spawns the level again.
#include <string.h>

#include "core/cmd.h"
#include "fuzz/support/fuzz_support.h"
#include "net/net.h"
#include "server/server.h"

#define SV_USER_FUZZ_MAX 4096               // bytes of one message; longer inputs are cut

static vsocket_t *sv_user_local;            // the client's side of the player's loopback
static byte       sv_user_buffer[SV_USER_FUZZ_MAX];

static bool SvUserFuzz_Ready(void) {
    if (!sv.active && !Fuzz_SpawnLevel("kel1m4"))
        return false;
    if (svstatic.clients[0].active && svstatic.clients[0].spawned && sv_user_local)
        return true;
    sv_user_local = Fuzz_SignOnPlayer(sv_user_local);
    return sv_user_local != nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (Fuzz_StartGameHost({"-dedicated", "1"}).empty())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SZ_Reset(&cmd_buffer);                  // what a command stuffed runs never
    if (!SvUserFuzz_Ready())
        abort();                            // the sample level itself must always start
    if (size > SV_USER_FUZZ_MAX)
        size = SV_USER_FUZZ_MAX;
    memcpy(sv_user_buffer, data, size);
    sizebuf_t message = {0, 0, sv_user_buffer, SV_USER_FUZZ_MAX, (int)size, "sv_user_fuzz"};
    Fuzz_Drain(sv_user_local);
    if (!NET_CanSendMessage(sv_user_local) || NET_SendMessage(sv_user_local, &message) != 1)
        return 0;
    Fuzz_Run([] {
        sv.time += 0.05;
        SV_ProcessClients();
    });
    Fuzz_Drain(sv_user_local);
    return 0;
}
