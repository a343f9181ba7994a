/*
 * Judges a peer's bytes against the reopen line as they arrive, so a message that comes in pieces
 * is held until it is whole.
 */
#include "ui/core/InstanceMessage.h"

#include <algorithm>

namespace qv::ui::instance_message {

Verdict judge(std::span<const std::uint8_t> received) {
  if (received.size() > kMaxBytes) return Verdict::kInvalid;
  // Only the bytes received so far are compared, so a partial prefix such as "reo" waits for more
  // instead of being dropped.
  const std::size_t compared = std::min(received.size(), kReopen.size());
  const bool prefixMatches = std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(compared),
                                        kReopen.begin(), [](std::uint8_t byte, char expected) {
                                          return byte == static_cast<std::uint8_t>(expected);
                                        });
  if (!prefixMatches) return Verdict::kInvalid;
  if (received.size() < kReopen.size()) return Verdict::kIncomplete;
  // Bytes past the newline make it invalid: "reopen\n" followed by anything is dropped, not
  // answered.
  return received.size() == kReopen.size() ? Verdict::kReopen : Verdict::kInvalid;
}

}  // namespace qv::ui::instance_message
