// vq_render --list: every type's parameters with their units and descriptions, or one type alone.
#include <string>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

// Runs the host with --list in a sandbox and searches the captured text for fragments, so the
// lines around them can change freely.
TEST(Listing, OneTypeIsListedWithItsUnitsAndDescriptions) {
    HostSandbox box;
    const HostRun run = box.Run({"--module", TestModulePath(), "--list", "Surface"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The fragment spans the line break: the description must stand directly under its parameter,
    // indented by six spaces.
    EXPECT_NE(run.out.find("#2  \"Shape\"  double  [m (times Step scale)]\n      The layer's field: negative is solid"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Volumetric Fog"), std::string::npos) << run.out;
}

TEST(Listing, EveryTypeByDefaultAndAnUnknownTypeIsRefused) {
    HostSandbox box;
    const HostRun all = box.Run({"--module", TestModulePath(), "--list"});
    ASSERT_EQ(all.exitStatus, 0) << all.err;
    for (const char* line :
         {"#9  \"Rendering/Shading mode\"  int\n", "#3  \"Ambient\"  color\n", "8 sub-atmosphere slots"})
        EXPECT_NE(all.out.find(line), std::string::npos) << line;
    // "Fog" is part of the listed name "VQ Volumetric Fog (4e)", so this also shows that a partial
    // name is refused.
    const HostRun unknown = box.Run({"--module", TestModulePath(), "--list", "Fog"});
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_NE(unknown.err.find("expected one of \"VQ Volumetric Fog (4e)\", \"Volumetrics\", \"Surface\""),
              std::string::npos)
        << unknown.err;
}

}  // namespace
