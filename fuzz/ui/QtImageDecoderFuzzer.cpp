// Downloaded pictures (room pictures, photos, gift pictures) through the
// windows' decoder: whatever the bytes claim, no crash, and a picture is
// only ever one that fits the decoder's allocation bound. The same bytes
// then go to the chat logs' resting pictures (other members' pictures,
// read as GIFs only): a still made is a PNG no larger than a log shows.
//
// Qt's image readers, and the libraries beneath them (libpng, libjpeg), are
// system libraries built without coverage: libFuzzer sees none of their
// branches, keeps nothing but the seeds and mutates blindly. What the
// readers tell of each input stands in for their branches: which reader
// took it, whether its header gave a size and which pixel format it claims,
// and what was decoded (pixel format, depth, colour table, alpha, text
// keys), each noted per reader in libFuzzer's extra counters; and each kind
// of message the readers send through Qt's message handler (their refusals,
// libpng's and libjpeg's warnings), each a branch taken deep inside them.
// An input that drives a reader somewhere new is kept and worked on. Sizes
// are left out on purpose: rewarding larger pictures would steer the search
// to slow decodes of tens of megabytes.
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/qt/QtImageDecoder.h"
#include "ui/qt/RestingPicture.h"

namespace {

enum Aspect : std::size_t {
  kHeaderRead,
  kHeaderPixelFormat,
  kPixelFormat,
  kDepth,
  kColours,
  kTextKeys,
  kAspects
};
constexpr std::size_t kReaders = 32;  // reader names hash into these
constexpr std::size_t kValues = 64;
constexpr std::size_t kMessages = 1024;  // message texts hash into these, per reader

// libFuzzer reads this section after each input as extra coverage.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t
    gSeen[kReaders * kAspects * kValues];
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t
    gMessages[kReaders * kMessages];

// The reader of the input at hand, for the messages it causes.
std::size_t gReader = 0;

void Note(std::size_t auiReader, Aspect aAspect, std::uint64_t auiValue) {
  gSeen[(auiReader * kAspects + aAspect) * kValues + auiValue % kValues] = 1;
}

// 0 for none, else the number of bits: a count by its order.
std::uint64_t Order(qint64 aiValue) {
  return aiValue <= 0 ? 0 : std::bit_width(static_cast<std::uint64_t>(aiValue));
}

// Notes the message by the words that name the branch a reader took, and
// keeps it off standard error. The input's own bytes show in messages too
// and would make every input look new, so only words in lower case or with
// a capital first letter count (not numbers, nor "IHDR"), a lone word
// between colons does not (a chunk's name: "libpng warning: zIHc: CRC
// error"), and a part of three words or more ends the message (what follows
// is the input's text: "XPM color specification is missing: ...").
void NoteMessage(QtMsgType, const QMessageLogContext&, const QString& aMessage) {
  std::size_t hash = 0;
  bool noted = false;
  for (const QByteArray& part : aMessage.toUtf8().split(':')) {
    std::vector<QByteArray> words;
    for (const QByteArray& word : part.split(' ')) {
      const bool name = word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                        });
      if (name && word.mid(1) == word.mid(1).toLower()) words.push_back(word);
    }
    if (words.size() < 2) continue;
    for (const QByteArray& word : words) hash = qHash(word, hash);
    noted = true;
    if (words.size() >= 3) break;
  }
  if (noted) gMessages[gReader * kMessages + hash % kMessages] = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::ui::QtImageDecoder decoder;
  [[maybe_unused]] static const QtMessageHandler previous = qInstallMessageHandler(NoteMessage);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The header as the reader that takes the bytes sees it; only the decoder
  // below reads the pixels.
  QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&raw);
  buffer.open(QIODevice::ReadOnly);
  QImageReader header(&buffer);
  const std::size_t reader = qHash(header.format()) % kReaders;
  gReader = reader;
  Note(reader, kHeaderRead, header.canRead() + 2 * header.size().isValid());
  Note(reader, kHeaderPixelFormat, static_cast<std::uint64_t>(header.imageFormat()));

  const QByteArray still = qv::ui::restingPicture(raw);
  if (!still.isEmpty()) {
    QBuffer stillBuffer;
    stillBuffer.setData(still);
    stillBuffer.open(QIODevice::ReadOnly);
    QImageReader png(&stillBuffer, QByteArrayLiteral("png"));
    png.setAutoDetectImageFormat(false);
    const QImage first = png.read();
    if (first.isNull() || first.width() > qv::ui::kMaxStillSide || first.height() > qv::ui::kMaxStillSide) {
      std::abort();
    }
  }

  const std::shared_ptr<const qv::ui::Picture> picture = decoder.decode(bytes);
  if (!picture) return 0;
  const QImage& image = static_cast<const qv::ui::QtPicture&>(*picture).image;
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) std::abort();
  constexpr qsizetype kLimit = qsizetype{qv::ui::QtImageDecoder::kAllocationLimitMb} * 1024 * 1024;
  if (image.sizeInBytes() > kLimit) std::abort();

  Note(reader, kPixelFormat, static_cast<std::uint64_t>(image.format()));
  Note(reader, kDepth, static_cast<std::uint64_t>(image.depth()));
  Note(reader, kColours, Order(image.colorCount()) + 32 * image.hasAlphaChannel());
  Note(reader, kTextKeys, static_cast<std::uint64_t>(image.textKeys().size()));
  return 0;
}
