// The rules read their texts through the language packs, as the application
// wires them at start-up.
#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/util/util_text.h"

namespace {

struct RulesTexts : ::testing::Environment {
    void SetUp() override { kesh::setUtilTextLookup(&kesh::t); }
    void TearDown() override { kesh::setUtilTextLookup({}); }
};

[[maybe_unused]] ::testing::Environment* const kRulesTexts = ::testing::AddGlobalTestEnvironment(new RulesTexts);

} // namespace
