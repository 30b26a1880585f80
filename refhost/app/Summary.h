#pragma once
// What vq_render prints at the end of a run, and the modules' plug-in listing.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "loader/ModuleSet.h"
#include "refhost/render/Renderer.h"

void PrintFrameSummary(std::ostream& out, const std::string& what, const Frame& frame,
                       const std::map<std::string, std::int64_t>& moduleCounters);
// The speed-up of the median time on many threads over the median on one, with every time.
void PrintSpeedUp(std::ostream& out, const std::vector<FrameStats>& one, const std::vector<FrameStats>& many);
// --list: each module's plug-in types with their parameters, curves and slots, each with its
// unit and description. With onlyType, that type alone (by its object's or factory's type name);
// a name no module offers throws std::runtime_error naming the types there are.
void PrintModuleListing(std::ostream& out, const vqload::ModuleSet& modules, const std::string& onlyType = "");

// --check: what a render of the scene would be, as read and checked.
void PrintSceneCheck(std::ostream& out, const Scene& scene, const std::vector<std::string>& outputs,
                     const std::string& preview);
