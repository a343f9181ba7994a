/*
 * Decodes pictures from memory or from a file with QImageReader. Both routes go through one helper
 * that sets the allocation limit before reading. A failed decode gives null, or a null image for a
 * file.
 */
#include "ui/qt/QtImageDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace qv::ui {

namespace {
QImage readWith(QImageReader& reader) {
  reader.setAllocationLimit(QtImageDecoder::kAllocationLimitMb);
  return reader.read();
}
}  // namespace

std::shared_ptr<const Picture> QtImageDecoder::decode(std::string_view bytes) const {
  // Wraps the caller's bytes without copying them; they are only read before this call returns.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = readWith(reader);
  if (image.isNull()) return nullptr;
  return std::make_shared<QtPicture>(std::move(image));
}

QImage QtImageDecoder::readFile(const QString& path) {
  QImageReader reader(path);
  return readWith(reader);
}

}  // namespace qv::ui
