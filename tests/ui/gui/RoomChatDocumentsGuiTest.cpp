// The room window's chat logs in their real web views: lines arrive through
// the room manager's callbacks and are read back through the DOM from the
// application's own script world (page scripts stay off); names and room
// links are clicked with the mouse; the unread count shows in the
// minimised window's title.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWheelEvent>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVSession.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::saveScreenshot;
using Kind = ChatDocumentKind;

constexpr std::int64_t kSelf = 100;
constexpr std::int64_t kMing = 200;
constexpr std::int64_t kHostileUser = 600;
const std::string kHostile = R"h(<script>alert(1)</script><img src=x onerror=alert(1)>"><iframe src="file:///etc/passwd"></iframe>)h";

class RoomChatDocumentsGuiTest : public testing::ViewUitilyGuiFixture {
 protected:
  RoomChatDocumentsGuiTest() {
    // Faces come from the fake web server.
    QVImageHosts hosts;
    hosts.emotionImage = server.BaseUrl().substr(std::string("http://").size());
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), hosts});
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(kSelf);
    self->setName("自己");
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    room->setID(8800);
    room->setName("夜话");
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);
    addMember(kMing, "小明");
    addMember(kHostileUser, kHostile);
  }
  ~RoomChatDocumentsGuiTest() override {
    controller.reset();
    session->setCurrentUserItem(nullptr);
  }

  void addMember(std::int64_t id, const std::string& name) {
    auto user = std::make_shared<QVUserItem>(session.get());
    user->setID(id);
    user->setName(name);
    room->addUserItem(user);
  }

  RoomWindow* open() {
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    environment.loginRoomWithName = [this](const std::string& name, std::int64_t id) {
      entered.push_back(name + "#" + std::to_string(id));
    };
    controller = std::make_unique<RoomWindowController>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                        std::move(environment), RoomWindowController::Seams{});
    RoomWindow* window = controller->widget();
    window->resize(900, 900);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    return window;
  }
  QMRoomWindowController& logic() const { return controller->controller(); }
  ChatWebView* view(Kind kind) const { return controller->widget()->chatView(kind); }

  std::shared_ptr<QVMessageItem> chat(std::int32_t type, std::int64_t from, std::int64_t to,
                                      const std::string& content, bool isPublic = true,
                                      const std::string& control = "") {
    auto item = std::make_shared<QVMessageItem>(session.get());
    item->setIsPublic(isPublic);
    item->setMessageWithChatType(type, from, to, "", control, content);
    return item;
  }
  std::shared_ptr<QVLoudSpeakMessageItem> loud(std::int32_t type, const std::string& content,
                                               std::int64_t roomID = 0, const std::string& roomName = "") {
    auto item = std::make_shared<QVLoudSpeakMessageItem>(session.get());
    item->setFromId(kMing, "小明", 0, 0, 0, false, false, type, "", content);
    item->setRoomID(roomID);
    item->setRoomName(roomName);
    return item;
  }

  // The value of `script` in `kind`'s log, run in the application's world.
  QJsonValue evaluate(Kind kind, const QString& script) {
    return testing::evaluateJson(view(kind)->page(), script, kWaitMs);
  }
  // Whether `script` becomes `expected` in time (lines reach the page
  // after the call that brings them).
  bool becomes(Kind kind, const QString& script, const QJsonValue& expected) {
    return testing::waitFor([&] { return evaluate(kind, script) == expected; }, kWaitMs);
  }
  int lineCount(Kind kind) { return evaluate(kind, QStringLiteral("document.body.children.length")).toInt(-1); }

  // Clicks the centre of the first element `selector` names, as a user
  // would; false when there is none on screen.
  bool click(Kind kind, const QString& selector) {
    const QString where = QStringLiteral(
                              "(() => { const e = document.querySelector('%1'); if (!e) return null;"
                              " e.scrollIntoView(); const r = e.getBoundingClientRect();"
                              " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()")
                              .arg(selector);
    QWidget* target = view(kind)->focusProxy() != nullptr ? view(kind)->focusProxy() : view(kind);
    // The page takes the click once it sees the pointer over the link. The
    // log may still scroll to its bottom meanwhile, so the link's place is
    // read again on every try.
    const QString hovered = QStringLiteral("document.querySelector('%1').matches(':hover')").arg(selector);
    QPoint at;
    if (!testing::waitFor(
            [&] {
              const QJsonValue rect = evaluate(kind, where);
              if (!rect.isObject()) return false;
              at = QPoint(qRound(rect[QStringLiteral("x")].toDouble()), qRound(rect[QStringLiteral("y")].toDouble()));
              QTest::mouseMove(target, at);
              return evaluate(kind, hovered).toBool();
            },
            kWaitMs)) {
      return false;
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    return true;
  }
  // Clicks until `done` holds: a busy renderer now and then drops a click
  // that came right after the hover.
  bool clickUntil(Kind kind, const QString& selector, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs) {
      if (!click(kind, selector)) return false;
      if (testing::waitFor(done, 3000)) return true;
    }
    return false;
  }

  // What a log's view says over it while the log waits to be shown again.
  QLabel* restoring(Kind kind) const { return view(kind)->findChild<QLabel*>(QStringLiteral("chatLogRestoring")); }
  bool saysRestoring(Kind kind) const {
    const QLabel* notice = restoring(kind);
    return notice != nullptr && notice->isVisible() && notice->text() == QStringLiteral("聊天记录正在恢复，请稍候！");
  }
  // Whether `kind`'s log shows `text`.
  bool shows(Kind kind, const QString& text) {
    return becomes(kind, QStringLiteral("document.body.innerText.includes('%1')").arg(text), true);
  }
  // Kills the logs' shared page process four times within the logs' minute
  // (by `logClock`, which stands still), each time once the three logs are
  // back with their line; after the fourth end they wait.
  void endTheLogsTooOften() {
    for (const Kind kind : kAllLogs) view(kind)->chatPage()->setClock([this] { return logClock; });
    services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "公开的话"));
    services.roomDelegate->OnPrivateChatNotify(chat(2, kMing, kSelf, "悄悄话", false));
    services.roomDelegate->OnLoudSpeakerNotify(loud(4, "喇叭的话", 101, "大厅"));
    for (int end = 1; end <= 4; ++end) {
      SCOPED_TRACE(end);
      for (const auto& [kind, line] : kFirstLines) ASSERT_TRUE(shows(kind, line));
      const qint64 ended = view(Kind::kPublic)->page()->renderProcessPid();
      ASSERT_GT(ended, 0);
      for (const Kind kind : kAllLogs) ASSERT_EQ(view(kind)->page()->renderProcessPid(), ended);
      ASSERT_EQ(::kill(static_cast<pid_t>(ended), SIGKILL), 0);
      // A script sent to a page without a process is never answered: the
      // logs are read once their new one is there.
      for (const Kind kind : kAllLogs) {
        ASSERT_TRUE(testing::waitFor(
            [&] {
              const qint64 now = view(kind)->page()->renderProcessPid();
              return end < 4 ? now > 0 && now != ended : now == 0;
            },
            kWaitMs));
      }
    }
  }
  static constexpr Kind kAllLogs[] = {Kind::kPublic, Kind::kPrivate, Kind::kLoudSpeak};
  const std::pair<Kind, QString> kFirstLines[3] = {{Kind::kPublic, QStringLiteral("公开的话")},
                                                   {Kind::kPrivate, QStringLiteral("悄悄话")},
                                                   {Kind::kLoudSpeak, QStringLiteral("喇叭的话")}};
  // The logs' clock (milliseconds), far past any restart by the real one.
  qint64 logClock = 1'000'000'000;

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  testing::RecordingRoomServices services;
  std::vector<std::string> entered;
  std::unique_ptr<RoomWindowController> controller;
};

const QString kActive = QStringLiteral(
    "[...document.querySelectorAll('*')].filter(e => ['SCRIPT', 'IFRAME', 'OBJECT', 'EMBED'].includes(e.tagName) ||"
    " [...e.attributes].some(a => a.name.startsWith('on'))).length");
const QString kAtBottom = QStringLiteral(
    "Math.abs(window.scrollY - (document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight)) <= 1");

TEST_F(RoomChatDocumentsGuiTest, LinesStayTextHostileMarkupStaysInertAndEachLogEndsAtTheBottom) {
  open();
  for (int n = 1; n <= 30; ++n) {
    services.roomDelegate->OnPublicChatNotify(chat(0, n % 2 == 0 ? kHostileUser : kMing, 0,
                                                   n % 3 == 0 ? kHostile : "第" + std::to_string(n) + "行"));
  }
  services.roomDelegate->OnPrivateChatNotify(chat(2, kHostileUser, kSelf, kHostile, false));
  services.roomDelegate->OnLoudSpeakerNotify(loud(11, kHostile + "<b>服务</b><a href=\"javascript:alert(1)\">x</a>"));
  services.roomDelegate->OnLoudSpeakerNotify(loud(4, kHostile, 7, kHostile));

  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 30));
  EXPECT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.lastElementChild.innerText.includes('<script>alert(1)</script>')"),
                      true));
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), 2));
  ASSERT_TRUE(becomes(Kind::kPrivate, QStringLiteral("document.body.children.length"), 1));
  for (const Kind kind : {Kind::kPublic, Kind::kPrivate, Kind::kLoudSpeak}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(evaluate(kind, kActive).toInt(-1), 0);
    // The documents are files written in UTF-8 (the style sheet's Chinese
    // font names among them) and must not be read by guessing.
    EXPECT_EQ(evaluate(kind, QStringLiteral("document.characterSet")).toString(), QStringLiteral("UTF-8"));
    EXPECT_FALSE(evaluate(kind, QStringLiteral("[...document.querySelectorAll('a')].some(a => "
                                               "a.href.startsWith('javascript'))"))
                     .toBool(true));
    EXPECT_TRUE(becomes(kind, kAtBottom, true));
  }
  // The names and texts read as typed.
  EXPECT_TRUE(evaluate(Kind::kPublic, QStringLiteral("document.body.innerText"))
                  .toString()
                  .contains(QString::fromStdString(kHostile)));
  EXPECT_TRUE(evaluate(Kind::kPrivate, QStringLiteral("document.body.innerText"))
                  .toString()
                  .contains(QStringLiteral("<script>alert(1)</script>")));
  // The public log overflows its view, so being at the bottom means scrolled.
  EXPECT_GT(evaluate(Kind::kPublic, QStringLiteral("window.scrollY")).toDouble(), 0);
  saveScreenshot(controller->widget(), QStringLiteral("room-chat-logs"));
}

TEST_F(RoomChatDocumentsGuiTest, ClickedNamesSelectTheTargetRoomLinksGoToTheHallAndNothingNavigates) {
  RoomWindow* window = open();
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "你好"));
  services.roomDelegate->OnLoudSpeakerNotify(loud(4, "来玩", 7, "R"));
  services.roomDelegate->OnLoudSpeakerNotify(loud(7, "活动开始|http://act.test/a"));
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 1));
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), 2));

  // The system line: the trumpet, drawn, and a red link.
  EXPECT_TRUE(becomes(Kind::kLoudSpeak,
                      QStringLiteral("(() => { const i = document.querySelector('img[src=\"Icon_systemTrumpet.gif\"]');"
                                     " return !!i && i.complete && i.naturalWidth > 0; })()"),
                      true));
  EXPECT_EQ(evaluate(Kind::kLoudSpeak, QStringLiteral("getComputedStyle(document.querySelector("
                                                      "'a[href^=\"http\"]')).color"))
                .toString(),
            QStringLiteral("rgb(255, 0, 0)"));
  ASSERT_TRUE(testing::waitFor(
      [&] {
        const QImage shot = view(Kind::kLoudSpeak)->grab().toImage();
        for (int y = 0; y < shot.height(); ++y) {
          for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
          }
        }
        return false;
      },
      kWaitMs));

  const QUrl publicUrl = view(Kind::kPublic)->url();
  const QUrl loudSpeakUrl = view(Kind::kLoudSpeak)->url();
  auto* recent = window->findChild<QComboBox*>(QStringLiteral("recentUserPopUpButton"));
  ASSERT_NE(recent, nullptr);
  ASSERT_TRUE(clickUntil(Kind::kPublic, QStringLiteral("a[href$=\"(QuaverMACUserID)\"]"),
                         [&] { return logic().currentUserItem() != nullptr; }));
  EXPECT_EQ(logic().currentUserItem()->ID(), kMing);
  EXPECT_EQ(recent->currentIndex(), 1);
  EXPECT_EQ(recent->currentText(), QStringLiteral("小明"));

  ASSERT_TRUE(clickUntil(Kind::kLoudSpeak, QStringLiteral("a[href^=\"enterroom:\"]"), [&] { return !entered.empty(); }));
  EXPECT_EQ(entered.front(), "#7");

  ASSERT_TRUE(clickUntil(Kind::kLoudSpeak, QStringLiteral("a[href^=\"http\"]"),
                         [&] { return !browser.opened.empty(); }));
  EXPECT_EQ(browser.opened.front(), "http://act.test/a");
  // No log followed any of the links.
  EXPECT_EQ(lineCount(Kind::kPublic), 1);
  EXPECT_EQ(lineCount(Kind::kLoudSpeak), 2);
  EXPECT_EQ(view(Kind::kLoudSpeak)->url(), loudSpeakUrl);
  EXPECT_EQ(view(Kind::kPublic)->url(), publicUrl);
  saveScreenshot(window, QStringLiteral("room-chat-links"));
}

TEST_F(RoomChatDocumentsGuiTest, NewLinesJoinTheShownLogWithoutReloadingItAndAFaceThatFailsShowsItsDefault) {
  server.Route("/zell/EmotionsImage/ok.gif", testbed::WebReply::Ok(testing::pngOf(Qt::red, 24)));
  server.Route("/zell/EmotionsImage/gone.gif", testbed::WebReply::Status(404, "not here"));
  server.Route("/zell/EmotionsImage/late.gif", testbed::WebReply::Status(503, "away for a moment"));
  open();
  // A line with a face; once it is drawn, the page and the picture are
  // marked from the application's world.
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "笑\x02", true, "1:,B,0,0|1:ok.gif"));
  const QString face = QStringLiteral("document.querySelector('img[src$=\"ok.gif\"]')");
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("!!%1 && %1.complete && %1.naturalWidth > 0").arg(face), true));
  ASSERT_EQ(evaluate(Kind::kPublic, QStringLiteral("(document.body.dataset.probe = 'kept', %1.qvProbe = 1)").arg(face)),
            1);
  // The application fetches the face too, once, to see whether it moves.
  const QString faceAddress = evaluate(Kind::kPublic, QStringLiteral("%1.src").arg(face)).toString();
  ASSERT_TRUE(testing::waitFor([&] { return PictureStills::shared().still(faceAddress).has_value(); }, kWaitMs));
  const std::size_t faceRequests = server.RequestsTo("/zell/EmotionsImage/ok.gif").size();
  const QUrl shownUrl = view(Kind::kPublic)->url();

  // More lines, one of them with a face its server does not have.
  for (int n = 2; n <= 20; ++n) {
    services.roomDelegate->OnPublicChatNotify(
        n == 10   ? chat(0, kMing, 0, "哭\x02", true, "1:,B,0,0|1:gone.gif")
        : n == 11 ? chat(0, kMing, 0, "等\x02", true, "1:,B,0,0|1:late.gif")
                  : chat(0, kMing, 0, "第" + std::to_string(n) + "行"));
  }
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 20));
  // The page was not loaded again and the face already shown is the same
  // picture, not fetched again.
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("document.body.dataset.probe")).toString(), QStringLiteral("kept"));
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("%1.qvProbe").arg(face)).toInt(), 1);
  EXPECT_EQ(server.RequestsTo("/zell/EmotionsImage/ok.gif").size(), faceRequests);
  EXPECT_EQ(view(Kind::kPublic)->url(), shownUrl);
  // The face that could not be had shows the default face, never its name.
  const QString missing = QStringLiteral("document.body.children[9].querySelector('img[align=\"top\"]')");
  EXPECT_TRUE(becomes(Kind::kPublic,
                      QStringLiteral("%1.getAttribute('src') === 'IM_default_chatFace.png' && %1.complete && "
                                     "%1.naturalWidth > 0 && %1.alt === ''")
                          .arg(missing),
                      true));
  EXPECT_FALSE(evaluate(Kind::kPublic, QStringLiteral("document.body.innerText.includes('IM_default_chatFace')"))
                   .toBool(true));
  // A face whose server was away for a moment shows the default face, then
  // itself once the server answers again.
  const QString late = QStringLiteral("document.body.children[10].querySelector('img[align=\"top\"]')");
  EXPECT_TRUE(becomes(Kind::kPublic, QStringLiteral("%1.getAttribute('src')").arg(late),
                      QStringLiteral("IM_default_chatFace.png")));
  server.Route("/zell/EmotionsImage/late.gif", testbed::WebReply::Ok(testing::pngOf(Qt::blue, 24)));
  EXPECT_TRUE(becomes(Kind::kPublic,
                      QStringLiteral("%1.src.endsWith('/zell/EmotionsImage/late.gif') && %1.complete && %1.naturalWidth > 0")
                          .arg(late),
                      true));

  // Past fifty lines each new one takes the oldest one's place on the page.
  for (int n = 21; n <= 55; ++n) services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "第" + std::to_string(n) + "行"));
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.lastElementChild.innerText.includes('第55行')"), true));
  EXPECT_EQ(lineCount(Kind::kPublic), 50);
  EXPECT_TRUE(evaluate(Kind::kPublic, QStringLiteral("document.body.firstElementChild.innerText.includes('第6行')"))
                  .toBool());
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("document.body.dataset.probe")).toString(), QStringLiteral("kept"));
  saveScreenshot(controller->widget(), QStringLiteral("room-chat-appended"));
}

// A moving picture rests on its first frame once its line has been there
// six seconds by the log's clock; the newest lines' pictures keep moving,
// also a face that rests in the older lines, and a face that failed keeps
// its default picture.
TEST_F(RoomChatDocumentsGuiTest, PicturesRestAfterAFewLoopsWhileTheNewestLinesMove) {
  QFile gif(QStringLiteral(QV_UI_ART_DIR "/server/zell/EmotionsImage/0.gif"));
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  server.Route("/zell/EmotionsImage/0.gif", testbed::WebReply::Ok(gif.readAll().toStdString()));
  server.Route("/zell/EmotionsImage/gone.gif", testbed::WebReply::Status(404, "not here"));
  open();
  // Far past any line the logs may have taken by the real clock.
  qint64 now = 1'000'000'000;
  for (const Kind kind : {Kind::kPublic, Kind::kLoudSpeak}) view(kind)->chatPage()->setClock([&now] { return now; });
  const qint64 start = now;
  const auto faceLine = [&] { return chat(0, kMing, 0, "笑\x02哭\x02", true, "ff:,B,0,0|1:0.gif;3:gone.gif"); };
  const auto face = [](int line, int n) {
    return QStringLiteral("document.body.children[%1].querySelectorAll('img[align=\"top\"]')[%2]").arg(line).arg(n);
  };
  const auto drawn = [](const QString& picture) {
    return QStringLiteral("%1.complete && %1.naturalWidth === 24").arg(picture);
  };
  const auto shows = [&](const QString& picture, const QString& source) {
    return QStringLiteral("%1.getAttribute('src').%2 && %3").arg(picture, source, drawn(picture));
  };
  const QString moving = QStringLiteral("endsWith('/zell/EmotionsImage/0.gif')");
  const QString still = QStringLiteral("match(/^file:.*[/]stills[/][0-9a-f]+[.]png$/)");
  // Whether the first picture changes on screen while the others stay.
  const auto onlyFirstMoves = [&](Kind kind, const QStringList& pictures) {
    std::vector<QRect> places;
    for (const QString& picture : pictures) {
      const QJsonValue rect = evaluate(
          kind, QStringLiteral("(() => { const r = %1.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
                    .arg(picture));
      places.push_back(QRectF(rect[0].toDouble(), rect[1].toDouble(), rect[2].toDouble(), rect[3].toDouble()).toAlignedRect());
    }
    const QImage before = view(kind)->grab().toImage();
    bool othersStay = true;
    const bool firstMoved = testing::waitFor(
        [&] {
          const QImage now = view(kind)->grab().toImage();
          for (std::size_t n = 1; n < places.size(); ++n) {
            if (now.copy(places[n]) != before.copy(places[n])) othersStay = false;
          }
          return now.copy(places[0]) != before.copy(places[0]);
        },
        kWaitMs);
    return firstMoved && othersStay;
  };

  services.roomDelegate->OnPublicChatNotify(faceLine());
  services.roomDelegate->OnLoudSpeakerNotify(loud(4, "来玩", 7, "R"));
  ASSERT_TRUE(becomes(Kind::kPublic, shows(face(0, 0), moving), true));
  EXPECT_TRUE(becomes(Kind::kPublic, shows(face(0, 1), QStringLiteral("endsWith('IM_default_chatFace.png')")), true));
  EXPECT_TRUE(onlyFirstMoves(Kind::kPublic, {face(0, 0)}));
  const QString address = evaluate(Kind::kPublic, QStringLiteral("%1.src").arg(face(0, 0))).toString();
  ASSERT_TRUE(testing::waitFor([&] { return PictureStills::shared().still(address).has_value(); }, kWaitMs));
  EXPECT_FALSE(PictureStills::shared().still(address)->isEmpty());

  // Due at six seconds, not a millisecond before.
  now = start + 5999;
  view(Kind::kPublic)->chatPage()->restPictures();
  EXPECT_TRUE(evaluate(Kind::kPublic, shows(face(0, 0), moving)).toBool());
  now = start + 6000;
  view(Kind::kPublic)->chatPage()->restPictures();
  EXPECT_TRUE(becomes(Kind::kPublic, shows(face(0, 0), still), true));
  // The one that failed keeps its default picture, not a resting one.
  EXPECT_TRUE(evaluate(Kind::kPublic, shows(face(0, 1), QStringLiteral("endsWith('IM_default_chatFace.png')"))).toBool());
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("%1.alt").arg(face(0, 1))).toString(), QString());

  // The same face in a new line moves beside the one at rest.
  services.roomDelegate->OnPublicChatNotify(faceLine());
  ASSERT_TRUE(becomes(Kind::kPublic, shows(face(1, 0), moving), true));
  EXPECT_TRUE(onlyFirstMoves(Kind::kPublic, {face(1, 0), face(0, 0)}));

  // Once every line with it rests, it moves again in the next.
  now = start + 12'000;
  view(Kind::kPublic)->chatPage()->restPictures();
  ASSERT_TRUE(becomes(Kind::kPublic, shows(face(1, 0), still), true));
  services.roomDelegate->OnPublicChatNotify(faceLine());
  ASSERT_TRUE(becomes(Kind::kPublic, shows(face(2, 0), moving), true));
  EXPECT_TRUE(onlyFirstMoves(Kind::kPublic, {face(2, 0), face(1, 0), face(0, 0)}));
  EXPECT_TRUE(evaluate(Kind::kPublic, shows(face(0, 0), still)).toBool());

  // A bundled picture rests the same way.
  const QString trumpet = QStringLiteral("document.body.children[0].querySelector('img')");
  view(Kind::kLoudSpeak)->chatPage()->restPictures();
  EXPECT_TRUE(becomes(Kind::kLoudSpeak,
                      QStringLiteral("%1.getAttribute('src').%2 && %1.complete && %1.naturalWidth > 0").arg(trumpet, still),
                      true));
  saveScreenshot(controller->widget(), QStringLiteral("room-chat-resting-faces"));
}

TEST_F(RoomChatDocumentsGuiTest, TheNewestLoudspeakerLineShowsWholeWhateverItsLength) {
  RoomWindow* window = open();
  // Room for the strip to grow into.
  window->resize(904, 900);
  // Whether the newest line, from its top to its end, lies within the view.
  const QString whole = QStringLiteral(
      "(() => { const r = document.body.lastElementChild.getBoundingClientRect();"
      " return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0; })()");
  struct Case {
    const char* name;
    std::string content;
  };
  std::string longest;
  for (int n = 0; n < 200; ++n) longest += n % 10 == 0 ? "喇" : "叭";
  const std::vector<Case> cases = {
      {"short", "来玩"},
      {"the longest text", longest},
      {"short again", "好"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.roomDelegate->OnLoudSpeakerNotify(loud(4, c.content, 101, "大厅"));
    ASSERT_TRUE(becomes(Kind::kLoudSpeak,
                        QStringLiteral("document.body.lastElementChild.innerText.includes('%1')")
                            .arg(QString::fromStdString(c.content).left(20)),
                        true));
    // Sender, text and the room it came from.
    EXPECT_TRUE(becomes(Kind::kLoudSpeak, whole, true));
    const QString text = evaluate(Kind::kLoudSpeak, QStringLiteral("document.body.lastElementChild.innerText")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("小明(200)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("来自大厅(101)"))) << text.toStdString();
    EXPECT_GE(view(Kind::kLoudSpeak)->height(), RoomWindow::kLoudSpeakMinHeight);
    EXPECT_LE(view(Kind::kLoudSpeak)->height(), RoomWindow::kLoudSpeakMaxHeight);
  }
  saveScreenshot(window, QStringLiteral("room-loudspeaker-whole"));
}

// The strip's height follows its newest line also when a picture of the
// line comes after it: the line still shows whole.
TEST_F(RoomChatDocumentsGuiTest, TheNewestLoudspeakerLineShowsWholeWhenItsPictureComesLate) {
  server.Route("/zell/EmotionsImage/tall.gif", testbed::WebReply::Hang());
  RoomWindow* window = open();
  window->resize(904, 700);
  auto line = std::make_shared<QVLoudSpeakMessageItem>(session.get());
  line->setFromId(kMing, "小明", 0, 0, 0, false, false, 4, "2:,B,0,0|1:tall.gif", "看\x02");
  services.roomDelegate->OnLoudSpeakerNotify(line);
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), 1));
  ASSERT_TRUE(testing::waitFor([&] { return !server.RequestsTo("/zell/EmotionsImage/tall.gif").empty(); }, kWaitMs));
  const int before = view(Kind::kLoudSpeak)->height();
  const std::vector<testbed::WebRequest> requests = server.Requests();
  for (std::size_t n = 0; n < requests.size(); ++n) {
    if (requests[n].mstrPath == "/zell/EmotionsImage/tall.gif" && requests[n].miStatus == 0) {
      ASSERT_TRUE(server.ReleaseHung(n, testbed::WebReply::Ok(testing::pngOf(Qt::red, 100))));
    }
  }
  ASSERT_TRUE(becomes(Kind::kLoudSpeak,
                      QStringLiteral("[...document.images].some(i => i.src.endsWith('/tall.gif') && i.complete && "
                                     "i.naturalHeight === 100)"),
                      true));
  EXPECT_TRUE(becomes(Kind::kLoudSpeak,
                      QStringLiteral("(() => { const r = document.body.lastElementChild.getBoundingClientRect();"
                                     " return r.top >= 0 && r.bottom <= window.innerHeight; })()"),
                      true));
  EXPECT_GT(view(Kind::kLoudSpeak)->height(), before);
  EXPECT_LE(view(Kind::kLoudSpeak)->height(), RoomWindow::kLoudSpeakMaxHeight);
}

// The strip is as tall as its lines, the page's margins included, so that
// no scroll bar shows while they fit; more lines than its most still scroll.
TEST_F(RoomChatDocumentsGuiTest, TheLoudspeakerStripShowsItsLinesWithoutAScrollBarWhileTheyFit) {
  server.Route("/zell/EmotionsImage/heart.gif", testbed::WebReply::Ok(testing::pngOf(Qt::red, 24)));
  RoomWindow* window = open();
  window->resize(904, 900);
  ASSERT_TRUE(testing::waitFor([&] { return window->height() == 900; }, kWaitMs));
  ChatWebView* strip = view(Kind::kLoudSpeak);
  const QString picturesIn = QStringLiteral(
      "[...document.images].length > 0 && [...document.images].every(i => i.complete && i.naturalHeight > 0)");
  const QString fits = QStringLiteral(
      "document.scrollingElement.scrollHeight <= document.scrollingElement.clientHeight && "
      "document.scrollingElement.clientHeight === window.innerHeight");
  for (int lines = 1; lines <= 2; ++lines) {
    SCOPED_TRACE(lines);
    auto line = loud(4, "大家欢迎新朋友\x02", 101, "大厅");
    line->setFromId(kMing, "小明", 0, 0, 0, false, false, 4, "2:,B,0,0|1:heart.gif", "大家欢迎新朋友\x02");
    services.roomDelegate->OnLoudSpeakerNotify(line);
    ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), lines));
    ASSERT_TRUE(becomes(Kind::kLoudSpeak, picturesIn, true));
    EXPECT_TRUE(becomes(Kind::kLoudSpeak, fits, true))
        << "page " << evaluate(Kind::kLoudSpeak, QStringLiteral("document.scrollingElement.scrollHeight")).toInt()
        << " in a strip of " << strip->height();
    EXPECT_EQ(evaluate(Kind::kLoudSpeak, QStringLiteral("window.scrollY")).toInt(-1), 0);
  }
  saveScreenshot(window, QStringLiteral("room-loudspeaker-two-lines"));

  // Past its most the strip stops growing and scrolls, the newest line in
  // view at its end.
  for (int n = 0; n < 4; ++n) services.roomDelegate->OnLoudSpeakerNotify(loud(4, "再来" + std::to_string(n), 101, "大厅"));
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), 6));
  EXPECT_TRUE(testing::waitFor([&] { return strip->height() == RoomWindow::kLoudSpeakMaxHeight; }, kWaitMs))
      << strip->height();
  EXPECT_TRUE(becomes(Kind::kLoudSpeak,
                      QStringLiteral("document.scrollingElement.scrollHeight > window.innerHeight && ") + kAtBottom,
                      true));
  EXPECT_EQ(window->height(), 900);
}

// On a window with no room to spare the strip stays as it is, scrolling,
// rather than growing the window past the screen and hiding the input.
TEST_F(RoomChatDocumentsGuiTest, TheLoudspeakerStripNeverGrowsTheWindow) {
  RoomWindow* window = open();
  window->resize(904, 1);
  ASSERT_TRUE(testing::waitFor([&] { return window->height() > 1; }, kWaitMs));
  QApplication::processEvents();
  const int least = window->height();
  for (int n = 0; n < 3; ++n) services.roomDelegate->OnLoudSpeakerNotify(loud(4, "来玩" + std::to_string(n), 101, "大厅"));
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), 3));
  // Scrolled on to the newest line.
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("window.scrollY > 0"), true));
  QApplication::processEvents();
  EXPECT_EQ(window->height(), least);
  EXPECT_EQ(view(Kind::kLoudSpeak)->height(), RoomWindow::kLoudSpeakMinHeight);
}

TEST_F(RoomChatDocumentsGuiTest, UnreadPrivateLinesCountInTheMinimisedWindowsTitle) {
  RoomWindow* window = open();
  const QString title = window->windowTitle();
  window->showMinimized();
  ASSERT_TRUE(testing::waitFor([&] { return window->isMinimized(); }, kWaitMs));
  for (int n = 0; n < 3; ++n) services.roomDelegate->OnPrivateChatNotify(chat(2, kMing, kSelf, "私", false));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("(3) ") + title);
  window->showNormal();
  ASSERT_TRUE(testing::waitFor([&] { return !window->isMinimized(); }, kWaitMs));
  services.roomDelegate->OnPrivateChatNotify(chat(2, kMing, kSelf, "私", false));
  EXPECT_EQ(window->windowTitle(), title);
  EXPECT_TRUE(becomes(Kind::kPrivate, QStringLiteral("document.body.children.length"), 4));
}

// A log the user cannot see is a hidden page, whose animated pictures stop
// and which draws nothing; lines that come meanwhile show once it is back.
// The window may go out of sight minimised, or taken off the screen by the
// window system without being minimised (another desktop).
TEST_F(RoomChatDocumentsGuiTest, LogsOutOfSightAreHiddenPagesAndComeBackWithTheirNewLines) {
  RoomWindow* window = open();
  const QString visibility = QStringLiteral("document.visibilityState");
  const Kind kinds[] = {Kind::kPublic, Kind::kPrivate, Kind::kLoudSpeak};
  struct Road {
    const char* name;
    std::function<void()> away;
    std::function<void()> back;
  };
  const Road roads[] = {
      {"minimised", [&] { window->showMinimized(); }, [&] { window->showNormal(); }},
      {"taken off the screen",
       [&] { ASSERT_TRUE(testing::setMappedFromOutside(window->winId(), false)); },
       [&] { ASSERT_TRUE(testing::setMappedFromOutside(window->winId(), true)); }},
  };
  int said = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    for (const Kind kind : kinds) EXPECT_TRUE(becomes(kind, visibility, QStringLiteral("visible")));
    road.away();
    for (const Kind kind : kinds) {
      EXPECT_TRUE(becomes(kind, visibility, QStringLiteral("hidden")));
      EXPECT_FALSE(view(kind)->page()->isVisible());
    }
    const QString line = QStringLiteral("看不见时说的%1").arg(++said);
    services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, line.toStdString()));
    road.back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    for (const Kind kind : kinds) EXPECT_TRUE(becomes(kind, visibility, QStringLiteral("visible")));
    EXPECT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.innerText.includes('%1')").arg(line), true));
  }
}

// The three logs are pages of one site and share one page process; a page
// from the network gets one of its own. Each log's document is removed
// with its window, and stays while it is open.
TEST_F(RoomChatDocumentsGuiTest, TheLogsShareOnePageProcessAndPagesFromTheNetworkHaveTheirOwn) {
  server.Route("/page", testbed::WebReply::Ok("<html><body>web</body></html>"));
  open();
  std::vector<QString> documents;
  for (const Kind kind : {Kind::kPublic, Kind::kPrivate, Kind::kLoudSpeak}) {
    ASSERT_TRUE(becomes(kind, QStringLiteral("document.readyState"), QStringLiteral("complete")));
    documents.push_back(view(kind)->url().toLocalFile());
    EXPECT_TRUE(QFile::exists(documents.back()));
  }
  // Their folder is named after this process, whose folder a later run's
  // sweep of what killed runs left never takes while it is there.
  const QDir folder = QFileInfo(documents.front()).dir();
  EXPECT_TRUE(folder.dirName().startsWith(QStringLiteral("quaver-logs-%1-").arg(QCoreApplication::applicationPid())))
      << folder.dirName().toStdString();
  removeLeftChatLogFolders(QFileInfo(folder.path()).path());
  for (const QString& document : documents) EXPECT_TRUE(QFile::exists(document)) << document.toStdString();
  const qint64 logs = view(Kind::kPublic)->page()->renderProcessPid();
  EXPECT_GT(logs, 0);
  EXPECT_EQ(view(Kind::kPrivate)->page()->renderProcessPid(), logs);
  EXPECT_EQ(view(Kind::kLoudSpeak)->page()->renderProcessPid(), logs);

  QWebEnginePage web(QWebEngineProfile::defaultProfile());
  bool loaded = false;
  QObject::connect(&web, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
  web.load(QUrl(QString::fromStdString(server.BaseUrl() + "/page")));
  ASSERT_TRUE(testing::waitFor([&] { return loaded; }, kWaitMs));
  EXPECT_GT(web.renderProcessPid(), 0);
  EXPECT_NE(web.renderProcessPid(), logs);

  controller.reset();
  for (const QString& document : documents) EXPECT_FALSE(QFile::exists(document)) << document.toStdString();
}

// A picture of the newest line that comes after the line (a gift's, which
// has no size until it loads) brings the log's end along with it; a reader
// who has scrolled up to read stays where they are.
TEST_F(RoomChatDocumentsGuiTest, ALatePictureKeepsTheNewestLineInViewUnlessTheReaderScrolledUp) {
  nlohmann::json gifts = nlohmann::json::array();
  for (const std::int64_t id : {11, 12}) {
    gifts.push_back({{"gift_id", id}, {"gift_name", "香吻"}, {"gift_price", 100},
                     {"gift_image", server.BaseUrl() + "/gift/"}});
  }
  room->setSourceGiftListWithXMLData(nlohmann::json::array({{{"category_name", "热门"}, {"gift_item", gifts}}}));
  for (const char* path : {"/gift/11_a_p.gif", "/gift/12_a_p.gif"}) server.Route(path, testbed::WebReply::Hang());
  open();
  for (int n = 1; n <= 30; ++n) services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "第" + std::to_string(n) + "行"));
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 30));
  const auto giftLine = [&](std::int64_t id) {
    auto line = std::make_shared<QVGiftMessagetItem>(session.get());
    line->setChatType(QVBaseMessageItem::kChatGiftGiven);
    line->setFromId(kMing, "", kSelf, "", room->giftItemWithId(id), 1, 0);
    return line;
  };
  // Answers every request waiting for the picture at `path` (the log's, and
  // the application's for its resting picture) with a tall one.
  const auto answer = [&](const char* path) {
    const std::vector<testbed::WebRequest> requests = server.Requests();
    bool answered = false;
    for (std::size_t n = 0; n < requests.size(); ++n) {
      if (requests[n].mstrPath == path && requests[n].miStatus == 0) {
        answered = server.ReleaseHung(n, testbed::WebReply::Ok(testing::pngOf(Qt::red, 120))) || answered;
      }
    }
    return answered;
  };
  const auto loaded = [](std::int64_t id) {
    return QStringLiteral("[...document.images].some(i => i.src.endsWith('/gift/%1_a_p.gif') && i.complete && "
                          "i.naturalHeight === 120)")
        .arg(id);
  };
  const QString newestWhole = QStringLiteral(
      "document.body.lastElementChild.getBoundingClientRect().bottom <= window.innerHeight + 1");

  services.roomDelegate->OnPublicChatNotify(giftLine(11));
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 31));
  ASSERT_TRUE(becomes(Kind::kPublic, kAtBottom, true));
  ASSERT_TRUE(testing::waitFor([&] { return !server.RequestsTo("/gift/11_a_p.gif").empty(); }, kWaitMs));
  ASSERT_TRUE(answer("/gift/11_a_p.gif"));
  ASSERT_TRUE(becomes(Kind::kPublic, loaded(11), true));
  EXPECT_TRUE(becomes(Kind::kPublic, newestWhole + QStringLiteral(" && ") + kAtBottom, true));
  saveScreenshot(controller->widget(), QStringLiteral("room-chat-late-picture"));

  // The reader scrolls up while the next line's picture is on its way.
  services.roomDelegate->OnPublicChatNotify(giftLine(12));
  ASSERT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 32));
  ASSERT_TRUE(becomes(Kind::kPublic, kAtBottom, true));
  ASSERT_TRUE(testing::waitFor([&] { return !server.RequestsTo("/gift/12_a_p.gif").empty(); }, kWaitMs));
  QWidget* surface = view(Kind::kPublic)->focusProxy() != nullptr ? view(Kind::kPublic)->focusProxy() : view(Kind::kPublic);
  const QPoint middle(surface->width() / 2, surface->height() / 2);
  QTest::mouseMove(surface, middle);
  QWheelEvent up(middle, surface->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface, &up);
  ASSERT_TRUE(becomes(Kind::kPublic, kAtBottom, false));
  const int readAt = evaluate(Kind::kPublic, QStringLiteral("window.scrollY")).toInt();
  ASSERT_TRUE(answer("/gift/12_a_p.gif"));
  ASSERT_TRUE(becomes(Kind::kPublic, loaded(12), true));
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("window.scrollY")).toInt(), readAt);
}

// The logs' page process ends (killed, as the system's out-of-memory killer
// ends one): each log comes back within a few seconds, in a new process,
// with the lines it had, and later lines join them.
TEST_F(RoomChatDocumentsGuiTest, WhenTheLogsPageProcessIsKilledEachLogComesBackWithItsLines) {
  open();
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "公开的话"));
  services.roomDelegate->OnPrivateChatNotify(chat(2, kMing, kSelf, "悄悄话", false));
  services.roomDelegate->OnLoudSpeakerNotify(loud(4, "喇叭的话", 101, "大厅"));
  const std::pair<Kind, QString> logs[] = {
      {Kind::kPublic, QStringLiteral("公开的话")}, {Kind::kPrivate, QStringLiteral("悄悄话")},
      {Kind::kLoudSpeak, QStringLiteral("喇叭的话")}};
  const auto shows = [](const QString& text) {
    return QStringLiteral("document.body.innerText.includes('%1')").arg(text);
  };
  for (const auto& [kind, text] : logs) ASSERT_TRUE(becomes(kind, shows(text), true));
  const qint64 ended = view(Kind::kPublic)->page()->renderProcessPid();
  ASSERT_GT(ended, 0);

  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(::kill(static_cast<pid_t>(ended), SIGKILL), 0);
  for (const auto& log : logs) {
    const Kind kind = log.first;
    SCOPED_TRACE(static_cast<int>(kind));
    ASSERT_TRUE(testing::waitFor(
        [&] {
          const qint64 now = view(kind)->page()->renderProcessPid();
          return now > 0 && now != ended;
        },
        kWaitMs));
    EXPECT_TRUE(becomes(kind, shows(log.second), true));
  }
  EXPECT_LT(clock.elapsed(), 10'000);
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("document.body.children.length")).toInt(), 1);
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "之后的话"));
  EXPECT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 2));
  EXPECT_TRUE(becomes(Kind::kPublic, shows(QStringLiteral("之后的话")), true));
}

// The logs' page process keeps ending: after the fourth end within a
// minute the logs wait rather than start it again at once, each view saying
// meanwhile that its log is being restored, and come back when the minute
// rolls with the lines they had and those said meanwhile; later lines join
// them.
TEST_F(RoomChatDocumentsGuiTest, LogsWhosePageProcessKeepsEndingSayTheyAreRestoredAndComeBackWhenTheMinuteRolls) {
  RoomWindow* window = open();
  ASSERT_NO_FATAL_FAILURE(endTheLogsTooOften());
  for (const Kind kind : kAllLogs) {
    SCOPED_TRACE(static_cast<int>(kind));
    ASSERT_TRUE(testing::waitFor([&] { return saysRestoring(kind); }, kWaitMs));
    EXPECT_EQ(view(kind)->page()->renderProcessPid(), 0);
    // On the screen as drawn, over the page's own surface.
    QLabel* notice = restoring(kind);
    const QImage drawn = notice->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = notice->mapTo(window, QPoint(0, 0));
    EXPECT_TRUE(testing::waitFor(
        [&] {
          return window->screen()->grabWindow(window->winId(), at.x(), at.y(), notice->width(), notice->height())
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32) == drawn;
        },
        kWaitMs));
  }
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "等待时的话"));
  saveScreenshot(window, QStringLiteral("room-chat-logs-restoring"));

  // The minute, by the logs' clock, is the first restart's: not yet (a log
  // shown again would be loaded from a new document) ...
  logClock += 60'000 - 1;
  for (const Kind kind : kAllLogs) {
    const QUrl document = view(kind)->url();
    view(kind)->chatPage()->showAgainWhenDue();
    EXPECT_EQ(view(kind)->url(), document);
    EXPECT_TRUE(saysRestoring(kind));
  }
  // ... and now.
  logClock += 1;
  for (const Kind kind : kAllLogs) view(kind)->chatPage()->showAgainWhenDue();
  for (const auto& [kind, line] : kFirstLines) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_TRUE(shows(kind, line));
    QLabel* notice = restoring(kind);
    EXPECT_TRUE(testing::waitFor([notice] { return !notice->isVisible(); }, kWaitMs));
  }
  EXPECT_TRUE(shows(Kind::kPublic, QStringLiteral("等待时的话")));
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "之后的话"));
  EXPECT_TRUE(becomes(Kind::kPublic, QStringLiteral("document.body.children.length"), 3));
  EXPECT_TRUE(shows(Kind::kPublic, QStringLiteral("之后的话")));
  saveScreenshot(window, QStringLiteral("room-chat-logs-restored"));
}

// A log that waits after its page process ended too often and is shown
// again meanwhile (the window reloads it) takes lines again.
TEST_F(RoomChatDocumentsGuiTest, ALogShownAgainWhileItWaitsTakesLinesAgain) {
  open();
  ASSERT_NO_FATAL_FAILURE(endTheLogsTooOften());
  logic().showChatLogAgain(Kind::kPublic);
  ASSERT_TRUE(shows(Kind::kPublic, QStringLiteral("公开的话")));
  services.roomDelegate->OnPublicChatNotify(chat(0, kMing, 0, "之后的话"));
  EXPECT_TRUE(shows(Kind::kPublic, QStringLiteral("之后的话")));
  EXPECT_EQ(evaluate(Kind::kPublic, QStringLiteral("document.body.children.length")).toInt(), 2);
}

TEST_F(RoomChatDocumentsGuiTest, ALogTooLongForADataAddressStillShows) {
  open();
  // About 1.5 MB of text: as a data address it would pass the engine's 2 MB.
  std::string longText;
  while (longText.size() < 1'500'000) longText += "长文本";
  services.roomDelegate->OnLoudSpeakerNotify(loud(11, "<b>" + longText + "</b>"));
  services.roomDelegate->OnLoudSpeakerNotify(loud(11, "<i>最后</i>"));
  ASSERT_TRUE(becomes(Kind::kLoudSpeak, QStringLiteral("document.body.children.length"), 2));
  EXPECT_EQ(evaluate(Kind::kLoudSpeak, QStringLiteral("document.body.lastElementChild.innerText")).toString(),
            QStringLiteral("最后"));
  EXPECT_EQ(evaluate(Kind::kLoudSpeak, kActive).toInt(-1), 0);
}

}  // namespace
}  // namespace qv::ui
