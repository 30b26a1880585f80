/*
 * Evaluates a parameter from its connected function when there is one and otherwise from the
 * constant its derived kind supplies, counting each evaluation in the host data it owns. After a
 * set, noteSet records the context and passes the change on to the observers.
 */
#include "host/Param.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "host/ParamObj.h"
#include "standin/ColorScalar.h"
#include "standin/HostData.h"

namespace {
// Drops the fraction, so 2.9 gives 2 and -2.9 gives -2. The limits come first because casting a
// double outside int's range is undefined.
int truncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// The parameter's place in its owner's list, -1 when it is not there.
int indexInOwner(const Param& param) {
    if (!param.owner) return -1;
    const auto& list = param.owner->params;
    const auto found = std::find(list.begin(), list.end(), &param);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}
}  // namespace

Param::Param(ParamObj* owner_) : owner(owner_), hostData(new ParamHostData) {}

Param::~Param() { delete hostData; }

int Param::GetInt(FunContext* ctx) {
    ++hostData->evaluations;
    return truncateToInt(function ? ColorToScalar(function(ctx)) : ConstantDouble());
}

double Param::GetDouble(FunContext* ctx) {
    ++hostData->evaluations;
    return function ? ColorToScalar(function(ctx)) : ConstantDouble();
}

Color Param::GetColor(FunContext* ctx) {
    ++hostData->evaluations;
    return function ? function(ctx) : ConstantColor();
}

void Param::SetFunction(ScalarFunction f) {
    // An empty f must not be wrapped: the wrapper itself would count as connected and throw when
    // called.
    if (!f) {
        function = nullptr;
        return;
    }
    function = [f = std::move(f)](FunContext* ctx) { return Color(f(ctx)); };
}

void Param::SetColorFunction(ColorFunction f) { function = std::move(f); }

void Param::Disconnect() { function = nullptr; }

void ParamHostData::AddObserver(Observer observer) {
    if (observer) observers.push_back(std::move(observer));
}

void Param::NotifyUIObserversOfChange(int what, int index) {
    ++hostData->changeNotifications;
    // A copy, so that an observer may add observers while it is told.
    const std::vector<ParamHostData::Observer> toTell = hostData->observers;
    for (const ParamHostData::Observer& observer : toTell) observer(this, what, index);
}

void Param::noteSet(FunContext* ctx) {
    // Stored before the observers run, so that they can already read the context of this set.
    hostData->lastSetContext = ctx;
    NotifyUIObserversOfChange(-1, indexInOwner(*this));
}

// Leaves the owner and the host data alone, so counters and observers stay with their own
// parameter.
void Param::copyAttributesAndFunction(const Param& other) {
    name = other.name;
    displayKind = other.displayKind;
    displayFlag = other.displayFlag;
    groupIndex = other.groupIndex;
    function = other.function;
}
