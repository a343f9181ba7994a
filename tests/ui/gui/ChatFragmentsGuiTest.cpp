// The chat lines in a real web view, as the chat logs show them: page
// scripts off, the chat style sheet in the head, the application's pictures
// folder as the base address. Everything is read back through the DOM from
// the application's own script world.

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/platform/Paths.h"
#include "GuiTestSupport.h"
#include "tests/ui/support/ChatFixture.h"
#include "ui/core/chat/QVChatStyleSheet.h"
#include "ui/core/richtext/YXAwardFragment.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 20'000;
// The columns of a line's or award's element that only its picture covers.
constexpr int kPictureWidth = 16;

// Markup in every place a peer's text reaches a line.
const std::string kHostile = R"(<script>alert(1)</script><img src=x onerror=alert(1)>"><b>x</b>)";
constexpr std::int64_t kHostileUser = 600;

// The fixture's picture and face hosts are made up: the test asks nothing
// of the network, only the document and the bundled pictures load.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QStringLiteral("file") && scheme != QStringLiteral("data")) info.block(true);
  }
};

class ChatFragmentsGuiTest : public testing::ChatFixture {
 protected:
  ChatFragmentsGuiTest() : ChatFixture(QV_UI_ART_DIR) {
    addMember(kHostileUser, kHostile, [](QVUserItem&) {});
    profile.setUrlRequestInterceptor(&localOnly);
    view.setPage(new QWebEnginePage(&profile, &view));
    view.page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    view.resize(520, 900);
  }

  // Loads the lines the way the chat logs hold them; false when the page did
  // not load.
  bool load(const std::vector<std::string>& lines) {
    const std::optional<std::string> sheet = chatstyle::load(defaultPaths());
    if (!sheet) return false;
    std::string document = "<html><head><style>" + *sheet + "</style></head><body>";
    for (const std::string& line : lines) document += line;
    document += "</body></html>";
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(QString::fromStdString(document),
                 QUrl::fromLocalFile(QStringLiteral(QV_UI_ART_DIR "/app/")));
    view.show();
    return loaded.wait(kWaitMs) && loaded.first().first().toBool();
  }

  // The value of `script`, run in the application's world: page scripts
  // stay off, and nothing the page holds can see or change it.
  QJsonValue evaluate(const QString& script) { return testing::evaluateJson(view.page(), script, kWaitMs); }

  // Whether the view shows something other than white in the first
  // `width` columns of `rect` (CSS pixels, which are the view's own here) by
  // the time-out.
  bool paintsInside(const QJsonObject& rect, int width) {
    const auto pixels = [&](const char* key) { return qRound(rect.value(key).toDouble()); };
    const QRect area(pixels("x"), pixels("y"), std::min(width, pixels("width")), pixels("height"));
    if (area.isEmpty()) return false;
    return testing::waitFor(
        [&] {
          const QImage shot = view.grab().toImage();
          for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
              if (shot.valid(x, y) && shot.pixelColor(x, y) != QColor(Qt::white)) return true;
            }
          }
          return false;
        },
        kWaitMs);
  }

  LocalOnly localOnly;
  QWebEngineProfile profile;  // off the record: nothing is kept on disk
  QWebEngineView view;        // its page goes before the profile
};

TEST_F(ChatFragmentsGuiTest, LinesStayInertShowTheirTextsAsTypedAndDrawTheirPictures) {
  const std::vector<std::string> lines = {
      // One line per span class.
      publicLog.updateWithMessageItem(chat(0, kHostileUser, 0, kHostile)),
      publicLog.updateWithMessageItem(giftLine(1, kMing, kXyz, kRose, 1)),
      publicLog.updateWithMessageItem(chat(7, kMing, 0, "公告")),
      publicLog.updateWithMessageItem(notice(1004, 0, 0, kHostile)),
      privateLog.updateWithMessageItem(chat(7, kMing, 0, "房间公告"), false),
      privateLog.updateWithMessageItem(chat(2, kMing, kXyz, "x  y", "", false), false),
      privateLog.updateWithMessageItem(notice(1005, 0, 0, "x y"), false),
      // Texts as typed.
      publicLog.updateWithMessageItem(chat(0, kMing, 0, "a<b")),
      publicLog.updateWithMessageItem(chat(0, kMing, 0, "&lt;")),
      publicLog.updateWithMessageItem(chat(0, kAbc, kXyz, "ab\x02", "3:,B,0,0|2:0.gif")),
      loudLog.updateWithMessageItem(loud(12, kHostile, "", 7, kHostile)),
      loudLog.updateWithMessageItem(loud(4, "hi", "", 0, "", kHostile)),
  };
  setGiftName(kRose, kHostile);
  std::vector<std::string> all = lines;
  all.push_back(publicLog.updateWithMessageItem(giftLine(1, kMing, kXyz, kRose, 1)));
  // Award lines with each top badge, the gift's name a peer's text.
  for (const auto& [badge, label] : {std::pair{"b_500", "500"}, std::pair{"b_1000", "1000"}}) {
    QVAwardPropInfo award;
    award.giftName = kHostile;
    award.tenfoldCount = 3;
    award.fiftyfoldCount = 1;
    award.topClass = badge;
    award.topLabel = label;
    award.topCount = 1;
    award.total = 2160;
    all.push_back(awardPropFragment(award));
  }
  ASSERT_TRUE(load(all));

  // Nothing that runs or embeds came out of the peers' texts.
  EXPECT_EQ(evaluate(QStringLiteral("document.querySelectorAll('script, iframe, object, embed').length")).toInt(-1),
            0);
  EXPECT_EQ(evaluate(QStringLiteral(
                         "Array.from(document.querySelectorAll('*')).filter(e => Array.from(e.attributes)"
                         ".some(a => a.name.toLowerCase().startsWith('on'))).length"))
                .toInt(-1),
            0);
  EXPECT_EQ(evaluate(QStringLiteral("document.querySelectorAll('img[src=\"x\"], b:not([class])').length")).toInt(-1),
            0);

  // Every text reads back as typed.
  const QString hostile = QString::fromStdString(kHostile);
  const QJsonArray anchors =
      evaluate(QStringLiteral("Array.from(document.querySelectorAll('a')).map(a => a.textContent)")).toArray();
  const auto hasAnchor = [&](const QString& text) { return anchors.contains(QJsonValue(text)); };
  EXPECT_TRUE(hasAnchor(hostile)) << "the sender's name and the public content";
  EXPECT_TRUE(hasAnchor(hostile + QStringLiteral("(%1)").arg(kMing))) << "the loudspeaker sender";
  EXPECT_TRUE(hasAnchor(QStringLiteral("a<b")));
  EXPECT_TRUE(hasAnchor(QStringLiteral("&lt;")));
  EXPECT_TRUE(hasAnchor(QStringLiteral("x  y")));
  const QJsonArray texts =
      evaluate(QStringLiteral("Array.from(document.body.children).map(e => e.textContent)")).toArray();
  const auto lineHolding = [&](const QString& part) {
    for (const QJsonValue& text : texts) {
      if (text.toString().contains(part)) return true;
    }
    return false;
  };
  EXPECT_TRUE(lineHolding(QStringLiteral("\u200B") + hostile + QStringLiteral("！"))) << "the notice";
  EXPECT_TRUE(lineHolding(QStringLiteral(" 1朵 ") + hostile)) << "the gift name";
  EXPECT_TRUE(lineHolding(QStringLiteral("您使用") + hostile + QStringLiteral("获取"))) << "the award's gift name";
  EXPECT_TRUE(lineHolding(QStringLiteral("ABC 对 XYZ 说：ab"))) << "faces and icons take their places";
  const QJsonObject room = evaluate(QStringLiteral(
                                        "(a => ({href: a.getAttribute('href'), text: a.textContent}))"
                                        "(document.querySelector('a[href^=\"enterroom:\"]'))"))
                               .toObject();
  EXPECT_EQ(room.value("href").toString(), QStringLiteral("enterroom:7,") + hostile);
  EXPECT_EQ(room.value("text").toString(), hostile + QStringLiteral("(7)"));

  // Runs of spaces take their room.
  const QJsonObject widths = evaluate(QStringLiteral(
                                          "(f => ({two: f('x  y'), one: f('x y')}))(t => "
                                          "Array.from(document.querySelectorAll('a'))"
                                          ".find(a => a.textContent === t).getBoundingClientRect().width)"))
                                 .toObject();
  EXPECT_GT(widths.value("two").toDouble(), widths.value("one").toDouble());

  // Each class draws its picture from the generated ones, and the picture
  // shows.
  std::vector<std::string_view> classes(chatstyle::kSpanClasses.begin(), chatstyle::kSpanClasses.end());
  classes.insert(classes.end(), chatstyle::kAwardBadgeClasses.begin(), chatstyle::kAwardBadgeClasses.end());
  for (const std::string_view name : classes) {
    SCOPED_TRACE(std::string(name));
    const QString cls = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString image =
        evaluate(QStringLiteral("getComputedStyle(document.querySelector('.%1')).backgroundImage").arg(cls))
            .toString();
    ASSERT_TRUE(image.startsWith(QStringLiteral("url(\"")) && image.endsWith(QStringLiteral("\")"))) << image.toStdString();
    const QUrl url(image.mid(5, image.size() - 7));
    EXPECT_TRUE(url.isLocalFile()) << image.toStdString();
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << image.toStdString();
    EXPECT_TRUE(paintsInside(evaluate(QStringLiteral("(r => ({x: r.x, y: r.y, width: r.width, height: r.height}))"
                                                     "(document.querySelector('.%1').getBoundingClientRect())")
                                          .arg(cls))
                                 .toObject(),
                             kPictureWidth));
  }
  testing::saveScreenshot(&view, QStringLiteral("chat_fragments"));
}

}  // namespace
}  // namespace qv::ui
