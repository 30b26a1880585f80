/*
 * Copies four fields straight across; the setup's height is not handed on.
 */
#include "refhost/scene/SetUpCamera.h"

void SetUpCamera(Camera& camera, const CameraSetup& setup) {
    camera.eye = setup.eye;
    camera.fieldOfView = setup.fieldOfView;
    camera.previewFieldOfView = setup.previewFieldOfView;
    camera.imageWidth = setup.width;
}
