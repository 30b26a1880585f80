#include "refhost/serve/DebugLogBound.h"

#include <filesystem>
#include <system_error>

namespace {
std::uintmax_t sizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}
}  // namespace

DebugLogBound::DebugLogBound(std::string path, std::uintmax_t allowance)
    : path(std::move(path)), startSize(sizeOf(this->path)), allowance(allowance) {}

void DebugLogBound::Keep() const {
    if (sizeOf(path) <= startSize + allowance) return;
    // The module appends each entry at the end of the file, so it goes on writing after the cut.
    std::error_code ignored;
    std::filesystem::resize_file(path, startSize, ignored);
}
