// The generated pictures: every name a window builds from a level, a power or
// an index exists at the bounds of its values and not beyond, every picture
// the code names is drawn, every file decodes, animated pictures move, and
// each GIF decodes to the picture drawn.

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv::ui {
namespace {

QString art(const QString& relative) { return QStringLiteral(QV_UI_ART_DIR "/") + relative; }

// The generated files the art's index lists, one a line.
QStringList listedArt() {
  QStringList names;
  QFile index(art(QStringLiteral("index.txt")));
  if (!index.open(QIODevice::ReadOnly)) return names;
  while (!index.atEnd()) names << QString::fromUtf8(index.readLine()).trimmed();
  return names;
}

struct Pattern {
  const char* format;  // one %1 for the number
  int first;
  int last;
  QSize size;
  bool animated;
};

// Written from what the windows ask for: peer levels 1 to 5, VIP levels 1 to
// 127 as QuaverStar and 128 to 136 as PurpleVip 1 to 9 (and all of 1 to 136
// as the static VIP icon), powers 1 to 255, line quality 0 to 5, the music
// row's three animation steps, five flower colours.
const Pattern kPatterns[] = {
    {"app/Icon_peer%1.gif", 1, 5, {20, 20}, true},
    {"app/Icon_peer%1.png", 1, 5, {20, 20}, false},
    {"app/QuaverStar%1.gif", 1, 127, {20, 20}, true},
    {"app/PurpleVip%1.gif", 1, 9, {20, 20}, true},
    {"app/Icon_vip%1.png", 1, 136, {20, 20}, false},
    {"app/Icon_user_power%1.png", 1, 255, {20, 20}, false},
    {"app/Icon_network%1.png", 0, 5, {20, 16}, false},
    {"app/Icon_muisc_play_status%1.png", 0, 2, {16, 16}, false},
    {"app/flower%1.png", 0, 4, {289, 20}, false},
};

TEST(ArtTest, PatternedNamesExistAtTheirBoundsAndNotBeyond) {
  for (const Pattern& pattern : kPatterns) {
    const QString format = QString::fromLatin1(pattern.format);
    for (const int value : {pattern.first, pattern.last}) {
      const QString path = art(format.arg(value));
      SCOPED_TRACE(path.toStdString());
      QImageReader reader(path);
      ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
      EXPECT_EQ(reader.size(), pattern.size);
      EXPECT_EQ(reader.supportsAnimation() && reader.imageCount() > 1, pattern.animated);
    }
    for (const int beyond : {pattern.first - 1, pattern.last + 1}) {
      EXPECT_FALSE(QFile::exists(art(format.arg(beyond)))) << format.arg(beyond).toStdString();
    }
  }
}

// Each face of the face table has its picture in the application (shown in
// the input) and on the face server (shown in the chat documents, moving).
TEST(ArtTest, EveryFaceOfTheFaceTableHasItsPictures) {
  QFile table(QStringLiteral(QV_FACE_TABLE));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QJsonArray faces = QJsonDocument::fromJson(table.readAll()).array();
  ASSERT_FALSE(faces.isEmpty());
  for (const QJsonValue& face : faces) {
    const QString image = face.toObject().value(QStringLiteral("image")).toString();
    SCOPED_TRACE(image.toStdString());
    EXPECT_EQ(QImageReader(art(QStringLiteral("app/") + image + QStringLiteral(".png"))).size(), QSize(24, 24));
    QImageReader served(art(QStringLiteral("server/zell/EmotionsImage/") + image + QStringLiteral(".gif")));
    EXPECT_EQ(served.size(), QSize(24, 24));
    EXPECT_GT(served.imageCount(), 1);
  }
}

TEST(ArtTest, EveryListedFileDecodesAndNothingElseIsThere) {
  const QStringList names = listedArt();
  ASSERT_FALSE(names.isEmpty());
  int count = 0;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QImageReader reader(art(name));
    const QImage first = reader.read();
    ASSERT_FALSE(first.isNull()) << reader.errorString().toStdString();
    // The bytes are PNG or GIF whatever the name: a room picture is served
    // under the ".jpg" name the client asks for.
    const QByteArray format = QImageReader::imageFormat(art(name));
    EXPECT_TRUE(format == "png" || format == "gif") << format.toStdString();
    ++count;
  }
  // The named pictures: the buttons, icons, badges, banners, faces and
  // defaults that the windows and the chat documents show.
  for (const char* name : {"Btn_apply_mic.png", "Btn_unApply_mic.png", "Btn_home_save.png", "Btn_home_save_is.png",
                           "Btn_home_video_open.png", "Btn_home_video_close.png", "Btn_home_volume.png",
                           "Btn_home_volume_close.png", "Btn_room_play_volume.png", "Btn_room_play_volume_close.png",
                           "Btn_room_microphone_volume.png", "Btn_room_microphone_volume_close.png",
                           "Btn_muisc_play.png", "Btn_muisc_pause.png", "Icon_room_himit.png",
                           "Icon_room_unhimit.png", "Icon_room_limit_speak.png", "Icon_user_photo.png",
                           "Icon_user_seller.png", "Icon_small_loud.png", "Icon_big_loud.png",
                           "Icon_system_loud.png", "Icon_gold_loud.png", "Icon_smalltrumpet.gif",
                           "Icon_bigtrumpet.gif", "Icon_room_broadcast.png", "Icon_system_broadcast.png",
                           "Icon_page_selected.png", "Icon_notFound.png", "Web.png", "android.png", "iphone.png",
                           "PropsPic.png", "RoomMsgPic.png", "QuestionPic.png", "WarnningPic.png",
                           "HintInfoPic.png", "CallBoardPic.png", "IM_default_chatFace.png",
                           "Default_user_photo.png", "Default_room_pic.png", "Default_room_theme_pic.png",
                           "Default_popularity_anthor.png", "Default_gift.png"}) {
    EXPECT_TRUE(QFile::exists(art(QStringLiteral("app/") + QLatin1String(name)))) << name;
  }
  EXPECT_GT(count, 600);
}

// A chat log redraws for every step of every moving picture it shows, so
// each animated picture steps at most two and a half times a second on
// average, and no step flashes by in under a fifth of a second.
TEST(ArtTest, AnimatedPicturesStepSlowly) {
  int animatedCount = 0;
  for (const QString& name : listedArt()) {
    QImageReader reader(art(name));
    if (reader.format() != "gif" || reader.imageCount() < 2) continue;
    SCOPED_TRACE(name.toStdString());
    ++animatedCount;
    int loopMs = 0;
    int steps = 0;
    while (!reader.read().isNull()) {
      const int delay = reader.nextImageDelay();
      EXPECT_GE(delay, 200);
      loopMs += delay;
      ++steps;
    }
    EXPECT_EQ(steps, reader.imageCount());
    EXPECT_LE(steps * 1000, loopMs * 5 / 2);
  }
  EXPECT_GT(animatedCount, 100);
}

// The string literals of a C++ source, comments left out; each with the
// characters around it, so that a piece of a name glued to a number ("Icon_vip"
// + level) can be told from a whole name.
struct Literal {
  QString text;
  bool joined;
};

std::vector<Literal> literalsOf(const QString& source) {
  std::vector<Literal> literals;
  const qsizetype n = source.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = source[i];
    if (c == QLatin1Char('/') && i + 1 < n && source[i + 1] == QLatin1Char('/')) {
      i = source.indexOf(QLatin1Char('\n'), i);
      if (i < 0) break;
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && source[i + 1] == QLatin1Char('*')) {
      i = source.indexOf(QStringLiteral("*/"), i + 2);
      if (i < 0) break;
      i += 2;
      continue;
    }
    if (c == QLatin1Char('\'')) {
      // A digit separator (1'000), or a character literal ('"', '\'').
      if (i > 0 && source[i - 1].isLetterOrNumber()) {
        ++i;
        continue;
      }
      const qsizetype close = source.indexOf(QLatin1Char('\''), i + (i + 1 < n && source[i + 1] == QLatin1Char('\\') ? 3 : 2));
      if (close < 0) break;
      i = close + 1;
      continue;
    }
    if (c != QLatin1Char('"')) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    QString text;
    if (i > 0 && source[i - 1] == QLatin1Char('R')) {
      const qsizetype open = source.indexOf(QLatin1Char('('), i);
      const QString close = QLatin1Char(')') + source.mid(i + 1, open - i - 1) + QLatin1Char('"');
      const qsizetype end = source.indexOf(close, open);
      if (open < 0 || end < 0) break;
      text = source.mid(open + 1, end - open - 1);
      i = end + close.size();
    } else {
      for (++i; i < n && source[i] != QLatin1Char('"'); ++i) {
        if (source[i] == QLatin1Char('\\')) ++i;
        text += source[i];
      }
      ++i;
    }
    qsizetype before = start - 1;
    while (before >= 0 && source[before].isSpace()) --before;
    qsizetype after = i;
    while (after < n && source[after].isSpace()) ++after;
    const bool joined = (before >= 0 && source[before] == QLatin1Char('+')) || (after < n && source[after] == QLatin1Char('+'));
    literals.push_back({text, joined});
  }
  return literals;
}

// Every application picture the windows and the chat logs name in the code,
// whole ("Icon_bigtrumpet.gif", "Btn_apply_mic", or inside a line's markup
// as "src=Icon_systemTrumpet.gif"), is one the generator draws: a name
// missing from the set would show as a broken picture.
TEST(ArtTest, EveryPictureTheCodeNamesIsDrawn) {
  const QRegularExpression fileName(
      QStringLiteral("(?:^|[^A-Za-z0-9_/.%-])([A-Za-z][A-Za-z0-9_]*\\.(?:png|gif))(?![A-Za-z0-9_])"));
  const QRegularExpression bareName(QStringLiteral("^(?:Btn|Icon|Default|IM)_[A-Za-z0-9_]+$"));
  std::set<QString> named;
  for (const char* folder : {"ui", "client"}) {
    QDirIterator files(QStringLiteral(QV_SOURCE_DIR "/") + QLatin1String(folder),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
      for (const Literal& literal : literalsOf(QString::fromUtf8(file.readAll()))) {
        for (auto match = fileName.globalMatch(literal.text); match.hasNext();) named.insert(match.next().captured(1));
        if (!literal.joined && bareName.match(literal.text).hasMatch()) named.insert(literal.text);
      }
    }
  }
  // The scan itself must see the pictures it is there for.
  for (const char* known : {"Icon_bigtrumpet.gif", "Btn_apply_mic", "IM_default_chatFace.png", "Icon_systemTrumpet.gif"}) {
    EXPECT_TRUE(named.count(QLatin1String(known))) << known;
  }
  const QDir app(art(QStringLiteral("app")));
  for (const QString& name : named) {
    // A bare name is a picture of its own ("Btn_apply_mic" is
    // Btn_apply_mic.png) or the stem of a numbered family
    // ("Icon_muisc_play_status" + step).
    const bool drawn = app.exists(name) || app.exists(name + QStringLiteral(".png")) ||
                       (!name.contains(QLatin1Char('.')) && !app.entryList({name + QStringLiteral("[0-9]*")}).isEmpty());
    EXPECT_TRUE(drawn) << name.toStdString();
  }
}

TEST(ArtTest, TheChatsFixedSizesHold) {
  const struct {
    const char* name;
    QSize size;
  } sizes[] = {
      {"app/Icon_smalltrumpet.gif", {69, 19}}, {"app/Icon_bigtrumpet.gif", {69, 19}},
      {"app/Icon_system_loud.png", {76, 19}},  {"app/Icon_gold_loud.png", {76, 19}},
      {"app/Icon_small_loud.png", {15, 15}},   {"app/Icon_big_loud.png", {15, 15}},
      {"app/Icon_user_seller.png", {20, 20}},
  };
  for (const auto& entry : sizes) {
    EXPECT_EQ(QImageReader(art(QLatin1String(entry.name))).size(), entry.size) << entry.name;
  }
}

// The last frame of a level badge is the still picture of the same level, so
// decoding the GIF must give the PNG's pixels up to the GIF palette's
// rounding: a check of the GIF encoder against Qt's decoder.
TEST(ArtTest, AnimatedBadgesEndOnTheirStillPicture) {
  struct Pair {
    QString gif;
    QString png;
  };
  std::vector<Pair> pairs;
  for (int n = 1; n <= 5; ++n) pairs.push_back({QStringLiteral("app/Icon_peer%1.gif").arg(n), QStringLiteral("app/Icon_peer%1.png").arg(n)});
  for (int n = 1; n <= 127; ++n) pairs.push_back({QStringLiteral("app/QuaverStar%1.gif").arg(n), QStringLiteral("app/Icon_vip%1.png").arg(n)});
  for (int n = 1; n <= 9; ++n) pairs.push_back({QStringLiteral("app/PurpleVip%1.gif").arg(n), QStringLiteral("app/Icon_vip%1.png").arg(n + 127)});
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.gif.toStdString());
    QImageReader reader(art(pair.gif));
    QImage last;
    for (int frame = 0; frame < reader.imageCount(); ++frame) last = reader.read();
    ASSERT_FALSE(last.isNull());
    const QImage still = QImage(art(pair.png)).convertToFormat(QImage::Format_ARGB32);
    last = last.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(last.size(), still.size());
    int wrong = 0;
    for (int y = 0; y < still.height(); ++y) {
      for (int x = 0; x < still.width(); ++x) {
        const QColor want = still.pixelColor(x, y);
        const QColor got = last.pixelColor(x, y);
        if ((want.alpha() >= 128) != (got.alpha() == 255)) {
          ++wrong;
        } else if (want.alpha() >= 128 && (std::abs(want.red() - got.red()) > 8 || std::abs(want.green() - got.green()) > 8 ||
                                           std::abs(want.blue() - got.blue()) > 8)) {
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace qv::ui
