#pragma once
// How module listings and loading messages write numbers, codes and names.
#include <string>
#include <vector>

namespace vqload {

// A double as the shortest text that reads back to it, with ".0" on whole numbers.
std::string FormatNumber(double v);
// An identifier or family code as eight hexadecimal digits: 0x07100001.
std::string Hex(unsigned int v);
// A text in double quotes; "(null)" for none.
std::string Quoted(const char* text);
std::string Quoted(const std::string& text);
// Names in double quotes, joined by ", "; whenEmpty for no names.
std::string QuotedList(const std::vector<std::string>& names, const char* whenEmpty = "");

}  // namespace vqload
