// bench_support.h: the start-up every benchmark program shares: a scratch game directory
// holding the program's generated inputs, and the engine's core over it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/tools.h"

// (name in the game directory, contents), e.g. {"maps/hall.bsp", map}.
typedef std::vector<std::pair<std::string, bytes_t>> bench_files_t;

// Prints "<program>: message" to stderr and exits with status 1.
[[noreturn]] void Bench_Fail(const std::string &message);

// Once per program: makes a new directory under the system's temporary directory (removed at
// exit), writes each file to "<dir>/kelvane/<name>", sets the command line to
// {"", "-basedir", dir}, lays out a memory block of memory_bytes and brings up the memory,
// command buffer, commands, console and search path. Returns the directory. Any failure ends
// the program through Bench_Fail.
std::string Bench_StartEngine(const bench_files_t &files, int memory_bytes);
