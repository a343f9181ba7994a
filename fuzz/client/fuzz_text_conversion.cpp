// Text from peers and web services at the GB18030 boundary: decoding never
// yields half a character, and whatever decodes converts back and forth
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/model/QVUitilyText.h"

using qv::QVUitilyText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // As GB18030 from a peer.
  const std::string text = QVUitilyText::exchangeString(std::string_view(bytes), qv::kEncodingGB18030);
  const std::optional<std::string> again = QVUitilyText::exchangeC(text);
  if (!again) std::abort();  // decoded text is always valid UTF-8
  if (QVUitilyText::exchangeString(std::string_view(*again), qv::kEncodingGB18030) != text) std::abort();

  // As UTF-8 from the user, toward a kernel field.
  if (const std::optional<std::string> gb = QVUitilyText::exchangeC(bytes)) {
    if (QVUitilyText::exchangeString(std::string_view(*gb), qv::kEncodingGB18030) != bytes) std::abort();
    const std::size_t limit = size % 64;
    const std::optional<std::string> cut = QVUitilyText::exchangeC(bytes, limit);
    if (!cut || cut->size() > limit || gb->compare(0, cut->size(), *cut) != 0) std::abort();
    // A cut text is still whole characters.
    if (QVUitilyText::exchangeString(std::string_view(*cut), qv::kEncodingGB18030).empty() && !cut->empty()) {
      std::abort();
    }
  }

  // As a URL-coded answer (up to its first zero byte, as it arrives).
  static_cast<void>(QVUitilyText::exchangeStringHasURLCode(bytes.c_str()));
  static_cast<void>(QVUitilyText::exchangeStringHasURLCode(bytes.c_str(), qv::kEncodingUTF8));
  static_cast<void>(QVUitilyText::exchangeIpToLongValue(bytes));
  return 0;
}
