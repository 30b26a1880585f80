#include "host/Camera.h"

// The stand-in camera is a plain record: the context does not move it.
Camera::~Camera() = default;

Vec3d Camera::EyePosition(FunContext*) { return eye; }

double Camera::FieldOfView(FunContext*) { return fieldOfView; }

double Camera::PreviewFieldOfView(FunContext*) { return previewFieldOfView; }
