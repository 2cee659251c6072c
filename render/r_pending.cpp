// r_pending.cpp: entry points of the renderer and the screen update that the client calls and
// whose work belongs to parts not built yet. Each is called where the client needs it, so
// filling it in changes no caller.
#include "core/msg.h"
#include "net/protocol.h"
#include "render/render.h"

// TODO: the renderer's per-map set-up (light styles, sky, texture chains) with the renderer.
void R_NewMap(void) {}

// TODO: the translated skin texture of a player with the renderer's start-up.
void R_TranslatePlayerSkin(int slot) {}

// TODO: the static entity's leaf fragments with the dynamic lights and fragments.
void R_LinkEfrags(entity_t *entity) {}

// TODO: the particle effect with the particles; until then the payload is read and dropped,
// so the services after it still parse.
void R_ParticleMessage(void) {
    net_particle_t particle;
    NET_ReadParticle(&particle);
}

// TODO: the sky box faces with water, sky and sky boxes.
void R_LoadSkyBox(const char *name) {}

// TODO: the loading plaque, the suspension and the centre print with the screen update.
void SCR_BeginLoading(void) {}
void SCR_EndLoading(void) {}
void SCR_SetCenterMessage(const char *text) {}
