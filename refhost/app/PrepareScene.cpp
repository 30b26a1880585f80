/*
 * Turns the parsed command line and its scene file into a PreparedScene. The scene edits are split
 * from the parameter edits, the text is parsed together with the scene edits, the sampling options
 * are written over the result, and only then is the atmosphere assembled and given its parameters.
 * That order matters: the memory estimate needs the final size, and the planet radius goes through
 * globalCore, shared state that must be set before a plug-in is created. Any step may throw, and
 * then no PreparedScene reaches the caller.
 */
#include "refhost/app/PrepareScene.h"

#include <fstream>
#include <sstream>

#include "host/Core.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/scene/FilterNames.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/SceneError.h"

namespace {

// Opened by its path, named in messages as the command line gives it.
std::string readSceneText(const std::string& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneError(name + ": cannot open the scene file");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SceneError(name + ": cannot read the scene file");
    // An empty file comes back as an empty string rather than an error; judging it is left to
    // ParseScene.
    return text.str();
}

void refuseAnimation(const Scene& scene) {
    if (scene.animation)
        throw UsageError("--serve: the scene " + scene.file +
                         " is animated; expected a still (render the animation with --output)");
}

}  // namespace

// A width or height of 0 and an unset optional leave the scene's value alone. The size is replaced
// first because the crop is measured against the final image: with a scene 1920 wide, --width 640
// and a crop X1 of 800, the crop is refused. By then the other options are already written into
// the scene.
void ApplySamplingOptions(const Options& options, Scene& scene) {
    if (options.width) scene.camera.width = options.width;
    if (options.height) scene.camera.height = options.height;
    SamplingSetup& sampling = scene.sampling;
    if (options.samplesPerPixel) sampling.samplesPerPixel = *options.samplesPerPixel;
    if (options.filter) FilterNamed(*options.filter, &sampling.filter);
    if (options.seed) sampling.seed = *options.seed;
    if (!options.crop) return;
    const PixelWindow& crop = *options.crop;
    const int width = scene.camera.width, height = scene.camera.height;
    // X1 and Y1 are one past the last pixel, so a crop reaching exactly to width and height
    // passes.
    if (crop.x1 > width || crop.y1 > height)
        throw UsageError("--crop " + std::to_string(crop.x0) + "," + std::to_string(crop.y0) + "," +
                         std::to_string(crop.x1) + "," + std::to_string(crop.y1) + ": outside the " +
                         std::to_string(width) + " x " + std::to_string(height) + " image; expected X1 up to " +
                         std::to_string(width) + " and Y1 up to " + std::to_string(height));
    sampling.crop = crop;
}

PreparedScene PrepareScene(const Options& options, const vqload::ModuleSet& modules, SceneUse use) {
    PreparedScene prepared;
    const CommandLineEdits edits = SplitCommandLineEdits(options.overrides);
    prepared.sceneEdits = edits.scene;
    prepared.text = readSceneText(ResolvedPath(options, options.scene), options.scene);
    prepared.scene = ParseScene(prepared.text, options.scene, prepared.sceneEdits);
    Scene& scene = prepared.scene;
    if (use == SceneUse::Serve) refuseAnimation(scene);
    ApplySamplingOptions(options, scene);
    // Refused here, before anything is allocated, rather than failing in the render thread.
    if (use == SceneUse::Serve)
        RefuseUnlessItFits(EstimateServeMemory(scene, ThreadsFor(options)), CurrentMemoryLimit(options.maxMemory),
                           "--serve " + scene.file);
    // The plug-ins read the planet radius when they are created.
    globalCore->SetPlanetRadius(scene.planetRadius);
    if (scene.atmosphere) prepared.atmosphere = AssembleAtmosphere(*scene.atmosphere, modules, scene.planetRadius);
    for (const std::string& assignment : edits.parameters) {
        if (!prepared.atmosphere)
            throw SceneError("--set " + assignment + ": the scene has no atmosphere to set it on");
        // Recorded in both modes, since Serve hands the edits on unapplied. Render applies each
        // one at once, so a later edit of the same parameter is written last.
        prepared.parameterEdits.push_back(ParseParameterEdit(assignment));
        if (use == SceneUse::Render)
            ApplyParameterEdit(*prepared.atmosphere, prepared.parameterEdits.back(), scene.planetRadius);
    }
    return prepared;
}
