// test_support.cpp: fatal-error capture, engine bring-up and console capture for the tests.
#include "tests/support/test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mem.h"
#include "core/sys.h"
#include "tools/pak_write.h"

//==== State ===================================================================================

static std::string              test_console;
// The engine's memory block. Memory_Init gets its address, so it must stay unresized until the
// next start, after which pointers into the old block are no longer valid.
static std::vector<char>        test_memory;
static std::vector<std::string> test_arg_text;
// Points into the strings of test_arg_text, so the two are rebuilt together.
static std::vector<const char *> test_args;
static std::vector<std::string> test_dirs;

//==== Helpers =================================================================================

static void Test_FatalHook(const char *message) {
    // Leaves the failing engine call by unwinding, up to the catch in Test_ExpectFatal.
    throw sys_fatal_t{message};
}

static void Test_ConsoleHook(const char *text) {
    test_console += text;
}

static void Test_RemoveDirs(void) {
    for (const auto &dir : test_dirs) {
        std::error_code ignored;
        // The error_code form keeps a directory that can't be removed from throwing during exit.
        std::filesystem::remove_all(dir, ignored);
    }
}

//==== Entry points ============================================================================

void Test_CatchFatal(void) {
    sys_error_hook = Test_FatalHook;
    con_print_hook = Test_ConsoleHook;
}

void Test_StartEngine(std::initializer_list<const char *> args, int memory_size) {
    // Passing a vector selects the other overload, which does the work.
    Test_StartEngine(std::vector<std::string>(args.begin(), args.end()), memory_size);
}

void Test_StartEngine(const std::vector<std::string> &args, int memory_size) {
    Test_CatchFatal();
    if (memory_size <= 0)
        memory_size = 32 * 1024 * 1024;

    // The empty first word takes the place of argv[0], so the caller's words start at index 1.
    test_arg_text.assign(1, "");
    test_arg_text.insert(test_arg_text.end(), args.begin(), args.end());
    // Pointers are gathered only once all the strings are in place, since growing the vector can
    // move them.
    test_args.clear();
    for (const auto &arg : test_arg_text)
        test_args.push_back(arg.c_str());
    COM_SetupArgs((int)test_args.size(), test_args.data());

    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    test_memory.assign(memory_size, 0);
    Memory_Init(test_memory.data(), memory_size);
    Cbuf_Init();
    Cmd_Init();
    Con_Init();
    // Drops what the start-up printed, so a test's first Test_TakeConsole returns only its own
    // output.
    test_console.clear();
}

std::string Test_TakeConsole(void) {
    std::string text;
    text.swap(test_console);
    return text;
}

std::string Test_TempDir(void) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvorth-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        ADD_FAILURE() << "mkdtemp failed";
    // The list never shrinks, so the handler is registered just once, with the first directory.
    // Being registered after test_dirs was constructed, it runs before that list is destroyed.
    if (test_dirs.empty())
        atexit(Test_RemoveDirs);
    test_dirs.emplace_back(buffer.data());
    return test_dirs.back();
}

void Test_WriteFile(const std::string &path, const std::string &data) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, for which there is nothing to create.
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary).write(data.data(), (std::streamsize)data.size());
}

void Test_WriteFile(const std::string &path, const std::vector<unsigned char> &data) {
    Test_WriteFile(path, std::string(data.begin(), data.end()));
}

void Test_WritePack(const std::string &path,
                    const std::vector<std::pair<std::string, std::string>> &members) {
    std::vector<pak_entry_t> entries;
    for (const auto &member : members)
        entries.push_back({member.first, bytes_t(member.second.begin(), member.second.end())});
    bytes_t     bytes;
    std::string error;
    if (!Pak_Write(entries, bytes, error))
        ADD_FAILURE() << "Pak_Write: " << error;
    Test_WriteFile(path, bytes);
}
