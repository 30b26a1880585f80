/*
 * Turns the four export names into typed function pointers. FindExports carries on past a missing
 * name, which lets RequireExports report all the absent ones in a single error.
 */
#include "loader/ModuleExports.h"

#include "loader/ListingText.h"

namespace vqload {

// FindExports picks these by position, so a reordering here must be matched there.
const char* const kExportNames[4] = {"Version", "AboutString", "NumPlugs", "Plugin"};

namespace {
// F is deduced from the field passed in, so the field's declared signature decides the cast and
// must agree with the function the module exports.
template <class F>
void lookUp(const ModuleFile& file, const char* name, F* function, std::vector<std::string>* missing) {
    *function = reinterpret_cast<F>(file.Function(name));
    if (!*function) missing->push_back(name);
}
}  // namespace

ModuleExports FindExports(const ModuleFile& file, std::vector<std::string>* missing) {
    ModuleExports exports;
    lookUp(file, kExportNames[0], &exports.version, missing);
    lookUp(file, kExportNames[1], &exports.aboutString, missing);
    lookUp(file, kExportNames[2], &exports.numPlugs, missing);
    lookUp(file, kExportNames[3], &exports.plugin, missing);
    return exports;
}

ModuleExports RequireExports(const ModuleFile& file) {
    std::vector<std::string> missing;
    ModuleExports exports = FindExports(file, &missing);
    if (!missing.empty())
        throw LoadError(file.Path() +
                        ": not a plug-in module: " + (missing.size() == 1 ? "the export " : "the exports ") +
                        QuotedList(missing) + (missing.size() == 1 ? " is" : " are") +
                        " missing (expected Version, AboutString, NumPlugs and Plugin)");
    return exports;
}

}  // namespace vqload
