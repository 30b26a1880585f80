// The exports reached as a host reaches them: by loading the built module file and looking the
// four names up.
#include <dlfcn.h>

#include "tests/module/ModuleIdentity.h"

namespace {
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dlopen(VQ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        exports.version = reinterpret_cast<double (*)()>(dlsym(handle, "Version"));
        exports.aboutString = reinterpret_cast<const char* (*)()>(dlsym(handle, "AboutString"));
        exports.numPlugs = reinterpret_cast<int (*)()>(dlsym(handle, "NumPlugs"));
        exports.plugin = reinterpret_cast<Plugin* (*)(int)>(dlsym(handle, "Plugin"));
        ASSERT_NE(exports.version, nullptr);
        ASSERT_NE(exports.aboutString, nullptr);
        ASSERT_NE(exports.numPlugs, nullptr);
        ASSERT_NE(exports.plugin, nullptr);
    }
    // The module stays loaded: the factories it handed out live as long as the process.

    void* handle = nullptr;
    ModuleExports exports{};
};
}  // namespace

TEST_F(LoadedModule, ExportsAndFactoriesAnswerTheirIdentities) { ExpectModuleAnswers(exports); }

TEST_F(LoadedModule, EachCallGivesANewFactoryThatAnswersAlike) {
    ExpectDistinctFactoriesAnswerAlike(exports);
}

TEST_F(LoadedModule, InternalNamesAreNotExported) {
    for (const char* hidden : {"CreateFactory", "DebugLog", "_Z8DebugLogRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
                               "_Z13CreateFactoryi", "DllMain"})
        EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
}
