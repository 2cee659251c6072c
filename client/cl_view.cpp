// cl_view.cpp: the client's view effects. So far the roll from sideways motion and its two
// variables, which the server's player movement needs before the rest of the view exists.
#include "client/view.h"

#include "core/mathlib.h"

//==== Console variables =======================================================================
// The value is set here too, so the default holds before the variable is registered.

cvar_t cl_rollspeed = {"cl_rollspeed", "200", 0, 0, 200};
cvar_t cl_rollangle = {"cl_rollangle", "2.0", 0, 0, 2.0f};

//==== View effects ============================================================================

float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity) {
    vec3_t right;
    Math_AnglesToAxes(angles, nullptr, right, nullptr);
    float side = velocity[0] * right[0] + velocity[1] * right[1] + velocity[2] * right[2];
    float sign = side < 0 ? -1.0f : 1.0f;
    side = side < 0 ? -side : side;
    float roll = cl_rollangle.value;
    if (side < cl_rollspeed.value && cl_rollspeed.value != 0)
        roll *= side / cl_rollspeed.value;
    return roll * sign;
}

//==== Registration ============================================================================

void V_RegisterVars(void) {
    // The view's other variables (bob, kick, idle sway, colour shifts, crosshair, eye offset)
    // are registered here with the rest of the view, in their order around these two.
    Cvar_RegisterVariable(&cl_rollspeed);
    Cvar_RegisterVariable(&cl_rollangle);
}
