// Applying for a mic from the room window, with the room manager itself
// over a room kernel the test plays: with nothing to capture the user is
// told why and takes no place in the queue; with a microphone the
// application goes out and the server's place comes into the private log in
// the room manager's words.
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "client/services/QVHTTPClient.h"
#include "tests/client/support/MicRoomFixture.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/TestViewUitily.h"
#include "ui/core/room/QMRoomWindowController.h"
#include "ui/core/room/RoomWindowServices.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/QtImageDecoder.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {
namespace {

using ::testing::Return;
using C = QMRoomWindowController;

constexpr int kWaitMs = 20'000;

// The room window's requests to the room manager go to the test's manager;
// what it asks of the media manager goes nowhere, but the capture devices,
// which the test chooses.
class ManagerRoomOnlyServices final : public IRoomWindowServices {
 public:
  explicit ManagerRoomOnlyServices(QVRoomWebClientManager& room) : mRoom(room) {}

  void setRoomDelegate(QVRoomWebClientDelegate* delegate) override { mRoom.setDelegate(delegate); }
  bool isOnMic() const override { return mRoom.isOnMic(); }
  bool stopSpeak() override { return mRoom.stopSpeak(); }
  std::int32_t appleMic() override { return mRoom.appleMic(); }
  bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) override {
    return mRoom.manageMicWithUserID(userID, type, index);
  }
  std::int32_t ManageMicState(std::uint8_t type, std::int32_t index, bool value) override {
    return mRoom.ManageMicState(type, index, value);
  }
  void getAllAvsNetDelay() override {}
  void setMediaDelegate(QVMediaWebclientMangerDelegate* /*delegate*/) override {}
  void openVideoMicOfIndex(std::int32_t /*micIndex*/) override {}
  void closeVideoMicOfIndex(std::int32_t /*micIndex*/) override {}
  void openAudioMicOfIndex(std::int32_t /*micIndex*/) override {}
  void closeAudioMicOfIndex(std::int32_t /*micIndex*/) override {}
  void setSpeakerType(int /*type*/) override {}
  void setGain(float /*gain*/) override {}
  float getDefaultAudioInputDeviceVolume() override { return 0.5F; }
  bool setDefaultAudioInputDeviceVolume(float /*volume*/) override { return true; }
  bool miccrophoneIsMute() const override { return false; }
  void setMiccrophoneIsMute(bool /*mute*/) override {}
  QVCaptureMedia::Devices captureDevices() override { return devices; }

  QVCaptureMedia::Devices devices;

 private:
  QVRoomWebClientManager& mRoom;
};

class RoomMicApplicationGuiTest : public qv::testing::MicRoomFixture {
 protected:
  RoomMicApplicationGuiTest() {
    enterRoomWithMics();
    viewUitily = testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser,
                                             std::chrono::seconds(15));
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    window = std::make_unique<RoomWindowController>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                    std::move(environment), RoomWindowController::Seams{});
    window->widget()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window->widget(), kWaitMs));
    loop.runPending();
  }
  ~RoomMicApplicationGuiTest() override {
    window.reset();
    viewUitily.reset();
  }

  // What the private log shows, once the manager's posted work has run.
  QString privateLog() {
    loop.runPending();
    ChatWebView* log = window->widget()->chatView(ChatDocumentKind::kPrivate);
    return testing::evaluateJson(log->page(), QStringLiteral("document.body.innerText"), kWaitMs).toString();
  }
  void pressApply() {
    QTest::mouseClick(window->widget()->findChild<QPushButton*>(QStringLiteral("appleMicButton")), Qt::LeftButton);
  }

  QtImageDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily;
  ManagerRoomOnlyServices services{*manager};
  std::unique_ptr<RoomWindowController> window;
};

TEST_F(RoomMicApplicationGuiTest, WithNothingToCaptureNoPlaceIsTakenAndTheUserIsToldOnce) {
  EXPECT_CALL(kernel.mediaKernel, ApplyMic()).Times(0);
  EXPECT_CALL(kernel.mediaKernel, ManageMic).Times(0);
  // A manager, who may also take for themselves the mic another speaks on.
  self->setPower(6);
  RKN_STRU_SPEAKER_INFO speaker;
  speaker.mui64SpeakerId = static_cast<std::uint64_t>(kFriend);
  speaker.mucMicIndex = 2;
  kernel.media().OnSpeakerList(&speaker, 1);
  loop.runPending();
  ASSERT_TRUE(window->widget()->mic(2).take->isEnabled());
  struct Case {
    QVCaptureMedia::Devices devices;
    const char* tip;
  };
  for (const Case& c : {Case{{.camera = false, .microphone = false}, C::kNoDevicesText},
                        Case{{.camera = true, .microphone = false}, C::kNoMicrophoneText}}) {
    SCOPED_TRACE(c.tip);
    services.devices = c.devices;
    pressApply();
    EXPECT_EQ(testing::takeTip(window->widget()), QString::fromUtf8(c.tip));
    // The manager's own take of a mic for the user asks the same.
    QTest::mouseClick(window->widget()->mic(2).take, Qt::LeftButton);
    EXPECT_EQ(testing::takeTip(window->widget()), QString::fromUtf8(c.tip));
  }
  testing::saveScreenshot(window->widget(), QStringLiteral("room-apply-without-devices"));
  EXPECT_FALSE(manager->isApplyMic());
  EXPECT_TRUE(room->micOrderList().empty());
  EXPECT_FALSE(privateLog().contains(QStringLiteral("上麦请求"))) << privateLog().toStdString();
}

TEST_F(RoomMicApplicationGuiTest, WithAMicrophoneTheApplicationGoesOutAndItsPlaceShowsInTheManagersWords) {
  services.devices = {.camera = false, .microphone = true};
  EXPECT_CALL(kernel.mediaKernel, ApplyMic()).WillOnce(Return(roomkernel::kSendQueued));
  pressApply();
  kernel.media().OnApplyMicResult(1);
  const QString accepted = QStringLiteral("你的上麦请求已经被接受，你现在位置是1！");
  ASSERT_TRUE(testing::waitFor([&] { return privateLog().contains(accepted); }, kWaitMs)) << privateLog().toStdString();
  EXPECT_TRUE(manager->isApplyMic());
  EXPECT_EQ(window->widget()->findChild<QPushButton*>(QStringLiteral("appleMicButton"))->property("imageName"),
            QStringLiteral("Btn_unApply_mic"));
  testing::saveScreenshot(window->widget(), QStringLiteral("room-apply-accepted"));
}

}  // namespace
}  // namespace qv::ui
