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

// TODO: the sky box faces with water, sky and sky boxes.
void R_LoadSkyBox(const char *name) {}

// TODO: the sky box command and the worldspawn's "sky" and "fog" keys with water, sky and sky
// boxes.
void R_LoadSky_f(void) {}
void R_ParseWorldspawnSkyFog(void) {}

// TODO: alias models, their glows and sprites with the model drawing; until then the scene's
// entity passes draw nothing for them.
void R_DrawAliasModel(entity_t *entity, int cull) {}
void R_DrawSpriteEntity(entity_t *entity) {}
void R_DrawEntityGlow(entity_t *entity) {}

// TODO: the particle system and the leak-point file with the particles.
void R_InitParticles(void) {}
void R_ClearParticles(void) {}
void R_DrawParticles(void) {}
void R_ReadPointFile_f(void) {}

// TODO: the fog around the scene's passes with the game extras.
void Fog_Begin(void) {}
void Fog_End(void) {}

// The frustum and entity transform of the alias-model drawing, which the world and brush
// entities need first. TODO: they move to the alias-model drawing file with it.
int R_BoxOutsideFrustum(const vec3_t mins, const vec3_t maxs) {
    for (int i = 0; i < 4; i++)
        if (BoxOnPlaneSide(mins, maxs, &r_frustum[i]) == PLANE_SIDE_BACK)
            return 1;
    return 0;
}

void R_ApplyEntityTransform(const entity_t *entity, int yaw_only) {
    glTranslatef(entity->origin[0], entity->origin[1], entity->origin[2]);
    glRotatef(entity->angles[1], 0, 0, 1);
    if (yaw_only)
        return;
    glRotatef(-entity->angles[0], 0, 1, 0);
    glRotatef(entity->angles[2], 1, 0, 0);
}

