#pragma once
// The edited scene written back onto the scene file, as a careful editor saves: the text goes to a
// new file beside the scene's own (created afresh, never through a link another process planted
// there), takes the scene's mode and owner, and is renamed over it, so that the file is never
// left half written. A scene that is a symbolic link is written to the file the link leads to, and
// stays a link.
#include <string>

// Throws std::runtime_error naming the path and the reason.
void WriteSceneFile(const std::string& path, const std::string& text);
