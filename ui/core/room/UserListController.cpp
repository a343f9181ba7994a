/*
 * Runs the room window's user list: it picks which list the view shows (all users, managers, the
 * mic queue or a search result), builds the right-click menu from both users' powers, and sends
 * the chosen management through IRoomManageServices. A right click stores its target in
 * mRightMouseUserItem, and the menu handlers act on that stored user. Timed removals first open an
 * hours alert whose callback keeps its own target. Sheet callbacks reach the controller only
 * through a weak pointer to mAlive, so a sheet answered after the controller is destroyed does
 * nothing.
 */
#include "ui/core/room/UserListController.h"

#include <charconv>
#include <utility>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "ui/core/AlertSheet.h"
#include "ui/core/QMUserInfoWindowController.h"
#include "ui/core/QMViewUitily.h"
#include "ui/core/room/QMRoomWindowController.h"
#include "ui/core/room/RoomManageServices.h"

namespace qv::ui {

namespace {

using namespace usermenu;

constexpr std::int32_t kStockPhotoLimit = 32000;
constexpr std::int32_t kStockPhotoSaveType = 3;
constexpr std::int32_t kUploadedPhotoSaveType = 2;

// A phoneNum below 32000 gives save type 3, any other gives type 2; both the row look and the info
// fields carry it with the photo URL.
std::int32_t photoSaveType(const QVUserItem& user) {
  return user.phoneNum() < kStockPhotoLimit ? kStockPhotoSaveType : kUploadedPhotoSaveType;
}

bool isUser(const QVUserItem& user) { return !QVUitilyText::isNotUserItem(user.ID()); }

// Removals that put the own user out of the room.
bool isRemoval(std::uint8_t type) {
  // Mutes, kCancelKick and any type not listed give false, so those notices reload the list
  // without the leave-room alert.
  switch (type) {
    case manage::kKick:
    case manage::kTimedKick:
    case manage::kKickForEver:
    case manage::kTimedIPBan:
    case manage::kIPBanForEver:
    case manage::kCancelIPBan:
    case 100:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The menu's rules.

std::optional<std::int32_t> manage::hoursOf(const std::string& text) {
  // Only a whole string of digits worth at least 1 passes: "12" gives 12, while "0", "-2", "3.5",
  // "" and a number beyond int32 give nullopt.
  std::int32_t hours = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, hours);
  if (error != std::errc() || at != end || hours < 1) return std::nullopt;
  return hours;
}

// Callers cut before parsing, so overlong input is read as its leading characters rather than
// refused.
std::string manage::cutHours(const std::string& text) {
  return text.size() > kHoursDigits ? text.substr(0, kHoursDigits) : text;
}

// Every condition must hold: another user, power at least kManagerPower but not kNoManagePower, a
// real user as target, not hidden, and power strictly above the target's, so two managers of equal
// power cannot manage each other.
bool canFullyManage(const QVUserItem& me, const QVUserItem& target) {
  const std::int32_t power = me.power();
  return me.ID() != target.ID() && power >= manage::kManagerPower && isUser(target) && !me.isHermitState() &&
         power != manage::kNoManagePower && power > target.power();
}

// Unlike full management, equal power is enough; the target must also have peerLevel 0 or below
// and not be speaking already.
bool canPassMic(const QVUserItem& me, const QVUserItem& target, bool speaks) {
  const std::int32_t power = me.power();
  return power >= target.power() && power >= manage::kManagerPower && me.ID() != target.ID() &&
         !me.isHermitState() && power != manage::kNoManagePower && target.peerLevel() <= 0 && !speaks;
}

std::vector<UserMenuItem> userMenuItems(const QVUserItem& me, const QVUserItem& target, bool speaks,
                                        bool roomHasMic) {
  const bool full = canFullyManage(me, target);
  // A temporary manager who is not hidden may mute any real user but themselves, with no
  // comparison of powers.
  const bool mute = full || (me.ID() != target.ID() && me.power() == manage::kTempManagerPower && isUser(target) &&
                             !me.isHermitState());
  const bool above254 = me.power() > manage::kNoManagePower;
  // The info item always comes first and the copy and VIP items always follow the management ones,
  // so every menu has at least four items.
  std::vector<UserMenuItem> items{{"查看资料", kShowInfoTag}};
  if (mute) items.push_back({target.isLimitSpeak() ? "解除禁言" : "禁止发言", kMuteTag});
  if (full) {
    items.push_back({"踢出聊天室", kKickTag});
    items.push_back({"限时踢出", kTimedKickTag});
    if (above254) items.push_back({"永久踢出", kKickForEverTag});
    items.push_back({"限时禁止IP", kTimedIPBanTag});
    if (above254) items.push_back({"永久禁止IP", kIPBanForEverTag});
    items.push_back(
        {target.power() == manage::kTempManagerPower ? "解除临时管理员" : "任命临时管理员", kTempManagerTag});
  }
  items.push_back({"复制用户ID", kCopyIDTag});
  items.push_back({"复制用户昵称", kCopyNameTag});
  items.push_back({"了解QuaverStar特权", kVipPageTag});
  // When passing is allowed, mic 1 is always offered and mics 2 and 3 need roomHasMic; each tag is
  // kPassMicTagBase plus the mic number.
  if (canPassMic(me, target, speaks)) {
    items.push_back({"递到一麦", kPassMicTagBase + 1});
    // A one-mic room offers them too: the server refuses a mic the room lacks.
    if (roomHasMic) {
      items.push_back({"递到二麦", kPassMicTagBase + 2});
      items.push_back({"递到三麦", kPassMicTagBase + 3});
    }
  }
  return items;
}

// Toggling tags read the target's current state: a muted target gets kUnmute, a temporary manager
// gets kRemoveTempManager. Info, copy, VIP and pass-mic tags give nullopt.
std::optional<std::int32_t> managementTypeOfTag(int tag, const QVUserItem& target) {
  switch (tag) {
    case kMuteTag:
      return target.isLimitSpeak() ? manage::kUnmute : manage::kMute;
    case kKickTag:
      return manage::kKick;
    case kTimedKickTag:
      return manage::kTimedKick;
    case kKickForEverTag:
      return manage::kKickForEver;
    case kTimedIPBanTag:
      return manage::kTimedIPBan;
    case kIPBanForEverTag:
      return manage::kIPBanForEver;
    case kTempManagerTag:
      return target.power() == manage::kTempManagerPower ? manage::kRemoveTempManager : manage::kAppointTempManager;
    default:
      return std::nullopt;
  }
}

UserRowLook userRowLook(const QVUserItem& user) {
  UserRowLook look;
  look.alpha = user.isHermitState() ? 0.5 : 1.0;
  const std::int32_t vip = user.vipLevel();
  // VIP 1 to 127 gives red and 128 to 136 purple; only outside both ranges does peerLevel 1 or
  // more give red. VIP 140 with peerLevel 2 is therefore red by the last rule.
  if (vip >= 1 && vip <= 127) {
    look.colour = UserRowLook::Colour::kRed;
  } else if (vip >= 128 && vip <= 136) {
    look.colour = UserRowLook::Colour::kPurple;
  } else if (user.peerLevel() >= 1) {
    look.colour = UserRowLook::Colour::kRed;
  }
  look.levelImage = QMViewUitily::userLevelImageName(user.peerLevel(), vip);
  // Source types 10, 11 and 12 each pick an image; any other leaves sourceImage unset.
  switch (user.loginSourceType()) {
    case 10:
      look.sourceImage = "Web.png";
      break;
    case 11:
      look.sourceImage = "android.png";
      break;
    case 12:
      look.sourceImage = "iphone.png";
      break;
    default:
      break;
  }
  look.seller = QMViewUitily::userSellerImageName(user.isSeller()).has_value();
  look.powerImage = QMViewUitily::userPowerImageName(user.power());
  if (user.isLimitSpeak()) {
    look.stateImage = "Icon_room_limit_speak.png";
  } else if (user.hasCamera()) {
    look.stateImage = "Icon_user_photo";
  }
  look.name = user.name();
  look.idText = user.idString();
  look.photoUrl = user.photoUrl();
  look.photoSaveType = photoSaveType(user);
  return look;
}

UserInfoFields userInfoFields(QVUserItem& user) {
  UserInfoFields fields;
  fields.name = user.name();
  fields.id = user.idString();
  fields.sex = user.sexString();
  fields.area = user.areaString();
  // An unset birthday comes as "0-0-0": no day to show.
  if (const std::string age = user.brithdayString(); QMUserInfoWindowController::parseBirthday(age)) fields.age = age;
  if (const std::string mood = user.moodContent(); !mood.empty()) fields.intro = mood;
  fields.photoUrl = user.photoUrl();
  fields.photoSaveType = photoSaveType(user);
  return fields;
}

// The controller.

QMUserListController::QMUserListController(UserListEnvironment environment)
    : mEnvironment(std::move(environment)),
      mView(*mEnvironment.view),
      mServices(*mEnvironment.services),
      mAlive(std::make_shared<QMUserListController*>(this)) {
  // The list starts as the mic queue whatever segment is selected, and it is shown even with no
  // room.
  if (const auto current = room()) mUserList = current->micOrderList();
  mView.showUsers(mUserList);
}

QMUserListController::~QMUserListController() = default;

std::shared_ptr<QVCurrentUserItem> QMUserListController::me() const {
  return mEnvironment.session->currentUserItem();
}

std::shared_ptr<QVCurrentRoomItem> QMUserListController::room() const {
  return mEnvironment.session->currentRoomItem();
}

// Segments and search.

void QMUserListController::userListTypeSwitch() {
  // Clears the search box but leaves mIsSearchState to the caller. The all and manager lists are
  // sorted in the room before being copied; the queue is taken as it stands. An unknown segment
  // returns without redrawing.
  mView.clearSearchText();
  const auto current = room();
  if (!current) return;
  switch (mView.selectedSegment()) {
    case IUserListView::kAllSegment:
      current->sortUserList();
      mUserList = current->userList();
      break;
    case IUserListView::kManagerSegment:
      current->sortManagerUserList();
      mUserList = current->managerUserList();
      break;
    case IUserListView::kQueueSegment:
      mUserList = current->micOrderList();
      break;
    default:
      return;
  }
  mView.showUsers(mUserList);
}

void QMUserListController::searchResult() {
  const std::string text = mView.searchText();
  if (text.empty()) {
    userListTypeSwitch();
    mIsSearchState = false;
    return;
  }
  mIsSearchState = true;
  const auto current = room();
  // Without a room the search shows an empty list.
  mUserList = current ? current->searchResult(text, 0) : UserItemList{};
  mView.showUsers(mUserList);
}

void QMUserListController::updateLabels() {
  const auto current = room();
  if (!current) return;
  mView.setSegmentLabel(IUserListView::kQueueSegment,
                        kQueueLabel + std::to_string(current->micOrderList().size()));
  mView.setSegmentLabel(IUserListView::kManagerSegment,
                        kManagerLabel + std::to_string(current->managerUserList().size()));
  mView.setSegmentLabel(IUserListView::kAllSegment, kAllLabel + std::to_string(current->userList().size()));
}

void QMUserListController::OnUserListRefresh() {
  const int segment = mView.selectedSegment();
  // During a search the results stay and only the counts change; the queue segment is refreshed by
  // OnMicOrderList instead.
  if (!mIsSearchState && (segment == IUserListView::kManagerSegment || segment == IUserListView::kAllSegment)) {
    userListTypeSwitch();
  }
  updateLabels();
}

void QMUserListController::OnMicOrderList() {
  if (!mIsSearchState && mView.selectedSegment() == IUserListView::kQueueSegment) userListTypeSwitch();
  if (const auto current = room()) {
    mView.setSegmentLabel(IUserListView::kQueueSegment,
                          kQueueLabel + std::to_string(current->micOrderList().size()));
  }
}

// Clicks.

std::shared_ptr<QVUserItem> QMUserListController::userAtRow(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= mUserList.size()) return nullptr;
  return mUserList[static_cast<std::size_t>(row)];
}

std::shared_ptr<QVUserItem> QMUserListController::speakerOfMic(int mic) const {
  const auto current = room();
  // micList is indexed by mic number, so mic 3 needs at least 4 entries; no speaker, or a speaker
  // who is not a real user, gives nullptr.
  if (!current || mic < 1 || mic > QMRoomWindowController::kMicCount) return nullptr;
  const auto list = current->micList();
  if (list.size() < static_cast<std::size_t>(mic) + 1) return nullptr;
  auto speaker = list[static_cast<std::size_t>(mic)]->speakerUserItem();
  if (!speaker || !isUser(*speaker)) return nullptr;
  return speaker;
}

void QMUserListController::becomeChatTarget(const std::shared_ptr<QVUserItem>& user) {
  if (const auto current = room()) current->addUserItemAtRecentUserList(user);
  if (mEnvironment.chatWith) mEnvironment.chatWith(user);
}

void QMUserListController::mouseDownRow(int row) {
  const auto user = userAtRow(row);
  const auto self = me();
  // An empty row, a system entry or the own row does nothing, so neither willManageUser nor the
  // chat target is touched.
  if (!user || !isUser(*user) || (self && user->ID() == self->ID())) return;
  if (mEnvironment.willManageUser) mEnvironment.willManageUser(user);
  becomeChatTarget(user);
}

void QMUserListController::chatWithAnthor(int mic) {
  if (const auto user = speakerOfMic(mic)) becomeChatTarget(user);
}

void QMUserListController::openMenuFor(const std::shared_ptr<QVUserItem>& user) {
  const auto self = me();
  if (!self || self->isGuest()) {
    if (mEnvironment.tip) mEnvironment.tip(manage::kGuestText);
    return;
  }
  mRightMouseUserItem = user;
  showRightUserItemView();
}

void QMUserListController::rightMouseDownRow(int row) {
  const auto self = me();
  // A guest gets the guest tip even on an empty row, because openMenuFor tips before it uses the
  // user.
  if (self && self->isGuest()) {
    openMenuFor(nullptr);
    return;
  }
  const auto user = userAtRow(row);
  // System senders get no menu.
  if (!user || !isUser(*user)) return;
  openMenuFor(user);
}

void QMUserListController::rightMouseDownAnthor(int mic) {
  if (const auto user = speakerOfMic(mic)) openMenuFor(user);
}

// The menu.

void QMUserListController::showRightUserItemView() {
  const auto self = me();
  const auto target = mRightMouseUserItem;
  if (!self || !target) return;
  const auto current = room();
  // speaks comes from the room's speaker list; hasMic needs at least two micList entries and
  // unlocks mics 2 and 3.
  const bool speaks = current && current->isExistAtSpeakerUserList(target->ID());
  const bool hasMic = current && current->micList().size() >= 2;
  mView.popUpUserMenu(target->name(), userMenuItems(*self, *target, speaks, hasMic));
}

void QMUserListController::menuItemChosen(int tag) {
  switch (tag) {
    case kShowInfoTag:
      showUserInfoView();
      return;
    case kCopyIDTag:
      pasteUserID();
      return;
    case kCopyNameTag:
      pasteUserName();
      return;
    case kVipPageTag:
      understandQuaverStarPrivileges();
      return;
    case kPassMicTagBase + 1:
    case kPassMicTagBase + 2:
    case kPassMicTagBase + 3:
      passMic(tag);
      return;
    // Every other tag, unknown ones included, goes to managerUser, which logs and drops tags that
    // have no management type.
    default:
      managerUser(tag);
      return;
  }
}

void QMUserListController::sendManagement(const QVUserItem& target, std::int32_t type, std::int32_t minutes) {
  const std::int32_t answer = mServices.manageUserWithUserID(target, type, minutes, manage::kDefaultReason);
  // The request is sent even without a tip callback; only the tips are skipped.
  if (!mEnvironment.tip) return;
  if (answer == manage::kNoPower || answer == manage::kTargetNotBelow) {
    mEnvironment.tip(manage::kNoPowerText);
  } else if (answer == manage::kNoNetwork) {
    mEnvironment.tip(kNoNetworkText);
  }
}

void QMUserListController::managerUser(int tag) {
  const auto target = mRightMouseUserItem;
  if (!target) return;
  const auto type = managementTypeOfTag(tag, *target);
  if (!type) {
    Log("user menu: tag %d asks for no management; nothing sent", tag);
    return;
  }
  // Timed types wait for the hours alert; all others go out at once with 0 minutes.
  if (*type == manage::kTimedKick || *type == manage::kTimedIPBan) {
    askHours(target, *type);
    return;
  }
  sendManagement(*target, *type, 0);
}

void QMUserListController::askHours(const std::shared_ptr<QVUserItem>& target, std::int32_t type) {
  Alert alert = Alert::input(type == manage::kTimedKick ? kTimedKickText : kTimedIPBanText, "");
  alert.inputPlaceholder = kHoursPlaceholder;
  alert.inputDigitsOnly = true;
  // The alert already limits input to digits and kHoursDigits characters, and the callback still
  // cuts and parses the text, so "0" is logged and dropped.
  alert.inputMaxLength = static_cast<int>(manage::kHoursDigits);
  // The user chose whom to remove when the alert opened; a right click
  // meanwhile does not change it.
  mEnvironment.sheets->beginSheet(alert, [alive = std::weak_ptr(mAlive), target, type](int code,
                                                                                       const std::string& text) {
    const auto self = alive.lock();
    // Any button but the default one cancels without sending.
    if (!self || code != Alert::kDefaultReturn) return;
    // Hours become minutes: "6" goes out as 360.
    const auto hours = manage::hoursOf(manage::cutHours(text));
    if (!hours) {
      Log("timed removal: \"%s\" is no whole number of hours; nothing sent", text.c_str());
      return;
    }
    (*self)->sendManagement(*target, type, *hours * 60);
  });
}

void QMUserListController::passMic(int tag) {
  const auto target = mRightMouseUserItem;
  // Tags kPassMicTagBase + 1 to + 3 give mics 1 to 3, also bounded by kMicCount; the service's
  // answer is not read.
  const int mic = tag - kPassMicTagBase;
  if (!target || mic < 1 || mic > QMRoomWindowController::kMicCount) return;
  mServices.manageMicWithUserID(target->ID(), manage::kPassMic, mic);
}

void QMUserListController::pasteUserID() {
  if (mRightMouseUserItem) mView.copyToPasteboard(mRightMouseUserItem->idString());
}

void QMUserListController::pasteUserName() {
  if (mRightMouseUserItem) mView.copyToPasteboard(mRightMouseUserItem->name());
}

void QMUserListController::understandQuaverStarPrivileges() {
  if (mEnvironment.openWebPage) mEnvironment.openWebPage(mServices.vipPageAddress());
}

// The user-info panel.

void QMUserListController::showUserInfoView() {
  if (!mRightMouseUserItem) return;
  // The info user is kept apart from the menu target, so a later right click does not redirect the
  // profile answer. The panel opens at once with the fields already held and the progress
  // indicator on, and OnUserInfo refills it.
  mInfoUser = mRightMouseUserItem;
  mServices.GetUserInfo(mInfoUser->ID());
  mView.setUserInfoProgress(true);
  mView.fillUserInfoPanel(userInfoFields(*mInfoUser));
  mView.presentUserInfoPanel();
}

void QMUserListController::OnUserInfo(std::int64_t userID) {
  // Answers for any other user, or with no panel user, are ignored and leave the progress on.
  if (!mInfoUser || mInfoUser->ID() != userID) return;
  mView.setUserInfoProgress(false);
  mView.fillUserInfoPanel(userInfoFields(*mInfoUser));
}

// The own hidden mode.

void QMUserListController::switchUserHimitState() {
  const auto current = room();
  // Being on a mic or in the queue blocks the switch with a private tip; with no room the refusal
  // is silent.
  if (mServices.isOnMic()) {
    if (current) current->sendPrivateTipMessage(kOnMicHermitText);
    return;
  }
  if (mServices.isApplyMic()) {
    if (current) current->sendPrivateTipMessage(kQueueHermitText);
    return;
  }
  const auto self = me();
  if (!self) return;
  const bool hidden = self->isHermitState();
  // The title names what the next click does.
  using C = QMRoomWindowController;
  if (mEnvironment.setHermitButton) {
    // The button is set to the state after the switch before the request goes out, whatever the
    // request returns.
    mEnvironment.setHermitButton(hidden ? C::kShownImage : C::kHiddenImage, hidden ? C::kHideTitle : C::kShowTitle);
  }
  mServices.changeHermitState(!hidden);
}

// Management notices.

void QMUserListController::OnUserBeOperatedNotify(std::int64_t /*managerID*/, std::int64_t userID,
                                                  std::uint8_t opType, const std::optional<std::string>& describe) {
  const auto self = me();
  // The leave-room alert needs a non-empty description, the own user as target and a removal type;
  // the list reloads in every case.
  if (describe && !describe->empty() && self && userID == self->ID() && isRemoval(opType)) {
    Alert alert = Alert::tip(*describe);
    alert.messageText = kLeaveRoomText;
    mEnvironment.sheets->beginSheet(alert, [alive = std::weak_ptr(mAlive)](int /*code*/, const std::string&) {
      const auto owner = alive.lock();
      if (!owner) return;
      QMUserListController& controller = **owner;
      // Any button logs out of the room and then closes the room view.
      controller.mServices.LogOutRoom();
      if (controller.mEnvironment.closeRoomView) controller.mEnvironment.closeRoomView();
    });
  }
  mView.reloadUsers();
}

void QMUserListController::OnManageUserResult() { mView.reloadUsers(); }

}  // namespace qv::ui
