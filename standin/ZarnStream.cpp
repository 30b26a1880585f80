/*
 * Reads and writes ints, doubles and colours as bare tokens without type marks, so values must be
 * read in the order and kinds they were written. The first failed read sets failed, and every
 * later read then fails without touching the stream.
 */
#include "host/ZarnStream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

// Values are whitespace-separated text tokens; doubles are written with enough digits to read back
// exactly, infinities and NaN as "inf", "-inf" and "nan".

ZarnInputStream::ZarnInputStream(std::istream& in_) : in(in_) {}

bool ZarnInputStream::nextToken(std::string* token) {
    if (failed || !(in >> *token)) {
        failed = true;
        return false;
    }
    return true;
}

bool ZarnInputStream::ReadInt(int* value) {
    std::string token;
    if (!nextToken(&token)) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(token.c_str(), &end, 10);
    // The whole token must be a number, so "3.5" fails at the point. ERANGE catches overflow of
    // long, and the comparisons catch values that fit a long but not an int.
    if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        failed = true;
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

bool ZarnInputStream::ReadDouble(double* value) {
    std::string token;
    if (!nextToken(&token)) return false;
    char* end = nullptr;
    const double parsed = std::strtod(token.c_str(), &end);
    // An end still at the start means no number was found.
    if (end == token.c_str() || *end != '\0') {
        failed = true;
        return false;
    }
    *value = parsed;
    return true;
}

bool ZarnInputStream::ReadColor(Color* value) {
    // Filled locally so that the caller's colour changes only when all three channels were read.
    Color c;
    if (!ReadDouble(&c.red) || !ReadDouble(&c.green) || !ReadDouble(&c.blue)) return false;
    *value = c;
    return true;
}

// Reaching the end of input is not a fault in itself, since reading a last token without a line
// end already does so.
bool ZarnInputStream::Good() const { return !failed && !in.bad(); }

ZarnOutputStream::ZarnOutputStream(std::ostream& out_) : out(out_) {}

void ZarnOutputStream::WriteInt(int value) {
    // Without grouping, whatever locale the stream was given, so that ReadInt reads it back.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    out << text.str() << '\n';
}

void ZarnOutputStream::WriteDouble(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // For a double this is 17 digits, so 0.1 is written as 0.10000000000000001.
    text << std::setprecision(std::numeric_limits<double>::max_digits10) << value;
    out << text.str() << '\n';
}

void ZarnOutputStream::WriteColor(const Color& value) {
    WriteDouble(value.red);
    WriteDouble(value.green);
    WriteDouble(value.blue);
}
