// cl_demo_bench.cpp: "timedemo" on the pillar hall (over 10,000 faces) at 640 x 480 under the
// offscreen driver: a whole-program run of the built engine on the sample game, playing a demo
// that the engine itself recorded while walking and turning through the hall. Beside it the
// same runs' GL calls alone: each run is recorded with apitrace and replayed with eglretrace.
// Two demos are timed, a short one and a long one that begins with the short one's records, so
// start-up, loading and texture uploads cancel out of the per-frame times. The engine's cost
// is the ratio of its frame time to the replay's (goal: within 1.2).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_gl.h"
#include "bench/support/bench_hall.h"
#include "bench/support/bench_support.h"
#include "net/protocol.h"
#include "tools/bsp_map.h"

//==== Inputs ==================================================================================

#define BENCH_SIGNON_FRAMES 20      // frames the recording waits before it moves
#define BENCH_LONG_FRAMES   400     // frames of walking and turning in the long demo
#define BENCH_SHORT_FRAMES  100     // ... in the short one
#define BENCH_TIMEOUT       "600"   // seconds any one run may take

// The engine as a player would start it for the benchmark, in the scratch base directory.
static const char *const bench_engine_args =
    " -basedir . -window -width 640 -height 480 -condebug";

typedef struct {
    float                angles[3];
    std::vector<uint8_t> message;
} bench_record_t;

static std::string                 bench_dir;        // the scratch base directory
static std::string                 bench_why;        // why the runs cannot happen, or ""
static std::vector<bench_record_t> bench_records;    // the recording, without its disconnect
static int                         bench_walk_first; // the first record of the walk
static double                      bench_engine_ms = -1;

//==== Files and runs ==========================================================================

static bool BenchWrite(const std::string &name, const void *data, size_t size) {
    std::ofstream out(bench_dir + "/kelvane/" + name, std::ios::binary);
    out.write((const char *)data, (std::streamsize)size);
    return (bool)out;
}

static std::string BenchReadText(const std::string &path) {
    std::ifstream     in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command in the scratch directory, under the offscreen drivers (and the display
// that eglretrace needs without a window system); its output and error together.
static std::string BenchRun(const std::string &command) {
    std::string output;
    std::string line = "cd '" + bench_dir + "' && SDL_VIDEODRIVER=offscreen "
                       "SDL_AUDIODRIVER=dummy WAFFLE_PLATFORM=surfaceless_egl timeout " BENCH_TIMEOUT " " + command + " 2>&1";
    FILE *pipe = popen(line.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// The console text of one run of the engine with the given commands (the log "-condebug"
// writes), optionally under a prefix such as apitrace's.
static std::string BenchRunEngine(const std::string &prefix, const std::string &commands) {
    std::string log = bench_dir + "/kelvane/vconsole.log";
    unlink(log.c_str());
    BenchRun(prefix + KELVORTH_BINARY + bench_engine_args + " " + commands);
    return BenchReadText(log);
}

//==== The demos ===============================================================================

// Splits a demo file into its records, dropping the closing disconnect.
static bool BenchParseDemo(const std::string &bytes, std::vector<bench_record_t> &records) {
    size_t at = bytes.find('\n');
    if (at == std::string::npos)
        return false;
    at++;
    while (at + 16 <= bytes.size()) {
        int32_t length;
        bench_record_t record;
        memcpy(&length, bytes.data() + at, 4);
        memcpy(record.angles, bytes.data() + at + 4, 12);
        at += 16;
        if (length < 0 || (size_t)length > bytes.size() - at)
            return false;
        record.message.assign(bytes.begin() + (long)at, bytes.begin() + (long)at + length);
        at += (size_t)length;
        records.push_back(record);
    }
    if (!records.empty() && records.back().message == std::vector<uint8_t>{svc_disconnect})
        records.pop_back();
    return at == bytes.size() && !records.empty();
}

// Writes the first count records as a demo that ends by quitting the program: a stuffed
// "toggleconsole; wait; wait; quit" (the console takes the keys, so quit does not ask), then the
// disconnect that ends the timedemo and prints its report in the frame between the waits.
static bool BenchWriteDemo(const std::string &name, size_t count) {
    std::string out = "-1\n";
    auto add = [&](const float *angles, const std::vector<uint8_t> &message) {
        int32_t length = (int32_t)message.size();
        out.append((const char *)&length, 4);
        out.append((const char *)angles, 12);
        out.append((const char *)message.data(), message.size());
    };
    for (size_t i = 0; i < count; i++)
        add(bench_records[i].angles, bench_records[i].message);
    const char *stuff = "toggleconsole\nwait\nwait\nquit\n";
    std::vector<uint8_t> message = {svc_stufftext};
    message.insert(message.end(), stuff, stuff + strlen(stuff) + 1);
    add(bench_records[count - 1].angles, message);
    add(bench_records[count - 1].angles, {svc_disconnect});
    return BenchWrite(name, out.data(), out.size());
}

// Once: the scratch directory with the sample game and the hall, and the engine's recording
// of a walk through it, cut into the two demos.
static void BenchSetUp(void) {
    static bool done;
    if (done)
        return;
    done = true;

    std::string pack = std::string(KELVORTH_BUILD_DIR) + "/game/kelvane/pak0.pak";
    if (access(pack.c_str(), R_OK) != 0) {
        bench_why = "the sample game is not built (target kelvane_game)";
        return;
    }
    bench_dir = std::filesystem::temp_directory_path() / "kelvorth-demo-bench";
    std::error_code ignored;
    std::filesystem::remove_all(bench_dir, ignored);
    std::filesystem::create_directories(bench_dir + "/kelvane/maps");
    std::filesystem::create_symlink(pack, bench_dir + "/kelvane/pak0.pak");

    std::vector<uint8_t> map;
    std::string          error;
    if (!BSP_BuildFromText(Bench_HallMapText(true), map, error))
        Bench_Fail("BSP_BuildFromText: " + error);
    BenchWrite("maps/hall.bsp", map.data(), map.size());

    // A fixed frame time, so the recording holds one record per frame whatever the machine.
    std::string script = "host_framerate 0.05\nrecord walk hall\n";
    for (int i = 0; i < BENCH_SIGNON_FRAMES; i++)
        script += "wait\n";
    script += "+forward\n+right\n";
    for (int i = 0; i < BENCH_LONG_FRAMES; i++)
        script += "wait\n";
    script += "-forward\n-right\nstop\ntoggleconsole\nquit\n";
    BenchWrite("record.cfg", script.data(), script.size());
    std::string log = BenchRunEngine("", "+exec record.cfg");

    std::string demo = BenchReadText(bench_dir + "/kelvane/walk.dem");
    if (!BenchParseDemo(demo, bench_records)) {
        bench_why = "the engine recorded no demo: " + log.substr(0, 300);
        return;
    }
    // The walk is the last BENCH_LONG_FRAMES records; the short demo stops after its first part.
    if ((int)bench_records.size() < BENCH_LONG_FRAMES) {
        bench_why = "the recording is shorter than the walk";
        return;
    }
    bench_walk_first = (int)bench_records.size() - BENCH_LONG_FRAMES;
    if (!BenchWriteDemo("short.dem", (size_t)(bench_walk_first + BENCH_SHORT_FRAMES)) ||
        !BenchWriteDemo("long.dem", bench_records.size()))
        bench_why = "cannot write the demos";
}

// The timedemo report of a run: frames and seconds, or false.
static bool BenchTimedemoReport(const std::string &log, int *frames, double *seconds) {
    size_t at = log.rfind(" frames ");
    if (at == std::string::npos)
        return false;
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    double fps;
    return sscanf(log.c_str() + line, "%d frames %lf seconds %lf fps", frames, seconds, &fps) ==
           3;
}

// The replay of an apitrace recording of "timedemo name": seconds and *frames, or -1 with *why.
static double BenchReplaySeconds(const std::string &name, int *frames, std::string *why) {
    std::string trace = bench_dir + "/" + name + ".trace";
    unlink(trace.c_str());
    BenchRunEngine("apitrace trace --api egl -o " + trace + " ", "+timedemo " + name);
    if (access(trace.c_str(), R_OK)) {
        *why = "apitrace recorded nothing";
        return -1;
    }
    std::string out = BenchRun("eglretrace --benchmark --headless " + trace);
    unlink(trace.c_str());
    return Bench_ParseReplay(out, frames, why);
}

//==== Benchmarks ==============================================================================

// The engine's frame while playing the walk back as fast as it can: the timedemo reports of
// the two demos, their difference over the frames between them.
static void BM_Timedemo(benchmark::State &state) {
    BenchSetUp();
    if (!bench_why.empty()) {
        state.SkipWithError(bench_why.c_str());
        return;
    }
    int    short_frames = 0, long_frames = 0;
    double short_seconds = 0, long_seconds = 0;
    for (auto _ : state) {
        if (!BenchTimedemoReport(BenchRunEngine("", "+timedemo short"), &short_frames,
                                 &short_seconds) ||
            !BenchTimedemoReport(BenchRunEngine("", "+timedemo long"), &long_frames,
                                 &long_seconds) ||
            long_frames <= short_frames) {
            state.SkipWithError("timedemo printed no report");
            return;
        }
    }
    bench_engine_ms = (long_seconds - short_seconds) * 1000 / (long_frames - short_frames);
    state.counters["frames"] = long_frames;
    state.counters["fps"] = long_frames / long_seconds;
    state.counters["ms_per_frame"] = bench_engine_ms;
}
BENCHMARK(BM_Timedemo)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same runs' GL calls alone, and the engine's frame over them.
static void BM_GLReplay(benchmark::State &state) {
    BenchSetUp();
    if (!bench_why.empty()) {
        state.SkipWithError(bench_why.c_str());
        return;
    }
    if (!Bench_HaveReplayTools()) {
        state.SkipWithError("apitrace and eglretrace are not installed (Debian: apitrace)");
        return;
    }
    double      replay_ms = 0;
    std::string why;
    for (auto _ : state) {
        int    short_frames = 0, long_frames = 0;
        double shorter = BenchReplaySeconds("short", &short_frames, &why);
        double longer = shorter < 0 ? -1 : BenchReplaySeconds("long", &long_frames, &why);
        if (longer < 0 || long_frames <= short_frames) {
            state.SkipWithError(why.empty() ? "the traces hold no frames between them"
                                            : why.c_str());
            return;
        }
        replay_ms = (longer - shorter) * 1000 / (long_frames - short_frames);
    }
    Bench_SetReplayCounters(state, bench_engine_ms, replay_ms);
}
BENCHMARK(BM_GLReplay)->Unit(benchmark::kMillisecond)->Iterations(1);
