#pragma once
// For a whole test program: the debug log goes to a file in a temporary working directory, which
// also receives the fixed file that a loaded module file writes (its writer is out of reach).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/DebugLogPath.h"

class TemporaryLog : public ::testing::Environment {
public:
    void SetUp() override {
        directory =
            std::filesystem::temp_directory_path() / ("vq_module_tests_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(directory);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(directory);
        SetDebugLogPath((directory / "log.txt").string());
    }
    void TearDown() override {
        SetDebugLogPath("");
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

private:
    std::filesystem::path directory;
    std::filesystem::path previous;
};

// Registered once per program that includes this header.
inline ::testing::Environment* const kTemporaryLog = ::testing::AddGlobalTestEnvironment(new TemporaryLog);
