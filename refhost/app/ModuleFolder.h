#pragma once
// The module writes its debug log under a fixed name in the process's working folder. Each run
// gives it a folder of its own, so that the log neither piles up in the user's folder nor mixes
// with another run's: made under the system's temporary folder and entered once every file of the
// command line is resolved (ResolvedPath), left and removed when the run ends, the log copied
// first to where --module-log asks. The module's statistics are read from the log there.
#include <string>

class ModuleFolder {
public:
    // keepLog: an absolute path, or empty. Throws std::runtime_error when no folder can be made.
    explicit ModuleFolder(std::string keepLog);
    ~ModuleFolder();
    ModuleFolder(const ModuleFolder&) = delete;
    ModuleFolder& operator=(const ModuleFolder&) = delete;

    const std::string& Path() const { return folder; }

private:
    std::string folder;
    std::string userFolder;
    std::string keepLog;
};
