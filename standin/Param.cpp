#include "host/Param.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "host/ParamObj.h"
#include "standin/ColorScalar.h"

namespace {
int truncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

Param::Param(ParamObj* owner_) : owner(owner_) {}

Param::~Param() = default;

int Param::GetInt(FunContext* ctx) {
    ++evaluations;
    return truncateToInt(function ? ColorToScalar(function(ctx)) : ConstantDouble());
}

double Param::GetDouble(FunContext* ctx) {
    ++evaluations;
    return function ? ColorToScalar(function(ctx)) : ConstantDouble();
}

Color Param::GetColor(FunContext* ctx) {
    ++evaluations;
    return function ? function(ctx) : ConstantColor();
}

void Param::SetFunction(ScalarFunction f) {
    if (!f) {
        function = nullptr;
        return;
    }
    function = [f = std::move(f)](FunContext* ctx) { return Color(f(ctx)); };
}

void Param::SetColorFunction(ColorFunction f) { function = std::move(f); }

void Param::Disconnect() { function = nullptr; }

void Param::AddObserver(Observer observer) {
    if (observer) observers.push_back(std::move(observer));
}

int Param::IndexInOwner() const {
    if (!owner) return -1;
    const auto& list = owner->params;
    const auto found = std::find(list.begin(), list.end(), this);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void Param::NotifyUIObserversOfChange(int what, int index) {
    ++changeNotifications;
    // A copy, so that an observer may add observers while it is told.
    const std::vector<Observer> toTell = observers;
    for (const Observer& observer : toTell) observer(this, what, index);
}

void Param::noteSet(FunContext* ctx) {
    lastSetContext = ctx;
    NotifyUIObserversOfChange(-1, IndexInOwner());
}

void Param::copyAttributesAndFunction(const Param& other) {
    name = other.name;
    displayKind = other.displayKind;
    displayFlag = other.displayFlag;
    groupIndex = other.groupIndex;
    function = other.function;
}
