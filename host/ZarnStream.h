#pragma once
#include <istream>
#include <ostream>
#include <string>
#include "host/Color.h"
#include "host/ZarnApi.h"

// The streams through which the host saves and loads parameter values.
class ZARN_API ZarnInputStream {
public:
    explicit ZarnInputStream(std::istream& in);

    bool ReadInt(int* value);
    bool ReadDouble(double* value);
    bool ReadColor(Color* value);
    bool Good() const;  // false once a read has failed

private:
    bool nextToken(std::string* token);

    std::istream& in;
    bool failed = false;
};

class ZARN_API ZarnOutputStream {
public:
    explicit ZarnOutputStream(std::ostream& out);

    void WriteInt(int value);
    void WriteDouble(double value);
    void WriteColor(const Color& value);

private:
    std::ostream& out;
};
