/*
 * Tests the console's line parser. The first word becomes the verb and the rest is split on blanks
 * and tabs, while `restAfter` gives the text after a word exactly as typed. `parseId` takes only
 * whole decimal numbers.
 */
#include "client/console/ConsoleCommand.h"

#include <gtest/gtest.h>

namespace qv::console {
namespace {

TEST(ConsoleCommandTest, SplitsTheVerbAndKeepsTheRestAsTyped) {
  const auto command = parseConsoleLine("  tell 5002   two  blanks\t kept ");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->verb, "tell");
  EXPECT_EQ(command->words, (std::vector<std::string>{"5002", "two", "blanks", "kept"}));
  // Index 1 skips "5002" but keeps the doubled blank and the tab between later words; the trailing
  // blank is not kept.
  EXPECT_EQ(command->restAfter(1), "two  blanks\t kept");
  EXPECT_EQ(command->restAfter(0), "5002   two  blanks\t kept");
  EXPECT_EQ(command->restAfter(9), "");
  EXPECT_FALSE(parseConsoleLine(" \t\r"));
}

TEST(ConsoleCommandTest, IdsAreWholeDecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<long long> id;
  };
  for (const Case& c : {Case{"5001", 5001}, Case{"-3", -3}, Case{"0", 0}, Case{"", std::nullopt},
                        Case{"-", std::nullopt}, Case{"12a", std::nullopt}, Case{" 1", std::nullopt},
                        Case{"1234567890123456789", std::nullopt}, Case{"+1", std::nullopt}}) {
    EXPECT_EQ(parseId(c.text), c.id) << c.text;
  }
}

}  // namespace
}  // namespace qv::console
