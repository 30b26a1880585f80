#pragma once
// One writer per image format. Each writes `image` to `path` (a temporary name; `name` is the
// image's final name, for messages) and throws std::runtime_error.
#include <string>

#include "refhost/image/Image.h"

void WritePng(const Image& image, const std::string& path, const std::string& name, Transfer transfer, int depth);
void WritePfm(const Image& image, const std::string& path, const std::string& name);
// The bytes of a PFM file of the image, as WritePfm writes them.
std::string EncodePfm(const Image& image);
// Linear RGB; the image's window becomes the data window, the whole frame the display window.
void WriteExr(const Image& image, const std::string& path, const std::string& name, ExrType type,
              const ImageProvenance& provenance);

// Whether a file is a whole image of the size: it decodes (PNG, EXR) or holds every value its
// header announces (PFM). False for a missing, empty, truncated or damaged file.
bool PngIsWhole(const std::string& path, int width, int height);
bool PfmIsWhole(const std::string& path, int width, int height);
bool ExrIsWhole(const std::string& path, int width, int height);
