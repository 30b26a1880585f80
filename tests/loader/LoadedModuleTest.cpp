// The module file loaded through the shared loader, as the inspector, the reference host and the
// validator load it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "loader/LoadedModule.h"
#include "loader/ModuleSet.h"

using namespace vqload;

namespace {
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A load that succeeds returns "(loaded)", which holds none of the expected texts, so the caller's
// check fails with a readable message. An exception other than LoadError is not caught and fails
// the test itself.
std::string loadFailure(const std::string& path) {
    try {
        LoadedModule module(path);
    } catch (const LoadError& e) {
        return e.what();
    }
    return "(loaded)";
}

// A folder of this build's own: a file another process has loaded is never written over.
std::filesystem::path scratchFile(const std::string& name) {
    const std::filesystem::path folder = VQ_SCRATCH_DIR;
    // This does nothing when the folder is already there, so each call may ask for it.
    std::filesystem::create_directories(folder);
    return folder / name;
}

// A file that is no library at all.
std::string writeTextFile(const std::string& name) {
    const std::filesystem::path file = scratchFile(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(file) << "this is not a shared library\n";
    return file.string();
}
}  // namespace

TEST(LoadedModule, RefusesWhatIsNoModuleSayingWhy) {
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> expected;
    };
    // The folder "nowhere" is not created, as scratchFile only makes the scratch folder itself.
    // The path therefore fails on any run.
    const std::string missing = (scratchFile("nowhere") / "vq_fog_e6.so").string();
    const std::string text = writeTextFile("notamodule.so");
    // The text for a file that is no library stops at the opening bracket, so the test does not
    // fix the words that follow it.
    std::vector<Case> cases = {
        {"missing file", missing, {missing + ": cannot load the module: no such file"}},
        {"not a library", text, {text + ": cannot load the module: not a module ("}},
    };
#if defined(VQ_CORE_PATH)
    // This case needs a real library that is not a module, so it is added only where the build
    // names one.
    cases.push_back({"a library without the exports",
                     VQ_CORE_PATH,
                     {"not a plug-in module: the exports \"Version\", \"AboutString\", \"NumPlugs\", \"Plugin\" are "
                      "missing"}});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = loadFailure(c.path);
        for (const std::string& part : c.expected) EXPECT_TRUE(contains(message, part)) << message;
    }
}

// The rows follow the module's own order of types, and each type's index has to equal its
// position. A type can have two names, one from its factory and one from its objects; here they
// differ for the first type only.
TEST(LoadedModule, TypesAnswerTheirIdentitiesAndNames) {
    struct Expected {
        unsigned int uniqueID;
        int objectType;
        const char* factoryTypeName;
        const char* objectTypeName;
        bool atmosphere, subAtmosphere;
    };
    const Expected expected[] = {
        {0x89157025u, 7, "VQ Volumetric Fog vq_fog_e5", "VQ Volumetric Fog (4e)", true, false},
        {0x07100000u, 7, "Volumetrics", "Volumetrics", true, false},
        {0x07100001u, 9999999, "Surface", "Surface", false, true},
    };
    const LoadedModule module(VQ_MODULE_PATH);
    EXPECT_EQ(module.Version(), 3.0);
    // Searching backwards from position 0 can match at the very start only, so this tests a prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(module.About().rfind("Zarnholm Volumetrics.", 0), 0u) << module.About();
    // The size is asserted because the loop below indexes three entries.
    ASSERT_EQ(module.Types().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const PlugType& type = module.Types()[i];
        SCOPED_TRACE(expected[i].objectTypeName);
        EXPECT_EQ(type.index, static_cast<int>(i));
        EXPECT_EQ(type.uniqueID, expected[i].uniqueID);
        EXPECT_EQ(type.objectType, expected[i].objectType);
        EXPECT_EQ(type.factoryTypeName, expected[i].factoryTypeName);
        EXPECT_EQ(type.objectTypeName, expected[i].objectTypeName);
        EXPECT_EQ(type.IsAtmosphere(), expected[i].atmosphere);
        EXPECT_EQ(type.IsSubAtmosphere(), expected[i].subAtmosphere);
        // The addresses are compared, not the contents: both names have to lead to the very entry
        // held in Types(), not to a copy of it.
        EXPECT_EQ(module.FindType(expected[i].factoryTypeName), &type);
        EXPECT_EQ(module.FindType(expected[i].objectTypeName), &type);
    }
    EXPECT_EQ(module.Types()[2].family, 0x10000000u);
}

TEST(LoadedModule, CreatesObjectsByEitherTypeName) {
    // The module is declared outside the loop, so each object made from its code is destroyed
    // before the module is.
    const LoadedModule module(VQ_MODULE_PATH);
    for (const char* name : {"VQ Volumetric Fog vq_fog_e5", "VQ Volumetric Fog (4e)", "Volumetrics", "Surface"}) {
        std::unique_ptr<Plugged> object(module.Create(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->UniqueID(), module.FindType(name)->uniqueID) << name;
    }
    // An unknown name gives null and no exception, unlike a file that cannot be loaded.
    EXPECT_EQ(module.Create("Volumetricz"), nullptr);
}

TEST(ModuleSet, FindsTypesAcrossModules) {
    ModuleSet modules;
    const LoadedModule& first = modules.Add(VQ_MODULE_PATH);
    // FindType reports through this pointer which module offers the type. It has to be the same
    // object that Add returned, not a second one for the same file.
    const LoadedModule* owner = nullptr;
    ASSERT_NE(modules.FindType("Surface", &owner), nullptr);
    EXPECT_EQ(owner, &first);
    EXPECT_EQ(modules.Types().size(), 3u);
    // Declared after the set, the object is destroyed before it, and so before the modules the set
    // holds.
    std::unique_ptr<Plugged> root(modules.Create("Volumetrics"));
    EXPECT_NE(root, nullptr);
    EXPECT_EQ(modules.Create("Volumetricz"), nullptr);
}

TEST(ModuleSet, RefusesAModuleGivenTwiceAndATypeNameOfferedTwice) {
    // A copy of the module is another file offering the same type names.
    const std::filesystem::path copy = scratchFile("copy-" + std::filesystem::path(VQ_MODULE_PATH).filename().string());
    // Written anew only after the module was rebuilt, as a new file, so that a copy another process
    // has loaded is never written over (mingw's copy_file fails with "File exists" where it should
    // update an older copy).
    if (std::filesystem::exists(copy) &&
        std::filesystem::last_write_time(copy) < std::filesystem::last_write_time(VQ_MODULE_PATH))
        std::filesystem::remove(copy);
    // This covers the first run as well as a copy just removed for being too old. A copy that is
    // still current is used as it is.
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(VQ_MODULE_PATH, copy);
    struct Case {
        const char* what;
        std::string second;
        std::string expected;
    };
    // The same path is refused as a repeated module. The copy has another path and passes that
    // check, but is then refused at the first type name already taken, with a message naming both
    // files.
    const Case cases[] = {
        {"the same file", VQ_MODULE_PATH, std::string(VQ_MODULE_PATH) + ": the module is given twice"},
        {"a copy", copy.string(),
         copy.string() + ": the plug-in type \"VQ Volumetric Fog (4e)\" is offered by " + std::string(VQ_MODULE_PATH) +
             " already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own set, so what one refusal leaves behind cannot affect the next.
        ModuleSet modules;
        modules.Add(VQ_MODULE_PATH);
        try {
            modules.Add(c.second);
            ADD_FAILURE() << "the second module was taken";
        } catch (const LoadError& e) {
            EXPECT_TRUE(contains(e.what(), c.expected)) << e.what();
        }
        // A refused module must not stay in the set: after the exception only the first one is
        // listed.
        EXPECT_EQ(modules.Modules().size(), 1u);
    }
}
