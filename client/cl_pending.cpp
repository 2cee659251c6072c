// cl_pending.cpp: entry points of the client whose work belongs to its parts not built yet:
// the Dzip reader of archived demos. Each is called where the client needs it, so filling it
// in changes no caller.
#include <stdio.h>

#include "client/client.h"
#include "client/view.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/screen.h"

//==== Demos ===================================================================================

// TODO: the archive's demo entry with the Dzip reader. Until then nothing is extracted: the
// archive is closed and no stale output is left to be played in its place.
void dz_extract_demo(FILE *archive, const char *name, const char *out_path) {
    if (archive)
        fclose(archive);
    remove(out_path);
}
