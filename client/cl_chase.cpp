// cl_chase.cpp: the chase camera: the eye behind and above the player, looking at the point the
// player aims at, and held in front of the walls of the client's world.
#include "client/view.h"

#include <math.h>
#include <string.h>

#include "client/client.h"
#include "core/mathlib.h"
#include "progs/progs.h"
#include "render/screen.h"
#include "server/server.h"
#include "server/world.h"

cvar_t chase_back = {"chase_back", "100", 0, 0, 100};
cvar_t chase_up = {"chase_up", "16", 0, 0, 16};
cvar_t chase_right = {"chase_right", "0"};
cvar_t chase_active = {"chase_active", "0"};

static vec3_t chase_dest;

void CL_ChaseInit(void) {
    Cvar_RegisterVariable(&chase_back);
    Cvar_RegisterVariable(&chase_up);
    Cvar_RegisterVariable(&chase_right);
    Cvar_RegisterVariable(&chase_active);
}

void CL_ChaseTrace(const vec3_t start, const vec3_t end, vec3_t out) {
    trace_t trace;
    memset(&trace, 0, sizeof(trace));
    trace.fraction = 1;
    int clear = 1;
    if (cl.worldmodel) {
        const hull_t *hull = &cl.worldmodel->hulls[0];
        clear = SV_RecursiveHullCheck(hull, hull->first_clip_node, 0, 1, start, end, &trace);
    }
    for (int i = 0; i < 3; i++)
        out[i] = clear ? end[i] : trace.endpos[i];
}

// The local server's player flies through walls: then the camera is never held back.
static int CL_ChasePlayerNoclips(void) {
    if (!sv.active || !svstatic.clients || svstatic.maxclients < 1)
        return 0;
    const edict_t *player = svstatic.clients[0].edict;
    return player && player->v.movetype == MOVETYPE_NOCLIP;
}

void CL_ChaseUpdate(void) {
    float *eye = viewdef.view_origin;
    vec3_t forward, right, up;
    Math_AnglesToAxes(cl.viewangles, forward, right, up);

    // Behind, and to the right for a positive chase_right.
    for (int i = 0; i < 3; i++)
        chase_dest[i] = eye[i] - chase_back.value * forward[i] + chase_right.value * right[i];
    chase_dest[2] = eye[2] + chase_up.value;

    vec3_t far, hit, d;
    for (int i = 0; i < 3; i++)
        far[i] = eye[i] + 4096 * forward[i];
    CL_ChaseTrace(eye, far, hit);
    for (int i = 0; i < 3; i++)
        d[i] = hit[i] - eye[i];
    float dist = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
    if (dist < 1)
        dist = 1;
    viewdef.viewangles[0] = (float)(-atan(d[2] / dist) / M_PI * 180);

    if (chase_active.value == 1 && !CL_ChasePlayerNoclips()) {
        vec3_t stop;
        CL_ChaseTrace(eye, chase_dest, stop);
        if (stop[0] != 0 || stop[1] != 0 || stop[2] != 0)
            for (int i = 0; i < 3; i++)
                chase_dest[i] = stop[i];
    }
    for (int i = 0; i < 3; i++)
        eye[i] = chase_dest[i];
}
