/*
 * Runs the signed-in user's profile window. updateUserContent fills every field from the current
 * user and is run again whenever the hall reports a changed field or photo. Each edit goes out at
 * once through send, and only its immediate refusal shows as a tip. The photo panel switches
 * ProfileCamera between a live preview and a frozen still, takes a still from a file as well, and
 * uploads the still's PNG square. The file chooser's callback reaches the controller only through
 * mAlive, so it finds nothing once the controller is gone.
 */
#include "ui/core/QMUserInfoWindowController.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUtf16.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVOMGWebClientManager.h"
#include "ui/core/QMViewUitily.h"
#include "ui/core/UserInfoServices.h"

namespace qv::ui {

namespace {

using Account = QVOMGWebClientManager;

// Returns -1 when absent, the value the view's menus take as no selection.
int indexOf(const std::vector<std::string>& titles, std::string_view title) {
  const auto found = std::ranges::find(titles, title);
  return found == titles.end() ? -1 : static_cast<int>(found - titles.begin());
}

// The leading decimal number of `text`, moving past it.
std::optional<int> number(std::string_view& text) {
  // from_chars accepts a leading minus, so "1990--3-7" reads a month of -3, which parseBirthday
  // later rejects; overflow or a non-digit start gives nothing.
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

// Index 0 and 1 are the values selectSex shows and sexSelected sends.
const std::vector<std::string> QMUserInfoWindowController::kSexes = {"男", "女"};
// The titles the constellation helper gives, in the order of the year.
const std::vector<std::string> QMUserInfoWindowController::kConstellations = {
    "水瓶座", "双鱼座", "白羊座", "金牛座", "双子座", "巨蟹座",
    "狮子座", "处女座", "天秤座", "天蝎座", "射手座", "魔蝎座"};
const std::vector<std::string> QMUserInfoWindowController::kZodiacs = {"鼠", "牛", "虎", "兔", "龙", "蛇",
                                                                       "马", "羊", "猴", "鸡", "狗", "猪"};
const std::vector<std::string> QMUserInfoWindowController::kBloodTypes = {"A", "B", "AB", "O"};

// mCamera takes the loop from the base class, which is built before any member. mServices
// dereferences the moved-in environment.
QMUserInfoWindowController::QMUserInfoWindowController(ISheetWindow& window, BaseWindowServices services,
                                                       IUserInfoView& view, UserInfoWindowEnvironment environment)
    : QMBaseWindowController(window, std::move(services)),
      mView(view),
      mEnvironment(std::move(environment)),
      mServices(*mEnvironment.services),
      mSwitches(mEnvironment.uitily->userDefaults(), mEnvironment.loginItems),
      mCamera(mEnvironment.camera, *this->services().loop),
      mAlive(std::make_shared<QMUserInfoWindowController*>(this)) {
  assert(mEnvironment.services && mEnvironment.uitily && "the profile window needs its managers and settings");
}

// Nulled as well as released, so the file-chooser callback checks both the weak pointer and the
// value before calling pictureChosen.
QMUserInfoWindowController::~QMUserInfoWindowController() { *mAlive = nullptr; }

void QMUserInfoWindowController::awakeFromNib() {
  updateUserContent();
  mView.clearStill();
  // No still exists yet, so there is nothing to upload.
  mView.setUploadEnabled(false);
  showSwitches(mSwitches.state());
}

BirthDate QMUserInfoWindowController::today() const {
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(services().loop->wallNow());
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

std::optional<BirthDate> QMUserInfoWindowController::parseBirthday(std::string_view text) {
  const std::optional<int> year = number(text);
  if (!year || !text.starts_with('-')) return std::nullopt;
  text.remove_prefix(1);
  const std::optional<int> month = number(text);
  if (!month || !text.starts_with('-')) return std::nullopt;
  text.remove_prefix(1);
  const std::optional<int> day = number(text);
  if (!day || !text.empty()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (*year < 1 || *month < 1 || *day < 1 || !date.ok()) return std::nullopt;
  return BirthDate{*year, *month, *day};
}

void QMUserInfoWindowController::updateUserContent() {
  const std::shared_ptr<QVCurrentUserItem> user = mServices.currentUser();
  // These two run before the user check, so without a user the window shows the default photo and
  // a picker limited to today.
  mView.showDefaultPhoto();
  mView.setLatestBirthday(today());
  if (!user) return;
  const std::int32_t photoNum = user->storedPhoneNum();
  mView.loadPhoto(user->photoUrl(), QMViewUitily::photoSaveType(photoNum));
  // Empty name, mood or introduction is not pushed, so those fields keep what they hold.
  if (const std::string name = user->name(); !name.empty()) mView.setNickname(name);
  if (const std::string mood = user->moodContent(); !mood.empty()) mView.setMood(mood);
  mView.setIdText(user->idString());
  mView.selectSex(user->sexType() != 0 ? 1 : 0);
  // The birthday text is what the user last picked; the separate fields
  // only what the account server sent at sign-in, so the text decides.
  const std::optional<BirthDate> birthday = parseBirthday(user->brithdayString());
  if (birthday) {
    mView.setBirthday(*birthday);
  } else {
    mView.clearBirthday();
  }
  // Each part falls back to the account's separate field only when the text does not parse.
  const int birthDay = birthday ? birthday->day : user->birthDay();
  const int birthMonth = birthday ? birthday->month : user->birthMonth();
  const int birthYear = birthday ? birthday->year : user->birthYear();
  // Without a day there is no sign (the helper would call day 0 Capricorn).
  mView.selectConstellation(birthDay > 0 && birthMonth > 0 ? QVUitilyText::constellationWithDay(birthDay, birthMonth)
                                                           : std::string());
  if (const std::string blood = user->bloodType(); !blood.empty()) mView.selectBloodType(blood);

  const std::vector<QVProvince> provinces = QVUitilyText::getAdressConfigList();
  std::vector<std::string> names;
  names.reserve(provinces.size());
  for (const QVProvince& province : provinces) names.push_back(province.name);
  // names is built in provinces' order, so its index also picks the province's cities. An unknown
  // province leaves the city menu untouched.
  const int province = indexOf(names, user->province());
  mView.setProvinces(names, province);
  if (province >= 0) {
    const std::vector<std::string>& cities = provinces[static_cast<std::size_t>(province)].cities;
    mView.setCities(cities, indexOf(cities, user->city()));
  }
  if (const std::string intro = user->userIntro(); !intro.empty()) mView.setIntroduction(intro);
  // An unknown birth year (0) has no animal.
  mView.selectZodiac(birthYear > 0 ? QVUitilyText::zodiacWithYear(birthYear) : std::string());
}

void QMUserInfoWindowController::chgUserInfo(bool /*success*/, const std::string& /*reason*/, std::int32_t /*type*/) {
  updateUserContent();
}

void QMUserInfoWindowController::chgUserPhoto(std::int32_t result) {
  updateUserContent();
  // Only result 1 stops the camera and closes the panel; result 5 and every other value leave the
  // panel open to try again.
  if (result == 1) {
    addTipView(kPhotoUploadedText);
    stopCamera();
    mView.closePhotoPanel();
  } else if (result == 5) {
    addTipView(kPhotoTooLargeText);
  } else {
    addTipView(kPhotoFailedText);
  }
}

std::optional<std::string> QMUserInfoWindowController::cutText(std::string_view text, Limit limit) {
  // With kNicknameLimit {11, 10}, 11 UTF-16 units are cut to the first 10, while 10 units return
  // nothing and stay as typed.
  if (utf16::length(text) < limit.over) return std::nullopt;
  // A cut inside a surrogate pair falls back to the pair's start.
  return std::string(text.substr(0, utf16::byteOffsetOf(text, limit.keep)));
}

void QMUserInfoWindowController::cut(const std::string& text, Limit limit,
                                     void (IUserInfoView::*set)(const std::string&)) {
  // The view is written only when a cut happened, so ordinary typing is not reset.
  if (const std::optional<std::string> shorter = cutText(text, limit)) (mView.*set)(*shorter);
}

void QMUserInfoWindowController::nicknameDidChange(const std::string& text) {
  cut(text, kNicknameLimit, &IUserInfoView::setNickname);
}

void QMUserInfoWindowController::moodDidChange(const std::string& text) {
  cut(text, kMoodLimit, &IUserInfoView::setMood);
}

void QMUserInfoWindowController::introductionDidChange(const std::string& text) {
  cut(text, kIntroductionLimit, &IUserInfoView::setIntroduction);
}

void QMUserInfoWindowController::send(std::int32_t type, const std::string& value, Family family) {
  // Only these two answers show a tip; any other answer is silent, and the outcome comes back
  // through chgUserInfo.
  const std::int32_t answer = mServices.changeUserInfoWithType(type, value);
  if (answer == Account::kNoNetwork) {
    addTipView(kNoNetworkText);
  } else if (answer == Account::kForbiddenWord) {
    addTipView(family == Family::kText ? kTextForbiddenText : kChoiceForbiddenText);
  }
}

void QMUserInfoWindowController::nicknameDidEndEditing(const std::string& text) {
  send(Account::kItemName, text, Family::kText);
}

void QMUserInfoWindowController::moodDidEndEditing(const std::string& text) {
  send(Account::kItemMood, text, Family::kText);
}

void QMUserInfoWindowController::introductionDidEndEditing(const std::string& text) {
  send(Account::kItemIntroduction, text, Family::kText);
}

void QMUserInfoWindowController::sexSelected(int index) {
  send(Account::kItemSex, std::to_string(index), Family::kChoice);
}

void QMUserInfoWindowController::birthdayPicked(const BirthDate& date) {
  char text[32];
  // {1990, 3, 7} becomes "1990-03-07", a text parseBirthday reads back.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  send(Account::kItemBirthday, text, Family::kChoice);
}

void QMUserInfoWindowController::provinceSelected(const std::string& title) {
  send(Account::kItemProvince, title, Family::kChoice);
  // The province's cities come with the refill once the change is answered.
  mView.clearCitySelection();
}

void QMUserInfoWindowController::citySelected(const std::string& title) {
  send(Account::kItemCity, title, Family::kChoice);
}

void QMUserInfoWindowController::bloodTypeSelected(const std::string& title) {
  send(Account::kItemBloodType, title, Family::kChoice);
}

// The photo panel.

void QMUserInfoWindowController::startCamera() {
  mCamera.start([this] {
    // Each frame shows the camera's newest picture; a frame with no picture is skipped.
    if (const std::shared_ptr<const CameraPicture> picture = mCamera.newestPicture()) mView.showPreview(*picture);
  });
  mView.showCameraRunning(true);
  // While the preview shows there is nothing to upload.
  mView.setUploadEnabled(false);
  mView.clearStill();
}

void QMUserInfoWindowController::stopCamera() {
  mCamera.stop();
  mView.showCameraRunning(false);
}

void QMUserInfoWindowController::changePhotoAction() {
  // The panel first: a tip shown before it would end up behind it, where
  // nobody reads it, while it holds the panel's buttons.
  mView.openPhotoPanel();
  // The camera is prepared once. A failed preparation still starts the camera after the tip.
  if (!mCamera.isPrepared() && !mCamera.prepare()) addTipView(kNoCameraText);
  startCamera();
}

void QMUserInfoWindowController::photoAction() {
  // Toggles: a stopped camera restarts. A running one stops first, so the still is the last frame,
  // and upload is enabled only when a picture exists.
  if (!mCamera.isRunning()) {
    startCamera();
    return;
  }
  stopCamera();
  const std::shared_ptr<const CameraPicture> picture = mCamera.newestPicture();
  if (!picture) return;
  mView.showStill(*picture);
  mView.setUploadEnabled(true);
}

void QMUserInfoWindowController::openLocalPictures() {
  // Stopped so the preview cannot replace a chosen picture.
  stopCamera();
  mView.choosePictureFile([alive = std::weak_ptr(mAlive)](const std::optional<std::string>& path) {
    const std::shared_ptr<QMUserInfoWindowController*> self = alive.lock();
    if (self && *self != nullptr) (*self)->pictureChosen(path);
  });
}

void QMUserInfoWindowController::pictureChosen(const std::optional<std::string>& path) {
  if (path && mView.showStillFile(*path)) {
    mView.setUploadEnabled(true);
    return;
  }
  // A cancel or an unreadable file keeps an existing still; with none, the camera restarts.
  if (!mView.hasStill()) startCamera();
}

// 取消 closes the panel (which stops the camera): 重新拍照 already takes
// the picture again, and without a window manager the panel would have no
// other way out.
void QMUserInfoWindowController::cancelPhotoAction() { mView.closePhotoPanel(); }

void QMUserInfoWindowController::donePhotoAction() {
  const std::optional<std::string> png = mView.stillSquarePng();
  // Without a still nothing is sent; the upload's result arrives through chgUserPhoto.
  if (!png) return;
  mServices.uploadPhotoImageWithData(*png);
}

void QMUserInfoWindowController::photoPanelDidClose() { stopCamera(); }

// The login switches.

void QMUserInfoWindowController::showSwitches(const LoginSwitchState& state) {
  mView.setSwitches(state, mEnvironment.uitily->canRememberPassword());
}

// Each switch returns the coupled state of all three boxes, which is shown whole.
void QMUserInfoWindowController::swicthSavePasswordAction(bool on) { showSwitches(mSwitches.switchSavePassword(on)); }

void QMUserInfoWindowController::swicthAutoLoginAction(bool on) { showSwitches(mSwitches.switchAutoLogin(on)); }

void QMUserInfoWindowController::swicthAutoLaunchAction(bool on) { showSwitches(mSwitches.switchAutoLaunch(on)); }

}  // namespace qv::ui
