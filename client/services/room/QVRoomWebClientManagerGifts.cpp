// The room manager's flowers, gifts and their catalogue, the balance,
// loudspeakers, broadcasts, awards and fireworks.

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IValueAddedKernel.h"
#include "client/model/QVChatControl.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVFlowerMessageItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSourceGiftCategoryItem.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVFormRequest.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {
namespace {

// Key under which the delayed reopening of flower sending is posted once a flower has gone out.
constexpr char kFlowerCoolDownKey[] = "openSendFlower";
// Key of the delayed new request for the gift catalogue, posted after a failed, offline or empty
// answer.
constexpr char kGiftListRetryKey[] = "reGiftList";
// Key of the delayed showing of a gift notice whose gift the catalogue did not yet hold.
constexpr char kGiftNoticeKey[] = "delayGiftMessageItem";

// Flowers.
constexpr std::int32_t kFlowersClosed = 2;
// Result codes of SendFlowerWithToID besides the shared kNoNetwork, kGuest, kHidden and kSent, in
// the order its checks return them.
constexpr std::int32_t kNoFlowersForUser = 3;
constexpr std::int32_t kFlowerCoolingDown = 4;
// The random overload draws from 0 to this value inclusive, so 41 flower indices are possible.
constexpr std::int32_t kLastFlowerIndex = 40;
// Gifts.
constexpr std::int32_t kGiftFromHidden = 2;
// Result codes of SendGift besides the shared ones.
constexpr std::int32_t kGiftToHidden = 3;
constexpr std::int32_t kGiftReceiverGone = 4;
constexpr std::int32_t kGiftForOtherProfessions = 5;
// Broadcasts.
constexpr std::int32_t kBroadcastSent = -1;
// sendBroadCast reports success as kBroadcastSent (-1) and a refusal as 1, 2 or 3, so a caller
// must not read 0 as success.
constexpr std::int32_t kBroadcastFromHidden = 1;
constexpr std::int32_t kBroadcastForbiddenWord = 2;
constexpr std::int32_t kBroadcastNoPower = 3;
// The least user power that may broadcast; a user with power 5 gets kBroadcastNoPower.
constexpr std::int32_t kBroadcastPower = 6;
// The same space the chat path strips; sendBroadCast removes it before encoding.
constexpr std::string_view kSixPerEmSpace = "\u2006";

// The text bytes the room server's records keep: longer texts are cut here
// on a character boundary, where the kernel would cut through one.
constexpr std::size_t kLoudSpeakerTextBytes = 1025;
// Byte caps passed to gb18030, counted in encoded GB18030 bytes rather than characters.
constexpr std::size_t kBroadcastTextBytes = 512;
constexpr std::size_t kGiftNameBytes = 255;

// The only notice of a pack of gifts is the one that begins it.
constexpr std::int64_t kFirstOfPack = 1;

// Gifts that only users of certain professions may be given.
struct GiftRestriction {
  // A gift ID that appears nowhere in the table may go to anyone.
  std::int64_t giftID;
  std::array<std::int32_t, 2> professions;  // a 0 is no profession
};
constexpr std::array kGiftRestrictions = {
    GiftRestriction{100000107, {10, 13}},  GiftRestriction{100000108, {10, 13}},
    GiftRestriction{100000956, {10, 13}},  GiftRestriction{100000400, {10, 0}},
    GiftRestriction{100000401, {10, 0}},   GiftRestriction{100000219, {11, 0}},
    GiftRestriction{100000406, {11, 0}},   GiftRestriction{100000407, {11, 0}},
    GiftRestriction{100000218, {12, 0}},   GiftRestriction{100000404, {12, 0}},
    GiftRestriction{100000405, {12, 0}},   GiftRestriction{100000402, {13, 0}},
    GiftRestriction{100000403, {13, 0}},   GiftRestriction{100000408, {14, 0}},
    GiftRestriction{100000409, {14, 0}},   GiftRestriction{1000004010, {15, 0}},
    GiftRestriction{1000004011, {15, 0}},
};

// Finds the gift's row; for a listed gift the receiver's profession must be non-zero and match a
// slot. The `profession != 0` test keeps the 0 filler slot from admitting a user with no
// profession: gift 100000400 has slots {10, 0}, so profession 10 passes and profession 0 fails.
bool mayReceiveGift(std::int64_t giftID, std::int32_t profession) {
  const auto* restriction = std::ranges::find(kGiftRestrictions, giftID, &GiftRestriction::giftID);
  if (restriction == kGiftRestrictions.end()) return true;
  return profession != 0 && std::ranges::find(restriction->professions, profession) != restriction->professions.end();
}

// Lucky-gift awards.
constexpr std::int32_t kTenfold = 10;
constexpr std::int32_t kFiftyfold = 50;
constexpr std::int32_t kFiveHundredfold = 500;
constexpr std::int32_t kThousandfold = 1000;

// Whole points of a value the peer's numbers made: the fraction dropped,
// clamped to what a count of points can hold.
std::int64_t wholePoints(double value) {
  // Casting a double outside the int64 range is undefined behaviour, so values are clamped to
  // ±9.2e18 first.
  constexpr double kLimit = 9.2e18;  // below the int64 limit, exactly representable
  // NaN or infinity counts as no points at all.
  if (!std::isfinite(value)) return 0;
  // The value is truncated toward zero before the clamp: -3.7 becomes -3, and 2.5e19 becomes
  // 9.2e18.
  return static_cast<std::int64_t>(std::clamp(std::trunc(value), -kLimit, kLimit));
}

// When the conversion yields nothing, the kernel gets an empty string rather than raw bytes.
std::string gb18030(std::string_view text, std::size_t maxBytes) {
  return QVUitilyText::exchangeC(text, maxBytes).value_or("");
}

}  // namespace

// Maps a kernel refusal to a manager result. Only kSendNoConnection becomes kNoNetwork, and every
// other non-queued result becomes kNotSent. Callers pass kSendNoConnection themselves when their
// kernel pointer is null.
std::int32_t QVRoomWebClientManager::notSentResult(roomkernel::ESendResult sendResult) {
  if (sendResult == roomkernel::kSendNoConnection) {
    Log("room request: no room connection took it");
    return kNoNetwork;
  }
  Log("room request: the kernel refused the record (%d)", static_cast<int>(sendResult));
  return kNotSent;
}

// Without a filter, no word counts as forbidden.
bool QVRoomWebClientManager::forbiddenWord(std::string_view text) const {
  return mIllegal != nullptr && mIllegal->checkIllegalWordWithString(text);
}

// Flowers.

std::int32_t QVRoomWebClientManager::SendFlowerWithToID(std::int64_t toID, std::int32_t flowerIndex) {
  if (networkIsDown()) return kNoNetwork;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user || user->isGuest()) return kGuest;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // A missing room does not block the flower; only a room that disallows flowers does.
  if (room && !room->allowFlowers()) return kFlowersClosed;
  if (user->isHermitState()) return kHidden;
  if (!user->allowSendFlower()) return kNoFlowersForUser;
  if (!mCanSendFlower) return kFlowerCoolingDown;
  // The checks above run before the kernel is touched, so a refused flower never starts the
  // cool-down.
  if (mBaseKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  const roomkernel::ESendResult sent =
      mBaseKernel->SendFlowers(static_cast<std::uint64_t>(toID), static_cast<std::uint8_t>(flowerIndex));
  if (sent != roomkernel::kSendQueued) return notSentResult(sent);
  // The cool-down starts only after the kernel has queued the flower, so a refused send leaves
  // sending open. mCanSendFlower turns true again through openSendFlower after kFlowerCoolDown.
  mCanSendFlower = false;
  postDelayed(kFlowerCoolDownKey, kFlowerCoolDown, [](QVRoomWebClientManager& manager) { manager.openSendFlower(); });
  // The sender's own flower is shown at once, through the same path a received one takes.
  addFlowerMessageItemWithFromID(user->ID(), toID, flowerIndex);
  return kSent;
}

std::int32_t QVRoomWebClientManager::SendFlowerWithToID(std::int64_t toID) {
  // The engine is seeded once for each thread and keeps its state across calls.
  thread_local std::minstd_rand random{std::random_device{}()};
  return SendFlowerWithToID(toID, std::uniform_int_distribution<std::int32_t>(0, kLastFlowerIndex)(random));
}

void QVRoomWebClientManager::openSendFlower() { mCanSendFlower = true; }

void QVRoomWebClientManager::addFlowerMessageItemWithFromID(std::int64_t fromID, std::int64_t toID,
                                                            std::int32_t flowerIndex) {
  // With no delegate, the flower is simply not shown.
  if (mDelegate == nullptr) return;
  mDelegate->OnPublicChatNotify(QVFlowerMessageItem::initWithFromID(fromID, toID, flowerIndex, &mSession));
}

void QVRoomWebClientManager::OnFlowerFrom(std::int64_t fromID, std::int64_t toID, std::uint32_t flowerIndex) {
  // The kernel's unsigned index is narrowed to the int32 the message item takes.
  addFlowerMessageItemWithFromID(fromID, toID, static_cast<std::int32_t>(flowerIndex));
}

// Gifts.

std::int32_t QVRoomWebClientManager::SendGift(std::int64_t toID, std::int64_t giftID, const std::string& giftName,
                                              std::int32_t useCount) {
  if (networkIsDown()) return kNoNetwork;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user || user->isGuest()) return kGuest;
  if (user->isHermitState()) return kGiftFromHidden;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // No room means no receiver, and the gift is refused as kGiftReceiverGone.
  const std::shared_ptr<QVUserItem> receiver = room ? room->userItemWithId(toID) : nullptr;
  if (!receiver) return kGiftReceiverGone;
  // The profession rule is checked before the hidden state, so a hidden receiver of a restricted
  // gift gets kGiftForOtherProfessions.
  if (!mayReceiveGift(giftID, receiver->proType())) return kGiftForOtherProfessions;
  if (receiver->isHermitState()) return kGiftToHidden;
  if (mValueAddedKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  // The name is cut to 255 GB18030 bytes on a character boundary.
  const std::string name = gb18030(giftName, kGiftNameBytes);
  const roomkernel::ESendResult sent = mValueAddedKernel->UseGiftPropEx(
      static_cast<std::uint64_t>(toID), static_cast<std::int32_t>(giftID), name.c_str(), useCount, 0, "");
  // A queued send only means the request left; the outcome comes later through OnSendGiftResult.
  return sent == roomkernel::kSendQueued ? kSent : notSentResult(sent);
}

void QVRoomWebClientManager::OnSendGiftResult(std::uint8_t result, std::int64_t /*userID*/, std::int64_t /*giftID*/,
                                              const std::string& /*giftName*/, std::uint32_t /*count*/) {
  // Only the result code reaches the window; the other fields are ignored.
  if (mDelegate != nullptr) mDelegate->OnSendGiftResult(result);
}

void QVRoomWebClientManager::OnGiftNotifyWithFromId(const QVGiftNotice& notice) {
  // A pack of gifts is announced once.
  if (notice.packBeginNum != kFirstOfPack) return;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // Without a room, every gift counts as unknown and goes through the delayed path.
  std::shared_ptr<QVGiftItem> gift = room ? room->giftItemWithId(notice.giftID) : nullptr;
  const bool known = gift != nullptr;
  if (!known) {
    // Shown with the notice's name until the catalogue has the gift.
    gift = std::make_shared<QVGiftItem>();
    gift->setID(notice.giftID);
    gift->setName(notice.giftName);
  }
  auto message = std::make_shared<QVGiftMessagetItem>(&mSession);
  // A notice without names shows them as empty strings.
  message->setFromId(notice.fromID, notice.fromName.value_or(""), notice.toID, notice.toName.value_or(""), gift,
                     notice.useCount, notice.recvCount);
  message->setIsMine(false);
  message->setPackMark(static_cast<std::int32_t>(notice.packMark));
  message->setChatType(QVBaseMessageItem::kChatGiftReceived);
  // Levels are set only when the notice carries them; otherwise the message item keeps its own
  // defaults.
  if (notice.fromLevels) {
    message->setFromVipLevel(notice.fromLevels->vipLevel);
    message->setFromPeerLevel(notice.fromLevels->peerLevel);
    message->setFromPowerLevel(notice.fromLevels->powerLevel);
  }
  if (notice.toLevels) {
    message->setToVipLevel(notice.toLevels->vipLevel);
    message->setToPeerLevel(notice.toLevels->peerLevel);
    message->setToPowerLevel(notice.toLevels->powerLevel);
  }
  // A notice for an unknown gift is held instead of shown now.
  if (!known) {
    delayGiftMessageItem(std::move(message));
    return;
  }
  if (mDelegate != nullptr) mDelegate->OnPublicChatNotify(message);
}

// After kGiftNoticeHold, the held message looks up its placeholder's ID again. If the catalogue
// now has the gift, the catalogue's item replaces the placeholder; the message is shown either
// way.
void QVRoomWebClientManager::delayGiftMessageItem(std::shared_ptr<QVGiftMessagetItem> message) {
  // The catalogue comes 2 s after the room login: a notice that came earlier
  // waits for it.
  postDelayed(kGiftNoticeKey, kGiftNoticeHold, [message = std::move(message)](QVRoomWebClientManager& manager) {
    if (const std::shared_ptr<QVCurrentRoomItem> room = manager.currentRoom()) {
      if (auto gift = room->giftItemWithId(message->giftItem()->ID())) message->setGiftItem(std::move(gift));
    }
    if (manager.mDelegate != nullptr) manager.mDelegate->OnPublicChatNotify(message);
  });
}

// The gift catalogue.

void QVRoomWebClientManager::GiftList() {
  // The catalogue request runs later on the room session rather than inside this call.
  sessionPoster().post([](QVRoomWebClientManager& manager) { manager.GiftListPart2(); });
}

// The address both sends the request and identifies its answer. It is the gift host and path with
// `?entry=<product id>&hall_id=<room id>`, and it is nullopt without a room.
std::optional<std::string> QVRoomWebClientManager::giftListAddress() const {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return std::nullopt;
  return mGiftHost + kGiftListPath + "?entry=" + std::to_string(QVUitilyText::quaverProductID()) +
         "&hall_id=" + std::to_string(room->ID());
}

void QVRoomWebClientManager::GiftListPart2() {
  const std::optional<std::string> address = giftListAddress();
  // Without a room, nothing is requested and no retry is posted.
  if (!address) return;
  // Offline the engine would send nothing and report nothing: the catalogue
  // is asked for again as after a failure.
  if (networkIsDown()) {
    retryGiftList();
    return;
  }
  QVWebClientEngine& engine = mWeb.engine();
  // The engine reports through receiveData or receiveErro, so this manager must be its delegate
  // before API is called.
  engine.setHttpDelegate(this);
  engine.API(*address, std::nullopt);
}

// Retrying goes through GiftList, so the new request is also posted to the session and rebuilds
// its address from the room current by then.
void QVRoomWebClientManager::retryGiftList() {
  postDelayed(kGiftListRetryKey, kGiftListRetryDelay, [](QVRoomWebClientManager& manager) { manager.GiftList(); });
}

void QVRoomWebClientManager::receiveData(const Notification& notification) {
  // The pointer form of any_cast gives null when the object holds another type, so foreign
  // notifications are ignored.
  const auto* request = std::any_cast<std::shared_ptr<QVFormRequest>>(&notification.object);
  if (request == nullptr || !*request) return;
  const std::shared_ptr<QVFormRequest> answer = *request;
  // The request is removed from the engine before the answer is filtered, so any answered request
  // is removed even when it is not the gift list.
  mWeb.engine().removeRequest(*answer);
  if (notification.name.find(mGiftHost + kGiftListPath) == std::string::npos) return;
  // The answer must match the address of the current room; an answer requested for an earlier room
  // fails this check.
  if (notification.name != giftListAddress()) {
    Log("gift list: the answer is for a room no longer entered; dropped");
    return;
  }
  // The body goes through exchangeString before it is parsed.
  getGiftListResult(QVUitilyText::exchangeString(answer->responseData()));
}

void QVRoomWebClientManager::receiveErro(const Notification& notification) {
  std::string_view name = notification.name;
  // The error notification carries the request name with kWebRequestErrorSuffix added; it is
  // stripped so the name can be compared like an answer's.
  if (name.ends_with(kWebRequestErrorSuffix)) name.remove_suffix(std::string_view(kWebRequestErrorSuffix).size());
  if (name.find(mGiftHost + kGiftListPath) == std::string_view::npos) return;
  const std::optional<std::string> address = giftListAddress();
  // Failures of requests made for another room trigger no retry.
  if (!address || name != *address) return;
  Log("gift list: the request failed; asked again in %lld s",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kGiftListRetryDelay).count()));
  retryGiftList();
}

void QVRoomWebClientManager::getGiftListResult(const std::string& body) {
  std::optional<nlohmann::json> list = parseGiftListReply(body);
  // An unparsable answer and an empty list are both retried, but execution continues below.
  if (!list || list->empty()) {
    Log("gift list: no gifts in the answer; asked again in %lld s",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kGiftListRetryDelay).count()));
    retryGiftList();
  }
  // Even an empty catalogue counts as received: the gift panel shows none.
  sessionPoster().post([list = list.value_or(nlohmann::json::array())](QVRoomWebClientManager& manager) {
    if (const std::shared_ptr<QVCurrentRoomItem> room = manager.currentRoom()) {
      room->setSourceGiftListWithXMLData(list);
    }
    if (manager.mDelegate != nullptr) manager.mDelegate->OnGetGiftListSuc();
  });
}

// Balance, fireworks and awards.

void QVRoomWebClientManager::OnBalanceNotify(std::uint32_t balance) {
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) {
    // The balance is clamped to the int32 range: 3,000,000,000 becomes 2,147,483,647.
    const auto kept = std::min<std::uint32_t>(balance, std::numeric_limits<std::int32_t>::max());
    user->setValuesWithBalanceValue(static_cast<std::int32_t>(kept));
  }
  // The no-argument overload does the rest of the balance refresh.
  OnBalanceNotify();
}

void QVRoomWebClientManager::OnFireWorksNotify(std::int64_t userID, const std::string& userName, std::int64_t giftID,
                                               std::uint32_t useCount, std::int64_t gainPoint) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // The points fell to the user, whoever set the fireworks off.
  if (user) user->addBalanceValue(gainPoint, user->ID());
  OnBalanceNotify();
  // The gift ID and use count are narrowed to int32 for the message item.
  const auto message =
      QVFireWorksMessageItem::initWithUserID(userID, userName, static_cast<std::int32_t>(giftID),
                                             static_cast<std::int32_t>(useCount), gainPoint, &mSession);
  if (mDelegate == nullptr) return;
  mDelegate->OnFireWorksNotify(message);
  mDelegate->OnPublicChatNotify(message);
  // The message also goes to the private view when points were gained and someone other than the
  // user set the fireworks off, including when there is no current user.
  if (gainPoint > 0 && (!user || userID != user->ID())) mDelegate->OnPrivateChatNotify(message);
}

void QVRoomWebClientManager::OnAwardPropInfo(std::int64_t userID, const std::string& /*userName*/,
                                             std::int64_t giftID, std::uint32_t /*maxTimes*/, std::int32_t multiple,
                                             std::int32_t times) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // Only awards to the current user change the balance.
  if (!user || userID != user->ID()) return;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVGiftItem> gift = room ? room->giftItemWithId(giftID) : nullptr;
  if (!gift) {
    Log("award: gift %lld is not in the catalogue; its price is unknown", static_cast<long long>(giftID));
    return;
  }
  // The product is computed in double and made whole by wholePoints. Price 10, 3 times and a
  // multiple of 50 add 1500 points.
  user->addBalanceValue(wholePoints(static_cast<double>(gift->price()) * times * multiple), user->ID());
}

void QVRoomWebClientManager::OnAwardPropList(const std::vector<QVAwardProp>& list, std::uint32_t /*packMark*/,
                                             std::int64_t giftID) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVGiftItem> gift = room ? room->giftItemWithId(giftID) : nullptr;
  // An unknown gift prices every award at 0, so the total is 0 and the name stays empty.
  const double price = gift ? gift->price() : 0.0;
  QVAwardPropInfo award;
  if (gift) award.giftName = gift->name();
  double total = 0;
  for (const QVAwardProp& pair : list) {
    switch (pair.multiple) {
      case kTenfold: award.tenfoldCount = pair.times; break;
      case kFiftyfold: award.fiftyfoldCount = pair.times; break;
      // Both 500 and 1000 fill topCount, and a later pair overwrites an earlier one. Only 1000
      // sets the class and label.
      case kFiveHundredfold: award.topCount = pair.times; break;
      case kThousandfold:
        award.topCount = pair.times;
        award.topClass = "b_1000";
        award.topLabel = "1000";
        break;
      default: break;
    }
    // The running total is made whole and clamped after each pair. At price 5, the pairs {10, 2}
    // and {50, 1} give 100 + 250 = 350.
    total = static_cast<double>(wholePoints(total + static_cast<double>(pair.multiple) * pair.times * price));
  }
  award.total = wholePoints(total);
  if (mDelegate != nullptr) mDelegate->OnAwardPropInfo(award);
}

void QVRoomWebClientManager::OnAwardBIGsurprise(const QVBigAward& award) {
  if (mDelegate != nullptr) mDelegate->OnAwardBIGsurpriseInfo(award);
}

// Loudspeakers and broadcasts.

std::int32_t QVRoomWebClientManager::SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& /*control*/,
                                                     const std::string& content) {
  // The caller's control argument is ignored; the control string is built here from the text.
  if (networkIsDown()) return kNoNetwork;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user || user->isGuest()) return kGuest;
  if (user->isHermitState()) return kHidden;
  if (forbiddenWord(content)) return kForbiddenWord;
  // The text goes as the face encoder leaves it, so that the control
  // string's face positions are those of the text sent.
  const QVChatControl::EncodedFaces encoded = QVChatControl::encodeFaces(content, mSession.uitily().chatFaceList());
  const std::string text = gb18030(encoded.content, kLoudSpeakerTextBytes);
  // Without encoded faces, the control is the default one for the encoded text. Both strings are
  // capped at 1025 bytes.
  const std::string control =
      gb18030(encoded.control.value_or(QVChatControl::defaultControl(encoded.content)), kLoudSpeakerTextBytes);
  if (mValueAddedKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  const roomkernel::ESendResult sent =
      mValueAddedKernel->SendLoudSpeaker(static_cast<std::uint8_t>(type), text.c_str(), control.c_str());
  return sent == roomkernel::kSendQueued ? kSent : notSentResult(sent);
}

void QVRoomWebClientManager::OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) {
  // The result reaches the window later on the session, not inside the kernel's callback.
  sessionPoster().post([result, reason](QVRoomWebClientManager& manager) {
    if (manager.mDelegate != nullptr) manager.mDelegate->OnLoudSpeakerResult(result, reason);
  });
}

void QVRoomWebClientManager::OnLoudSpeakerNotify(const QVLoudSpeakerNotice& notice) {
  auto message = std::make_shared<QVLoudSpeakMessageItem>(&mSession);
  message->setFromId(notice.fromID, notice.fromName, notice.vipLevel, notice.peerLevel, notice.powerLevel,
                     /*weekStar=*/false, notice.seller != 0, notice.type, notice.control, notice.content);
  // The room fields are set only on notices that carry them.
  if (notice.roomID) message->setRoomID(*notice.roomID);
  if (notice.roomName) message->setRoomName(*notice.roomName);
  if (mDelegate != nullptr) mDelegate->OnLoudSpeakerNotify(message);
}

// The notice that names its room differs only in carrying the room.
void QVRoomWebClientManager::OnLoudSpeaker2011Notify(const QVLoudSpeakerNotice& notice) {
  OnLoudSpeakerNotify(notice);
}

std::int32_t QVRoomWebClientManager::sendBroadCast(const std::string& text) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // No current user and too little power both give kBroadcastNoPower. Unlike the other senders,
  // this one has no network check.
  if (!user || user->power() < kBroadcastPower) return kBroadcastNoPower;
  if (user->isHermitState()) return kBroadcastFromHidden;
  if (forbiddenWord(text)) return kBroadcastForbiddenWord;
  // The six-per-em spaces are removed first, then the text is cut to 512 GB18030 bytes.
  const std::string bytes = gb18030(QVStringCategory::replaceAllString(text, kSixPerEmSpace, ""), kBroadcastTextBytes);
  if (mBaseKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  const roomkernel::ESendResult sent = mBaseKernel->SendBroadcast(bytes.c_str());
  return sent == roomkernel::kSendQueued ? kBroadcastSent : notSentResult(sent);
}

void QVRoomWebClientManager::OnBroadCast(std::int64_t fromID, const std::string& castContent) {
  if (mDelegate == nullptr) return;
  auto message = std::make_shared<QVMessageItem>(&mSession);
  message->setChatType(QVBaseMessageItem::kChatBroadCast);
  message->setFromID(fromID);
  // A broadcast is addressed to everyone but is shown in the private chat view.
  message->setToID(QVBaseMessageItem::kEveryone);
  message->setContent(castContent);
  message->setValues();
  mDelegate->OnPrivateChatNotify(message);
}

}  // namespace qv
