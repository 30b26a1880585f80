# Writes the page into a C++ source as a string, so that the program serves it without a file.
# Called with -DINPUT=page.html -DOUTPUT=PageSource.cpp.
file(READ "${INPUT}" page)
string(FIND "${page}" ")vq_page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the string's closing delimiter")
endif()
file(WRITE "${OUTPUT}.new" "// Generated from refhost/serve/page.html; do not edit.\n#include \"refhost/serve/PageSource.h\"\n\nnamespace {\nconstexpr char kPage[] = R\"vq_page(${page})vq_page\";\n}\n\nstd::string_view ServePage() { return {kPage, sizeof kPage - 1}; }\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
