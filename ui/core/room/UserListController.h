#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {
class QVCurrentRoomItem;
class QVCurrentUserItem;
class QVSession;
class QVUserItem;
}  // namespace qv

namespace qv::ui {

class IRoomManageServices;
class ISheetWindow;

using UserItemList = std::vector<std::shared_ptr<QVUserItem>>;

// One entry of the user menu; kShowInfoTag for the profile entry.
struct UserMenuItem {
  std::string title;
  int tag = 0;
  friend bool operator==(const UserMenuItem&, const UserMenuItem&) = default;
};

// The user menu's tags and what they ask.
namespace usermenu {
inline constexpr int kShowInfoTag = -1;
inline constexpr int kMuteTag = 1000;
inline constexpr int kKickTag = 1001;
inline constexpr int kTimedKickTag = 1002;
inline constexpr int kKickForEverTag = 1003;
inline constexpr int kTimedIPBanTag = 1004;
inline constexpr int kIPBanForEverTag = 1005;
inline constexpr int kTempManagerTag = 1006;
inline constexpr int kCopyIDTag = 1007;
inline constexpr int kCopyNameTag = 1008;
inline constexpr int kVipPageTag = 1009;
inline constexpr int kPassMicTagBase = 1010;  // + mic 1 to 3
}  // namespace usermenu

// The management requests of the user menu and the management panel.
namespace manage {
inline constexpr std::int32_t kAppointTempManager = 10;
inline constexpr std::int32_t kRemoveTempManager = 11;
inline constexpr std::int32_t kMute = 12;
inline constexpr std::int32_t kUnmute = 13;
inline constexpr std::int32_t kKick = 14;
inline constexpr std::int32_t kTimedKick = 15;
inline constexpr std::int32_t kKickForEver = 16;
inline constexpr std::int32_t kCancelKick = 17;
inline constexpr std::int32_t kTimedIPBan = 29;
inline constexpr std::int32_t kIPBanForEver = 30;
inline constexpr std::int32_t kCancelIPBan = 31;
inline constexpr std::int32_t kPassMic = 3;
inline constexpr std::int32_t kTempManagerPower = 4;
inline constexpr std::int32_t kManagerPower = 6;
inline constexpr std::int32_t kNoManagePower = 254;
inline constexpr std::int32_t kNoNetwork = 1001;
inline constexpr std::int32_t kNoPower = 1;
inline constexpr std::int32_t kTargetNotBelow = 2;
inline constexpr char kDefaultReason[] = "扰乱聊天室秩序";
inline constexpr char kNoPowerText[] = "权限不够！";
inline constexpr char kGuestText[] = "游客没有此权限，请登录！";
// Whole hours a timed kick or ban may last at most: the fields take 3 digits.
inline constexpr std::size_t kHoursDigits = 3;

// Whole hours of a timed kick or ban from what the field holds: nothing when
// it holds no positive number (a 0-minute kick would lift at once).
std::optional<std::int32_t> hoursOf(const std::string& text);
// The field's text once it grew past kHoursDigits characters.
std::string cutHours(const std::string& text);
}  // namespace manage

// Full management of `target` by `me`.
bool canFullyManage(const QVUserItem& me, const QVUserItem& target);
// Passing a mic to `target`, who `speaks` when on the room's speaker list.
bool canPassMic(const QVUserItem& me, const QVUserItem& target, bool speaks);
// The menu's entries for `target`, in their order; `roomHasMic` while the
// room's mic list holds a mic.
std::vector<UserMenuItem> userMenuItems(const QVUserItem& me, const QVUserItem& target, bool speaks,
                                        bool roomHasMic);
// The management type a menu tag sends for `target`; nothing for a tag
// that is no management entry.
std::optional<std::int32_t> managementTypeOfTag(int tag, const QVUserItem& target);

// How a row of the user table shows its user.
struct UserRowLook {
  enum class Colour { kBlack, kRed, kPurple };
  Colour colour = Colour::kBlack;
  double alpha = 1.0;
  std::optional<std::string> levelImage;
  std::optional<std::string> sourceImage;
  bool seller = false;
  std::optional<std::string> powerImage;
  std::optional<std::string> stateImage;  // muted, else camera
  std::string name;
  std::string idText;
  std::string photoUrl;
  std::int32_t photoSaveType = 2;
};
UserRowLook userRowLook(const QVUserItem& user);

// What the user-info panel shows of a user.
struct UserInfoFields {
  std::string name;
  std::string id;
  std::string sex;
  std::string area;
  std::optional<std::string> age;
  std::optional<std::string> intro;
  std::string photoUrl;
  std::int32_t photoSaveType = 2;
};
UserInfoFields userInfoFields(QVUserItem& user);

// The user list's widgets as its controller drives them. Segments: 0 the
// mic queue, 1 the managers, 2 everyone.
class IUserListView {
 public:
  static constexpr int kQueueSegment = 0;
  static constexpr int kManagerSegment = 1;
  static constexpr int kAllSegment = 2;

  virtual ~IUserListView() = default;
  virtual int selectedSegment() const = 0;
  virtual std::string searchText() const = 0;
  // Empties the search field without running a search.
  virtual void clearSearchText() = 0;
  virtual void showUsers(const UserItemList& users) = 0;
  virtual void reloadUsers() = 0;
  virtual void setSegmentLabel(int segment, const std::string& label) = 0;
  // Pops up at the pointer.
  virtual void popUpUserMenu(const std::string& title, const std::vector<UserMenuItem>& items) = 0;
  virtual void copyToPasteboard(const std::string& text) = 0;
  // The user-info panel: filled, its progress running or not, brought to the front.
  virtual void fillUserInfoPanel(const UserInfoFields& fields) = 0;
  virtual void setUserInfoProgress(bool running) = 0;
  virtual void presentUserInfoPanel() = 0;
};

struct UserListEnvironment {
  QVSession* session = nullptr;              // must outlive the controller
  IRoomManageServices* services = nullptr;   // must outlive the controller
  IUserListView* view = nullptr;             // must outlive the controller
  ISheetWindow* sheets = nullptr;            // the room window's sheets; must outlive the controller
  std::function<void(const std::string&)> tip;
  std::function<bool(const std::string&)> openWebPage;
  // The hermit button's image and title.
  std::function<void(const std::string& image, const std::string& title)> setHermitButton;
  // Leaves the window after the removal alert.
  std::function<void()> closeRoomView;
  // The chat input's side of a new chat target: it becomes the input's
  // target and the recent-user pop-up is rebuilt with entry 1 selected.
  std::function<void(const std::shared_ptr<QVUserItem>&)> chatWith;
  // The management panel's user view, while it is on screen.
  std::function<void(const std::shared_ptr<QVUserItem>&)> willManageUser;
};

// The room window's user list: its segments and search, the clicks on rows
// and on mic videos, the user menu and its requests, the own hidden mode,
// the removal alert and the user-info panel. Main thread only.
class QMUserListController {
 public:
  static constexpr char kQueueLabel[] = "麦序/";
  static constexpr char kManagerLabel[] = "管理/";
  static constexpr char kAllLabel[] = "全部/";
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置";
  static constexpr char kTimedKickText[] = "限时踢出(单位：小时)";
  static constexpr char kTimedIPBanText[] = "限时禁止IP(单位：小时)";
  static constexpr char kHoursPlaceholder[] = "不能为空";
  static constexpr char kLeaveRoomText[] = "退出房间";
  static constexpr char kOnMicHermitText[] = "你正在语音操作中，不能做隐身操作，请退出语音操作后再试。";
  static constexpr char kQueueHermitText[] = "你正在排麦中，不能做隐身操作，请放麦后再试。";

  explicit QMUserListController(UserListEnvironment environment);
  ~QMUserListController();
  QMUserListController(const QMUserListController&) = delete;
  QMUserListController& operator=(const QMUserListController&) = delete;

  // Segments, search and refresh.
  void userListTypeSwitch();
  void searchResult();
  void OnUserListRefresh();
  void OnMicOrderList();
  bool isSearchState() const { return mIsSearchState; }
  const UserItemList& userList() const { return mUserList; }

  // Clicks on row `row` and on mic `mic`'s video (1 to 3).
  void mouseDownRow(int row);
  void rightMouseDownRow(int row);
  void chatWithAnthor(int mic);
  void rightMouseDownAnthor(int mic);

  // The user menu.
  void showRightUserItemView();
  void menuItemChosen(int tag);
  void managerUser(int tag);
  void passMic(int tag);
  void pasteUserID();
  void pasteUserName();
  void understandQuaverStarPrivileges();
  std::shared_ptr<QVUserItem> rightMouseUserItem() const { return mRightMouseUserItem; }

  // The user-info panel.
  void showUserInfoView();
  void OnUserInfo(std::int64_t userID);

  void switchUserHimitState();
  void OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID, std::uint8_t opType,
                              const std::optional<std::string>& describe);
  void OnManageUserResult();

 private:
  std::shared_ptr<QVCurrentUserItem> me() const;
  std::shared_ptr<QVCurrentRoomItem> room() const;
  std::shared_ptr<QVUserItem> userAtRow(int row) const;
  std::shared_ptr<QVUserItem> speakerOfMic(int mic) const;
  void becomeChatTarget(const std::shared_ptr<QVUserItem>& user);
  void openMenuFor(const std::shared_ptr<QVUserItem>& user);
  void sendManagement(const QVUserItem& target, std::int32_t type, std::int32_t minutes);
  void askHours(const std::shared_ptr<QVUserItem>& target, std::int32_t type);
  void updateLabels();

  const UserListEnvironment mEnvironment;
  IUserListView& mView;
  IRoomManageServices& mServices;
  UserItemList mUserList;
  bool mIsSearchState = false;
  std::shared_ptr<QVUserItem> mRightMouseUserItem;
  std::shared_ptr<QVUserItem> mInfoUser;
  // Sheets answer after the controller may have gone.
  std::shared_ptr<QMUserListController*> mAlive;
};

}  // namespace qv::ui
