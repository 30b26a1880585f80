#include "host/Atmosphere.h"

// An atmosphere that does nothing: the colour passes unchanged and sky batches are declined.
void Atmosphere::Fog(FunContext*, Color*, const Vec3d*, const Vec3d*, int) {}
void Atmosphere::ObsoleteFog(FunContext*, Color*) {}
void Atmosphere::GLSetup(void*) {}
int Atmosphere::SkyColors(FunContext*, const Vec3d*, int, Color*) { return 0; }
