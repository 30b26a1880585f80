/*
 * Formats the scene document as indented JSON and replaces the scene file through a temporary file
 * and a rename.
 */
#include "refhost/serve/SceneWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {
constexpr int kIndent = 2;
}

std::string SceneFileText(const nlohmann::ordered_json& document) { return document.dump(kIndent) + "\n"; }

void WriteSceneFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".saving";
    {
        std::ofstream out(temporary, std::ios::binary);
        if (!out) throw std::runtime_error(path + ": cannot write the scene: " + std::strerror(errno));
        out << text;
        // Buffered bytes may fail only when flushed, so the stream is tested after this and before
        // the rename.
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error(path + ": cannot write the scene");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The reason is copied first because std::remove may overwrite errno.
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        throw std::runtime_error(path + ": cannot write the scene: " + reason);
    }
}
