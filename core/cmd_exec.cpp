// cmd_exec.cpp: splitting a line into arguments, running it as a command, an alias or a cvar,
// the command registry, aliases and the built-in commands. The buffer is cmd_buf.cpp's.
#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/sys.h"

//==== Limits and local types ==================================================================

typedef struct cmd_s {
    struct cmd_s *next;
    const char   *name;             // not copied: the owner's static text
    xcommand_t    function;
} cmd_t;

typedef struct alias_s {
    struct alias_s *next;
    char            name[MAX_ALIAS_NAME];
    char           *value;          // zone; the commands, ending in '\n'
} alias_t;

//==== State ===================================================================================

int cmd_origin = CMD_FROM_BUFFER;

static cmd_t      *cmd_list;        // newest first
static alias_t    *alias_list;      // newest first
static int         cmd_arg_count;
static char       *cmd_args[MAX_CMD_ARGS];     // zone copies, freed at the next line
static const char *cmd_args_text;   // into the executed line, from argument 1 on; null

//==== Tokenising ==============================================================================

static void Cmd_FreeArgs(void) {
    for (int i = 0; i < cmd_arg_count; i++)
        Z_Free(cmd_args[i]);
    cmd_arg_count = 0;
    cmd_args_text = nullptr;
}

// Returns 0 when a token too long for com_token refuses the whole line: half a line from a
// peer or a script would run as something its author did not write.
static int Cmd_TokenizeLine(const char *text) {
    Cmd_FreeArgs();
    while (1) {
        while (*text && *text != '\n' && ((byte)*text <= 32 || (byte)*text >= 128))
            text++;
        if (*text == '\n' || *text == 0)
            return 1;
        if (cmd_arg_count == 1)
            cmd_args_text = text;

        int too_long = 0;
        text = COM_ParseTokenChecked(text, &too_long);
        if (too_long) {
            Cmd_FreeArgs();
            Con_Printf("Cmd_Execute: token too long (max = %d characters), line ignored\n",
                       MAX_COM_TOKEN - 1);
            return 0;
        }
        if (!text)
            return 1;
        // Words past the limit are read and dropped; the rest-of-line text still has them.
        if (cmd_arg_count < MAX_CMD_ARGS)
            cmd_args[cmd_arg_count++] = Z_StrDup(com_token);
    }
}

//==== Lookup ==================================================================================

static cmd_t *Cmd_FindNoCase(const char *name) {
    for (cmd_t *cmd = cmd_list; cmd; cmd = cmd->next)
        if (COM_StrCompareNoCase(name, cmd->name) == 0)
            return cmd;
    return nullptr;
}

static alias_t *Cmd_FindAliasNoCase(const char *name) {
    for (alias_t *alias = alias_list; alias; alias = alias->next)
        if (COM_StrCompareNoCase(name, alias->name) == 0)
            return alias;
    return nullptr;
}

static int Cmd_StartsWith(const char *name, const char *partial, int length) {
    return COM_StrCompareN(partial, name, length) == 0;
}

// A client's words reach only commands: the server's aliases and variables are its own.
static void Cmd_RunCommandOnly(void) {
    cmd_t *cmd = Cmd_FindNoCase(cmd_args[0]);
    if (cmd)
        cmd->function();
    else
        Con_SafePrintf("Unknown command \"%s\"\n", cmd_args[0]);
}

//==== Entry points ============================================================================

void Cmd_AddCommand(const char *name, xcommand_t function) {
    if (host_initialized)
        Sys_Error("Cmd_AddCommand after host_initialized");
    if (Cvar_Find(name)) {
        Con_Printf("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_IsCommand(name)) {
        Con_Printf("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    cmd_t *cmd = (cmd_t *)Hunk_AllocUnknown(sizeof(cmd_t));
    cmd->name = name;
    cmd->function = function;
    cmd->next = cmd_list;
    cmd_list = cmd;
}

int Cmd_IsCommand(const char *name) {
    for (cmd_t *cmd = cmd_list; cmd; cmd = cmd->next)
        if (COM_StrCompare(name, cmd->name) == 0)
            return 1;
    return 0;
}

const char *Cmd_CompleteName(const char *partial) {
    int length = COM_StrLength(partial);
    if (length == 0)
        return nullptr;
    for (cmd_t *cmd = cmd_list; cmd; cmd = cmd->next)
        if (Cmd_StartsWith(cmd->name, partial, length))
            return cmd->name;
    return nullptr;
}

const char *Cmd_CompleteAliasName(const char *partial) {
    int length = COM_StrLength(partial);
    if (length == 0)
        return nullptr;
    for (alias_t *alias = alias_list; alias; alias = alias->next)
        if (Cmd_StartsWith(alias->name, partial, length))
            return alias->name;
    return nullptr;
}

void Cmd_Execute(const char *line, int origin) {
    cmd_origin = origin;
    if (!Cmd_TokenizeLine(line) || cmd_arg_count == 0)
        return;
    if (origin == CMD_FROM_CLIENT) {
        Cmd_RunCommandOnly();
        return;
    }

    cmd_t *cmd = Cmd_FindNoCase(cmd_args[0]);
    if (cmd) {
        cmd->function();
        return;
    }
    alias_t *alias = Cmd_FindAliasNoCase(cmd_args[0]);
    if (alias) {
        Cbuf_PrependText(alias->value);
        return;
    }
    if (Cvar_HandleCommand())
        return;
    Con_SafePrintf("Unknown command \"%s\"\n", cmd_args[0]);
}

int Cmd_ExecuteClientLine(const char *line, const char *const *admitted) {
    cmd_origin = CMD_FROM_CLIENT;
    if (!Cmd_TokenizeLine(line) || cmd_arg_count == 0)
        return 1;
    // The word the executor would look up is the one checked, so quoting cannot slip past.
    int known = 0;
    for (int i = 0; admitted[i] && !known; i++)
        known = COM_StrCompareNoCase(cmd_args[0], admitted[i]) == 0;
    if (!known)
        return 0;
    Cmd_RunCommandOnly();
    return 1;
}

int Cmd_ArgCount(void) {
    return cmd_arg_count;
}

const char *Cmd_Arg(int n) {
    if (n < 0 || n >= cmd_arg_count)
        return "";
    return cmd_args[n];
}

const char *Cmd_ArgsText(void) {
    return cmd_args_text;
}

void Cmd_ResetState(void) {
    cmd_list = nullptr;
    alias_list = nullptr;
    cmd_arg_count = 0;
    cmd_args_text = nullptr;
    cmd_origin = CMD_FROM_BUFFER;
    cmd_wait_flag = 0;
    cmd_buffer = sizebuf_t{};
}

//==== Console commands ========================================================================

static void Cmd_Wait_f(void) {
    cmd_wait_flag = 1;
}

// The command line's "+" commands: each runs from its '+' to the next '+', to a '-' that starts
// a word, or to the end ('-game x +map start +skill 2' gives 'map start ' and 'skill 2').
static void Cmd_StuffCmds_f(void) {
    if (Cmd_ArgCount() != 1) {
        Con_Printf("stuffcmds : execute command line parameters\n");
        return;
    }

    int length = 0;
    for (int i = 1; i < com_arg_count; i++)
        length += (com_arg_vector[i] ? COM_StrLength(com_arg_vector[i]) : 0) + 1;
    if (length == 0)
        return;

    char *joined = (char *)Z_Malloc(length + 1);
    for (int i = 1; i < com_arg_count; i++) {
        if (i > 1)
            COM_StrAppend(joined, " ");
        if (com_arg_vector[i])
            COM_StrAppend(joined, com_arg_vector[i]);
    }

    // Every command loses at least its '+' and gains one '\n': the result is never longer.
    char *result = (char *)Z_Malloc(length + 1);
    int   out = 0;
    for (int i = 0; joined[i];) {
        if (joined[i] != '+') {
            i++;
            continue;
        }
        int start = ++i;
        while (joined[i] && joined[i] != '+' &&
               !(joined[i] == '-' && (i == start || joined[i - 1] == ' ')))
            i++;
        memcpy(result + out, joined + start, i - start);
        out += i - start;
        result[out++] = '\n';
    }
    result[out] = 0;

    if (out > 0)
        Cbuf_PrependText(result);
    Z_Free(result);
    Z_Free(joined);
}

static void Cmd_Exec_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Printf("exec <filename> : execute a script file\n");
        return;
    }
    int   mark = Hunk_GetLowMark();
    char *text = (char *)COM_LoadToHunk(Cmd_Arg(1));
    if (!text) {
        Con_Printf("couldn't exec %s\n", Cmd_Arg(1));
        return;
    }
    Con_SafePrintf("execing %s\n", Cmd_Arg(1));
    Cbuf_PrependText(text);
    Hunk_FreeToLowMark(mark);
}

static void Cmd_Echo_f(void) {
    for (int i = 1; i < Cmd_ArgCount(); i++)
        Con_SafePrintf("%s ", Cmd_Arg(i));
    Con_SafePrintf("\n");
}

static void Cmd_ListAliases(void) {
    Con_SafePrintf("Current alias commands:\n");
    for (alias_t *alias = alias_list; alias; alias = alias->next)
        Con_SafePrintf("%s : %s\n", alias->name, alias->value);
}

// The value is arguments 2 on joined by blanks: quotes are gone by now, so a quoted value
// with semicolons runs as several lines when the alias is used.
static void Cmd_Alias_f(void) {
    if (Cmd_ArgCount() == 1) {
        Cmd_ListAliases();
        return;
    }
    const char *name = Cmd_Arg(1);
    if (COM_StrLength(name) >= MAX_ALIAS_NAME) {
        Con_Printf("Alias name is too long\n");
        return;
    }

    alias_t *alias = alias_list;
    while (alias && COM_StrCompare(name, alias->name) != 0)
        alias = alias->next;
    if (alias) {
        Z_Free(alias->value);
    } else {
        alias = (alias_t *)Z_Malloc(sizeof(alias_t));
        COM_StrCopy(alias->name, name);
        alias->next = alias_list;
        alias_list = alias;
    }

    int length = 1;
    for (int i = 2; i < Cmd_ArgCount(); i++)
        length += COM_StrLength(Cmd_Arg(i)) + 1;
    alias->value = (char *)Z_Malloc(length + 1);
    for (int i = 2; i < Cmd_ArgCount(); i++) {
        if (i > 2)
            COM_StrAppend(alias->value, " ");
        COM_StrAppend(alias->value, Cmd_Arg(i));
    }
    COM_StrAppend(alias->value, "\n");
}

void Cmd_Init(void) {
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_SendToServer);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}
