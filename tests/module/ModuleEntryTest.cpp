// The exports reached by linking the module's code. Exports.h comes last: once the export Plugin()
// is declared, the factory class is only reachable as "class Plugin".
#include "module/Factories.h"
#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

#include "module/Exports.h"

namespace {
ModuleExports linkedExports() { return {&Version, &AboutString, &NumPlugs, &Plugin}; }
}  // namespace

TEST(ModuleEntry, ExportsAndFactoriesAnswerTheirIdentities) { ExpectModuleAnswers(linkedExports()); }

TEST(ModuleEntry, EachCallGivesANewFactoryThatAnswersAlike) { ExpectDistinctFactoriesAnswerAlike(linkedExports()); }

TEST(ModuleEntry, FogFactoryAndObjectNamesDiffer) {
    class Plugin* factory = KeepFactory(CreateFactory(0));
    Plugged* fog = factory->Create();
    EXPECT_NE(TakeTypeName(factory), fog->TypeName());
    EXPECT_EQ(factory->UniqueID(), 2299883557u);
    delete fog;
}
