#pragma once
// The OpenGL preview draws the planet itself; an atmosphere's preview hook switches the fixed
// pipeline's fog off so that it does not tint that preview.
void DisableGlFog();
