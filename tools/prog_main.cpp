// prog_main.cpp: the "kvtool progs" subcommand: assembles game-program sources into a
// "progs.dat", optionally damaged by one broken variant. The builder is the other prog_*.cpp.

#include "tools/prog_build.h"

#include <cstdio>
#include <cstring>

//==== Static helpers ===========================================================================

static int Prog_Usage(void) {
    fprintf(stderr, "usage: kvtool progs OUT.dat IN.kpa... [--break VARIANT]\n"
                    "The sources are assembled in order as one program; the syntax is "
                    "described at the top of tools/prog_parse.cpp.\n");
    // Status 2 marks a bad command line; a source that can't be read ends with 1 instead.
    return 2;
}

//==== Entry points =============================================================================

int Progs_Main(int argc, char **argv) {
    const char *out = nullptr, *variant = nullptr;
    std::vector<prog_source_t> sources;
    std::string error;
    // The option may stand anywhere: "a.dat x.kpa --break v y.kpa" gives out a.dat, variant v and
    // the sources x.kpa, y.kpa.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--break") == 0) {
            // Steps onto the option's value, so a trailing "--break" reaches argc and gets the
            // usage text. When repeated, the last one wins.
            if (++i == argc)
                return Prog_Usage();
            variant = argv[i];
            continue;
        }
        if (!out) {
            out = argv[i];
            continue;
        }
        bytes_t text;
        if (!Tool_ReadFile(argv[i], text, error)) {
            fprintf(stderr, "kvtool progs: %s\n", error.c_str());
            return 1;
        }
        // Argument order is kept because it is the program's source order.
        sources.push_back({argv[i], std::string(text.begin(), text.end())});
    }
    if (!out || sources.empty())
        return Prog_Usage();
    bytes_t data;
    std::vector<std::string> warnings;
    // Success is judged by error, not by the result, so warnings are printed even for a failed
    // build.
    Prog_Build(sources, data, error, &warnings);
    for (const std::string &w : warnings)
        fprintf(stderr, "kvtool progs: warning: %s\n", w.c_str());
    // A failed build ends here, before the variant is looked at.
    if (!error.empty())
        return Tool_Finish("progs", out, data, error);
    return Tool_FinishWithBreak("progs", out, variant, prog_break_names, PROG_BREAK_COUNT,
                                Prog_Break, data);
}
