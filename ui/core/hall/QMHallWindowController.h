#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/WindowControllers.h"

namespace qv {
class QVRoomItem;
class QVRoomThemeItem;
class QVRoomWebClientDelegate;
class QVSession;
}  // namespace qv

namespace qv::ui {

class IHallServices;
class QMHallAccountController;

// One row of the hall's outline: a theme, a group ("我的收藏", "最近访问"),
// a theme's room, or an entry of the saved or recent list.
struct HallOutlineItem {
  enum class Kind { kTheme, kGroup, kRoom, kEntry };
  Kind kind = Kind::kGroup;
  std::shared_ptr<QVRoomThemeItem> theme;
  std::string groupName;
  std::shared_ptr<QVRoomItem> room;
  QVRoomListEntry entry;

  static HallOutlineItem ofTheme(std::shared_ptr<QVRoomThemeItem> theme);
  static HallOutlineItem ofGroup(std::string name);
  static HallOutlineItem ofRoom(std::shared_ptr<QVRoomItem> room);
  static HallOutlineItem ofEntry(QVRoomListEntry entry);
};

// What a room row of the outline shows.
struct RoomCellContent {
  // 0 a theme's room, 1 a saved room, 2 a recent room.
  std::int32_t type = 0;
  std::shared_ptr<QVRoomItem> room;
  std::string name;
  std::string idText;
  // "" below one user.
  std::string onlineText;
  bool deleteButtonShown = false;
  bool onlineShown = true;
  // The picture shown first, then the room's picture address (none when it
  // has none), cached as a temporary file.
  std::string defaultImage;
  std::optional<std::string> pictureURL;
};

// What a row of the anchors table shows: an anchor in segment 1, a theme in
// segment 0.
struct HallTableCellContent {
  std::string identifier;  // "HallPopularAnthorCellView" or "HallThemeCellView"
  std::string defaultImage;
  std::optional<std::string> pictureURL;
  std::string name;
  std::string countText;
  std::shared_ptr<QVRoomThemeItem> theme;  // the theme row's object value
};

// One item of the search menu.
struct SearchMenuItem {
  std::string title;
  // The room's place in the search list; nothing for "无结果", which does
  // nothing.
  std::optional<int> tag;
  friend bool operator==(const SearchMenuItem&, const SearchMenuItem&) = default;
};

// The hall window's widgets as its controller drives them. The Qt library
// implements it; tests record the calls. Main thread only.
class IHallWindowView {
 public:
  virtual ~IHallWindowView() = default;

  virtual void setSpinnerRunning(bool running) = 0;
  virtual void selectSegment(int segment) = 0;
  // Brings the outline's scroll view in (the anchors table's goes), or the
  // other way.
  virtual void showOutline() = 0;
  virtual void showAnchorsTable() = 0;
  virtual void reloadOutline() = 0;
  // Reloads one theme's row with its children.
  virtual void reloadOutlineTheme(const std::shared_ptr<QVRoomThemeItem>& theme) = 0;
  virtual void expandAllOutlineItems() = 0;
  // A group row: collapses when expanded, else expands (animated).
  virtual void toggleOutlineGroup(const HallOutlineItem& group) = 0;
  virtual void reloadAnchorsTable() = 0;
  // The outline and the anchors table lose their selections.
  virtual void deselectAll() = 0;
  virtual void showRoomListPanel() = 0;
  virtual void closeRoomListPanel() = 0;
  virtual std::string searchText() const = 0;
  virtual void setSearchText(const std::string& text) = 0;
  // The search field's menu, titled `title`, at least as wide as the field,
  // popped up at the field's origin.
  virtual void popUpSearchMenu(const std::string& title, const std::vector<SearchMenuItem>& items) = 0;
  // No control keeps the keyboard.
  virtual void clearFirstResponder() = 0;
};

// The menu of a theme row while it opens: one item per room (a room view
// of QVRoomListCell), then it pops up.
class IThemeRoomMenu {
 public:
  virtual ~IThemeRoomMenu() = default;
  virtual void addRoomItem(const std::shared_ptr<QVRoomItem>& room) = 0;
  virtual void popUp() = 0;
};

// Where a theme row's room menu may show, measured from the screen's bottom
// left: 300 wide and 600 high, its origin the pop-up button's origin moved
// right by the row's width less 50 and down by 300.
constexpr WindowFrame themeMenuRect(int rowWidth, int buttonX, int buttonY) {
  return WindowFrame{buttonX + rowWidth - 50, buttonY - 300, 300, 600};
}

// The loudspeaker document of a room window: its text, the insertion index
// and the fragments' lengths, handed over together.
struct LoudSpeakLog {
  std::optional<std::string> text;
  std::uint64_t insertIndex = 0;
  std::vector<std::uint64_t> lengths;
  friend bool operator==(const LoudSpeakLog&, const LoudSpeakLog&) = default;
};

// The room window as the hall holds it.
class IHallRoomWindow {
 public:
  virtual ~IHallRoomWindow() = default;
  virtual IWindow* window() = 0;
  // The room manager's delegate while the window is in front.
  virtual QVRoomWebClientDelegate* roomDelegate() = 0;
  virtual void closeRoomView() = 0;
  virtual LoudSpeakLog loudSpeakLog() const = 0;
  virtual void setLoudSpeakLog(LoudSpeakLog log) = 0;
};

// What the hall works with besides the base window's services.
struct HallWindowEnvironment {
  QVSession* session = nullptr;      // the current user and room; must outlive the controller
  IHallServices* services = nullptr;  // must outlive the controller
  // Makes a room window. `userClose` is what closing it by the user does
  // (the window's delegate is the hall); `enterRoom` is what its room links
  // do.
  std::function<std::unique_ptr<IHallRoomWindow>(
      std::function<void()> userClose, std::function<void(const std::string&, std::int64_t)> enterRoom)>
      makeRoomWindow;
};

// The window after sign-in: the hall's themes with their rooms, the popular
// anchors, the saved and recent rooms, the room search, and entering rooms
// from any of them (with the password of a locked room), keeping the one
// room window. It is the delegate of the web-service and account managers
// from windowDidLoad until it goes. Main thread only.
class QMHallWindowController : public QMBaseWindowController, public QVOMGWebClientDelegate {
 public:
  static constexpr int kThemeSegment = 0;
  static constexpr int kAnchorSegment = 1;
  static constexpr int kMyRoomSegment = 2;
  static constexpr char kSaveGroupName[] = "我的收藏";
  static constexpr char kRecentGroupName[] = "最近访问";
  static constexpr int kGroupRowHeight = 25;
  static constexpr int kRoomRowHeight = 45;
  static constexpr int kEnterMicIndex = 1;
  // A search menu holds 11 rooms at most, and all of them up to 10.
  static constexpr std::size_t kSearchMenuLimit = 11;
  static constexpr std::int32_t kStoreAdded = 11;
  static constexpr std::int32_t kStoreRemoved = 12;

  static constexpr char kNoResultText[] = "无结果";
  static constexpr char kNoRoomText[] = "不存在的房间信息，请您稍后重新尝试！";
  static constexpr char kAlreadyInRoomText[] = "您已经在房间啦！";
  static constexpr char kNoNetworkText[] = "无网络";
  static constexpr char kPasswordText[] = "输入密码";
  // After an entry failed or was given up, the way back: "回到房间“<name>”吗？".
  static constexpr char kReturnQuestionPrefix[] = "回到房间“";
  static constexpr char kEntryCancelledText[] = "没有进入新的房间。";
  static constexpr char kDeleteQuestion[] = "确定要删除吗？";
  static constexpr char kNetworkUnavailableText[] = "网络不可用,请检查网络设置";
  static constexpr char kOperationFailedText[] = "操作异常，请您重新尝试！";
  static constexpr char kRoomDefaultImage[] = "Default_room_pic.png";
  static constexpr char kAnchorDefaultImage[] = "Default_popularity_anthor";
  static constexpr char kThemeDefaultImage[] = "Default_room_theme_pic";
  static constexpr char kRoomCellIdentifier[] = "MyRoomListCell";
  static constexpr char kHeaderIdentifier[] = "HeaderTextField";
  static constexpr char kAnchorCellIdentifier[] = "HallPopularAnthorCellView";
  static constexpr char kThemeCellIdentifier[] = "HallThemeCellView";
  // Pictures of the lists are kept as temporary files (ImageCache.h).
  static constexpr std::int32_t kTemporarySaveType = 2;

  // `window` and `view` must outlive the controller.
  QMHallWindowController(ISheetWindow& window, BaseWindowServices services, IHallWindowView& view,
                         HallWindowEnvironment environment);
  ~QMHallWindowController() override;

  void windowDidLoad();
  void segmentSelected(int segment);
  int selectedSegment() const { return mSegment; }

  // The outline's data source and delegate. A null item is the root.
  int numberOfChildrenOfItem(const HallOutlineItem* item) const;
  std::optional<HallOutlineItem> child(int index, const HallOutlineItem* item) const;
  static bool isItemExpandable(const HallOutlineItem* parent) { return parent == nullptr; }
  bool isGroupItem(const HallOutlineItem* item) const;
  bool isSpecialGroup(const HallOutlineItem& item) const;
  int heightOfRowByItem(const HallOutlineItem& item) const;
  // The header text of a special group.
  std::string headerText(const HallOutlineItem& item) const;
  // The room row of `item` under `parent` (null: no group parent).
  RoomCellContent roomCell(const HallOutlineItem& item, const HallOutlineItem* parent) const;
  void outlineItemWillExpand(const HallOutlineItem& item);
  // False for a special group, which toggles instead.
  bool shouldSelectItem(const HallOutlineItem& item);
  std::shared_ptr<QVRoomItem> roomItemWithOutLineViewItem(const HallOutlineItem& item) const;
  void outLineViewDoubleAction();

  // The anchors table.
  int numberOfRowsInTableView() const;
  std::optional<HallTableCellContent> tableCell(int row) const;
  // The row of one entry of the anchor list, as the service sent it;
  // nothing for an entry that is no object.
  static std::optional<HallTableCellContent> anchorCell(const nlohmann::json& anchor);
  void tableViewSelectionDidChange(int row);
  void anthorViewDoubleAction();

  // The theme row's room menu.
  void roomThemeWillSelectedWithMenu(IThemeRoomMenu* menu, const std::shared_ptr<QVRoomThemeItem>& theme);
  void roomThemeDeSelectedWithMenu();

  // Search: the field's text changed; any text field's editing ended, by
  // Return or keypad Enter when `byReturnKey`.
  void searchFieldTextDidChange();
  void controlTextDidEndEditing(bool byReturnKey);
  void roomSelected(int tag);
  const std::vector<std::shared_ptr<QVRoomItem>>& searchRoomList() const { return mSearchRoomList; }

  // Entering rooms.
  void loginRoomWithName(const std::string& name, std::int64_t roomID);
  void loginRoomWithRoomItem(const std::shared_ptr<QVRoomItem>& room, std::int32_t micIndex);
  void showRoomWindow();
  IHallRoomWindow* roomWindowController() const { return mRoomWindowController.get(); }
  // The room window's close by the user.
  void roomWindowShouldClose();

  // A room row's delete button: `cell` is the row.
  void deleteRoomItem(const RoomCellContent& cell);
  void reloadOutLineView() { mView.reloadOutline(); }

  std::shared_ptr<QVRoomItem> currentRoomItem() const { return mCurrentRoomItem; }
  std::int32_t currentMicIndex() const { return mCurrentMicIndex; }
  // The profile and feedback windows while they exist (their own windows'
  // controllers are added with the header's actions).
  void setUserInfoWindowController(std::unique_ptr<IWindowController> controller);
  void setFeedbackWindowController(std::unique_ptr<IWindowController> controller);

  // The header's and account menus' logic, which hears the account
  // manager's results about the user; null detaches. It must outlive its
  // attachment.
  void setAccountController(QMHallAccountController* account) { mAccount = account; }

  // QVWebClientDelegate.
  void OnRefreshThemeList() override;
  void OnRoomListRefresh(std::int64_t nodeID) override;
  void OnPopularityAnchorList(const nlohmann::json& anchors) override;
  void OnSearchNameResult(const RoomList& rooms) override;
  // QVOMGWebClientDelegate.
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) override;
  void OnNeedInputRoomPassword() override;
  void OnLoginRoomSucc() override;
  void OnLoginRoomFailed(std::int32_t code, const std::optional<std::string>& error) override;
  // Passed on to the account controller.
  void OnUserSequeezeLogOut(std::int64_t userID) override;
  void OnFeedBackResult(bool success) override;
  void OnChgUserInfo(bool success, const std::string& reason, std::int32_t type) override;
  void OnChgUserPhoto(std::int32_t result) override;
  void OnUserInfo(std::int64_t userID) override;
  void OnOMGUserValueOfUserLevel(std::int64_t userID) override;
  void OnOMGUserBalance() override;

 protected:
  void switchAlertDidEnd(const Alert& alert, int returnCode) override;
  void inputAlertDidEnd(const Alert& alert, int returnCode, const std::string& text) override;

 private:
  std::shared_ptr<QVCurrentUserItem> currentUser() const;
  void enterRoomWindow();
  // Leaves the room the user is in (remembering it as the way back) and
  // starts the entry of `room`.
  void leaveAndLoginRoom(const std::shared_ptr<QVRoomItem>& room, std::int32_t micIndex);
  // Asks whether to go back to the room left for an entry that did not
  // succeed; `why` (may be empty) says what happened.
  void offerReturn(const std::string& why);
  void refreshRoomThemeMenu();
  void setSpinnerForEmpty(bool empty) { mView.setSpinnerRunning(empty); }

  IHallWindowView& mView;
  const HallWindowEnvironment mEnvironment;
  IHallServices& mServices;
  int mSegment = kThemeSegment;
  std::optional<RoomCellContent> mWillDeleteRoomListCell;
  std::unique_ptr<IHallRoomWindow> mRoomWindowController;
  std::unique_ptr<IWindowController> mUserInfoWindowController;
  std::unique_ptr<IWindowController> mFeedbackWindowController;
  std::vector<std::shared_ptr<QVRoomItem>> mSearchRoomList;
  IThemeRoomMenu* mRoomThemeCellMenu = nullptr;
  std::shared_ptr<QVRoomThemeItem> mCurrentRoomThemeItem;
  std::shared_ptr<QVRoomItem> mCurrentRoomItem;
  std::int32_t mCurrentMicIndex = 1;
  QMHallAccountController* mAccount = nullptr;

  // A room the hall knows to be locked, while its password is asked before
  // the room the user is in is left.
  struct LockedEntry {
    std::shared_ptr<QVRoomItem> room;
    std::int32_t micIndex = 0;
  };
  std::optional<LockedEntry> mLockedEntry;
  // A password typed before the entry began, given when the room asks for
  // it instead of asking the user twice.
  struct RoomPassword {
    std::int64_t roomID = 0;
    std::string password;
  };
  std::optional<RoomPassword> mPresetPassword;
  // The room left for the entry under way, with its password, until the
  // entry succeeds; and the question that offers it.
  struct ReturnRoom {
    std::string name;
    std::int64_t roomID = 0;
    std::string password;
  };
  std::optional<ReturnRoom> mReturnRoom;
  std::string mReturnQuestion;
};

}  // namespace qv::ui
