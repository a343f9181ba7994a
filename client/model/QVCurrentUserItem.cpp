/*
 * Holds the signed-in user's state beyond QVUserItem: the balance, the entered room, the hall's
 * room themes and hidden rooms, the saved, recent and recommended room lists, purchase records and
 * the saved login. Themes are kept in mThemeDic under their id in decimal, and they are built from
 * theme nodes. Rooms are then added to their theme, or to the hidden list when they are hidden.
 * Every room lookup and search scans the themes and then the hidden rooms, so themes must be set
 * before rooms are added. The balance and current room are guarded by mFieldsLock, and balance
 * changes are posted as "BalanceChange" on the main loop.
 */
#include "client/model/QVCurrentUserItem.h"

#include <algorithm>
#include <limits>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/NotificationCenter.h"

namespace qv {

namespace {

using nlohmann::json;

// Posted after setValuesWithBalanceValue and after addBalanceValue, but only when the balance was
// changed.
constexpr char kBalanceChange[] = "BalanceChange";

// Every theme key goes through here, so keys built from a node id and from an "id" attribute
// agree, e.g. 42 gives "42".
std::string themeKey(std::int64_t id) { return std::to_string(id); }

}  // namespace

// One entry becomes a one-member object from the decimal id to the name, e.g. {"42":"Lobby"}.
json QVRoomListEntry::archived() const { return json{{std::to_string(ID), name}}; }

QVRoomListEntry QVRoomListEntry::fromArchive(const json& entry) {
  QVRoomListEntry room;
  // A non-object or empty entry gives a default entry; only the first member is read and any
  // others are ignored.
  if (!entry.is_object() || entry.empty()) return room;
  const auto first = entry.begin();
  room.ID = QVStringCategory::longLongValue(first.key());
  // A non-string value leaves the name at its default.
  if (first->is_string()) room.name = first->get<std::string>();
  return room;
}

QVCurrentUserItem::QVCurrentUserItem(QVSession& session) : QVUserItem(&session), mSession(session) {
  mHostIP = session.uitily().deviceIPAdress();
  // Restores the recent rooms that writeRecentRooms archived; a non-array archive is ignored, and
  // so is any element that is not an object.
  const std::optional<json> recent = session.uitily().localListWithFileName(archives::kRecentRoomList);
  if (recent && recent->is_array()) {
    for (const json& entry : *recent) {
      if (entry.is_object()) mRecentEnterRoomList.push_back(QVRoomListEntry::fromArchive(entry));
    }
  }
}

// Carries the hall state over to the item of a newly signed-in account. The entered room stays,
// but its people, mics, queue and gifts are forgotten. Saved rooms, purchases and credentials are
// not copied.
void QVCurrentUserItem::takeOverFrom(const QVCurrentUserItem& previous) {
  mHostIP = previous.mHostIP;
  mThemeDic = previous.mThemeDic;
  mHideRoomList = previous.mHideRoomList;
  const std::shared_ptr<QVCurrentRoomItem> room = previous.currentRoomItem();
  setCurrentRoomItem(room);
  // The room is cleared after it is installed here; the previous item still refers to the same
  // room.
  if (room) room->clearUserDataForSwitchUser();
  mRoomListLoaded = previous.mRoomListLoaded;
  mRecentEnterRoomList = previous.mRecentEnterRoomList;
  mRecommentRoomList = previous.mRecommentRoomList;
  mShouldRefreshAnyamicInfo = previous.mShouldRefreshAnyamicInfo;
}

void QVCurrentUserItem::setName(const std::string& name) {
  // The saved account record is rewritten so the stored values follow the new name.
  QVUserItem::setName(name);
  addSaveUserItem();
}

void QVCurrentUserItem::setPhoneNum(std::int32_t number) {
  // The saved account record is rewritten so the stored values follow the change.
  QVUserItem::setPhoneNum(number);
  addSaveUserItem();
}

void QVCurrentUserItem::changePasswordSuc() {
  // Clearing the moved-from string makes the pending password surely empty before the login is
  // saved with the new one.
  mPassword = std::move(mNnewPassword);
  mNnewPassword.clear();
  saveCurrentUserLogIn();
}

void QVCurrentUserItem::setValuesWithBalanceValue(std::int32_t balance) {
  // Replaces the balance rather than adding to it.
  assign(mUserBalance, static_cast<std::int64_t>(balance));
  mSession.notifications().postOnMainLoop(kBalanceChange);
}

void QVCurrentUserItem::addBalanceValue(std::int64_t amount, std::int64_t userID) {
  // Only a positive amount for the signed-in user's own id counts; anything else returns without a
  // notification.
  if (amount <= 0 || userID != ID()) return;
  {
    std::lock_guard lock(mFieldsLock);
    // The amount comes from a peer's record: a sum past the largest balance
    // stays at it rather than wrapping round to a negative one.
    if (__builtin_add_overflow(mUserBalance, amount, &mUserBalance)) {
      // E.g. a balance of max-5 plus 10 stays at max.
      mUserBalance = std::numeric_limits<std::int64_t>::max();
    }
  }
  // Posted after the lock is released.
  mSession.notifications().postOnMainLoop(kBalanceChange);
}

void QVCurrentUserItem::setValuesWithServiceType(std::int32_t serviceType, std::int32_t level) {
  // Type 1 sets the VIP level and type 2 the peer level; any other type is ignored.
  if (serviceType == 1) setVipLevel(level);
  if (serviceType == 2) setPeerLevel(level);
}

void QVCurrentUserItem::clearData() {
  // Leaving drops the room and resets power to 0, which also affects isCanSpeaker on a later room.
  setCurrentRoomItem(nullptr);
  setPower(0);
}

bool QVCurrentUserItem::isNeedTipUnReadSetting() const { return mSession.uitily().getUserTipUnReadSetting(); }

bool QVCurrentUserItem::shouldShowVideo() const { return mSession.uitily().getUserSwitchViedoIndex(); }

bool QVCurrentUserItem::shouldPlayAudio() const { return mSession.uitily().getUserSwitchAudioIndex(); }

void QVCurrentUserItem::setCurrentRoomItem(std::shared_ptr<QVCurrentRoomItem> room) {
  // Declared before the guard, so it is destroyed after the guard: the old room's last release
  // runs outside mFieldsLock.
  std::shared_ptr<QVCurrentRoomItem> previous;
  std::lock_guard lock(mFieldsLock);
  previous = std::move(mCurrentRoomItem);  // released after the lock
  mCurrentRoomItem = std::move(room);
}

void QVCurrentUserItem::setUpCurrentRoomItemWithRoomItem(const QVRoomItem& room) {
  // A fresh current room for each entry, with the hall room's fields.
  setCurrentRoomItem(QVCurrentRoomItem::initWithRoomItem(room, &mSession));
}

void QVCurrentUserItem::setCurrentRoomValuesWithDic(const json& dic) {
  // Does nothing without a current room.
  if (const std::shared_ptr<QVCurrentRoomItem> room = currentRoomItem()) room->setValueWithDic(dic);
}

bool QVCurrentUserItem::setCurrentRoomValuesWithXMLData(std::string bytes) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoomItem();
  // False without a current room, else whatever parse reports.
  if (!room) return false;
  room->setReceivedData(std::move(bytes));
  return room->parse();
}

void QVCurrentUserItem::setThemeDicWithArray(std::vector<QVXmlElement> nodes) {
  mRoomThemeList = std::move(nodes);
  setThemeDicPart();
}

void QVCurrentUserItem::setThemeDicPart() {
  // Each node builds a new theme item that replaces the item stored under the same id. Themes with
  // other ids stay.
  for (const QVXmlElement& node : mRoomThemeList) {
    std::shared_ptr<QVRoomThemeItem> theme = QVRoomThemeItem::initWithXML(node, &mSession);
    mThemeDic[themeKey(theme->nodeID())] = std::move(theme);
  }
  // The hall delegate hears this once per call, even for an empty node list.
  mSession.postToHallDelegate([](QVHallDelegate& hall) { hall.OnRefreshThemeList(); });
}

void QVCurrentUserItem::setThemeRoomListWithArray(const std::vector<QVXmlElement>& dynamicNodes,
                                                  const std::vector<QVXmlElement>& roomNodes,
                                                  const std::vector<QVXmlElement>& pictureNodes) {
  // The theme is picked by the first dynamic node's "id". An empty list or an unknown theme does
  // nothing. Pictures are set before rooms.
  if (dynamicNodes.empty()) return;
  const auto theme = mThemeDic.find(themeKey(dynamicNodes.front().longLongAttribute("id")));
  if (theme == mThemeDic.end()) return;
  theme->second->setRoomListArrayPic(pictureNodes);
  theme->second->setRoomListArray(roomNodes);
}

void QVCurrentUserItem::setThemeRoomListAnyamicInfoWithArray(const std::vector<QVXmlElement>& themeNodes,
                                                             const std::vector<QVXmlElement>& figureNodes) {
  // The theme is picked by the first theme node's "id"; an empty list or an unknown theme does
  // nothing.
  if (themeNodes.empty()) return;
  const auto theme = mThemeDic.find(themeKey(themeNodes.front().longLongAttribute("id")));
  if (theme == mThemeDic.end()) return;
  theme->second->setRoomAnyamicInfoArray(figureNodes);
}

void QVCurrentUserItem::addRoomThemeItemAtThemeDic(std::shared_ptr<QVRoomThemeItem> theme) {
  if (!theme) return;
  mThemeDic[themeKey(theme->nodeID())] = std::move(theme);
}

void QVCurrentUserItem::addRoomItemAtTheme(std::shared_ptr<QVRoomItem> room) {
  if (!room) return;
  // Hidden rooms belong to no theme but are still found by lookup and search.
  if (room->isHide()) {
    mHideRoomList.push_back(std::move(room));
    return;
  }
  const auto theme = mThemeDic.find(themeKey(room->themeID()));
  // A room whose theme is not listed is dropped.
  if (theme != mThemeDic.end()) theme->second->addRoomItemAtRoomList(std::move(room));
}

std::vector<std::string> QVCurrentUserItem::roomThemeIDList() const {
  std::vector<std::shared_ptr<QVRoomThemeItem>> themes;
  for (const auto& [key, theme] : mThemeDic) themes.push_back(theme);
  // Stable, so themes that tie under sortWithDispOrder keep the map's key order.
  std::ranges::stable_sort(themes, [](const auto& a, const auto& b) { return a->sortWithDispOrder(*b) < 0; });
  std::vector<std::string> ids;
  for (const auto& theme : themes) ids.push_back(themeKey(theme->nodeID()));
  return ids;
}

std::shared_ptr<QVRoomThemeItem> QVCurrentUserItem::roomThemeItemWithIndex(std::int32_t index) const {
  const std::vector<std::string> ids = roomThemeIDList();
  // The display order is rebuilt and sorted on every call; an out-of-range index gives null.
  if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return nullptr;
  return mThemeDic.at(ids[static_cast<std::size_t>(index)]);
}

std::vector<std::string> QVCurrentUserItem::roomThemeNameList() const {
  std::vector<std::string> names;
  // Names come in the same order as roomThemeIDList, so name i belongs to
  // roomThemeItemWithIndex(i).
  for (const std::string& id : roomThemeIDList()) names.push_back(mThemeDic.at(id)->nodeName());
  return names;
}

std::shared_ptr<QVRoomItem> QVCurrentUserItem::roomItemWithRoomID(std::int64_t roomID) const {
  std::shared_ptr<QVRoomItem> found;
  // The scan never stops early, so the last match wins: a hidden room shadows a theme room with
  // the same id.
  for (const auto& [key, theme] : mThemeDic) {
    for (const std::shared_ptr<QVRoomItem>& room : theme->roomList()) {
      if (room->ID() == roomID) found = room;
    }
  }
  for (const std::shared_ptr<QVRoomItem>& room : mHideRoomList) {
    if (room->ID() == roomID) found = room;
  }
  return found;
}

std::vector<std::shared_ptr<QVRoomItem>> QVCurrentUserItem::searchMatchRoomListWith(const std::string& key,
                                                                                    std::int32_t type) const {
  std::vector<std::shared_ptr<QVRoomItem>> matches;
  // The name always matches ignoring case. The id matches as a substring only for type 0, e.g. key
  // "12" matches room 3120.
  const auto test = [&](const std::shared_ptr<QVRoomItem>& room) {
    if (QVStringCategory::containsIgnoringCase(room->name(), key) ||
        (type == 0 && room->idString().find(key) != std::string::npos)) {
      matches.push_back(room);
    }
  };
  for (const auto& [id, theme] : mThemeDic) std::ranges::for_each(theme->roomList(), test);
  std::ranges::for_each(mHideRoomList, test);
  return matches;
}

bool QVCurrentUserItem::isSaveRoomWithRoomID(std::int64_t roomID) const {
  return std::ranges::any_of(mSaveRoomList, [roomID](const QVRoomListEntry& room) { return room.ID == roomID; });
}

void QVCurrentUserItem::addStoreRoom(std::int64_t roomID, const std::string& roomName) {
  // Once the room list is loaded, a room the hall does not know is refused; before that, any id is
  // accepted. Duplicates are refused, and the newest goes to the front.
  if (mRoomListLoaded && !roomItemWithRoomID(roomID)) return;
  if (isSaveRoomWithRoomID(roomID)) return;
  mSaveRoomList.insert(mSaveRoomList.begin(), QVRoomListEntry{roomID, roomName});
}

void QVCurrentUserItem::removeStoreRoom(std::int64_t roomID) {
  std::erase_if(mSaveRoomList, [roomID](const QVRoomListEntry& room) { return room.ID == roomID; });
}

std::optional<QVRoomListEntry> QVCurrentUserItem::recentRoomItemWithRoomID(std::int64_t roomID) const {
  const auto found = std::ranges::find(mRecentEnterRoomList, roomID, &QVRoomListEntry::ID);
  if (found == mRecentEnterRoomList.end()) return std::nullopt;
  return *found;
}

bool QVCurrentUserItem::isRecentRoomWithRoomID(std::int64_t roomID) const {
  return recentRoomItemWithRoomID(roomID).has_value();
}

void QVCurrentUserItem::addRecentRoom(std::int64_t roomID, const std::optional<std::string>& roomName) {
  const auto found = std::ranges::find(mRecentEnterRoomList, roomID, &QVRoomListEntry::ID);
  if (found != mRecentEnterRoomList.end()) {
    // Moves the entry to the front and keeps the others' order, e.g. [A,B,C] entering C gives
    // [C,A,B]. The stored name is not updated.
    std::rotate(mRecentEnterRoomList.begin(), found, found + 1);
  } else {
    // A missing name is stored as an empty string.
    mRecentEnterRoomList.insert(mRecentEnterRoomList.begin(), QVRoomListEntry{roomID, roomName.value_or("")});
  }
  writeRecentRooms();
}

void QVCurrentUserItem::RemoveRecentRoom(std::int64_t roomID, const std::string& /*roomName*/) {
  // The name argument is ignored; every entry with the id is removed.
  std::erase_if(mRecentEnterRoomList, [roomID](const QVRoomListEntry& room) { return room.ID == roomID; });
  writeRecentRooms();
}

void QVCurrentUserItem::writeRecentRooms() {
  // Beyond kMaxRecentRooms, the oldest entries at the end are dropped, in memory as well as in the
  // archive.
  if (mRecentEnterRoomList.size() > kMaxRecentRooms) mRecentEnterRoomList.resize(kMaxRecentRooms);
  json list = json::array();
  for (const QVRoomListEntry& room : mRecentEnterRoomList) list.push_back(room.archived());
  mSession.uitily().recodeListAtApplicationResource(list, archives::kRecentRoomList);
}

bool QVCurrentUserItem::removeNoExistRoomInRoomList(std::vector<QVRoomListEntry>& list) const {
  // True when at least one entry was removed.
  return std::erase_if(list, [this](const QVRoomListEntry& room) { return !roomItemWithRoomID(room.ID); }) > 0;
}

void QVCurrentUserItem::setRecommentRoomListWithList(const json& list) {
  if (!list.is_array()) return;
  // Appends to the list without clearing it. Non-object, empty or id ≤ 0 entries are skipped. A
  // known room is reused, else a new item is made with the given name (empty when absent).
  for (const json& dic : list) {
    if (!dic.is_object() || dic.empty()) continue;
    const std::int64_t id = jsonLongLong(dic, "id");
    if (id <= 0) continue;
    std::shared_ptr<QVRoomItem> room = roomItemWithRoomID(id);
    if (!room) room = QVRoomItem::initWithRoomID(id, jsonString(dic, "name").value_or(""), mSession.imageHosts());
    mRecommentRoomList.push_back(std::move(room));
  }
}

void QVCurrentUserItem::sortRecommentRoomList() {
  // Stable, so rooms that tie keep their arrival order.
  std::ranges::stable_sort(mRecommentRoomList,
                           [](const auto& a, const auto& b) { return a->sortRoomListSelector(*b) < 0; });
}

void QVCurrentUserItem::addPurchaseValueWithList(const json& records) {
  if (!records.is_array() || records.empty()) return;
  // Pay time and month are taken from the last record of the batch; every record is then appended.
  const json& last = records.back();
  mRechargePayTime = jsonText(last, "pay_time").value_or("");
  mRechargeListMonth = jsonText(last, "month").value_or("");
  for (const json& record : records) mPurchaseList.push_back(record);
}

void QVCurrentUserItem::clearPurchaseList() {
  mPurchaseList = json::array();
  mRechargeListMonth.clear();
  mRechargePayTime.clear();
}

void QVCurrentUserItem::saveCurrentUserLogIn() {
  // Guests are never saved. The user name is stored under kUDID, and the password only when the
  // save-password setting is on.
  if (isGuest()) return;
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  if (!mUserName.empty()) defaults.setString(keys::kUDID, mUserName);
  if (!mPassword.empty() && defaults.boolForKey(keys::kSaveUserPassword)) {
    defaults.setString(keys::kPassword, mPassword);
    addSaveUserItem();
  }
  defaults.synchronize();
}

void QVCurrentUserItem::saveCurrentUserChirrupLogIn() {
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  // Returns when saving user info is off or the user is a guest.
  if (!defaults.boolForKey(keys::kSaveUserInfo) || isGuest()) return;
  if (!mUserName.empty()) defaults.setString(keys::kChirrupUserName, mChirrupUserName);
  defaults.synchronize();
}

void QVCurrentUserItem::addSaveUserItem() {
  QVUitily& uitily = mSession.uitily();
  QVUserDefaults& defaults = uitily.userDefaults();
  // The id and phone number are written on every call, guests included. The account record is
  // written only with a user name, a password and the save-password setting on.
  defaults.setInteger(keys::kPhotoNum, phoneNum());
  defaults.setInteger(keys::kUserID, ID());
  defaults.synchronize();
  if (mUserName.empty() || mPassword.empty() || !defaults.boolForKey(keys::kSaveUserPassword)) return;

  QVSavedAccount account;
  account.UDID = mUserName;
  account.Password = mPassword;
  // An empty display name falls back to the id in decimal.
  account.Name = name().empty() ? std::to_string(ID()) : name();
  const std::optional<QVSavedAccount> saved = uitily.savedAccounts().account(mUserName);
  // Once an account was saved as chirrup it stays so; login type 1 also sets it.
  account.chirrup = (saved && saved->chirrup) || mUserLoginType == 1;
  account.photoNum = phoneNum();
  account.UserID = ID();
  uitily.savedAccounts().saveAccount(account);
}

}  // namespace qv
