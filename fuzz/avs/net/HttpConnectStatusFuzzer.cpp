// Any answer header from an HTTP proxy gives a status without reading past
// its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avs/net/HttpTunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  const std::string_view header(reinterpret_cast<const char*>(apData), aSize);
  if (avs::ParseConnectStatus(header) > 999999999u) std::abort();
  return 0;
}
