// kvtool.cpp: the command-line front end of the data tools: "kvtool SUBCOMMAND ...". Only the
// dispatch lives here; each subcommand is an Xxx_Main of the tools library (tools.h).

#include <cstdio>
#include <cstring>

#include "tools/tools.h"

//==== Limits and local types ===================================================================

typedef struct {
    // Matched whole and by case against argv[1]. KV_Usage pads it to ten columns, so a name longer
    // than that would push its help text out of line.
    const char *name;
    // Called with the arguments moved up by one: argv[0] is the subcommand's own name. What it
    // returns becomes the exit status of the program.
    int (*Main)(int argc, char **argv);
    const char *help;
} kvtool_command_t;

//==== State ====================================================================================

// One row per subcommand; keep the names sorted.
static const kvtool_command_t kvtool_commands[] = {
    {"art",      Art_Main,      "one of the sample game's drawn pictures (.lmp) by name"},
    {"banner",   Banner_Main,   "picture (.lmp) of big letters, one line per argument"},
    {"bsp",      Bsp_Main,      "map (BSP version 29) from a box-world source"},
    {"colormap", Colormap_Main, "colour map of a palette (gfx/colormap.lmp)"},
    {"conback",  Conback_Main,  "console background (gfx/conback.lmp) with a name picture"},
    {"conchars", Conchars_Main, "console font page for the \"conchars\" lump"},
    {"lmp",      Lmp_Main,      "picture (.lmp) from its text form"},
    {"mdl",      Mdl_Main,      "the sample alias model (KAPO), whole or broken"},
    {"model",    Model_Main,    "one of the sample game's models (KAPO) by name"},
    {"pak",      Pak_Main,      "pack file from NAME=FILE pairs"},
    {"page",     Page_Main,     "help page (.lmp, 320 x 200) from its text"},
    {"palette",  Palette_Main,  "the sample game's palette (gfx/palette.lmp)"},
    {"pcx",      Pcx_Main,      "PCX image of a picture and a palette"},
    {"progs",    Progs_Main,    "game program (progs.dat) from assembler sources"},
    {"sprite",   Sprite_Main,   "one of the sample game's sprites (KASP) by name"},
    {"tga",      Tga_Main,      "TGA image (type 2 or 10) of a picture and a palette"},
    {"puff",     Puff_Main,     "TGA image of a soft puff of smoke (the particles' smoke)"},
    {"wad",      Wad_Main,      "WAD2 archive from NAME=FILE pairs"},
    {"wav",      Wav_Main,      "sound file of a tone or noise, looped or not"},
};

//==== Entry point ==============================================================================

static int KV_Usage(FILE *out) {
    fprintf(out, "usage: kvtool SUBCOMMAND [ARGUMENTS...]\n"
                 "Every subcommand that writes a file takes \"--break VARIANT\" for a damaged "
                 "copy;\nrun one without arguments for its usage.\n\n");
    // Listed in table order, so the sorting of the rows shows here; the lookup in main does not
    // depend on it.
    for (const kvtool_command_t &c : kvtool_commands)
        fprintf(out, "  %-10s %s\n", c.name, c.help);
    // Handing back the failure status lets main print the usage and return it in one statement.
    // The help branch drops the value and returns 0.
    return 2;
}

int main(int argc, char **argv) {
    if (argc < 2)
        return KV_Usage(stderr);
    // Tested ahead of the table, so a row named "help" could not be reached.
    if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0) {
        KV_Usage(stdout);
        return 0;
    }
    // For "kvtool lmp a.txt b.lmp" argc is 4; Lmp_Main gets argc 3 with "lmp" as argv[0], so its
    // real arguments begin at index 1 as in any main.
    for (const kvtool_command_t &c : kvtool_commands)
        if (strcmp(argv[1], c.name) == 0)
            return c.Main(argc - 1, argv + 1);
    fprintf(stderr, "kvtool: unknown subcommand \"%s\"\n", argv[1]);
    return KV_Usage(stderr);
}
