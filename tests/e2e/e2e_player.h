// e2e_player.h: a dedicated server as its own process, its console on pipes, and this test
// program's engine as a player over the real UDP driver: connecting commands, the signon and
// waits for messages. Every wait is for data on a socket or a pipe; the guards only turn a
// hang into a failure.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "host/host.h"
#include "net/net.h"
#include "net/protocol.h"
#include "server/server.h"
#include "tests/e2e/e2e_engine.h"

inline constexpr int E2E_GUARD_SECONDS = 20;

inline bool E2E_Expired(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(E2E_GUARD_SECONDS);
}

//==== The server process ======================================================================

struct e2e_server_t {
    pid_t       pid = -1;
    int         input = -1;         // its console
    int         output = -1;        // its standard output
    std::string text;               // everything it printed so far

    void Start(const std::string &dir, const std::vector<std::string> &args) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char *> argv;
            argv.push_back((char *)KELVORTH_BINARY);
            for (const auto &arg : args)
                argv.push_back((char *)arg.c_str());
            argv.push_back(nullptr);
            alarm(120);
            execv(KELVORTH_BINARY, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }

    void Type(const std::string &line) {
        ASSERT_EQ(write(input, line.data(), line.size()), (ssize_t)line.size());
    }

    // Reads its output until it holds marker after position from; false after the guard.
    bool ReadUntil(const std::string &marker, size_t from = 0) {
        auto start = std::chrono::steady_clock::now();
        while (text.find(marker, from) == std::string::npos) {
            if (E2E_Expired(start))
                return false;
            pollfd wait = {output, POLLIN, 0};
            if (poll(&wait, 1, 200) != 1)
                continue;
            char    chunk[4096];
            ssize_t got = read(output, chunk, sizeof(chunk));
            if (got <= 0)
                return false;
            text.append(chunk, (size_t)got);
        }
        return true;
    }

    int Stop(void) {
        if (pid < 0)
            return -1;
        Type("quit\n");
        ReadUntil("\x01never printed\x01");        // drain until the program closes its output
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        close(input);
        close(output);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~e2e_server_t() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

//==== The player ==============================================================================

inline int E2E_FreePort(void) {
    int         fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x7F000001u);
    bind(fd, (sockaddr *)&in, sizeof(in));
    socklen_t length = sizeof(in);
    getsockname(fd, (sockaddr *)&in, &length);
    close(fd);
    return ntohs(in.sin_port);
}

// This program's engine as a client on the real clock and the real UDP driver.
inline void E2E_StartPlayerEngine(void) {
    Test_StartEngine({"-ip", "127.0.0.1"});
    if (!Cvar_Find(deathmatch.name))
        Cvar_RegisterVariable(&deathmatch);
    memset(&sv, 0, sizeof(sv));
    Host_ParseClientSlots();
    sys_test_clock = nullptr;
    Sys_Startup();
    NET_Init();
}

inline byte      e2e_player_storage[MAX_NET_MESSAGE];
inline sizebuf_t e2e_player_message = {0, 0, e2e_player_storage,
                                       (int)sizeof(e2e_player_storage), 0, "player"};

inline void E2E_SendCommands(vsocket_t *sock, const std::vector<std::string> &lines) {
    SZ_Reset(&e2e_player_message);
    for (const std::string &line : lines) {
        SZ_WriteByte(&e2e_player_message, clc_stringcmd);
        SZ_WriteString(&e2e_player_message, line.c_str());
    }
    auto start = std::chrono::steady_clock::now();
    while (!NET_CanSendMessage(sock) && !E2E_Expired(start)) {
        pollfd wait = {sock->socket, POLLIN, 0};
        poll(&wait, 1, 100);
        ASSERT_NE(NET_GetMessage(sock), -1);
    }
    ASSERT_EQ(NET_SendMessage(sock, &e2e_player_message), 1);
}

// True when the message carries the signon stage.
inline bool E2E_HasSignon(int stage) {
    for (int i = 0; i + 1 < net_message.cursize; i++)
        if (net_message.data[i] == svc_signonnum && net_message.data[i + 1] == stage)
            return true;
    return false;
}

// Reads until a message of the kind (1 reliable, 2 unreliable) arrives that satisfies test.
template <typename F>
inline bool E2E_AwaitMessage(vsocket_t *sock, int kind, F test) {
    auto start = std::chrono::steady_clock::now();
    while (!E2E_Expired(start)) {
        int result = NET_GetMessage(sock);
        if (result == -1)
            return false;
        if (result == kind && test())
            return true;
        if (result == 0) {
            pollfd wait = {sock->socket, POLLIN, 0};
            poll(&wait, 1, 100);
        }
    }
    return false;
}
