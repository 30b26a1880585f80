#pragma once
// Points the debug log at a fresh temporary file for the lifetime of the object and reads its
// entries back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/DebugLogPath.h"

class CapturedLog {
public:
    CapturedLog() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label = info ? std::string(info->test_suite_name()) + "_" + info->name() : "outside";
        for (char& c : label)
            if (c == '/') c = '_';
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string file = "vq_test_" + label + "_" + std::to_string(stamp) + ".log";
        path = (std::filesystem::temp_directory_path() / file).string();
        std::remove(path.c_str());
        SetDebugLogPath(path);
    }
    ~CapturedLog() {
        SetDebugLogPath("");
        std::remove(path.c_str());
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string Text() const {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The entries' messages, in order (each entry is " message\n\n"); a trailing entry without its
    // line ends is kept, so that a malformed last entry shows.
    std::vector<std::string> Entries() const {
        std::vector<std::string> messages;
        const std::string text = Text();
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t endOfEntry = text.find("\n\n", pos);
            const std::size_t stop = endOfEntry == std::string::npos ? text.size() : endOfEntry;
            std::string entry = text.substr(pos, stop - pos);
            if (!entry.empty() && entry[0] == ' ') entry.erase(0, 1);
            messages.push_back(entry);
            pos = stop + 2;
        }
        return messages;
    }
    int Count(const std::string& message) const {
        int n = 0;
        for (const std::string& m : Entries()) n += m == message;
        return n;
    }
    int CountStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const std::string& m : Entries()) n += m.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    void Clear() const { std::ofstream(path, std::ios::trunc); }

    std::string path;
};
