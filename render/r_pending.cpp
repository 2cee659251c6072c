// r_pending.cpp: entry points of the renderer and the screen update that the client calls and
// whose work belongs to parts not built yet. Each is called where the client needs it, so
// filling it in changes no caller.
#include "core/msg.h"
#include "net/protocol.h"
#include "render/render.h"
#include "render/gl_local.h"
#include "render/r_local.h"

// TODO: the entity's particle ring and the model trails with the particles.
void R_EntityNormalsRing(entity_t *entity) {}
void R_TrailParticles(const vec3_t start, const vec3_t end, int type) {}

// TODO: the particle effect with the particles; until then the payload is read and dropped,
// so the services after it still parse.
void R_ParticleMessage(void) {
    net_particle_t particle;
    NET_ReadParticle(&particle);
}

// TODO: the effects of the temporary entities with the particles.
void R_PointEffect(const vec3_t origin, const vec3_t direction, int colour, int count) {}
void R_ExplosionParticles(const vec3_t origin, int smoke) {}
void R_ColorRangeExplosion(const vec3_t origin, int first_colour, int colour_count) {}
void R_TwoKindExplosion(const vec3_t origin) {}
void R_SparkShower(const vec3_t origin, const vec3_t direction, int count, int puff) {}
void R_GridSplash(const vec3_t origin) {}
void R_BoxBurst(const vec3_t origin) {}
void R_ColoredExplosion(const vec3_t origin, int colour) {}

// TODO: the sky box faces with water, sky and sky boxes.
void R_LoadSkyBox(const char *name) {}

// TODO: the sky box command and the worldspawn's "sky" and "fog" keys with water, sky and sky
// boxes.
void R_LoadSky_f(void) {}
void R_ParseWorldspawnSkyFog(void) {}

// TODO: the particle system and the leak-point file with the particles.
void R_InitParticles(void) {}
void R_ClearParticles(void) {}
void R_DrawParticles(void) {}
void R_ReadPointFile_f(void) {}

// TODO: the fog around the scene's passes with the game extras.
void Fog_Begin(void) {}
void Fog_End(void) {}
