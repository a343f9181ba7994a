/*
 * Decodes each body received from the room server and passes it on to the client's process
 * callbacks. `Dispatch` guards the whole decode against running out of memory, and `DispatchBody`
 * reads the two-byte message id and switches to one handler per message. A cipher envelope is
 * opened by the host, and its plain body is dispatched again, up to a bounded nesting depth. Each
 * handler unpacks its record through a `CCall`, checks the addressee and that the needed process
 * is set, copies the fields into the kernel's fixed-size records and calls the process. Any failed
 * check drops the body and writes one line to the options' drop log.
 */
#include "RoomKernel/RoomDispatcher.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelLog.h"
#include "RoomKernel/RknRecords.h"
#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/KernelConfig.h"
#include "RoomKernel/base/pack/ChatRecords.h"
#include "RoomKernel/base/pack/ExtCodec.h"
#include "RoomKernel/base/pack/ExtRecords.h"
#include "RoomKernel/base/pack/GiftRecords.h"
#include "RoomKernel/base/pack/LoginRecords.h"
#include "RoomKernel/base/pack/MicRecords.h"
#include "RoomKernel/base/pack/UserManageRecords.h"
#include "RoomKernel/base/pack/UserRecords.h"

namespace {

// A body shorter than this cannot hold a message id, so DispatchBody drops it before `ReadMsgId`
// would read past its end.
constexpr std::size_t kMsgIdBytes = 2;
// Names and the mic-management line take at most this many bytes of a text.
constexpr std::size_t kNameBytes = 20;
// Loudspeaker texts are cut to this many bytes, which together with the terminator fills their
// 1025-byte arrays.
constexpr std::size_t kLoudSpeakerTextBytes = 1024;
// Media server names are cut to 50 bytes, one less than the 51-byte `mszIp` array.
constexpr std::size_t kAvsIpBytes = 50;
// OnUserInfoChanged checks this against the record's value array with a static_assert, so the
// 200-byte bound given to the client stays true if that array changes.
constexpr std::size_t kUserInfoValueBytes = 200;

// The kind byte of an identity notice chooses one of three callbacks in OnUserIdentity; any other
// kind is dropped.
constexpr std::uint8_t kPeerKind = 0;
constexpr std::uint8_t kIdentityKind = 1;
constexpr std::uint8_t kSellerKind = 2;
// Peer levels outside this range are dropped instead of being passed on.
constexpr std::uint32_t kMinPeerLevel = 1;
constexpr std::uint32_t kMaxPeerLevel = 5;
// The user state word: its top byte is the level, and this mask equal to
// kStateFlagValue sets the flag handed on with it.
constexpr std::uint32_t kStateFlagMask = 12;
constexpr std::uint32_t kStateFlagValue = 8;
// Example: a state of 0x05000008 gives level 5 (shifted down 24 bits) and a set flag, since 0x8
// AND 12 is 8. A state of 0x0500000C also gives level 5, but the flag is clear, since 12 AND 12 is
// 12.
constexpr int kLevelShift = 24;
// 5519 carries no byte of its own where a 5520 entry has one.
constexpr std::uint8_t kSingleUserField7 = 1;

// Reads the first two bytes as a little-endian id on any host byte order: the bytes 0x34 then 0x12
// give 0x1234. The caller must make sure that two bytes can be read.
std::uint16_t ReadMsgId(const char* apBody) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(apBody);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Copies at most `auiMax` bytes (and never more than the array holds) of a
// zero-terminated text, and terminates the copy.
template <std::size_t N>
void CopyText(char (&aOut)[N], const char* apText, std::size_t auiMax = N - 1) {
  // strnlen stops at the limit, so a text with no zero inside it is cut there: a 30-byte nick
  // copied into a 21-byte array keeps 20 bytes. The source must hold a zero or at least that many
  // bytes.
  const std::size_t length = strnlen(apText, std::min(auiMax, N - 1));
  std::memcpy(aOut, apText, length);
  aOut[length] = '\0';
}

// The code the client gets for a refused room login, by the server's result.
std::uint8_t LoginFailureCode(std::uint8_t aucResult) {
  // Results 1 and 2 share code 2, results 3 and 4 keep their value, and any other result maps to
  // 1. OnLoginAnswer calls this only for a nonzero result. Example: a result of 7 reaches the
  // client as code 1.
  switch (aucResult) {
    case 1:
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 4;
    default:
      return 1;
  }
}

// What may follow the prefix of a verification link: the characters of a
// URL path and query that need no quoting in HTML or a script.
bool IsLinkCharacter(char acChar) {
  // The test for the zero byte is needed because strchr also finds the terminator of its set,
  // which would count a zero byte as a link character.
  return (acChar >= 'a' && acChar <= 'z') || (acChar >= 'A' && acChar <= 'Z') ||
         (acChar >= '0' && acChar <= '9') ||
         (acChar != '\0' && std::strchr("-._~/?=&%", acChar) != nullptr);
}

// The verification link in a broadcast text: from the prefix up to the next
// single quote, or to the end without one. None when the prefix is missing or
// nothing but link characters follows it up to there.
std::string_view FindIdentifyLink(std::string_view aText, std::string_view aPrefix) {
  // An empty prefix would match at position 0 of every text, so it never yields a link.
  if (aPrefix.empty()) return {};
  const std::size_t start = aText.find(aPrefix);
  if (start == std::string_view::npos) return {};
  // The search for the quote starts after the prefix, so a quote inside the prefix cannot end the
  // link.
  const std::size_t quote = aText.find('\'', start + aPrefix.size());
  // With no quote, the link runs to the end of the text. Example: with the prefix ab: and the text
  // x ab:/c?d=1'y, the link is ab:/c?d=1. With the text x ab:/c d, the space fails the check below
  // and nothing is returned.
  const std::string_view link =
      aText.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
  const std::string_view rest = link.substr(aPrefix.size());
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), IsLinkCharacter)) return {};
  // The returned view points into aText and is valid only as long as that text is.
  return link;
}

// Builds the client's user record from the fields that the single-user message and the list
// entries share. apNick must be a readable zero-terminated text. A negative id is carried over as
// its two's-complement uint64 value.
RKN_STRU_USER_BASE_INFO ToUserBaseInfo(std::int64_t ai64UserId, const char* apNick,
                                       std::uint16_t ausField3, std::uint8_t aucField4,
                                       std::uint32_t auiState, std::uint32_t auiField6,
                                       std::uint8_t aucField7) {
  RKN_STRU_USER_BASE_INFO info;
  info.mui64UserId = static_cast<std::uint64_t>(ai64UserId);
  if (apNick[0] != '\0') {
    // A nick longer than 20 bytes is cut by the array's size.
    CopyText(info.mszName, apNick);
  } else {
    // The id's at most 20 digits fit the 21-byte name with its zero.
    const auto written =
        std::to_chars(info.mszName, info.mszName + sizeof(info.mszName) - 1, info.mui64UserId);
    *written.ptr = '\0';
  }
  info.musField3 = ausField3;
  info.mucField4 = aucField4;
  info.muiUserState = auiState;
  info.muiField6 = auiField6;
  info.mucField7 = aucField7;
  // The level and the flag are both derived from the state word, which is also handed on whole
  // above.
  info.mucLevel = static_cast<std::uint8_t>(auiState >> kLevelShift);
  info.mbStateFlag = (auiState & kStateFlagMask) == kStateFlagValue;
  return info;
}

// Used when the options bring no drop log. %.*s prints exactly the view's bytes, because a
// string_view need not end in a zero.
void DefaultDropLog(std::string_view aLine) {
  roomkernel::Log("dispatch: %.*s", static_cast<int>(aLine.size()), aLine.data());
}

// Used when the options bring no console writer. In this file only OnMicManageAnswer's line goes
// to the console.
void DefaultConsole(std::string_view aLine) { roomkernel::WriteDiagnostic(stdout, aLine); }

// One body on its way through the dispatcher: what it is, and the checks
// that drop it with a log line.
class CCall {
 public:
  // The message id is read here, so the caller must first check that the body holds two bytes. The
  // references and the body pointer are only kept, so a CCall must not outlive the DispatchBody
  // call that built it.
  CCall(IRoomDispatchHost* apHost, const CRoomDispatcher::Options& aOptions,
        const CRoomDispatcher& aDispatcher, const char* apBody, std::size_t auiLength)
      : mpHost(apHost),
        mOptions(aOptions),
        mDispatcher(aDispatcher),
        mpBody(apBody),
        muiLength(auiLength),
        musMsgId(ReadMsgId(apBody)) {}

  std::uint16_t MsgId() const { return musMsgId; }
  const char* Body() const { return mpBody; }
  std::size_t Length() const { return muiLength; }
  IRoomDispatchHost* Host() const { return mpHost; }
  const CRoomDispatcher::Options& Options() const { return mOptions; }

  // The format attribute lets the compiler check each Drop's arguments against its printf format.
  void Drop(const char* apFormat, ...) const __attribute__((format(printf, 2, 3)));

  // A record of the fixed layout; false (and dropped) when it is malformed.
  template <typename R>
  bool Unpack(R& aRecord) const {
    // The record's own Unpack parses the body, and any result below 1 counts as malformed.
    if (aRecord.Unpack(mpBody, static_cast<int>(muiLength)) >= 1) return true;
    Drop("malformed record (a count or text runs past the body or over its limit)");
    return false;
  }

  // A record of the extensible encoding; false (and dropped) when it ends
  // short.
  template <typename R>
  bool Load(R& aRecord) const {
    // The reader's position at the failure goes into the log line, so the line shows where the
    // body ran short.
    Dp::Reader reader(mpBody, static_cast<std::uint32_t>(muiLength));
    if (aRecord.load(reader)) return true;
    Drop("malformed record (it ends at byte %u, inside a field)", reader.pos());
    return false;
  }

  // True when the record is addressed to the own user; dropped otherwise.
  bool ForOwnUser(std::int64_t ai64Addressee) const {
    // The addressee is compared after a cast to unsigned, the form the host's id takes. The log
    // line prints the addressee signed and the own id unsigned.
    const std::uint64_t own = mpHost->GetOwnUserId();
    if (static_cast<std::uint64_t>(ai64Addressee) == own) return true;
    Drop("addressed to user %" PRId64 ", not to this user (%" PRIu64 ")", ai64Addressee, own);
    return false;
  }

  // Each getter returns the process or null. A null process is logged as a drop, and the handlers
  // that use these getters then return without calling anything.
  IBaseProcess* Base() const { return Checked(mpHost->GetBaseProcess(), "base"); }
  IMediaProcess* Media() const { return Checked(mpHost->GetMediaProcess(), "media"); }
  IValueAddedProcess* ValueAdded() const {
    return Checked(mpHost->GetValueAddedProcess(), "value-added");
  }

 private:
  template <typename P>
  P* Checked(P* apProcess, const char* apName) const {
    // The line that Drop builds carries the message id and the process name, so the log shows
    // which body a missing process cost.
    if (apProcess == nullptr) Drop("no %s process is set", apName);
    return apProcess;
  }

  // Every member is borrowed. The CCall is a local of DispatchBody and is used only while that
  // call runs, and the body belongs to the caller of Dispatch.
  IRoomDispatchHost* const mpHost;
  const CRoomDispatcher::Options& mOptions;
  const CRoomDispatcher& mDispatcher;
  const char* const mpBody;
  const std::size_t muiLength;
  const std::uint16_t musMsgId;
};

void CCall::Drop(const char* apFormat, ...) const {
  // vsnprintf cuts the reason to 191 characters and snprintf cuts the whole line to 255; both
  // truncate instead of writing past the array.
  char reason[192];
  va_list args;
  va_start(args, apFormat);
  std::vsnprintf(reason, sizeof(reason), apFormat, args);
  va_end(args);
  char line[256];
  // Example: a 12-byte body with id 4660 and no handler logs the line: dropped 4660 (12 bytes): no
  // handler for this message.
  std::snprintf(line, sizeof(line), "dropped %u (%zu bytes): %s", musMsgId, muiLength, reason);
  mDispatcher.LogDrop(line);
}

// ---------------------------------------------------------------------------
// Session answers

void OnVisitorAnswer(const CCall& aCall) {
  // The base process is fetched without Base(), so a missing process is not logged as a drop, and
  // the host still learns of the visitor id.
  STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS record;
  if (!aCall.Unpack(record)) return;
  const auto visitorId = static_cast<std::uint64_t>(record.mi64VisitorId);
  // The client hears of it when it can; the login goes on either way.
  if (IBaseProcess* base = aCall.Host()->GetBaseProcess()) {
    base->OnVisitorUserInfo(visitorId, record.mszNick, record.musPhotoNum);
  }
  // The host gets the id, nick and photo number whether or not a base process is set.
  aCall.Host()->OnVisitorGranted(visitorId, record.mszNick, record.musPhotoNum);
}

void OnLoginAnswer(const CCall& aCall) {
  STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX record;
  if (!aCall.Unpack(record)) return;
  IBaseProcess* base = aCall.Host()->GetBaseProcess();
  // A nonzero result ends the handler here, so the host is told only of a successful login.
  if (record.mbyResult != 0) {
    if (base != nullptr) base->OnLoginFailed(LoginFailureCode(record.mbyResult), record.mszReason);
    return;
  }
  if (base != nullptr) {
    // The callback takes the property flags' low 32 bits.
    base->OnLoginSucc(record.muiToken, record.muiRoomState,
                      static_cast<std::uint32_t>(record.mui64RoomProperty), record.mszTopic,
                      record.mszSalutatory, record.mszRoomPassword);
  }
  // Called after the process has heard of the success, and also when no base process is set.
  aCall.Host()->OnRoomLoginSucceeded();
}

void OnKeyExchange(const CCall& aCall) {
  STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID record;
  if (!aCall.Unpack(record)) return;
  // The whole record goes to the host; none of the client's processes sees it.
  aCall.Host()->OnKeyExchange(record);
}

// ---------------------------------------------------------------------------
// Base process

void OnUserInfo(const CCall& aCall) {
  STRU_ZELL_CRS_CL_USER_INFO_ID record;
  if (!aCall.Unpack(record)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  // Example: an empty nick with user id 12345 gives the name 12345.
  const RKN_STRU_USER_BASE_INFO info =
      ToUserBaseInfo(record.mi64UserId, record.mszNick, record.musField4, record.mbyField5,
                     record.muiState, record.muiField8, kSingleUserField7);
  base->OnUserInfo(&info);
}

void OnUserInfoList(const CCall& aCall) {
  STRU_ZELL_CRS_CL_USER_INFO_LIST_ID record;
  if (!aCall.Unpack(record)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  std::vector<RKN_STRU_USER_BASE_INFO> users;
  users.reserve(record.mvecUsers.size());
  // Each list entry brings its own seventh byte, where a single user gets kSingleUserField7
  // instead.
  for (const STRU_ZELL_USER_INFO_ITEM& user : record.mvecUsers) {
    users.push_back(ToUserBaseInfo(user.mi64UserId, user.mszNick, user.musField3, user.mbyField4,
                                   user.muiState, user.muiField8, user.mbyField6));
  }
  // The count is narrowed to uint16, and the vector that holds the records is freed when the
  // handler returns.
  base->OnUserInfoList(users.data(), static_cast<std::uint16_t>(users.size()));
}

void OnUserLeave(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_USER_LEAVE_ID record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnUserLeave(static_cast<std::uint64_t>(record.mi64UserId), record.mbyLeaveType,
                      record.mszReason);
  }
}

void OnFlower(const CCall& aCall) {
  STRU_ZELL_CL_CRS_FLOWERS_ID record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnFlower(static_cast<std::uint64_t>(record.mi64FromId),
                   static_cast<std::uint64_t>(record.mi64ToId), record.muiFlowerIndex);
  }
}

void OnChat(const CCall& aCall) {
  // The record is allocated on the heap. A failed allocation throws bad_alloc, which Dispatch
  // catches and logs.
  auto record = std::make_unique<STRU_ZELL_CL_CRS_DATA_ID_350>();
  if (!aCall.Unpack(*record)) return;
  const STRU_ZELL_CHAT_MSG& msg = record->mstMsg;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnChatMessage(msg.mbyChatType, static_cast<std::uint64_t>(msg.mi64FromId),
                        static_cast<std::uint64_t>(msg.mi64ToId), msg.mszMood, msg.mszControl,
                        msg.mszContent);
  }
}

void OnBroadcast(const CCall& aCall) {
  STRU_CL_CRS_CHATROOM_BROADCAST_RQ record;
  if (!aCall.Unpack(record)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  // The view spans the text up to its zero, and its size is the length handed to OnBroadcast.
  const std::string_view text(record.mszText);
  // A user's broadcast may quote a link like any other text; only the
  // server's own one is a verification request.
  if (record.mi64FromId == CRoomDispatcher::kServerSenderId) {
    const std::string_view link = FindIdentifyLink(text, aCall.Options().mstrIdentifyLinkPrefix);
    if (!link.empty()) {
      // The view is not zero-terminated, so it is copied into a string for the callback that takes
      // a C text. A verification link replaces the broadcast, which the client then does not
      // receive.
      const std::string linkText(link);
      base->OnChatVerifyCode(linkText.c_str());
      return;
    }
  }
  base->OnBroadcast(static_cast<std::uint64_t>(record.mi64FromId), record.mszText,
                    static_cast<std::uint16_t>(text.size()));
}

void OnUserBeOperated(const CCall& aCall) {
  STRU_CRS_CL_OPERATION_ON_USER_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnUserBeOperated(static_cast<std::uint64_t>(record.mi64OperatorId),
                           static_cast<std::uint64_t>(record.mi64UserId), record.mbyOperation,
                           record.mszDescription);
  }
}

void OnManageUserResult(const CCall& aCall) {
  STRU_CRS_CL_OPERATION_ON_USER_RS record;
  // The answer is passed on only when the own user was the operator; an answer for another
  // operator is dropped.
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64OperatorId)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnManageUserResult(static_cast<std::uint64_t>(record.mi64UserId), record.mbyOperation,
                             record.mbyResult, record.mszDescription);
  }
}

void OnRoomPropertyChanged(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnRoomPropertyChanged(static_cast<std::uint64_t>(record.mi64UserId), record.mszTopic,
                                record.mszSalutatory, record.mszPassword, record.mbyLocked, 1);
  }
}

void OnRoomTopicChanged(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnRoomPropertyChanged(static_cast<std::uint64_t>(record.mi64UserId), record.mszTopic,
                                record.mszSalutatory, nullptr, 0, 0);
  }
}

void OnRoomTextLists(const CCall& aCall) {
  STRU_ZELL_CRS_CL_TEXT_LISTS_ID record;
  if (!aCall.Unpack(record)) return;
  // The unpacked record itself is handed to the client.
  if (IBaseProcess* base = aCall.Base()) base->OnRoomTextLists(&record);
}

void OnBlackList(const CCall& aCall) {
  STRU_ZELL_CRS_CL_BLACK_QUERY_RS record;
  // The addressee is checked against the own user id before any list is built.
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  std::vector<RKN_STRU_BLACK_INFO> items;
  items.reserve(record.mvecEntries.size());
  for (const STRU_ZELL_BLACK_ITEM& entry : record.mvecEntries) {
    items.push_back(
        {static_cast<std::uint64_t>(entry.mi64UserId), entry.muiValue1, entry.muiValue2});
  }
  // The entry count is narrowed to uint16.
  base->OnBlackList(static_cast<std::uint16_t>(items.size()), items.data());
}

void OnBlackIpList(const CCall& aCall) {
  STRU_ZELL_CRS_CL_BLACKIP_LIST_RS record;
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  std::vector<RKN_STRU_BLACKIP_INFO> items;
  items.reserve(record.mvecEntries.size());
  for (const STRU_ZELL_BLACKIP_ITEM& entry : record.mvecEntries) {
    items.push_back({static_cast<std::uint64_t>(entry.mi64Field1), entry.muiField2, entry.muiField3,
                     entry.muiField4});
  }
  base->OnBlackIpList(static_cast<std::uint16_t>(items.size()), items.data());
}

void OnRoomStateChanged(const CCall& aCall) {
  STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnRoomStateChanged(static_cast<std::uint64_t>(record.mi64UserId), record.musPropertyType,
                             record.muiValue != 0);
  }
}

void OnUserStateChanged(const CCall& aCall) {
  STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID record;
  if (!aCall.Unpack(record)) return;
  // Only the hidden-state kind has a callback here; other kinds are dropped, and the log shows
  // their kind.
  if (record.mbyKind != STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID::kKindHermit) {
    aCall.Drop("state kind %u is not the hidden state", record.mbyKind);
    return;
  }
  if (IBaseProcess* base = aCall.Base()) {
    base->OnUserHermitStateChanged(static_cast<std::uint64_t>(record.mi64UserId),
                                   record.mbyState != 0);
  }
}

void OnUserInfoChanged(const CCall& aCall) {
  STRU_ZELL_CL_CRS_CHG_USER_INFO_ID record;
  if (!aCall.Unpack(record)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  // The values point into the record, whose texts hold at most 200 bytes
  // and live until the call returns.
  static_assert(sizeof(STRU_ZELL_USER_INFO_CHG_ITEM::mszValue) == kUserInfoValueBytes + 1);
  std::vector<RKN_STRU_USER_INFO_ITEM> items;
  items.reserve(record.mvecItems.size());
  for (const STRU_ZELL_USER_INFO_CHG_ITEM& item : record.mvecItems) {
    // Each item points at the record's own text, so the item list is usable only while the record
    // exists, which is until this handler returns.
    items.push_back({item.mbyType, item.mszValue});
  }
  RKN_STRU_USER_INFO_CHG change;
  change.mui64UserId = static_cast<std::uint64_t>(record.mi64UserId);
  // The count is narrowed to uint8, the width that the client's record gives it.
  change.mucCount = static_cast<std::uint8_t>(items.size());
  change.mpItems = items.data();
  base->OnUserInfoChanged(&change);
}

void OnGeneralInfo(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CL_CRS_GENERAL_PACK_350>();
  // The own-user check uses the addressee of the inner message, and only its sender and type reach
  // the client.
  if (!aCall.Unpack(*record) || !aCall.ForOwnUser(record->mstMsg.mi64ToId)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnUserGeneralInfo(static_cast<std::uint64_t>(record->mstMsg.mi64FromId),
                            record->mstMsg.musType);
  }
}

void OnUserPair(const CCall& aCall) {
  STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  if (IBaseProcess* base = aCall.Base()) {
    base->OnUserPairNotify(static_cast<std::uint64_t>(record.mi64UserId), record.muiValue);
  }
}

void OnUserIdentity(const CCall& aCall) {
  STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  const auto userId = static_cast<std::uint64_t>(record.mi64UserId);
  // A removal byte of 0 marks an identity that was given and any other value one that was taken
  // away. This becomes the isNew argument of all three callbacks.
  const bool isNew = record.mbyRemoval == 0;
  switch (record.mbyKind) {
    case kPeerKind:
      // Example: a level of 0 or 6 is dropped, while any level from 1 to 5 is passed on.
      if (record.muiLevel < kMinPeerLevel || record.muiLevel > kMaxPeerLevel) {
        aCall.Drop("peer level %u is outside 1 to 5", record.muiLevel);
        return;
      }
      if (IBaseProcess* base = aCall.Base()) base->OnPeerNotify(userId, record.muiLevel, isNew);
      return;
    case kIdentityKind:
      if (IBaseProcess* base = aCall.Base()) {
        base->OnUserIdentityNotify(userId, record.muiLevel, record.muiValueC, isNew,
                                   record.muiValueB == 0);
      }
      return;
    case kSellerKind:
      if (IBaseProcess* base = aCall.Base()) base->OnSellerNotify(userId, isNew);
      return;
    default:
      aCall.Drop("identity kind %u is unknown", record.mbyKind);
      return;
  }
}

void OnUserDataEx(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID>();
  if (!aCall.Load(*record)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  // The record's own count field sizes both arrays and bounds the loop below.
  const std::uint32_t count = record->mUsers.muiCount;
  std::vector<RKN_STRU_USER_EXTRA_INFO> users(count);
  // One array per user, kept apart so that the pointers handed out stay put.
  std::vector<std::vector<RKN_STRU_PROFESSION_INFO>> professions(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const STRU_ZELL_CRS_CL_USER_EXTRA_DATA& in = record->mUsers.mItems[i];
    RKN_STRU_USER_EXTRA_INFO& out = users[i];
    out.mui64UserId = in.mui64UserId;
    out.mucPeerLevel = in.mucPeerLevel;
    out.mucVipLevel = in.mucVipLevel;
    out.mucSeller = in.mucSeller;
    out.mucField4 = in.mucField4;
    // The one-byte field is widened into the client's 32-bit field.
    out.muiField5 = in.mucField5;
    out.muiApplaudCount = in.muiApplaudCount;
    out.muiBabyCount = in.muiBabyCount;
    out.muiMasterCount = in.muiMasterCount;
    out.muiWealthGodCount = in.muiWealthGodCount;
    for (std::uint32_t p = 0; p < in.mProfessions.muiCount; ++p) {
      const USER_PROFESSION_INFO& profession = in.mProfessions.mItems[p];
      professions[i].push_back({profession.mucType, profession.mucLevel, profession.muiGrowValue});
    }
    out.muiProfessionCount = static_cast<std::uint32_t>(professions[i].size());
    // data() is taken after all of this user's entries are pushed, so later pushes into other
    // users' arrays leave it where it is. The outer vector is never resized. A user with no
    // professions gets a count of 0.
    out.mpProfessions = professions[i].data();
  }
  // The users and their profession arrays are freed together when this handler returns.
  base->OnUserDataEx(users.data(), count, record->mucFlag);
}

void OnUserEnter(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_USER_DATA_LIST_ID>();
  if (!aCall.Load(*record)) return;
  IBaseProcess* base = aCall.Base();
  if (base == nullptr) return;
  const std::uint32_t count = record->mUsers.muiCount;
  std::vector<RKN_STRU_USER_INFO> users(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const STRU_ZELL_CRS_CL_USER_DATA& in = record->mUsers.mItems[i];
    RKN_STRU_USER_INFO& out = users[i];
    out.mui64UserId = in.mui64UserId;
    // The nick is cut to 21 bytes, the 22-byte array less its terminator.
    CopyText(out.mszNick, in.mstrNickName.c_str());
    out.musPhotoNum = in.musPhotoNum;
    out.muiUserState = in.muiUserState;
    out.mucVoiceState = in.mucVoiceState;
    out.mucPower = in.mucPower;
  }
  // The count is passed as uint32 together with the record's flag byte.
  base->OnUserEnter(users.data(), count, record->mucFlag);
}

// ---------------------------------------------------------------------------
// Media process

void OnVoiceChatRequest(const CCall& aCall) {
  STRU_CL_CRS_VOICE_CHAT_RQ record;
  // A request is passed on, with the asker's id, only when it is addressed to the own user.
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnVoiceChatRequest(static_cast<std::uint64_t>(record.mi64FromId));
  }
}

void OnVoiceChatResponse(const CCall& aCall) {
  STRU_CRS_CL_VOICE_CHAT_RS_ID record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnVoiceChatResponse(record.mucAnswer, static_cast<std::uint64_t>(record.mi64FirstUserId),
                               static_cast<std::uint64_t>(record.mi64SecondUserId));
  }
}

void OnVoiceChatStop(const CCall& aCall) {
  STRU_CL_CRS_VOICE_CHAT_STOP_ID record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnVoiceChatStop(static_cast<std::uint64_t>(record.mi64FromId));
  }
}

void OnApplyMicResult(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS record;
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  if (IMediaProcess* media = aCall.Media()) media->OnApplyMicResult(record.musResult);
}

void OnMicOrderList(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST record;
  if (!aCall.Unpack(record)) return;
  IMediaProcess* media = aCall.Media();
  if (media == nullptr) return;
  // Its count travels as a uint8, so a list never holds more than 255.
  const std::vector<std::uint64_t> userIds(record.mvecUserIds.begin(), record.mvecUserIds.end());
  // The copy gives the client a plain uint64 array, and the count is narrowed to uint8.
  media->OnMicOrderList(userIds.data(), static_cast<std::uint8_t>(userIds.size()));
}

void OnGiveMic(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID record;
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnGiveMic(static_cast<std::uint64_t>(record.mi64GiverId),
                     static_cast<std::uint64_t>(record.mi64UserId));
  }
}

void OnMicTimeChanged(const CCall& aCall) {
  STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnMicTimeChanged(static_cast<std::uint64_t>(record.mi64UserId), record.mucMicIndex,
                            record.mucMinutes);
  }
}

void OnUserFlag(const CCall& aCall) {
  STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnUserFlagNotify(static_cast<std::uint64_t>(record.mi64UserId), record.mbyFlag);
  }
}

void OnUserState(const CCall& aCall) {
  STRU_ZELL_CRS_CL_USER_STATE_RS record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnUserState(static_cast<std::uint64_t>(record.mi64UserId), record.muiState);
  }
}

void OnMicList(const CCall& aCall) {
  STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID record;
  if (!aCall.Unpack(record)) return;
  IMediaProcess* media = aCall.Media();
  if (media == nullptr) return;
  std::vector<RKN_STRU_MIC_INFO> mics;
  mics.reserve(record.mvecItems.size());
  for (const STRU_ZELL_MICROPHONE_ITEM& in : record.mvecItems) {
    RKN_STRU_MIC_INFO out;
    out.mucIndex = in.mucMicIndex;
    out.mucSupportVideo = in.mucSupportVideo;
    // The fields are copied into the client's audio and video configurations in the order those
    // records declare them.
    out.mAudio = {in.mAudio.mucCodecType, in.mAudio.miSamplesPerSec, in.mAudio.musKbps,
                  in.mAudio.mucChannels, in.mAudio.mucBitsPerSample};
    out.mVideo = {in.mVideo.mucCodecType, in.mVideo.mucSizeType, in.mVideo.muiBandwidth,
                  in.mVideo.mucFps};
    out.musMicState = in.musMicState;
    out.musTimeLength = in.musTimeLength;
    out.mui64ManagerId = static_cast<std::uint64_t>(in.mi64ManagerId);
    out.muiSpeakTime = in.muiSpeakTime;
    mics.push_back(out);
  }
  // The records stay in this vector until the callback returns, and the count is narrowed to
  // uint16.
  media->OnMicList(mics.data(), static_cast<std::uint16_t>(mics.size()));
}

void OnBeginSpeak(const CCall& aCall) {
  STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID record;
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  if (IMediaProcess* media = aCall.Media()) media->OnBeginSpeak(record.mucMicIndex);
}

void OnSpeakerList(const CCall& aCall) {
  STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID record;
  if (!aCall.Unpack(record)) return;
  IMediaProcess* media = aCall.Media();
  if (media == nullptr) return;
  std::vector<RKN_STRU_SPEAKER_INFO> speakers;
  speakers.reserve(record.mvecItems.size());
  for (const STRU_ZELL_SPEAKER_ITEM& in : record.mvecItems) {
    RKN_STRU_SPEAKER_INFO out;
    out.mui64DestUserId = static_cast<std::uint64_t>(in.mi64DestUserId);
    out.mui64SpeakerId = static_cast<std::uint64_t>(in.mi64SpeakerId);
    out.mucMicIndex = in.mucMicIndex;
    out.mucHasAudio = in.mucHasAudio;
    out.mucHasVideo = in.mucHasVideo;
    // The stream's kbps field fills musBitsPerSec, and its bit count fills musBitDepth.
    out.mAudio = {in.mAudio.mucCodecType, in.mAudio.miSamplesPerSec,  in.mAudio.musKbps,
                  in.mAudio.mucChannels,  in.mAudio.mucBitsPerSample, in.mAudio.muiChannelId};
    out.mVideo = {in.mVideo.mucCodecType, in.mVideo.mucFps,      in.mVideo.musWidth,
                  in.mVideo.musHeight,    in.mVideo.musBitCount, in.mVideo.muiChannelId};
    speakers.push_back(out);
  }
  media->OnSpeakerList(speakers.data(), static_cast<std::uint16_t>(speakers.size()));
}

void OnMicManageAnswer(const CCall& aCall) {
  STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS record;
  if (!aCall.Unpack(record)) return;
  // A longer line is cut to 159 characters.
  char line[160];
  std::snprintf(line, sizeof(line),
                "RoomKernel MicPhone Manage: Result %d DestUserID %" PRId64 " ManagerID %" PRId64
                ", Type %d\n\n",
                record.mucResult, record.mi64UserId, record.mi64ManagerId, record.musType);
  // The line is printed for every answer that unpacks, before the own-user check, so answers meant
  // for other managers are printed too.
  aCall.Options().mConsole(line);
  if (!aCall.ForOwnUser(record.mi64ManagerId)) return;
  // Only a successful give-mic answer goes on. It reaches the client through OnGiveMic, the same
  // callback as the give-mic notice, with the manager as the giver.
  if (record.musType != STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS::kTypeGiveMic ||
      record.mucResult != 0) {
    aCall.Drop("type %u with result %u hands no mic over", record.musType, record.mucResult);
    return;
  }
  if (IMediaProcess* media = aCall.Media()) {
    media->OnGiveMic(static_cast<std::uint64_t>(record.mi64ManagerId),
                     static_cast<std::uint64_t>(record.mi64UserId));
  }
}

void OnManageMicState(const CCall& aCall) {
  STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    // The type is narrowed to uint8, and any nonzero state is passed as true.
    media->OnManageMicState(static_cast<std::uint64_t>(record.mi64UserId), record.mucMicIndex,
                            static_cast<std::uint8_t>(record.musType), record.musState != 0);
  }
}

void OnMicUser(const CCall& aCall) {
  STRU_ZELL_CRS_CL_MIC_USER_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  if (IMediaProcess* media = aCall.Media()) {
    media->OnMicUserNotify(static_cast<std::uint64_t>(record.mi64FirstUserId),
                           static_cast<std::uint64_t>(record.mi64SecondUserId), record.mucValue);
  }
}

void OnAvsList(const CCall& aCall) {
  STRU_ZELL_CRS_CL_AVS_LIST_ID record;
  if (!aCall.Unpack(record)) return;
  IMediaProcess* media = aCall.Media();
  if (media == nullptr) return;
  // The vector is sized first and then filled by index, so each record starts from its zeroed
  // defaults.
  std::vector<RKN_STRU_AVS_INFO> servers(record.mvecItems.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // The name is cut to 50 bytes, the same length the 51-byte array would allow anyway.
    CopyText(servers[i].mszIp, record.mvecItems[i].mszName, kAvsIpBytes);
    servers[i].muiValue = record.mvecItems[i].muiAddress;
    servers[i].musPort = record.mvecItems[i].musPort;
  }
  media->OnAvsChanged(record.muiListType, static_cast<std::uint16_t>(servers.size()),
                      servers.data());
}

// ---------------------------------------------------------------------------
// Value-added process

void OnLoudSpeaker2011(const CCall& aCall) {
  // Both the record and the notify live on the heap; the notify alone holds more than 3 KB of
  // texts and room data.
  auto record = std::make_unique<STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY>();
  if (!aCall.Unpack(*record)) return;
  IValueAddedProcess* valueAdded = aCall.ValueAdded();
  if (valueAdded == nullptr) return;
  const STRU_ZELL_LOUDSPEAKER_SENDER& sender = record->mstSender;
  auto notify = std::make_unique<RKN_STRU_LOUDSPEAKER2011_NOTIFY>();
  notify->mui64FromId = static_cast<std::uint64_t>(sender.mi64SenderId);
  notify->mui64SecondUserId = static_cast<std::uint64_t>(sender.mi64Field3);
  // The sender's fourth field becomes the second name and the sender's own name becomes the first;
  // both are cut to 20 bytes.
  CopyText(notify->mszSecondName, sender.mszField4, kNameBytes);
  CopyText(notify->mszFirstName, sender.mszSenderName, kNameBytes);
  notify->mucVipLevel = sender.mucVipLevel;
  notify->mucPeerLevel = sender.mucPeerLevel;
  notify->mucPowerLevel = sender.mucPowerLevel;
  notify->mucWeekStar = sender.mucWeekStar;
  notify->mucSeller = sender.mucSeller;
  notify->mucType = sender.mucType;
  static_assert(sizeof(notify->maucRoomData) == sizeof(record->maucRoomData));
  // Example: a room data length of 300 copies 256 bytes, while a length of 10 copies 10 and leaves
  // the other 246 zero from the array's initializer.
  const std::size_t roomDataBytes =
      std::min<std::size_t>(record->musRoomDataLength, sizeof(notify->maucRoomData));
  std::memcpy(notify->maucRoomData, record->maucRoomData, roomDataBytes);
  // The mood, control and content go to the first, second and third texts, each cut to 1024 bytes.
  CopyText(notify->mszFirstText, record->mstMsg.mszMood, kLoudSpeakerTextBytes);
  CopyText(notify->mszSecondText, record->mstMsg.mszControl, kLoudSpeakerTextBytes);
  CopyText(notify->mszThirdText, record->mstMsg.mszContent, kLoudSpeakerTextBytes);
  // The notify is freed when this handler returns, so the client must copy whatever it keeps.
  valueAdded->OnLoudSpeaker2011Notify(notify.get());
}

void OnSendGiftResult(const CCall& aCall) {
  STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS record;
  // A result is passed on only for a gift that the own user sent.
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64FromId)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    valueAdded->OnSendGiftResult(record.mucResult, static_cast<std::uint64_t>(record.mi64ToId),
                                 record.muiGiftId, record.mszGiftName, record.muiCount);
  }
}

void OnGiftUse(const CCall& aCall) {
  STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    valueAdded->OnGiftUseNotify(static_cast<std::uint64_t>(record.mi64FromId),
                                static_cast<std::uint64_t>(record.mi64ToId), record.muiGiftId,
                                record.mszGiftName, record.muiField5, record.muiField7,
                                record.muiField8, record.muiField9, record.muiField6);
  }
}

void OnGiftMessage(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY>();
  if (!aCall.Unpack(*record)) return;
  IValueAddedProcess* valueAdded = aCall.ValueAdded();
  if (valueAdded == nullptr) return;
  RKN_STRU_GIFT_MSG_NOTIFY notify;
  notify.mui64FirstUserId = static_cast<std::uint64_t>(record->mi64FromId);
  CopyText(notify.mszFirstName, record->mszFromName, kNameBytes);
  // The five level bytes of each party are copied as they came.
  std::memcpy(notify.maucFirstLevels, record->maucFromLevels, sizeof(notify.maucFirstLevels));
  notify.mui64SecondUserId = static_cast<std::uint64_t>(record->mi64ToId);
  CopyText(notify.mszSecondName, record->mszToName, kNameBytes);
  std::memcpy(notify.maucSecondLevels, record->maucToLevels, sizeof(notify.maucSecondLevels));
  notify.muiGiftId = record->muiGiftId;
  notify.muiUseCount = record->muiUseCount;
  // The gift name may fill the 256-byte text with up to 255 bytes.
  CopyText(notify.mszText, record->mszGiftName);
  notify.muiField10 = record->muiField10;
  valueAdded->OnGiftMessageNotify(&notify);
}

void OnBalance(const CCall& aCall) {
  STRU_ZELL_CRS_CL_BALANCE_NOTIFY record;
  // A balance addressed to any other user is dropped.
  if (!aCall.Unpack(record) || !aCall.ForOwnUser(record.mi64UserId)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    valueAdded->OnBalanceNotify(record.muiBalance);
  }
}

void OnLoudSpeaker(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY>();
  if (!aCall.Unpack(*record)) return;
  IValueAddedProcess* valueAdded = aCall.ValueAdded();
  if (valueAdded == nullptr) return;
  const STRU_ZELL_LOUDSPEAKER_SENDER& sender = record->mstSender;
  auto notify = std::make_unique<RKN_STRU_LOUDSPEAKER_NOTIFY>();
  notify->mui64FromId = static_cast<std::uint64_t>(sender.mi64SenderId);
  CopyText(notify->mszFromName, sender.mszSenderName, kNameBytes);
  notify->mucVipLevel = sender.mucVipLevel;
  notify->mucPeerLevel = sender.mucPeerLevel;
  notify->mucPowerLevel = sender.mucPowerLevel;
  notify->mucWeekStar = sender.mucWeekStar;
  notify->mucSeller = sender.mucSeller;
  notify->mucType = sender.mucType;
  CopyText(notify->mszControl, record->mstMsg.mszControl, kLoudSpeakerTextBytes);
  CopyText(notify->mszContent, record->mstMsg.mszContent, kLoudSpeakerTextBytes);
  valueAdded->OnLoudSpeakerNotify(notify.get());
}

void OnLoudSpeakerResult(const CCall& aCall) {
  STRU_ZELL_CRS_CL_LOUDSPEAKER_RS record;
  if (!aCall.Unpack(record)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    // The client gets an empty text beside the result.
    valueAdded->OnLoudSpeakerResult(record.mucResult, "");
  }
}

void OnAwardBigSurprise(const CCall& aCall) {
  STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  IValueAddedProcess* valueAdded = aCall.ValueAdded();
  if (valueAdded == nullptr) return;
  std::vector<RKN_STRU_AWARD_INFO> awards;
  awards.reserve(record.mvecAwards.size());
  for (const STRU_ZELL_AWARD_ITEM& award : record.mvecAwards) {
    awards.push_back(
        {award.muiAwardCount, award.muiAwardTimes, static_cast<std::uint64_t>(award.mi64Points)});
  }
  // The award count is narrowed to uint32 and passed beside the array.
  valueAdded->OnAwardBigSurprise(record.muiPackMark, static_cast<std::uint64_t>(record.mi64UserId),
                                 record.mszUserName, record.muiGiftId, record.muiField5,
                                 static_cast<std::uint32_t>(awards.size()), awards.data());
}

void OnFireWorks(const CCall& aCall) {
  STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY record;
  if (!aCall.Unpack(record)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    valueAdded->OnFireWorksNotify(static_cast<std::uint64_t>(record.mi64UserId), record.mszUserName,
                                  record.muiGiftId, record.muiUseCount,
                                  static_cast<std::uint64_t>(record.mi64GainPoint));
  }
}

void OnAwardPropList(const CCall& aCall) {
  STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID record;
  if (!aCall.Unpack(record)) return;
  IValueAddedProcess* valueAdded = aCall.ValueAdded();
  if (valueAdded == nullptr) return;
  // Each pair as its 8 wire bytes read little-endian: multiple low, times
  // high.
  std::vector<std::uint64_t> awards;
  awards.reserve(record.mvecAwards.size());
  for (const STRU_ZELL_AWARD_PROP_ITEM& award : record.mvecAwards) {
    // Example: times 3 and multiple 2 give 3 shifted left by 32, OR 2, which is 12884901890.
    awards.push_back(static_cast<std::uint64_t>(award.muiTimes) << 32 | award.muiMultiple);
  }
  valueAdded->OnAwardPropList(record.muiPackMark, static_cast<std::uint64_t>(record.mi64UserId),
                              record.mszUserName, record.muiGiftId, record.muiMaxTimes,
                              static_cast<std::uint32_t>(awards.size()), awards.data());
}

void OnGiftNotify(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID>();
  if (!aCall.Load(*record)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    // The record's strings live until this handler returns, so their c_str pointers stay valid for
    // the whole callback.
    valueAdded->OnGiftNotify(record->mui64SenderId, record->mui64ReceiverId, record->muiGiftId,
                             record->mstrGiftName.c_str(), record->muiUseCount, record->muiPackMark,
                             record->muiPackBeginNum, record->muiFourthCount, record->muiFifthCount,
                             record->mstrSenderName.c_str(), record->mstrReceiverName.c_str(),
                             record->mucExtra, record->mstrText.c_str());
  }
}

void OnFireWorksEx(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID>();
  if (!aCall.Load(*record)) return;
  if (IValueAddedProcess* valueAdded = aCall.ValueAdded()) {
    valueAdded->OnFireWorksNotifyEx(record->mui64UserId, record->mstrUserName.c_str(),
                                    record->muiGiftId, record->muiUseCount, record->mui64GainPoints,
                                    record->mstrText.c_str());
  }
}

void OnGiftNotifyEx(const CCall& aCall) {
  auto record = std::make_unique<STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID>();
  if (!aCall.Load(*record)) return;
  IValueAddedProcess* valueAdded = aCall.ValueAdded();
  if (valueAdded == nullptr) return;
  RKN_STRU_GIFT_NOTIFY notify;
  notify.mui64FromId = record->mui64SenderId;
  // The names, the gift name and the text are cut to fit their arrays: 20, 20, 255 and 40 bytes.
  CopyText(notify.mszFromName, record->mstrSenderName.c_str());
  static_assert(sizeof(notify.maucFromLevels) == kGiftNoticeLevels);
  // The static_assert keeps the copy length equal to the client's array, so the memcpy neither
  // writes past that array nor leaves bytes unset.
  std::memcpy(notify.maucFromLevels, record->maucSenderLevels.data(), kGiftNoticeLevels);
  notify.mui64ToId = record->mui64ReceiverId;
  CopyText(notify.mszToName, record->mstrReceiverName.c_str());
  std::memcpy(notify.maucToLevels, record->maucReceiverLevels.data(), kGiftNoticeLevels);
  notify.muiGiftId = record->muiGiftId;
  notify.muiUseCount = record->muiUseCount;
  CopyText(notify.mszGiftName, record->mstrGiftName.c_str());
  notify.muiField8 = record->muiField8;
  CopyText(notify.mszText, record->mstrText.c_str());
  valueAdded->OnGiftNotifyEx(&notify);
}

}  // namespace

// Delegates with empty options, which the constructor below fills with defaults.
CRoomDispatcher::CRoomDispatcher(IRoomDispatchHost* apHost) : CRoomDispatcher(apHost, Options{}) {}

CRoomDispatcher::CRoomDispatcher(IRoomDispatchHost* apHost, Options aOptions)
    : mpHost(apHost), mOptions(std::move(aOptions)) {
  // Empty options get the kernel-log drop log, the stdout console and the configured link prefix,
  // so later code can use all three without checking.
  if (!mOptions.mDropLog) mOptions.mDropLog = DefaultDropLog;
  if (!mOptions.mConsole) mOptions.mConsole = DefaultConsole;
  if (mOptions.mstrIdentifyLinkPrefix.empty()) {
    mOptions.mstrIdentifyLinkPrefix = roomkernel::kIdentifyLinkPrefix;
  }
}

// Every drop line in this file passes through here.
void CRoomDispatcher::LogDrop(std::string_view aLine) const { mOptions.mDropLog(aLine); }

void CRoomDispatcher::Dispatch(const char* apBody, std::size_t auiLength) {
  // Only bad_alloc is caught here; any other exception leaves Dispatch.
  try {
    DispatchBody(apBody, auiLength, /*aiEnvelopes=*/0);
  } catch (const std::bad_alloc&) {
    // The lists a body can hold are small; should memory run out all the
    // same, the body is lost and the main thread goes on.
    char line[96];
    std::snprintf(line, sizeof(line), "dropped a body of %zu bytes: out of memory", auiLength);
    LogDrop(line);
  }
}

void CRoomDispatcher::DispatchBody(const char* apBody, std::size_t auiLength, int aiEnvelopes) {
  // This check comes before the CCall is built, because its constructor reads two bytes. Example:
  // a 1-byte body is dropped here.
  if (auiLength < kMsgIdBytes) {
    char line[96];
    std::snprintf(line, sizeof(line), "dropped a body of %zu bytes: shorter than a message id",
                  auiLength);
    LogDrop(line);
    return;
  }
  // The call lives until the chosen handler returns.
  const CCall call(mpHost, mOptions, *this, apBody, auiLength);
  switch (call.MsgId()) {
    // Session and envelope.
    case STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS::kMsgId:
      return OnVisitorAnswer(call);
    case STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX::kMsgId:
      return OnLoginAnswer(call);
    case STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID::kMsgId:
      return OnKeyExchange(call);
    case STRU_ZELL_CRS_CL_CIPHER_DATA_ID::kMsgId: {
      // Each opened envelope adds one to the depth, so a chain of envelopes stops after
      // kMaxEnvelopeDepth openings instead of recursing without end.
      if (aiEnvelopes >= kMaxEnvelopeDepth) {
        call.Drop("envelopes nested deeper than %d", kMaxEnvelopeDepth);
        return;
      }
      STRU_ZELL_CRS_CL_CIPHER_DATA_ID record;
      if (!call.Unpack(record)) return;
      std::vector<char> plain;
      // The host writes the opened body into plain; when it fails, the envelope is dropped.
      if (!mpHost->OpenEnvelope(record, &plain)) {
        call.Drop("the envelope could not be opened");
        return;
      }
      // The plain body lives in this frame until the nested dispatch and its handler have
      // returned.
      return DispatchBody(plain.data(), plain.size(), aiEnvelopes + 1);
    }

    // Base process.
    case STRU_ZELL_CRS_CL_USER_INFO_ID::kMsgId:
      return OnUserInfo(call);
    case STRU_ZELL_CRS_CL_USER_INFO_LIST_ID::kMsgId:
      return OnUserInfoList(call);
    case STRU_CRS_CL_CHATROOM_USER_LEAVE_ID::kMsgId:
      return OnUserLeave(call);
    case STRU_ZELL_CL_CRS_FLOWERS_ID::kMsgId:
      return OnFlower(call);
    case STRU_ZELL_CL_CRS_DATA_ID_350::kMsgId:
      return OnChat(call);
    case STRU_CL_CRS_CHATROOM_BROADCAST_RQ::kMsgId:
      return OnBroadcast(call);
    case STRU_CRS_CL_OPERATION_ON_USER_NOTIFY::kMsgId:
      return OnUserBeOperated(call);
    case STRU_CRS_CL_OPERATION_ON_USER_RS::kMsgId:
      return OnManageUserResult(call);
    case STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID::kMsgId:
      return OnRoomPropertyChanged(call);
    case STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID::kMsgId:
      return OnRoomTopicChanged(call);
    case STRU_ZELL_CRS_CL_TEXT_LISTS_ID::kMsgId:
      return OnRoomTextLists(call);
    case STRU_ZELL_CRS_CL_BLACK_QUERY_RS::kMsgId:
      return OnBlackList(call);
    case STRU_ZELL_CRS_CL_BLACKIP_LIST_RS::kMsgId:
      return OnBlackIpList(call);
    case STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID::kMsgId:
      return OnRoomStateChanged(call);
    case STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID::kMsgId:
      return OnUserStateChanged(call);
    case STRU_ZELL_CL_CRS_CHG_USER_INFO_ID::kMsgId:
      return OnUserInfoChanged(call);
    case STRU_ZELL_CL_CRS_GENERAL_PACK_350::kMsgId:
      return OnGeneralInfo(call);
    case STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY::kMsgId:
      return OnUserPair(call);
    case STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY::kMsgId:
      return OnUserIdentity(call);
    case STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID::kMsgId:
      return OnUserDataEx(call);
    case STRU_ZELL_CRS_CL_USER_DATA_LIST_ID::kMsgId:
      return OnUserEnter(call);

    // Media process.
    case STRU_CL_CRS_VOICE_CHAT_RQ::kMsgId:
      return OnVoiceChatRequest(call);
    case STRU_CRS_CL_VOICE_CHAT_RS_ID::kMsgId:
      return OnVoiceChatResponse(call);
    case STRU_CL_CRS_VOICE_CHAT_STOP_ID::kMsgId:
      return OnVoiceChatStop(call);
    case STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS::kMsgId:
      return OnApplyMicResult(call);
    case STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST::kMsgId:
      return OnMicOrderList(call);
    case STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID::kMsgId:
      return OnGiveMic(call);
    case STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID::kMsgId:
      return OnMicTimeChanged(call);
    case STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY::kMsgId:
      return OnUserFlag(call);
    case STRU_ZELL_CRS_CL_USER_STATE_RS::kMsgId:
      return OnUserState(call);
    case STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID::kMsgId:
      return OnMicList(call);
    case STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID::kMsgId:
      return OnBeginSpeak(call);
    case STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID::kMsgId:
      return OnSpeakerList(call);
    case STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS::kMsgId:
      return OnMicManageAnswer(call);
    case STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID::kMsgId:
      return OnManageMicState(call);
    case STRU_ZELL_CRS_CL_MIC_USER_NOTIFY::kMsgId:
      return OnMicUser(call);
    case STRU_ZELL_CRS_CL_AVS_LIST_ID::kMsgId:
      return OnAvsList(call);

    // Value-added process.
    case STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY::kMsgId:
      return OnLoudSpeaker2011(call);
    case STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS::kMsgId:
      return OnSendGiftResult(call);
    case STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY::kMsgId:
      return OnGiftUse(call);
    case STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY::kMsgId:
      return OnGiftMessage(call);
    case STRU_ZELL_CRS_CL_BALANCE_NOTIFY::kMsgId:
      return OnBalance(call);
    case STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY::kMsgId:
      return OnLoudSpeaker(call);
    case STRU_ZELL_CRS_CL_LOUDSPEAKER_RS::kMsgId:
      return OnLoudSpeakerResult(call);
    case STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY::kMsgId:
      return OnAwardBigSurprise(call);
    case STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY::kMsgId:
      return OnFireWorks(call);
    case STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID::kMsgId:
      return OnAwardPropList(call);
    case STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID::kMsgId:
      return OnGiftNotify(call);
    case STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID::kMsgId:
      return OnFireWorksEx(call);
    case STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID::kMsgId:
      return OnGiftNotifyEx(call);

    default:
      // Unknown ids are logged and otherwise ignored.
      call.Drop("no handler for this message");
      return;
  }
}
