// gl_local.h: the one header through which render/ reaches OpenGL: the system's GL headers
// with the extension prototypes the renderer takes through the window code's probes.
#pragma once

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>
