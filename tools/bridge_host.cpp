// bridge_host.cpp: a small host program for a dedicated server's console bridge. It starts the
// server with a shared block (-HFILE) and two eventfds (-HPARENT, -HCHILD), then runs a script
// read from standard input, one request per line, and prints each answer:
//   type TEXT        type TEXT ("\n" stands for a line feed)    -> "type R"
//   read FIRST LAST  read screen lines                          -> "read R", then the lines
//   height           the screen's height                        -> "height R N"
//   setheight N      set the height                             -> "setheight R"
//   request CODE     any request code, nothing else set         -> "request CODE R"
//   wait TEXT        until the screen shows TEXT                -> "found" or "timeout"
//   end              type "quit", wait for the server's end     -> "exit STATUS"
// Usage: bridge_host SERVER [ARGUMENTS...] < script. The server's own output is copied to
// standard error. Every wait is for a descriptor, bounded by BRIDGE_GUARD_MS.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const size_t BRIDGE_BLOCK = 65536;
const int    BRIDGE_GUARD_MS = 30000;
const int    BRIDGE_COLUMNS = 80;

struct host_t {
    int            block_fd = -1, parent = -1, child = -1, output = -1;
    unsigned char *block = nullptr;
    pid_t          server = -1;
};

host_t host;
int    output_chunks;               // pieces of server output copied so far

int64_t NowMs(void) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Copies what the server printed to standard error; false once its output has ended.
bool DrainOutput(void) {
    char    chunk[4096];
    ssize_t got = read(host.output, chunk, sizeof(chunk));
    if (got <= 0)
        return false;
    ssize_t written = write(STDERR_FILENO, chunk, (size_t)got);
    (void)written;
    output_chunks++;
    return true;
}

// Waits until fd is readable, copying the server's output meanwhile. False after the guard or
// when the server's output ends first (it has gone).
bool AwaitReadable(int fd) {
    int64_t deadline = NowMs() + BRIDGE_GUARD_MS;
    bool    output_open = true;
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd waits[2] = {{fd, POLLIN, 0}, {host.output, POLLIN, 0}};
        int    count = output_open ? 2 : 1;
        if (poll(waits, (nfds_t)count, (int)left) < 0 && errno != EINTR)
            return false;
        if (waits[0].revents & POLLIN)
            return true;
        if (count == 2 && waits[1].revents && !DrainOutput())
            output_open = false;
    }
}

void PutInt(size_t offset, int32_t value) {
    for (int i = 0; i < 4; i++)
        host.block[offset + i] = (unsigned char)((uint32_t)value >> (8 * i));
}

int32_t GetInt(size_t offset) {
    uint32_t word = 0;
    for (int i = 0; i < 4; i++)
        word |= (uint32_t)host.block[offset + i] << (8 * i);
    return (int32_t)word;
}

// Signals the parent event and waits for the child event; the request's fields are in place.
bool Request(void) {
    uint64_t one = 1;
    if (write(host.parent, &one, sizeof(one)) != sizeof(one))
        return false;
    if (!AwaitReadable(host.child))
        return false;
    uint64_t signal;
    return read(host.child, &signal, sizeof(signal)) == sizeof(signal);
}

std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

int TypeText(const std::string &text) {
    memset(host.block, 0, BRIDGE_BLOCK);
    PutInt(0, 2);
    memcpy(host.block + 4, text.data(), std::min(text.size(), BRIDGE_BLOCK - 5));
    return Request() ? GetInt(0) : -1;
}

// The lines' text, or "" when the request failed; result gets the request's result.
std::string ReadLines(int first, int last, int *result) {
    PutInt(0, 3);
    PutInt(4, first);
    PutInt(8, last);
    *result = Request() ? GetInt(0) : -1;
    if (*result != 1)
        return "";
    const char *text = (const char *)host.block + 4;
    return std::string(text, strnlen(text, BRIDGE_BLOCK - 4));
}

int Height(int *result) {
    PutInt(0, 4);
    *result = Request() ? GetInt(0) : -1;
    return GetInt(4);
}

// The screen, one line of 80 characters after another, trailing blanks dropped.
void PrintLines(const std::string &text) {
    for (size_t at = 0; at < text.size(); at += BRIDGE_COLUMNS) {
        std::string line = text.substr(at, BRIDGE_COLUMNS);
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << "| " << line << "\n";
    }
}

// Reads the whole screen again each time the server prints, until it shows text. The server
// puts text on its screen before it writes it to its output, so output that arrives during or
// after a read may be missing from it and makes the next read come at once.
bool WaitForText(const std::string &text) {
    int64_t deadline = NowMs() + BRIDGE_GUARD_MS;
    while (NowMs() < deadline) {
        int seen = output_chunks;
        int result, lines = Height(&result);
        if (result != 1)
            return false;
        std::string screen = ReadLines(0, lines - 1, &result);
        // Lines are joined without breaks, so a text cut at the screen's edge still matches.
        if (result == 1 && screen.find(text) != std::string::npos)
            return true;
        if (output_chunks != seen)
            continue;
        pollfd wait = {host.output, POLLIN, 0};
        int    left = (int)(deadline - NowMs());
        if (left <= 0 || poll(&wait, 1, left) <= 0 || !DrainOutput())
            return false;
    }
    return false;
}

int EndServer(void) {
    TypeText("quit\n");
    int64_t deadline = NowMs() + BRIDGE_GUARD_MS;
    for (;;) {
        int64_t left = deadline - NowMs();
        pollfd  wait = {host.output, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, (int)left) <= 0 || !DrainOutput())
            break;
    }
    if (NowMs() >= deadline)
        kill(host.server, SIGKILL);         // it did not end: the status says killed
    int status = 0;
    if (waitpid(host.server, &status, 0) != host.server)
        return -1;
    host.server = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartServer(int argc, char **argv) {
    host.block_fd = memfd_create("bridge_block", 0);
    host.parent = eventfd(0, 0);
    host.child = eventfd(0, 0);
    int output[2];
    if (host.block_fd < 0 || host.parent < 0 || host.child < 0 || pipe(output) != 0)
        return false;
    if (ftruncate(host.block_fd, (off_t)BRIDGE_BLOCK) != 0)
        return false;
    void *view = mmap(nullptr, BRIDGE_BLOCK, PROT_READ | PROT_WRITE, MAP_SHARED, host.block_fd, 0);
    if (view == MAP_FAILED)
        return false;
    host.block = (unsigned char *)view;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (auto [name, fd] : {std::pair{"-HFILE", host.block_fd}, std::pair{"-HPARENT", host.parent},
                            std::pair{"-HCHILD", host.child}}) {
        args.push_back(name);
        args.push_back(std::to_string(fd));
    }
    host.server = fork();
    if (host.server < 0)
        return false;
    if (host.server == 0) {
        // The server goes with this program, also when a guard kills it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The script is this program's input, not the server's.
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        std::vector<char *> words;
        for (std::string &arg : args)
            words.push_back(arg.data());
        words.push_back(nullptr);
        execv(words[0], words.data());
        _exit(127);
    }
    close(output[1]);
    host.output = output[0];
    return true;
}

// One script line; false ends the script.
bool RunLine(const std::string &line) {
    std::istringstream words(line);
    std::string        verb;
    words >> verb;
    std::string rest;
    std::getline(words >> std::ws, rest);
    int result = -1;
    if (verb == "type") {
        std::cout << "type " << TypeText(Unescape(rest)) << "\n";
    } else if (verb == "read") {
        int first = 0, last = 0;
        std::istringstream(rest) >> first >> last;
        std::string text = ReadLines(first, last, &result);
        std::cout << "read " << result << " " << text.size() << "\n";
        PrintLines(text);
    } else if (verb == "height") {
        int lines = Height(&result);
        std::cout << "height " << result << " " << lines << "\n";
    } else if (verb == "setheight") {
        PutInt(0, 5);
        PutInt(4, std::stoi(rest));
        result = Request() ? GetInt(0) : -1;
        std::cout << "setheight " << result << "\n";
    } else if (verb == "request") {
        int code = std::stoi(rest);
        PutInt(0, code);
        result = Request() ? GetInt(0) : -1;
        std::cout << "request " << code << " " << result << "\n";
    } else if (verb == "wait") {
        std::cout << (WaitForText(rest) ? "found" : "timeout") << "\n";
    } else if (verb == "end") {
        std::cout << "exit " << EndServer() << "\n";
        return false;
    } else if (!verb.empty()) {
        std::cout << "unknown " << verb << "\n";
    }
    std::cout.flush();
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bridge_host SERVER [ARGUMENTS...] < script\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!StartServer(argc, argv)) {
        fprintf(stderr, "bridge_host: cannot start %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line))
        if (!RunLine(line))
            return 0;
    if (host.server > 0) {
        kill(host.server, SIGKILL);
        waitpid(host.server, nullptr, 0);
    }
    return 0;
}
