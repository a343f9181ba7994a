#include "ui/core/chat/RestartBudget.h"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(RestartBudgetTest, RestartsSpreadOutGoOnAndATightRunWaitsForTheWindowToRoll) {
  RestartBudget spread(3, 60'000);
  // Three in a window, the fourth once the first has left it.
  for (const std::int64_t at : {0, 10, 20, 60'000, 60'010, 60'020, 120'000}) EXPECT_TRUE(spread.take(at)) << at;

  RestartBudget tight(3, 60'000);
  for (const std::int64_t at : {0, 1, 2}) {
    EXPECT_EQ(tight.nextAt(at), at);
    EXPECT_TRUE(tight.take(at)) << at;
  }
  EXPECT_EQ(tight.nextAt(2), 60'000);
  EXPECT_FALSE(tight.take(59'999));
  EXPECT_EQ(tight.nextAt(59'999), 60'000);
  // Slowed, not ended: each restart once the oldest counted leaves the
  // window.
  EXPECT_TRUE(tight.take(60'000));
  EXPECT_EQ(tight.nextAt(60'000), 60'001);
  EXPECT_FALSE(tight.take(60'000));
  EXPECT_TRUE(tight.take(60'001));
  EXPECT_TRUE(tight.take(60'002));
  EXPECT_FALSE(tight.take(60'003));
  EXPECT_EQ(tight.nextAt(60'003), 120'000);
  // Long after, as if it had never ended.
  EXPECT_TRUE(tight.take(10'000'000));
  EXPECT_EQ(tight.nextAt(10'000'000), 10'000'000);
}

}  // namespace
}  // namespace qv::ui
