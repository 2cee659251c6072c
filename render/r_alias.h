// r_alias.h: the alias-model and sprite drawing's tables and steps, shared by the files of
// render/ and open to tests. The entry points the scene calls are in r_local.h.
#pragma once

#include "model/mod_normals.h"
#include "render/r_local.h"

extern float  r_shade_light, r_ambient_light;   // of the model being drawn
extern float *r_shade_dots;                     // its row of the shade table
extern float  r_shadow_vector[3];
extern int    r_last_pose1, r_last_pose2;       // the poses of the last alias draw

// Client time since start; a difference between -0.01 and 0 counts as 0.
float R_TimeSince(float start);
// The entity's transform with its origin and angles smoothed over 0.1 s after each change.
void  R_ApplyLerpedTransform(entity_t *entity, int yaw_only);
// frame when it is one of the header's, else 0 after a throttled report.
int   R_CheckAliasFrame(const char *caller, int frame, const alias_header_t *header,
                        float *stamp);
void  R_SetupAliasFrame(int frame, const alias_header_t *header);
void  R_SetupAliasBlendedFrame(int frame, const alias_header_t *header, entity_t *entity);
void  GL_DrawAliasPose(const alias_header_t *header, int pose);
void  GL_DrawAliasBlendedPose(const alias_header_t *header, int pose1, int pose2, float blend);
void  R_DrawAliasShadow(entity_t *entity, const alias_header_t *header, int index,
                        const float *box_mins);
void  GL_DrawAliasPoseShadow(const alias_header_t *header, int pose);
void  GL_DrawAliasBlendedShadow(const alias_header_t *header, int pose1, int pose2,
                                const entity_t *entity);
// The halo radius of a marked entity before fog; 0 for none.
float R_EntityGlowRadius(const entity_t *entity);
// The sprite frame an entity shows now.
sprite_frame_t *R_GetSpriteFrame(entity_t *entity);
