// r_fog.cpp: GL fog around the world and its entities, from the fog variables that the game
// extras register and the "fog" command and the map's worldspawn set.
#include "core/cvar.h"
#include "render/gl_local.h"
#include "render/r_local.h"

//==== Static helpers ==========================================================================

// gl_fogdisable blocks fog that the map or the player switched on, without forgetting it.
static int R_FogWanted(void) {
    return Cvar_Value("gl_fogenable") != 0 && Cvar_Value("gl_fogdisable") == 0;
}

//==== Entry points ============================================================================

void Fog_Begin(void) {
    if (!R_FogWanted())
        return;
    // The density is kept in hundredths so that the variable reads like the map's key.
    GLfloat colour[4] = {Cvar_Value("gl_fogred"), Cvar_Value("gl_foggreen"),
                         Cvar_Value("gl_fogblue"), 1.0f};
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, Cvar_Value("gl_fogdensity") / 100.0f);
    glFogfv(GL_FOG_COLOR, colour);
    glEnable(GL_FOG);
}

void Fog_End(void) {
    if (R_FogWanted())
        glDisable(GL_FOG);
}
