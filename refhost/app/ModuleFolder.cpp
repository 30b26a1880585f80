/*
 * Makes a uniquely named temporary folder the process's working folder for the object's lifetime.
 * The destructor goes back, copies the log out if asked and deletes the folder. Relative paths
 * used in between resolve inside it.
 */
#include "refhost/app/ModuleFolder.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "refhost/app/DebugLogWatch.h"

namespace fs = std::filesystem;

namespace {

std::string madeFolder() {
    std::error_code ignored;
    std::string pattern = (fs::temp_directory_path(ignored) / "vq_render-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error(pattern + ": cannot make the module's working folder");
    return name.data();
}

}  // namespace

ModuleFolder::ModuleFolder(std::string keepLog) : folder(madeFolder()), keepLog(std::move(keepLog)) {
    std::error_code failed;
    userFolder = fs::current_path(failed).string();
    if (!failed) fs::current_path(folder, failed);
    if (failed) {
        // No destructor runs after a throwing constructor, so the folder is removed here.
        fs::remove_all(folder, failed);
        throw std::runtime_error(folder + ": cannot enter the module's working folder");
    }
}

ModuleFolder::~ModuleFolder() {
    std::error_code failed;
    fs::current_path(userFolder, failed);
    const fs::path log = fs::path(folder) / DebugLogWatch::kLogFile;
    if (!keepLog.empty() && fs::exists(log, failed)) {
        fs::copy_file(log, keepLog, fs::copy_options::overwrite_existing, failed);
        if (failed) std::cerr << "vq_render: warning: " << keepLog << ": the module's log could not be kept there\n";
    }
    fs::remove_all(folder, failed);
}
