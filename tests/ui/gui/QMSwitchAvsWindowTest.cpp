// The line chooser on the display, in an entered room whose media manager
// runs over the recording media engine: the engine's thread answers the
// joins, the room manager's answers reach the chooser as the room window
// forwards them.
#include "ui/qt/QMSwitchAvsWindow.h"

#include <QButtonGroup>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "client/model/QVAVSInfoItem.h"
#include "client/platform/media/ManualCaptureSources.h"
#include "client/services/media/QVCaptureMedia.h"
#include "client/services/media/QVMediaWebclientManger.h"
#include "testbed/web/FakeLaunchServices.h"
#include "tests/client/support/FakeMediaEngine.h"
#include "tests/client/support/MicRoomFixture.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {
namespace {

using ::testing::Return;
using testing::kWaitMs;

struct Line {
  const char* name;
  std::uint32_t address;
  std::uint16_t port;
};
constexpr Line kTelecom{"电信一线", 0x0A000001, 5000};
constexpr Line kUnicom{"联通二线", 0x0A000002, 5002};

// What the room window does for the chooser: it forwards the room
// manager's and the media manager's news.
struct RoomWindowStandIn final : QVRoomWebClientDelegate, QVMediaWebclientMangerDelegate {
  void OnAVSChangedType() override {
    if (lines != nullptr) lines->updateAvsInfoListContent();
  }
  void OnCalcTRR(const std::shared_ptr<QVAVSInfoItem>& server) override {
    if (lines != nullptr) lines->updateAvsInfoListContentWithAvsItem(server);
  }
  void OnConnMediaServerDone() override {
    if (lines != nullptr) lines->OnConnMediaServerDone();
  }
  void OnConnMediaServerFailed() override {
    if (lines != nullptr) lines->OnConnMediaServerFailed();
  }
  QMSwitchAvsWindow* lines = nullptr;
};

class QMSwitchAvsWindowTest : public qv::testing::MicRoomFixture {
 protected:
  QMSwitchAvsWindowTest() {
    ON_CALL(kernel.mediaKernel, ChangeAvs).WillByDefault(Return(roomkernel::kSendQueued));
    QVMediaWebclientManger::Environment environment;
    environment.session = session.get();
    environment.web = web.get();
    environment.room = manager.get();
    environment.engine = qv::testing::FakeMediaEngine::table();
    environment.capture = &capture;
    mediaManager = std::make_unique<QVMediaWebclientManger>(std::move(environment));
    manager->setMediaPeer(mediaManager.get());
    mediaManager->setDelegate(&roomWindow);
    enterRoomWithMics();
    // The engine starts a moment after the entry, on the manager's worker.
    loop.advance(QVMediaWebclientManger::kEngineStartDelay);
    EXPECT_TRUE(loop.runUntil([&] { return mediaManager->isOpenAvsSuc(); }));
    manager->setDelegate(&roomWindow);
    room->setAvsInfoList({});
    roomWidget.setObjectName(QStringLiteral("roomWindow"));
    roomWidget.resize(600, 420);
    roomWidget.move(120, 120);
    roomWidget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&roomWidget, kWaitMs));
  }
  ~QMSwitchAvsWindowTest() override {
    roomWindow.lines = nullptr;
    lines.reset();
    manager->setDelegate(nullptr);
    manager->setMediaPeer(nullptr);
    mediaManager.reset();
  }

  // The room window's network button: the delays are asked for, the
  // chooser made on first use, filled and shown above the room window.
  void openLines() {
    manager->getAllAvsNetDelay();
    if (!lines) {
      SwitchAvsEnvironment environment;
      environment.currentRoom = [this] { return session->currentRoomItem(); };
      environment.switchAvsQuery = [this] { mediaManager->switchAvsQuery(); };
      lines = std::make_unique<QMSwitchAvsWindow>(&roomWidget, testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                  std::move(environment));
      roomWindow.lines = lines.get();
    }
    lines->updateAvsInfoListContent();
    lines->showAboveRoomWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lines->widget(), kWaitMs));
  }
  void listServers(const std::vector<Line>& servers) {
    std::vector<RKN_STRU_AVS_INFO> records;
    for (const Line& line : servers) records.push_back(qv::testing::avsRecord(line.name, line.address, line.port));
    kernel.media().OnAvsChanged(1, static_cast<std::uint16_t>(records.size()), records.data());
    loop.runPending();
  }
  void knowOperator(int code) {
    services.SetOperatorAnswer(testbed::WebReply::Ok("isp_nu=" + std::to_string(code)));
    ASSERT_TRUE(web->getNetWorkType());
    ASSERT_TRUE(loop.runUntil([&] { return web->getNetWorkTypeDate().has_value(); }));
    loop.runPending();
  }
  void answerJoin() {
    engine.raiseJoin(1);
    loop.runPending();
  }

  QRadioButton* radio(int row) const {
    return lines->widget()->findChild<QRadioButton*>(QStringLiteral("avsRow%1").arg(row));
  }
  std::vector<QString> titles() const {
    std::vector<QString> out;
    for (int row = 0; radio(row) != nullptr; ++row) out.push_back(radio(row)->text());
    return out;
  }
  int checked() const {
    for (int row = 0; radio(row) != nullptr; ++row) {
      if (radio(row)->isChecked()) return row;
    }
    return -1;
  }
  QWidget* matrix() const { return lines->widget()->findChild<QWidget*>(QStringLiteral("switchAvsMatrix")); }
  bool spinning() const { return lines->widget()->findChild<QProgressBar*>(QStringLiteral("progressIndicator"))->isVisible(); }
  // A click on the row's button and title, as a user picks a line.
  void pick(int row) { testing::click(radio(row), QPoint(12, QMSwitchAvsWindow::kRowHeight / 2)); }
  void pressSwitch() {
    testing::click(lines->widget()->findChild<QPushButton*>(QStringLiteral("switchButton")));
    loop.runPending();
  }
  QString takeTip() { return testing::takeTip(lines->widget()); }
  bool noTip() const { return lines->widget()->findChild<AlertSheet*>() == nullptr; }

  qv::testing::FakeMediaEngine engine;
  QVCaptureMedia capture{std::make_unique<ManualVideoSource>(), std::make_unique<ManualAudioSource>(),
                         std::make_unique<ManualInputVolume>(), [] { return std::uint64_t{0}; }};
  std::unique_ptr<QVMediaWebclientManger> mediaManager;
  RoomWindowStandIn roomWindow;
  QtImageDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily =
      testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
  QWidget roomWidget;
  std::unique_ptr<QMSwitchAvsWindow> lines;
};

TEST_F(QMSwitchAvsWindowTest, RowsShowDelaysAndTheChosenLineAndFollowTheRoom) {
  knowOperator(1);  // 电信
  engine.takeCalls();
  listServers({kTelecom, kUnicom});
  openLines();
  EXPECT_EQ(titles(), (std::vector<QString>{QStringLiteral("  电信一线"), QStringLiteral("  联通二线")}));
  EXPECT_EQ(checked(), 0);
  EXPECT_EQ(matrix()->geometry(), QRect(35, 20, 230, 70));
  EXPECT_EQ(radio(1)->geometry(), QRect(0, 35, 230, 35));
  EXPECT_EQ(radio(1)->font().pixelSize(), 14);
  EXPECT_EQ(radio(1)->property("tag").toInt(), 1);
  EXPECT_EQ(lines->widget()->parentWidget(), &roomWidget);
  EXPECT_EQ(lines->widget()->windowType(), Qt::Tool);
  EXPECT_EQ(engine.takeCalls(), (std::vector<std::string>{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.1:5000 null 1 8001",
                                                          "CalcAvsRTT 10001 10.0.0.1:5000 8001",
                                                          "CalcAvsRTT 10001 10.0.0.2:5002 8001"}));

  // A measurement from the engine's thread reaches one row.
  engine.post([&] { mediaManager->OnCalcTRR(37, "10.0.0.2", 5002); });
  engine.settle();
  loop.runPending();
  EXPECT_EQ(titles(), (std::vector<QString>{QStringLiteral("  电信一线"), QStringLiteral("  联通二线       延迟37毫秒")}));
  EXPECT_EQ(checked(), 0);
  testing::saveScreenshot(lines->widget(), QStringLiteral("line-chooser"));

  // A new list from the room server: the rows again.
  listServers({kUnicom});
  EXPECT_EQ(titles(), std::vector<QString>{QStringLiteral("  联通二线")});
  EXPECT_EQ(checked(), 0);
  listServers({});
  EXPECT_TRUE(titles().empty());
  pressSwitch();
  EXPECT_EQ(takeTip(), QStringLiteral("异常，请重新切换！"));
}

TEST_F(QMSwitchAvsWindowTest, SwitchingBetweenTwoMediaServersEndToEnd) {
  knowOperator(1);
  listServers({kTelecom, kUnicom});
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(kTelecom.address, kTelecom.port)).WillOnce(Return(roomkernel::kSendQueued));
  answerJoin();
  ASSERT_TRUE(mediaManager->isQueryAvsSuc());
  openLines();
  engine.takeCalls();

  // The line in use: a tip, nothing asked.
  pressSwitch();
  EXPECT_EQ(takeTip(), QStringLiteral("已经是当前线路！"));
  EXPECT_EQ(engine.takeCalls(), std::vector<std::string>{});

  // The other line: chosen, joined, the list waits with the spinner.
  pick(1);
  EXPECT_EQ(checked(), 1);
  pressSwitch();
  EXPECT_EQ(session->currentRoomItem()->selectedAvsInfoItem()->avsName(), kUnicom.name);
  EXPECT_EQ(engine.takeCalls(), (std::vector<std::string>{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.2:5002 null 1 8001"}));
  EXPECT_FALSE(matrix()->isEnabled());
  EXPECT_TRUE(spinning());
  testing::saveScreenshot(lines->widget(), QStringLiteral("line-chooser-switching"));
  // A click on the waiting list changes nothing.
  pick(0);
  EXPECT_EQ(checked(), 1);

  // The engine's thread answers the join: the room is told, the tip shows
  // once and the list is back.
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(kUnicom.address, kUnicom.port)).WillOnce(Return(roomkernel::kSendQueued));
  answerJoin();
  EXPECT_EQ(takeTip(), QStringLiteral("切换成功"));
  EXPECT_TRUE(matrix()->isEnabled());
  EXPECT_FALSE(spinning());

  // A later join (the room asks again) shows nothing.
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(kUnicom.address, kUnicom.port)).WillOnce(Return(roomkernel::kSendQueued));
  mediaManager->queryConnAvs();
  answerJoin();
  QTest::qWait(0);
  EXPECT_TRUE(noTip());

  // Back to the first line; every server failing ends the wait too.
  pick(0);
  pressSwitch();
  EXPECT_FALSE(matrix()->isEnabled());
  engine.raiseJoin(0);
  loop.runPending();
  engine.raiseJoin(0);
  loop.runPending();
  EXPECT_FALSE(mediaManager->isQueryAvsSuc());
  EXPECT_TRUE(matrix()->isEnabled());
  EXPECT_FALSE(spinning());
  EXPECT_TRUE(noTip());
}

TEST_F(QMSwitchAvsWindowTest, AChooserWhoseWindowWentDoesNothing) {
  listServers({kTelecom});
  openLines();
  delete lines->widget();
  lines->updateAvsInfoListContent();
  lines->OnConnMediaServerDone();
  lines->showAboveRoomWindow();
  lines->close();
  EXPECT_EQ(lines->widget(), nullptr);
}

}  // namespace
}  // namespace qv::ui
