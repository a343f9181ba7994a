// Feeds arbitrary bodies through the room kernel's whole receive path: the
// envelope taken off the network thread, the task that carries it to the
// main thread, the dispatcher and every callback of the client's processes.
// The first input byte picks the road:
//   0  the rest is a frame body, as the room connection delivers it;
//   1  the rest is an inner body, dispatched as the task would;
//   2  the rest is an inner body for a dispatcher whose envelopes open to
//      their own bytes, so bodies inside envelopes (and envelopes inside
//      those) are dispatched too;
//   3  the rest is an inner body that a server, keyed with the kernel by a
//      fresh exchange, enciphers into an AES envelope (5509): the kernel
//      deciphers it and dispatches what it holds.
// Road 1 may carry server values (5508) of its own, so road 3 agrees a new
// key every time.
// The process objects read every text and every list entry they are given,
// so a text without its zero or a count beyond its list shows.
#include <cstddef>
#include <cstdint>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/RoomDispatcher.h"
#include "RoomKernel/RoomKernel.h"
#include "RoomKernel/base/KeyExchange.h"
#include "RoomKernel/base/TaskQueue.h"
#include "RoomKernel/base/pack/ChatRecords.h"
#include "RoomKernel/base/pack/LoginRecords.h"

namespace {

// Reset gives the service this user id, and MirrorHost reports it as its own id, so every road
// starts from the same own user.
constexpr std::uint64_t kOwnId = 4242;
// Every text the kernel hands out fits in this, its zero included.
constexpr std::size_t kLongestText = 1026;
// No list of a body of at most 65535 bytes holds more entries.
constexpr std::size_t kMostEntries = 65535;

// Sums every byte that the checks read. Keeping the sum in a global gives those reads an effect
// outside the function, so they take place and a sanitizer sees them.
std::uint64_t gSink = 0;

// Traps on a null text, or on one with no zero among its first kLongestText bytes. A text of 1025
// characters plus its zero passes; 1026 bytes with no zero traps. Every character before the zero
// is read.
void ReadText(const char* apText) {
  if (apText == nullptr) __builtin_trap();
  const std::size_t length = strnlen(apText, kLongestText);
  if (length == kLongestText) __builtin_trap();
  for (std::size_t i = 0; i < length; ++i) gSink += static_cast<unsigned char>(apText[i]);
}

// Traps on a count above kMostEntries, or on a non-zero count with a null list. It then copies
// each whole entry byte by byte, so three 16-byte entries read 48 bytes, and an entry past the
// real list is flagged.
template <typename T>
void ReadItems(const T* apItems, std::size_t auiCount) {
  if (auiCount > kMostEntries || (auiCount > 0 && apItems == nullptr)) __builtin_trap();
  for (std::size_t i = 0; i < auiCount; ++i) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &apItems[i], sizeof(T));
    gSink += bytes[0] + bytes[sizeof(T) - 1];
  }
}

// Traps when a fixed character array holds no zero anywhere in its N bytes.
template <std::size_t N>
void ReadArray(const char (&aText)[N]) {
  if (strnlen(aText, N) == N) __builtin_trap();
}

// Every callback either ignores its arguments or hands each text, array and list it receives to
// the checks above. Any string or count the kernel built wrongly from a fuzzed body then ends in a
// trap.
class CheckingProcess final : public ISdkProcess,
                              public IBaseProcess,
                              public IMediaProcess,
                              public IValueAddedProcess {
 public:
  // This object never offers an interface here. The kernel is given SilentProcessQuery, which
  // hands out this object's interfaces.
  bool QueryProcess(int, void** appOut) override {
    *appOut = nullptr;
    return false;
  }
  void Notify() override {}

  void OnConnectAborted() override {}
  // All three login texts must be terminated within kLongestText.
  void OnLoginSucc(std::uint32_t, std::uint32_t, std::uint32_t, const char* apTopic,
                   const char* apSalutatory, const char* apRoomPassword) override {
    ReadText(apTopic);
    ReadText(apSalutatory);
    ReadText(apRoomPassword);
  }
  void OnLoginFailed(std::uint8_t, const char* apReason) override { ReadText(apReason); }
  void OnVisitorUserInfo(std::uint64_t, const char* apNick, std::uint16_t) override {
    ReadText(apNick);
  }
  void OnUserInfo(const RKN_STRU_USER_BASE_INFO* apInfo) override {
    ReadItems(apInfo, 1);
    ReadArray(apInfo->mszName);
  }
  void OnUserLeave(std::uint64_t, std::uint8_t, const char* apReason) override {
    ReadText(apReason);
  }
  // Each entry of the list is read, and then the fixed name array inside it.
  void OnUserInfoList(const RKN_STRU_USER_BASE_INFO* apItems, std::uint16_t ausCount) override {
    ReadItems(apItems, ausCount);
    for (std::uint16_t i = 0; i < ausCount; ++i) ReadArray(apItems[i].mszName);
  }
  void OnFlower(std::uint64_t, std::uint64_t, std::uint32_t) override {}
  void OnChatMessage(std::uint8_t, std::uint64_t, std::uint64_t, const char* apMood,
                     const char* apControl, const char* apContent) override {
    ReadText(apMood);
    ReadText(apControl);
    ReadText(apContent);
  }
  // After ReadText has found the zero within bounds, the reported length must match it. For the
  // text "hi", a length of 2 passes and a length of 3 traps.
  void OnBroadcast(std::uint64_t, const char* apText, std::uint16_t ausTextLength) override {
    ReadText(apText);
    if (std::strlen(apText) != ausTextLength) __builtin_trap();
  }
  void OnChatVerifyCode(const char* apLink) override { ReadText(apLink); }
  void OnUserBeOperated(std::uint64_t, std::uint64_t, std::uint8_t,
                        const char* apDescription) override {
    ReadText(apDescription);
  }
  // The password is read only when auiExtended is non-zero; with zero it is left untouched.
  void OnRoomPropertyChanged(std::uint64_t, const char* apTopic, const char* apSalutatory,
                             const char* apPassword, std::uint8_t,
                             std::uint32_t auiExtended) override {
    ReadText(apTopic);
    ReadText(apSalutatory);
    if (auiExtended != 0) ReadText(apPassword);
  }
  // Reads the title and the text of every entry in both vectors of the lists.
  void OnRoomTextLists(const STRU_ZELL_CRS_CL_TEXT_LISTS_ID* apLists) override {
    ReadText(apLists->mszTitle);
    for (const auto& item : apLists->mvecFirst) ReadText(item.mszText);
    for (const auto& item : apLists->mvecSecond) ReadText(item.mszName);
  }
  void OnBlackList(std::uint16_t ausCount, const RKN_STRU_BLACK_INFO* apItems) override {
    ReadItems(apItems, ausCount);
  }
  void OnBlackIpList(std::uint16_t ausCount, const RKN_STRU_BLACKIP_INFO* apItems) override {
    ReadItems(apItems, ausCount);
  }
  void OnRoomStateChanged(std::uint64_t, std::uint16_t, bool) override {}
  void OnUserHermitStateChanged(std::uint64_t, bool) override {}
  // The count is eight bits, so at most 255 items are read, and each item's value must be a
  // terminated text.
  void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHG* apChange) override {
    ReadItems(apChange->mpItems, apChange->mucCount);
    for (std::uint8_t i = 0; i < apChange->mucCount; ++i) ReadText(apChange->mpItems[i].mpValue);
  }
  void OnUserGeneralInfo(std::uint64_t, std::uint16_t) override {}
  void OnUserPairNotify(std::uint64_t, std::uint32_t) override {}
  void OnUserIdentityNotify(std::uint64_t, std::uint32_t, std::uint32_t, bool, bool) override {}
  // The peer level must lie from 1 to 5, so a level of 0 or 6 traps.
  void OnPeerNotify(std::uint64_t, std::uint32_t auiPeerLevel, bool) override {
    if (auiPeerLevel < 1 || auiPeerLevel > 5) __builtin_trap();
  }
  void OnSellerNotify(std::uint64_t, bool) override {}
  void OnManageUserResult(std::uint64_t, std::uint32_t, std::uint32_t,
                          const char* apDescription) override {
    ReadText(apDescription);
  }
  // Each outer entry is read, and then its own profession list, under the same bounds on count and
  // null.
  void OnUserDataEx(const RKN_STRU_USER_EXTRA_INFO* apItems, std::uint32_t auiCount,
                    std::uint8_t) override {
    ReadItems(apItems, auiCount);
    for (std::uint32_t i = 0; i < auiCount; ++i) {
      ReadItems(apItems[i].mpProfessions, apItems[i].muiProfessionCount);
    }
  }
  // Reads each entry that enters, along with its fixed nick array.
  void OnUserEnter(const RKN_STRU_USER_INFO* apItems, std::uint32_t auiCount,
                   std::uint8_t) override {
    ReadItems(apItems, auiCount);
    for (std::uint32_t i = 0; i < auiCount; ++i) ReadArray(apItems[i].mszNick);
  }

  // An eight-bit count caps this list at 255 user ids.
  void OnMicOrderList(const std::uint64_t* apUserIds, std::uint8_t aucCount) override {
    ReadItems(apUserIds, aucCount);
  }
  void OnMicList(const RKN_STRU_MIC_INFO* apItems, std::uint16_t ausCount) override {
    ReadItems(apItems, ausCount);
  }
  void OnSpeakerList(const RKN_STRU_SPEAKER_INFO* apItems, std::uint16_t ausCount) override {
    ReadItems(apItems, ausCount);
  }
  void OnApplyMicResult(std::uint16_t) override {}
  void OnBeginSpeak(std::uint8_t) override {}
  void OnVoiceChatRequest(std::uint64_t) override {}
  void OnVoiceChatResponse(std::uint8_t, std::uint64_t, std::uint64_t) override {}
  void OnVoiceChatStop(std::uint64_t) override {}
  void OnMicUserNotify(std::uint64_t, std::uint64_t, std::uint8_t) override {}
  void OnGiveMic(std::uint64_t, std::uint64_t) override {}
  void OnMicTimeChanged(std::uint64_t, std::uint8_t, std::uint8_t) override {}
  void OnUserState(std::uint64_t, std::uint32_t) override {}
  void OnManageMicState(std::uint64_t, std::uint8_t, std::uint8_t, bool) override {}
  void OnUserFlagNotify(std::uint64_t, std::uint8_t) override {}
  // Each server entry's fixed IP array must hold its zero.
  void OnAvsChanged(std::uint32_t, std::uint16_t ausCount,
                    const RKN_STRU_AVS_INFO* apItems) override {
    ReadItems(apItems, ausCount);
    for (std::uint16_t i = 0; i < ausCount; ++i) ReadArray(apItems[i].mszIp);
  }

  void OnSendGiftResult(std::uint8_t, std::uint64_t, std::uint32_t, const char* apGiftName,
                        std::uint32_t) override {
    ReadText(apGiftName);
  }
  void OnGiftUseNotify(std::uint64_t, std::uint64_t, std::uint32_t, const char* apGiftName,
                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) override {
    ReadText(apGiftName);
  }
  void OnGiftNotify(std::uint64_t, std::uint64_t, std::uint32_t, const char* apGiftName,
                    std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    const char* apFromName, const char* apToName, std::uint8_t,
                    const char* apText) override {
    ReadText(apGiftName);
    ReadText(apFromName);
    ReadText(apToName);
    ReadText(apText);
  }
  // The notify arrives as a struct of fixed arrays, so each array is checked for a zero within its
  // own size.
  void OnGiftMessageNotify(const RKN_STRU_GIFT_MSG_NOTIFY* apNotify) override {
    ReadArray(apNotify->mszFirstName);
    ReadArray(apNotify->mszSecondName);
    ReadArray(apNotify->mszText);
  }
  void OnGiftNotifyEx(const RKN_STRU_GIFT_NOTIFY* apNotify) override {
    ReadArray(apNotify->mszFromName);
    ReadArray(apNotify->mszToName);
    ReadArray(apNotify->mszGiftName);
    ReadArray(apNotify->mszText);
  }
  void OnBalanceNotify(std::uint32_t) override {}
  void OnLoudSpeakerResult(std::uint8_t, const char* apReason) override { ReadText(apReason); }
  void OnLoudSpeakerNotify(const RKN_STRU_LOUDSPEAKER_NOTIFY* apNotify) override {
    ReadArray(apNotify->mszFromName);
    ReadArray(apNotify->mszControl);
    ReadArray(apNotify->mszContent);
  }
  void OnLoudSpeaker2011Notify(const RKN_STRU_LOUDSPEAKER2011_NOTIFY* apNotify) override {
    ReadArray(apNotify->mszFirstName);
    ReadArray(apNotify->mszSecondName);
    ReadArray(apNotify->mszFirstText);
    ReadArray(apNotify->mszSecondText);
    ReadArray(apNotify->mszThirdText);
  }
  // The user name must be a terminated text, and the award list is read for the full count given.
  void OnAwardBigSurprise(std::uint32_t, std::uint64_t, const char* apUserName, std::uint32_t,
                          std::uint32_t, std::uint32_t auiCount,
                          const RKN_STRU_AWARD_INFO* apItems) override {
    ReadText(apUserName);
    ReadItems(apItems, auiCount);
  }
  void OnAwardPropList(std::uint32_t, std::uint64_t, const char* apUserName, std::uint32_t,
                       std::uint32_t, std::uint32_t auiCount,
                       const std::uint64_t* apItems) override {
    ReadText(apUserName);
    ReadItems(apItems, auiCount);
  }
  void OnFireWorksNotify(std::uint64_t, const char* apUserName, std::uint32_t, std::uint32_t,
                         std::uint64_t) override {
    ReadText(apUserName);
  }
  void OnFireWorksNotifyEx(std::uint64_t, const char* apUserName, std::uint32_t, std::uint32_t,
                           std::uint64_t, const char* apText) override {
    ReadText(apUserName);
    ReadText(apText);
  }
};

// The kernel object as the room kernel sees it: tasks wait in a queue that
// the fuzzer runs; sends go nowhere.
class QueueService final : public IKernelService {
 public:
  // Errors the kernel reports are dropped; only crashes and traps count.
  void SetLastError(std::uint32_t) override {}
  // Returns kOwnId after Reset, or the visitor granted during the current input.
  STRU_KERNEL_USER_INFO GetUserInfo() override { return mUser; }
  // Checks the name before storing it, so an unterminated nick traps here and is not copied into
  // mUser.
  void SetVisitorUserInfo(std::uint64_t auiUserId, const char* apName,
                          std::uint16_t ausPhotoNum) override {
    ReadText(apName);
    mUser.muiUserId = auiUserId;
    mUser.mstrName = apName;
    mUser.musPhotoNum = ausPhotoNum;
  }
  // Tasks only queue here, and nothing runs until RunTasks. This mirrors the hop from the network
  // thread to the main thread.
  void PostTask(std::unique_ptr<Task> apTask) override { mTasks.Push(std::move(apTask)); }
  // Keeps only the newest body sent. WaitForKeyMessage inspects that one alone.
  bool SendRoomData(const char* apBody, std::uint16_t ausLength) override {
    // The room kernel never hands the connection more than one frame takes.
    if (ausLength > 2542) __builtin_trap();
    // The first key request may come from the prime thread.
    {
      // The lock is taken because a prime-thread send can run at the same time as a fuzzer-thread
      // wait.
      std::lock_guard lock(mSentLock);
      mLastSent.assign(apBody, apBody + ausLength);
    }
    // Wakes any WaitForKeyMessage so it can test the body just stored.
    mSent.notify_all();
    return true;
  }
  // The last body sent, when it is a key message (5507) of `auiKind`; waits
  // up to `aTimeout` for one that is.
  std::optional<STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID> WaitForKeyMessage(
      std::uint32_t auiKind, std::chrono::milliseconds aTimeout) {
    // The lock must be held before wait_for, which releases it while sleeping and takes it again
    // before each test.
    std::unique_lock lock(mSentLock);
    std::optional<STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID> message;
    // wait_for with a predicate tests it before sleeping. A matching body that is already stored
    // returns at once, even with a zero timeout.
    mSent.wait_for(lock, aTimeout, [&] {
      STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID record;
      constexpr std::uint16_t kId = STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::kMsgId;
      // The first two bytes must be the message id in little-endian order, so an id of 0x1583 must
      // start with 0x83, 0x15. After that the body must unpack and carry the asked kind.
      if (mLastSent.size() < 2 || static_cast<std::uint8_t>(mLastSent[0]) != (kId & 0xFF) ||
          static_cast<std::uint8_t>(mLastSent[1]) != (kId >> 8) ||
          record.Unpack(mLastSent.data(), static_cast<int>(mLastSent.size())) < 1 ||
          record.muiKind != auiKind) {
        return false;
      }
      // The record is copied out while the lock is still held, since mLastSent may change once the
      // wait returns.
      message = record;
      return true;
    });
    return message;
  }
  // Connecting always succeeds and closing reports zero, so the kernel goes on as if a server were
  // there.
  bool ConnectRoom(const char*, std::uint16_t) override { return true; }
  std::uint32_t CloseRoom() override { return 0; }
  bool SendMpsData(const char*, std::uint16_t) override { return true; }
  void ConnectMps(const char*, std::uint16_t) override {}
  std::uint32_t CloseMps() override { return 0; }

  // Drops any visitor identity left by the previous input, so each input starts as kOwnId.
  void Reset() {
    mUser = STRU_KERNEL_USER_INFO{};
    mUser.muiUserId = kOwnId;
  }
  // Runs the queued tasks on the fuzzer thread, which plays the main thread.
  void RunTasks() { mTasks.Run(); }

 private:
  // Holds the user that GetUserInfo returns. Reset and SetVisitorUserInfo rewrite it.
  STRU_KERNEL_USER_INFO mUser;
  TaskQueue mTasks;
  // Guards mLastSent between the sending thread and the waiting thread.
  std::mutex mSentLock;
  std::condition_variable mSent;
  std::vector<char> mLastSent;  // guarded by mSentLock
};

// A room kernel stand-in whose envelopes open to their own bytes.
class MirrorHost final : public IRoomDispatchHost {
 public:
  // Serves a bare dispatcher with no kernel behind it. Every process interface it hands out is the
  // checking object.
  explicit MirrorHost(CheckingProcess* apProcess) : mpProcess(apProcess) {}
  std::uint64_t GetOwnUserId() override { return kOwnId; }
  IBaseProcess* GetBaseProcess() override { return mpProcess; }
  IMediaProcess* GetMediaProcess() override { return mpProcess; }
  IValueAddedProcess* GetValueAddedProcess() override { return mpProcess; }
  void OnVisitorGranted(std::uint64_t, const char* apNick, std::uint16_t) override {
    ReadText(apNick);
  }
  void OnRoomLoginSucceeded() override {}
  // Server values are ignored, because envelopes here are opened without any key.
  void OnKeyExchange(const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID&) override {}
  // Each envelope opens to its own cipher bytes, so any body the fuzzer nests inside gets
  // dispatched again. The count traps once the dispatcher opens more than kMaxEnvelopeDepth
  // envelopes during one host's life.
  bool OpenEnvelope(const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aRecord,
                    std::vector<char>* apPlain) override {
    if (++miOpened > CRoomDispatcher::kMaxEnvelopeDepth) __builtin_trap();  // the depth bound
    apPlain->assign(aRecord.mvecCipher.begin(), aRecord.mvecCipher.end());
    return true;
  }
  // Starts at zero with each host, and road 2 builds a new host for every input.
  int miOpened = 0;

 private:
  CheckingProcess* mpProcess;
};

class SilentProcessQuery final : public ISdkProcess {
 public:
  // Answers ids 100, 200 and 300 with the checking object's base, media and value-added
  // interfaces, and any other id with null and false.
  explicit SilentProcessQuery(CheckingProcess* apProcess) : mpProcess(apProcess) {}
  bool QueryProcess(int aiId, void** appOut) override {
    switch (aiId) {
      // The static_cast picks the matching base subobject before the pointer becomes void*. With
      // several bases their addresses can differ, and the kernel reads the pointer back as that
      // interface.
      case 100:
        *appOut = static_cast<IBaseProcess*>(mpProcess);
        return true;
      case 200:
        *appOut = static_cast<IMediaProcess*>(mpProcess);
        return true;
      case 300:
        *appOut = static_cast<IValueAddedProcess*>(mpProcess);
        return true;
      default:
        *appOut = nullptr;
        return false;
    }
  }
  void Notify() override {}

 private:
  CheckingProcess* mpProcess;
};

// Swallows log text, for the dispatcher's two logging hooks.
void Quiet(std::string_view) {}

// Packs a record the way a server would and feeds it into the kernel's main-thread entry, as road
// 1 does. A record that packs to nothing traps. At most 8192 bytes go out, which fits the 16-bit
// length.
template <typename R>
void DispatchRecord(CRoomKernel& aKernel, R& aRecord) {
  std::vector<char> body(8192);
  const int length = aRecord.Pack(body.data(), static_cast<int>(body.size()));
  if (length < 1) __builtin_trap();
  aKernel.DispatchRoomData(aKernel.GetCurrRoomID(), body.data(),
                           static_cast<std::uint16_t>(length));
}

// The kernel's prime, from the key request that a room login makes it send.
std::array<CKeyExchange::Word, CKeyExchange::kWords> KernelPrime(CRoomKernel& aKernel,
                                                                 QueueService& aService) {
  // A default login answer makes the kernel send its opening key request. The request may come
  // from another thread, hence the wait of up to ten seconds.
  STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX answer;
  DispatchRecord(aKernel, answer);
  aService.RunTasks();
  const auto request = aService.WaitForKeyMessage(STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::kOpen,
                                                  std::chrono::seconds(10));
  // Without a request of exactly kValueBytes, the prime cannot be rebuilt.
  if (!request || request->mvecValue.size() != CKeyExchange::kValueBytes) __builtin_trap();
  std::array<CKeyExchange::Word, CKeyExchange::kWords> prime{};
  // The bytes are little-endian within each word: byte i goes into word i/4 at bit 8*(i%4). Byte
  // 5, for example, fills bits 8 to 15 of word 1.
  for (std::size_t i = 0; i < request->mvecValue.size(); ++i) {
    prime[i / 4] |= CKeyExchange::Word{request->mvecValue[i]} << (8 * (i % 4));
  }
  return prime;
}

// Agrees a fresh key between `aServer` and the kernel, then hands the kernel
// `aPlain` enciphered under it.
void SendEnciphered(CRoomKernel& aKernel, QueueService& aService, CKeyExchange& aServer,
                    const std::array<CKeyExchange::Word, CKeyExchange::kWords>& aPrime,
                    std::span<const std::uint8_t> aPlain) {
  // The server's offer carries its public value under the kernel's prime. AdoptPrime fills that
  // value in and uses count as the word count.
  STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID offer;
  offer.muiKind = 1;
  offer.muiWordCount = CKeyExchange::kWords;
  int count = CKeyExchange::kWords;
  if (aServer.AdoptPrime(aPrime, offer.mvecValue, count) != 0) __builtin_trap();
  // The reply is looked for with a zero timeout, so only a body already stored by the time
  // DispatchRoomData returns is seen.
  DispatchRecord(aKernel, offer);
  const auto reply =
      aService.WaitForKeyMessage(STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::kReply, std::chrono::seconds(0));
  // Only a server value of 1 or p - 1 goes unanswered: no key to use then.
  if (!reply) return;
  // The server takes the key from the kernel's reply. Both sides now hold the same key, so the
  // envelope below is one the kernel can open.
  if (aServer.DeriveKey(reply->mvecValue, CKeyExchange::kWords) != 0) __builtin_trap();

  STRU_ZELL_CRS_CL_CIPHER_DATA_ID envelope;
  // An envelope the server cannot seal, or one longer than kMaxEnvelopeBytes, is never sent. Such
  // an input ends here without reaching the kernel's decryption.
  if (!aServer.EncryptEnvelope(aPlain, envelope.mvecCipher)) return;
  if (envelope.mvecCipher.size() > CKeyExchange::kMaxEnvelopeBytes) return;
  DispatchRecord(aKernel, envelope);
}

}  // namespace

// The kernel, its service and the process objects are built once and live across every input. Only
// the service's user is reset each time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  static CheckingProcess process;
  static SilentProcessQuery query(&process);
  static QueueService service;
  static CRoomKernel* kernel = [] {
    auto* room = new CRoomKernel(&service);
    room->SetProcess(&query);
    return room;
  }();

  // An empty input has no road byte, so nothing is done.
  if (auiSize < 1) return 0;
  const std::uint8_t road = apData[0];
  const auto* body = reinterpret_cast<const char*>(apData + 1);
  const std::size_t length = auiSize - 1;
  // Bodies longer than 0xFFFF are skipped, because every road passes the length as a 16-bit value.
  if (length > 0xFFFF) return 0;
  service.Reset();

  switch (road) {
    case 0:
      // The raw frame body is handed to the kernel as the network side would. RunTasks then runs
      // the task that this posts.
      kernel->OnRecvData(body, static_cast<std::uint16_t>(length));
      service.RunTasks();
      break;
    case 1: {
      // The task's own copy, so a read past the body shows.
      std::vector<char> copy(body, body + length);
      kernel->DispatchRoomData(kernel->GetCurrRoomID(), copy.data(),
                               static_cast<std::uint16_t>(length));
      service.RunTasks();
      break;
    }
    case 2: {
      MirrorHost host(&process);
      // This dispatcher has no kernel behind it. The empty third option and the two Quiet hooks
      // are all it is configured with.
      CRoomDispatcher dispatcher(&host, CRoomDispatcher::Options{Quiet, Quiet, ""});
      std::vector<char> copy(body, body + length);
      dispatcher.Dispatch(copy.data(), copy.size());
      break;
    }
    case 3: {
      // The server's exchange state persists across inputs, and each call of SendEnciphered starts
      // a fresh agreement.
      static CKeyExchange server;
      // The kernel's prime is read only on the first road-3 input, and later inputs reuse it.
      static const auto prime = KernelPrime(*kernel, service);
      SendEnciphered(*kernel, service, server, prime,
                     std::span<const std::uint8_t>(apData + 1, length));
      // Runs whatever the dispatched offer and envelope posted.
      service.RunTasks();
      break;
    }
    // Road bytes 4 through 255 do nothing, since the road byte is not reduced modulo the road
    // count.
    default:
      break;
  }
  return 0;
}
