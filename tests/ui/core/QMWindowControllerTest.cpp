/*
 * Drives the login window controller through a recording view, sheet recorder and login services,
 * which all append events to one shared trace. Tests can therefore compare exact event order as
 * well as the widget state left behind. Each make() builds a fresh controller and runs
 * awakeFromNib to fill the window from settings, and windowDidLoad is called separately where a
 * test needs it. Login answers are fed back through OnLoginWithType, and the loop is drained
 * before tips, opened halls and quits are checked. Further tests cover the passport page policy
 * and the links handed to the fixture's recording browser.
 */
#include "ui/core/QMWindowController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/model/QVSettingsKeys.h"
#include "tests/ui/support/LoginWindowSetup.h"
#include "tests/ui/support/RecordingAppServices.h"
#include "tests/ui/support/RecordingLoginServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/ImageCache.h"
#include "ui/core/QMAppDelegate.h"

namespace qv::ui {
namespace {

using M = QVOMGWebClientManager;
using C = QMWindowController;
using Trace = std::vector<std::string>;

// Every panel page, link and trusted-page check in these tests is built from this passport host.
constexpr char kPassport[] = "https://passport.quaver.test";

// The login window's widgets: what they show now, and a line in the shared
// trace for each change that is an event rather than a state.
class RecordingLoginView final : public ILoginWindowView {
 public:
  // The trace is held by reference and owned by the fixture, which must outlive the view.
  explicit RecordingLoginView(Trace& trace) : mTrace(trace) {}

  std::string nameText() const override { return name; }
  void setNameText(const std::string& text) override { name = text; }
  std::string passwordText() const override { return password; }
  void setPasswordText(const std::string& text) override { password = text; }
  void setNamePlaceholder(const std::string& text) override { placeholder = text; }
  // Keeps names, row count and state-column flag as given, so the cap on visible rows is checked
  // apart from the names.
  void setAccountList(const std::vector<std::string>& names, int visibleRows, bool showsStateColumn) override {
    listNames = names;
    listRows = visibleRows;
    listStateColumn = showsStateColumn;
  }
  void setSaveChecked(bool on) override { saveChecked = on; }
  void setAutoLoginChecked(bool on) override { autoChecked = on; }
  void setRememberAvailable(bool available) override { rememberAvailable = available; }
  void showDefaultPhoto() override { photo = "default"; }
  // Records address and save type as one string, the same form photoOf builds for comparison.
  void loadPhoto(const std::string& address, std::int32_t saveType) override {
    photo = address + " type " + std::to_string(saveType);
  }
  void focusName() override { mTrace.emplace_back("focus name"); }
  void focusPassword() override { mTrace.emplace_back("focus password"); }
  void clearFirstResponder() override { mTrace.emplace_back("clear focus"); }
  // Only the controller's two known animations get a readable label. Any other target shows as
  // "animate ?", so an unexpected one fails the trace comparison.
  void animate(const LoginAnimation& to) override {
    mTrace.push_back(to == C::kLoginRunning ? "animate running" : to == C::kLoginIdle ? "animate idle" : "animate ?");
  }
  void openLoginPanel(const std::string& address) override { mTrace.push_back("open panel " + address); }
  void closeLoginPanel() override { mTrace.emplace_back("close panel"); }

  std::string name;
  std::string password;
  std::string placeholder;
  std::vector<std::string> listNames;
  int listRows = -1;
  bool listStateColumn = false;
  bool saveChecked = false;
  bool autoChecked = false;
  bool rememberAvailable = false;
  std::string photo;

 private:
  Trace& mTrace;
};

// The login window's controller over a recording view, sheets and managers,
// on the settings, keyring and view utility of the fixture; the hall it
// opens comes from an application delegate whose opened windows are counted.
class QMWindowControllerTest : public testing::ViewUitilyFixture {
 protected:
  QMWindowControllerTest() {
    WindowFactories factories;
    // The hall factory only counts openings and returns a controller without a window, so a
    // successful login shows as hallsOpened rising to 1.
    factories.hall = [this]() -> std::unique_ptr<IWindowController> {
      ++hallsOpened;
      return std::make_unique<NoWindow>();
    };
    appDelegate = std::make_unique<QMAppDelegate>(appServices, std::move(factories));
    // The view utility reaches the app delegate through this pointer, which must be cleared before
    // the delegate, a member of this fixture, is destroyed.
    viewUitily->setAppDelegate(appDelegate.get());
  }
  ~QMWindowControllerTest() override {
    // The controller goes first, so its teardown, which gives up its delegate roles, runs while
    // the app delegate is still registered. The pointer is then cleared before the members, the
    // app delegate among them, are destroyed.
    controller.reset();
    viewUitily->setAppDelegate(nullptr);
  }

  struct NoWindow final : IWindowController {
    IWindow* window() override { return nullptr; }
  };

  void make() {
    // Assigning a new pointer builds the new controller before the old one is destroyed, so a test
    // can call make() again after changing settings or the network.
    controller = std::make_unique<C>(sheets,
                                     testing::testBaseWindowServices(loop, *uitily, *viewUitily, [this] { ++quits; }),
                                     view, testing::testLoginEnvironment(services, *uitily, kPassport));
    // awakeFromNib fills name, password, photo and switches from the settings, which is why tests
    // set defaults before calling make().
    controller->awakeFromNib();
  }

  void saveAccount(const std::string& name, const std::string& password, std::int32_t photoNum, std::int64_t id) {
    testing::saveAccount(*uitily, name, password, photoNum, id);
  }
  // The last login, as the settings keep it.
  void rememberLogin(const std::string& name, const std::string& password, bool autoLogin) {
    // This always sets the remember-password flag; a test that needs it off overrides it after
    // this call.
    QVUserDefaults& defaults = uitily->userDefaults();
    defaults.setString(keys::kUDID, name);
    defaults.setString(keys::kPassword, password);
    defaults.setBool(keys::kSaveUserPassword, true);
    defaults.setBool(keys::kAutoLogin, autoLogin);
  }
  std::string photoOf(std::int32_t photoNum, std::int64_t id) const {
    // Uses the same 32000 split as photoImageURL. 31999 loads as a resource image and 32004 as a
    // temporary one, so expectations match what loadPhoto records.
    const std::int32_t type = photoNum < 32000 ? save_type::kResourceImages : save_type::kTemporary;
    return viewUitily->photoImageURL(photoNum, id) + " type " + std::to_string(type);
  }

  Trace trace;
  testing::RecordingSheets sheets;
  RecordingLoginView view{trace};
  testing::RecordingLoginServices services{trace};
  Trace appTrace;
  testing::RecordingAppServices appServices{appTrace};
  std::unique_ptr<QMAppDelegate> appDelegate;
  // Counted by the hall factory; tests that check one answer at a time reset it.
  int hallsOpened = 0;
  // Raised by the quit callback handed to the base window services.
  int quits = 0;
  std::unique_ptr<C> controller;
};

// The visible row count is the account count capped at five, so 7 saved accounts still show 5
// rows. The state column appears only when there is at least one account.
TEST_F(QMWindowControllerTest, TheListShowsAtMostFiveRowsAndAPickFillsNamePasswordAndPhotoOfThatRow) {
  const struct {
    int accounts;
    int rows;
  } cases[] = {{0, 0}, {3, 3}, {7, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accounts);
    // Settings persist across rows, so the previous row's accounts are removed before this row's
    // set is saved.
    for (const auto& [name, account] : uitily->savedAccounts().accounts()) uitily->savedAccounts().removeAccount(name);
    // Stock photos (type 1) and uploaded ones (type 2) alternate.
    for (int i = 0; i < c.accounts; ++i) {
      saveAccount("user" + std::to_string(i), "pw" + std::to_string(i), i % 2 == 0 ? 31999 + i : 32000 + i,
                  100 + i);
    }
    // Each row builds its own controller, so the list starts from the accounts just saved.
    make();
    controller->reloadAccountList();
    EXPECT_EQ(view.listNames.size(), static_cast<std::size_t>(c.accounts));
    EXPECT_EQ(view.listRows, c.rows);
    EXPECT_EQ(view.listStateColumn, c.accounts > 0);
    for (int i = 0; i < c.accounts; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(view.listNames[static_cast<std::size_t>(i)], "user" + std::to_string(i));
      controller->comboBoxSelectionDidChange(i);
      EXPECT_EQ(view.name, "user" + std::to_string(i));
      EXPECT_EQ(view.password, "pw" + std::to_string(i));
      EXPECT_EQ(view.photo, photoOf(i % 2 == 0 ? 31999 + i : 32000 + i, 100 + i));
    }
    // An index equal to the count is past the end. The pick is ignored and the fields keep the
    // last row's values, or stay empty when there are no accounts.
    controller->comboBoxSelectionDidChange(c.accounts);
    EXPECT_EQ(view.name, c.accounts == 0 ? "" : "user" + std::to_string(c.accounts - 1)) << "no such row";
  }
  EXPECT_EQ(C::numberOfVisibleItems(5), 5);
  EXPECT_EQ(C::numberOfVisibleItems(6), 5);
}

// A pick index refers to the list as last shown, not the saved list as it is now, so index 1 still
// means carol after alice is saved and sorts first.
TEST_F(QMWindowControllerTest, APickTakesTheAccountWhoseNameWasShownEvenWhenTheSavedListChangedSince) {
  saveAccount("bob", "pw-bob", 7, 2);
  saveAccount("carol", "pw-carol", 32001, 3);
  make();
  controller->reloadAccountList();
  ASSERT_EQ(view.listNames, (std::vector<std::string>{"bob", "carol"}));
  // Another login meanwhile: "alice" now sorts first in the saved list.
  saveAccount("alice", "pw-alice", 1, 1);
  controller->comboBoxSelectionDidChange(1);
  EXPECT_EQ(view.name, "carol");
  EXPECT_EQ(view.password, "pw-carol");
  EXPECT_EQ(view.photo, photoOf(32001, 3));

  // Typing in the name box: the password was the old name's.
  controller->controlTextDidChange();
  EXPECT_EQ(view.password, "");
}

// The saved photo number and user id choose the photo: 32004 with id 1001 loads the uploaded
// picture as a temporary image.
TEST_F(QMWindowControllerTest, TheLastLoginFillsTheWindow) {
  rememberLogin("alice", "pw-alice", false);
  uitily->userDefaults().setInteger(keys::kPhotoNum, 32004);
  uitily->userDefaults().setInteger(keys::kUserID, 1001);
  make();
  EXPECT_EQ(view.name, "alice");
  EXPECT_EQ(view.password, "pw-alice");
  EXPECT_EQ(view.photo, photoOf(32004, 1001));
  EXPECT_TRUE(view.saveChecked);
  EXPECT_FALSE(view.autoChecked);
  EXPECT_TRUE(view.rememberAvailable);
}

// Each row starts from a remembered login with the given switch states and flips one box. The
// settings and both checkboxes must end in the same state.
TEST_F(QMWindowControllerTest, TheSwitchesFollowEachOther) {
  const struct {
    const char* what;
    bool saveBefore;
    bool autoBefore;
    bool switchesSave;  // the remember-password box (else the automatic-login box)
    bool on;
    bool saveAfter;
    bool autoAfter;
  } cases[] = {
      {"remembering off ends automatic login and forgets the passwords", true, true, true, false, false, false},
      {"automatic login on also remembers", false, false, false, true, true, true},
      {"automatic login off leaves remembering", true, true, false, false, true, false},
      {"remembering on alone", false, false, true, true, true, false},
  };
  const QVUserDefaults& defaults = uitily->userDefaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rememberLogin("alice", "pw-alice", c.autoBefore);
    // Overrides the remember flag that rememberLogin always sets.
    uitily->userDefaults().setBool(keys::kSaveUserPassword, c.saveBefore);
    make();
    // The name field tells the controller whose saved password to blank when remembering is turned
    // off.
    view.name = "alice";
    trace.clear();
    if (c.switchesSave) {
      controller->swicthSavePasswordAction(c.on);
    } else {
      controller->swicthAutoLoginAction(c.on);
    }
    EXPECT_EQ(defaults.boolForKey(keys::kSaveUserPassword), c.saveAfter);
    EXPECT_EQ(defaults.boolForKey(keys::kAutoLogin), c.autoAfter);
    EXPECT_EQ(view.saveChecked, c.saveAfter);
    EXPECT_EQ(view.autoChecked, c.autoAfter);
    // Only turning remembering off removes the stored password and blanks it for the named
    // account. The other three rows leave the trace empty.
    const bool forgets = c.switchesSave && !c.on;
    EXPECT_EQ(defaults.stringForKey(keys::kPassword).has_value(), !forgets);
    EXPECT_EQ(trace, forgets ? Trace{"blank saved password of alice"} : Trace{});
  }
}

// Immediate answers come back from loginAction itself, and later answers arrive through
// OnLoginWithType. Only a sent login releases focus and starts the running animation. Every later
// answer, whatever its result, returns the animation to idle.
TEST_F(QMWindowControllerTest, LoginAnswersGiveTheirTipOrTheHallAndTheAnimationEndsEveryTime) {
  make();
  view.name = "alice";
  view.password = "pw";
  const struct {
    std::int32_t immediate;
    Trace trace;
    std::vector<std::string> tips;
  } immediate[] = {
      // The window was not loaded: the login makes it the delegate first.
      {M::kEmptyField, {"account delegate", "login alice pw"}, {C::kEmptyFieldsText}},
      {M::kNoNetwork, {"login alice pw"}, {C::kNoNetworkText}},
      {M::kLoginSent, {"login alice pw", "clear focus", "animate running"}, {}},
  };
  for (const auto& c : immediate) {
    SCOPED_TRACE(c.immediate);
    trace.clear();
    sheets.sheets.clear();
    // The recording services return this value from the login call as the manager's immediate
    // result.
    services.loginAnswer = c.immediate;
    controller->loginAction();
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(sheets.tipTexts(), c.tips);
  }

  // The reason mixes markup with non-ASCII text, so a tip that shows it must match it exactly.
  const std::string reason = "<b>封号</b> 至 2030";
  // Result 1 opens the hall, and 2 shows the wrong-password text even with a reason. 5 and -97
  // show the reason when there is one and the generic failure otherwise. 1000 with the manager's
  // timeout text shows the timed-out tip, 3 shows nothing, and each other listed code shows the
  // generic failure.
  const struct {
    std::int32_t result;
    std::string reason;
    std::vector<std::string> tips;
    int halls;
  } answers[] = {
      {1, "", {}, 1},
      {2, reason, {C::kWrongPasswordText}, 0},
      {5, reason, {reason}, 0},
      {-97, reason, {reason}, 0},
      {5, "", {C::kLoginFailedText}, 0},
      {105, reason, {C::kLoginFailedText}, 0},
      {-99, reason, {C::kLoginFailedText}, 0},
      {-98, reason, {C::kLoginFailedText}, 0},
      {-96, reason, {C::kLoginFailedText}, 0},
      {-1, reason, {C::kLoginFailedText}, 0},
      {1000, M::kLoginTimeOutText, {C::kLoginTimedOutText}, 0},
      {3, reason, {}, 0},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.result);
    trace.clear();
    sheets.sheets.clear();
    hallsOpened = 0;
    controller->loginAction();
    controller->OnLoginWithType(c.result, 0, c.reason);
    // The checks come after runPending, so any work the answer posted to the loop, such as opening
    // the hall, has already run.
    loop.runPending();
    EXPECT_EQ(trace, (Trace{"login alice pw", "clear focus", "animate running", "animate idle"}));
    EXPECT_EQ(sheets.tipTexts(), c.tips);
    EXPECT_EQ(hallsOpened, c.halls);
    // No answer, success or failure, changes what the user typed.
    EXPECT_EQ(view.name, "alice");
    EXPECT_EQ(view.password, "pw");
  }
}

// A click in the window's first moment, before its load: the answer still
// finds the window, which opens the hall.
TEST_F(QMWindowControllerTest, ALoginSentBeforeTheWindowLoadedGetsItsAnswer) {
  // Calling loginAction before windowDidLoad still makes the controller the account delegate. An
  // answer sent to whatever delegate the services hold therefore reaches this window.
  make();
  view.name = "alice";
  view.password = "pw";
  controller->loginAction();
  ASSERT_EQ(services.accountDelegate(), static_cast<QVOMGWebClientDelegate*>(controller.get()));
  services.accountDelegate()->OnLoginWithType(M::kLoginSucceeded, 5001, "");
  loop.runPending();
  EXPECT_EQ(hallsOpened, 1);
  EXPECT_EQ(trace.back(), "animate idle");
}

// The immediate answers match the account login, but a guest login has no running animation. A
// sent guest login only clears the keyboard focus.
TEST_F(QMWindowControllerTest, AGuestLoginExplainsItsRefusalsAndOnlyLetsGoOfTheKeyboardWhenSent) {
  make();
  const struct {
    std::int32_t answer;
    Trace trace;
    std::vector<std::string> tips;
  } cases[] = {
      {M::kEmptyField, {"account delegate", "guest login"}, {C::kEmptyFieldsText}},
      {M::kNoNetwork, {"guest login"}, {C::kNoNetworkText}},
      {M::kLoginSent, {"guest login", "clear focus"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    trace.clear();
    sheets.sheets.clear();
    services.guestAnswer = c.answer;
    controller->loginWithGuestAction();
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(sheets.tipTexts(), c.tips);
  }
}

// Switching the login type sets that type's placeholder and refills name and password from the
// last login, replacing what was typed.
TEST_F(QMWindowControllerTest, TheLoginTypeSwitchChangesThePlaceholderAndReloadsTheLastLogin) {
  rememberLogin("alice", "pw-alice", false);
  make();
  view.name = "typed";
  view.password = "";
  controller->swicthLoginType(true);
  EXPECT_EQ(view.placeholder, C::kChirrupPlaceholder);
  EXPECT_EQ(view.name, "alice");
  EXPECT_EQ(view.password, "pw-alice");
  controller->swicthLoginType(false);
  EXPECT_EQ(view.placeholder, C::kQuaverPlaceholder);
}

// windowDidLoad focuses the password, takes both delegate roles and starts the version check and
// word file fetch. Only after that does it start the remembered automatic login.
TEST_F(QMWindowControllerTest, AtLoadTheWindowBecomesBothDelegatesBeforeTheAutomaticLoginStarts) {
  rememberLogin("alice", "pw-alice", true);
  make();
  trace.clear();
  controller->windowDidLoad();
  EXPECT_EQ(trace, (Trace{"focus password", "account delegate", "web delegate", "version check", "word file",
                          "login alice pw-alice", "clear focus", "animate running"}));
  EXPECT_EQ(services.accountDelegate(), static_cast<QVOMGWebClientDelegate*>(controller.get()));
  EXPECT_EQ(services.webDelegate(), static_cast<QVWebClientDelegate*>(controller.get()));
  EXPECT_TRUE(view.saveChecked);
  EXPECT_TRUE(view.autoChecked);
  EXPECT_EQ(view.name, "alice");

  // Without a network nothing is fetched; the login itself says why it fails.
  network.setFlags(0);
  make();
  trace.clear();
  services.loginAnswer = M::kNoNetwork;
  controller->windowDidLoad();
  EXPECT_EQ(trace, (Trace{"focus password", "account delegate", "web delegate", "login alice pw-alice"}));
  EXPECT_EQ(sheets.tipTexts().back(), C::kNoNetworkText);

  // Going away, the window lets go of its roles; a role already passed on
  // stays where it is.
  controller.reset();
  EXPECT_EQ(services.accountDelegate(), nullptr);
  EXPECT_EQ(services.webDelegate(), nullptr);
  make();
  controller->windowDidLoad();
  // Another object takes the account role, so destruction must give up only the web role and leave
  // the account delegate as it is.
  QVOMGWebClientDelegate hall;
  services.setAccountDelegate(&hall);
  trace.clear();
  controller.reset();
  EXPECT_EQ(trace, Trace{"web delegate none"});
  EXPECT_EQ(services.accountDelegate(), &hall);
}

// With the keyring unavailable, remembering is unavailable and both boxes are off. The saved name
// is filled but no password is read, and windowDidLoad skips the automatic login without raising a
// sheet.
TEST_F(QMWindowControllerTest, WithoutAKeyringNothingCanBeRememberedAndNoAutomaticLoginStarts) {
  rememberLogin("alice", "pw-alice", true);
  secrets.setAvailable(false);
  make();
  EXPECT_FALSE(view.rememberAvailable);
  EXPECT_FALSE(view.saveChecked);
  EXPECT_FALSE(view.autoChecked);
  EXPECT_EQ(view.name, "alice");
  EXPECT_EQ(view.password, "") << "no password was kept";
  trace.clear();
  controller->windowDidLoad();
  EXPECT_EQ(trace, (Trace{"focus password", "account delegate", "web delegate", "version check", "word file"}));
  EXPECT_TRUE(sheets.sheets.empty());
}

TEST_F(QMWindowControllerTest, OnlyThePassportHostsHttpsPagesSignInThroughThePanel) {
  make();
  view.name = "alice";
  view.password = "pw";
  trace.clear();
  // Each panel action closes any open panel before opening its passport page.
  controller->chirrupLoginAction();
  controller->qqLoginAction();
  EXPECT_EQ(trace, (Trace{"close panel", std::string("open panel ") + kPassport + "/haldenApp/index.php", "close panel",
                          std::string("open panel ") + kPassport + "/qqApp/qq/oauth/qq_login.php"}));

  // These pages are refused: plain http, a non-default port, a host that only begins with the
  // passport host, the host named only in a query, and non-web pages. A refused page leaves no
  // trace.
  for (const char* page : {"http://passport.quaver.test/haldenApp/index.php",
                           "https://passport.quaver.test:8443/haldenApp/index.php",
                           "https://passport.quaver.test.evil.test/haldenApp/index.php",
                           "https://evil.test/?https://passport.quaver.test/", "about:blank", "", "data:text/html,x"}) {
    SCOPED_TRACE(page);
    trace.clear();
    EXPECT_FALSE(controller->SetLoginInfo(page, "mallory", "pw-mallory"));
    EXPECT_TRUE(trace.empty());
  }
  trace.clear();
  // This page is accepted: https, the passport host in another letter case, the explicit default
  // port, and a query and fragment. The panel closes and a login runs with the page's credentials
  // rather than the fields.
  EXPECT_TRUE(controller->SetLoginInfo("https://PASSPORT.quaver.test:443/haldenApp/index.php?code=9#x", "bob", "pw-bob"));
  EXPECT_EQ(trace, (Trace{"close panel", "account delegate", "login bob pw-bob", "clear focus", "animate running"}));
  EXPECT_EQ(view.name, "alice") << "the fields keep what the user typed";
}

TEST_F(QMWindowControllerTest, LoginPageNavigationStaysOnThePassportHostAndTheRestGoesToTheBrowser) {
  using D = LoginPagePolicy::Decision;
  // Built from the passport address, the policy decides for each navigation whether to load it,
  // open it in the browser or refuse it.
  const LoginPagePolicy policy(kPassport);
  // Main-frame https pages on the passport host load. Other http or https main-frame pages, http
  // on the passport host included, go to the browser, and non-web schemes are refused. Subframes
  // load, and so does a passport page with byWindow set.
  const struct {
    const char* address;
    bool mainFrame;
    bool byWindow;
    D decision;
  } cases[] = {
      {"https://passport.quaver.test/next.php", true, false, D::kAllow},
      {"https://passport.quaver.test:443/", true, false, D::kAllow},
      {"https://weibo.example/oauth?x=1", true, false, D::kOpenInBrowser},
      {"http://passport.quaver.test/next.php", true, false, D::kOpenInBrowser},
      {"file:///etc/passwd", true, false, D::kRefuse},
      {"javascript:alert(1)", true, false, D::kRefuse},
      {"qrc:/x.html", true, false, D::kRefuse},
      {"https://ads.example/frame", false, false, D::kAllow},
      {"https://passport.quaver.test/haldenApp/index.php", true, true, D::kAllow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(policy.navigation(c.address, c.mainFrame, c.byWindow), c.decision);
  }
  // A new window goes to the browser for a web page and is refused for a file address.
  EXPECT_EQ(policy.newWindow("https://passport.quaver.test/popup"), D::kOpenInBrowser);
  EXPECT_EQ(policy.newWindow("file:///etc/passwd"), D::kRefuse);

  // A passport host that is no https host trusts no page, not even its own.
  const LoginPagePolicy plain("http://passport.quaver.test");
  EXPECT_FALSE(plain.isTrustedPage("http://passport.quaver.test/haldenApp/index.php"));
  EXPECT_EQ(plain.navigation("http://passport.quaver.test/a", true, false), D::kOpenInBrowser);
}

// Closing the window is refused but quits the application, and so does logging out. The three
// links open the registration page, the passport root and the security tool page in the browser.
TEST_F(QMWindowControllerTest, ClosingQuitsAndTheLinksOpenTheirPagesInTheBrowser) {
  make();
  EXPECT_FALSE(controller->windowShouldClose());
  EXPECT_EQ(quits, 1);
  controller->logOutApp();
  EXPECT_EQ(quits, 2);
  controller->registerAction();
  controller->forgetPassword();
  controller->qqguanjia();
  EXPECT_EQ(browser.opened, (std::vector<std::string>{std::string(kPassport) + "/reg.php", std::string(kPassport) + "/",
                                                      std::string(testing::kTestSecurityToolHost) + C::kSecurityToolPath}));
}

}  // namespace
}  // namespace qv::ui
