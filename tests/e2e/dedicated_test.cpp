// dedicated_test.cpp: the built program as an operator runs it: a dedicated server reading its
// console from standard input, and fatal errors reported with status 1 on standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct run_result_t {
    int         status;             // exit status, or -1 when killed by the guard
    std::string out, err;
};

std::string ReadAll(int fd) {
    std::string text;
    char        chunk[4096];
    ssize_t     got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, (size_t)got);
    return text;
}

// Runs the engine in dir with the given arguments and standard input. A guard of 60 s kills
// a program that never exits, so a hang fails the test instead of stalling the suite.
run_result_t RunEngine(const std::string &dir, const std::vector<std::string> &args,
                       const std::string &input) {
    std::string in_path = dir + "/stdin.txt", out_path = dir + "/stdout.txt",
                err_path = dir + "/stderr.txt";
    std::ofstream(in_path) << input;

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back((char *)KELVORTH_BINARY);
        for (const auto &arg : args)
            argv.push_back((char *)arg.c_str());
        argv.push_back(nullptr);
        alarm(60);
        execv(KELVORTH_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result_t result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int out = open(out_path.c_str(), O_RDONLY), err = open(err_path.c_str(), O_RDONLY);
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    close(out);
    close(err);
    return result;
}

// A base directory with a game directory holding an empty "gfx.wad" and the given vorth.rc.
std::string MakeGame(const std::string &rc) {
    std::string   dir = Test_TempDir();
    std::string   game = dir + "/kelvane";
    mkdir(game.c_str(), 0755);
    const char    wad[12] = {'W', 'A', 'D', '2', 0, 0, 0, 0, 12, 0, 0, 0};
    std::ofstream(game + "/gfx.wad", std::ios::binary).write(wad, sizeof(wad));
    std::ofstream(game + "/vorth.rc") << rc;
    return dir;
}

}  // namespace

TEST(Dedicated, RunsConsoleLinesFromStandardInputAndQuits) {
    std::string  dir = MakeGame("stuffcmds\n");
    run_result_t run = RunEngine(dir, {"-dedicated"}, "echo hello\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("========Vorth Initialized========="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("hello"), std::string::npos) << run.out;
    EXPECT_LT(run.out.find("Initialized"), run.out.find("hello"));
}

TEST(Dedicated, KeepsRunningAfterStandardInputEnds) {
    // Input is empty: the console goes quiet and the command line's "+" commands still run.
    std::string  dir = MakeGame("stuffcmds\n");
    run_result_t run = RunEngine(dir, {"-dedicated", "+echo", "from", "args", "+quit"}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("from args"), std::string::npos) << run.out;
}

TEST(Dedicated, FatalErrorsExitWithStatusOneAndTheirText) {
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        bool                     with_game;
        const char              *text;
    } cases[] = {
        {"two server modes", {"-dedicated", "-listen"}, true,
         "Only one of -dedicated or -listen can be specified"},
        {"no wad", {"-dedicated"}, false, "gfx.wad"},
        {"too little memory", {"-dedicated", "-heapsize", "2000"}, true,
         "megs of memory available, can't execute game"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string  dir = c.with_game ? MakeGame("stuffcmds\n") : Test_TempDir();
        run_result_t run = RunEngine(dir, c.args, "quit\n");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ERROR: "), std::string::npos) << run.err;
    }
}

TEST(Dedicated, RunsTheSampleGame) {
    std::string game = std::string(KELVORTH_BUILD_DIR) + "/game";
    if (access((game + "/kelvane/pak0.pak").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    // The run writes nothing into the game directory; its standard streams go to a scratch one.
    std::string  dir = Test_TempDir();
    std::string  link = dir + "/kelvane";
    ASSERT_EQ(symlink((game + "/kelvane").c_str(), link.c_str()), 0);
    run_result_t run = RunEngine(dir, {"-dedicated"}, "path\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Added packfile"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("execing vorth.rc"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kelvane/pak0.pak ("), std::string::npos) << run.out;
}
