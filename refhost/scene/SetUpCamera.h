#pragma once
// The host's camera set up from the scene's: eye, view angles and image width.
#include "host/Camera.h"
#include "refhost/scene/Scene.h"

void SetUpCamera(Camera& camera, const CameraSetup& setup);
