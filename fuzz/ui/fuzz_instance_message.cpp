// What a local peer says to the running application: whatever the bytes, fed
// whole or a piece at a time, the verdict is reopen only for the exact line,
// and a verdict once given does not change as more bytes come.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/core/InstanceMessage.h"

using qv::ui::instance_message::judge;
using qv::ui::instance_message::kReopen;
using qv::ui::instance_message::Verdict;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(data, size);
  const bool exact = size == kReopen.size() &&
                     std::equal(kReopen.begin(), kReopen.end(), data, [](char a, std::uint8_t b) {
                       return static_cast<std::uint8_t>(a) == b;
                     });
  if ((judge(bytes) == Verdict::kReopen) != exact) std::abort();
  // As the bytes arrive: once the prefix is judged, longer prefixes never
  // become acceptable again.
  bool invalid = false;
  for (std::size_t length = 0; length <= size; ++length) {
    const Verdict verdict = judge(bytes.first(length));
    if (invalid && verdict != Verdict::kInvalid) std::abort();
    if (verdict == Verdict::kInvalid) invalid = true;
  }
  return 0;
}
