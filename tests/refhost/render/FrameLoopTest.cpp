// The host's protocol for a sequence of frames: which calls every plug-in object sees, in which
// order, and that the fog prepares once on each clone, made for one tile (or the frame's anchor).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Atmosphere.h"
#include "host/Plugin.h"
#include "loader/LoadedModule.h"
#include "refhost/HostRun.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/render/FrameLoop.h"
#include "refhost/scene/LoadScene.h"

namespace {

// Every recording object's calls, by the order the objects were made in; Fog calls are shared by
// the render threads, so the journal is locked, and a run of Fog calls is kept as one entry.
class Journal {
public:
    int Open() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back();
        return static_cast<int>(calls.size()) - 1;
    }
    void Record(int object, const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string>& list = calls[static_cast<std::size_t>(object)];
        if (call == "Fog" && !list.empty() && list.back() == "Fog") return;
        list.push_back(call);
    }
    std::vector<std::vector<std::string>> calls;

private:
    std::mutex mutex;
};
Journal* journal = nullptr;

std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

// An atmosphere with one parameter ("Level") and one sub-plug slot that writes down every call.
class Recorder : public Atmosphere {
public:
    static constexpr unsigned int kUniqueID = 0x7e57a001u;

    Recorder() : id(journal->Open()) {
        name = TypeName();
        AllocParams(1);
        auto* level = new SParam<double>(this, 0.0);
        level->SetRange(0.0, 100.0);
        level->name = "Level";
        params[0] = level;
        AllocSubPlugs(1);
    }
    unsigned int UniqueID() override { return kUniqueID; }
    const char* TypeName() override { return "Recorder"; }

    void Update(int index, FunContext* ctx) override {
        record("Update " + std::to_string(index));
        ParamObj::Update(index, ctx);
    }
    void AnimationStart() override { record("AnimationStart"); }
    void AnimationUpdate() override { record("AnimationUpdate " + number(params[0]->GetDouble(nullptr))); }
    void AnimationEnd() override { record("AnimationEnd"); }
    void RenderPrepare(FunContext*) override { record("RenderPrepare " + number(params[0]->GetDouble(nullptr))); }
    void RenderEnd(FunContext*) override { record("RenderEnd"); }
    void Fog(FunContext*, Color*, const Vec3d*, const Vec3d*, int) override { record("Fog"); }

private:
    void record(const std::string& call) { journal->Record(id, call); }
    int id;
};

// No destructor slot, as the host's factory interface fixes.
class RecorderPlug : public Plugin {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    unsigned int UniqueID() override { return Recorder::kUniqueID; }
    Plugged* Create() override { return new Recorder(); }
};

const char* const kScene = R"({
  "camera": {"eye": [0, 0, 6372000], "lookAt": [10000, 0, 6371000], "fieldOfView": 60, "width": 4, "height": 2},
  "lights": [{"type": "sun", "direction": [1, 0, 1]}],
  "atmosphere": {"type": "Recorder"},
  "animation": {"frames": [1, 3],
                "atmosphere": {"parameters": {"Level": [[1, 1], [3, 3]]},
                               "subAtmospheres": [{"slot": 0, "parameters": {"Level": [[1, 10], [3, 30]]}}]}}
})";

// Only the calls from AnimationStart on: making the objects and their clones edits them too.
std::vector<std::string> fromAnimationStart(const std::vector<std::string>& calls) {
    auto start = std::find(calls.begin(), calls.end(), "AnimationStart");
    return std::vector<std::string>(start, calls.end());
}

TEST(FrameLoop, EveryObjectSeesTheSequenceInOrder) {
    Journal calls;
    journal = &calls;
    static RecorderPlug factory;
    RegisterPlugin(&factory);
    const Scene scene = ParseScene(kScene, "recorder.json");
    {
        std::unique_ptr<Recorder> root(new Recorder());
        root->SetSubPlug(0, new Recorder());
        FrameLoop loop(scene, root.get(), 2);
        ProgressBar quiet("test", false);
        // Out of order on purpose: a frame depends on its number only.
        for (int frame : {2, 3, 1}) loop.Render(frame, quiet);
    }
    journal = nullptr;

    // The edits of a frame (Update of parameter 0) come before its AnimationUpdate, which sees
    // the frame's value; the atmosphere and its sub-atmosphere hear the sequence but never render.
    auto sequence = [&](int scale) {
        std::vector<std::string> calls = {"AnimationStart"};
        for (int frame : {2, 3, 1})
            calls.insert(calls.end(), {"Update 0", "AnimationUpdate " + std::to_string(frame * scale)});
        calls.push_back("AnimationEnd");
        return calls;
    };
    // Made in this order: the atmosphere and its sub-atmosphere, then per frame the frame's anchor
    // and the clone of its one tile, each with a clone of the sub-atmosphere. A clone is made from
    // the atmosphere as the frame left it, renders once (with the frame's value) and is gone:
    // it hears nothing of the sequence.
    ASSERT_EQ(calls.calls.size(), 2u + 3u * 4u);
    EXPECT_EQ(fromAnimationStart(calls.calls[0]), sequence(1)) << "the atmosphere";
    EXPECT_EQ(fromAnimationStart(calls.calls[1]), sequence(10)) << "its sub-atmosphere";
    const int frames[] = {2, 3, 1};
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t clone : {2u + 4u * f, 4u + 4u * f}) {
            const std::vector<std::string>& made = calls.calls[clone];
            const auto rendered = std::find(made.begin(), made.end(), "RenderPrepare " + std::to_string(frames[f]));
            ASSERT_NE(rendered, made.end()) << "clone " << clone;
            EXPECT_EQ(std::vector<std::string>(rendered, made.end()),
                      (std::vector<std::string>{"RenderPrepare " + std::to_string(frames[f]), "Fog", "RenderEnd"}))
                << "clone " << clone;
            for (const std::vector<std::string>* list :
                 std::vector<const std::vector<std::string>*>{&made, &calls.calls[clone + 1]})
                for (const std::string& call : *list) EXPECT_EQ(call.find("Animation"), std::string::npos) << call;
            EXPECT_EQ(std::count_if(calls.calls[clone + 1].begin(), calls.calls[clone + 1].end(),
                                    [](const std::string& call) { return call.rfind("Render", 0) == 0; }),
                      0)
                << "sub-atmosphere of clone " << clone;
        }
}

// The messages of the module's debug log entries (each " message\n\n") in a file.
std::vector<std::string> logMessages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> messages;
    std::istringstream entries(text.str());
    for (std::string line; std::getline(entries, line);)
        if (!line.empty()) messages.push_back(line.substr(line[0] == ' ' ? 1 : 0));
    return messages;
}

// Runs the scope in another working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : saved(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved); }

private:
    std::filesystem::path saved;
};

TEST(FrameLoop, TheFogPreparesOnceOnEveryClone) {
    // The fog comes from the module file, as the host takes it; the module writes its log into the
    // working directory, a sandbox of this test's own.
    const vqload::LoadedModule module(TestModulePath());
    const HostSandbox sandbox;
    const WorkingDirectory inSandbox(sandbox.Path("."));
    const Scene scene = ParseScene(R"j({
      "camera": {"eye": [0, 0, 6372000], "lookAt": [10000, 0, 6371000], "fieldOfView": 60, "width": 6, "height": 2},
      "lights": [{"type": "sun", "direction": [1, 0, 1]}],
      "atmosphere": {"type": "VQ Volumetric Fog (4e)"},
      "animation": {"frames": [1, 3], "camera": {"eye": [[1, [0, 0, 6372000]], [3, [500, 0, 6371500]]]},
                    "atmosphere": {"parameters": {"Density": [[1, 0.5], [3, 2]], "Shading mode": [[1, 3]]}}}
    })j",
                                   "fog.json");
    {
        std::unique_ptr<Plugged> made(module.Create("VQ Volumetric Fog (4e)"));
        auto* fog = dynamic_cast<Atmosphere*>(made.get());
        ASSERT_NE(fog, nullptr);
        // One tile: per frame its clone and the frame's anchor.
        FrameLoop loop(scene, fog, 2);
        ProgressBar quiet("test", false);
        for (int frame = 1; frame <= 3; ++frame) loop.Render(frame, quiet);
    }
    const std::vector<std::string> entries = logMessages(DebugLogWatch::kLogFile);
    auto count = [&](const std::string& prefix) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("vector that must be at center:"), 3 * 2);          // frames x clones
    EXPECT_EQ(count("AVolumetricFog AnimationUpdate called!"), 3);      // the fog the clones came from
    EXPECT_EQ(count("RenderPrepare has been called 1 times."), 3 * 2);  // each clone, when it goes
}

}  // namespace
