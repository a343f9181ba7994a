#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVUserItem.h"
#include "client/model/QVXmlDocument.h"

namespace qv {

class QVCurrentRoomItem;
class QVRoomItem;
class QVRoomThemeItem;
class QVSession;

// A room in the store or recent-room list, by id and name. Archived as a
// one-entry object {"<id>": name}.
struct QVRoomListEntry {
  std::int64_t ID = 0;
  std::string name;

  bool operator==(const QVRoomListEntry&) const = default;

  nlohmann::json archived() const;
  // An object that is empty, or whose key is no number, reads as id 0.
  static QVRoomListEntry fromArchive(const nlohmann::json& entry);
};

// The signed-in user and the root of the login state: the account, the
// hall's themes and room lists, the store and recent rooms, the recommended
// rooms, the purchase records and the entered room. It keeps the remembered
// login and the saved-account list up to date; passwords go to the secret
// store only, never to the settings file or an archive.
//
// Main thread, except what QVUserItem allows any thread and the entered
// room. Lists handed out are copies.
class QVCurrentUserItem : public QVUserItem {
 public:
  static constexpr std::size_t kMaxRecentRooms = 20;
  static constexpr std::int32_t kCharactersNumOfChat = 145;
  static constexpr std::int32_t kCharactersNumOfLoudSpeaker = 200;

  // Reads the recent-room list ("path_recentRoomList") and this device's
  // address. `session` must outlive the item.
  explicit QVCurrentUserItem(QVSession& session);

  // The hand-over at a new login: takes the previous user's device address,
  // hall lists, recent and recommended rooms and entered room (whose people
  // are cleared).
  void takeOverFrom(const QVCurrentUserItem& previous);

  // Account data. Setting the name or the photo number saves the account.
  void setName(const std::string& name) override;
  void setPhoneNum(std::int32_t number) override;
  const std::string& userName() const { return mUserName; }
  void setUserName(std::string name) { mUserName = std::move(name); }
  const std::string& password() const { return mPassword; }
  void setPassword(std::string password) { mPassword = std::move(password); }
  // A requested new password, until the change is confirmed.
  const std::string& nnewPassword() const { return mNnewPassword; }
  void setNnewPassword(std::string password) { mNnewPassword = std::move(password); }
  // The pending new password becomes the password, and the login is kept.
  void changePasswordSuc();
  const std::string& chirrupUserName() const { return mChirrupUserName; }
  void setChirrupUserName(std::string name) { mChirrupUserName = std::move(name); }
  const std::string& chirrupPassword() const { return mChirrupPassword; }
  void setChirrupPassword(std::string password) { mChirrupPassword = std::move(password); }
  // 1 for a login through a microblog or QQ account, else 0.
  std::int32_t userLoginType() const { return mUserLoginType; }
  void setUserLoginType(std::int32_t type) { mUserLoginType = type; }
  bool isNew() const { return mIsNew; }
  void setIsNew(bool isNew) { mIsNew = isNew; }
  // This device's address when the item was made; "" without one.
  const std::string& hostIP() const { return mHostIP; }

  std::int64_t userBalance() const { return locked(mUserBalance); }
  // Sets the balance and posts "BalanceChange" on the main loop.
  void setValuesWithBalanceValue(std::int32_t balance);
  // Adds a positive amount for this user and posts "BalanceChange"; nothing
  // otherwise.
  void addBalanceValue(std::int64_t amount, std::int64_t userID);
  // Service type 1 sets the VIP level, 2 the peer level.
  void setValuesWithServiceType(std::int32_t serviceType, std::int32_t level);
  std::string showUserBalance() const { return std::to_string(userBalance()); }
  std::int32_t charactersNumOfChat() const { return kCharactersNumOfChat; }
  std::int32_t charactersNumOfLoudSpeaker() const { return kCharactersNumOfLoudSpeaker; }
  // Leaves the entered room and the rank held in it.
  void clearData();
  bool isNeedTipUnReadSetting() const;
  bool shouldShowVideo() const;
  bool shouldPlayAudio() const;

  // The entered room. Any thread.
  std::shared_ptr<QVCurrentRoomItem> currentRoomItem() const { return locked(mCurrentRoomItem); }
  void setCurrentRoomItem(std::shared_ptr<QVCurrentRoomItem> room);
  // Enters `room`: a new entered room made from it.
  void setUpCurrentRoomItemWithRoomItem(const QVRoomItem& room);
  void setCurrentRoomValuesWithDic(const nlohmann::json& dic);
  // Has the entered room read the XML reply; false without a room or when
  // the reply was not read whole.
  bool setCurrentRoomValuesWithXMLData(std::string bytes);

  // Themes of the hall, by id as decimal text.
  std::map<std::string, std::shared_ptr<QVRoomThemeItem>> themeDic() const { return mThemeDic; }
  // The theme nodes of the last theme list.
  std::vector<QVXmlElement> roomThemeList() const { return mRoomThemeList; }
  // Keeps the theme list's nodes and builds the themes from them.
  void setThemeDicWithArray(std::vector<QVXmlElement> nodes);
  // One theme per node (a repeated id replaces the earlier theme), then
  // OnRefreshThemeList to the hall delegate. Themes already held stay.
  void setThemeDicPart();
  // A theme's room list reply: the theme named by the first dynamic node
  // gets the pictures and then the rooms.
  void setThemeRoomListWithArray(const std::vector<QVXmlElement>& dynamicNodes,
                                 const std::vector<QVXmlElement>& roomNodes,
                                 const std::vector<QVXmlElement>& pictureNodes);
  // A theme's live figures: the theme named by the first theme node takes
  // them.
  void setThemeRoomListAnyamicInfoWithArray(const std::vector<QVXmlElement>& themeNodes,
                                            const std::vector<QVXmlElement>& figureNodes);
  void addRoomThemeItemAtThemeDic(std::shared_ptr<QVRoomThemeItem> theme);
  // A hidden room goes to the hidden rooms, any other to its theme's rooms
  // (nowhere when the theme is unknown).
  void addRoomItemAtTheme(std::shared_ptr<QVRoomItem> room);
  std::vector<std::shared_ptr<QVRoomItem>> hideRoomList() const { return mHideRoomList; }
  // Theme ids by display order.
  std::vector<std::string> roomThemeIDList() const;
  // Nothing when the index is outside roomThemeIDList.
  std::shared_ptr<QVRoomThemeItem> roomThemeItemWithIndex(std::int32_t index) const;
  std::vector<std::string> roomThemeNameList() const;
  // The room of the hall lists with that id (the last one found: themes,
  // then hidden rooms); nothing when none.
  std::shared_ptr<QVRoomItem> roomItemWithRoomID(std::int64_t roomID) const;
  // Rooms whose name contains `key`, ignoring letter case, and with type 0
  // also those whose id in decimal contains it.
  std::vector<std::shared_ptr<QVRoomItem>> searchMatchRoomListWith(const std::string& key, std::int32_t type) const;
  bool roomListLoaded() const { return mRoomListLoaded; }
  void setRoomListLoaded(bool loaded) { mRoomListLoaded = loaded; }
  bool shouldRefreshAnyamicInfo() const { return mShouldRefreshAnyamicInfo; }
  void setShouldRefreshAnyamicInfo(bool refresh) { mShouldRefreshAnyamicInfo = refresh; }

  // Store rooms, newest first.
  std::vector<QVRoomListEntry> saveRoomList() const { return mSaveRoomList; }
  bool isSaveRoomWithRoomID(std::int64_t roomID) const;
  // Puts the room in front; nothing when it is stored already, or when the
  // hall lists are loaded and do not know it.
  void addStoreRoom(std::int64_t roomID, const std::string& roomName);
  void removeStoreRoom(std::int64_t roomID);

  // Recent rooms, newest first, at most kMaxRecentRooms; each change is
  // archived at once.
  std::vector<QVRoomListEntry> recentEnterRoomList() const { return mRecentEnterRoomList; }
  std::optional<QVRoomListEntry> recentRoomItemWithRoomID(std::int64_t roomID) const;
  bool isRecentRoomWithRoomID(std::int64_t roomID) const;
  // A listed room moves to the front under its old name; another is put in
  // front.
  void addRecentRoom(std::int64_t roomID, const std::optional<std::string>& roomName);
  void RemoveRecentRoom(std::int64_t roomID, const std::string& roomName);
  // Drops the entries whose room the hall lists do not know; whether any went.
  bool removeNoExistRoomInRoomList(std::vector<QVRoomListEntry>& list) const;

  // Recommended rooms: appends one room per dictionary of the list whose
  // "id" is above 0 (the hall's own room when it knows the id).
  void setRecommentRoomListWithList(const nlohmann::json& list);
  void sortRecommentRoomList();
  std::vector<std::shared_ptr<QVRoomItem>> recommentRoomList() const { return mRecommentRoomList; }

  // Purchase records: appends a page of them; its last record's "pay_time"
  // and "month" mark where the next page starts.
  void addPurchaseValueWithList(const nlohmann::json& records);
  // Forgets the records and where the next page starts.
  void clearPurchaseList();
  nlohmann::json purchaseList() const { return mPurchaseList; }
  const std::string& rechargeListMonth() const { return mRechargeListMonth; }
  const std::string& rechargePay_time() const { return mRechargePayTime; }

  // The remembered login: the login name, and with "saveUserPassword" on
  // the password (in the secret store) and the saved account. Nothing for a
  // guest.
  void saveCurrentUserLogIn();
  // The microblog login name, with "saveUserInfo" on. Nothing for a guest.
  void saveCurrentUserChirrupLogIn();
  // Records the photo number and id; with a login name, a password and
  // "saveUserPassword" on, also saves the account in the saved-account list
  // (replacing its entry, the least recently saved making room when full).
  void addSaveUserItem();

 private:
  void writeRecentRooms();
  QVSession& mSession;

  std::int64_t mUserBalance = 0;  // guarded by the fields lock
  std::shared_ptr<QVCurrentRoomItem> mCurrentRoomItem;  // guarded by the fields lock

  std::string mPassword;
  std::string mNnewPassword;
  std::map<std::string, std::shared_ptr<QVRoomThemeItem>> mThemeDic;
  std::vector<std::shared_ptr<QVRoomItem>> mHideRoomList;
  bool mRoomListLoaded = false;
  std::vector<QVRoomListEntry> mSaveRoomList;
  std::vector<QVRoomListEntry> mRecentEnterRoomList;
  std::vector<std::shared_ptr<QVRoomItem>> mRecommentRoomList;
  std::string mHostIP;
  std::string mUserName;
  bool mIsNew = false;
  std::string mChirrupUserName;
  std::string mChirrupPassword;
  std::int32_t mUserLoginType = 0;
  std::vector<QVXmlElement> mRoomThemeList;
  bool mShouldRefreshAnyamicInfo = false;
  std::string mRechargeListMonth;
  std::string mRechargePayTime;
  nlohmann::json mPurchaseList = nlohmann::json::array();
};

}  // namespace qv
