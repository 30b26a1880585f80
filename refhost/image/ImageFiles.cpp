/*
 * Chooses an image format by the file name's ending and gives a file its final name only once it
 * is complete. WriteImage has the format's writer fill path + ".partial"; CommitFile then flushes
 * that file, renames it to path and flushes the folder, in that order. A failure while writing,
 * flushing or renaming removes the partial file and throws a message that starts with the image's
 * name. ImagesOfRun writes the same way and remembers the paths for its destructor to delete.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "refhost/image/Image.h"
#include "refhost/image/ImageWriters.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Only s is lowered, so suffix must come in lower case: "A.PNG" ends with ".png", but nothing
// would match ".PNG".
bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

#if defined(_WIN32)
bool flushToDisk(const std::string&) { return true; }
void flushFolderOf(const std::string&) {}
#else
bool flushToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// The rename itself lasts once the folder's entry is on the disk; a folder that cannot be opened
// or flushed (some file systems) leaves it to the system.
void flushFolderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    // "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out". Without the middle case a
    // file in the root would yield an empty folder name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

bool IsImageFileName(const std::string& path) {
    return endsWith(path, ".png") || endsWith(path, ".pfm") || endsWith(path, ".exr");
}

void WriteImage(const Image& image, const std::string& path, const ImageFileSettings& settings) {
    WriteImage(image, path, settings, path);
}

void WriteImage(const Image& image, const std::string& path, const ImageFileSettings& settings,
                const std::string& name) {
    const std::string partial = path + ".partial";
    try {
        if (endsWith(path, ".pfm"))
            WritePfm(image, partial, name);
        else if (endsWith(path, ".png"))
            WritePng(image, partial, name, settings.transfer, settings.encoding.pngDepth);
        else if (endsWith(path, ".exr"))
            WriteExr(image, partial, name, settings.encoding.exrType, settings.provenance);
        else
            throw std::runtime_error(name + ": unknown image format; expected a name ending in .png, .pfm or .exr");
    } catch (...) {
        // A writer can fail after it has created the file. For an unknown ending nothing was
        // written, and the result of the remove is ignored.
        std::remove(partial.c_str());
        throw;
    }
    CommitFile(partial, path, name);
}

void CommitFile(const std::string& partial, const std::string& path) { CommitFile(partial, path, path); }

void CommitFile(const std::string& partial, const std::string& path, const std::string& name) {
    const auto fail = [&](const std::string& what) {
        // Copied before the remove, which may change errno itself.
        std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        throw std::runtime_error(name + ": " + what + ": " + reason);
    };
    // The contents go to the disk before the rename; otherwise a crash could leave the final name
    // on a file whose data never arrived.
    if (!flushToDisk(partial)) fail("cannot flush the finished file to the disk");
    if (std::rename(partial.c_str(), path.c_str()) != 0) fail("cannot rename the finished file into place");
    flushFolderOf(path);
}

void CheckImageFileCanBeCreated(const std::string& path, const std::string& name) {
    const std::string partial = path + ".partial";
    // The trial uses the partial name, so an image already at path is not truncated.
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) throw std::runtime_error(name + ": cannot create the file: " + std::strerror(errno));
    std::fclose(file);
    std::remove(partial.c_str());
}

void WriteImage(const Image& image, const std::string& path, Transfer transfer) {
    ImageFileSettings settings;
    settings.transfer = transfer;
    WriteImage(image, path, settings);
}

void ImagesOfRun::Write(const Image& image, const std::string& path, const ImageFileSettings& settings) {
    Write(image, path, settings, path);
}

void ImagesOfRun::Write(const Image& image, const std::string& path, const ImageFileSettings& settings,
                        const std::string& name) {
    WriteImage(image, path, settings, name);
    // Reached only when WriteImage did not throw, so the destructor does not delete an older file
    // at path because of a failed write.
    written.push_back(path);
}

ImagesOfRun::~ImagesOfRun() {
    for (const std::string& path : written) std::remove(path.c_str());
}

bool ImageFileIsWhole(const std::string& path, int width, int height) {
    if (endsWith(path, ".pfm")) return PfmIsWhole(path, width, height);
    if (endsWith(path, ".png")) return PngIsWhole(path, width, height);
    if (endsWith(path, ".exr")) return ExrIsWhole(path, width, height);
    return false;
}
