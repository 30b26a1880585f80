#include "refhost/serve/SceneWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int kNameAttempts = 16;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0600;

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error(path + ": cannot write the scene: " + what + ": " + std::strerror(errno));
}

// The file a link leads to (through every link on the way); the path itself when it is no link
// or does not exist yet.
std::string fileBehind(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A new file beside target, opened for writing; its name in *name.
int createBeside(const std::string& target, std::string* name) {
    std::random_device entropy;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::ostringstream candidate;
        candidate << target << ".saving-" << std::hex << entropy();
        *name = candidate.str();
        const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The scene's mode and owner onto the new file; a file that did not exist keeps the new file's.
bool keepModeAndOwner(int fd, const std::string& target) {
    struct stat old {};
    if (stat(target.c_str(), &old) != 0) return errno == ENOENT;
    struct stat fresh {};
    if (fstat(fd, &fresh) != 0) return false;
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(fd, old.st_mode & kPermissionBits) == 0;
}

}  // namespace

void WriteSceneFile(const std::string& path, const std::string& text) {
    const std::string target = fileBehind(path);
    std::string temporary;
    const int fd = createBeside(target, &temporary);
    if (fd < 0) fail(path, "no new file beside it");
    const auto abandon = [&](const char* what) {
        const int reason = errno;
        close(fd);
        unlink(temporary.c_str());
        errno = reason;
        fail(path, what);
    };
    if (!writeAll(fd, text)) abandon("writing");
    if (!keepModeAndOwner(fd, target)) abandon("keeping its mode and owner");
    if (fsync(fd) != 0) abandon("writing");
    if (close(fd) != 0) {
        unlink(temporary.c_str());
        fail(path, "writing");
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        unlink(temporary.c_str());
        errno = reason;
        fail(path, "replacing it");
    }
}
