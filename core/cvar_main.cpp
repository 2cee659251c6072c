// cvar_main.cpp: the list of console variables: registration, lookup, setting from the console
// and code, completion, and the archived lines of "config.cfg". Owners keep the records.
#include "core/cvar.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/mem.h"

//==== Limits ==================================================================================

#define CVAR_FLOAT_TEXT  32         // Cvar_SetFloat's text, terminator included

//==== State ===================================================================================

cvar_t *cvar_list;                  // newest registration first

//==== Helpers =================================================================================

// A byte that cannot stand inside a quoted value of config.cfg: a double quote would end the
// quotes early, so a ';' behind it would start a command of the value's choosing; a line end
// splits the line even inside quotes; other control bytes have no business in a setting.
static int Cvar_IsUnsafeInQuotes(byte c) {
    return c == '"' || c < 32 || c == 127;
}

//==== Entry points ============================================================================

void Cvar_RegisterVariable(cvar_t *variable) {
    if (Cvar_Find(variable->name)) {
        Con_Printf("Can't register variable %s, allready defined\n", variable->name);
        return;
    }
    if (Cmd_IsCommand(variable->name)) {
        Con_Printf("Cvar_RegisterVariable: %s is a command\n", variable->name);
        return;
    }
    if (!variable->default_string)
        variable->default_string = variable->string ? variable->string : "";
    variable->string = Z_StrDup(variable->string ? variable->string : "");
    variable->value = COM_ParseFloat(variable->string);
    variable->next = cvar_list;
    cvar_list = variable;
}

cvar_t *Cvar_Find(const char *name) {
    for (cvar_t *var = cvar_list; var; var = var->next)
        if (COM_StrCompare(name, var->name) == 0)
            return var;
    return nullptr;
}

float Cvar_Value(const char *name) {
    cvar_t *var = Cvar_Find(name);
    return var ? var->value : 0.0f;
}

const char *Cvar_String(const char *name) {
    cvar_t *var = Cvar_Find(name);
    return var ? var->string : "";
}

void Cvar_Set(const char *name, const char *text) {
    cvar_t *var = Cvar_Find(name);
    if (!var) {
        Con_Printf("Cvar_Set: variable %s not found\n", name);
        return;
    }
    // Copied before the old text goes: the new text may be the old one (Cvar_Set of its
    // own Cvar_String).
    char *copy = Z_StrDup(text);
    Z_Free((void *)var->string);
    var->string = copy;
    var->value = COM_ParseFloat(var->string);
}

void Cvar_SetFloat(const char *name, float value) {
    char text[CVAR_FLOAT_TEXT];
    COM_Format("Cvar_SetFloat", text, CVAR_FLOAT_TEXT - 1, "%f", value);
    Cvar_Set(name, text);
}

const char *Cvar_CompleteName(const char *partial) {
    int length = COM_StrLength(partial);
    if (length == 0)
        return nullptr;
    for (cvar_t *var = cvar_list; var; var = var->next)
        if (COM_StrCompareN(partial, var->name, length) == 0)
            return var->name;
    return nullptr;
}

int Cvar_HandleCommand(void) {
    cvar_t *var = Cvar_Find(Cmd_Arg(0));
    if (!var)
        return 0;
    if (Cmd_ArgCount() == 1) {
        Con_Printf("\"%s\" is \"%s\"\n", var->name, var->string);
        return 1;
    }
    Cvar_Set(var->name, Cmd_Arg(1));
    return 1;
}

// The value goes out quoted without the bytes that quotes cannot hold, and cut to what one
// token can carry, so that reading the file back sets this value and runs nothing else.
void Cvar_WriteArchived(FILE *file) {
    for (cvar_t *var = cvar_list; var; var = var->next) {
        if (!var->archive)
            continue;
        fprintf(file, "%s \"", var->name);
        int written = 0;
        for (const char *s = var->string; *s && written < MAX_COM_TOKEN - 1; s++) {
            if (Cvar_IsUnsafeInQuotes((byte)*s))
                continue;
            fputc(*s, file);
            written++;
        }
        fputs("\"\n", file);
    }
}

void Cvar_ResetState(void) {
    cvar_t *var = cvar_list;
    while (var) {
        cvar_t *next = var->next;
        var->string = var->default_string;
        var->value = 0;
        var->next = nullptr;
        var = next;
    }
    cvar_list = nullptr;
}
