// bench_gl.h: what the GL benchmarks share: a window with the renderer up over a generated map,
// and the record-and-replay of a program's own GL calls, so that a benchmark can set the
// engine's frame time beside the time of the GL driver alone.
#pragma once

#include <string>

#include "bench/support/bench_support.h"

// Once per program: Bench_StartEngine with the files, an offscreen window of width x height,
// the texture manager, the palette of the data tools, the renderer, and map (a name among the
// files) loaded as the client's world with the view filling the window at fov 90. False with
// the reason in *why when this machine gives no GL context.
bool Bench_StartView(const bench_files_t &files, int memory_bytes, const char *map, int width,
                     int height, std::string *why);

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
