// bench_gl.cpp: the GL benchmarks' window and renderer start-up, and the apitrace recording and
// eglretrace replay of a benchmark program's frames.
#include "bench/support/bench_gl.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "client/client.h"
#include "platform/sys_video.h"
#include "render/gl_texture.h"
#include "render/r_local.h"
#include "tools/pal_make.h"

//==== State ===================================================================================

static bool        bench_gl_started;
static bool        bench_gl_have;        // the program's Start gave a GL context
static std::string bench_gl_why;         // why not
// Stays -1 until a timed benchmark has run, for instance when only the replay was selected;
// Bench_SetReplayCounters then leaves out the ratio.
static double      bench_gl_engine_ms = -1;

//==== The view ================================================================================

bool Bench_StartView(const bench_files_t &files, int memory_bytes, const char *map, int width,
                     int height, std::string *why) {
    Bench_StartEngine(files, memory_bytes);
    // The last argument 0 keeps a driver already set in the environment, so the caller can still
    // choose another one. It has to come before Sys_VideoInit to have an effect.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!Sys_VideoInit() || !Sys_CreateWindow("bench", width, height, 0, 0)) {
        *why = std::string("no GL context here: ") + Sys_VideoError();
        return false;
    }
    GL_RegisterTextureVars();
    GL_InitState();
    bytes_t palette = Pal_MakePalette();
    VID_BuildRgbaPalette(palette.data());
    vid.width = vid.conwidth = width;
    vid.height = vid.conheight = height;
    scr_frame_width = width;
    scr_frame_height = height;

    Mod_Init();
    R_BuildNoTexture();
    Mod_SetTextures(&gl_model_textures);
    R_InitRenderer();
    // Raised only around the world's own load and lowered right after, so models loaded later are
    // not loaded under it.
    mod_loading_world = 1;
    cl.worldmodel = Mod_LoadByName(map, 1);
    mod_loading_world = 0;
    cl.model_precache[1] = cl.worldmodel;
    cl.maxclients = 1;
    cl.view_entity = 1;
    R_NewMap();

    viewdef.vrect = {0, 0, width, height};
    viewdef.fov_x = 90;
    viewdef.fov_y = SCR_VerticalFov(90, (float)width, (float)height);
    return true;
}

//==== The replay ==============================================================================

std::string Bench_RunCommand(const std::string &command) {
    // An empty result means either that popen failed or that the command printed nothing, and the
    // exit status from pclose is dropped. Callers therefore judge success by the text or by a file
    // the command should have left.
    std::string output;
    FILE       *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

bool Bench_HaveReplayTools(void) {
    // The && runs the second lookup only when the first succeeded, so finding eglretrace in the
    // output proves that both are there.
    return Bench_RunCommand("command -v apitrace && command -v eglretrace").find("eglretrace") !=
           std::string::npos;
}

// Records frames of this program under apitrace and replays them: the replay's seconds, or -1
// with the reason in *why.
static double Bench_ReplaySeconds(const char *record_env, const char *name, int frames,
                                  std::string *why) {
    char trace[256];
    // The frame count in the name keeps the two recordings apart: "r_alias" with 20 frames becomes
    // r_alias_20.trace.
    snprintf(trace, sizeof(trace), "%s/%s_%d.trace", P_tmpdir, name, frames);
    // A trace left by an earlier run would pass the access check below even if this recording
    // failed.
    unlink(trace);
    char    self[1024];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        *why = "cannot find this program";
        return -1;
    }
    // readlink writes no terminating zero; the size passed to it, one less than the buffer, leaves
    // room for this one.
    self[length] = 0;
    // With record_env set, the child's Bench_GLMain takes its drawing branch and ends. Without it
    // the child would run the benchmarks and start a recording of its own.
    std::string record = std::string("SDL_VIDEODRIVER=offscreen ") + record_env + "=" +
                         std::to_string(frames) + " apitrace trace --api egl -o " + trace + " " +
                         self;
    std::string out = Bench_RunCommand(record);
    if (access(trace, R_OK)) {
        *why = "apitrace recorded nothing: " + out.substr(0, 200);
        return -1;
    }
    out = Bench_RunCommand(std::string("WAFFLE_PLATFORM=surfaceless_egl eglretrace --benchmark "
                                       "--headless ") + trace);
    unlink(trace);
    int rendered = 0;
    return Bench_ParseReplay(out, &rendered, why);
}

// Both numbers must be read for success: "Rendered 120 frames in 0.5 secs" sets *frames to 120 and
// returns 0.5. Otherwise the start of the output goes into *why, as it usually holds the tool's
// own error.
double Bench_ParseReplay(const std::string &out, int *frames, std::string *why) {
    size_t at = out.find("Rendered ");
    double seconds = -1;
    if (at == std::string::npos ||
        sscanf(out.c_str() + at, "Rendered %d frames in %lf secs", frames, &seconds) != 2) {
        *why = "eglretrace gave no timing: " + out.substr(0, 200);
        return -1;
    }
    return seconds;
}

// Each run costs a fixed start-up plus its frames, and the difference leaves only frames. With 100
// frames in 0.9 s and 300 in 1.7 s the result is 0.8 * 1000 / 200 = 4 ms, and the 0.5 s of
// start-up drops out. long_run must be greater than short_run, since their difference is the
// divisor.
double Bench_ReplayMsPerFrame(const char *record_env, const char *name, int short_run,
                              int long_run, std::string *why) {
    double shorter = Bench_ReplaySeconds(record_env, name, short_run, why);
    // A failed short run skips the long one, so *why keeps the first reason.
    double longer = shorter < 0 ? -1 : Bench_ReplaySeconds(record_env, name, long_run, why);
    if (longer < 0)
        return -1;
    return (longer - shorter) * 1000 / (long_run - short_run);
}

void Bench_SetReplayCounters(benchmark::State &state, double engine_ms, double replay_ms) {
    state.counters["gl_ms_per_frame"] = replay_ms;
    if (engine_ms > 0 && replay_ms > 0) {
        state.counters["engine_ms_per_frame"] = engine_ms;
        state.counters["engine_over_gl"] = engine_ms / replay_ms;
    }
}

//==== The program =============================================================================

void Bench_DrawView(void) {
    R_MarkDynamicLights();
    R_RenderView();
    Sys_SwapBuffers();
    glFinish();
}

// Starts the program once; false after marking state skipped with the reason.
static bool Bench_GLReady(const bench_gl_program_t &program, benchmark::State &state) {
    if (!bench_gl_started) {
        // Set before Start and whatever its result, so a failure is remembered and later
        // benchmarks are skipped with the same reason. A second Start would reach
        // Bench_StartEngine again, which ends the program.
        bench_gl_started = true;
        bench_gl_have = program.Start(&bench_gl_why);
    }
    if (!bench_gl_have)
        state.SkipWithError(bench_gl_why.c_str());
    return bench_gl_have;
}

bool Bench_GLTimeFrames(const bench_gl_program_t &program, benchmark::State &state,
                        int warm_frames) {
    if (!Bench_GLReady(program, state))
        return false;
    for (int n = 0; n < warm_frames; n++)
        program.Frame(n);
    // The timed frames count from 0 again, so the warm-up does not shift the sequence being
    // measured.
    int  n = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        program.Frame(n++);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each call overwrites this, including the library's shorter trial calls, so the replay is
    // compared with the last one. 250 iterations in 2 s give 8 ms.
    bench_gl_engine_ms = seconds * 1000 / (double)state.iterations();
    state.counters["ms_per_frame"] = bench_gl_engine_ms;
    return true;
}

static void Bench_GLReplay(const bench_gl_program_t &program, benchmark::State &state) {
    if (!Bench_GLReady(program, state))
        return;
    if (!Bench_HaveReplayTools()) {
        state.SkipWithError("apitrace and eglretrace are not installed (Debian: apitrace)");
        return;
    }
    double      replay_ms = 0;
    std::string why;
    for (auto _ : state) {
        replay_ms = Bench_ReplayMsPerFrame(program.record_env, program.name, program.short_run,
                                           program.long_run, &why);
        if (replay_ms < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    Bench_SetReplayCounters(state, bench_gl_engine_ms, replay_ms);
}

int Bench_GLMain(const bench_gl_program_t &program, int argc, char **argv) {
    // Checked before any benchmark set-up, so a recording holds only start-up and the requested
    // frames. If Start fails, Bench_Fail prints the reason to stderr, which the recording parent
    // captures and quotes in its own message.
    const char *record = getenv(program.record_env);
    if (record) {
        bench_gl_started = true;
        bench_gl_have = program.Start(&bench_gl_why);
        if (!bench_gl_have)
            Bench_Fail(bench_gl_why);
        int frames = atoi(record);
        for (int n = 0; n < frames; n++)
            program.Frame(n);
        return 0;
    }
    // Registered after the file's own benchmarks, so it runs last and has their frame time.
    const bench_gl_program_t *run = &program;
    // The lambda copies only the pointer, so program must live until RunSpecifiedBenchmarks
    // returns. One iteration is fixed because each one already records and replays two whole runs.
    benchmark::RegisterBenchmark("BM_GLReplay", [run](benchmark::State &state) {
        Bench_GLReplay(*run, state);
    })->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
