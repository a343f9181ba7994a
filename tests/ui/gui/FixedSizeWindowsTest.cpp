// The windows whose content has one size tell the window manager so, and
// are offered no maximising; a window that grows with its content still is.
// Run under openbox as well, where the window manager's answer is read.
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSenders.h"
#include "ui/qt/LoginWindow.h"
#include "ui/qt/QMSendLoudSpeakWindow.h"
#include "ui/qt/SettingsWindows.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;

class FixedSizeWindowsTest : public testing::FaceGuiFixture {
 protected:
  QMFaceListViewController panel{*viewUitily, table, server.BaseUrl()};
  testing::RecordingLoudSpeakerSender sender;
};

TEST_F(FixedSizeWindowsTest, WindowsOfOneSizeCannotBeMaximisedAndAGrowingOneCan) {
  LoginWindow login(*viewUitily);
  SettingsWindowController settings(*uitily, nullptr);
  AboutWindowController about("2.3.1");
  // The composer as its room window makes it, over the room.
  QWidget room;
  room.resize(400, 300);
  room.show();
  QMSendLoudSpeakWindow composer(testing::quietWindowServices(loop, *uitily, *viewUitily), *viewUitily, faces, panel,
                                 sender, &room);
  FeedBackWindowController feedback(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                    [](const std::string&) { return true; });
  const std::pair<QWidget*, bool> windows[] = {{&login, false},
                                               {settings.widget(), false},
                                               {about.widget(), false},
                                               {&composer, false},
                                               {feedback.widget(), true}};
  for (const auto& [window, grows] : windows) {
    SCOPED_TRACE(window->objectName().toStdString());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    std::optional<bool> answer;
    const unsigned long id = window->winId();
    ASSERT_TRUE(testing::waitFor([&] { return (answer = testing::maximisable(id)).has_value(); }, kWaitMs));
    EXPECT_EQ(*answer, grows);
    if (!grows) {
      // Of the size its content asks for.
      EXPECT_EQ(window->minimumSize(), window->maximumSize());
      EXPECT_TRUE(window->size().expandedTo(window->minimumSizeHint()) == window->size());
    }
    window->hide();
  }
}

}  // namespace
}  // namespace qv::ui
