#include "client/platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <utility>

namespace qv {

namespace {

struct IconvCloser {
  void operator()(void* descriptor) const { ::iconv_close(static_cast<iconv_t>(descriptor)); }
};
using Descriptor = std::unique_ptr<void, IconvCloser>;

// Opening a descriptor costs more than a short conversion, and one
// descriptor must not be shared between threads: each thread keeps its own
// per pair of encodings.
iconv_t descriptorFor(std::string_view from, std::string_view to) {
  thread_local std::map<std::pair<std::string, std::string>, Descriptor> open;
  std::pair<std::string, std::string> key(from, to);
  const auto found = open.find(key);
  if (found != open.end()) return static_cast<iconv_t>(found->second.get());
  const iconv_t made = ::iconv_open(key.second.c_str(), key.first.c_str());
  if (made == reinterpret_cast<iconv_t>(-1)) return made;
  open.emplace(std::move(key), Descriptor(made));
  return made;
}

}  // namespace

bool prepareTextConversion(std::string_view from, std::string_view to) {
  return descriptorFor(from, to) != reinterpret_cast<iconv_t>(-1);
}

std::optional<std::string> convertText(std::string_view bytes, std::string_view from,
                                       std::string_view to) {
  const iconv_t descriptor = descriptorFor(from, to);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A failed conversion may leave a shift state behind.
  ::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);

  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  for (;;) {
    char* outAt = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t result = ::iconv(descriptor, &in, &inLeft, &outAt, &outLeft);
    written = out.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) {
      // Flush any state the target keeps to the end.
      outLeft = out.size() - written;
      if (::iconv(descriptor, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
      }
      written = out.size() - outLeft;
      break;
    }
    if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL: not a valid text
    out.resize(out.size() * 2);
  }
  out.resize(written);
  return out;
}

}  // namespace qv
