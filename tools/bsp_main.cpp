// bsp_main.cpp: the "kvtool bsp" subcommand: compiles a box-world source into a map file,
// optionally damaged by one broken variant. The builder itself is the other bsp_*.cpp files.

#include "tools/bsp_map.h"
#include "tools/tools.h"

#include <cstdio>
#include <cstring>

//==== Static helpers ==========================================================================

static bool Bsp_BreakEntry(bytes_t &data, int kind, std::string &error) {
    // The kind is a position in the names table that Bsp_Main fills in enum order, so a cast turns
    // it back into the variant.
    return BSP_Break(data, (bsp_break_t)kind, error);
}

static int Bsp_Usage(void) {
    fprintf(stderr, "usage: kvtool bsp IN.map OUT.bsp [--break VARIANT]\n");
    return 2;
}

//==== Entry points ============================================================================

int Bsp_Main(int argc, char **argv) {
    const char *in = nullptr, *out = nullptr, *variant = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--break") == 0) {
            // The increment takes the next word as the variant; with --break as the last word
            // there is none, and the usage is printed.
            if (++i == argc)
                return Bsp_Usage();
            variant = argv[i];
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return Bsp_Usage();
        }
    }
    // out is filled only after in, so this one test catches either name missing.
    if (!out)
        return Bsp_Usage();
    bytes_t text, data;
    std::string error;
    std::vector<std::string> warnings;
    if (Tool_ReadFile(in, text, error) &&
        !BSP_BuildFromText(std::string(text.begin(), text.end()), data, error, &warnings))
        error = std::string(in) + ": " + error;
    // Printed before the error test, so warnings gathered ahead of a failure are shown too.
    for (const auto &w : warnings)
        fprintf(stderr, "kvtool bsp: %s: warning: %s\n", in, w.c_str());
    if (!error.empty())
        return Tool_Finish("bsp", out, data, error);
    const char *names[BSP_BREAK_COUNT];
    for (int k = 0; k < BSP_BREAK_COUNT; k++)
        names[k] = BSP_BreakName((bsp_break_t)k);
    return Tool_FinishWithBreak("bsp", out, variant, names, BSP_BREAK_COUNT, Bsp_BreakEntry, data);
}
