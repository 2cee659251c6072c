// fuzz_support.cpp: fatal-error capture, engine and host bring-up and scratch files for the
// fuzz targets.
#include "fuzz/support/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "tools/bsp_map.h"

//==== Limits and state ========================================================================

#define FUZZ_ENGINE_MEMORY (32 * 1024 * 1024)
#define FUZZ_HOST_MEMORY   (64 * 1024 * 1024)

// Backs every engine or host start. It is refilled with zeros only when the wanted size changes,
// so a second start of the same size hands Memory_Init or Host_Init the bytes the last run left.
static std::vector<char>         fuzz_memory;
// Owns the characters that fuzz_args points into. Both are static because the engine is handed the
// bare pointers, and both must be replaced together.
static std::vector<std::string>  fuzz_arg_text;
static std::vector<const char *> fuzz_args;
static std::string               fuzz_scratch;

//==== Helpers =================================================================================

static void Fuzz_FatalHook(const char *message) {
    // Unwinds out of the engine to the catch in Fuzz_Run. Raised outside such a run, the exception
    // finds no handler here and ends the process.
    throw fuzz_fatal_t{message};
}

static void Fuzz_QuietHook(const char *text) {
}

static void Fuzz_VerboseHook(const char *text) {
    fputs(text, stderr);
}

static void Fuzz_RemoveScratch(void) {
    std::error_code ignored;
    // The error_code form reports failure without throwing, which an exit handler could not
    // survive.
    std::filesystem::remove_all(fuzz_scratch, ignored);
}

// argv[0] is the empty string, as the platform layer hands the words over.
static void Fuzz_SetArgs(const std::vector<std::string> &args) {
    fuzz_arg_text.assign(1, "");
    fuzz_arg_text.insert(fuzz_arg_text.end(), args.begin(), args.end());
    fuzz_args.clear();
    // Pointers are taken only once all words are in place, since growing the vector moves its
    // strings. For {"-basedir", base} the engine gets three words, the first empty.
    for (const auto &arg : fuzz_arg_text)
        fuzz_args.push_back(arg.c_str());
    COM_SetupArgs((int)fuzz_args.size(), fuzz_args.data());
}

//==== Entry points ============================================================================

void Fuzz_CatchFatal(void) {
    sys_error_hook = Fuzz_FatalHook;
    con_print_hook = getenv("FUZZ_VERBOSE") ? Fuzz_VerboseHook : Fuzz_QuietHook;
}

void Fuzz_StartEngine(const std::vector<std::string> &args, int memory_size) {
    Fuzz_CatchFatal();
    if (memory_size <= 0)
        memory_size = FUZZ_ENGINE_MEMORY;
    Fuzz_SetArgs(args);
    // The resets come before the memory is laid out and the Init calls below register again, so a
    // start in the same process does not meet the last one's registrations.
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    if ((int)fuzz_memory.size() != memory_size)
        fuzz_memory.assign(memory_size, 0);
    Memory_Init(fuzz_memory.data(), memory_size);
    Cbuf_Init();
    Cmd_Init();
    Con_Init();
}

const std::string &Fuzz_ScratchDir(void) {
    if (!fuzz_scratch.empty())
        return fuzz_scratch;
    // An empty TMPDIR counts as unset.
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/kelvorth-fuzz-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        perror("mkdtemp");
        abort();
    }
    fuzz_scratch = buffer.data();
    // Reached once per process, because later calls return early on the filled name.
    atexit(Fuzz_RemoveScratch);
    return fuzz_scratch;
}

void Fuzz_WriteFile(const std::string &path, const void *data, size_t size) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    // Truncation matters: a shorter input must not keep the tail of the one before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
    if (!out) {
        fprintf(stderr, "Fuzz_WriteFile: cannot write %s\n", path.c_str());
        abort();
    }
}

std::string Fuzz_SampleBase(void) {
    return KELVORTH_BUILD_DIR "/game";
}

bool Fuzz_StartHost(const std::vector<std::string> &switches, const std::string &basedir,
                    bool lan) {
    Fuzz_CatchFatal();
    std::vector<std::string> args = {"-basedir", basedir.empty() ? Fuzz_SampleBase() : basedir};
    if (!lan)
        args.push_back("-nolan");
    // The caller's words follow the base ones: {"-dedicated", "1"} from Fuzz_StartGameHost becomes
    // an empty word, -basedir, the path, -nolan, -dedicated, 1, -game, fuzz, so argc is 8.
    args.insert(args.end(), switches.begin(), switches.end());
    Fuzz_SetArgs(args);
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    if ((int)fuzz_memory.size() != FUZZ_HOST_MEMORY)
        fuzz_memory.assign(FUZZ_HOST_MEMORY, 0);

    hostparms_t parms = {};
    parms.basedir = ".";
    parms.argc = (int)fuzz_args.size();
    parms.argv = fuzz_args.data();
    parms.membase = fuzz_memory.data();
    parms.memsize = FUZZ_HOST_MEMORY;
    // Globals of an earlier host in this process are cleared by hand. Zeroing sv also clears
    // sv.active, which targets test to decide whether a level must be spawned.
    host_initialized = 0;
    sv_protocol = PROTOCOL_DEFAULT;
    memset(&sv, 0, sizeof(sv));
    current_client = nullptr;
    current_player = nullptr;
    fuzz_outcome_t outcome = Fuzz_Run([&] { Host_Init(&parms); });
    if (outcome != FUZZ_ACCEPTED) {
        fprintf(stderr, "Fuzz_StartHost: Host_Init failed\n");
        return false;
    }
    Cbuf_ExecutePending();
    return true;
}

bool Fuzz_SpawnLevel(const char *map) {
    // Both tests are needed, because the spawn can return normally and still leave no active
    // level.
    if (Fuzz_Run([&] { SV_SpawnServer(map); }) != FUZZ_ACCEPTED || !sv.active) {
        fprintf(stderr, "Fuzz_SpawnLevel: %s did not spawn\n", map);
        return false;
    }
    return true;
}

//==== Models ==================================================================================

static volatile uint32_t fuzz_upload_sum;      // keeps the reads of every upload

static int Fuzz_UploadHook(const char *identifier, int width, int height, const byte *data,
                           int mipmap, int alpha, int bytes_per_pixel, int freeable) {
    // Zero width or height passes and reads nothing; pixels are one or four bytes wide.
    if (width < 0 || height < 0 || (bytes_per_pixel != 1 && bytes_per_pixel != 4))
        __builtin_trap();                   // the loaders promise a sane image
    // Widening before multiplying keeps large sizes from overflowing int. A 256 by 128 image at 4
    // bytes per pixel gives 131072 bytes to read.
    size_t bytes = (size_t)width * (size_t)height * (size_t)bytes_per_pixel;
    uint32_t sum = 0;
    // Touching each byte is the check itself: under a sanitizer, an image shorter than its stated
    // size is reported here.
    for (size_t i = 0; i < bytes; i++)
        sum += data[i];
    fuzz_upload_sum = fuzz_upload_sum + sum + (uint32_t)strlen(identifier);
    return 1;
}

model_t *Fuzz_LoadModel(const char *name, const uint8_t *data, size_t size, bool client) {
    const std::string &base = Fuzz_ScratchDir();
    Fuzz_WriteFile(base + "/kelvane/" + name, data, size);
    Fuzz_StartEngine({"-basedir", base});
    // Stays null when anything in the run throws before the assignment, so the outcome of Fuzz_Run
    // need not be looked at.
    model_t *model = nullptr;
    Fuzz_Run([&] {
        COM_InitSearchPath();
        Mod_Init();
        R_BuildNoTexture();
        clstatic.state = client ? CA_DISCONNECTED : CA_DEDICATED;
        // Static, so the table outlives this call once its address is handed to Mod_SetTextures.
        static const mod_textures_t recorder = {Fuzz_UploadHook, [] {}};
        Mod_SetTextures(client ? &recorder : nullptr);
        model = Mod_LoadByName(name, 1);
    });
    return model;
}

//==== The sample game =========================================================================

std::string Fuzz_StartGameHost(const std::vector<std::string> &switches, bool lan) {
    std::string base = Fuzz_ScratchDir() + "/host";
    std::filesystem::create_directories(base + "/kelvane");
    std::filesystem::create_directories(base + "/fuzz");
    std::error_code ignored;
    // The error is ignored because a second start finds the link already there.
    std::filesystem::create_symlink(Fuzz_SampleBase() + "/kelvane/pak0.pak",
                                    base + "/kelvane/pak0.pak", ignored);
    std::vector<std::string> words = switches;
    words.insert(words.end(), {"-game", "fuzz"});
    if (!Fuzz_StartHost(words, base, lan))
        return "";
    return base + "/fuzz";
}

std::vector<uint8_t> Fuzz_ReadBuildFile(const std::string &name) {
    std::string   path = std::string(KELVORTH_BUILD_DIR "/") + name;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Catches a file that did not open; one that opened but holds no bytes falls to the next test.
    if (!in.good() && !in.eof()) {
        fprintf(stderr, "Fuzz_ReadBuildFile: cannot read %s\n", path.c_str());
        abort();
    }
    if (bytes.empty()) {
        fprintf(stderr, "Fuzz_ReadBuildFile: %s is missing or empty\n", path.c_str());
        abort();
    }
    return bytes;
}

void Fuzz_RunCommands(const char *text) {
    // The text goes behind anything already queued, which then runs first; callers wanting only
    // their own commands reset cmd_buffer beforehand.
    Cbuf_AddText(text);
    Cbuf_ExecutePending();
}

//==== The local player ========================================================================

static void Fuzz_RunAsPlayer(const char *line) {
    // The signon handlers act on these two globals and refuse lines from the buffer, hence the
    // client origin below.
    current_client = &svstatic.clients[0];
    current_player = current_client->edict;
    Cmd_Execute(line, CMD_FROM_CLIENT);
}

void Fuzz_Drain(struct vsocket_s *sock) {
    if (!sock)
        return;
    // Ends on zero, nothing waiting, and on a negative result alike.
    while (NET_GetMessage(sock) > 0) {
    }
}

struct vsocket_s *Fuzz_SignOnPlayer(struct vsocket_s *previous) {
    vsocket_t *local = nullptr;
    fuzz_outcome_t outcome = Fuzz_Run([&] {
        if (previous)
            NET_Close(previous);
        // The process plays the client only while it connects; the state returns to dedicated
        // before the player's commands run.
        clstatic.state = CA_DISCONNECTED;
        net_drivers[NET_DRIVER_LOOPBACK].initialized = Loop_Init() != -1;
        local = NET_Connect("local");
        Host_CheckForNewClients();
        clstatic.state = CA_DEDICATED;
        // Leaving the lambda here still counts as accepted, so the result is checked again after
        // the run.
        if (!local || !svstatic.clients[0].active)
            return;
        // The order is fixed: prespawn queues the signon data, spawn enters the player into the
        // game, and begin sets the spawned flag tested below.
        for (const char *step : {"name Fuzzer", "prespawn", "spawn", "begin"})
            Fuzz_RunAsPlayer(step);
        Fuzz_Drain(local);
    });
    // Repeated because a throw during connecting skips the assignment inside the run.
    clstatic.state = CA_DEDICATED;
    if (outcome != FUZZ_ACCEPTED || !local || !svstatic.clients[0].spawned)
        return nullptr;
    return local;
}

//==== A small map =============================================================================

static const char fuzz_tiny_map[] = R"(
texture wall 16 16 checker 10 20
texture *water 16 16 noise 200 210
entity worldspawn
  box solid -128 -64 -32  160 64 128  wall
  box empty -112 -48 0  0 48 96
  box water -112 -48 0  -64 48 16  *water
  box empty 16 -48 0  144 48 96
  box empty 0 -16 0  16 16 64
end
entity info_player_start
  origin -64 0 24
end
entity func_door
  box solid 4 -16 0  12 16 64  wall
end
)";

std::vector<uint8_t> Fuzz_TinyMap(void) {
    std::vector<uint8_t> bytes;
    std::string          error;
    // The text is built in, so a failure here is no input's doing and stops the process.
    if (!BSP_BuildFromText(fuzz_tiny_map, bytes, error)) {
        fprintf(stderr, "Fuzz_TinyMap: %s\n", error.c_str());
        abort();
    }
    return bytes;
}
