/*
 * Checks the process-wide globalCore, the copying of Core objects, and that a Camera hands back
 * its fields through its accessors. The copy test first uses a core that still has its own edit
 * context, then one whose pointer was redirected, because copying treats the two differently.
 * Nothing here writes to globalCore.
 */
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

TEST(Core, ACopyEditsThroughAContextOfItsOwn) {
    Core original;
    original.SetPlanetRadius(2500.0);
    original.isRendering = 1;
    // The 7 marks the context's contents: a copy must show it through a different pointer, so a
    // fresh default context would not pass.
    original.editContext->altitude = 7;
    struct Case {
        const char* what;
        Core made;
    };
    Core assigned;
    assigned = original;
    Case cases[] = {{"constructed", Core(original)}, {"assigned", assigned}};
    for (Case& c : cases) {
        EXPECT_NE(c.made.editContext, original.editContext) << c.what;
        ASSERT_NE(c.made.editContext, nullptr) << c.what;
        EXPECT_EQ(c.made.editContext->altitude, 7) << c.what;
        EXPECT_EQ(c.made.PlanetRadius(), 2500.0) << c.what;
        EXPECT_EQ(c.made.isRendering, 1) << c.what;
    }
    // A copy's own context stays its own through further copies.
    Core second(cases[0].made);
    EXPECT_NE(second.editContext, cases[0].made.editContext);

    // An edit context the host pointed elsewhere is shared by the copy.
    FunContext hosts;
    // From here the pointer no longer leads to the context that original made for itself, so a
    // copy takes over the address instead of duplicating what it points to.
    original.editContext = &hosts;
    EXPECT_EQ(Core(original).editContext, &hosts);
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
