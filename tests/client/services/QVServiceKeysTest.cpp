/*
 * Checks that QVServiceKeys reads named string keys from a JSON setting file. The bundled setting
 * must give a statistics salt of a fixed shape. Any file that is missing, cannot be parsed or has
 * the wrong shape gives no key at all.
 */
#include "client/services/QVServiceKeys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/platform/AtomicFile.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

TEST(QVServiceKeysTest, TheShippedSettingHoldsTheStatisticsSalt) {
  const QVServiceKeys keys =
      QVServiceKeys::load(Paths::fromEnvironment().bundleResource("serviceKeys", "json"));
  const std::optional<std::string> salt = keys.keyNamed(servicekeys::kStatisticsSalt);
  ASSERT_TRUE(salt);
  // Only the salt's length and alphabet are checked, not its value, so the shipped value can
  // change as long as it keeps this shape.
  EXPECT_EQ(salt->size(), 21u);
  EXPECT_TRUE(std::ranges::all_of(*salt, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '[' || c == ']';
  }));
}

TEST(QVServiceKeysTest, ASettingThatCannotBeReadGivesNoKeys) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "serviceKeys.json";
  // Each text fails in its own way: an empty file, an unclosed object, an array at the root,
  // "keys" that is not an object, and a salt that is a number rather than a string.
  for (const char* text : {"", "{", "[]", R"({"keys": "x"})", R"({"keys": {"statistics.salt": 5}})"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(writeFileAtomically(file, text));
    EXPECT_FALSE(QVServiceKeys::load(file).keyNamed(servicekeys::kStatisticsSalt));
  }
  EXPECT_FALSE(QVServiceKeys::load(dir.path() / "none.json").keyNamed(servicekeys::kStatisticsSalt));

  // Keys other than the salt constant can be looked up by name too.
  ASSERT_TRUE(writeFileAtomically(file, R"({"keys": {"statistics.salt": "s", "other": "o"}})"));
  EXPECT_EQ(QVServiceKeys::load(file).keyNamed("other"), "o");
}

}  // namespace
}  // namespace qv
