// The atmospheres' preview hooks, reached through their factories, switch OpenGL's fog off.
#include <gtest/gtest.h>

#include "host/Atmosphere.h"
#include "module/Factories.h"
#include "tests/common/OffscreenGl.h"
#include "tests/module/ModuleIdentity.h"

TEST(GlSetup, TheFogSwitchesOpenGlFogOff) {
    OffscreenGl gl;
    if (!gl.ready) GTEST_SKIP() << "no offscreen OpenGL context: " << gl.why;
    Plugin* factory = KeepFactory(CreateFactory(0));
    Plugged* object = factory->Create();
    auto* fog = dynamic_cast<Atmosphere*>(object);
    ASSERT_NE(fog, nullptr);
    glEnable(GL_FOG);
    ASSERT_TRUE(glIsEnabled(GL_FOG));
    fog->GLSetup(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    delete object;
}
