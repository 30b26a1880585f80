// The module's boundary as a host meets it: the module file and a layer of another module loaded
// as they ship, each image separate. Whatever is raised behind an entry point, the host goes on
// with the entry point's fallback.
//
// On 32-bit Windows every image carries its own C++ runtime: an exception raised in another image
// (a layer's module, the host's own parameter functions) ends the process in that image's runtime
// before any frame of the module is searched, so only what the module itself raises can be caught
// there. Where the images share one runtime (Linux), the module also catches what its layers and
// the host raise behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/RenderFlag.h"
#include "host/Atmosphere.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/Light.h"
#include "loader/LoadedModule.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
// The loaded module writes its fixed debug log file in the working directory: a temporary one.
class InTemporaryDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() / ("vq_boundary_tests_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(directory);
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

private:
    std::filesystem::path directory;
    std::filesystem::path previous;
};
::testing::Environment* const kInTemporaryDirectory = ::testing::AddGlobalTestEnvironment(new InTemporaryDirectory);

// The module and the layer's module, loaded once for the program (their factories are registered
// with the core and live as long as the process).
const vqload::LoadedModule& module() {
    static const vqload::LoadedModule loaded(VQ_MODULE_PATH);
    return loaded;
}
const vqload::LoadedModule& layerModule() {
    static const vqload::LoadedModule loaded(VQ_THROWING_LAYER_PATH);
    return loaded;
}

// A ray from 1000 m above the ground, towards the horizon.
class Boundary : public ::testing::Test {
protected:
    Boundary() {
        camera.eye = Vec3d(0, 0, globalCore->PlanetRadius() + 1000);
        ctx.camera = &camera;
        ctx.lights = &lights;
    }
    Color trace(Atmosphere& atmosphere, Color colour) {
        const Vec3d from = camera.eye, to = camera.eye + Vec3d(50000, 0, 0);
        atmosphere.Fog(&ctx, &colour, &from, &to, 0);
        return colour;
    }

    Camera camera;
    LightList lights;
    FunContext ctx;
};
}  // namespace

#if defined(_WIN32)
namespace {
// One allocation of the module fails on demand: its import of the C runtime's malloc is pointed at
// this. Only one: the runtime's own first throw in an image allocates too.
using MallocFunction = void*(__cdecl*)(std::size_t);
MallocFunction realMalloc = nullptr;
std::atomic<int> allocationsBeforeFailure{-1};  // -1: none fails

void* __cdecl failingMalloc(std::size_t size) {
    const int left = allocationsBeforeFailure.load();
    if (left == 0) {
        allocationsBeforeFailure.store(-1);
        return nullptr;
    }
    if (left > 0) allocationsBeforeFailure.store(left - 1);
    return realMalloc(size);
}

// The address in the image's import table through which it calls function of dll, or null.
void** importSlot(HMODULE image, const char* dll, const char* function) {
    auto* base = reinterpret_cast<unsigned char*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void pointModuleMallocAtTheFailingOne() {
    if (realMalloc) return;
    HMODULE image = GetModuleHandleA("vq_fog_e6.dll");
    ASSERT_NE(image, nullptr);
    void** slot = importSlot(image, "msvcrt.dll", "malloc");
    ASSERT_NE(slot, nullptr);
    DWORD protection = 0;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection));
    realMalloc = reinterpret_cast<MallocFunction>(*slot);
    *slot = reinterpret_cast<void*>(&failingMalloc);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}
}  // namespace

// Raised in the module: its own allocation fails inside a constructor (the object's block is the
// one allocation allowed), the std::bad_alloc stops at Create, which gives null; the host goes on
// and makes the object once memory is there again.
TEST_F(Boundary, AnExceptionRaisedInTheModuleStopsAtItsEntryPoint) {
    module();
    pointModuleMallocAtTheFailingOne();
    for (const char* type : {"VQ Volumetric Fog (4e)", "Volumetrics", "Surface"}) {
        SCOPED_TRACE(type);
        allocationsBeforeFailure.store(1);
        Plugged* failed = module().Create(type);
        allocationsBeforeFailure.store(-1);
        EXPECT_EQ(failed, nullptr);
        std::unique_ptr<Plugged> made(module().Create(type));
        EXPECT_NE(made, nullptr);
    }
}
#endif

// Raised in a layer of another module: the root switches the layer off and the ray goes on
// without it, leaving the colour as it came.
TEST_F(Boundary, AnExceptionRaisedInALayerOfAnotherModuleStopsAtTheRoot) {
#if defined(_WIN32)
    GTEST_SKIP() << "each image has its own runtime: the layer's exception ends the process in its own image";
#endif
    std::unique_ptr<Plugged> made(module().Create("Volumetrics"));
    auto* root = dynamic_cast<Atmosphere*>(made.get());
    ASSERT_NE(root, nullptr);
    root->SetSubPlug(0, layerModule().Create("Misbehaving layer"));
    root->Update(-1, globalCore->editContext);
    RenderFlag rendering(1);
    root->RenderPrepare(&ctx);
    EXPECT_EQ(trace(*root, Color(0.25, 0.5, 0.75)), Color(0.25, 0.5, 0.75));
    EXPECT_EQ(trace(*root, Color(0.25, 0.5, 0.75)), Color(0.25, 0.5, 0.75));
    root->RenderEnd(&ctx);
}

// Raised in a host parameter function: the fog's ray takes its fallback, the colour as it came.
TEST_F(Boundary, AnExceptionRaisedInAHostParameterFunctionStopsAtTheFog) {
#if defined(_WIN32)
    GTEST_SKIP() << "each image has its own runtime: the host's exception ends the process in its own image";
#endif
    std::unique_ptr<Plugged> made(module().Create("VQ Volumetric Fog (4e)"));
    auto* fog = dynamic_cast<Atmosphere*>(made.get());
    ASSERT_NE(fog, nullptr);
    Param* density = fog->FindParam("Density");
    ASSERT_NE(density, nullptr);
    density->SetFunction([](FunContext*) -> double { throw std::runtime_error("the host's function failed"); });
    RenderFlag rendering(1);
    fog->RenderPrepare(&ctx);
    EXPECT_EQ(trace(*fog, Color(0.25, 0.5, 0.75)), Color(0.25, 0.5, 0.75));
}
