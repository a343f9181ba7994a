#include "ui/qt/RestingPicture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace qv::ui {

QByteArray restingPicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QByteArrayLiteral("gif"));
  // Left to guess, the reader would try every installed reader on the bytes
  // (an icon file of two pictures "moves" too).
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  // A GIF tells its frames' size before it is read, not the size of the
  // picture they are drawn on, which the first frame is made as.
  reader.setAllocationLimit(kStillAllocationLimitMb);
  if (!reader.canRead() || reader.imageCount() <= 1) return {};
  const QImage first = reader.read();
  if (first.isNull() || first.width() > kMaxStillSide || first.height() > kMaxStillSide) return {};
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!first.save(&out, "PNG")) return {};
  return png;
}

}  // namespace qv::ui
