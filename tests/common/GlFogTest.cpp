/*
 * Enables fog in a windowless context, then expects DisableGlFog to clear it without a GL error.
 */
#include <gtest/gtest.h>

#include "common/GlFog.h"
#include "tests/common/OffscreenGl.h"

TEST(GlFog, DisableGlFogTurnsTheFixedPipelineFogOff) {
    OffscreenGl gl;
    if (!gl.ready) GTEST_SKIP() << "no offscreen OpenGL context: " << gl.why;
    // Fog starts disabled in a new context; otherwise the final check would prove nothing.
    glEnable(GL_FOG);
    ASSERT_TRUE(glIsEnabled(GL_FOG)) << "the context does not keep GL_FOG enabled";
    DisableGlFog();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
