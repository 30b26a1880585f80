#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "refhost/image/Image.h"
#include "refhost/image/ImageWriters.h"

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

bool IsImageFileName(const std::string& path) {
    return endsWith(path, ".png") || endsWith(path, ".pfm") || endsWith(path, ".exr");
}

void WriteImage(const Image& image, const std::string& path, const ImageFileSettings& settings) {
    const std::string partial = path + ".partial";
    try {
        if (endsWith(path, ".pfm"))
            WritePfm(image, partial, path);
        else if (endsWith(path, ".png"))
            WritePng(image, partial, path, settings.transfer, settings.encoding.pngDepth);
        else if (endsWith(path, ".exr"))
            WriteExr(image, partial, path, settings.encoding.exrType, settings.provenance);
        else
            throw std::runtime_error(path + ": unknown image format; expected a name ending in .png, .pfm or .exr");
    } catch (...) {
        std::remove(partial.c_str());
        throw;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        throw std::runtime_error(path + ": cannot rename the finished image into place: " + reason);
    }
}

void WriteImage(const Image& image, const std::string& path, Transfer transfer) {
    ImageFileSettings settings;
    settings.transfer = transfer;
    WriteImage(image, path, settings);
}

void ImagesOfRun::Write(const Image& image, const std::string& path, const ImageFileSettings& settings) {
    WriteImage(image, path, settings);
    written.push_back(path);
}

ImagesOfRun::~ImagesOfRun() {
    for (const std::string& path : written) std::remove(path.c_str());
}
