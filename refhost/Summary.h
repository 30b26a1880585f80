#pragma once
// What vq_render prints at the end of a run, and the module's plug-in listing.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "refhost/ModuleLoader.h"
#include "refhost/Renderer.h"

void PrintFrameSummary(std::ostream& out, const std::string& what, const Frame& frame,
                       const std::map<std::string, std::int64_t>& moduleCounters);
void PrintSpeedUp(std::ostream& out, const FrameStats& one, const FrameStats& many);
void PrintModuleListing(std::ostream& out, const LoadedModule& module);
