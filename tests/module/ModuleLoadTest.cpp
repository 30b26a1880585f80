// The exports reached as a host reaches them: by loading the built module file and looking the
// four names up.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

namespace {
// The host's own way of loading a module file: LoadLibrary on Windows, dlopen elsewhere.
#if defined(_WIN32)
void* dlopen(const char* path, int) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* dlsym(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
std::string dlerror() { return "LoadLibrary failed with error " + std::to_string(GetLastError()); }
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
#endif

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

TEST_F(LoadedModule, EachCallGivesANewFactoryThatAnswersAlike) { ExpectDistinctFactoriesAnswerAlike(exports); }

TEST_F(LoadedModule, InternalNamesAreNotExported) {
    for (const char* hidden :
         {"CreateFactory", "DebugLog", "_Z8DebugLogRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          "_Z13CreateFactoryi", "DllMain"})
        EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
}
