// cvar.h: console variables: named text values with a parsed number, kept by their owners
// and registered once; the archived ones go to "config.cfg".
#pragma once

#include <stdio.h>

#include "core/common.h"

typedef struct cvar_s {
    const char    *name;
    const char    *string;          // the default before registration, then a zone copy
    int            archive;         // saved to "config.cfg"
    int            server;          // reported to rule queries
    float          value;           // COM_ParseFloat of string
    struct cvar_s *next;
    const char    *default_string;  // the string it was first registered with
} cvar_t;

extern cvar_t *cvar_list;

void        Cvar_RegisterVariable(cvar_t *variable);
cvar_t     *Cvar_Find(const char *name);
float       Cvar_Value(const char *name);
const char *Cvar_String(const char *name);
void        Cvar_Set(const char *name, const char *text);
void        Cvar_SetFloat(const char *name, float value);
const char *Cvar_CompleteName(const char *partial);
int         Cvar_HandleCommand(void);
// Writes one "name \"value\"" line per archived variable, in list order, in a form that
// reads back through the command buffer as the same value and runs nothing else: double
// quotes and control bytes are left out and the value is cut to one token (1023 characters).
void        Cvar_WriteArchived(FILE *file);

// Forgets every registration; the records' strings pointed into a memory block that is being
// laid out anew (tests). Registered records get back the string of their first registration.
void Cvar_ResetState(void);
