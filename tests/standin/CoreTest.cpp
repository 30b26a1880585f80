#include <gtest/gtest.h>

#include "host/Camera.h"
#include "host/Core.h"

TEST(Core, ProcessCoreHasEarthRadiusAndAnEditContext) {
    ASSERT_NE(globalCore, nullptr);
    EXPECT_EQ(globalCore->PlanetRadius(), 6371000.0);
    EXPECT_NE(globalCore->editContext, nullptr);
    EXPECT_EQ(globalCore->isRendering, 0);
}

TEST(Core, PlanetRadiusIsSettable) {
    Core core;
    core.SetPlanetRadius(1000.0);
    EXPECT_EQ(core.PlanetRadius(), 1000.0);
    EXPECT_NE(core.editContext, globalCore->editContext);
}

TEST(Camera, AnswersWithItsFields) {
    Camera camera;
    camera.eye = Vec3d(1, 2, 3);
    camera.fieldOfView = 0.7;
    camera.previewFieldOfView = 0.9;
    FunContext ctx;
    EXPECT_EQ(camera.EyePosition(&ctx), Vec3d(1, 2, 3));
    EXPECT_EQ(camera.FieldOfView(&ctx), 0.7);
    EXPECT_EQ(camera.PreviewFieldOfView(&ctx), 0.9);
    EXPECT_EQ(camera.imageWidth, 640);
}
