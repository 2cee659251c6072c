// pr_bi_text.cpp: the builtins of text values, console variables and the console: numbers,
// vectors and entities as text, reading and setting variables, debug prints and local
// commands. Messages to clients are the message builtins' concern.
#include "progs/pr_builtins.h"

#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/mem.h"
#include "core/sys.h"

//==== State ===================================================================================

// On the hunk below the level mark: the program reaches the text by its distance from the
// string block, which only the engine's memory block can give.
static char *pf_number_text;
static int   pf_debug_newline;          // the last debug print was a lone newline

//==== Static helpers ==========================================================================

static void PF_ReturnNumberText(void) {
    if (!pf_number_text)
        Sys_Error("PF_ReturnNumberText: text buffer not set up");
    progs_globals[PF_RETURN_WORD].i = PR_StringValue(pf_number_text);
}

// "%f" without its trailing zeros; the first character stays even when it is a zero.
static void PF_TrimZeros(char *text) {
    size_t length = strlen(text);
    while (length > 1 && text[length - 1] == '0')
        text[--length] = 0;
}

//==== Entry points ============================================================================

void PF_InitText(void) {
    pf_number_text = (char *)Hunk_Alloc(PF_NUMBER_TEXT, "numbertext");
    pf_debug_newline = 0;
}

//==== Text values =============================================================================
// Each writes at most PF_NUMBER_TEXT - 1 characters: three huge vector components would not
// fit otherwise.

void PF_numbertostring(void) {
    float x = PF_FloatParm("PF_numbertostring", 0);
    PF_ReturnNumberText();
    // Compared in double: INT_MAX as a float rounds up to 2^31 and would pass.
    if ((double)COM_FloatToInt(x) == (double)x) {
        snprintf(pf_number_text, PF_NUMBER_TEXT, "%d", COM_FloatToInt(x));
        return;
    }
    if (COM_FloatToInt(x * 100.0f) % 10 == 0) {
        snprintf(pf_number_text, PF_NUMBER_TEXT, "%5.1f", x);
        return;
    }
    snprintf(pf_number_text, PF_NUMBER_TEXT, "%f", x);
    PF_TrimZeros(pf_number_text);
}

void PF_vectortostring(void) {
    vec3_t v;
    PF_VectorParm("PF_vectortostring", 0, v);
    PF_ReturnNumberText();
    snprintf(pf_number_text, PF_NUMBER_TEXT, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
}

void PF_etos(void) {
    edict_t *edict = PF_EdictParm("PF_etos", 0);
    PF_ReturnNumberText();
    snprintf(pf_number_text, PF_NUMBER_TEXT, "entity %i", ED_NumberOf(edict));
}

//==== Console variables =======================================================================
// Only the named variable is read or written: a name that is a command or an alias runs
// nothing.

void PF_cvar(void) {
    PF_ReturnFloat(Cvar_Value(PF_StringParm("PF_cvar", 0)));
}

void PF_cvar_set(void) {
    const char *name = PF_StringParm("PF_cvar_set", 0);
    const char *value = PF_StringParm("PF_cvar_set", 1);
    Cvar_Set(name, value);
    if (pr_client_hooks.VariableSet)
        pr_client_hooks.VariableSet();
}

//==== Console =================================================================================

void PF_debugprint(void) {
    const char *text = PF_JoinStringArgs(0);
    int         lone_newline = strcmp(text, "\n") == 0;
    if (lone_newline && pf_debug_newline)
        return;
    pf_debug_newline = lone_newline;
    Con_DPrintf("%s", text);
}

void PF_localcommand(void) {
    Cbuf_AddText(PF_StringParm("PF_localcommand", 0));
}
