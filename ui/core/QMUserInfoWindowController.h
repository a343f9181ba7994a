#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/LoginSwitches.h"
#include "ui/core/ProfileCamera.h"
#include "ui/core/QMBaseWindowController.h"

namespace qv {
class IVideoSource;
class QVUitily;
}  // namespace qv

namespace qv::ui {

class IUserInfoServices;
class LoginItems;

// A calendar day.
struct BirthDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const BirthDate&, const BirthDate&) = default;
};

// The profile window's widgets as its controller drives them: the profile's
// fields and pop-ups, the login switches, and the photo panel with its
// camera preview and still picture. The Qt library implements it; tests
// record the calls. Main thread only.
class IUserInfoView {
 public:
  virtual ~IUserInfoView() = default;

  // The photo: the default picture, or the picture at `address`, cached
  // with `saveType`.
  virtual void showDefaultPhoto() = 0;
  virtual void loadPhoto(const std::string& address, std::int32_t saveType) = 0;
  virtual void setNickname(const std::string& text) = 0;
  virtual void setMood(const std::string& text) = 0;
  virtual void setIdText(const std::string& text) = 0;
  virtual void setIntroduction(const std::string& text) = 0;
  virtual void selectSex(int index) = 0;
  // The latest day the picker offers, and the day it shows.
  virtual void setLatestBirthday(const BirthDate& date) = 0;
  virtual void setBirthday(const BirthDate& date) = 0;
  // No birthday is known: the picker says so instead of showing a day.
  virtual void clearBirthday() = 0;
  // The item of that title in the pop-up (kConstellations, kZodiacs,
  // kBloodTypes); none when no item has it.
  virtual void selectConstellation(const std::string& title) = 0;
  virtual void selectZodiac(const std::string& title) = 0;
  virtual void selectBloodType(const std::string& title) = 0;
  // A menu rebuilt from `titles`, item `selected` chosen (none when -1).
  virtual void setProvinces(const std::vector<std::string>& titles, int selected) = 0;
  virtual void setCities(const std::vector<std::string>& titles, int selected) = 0;
  virtual void clearCitySelection() = 0;
  // The three boxes; without a keyring the first two are off and cannot be
  // switched.
  virtual void setSwitches(const LoginSwitchState& state, bool rememberAvailable) = 0;
  // No field keeps the keyboard: any editing ends.
  virtual void clearFirstResponder() = 0;

  // The photo panel: brought to the front fading in, and closed.
  virtual void openPhotoPanel() = 0;
  virtual void closePhotoPanel() = 0;
  // Running: the button reads kTakeTitle and the preview shows; stopped: it
  // reads kRetakeTitle and the still picture shows.
  virtual void showCameraRunning(bool running) = 0;
  virtual void showPreview(const CameraPicture& picture) = 0;
  virtual void setUploadEnabled(bool enabled) = 0;
  virtual void showStill(const CameraPicture& picture) = 0;
  // False, with the still unchanged, when the file holds no picture.
  virtual bool showStillFile(const std::string& path) = 0;
  virtual void clearStill() = 0;
  virtual bool hasStill() const = 0;
  // The still's centred square as PNG bytes, no larger than the still
  // view shows it; nothing without a still.
  virtual std::optional<std::string> stillSquarePng() const = 0;
  // Asks for picture files on the photo panel; `chosen` hears the first one
  // picked, or nothing when the user cancelled.
  virtual void choosePictureFile(std::function<void(const std::optional<std::string>& path)> chosen) = 0;
};

// What the profile window works with besides the base window's services.
struct UserInfoWindowEnvironment {
  IUserInfoServices* services = nullptr;  // must outlive the controller
  QVUitily* uitily = nullptr;             // settings and keyring; must outlive it
  IVideoSource* camera = nullptr;         // null: no camera; must outlive it
  LoginItems* loginItems = nullptr;       // the start-at-login entries; must outlive it
};

// The signed-in user's own profile: each edited field goes to the account
// manager at once and its immediate answer shows as a tip; the results come
// back through the hall (chgUserInfo, chgUserPhoto), which refill the
// window. A photo panel takes a picture with the camera, or a picture file,
// and uploads its centred square as PNG. It also carries the login
// switches. Main thread only.
class QMUserInfoWindowController final : public QMBaseWindowController {
 public:
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置";
  // The texts the answers of the text fields and of the pop-ups give for a
  // forbidden word, as the product words them.
  static constexpr char kTextForbiddenText[] = "用户签名中存在非法字符，请重新输入！";
  static constexpr char kChoiceForbiddenText[] = "用户昵称中存在非法字符，请重新输入！";
  static constexpr char kPhotoUploadedText[] = "头像上传成功！";
  static constexpr char kPhotoTooLargeText[] = "图片过大，上传失败！";
  static constexpr char kPhotoFailedText[] = "头像上传失败，请您重新尝试！";
  static constexpr char kNoCameraText[] = "没有找到可用的摄像头";
  static constexpr char kTakeTitle[] = "拍照";
  static constexpr char kRetakeTitle[] = "重新拍照";

  // Typing cuts a text once it reaches kOver UTF-16 units to its first
  // kKeep.
  struct Limit {
    std::size_t over;
    std::size_t keep;
  };
  static constexpr Limit kNicknameLimit{11, 10};
  static constexpr Limit kMoodLimit{21, 20};
  static constexpr Limit kIntroductionLimit{201, 200};

  static const std::vector<std::string> kSexes;
  static const std::vector<std::string> kConstellations;
  static const std::vector<std::string> kZodiacs;
  static const std::vector<std::string> kBloodTypes;

  // `window` and `view` must outlive the controller.
  QMUserInfoWindowController(ISheetWindow& window, BaseWindowServices services, IUserInfoView& view,
                             UserInfoWindowEnvironment environment);
  ~QMUserInfoWindowController() override;

  // Once the widgets exist: the profile, no still picture, the switches.
  void awakeFromNib();
  // Fills the window from the signed-in user.
  void updateUserContent();
  // The hall forwards the account manager's results.
  void chgUserInfo(bool success, const std::string& reason, std::int32_t type);
  void chgUserPhoto(std::int32_t result);

  // The text cut to its limit when it reached it; nothing when it is within.
  // A character outside the Basic Multilingual Plane is never split.
  static std::optional<std::string> cutText(std::string_view text, Limit limit);
  // A birthday text ("1990-3-7", "1990-03-07") as a real day.
  static std::optional<BirthDate> parseBirthday(std::string_view text);

  // Edits.
  void nicknameDidChange(const std::string& text);
  void moodDidChange(const std::string& text);
  void introductionDidChange(const std::string& text);
  void nicknameDidEndEditing(const std::string& text);
  void moodDidEndEditing(const std::string& text);
  void introductionDidEndEditing(const std::string& text);
  void sexSelected(int index);
  void birthdayPicked(const BirthDate& date);
  void provinceSelected(const std::string& title);
  void citySelected(const std::string& title);
  void bloodTypeSelected(const std::string& title);
  // A click on the window's background.
  void backgroundClicked() { mView.clearFirstResponder(); }

  // The photo panel.
  void changePhotoAction();
  void photoAction();
  void openLocalPictures();
  void cancelPhotoAction();
  void donePhotoAction();
  // The user closed the panel.
  void photoPanelDidClose();

  // The login switches.
  void swicthSavePasswordAction(bool on);
  void swicthAutoLoginAction(bool on);
  void swicthAutoLaunchAction(bool on);

  const ProfileCamera& camera() const { return mCamera; }

 private:
  enum class Family { kText, kChoice };
  void send(std::int32_t type, const std::string& value, Family family);
  void cut(const std::string& text, Limit limit, void (IUserInfoView::*set)(const std::string&));
  void showSwitches(const LoginSwitchState& state);
  void startCamera();
  void stopCamera();
  void pictureChosen(const std::optional<std::string>& path);
  BirthDate today() const;

  IUserInfoView& mView;
  const UserInfoWindowEnvironment mEnvironment;
  IUserInfoServices& mServices;
  LoginSwitches mSwitches;
  ProfileCamera mCamera;
  // Choices of the file panel run only while this lives.
  std::shared_ptr<QMUserInfoWindowController*> mAlive;
};

}  // namespace qv::ui
