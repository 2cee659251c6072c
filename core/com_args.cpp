// com_args.cpp: the argument vector every module asks for switches, the joined command line and
// the data-set modes chosen from it, and the start of the common services. The search path
// itself belongs to the file system (fs_*.cpp).
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/fs.h"

//==== Limits and local types ==================================================================

#define MAX_COM_VECTOR (MAX_COM_ARGS + MAX_COM_SAFE_ARGS)   // entries in use, at most

typedef struct {
    const char *name;
    int         game_mode_on;       // 0 clears the flag; -1 leaves it alone
    int         standard_items;
    int         pack1_layout;       // 1 sets the flag; -1 leaves it alone
    int         pack2_layout;
} com_mode_switch_t;

//==== State ===================================================================================

int         com_arg_count;
const char *com_arg_vector[MAX_COM_VECTOR + 1];
char        com_cmdline[MAX_COM_CMDLINE];

int game_mode_on = 1;
int standard_items = 1;
int pack1_layout;
int pack2_layout;

// Behind the last entry in use, so code that reads one entry past a switch finds a word.
static const char com_end_marker[] = " ";

// The devices a machine may not have, switched off in one go.
static const char *const com_safe_args[MAX_COM_SAFE_ARGS] = {
    "-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly",
};

// Tested in this order; several may be given and each applies its own changes.
static const com_mode_switch_t com_mode_switches[] = {
    {"-vesku",    0,  0, -1,  1},
    {"-corvanta", 0,  0,  1, -1},
    {"-zemra",    0,  0,  1, -1},
    {"-ka1",      0, -1, -1, -1},
};

static cvar_t cmdline = {"cmdline", "0", 0, 1};

//==== Helpers =================================================================================

static void COM_ApplyMode(int *flag, int change) {
    if (change >= 0)
        *flag = change;
}

// Joins the first words, each followed by one blank, into at most 255 characters; a word that
// does not fit is cut and nothing after it is looked at.
static void COM_JoinArgs(int count, const char **vector) {
    int length = 0;
    for (int i = 0; i < count && length < MAX_COM_CMDLINE - 1; i++) {
        const char *word = vector[i] ? vector[i] : "";
        while (*word && length < MAX_COM_CMDLINE - 1)
            com_cmdline[length++] = *word++;
        if (length < MAX_COM_CMDLINE - 1)
            com_cmdline[length++] = ' ';
    }
    com_cmdline[length] = 0;
}

//==== Entry points ============================================================================

void COM_SetupArgs(int count, const char **vector) {
    if (count < 0)
        count = 0;
    if (count > MAX_COM_ARGS)
        count = MAX_COM_ARGS;

    COM_JoinArgs(count, vector);

    int safe = 0;
    for (int i = 0; i < count; i++) {
        com_arg_vector[i] = vector[i];
        if (vector[i] && !COM_StrCompare(vector[i], "-safe"))
            safe = 1;
    }
    com_arg_count = count;
    if (safe) {
        for (const char *arg : com_safe_args)
            com_arg_vector[com_arg_count++] = arg;
    }
    com_arg_vector[com_arg_count] = com_end_marker;

    // Set afresh, so a second call (tests) does not inherit the first one's modes.
    game_mode_on = 1;
    standard_items = 1;
    pack1_layout = 0;
    pack2_layout = 0;
    for (const com_mode_switch_t &mode : com_mode_switches) {
        if (!COM_CheckParm(mode.name))
            continue;
        COM_ApplyMode(&game_mode_on, mode.game_mode_on);
        COM_ApplyMode(&standard_items, mode.standard_items);
        COM_ApplyMode(&pack1_layout, mode.pack1_layout);
        COM_ApplyMode(&pack2_layout, mode.pack2_layout);
    }
}

// The vector may be com_arg_vector itself (the host hands back what it was given); a recorded
// vector longer than the table is cut, since its count comes from a file.
void COM_ReplaceArgs(int count, const char **vector) {
    if (count < 0)
        count = 0;
    if (count > MAX_COM_VECTOR)
        count = MAX_COM_VECTOR;
    for (int i = 0; i < count; i++)
        com_arg_vector[i] = vector[i];
    com_arg_count = count;
    com_arg_vector[count] = com_end_marker;
}

int COM_CheckParm(const char *name) {
    for (int i = 1; i < com_arg_count; i++) {
        if (com_arg_vector[i] && !COM_StrCompare(com_arg_vector[i], name))
            return i;
    }
    return 0;
}

const char *COM_ParmValue(const char *name) {
    int i = COM_CheckParm(name);
    if (!i || i >= com_arg_count - 1)
        return nullptr;
    return com_arg_vector[i + 1];
}

void COM_Init(void) {
    Cvar_RegisterVariable(&cmdline);
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitSearchPath();
    Cvar_Set("cmdline", com_cmdline);
}
