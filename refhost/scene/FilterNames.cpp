/*
 * Translates filter kinds to names and back; the search compares with FilterName itself, so both
 * directions share one spelling, and an unknown name leaves *kind unchanged.
 */
#include "refhost/scene/FilterNames.h"

const char* FilterName(FilterKind kind) {
    return kind == FilterKind::Gaussian ? "gaussian" : kind == FilterKind::Mitchell ? "mitchell" : "box";
}

bool FilterNamed(const std::string& name, FilterKind* kind) {
    for (FilterKind k : {FilterKind::Box, FilterKind::Gaussian, FilterKind::Mitchell})
        if (name == FilterName(k)) {
            *kind = k;
            return true;
        }
    return false;
}
