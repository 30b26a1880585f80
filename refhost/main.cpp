// vq_render: the reference host. Loads the module through its exports, builds the scene's
// plug-ins, previews and renders, writes the images and prints a summary. The runs live in the
// host's rooms; this file reads the command line and picks the run.
#include <iostream>
#include <stdexcept>
#include <string>

#include "loader/ModuleSet.h"
#include "refhost/app/ModuleFolder.h"
#include "refhost/app/Options.h"
#include "refhost/app/PrepareScene.h"
#include "refhost/app/SequenceRun.h"
#include "refhost/app/StillRun.h"
#include "refhost/app/Summary.h"
#include "refhost/serve/Serve.h"

namespace {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// --check prints what the run would do; --merge puts tile parts together; otherwise it renders.
template <class Run>
int runMode(Run& run, const Options& options) {
    if (options.check)
        run.PrintCheck();
    else
        run.Render();
    return 0;
}

int renderScene(const Options& options, const vqload::ModuleSet& modules) {
    const RunStreams streams{std::cout, std::cerr};
    PreparedScene prepared = PrepareScene(options, modules, SceneUse::Render);
    CheckTileOutputs(options, prepared.scene);
    if (options.listTiles) {
        ListTiles(std::cout, prepared.scene);
        return 0;
    }
    if (!prepared.scene.animation) {
        StillRun still(options, modules, std::move(prepared), streams);
        if (!options.merges.empty() && !options.check) {
            still.Merge();
            return 0;
        }
        return runMode(still, options);
    }
    if (!options.merges.empty() && !options.check)
        throw UsageError("--merge: puts a still's tile parts together; the scene is animated");
    SequenceRun sequence(options, modules, std::move(prepared), streams);
    if ((options.listFrames || options.missingFrames) && !options.check) {
        if (options.listFrames)
            sequence.ListFrames();
        else
            sequence.MissingFrames();
        return 0;
    }
    return runMode(sequence, options);
}

void loadModules(const Options& options, vqload::ModuleSet& modules) {
    for (const std::string& path : options.modules) modules.Add(ResolvedPath(options, path), path);
}

int run(const Options& options) {
    if (options.serve) {
        // The page saves the scene by the name it was given: --serve keeps the working folder.
        vqload::ModuleSet modules;
        loadModules(options, modules);
        return ServeScene(options, modules, std::cout, std::cerr);
    }
    // Entered before the modules load (they make objects to learn their types) and left after
    // they are unloaded, once every file of the command line is resolved.
    const ModuleFolder folder(ResolvedPath(options, options.moduleLog));
    vqload::ModuleSet modules;
    loadModules(options, modules);
    if (options.list) {
        PrintModuleListing(std::cout, modules, options.listType);
        return 0;
    }
    return renderScene(options, modules);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "vq_render: " << e.what() << "\n";
        return kExitUsage;
    }
    // Usage text goes to the error stream with a failing exit code, whereas help and version text,
    // having been asked for, go to standard output with 0.
    if (options.usage) {
        std::cerr << UsageText();
        return kExitUsage;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? HelpText() : VersionText());
        return 0;
    }
    // A UsageError can also come from run, since some conflicts show only once the scene is
    // loaded, such as a crop outside the image. It is caught ahead of std::exception so that it
    // exits with kExitUsage.
    try {
        return run(options);
    } catch (const UsageError& e) {
        std::cerr << "vq_render: " << e.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "vq_render: error: " << e.what() << "\n";
        return kExitBadInput;
    }
}
