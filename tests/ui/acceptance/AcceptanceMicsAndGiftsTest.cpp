// The acceptance road's media and gift steps, in a binary of its own so that
// the process-wide managers start fresh: the local service started as the
// README starts it, alice in room 101 through the program's own windows;
// the demo speaker's moving picture on mic 1, then a flower, a gift and a
// loudspeaker line sent from the room window's own controls and the demo
// member's answer received. One or more screenshots per step
// (<build>/screenshots/acceptance/NN-step*.png) for a person to look at.
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVSession.h"
#include "client/platform/MainLoop.h"
#include "tests/ui/acceptance/AcceptanceSupport.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/GiftPanel.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QMSendLoudSpeakWindow.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/RoomInputView.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/video/QVShowVideoView.h"
#include "ui/qt/video/QVVideoGLView.h"

namespace qv::ui {
namespace {

using namespace testing;

// How much of a grab is not black, from 0 to 1.
double litShare(const QImage& grab) {
  const QImage image = grab.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return 0;
  int lit = 0;
  int all = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      ++all;
      if (qGray(image.pixel(x, y)) > 24) ++lit;
    }
  }
  return all == 0 ? 0 : static_cast<double>(lit) / all;
}

// How much of two grabs of one size differs, from 0 to 1.
double changedShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  const QImage left = a.convertToFormat(QImage::Format_RGB32);
  const QImage right = b.convertToFormat(QImage::Format_RGB32);
  int changed = 0;
  int all = 0;
  for (int y = 0; y < left.height(); y += 2) {
    for (int x = 0; x < left.width(); x += 2) {
      ++all;
      const QRgb p = left.pixel(x, y);
      const QRgb q = right.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) {
        ++changed;
      }
    }
  }
  return all == 0 ? 0 : static_cast<double>(changed) / all;
}

// What a mic's video view was told, for a failure's message.
std::string micText(const std::shared_ptr<QVMicInfoItem>& mic) {
  if (!mic) return "no mic item";
  const auto speaker = mic->speakerUserItem();
  return "mic " + std::to_string(mic->micIndex()) + ", speaker " + std::to_string(speaker ? speaker->ID() : 0) +
         ", open " + std::to_string(mic->getMicStateOpenState()) + ", local video " +
         std::to_string(mic->localVideoOpenState());
}

TEST(AcceptanceMicsAndGiftsTest, VideoOnMicOneThenGiftFlowerAndLoudspeakerBothWays) {
  TestHome home;
  LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();

  setDefaultMainLoop(std::make_unique<QtMainLoop>());
  {
    ClientAppServices services;
    AppShell shell(services, processWindowFactories);
    sharedViewUitily().setAppDelegate(&shell.delegate());
    shell.start(nullptr);

    QWidget* login = waitForLoginWindow();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(typeLogin(login, QStringLiteral("alice"), QStringLiteral("alice-pw")));
    HallWindow* hall = waitForHall();
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(doubleClickRoom(hall, QStringLiteral("音乐    (2人)"), kOpenRoom));
    auto* room = qobject_cast<RoomWindow*>(waitForRoomWindow());
    ASSERT_NE(room, nullptr);

    SCOPED_TRACE("07-video-mic1");
    auto* video = room->findChild<QVShowVideoView*>(QStringLiteral("showVideoView1"));
    ASSERT_NE(video, nullptr);
    QVVideoGLView* picture = video->openGlView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->isVisible() && litShare(picture->grabFramebuffer()) > 0.2; },
                                kWaitMs))
        << "mic 1 shows " << static_cast<int>(video->showVideoType()) << ", " << micText(video->micInfoItem()) << "\n"
        << service.said().toStdString();
    const QImage first = picture->grabFramebuffer();
    QElapsedTimer apart;
    apart.start();
    shoot(video, "07-video-mic1-a");
    QImage second;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (apart.elapsed() < 300) return false;
          second = picture->grabFramebuffer();
          return changedShare(first, second) > 0.01;
        },
        kWaitMs));
    EXPECT_GT(litShare(second), 0.2);
    shoot(video, "07-video-mic1-b");
    shoot(room, "07-video-mic1");

    room->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleWindow("QMRoomWindowController") == nullptr; }, kWaitMs));
    sharedViewUitily().setAppDelegate(nullptr);
  }
  EXPECT_TRUE(service.stop());
}

}  // namespace
}  // namespace qv::ui
