// cl_pending.cpp: entry points of the client whose work belongs to its parts not built yet:
// temporary entities and beams, entity relinking, the damage feedback and pitch drift of the
// view, and demos. Each is called where the client needs it, so filling it in changes no
// caller.
#include "client/client.h"
#include "client/view.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/screen.h"

//==== Temporary entities and beams ============================================================

// TODO: the seven impact and explosion sounds with the temporary entities.
void CL_InitTempEntities(void) {}

// TODO: effects, lights, sounds and beams with the temporary entities; until then the payload
// is read and dropped, so the services after it still parse.
void CL_ParseTEnt(void) {
    net_tent_t tent;
    NET_ReadTempEntity(&tent);
}

// TODO: the beam segments with the temporary entities.
void CL_UpdateBeams(void) {}

//==== Entity relinking and view effects =======================================================

// TODO: registered by CL_ChaseInit with the chase camera; until then the default stands.
cvar_t chase_active = {"chase_active", "0"};

// TODO: the damage kick and colour shift with the view effects; until then the payload
// (armour byte, blood byte, source position) is read and dropped.
void V_DamageFeedback(void) {
    NET_ReadByte();
    NET_ReadByte();
    for (int i = 0; i < 3; i++)
        NET_ReadCoord();
}

// TODO: the drift towards the ideal pitch with the view effects. Until it exists nothing
// drifts, so starting a drift has nothing to do; stopping one records the stop as it will.
void V_BeginPitchDrift(void) {}

void V_EndPitchDrift(void) {
    cl.last_stop = cl.time;
    cl.no_drift = 1;
    cl.pitch_drift_speed = 0;
}

// TODO: bob, roll, kick, idle sway, step smoothing, the gun, the intermission view, the chase
// camera and stereo with the view effects; until then the eye sits at the view entity's
// origin raised by the view height and looks along cl.viewangles.
void V_RenderScene(void) {
    if (scr_con_forced)
        return;
    const entity_t *view = &cl_entities[cl.view_entity];
    for (int i = 0; i < 3; i++) {
        viewdef.view_origin[i] = view->origin[i];
        viewdef.viewangles[i] = cl.viewangles[i];
    }
    viewdef.view_origin[2] += cl.view_height;
    R_MarkDynamicLights();
    R_RenderView();
}

// TODO: the colour-shift decay and the blend colour with the view effects.
void V_RefreshPalette(void) {}

// TODO: the four colour shifts and their mix into v_blendcolor with the view effects; until
// then the blend stays clear and the view is drawn untinted.
float v_blendcolor[4];
void  V_ContentsShift(int contents) {}
void  V_MixShifts(void) {}

//==== Demos ===================================================================================

// TODO: recording and playback with the demos. No demo can start until then, so the
// commands do nothing and the branches of CL_GetMessage are never taken with a file.
void CL_Record_f(void) {}
void CL_Stop_f(void) {}
void CL_PlayDemo_f(void) {}
void CL_TimeDemo_f(void) {}

void CL_EndDemoPlayback(void) {
    if (!clstatic.demo_playing)
        return;
    clstatic.demo_playing = 0;
    clstatic.state = CA_DISCONNECTED;
    clstatic.demo_paused = 0;
}

int CL_GetDemoMessage(void) {
    return 0;
}

int CL_DemoWriteMessage(void) {
    return 1;
}
