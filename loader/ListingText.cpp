/*
 * Builds the short text pieces of listings and messages; QuotedList and the pointer form of Quoted
 * both rest on the string form, so names look alike everywhere.
 */
#include "loader/ListingText.h"

#include <charconv>
#include <cstdio>

namespace vqload {

std::string FormatNumber(double v) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v);
    // to_chars writes no terminator, so the end of the text comes from result.ptr.
    std::string s(text, result.ptr);
    // 3 becomes "3.0", while "0.5" and "1e+30" stay as they are.
    if (s.find_first_of(".ein") == std::string::npos) s += ".0";  // "i", "n": inf and nan
    return s;
}

std::string Hex(unsigned int v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string Quoted(const char* text) { return text ? Quoted(std::string(text)) : "(null)"; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string QuotedList(const std::vector<std::string>& names, const char* whenEmpty) {
    if (names.empty()) return whenEmpty;
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + Quoted(name);
    return list;
}

}  // namespace vqload
