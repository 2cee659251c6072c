// pr_bi_debug.cpp: the builtins a game program reports its own faults and inspects entities
// with. Statement tracing and the placeholder of unwritten builtins stay with the
// interpreter (pr_exec.cpp).
#include "progs/pr_builtins.h"

#include "core/console.h"
#include "core/host_state.h"

//==== Static helpers ==========================================================================

// A builtin that map text names as a spawn function runs outside any program function.
static const char *PF_RunningFunctionName(void) {
    return pr_exec.xfunction ? PR_FunctionName(pr_exec.xfunction) : "<NO FUNCTION>";
}

//==== Program faults ==========================================================================

void PF_break(void) {
    PR_RunError("PF_break: break statement");
}

// The game ends in the middle of a call, so the interpreter's stacks start empty again, as
// after any other program error.
void PF_error(void) {
    const char *text = PF_JoinStringArgs(0);
    Con_Printf("======SERVER ERROR in %s:\n%s\n", PF_RunningFunctionName(), text);
    ED_Print(PF_Self("PF_error"));
    PR_ResetStack();
    Host_Error("Program error");
}

void PF_objerror(void) {
    const char *text = PF_JoinStringArgs(0);
    Con_Printf("======OBJECT ERROR in %s:\n%s\n", PF_RunningFunctionName(), text);
    edict_t *self = PF_Self("PF_objerror");
    ED_Print(self);
    if (ED_NumberOf(self) > svstatic.maxclients)
        ED_Free(self);
}

//==== Printing entities =======================================================================

void PF_eprint(void) {
    ED_PrintNum(ED_NumberOf(PF_EdictParm("PF_eprint", 0)));
}

void PF_dumpalledicts(void) {
    ED_PrintEdicts_f();
}
