// e2e_engine.h: running the built program as an operator does, in a scratch directory, with a
// given standard input; and the sample game the build makes, linked into such a directory.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"

struct run_result_t {
    int         status;             // exit status, or -1 when killed by the guard
    std::string out, err;
};

inline std::string E2E_ReadAll(int fd) {
    std::string text;
    char        chunk[4096];
    ssize_t     got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, (size_t)got);
    return text;
}

// Runs a program in dir with the given arguments and standard input. A guard of 60 s kills
// a program that never exits, so a hang fails the test instead of stalling the suite.
inline run_result_t E2E_RunProgram(const char *binary, const std::string &dir,
                                   const std::vector<std::string> &args,
                                   const std::string &input) {
    std::string in_path = dir + "/stdin.txt", out_path = dir + "/stdout.txt",
                err_path = dir + "/stderr.txt";
    std::ofstream(in_path) << input;

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back((char *)binary);
        for (const auto &arg : args)
            argv.push_back((char *)arg.c_str());
        argv.push_back(nullptr);
        alarm(60);
        execv(binary, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result_t result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int out = open(out_path.c_str(), O_RDONLY), err = open(err_path.c_str(), O_RDONLY);
    result.out = E2E_ReadAll(out);
    result.err = E2E_ReadAll(err);
    close(out);
    close(err);
    return result;
}

// The engine, as E2E_RunProgram runs it.
inline run_result_t E2E_RunEngine(const std::string &dir, const std::vector<std::string> &args,
                                  const std::string &input) {
    return E2E_RunProgram(KELVORTH_BINARY, dir, args, input);
}

// A scratch base directory whose "kelvane" is the built sample game, or "" when the build has
// not made it. The run writes nothing into the game itself; its streams stay in the scratch.
inline std::string E2E_SampleGameDir(void) {
    std::string game = std::string(KELVORTH_BUILD_DIR) + "/game";
    if (access((game + "/kelvane/pak0.pak").c_str(), R_OK) != 0)
        return "";
    std::string dir = Test_TempDir();
    if (symlink((game + "/kelvane").c_str(), (dir + "/kelvane").c_str()) != 0)
        return "";
    return dir;
}

// A scratch base directory whose own "kelvane" links only the built game's pack, so that what
// a run writes into its game directory (screenshots, config.cfg, the console log) lands in the
// scratch, not in the build; "" when the build has not made the game.
inline std::string E2E_SampleGameScratch(void) {
    std::string pack = std::string(KELVORTH_BUILD_DIR) + "/game/kelvane/pak0.pak";
    if (access(pack.c_str(), R_OK) != 0)
        return "";
    std::string dir = Test_TempDir();
    mkdir((dir + "/kelvane").c_str(), 0755);
    if (symlink(pack.c_str(), (dir + "/kelvane/pak0.pak").c_str()) != 0)
        return "";
    return dir;
}

// Whether the built program can open its window here: the sample game is built and SDL's
// offscreen driver gives a GL context (the drivers are set for the runs that follow); *why
// says what is missing.
inline bool E2E_CanOpenWindow(std::string *why) {
    if (E2E_SampleGameScratch().empty()) {
        *why = "the sample game is not built (target kelvane_game)";
        return false;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!GLTest_OpenWindow(64, 64, why))
        return false;
    GLTest_CloseWindow();
    return true;
}
