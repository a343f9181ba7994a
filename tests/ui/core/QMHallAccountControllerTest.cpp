// The hall's header, menus and account actions without the hall's widgets:
// the header from the user, mood editing and its answers, both "更多" menus
// with their pages, the secondary windows with their fade, the forwarded
// results, the upgrade check, the logout, and the logout when the account
// signed in elsewhere, end to end from the fake account server.
#include "ui/core/QMHallAccountController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/services/QVOMGWebClientManager.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "testbed/omg/FakeAccountServer.h"
#include "testbed/omg/OmgWire.h"
#include "tests/client/support/AccountFixture.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingAppServices.h"
#include "tests/ui/support/RecordingHallAccountServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/RecordingWindowController.h"
#include "tests/ui/support/RecordingWindows.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/ImageCache.h"
#include "ui/core/QMAppDelegate.h"

namespace qv::ui {
namespace {

using testing::FakeController;
using testing::RecordingWindow;
using testing::Trace;
using C = QMHallAccountController;
using M = QVOMGWebClientManager;

// The fake user's id; signIn's login answer carries the same id, so calls that pass kUserId count
// as the signed-in user's and calls that pass kUserId + 1 count as another account's.
constexpr std::int64_t kUserId = 5001;

// The header's widgets: what they show now.
struct RecordingHeader final : IHallHeaderView {
  // Each setter keeps only the last value it got, so a test reads what the header shows after the
  // controller's latest update.
  void setLevelImage(const std::optional<std::string>& name) override { level = name; }
  // The literal "default" lets a test tell the default photo apart from any loaded address.
  void showDefaultPhoto() override { photo = "default"; }
  void loadPhoto(const std::string& address, std::int32_t saveType) override {
    photo = address;
    photoSaveType = saveType;
  }
  void setName(const std::string& text) override { name = text; }
  // The level icon's x is fixed at 12; the header test expects the name to take this x when there
  // is no level to show.
  int levelIconX() const override { return 12; }
  void setNameX(int x) override { nameX = x; }
  void setMood(const std::string& text) override { mood = text; }
  // Counts the focus clears, so a test can check that backgroundClicked clears focus exactly once.
  void clearFirstResponder() override { ++focusCleared; }

  std::optional<std::string> level;
  std::string photo;
  std::int32_t photoSaveType = -1;
  std::string name;
  int nameX = -1;
  std::string mood;
  int focusCleared = 0;
};

using RecordingHallServices = testing::RecordingHallAccountServices;

// A secondary window of the hall: its window, and the calls forwarded to it.
struct FakeHallWindow final : IProfileWindowController, IFeedBackWindowController, IRechargeWindowController {
  // Members are built in declaration order (trace, name, recorder), so `name(name)` copies the
  // parameter before `recorder` moves it; reordering the members would leave `name` empty.
  FakeHallWindow(Trace& trace, std::string name) : trace(trace), name(name), recorder(trace, std::move(name)) {}
  IWindow* window() override { return &recorder; }
  // Bools print as 0 or 1 through std::to_string, and an empty reason leaves two spaces, e.g.
  // "profile: chgUserInfo 1  12".
  void chgUserInfo(bool success, const std::string& reason, std::int32_t type) override {
    trace.push_back(name + ": chgUserInfo " + std::to_string(success) + " " + reason + " " + std::to_string(type));
  }
  void chgUserPhoto(std::int32_t result) override { trace.push_back(name + ": chgUserPhoto " + std::to_string(result)); }
  void feedBackResult(bool success) override { trace.push_back(name + ": feedBackResult " + std::to_string(success)); }
  void getProductListContent() override { trace.push_back(name + ": getProductListContent"); }

  Trace& trace;
  std::string name;
  RecordingWindow recorder;
};

// The hall's part around the controller: its base window with sheets, the
// application delegate with recording windows, and the secondary windows.
template <typename Base>
class HallFixture : public Base {
 protected:
  // `services` must outlive the controller.
  void makeController(IHallAccountServices& services, QMViewUitily& viewUitily, QVUitily& uitily) {
    // The application delegate needs a factory for the login, hall and about windows; each one
    // writes into the shared trace under its own name.
    WindowFactories factories;
    factories.login = [this]() -> std::unique_ptr<ILoginWindowController> {
      auto made = std::make_unique<FakeController>(trace, "login");
      // The raw pointer lets HallSqueezeTest wait until the login window has been made; the
      // delegate owns the window through the unique_ptr.
      login = made.get();
      return made;
    };
    factories.hall = [this]() -> std::unique_ptr<IWindowController> {
      return std::make_unique<FakeController>(trace, "hall");
    };
    factories.about = [this]() -> std::unique_ptr<IWindowController> {
      return std::make_unique<FakeController>(trace, "about");
    };
    appDelegate = std::make_unique<QMAppDelegate>(appServices, std::move(factories));
    // Showing the hall first means a logout test can see hallWindowController() go from set to
    // nullptr.
    appDelegate->showHallWindowController();

    hall = std::make_unique<testing::RecordingWindowController>(
        sheets, testing::quietWindowServices(this->loop, uitily, viewUitily));
    HallAccountEnvironment environment;
    environment.services = &services;
    environment.defaults = &uitily.userDefaults();
    environment.viewUitily = &viewUitily;
    environment.appDelegate = appDelegate.get();
    // The hosts are given by position; the menu test's expected addresses tie each link to one of
    // these six.
    environment.hosts = {"http://www.quaver.test", "https://passport.quaver.test", "http://vip.quaver.test",
                         "http://bug.quaver.test", "http://kefu.quaver.test", "http://report.quaver.test:9898"};
    // Each factory counts what it makes in `made[name]`, so a test can prove a secondary window is
    // made only once however often it is shown.
    auto window = [this](const std::string& name) {
      return [this, name]() {
        ++made[name];
        return std::make_unique<FakeHallWindow>(trace, name);
      };
    };
    environment.windows.profile = [window]() -> std::unique_ptr<IProfileWindowController> { return window("profile")(); };
    environment.windows.feedback = [window]() -> std::unique_ptr<IFeedBackWindowController> {
      return window("feedback")();
    };
    environment.windows.recharge = [window]() -> std::unique_ptr<IRechargeWindowController> {
      return window("recharge")();
    };
    // The disclaimer is the fixture's own recording window, so its fade shows up in the trace as
    // "disclaimer: …".
    environment.disclaimerPanel = [this] { return &disclaimer; };
    environment.closeRoomView = [this] { trace.emplace_back("room: closeRoomView"); };
    environment.refreshRoomHeader = [this] { trace.emplace_back("room: updateUserContent"); };
    // Records the command and returns chatClientInstalled, so a test can make the start of the
    // chat client fail.
    environment.runCommand = [this](const std::string& command) {
      trace.push_back("run " + command);
      return chatClientInstalled;
    };
    controller = std::make_unique<C>(*hall, header, std::move(environment));
    // Clears the setup's own calls, such as the hall being shown, so every test's expected trace
    // starts empty.
    trace.clear();
  }

  Trace trace;
  // Records into the same trace as the windows, so one sequence shows the order of calls across
  // the services and the windows.
  testing::RecordingAppServices appServices{trace};
  std::unique_ptr<QMAppDelegate> appDelegate;
  FakeController* login = nullptr;
  testing::RecordingSheets sheets;
  std::unique_ptr<testing::RecordingWindowController> hall;
  RecordingHeader header;
  RecordingWindow disclaimer{trace, "disclaimer"};
  std::map<std::string, int> made;
  bool chatClientInstalled = true;
  // Declared last, so it is destroyed before the header, the hall and the delegate it refers to.
  std::unique_ptr<C> controller;
};

class QMHallAccountControllerTest : public HallFixture<testing::ViewUitilyFixture> {
 protected:
  // services.user is set before makeController, so the controller sees a signed-in user from the
  // start.
  QMHallAccountControllerTest() {
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(kUserId);
    user->setName("alice");
    user->setMoodContent("开心");
    services.user = user;
    makeController(services, *viewUitily, *uitily);
  }
  // This class's `services`, `user` and `session` are destroyed before the base's `controller`,
  // and the controller refers to `services`, so it is reset here first.
  ~QMHallAccountControllerTest() override { controller.reset(); }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> user;
  RecordingHallServices services{trace};
};

TEST_F(QMHallAccountControllerTest, TheHeaderShowsTheUserWithTheNameInTheIconsPlaceWithoutALevel) {
  struct Case {
    std::int32_t peer, vip, photo;
    std::optional<std::string> level;
    int nameX;
    std::int32_t saveType;
  };
  // Neither peer nor vip gives no level and the icon's x of 12. vip 3 gives the star image, and
  // peer 5 gives the peer image even without vip. Photo numbers 31999 and 7 give kResourceImages,
  // and 32000 gives kTemporary.
  const Case cases[] = {
      {0, 0, 31999, std::nullopt, 12, save_type::kResourceImages},
      {0, 3, 32000, "QuaverStar3.gif", C::kNameXBesideIcon, save_type::kTemporary},
      {5, 0, 7, "Icon_peer5.gif", C::kNameXBesideIcon, save_type::kResourceImages},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.photo);
    // Service type 2 carries the peer value and type 1 the vip value, as the Case fields feed
    // them.
    user->setValuesWithServiceType(2, row.peer);
    user->setValuesWithServiceType(1, row.vip);
    user->setPhoneNum(row.photo);
    controller->updateUserContent();
    EXPECT_EQ(header.level, row.level);
    EXPECT_EQ(header.nameX, row.nameX);
    EXPECT_EQ(header.photo, user->photoUrl());
    EXPECT_EQ(header.photoSaveType, row.saveType);
    EXPECT_EQ(header.name, "alice");
    EXPECT_EQ(header.mood, "开心");
  }
  // Pins the numbers that reach loadPhoto for the two save types.
  EXPECT_EQ(save_type::kResourceImages, 1);
  EXPECT_EQ(save_type::kTemporary, 2);

  // Nobody signed in: an empty header.
  services.user = nullptr;
  // With no user the name goes back to the icon's x, 12, as in the no-level row.
  controller->updateUserContent();
  EXPECT_EQ(header.photo, "default");
  EXPECT_EQ(header.name, "");
  EXPECT_EQ(header.mood, "");
  EXPECT_EQ(header.nameX, 12);
}

TEST_F(QMHallAccountControllerTest, TheMoodIsCutToTwentyAndSentAsTypeTwelveWhoseAnswersGiveTips) {
  // The cut counts characters, not bytes: 25 CJK characters (75 bytes in UTF-8) become the first
  // 20 (60 bytes).
  controller->moodDidChange("一二三四五六七八九十一二三四五六七八九十一二三四五");
  EXPECT_EQ(header.mood, "一二三四五六七八九十一二三四五六七八九十");
  // "twenty characters ok" is exactly 20 characters, the limit itself.
  header.mood = "twenty characters ok";
  controller->moodDidChange("twenty characters ok");
  EXPECT_EQ(header.mood, "twenty characters ok") << "within the limit nothing changes";

  // Sent, the typed mood stays until the change is reported; refused, the
  // user's own mood comes back.
  user->setMoodContent("旧心情");
  // Only kRequestSent keeps the typed mood. Both refusals show their tip and restore the user's
  // stored mood.
  const struct {
    std::int32_t answer;
    std::vector<std::string> tips;
    std::string shown;
  } cases[] = {
      {M::kRequestSent, {}, "新心情"},
      {M::kNoNetwork, {C::kNoNetworkText}, "旧心情"},
      {M::kForbiddenWord, {C::kForbiddenMoodText}, "旧心情"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.answer);
    trace.clear();
    sheets.sheets.clear();
    // The recording services return this answer to the change request, and they log it as "change
    // 12 <mood>".
    services.answer = row.answer;
    header.mood = "新心情";
    // Editing ends in every case, whether the mood was sent or refused.
    EXPECT_TRUE(controller->moodShouldEndEditing("新心情"));
    EXPECT_EQ(trace, Trace{"change 12 新心情"});
    EXPECT_EQ(sheets.tipTexts(), row.tips);
    EXPECT_EQ(header.mood, row.shown);
  }

  // A guest gets the tip, and nothing is sent.
  trace.clear();
  sheets.sheets.clear();
  // A guest is checked before anything is sent, so the trace stays empty below.
  user->setIsGuest(true);
  header.mood = "游客心情";
  EXPECT_TRUE(controller->moodShouldEndEditing("游客心情"));
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kGuestMoodText});
  EXPECT_EQ(header.mood, "旧心情");

  controller->backgroundClicked();
  EXPECT_EQ(header.focusCleared, 1);
}

TEST_F(QMHallAccountControllerTest, TheMenusHoldTheirItemsAndEachLinkOpensItsPathOnItsHost) {
  const HallMenu info = controller->moreInfoMenu();
  const HallMenu account = controller->moreMenu();
  EXPECT_EQ(info.title, "更多");
  EXPECT_EQ(account.title, "更多");
  // The rise is how far the menu's top sits above the sender's bottom edge. For a sender at y 300
  // with height 24, a rise of 150 puts the top at 324 − 150 = 174.
  EXPECT_EQ(info.rise, 150);
  EXPECT_EQ(account.rise, 100);
  auto titles = [](const HallMenu& menu) {
    std::vector<std::string> result;
    for (const HallMenuItem& item : menu.items) result.push_back(item.title + " " + item.action);
    return result;
  };
  EXPECT_EQ(titles(info), (std::vector<std::string>{"联系客服 connectKeFu", "加盟代理 joiningAgent", "我要举报 report",
                                                    "房间保修 roomWarranty", "免责申明 disclaimerAction",
                                                    "关于 aboutAction"}));
  EXPECT_EQ(titles(account), (std::vector<std::string>{"个人设置 showUserInfoDetailView", "意见反馈 feedBack",
                                                       "检测升级 upgradeAction", "退出账号 logOutQuaver"}));

  // The first four info items are web links. Their addresses, followed by those of the three
  // direct actions, must come out in this order, each path on its own host.
  for (std::size_t i = 0; i < 4; ++i) info.items[i].run();
  controller->officialWebsiteAction();
  controller->showHallList();
  controller->changePassword();
  EXPECT_EQ(browser.opened, (std::vector<std::string>{
                                "http://kefu.quaver.test/auto.aspx?uid=all&siteid=72",
                                "http://vip.quaver.test/2010agent/",
                                "http://report.quaver.test:9898/auto.aspx?uid=all&siteid=62",
                                "http://bug.quaver.test/",
                                "http://www.quaver.test/",
                                "http://www.quaver.test/html/zhouxing.html",
                                "https://passport.quaver.test/",
                            }));

  // The disclaimer fades in; "关于" opens the program's own about window.
  info.items[4].run();
  // "关于" goes through the application delegate, which makes the about window from its factory and
  // brings it to the front.
  info.items[5].run();
  EXPECT_EQ(trace, (Trace{"disclaimer: front", "disclaimer: alpha 0.5", "disclaimer: alpha 1.0 animated", "about: front"}));
  EXPECT_NE(appDelegate->aboutWindowController(), nullptr);

  // The menu pops up at the sender's x, its top that far above the sender's
  // bottom edge.
  EXPECT_EQ(menuPoint({20, 300, 40, 24}, info.rise), (MenuPoint{20, 174}));
}

TEST_F(QMHallAccountControllerTest, AHostThatIsNoWebAddressOpensNothing) {
  // Only the bare controller below exists from here on. Its environment has no delegate, windows
  // or room callbacks.
  controller.reset();
  HallAccountEnvironment environment;
  environment.services = &services;
  environment.defaults = &uitily->userDefaults();
  environment.viewUitily = viewUitily.get();
  // Neither a file address nor a script address counts as a web host, so neither link opens.
  environment.hosts.customerService = "file:///etc";
  environment.hosts.vip = "javascript:alert(1)//";
  C bare(*hall, header, std::move(environment));
  bare.connectKeFu();
  bare.joiningAgent();
  bare.report();  // no host at all
  EXPECT_TRUE(browser.opened.empty());
}

TEST_F(QMHallAccountControllerTest, SecondaryWindowsAreMadeOnceAndFadeInAndResultsAreForwarded) {
  // Results before the windows exist go nowhere but the header.
  controller->OnFeedBackResult(true);
  controller->OnChgUserPhoto(1);
  EXPECT_EQ(trace, (Trace{"room: updateUserContent"}));
  trace.clear();

  controller->showUserInfoDetailView();
  // The second show reuses the profile window (made once) but fades it in again.
  controller->showUserInfoDetailView();
  controller->feedBack();
  EXPECT_EQ(made["profile"], 1);
  EXPECT_EQ(made["feedback"], 1);
  EXPECT_EQ(trace, (Trace{"profile: front", "profile: alpha 0.5", "profile: alpha 1.0 animated", "profile: front",
                          "profile: alpha 0.5", "profile: alpha 1.0 animated", "feedback: front",
                          "feedback: alpha 0.5", "feedback: alpha 1.0 animated"}));
  trace.clear();

  // Shown again, the recharge window reloads its products.
  controller->showRechargeView();
  // The recharge window is not faded. Shown again, it reloads its products before coming to the
  // front.
  controller->showRechargeView();
  EXPECT_EQ(made["recharge"], 1);
  EXPECT_EQ(trace, (Trace{"recharge: front", "recharge: getProductListContent", "recharge: front"}));
  trace.clear();

  // The name is cleared first so the test can see the header being refilled.
  header.name.clear();
  controller->OnFeedBackResult(false);
  // The change is forwarded to the profile window first; then both the room header and the hall
  // header refresh.
  controller->OnChgUserInfo(true, "", 12);
  EXPECT_EQ(header.name, "alice") << "the header refreshed";
  controller->OnChgUserPhoto(5);
  EXPECT_EQ(trace, (Trace{"feedback: feedBackResult 0", "profile: chgUserInfo 1  12", "room: updateUserContent",
                          "profile: chgUserPhoto 5", "room: updateUserContent"}));
  header.name.clear();
  trace.clear();
  controller->OnUserInfo(kUserId);
  EXPECT_EQ(header.name, "alice");
  // The own info refreshes an open room window's header too (it may have
  // been filled before the info came); another user's does not.
  EXPECT_EQ(trace, Trace{"room: updateUserContent"});
  trace.clear();
  controller->OnUserInfo(kUserId + 1);
  EXPECT_TRUE(trace.empty());
  // A balance change refreshes only the room header.
  controller->OnUserBalance();
  EXPECT_EQ(trace, Trace{"room: updateUserContent"});

  // A guest has no profile.
  trace.clear();
  user->setIsGuest(true);
  controller->showUserInfoDetailView();
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kGuestProfileText});
}

TEST_F(QMHallAccountControllerTest, TheUpgradeCheckAndTheChatClient) {
  // With no newer version reported, the tip says the program is up to date.
  controller->upgradeAction();
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kLatestVersionText});
  sheets.sheets.clear();

  // A newer version: the optional prompt, whatever its date.
  uitily->userDefaults().setDate("showUpgradeAlertTime", loop.wallNow());
  services.newVersion = true;
  controller->upgradeAction();
  // The prompt is posted to the loop, so it only shows up after the pending work runs.
  loop.runPending();
  ASSERT_EQ(sheets.sheets.size(), 1u);
  EXPECT_EQ(sheets.sheets[0].alert.kind, Alert::Kind::kUpgrade);
  EXPECT_EQ(sheets.sheets[0].alert.informativeText, "修复了若干问题");
  sheets.sheets.clear();

  // The chat client: the configured command; none configured or a failed
  // start gives the tip.
  controller->launchHaldenZell();
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kNoChatClientText});
  sheets.sheets.clear();
  uitily->userDefaults().setString(keys::kChatClientCommand, "chat-client --quiet");
  controller->launchHaldenZell();
  EXPECT_TRUE(sheets.sheets.empty());
  chatClientInstalled = false;
  controller->launchHaldenZell();
  EXPECT_EQ(trace, (Trace{"run chat-client --quiet", "run chat-client --quiet"}));
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kNoChatClientText});
}

TEST_F(QMHallAccountControllerTest, LogoutForgetsThePasswordAndReopensTheLoginWithoutATip) {
  QVUserDefaults& defaults = uitily->userDefaults();
  // The saved user name picks which saved entry loses its password, as in
  // "removeSaveUserItemPassword alice".
  defaults.setString(keys::kUDID, "alice");
  defaults.setString(keys::kPassword, "pw");
  // Item 3 of the account menu is the logout. It removes the password, logs out, closes the room,
  // and then shows the login before it closes the hall.
  controller->moreMenu().items[3].run();
  EXPECT_FALSE(defaults.contains(keys::kPassword));
  EXPECT_EQ(trace, (Trace{"removeSaveUserItemPassword alice", "logOut", "room: closeRoomView", "login: updateSaveInfo",
                          "login: front", "login: alpha 0.5", "login: alpha 1.0 animated", "hall: close"}));
  EXPECT_EQ(appDelegate->hallWindowController(), nullptr);
}

TEST_F(QMHallAccountControllerTest, TheDockBadgeClearsWhenAWindowComesBack) {
  controller.reset();
  int cleared = 0;
  HallAccountEnvironment environment;
  environment.services = &services;
  environment.defaults = &uitily->userDefaults();
  environment.viewUitily = viewUitily.get();
  // The only callback this bare controller gets; deminiaturizing a window calls it once.
  environment.clearBadge = [&cleared] { ++cleared; };
  C bare(*hall, header, std::move(environment));
  bare.windowDidDeminiaturize();
  EXPECT_EQ(cleared, 1);
}

// The account manager over a real account kernel and the fake account
// server on loopback, with the hall forwarding its delegate calls.
class HallSqueezeTest : public HallFixture<qv::testing::AccountFixture> {
 protected:
  // The message id of the login request the fake server waits for.
  static constexpr std::uint16_t kLogin = 102;
  static constexpr std::uint32_t kSession = 777;
  // Bounds each wait on the loop or the server, so a lost message fails the test instead of
  // hanging it.
  static constexpr std::chrono::milliseconds kWait{5000};

  // Passes the account manager's squeeze notice on to the hall controller. It is installed only
  // after signIn, so the login's own calls still reach the fixture's `delegate`.
  struct HallDelegate final : QVOMGWebClientDelegate {
    void OnUserSequeezeLogOut(std::int64_t userID) override { controller->OnUserSequeezeLogOut(userID); }
    C* controller = nullptr;
  };

  // Members are built in declaration order, so the server is bound before its port goes into the
  // endpoint text, and the clock exists before the kernel is made over it. Any parse complaint
  // fails the test.
  HallSqueezeTest()
      : accountEndpoints(CEndpoints::Parse(
            "account.primary = 127.0.0.1\naccount.port = " + std::to_string(accountServer.Port()), "test",
            [](std::string_view line) { ADD_FAILURE() << line; })),
        clock(loop),
        omg(CreateOMGKernel(accountEndpoints, clock)) {
    makeAccount(omg.get());
    viewUitily = testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser,
                                             std::chrono::seconds(15));
    // Hall services backed by the real account and web managers, in place of the recording ones.
    managers = std::make_unique<ManagerHallAccountServices>(*account, *web);
    makeController(*managers, *viewUitily, *uitily);
    hallDelegate.controller = controller.get();
  }
  // Resets in reverse order of creation: the controller, then the account made over omg, then omg
  // itself.
  ~HallSqueezeTest() override {
    controller.reset();
    account.reset();
    omg.reset();
  }

  void signIn() {
    ASSERT_TRUE(accountServer.IsBound());
    // The request goes out on the kernel; the server answers only after the test reads message
    // kLogin.
    ASSERT_EQ(account->loginWithUserName("alice", "secret"), M::kLoginSent);
    std::optional<testbed::OmgRequest> login = accountServer.ReceiveMsg(kLogin, kWait);
    ASSERT_TRUE(login);
    // Answers with this fixture's user id and session, so a later status push for kSession
    // concerns this user.
    accountServer.Reply(*login, testbed::OmgLoginAnswer(1, kUserId, kSession, "", 0));
    // 5001 here is kUserId; the login counts as done once the fixture's delegate has heard it.
    ASSERT_TRUE(loop.runUntil([&] { return delegate.heard("OnLoginWithType 1 5001"); }, kWait));
    account->setDelegate(&hallDelegate);
    trace.clear();
  }

  testbed::FakeAccountServer accountServer{"127.0.0.1"};
  CEndpoints accountEndpoints;
  qv::testing::LoopClock clock;
  std::unique_ptr<IOMGKernel> omg;
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily;
  std::unique_ptr<ManagerHallAccountServices> managers;
  HallDelegate hallDelegate;
};

TEST_F(HallSqueezeTest, SignedInElsewhereTheLoginReopensWithTheTipAndThePasswordStays) {
  signIn();
  QVUserDefaults& defaults = uitily->userDefaults();
  defaults.setString(keys::kPassword, "secret");
  ASSERT_TRUE(account->isLogin());

  // Another account's end of session is none of ours.
  controller->OnUserSequeezeLogOut(kUserId + 1);
  EXPECT_TRUE(trace.empty());
  EXPECT_TRUE(account->isLogin());

  // The server pushes a status message for this user and session. The kernel's report of it
  // reaches the controller through hallDelegate.
  accountServer.Push(testbed::OmgStatusMessage(kUserId, 1, 0, kSession), 21);
  ASSERT_TRUE(loop.runUntil([&] { return login != nullptr; }, kWait));
  EXPECT_FALSE(account->isLogin());
  // Unlike the plain logout, the saved password is not removed and no logOut is logged. The tip
  // goes to the login window after the hall closes.
  EXPECT_EQ(trace, (Trace{"room: closeRoomView", "login: updateSaveInfo", "login: front", "login: alpha 0.5",
                          "login: alpha 1.0 animated", "hall: close", std::string("login: tip ") + C::kSqueezedOutText}));
  EXPECT_EQ(defaults.stringForKey(keys::kPassword), "secret");
  EXPECT_EQ(appDelegate->hallWindowController(), nullptr);
}

}  // namespace
}  // namespace qv::ui
