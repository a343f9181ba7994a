// The picture a moving picture of the chat logs rests on: the first frame of
// an animated GIF, as a PNG; nothing for a picture that does not move, one
// larger than a log shows, bytes that are no picture, or pictures of other
// kinds, however many frames they hold. The stills are made away from the
// GUI thread.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include "ui/qt/ChatWebView.h"
#include "ui/qt/RestingPicture.h"

namespace qv::ui {
namespace {

QByteArray art(const char* relative) {
  QFile file(QStringLiteral(QV_UI_ART_DIR "/") + QLatin1String(relative));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage decoded(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).read().convertToFormat(QImage::Format_ARGB32);
}

// The PNG's picture; null when it is none.
QImage fromPng(const QByteArray& png) {
  return png.startsWith("\x89PNG") ? decoded(png) : QImage();
}

// An icon file of two pictures: to a reader that guesses the format from
// the bytes it is a picture of two frames, as a moving GIF is.
QByteArray twoIcons() {
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  QByteArray one;
  QBuffer buffer(&one);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, "ico").write(picture)) return {};
  // The header (6 bytes: reserved, type, count), one 16-byte entry, then
  // the picture's bytes at the offset the entry gives.
  constexpr int kHead = 6;
  constexpr int kEntry = 16;
  const QByteArray entry = one.mid(kHead, kEntry);
  const QByteArray data = one.mid(kHead + kEntry);
  const auto offset = [](int at) {
    QByteArray bytes(4, '\0');
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((at >> (8 * k)) & 0xFF);
    return bytes;
  };
  QByteArray two = one.left(4) + QByteArray("\x02\x00", 2);
  two += entry.left(12) + offset(kHead + 2 * kEntry);
  two += entry.left(12) + offset(kHead + 2 * kEntry + static_cast<int>(data.size()));
  return two + data + data;
}

TEST(RestingPictureTest, AnAnimatedPictureRestsOnItsFirstFrame) {
  for (const char* name : {"server/zell/EmotionsImage/0.gif", "app/Icon_peer1.gif", "app/Icon_smalltrumpet.gif"}) {
    SCOPED_TRACE(name);
    const QByteArray gif = art(name);
    ASSERT_FALSE(gif.isEmpty());
    const QImage still = fromPng(restingPicture(gif));
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(still, decoded(gif));
  }
}

TEST(RestingPictureTest, NothingRestsWhatDoesNotMoveIsTooLargeIsNoPictureOrNoGif) {
  const QByteArray icons = twoIcons();
  {
    QBuffer buffer;
    buffer.setData(icons);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_EQ(QImageReader(&buffer).imageCount(), 2) << "the fixture moves to a reader that guesses";
  }
  QByteArray huge = art("server/zell/EmotionsImage/0.gif");
  ASSERT_GE(huge.size(), 10);
  // The logical screen, little-endian: 4000 x 4000 around the same frames.
  for (const int at : {6, 8}) {
    huge[at] = char(0xA0);
    huge[at + 1] = char(0x0F);
  }
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"a GIF of one frame", art("server/zell/gift/11_a_p.gif")},
      {"a PNG", art("app/Default_gift.png")},
      {"an animated GIF larger than a log shows", huge},
      {"the head of a GIF without its frames", art("server/zell/EmotionsImage/0.gif").left(100)},
      {"an icon file of two pictures", icons},
      {"not a picture", QByteArray("<html>404 not here</html>")},
      {"nothing", QByteArray()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restingPicture(c.bytes), QByteArray());
  }
}

TEST(RestingPictureTest, EveryCutOfAnAnimatedPictureGivesItsWholeFirstFrameOrNothing) {
  const QByteArray gif = art("server/zell/EmotionsImage/0.gif");
  const QImage first = decoded(gif);
  ASSERT_FALSE(first.isNull());
  for (qsizetype length = 0; length < gif.size(); ++length) {
    const QByteArray still = restingPicture(gif.left(length));
    if (still.isEmpty()) continue;
    EXPECT_EQ(fromPng(still), first) << length;
  }
}

// Other members' pictures are decoded on the stills' own thread, never on
// the GUI thread, once per address however often it is asked for; a
// picture that is no moving GIF has no still.
TEST(RestingPictureTest, StillsAreMadeAwayFromTheGuiThreadOncePerAddress) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto put = [&](const char* name, const QByteArray& bytes) {
    QFile file(folder.filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
  };
  const QString gif = put("moving.gif", art("server/zell/EmotionsImage/0.gif"));
  const QString icons = put("icons.gif", twoIcons());
  const ChatRequestFilter filter(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')), {});

  PictureStills& stills = PictureStills::shared();
  std::atomic<int> decoded{0};
  std::atomic<int> onGuiThread{0};
  stills.setDecoder([&](const QByteArray& bytes) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onGuiThread;
    ++decoded;
    return restingPicture(bytes);
  });
  QSignalSpy known(&stills, &PictureStills::known);
  EXPECT_FALSE(stills.want(gif, filter));
  EXPECT_FALSE(stills.want(icons, filter));
  EXPECT_FALSE(stills.want(gif, filter));
  QElapsedTimer clock;
  clock.start();
  while (known.count() < 2 && clock.elapsed() < 10'000) known.wait(100);
  stills.setDecoder(restingPicture);

  ASSERT_EQ(known.count(), 2);
  EXPECT_EQ(decoded, 2);
  EXPECT_EQ(onGuiThread, 0);
  ASSERT_TRUE(stills.still(gif).has_value());
  EXPECT_TRUE(stills.still(gif)->endsWith(QLatin1String(".png")));
  EXPECT_EQ(stills.still(icons), QString());
  EXPECT_TRUE(stills.want(gif, filter));
}

}  // namespace
}  // namespace qv::ui
