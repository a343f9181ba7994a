// The profile window on a real display: each field sent as the user edits
// it, the answers' tips, the cuts while typing, the window filled from the
// user, the login switches with start at login, and the photo panel with a
// fake camera, without a camera, and uploading end to end to the fake
// account services.
#include "ui/qt/UserInfoWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "RoomKernel/base/Endpoints.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/platform/media/ManualCaptureSources.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "testbed/web/FakeAccountServices.h"
#include "tests/ui/support/LoginWindowSetup.h"
#include "ui/core/UserInfoServices.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/WindowPlacement.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::saveScreenshot;
using C = QMUserInfoWindowController;
using Change = std::pair<std::int32_t, std::string>;
using Changes = std::vector<Change>;

// This is the user's id. It is also the first number in the fake upload reply "41_32000.png".
constexpr std::int64_t kUserId = 41;

// Looks the child up by object name. A missing child records a failure that names it and returns
// null.
template <typename T>
T* child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The account manager as the profile window reaches it: every change and
// upload recorded, each change answered with `answer`.
struct RecordingUserInfoServices final : IUserInfoServices {
  std::shared_ptr<QVCurrentUserItem> currentUser() const override { return user; }
  // Each change is recorded in call order. The call returns the current `answer`, which is the
  // immediate result the window reacts to.
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) override {
    changes.emplace_back(type, value);
    return answer;
  }
  // The PNG bytes are kept so the tests can decode them and check the uploaded square.
  void uploadPhotoImageWithData(const std::string& png) override { uploads.push_back(png); }

  std::shared_ptr<QVCurrentUserItem> user;
  // kRequestSent means the request went out. The tests expect no tip for it; the tip waits for the
  // later result.
  std::int32_t answer = QVOMGWebClientManager::kRequestSent;
  Changes changes;
  std::vector<std::string> uploads;
};

// The hall's part: it forwards the account manager's results to the profile.
struct HallStandIn final : QVOMGWebClientDelegate {
  // Results are forwarded only while a profile is set. The fixtures clear it before the controller
  // is destroyed.
  void OnChgUserInfo(bool success, const std::string& reason, std::int32_t type) override {
    if (profile != nullptr) profile->chgUserInfo(success, reason, type);
  }
  void OnChgUserPhoto(std::int32_t result) override {
    if (profile != nullptr) profile->chgUserPhoto(result);
  }
  UserInfoWindowController* profile = nullptr;
};

// A picture whose left, middle and right thirds are red, green and blue.
struct ThirdsPicture {
  // A 240 × 180 frame gives a centred square of 180 × 180 that starts at x = 30.
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 180;
  // The frame uses three bytes per pixel with no row padding, and every byte starts at zero.
  ThirdsPicture() : bytes(static_cast<std::size_t>(kWidth * kHeight * 3)) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* pixel = &bytes[static_cast<std::size_t>((y * kWidth + x) * 3)];
        // x * 3 / 240 picks which byte is set. x from 0 to 79 sets byte 0, 80 to 159 sets byte 1,
        // and 160 to 239 sets byte 2, which gives red, green and blue thirds in RGB order.
        pixel[x * 3 / kWidth] = 0xff;
      }
    }
  }
  // The stride is kWidth * 3, matching the packing of the bytes.
  VideoFrame frame() const { return {bytes.data(), bytes.size(), kWidth, kHeight, kWidth * 3}; }
  std::vector<std::uint8_t> bytes;
};

QImage decodePng(const std::string& bytes) {
  // Bytes that do not decode give a null image, which then fails the size checks that follow.
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
}

class UserInfoWindowTest : public testing::ViewUitilyGuiFixture {
 protected:
  UserInfoWindowTest() {
    // Photos come from the fake web services (which have none).
    QVImageHosts hosts;
    hosts.stockImage = hosts.uploadedPhoto = server.BaseUrl().substr(std::string_view("http://").size());
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), hosts});
    user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(kUserId);
    user->setName("alice");
    user->setMoodContent("开心");
    user->setUserIntro("你好");
    user->setSexType(0);
    user->setBrithdayString("1990-3-7");
    user->setBloodType("A");
    user->setProvince("广东");
    user->setCity("深圳");
    // The recording services hand out this same user, so edits and fills act on one object.
    recording.user = user;
  }
  ~UserInfoWindowTest() override {
    // The forwarding pointer is cleared first, so results arriving during teardown never reach a
    // destroyed controller.
    hall.profile = nullptr;
    controller.reset();
    session->setCurrentUserItem(nullptr);
  }

  // Opens the profile window over `services`, with `camera`.
  void open(IUserInfoServices& services, IVideoSource* camera) {
    UserInfoWindowEnvironment environment;
    environment.services = &services;
    environment.uitily = uitily.get();
    // The camera may be null; some tests open the window without one.
    environment.camera = camera;
    environment.loginItems = &loginItems;
    controller = std::make_unique<UserInfoWindowController>(
        testing::testBaseWindowServices(loop, *uitily, *viewUitily, [] { ADD_FAILURE() << "the application quit"; }),
        std::move(environment));
    // From here on, the hall forwards the account manager's results to this controller.
    hall.profile = controller.get();
    profile = controller->widget();
    ASSERT_TRUE(testing::activateAndWait(profile));
    // This is the photo panel that the window owns. The photo tests read its children.
    panel = profile->photoPanel();
  }

  // A click on the window's background.
  void clickBackground() { QTest::mouseClick(profile->centralWidget(), Qt::LeftButton, {}, QPoint(4, 4)); }

  // Replaces a field's text by typing `typed` into it, one key a
  // character.
  void retype(QWidget* field, const QString& typed) {
    // Focus is given as a mouse click would give it. Ctrl+A then selects everything, so the first
    // typed character replaces the old text.
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    for (const QChar character : typed) {
      // Each character arrives as a key event that carries its text, so the length limits apply as
      // they do during real typing.
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
  }

  // The tip on the window says `text`; it is answered.
  void expectTip(const std::string& text) {
    // Null means no tip appeared within the wait. The expected text goes into the failure message.
    AlertSheet* sheet = testing::waitForSheet(profile, QStringLiteral("tipView"));
    ASSERT_NE(sheet, nullptr) << text;
    EXPECT_EQ(sheet->alert().informativeText, text);
    EXPECT_TRUE(testing::pressSheetButton(sheet, QStringLiteral("defaultButton")));
  }
  // No tip shows on the window now.
  bool noTip() const {
    // Any visible AlertSheet child of the window counts as a tip.
    for (AlertSheet* sheet : profile->findChildren<AlertSheet*>()) {
      if (sheet->isVisible()) return false;
    }
    return true;
  }

  void click(const char* name) {
    auto* button = child<QPushButton>(profile, name);
    ASSERT_NE(button, nullptr);
    // A disabled button would ignore the click without any sign, so the button is checked before
    // it is clicked.
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> user;
  RecordingUserInfoServices recording;
  LoginItems loginItems{dir.path() / "config" / "autostart", dir.path() / "bin" / "quaver"};
  HallStandIn hall;
  std::unique_ptr<UserInfoWindowController> controller;
  UserInfoWindow* profile = nullptr;
  QDialog* panel = nullptr;
};

// Opened, the window has the keyboard in its first field: the first key
// typed goes into the nickname.
TEST_F(UserInfoWindowTest, TheWindowOpensWithTheKeyboardInItsFirstField) {
  open(recording, nullptr);
  auto* name = child<QLineEdit>(profile, "nametextField");
  ASSERT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == name; }, kWaitMs));
  // End moves the cursor after "alice", so X appends to it and gives "alicex".
  QTest::keyClick(profile->windowHandle(), Qt::Key_End);
  QTest::keyClick(profile->windowHandle(), Qt::Key_X);
  EXPECT_EQ(name->text(), QStringLiteral("alicex"));
}

TEST_F(UserInfoWindowTest, EachFieldIsSentWithItsTypeAsTheUserEditsIt) {
  open(recording, nullptr);
  auto* name = child<QLineEdit>(profile, "nametextField");
  auto* mood = child<QLineEdit>(profile, "moodTextField");
  auto* intro = child<QPlainTextEdit>(profile, "introTextField");
  auto* birthday = child<QDateEdit>(profile, "birthdayDataPicker");
  auto* province = child<QComboBox>(profile, "provincePopUpButton");
  auto* city = child<QComboBox>(profile, "cityPopUpButton");
  // This is the province after the current one. It is read before any edit, because Key_Down later
  // moves the box to it.
  const std::string nextProvince = province->itemText(province->currentIndex() + 1).toStdString();
  struct Case {
    const char* what;
    std::function<void()> edit;
    Changes sent;
  };
  // The cases run in order on one window, and each starts from the state the previous one left.
  // The city case, for example, follows the province change.
  const std::vector<Case> cases = {
      {"nickname, sent when its editing ends",
       [&] {
         retype(name, QStringLiteral("neo"));
         EXPECT_TRUE(recording.changes.empty()) << "nothing while typing";
         // The background click ends the editing. Only then is the nickname sent.
         clickBackground();
       },
       {{2, "neo"}}},
      {"an editing that changed nothing", [&] {
         // Entering and leaving the field without typing sends nothing.
         name->setFocus(Qt::MouseFocusReason);
         clickBackground();
       },
       {}},
      {"sex", [&] { QTest::keyClick(child<QComboBox>(profile, "sexPopUpButton"), Qt::Key_Down); }, {{3, "1"}}},
      {"birthday",
       [&] {
         birthday->setFocus(Qt::MouseFocusReason);
         // The date is set while the field has focus. It is sent zero-padded when the background
         // click ends the editing.
         birthday->setDate(QDate(1995, 6, 1));
         clickBackground();
       },
       {{5, "1995-06-01"}}},
      {"province", [&] { QTest::keyClick(province, Qt::Key_Down); }, {{9, nextProvince}}},
      {"city", [&] { QTest::keyClick(city, Qt::Key_Down); }, {{10, "广州"}}},
      {"introduction, once though Return ends it",
       [&] {
         retype(intro, QStringLiteral("大家好"));
         // Return ends the introduction's editing instead of adding a line. The later background
         // click must not send it a second time.
         QTest::keyClick(intro, Qt::Key_Return);
         EXPECT_FALSE(intro->hasFocus());
         clickBackground();
       },
       {{11, "大家好"}}},
      {"mood", [&] {
         retype(mood, QStringLiteral("晴"));
         QTest::keyClick(mood, Qt::Key_Return);
         clickBackground();
       },
       {{12, "晴"}}},
      {"blood type", [&] { QTest::keyClick(child<QComboBox>(profile, "bloodPopUpButton"), Qt::Key_Down); }, {{13, "B"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is cleared before each case, so each case compares only the changes it caused.
    recording.changes.clear();
    c.edit();
    EXPECT_EQ(recording.changes, c.sent);
    if (std::string(c.what) == "province") {
      // After a province change, no city is selected until the user picks one.
      EXPECT_EQ(city->currentIndex(), -1) << "the city is chosen again for the new province";
    }
  }
  EXPECT_EQ(intro->toPlainText(), QStringLiteral("大家好")) << "Return starts no new line";
  EXPECT_TRUE(noTip()) << "answers that went out show nothing";
  saveScreenshot(profile, QStringLiteral("profile-edited"));
}

TEST_F(UserInfoWindowTest, TheImmediateAnswersShowTheTipsOfTheirFieldFamily) {
  open(recording, nullptr);
  auto* name = child<QLineEdit>(profile, "nametextField");
  auto* sex = child<QComboBox>(profile, "sexPopUpButton");
  auto* blood = child<QComboBox>(profile, "bloodPopUpButton");
  struct Case {
    std::int32_t answer;
    std::function<void()> edit;
    const char* tip;
  };
  // Answer 1001 brings the no-network tip for text and for choices alike. Answer 1002 brings the
  // text-forbidden tip for the nickname and the choice-forbidden tip for the blood type.
  const std::vector<Case> cases = {
      {1001, [&] { retype(name, QStringLiteral("n1")); clickBackground(); }, C::kNoNetworkText},
      {1002, [&] { retype(name, QStringLiteral("n2")); clickBackground(); }, C::kTextForbiddenText},
      {1001, [&] { QTest::keyClick(sex, Qt::Key_Down); }, C::kNoNetworkText},
      {1002, [&] { QTest::keyClick(blood, Qt::Key_Down); }, C::kChoiceForbiddenText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    recording.answer = c.answer;
    c.edit();
    expectTip(c.tip);
  }
  // An answer of kNotLoggedIn shows no tip.
  recording.answer = QVOMGWebClientManager::kNotLoggedIn;
  QTest::keyClick(sex, Qt::Key_Up);
  EXPECT_TRUE(noTip());
}

TEST_F(UserInfoWindowTest, TypedTextsAreCutAtTheirLimits) {
  open(recording, nullptr);
  auto* name = child<QLineEdit>(profile, "nametextField");
  auto* mood = child<QLineEdit>(profile, "moodTextField");
  auto* intro = child<QPlainTextEdit>(profile, "introTextField");
  // Typing 11 characters keeps 10. The mood keeps 20 of 21, and the introduction keeps 200 of 201.
  retype(name, QString(11, QLatin1Char('n')));
  EXPECT_EQ(name->text(), QString(10, QLatin1Char('n')));
  retype(mood, QString(21, QLatin1Char('m')));
  EXPECT_EQ(mood->text(), QString(20, QLatin1Char('m')));
  retype(intro, QString(201, QLatin1Char('i')));
  EXPECT_EQ(intro->toPlainText(), QString(200, QLatin1Char('i')));
  // A character of two units typed as the eleventh and twelfth goes whole.
  retype(name, QString(9, QLatin1Char('a')));
  // The emoji takes two UTF-16 units. Nine units plus two makes 11, which is over 10, so the emoji
  // is dropped whole rather than split.
  QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("\U0001F600"), Qt::NoModifier);
  EXPECT_EQ(name->text(), QString(9, QLatin1Char('a')));
  // The cut text is the one sent when the editing ends.
  recording.changes.clear();
  clickBackground();
  // The cut text of nine 'a' characters is what goes out as the nickname change.
  EXPECT_EQ(recording.changes, (Changes{{2, std::string(9, 'a')}}));
}

TEST_F(UserInfoWindowTest, TheWindowIsFilledFromTheUser) {
  // These are set before opening, because the window reads the user when it fills itself.
  user->setSexType(1);
  user->setBloodType("AB");
  open(recording, nullptr);
  EXPECT_EQ(child<QLineEdit>(profile, "nametextField")->text(), QStringLiteral("alice"));
  EXPECT_EQ(child<QLineEdit>(profile, "idTextField")->text().toStdString(), user->idString());
  EXPECT_EQ(child<QLineEdit>(profile, "moodTextField")->text(), QStringLiteral("开心"));
  EXPECT_EQ(child<QPlainTextEdit>(profile, "introTextField")->toPlainText(), QStringLiteral("你好"));
  EXPECT_EQ(child<QComboBox>(profile, "sexPopUpButton")->currentIndex(), 1);
  // The sign and the animal are derived from the birthday 1990-3-7.
  EXPECT_EQ(child<QComboBox>(profile, "constellationPopUpButton")->currentText(), QStringLiteral("双鱼座"));
  EXPECT_EQ(child<QComboBox>(profile, "zodiacPopUpButton")->currentText(), QStringLiteral("马"));
  EXPECT_EQ(child<QComboBox>(profile, "bloodPopUpButton")->currentText(), QStringLiteral("AB"));
  auto* birthday = child<QDateEdit>(profile, "birthdayDataPicker");
  EXPECT_EQ(birthday->date(), QDate(1990, 3, 7));
  // The birthday cannot be set later than today.
  EXPECT_EQ(birthday->maximumDate(), QDate::currentDate());
  auto* province = child<QComboBox>(profile, "provincePopUpButton");
  auto* city = child<QComboBox>(profile, "cityPopUpButton");
  EXPECT_EQ(province->currentText(), QStringLiteral("广东"));
  EXPECT_EQ(city->currentText(), QStringLiteral("深圳"));
  // These are the count and the first entry the test expects for the province's city list.
  EXPECT_EQ(city->count(), 21);
  EXPECT_EQ(city->itemText(0), QStringLiteral("广州"));

  // The province answered: the window is filled again with its cities.
  user->setProvince("海南");
  user->setCity("三亚");
  // A successful province answer makes the window read province and city from the user again. The
  // old province's cities leave the list.
  controller->chgUserInfo(true, "", QVOMGWebClientManager::kItemProvince);
  EXPECT_EQ(province->currentText(), QStringLiteral("海南"));
  EXPECT_EQ(city->currentText(), QStringLiteral("三亚"));
  EXPECT_EQ(city->findText(QStringLiteral("深圳")), -1);
  saveScreenshot(profile, QStringLiteral("profile-filled"));

  // Escape closes it, even from a field, and so does its own button.
  child<QLineEdit>(profile, "moodTextField")->setFocus();
  // Escape is sent to the window's handle. It closes the window even while a field has focus.
  QTest::keyClick(profile->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(testing::waitFor([&] { return !profile->isVisible(); }, kWaitMs));
  ASSERT_TRUE(testing::activateAndWait(profile));
  click("closeButton");
  EXPECT_FALSE(profile->isVisible());
}

TEST_F(UserInfoWindowTest, TheBirthdayShownDecidesSignAndAnimalAndNoneIsSaidSo) {
  open(recording, nullptr);
  auto* birthday = child<QDateEdit>(profile, "birthdayDataPicker");
  auto* constellation = child<QComboBox>(profile, "constellationPopUpButton");
  auto* zodiac = child<QComboBox>(profile, "zodiacPopUpButton");
  struct Case {
    const char* birthday;  // as the account manager keeps it
    QString shown;
    QString sign;
    QString animal;
  };
  // The separate fields still hold what came at sign-in (1990-3-7).
  const Case cases[] = {
      {"2000-1-1", QStringLiteral("2000-01-01"), QStringLiteral("魔蝎座"), QStringLiteral("龙")},
      {"0-0-0", QStringLiteral("未填写"), QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.birthday);
    user->setBrithdayString(c.birthday);
    // For the empty birthday, the separate year, month and day fields are zeroed as well.
    // Otherwise they would still hold 1990-3-7.
    if (std::string_view(c.birthday) == "0-0-0") {
      user->setBirthYear(0);
      user->setBirthMonth(0);
      user->setBirthDay(0);
    }
    recording.changes.clear();
    // A successful birthday answer makes the window fill itself again. The record must show that
    // this refill sent no change.
    controller->chgUserInfo(true, "", QVOMGWebClientManager::kItemBirthday);
    // 2000-1-1 is shown zero-padded as 2000-01-01. 0-0-0 is shown as the placeholder text, with
    // blank sign and animal.
    EXPECT_EQ(birthday->text(), c.shown);
    EXPECT_EQ(constellation->currentText(), c.sign);
    EXPECT_EQ(zodiac->currentText(), c.animal);
    EXPECT_TRUE(recording.changes.empty()) << "showing is not editing";
  }
  saveScreenshot(profile, QStringLiteral("profile-no-birthday"));
}

TEST_F(UserInfoWindowTest, TheLoginSwitchesFollowEachOtherAndStartAtLoginWritesTheAutostartEntry) {
  // Start-at-login is set to off explicitly before the window opens.
  uitily->userDefaults().setBool(keys::kAutoLaunch, false);
  open(recording, nullptr);
  auto* save = child<QCheckBox>(profile, "autoSavePasswordButton");
  auto* autoLogin = child<QCheckBox>(profile, "autoLoginButton");
  auto* launch = child<QCheckBox>(profile, "autoLaunch");
  // Checking automatic login turns save on. Unchecking save then turns automatic login off again.
  QTest::mouseClick(autoLogin, Qt::LeftButton);
  EXPECT_TRUE(autoLogin->isChecked());
  EXPECT_TRUE(save->isChecked()) << "automatic login needs the password";
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_FALSE(save->isChecked());
  EXPECT_FALSE(autoLogin->isChecked());

  const auto entry = loginItems.folder() / LoginItems::kEntryName;
  // Each click on the launch box stores the setting and then writes or removes the autostart
  // entry.
  QTest::mouseClick(launch, Qt::LeftButton);
  EXPECT_TRUE(launch->isChecked());
  EXPECT_TRUE(uitily->userDefaults().boolForKey(keys::kAutoLaunch));
  EXPECT_TRUE(std::filesystem::exists(entry));
  QTest::mouseClick(launch, Qt::LeftButton);
  EXPECT_FALSE(launch->isChecked());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(UserInfoWindowTest, TheCameraTakesAStillAndTheMiddleSquareIsUploaded) {
  ManualVideoSource camera;
  open(recording, &camera);
  click("changePhotoButton");
  // The wait lasts until the panel is visible and fully opaque.
  ASSERT_TRUE(testing::waitFor([&] { return panel->isVisible() && panel->windowOpacity() == 1.0; }, kWaitMs));
  EXPECT_TRUE(noTip());
  auto* take = child<QPushButton>(panel, "openCamera");
  auto* submit = child<QPushButton>(panel, "submitButton");
  auto* preview = child<CameraPreview>(panel, "mCaptureView");
  auto* still = child<QVImageView>(panel, "imageView");
  // While the camera runs, the button shows the take title.
  EXPECT_EQ(take->text(), QString::fromUtf8(C::kTakeTitle));
  ASSERT_TRUE(camera.isRunning());
  EXPECT_FALSE(submit->isEnabled());

  // Before any picture: the camera stops and nothing new shows.
  click("openCamera");
  // A click before any frame has arrived stops the camera, switches the button to the retake title
  // and leaves no still.
  EXPECT_EQ(take->text(), QString::fromUtf8(C::kRetakeTitle));
  EXPECT_FALSE(camera.isRunning());
  EXPECT_TRUE(still->image().isNull());
  EXPECT_FALSE(submit->isEnabled());

  click("openCamera");
  ASSERT_TRUE(camera.isRunning());
  const ThirdsPicture picture;
  // The frames come from a separate thread. The join makes sure all three are handed over before
  // the wait.
  std::thread([&] {
    for (int i = 0; i < 3; ++i) camera.deliver(picture.frame());
  }).join();
  ASSERT_TRUE(testing::waitFor([&] { return !preview->image().isNull(); }, kWaitMs));
  const QImage shown = preview->image();
  // A 240 × 180 frame gives a 180-pixel square starting at x = 30. Point (90, 90) comes from
  // source x = 120, which is green.
  EXPECT_EQ(shown.size(), QSize(180, 180)) << "the preview shows the centred square";
  EXPECT_EQ(QColor(shown.pixel(90, 90)), QColor(Qt::green));
  saveScreenshot(panel, QStringLiteral("profile-photo-preview"));

  // This click takes the still. The camera stops, the full 240 × 180 frame is kept for the still
  // view, and submit becomes enabled.
  click("openCamera");
  EXPECT_FALSE(camera.isRunning());
  EXPECT_TRUE(still->isVisible());
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(still->image().size(), QSize(240, 180));
  EXPECT_TRUE(submit->isEnabled());
  saveScreenshot(panel, QStringLiteral("profile-photo-still"));

  click("submitButton");
  ASSERT_EQ(recording.uploads.size(), 1U);
  const QImage square = decodePng(recording.uploads[0]);
  ASSERT_EQ(square.size(), QSize(180, 180));
  // Taken from x = 30: the left and right thirds show at its edges.
  EXPECT_EQ(QColor(square.pixel(90, 90)), QColor(Qt::green));
  // Adding 30 to each x: 5 becomes 35 (red), 175 becomes 205 (blue), 49 becomes 79 (the last red
  // column) and 50 becomes 80 (the first green column).
  EXPECT_EQ(QColor(square.pixel(5, 90)), QColor(Qt::red));
  EXPECT_EQ(QColor(square.pixel(175, 90)), QColor(Qt::blue));
  EXPECT_EQ(QColor(square.pixel(49, 10)), QColor(Qt::red));
  EXPECT_EQ(QColor(square.pixel(50, 10)), QColor(Qt::green));

  // 取消 closes the panel, which stops the camera; so does Escape.
  click("cancelButton");
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(camera.isRunning());
  // The panel opens with the keyboard: Escape, where the keys go, closes
  // the panel alone.
  click("changePhotoButton");
  // The wait lasts until the panel is active, so that the Escape below goes to it.
  ASSERT_TRUE(testing::waitFor([&] { return panel->isActiveWindow(); }, kWaitMs));
  ASSERT_TRUE(camera.isRunning());
  // Escape is sent to the active window, which is the panel. The profile window must stay open.
  QTest::keyClick(QApplication::activeWindow()->windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(camera.isRunning());
  EXPECT_TRUE(profile->isVisible());
}

TEST_F(UserInfoWindowTest, UploadAnswersShowTheirTipsAndOnlySuccessClosesThePanel) {
  ManualVideoSource camera;
  open(recording, &camera);
  click("changePhotoButton");
  ASSERT_TRUE(panel->isVisible());
  // Result 5 brings the too-large tip and result 0 the failed tip; both keep the panel open and
  // the camera running. Result 1 closes the panel and stops the camera.
  controller->chgUserPhoto(5);
  expectTip(C::kPhotoTooLargeText);
  EXPECT_TRUE(panel->isVisible());
  controller->chgUserPhoto(0);
  expectTip(C::kPhotoFailedText);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(camera.isRunning());
  controller->chgUserPhoto(1);
  expectTip(C::kPhotoUploadedText);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(camera.isRunning());
  // The controller's own camera must be stopped too, not only the source given to the window.
  EXPECT_FALSE(controller->controller().camera().isRunning());
}

// The account manager of a signed-in user, its web services on the fake
// account services.
class UserInfoUploadTest : public UserInfoWindowTest {
 protected:
  // The same salt goes into the account manager's keys and into the fake account services, so the
  // request signature checks out.
  static constexpr char kAccountSalt[] = "saltword";

  UserInfoUploadTest()
      : endpoints(CEndpoints::Parse("web.all = " + server.BaseUrl(), "test", [](std::string_view) {})) {
    QVWebClientManager::Environment webEnvironment;
    webEnvironment.session = session.get();
    webEnvironment.http = &http;
    webEnvironment.endpoints = &endpoints;
    web = std::make_unique<QVWebClientManager>(std::move(webEnvironment));
    web->setCurrentUserItem(user);
    QVOMGWebClientManager::Environment environment;
    environment.session = session.get();
    environment.web = web.get();
    environment.http = &http;
    environment.endpoints = &endpoints;
    environment.keys = QVServiceKeys({{servicekeys::kAccountSalt, std::string(kAccountSalt)}});
    // The word filter is a member of this fixture. The lambda captures this so the filter can be
    // returned.
    environment.wordFilter = [this]() -> const QVCheckIllegalManager& { return wordFilter; };
    account = std::make_unique<QVOMGWebClientManager>(std::move(environment));
    // Account results go to the hall, which forwards them to the profile.
    account->setDelegate(&hall);
    // The window's services wrap both managers, so edits and uploads go through the real request
    // path.
    services = std::make_unique<ManagerUserInfoServices>(*account, *web);
  }
  ~UserInfoUploadTest() override {
    // The controller goes before the managers, because the services it uses wrap them.
    hall.profile = nullptr;
    controller.reset();
    account.reset();
    web.reset();
  }

  CEndpoints endpoints;
  QVCheckIllegalManager wordFilter{*uitily};
  // The salt comes first; the other fields are empty strings.
  testbed::CFakeAccountServices accountServices{server, {kAccountSalt, "", "", "", "", ""}};
  std::unique_ptr<QVWebClientManager> web;
  std::unique_ptr<QVOMGWebClientManager> account;
  std::unique_ptr<ManagerUserInfoServices> services;
};

TEST_F(UserInfoUploadTest, WithoutACameraOneErrorShowsAndAPictureFileStillUploads) {
  // As the program places its windows and hands on the keyboard.
  WindowPlacement placement;
  // A machine without video devices.
  std::filesystem::create_directories(dir.path() / "dev");
  // This video source looks in an empty folder, so it finds no device.
  V4l2VideoSource noCamera((dir.path() / "dev").string());
  open(*services, &noCamera);
  click("changePhotoButton");
  // Over the panel, whose buttons it holds until it is read.
  AlertSheet* tip = testing::waitForSheet(profile, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  // The tip must sit above the panel in the window stacking order.
  EXPECT_TRUE(testing::waitFor([&] { return testing::stackedAbove(tip->winId(), panel->winId()); }, kWaitMs));
  // And with the keyboard, which the panel it blocks would keep from it.
  EXPECT_TRUE(testing::waitFor([&] { return tip->isActiveWindow(); }, kWaitMs));
  expectTip(C::kNoCameraText);
  // With the tip answered, the panel is closed. Opening it again must show no second tip.
  panel->close();
  click("changePhotoButton");
  EXPECT_TRUE(noTip()) << "the device is looked for once";
  EXPECT_TRUE(panel->isVisible());

  // A picture file of 300 × 200: its middle square, as large as the still
  // view shows it.
  QImage file(300, 200, QImage::Format_RGB32);
  // The image is red, with blue from x = 50 to 249. Its middle 200 × 200 square is all blue, so
  // after scaling to 180 × 180 both edges are blue and none of the red remains.
  file.fill(Qt::red);
  for (int y = 0; y < 200; ++y) {
    for (int x = 50; x < 250; ++x) file.setPixel(x, y, qRgb(0, 0, 255));
  }
  const QString path = QString::fromStdString((dir.path() / "me.png").string());
  ASSERT_TRUE(file.save(path));
  click("openLocalPictures");
  QFileDialog* dialog = nullptr;
  // The file dialog is the panel's child named openPanel. The wait lasts until it is visible.
  ASSERT_TRUE(testing::waitFor([&] { return (dialog = panel->findChild<QFileDialog*>("openPanel")) != nullptr && dialog->isVisible(); }, kWaitMs));
  auto* fileName = child<QLineEdit>(dialog, "fileNameEdit");
  ASSERT_NE(fileName, nullptr);
  fileName->setText(path);
  // The path is typed into the name field, and Return accepts the dialog.
  QTest::keyClick(fileName, Qt::Key_Return);
  ASSERT_TRUE(testing::waitFor([&] { return !child<QVImageView>(panel, "imageView")->image().isNull(); }, kWaitMs));
  ASSERT_TRUE(child<QPushButton>(panel, "submitButton")->isEnabled());

  // The reply starts with user id 41. The test expects 32000 from it in storedPhoneNum.
  accountServices.Answer(testbed::CFakeAccountServices::kPhotoUploadPath, {testbed::WebReply::Ok("41_32000.png")});
  click("submitButton");
  expectTip(C::kPhotoUploadedText);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(user->storedPhoneNum(), 32000);
  const auto calls = accountServices.Calls(testbed::CFakeAccountServices::kPhotoUploadPath);
  ASSERT_EQ(calls.size(), 1U);
  // A valid signature shows that the request was signed with the shared salt.
  EXPECT_EQ(calls[0].mSignatureValid, std::optional<bool>(true));
  const QImage sent = decodePng(calls[0].mstrBody);
  ASSERT_EQ(sent.size(), QSize(180, 180));
  EXPECT_EQ(QColor(sent.pixel(2, 90)), QColor(Qt::blue));
  EXPECT_EQ(QColor(sent.pixel(177, 90)), QColor(Qt::blue));
}

TEST_F(UserInfoUploadTest, APictureTooLargeKeepsThePanelOpen) {
  ManualVideoSource camera;
  open(*services, &camera);
  click("changePhotoButton");
  // A single frame is enough for the preview and the still.
  std::thread([&] { camera.deliver(ThirdsPicture().frame()); }).join();
  ASSERT_TRUE(testing::waitFor([&] { return !child<CameraPreview>(panel, "mCaptureView")->image().isNull(); }, kWaitMs));
  click("openCamera");
  // The reply "num=5" must bring the too-large tip.
  accountServices.Answer(testbed::CFakeAccountServices::kPhotoUploadPath, {testbed::WebReply::Ok("num=5")});
  click("submitButton");
  expectTip(C::kPhotoTooLargeText);
  EXPECT_TRUE(panel->isVisible());
  // Exactly one upload request reached the fake account services.
  EXPECT_EQ(accountServices.Calls(testbed::CFakeAccountServices::kPhotoUploadPath).size(), 1U);
}

}  // namespace
}  // namespace qv::ui
