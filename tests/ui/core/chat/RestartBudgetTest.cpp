#include "ui/core/chat/RestartBudget.h"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(RestartBudgetTest, RestartsSpreadOutGoOnAndATightRunEndsThemForGood) {
  RestartBudget spread(3, 60'000);
  // Three in a window, the fourth once the first has left it.
  for (const std::int64_t at : {0, 10, 20, 60'000, 60'010, 60'020, 120'000}) EXPECT_TRUE(spread.take(at)) << at;

  RestartBudget tight(3, 60'000);
  for (const std::int64_t at : {0, 1, 2}) EXPECT_TRUE(tight.take(at)) << at;
  EXPECT_FALSE(tight.take(59'999));
  // Refused once, refused from then on, however long after.
  EXPECT_FALSE(tight.take(60'000));
  EXPECT_FALSE(tight.take(10'000'000));
}

}  // namespace
}  // namespace qv::ui
