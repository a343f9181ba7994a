// The picture a moving picture of the chat logs rests on: the first frame of
// an animated picture, as a PNG; nothing for a picture that
// does not move, one larger than a log shows, or bytes that are no picture.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "ui/qt/ChatWebView.h"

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

TEST(RestingPictureTest, NothingRestsWhatDoesNotMoveIsTooLargeOrIsNoPicture) {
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

}  // namespace
}  // namespace qv::ui
