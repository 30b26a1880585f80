#pragma once
// The page --serve shows, compiled into the program from refhost/serve/page.html.
#include <string_view>

std::string_view ServePage();
