#pragma once
// The text of a scene file before the JSON reader sees it: comments are blanked out, and the faults
// that reader cannot place (a key given twice, a number beyond the range of a double) are found
// with their lines and fields.
#include <string>

// `//` to the end of the line and `/* ... */` become spaces (line breaks are kept, so lines and
// columns stay those of the file). Throws SceneError for a comment that is not closed.
std::string BlankComments(const std::string& text, const std::string& file);

// Throws SceneError naming the file, line and field of the first key given twice in one object
// (with the line of its first occurrence) or of the first number too large for a double. Text
// that is not JSON is left for the JSON reader to report.
void CheckKeysAndNumbers(const std::string& text, const std::string& file);
