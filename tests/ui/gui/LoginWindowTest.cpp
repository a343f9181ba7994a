// The login window on a real display: the saved accounts' list, the
// switches, Return and the login animation, the answers' tips, closing, and
// the web login panel on the testbed's login pages over https.
#include "ui/qt/LoginWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVSettingsKeys.h"
#include "client/platform/BackgroundSecretStore.h"
#include "testbed/web/FakeLoginPages.h"
#include "testbed/web/TlsFront.h"
#include "tests/ui/support/LoginWindowSetup.h"
#include "tests/ui/support/RecordingAppServices.h"
#include "tests/ui/support/RecordingLoginServices.h"
#include "ui/core/QMAppDelegate.h"
#include "ui/qt/LoginWebPanel.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/ShellWindows.h"

namespace qv::ui {
namespace {

using testbed::WebReply;
using testing::kWaitMs;
using testing::saveScreenshot;
using C = QMWindowController;
using Trace = std::vector<std::string>;

constexpr char kElsewhere[] = "https://elsewhere.test/landing";

template <typename T>
T* child(QWidget* window, const char* name) {
  T* found = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// What a script in `page` evaluates to, once it has.
QVariant evaluate(QWebEnginePage* page, const QString& script) {
  const std::optional<QVariant> result = testing::runScript(page, script, QWebEngineScript::MainWorld, kWaitMs);
  EXPECT_TRUE(result.has_value()) << script.toStdString();
  return result.value_or(QVariant());
}

// The centre of the page's element `id` in the view.
QPoint centreOf(QWebEnginePage* page, const char* id) {
  const QJsonObject box = QJsonDocument::fromJson(evaluate(page, QStringLiteral(
                                                                     "JSON.stringify(document.getElementById('%1')"
                                                                     ".getBoundingClientRect())")
                                                                     .arg(QString::fromLatin1(id)))
                                                      .toString()
                                                      .toUtf8())
                              .object();
  return QPoint(static_cast<int>(box["x"].toDouble() + box["width"].toDouble() / 2),
                static_cast<int>(box["y"].toDouble() + box["height"].toDouble() / 2));
}

// The login window made by an application delegate, as launch shows it,
// over recording managers, with the passport host's login pages served
// over https by the testbed.
class LoginWindowTest : public testing::ViewUitilyGuiFixture {
 protected:
  LoginWindowTest() {
    // Photos come from the test's server.
    viewUitily = testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser,
                                             std::chrono::seconds(15), server.BaseUrl().substr(7));
    WindowFactories factories = shellWindowFactories(commands);
    factories.login = [this]() -> std::unique_ptr<ILoginWindowController> {
      return std::make_unique<LoginWindowController>(
          testing::testBaseWindowServices(loop, *uitily, *viewUitily, [this] { ++quits; }),
          testing::testLoginEnvironment(services, *uitily, tls.BaseUrl()));
    };
    appDelegate = std::make_unique<QMAppDelegate>(appServices, std::move(factories));
    viewUitily->setAppDelegate(appDelegate.get());
  }
  ~LoginWindowTest() override {
    appDelegate.reset();
    viewUitily->setAppDelegate(nullptr);
  }

  // Shows the login window as launch does and waits until it has loaded.
  LoginWindow* launch() {
    appDelegate->showWindowController();
    auto* controller = dynamic_cast<LoginWindowController*>(appDelegate->windowController());
    EXPECT_NE(controller, nullptr);
    if (controller == nullptr) return nullptr;
    LoginWindow* window = controller->widget();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, kWaitMs));
    EXPECT_TRUE(testing::waitFor([&] { return services.webDelegateSet != nullptr; }, kWaitMs)) << "loaded";
    return window;
  }
  bool heard(const std::string& call) {
    return testing::waitFor([&] { return std::ranges::find(trace, call) != trace.end(); }, kWaitMs);
  }
  void saveAccount(const std::string& name, const std::string& password, std::int32_t photoNum, std::int64_t id) {
    testing::saveAccount(*uitily, name, password, photoNum, id);
  }
  // Waits until the panel shows the login page at `path` with its form.
  bool showsLoginPage(LoginWebPanel* panel, const char* path) {
    QWebEnginePage* page = panel->webView()->page();
    return testing::waitFor([&] { return panel->isVisible() && page->url().path() == QLatin1String(path); }, kWaitMs) &&
           testing::waitFor(
               [&] {
                 return evaluate(page, QStringLiteral("document.readyState == 'complete' && "
                                                      "!!document.getElementById('submit')"))
                     .toBool();
               },
               kWaitMs);
  }
  // Clicks the page's element `id` with the mouse, as a user would.
  void click(LoginWebPanel* panel, const char* id) {
    QWidget* surface = panel->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, centreOf(panel->webView()->page(), id));
  }

  MenuCommands commands;
  Trace trace;
  testing::RecordingLoginServices services{trace};
  Trace appTrace;
  testing::RecordingAppServices appServices{appTrace};
  testbed::CTlsFront tls{server.Port()};
  testbed::CFakeLoginPages pages{server, kElsewhere};
  std::unique_ptr<QMAppDelegate> appDelegate;
  int quits = 0;
};

TEST_F(LoginWindowTest, TheListDropsDownFiveOfSevenAccountsAndAClickedOneFillsNamePasswordAndPhoto) {
  for (int i = 0; i < 7; ++i) saveAccount("user" + std::to_string(i), "pw" + std::to_string(i), i, 100 + i);
  server.Route("/zell/client/3.0/face/80/2.png", WebReply::Ok(testing::pngOf(Qt::darkMagenta)));
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  saveScreenshot(window, QStringLiteral("login-window"));
  auto* name = child<QComboBox>(window, "nameComBox");
  auto* password = child<QLineEdit>(window, "passwordTextField");

  QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(name->width() - 8, name->height() / 2));
  QAbstractItemView* list = name->view();
  ASSERT_TRUE(testing::waitFor([&] { return list->isVisible(); }, kWaitMs));
  ASSERT_EQ(name->count(), 7);
  EXPECT_EQ(name->maxVisibleItems(), 5);
  EXPECT_TRUE(name->property("showsStateColumn").toBool());
  int shown = 0;
  for (int row = 0; row < name->count(); ++row) {
    if (list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)))) ++shown;
  }
  EXPECT_EQ(shown, 5) << "the rest scroll";
  saveScreenshot(list->window(), QStringLiteral("login-accounts"));

  // Over the row, then a click on it, as a hand would. The drop-down ignores a
  // release that comes too soon after the press that opened it, so a click
  // that lands in that moment is made again.
  const QPoint row = list->visualRect(list->model()->index(2, 0)).center();
  QTest::mouseMove(list->viewport(), row);
  ASSERT_TRUE(testing::waitFor(
      [&] {
        if (list->isVisible()) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        return !list->isVisible();
      },
      kWaitMs));
  EXPECT_EQ(name->currentText(), QStringLiteral("user2"));
  EXPECT_EQ(password->text(), QStringLiteral("pw2"));
  auto* photo = child<QVImageView>(window, "imageView");
  const QString address = server.BaseUrl().c_str() + QStringLiteral("/zell/client/3.0/face/80/2.png");
  ASSERT_TRUE(testing::waitFor([&] { return photo->imageSource() == address; }, kWaitMs));
  EXPECT_EQ(photo->image().pixelColor(5, 5), QColor(Qt::darkMagenta));

  // Typing in the name box: the password was the other name's.
  QTest::keyClicks(name->lineEdit(), QStringLiteral("x"));
  EXPECT_EQ(name->currentText(), QStringLiteral("user2x"));
  EXPECT_EQ(password->text(), QString());
}

TEST_F(LoginWindowTest, ReturnInTheNameBoxLogsInAndThePhotoMovesDownWhileTheFormFadesUntilTheAnswer) {
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  auto* name = child<QComboBox>(window, "nameComBox");
  auto* password = child<QLineEdit>(window, "passwordTextField");
  auto* photo = child<QVImageView>(window, "imageView");
  auto* progress = child<QProgressBar>(window, "progressIndicator");
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(child<QWidget>(window, "bgView")->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  const int idleY = flippedY(C::kLoginIdle.photoY, LoginWindow::kPhotoSize, LoginWindow::kHeight);
  const int runningY = flippedY(C::kLoginRunning.photoY, LoginWindow::kPhotoSize, LoginWindow::kHeight);
  EXPECT_EQ(photo->y(), idleY);
  EXPECT_EQ(runningY, idleY + 40) << "on the screen the photo moves down";

  QTest::mouseClick(name->lineEdit(), Qt::LeftButton);
  QTest::keyClicks(name->lineEdit(), QStringLiteral("alice"));
  QTest::mouseClick(password, Qt::LeftButton);
  QTest::keyClicks(password, QStringLiteral("secret"));
  QTest::mouseClick(name->lineEdit(), Qt::LeftButton);
  QTest::keyClick(name->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(trace.back(), "login alice secret");
  EXPECT_EQ(window->focusWidget(), nullptr) << "no control keeps the keyboard";
  EXPECT_TRUE(progress->isVisible());
  ASSERT_TRUE(testing::waitFor([&] { return photo->y() == runningY && fade->opacity() == 0.0; }, kWaitMs));
  saveScreenshot(window, QStringLiteral("login-running"));

  // A refusal: the tip, and everything back where it was; the fields keep
  // what was typed. The server's reason is shown as it is written.
  const std::string reason = "<b>帐号已冻结</b> <a href='https://evil.test'>解冻</a>";
  auto& controller = dynamic_cast<LoginWindowController*>(appDelegate->windowController())->controller();
  controller.OnLoginWithType(5, 0, reason);
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  auto* text = child<QLabel>(tip, "informativeText");
  EXPECT_EQ(text->text().toStdString(), reason);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  ASSERT_TRUE(testing::waitFor([&] { return photo->y() == idleY && fade->opacity() == 1.0; }, kWaitMs));
  EXPECT_FALSE(progress->isVisible());
  saveScreenshot(window, QStringLiteral("login-refused"));
  EXPECT_EQ(name->currentText(), QStringLiteral("alice"));
  EXPECT_EQ(password->text(), QStringLiteral("secret"));
  ASSERT_TRUE(testing::pressSheetButton(tip, QStringLiteral("defaultButton")));

  // Success: the hall opens and the login window goes.
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(trace.back(), "login alice secret");
  controller.OnLoginWithType(1, 5001, "");
  ASSERT_TRUE(testing::waitFor([] { return testing::visibleWindow(QStringLiteral("QMHallWindowController")); },
                              kWaitMs));
  EXPECT_EQ(appDelegate->windowController(), nullptr);
  EXPECT_EQ(testing::visibleWindow(QStringLiteral("QMWindowController")), nullptr);
}

TEST_F(LoginWindowTest, ClickedSwitchesFollowEachOtherAndTheLoginTypeChangesThePlaceholder) {
  QVUserDefaults& defaults = uitily->userDefaults();
  defaults.setString(keys::kUDID, "alice");
  defaults.setString(keys::kPassword, "pw-alice");
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  auto* save = child<QCheckBox>(window, "saveButton");
  auto* autoLogin = child<QCheckBox>(window, "autoLoginButton");
  EXPECT_FALSE(child<QLabel>(window, "rememberNote")->isVisible());

  QTest::mouseClick(autoLogin, Qt::LeftButton);
  EXPECT_TRUE(autoLogin->isChecked());
  EXPECT_TRUE(save->isChecked()) << "automatic login needs the password remembered";
  EXPECT_TRUE(defaults.boolForKey(keys::kSaveUserPassword));

  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_FALSE(save->isChecked());
  EXPECT_FALSE(autoLogin->isChecked());
  EXPECT_FALSE(defaults.boolForKey(keys::kAutoLogin));
  EXPECT_FALSE(defaults.stringForKey(keys::kPassword));
  EXPECT_EQ(trace.back(), "blank saved password of alice");

  auto* name = child<QComboBox>(window, "nameComBox");
  QTest::mouseClick(child<QCheckBox>(window, "loginTypeButton"), Qt::LeftButton);
  EXPECT_EQ(name->lineEdit()->placeholderText().toStdString(), C::kChirrupPlaceholder);
  QTest::mouseClick(child<QCheckBox>(window, "loginTypeButton"), Qt::LeftButton);
  EXPECT_EQ(name->lineEdit()->placeholderText().toStdString(), C::kQuaverPlaceholder);
}

TEST_F(LoginWindowTest, WithoutAKeyringTheWindowSaysNothingCanBeRemembered) {
  secrets.setAvailable(false);
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(child<QCheckBox>(window, "saveButton")->isEnabled());
  EXPECT_FALSE(child<QCheckBox>(window, "autoLoginButton")->isEnabled());
  auto* note = child<QLabel>(window, "rememberNote");
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text().toStdString(), C::kRememberUnavailableText);
  saveScreenshot(window, QStringLiteral("login-no-keyring"));
}

// A keyring that answers whenever the test lets it (one that waits for the
// user to unlock it): every call blocks until then.
class LateKeyring final : public ISecretStore {
 public:
  explicit LateKeyring(ISecretStore& kept) : mKept(kept) {}
  void answer() {
    std::lock_guard lock(mLock);
    mAnswering = true;
    mChanged.notify_all();
  }
  bool isAvailable() override { return waitThen([&] { return mKept.isAvailable(); }); }
  bool storeSecret(std::string_view key, std::string_view secret) override {
    return waitThen([&] { return mKept.storeSecret(key, secret); });
  }
  std::optional<std::string> lookupSecret(std::string_view key) override {
    return waitThen([&] { return mKept.lookupSecret(key); });
  }
  bool removeSecret(std::string_view key) override { return waitThen([&] { return mKept.removeSecret(key); }); }

 private:
  template <typename F>
  std::invoke_result_t<F> waitThen(F call) {
    std::unique_lock lock(mLock);
    mChanged.wait(lock, [&] { return mAnswering; });
    return call();
  }
  ISecretStore& mKept;
  std::mutex mLock;
  std::condition_variable mChanged;
  bool mAnswering = false;
};

TEST_F(LoginWindowTest, AKeyringThatAnswersLateLeavesTheWindowTakingEventsAndFillsThePasswordWhenItComes) {
  // The last login, kept before; today the keyring is slow to answer.
  uitily->userDefaults().setString(keys::kUDID, "ann");
  ASSERT_TRUE(secrets.storeSecret(keys::kPassword, "pw-ann"));
  auto* late = new LateKeyring(secrets);
  BackgroundSecretStore keyring(std::unique_ptr<ISecretStore>(late), [this] {
    notifications.postOnMainLoop(kSecretsChangedNotification);
  });
  const auto useSettingsOver = [&](ISecretStore& store) {
    viewUitily.reset();
    uitily.reset();
    uitily = std::make_unique<QVUitily>(
        QVUitilyEnvironment{dir.paths(), &loop, &store, &interfaces, &network, &notifications});
    viewUitily = testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser,
                                             std::chrono::seconds(15), server.BaseUrl().substr(7));
    viewUitily->setAppDelegate(appDelegate.get());
  };
  useSettingsOver(keyring);

  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr) << "the window opened while the keyring said nothing";
  auto* name = child<QComboBox>(window, "nameComBox");
  auto* password = child<QLineEdit>(window, "passwordTextField");
  EXPECT_EQ(name->currentText(), QStringLiteral("ann"));
  EXPECT_EQ(password->text(), QString()) << "not known yet";
  QTest::mouseClick(child<QPushButton>(window, "guestButton"), Qt::LeftButton);
  EXPECT_EQ(trace.back(), "guest login") << "a click is taken meanwhile";

  late->answer();
  EXPECT_TRUE(testing::waitFor([&] { return password->text() == QStringLiteral("pw-ann"); }, kWaitMs));
  saveScreenshot(window, QStringLiteral("login-late-keyring"));

  // The windows go before the settings they were made with.
  appDelegate.reset();
  keyring.flush();
  useSettingsOver(secrets);
}

TEST_F(LoginWindowTest, ClosingTheWindowQuitsAndTheGuestButtonLogsInAsGuest) {
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(child<QPushButton>(window, "guestButton"), Qt::LeftButton);
  EXPECT_EQ(trace.back(), "guest login");
  services.guestAnswer = QVOMGWebClientManager::kNoNetwork;
  QTest::mouseClick(child<QPushButton>(window, "guestButton"), Qt::LeftButton);
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->alert().informativeText, C::kNoNetworkText);
  ASSERT_TRUE(testing::pressSheetButton(tip, QStringLiteral("defaultButton")));

  window->close();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(window->isVisible()) << "the quit ends it all, in order";
  // Without a window manager there is no title bar to close it with; the
  // application menu is the hall's.
  QTest::mouseClick(child<QPushButton>(window, "quitButton"), Qt::LeftButton);
  EXPECT_EQ(quits, 2);
  EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("applicationMenu")), nullptr);
}

// The application menu's quit key, before there is a hall to carry it:
// typed with the keyboard in either field, it quits.
TEST_F(LoginWindowTest, CtrlQQuitsFromTheNameAndFromThePassword) {
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  const std::pair<const char*, QWidget*> fields[] = {{"name", child<QComboBox>(window, "nameComBox")->lineEdit()},
                                                     {"password", child<QLineEdit>(window, "passwordTextField")}};
  for (const auto& named : fields) {
    SCOPED_TRACE(named.first);
    QWidget* const field = named.second;
    field->setFocus();
    ASSERT_TRUE(testing::waitFor([&] { return field->hasFocus(); }, kWaitMs));
    quits = 0;
    // Typed at the window, as the display hands keys to its focus.
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
  }
}

// Closing a window moves the keyboard out of it, and a name box that loses
// the keyboard with a saved account's name in it reports that account as
// chosen: from inside the window's own destruction, which must reach none
// of the window's parts already destroyed (the sanitizer build ends the
// program if it does).
TEST_F(LoginWindowTest, GoingAwayWithTheKeyboardInTheNameOfASavedAccountReachesNothingDestroyed) {
  saveAccount("alice", "", 0, 41);
  uitily->userDefaults().setString(keys::kUDID, "alice");
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  auto* name = child<QComboBox>(window, "nameComBox");
  name->lineEdit()->setFocus();
  ASSERT_TRUE(testing::waitFor([&] { return name->lineEdit()->hasFocus(); }, kWaitMs));
  appDelegate.reset();
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(LoginWindowTest, WithARememberedAccountTheFirstKeysGoToThePassword) {
  saveAccount("alice", "", 0, 41);
  uitily->userDefaults().setString(keys::kUDID, "alice");
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  auto* name = child<QComboBox>(window, "nameComBox");
  auto* password = child<QLineEdit>(window, "passwordTextField");
  EXPECT_EQ(name->currentText(), QStringLiteral("alice"));
  ASSERT_TRUE(testing::waitFor([&] { return password->hasFocus(); }, kWaitMs));
  // Typed at the window, as the display hands keys to its focus.
  for (const char key : std::string("alice-pw")) QTest::keyClick(window->windowHandle(), key);
  EXPECT_EQ(password->text(), QStringLiteral("alice-pw"));
  EXPECT_EQ(name->currentText(), QStringLiteral("alice"));
}

TEST_F(LoginWindowTest, TheWebLoginPageHandsOverTheTypedAccountAndTheLoginStarts) {
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(child<QPushButton>(window, "chirrupButton"), Qt::LeftButton);
  ASSERT_NE(window->loginPanel(), nullptr);
  LoginWebPanel* panel = window->loginPanel();
  ASSERT_TRUE(showsLoginPage(panel, testbed::CFakeLoginPages::kChirrupLoginPath));
  EXPECT_EQ(panel->size(), QSize(LoginWebPanel::kWidth, LoginWebPanel::kHeight));
  EXPECT_EQ(panel->webView()->page()->url().scheme(), QStringLiteral("https"));
  saveScreenshot(panel, QStringLiteral("login-web-panel"));

  QWebEnginePage* page = panel->webView()->page();
  // A page of another service runs on the script engine's defaults: no
  // flags of ours reach its process, and its compilers and WebAssembly are
  // there.
  QFile command(QStringLiteral("/proc/%1/cmdline").arg(page->renderProcessPid()));
  ASSERT_TRUE(command.open(QIODevice::ReadOnly)) << page->renderProcessPid();
  EXPECT_FALSE(command.readAll().contains("--js-flags"));
  EXPECT_EQ(evaluate(page, QStringLiteral("typeof WebAssembly === 'object' && "
                                          "WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))")),
            QVariant(true));
  QWidget* surface = panel->webView()->focusProxy();
  click(panel, "user");
  ASSERT_TRUE(testing::waitFor(
      [&] { return evaluate(page, QStringLiteral("document.activeElement.id")).toString() == "user"; }, kWaitMs));
  QTest::keyClicks(surface, QStringLiteral("bob"));
  click(panel, "pass");
  ASSERT_TRUE(testing::waitFor(
      [&] { return evaluate(page, QStringLiteral("document.activeElement.id")).toString() == "pass"; }, kWaitMs));
  QTest::keyClicks(surface, QStringLiteral("pw-bob"));
  click(panel, "submit");
  ASSERT_TRUE(heard("login bob pw-bob"));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(testing::waitFor([&] { return page->url() == QUrl(QStringLiteral("about:blank")); }, kWaitMs))
      << "a closed panel keeps no page running";
}

TEST_F(LoginWindowTest, ACallMadeWhileThePageIsStillLoadingArrives) {
  pages.CallEarly(std::pair<std::string, std::string>("early", "pw-early"));
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(child<QPushButton>(window, "qqButton"), Qt::LeftButton);
  ASSERT_TRUE(heard("login early pw-early"));
  EXPECT_FALSE(window->loginPanel()->isVisible());
}

TEST_F(LoginWindowTest, TheSamePageFromAnotherOriginChangesNothingAndItsLinksGoToTheBrowser) {
  LoginWindow* window = launch();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(child<QPushButton>(window, "chirrupButton"), Qt::LeftButton);
  LoginWebPanel* panel = window->loginPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(showsLoginPage(panel, testbed::CFakeLoginPages::kChirrupLoginPath));
  QWebEnginePage* page = panel->webView()->page();

  // A link and a new window elsewhere: the browser shows them, the panel
  // stays on its page.
  const QUrl loginPage = page->url();
  click(panel, "elsewhere");
  ASSERT_TRUE(testing::waitFor([&] { return browser.opened.size() == 1; }, kWaitMs));
  click(panel, "popup");
  ASSERT_TRUE(testing::waitFor([&] { return browser.opened.size() == 2; }, kWaitMs));
  EXPECT_EQ(browser.opened, (std::vector<std::string>{kElsewhere, kElsewhere}));
  EXPECT_EQ(page->url(), loginPage);

  // The same page over plain http is another origin: its call is heard and
  // refused.
  pages.CallEarly(std::pair<std::string, std::string>("mallory", "pw-mallory"));
  QSignalSpy handled(panel, &LoginWebPanel::loginInfoHandled);
  const QUrl plain(QString::fromStdString(server.BaseUrl()) + testbed::CFakeLoginPages::kChirrupLoginPath);
  page->load(plain);
  ASSERT_TRUE(testing::waitFor([&] { return handled.count() == 1; }, kWaitMs));
  EXPECT_FALSE(handled.front().front().toBool());
  EXPECT_EQ(page->url(), plain);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(std::ranges::none_of(trace, [](const std::string& call) { return call.starts_with("login "); }));

  // Whatever else the channel offers that page cannot break the window's
  // object: the passport host's page still signs in afterwards.
  evaluate(page, QStringLiteral("new QWebChannel(qt.webChannelTransport, function (c) {"
                                "  c.objects.loginInfo.deleteLater(); document.title = 'tried'; });"));
  ASSERT_TRUE(testing::waitFor([&] { return page->title() == QStringLiteral("tried"); }, kWaitMs));
  pages.CallEarly(std::pair<std::string, std::string>("carol", "pw-carol"));
  QTest::mouseClick(child<QPushButton>(window, "qqButton"), Qt::LeftButton);
  ASSERT_TRUE(heard("login carol pw-carol"));
}

}  // namespace
}  // namespace qv::ui
