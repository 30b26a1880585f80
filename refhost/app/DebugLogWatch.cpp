/*
 * Notes the log's size at construction and later reads only what lies beyond it. Each
 * "name=number" pair found there is added to a sum per name. A log that cannot be opened gives
 * size 0 or no counters.
 */
#include "refhost/app/DebugLogWatch.h"

#include <cctype>
#include <exception>
#include <fstream>
#include <sstream>

const char* const DebugLogWatch::kLogFile = "c:\\qelvo\\zarnholm\\log.txt";

namespace {
std::uintmax_t fileSize(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' '; }
}  // namespace

DebugLogWatch::DebugLogWatch() : startSize(fileSize(kLogFile)) {}

std::map<std::string, std::int64_t> DebugLogWatch::CountersSince() const {
    std::map<std::string, std::int64_t> counters;
    std::ifstream in(kLogFile, std::ios::binary);
    if (!in) return counters;
    in.seekg(static_cast<std::streamoff>(startSize));
    std::string line;
    while (std::getline(in, line)) {
        // A line may hold several counters, so each '=' is tried and its name read backwards:
        // "hits=12, rays_fired=7" gives both, as ',' ends a name.
        for (std::size_t eq = line.find('='); eq != std::string::npos; eq = line.find('=', eq + 1)) {
            std::size_t begin = eq;
            while (begin > 0 && isNameChar(line[begin - 1])) --begin;
            std::string name = line.substr(begin, eq - begin);
            while (!name.empty() && name.front() == ' ') name.erase(0, 1);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (name.empty() || name.compare(0, 5, "param") == 0) continue;
            std::size_t end = eq + 1;
            if (end < line.size() && line[end] == '-') ++end;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
            // A lone '-' passes this test; stoll then throws, as for a number beyond 64 bits, and
            // the pair is skipped.
            if (end == eq + 1) continue;
            try {
                counters[name] += std::stoll(line.substr(eq + 1, end - eq - 1));
            } catch (const std::exception&) {}
        }
    }
    return counters;
}
