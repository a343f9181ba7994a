/*
 * Implements the user item, a per-user record with three kinds of locked data: its fields sit
 * behind one lock, its audio and video formats and loss rates behind two more, and its private
 * messages in a list that copies of the item share. Setters such as setState and setBrithdayString
 * derive several fields from one value. Getters such as phoneNum and brithdayString fill a missing
 * value on first read and keep it. A method that calls another locking method reads that value
 * before taking its own guard. Archiving writes eight profile keys to JSON and reads them back,
 * and the sort helpers compare keys read in one locked step per item.
 */
#include "client/model/QVUserItem.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVDateCategory.h"
#include "client/model/QVSession.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitilyText.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"

namespace qv {

namespace {

using nlohmann::json;

// Masks over the state word used by setState and stateFlagAtIndex; kVisitorMask covers two bits,
// and kVisitorValue sets only the higher of them.
constexpr std::int32_t kLimitSpeakBit = 0x1;
constexpr std::int32_t kHermitBit = 0x2;
constexpr std::int32_t kVisitorMask = 0xC;
constexpr std::int32_t kVisitorValue = 0x8;
constexpr std::int32_t kCameraBit = 0x10;
constexpr std::int32_t kPublicChatBit = 0x800;
constexpr std::int32_t kPrivateChatBit = 0x1000;
constexpr std::int32_t kSendFlowerBit = 0x2000;

// Visitor only when, of the two masked bits, the higher alone is set: 0x8 is a visitor, while 0xC
// and 0x4 are not.
bool isVisitorState(std::int32_t state) { return (state & kVisitorMask) == kVisitorValue; }

// A loss report folded into a rate in percent: the first one counts alone,
// later ones are averaged with the rate so far.
float foldLoss(float rate, float lossFraction) {
  // Example: rate 0 and fraction 0.04 give 4, and a next fraction of 0.10 gives (4 + 10) / 2 = 7.
  // A rate that is exactly 0 again is treated as no report yet.
  const float reported = 100.0F * lossFraction;
  return rate == 0 ? reported : (rate + reported) / 2;
}

template <typename T>
void readNumber(const json& archive, const char* key, T& field) {
  const auto found = archive.find(key);
  if (found != archive.end() && found->is_number_integer()) field = found->template get<T>();
}

// Same rule for text: only a JSON string replaces the field.
void readText(const json& archive, const char* key, std::string& field) {
  const auto found = archive.find(key);
  if (found != archive.end() && found->is_string()) field = found->get<std::string>();
}

}  // namespace

std::int64_t GetCurrentTimeMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // tv_sec 2 and tv_nsec 500000000 give 2500; CLOCK_REALTIME follows the wall clock, so the value
  // can step back when the clock is set.
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

QVUserItem::QVUserItem(QVSession* session) : mSession(session) {}

std::shared_ptr<QVUserItem> QVUserItem::initWithUserItem(const QVUserItem& other) {
  auto copy = std::make_shared<QVUserItem>(other.mSession);
  copy->copyFrom(other);
  return copy;
}

void QVUserItem::copyFrom(const QVUserItem& other) {
  // phoneNum takes other's fields lock itself, so it is read before the guard; an unknown number
  // is resolved here rather than copied as kUnknownPhoto.
  const std::int32_t photo = other.phoneNum();
  // This item is new and seen by no other thread yet; only `other` is locked.
  std::lock_guard lock(other.mFieldsLock);
  mID = other.mID;
  mName = other.mName;
  mPower = other.mPower;
  mState = other.mState;
  mVipLevel = other.mVipLevel;
  mPeerLevel = other.mPeerLevel;
  mLoginSource = other.mLoginSource;
  mIsHermitState = other.mIsHermitState;
  mIsSeller = other.mIsSeller;
  mIsVisitor = other.mIsVisitor;
  mIsWeekStar = other.mIsWeekStar;
  mPhotoUrl = other.mPhotoUrl;
  mBabyCount = other.mBabyCount;
  mApplaudCount = other.mApplaudCount;
  mMasterCount = other.mMasterCount;
  mWealthGodCount = other.mWealthGodCount;
  mProType = other.mProType;
  mProLebel = other.mProLebel;
  mProGrowValue = other.mProGrowValue;
  mHasCamera = other.mHasCamera;
  mAllowPrivateChat = other.mAllowPrivateChat;
  mAllowPublicChat = other.mAllowPublicChat;
  mAllowSendFlower = other.mAllowSendFlower;
  mIsLimitSpeak = other.mIsLimitSpeak;
  mPhoneNum = photo;
  mTotalOnlineTime = other.mTotalOnlineTime;
  mBirthYear = other.mBirthYear;
  mBirthMonth = other.mBirthMonth;
  mBirthDay = other.mBirthDay;
  mCountry = other.mCountry;
  mBrithdayString = other.mBrithdayString;
  mProvince = other.mProvince;
  mCity = other.mCity;
  mBloodType = other.mBloodType;
  mMoodContent = other.mMoodContent;
  mUserIntro = other.mUserIntro;
  mSexType = other.mSexType;
  mIsContact = other.mIsContact;
  mIsMessageRead = other.mIsMessageRead;
  mIsGuest = other.mIsGuest;
  mIsPrivateChat = other.mIsPrivateChat;
  // Copies the shared pointer, not the list, so messages added through either item show in both.
  mPrivateMessages = other.mPrivateMessages;
}

void QVUserItem::setUserID(std::int64_t userID, const std::optional<std::string>& userName, std::int32_t userPhoto,
                           std::int32_t userPower, std::int32_t userState, std::int32_t vipLevel,
                           std::int32_t /*loginSource*/) {
  setID(userID);
  std::optional<std::string> name = userName;
  // Name fallback order: the given name, then what the entered room returns for the id, then the
  // id in decimal, e.g. 42 becomes "42".
  if (!name && mSession != nullptr) {
    if (const std::shared_ptr<QVCurrentRoomItem> room = mSession->currentRoomItem()) name = room->nameWithID(userID);
  }
  setName(name.value_or(std::to_string(userID)));
  setPhoneNum(userPhoto);
  setPower(userPower);
  setState(userState);
  setVipLevel(vipLevel);
  // The top byte of the state word; 0x0D000000 gives 13.
  setLoginSource(userState >> 24);
}

json QVUserItem::encodeWithCoder() const {
  // Read before the guard because brithdayString takes the same lock and may fill the text.
  const std::string birthday = brithdayString();
  std::lock_guard lock(mFieldsLock);
  // sexType is written as 0 or 1 only, so a stored 2 archives as 1.
  return json{{"phoneNum", mPhoneNum},       {"ID", mID},
              {"sexType", mSexType != 0 ? 1 : 0}, {"name", mName},
              {"brithdayString", birthday},  {"province", mProvince},
              {"city", mCity},               {"moodContent", mMoodContent}};
}

std::shared_ptr<QVUserItem> QVUserItem::initWithCoder(const json& archive, QVSession* session) {
  auto user = std::make_shared<QVUserItem>(session);
  user->decodeFrom(archive);
  return user;
}

void QVUserItem::decodeFrom(const json& archive) {
  // Anything but a JSON object leaves the item unchanged.
  if (!archive.is_object()) return;
  std::optional<std::string> birthday;
  {
    std::lock_guard lock(mFieldsLock);
    readNumber(archive, "phoneNum", mPhoneNum);
    readNumber(archive, "ID", mID);
    readNumber(archive, "sexType", mSexType);
    readText(archive, "name", mName);
    readText(archive, "province", mProvince);
    readText(archive, "city", mCity);
    readText(archive, "moodContent", mMoodContent);
    const auto found = archive.find("brithdayString");
    if (found != archive.end() && found->is_string()) birthday = found->get<std::string>();
  }
  // setBrithdayString takes the fields lock again, so it runs after the guard's scope has ended;
  // it also derives year, month and day again.
  if (birthday) setBrithdayString(*birthday);
}

// Each flag follows its bit, so this overwrites flags set singly before. For example, 0x1011 turns
// on limit-speak, camera and private chat and turns the others off.
void QVUserItem::setState(std::int32_t state) {
  std::lock_guard lock(mFieldsLock);
  mState = state;
  mIsLimitSpeak = (state & kLimitSpeakBit) != 0;
  mIsHermitState = (state & kHermitBit) != 0;
  mIsVisitor = isVisitorState(state);
  mHasCamera = (state & kCameraBit) != 0;
  mAllowPublicChat = (state & kPublicChatBit) != 0;
  mAllowPrivateChat = (state & kPrivateChatBit) != 0;
  mAllowSendFlower = (state & kSendFlowerBit) != 0;
}

bool QVUserItem::stateFlagAtIndex(int index) const {
  const std::int32_t word = state();
  // Index 4 tests 0x10, the camera bit. Index 14 is not bit 14 but the two-bit visitor test.
  if (index >= 0 && index <= 13) return (word & (1 << index)) != 0;
  if (index == 14) return isVisitorState(word);
  return false;
}

std::string QVUserItem::brithdayString() const {
  std::lock_guard lock(mFieldsLock);
  // Made once and kept, so a later setBirthYear leaves an existing text as it is. Month 5 and day
  // 3 are written as "5" and "3", with no zero padding.
  if (!mBrithdayString) {
    mBrithdayString = mBirthYear == 0 ? std::string() : std::to_string(mBirthYear) + "-" +
                                                            std::to_string(mBirthMonth) + "-" +
                                                            std::to_string(mBirthDay);
  }
  return *mBrithdayString;
}

void QVUserItem::setBrithdayString(const std::string& birthday) {
  std::lock_guard lock(mFieldsLock);
  mBrithdayString = birthday;
  // The year is the text's leading integer, so "Y-05-03" gives month 5 from "05-03" and day 3 from
  // "03".
  mBirthYear = QVStringCategory::intValue(birthday);
  const std::size_t first = birthday.find('-');
  // With no dash only the year changes, and month and day keep their old values. With one dash,
  // month and day both read the text after it.
  if (first == std::string::npos) return;
  mBirthMonth = QVStringCategory::intValue(std::string_view(birthday).substr(first + 1));
  mBirthDay = QVStringCategory::intValue(std::string_view(birthday).substr(birthday.rfind('-') + 1));
}

std::int32_t QVUserItem::phoneNum() const {
  const std::int32_t stored = storedPhoneNum();
  // Only kUnknownPhoto triggers the look-up; a fresh item holds 0 and returns it as is.
  if (stored != kUnknownPhoto) return stored;
  std::int32_t answer = 0;
  if (mSession != nullptr) {
    if (const std::shared_ptr<QVCurrentRoomItem> room = mSession->currentRoomItem()) answer = room->photoNumWithID(ID());
  }
  // The room is asked without the lock held. The answer, 0 with no session or room, is stored so
  // later reads don't ask again.
  std::lock_guard lock(mFieldsLock);
  mPhoneNum = answer;
  return answer;
}

std::string QVUserItem::photoImageString(std::int32_t number) const {
  return QVUitilyText::photoImageString(ID(), number);
}

std::string QVUserItem::photoImageURL(std::int32_t number) const {
  const QVImageHosts hosts = mSession != nullptr ? mSession->imageHosts() : QVImageHosts{};
  // Numbers below 32000 (e.g. 5) use the stock host and face path; from 32000 on, the upload path
  // is used. Without a session the hosts are default-constructed.
  if (number < kFirstUploadedPhoto) {
    return QVImageHosts::url(hosts.stockImage, "/zell/client/3.0/face/80/" + photoImageString(number));
  }
  return QVImageHosts::url(hosts.uploadedPhoto, "/upload/uploadimg/" + photoImageString(number));
}

std::string QVUserItem::idString() const { return std::to_string(ID()); }

std::string QVUserItem::zellAndIdString() const { return "ZELL-" + idString(); }

std::string QVUserItem::sexString() const { return sexType() == 0 ? "男" : "女"; }

std::string QVUserItem::ageString() const {
  const std::int32_t year = birthYear();
  if (year == 0) return {};
  // The year of "now" comes from the session's loop, or from the system clock when there is no
  // session; the birth year is subtracted from it.
  const WallTime now = mSession != nullptr ? mSession->loop().wallNow() : std::chrono::system_clock::now();
  return std::to_string(QVStringCategory::intValue(QVDateCategory::datYearString(now)) - year) + "岁";
}

std::string QVUserItem::areaString() {
  std::lock_guard lock(mFieldsLock);
  // Writes the replacement into the fields themselves, so it outlasts the call.
  for (std::string* part : {&mProvince, &mCity}) {
    if (*part == "1" || *part == "0") *part = "北京";
  }
  return mProvince + " " + mCity;
}

std::optional<std::string> QVUserItem::showPower() const {
  const std::int32_t level = power();
  // Power 0 or below gives nothing; power 3 gives "Icon_user_power3".
  if (level < 1) return std::nullopt;
  return "Icon_user_power" + std::to_string(level);
}

std::string QVUserItem::peerLevelTitle() const {
  const std::int32_t level = peerLevel();
  // Peer level 6 has its own title here; other levels come from QVUitilyText.
  return level == 6 ? "至尊王者" : QVUitilyText::peerLevelTitle(level);
}

std::string QVUserItem::userLevelTitle() const {
  // A peer level above 0 takes precedence over VIP. Otherwise VIP 2 gives "2级QuaverStar" and VIP 0
  // gives "".
  if (peerLevel() > 0) return peerLevelTitle();
  const std::int32_t vip = vipLevel();
  if (vip < 1) return {};
  return std::to_string(vip) + "级QuaverStar";
}

std::string QVUserItem::description() const {
  // Read before the guard because storedPhoneNum reads under the same lock; no room look-up
  // happens here.
  const std::int32_t photo = storedPhoneNum();
  std::lock_guard lock(mFieldsLock);
  return "userId-" + std::to_string(mID) + " power-" + std::to_string(mPower) + " phoneNum-" +
         std::to_string(photo) + " vipLevel-" + std::to_string(mVipLevel) + "loginSource-" +
         std::to_string(mLoginSource) + " peerLevel-" + std::to_string(mPeerLevel) + " name-" + mName +
         ",proType-" + std::to_string(mProType);
}

std::int32_t QVUserItem::loginSourceType() const {
  const std::int32_t source = loginSource();
  // The default source 13 maps to 11. Any source not listed, such as 0, maps to 0.
  if (source == 10) return 10;
  if (source == 11 || source == 13 || source == 15 || source == 17) return 11;
  if (source == 12 || source == 14 || source == 16 || source == 18 || source == 19) return 12;
  return 0;
}

std::string QVUserItem::loginSourceString() const {
  switch (loginSourceType()) {
    case 10: return "web客户端";
    case 11: return "android手机";
    case 12: return "iPhone手机";
    default: return "PC客户端";
  }
}

int QVUserItem::sortUserListSelector(const QVUserItem& other) const {
  // Without a session, self is 0, so only an item whose id is 0 is moved first.
  const std::int64_t self = mSession != nullptr ? mSession->currentUserID() : 0;
  // Each item's keys are read under its own lock, one at a time, so the two items' locks are never
  // held together.
  return compareSortKeys(sortKeys(), other.sortKeys(), self);
}

QVUserItem::SortKeys QVUserItem::sortKeys() const {
  std::lock_guard lock(mFieldsLock);
  return SortKeys{mID, mIsVisitor, mPeerLevel, mIsSeller, mPower, mVipLevel};
}

int QVUserItem::compareSortKeys(const SortKeys& a, const SortKeys& b, std::int64_t self) {
  // The signed-in user goes first only against a different id; equal ids fall through to the other
  // keys.
  if (a.id != b.id) {
    if (a.id == self) return -1;
    if (b.id == self) return 1;
  }
  // The first key that differs decides; each returns -1 when `a` goes first.
  const auto first = [](bool aFirst) { return aFirst ? -1 : 1; };
  // Example: a non-visitor with peer level 0 goes before a visitor with peer level 5. When all
  // keys but id match, id 7 goes before id 9.
  if (a.visitor != b.visitor) return first(!a.visitor);
  if (a.peer != b.peer) return first(a.peer > b.peer);
  if (a.seller != b.seller) return first(a.seller);
  if (a.power != b.power) return first(a.power > b.power);
  if (a.vip != b.vip) return first(a.vip > b.vip);
  if (a.id != b.id) return first(a.id < b.id);
  return 0;
}

void QVUserItem::setAudioInfo(const RKN_STRU_AUDIO_INFO& info) {
  // micIndex takes the fields lock, so the log runs before the audio lock is taken.
  Log("aAudioInfo channelID=%u index=%d", info.muiChannelId, micIndex());
  std::lock_guard lock(mAudioInfoLock);
  mAudioInfo.mbyCodecType = info.mucCodecType;
  mAudioInfo.mlSamplesPerSec = info.miSamplesPerSec;
  mAudioInfo.mwKBitsPerSec = info.musBitsPerSec;
  mAudioInfo.mbyChannels = info.mucChannels;
  mAudioInfo.mbyBitsPerSample = info.mucBitsPerSample;
  mAudioInfo.mulChannelID = info.muiChannelId;
}

void QVUserItem::setVideoInfo(const RKN_STRU_VIDEO_INFO& info) {
  std::lock_guard lock(mVideoInfoLock);
  mVideoInfo.mbyCodecType = info.mucCodecType;
  mVideoInfo.mbyFramePerSecond = info.mucFps;
  mVideoInfo.mwFrameWidth = static_cast<std::int16_t>(info.musWidth);
  mVideoInfo.mwFrameHeight = static_cast<std::int16_t>(info.musHeight);
  mVideoInfo.mwBitCount = static_cast<std::int16_t>(info.musBitDepth);
  mVideoInfo.mulChannelID = info.muiChannelId;
}

STRU_AUDIO_INFO QVUserItem::getAudioInfo() const {
  std::lock_guard lock(mAudioInfoLock);
  return mAudioInfo;
}

STRU_VIDEO_INFO QVUserItem::getVideoInfo() const {
  std::lock_guard lock(mVideoInfoLock);
  return mVideoInfo;
}

// The cast keeps the low 32 bits of the stored channel id.
std::uint32_t QVUserItem::getAudioChannelID() const { return static_cast<std::uint32_t>(getAudioInfo().mulChannelID); }

std::uint32_t QVUserItem::getVideoChannelID() const { return static_cast<std::uint32_t>(getVideoInfo().mulChannelID); }

// The audio lock is released before the video lock is taken, so the two are never nested.
void QVUserItem::setNetworkState(float lossFraction, std::uint64_t channelID) {
  float audio = 0;
  {
    std::lock_guard lock(mAudioInfoLock);
    // A channel id that matches neither stream changes no rate, but the mean below is still
    // rewritten.
    if (channelID == mAudioInfo.mulChannelID) mAudioLostRate = foldLoss(mAudioLostRate, lossFraction);
    audio = mAudioLostRate;
  }
  float video = 0;
  {
    std::lock_guard lock(mVideoInfoLock);
    if (channelID == mVideoInfo.mulChannelID) mVideoLostRate = foldLoss(mVideoLostRate, lossFraction);
    video = mVideoLostRate;
  }
  // Example: audio 4 and video 0 give 2. The first call replaces the starting -1.
  assign(mAvgLostRate, (audio + video) * 0.5F);
}

float QVUserItem::audioLostRate() const {
  std::lock_guard lock(mAudioInfoLock);
  return mAudioLostRate;
}

float QVUserItem::videoLostRate() const {
  std::lock_guard lock(mVideoInfoLock);
  return mVideoLostRate;
}

void QVUserItem::addPrivateMessageItem(std::shared_ptr<QVBaseMessageItem> message) {
  // A null message is dropped.
  if (!message) return;
  std::lock_guard lock(mPrivateMessages->lock);
  QVMessageList& list = mPrivateMessages->list;
  list.push_back(std::move(message));
  // Each add leaves at most kMaxPrivateMessages, so after a push the list holds at most 101 and
  // one oldest message is erased.
  if (list.size() > kMaxPrivateMessages) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxPrivateMessages));
  }
}

QVMessageList QVUserItem::privateMessageList() const {
  std::lock_guard lock(mPrivateMessages->lock);
  return mPrivateMessages->list;
}

std::int32_t QVUserItem::setAllPrivateMessageRead() {
  std::int32_t marked = 0;
  // Walks a copy taken under the list lock, so a message added meanwhile is not marked. The read
  // flag is on the message object itself, so items sharing the list see it as read.
  for (const std::shared_ptr<QVBaseMessageItem>& message : privateMessageList()) {
    if (message->isRead()) continue;
    message->setIsRead(true);
    ++marked;
  }
  return marked;
}

std::int32_t QVUserItem::unReadMessageNum() const {
  std::int32_t unread = 0;
  for (const std::shared_ptr<QVBaseMessageItem>& message : privateMessageList()) {
    if (!message->isRead()) ++unread;
  }
  return unread;
}

bool QVUserItem::isExitUnReadMessage() const { return unReadMessageNum() > 0; }

bool QVUserItem::containGiftPackMark(std::int32_t packMark) const {
  for (const std::shared_ptr<QVBaseMessageItem>& message : privateMessageList()) {
    // Only gift messages are compared; the first one with that pack mark ends the search.
    if (message->isGiftMessage() && message->packMark() == packMark) return true;
  }
  return false;
}

}  // namespace qv
