#pragma once
// A small plug-in type for exercising the stand-in's object framework: three parameters of the
// three kinds, one curve and two sub-plug slots, with a factory the tests register.
#include "host/ParamObj.h"
#include "host/Plugin.h"

class TestObject : public ParamObj {
public:
    static constexpr unsigned int kUniqueID = 0x7e570001u;

    TestObject() {
        ++alive;
        name = TypeName();
        AllocParams(3);
        auto* density = new SParam<double>(this, 1.5);
        density->SetRange(0.0, 10.0);
        density->name = "Density";
        params[0] = density;
        auto* steps = new SParam<int>(this, 3);
        steps->name = "Steps";
        steps->groupIndex = 0;
        params[1] = steps;
        auto* tint = new SParam<Color>(this, Color(0.5));
        tint->name = "Tint";
        tint->groupIndex = 0;
        params[2] = tint;
        parameterGroups.push_back("Look");
        gradients.push_back(new CurveHolder(3, "Curve"));
        AllocSubPlugs(2);
        subPlugNames[0] = "First";
        subPlugNames[1] = "Second";
    }
    ~TestObject() override { --alive; }

    unsigned int UniqueID() override { return kUniqueID; }
    const char* TypeName() override { return "Test object"; }
    void Update(int index, FunContext* ctx) override {
        ++updates;
        ParamObj::Update(index, ctx);
    }

    int updates = 0;
    static inline int alive = 0;
};

// No destructor slot, as the host's factory interface fixes.
class TestObjectPlug : public Plugin {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    unsigned int UniqueID() override { return TestObject::kUniqueID; }
    Plugged* Create() override { return new TestObject(); }
};

// Registers the test type once; factories live for the whole process, as the host keeps them.
inline void RegisterTestObject() {
    static TestObjectPlug factory;
    RegisterPlugin(&factory);
}
