/*
 * Drives the hall window: it feeds the outline and table views from the current user's themes,
 * saved and recent rooms and the service's anchor JSON, chosen by mSegment, and turns selections,
 * double-clicks and search results into room entries. An entry runs through loginRoomWithRoomItem
 * and leaveAndLoginRoom to the room manager, whose callbacks OnNeedInputRoomPassword,
 * OnLoginRoomSucc and OnLoginRoomFailed finish it. State waiting between an alert and its answer
 * lives in optional members (locked entry, preset password, way back, room to delete), each
 * consumed once. windowDidLoad registers the controller as web and account delegate; the
 * destructor unregisters it.
 */
#include "ui/core/hall/QMHallWindowController.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVStringCategory.h"
#include "client/platform/Log.h"
#include "ui/core/QMHallAccountController.h"
#include "ui/core/hall/HallServices.h"

namespace qv::ui {

namespace {
using C = QMHallWindowController;

// Switch-save-room answers that need no tip: sent, or the list is full.
constexpr std::int32_t kStoreSent = 1;
constexpr std::int32_t kStoreListFull = 2;
constexpr std::int32_t kStoreNoNetwork = 3;

// The theme's node id in decimal, the form getRoomListWithTID expects.
std::string themeIDText(const QVRoomThemeItem& theme) { return std::to_string(theme.nodeID()); }
}  // namespace

// Each factory sets only the kind and the one member that kind reads; the other members keep their
// defaults.
HallOutlineItem HallOutlineItem::ofTheme(std::shared_ptr<QVRoomThemeItem> theme) {
  HallOutlineItem item;
  item.kind = Kind::kTheme;
  item.theme = std::move(theme);
  return item;
}

HallOutlineItem HallOutlineItem::ofGroup(std::string name) {
  HallOutlineItem item;
  item.kind = Kind::kGroup;
  item.groupName = std::move(name);
  return item;
}

HallOutlineItem HallOutlineItem::ofRoom(std::shared_ptr<QVRoomItem> room) {
  HallOutlineItem item;
  item.kind = Kind::kRoom;
  item.room = std::move(room);
  return item;
}

HallOutlineItem HallOutlineItem::ofEntry(QVRoomListEntry entry) {
  HallOutlineItem item;
  item.kind = Kind::kEntry;
  item.entry = std::move(entry);
  return item;
}

QMHallWindowController::QMHallWindowController(ISheetWindow& window, BaseWindowServices services,
                                               IHallWindowView& view, HallWindowEnvironment environment)
    : QMBaseWindowController(window, std::move(services)),
      mView(view),
      mEnvironment(std::move(environment)),
      mServices(*mEnvironment.services) {
  // Later steps dereference the session and services and call makeRoomWindow without checking, so
  // all three must be set.
  assert(mEnvironment.session && mEnvironment.services && mEnvironment.makeRoomWindow &&
         "the hall needs its session, services and room window");
}

QMHallWindowController::~QMHallWindowController() {
  // The room window goes first; each delegate is cleared only if it still points at this
  // controller, so one installed by another owner is left alone.
  mRoomWindowController.reset();
  if (mServices.webDelegate() == this) mServices.setWebDelegate(nullptr);
  if (mServices.accountDelegate() == this) mServices.setAccountDelegate(nullptr);
}

std::shared_ptr<QVCurrentUserItem> QMHallWindowController::currentUser() const {
  return mEnvironment.session->currentUserItem();
}

// Registers as web and account delegate before asking for themes, so the reply reaches
// OnRefreshThemeList; the spinner runs only while no themes are known yet.
void QMHallWindowController::windowDidLoad() {
  mView.expandAllOutlineItems();
  mServices.setWebDelegate(this);
  mServices.setAccountDelegate(this);
  mServices.getRoomThemeList();
  const auto user = currentUser();
  setSpinnerForEmpty(!user || user->themeDic().empty());
  mSegment = kThemeSegment;
  mView.selectSegment(kThemeSegment);
  mView.clearFirstResponder();
  mView.closeRoomListPanel();
}

// Each segment first shows what is already known and then requests fresh data; the replies arrive
// in OnRefreshThemeList or OnPopularityAnchorList, which ignore them once the segment has changed.
void QMHallWindowController::segmentSelected(int segment) {
  mSegment = segment;
  const auto user = currentUser();
  switch (segment) {
    case kThemeSegment:
      mView.showOutline();
      setSpinnerForEmpty(!user || user->themeDic().empty());
      mServices.getRoomThemeList();
      mView.reloadOutline();
      break;
    case kAnchorSegment:
      mView.showAnchorsTable();
      mView.reloadAnchorsTable();
      setSpinnerForEmpty(mServices.popularityAntorList().empty());
      mServices.getPopularityAnchorList();
      break;
    case kMyRoomSegment:
      mView.setSpinnerRunning(false);
      mView.showOutline();
      mView.reloadOutline();
      break;
    // An unknown segment is still stored; the outline then shows the two groups and the table has
    // no rows.
    default:
      break;
  }
}

// The outline.

int QMHallWindowController::numberOfChildrenOfItem(const HallOutlineItem* item) const {
  // At the root the theme segment has one child per theme id and every other segment has exactly
  // the saved and recent groups; with five theme ids the root has five children under themes but
  // two under anchors.
  const auto user = currentUser();
  if (item == nullptr) {
    if (mSegment != kThemeSegment) return 2;
    return user ? static_cast<int>(user->roomThemeIDList().size()) : 0;
  }
  // Without a current user, no item below the root has children, the group rows included.
  if (!user) return 0;
  switch (item->kind) {
    case HallOutlineItem::Kind::kTheme:
      return static_cast<int>(item->theme->roomList().size());
    case HallOutlineItem::Kind::kGroup:
      if (item->groupName == kSaveGroupName) return static_cast<int>(user->saveRoomList().size());
      if (item->groupName == kRecentGroupName) return static_cast<int>(user->recentEnterRoomList().size());
      return 0;
    default:
      return 0;
  }
}

// Mirrors numberOfChildrenOfItem index for index; a negative or out-of-range index, a missing user
// or a missing theme gives nullopt rather than an item.
std::optional<HallOutlineItem> QMHallWindowController::child(int index, const HallOutlineItem* item) const {
  const auto user = currentUser();
  if (index < 0) return std::nullopt;
  // The negative case is ruled out above, so casting the index to size_t cannot wrap.
  const auto at = [index](const auto& list) { return static_cast<std::size_t>(index) < list.size(); };
  if (item == nullptr) {
    if (mSegment != kThemeSegment) {
      if (index > 1) return std::nullopt;
      // Index 0 is the saved group and 1 the recent group, the order numberOfChildrenOfItem counts
      // them in.
      return HallOutlineItem::ofGroup(index == 0 ? kSaveGroupName : kRecentGroupName);
    }
    if (!user) return std::nullopt;
    auto theme = user->roomThemeItemWithIndex(index);
    if (!theme) return std::nullopt;
    return HallOutlineItem::ofTheme(std::move(theme));
  }
  if (!user) return std::nullopt;
  if (item->kind == HallOutlineItem::Kind::kTheme) {
    // The room list is held in a local, so the bounds check and the read use the same list.
    const auto rooms = item->theme->roomList();
    if (!at(rooms)) return std::nullopt;
    return HallOutlineItem::ofRoom(rooms[static_cast<std::size_t>(index)]);
  }
  if (item->kind == HallOutlineItem::Kind::kGroup) {
    // A group of any other name yields an empty list and so nullopt.
    const std::vector<QVRoomListEntry> list = item->groupName == kSaveGroupName ? user->saveRoomList()
                                              : item->groupName == kRecentGroupName
                                                  ? user->recentEnterRoomList()
                                                  : std::vector<QVRoomListEntry>{};
    if (!at(list)) return std::nullopt;
    return HallOutlineItem::ofEntry(list[static_cast<std::size_t>(index)]);
  }
  return std::nullopt;
}

// A theme always counts as a group; a group row counts only under one of the two known names.
bool QMHallWindowController::isSpecialGroup(const HallOutlineItem& item) const {
  if (item.kind == HallOutlineItem::Kind::kTheme) return true;
  return item.kind == HallOutlineItem::Kind::kGroup &&
         (item.groupName == kSaveGroupName || item.groupName == kRecentGroupName);
}

// The root, passed as null, is a group as well.
bool QMHallWindowController::isGroupItem(const HallOutlineItem* item) const {
  return item == nullptr || isSpecialGroup(*item);
}

int QMHallWindowController::heightOfRowByItem(const HallOutlineItem& item) const {
  return isSpecialGroup(item) ? kGroupRowHeight : kRoomRowHeight;
}

// A theme named Music with 120 people online reads "Music    (120人)"; any other item shows its
// group name, which is empty for room rows.
std::string QMHallWindowController::headerText(const HallOutlineItem& item) const {
  if (item.kind == HallOutlineItem::Kind::kTheme) {
    return item.theme->nodeName() + "    (" + std::to_string(item.theme->onlinePeopleNum()) + "人)";
  }
  return item.groupName;
}

// type is 0 under a theme, 1 under the saved group and 2 under the recent group; only type 0 shows
// the online count, and only 1 and 2 show the delete button.
RoomCellContent QMHallWindowController::roomCell(const HallOutlineItem& item, const HallOutlineItem* parent) const {
  RoomCellContent cell;
  cell.room = roomItemWithOutLineViewItem(item);
  if (parent != nullptr && parent->kind == HallOutlineItem::Kind::kGroup) {
    if (parent->groupName == kSaveGroupName) cell.type = 1;
    if (parent->groupName == kRecentGroupName) cell.type = 2;
  }
  cell.deleteButtonShown = cell.type != 0;
  cell.onlineShown = cell.type == 0;
  cell.defaultImage = kRoomDefaultImage;
  if (cell.room) {
    cell.name = cell.room->name();
    cell.idText = cell.room->idString();
    const std::int32_t users = cell.room->curUser();
    // A count below 1 leaves onlineText empty; 37 users give "37 人".
    if (users >= 1) cell.onlineText = std::to_string(users) + " 人";
    cell.pictureURL = cell.room->picURL();
  }
  return cell;
}

// Expanding a theme asks for its rooms; the reply arrives in OnRoomListRefresh, which reloads that
// theme's row.
void QMHallWindowController::outlineItemWillExpand(const HallOutlineItem& item) {
  if (item.kind == HallOutlineItem::Kind::kTheme) mServices.getRoomListWithTID(themeIDText(*item.theme));
}

// Clicking a group toggles it open or shut instead of selecting it; any other row records its room
// for the double-click.
bool QMHallWindowController::shouldSelectItem(const HallOutlineItem& item) {
  if (isSpecialGroup(item)) {
    mView.toggleOutlineGroup(item);
    return false;
  }
  mCurrentRoomItem = roomItemWithOutLineViewItem(item);
  return true;
}

// A room row gives its room directly; a saved or recent entry is looked up among the user's known
// rooms by id, else built from its id and name with the session's image hosts; groups give null.
std::shared_ptr<QVRoomItem> QMHallWindowController::roomItemWithOutLineViewItem(const HallOutlineItem& item) const {
  if (item.kind == HallOutlineItem::Kind::kRoom) return item.room;
  if (item.kind != HallOutlineItem::Kind::kEntry) return nullptr;
  if (const auto user = currentUser()) {
    if (auto known = user->roomItemWithRoomID(item.entry.ID)) return known;
  }
  return QVRoomItem::initWithRoomID(item.entry.ID, item.entry.name, mEnvironment.session->imageHosts());
}

// Enters by name and id, so the room is resolved again through the user's known rooms.
void QMHallWindowController::outLineViewDoubleAction() {
  if (mCurrentRoomItem) loginRoomWithName(mCurrentRoomItem->name(), mCurrentRoomItem->ID());
}

// The anchors table.

int QMHallWindowController::numberOfRowsInTableView() const {
  // Rows follow the shown segment: the anchor list's size, the user's theme count, or none.
  if (mSegment == kAnchorSegment) return static_cast<int>(mServices.popularityAntorList().size());
  if (mSegment == kThemeSegment) {
    const auto user = currentUser();
    return user ? static_cast<int>(user->themeDic().size()) : 0;
  }
  return 0;
}

std::optional<HallTableCellContent> QMHallWindowController::tableCell(int row) const {
  if (row < 0) return std::nullopt;
  HallTableCellContent cell;
  if (mSegment == kAnchorSegment) {
    const nlohmann::json& anchors = mServices.popularityAntorList();
    // A reply that is not an array, or a row past its end, gives no cell instead of a failing JSON
    // access.
    if (!anchors.is_array() || static_cast<std::size_t>(row) >= anchors.size()) return std::nullopt;
    return anchorCell(anchors[static_cast<std::size_t>(row)]);
  }
  if (mSegment != kThemeSegment) return std::nullopt;
  const auto user = currentUser();
  if (!user) return std::nullopt;
  auto theme = user->roomThemeItemWithIndex(row);
  if (!theme) return std::nullopt;
  cell.identifier = kThemeCellIdentifier;
  cell.defaultImage = kThemeDefaultImage;
  cell.pictureURL = theme->picUrl();
  cell.countText = std::to_string(theme->onlinePeopleNum());
  cell.name = theme->nodeName();
  cell.theme = std::move(theme);
  return cell;
}

std::optional<HallTableCellContent> QMHallWindowController::anchorCell(const nlohmann::json& anchor) {
  if (!anchor.is_object()) return std::nullopt;
  // A string field is read as its text and any other value as its JSON text, so a numeric applaud
  // of 350 shows as 350; a missing key gives an empty string.
  const auto text = [&anchor](const char* key) -> std::string {
    const auto found = anchor.find(key);
    if (found == anchor.end()) return {};
    return found->is_string() ? found->get<std::string>() : found->dump();
  };
  HallTableCellContent cell;
  cell.identifier = kAnchorCellIdentifier;
  cell.defaultImage = kAnchorDefaultImage;
  // The photo's address sits in a JSON text of its own; a text that is no
  // such object leaves the default picture.
  const nlohmann::json photo = nlohmann::json::parse(text("upic"), nullptr, false);
  if (photo.is_object() && photo.contains("url") && photo["url"].is_string()) {
    cell.pictureURL = photo["url"].get<std::string>();
  }
  cell.countText = text("applaud");
  cell.name = text("nickname");
  return cell;
}

// Under anchors a selection only records the anchor's room and mic for a later double-click; under
// themes it opens the room list panel and asks for that theme's rooms.
void QMHallWindowController::tableViewSelectionDidChange(int row) {
  if (row < 0) return;
  if (mSegment == kAnchorSegment) {
    const nlohmann::json& anchors = mServices.popularityAntorList();
    if (!anchors.is_array() || static_cast<std::size_t>(row) >= anchors.size()) return;
    const nlohmann::json& anchor = anchors[static_cast<std::size_t>(row)];
    // hid and mic may come as integers or as decimal strings; either becomes an int64, while a
    // missing key or any other value gives 0.
    const auto number = [&anchor](const char* key) -> std::int64_t {
      if (!anchor.is_object() || !anchor.contains(key)) return 0;
      const nlohmann::json& value = anchor[key];
      if (value.is_number_integer()) return value.get<std::int64_t>();
      if (value.is_string()) return QVStringCategory::longLongValue(value.get<std::string>());
      return 0;
    };
    const std::int64_t roomID = number("hid");
    mCurrentMicIndex = static_cast<std::int32_t>(number("mic"));
    const auto user = currentUser();
    std::shared_ptr<QVRoomItem> room = user ? user->roomItemWithRoomID(roomID) : nullptr;
    // A room the user does not know yet becomes a bare item holding only the id, enough for the
    // double-click to enter by id.
    if (!room) {
      room = std::make_shared<QVRoomItem>();
      room->setID(roomID);
    }
    mCurrentRoomItem = std::move(room);
  } else if (mSegment == kThemeSegment) {
    const auto user = currentUser();
    const auto theme = user ? user->roomThemeItemWithIndex(row) : nullptr;
    mView.showRoomListPanel();
    if (theme) mServices.getRoomListWithTID(themeIDText(*theme));
  }
}

// The anchors table's double-click enters the same recorded room as the outline's.
void QMHallWindowController::anthorViewDoubleAction() { outLineViewDoubleAction(); }

// The theme row's menu.

void QMHallWindowController::roomThemeWillSelectedWithMenu(IThemeRoomMenu* menu,
                                                          const std::shared_ptr<QVRoomThemeItem>& theme) {
  // Theme and menu are stored first, the theme's rooms are requested, then the menu is filled with
  // the rooms already known and popped up.
  mCurrentRoomThemeItem = theme;
  if (theme) mServices.getRoomListWithTID(themeIDText(*theme));
  mRoomThemeCellMenu = menu;
  refreshRoomThemeMenu();
}

void QMHallWindowController::roomThemeDeSelectedWithMenu() {
  mRoomThemeCellMenu = nullptr;
  mCurrentRoomThemeItem.reset();
}

// Without a menu nothing happens; with a menu but no theme it still pops up, empty.
void QMHallWindowController::refreshRoomThemeMenu() {
  if (mRoomThemeCellMenu == nullptr) return;
  if (mCurrentRoomThemeItem) {
    for (const auto& room : mCurrentRoomThemeItem->roomList()) mRoomThemeCellMenu->addRoomItem(room);
  }
  mRoomThemeCellMenu->popUp();
}

// Search.

void QMHallWindowController::searchFieldTextDidChange() {
  // Everything but letters, digits and Han characters is removed; the field is written back only
  // when something was removed.
  const std::string text = mView.searchText();
  const std::string kept = QVStringCategory::deleteUnLetterAndNumAndHanZi(text);
  if (kept != text) mView.setSearchText(kept);
}

// Only Return with text starts a search; leaving the field any other way, or leaving it empty,
// forgets the last results, so roomSelected then finds no room for a menu tag.
void QMHallWindowController::controlTextDidEndEditing(bool byReturnKey) {
  const std::string text = mView.searchText();
  if (byReturnKey && !text.empty()) {
    mServices.searchRoomListAccordeName(text);
  } else {
    mSearchRoomList.clear();
  }
}

void QMHallWindowController::OnSearchNameResult(const RoomList& rooms) {
  RoomList sorted = rooms;
  // stable_sort keeps the service's order among rooms the selector ranks equal; a null room is
  // never placed before another.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a && b && a->sortRoomListSelector(*b) < 0;
  });
  mSearchRoomList.clear();
  // More than ten rooms show as eleven.
  const std::size_t kept = sorted.size() > kSearchMenuLimit - 1 ? kSearchMenuLimit : sorted.size();
  mSearchRoomList.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(kept));
  std::vector<SearchMenuItem> items;
  for (std::size_t i = 0; i < mSearchRoomList.size(); ++i) {
    const auto& room = mSearchRoomList[i];
    // Menu tags are indices into mSearchRoomList, so skipping a null room leaves the other tags
    // pointing at their rooms.
    if (!room) continue;
    items.push_back({room->name() + "(" + std::to_string(room->ID()) + ")", static_cast<int>(i)});
  }
  // With nothing to show, one untagged entry reports that there were no results.
  if (items.empty()) items.push_back({kNoResultText, std::nullopt});
  mView.popUpSearchMenu(mView.searchText(), items);
}

void QMHallWindowController::roomSelected(int tag) {
  // A tag outside the kept results, after they were cleared or replaced, enters nothing.
  if (tag < 0 || static_cast<std::size_t>(tag) >= mSearchRoomList.size()) return;
  loginRoomWithRoomItem(mSearchRoomList[static_cast<std::size_t>(tag)], kEnterMicIndex);
}

// Entering rooms.

void QMHallWindowController::loginRoomWithName(const std::string& name, std::int64_t roomID) {
  // The user's known item for the id is preferred; otherwise a new item is built from the given
  // name and id alone.
  const auto user = currentUser();
  std::shared_ptr<QVRoomItem> room = user ? user->roomItemWithRoomID(roomID) : nullptr;
  if (!room) room = QVRoomItem::initWithRoomID(roomID, name, mEnvironment.session->imageHosts());
  loginRoomWithRoomItem(room, kEnterMicIndex);
}

void QMHallWindowController::loginRoomWithRoomItem(const std::shared_ptr<QVRoomItem>& room,
                                                   std::int32_t micIndex) {
  if (!room) {
    addTipView(kNoRoomText);
    return;
  }
  // Being in a room needs both the room manager's success flag and a current room in the session;
  // choosing that same room again only posts a private tip and brings its window forward.
  const auto current = mEnvironment.session->currentRoomItem();
  const bool inRoom = mServices.isSuc() && current;
  if (inRoom && current->ID() == room->ID()) {
    current->sendPrivateTipMessage(kAlreadyInRoomText);
    showRoomWindow();
    return;
  }
  // Where the hall already knows the room is locked, its password is asked
  // while the user is still in the room: giving up keeps the user there.
  if (inRoom && room->isLock()) {
    // The locked room and its mic wait here until the password sheet ends in inputAlertDidEnd.
    mLockedEntry = LockedEntry{room, micIndex};
    secureInput(kPasswordText);
    return;
  }
  leaveAndLoginRoom(room, micIndex);
}

// The room being left is remembered with its password so a failed entry can offer the way back;
// the old room view closes before the new login is sent.
void QMHallWindowController::leaveAndLoginRoom(const std::shared_ptr<QVRoomItem>& room, std::int32_t micIndex) {
  const auto current = mEnvironment.session->currentRoomItem();
  if (mServices.isSuc() && current) mReturnRoom = ReturnRoom{current->name(), current->ID(), current->password()};
  if (mRoomWindowController) mRoomWindowController->closeRoomView();
  // When the login call is accepted, the mic index is set on whatever room the session now holds
  // as current; a refused call shows a no-network tip and leaves mReturnRoom set.
  if (mServices.loginRoom(*room)) {
    mView.setSpinnerRunning(true);
    if (const auto entered = mEnvironment.session->currentRoomItem()) {
      entered->setCurrentMicIndex(static_cast<std::uint64_t>(micIndex));
    }
  } else {
    addTipView(kNoNetworkText);
  }
}

// The room window is made only once here; its callbacks close the room or enter another room by
// name and id.
void QMHallWindowController::showRoomWindow() {
  if (!mRoomWindowController) {
    mRoomWindowController = mEnvironment.makeRoomWindow(
        [this] { roomWindowShouldClose(); },
        [this](const std::string& name, std::int64_t roomID) { loginRoomWithName(name, roomID); });
  }
  if (IWindow* window = mRoomWindowController->window()) window->makeKeyAndOrderFront(false);
}

// A room password is a secret: the sheet hides what is typed.
void QMHallWindowController::OnNeedInputRoomPassword() {
  const auto room = mEnvironment.session->currentRoomItem();
  // A preset password is consumed whether or not it matches, so it is tried once at most, and only
  // for the room whose id it carries.
  std::optional<RoomPassword> preset = std::exchange(mPresetPassword, std::nullopt);
  if (room && preset && preset->roomID == room->ID()) {
    room->setPassword(preset->password);
    // Sending waits for the main thread's next turn, outside this callback.
    later([password = std::move(preset->password)](QMBaseWindowController& self) {
      static_cast<QMHallWindowController&>(self).mServices.enterRoomWithPassword(password);
    });
    return;
  }
  secureInput(kPasswordText);
}

// Two kinds of password sheet end here: one raised before leaving for a locked room, when
// mLockedEntry is set, and one the room manager asks for during an entry.
void QMHallWindowController::inputAlertDidEnd(const Alert& alert, int returnCode, const std::string& text) {
  if (alert.messageText != kPasswordText) return;
  if (std::optional<LockedEntry> locked = std::exchange(mLockedEntry, std::nullopt)) {
    // Given up before anything was left: the user stays where they are.
    if (returnCode != Alert::kDefaultReturn || !locked->room) return;
    // The typed password is preset for that room before leaving, so OnNeedInputRoomPassword
    // answers with it instead of asking again.
    mPresetPassword = RoomPassword{locked->room->ID(), text};
    leaveAndLoginRoom(locked->room, locked->micIndex);
    return;
  }
  // Cancelling during an entry stops the spinner and offers the way back to the room left, when
  // there is one.
  if (returnCode != Alert::kDefaultReturn) {
    mView.setSpinnerRunning(false);
    offerReturn(kEntryCancelledText);
    return;
  }
  if (const auto room = mEnvironment.session->currentRoomItem()) room->setPassword(text);
  // On the main thread's next turn, without waiting.
  later([text](QMBaseWindowController& self) {
    static_cast<QMHallWindowController&>(self).mServices.enterRoomWithPassword(text);
  });
}

// A finished entry drops the way back and any unused preset password.
void QMHallWindowController::OnLoginRoomSucc() {
  mReturnRoom.reset();
  mPresetPassword.reset();
  mView.setSpinnerRunning(false);
  enterRoomWindow();
}

// A new room window is always built, even when one exists, and the room manager's delegate points
// at it before it is shown.
void QMHallWindowController::enterRoomWindow() {
  std::unique_ptr<IHallRoomWindow> next = mEnvironment.makeRoomWindow(
      [this] { roomWindowShouldClose(); },
      [this](const std::string& name, std::int64_t roomID) { loginRoomWithName(name, roomID); });
  // The loudspeaker log belongs to the service, not to the room: it goes on
  // into the next room's window.
  if (mRoomWindowController) next->setLoudSpeakLog(mRoomWindowController->loudSpeakLog());
  mRoomWindowController = std::move(next);
  mServices.setRoomDelegate(mRoomWindowController->roomDelegate());
  if (IWindow* window = mRoomWindowController->window()) window->makeKeyAndOrderFront(false);
}

// The service's error appears as a question offering the way back when a room was left for this
// entry, otherwise as a plain tip; a missing error counts as empty.
void QMHallWindowController::OnLoginRoomFailed(std::int32_t code, const std::optional<std::string>& error) {
  Log("hall: room entry failed with %d", static_cast<int>(code));
  mView.setSpinnerRunning(false);
  mPresetPassword.reset();
  if (mRoomWindowController) mRoomWindowController->closeRoomView();
  if (mReturnRoom) {
    offerReturn(error.value_or(""));
  } else {
    addTipView(error.value_or(""));
  }
}

// The question is kept in mReturnQuestion so switchAlertDidEnd can tell this alert by its ending;
// a reason such as "wrong password" comes first, then a newline, then the question.
void QMHallWindowController::offerReturn(const std::string& why) {
  if (!mReturnRoom) return;
  mReturnQuestion = kReturnQuestionPrefix + mReturnRoom->name + "”吗？";
  addTipSwitchView(why.empty() ? mReturnQuestion : why + "\n" + mReturnQuestion);
}

// Each account callback below goes on to the header's account controller when one is set and is
// dropped otherwise.
void QMHallWindowController::OnUserSequeezeLogOut(std::int64_t userID) {
  // May close the hall: nothing follows.
  if (mAccount != nullptr) mAccount->OnUserSequeezeLogOut(userID);
}

void QMHallWindowController::OnFeedBackResult(bool success) {
  if (mAccount != nullptr) mAccount->OnFeedBackResult(success);
}

void QMHallWindowController::OnChgUserInfo(bool success, const std::string& reason, std::int32_t type) {
  if (mAccount != nullptr) mAccount->OnChgUserInfo(success, reason, type);
}

void QMHallWindowController::OnChgUserPhoto(std::int32_t result) {
  if (mAccount != nullptr) mAccount->OnChgUserPhoto(result);
}

void QMHallWindowController::OnUserInfo(std::int64_t userID) {
  if (mAccount != nullptr) mAccount->OnUserInfo(userID);
}

// A level reply is passed on as a user-info update for that user.
void QMHallWindowController::OnOMGUserValueOfUserLevel(std::int64_t userID) {
  if (mAccount != nullptr) mAccount->OnUserInfo(userID);
}

void QMHallWindowController::OnOMGUserBalance() {
  if (mAccount != nullptr) mAccount->OnUserBalance();
}

// Logs out of the room, closes the room view and empties its loudspeaker log, closes the profile
// and feedback windows held here or by the account header, then clears the outline selection.
void QMHallWindowController::roomWindowShouldClose() {
  // Left on purpose: there is no way back to offer.
  mReturnRoom.reset();
  mServices.LogOutRoom();
  if (mRoomWindowController) {
    mRoomWindowController->closeRoomView();
    mRoomWindowController->setLoudSpeakLog({});
  }
  // Windows are gathered first and closed afterwards; a controller without a window is skipped.
  std::vector<IWindow*> others;
  for (IWindowController* other : {mUserInfoWindowController.get(), mFeedbackWindowController.get()}) {
    if (other != nullptr) others.push_back(other->window());
  }
  // The header's own profile and feedback windows, once made.
  if (mAccount != nullptr) {
    if (IProfileWindowController* profile = mAccount->userInfoWindowController()) others.push_back(profile->window());
    if (IFeedBackWindowController* feedback = mAccount->feedbackWindowController()) {
      others.push_back(feedback->window());
    }
  }
  for (IWindow* other : others) {
    if (other != nullptr) other->close();
  }
  mView.deselectAll();
}

void QMHallWindowController::setUserInfoWindowController(std::unique_ptr<IWindowController> controller) {
  mUserInfoWindowController = std::move(controller);
}

void QMHallWindowController::setFeedbackWindowController(std::unique_ptr<IWindowController> controller) {
  mFeedbackWindowController = std::move(controller);
}

// Saved and recent rooms.

void QMHallWindowController::deleteRoomItem(const RoomCellContent& cell) {
  // The cell waits here until the confirmation ends in switchAlertDidEnd.
  mWillDeleteRoomListCell = cell;
  addTipSwitchView(kDeleteQuestion);
}

// Alerts are told apart by text: one ending in the pending return question, else the delete
// question; any other alert is ignored.
void QMHallWindowController::switchAlertDidEnd(const Alert& alert, int returnCode) {
  if (!mReturnQuestion.empty() && alert.messageText.ends_with(mReturnQuestion)) {
    mReturnQuestion.clear();
    std::optional<ReturnRoom> back = std::exchange(mReturnRoom, std::nullopt);
    // The way back is consumed before the answer is checked, so declining drops it for good.
    if (returnCode != Alert::kDefaultReturn || !back) return;
    // The room's password, when it has one, goes with the way back.
    if (!back->password.empty()) mPresetPassword = RoomPassword{back->roomID, back->password};
    loginRoomWithName(back->name, back->roomID);
    return;
  }
  if (alert.messageText != kDeleteQuestion) return;
  std::optional<RoomCellContent> cell = std::exchange(mWillDeleteRoomListCell, std::nullopt);
  if (returnCode != Alert::kDefaultReturn || !cell || !cell->room) return;
  // A saved room is removed through the account service, whose answer picks the tip; a recent room
  // is removed locally and the outline reloaded at once.
  if (cell->type == 1) {
    const std::int32_t answer = mServices.switchSaveRoom(false, cell->room->ID(), cell->room->name());
    if (answer == kStoreSent || answer == kStoreListFull) return;
    addTipView(answer == kStoreNoNetwork ? kNetworkUnavailableText : kOperationFailedText);
  } else if (cell->type == 2) {
    if (const auto user = currentUser()) user->RemoveRecentRoom(cell->room->ID(), cell->room->name());
    mView.reloadOutline();
  }
}

// The managers' callbacks.

void QMHallWindowController::OnRefreshThemeList() {
  if (mSegment != kThemeSegment) return;
  mView.setSpinnerRunning(false);
  mView.reloadOutline();
}

// The node id is looked up as its decimal string in the theme map; an unknown theme reloads
// nothing.
void QMHallWindowController::OnRoomListRefresh(std::int64_t nodeID) {
  const auto user = currentUser();
  if (!user) return;
  const auto themes = user->themeDic();
  const auto found = themes.find(std::to_string(nodeID));
  if (found != themes.end()) mView.reloadOutlineTheme(found->second);
}

// The table reads the list through the services, so the argument is not needed.
void QMHallWindowController::OnPopularityAnchorList(const nlohmann::json& /*anchors*/) {
  if (mSegment != kAnchorSegment) return;
  mView.setSpinnerRunning(false);
  mView.reloadAnchorsTable();
}

// Every store reply reloads the outline; a removal also schedules reloadOutLineView for the main
// thread's next turn.
void QMHallWindowController::OnStoreRoom(std::int32_t /*roomID*/, std::uint8_t type, bool /*isSuc*/) {
  mView.reloadOutline();
  if (type == kStoreRemoved) {
    later([](QMBaseWindowController& self) { static_cast<QMHallWindowController&>(self).reloadOutLineView(); });
  }
}

}  // namespace qv::ui
