// The login window over the real account and web-service managers and a
// real account kernel, aimed at the fake account server and the fake web
// services on loopback: the automatic login at launch reaches the hall.
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "GuiTestSupport.h"
#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Endpoints.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "testbed/omg/FakeAccountServer.h"
#include "testbed/omg/OmgWire.h"
#include "testbed/web/FakeLaunchServices.h"
#include "tests/ui/support/LoginWindowSetup.h"
#include "tests/ui/support/RecordingAppServices.h"
#include "ui/core/LoginServices.h"
#include "ui/core/QMAppDelegate.h"
#include "ui/qt/LoginWindow.h"
#include "ui/qt/ShellWindows.h"

namespace qv::ui {
namespace {

using std::chrono::milliseconds;
using testing::kWaitMs;

// The message type that ReceiveMsg waits for as the login request that the automatic login sends.
constexpr std::uint16_t kLogin = 102;
constexpr std::int64_t kUserId = 5001;
// Both the fake launch services and the web manager's statistics salt key get this value, so the
// two sides hash with the same salt.
constexpr char kSalt[] = "[test]e2e-salt";
constexpr char kPassword[] = "pw-Zq81x";

class LoginEndToEndTest : public testing::ViewUitilyGuiFixture {
 protected:
  // Members initialise in declaration order, so launchServices and accountServer are up before
  // endpoints reads accountServer.Port(), and endpoints and clock exist before CreateOMGKernel
  // uses them. Any line the endpoints parser reports fails the test.
  LoginEndToEndTest()
      : endpoints(CEndpoints::Parse("web.all = " + server.BaseUrl() + "\naccount.primary = 127.0.0.1\n" +
                                        "account.port = " + std::to_string(accountServer.Port()),
                                    "test", [](std::string_view line) { ADD_FAILURE() << line; })),
        omg(CreateOMGKernel(endpoints, clock)) {
    // The session comes first because both managers keep a pointer to it.
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    QVWebClientManager::Environment webEnvironment;
    webEnvironment.session = session.get();
    webEnvironment.http = &http;
    webEnvironment.endpoints = &endpoints;
    webEnvironment.keys = QVServiceKeys({{servicekeys::kStatisticsSalt, std::string(kSalt)}});
    web = std::make_unique<QVWebClientManager>(std::move(webEnvironment));
    QVOMGWebClientManager::Environment accountEnvironment;
    accountEnvironment.session = session.get();
    accountEnvironment.web = web.get();
    accountEnvironment.kernel = omg.get();
    accountEnvironment.http = &http;
    accountEnvironment.endpoints = &endpoints;
    // The account manager gets the word filter through a call rather than a reference, so the
    // filter is reached through this fixture each time.
    accountEnvironment.wordFilter = [this]() -> const QVCheckIllegalManager& { return wordFilter; };
    account = std::make_unique<QVOMGWebClientManager>(std::move(accountEnvironment));
    // The login window talks to the two real managers through this adapter, not to them directly.
    managers = std::make_unique<ManagerLoginServices>(*account, *web);

    WindowFactories factories = shellWindowFactories(commands);
    // Only the login factory is replaced. A quit from the login window fails the test, because the
    // login here is expected to reach the hall.
    factories.login = [this]() -> std::unique_ptr<ILoginWindowController> {
      return std::make_unique<LoginWindowController>(
          testing::testBaseWindowServices(loop, *uitily, *viewUitily,
                                          [] { ADD_FAILURE() << "the application quit"; }),
          testing::testLoginEnvironment(*managers, *uitily, "https://passport.quaver.test"));
    };
    appDelegate = std::make_unique<QMAppDelegate>(appServices, std::move(factories));
    viewUitily->setAppDelegate(appDelegate.get());
  }
  // The delegate goes first so that its windows are gone before the managers they use. The
  // session's current user is cleared after every manager is released.
  ~LoginEndToEndTest() override {
    appDelegate.reset();
    viewUitily->setAppDelegate(nullptr);
    // The manager lets go of the kernel first; then the kernel's threads end.
    managers.reset();
    account.reset();
    omg.reset();
    web.reset();
    session->setCurrentUserItem(nullptr);
  }

  // The fake web services are served on the fixture's server and salted with the same kSalt as the
  // web manager.
  testbed::CFakeLaunchServices launchServices{server, kSalt};
  testbed::FakeAccountServer accountServer{"127.0.0.1"};
  CEndpoints endpoints;
  CSteadyClock clock;
  std::unique_ptr<IOMGKernel> omg;
  std::unique_ptr<QVSession> session;
  std::unique_ptr<QVWebClientManager> web;
  QVCheckIllegalManager wordFilter{*uitily};
  std::unique_ptr<QVOMGWebClientManager> account;
  std::unique_ptr<ManagerLoginServices> managers;
  MenuCommands commands;
  std::vector<std::string> appTrace;
  testing::RecordingAppServices appServices{appTrace};
  std::unique_ptr<QMAppDelegate> appDelegate;
};

TEST_F(LoginEndToEndTest, TheAutomaticLoginAtLaunchSignsInWithTheSavedAccountAndOpensTheHall) {
  // If the fake account server failed to bind, the port in endpoints is meaningless and nothing
  // would arrive.
  ASSERT_TRUE(accountServer.IsBound());
  QVUserDefaults& defaults = uitily->userDefaults();
  // A saved name, saved password and both switches on: at launch this makes the login go out
  // without any input.
  defaults.setString(keys::kUDID, "alice");
  defaults.setString(keys::kPassword, kPassword);
  defaults.setBool(keys::kSaveUserPassword, true);
  defaults.setBool(keys::kAutoLogin, true);

  appDelegate->applicationDidFinishLaunching();
  // The manager's login timer starts when the request is sent, so waiting on it shows the login
  // left before the server is read.
  ASSERT_TRUE(testing::waitFor([&] { return account->hasLoginTimer(); }, kWaitMs)) << "the login went out";
  // While the login runs, the manager reports to the controller of the login window that launch
  // opened.
  EXPECT_EQ(account->delegate(), static_cast<QVOMGWebClientDelegate*>(
                                     &dynamic_cast<LoginWindowController*>(appDelegate->windowController())->controller()));
  std::optional<testbed::OmgRequest> login = accountServer.ReceiveMsg(kLogin, milliseconds(kWaitMs));
  ASSERT_TRUE(login);
  // The fields of the login body are read in wire order. The U16 and U8 are skipped, and the
  // password must arrive as the MD5 hex of kPassword, never as the typed text. Ok() confirms that
  // no read ran past the body.
  testbed::OmgBodyReader fields(login->mFrame.mBody);
  fields.U16();
  EXPECT_EQ(fields.Text(), "alice");
  fields.U8();
  EXPECT_EQ(fields.Text(), testbed::CFakeLaunchServices::Md5Hex(kPassword));
  EXPECT_TRUE(fields.Ok());

  // Replying with result 1 and kUserId stands for a successful sign-in, and it must lead to the
  // hall.
  accountServer.Reply(*login, testbed::OmgLoginAnswer(1, kUserId, 777, "", 0));
  ASSERT_TRUE(testing::waitFor([] { return testing::visibleWindow(QStringLiteral("QMHallWindowController")); },
                              kWaitMs));
  EXPECT_EQ(testing::visibleWindow(QStringLiteral("QMWindowController")), nullptr);
  // When the login window closes, the delegate holds no window controller.
  EXPECT_EQ(appDelegate->windowController(), nullptr);
  EXPECT_TRUE(account->isLogin());
  ASSERT_TRUE(web->currentUserItem());
  // The user id the server sent reaches the web manager's current user.
  EXPECT_EQ(web->currentUserItem()->ID(), kUserId);
  EXPECT_EQ(account->delegate(), nullptr) << "the login window let go of its role";
  // The login was saved, its password in the keyring only.
  EXPECT_TRUE(uitily->savedAccounts().account("alice"));
  EXPECT_EQ(secrets.lookupSecret(QVSavedAccounts::secretKey("alice")), kPassword);
  // No file under the test directory holds the plain password.
  EXPECT_TRUE(dir.filesContaining(kPassword).empty());
}

}  // namespace
}  // namespace qv::ui
