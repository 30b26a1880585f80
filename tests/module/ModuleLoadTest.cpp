// The exports reached as a host reaches them: by loading the built module file and looking the
// four names up.
#include <memory>
#include <string>
#include <vector>

#include "loader/ModuleFile.h"
#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

namespace {
// Loaded with the hosts' own loader: dlopen on Linux, LoadLibrary on Windows.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(file = std::make_unique<vqload::ModuleFile>(VQ_MODULE_PATH));
        std::vector<std::string> missing;
        exports = vqload::FindExports(*file, &missing);
        ASSERT_TRUE(missing.empty()) << missing.front();
    }
    // The module stays loaded: the factories it handed out live as long as the process.

    std::unique_ptr<vqload::ModuleFile> file;
    ModuleExports exports{};
};
}  // namespace

TEST_F(LoadedModule, ExportsAndFactoriesAnswerTheirIdentities) { ExpectModuleAnswers(exports); }

TEST_F(LoadedModule, EachCallGivesANewFactoryThatAnswersAlike) { ExpectDistinctFactoriesAnswerAlike(exports); }

TEST_F(LoadedModule, InternalNamesAreNotExported) {
    for (const char* hidden :
         {"CreateFactory", "DebugLog", "_Z8DebugLogRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          "_Z13CreateFactoryi", "DllMain"})
        EXPECT_EQ(file->Function(hidden), nullptr) << hidden;
}
