// fuzz_support.h: what every fuzz target shares: fatal errors and ended games turned into a
// rejected input, a fresh memory block for the engine, a quiet console, scratch files and the
// whole host started on the sample game.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "model/model.h"

//==== Errors and the engine ===================================================================

// Thrown by Sys_Error inside a target: a format check refused the input.
struct fuzz_fatal_t {
    std::string message;
};

// How one run of an input ended. A sanitizer report, a hang or a crash never comes back here.
typedef enum {
    FUZZ_ACCEPTED,                  // the input went through
    FUZZ_FATAL,                     // Sys_Error: the input was refused as a damaged file
    FUZZ_GAME_ENDED                 // Host_Error or Host_EndGame
} fuzz_outcome_t;

// Installs the Sys_Error hook and silences the console; idempotent. With FUZZ_VERBOSE set in
// the environment the console goes to standard error instead (for reproducing a finding).
void Fuzz_CatchFatal(void);

// Lays out a fresh memory block (default 32 MB, kept for the process) and brings up the
// command buffer, commands, cvars and the console with the words as the command line.
void Fuzz_StartEngine(const std::vector<std::string> &args, int memory_size = 0);

// A directory of this process under $TMPDIR (or /tmp), made at the first call and removed
// at exit.
const std::string &Fuzz_ScratchDir(void);

// Writes the bytes to path, creating the directories it names.
void Fuzz_WriteFile(const std::string &path, const void *data, size_t size);

// Runs fn, telling a refused input and an ended game from one that went through.
template <typename F>
fuzz_outcome_t Fuzz_Run(F fn);

//==== The host ================================================================================

// Host_Init as the program runs it, on a fresh 64 MB block, with "-basedir" basedir (the
// sample game the build makes when empty) and the given switches; "-nolan" keeps real
// sockets closed unless lan is set (the caller has put its own LAN driver in the table).
// Registrations of an earlier start are forgotten. False when it failed.
bool Fuzz_StartHost(const std::vector<std::string> &switches, const std::string &basedir = "",
                    bool lan = false);

// Spawns a level on the started host; false when that failed (a fatal error or no world).
bool Fuzz_SpawnLevel(const char *map);

// The sample game's directory in the build ("<build>/game"), holding "kelvane/pak0.pak".
std::string Fuzz_SampleBase(void);

//==== Models ==================================================================================

// A fresh engine whose game directory holds the bytes as name (e.g. "maps/f.bsp"), the model
// registry up, then Mod_LoadByName with the crash flag set. As a client (client set) every
// texture upload is read whole, as a texture manager would read it. Returns the model, or
// null when the load was refused.
model_t *Fuzz_LoadModel(const char *name, const uint8_t *data, size_t size, bool client);

//==== The sample game =========================================================================

// Fuzz_StartHost on a base directory of this process whose "kelvane" holds the sample game's
// pack and whose game directory "fuzz" ("-game fuzz") is searched first, so that a file
// written there stands in for the pack's member of that name. Returns the game directory, or
// "" when the host did not start.
std::string Fuzz_StartGameHost(const std::vector<std::string> &switches, bool lan = false);

// The bytes of a file the build made, e.g. "game/work/kel1m4.bsp"; aborts when it is missing.
std::vector<uint8_t> Fuzz_ReadBuildFile(const std::string &name);

// Runs console text now, as the command buffer would, with its commands from the buffer.
void Fuzz_RunCommands(const char *text);

// The local player of slot 0 connected over the loopback and signed on to the running level
// ("name", "prespawn", "spawn", "begin"), on a dedicated host. Returns the client's side of
// the connection, or null when the player did not get in. previous, when not null, is the
// client's side of an earlier connection and is closed first.
struct vsocket_s *Fuzz_SignOnPlayer(struct vsocket_s *previous);
// Reads and forgets every message waiting on that side of a connection.
void Fuzz_Drain(struct vsocket_s *sock);

// A small map of two rooms, a pool and a door, made by the data tools: the client target's
// levels load it as "maps/f.bsp".
std::vector<uint8_t> Fuzz_TinyMap(void);

//==== Inline part =============================================================================

template <typename F>
fuzz_outcome_t Fuzz_Run(F fn) {
    Fuzz_CatchFatal();
    try {
        fn();
    } catch (const fuzz_fatal_t &) {
        return FUZZ_FATAL;
    } catch (const host_abort_t &) {
        return FUZZ_GAME_ENDED;
    }
    return FUZZ_ACCEPTED;
}
