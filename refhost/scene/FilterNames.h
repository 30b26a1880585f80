#pragma once
// The reconstruction filters by name: "box", "gaussian", "mitchell", as the scene file and the
// command line name them.
#include <string>

#include "refhost/scene/Scene.h"

const char* FilterName(FilterKind kind);
bool FilterNamed(const std::string& name, FilterKind* kind);
