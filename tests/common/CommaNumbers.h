#pragma once
// A number style with a decimal comma and grouped thousands, as a host's locale may carry, for
// showing that plain decimal text is written whatever the locale.
#include <locale>
#include <string>

struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

inline std::locale CommaNumbersLocale() { return std::locale(std::locale::classic(), new CommaNumbers); }
