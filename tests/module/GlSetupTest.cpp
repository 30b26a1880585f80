// The atmospheres' preview hooks, reached through their factories, switch OpenGL's fog off.
#include <gtest/gtest.h>

#include "host/Atmosphere.h"
#include "module/Factories.h"
#include "tests/common/OffscreenGl.h"
#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

TEST(GlSetup, EveryAtmosphereSwitchesOpenGlFogOff) {
    OffscreenGl gl;
    // The calls below need a current context, so a machine that can't provide one skips the test
    // instead of failing it.
    if (!gl.ready) GTEST_SKIP() << "no offscreen OpenGL context: " << gl.why;
    struct Case {
        int index;
        const char* what;
    };
    const Case cases[] = {{0, "fog"}, {1, "root"}};
    for (const Case& c : cases) {
        Plugged* object = KeepFactory(CreateFactory(c.index))->Create();
        auto* atmosphere = dynamic_cast<Atmosphere*>(object);
        ASSERT_NE(atmosphere, nullptr) << c.what;
        // OpenGL starts with fog off, so it is switched on and confirmed in each pass; otherwise
        // the last check would hold even if GLSetup did nothing.
        glEnable(GL_FOG);
        ASSERT_TRUE(glIsEnabled(GL_FOG));
        atmosphere->GLSetup(nullptr);
        EXPECT_FALSE(glIsEnabled(GL_FOG)) << c.what;
        delete object;
    }
}
