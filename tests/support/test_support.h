// test_support.h: what every test program shares: fatal errors turned into exceptions, a
// memory block for the engine, console capture and scratch directories.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Thrown by Sys_Error while a test runs.
struct sys_fatal_t {
    std::string message;
};

// Installs the Sys_Error hook; idempotent. Every Test_* helper calls it.
void Test_CatchFatal(void);

// Lays out a fresh memory block of the given size (default 32 MB) and brings up the command
// buffer, commands, cvars and the console with the given words as the command line
// (argv[0] is added). Registrations of earlier calls are forgotten.
void Test_StartEngine(std::initializer_list<const char *> args = {}, int memory_size = 0);
void Test_StartEngine(const std::vector<std::string> &args, int memory_size = 0);

// Everything printed through Con_Printf and its variants since the last call, then emptied.
std::string Test_TakeConsole(void);

// Writes data to path, creating the directories it names.
void Test_WriteFile(const std::string &path, const std::string &data);
void Test_WriteFile(const std::string &path, const std::vector<unsigned char> &data);
// Writes a pack of (name, data) members, made by the data tools' pack writer.
void Test_WritePack(const std::string &path,
                    const std::vector<std::pair<std::string, std::string>> &members);

// A new empty directory under the system's temporary directory; removed at exit.
std::string Test_TempDir(void);

// Runs fn and returns the message of the Sys_Error it raised; fails the test when none.
template <typename F>
std::string Test_ExpectFatal(F fn) {
    Test_CatchFatal();
    try {
        fn();
    } catch (const sys_fatal_t &fatal) {
        return fatal.message;
    }
    ADD_FAILURE() << "expected a fatal error";
    return "";
}
