/*
 * Checks that the chat style sheet loads from the default paths and has a ".name {" rule for every
 * span class, and that paths whose third directory is an empty temporary one yield no sheet.
 */
#include "ui/core/chat/QVChatStyleSheet.h"

#include <gtest/gtest.h>

#include "client/platform/Paths.h"
#include "tests/client/support/TempDir.h"

namespace qv::ui {
namespace {

TEST(QVChatStyleSheetTest, ComesFromTheApplicationsResourcesOrNotAtAll) {
  const std::optional<std::string> shipped = chatstyle::load(defaultPaths());
  ASSERT_TRUE(shipped);
  for (const std::string_view name : chatstyle::kSpanClasses) {
    EXPECT_NE(shipped->find(std::string(".").append(name).append(" {")), std::string::npos) << name;
  }

  qv::testing::TempDir empty;
  EXPECT_FALSE(chatstyle::load(Paths({}, {}, empty.path())));
}

}  // namespace
}  // namespace qv::ui
