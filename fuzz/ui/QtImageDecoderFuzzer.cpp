// Downloaded pictures (room pictures, photos, gift pictures) through the
// windows' decoder: whatever the bytes claim, no crash, and a picture is
// only ever one that fits the decoder's allocation bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ui/qt/QtImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::ui::QtImageDecoder decoder;
  const std::shared_ptr<const qv::ui::Picture> picture =
      decoder.decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!picture) return 0;
  const QImage& image = static_cast<const qv::ui::QtPicture&>(*picture).image;
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) std::abort();
  constexpr qsizetype kLimit = qsizetype{qv::ui::QtImageDecoder::kAllocationLimitMb} * 1024 * 1024;
  if (image.sizeInBytes() > kLimit) std::abort();
  return 0;
}
