#include "common/GlFog.h"

#if defined(_WIN32)
#include <windows.h>  // the types GL/gl.h expects on Windows
#endif
#include <GL/gl.h>

void DisableGlFog() { glDisable(GL_FOG); }
