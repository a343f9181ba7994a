/*
 * Checks the verdicts judge gives for bytes of an instance message: a prefix of "reopen\n" is
 * incomplete, that exact line alone is a reopen, and anything else, including more than kMaxBytes
 * bytes, is invalid.
 */
#include "ui/core/InstanceMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ui::instance_message {
namespace {

// Passes the string's bytes with its explicit size, so an embedded NUL still reaches judge.
Verdict judgeText(const std::string& text) {
  return judge({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(InstanceMessageTest, OnlyTheExactReopenLineIsAccepted) {
  struct Case {
    std::string bytes;
    Verdict verdict;
  };
  const Case cases[] = {
      {"", Verdict::kIncomplete},
      {"reo", Verdict::kIncomplete},
      {"reopen", Verdict::kIncomplete},
      {"reopen\n", Verdict::kReopen},
      {"reopen\nreopen\n", Verdict::kInvalid},
      {"reopen ", Verdict::kInvalid},
      {"REOPEN\n", Verdict::kInvalid},
      {std::string("re\0pen\n", 7), Verdict::kInvalid},
      {"x", Verdict::kInvalid},
      {std::string(kMaxBytes + 1, 'r'), Verdict::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(judgeText(c.bytes), c.verdict);
  }
}

}  // namespace
}  // namespace qv::ui::instance_message
