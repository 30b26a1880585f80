#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/ZarnApi.h"
#include "host/ZarnStream.h"

class ParamObj;

// A host parameter: a constant, or a function of the evaluation context connected to it. Reads
// convert between the kinds: a scalar read as a colour is grey, a colour read as a scalar gives
// the mean of its channels, GetInt truncates toward zero.
class ZARN_API Param {
public:
    using ScalarFunction = std::function<double(FunContext*)>;
    using ColorFunction = std::function<Color(FunContext*)>;

    explicit Param(ParamObj* owner);
    virtual ~Param();
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    virtual int GetInt(FunContext* ctx);
    virtual double GetDouble(FunContext* ctx);
    virtual Color GetColor(FunContext* ctx);

    // Writes a constant (disconnecting any function) and tells the observers.
    virtual void Set(double value, FunContext* ctx) = 0;
    virtual void Set(int value, FunContext* ctx) = 0;
    virtual void Set(const Color& value, FunContext* ctx) = 0;
    virtual bool Load(ZarnInputStream& in) = 0;
    virtual void Save(ZarnOutputStream& out) = 0;

    // Copies value, range, function and attributes from a parameter of the same kind.
    virtual void CopyFrom(const Param& other) = 0;
    virtual const char* KindName() const = 0;  // "double", "int" or "color"

    void SetFunction(ScalarFunction f);
    void SetColorFunction(ColorFunction f);
    void Disconnect();
    bool IsFunction() const { return static_cast<bool>(function); }

    void NotifyUIObserversOfChange(int what, int index);

    ParamObj* owner;
    std::string name;
    int displayKind = 0;
    int displayFlag = 0;
    int groupIndex = -1;

    // Observation: every Get* counts one evaluation.
    std::uint64_t evaluations = 0;

protected:
    virtual Color ConstantColor() const = 0;
    virtual double ConstantDouble() const = 0;

    ColorFunction function;  // scalar functions are held as grey colours
};

template <class T>
class ZARN_API SParam : public Param {
public:
    SParam(ParamObj* owner, T defaultValue);

    void SetRange(T lo, T hi);

    void Set(double value, FunContext* ctx) override;
    void Set(int value, FunContext* ctx) override;
    void Set(const Color& value, FunContext* ctx) override;
    bool Load(ZarnInputStream& in) override;
    void Save(ZarnOutputStream& out) override;
    void CopyFrom(const Param& other) override;
    const char* KindName() const override;

    T value;
    T minimum;
    T maximum;

protected:
    Color ConstantColor() const override;
    double ConstantDouble() const override;
};

extern template class SParam<double>;
extern template class SParam<int>;
extern template class SParam<Color>;
