/*
 * Holds colours as three double channels with value arithmetic, plus a float triple that only
 * stores and indexes. The compound assignments do the work; the free arithmetic operators take one
 * operand by value, change that copy and return it, so the caller's colours stay as they were.
 * Nothing clamps, so a difference can leave negative channels.
 */
#pragma once
// Colour value types of the host's utility library; arithmetic is per channel.

struct Color {
    double red = 0, green = 0, blue = 0;
    Color() = default;
    Color(double r, double g, double b) : red(r), green(g), blue(b) {}
    explicit Color(double grey) : red(grey), green(grey), blue(grey) {}

    // There is no range check: 0 is red, 1 is green and every other index, negative ones included,
    // reaches blue.
    double& operator[](int i) { return i == 0 ? red : (i == 1 ? green : blue); }
    double operator[](int i) const { return i == 0 ? red : (i == 1 ? green : blue); }

    Color& operator+=(const Color& o) {
        red += o.red;
        green += o.green;
        blue += o.blue;
        return *this;
    }
    Color& operator-=(const Color& o) {
        red -= o.red;
        green -= o.green;
        blue -= o.blue;
        return *this;
    }
    Color& operator*=(const Color& o) {
        red *= o.red;
        green *= o.green;
        blue *= o.blue;
        return *this;
    }
    Color& operator*=(double s) {
        red *= s;
        green *= s;
        blue *= s;
        return *this;
    }
};

inline Color operator+(Color a, const Color& b) { return a += b; }
inline Color operator-(Color a, const Color& b) { return a -= b; }
inline Color operator*(Color a, const Color& b) { return a *= b; }
inline Color operator*(Color a, double s) { return a *= s; }
inline Color operator*(double s, Color a) { return a *= s; }
// Compares exactly, without tolerance; a NaN channel makes a colour unequal even to itself.
inline bool operator==(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(const Color& a, const Color& b) { return !(a == b); }

// Three floats; a default-constructed fColor is black (0, 0, 0).
struct fColor {
    float red = 0, green = 0, blue = 0;
    fColor() = default;
    fColor(float r, float g, float b) : red(r), green(g), blue(b) {}

    float& operator[](int i) { return i == 0 ? red : (i == 1 ? green : blue); }
    float operator[](int i) const { return i == 0 ? red : (i == 1 ? green : blue); }
};
