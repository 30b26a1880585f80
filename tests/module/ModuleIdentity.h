#pragma once
// What the module's four exports must answer, checked the same way whether the exports are reached
// by linking the module's code or by loading the built module file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/Plugged.h"
#include "host/Plugin.h"
#include "loader/ModuleExports.h"

using ModuleExports = vqload::ModuleExports;

struct PlugIdentity {
    int index;
    unsigned int uniqueId;
    int objectType;
    unsigned int family;  // 0: the stand-in host's default, which the fog and the root keep
    const char* factoryTypeName;
    const char* objectTypeName;
};

inline const std::vector<PlugIdentity>& ExpectedPlugs() {
    static const std::vector<PlugIdentity> plugs = {
        {0, 0x89157025u, 7, 0, "VQ Volumetric Fog vq_fog_e5", "VQ Volumetric Fog (4e)"},
        {1, 0x07100000u, 7, 0, "Volumetrics", "Volumetrics"},
        {2, 0x07100001u, 9999999, 0x10000000u, "Surface", "Surface"},
    };
    return plugs;
}

// Factories are never released (their interface has no destructor); the host keeps them, and so
// do the tests, where the leak checker can still see them.
inline Plugin* KeepFactory(Plugin* factory) {
    static auto* kept = new std::vector<Plugin*>();
    if (factory) kept->push_back(factory);
    return factory;
}

inline std::string TakeTypeName(Plugin* factory) {
    char* text = factory->TypeName();
    std::string copy = text ? text : "<null>";
    delete[] text;
    return copy;
}

inline void ExpectModuleAnswers(const ModuleExports& m) {
    EXPECT_EQ(m.version(), 3.0);
    EXPECT_EQ(m.version(), 3.0);
    EXPECT_EQ(m.numPlugs(), 3);
    EXPECT_EQ(m.numPlugs(), 3);
    const char* about = m.aboutString();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(std::strncmp(about, "Zarnholm Volumetrics.", 21), 0) << about;
    EXPECT_EQ(m.aboutString(), about);

    for (int index : {-1, 3, 4, -1000, 1 << 30}) EXPECT_EQ(m.plugin(index), nullptr) << index;

    for (const PlugIdentity& p : ExpectedPlugs()) {
        SCOPED_TRACE(p.factoryTypeName);
        Plugin* factory = KeepFactory(m.plugin(p.index));
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->UniqueID(), p.uniqueId);
        EXPECT_EQ(factory->ObjectType(), p.objectType);
        EXPECT_EQ(factory->ObjectTypeFamily(), p.family);
        EXPECT_EQ(TakeTypeName(factory), p.factoryTypeName);
        EXPECT_EQ(factory->Flags(), 0);

        Plugged* object = factory->Create();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->UniqueID(), p.uniqueId);
        EXPECT_EQ(object->ObjectType(), p.objectType);
        EXPECT_EQ(object->ObjectTypeFamily(), p.family);
        EXPECT_STREQ(object->TypeName(), p.objectTypeName);
        EXPECT_STREQ(object->Name(), p.objectTypeName);  // the name starts as the type name
        delete object;                                   // through the virtual destructor, as the host does
    }
}

inline void ExpectDistinctFactoriesAnswerAlike(const ModuleExports& m) {
    for (const PlugIdentity& p : ExpectedPlugs()) {
        Plugin* a = KeepFactory(m.plugin(p.index));
        Plugin* b = KeepFactory(m.plugin(p.index));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b) << p.index;
        EXPECT_EQ(a->UniqueID(), b->UniqueID());
        EXPECT_EQ(a->ObjectType(), b->ObjectType());
        EXPECT_EQ(a->ObjectTypeFamily(), b->ObjectTypeFamily());
        EXPECT_EQ(TakeTypeName(a), TakeTypeName(b));
        EXPECT_EQ(a->Flags(), b->Flags());
        Plugged* fromA = a->Create();
        Plugged* fromB = b->Create();
        ASSERT_NE(fromA, nullptr);
        ASSERT_NE(fromB, nullptr);
        EXPECT_NE(fromA, fromB);
        EXPECT_STREQ(fromA->TypeName(), fromB->TypeName());
        delete fromA;
        delete fromB;
    }
}
