#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {
class QVSession;
class QVUserItem;
}  // namespace qv

namespace qv::ui {

class IRoomManageServices;

// The room's settings as the settings view shows them.
struct RoomSettingsValues {
  bool locked = false;
  std::string password;
  bool limitFlower = false;
  bool limitPublicChat = false;
  bool closeMedia = false;
  friend bool operator==(const RoomSettingsValues&, const RoomSettingsValues&) = default;
};

// What the user view's form holds when one of its actions runs.
struct UserManageForm {
  std::string id;
  std::string reason;
  int kickRow = 0;    // 0 kick, 1 for a time, 2 for ever; -1 none
  int ipBanRow = 0;   // 0 for a time, 1 for ever; -1 none
  std::string hoursKick;
  std::string hoursIPBan;
};

// The management panel's widgets as its controller drives them. Segments:
// 0 the broadcast view, 1 the user view, 2 the settings view; a view is made
// on first use and kept.
class IRoomManagePanelView {
 public:
  static constexpr int kBroadcastSegment = 0;
  static constexpr int kUserSegment = 1;
  static constexpr int kSettingsSegment = 2;
  // The hours fields.
  static constexpr int kKickHours = 1;
  static constexpr int kIPBanHours = 2;

  virtual ~IRoomManagePanelView() = default;
  virtual int selectedSegment() const = 0;
  // Shows the segment's view alone (made when it does not exist yet).
  virtual void showSegmentView(int segment) = 0;
  virtual void presentPanel() = 0;
  virtual void clearBroadcastText() = 0;
  // Whether the user view is on screen.
  virtual bool userViewShown() const = 0;
  virtual void fillUser(const std::string& id, const std::string& name) = 0;
  virtual void setHoursPlaceholder(int field, const std::string& text) = 0;
  virtual void setHoursText(int field, const std::string& text) = 0;
  virtual void showSettings(const RoomSettingsValues& values) = 0;
  virtual void setSwitchesEnabled(bool enabled) = 0;
};

// The room window's management panel: the broadcast, user management by
// number and the room's settings. Refusals go to the room window as tips.
// Main thread only.
class QMRoomManagePanels {
 public:
  static constexpr char kHiddenText[] = "隐身状态不能进行此操作！";
  static constexpr char kManagerOnlyText[] = "只有管理员有此权限！";
  static constexpr char kEmptyBroadcastText[] = "发送内容不能为空！";
  static constexpr char kForbiddenWordText[] = "有非法字符，请检查！";
  static constexpr char kHiddenBroadcastText[] = "隐身状态不能发送广播！";
  static constexpr char kEmptyIdText[] = "用户号码不能为空！";
  static constexpr char kNotUserText[] = "不是有效的用户！";
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置！";
  static constexpr char kAdminOnlyText[] = "只有管理员才有此权限！";
  static constexpr char kNoPowerText[] = "你没有此权限！";
  static constexpr char kEmptyPasswordText[] = "密码不能为空！";

  struct Environment {
    QVSession* session = nullptr;              // must outlive the panels
    IRoomManageServices* services = nullptr;   // must outlive the panels
    IRoomManagePanelView* view = nullptr;      // must outlive the panels
    std::function<void(const std::string&)> tip;
  };

  explicit QMRoomManagePanels(Environment environment);

  void showRoomSettings();
  void roomSettingsSegment();

  // Broadcast.
  void sendRoomBorad(const std::string& text);

  // Users by number.
  void setWillManagerUserItem(const std::shared_ptr<QVUserItem>& user);
  void limitSpeak(const UserManageForm& form);
  void allowSpeak(const UserManageForm& form);
  void kickUser(const UserManageForm& form);
  void cancelKickUser(const UserManageForm& form);
  void kickUserWithIP(const UserManageForm& form);
  void cancelKickUserWithIP(const UserManageForm& form);
  void hoursChanged(int field, const std::string& text);
  void controlTextDidEndEditing();

  // Room settings.
  void settingsViewDidLoad();
  void updateContentValue();
  void lockActionSubmit(bool lockedRow, const std::string& password);
  void sendWelcomeIntro(const std::string& text);
  void limitPublicChat(bool ticked);
  void limitFlower(bool ticked);
  void closeMedia(bool ticked);

 private:
  void manageById(const UserManageForm& form, std::int32_t type);
  void changeRoomInfo(bool locked, const std::string& password, const std::string& topic,
                      const std::string& salutatory);
  void switchAnswer(std::int32_t answer, const char* noPowerText);
  void tip(const std::string& text) const;

  const Environment mEnvironment;
  IRoomManagePanelView& mView;
  IRoomManageServices& mServices;
};

}  // namespace qv::ui
