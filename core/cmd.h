// cmd.h: the command buffer that every text request goes through, the line executor with its
// argument access, the command registry and aliases.
#pragma once

#include "core/common.h"
#include "core/msg.h"

#define CMD_BUFFER_SIZE  65536
#define MAX_CMD_ARGS     80
#define MAX_ALIAS_NAME   32

#define CMD_FROM_CLIENT  0          // a client's string command, run with current_client set
#define CMD_FROM_BUFFER  1          // the local command buffer and internal calls

typedef void (*xcommand_t)(void);

extern int       cmd_origin;
extern int       cmd_wait_flag;
extern sizebuf_t cmd_buffer;

//==== Command buffer ==========================================================================

void Cbuf_Init(void);
void Cbuf_AddText(const char *text);        // dropped with a warning when it does not fit
void Cbuf_AddText2(const char *text);       // text stuffed by a server
// Runs before what is pending, with a '\n' added when the text lacks one. A text that does not
// fit is dropped with the append warning and the pending text stays; past a bound of prepends
// in one pass (a self-feeding alias or script) the whole buffer is dropped with a message.
void Cbuf_PrependText(const char *text);
void Cbuf_ExecutePending(void);             // once per frame; stops at "wait"

//==== Commands ================================================================================

void        Cmd_Init(void);
void        Cmd_AddCommand(const char *name, xcommand_t function);  // start-up only
int         Cmd_IsCommand(const char *name);
const char *Cmd_CompleteName(const char *partial);
const char *Cmd_CompleteAliasName(const char *partial);
// Tokenises and runs one line; a token too long for com_token refuses the line with a
// message. The line must stay valid while its handler runs (Cmd_ArgsText points into it) and
// must not be one of the current arguments, which are freed first.
// From CMD_FROM_CLIENT only registered commands run: aliases and variables are never reached.
void        Cmd_Execute(const char *line, int origin);
// A client's command line, run as CMD_FROM_CLIENT only when its first word equals (ignoring
// case, whole word) a name of admitted, a null-terminated list. Returns 0 when refused (the
// caller reports it), 1 when it ran or was empty.
int         Cmd_ExecuteClientLine(const char *line, const char *const *admitted);
int         Cmd_ArgCount(void);
const char *Cmd_Arg(int n);                  // "" beyond the count
const char *Cmd_ArgsText(void);              // from the second argument on, or null
// The line as the local client's string command to the server ("cmd"); defined by the
// client, whose message it writes into.
void        Cmd_SendToServer(void);

// Forgets every command and alias and empties the buffer: the records lived in a memory block
// that is being laid out anew (tests start from a fresh block this way).
void Cmd_ResetState(void);
