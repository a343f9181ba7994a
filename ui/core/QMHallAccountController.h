#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/HallWindows.h"
#include "ui/core/WindowControllers.h"

namespace qv {
class QVCurrentUserItem;
class QVOMGWebClientManager;
class QVUserDefaults;
class QVWebClientManager;
}  // namespace qv

namespace qv::ui {

class QMAppDelegate;
class QMBaseWindowController;
class QMViewUitily;

// The hall's header: the level icon, the photo, the name beside the icon
// and the editable mood. The hall's widgets implement it; tests record.
// Main thread only.
class IHallHeaderView {
 public:
  virtual ~IHallHeaderView() = default;
  // The picture of that name (QMViewUitily::userLevelImageName), or none.
  virtual void setLevelImage(const std::optional<std::string>& name) = 0;
  virtual void showDefaultPhoto() = 0;
  // The picture at `address`, cached with `saveType`; the view keeps what it
  // shows until the picture is there.
  virtual void loadPhoto(const std::string& address, std::int32_t saveType) = 0;
  virtual void setName(const std::string& text) = 0;
  // The level icon's x in its superview; the name field's x moves, its y,
  // width and height stay.
  virtual int levelIconX() const = 0;
  virtual void setNameX(int x) = 0;
  virtual void setMood(const std::string& text) = 0;
  // No field keeps the keyboard: any editing ends.
  virtual void clearFirstResponder() = 0;
};

// What the hall's account actions ask of the account manager and the
// web-service manager. The application passes the process's managers
// (ManagerHallAccountServices); tests pass a recorder. Main thread only.
class IHallAccountServices {
 public:
  virtual ~IHallAccountServices() = default;
  // The signed-in user; null when there is none.
  virtual std::shared_ptr<QVCurrentUserItem> currentUser() const = 0;
  // One profile item: 1 sent, 1001 no network, 1002 a forbidden word.
  virtual std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) = 0;
  virtual void logOut() = 0;
  // Forgets the remembered password of that saved account.
  virtual void removeSaveUserItemPassword(const std::string& loginName) = 0;
  // The update check's last answer.
  virtual bool hasNewVersion() const = 0;
  virtual std::string updateContent() const = 0;
};

// The hall's account services over two managers, which must outlive it.
class ManagerHallAccountServices final : public IHallAccountServices {
 public:
  ManagerHallAccountServices(QVOMGWebClientManager& account, QVWebClientManager& web)
      : mAccount(account), mWeb(web) {}

  std::shared_ptr<QVCurrentUserItem> currentUser() const override;
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) override;
  void logOut() override;
  void removeSaveUserItemPassword(const std::string& loginName) override;
  bool hasNewVersion() const override;
  std::string updateContent() const override;

 private:
  QVOMGWebClientManager& mAccount;
  QVWebClientManager& mWeb;
};

// "scheme://host[:port]" of each site the hall links to.
struct HallWebHosts {
  std::string product;
  std::string passport;
  std::string vip;
  std::string problemReport;
  std::string customerService;
  std::string report;

  // The process's, from the endpoints setting.
  static HallWebHosts process();
};

// One item of a pop-up menu: its title, the hall action's name (the item's
// object name), and what it does.
struct HallMenuItem {
  std::string title;
  std::string action;
  std::function<void()> run;
};

// A pop-up menu, built on each click. It pops up at the sender's x with its
// top `rise` points above the sender's bottom edge.
struct HallMenu {
  std::string title;
  std::vector<HallMenuItem> items;
  int rise = 0;
};

// Where a menu of `rise` pops up for a sender at `sender` (top-left origin,
// y growing downwards, in the sender's superview): the menu's top-left.
struct MenuPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const MenuPoint&, const MenuPoint&) = default;
};
MenuPoint menuPoint(const WindowFrame& sender, int rise);

// What the hall's account actions work with.
struct HallAccountEnvironment {
  IHallAccountServices* services = nullptr;  // must outlive the controller
  QVUserDefaults* defaults = nullptr;        // "Password", "UDID"; must outlive it
  QMViewUitily* viewUitily = nullptr;        // opens the web pages; must outlive it
  QMAppDelegate* appDelegate = nullptr;      // the login window and the about window; must outlive it
  HallWebHosts hosts;
  HallWindowFactories windows;
  // The hall's disclaimer panel; null when there is none.
  std::function<IWindow*()> disclaimerPanel;
  // The room window, when there is one: closes its room view; refreshes its
  // header (the member and the balance).
  std::function<void()> closeRoomView;
  std::function<void()> refreshRoomHeader;
  // Runs the chat client's command line (the "chatClientCommand" setting);
  // false when it could not.
  std::function<bool(const std::string& command)> runCommand;
  // Clears the application's badge of unread messages.
  std::function<void()> clearBadge;
};

// The hall's header, its two "更多" menus with their web pages and
// commands, the profile, feedback, recharge, disclaimer and about windows,
// the upgrade check, the chat client, the logout and the logout when the
// account signed in elsewhere, and the account manager's results that the
// hall forwards. The hall's window controller owns it and passes the account
// manager's delegate calls on to the methods of the same names. Tips and
// the upgrade prompt show on the hall's window. Main thread only.
class QMHallAccountController final {
 public:
  static constexpr char kMenuTitle[] = "更多";
  static constexpr int kInfoMenuRise = 150;
  static constexpr int kAccountMenuRise = 100;
  // Where the name goes beside a level icon.
  static constexpr int kNameXBesideIcon = 75;
  // The mood's profile item.
  static constexpr std::int32_t kMoodType = 12;

  static constexpr char kGuestMoodText[] = "您目前还是游客，请登录后重试！";
  static constexpr char kNoNetworkText[] = "无法连接网络，请配置您的网络重新尝试！";
  static constexpr char kForbiddenMoodText[] = "用户签名中存在非法字符，请重新输入！";
  static constexpr char kGuestProfileText[] = "游客不能此操作，请注册后重试！";
  static constexpr char kLatestVersionText[] = "已经是最新版本，不需要升级！";
  static constexpr char kNoChatClientText[] = "您还没有安装HaldenZell，请安装！";
  static constexpr char kSqueezedOutText[] = "您的帐号在另一个地点登录，您被迫下线!";

  // The pages on their sites.
  static constexpr char kOfficialWebsitePath[] = "/";
  static constexpr char kHallListPath[] = "/html/zhouxing.html";
  static constexpr char kChangePasswordPath[] = "/";
  static constexpr char kJoiningAgentPath[] = "/2010agent/";
  static constexpr char kRoomWarrantyPath[] = "/";
  static constexpr char kCustomerServicePath[] = "/auto.aspx?uid=all&siteid=72";
  static constexpr char kReportPath[] = "/auto.aspx?uid=all&siteid=62";

  // `hall` (whose window shows the tips) and `header` must outlive the
  // controller.
  QMHallAccountController(QMBaseWindowController& hall, IHallHeaderView& header, HallAccountEnvironment environment);
  ~QMHallAccountController();
  QMHallAccountController(const QMHallAccountController&) = delete;
  QMHallAccountController& operator=(const QMHallAccountController&) = delete;

  // The header from the signed-in user.
  void updateUserContent();

  // Mood editing: the field cut to its limit on every change; the end of
  // an editing sends it (a guest gets a tip), keeps it shown while it is on
  // its way or shows the user's mood again when it was not sent, and always
  // lets the editing end.
  void moodDidChange(const std::string& text);
  bool moodShouldEndEditing(const std::string& text);
  // A click on the window's background.
  void backgroundClicked();

  // The menus.
  HallMenu moreInfoMenu();
  HallMenu moreMenu();

  // Web pages.
  void officialWebsiteAction();
  void showHallList();
  void changePassword();
  void joiningAgent();
  void roomWarranty();
  void connectKeFu();
  void report();

  // Windows.
  void showUserInfoDetailView();
  void feedBack();
  void showRechargeView();
  void disclaimerAction();
  void aboutAction();

  // Commands.
  void upgradeAction();
  void launchHaldenZell();
  void logOutQuaver();
  void logOutQuaverWithSequeeze();
  // One of the hall's windows came back from the Dock.
  void windowDidDeminiaturize();

  // The account manager's results, as the hall hears them.
  void OnUserSequeezeLogOut(std::int64_t userID);
  void OnFeedBackResult(bool success);
  void OnChgUserInfo(bool success, const std::string& reason, std::int32_t type);
  void OnChgUserPhoto(std::int32_t result);
  // The own profile, levels or balance arrived (after sign-in they may come
  // once a room window has been filled): the headers show them.
  void OnUserInfo(std::int64_t userID);
  void OnUserBalance();

  IProfileWindowController* userInfoWindowController() const { return mProfile.get(); }
  IFeedBackWindowController* feedbackWindowController() const { return mFeedback.get(); }
  IRechargeWindowController* rechargeWindowControll() const { return mRecharge.get(); }

 private:
  bool isGuest() const;
  void openPage(const std::string& host, const char* path);
  // Steps of both logouts after the password's: the account manager, the
  // room view and the login window.
  void endLogin(const std::optional<std::string>& tip);
  void tip(const std::string& text);
  static void run(const std::function<void()>& hook);

  QMBaseWindowController& mHall;
  IHallHeaderView& mHeader;
  const HallAccountEnvironment mEnvironment;
  IHallAccountServices& mServices;
  std::unique_ptr<IProfileWindowController> mProfile;
  std::unique_ptr<IFeedBackWindowController> mFeedback;
  std::unique_ptr<IRechargeWindowController> mRecharge;
};

}  // namespace qv::ui
