/*
 * Drives the room window's management panel. Each action checks the current user and the form's
 * input, calls IRoomManageServices, and turns a refusal code into a tip through the Environment's
 * tip callback; the view is only told what to show. Actions on users by number all go through
 * manageById. The settings edits and switches go through changeRoomInfo or switchAnswer, which map
 * answers the same way. Codes other than the listed refusals give no tip.
 */
#include "ui/core/room/RoomManagePanels.h"

#include <charconv>
#include <utility>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/room/RoomManageServices.h"
#include "ui/core/room/UserListController.h"

namespace qv::ui {

namespace {

using View = IRoomManagePanelView;

// Room state kinds of modifyRoomStateRQ.
constexpr std::int32_t kFlowers = 0;
constexpr std::int32_t kPublicChat = 1;

// Parses the whole string as a signed decimal; leftover text fails it, so "12a", " 12" and "+12"
// give nullopt while "-5" gives -5.
std::optional<std::int64_t> idOf(const std::string& text) {
  std::int64_t id = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, id);
  if (error != std::errc() || at != end) return std::nullopt;
  return id;
}

}  // namespace

// The view and services pointers are dereferenced at once, so both must be non-null here; only the
// tip callback may be empty.
QMRoomManagePanels::QMRoomManagePanels(Environment environment)
    : mEnvironment(std::move(environment)), mView(*mEnvironment.view), mServices(*mEnvironment.services) {}

void QMRoomManagePanels::tip(const std::string& text) const {
  if (mEnvironment.tip) mEnvironment.tip(text);
}

// The checks run in order: a guest gets only the guest tip whatever their power, and a hidden user
// is refused only after passing the power check.
void QMRoomManagePanels::showRoomSettings() {
  const auto me = mEnvironment.session->currentUserItem();
  if (!me || me->isGuest()) {
    tip(manage::kGuestText);
  } else if (me->power() < manage::kManagerPower) {
    tip(kManagerOnlyText);
  } else if (me->isHermitState()) {
    tip(kHiddenText);
  } else {
    roomSettingsSegment();
    mView.presentPanel();
  }
}

void QMRoomManagePanels::roomSettingsSegment() {
  const int segment = mView.selectedSegment();
  // A segment outside 0 to 2 shows nothing, yet showRoomSettings still presents the panel.
  if (segment < View::kBroadcastSegment || segment > View::kSettingsSegment) return;
  mView.showSegmentView(segment);
}

// Broadcast.

void QMRoomManagePanels::sendRoomBorad(const std::string& text) {
  if (text.empty()) {
    tip(kEmptyBroadcastText);
    return;
  }
  // Any code other than 3, 2 or 1, such as -1 for sent, clears the text field.
  switch (mServices.sendBroadCast(text)) {
    case 3:
      tip(kManagerOnlyText);
      break;
    case 2:
      tip(kForbiddenWordText);
      break;
    case 1:
      tip(kHiddenBroadcastText);
      break;
    default:
      mView.clearBroadcastText();
      break;
  }
}

// Users by number.

void QMRoomManagePanels::setWillManagerUserItem(const std::shared_ptr<QVUserItem>& user) {
  // A user picked while the panel shows another segment is dropped, not kept for later.
  if (!user || !mView.userViewShown()) return;
  mView.fillUser(user->idString(), user->name());
}

void QMRoomManagePanels::limitSpeak(const UserManageForm& form) { manageById(form, manage::kMute); }
void QMRoomManagePanels::allowSpeak(const UserManageForm& form) { manageById(form, manage::kUnmute); }
void QMRoomManagePanels::cancelKickUser(const UserManageForm& form) { manageById(form, manage::kCancelKick); }
void QMRoomManagePanels::cancelKickUserWithIP(const UserManageForm& form) { manageById(form, manage::kCancelIPBan); }

void QMRoomManagePanels::kickUser(const UserManageForm& form) {
  // The row is added to manage::kKick, so rows 1 and 2 give kKick + 1 and kKick + 2; -1 or any row
  // outside 0 to 2 falls back to row 0.
  const int row = form.kickRow >= 0 && form.kickRow <= 2 ? form.kickRow : 0;
  manageById(form, manage::kKick + row);
}

void QMRoomManagePanels::kickUserWithIP(const UserManageForm& form) {
  // Only row 1 picks the for-ever ban; row 0, -1 and any other value give the timed ban.
  manageById(form, form.ipBanRow == 1 ? manage::kIPBanForEver : manage::kTimedIPBan);
}

void QMRoomManagePanels::manageById(const UserManageForm& form, std::int32_t type) {
  if (form.id.empty()) {
    tip(kEmptyIdText);
    return;
  }
  // Text that fails to parse becomes 0 and is then judged by isNotUserItem like any other number.
  const auto id = idOf(form.id).value_or(0);
  if (QVUitilyText::isNotUserItem(id)) {
    tip(kNotUserText);
    return;
  }
  const auto room = mEnvironment.session->currentRoomItem();
  std::shared_ptr<QVUserItem> target = room ? room->userItemWithId(id) : nullptr;
  if (!target) {
    // Someone who left may still be kicked or banned by number.
    target = std::make_shared<QVUserItem>(mEnvironment.session);
    target->setID(id);
  }
  std::int32_t hours = 0;
  // Only the two timed types read an hours field. Input such as "", "0" or "2h" clears that field,
  // shows the hours placeholder and sends nothing. Other types send 0.
  if (type == manage::kTimedKick || type == manage::kTimedIPBan) {
    const int field = type == manage::kTimedKick ? View::kKickHours : View::kIPBanHours;
    const auto entered = manage::hoursOf(type == manage::kTimedKick ? form.hoursKick : form.hoursIPBan);
    if (!entered) {
      mView.setHoursText(field, "");
      mView.setHoursPlaceholder(field, QMUserListController::kHoursPlaceholder);
      return;
    }
    hours = *entered;
  }
  const std::string reason = form.reason.empty() ? manage::kDefaultReason : form.reason;
  // The service takes minutes: 24 entered hours go out as 1440.
  const std::int32_t answer = mServices.manageUserWithUserID(*target, type, hours * 60, reason);
  if (answer == manage::kNoPower || answer == manage::kTargetNotBelow) {
    tip(manage::kNoPowerText);
  } else if (answer == manage::kNoNetwork) {
    tip(kNoNetworkText);
  }
}

void QMRoomManagePanels::hoursChanged(int field, const std::string& text) {
  // Only text longer than kHoursDigits is rewritten, keeping its leading characters.
  if (text.size() > manage::kHoursDigits) mView.setHoursText(field, manage::cutHours(text));
}

void QMRoomManagePanels::controlTextDidEndEditing() {
  mView.setHoursPlaceholder(View::kKickHours, "");
  mView.setHoursPlaceholder(View::kIPBanHours, "");
}

// Room settings.

void QMRoomManagePanels::settingsViewDidLoad() {
  updateContentValue();
  const auto me = mEnvironment.session->currentUserItem();
  // With no current user the switches stay enabled; only power equal to kNoManagePower disables
  // them.
  mView.setSwitchesEnabled(!me || me->power() != manage::kNoManagePower);
}

void QMRoomManagePanels::updateContentValue() {
  const auto room = mEnvironment.session->currentRoomItem();
  if (!room) return;
  RoomSettingsValues values;
  values.locked = room->isLock();
  // The password is shown only for a locked room, and each flag negates the room's allow flag, so
  // a ticked box means that feature is off.
  if (values.locked) values.password = room->password();
  values.limitFlower = !room->allowFlowers();
  values.limitPublicChat = !room->allowPublicChat();
  values.closeMedia = !room->openVideo();
  mView.showSettings(values);
}

void QMRoomManagePanels::changeRoomInfo(bool locked, const std::string& password, const std::string& topic,
                                        const std::string& salutatory) {
  const std::int32_t answer = mServices.modifyRoomProperty(locked, password, topic, salutatory);
  if (answer == manage::kNoNetwork) {
    tip(kNoNetworkText);
  } else if (answer == manage::kNoPower) {
    tip(kAdminOnlyText);
  }
}

void QMRoomManagePanels::lockActionSubmit(bool lockedRow, const std::string& password) {
  const auto room = mEnvironment.session->currentRoomItem();
  if (!room) return;
  if (lockedRow && password.empty()) {
    tip(kEmptyPasswordText);
    return;
  }
  // Unlocking sends an empty password; the topic and welcome text are resent as they are, empty
  // when the room has none.
  changeRoomInfo(lockedRow, lockedRow ? password : std::string(), room->topic().value_or(""),
                 room->salutatory().value_or(""));
}

void QMRoomManagePanels::sendWelcomeIntro(const std::string& text) {
  const auto room = mEnvironment.session->currentRoomItem();
  if (!room) return;
  changeRoomInfo(room->isLock(), room->password(), room->topic().value_or(""), text);
}

// Callers choose the no-power tip: public chat passes the admin-only text, flowers and media the
// general one.
void QMRoomManagePanels::switchAnswer(std::int32_t answer, const char* noPowerText) {
  if (answer == manage::kNoNetwork) {
    tip(kNoNetworkText);
  } else if (answer == manage::kNoPower) {
    tip(noPowerText);
  }
}

void QMRoomManagePanels::limitPublicChat(bool ticked) {
  // The tick is inverted into the enable flag, so ticking the box sends false.
  switchAnswer(mServices.modifyRoomStateRQ(kPublicChat, !ticked), kAdminOnlyText);
}

void QMRoomManagePanels::limitFlower(bool ticked) {
  switchAnswer(mServices.modifyRoomStateRQ(kFlowers, !ticked), kNoPowerText);
}

void QMRoomManagePanels::closeMedia(bool ticked) {
  switchAnswer(mServices.ManageMicState(QVRoomWebClientManager::kMicStateVideo, !ticked), kNoPowerText);
}

}  // namespace qv::ui
