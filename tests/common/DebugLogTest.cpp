#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <new>
#include <random>
#include <sstream>
#include <string>

#include "common/DebugLog.h"
#include "common/DebugLogPath.h"
#include "tests/common/CommaNumbers.h"

namespace {
// Points the log at a fresh file named after the running test (and a random number, since other
// runs may share the temporary directory), and back at the default after.
class DebugLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               (std::string("vq_log_") + info->name() + "_" + std::to_string(std::random_device()()) + ".txt");
        std::filesystem::remove(path);
        SetDebugLogPath(path.string());
    }
    void TearDown() override {
        SetDebugLogPath("");
        std::filesystem::remove(path);
    }
    std::string contents() const {
        // Text mode: a line end reads back as '\n' whatever the platform writes (CR LF on Windows).
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path path;
};
}  // namespace

TEST_F(DebugLogFile, EachCallAppendsOneEntry) {
    DebugLog("first");
    DebugLog("second");
    EXPECT_EQ(contents(), " first\n\n second\n\n");
}

TEST_F(DebugLogFile, AppendsToWhatIsThere) {
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier\n";
    }
    DebugLog("later");
    EXPECT_EQ(contents(), "earlier\n later\n\n");
}

TEST_F(DebugLogFile, ValuesAreWrittenInDecimal) {
    DebugLogValues("Cleanup : ", 12, " blocks ", 0.5);
    EXPECT_EQ(contents(), " Cleanup : 12 blocks 0.5\n\n");
}

namespace {
// Makes a locale the process-wide one for a scope, as a host may do.
struct GlobalLocale {
    explicit GlobalLocale(const std::locale& l) : previous(std::locale::global(l)) {}
    ~GlobalLocale() { std::locale::global(previous); }
    std::locale previous;
};
}  // namespace

TEST_F(DebugLogFile, ValuesStayPlainDecimalWhateverTheHostsLocale) {
    {
        GlobalLocale host(CommaNumbersLocale());
        DebugLogValues("rays_fired=", 1234567, " step=", 0.5);
    }
    EXPECT_EQ(contents(), " rays_fired=1234567 step=0.5\n\n");
}

// A module-wide LogOnce is set up by the loader's constant initialisation, not by running code.
[[maybe_unused]] constexpr LogOnce kConstantlyInitialised("never written");

TEST_F(DebugLogFile, LogOnceWritesOnce) {
    LogOnce once("only once");
    once();
    once();
    EXPECT_EQ(contents(), " only once\n\n");
}

TEST(DebugLog, AFileThatCannotBeOpenedIsIgnored) {
    const auto dir = std::filesystem::temp_directory_path() / "vq_no_such_directory";
    std::filesystem::remove_all(dir);
    SetDebugLogPath((dir / "log.txt").string());
    DebugLog("lost");  // must neither throw nor create anything
    EXPECT_FALSE(std::filesystem::exists(dir));
    SetDebugLogPath("");
}

TEST(DebugLog, DefaultsToTheFixedFileName) {
    SetDebugLogPath("");
    EXPECT_EQ(DebugLogPath(), "c:\\qelvo\\zarnholm\\log.txt");
    EXPECT_STREQ(kDefaultDebugLogPath, "c:\\qelvo\\zarnholm\\log.txt");
}

// On Windows, the host's platform, the fixed name is a path into a folder on drive c:; elsewhere it
// is one file of that odd name in the working directory.
TEST(DebugLog, TheFixedFileNameIsAPathOnlyOnWindows) {
    const std::filesystem::path fixed(kDefaultDebugLogPath);
#if defined(_WIN32)
    EXPECT_EQ(fixed.root_name(), std::filesystem::path("c:"));
    EXPECT_EQ(fixed.parent_path(), std::filesystem::path("c:\\qelvo\\zarnholm"));
    EXPECT_EQ(fixed.filename(), std::filesystem::path("log.txt"));
#else
    EXPECT_FALSE(fixed.has_parent_path());
    EXPECT_EQ(fixed.filename(), std::filesystem::path(kDefaultDebugLogPath));
#endif
}

namespace {
// Blocks taken through the C++ heap by this program, to show what a log entry costs its host.
std::atomic<long> heapBlocks{0};

// Out of line, so that the compiler does not pair free() with a particular form of new.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

// The whole family, so that no block of one form is freed by another's allocator.
void* operator new(std::size_t size) {
    heapBlocks.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    heapBlocks.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// The refinement's diagnostics can be met on every ray of a noisy layer; entries of texts and
// integers go to the file without touching the host's heap, and read as a stream writes them.
TEST_F(DebugLogFile, AnEntryOfTextsAndIntegersTakesNothingFromTheHeap) {
    const char* const text = "Bug samples[1].v>0 , n=";
    const std::uint64_t count = 18446744073709551615ull;
    const long before = heapBlocks.load();
    DebugLog("Bug: (samples[2].d<samples[0].d)||(samples[2].d>samples[1].d) is true.");
    DebugLogValues("Bug samples[0].v<0 , n=", -2147483647 - 1);
    DebugLogValues(text, count, " and ", 7u, " ", -0);
    const long taken = heapBlocks.load() - before;
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(contents(),
              " Bug: (samples[2].d<samples[0].d)||(samples[2].d>samples[1].d) is true.\n\n"
              " Bug samples[0].v<0 , n=-2147483648\n\n"
              " Bug samples[1].v>0 , n=18446744073709551615 and 7 0\n\n");
}
