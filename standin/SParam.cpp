/*
 * Keeps a parameter's constant as a double, int or Color, with one template for the shared steps
 * and small overloads for what differs by kind. A set first checks for a NaN it must refuse, then
 * disconnects the function, converts and clamps the value, stores it and calls noteSet. Load
 * follows the same order but needs no conversion and tells no observers.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "host/ExtremeHelper.h"
#include "host/Param.h"
#include "standin/ColorScalar.h"

namespace {
// Conversions of written values into a parameter's kind.
template <class T>
T fromDouble(double v);
template <>
double fromDouble<double>(double v) {
    return v;
}
// Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3. This
// differs from GetInt on a connected function, which truncates, so 2.9 is stored as 3 when set but
// read as 2 from a function.
template <>
int fromDouble<int>(double v) {
    if (std::isnan(v)) return 0;
    const double rounded = std::round(v);
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}
template <>
Color fromDouble<Color>(double v) {
    return Color(v);
}

template <class T>
T fromColor(const Color& c) {
    return fromDouble<T>(ColorToScalar(c));
}
// Keeps the three channels; the general version would flatten them to a single grey value.
template <>
Color fromColor<Color>(const Color& c) {
    return c;
}

// NaN fails both comparisons and comes back unchanged, so clamping alone cannot keep it out of a
// range.
double clampScalar(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
double clampTo(double v, double lo, double hi) { return clampScalar(v, lo, hi); }
Color clampTo(const Color& v, const Color& lo, const Color& hi) {
    return {clampScalar(v.red, lo.red, hi.red), clampScalar(v.green, lo.green, hi.green),
            clampScalar(v.blue, lo.blue, hi.blue)};
}

double lowest(double a, double b) { return std::min(a, b); }
double highest(double a, double b) { return std::max(a, b); }
int lowest(int a, int b) { return std::min(a, b); }
int highest(int a, int b) { return std::max(a, b); }
// Works channel by channel, so bounds (0, 1, 0) and (1, 0, 1) are sorted into (0, 0, 0) and (1, 1,
// 1).
Color lowest(const Color& a, const Color& b) {
    return {std::min(a.red, b.red), std::min(a.green, b.green), std::min(a.blue, b.blue)};
}
Color highest(const Color& a, const Color& b) {
    return {std::max(a.red, b.red), std::max(a.green, b.green), std::max(a.blue, b.blue)};
}

bool isNaN(double v) { return std::isnan(v); }
bool isNaN(int) { return false; }
bool isNaN(const Color& v) { return std::isnan(v.red) || std::isnan(v.green) || std::isnan(v.blue); }

// A range narrower than the widest the kind allows was set.
template <class T>
bool hasRange(const T& minimum, const T& maximum) {
    // Compares with the same extremes the constructor starts from, so a parameter whose range was
    // never set counts as having none.
    T lo, hi;
    ExtremeHelper::GetExtremes(&lo, &hi);
    return !(minimum == lo && maximum == hi);
}

bool readValue(ZarnInputStream& in, double* v) { return in.ReadDouble(v); }
bool readValue(ZarnInputStream& in, int* v) { return in.ReadInt(v); }
bool readValue(ZarnInputStream& in, Color* v) { return in.ReadColor(v); }
void writeValue(ZarnOutputStream& out, double v) { out.WriteDouble(v); }
void writeValue(ZarnOutputStream& out, int v) { out.WriteInt(v); }
void writeValue(ZarnOutputStream& out, const Color& v) { out.WriteColor(v); }

Color asColor(double v) { return Color(v); }
Color asColor(int v) { return Color(static_cast<double>(v)); }
Color asColor(const Color& v) { return v; }
double asDouble(double v) { return v; }
double asDouble(int v) { return v; }
double asDouble(const Color& v) { return ColorToScalar(v); }

template <class T>
const char* kindName();
template <>
const char* kindName<double>() {
    return "double";
}
template <>
const char* kindName<int>() {
    return "int";
}
template <>
const char* kindName<Color>() {
    return "color";
}
}  // namespace

// The default value is stored as given, with the widest bounds its kind allows.
template <class T>
SParam<T>::SParam(ParamObj* owner_, T defaultValue) : Param(owner_), value(defaultValue) {
    ExtremeHelper::GetExtremes(&minimum, &maximum);
}

// Does not touch the current value: the new bounds apply from the next Set or Load.
template <class T>
void SParam<T>::SetRange(T lo, T hi) {
    // Given the wrong way round, the bounds are taken in order.
    minimum = lowest(lo, hi);
    maximum = highest(lo, hi);
}

// NaN is refused only under a narrowed range. With the full range a double or Color stores it,
// while an int turns it into 0.
template <class T>
bool SParam<T>::refuses(bool givenNaN) const {
    return givenNaN && hasRange(minimum, maximum);
}

template <class T>
void SParam<T>::Set(double v, FunContext* ctx) {
    if (refuses(std::isnan(v))) return;
    // The getters prefer a function to the constant, so without this the new value would never
    // show.
    function = nullptr;
    value = clampTo(fromDouble<T>(v), minimum, maximum);
    noteSet(ctx);
}

// A double holds every 32-bit int exactly, so the detour changes no value.
template <class T>
void SParam<T>::Set(int v, FunContext* ctx) {
    Set(static_cast<double>(v), ctx);
}

template <class T>
void SParam<T>::Set(const Color& v, FunContext* ctx) {
    if (refuses(isNaN(v))) return;
    function = nullptr;
    value = clampTo(fromColor<T>(v), minimum, maximum);
    noteSet(ctx);
}

template <class T>
bool SParam<T>::Load(ZarnInputStream& in) {
    // Read into a local, so that a failed read leaves value and function as they were.
    T loaded{};
    if (!readValue(in, &loaded)) return false;
    if (refuses(isNaN(loaded))) return true;  // the value was read, and refused
    function = nullptr;
    value = clampTo(loaded, minimum, maximum);
    return true;
}

// Writes the constant alone, even while a function is connected; the range is not written either.
template <class T>
void SParam<T>::Save(ZarnOutputStream& out) {
    writeValue(out, value);
}

// Copies value and range together without clamping again, and does not notify observers.
template <class T>
void SParam<T>::CopyFrom(const Param& other) {
    copyAttributesAndFunction(other);
    // A parameter of another kind gives its attributes and function only.
    if (const auto* same = dynamic_cast<const SParam<T>*>(&other)) {
        value = same->value;
        minimum = same->minimum;
        maximum = same->maximum;
    }
}

template <class T>
const char* SParam<T>::KindName() const {
    return kindName<T>();
}

template <class T>
Color SParam<T>::ConstantColor() const {
    return asColor(value);
}

template <class T>
double SParam<T>::ConstantDouble() const {
    return asDouble(value);
}

// The member definitions are visible only here, so these instantiations are what other files link
// against.
template class SParam<double>;
template class SParam<int>;
template class SParam<Color>;
