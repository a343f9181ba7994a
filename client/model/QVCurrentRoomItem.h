#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVLockedList.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVXmlDocument.h"

namespace qv {

class QVAVSInfoItem;
class QVBaseMessageItem;
class QVGiftItem;
class QVMicInfoItem;
class QVSession;
class QVSourceGiftCategoryItem;
class QVUserItem;

// The room the user has entered (or is entering): the hall's room item with
// the room server's address, the values of the room login, the people in it,
// its mics and the queue for them, the media servers it offers, its gift
// catalogue and the rooms recommended meanwhile. It hangs off the signed-in
// user; a new one is made for each entry. It keeps no chat lines.
//
// Any thread: the room manager fills it on the main thread, its chat workers
// look users up and record private exchanges, the engine's threads look
// speakers up. Each list has its own lock, taken by every access and never
// together with another list's; lists handed out are copies. A user is
// listed once per id, and a mic once per index.
class QVCurrentRoomItem : public QVRoomItem {
 public:
  using UserList = std::vector<std::shared_ptr<QVUserItem>>;
  using MicList = std::vector<std::shared_ptr<QVMicInfoItem>>;
  using AvsList = std::vector<std::shared_ptr<QVAVSInfoItem>>;
  using GiftCategoryList = std::vector<std::shared_ptr<QVSourceGiftCategoryItem>>;
  using GiftList = std::vector<std::shared_ptr<QVGiftItem>>;
  using RoomList = std::vector<std::shared_ptr<QVRoomItem>>;

  // Bits of the state and property words.
  static constexpr std::int32_t kAllowFlowersBit = 0x1;
  static constexpr std::int32_t kAllowPublicChatBit = 0x2;
  static constexpr std::int64_t kOpenVideoBit = 0x200;
  static constexpr std::int64_t kBigVideoMask = 0x60000000;
  // The one kind getRoomProperty answers.
  static constexpr std::int64_t kVideoPropertyKind = 512;
  // The mic whose video is shown large, at first.
  static constexpr std::uint64_t kDefaultMicIndex = 1;
  static constexpr char kEveryoneName[] = "所有人";
  static constexpr char kSelfName[] = "我";

  // `session` (may be null: no signed-in user to answer for, no delegate to
  // tell, no settings) must outlive the item.
  explicit QVCurrentRoomItem(QVSession* session = nullptr) : mSession(session) {}
  static std::shared_ptr<QVCurrentRoomItem> initWithId(std::int64_t roomID, QVSession* session);
  // The hall room's fields, as QVRoomItem::initWithRoomItem copies them.
  static std::shared_ptr<QVCurrentRoomItem> initWithRoomItem(const QVRoomItem& room, QVSession* session);

  // The list service's room-address answer: "ip", "port", "lock" and
  // "roomName" (kept only when the answer has one).
  void setValueWithDic(const nlohmann::json& dic);
  // The values of the room login. The flags follow the words: flowers from
  // state bit 0, public chat from bit 1, video from property bit 9, the
  // large layout from either bit of kBigVideoMask. Topic and welcome text
  // stay as the server wrote them: whoever puts them into HTML escapes them.
  void setValusWithToken(std::int32_t token, std::int32_t roomState, std::int64_t roomProperty,
                         std::optional<std::string> topic, std::optional<std::string> salutatory);

  std::int32_t token() const { return locked(mToken); }
  std::int32_t state() const { return locked(mState); }
  std::int64_t property() const { return locked(mProperty); }
  std::optional<std::string> topic() const { return locked(mTopic); }
  void setTopic(std::optional<std::string> topic) { assign(mTopic, std::move(topic)); }
  std::optional<std::string> salutatory() const { return locked(mSalutatory); }
  void setSalutatory(std::optional<std::string> text) { assign(mSalutatory, std::move(text)); }
  std::uint64_t currentMicIndex() const { return locked(mCurrentMicIndex); }
  void setCurrentMicIndex(std::uint64_t index) { assign(mCurrentMicIndex, index); }
  bool allowPublicChat() const { return locked(mAllowPublicChat); }
  void setAllowPublicChat(bool allow) { assign(mAllowPublicChat, allow); }
  bool allowFlowers() const { return locked(mAllowFlowers); }
  void setAllowFlowers(bool allow) { assign(mAllowFlowers, allow); }
  bool isBigVideo() const { return locked(mIsBigVideo); }
  void setIsBigVideo(bool big) { assign(mIsBigVideo, big); }
  bool openVideo() const { return locked(mOpenVideo); }
  void setOpenVideo(bool open) { assign(mOpenVideo, open); }
  // Percent.
  float selfLostRate() const { return locked(mSelfLostRate); }
  void setSelfLostRate(float rate) { assign(mSelfLostRate, rate); }
  // Whether the user may speak: always once the signed-in user has a VIP
  // level, a peer level or power (and from then on), else as set.
  bool isCanSpeaker();
  void setIsCanSpeaker(bool can) { assign(mIsCanSpeaker, can); }
  // The property's video bit (its value, 0x200) for kVideoPropertyKind; 0
  // for any other kind.
  std::int64_t getRoomProperty(std::int64_t kind) const;
  // "name(id)".
  std::string navTitle() const;

  // Users. Adding a user whose id is listed puts it in place of the listed
  // one, in every list that holds it; it takes over the private messages of
  // the one it replaces when it has none of its own. It also goes to the
  // managers when its power is above 0, and to the recent peers when it has
  // private messages.
  void addUserItem(std::shared_ptr<QVUserItem> user);
  // Removes the user with that user's id from the users, managers and recent
  // peers.
  void removeUserItem(const std::shared_ptr<QVUserItem>& user);
  UserList userList() const { return mUserList.snapshot(); }
  UserList managerUserList() const { return mManagerUserList.snapshot(); }
  // Private-chat peers, the most recent first.
  UserList recentUserList() const { return mRecentUserList.snapshot(); }
  // The signed-in user for the own id, else the listed user with that id;
  // nothing when there is none.
  std::shared_ptr<QVUserItem> userItemWithId(std::int64_t userID) const;
  // "所有人" for 0, "我" for the own id, else the listed user's name;
  // nothing when the user is not listed or has no name.
  std::optional<std::string> nameWithID(std::int64_t userID) const;
  // The photo number as that user holds it (an unknown one stays unknown
  // here: the user's own look-up asks this); 0 when the user is not listed.
  std::int32_t photoNumWithID(std::int64_t userID) const;
  // Orders a list by QVUserItem's order (the signed-in user first).
  void sortUserList();
  void sortManagerUserList();
  void sortRecentUserList();
  // The users of a list (0 users, 1 managers, 2 recent peers; any other
  // type finds nobody) whose name contains `text` ignoring ASCII letter
  // case, or whose id in decimal contains it.
  UserList searchResult(std::string_view text, int searchType) const;
  // Puts the user in front of the recent peers (in place of a listed one
  // with its id).
  void addUserItemAtRecentUserList(std::shared_ptr<QVUserItem> user);
  // Records a private exchange (any thread): the peer (the receiver of the
  // user's own message, else the sender) goes to the front of the recent
  // peers, and the room delegate hears OnRecentUserListRefresh when that
  // changed the list. A peer who is not listed is added first as a hidden
  // placeholder named by its id, and the delegate hears OnUserEnter. A
  // message from someone else also posts "newPrivateMessage" with 1.
  void addPrivateMessageItem(const std::shared_ptr<QVBaseMessageItem>& message);
  // A local tip (a notice of type 1005 with the text) to the room delegate's
  // private chat, later on the main thread.
  void sendPrivateTipMessage(const std::string& text) const;

  // Mics, by index. A mic whose index is listed takes the place of the
  // listed one; the list stays in ascending order of index. Each mic gets a
  // placeholder speaker ("此麦当前无人" with the mic's index).
  void addMicInfoItem(std::shared_ptr<QVMicInfoItem> mic);
  MicList micList() const { return mMicList.snapshot(); }
  std::shared_ptr<QVMicInfoItem> micInfoItemWithMicIndex(std::int32_t micIndex) const;
  std::shared_ptr<QVUserItem> speakerItemWithMicIndex(std::int32_t micIndex) const;
  // Puts the user on the mic of the user's micIndex; false when the room has
  // no such mic.
  bool addSpeakerItem(std::shared_ptr<QVUserItem> user);
  // The first speaker whose audio or video channel id is `channelID`.
  std::shared_ptr<QVUserItem> speakerItemWithChannelID(std::uint32_t channelID) const;
  bool isExistAtSpeakerUserList(std::int64_t userID) const;
  // Sets the mic's (or its video's) open bit; nothing when the room has no
  // mic of that index.
  void setMicOpenState(bool open, std::int32_t micIndex);
  void setVideoOpenState(bool open, std::int32_t micIndex);
  // The mic queue, in the order the server sent it.
  UserList micOrderList() const { return mMicOrderList.snapshot(); }
  void setMicOrderList(UserList queue);

  // Media servers, in the order the room server sent them.
  AvsList avsInfoList() const { return mAvsInfoList.snapshot(); }
  void setAvsInfoList(AvsList servers);
  // The first server with that dotted address and port.
  std::shared_ptr<QVAVSInfoItem> avsInfoItem(std::string_view address, std::uint16_t port) const;
  std::shared_ptr<QVAVSInfoItem> selectedAvsInfoItem() const { return locked(mSelectedAvsInfoItem); }
  void setSelectedAvsInfoItem(std::shared_ptr<QVAVSInfoItem> server) {
    assign(mSelectedAvsInfoItem, std::move(server));
  }

  // The gift catalogue. The gift-list answer (a JSON list of categories,
  // each with its gifts under "gift_item") replaces it, marks it received
  // and reconciles the downloaded gift pictures with it.
  void setSourceGiftListWithXMLData(const nlohmann::json& list);
  bool isSucGetGiftList() const { return locked(mIsSucGetGiftList); }
  GiftCategoryList sourceGiftList() const { return mSourceGiftList.snapshot(); }
  // Every gift of every category, category by category.
  GiftList combineGiftCategoryList() const;
  std::shared_ptr<QVGiftItem> giftItemWithId(std::int64_t giftID) const;
  // A gift whose picture checksum ("at_pic_md5") changed since its picture
  // was downloaded loses the picture and its entry in the archived gift
  // list, so that the picture is downloaded again.
  void updateLocalGiftList();

  // The rooms the list service recommends meanwhile: one per "hall" element
  // whose id is above 0.
  void setMediaRecommentListWithList(const std::vector<QVXmlElement>& halls);
  RoomList meadiaRecommnetList() const { return mMeadiaRecommnetList.snapshot(); }

  // Forgets the people in the room, its mics, the queue and the gift
  // catalogue (a lost connection, a re-entry).
  void clearUserData();
  // The same, when another account signs in while the room is entered.
  void clearUserDataForSwitchUser() { clearUserData(); }

 private:
  // The listed user with the id of `user`, or `user` added: which one, and
  // whether it was added.
  std::pair<std::shared_ptr<QVUserItem>, bool> addUserItemUnlessListed(std::shared_ptr<QVUserItem> user);
  void sortList(QVLockedList<std::shared_ptr<QVUserItem>>& list);
  template <typename F>
  void forMicWithIndex(std::int32_t micIndex, F&& action);

  QVSession* const mSession;

  // Guarded by the fields lock.
  std::int32_t mToken = 0;
  std::shared_ptr<QVAVSInfoItem> mSelectedAvsInfoItem;
  float mSelfLostRate = 0;
  std::int32_t mState = 0;
  std::int64_t mProperty = 0;
  std::optional<std::string> mTopic;
  std::optional<std::string> mSalutatory;
  std::uint64_t mCurrentMicIndex = kDefaultMicIndex;
  bool mIsCanSpeaker = false;
  bool mAllowPublicChat = true;
  bool mAllowFlowers = true;
  bool mIsBigVideo = false;
  bool mOpenVideo = false;
  bool mIsSucGetGiftList = false;

  QVLockedList<std::shared_ptr<QVAVSInfoItem>> mAvsInfoList;
  QVLockedList<std::shared_ptr<QVMicInfoItem>> mMicList;
  QVLockedList<std::shared_ptr<QVUserItem>> mUserList;
  QVLockedList<std::shared_ptr<QVUserItem>> mRecentUserList;
  QVLockedList<std::shared_ptr<QVUserItem>> mManagerUserList;
  QVLockedList<std::shared_ptr<QVUserItem>> mMicOrderList;
  QVLockedList<std::shared_ptr<QVSourceGiftCategoryItem>> mSourceGiftList;
  QVLockedList<std::shared_ptr<QVRoomItem>> mMeadiaRecommnetList;
};

}  // namespace qv
