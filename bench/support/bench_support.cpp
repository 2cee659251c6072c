// bench_support.cpp: scratch game directory and engine start-up for the benchmark programs.
// What each benchmark measures, and its own subsystems' start-up, stay in its own file.
#include "bench/support/bench_support.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/mem.h"

//==== State ===================================================================================

// The engine keeps pointers into the memory block and the command line for the whole run.
static std::vector<char>         bench_memory;
static std::vector<std::string>  bench_arg_text;
static std::vector<const char *> bench_args;
static std::string               bench_dir;

//==== Helpers =================================================================================

static void Bench_RemoveDir(void) {
    std::error_code ignored;
    std::filesystem::remove_all(bench_dir, ignored);
}

static void Bench_WriteFile(const std::string &name, const bytes_t &data) {
    std::filesystem::path path = std::filesystem::path(bench_dir) / "kelvane" / name;
    std::error_code       error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)data.data(), (std::streamsize)data.size());
    if (error || !out)
        Bench_Fail("Bench_StartEngine: cannot write " + path.string());
}

//==== Entry points ============================================================================

void Bench_Fail(const std::string &message) {
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    exit(1);
}

std::string Bench_StartEngine(const bench_files_t &files, int memory_bytes) {
    // A second start would lay the memory out again under live pointers.
    if (!bench_dir.empty())
        Bench_Fail("Bench_StartEngine: called twice");
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvorth-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        Bench_Fail("Bench_StartEngine: mkdtemp failed");
    bench_dir = buffer.data();
    atexit(Bench_RemoveDir);
    for (const auto &file : files)
        Bench_WriteFile(file.first, file.second);

    bench_arg_text = {"", "-basedir", bench_dir};
    for (const auto &arg : bench_arg_text)
        bench_args.push_back(arg.c_str());
    COM_SetupArgs((int)bench_args.size(), bench_args.data());
    bench_memory.assign((size_t)memory_bytes, 0);
    Memory_Init(bench_memory.data(), memory_bytes);
    Cbuf_Init();
    Cmd_Init();
    Con_Init();
    COM_InitSearchPath();
    return bench_dir;
}
