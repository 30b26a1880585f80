#pragma once
#include <functional>
#include <string>
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/ZarnApi.h"
#include "host/ZarnStream.h"

class ParamObj;
struct ParamHostData;

// A host parameter: a constant, or a function of the evaluation context connected to it. Reads
// convert between the kinds: a scalar read as a colour is grey, a colour read as a scalar gives
// the mean of its channels (exactly the channel value for a grey), GetInt truncates toward zero
// (saturating at the int limits, NaN reads as 0). Writes convert the other way: a double written
// to an int parameter is rounded to the nearest integer, and every written or loaded value is
// clamped to the range (per channel for colours); a NaN, which no range holds, is refused by a
// parameter that has a range (narrower than the widest its kind allows), which then keeps its
// value and function. SetRange does not move the current value, and a connected function's
// results are not clamped.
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

    // Tells the parameter's observers in the host's editor; Set does so with what = -1 and the
    // parameter's index in its owner's list (-1 when it is not there). Set does not tell the owner:
    // the owner's notifications are what the plug-in itself announces.
    void NotifyUIObserversOfChange(int what, int index);

    ParamObj* owner;
    std::string name;
    int displayKind = 0;
    int displayFlag = 0;
    int groupIndex = -1;

protected:
    void copyAttributesAndFunction(const Param& other);
    void noteSet(FunContext* ctx);

    virtual Color ConstantColor() const = 0;
    virtual double ConstantDouble() const = 0;

    ColorFunction function;  // scalar functions are held as grey colours

private:
    friend struct ParamHostData;
    ParamHostData* hostData;  // what the host keeps of the parameter for itself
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

private:
    bool refuses(bool givenNaN) const;  // a NaN given to a parameter with a range
};

extern template class SParam<double>;
extern template class SParam<int>;
extern template class SParam<Color>;
