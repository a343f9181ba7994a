// A desktop entry found in the autostart folder, written by any program.
// Whatever it holds, reading it never fails, and an entry written for a
// program always reads back as running that program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/core/LoginItems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qv::ui::LoginItems;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LoginItems::entryRuns(bytes, "/usr/bin/quaver");

  // The bytes as a program's file name.
  const std::string program = "/" + std::string(bytes);
  const std::string entry = LoginItems::entryText(program);
  if (!entry.empty() && !LoginItems::entryRuns(entry, program)) std::abort();
  return 0;
}
