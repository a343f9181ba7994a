#pragma once

#include <QImage>

#include "ui/core/Picture.h"

namespace qv::ui {

// A picture decoded by Qt.
struct QtPicture final : Picture {
  explicit QtPicture(QImage decoded) : image(std::move(decoded)) {}
  const QImage image;
};

// Qt's image readers over the bytes, with a bound on the memory a picture
// may claim (a small file can declare a vast image). Any thread.
class QtImageDecoder final : public IImageDecoder {
 public:
  // Far above any picture the windows show.
  static constexpr int kAllocationLimitMb = 64;

  std::shared_ptr<const Picture> decode(std::string_view bytes) const override;
  // The same for a file (a cached download, an application image).
  static QImage readFile(const QString& path);
};

}  // namespace qv::ui
