// Feeds arbitrary text to the endpoints file reader. Whatever the text, every
// report names the file and a line, and every key it keeps reads back as one
// word; a port key always gives a port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RoomKernel/base/Endpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  const std::string_view text(reinterpret_cast<const char*>(apData), auiSize);
  const CEndpoints endpoints = CEndpoints::Parse(text, "fuzz.conf", [](std::string_view aLine) {
    if (!aLine.starts_with("endpoints: fuzz.conf:")) __builtin_trap();
  });
  for (const char* key : {endpoints::kAccountPrimary, endpoints::kAccountFirstAlternate,
                          endpoints::kAccountSecondAlternate, endpoints::kPushHost}) {
    if (const auto value = endpoints.Find(key)) {
      if (value->empty()) __builtin_trap();
      for (unsigned char c : *value) {
        if (c <= 0x20 || c == 0x7F) __builtin_trap();
      }
    }
  }
  for (const char* key : {endpoints::kAccountPort, endpoints::kPushPort}) {
    if (endpoints.Find(key) && endpoints.GetPort(key, 0) == 0) __builtin_trap();
  }
  return 0;
}
