// bench_gl.h: what the GL benchmarks share: a window with the renderer up over a generated map,
// and the record-and-replay of a program's own GL calls, so that a benchmark can set the
// engine's frame time beside the time of the GL driver alone.
#pragma once

#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"

// One GL benchmark program: its start-up and its frames, and the name and lengths of its two
// recordings. The Bench_GL* calls below run it; one such program per benchmark binary.
typedef struct {
    const char *name;                       // of the trace files, e.g. "r_alias"
    const char *record_env;                 // set to a frame count when recording under apitrace
    int         short_run, long_run;        // frames of the two recordings
    bool      (*Start)(std::string *why);   // once; false with the reason when there is no GL
    void      (*Frame)(int n);              // frame n of a fixed sequence, ending in Bench_DrawView
} bench_gl_program_t;

// Once per program: Bench_StartEngine with the files, an offscreen window of width x height,
// the texture manager, the palette of the data tools, the renderer, and map (a name among the
// files) loaded as the client's world with the view filling the window at fov 90. False with
// the reason in *why when this machine gives no GL context.
bool Bench_StartView(const bench_files_t &files, int memory_bytes, const char *map, int width,
                     int height, std::string *why);

// The end of every benchmark frame as the screen update ends it: the dynamic lights marked, the
// view drawn, then the swap that a trace counts and a finish, so the frame's GL work is done.
void Bench_DrawView(void);

// Starts the program once (its Start), draws warm_frames frames (light maps built, caches
// warm), then one frame per iteration of state from frame 0 on; sets the engine's milliseconds
// per frame as the counter "ms_per_frame" and keeps them for the replay's ratio. False after
// marking state skipped with the reason when there is no GL context.
bool Bench_GLTimeFrames(const bench_gl_program_t &program, benchmark::State &state,
                        int warm_frames);
// The program's main: under apitrace (record_env set) it only draws the frames asked for and
// ends; otherwise it runs the program's benchmarks and after them "BM_GLReplay": the same
// frames' GL calls alone (Bench_ReplayMsPerFrame), and the engine's frame over them when
// Bench_GLTimeFrames ran before.
int  Bench_GLMain(const bench_gl_program_t &program, int argc, char **argv);

// The counters of a replay: "gl_ms_per_frame", and when the engine's frame time is known
// (engine_ms > 0) "engine_ms_per_frame" and the ratio "engine_over_gl".
void   Bench_SetReplayCounters(benchmark::State &state, double engine_ms, double replay_ms);
// The seconds of eglretrace's "Rendered N frames in S secs" line in out, N in *frames; -1 with
// the reason in *why when out holds no such line.
double Bench_ParseReplay(const std::string &out, int *frames, std::string *why);

// Runs a shell command; its output and errors together.
std::string Bench_RunCommand(const std::string &command);
// True when apitrace and eglretrace are on the path.
bool        Bench_HaveReplayTools(void);

// Runs this program under apitrace with record_env set to the frame count (the program must
// then draw that many frames and end) and replays the trace with eglretrace. The GL time per
// frame in milliseconds from two such runs of short_run and long_run frames, so that start-up
// and uploads cancel out; -1 with the reason in *why.
double Bench_ReplayMsPerFrame(const char *record_env, const char *name, int short_run,
                              int long_run, std::string *why);
