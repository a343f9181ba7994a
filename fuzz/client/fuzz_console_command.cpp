// The console's reader of typed lines: any bytes make a command or nothing,
// and every word and rest of line stays inside the line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/console/ConsoleCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto command = qv::console::parseConsoleLine(line);
  if (!command) return 0;
  for (std::size_t n = 0; n <= command->words.size() + 1; ++n) {
    if (command->restAfter(n).size() > size) __builtin_trap();
  }
  for (const auto& word : command->words) (void)qv::console::parseId(word);
  return 0;
}
