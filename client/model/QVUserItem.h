#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RoomKernel/RknRecords.h"
#include "avs/HostRecords.h"
#include "client/model/QVBaseItem.h"

namespace qv {

class QVBaseMessageItem;
class QVSession;

using QVMessageList = std::vector<std::shared_ptr<QVBaseMessageItem>>;

// The wall clock in milliseconds (seconds x 1000 + nanoseconds / 1e6).
std::int64_t GetCurrentTimeMs();

// One user as the client knows it: a member of the entered room, a speaker
// on a mic (with the formats of the streams the user sends and their loss),
// the peer of a private chat (with the messages exchanged), or, as
// QVCurrentUserItem, the signed-in user.
//
// Any thread: fields are read and written under the item's lock, the two
// stream formats and their loss rates under their own (audio first, released
// before video), the private messages under theirs. Lists handed out are
// copies.
class QVUserItem : public QVBaseItem {
 public:
  static constexpr std::size_t kMaxPrivateMessages = 100;
  // Photo numbers from here on are photos the user uploaded.
  static constexpr std::int32_t kFirstUploadedPhoto = 32000;
  // A photo number not received yet; reading it asks the entered room.
  static constexpr std::int32_t kUnknownPhoto = -1;
  static constexpr std::int32_t kDefaultLoginSource = 13;

  // `session` (may be null: no look-ups) must outlive the item.
  explicit QVUserItem(QVSession* session = nullptr);

  // A copy of `other`'s identity, rank, state flags and profile. The copy
  // shares `other`'s private messages; stream formats, loss rates and mic
  // index start afresh.
  static std::shared_ptr<QVUserItem> initWithUserItem(const QVUserItem& other);

  // Fills a room member. Without a name, the entered room's name for this id,
  // else the id in decimal. The login source comes from the state word's top
  // byte; the argument is not used.
  void setUserID(std::int64_t userID, const std::optional<std::string>& userName, std::int32_t userPhoto,
                 std::int32_t userPower, std::int32_t userState, std::int32_t vipLevel,
                 std::int32_t loginSource);

  // The archived form: "phoneNum", "ID", "sexType" (0 or 1), "name",
  // "brithdayString", "province", "city", "moodContent".
  nlohmann::json encodeWithCoder() const;
  // A user from its archived form; birth year, month and day are derived
  // again from the birthday text. Values of the wrong type are skipped.
  static std::shared_ptr<QVUserItem> initWithCoder(const nlohmann::json& archive, QVSession* session = nullptr);

  // Identity and rank.
  std::int64_t ID() const { return locked(mID); }
  void setID(std::int64_t id) { assign(mID, id); }
  std::string name() const { return locked(mName); }
  virtual void setName(const std::string& name) { assign(mName, name); }
  std::int32_t power() const { return locked(mPower); }
  void setPower(std::int32_t power) { assign(mPower, power); }
  std::int32_t vipLevel() const { return locked(mVipLevel); }
  void setVipLevel(std::int32_t level) { assign(mVipLevel, level); }
  std::int32_t peerLevel() const { return locked(mPeerLevel); }
  void setPeerLevel(std::int32_t level) { assign(mPeerLevel, level); }
  std::int32_t loginSource() const { return locked(mLoginSource); }
  void setLoginSource(std::int32_t source) { assign(mLoginSource, source); }

  // The state word and the flags derived from it (setState sets them all).
  std::int32_t state() const { return locked(mState); }
  void setState(std::int32_t state);
  // Bit 0 to 13 of the state word by index; 14 is the visitor test; any
  // other index is false.
  bool stateFlagAtIndex(int index) const;
  bool isLimitSpeak() const { return locked(mIsLimitSpeak); }
  void setIsLimitSpeak(bool on) { assign(mIsLimitSpeak, on); }
  bool isHermitState() const { return locked(mIsHermitState); }
  void setIsHermitState(bool on) { assign(mIsHermitState, on); }
  bool isVisitor() const { return locked(mIsVisitor); }
  void setIsVisitor(bool on) { assign(mIsVisitor, on); }
  bool hasCamera() const { return locked(mHasCamera); }
  void setHasCamera(bool on) { assign(mHasCamera, on); }
  bool allowPublicChat() const { return locked(mAllowPublicChat); }
  void setAllowPublicChat(bool on) { assign(mAllowPublicChat, on); }
  bool allowPrivateChat() const { return locked(mAllowPrivateChat); }
  void setAllowPrivateChat(bool on) { assign(mAllowPrivateChat, on); }
  bool allowSendFlower() const { return locked(mAllowSendFlower); }
  void setAllowSendFlower(bool on) { assign(mAllowSendFlower, on); }

  bool isSeller() const { return locked(mIsSeller); }
  void setSeller(bool on) { assign(mIsSeller, on); }
  bool isWeekStar() const { return locked(mIsWeekStar); }
  void setIsWeekStar(bool on) { assign(mIsWeekStar, on); }
  bool isGuest() const { return locked(mIsGuest); }
  void setIsGuest(bool on) { assign(mIsGuest, on); }
  bool isPrivateChat() const { return locked(mIsPrivateChat); }
  void setIsPrivateChat(bool on) { assign(mIsPrivateChat, on); }
  bool isContact() const { return locked(mIsContact); }
  void setIsContact(bool on) { assign(mIsContact, on); }
  bool isMessageRead() const { return locked(mIsMessageRead); }
  void setIsMessageRead(bool on) { assign(mIsMessageRead, on); }

  // Counters shown in the room and the profession.
  std::int32_t babyCount() const { return locked(mBabyCount); }
  void setBabyCount(std::int32_t count) { assign(mBabyCount, count); }
  std::int32_t applaudCount() const { return locked(mApplaudCount); }
  void setApplaudCount(std::int32_t count) { assign(mApplaudCount, count); }
  std::int32_t masterCount() const { return locked(mMasterCount); }
  void setMasterCount(std::int32_t count) { assign(mMasterCount, count); }
  std::int32_t wealthGodCount() const { return locked(mWealthGodCount); }
  void setWealthGodCount(std::int32_t count) { assign(mWealthGodCount, count); }
  std::int32_t proType() const { return locked(mProType); }
  void setProType(std::int32_t type) { assign(mProType, type); }
  std::int32_t proLebel() const { return locked(mProLebel); }
  void setProLebel(std::int32_t level) { assign(mProLebel, level); }
  std::int32_t proGrowValue() const { return locked(mProGrowValue); }
  void setProGrowValue(std::int32_t value) { assign(mProGrowValue, value); }

  // Profile.
  std::int32_t totalOnlineTime() const { return locked(mTotalOnlineTime); }
  void setTotalOnlineTime(std::int32_t time) { assign(mTotalOnlineTime, time); }
  std::int32_t birthYear() const { return locked(mBirthYear); }
  void setBirthYear(std::int32_t year) { assign(mBirthYear, year); }
  std::int32_t birthMonth() const { return locked(mBirthMonth); }
  void setBirthMonth(std::int32_t month) { assign(mBirthMonth, month); }
  std::int32_t birthDay() const { return locked(mBirthDay); }
  void setBirthDay(std::int32_t day) { assign(mBirthDay, day); }
  std::int32_t country() const { return locked(mCountry); }
  void setCountry(std::int32_t country) { assign(mCountry, country); }
  std::string province() const { return locked(mProvince); }
  void setProvince(const std::string& province) { assign(mProvince, province); }
  std::string city() const { return locked(mCity); }
  void setCity(const std::string& city) { assign(mCity, city); }
  std::string bloodType() const { return locked(mBloodType); }
  void setBloodType(const std::string& type) { assign(mBloodType, type); }
  std::string moodContent() const { return locked(mMoodContent); }
  void setMoodContent(const std::string& mood) { assign(mMoodContent, mood); }
  std::string userIntro() const { return locked(mUserIntro); }
  void setUserIntro(const std::string& intro) { assign(mUserIntro, intro); }
  // 0 male, anything else female.
  std::int32_t sexType() const { return locked(mSexType); }
  void setSexType(std::int32_t type) { assign(mSexType, type); }
  // The stored text; when none is stored, first stores "" for birth year 0,
  // else "year-month-day".
  std::string brithdayString() const;
  // Stores the text and derives the year (its leading integer), the month
  // (after the first "-") and the day (after the last "-").
  void setBrithdayString(const std::string& birthday);

  // Photo. The number; an unknown one (kUnknownPhoto) is asked of the
  // entered room and the answer kept (0 without a room).
  std::int32_t phoneNum() const;
  // The number as stored, without asking anyone.
  std::int32_t storedPhoneNum() const { return locked(mPhoneNum); }
  virtual void setPhoneNum(std::int32_t number) { assign(mPhoneNum, number); }
  // "n.png" for a stock photo; "<id>_n.png" for an uploaded one.
  std::string photoImageString(std::int32_t number) const;
  // The image's address on the stock-photo or uploaded-photo host.
  std::string photoImageURL(std::int32_t number) const;
  // The address of the stored photo number; a text given to setPhotoUrl is
  // kept but not read.
  std::string photoUrl() const { return photoImageURL(storedPhoneNum()); }
  void setPhotoUrl(const std::string& url) { assign(mPhotoUrl, url); }

  // Display helpers.
  std::string idString() const;
  std::string zellAndIdString() const;
  std::string sexString() const;
  // "" for birth year 0, else the age in years by today's year.
  std::string ageString() const;
  // "province city"; a province or city "1" or "0" becomes "北京" first (kept).
  std::string areaString();
  // nothing below power 1, else the power's icon name.
  std::optional<std::string> showPower() const;
  std::string peerLevelTitle() const;
  std::string userLevelTitle() const;
  std::string chatTitle() const { return {}; }
  std::string description() const;
  // By the login-source table: 0 PC, 10 web, 11 Android, 12 iPhone.
  std::int32_t loginSourceType() const;
  std::string loginSourceString() const;

  // -1 when this user goes first in the room's lists, 1 when `other` does,
  // 0 when equal: the signed-in user first, then non-visitors, higher peer
  // level, sellers, higher power, higher VIP level, lower id.
  int sortUserListSelector(const QVUserItem& other) const;
  // What that order reads of a user, read at once, so that a list can be
  // sorted by values that do not change under the sort.
  struct SortKeys {
    std::int64_t id = 0;
    bool visitor = false;
    std::int32_t peer = 0;
    bool seller = false;
    std::int32_t power = 0;
    std::int32_t vip = 0;
  };
  SortKeys sortKeys() const;
  // sortUserListSelector over keys read before; `self` is the signed-in
  // user's id.
  static int compareSortKeys(const SortKeys& a, const SortKeys& b, std::int64_t self);

  // Stream formats, copied from the room kernel's speaker records.
  void setAudioInfo(const RKN_STRU_AUDIO_INFO& info);
  void setVideoInfo(const RKN_STRU_VIDEO_INFO& info);
  STRU_AUDIO_INFO getAudioInfo() const;
  STRU_VIDEO_INFO getVideoInfo() const;
  // The low 32 bits of the stream's channel id.
  std::uint32_t getAudioChannelID() const;
  std::uint32_t getVideoChannelID() const;
  // Folds one loss report (a fraction, 0 to 1) into the rate of the stream
  // with that channel id, and recomputes the mean of both rates.
  void setNetworkState(float lossFraction, std::uint64_t channelID);
  float audioLostRate() const;
  float videoLostRate() const;
  // -1 until the first loss report.
  float avgLostRate() const { return locked(mAvgLostRate); }
  std::int32_t micIndex() const { return locked(mMicIndex); }
  void setMicIndex(std::int32_t index) { assign(mMicIndex, index); }

  // Private messages exchanged with this user, oldest first.
  // Keeps at most kMaxPrivateMessages, dropping the oldest.
  void addPrivateMessageItem(std::shared_ptr<QVBaseMessageItem> message);
  QVMessageList privateMessageList() const;
  // Marks every unread message read; how many it marked.
  std::int32_t setAllPrivateMessageRead();
  std::int32_t unReadMessageNum() const;
  bool isExitUnReadMessage() const;
  // Whether a gift line of that package is among them.
  bool containGiftPackMark(std::int32_t packMark) const;

 protected:
  QVSession* session() const { return mSession; }
  // What initWithCoder reads, onto this item.
  void decodeFrom(const nlohmann::json& archive);

 private:
  struct PrivateMessages {
    mutable std::mutex lock;
    QVMessageList list;  // guarded by lock
  };

  void copyFrom(const QVUserItem& other);

  QVSession* const mSession;

  // Guarded by the fields lock.
  std::int64_t mID = 0;
  std::string mName;
  std::int32_t mPower = 0;
  std::int32_t mState = 0;
  std::int32_t mVipLevel = 0;
  std::int32_t mPeerLevel = 0;
  std::int32_t mLoginSource = kDefaultLoginSource;
  bool mIsHermitState = false;
  bool mIsSeller = false;
  bool mIsWeekStar = false;
  bool mIsVisitor = false;
  std::string mPhotoUrl;
  std::int32_t mBabyCount = 0;
  std::int32_t mApplaudCount = 0;
  std::int32_t mMasterCount = 0;
  std::int32_t mWealthGodCount = 0;
  bool mIsGuest = false;
  bool mIsPrivateChat = false;
  std::int32_t mProType = 0;
  std::int32_t mProLebel = 0;
  std::int32_t mProGrowValue = 0;
  bool mHasCamera = false;
  bool mAllowPrivateChat = true;
  bool mAllowPublicChat = true;
  bool mAllowSendFlower = true;
  bool mIsLimitSpeak = false;
  mutable std::int32_t mPhoneNum = 0;  // written by phoneNum() once an unknown number is answered
  std::int32_t mTotalOnlineTime = 0;
  std::int32_t mBirthYear = 0;
  std::int32_t mBirthMonth = 0;
  std::int32_t mBirthDay = 0;
  std::int32_t mCountry = 0;
  mutable std::optional<std::string> mBrithdayString;  // made by brithdayString() when missing
  std::string mProvince;
  std::string mCity;
  std::string mBloodType;
  std::string mMoodContent;
  std::string mUserIntro;
  std::int32_t mSexType = 0;
  bool mIsContact = false;
  bool mIsMessageRead = false;
  std::int32_t mMicIndex = 0;
  float mAvgLostRate = -1.0F;

  mutable std::mutex mAudioInfoLock;
  STRU_AUDIO_INFO mAudioInfo;  // guarded by mAudioInfoLock
  float mAudioLostRate = 0;    // guarded by mAudioInfoLock
  mutable std::mutex mVideoInfoLock;
  STRU_VIDEO_INFO mVideoInfo;  // guarded by mVideoInfoLock
  float mVideoLostRate = 0;    // guarded by mVideoInfoLock

  std::shared_ptr<PrivateMessages> mPrivateMessages = std::make_shared<PrivateMessages>();
};

}  // namespace qv
