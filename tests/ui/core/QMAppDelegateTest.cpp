/*
 * Drives the app delegate with recording services and fake window controllers, and checks the
 * ordered trace of calls it makes. The fixture's factories count each kind of controller made and
 * keep the last one, so a test can inspect that controller's window. Launch starts the services
 * and fades the login window in. Closing the login window slides the hall in, and
 * reopenLoginWindow goes back from the hall to the login window. Reopen, settings and about are
 * checked so that no window is made twice.
 */
#include "ui/core/QMAppDelegate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/ui/support/RecordingAppServices.h"
#include "tests/ui/support/RecordingWindows.h"

namespace qv::ui {
namespace {

using Trace = std::vector<std::string>;

using RecordingServices = testing::RecordingAppServices;

using testing::FakeController;
using testing::RecordingWindow;

class QMAppDelegateTest : public ::testing::Test {
 protected:
  WindowFactories factories() {
    // Builds a counting factory for a name. Login has its own lambda because its factory returns
    // an ILoginWindowController.
    auto counted = [this](const std::string& name) {
      return [this, name]() -> std::unique_ptr<IWindowController> {
        ++made[name];
        auto controller = std::make_unique<FakeController>(trace, name);
        last[name] = controller.get();
        return controller;
      };
    };
    WindowFactories result;
    result.login = [this]() -> std::unique_ptr<ILoginWindowController> {
      ++made["login"];
      auto controller = std::make_unique<FakeController>(trace, "login");
      last["login"] = controller.get();
      return controller;
    };
    result.hall = counted("hall");
    result.settings = counted("settings");
    result.about = counted("about");
    return result;
  }
  // at() throws if no controller of that name was made.
  RecordingWindow& window(const std::string& name) { return last.at(name)->recorder(); }

  Trace trace;
  std::map<std::string, int> made;
  std::map<std::string, FakeController*> last;
  // Members are built in the order they are declared, so trace, made and last exist before the
  // delegate's factories, which write into them, are created.
  RecordingServices services{trace};
  QMAppDelegate delegate{services, factories()};
};

TEST_F(QMAppDelegateTest, LaunchStartsTheManagersInOrderThenFadesTheLoginWindowIn) {
  delegate.applicationDidFinishLaunching();
  // The services start in this order: the gift limit is turned off, launching finishes, then the
  // player opens. Only after that does the login window come to the front and fade from alpha 0.5
  // to 1.0.
  EXPECT_EQ(trace, (Trace{"limitGiftShow off", "didFinishLaunching", "openPlayer", "login: front",
                          "login: alpha 0.5", "login: alpha 1.0 animated"}));
  EXPECT_NE(delegate.windowController(), nullptr);
  EXPECT_EQ(delegate.hallWindowController(), nullptr);
}

TEST_F(QMAppDelegateTest, ALoginOpensTheHallSlidingDownIntoPlaceAndReleasesTheLoginWindow) {
  delegate.applicationDidFinishLaunching();
  trace.clear();
  delegate.closeLoginWindowController();
  // The hall is placed at y 150 and animated to y 200, a 50-point slide. The login window closes
  // after that.
  EXPECT_EQ(trace, (Trace{"hall: front animated", "hall: frame y 150", "hall: frame y 200 animated", "login: close"}));
  EXPECT_EQ(delegate.windowController(), nullptr);
  ASSERT_NE(delegate.hallWindowController(), nullptr);
  EXPECT_EQ(window("hall").place, (WindowFrame{100, 200, 640, 480}));
}

// A reopen (a second launch) in each state: no second hall, and a hall that
// already has the keyboard keeps its frame and order.
TEST_F(QMAppDelegateTest, ReopenShowsTheWindowOfTheSessionState) {
  struct Case {
    const char* name;
    bool signedIn;
    bool hallOpen;
    bool hallKey;
    Trace expected;
  };
  // Signed out, the login window fades in again. A hall that is open but not key replays its
  // slide. A hall that already has the keyboard leaves the trace empty.
  const Case cases[] = {
      {"signed out", false, false, false, {"login: front", "login: alpha 0.5", "login: alpha 1.0 animated"}},
      {"signed in, hall behind", true, true, false,
       {"hall: front animated", "hall: frame y 150", "hall: frame y 200 animated"}},
      {"signed in, hall in front", true, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    made.clear();
    // A fresh delegate in each case keeps made's counts from earlier cases out. The session state
    // is set before launch.
    QMAppDelegate subject(services, factories());
    services.login = c.signedIn;
    subject.applicationDidFinishLaunching();
    if (c.hallOpen) {
      subject.closeLoginWindowController();
      window("hall").key = c.hallKey;
    }
    trace.clear();
    EXPECT_TRUE(subject.applicationShouldHandleReopen(false));
    EXPECT_EQ(trace, c.expected);
    // Reopen makes no extra hall, and the login window is made only once, at launch.
    EXPECT_EQ(made["hall"], c.hallOpen ? 1 : 0);
    EXPECT_EQ(made["login"], 1);
    if (c.hallOpen) {
      EXPECT_EQ(window("hall").place, (WindowFrame{100, 200, 640, 480}));
    }
  }
}

// The first reopen makes the missing hall, and the second finds it.
TEST_F(QMAppDelegateTest, ReopenWhileSignedInWithoutAHallMakesOne) {
  services.login = true;
  delegate.applicationDidFinishLaunching();
  delegate.applicationShouldHandleReopen(true);
  delegate.applicationShouldHandleReopen(true);
  EXPECT_EQ(made["hall"], 1);
}

TEST_F(QMAppDelegateTest, BackToTheLoginWindowShowsATipOnlyWhenThereIsOne) {
  struct Case {
    const char* name;
    std::optional<std::string> tip;
    Trace tail;
  };
  const std::string elsewhere = "您的帐号在另一个地点登录，您被迫下线!";
  // An absent tip and an empty tip both show nothing; only a non-empty tip is added, after the
  // hall closes.
  const Case cases[] = {
      {"logout", std::nullopt, {}},
      {"empty tip", std::string(), {}},
      {"signed in elsewhere", elsewhere, {"login: tip " + elsewhere}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMAppDelegate subject(services, factories());
    subject.applicationDidFinishLaunching();
    subject.closeLoginWindowController();
    trace.clear();
    subject.reopenLoginWindow(c.tip);
    // The saved info is refreshed and the login window fades in before the hall closes.
    Trace expected{"login: updateSaveInfo", "login: front", "login: alpha 0.5", "login: alpha 1.0 animated",
                   "hall: close"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(subject.hallWindowController(), nullptr);
    EXPECT_NE(subject.windowController(), nullptr);
  }
}

// The standard about panel makes no controller. Settings and about are made on first use and
// reused after that.
TEST_F(QMAppDelegateTest, SettingsAndAboutAreMadeOnceCloseWithTheSessionAndTheStandardAboutPanelNever) {
  delegate.orderFrontStandardAboutPanel();
  EXPECT_TRUE(made.empty());
  delegate.showAbout();
  delegate.showAbout();
  delegate.showSettingsWindow();
  delegate.showSettingsWindow();
  EXPECT_EQ(made["about"], 1);
  EXPECT_EQ(made["settings"], 1);
  EXPECT_EQ(trace, (Trace{"about: front", "about: front", "settings: front", "settings: front"}));

  // A logout closes them with the hall; they are kept for the next time.
  delegate.applicationDidFinishLaunching();
  delegate.closeLoginWindowController();
  trace.clear();
  delegate.reopenLoginWindow(std::nullopt);
  // The hall closes first, then settings, then about.
  EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
            (std::vector<std::string>{"hall: close", "settings: close", "about: close"}));
  delegate.showAbout();
  // The closed about controller is kept, so showing it again makes none.
  EXPECT_EQ(made["about"], 1);
}

TEST_F(QMAppDelegateTest, QuittingRunsTheWebServiceManagersQuitDuties) {
  delegate.applicationWillTerminate();
  EXPECT_EQ(trace, Trace{"applicationWillTerminate"});
}

}  // namespace
}  // namespace qv::ui
