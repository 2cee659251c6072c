// tool_common.cpp: the helpers of tools.h that every writer and subcommand shares: whole
// files, variant names, command-line words. Knows no file format.

#include "tools/tools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

//==== Files ====================================================================================

bool Tool_ReadFile(const std::string &path, bytes_t &data, std::string &error) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "can't open " + path + ": " + strerror(errno);
        return false;
    }
    // Old contents are dropped only once the file is open. After a read error data holds whatever
    // was read up to then.
    data.clear();
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), f)) > 0)
        data.insert(data.end(), block, block + n);
    // fread returns 0 at the end of the file and on an error alike, so the stream is asked which
    // it was, before fclose makes it unusable.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        error = "error reading " + path;
        return false;
    }
    return true;
}

// Opening empties an existing file at once, so its old contents are gone even if the write then
// fails.
bool Tool_WriteFile(const std::string &path, const bytes_t &data, std::string &error) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        error = "can't create " + path + ": " + strerror(errno);
        return false;
    }
    // Empty data skips fwrite, as data() may then be null, and still leaves an empty file.
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    // A full disk often shows only when the buffer is flushed.
    ok = fclose(f) == 0 && ok;
    // The partly written file is removed so that nobody takes it for a finished one.
    if (!ok) {
        error = "error writing " + path;
        remove(path.c_str());
        return false;
    }
    return true;
}

//==== Words ====================================================================================

int Tool_FindName(const char *const *names, int count, const char *name) {
    // Null entries are skipped, so a table may have gaps. The first match wins.
    for (int i = 0; i < count; i++)
        if (names[i] && strcmp(names[i], name) == 0)
            return i;
    return -1;
}

bool Tool_KnownVariant(int kind, int count, std::string &error) {
    if (kind >= 0 && kind < count)
        return true;
    error = "no such variant";
    return false;
}

bool Tool_SplitPair(const std::string &word, std::string &name, std::string &value) {
    // Splits at the first '=', so "a=b=c" gives "a" and "b=c". "=b" and "a=" are refused with name
    // and value untouched.
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        return false;
    name = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

bool Tool_ParseInt(const char *word, long long &value) {
    if (!word || !*word)
        return false;
    char *end;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for one.
    errno = 0;
    value = strtoll(word, &end, 10);
    // The whole word must be used up: "12x" stops at the x and is refused, as is "0x10" in base
    // 10. value has been overwritten even then.
    return *end == 0 && errno == 0;
}

bool Tool_PathArguments(int argc, char **argv, int count, const char **paths,
                        const char **break_name) {
    int n = 0;
    *break_name = nullptr;
    for (int i = 1; i < argc; i++) {
        // A "--break" that ends the line has no name to take, falls through to the last branch and
        // is refused for its leading '-'.
        if (strcmp(argv[i], "--break") == 0 && i + 1 < argc)
            *break_name = argv[++i];
        else if (n < count && argv[i][0] != '-')
            paths[n++] = argv[i];
        else
            return false;
    }
    return n == count;
}

// Returns 0 when all is read, 1 when a file could not be read (already reported) and 2 for a wrong
// command line, which prints nothing here.
int Tool_PairArguments(const char *command, int argc, char **argv, const char **out_path,
                       const char **break_name, std::vector<tool_pair_t> &pairs) {
    *out_path = *break_name = nullptr;
    pairs.clear();
    for (int i = 1; i < argc; i++) {
        tool_pair_t pair;
        // The first word without a leading '-' becomes the output path even if it holds a '=', so
        // the output has to come before the pairs.
        if (strcmp(argv[i], "--break") == 0 && i + 1 < argc) {
            *break_name = argv[++i];
        } else if (!*out_path && argv[i][0] != '-') {
            *out_path = argv[i];
        } else if (Tool_SplitPair(argv[i], pair.name, pair.path)) {
            std::string error;
            if (!Tool_ReadFile(pair.path, pair.data, error)) {
                fprintf(stderr, "kvtool %s: %s\n", command, error.c_str());
                return 1;
            }
            pairs.push_back(std::move(pair));
        } else {
            return 2;
        }
    }
    return *out_path && !pairs.empty() ? 0 : 2;
}

//==== Subcommand endings =======================================================================

int Tool_Finish(const char *command, const std::string &path, const bytes_t &data,
                const std::string &error) {
    // A message from the caller's earlier work stops the write, so an existing file at path is
    // kept.
    if (!error.empty()) {
        fprintf(stderr, "kvtool %s: %s\n", command, error.c_str());
        return 1;
    }
    std::string write_error;
    if (!Tool_WriteFile(path, data, write_error)) {
        fprintf(stderr, "kvtool %s: %s\n", command, write_error.c_str());
        return 1;
    }
    return 0;
}

// No name means no damage and success. An unknown name returns 2 after listing the known ones, and
// a variant that cannot be applied to this data returns 1.
int Tool_ApplyBreak(const char *command, const char *name, const char *const *names, int count,
                    tool_break_fn_t brk, bytes_t &data) {
    if (!name)
        return 0;
    int kind = Tool_FindName(names, count, name);
    if (kind < 0) {
        fprintf(stderr, "kvtool %s: unknown variant \"%s\"; known:", command, name);
        for (int i = 0; i < count; i++)
            fprintf(stderr, " %s", names[i]);
        fprintf(stderr, "\n");
        return 2;
    }
    std::string error;
    if (!brk(data, kind, error)) {
        fprintf(stderr, "kvtool %s: --break %s: %s\n", command, name, error.c_str());
        return 1;
    }
    return 0;
}

int Tool_FinishWithBreak(const char *command, const std::string &path, const char *break_name,
                         const char *const *names, int count, tool_break_fn_t brk,
                         bytes_t &data) {
    // The damage is done in memory first, so a variant that fails leaves no file behind.
    int status = Tool_ApplyBreak(command, break_name, names, count, brk, data);
    return status ? status : Tool_Finish(command, path, data, "");
}
