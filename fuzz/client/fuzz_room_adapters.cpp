// The room kernel's records as the client's adapters read them, filled with
// arbitrary bytes: fixed-size texts without their zero, URL escapes that
// break off, push texts in any encoding. No crash, no read past a field; a
// text from a field of N bytes comes out as at most 2N bytes of UTF-8.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/KernelIds.h"
#include "client/services/room/CRoomProcess.h"
#include "client/services/room/QVRoomKernelCallbacks.h"

namespace {

using qv::QVAvsEntry;
using qv::QVAwardProp;
using qv::QVBigAward;
using qv::QVGiftNotice;
using qv::QVLoudSpeakerNotice;
using qv::QVUserDataEx;

// GB18030 takes at most 3 UTF-8 bytes for 2 of its own, and 4 for 4.
void checkWithin(const std::string& text, std::size_t fieldBytes) {
  // This applies the bound from the comment above. A 32-byte nick may come out as at most 64
  // bytes, and anything longer aborts.
  if (text.size() > 2 * fieldBytes) std::abort();
}

// Most callbacks ignore their arguments. The callbacks that carry text taken from a fixed-size
// record field check that text against the size of the field it came from.
class CheckingCallbacks final : public qv::QVRoomKernelCallbacks {
 public:
  void postSwitchTheard() override {}
  void OnConnetAborted() override {}
  void OnLoginSuccWithToken(std::uint32_t, std::uint32_t, std::uint32_t, const std::string&, const std::string&,
                            const std::string&) override {}
  void OnLoginFailed(std::uint8_t, const std::optional<std::string>&) override {}
  void OnVisitorUserInfo(std::int64_t, const std::string&, std::uint16_t) override {}
  void OnUserLeave(std::int64_t, std::uint8_t, const std::string&) override {}
  void OnFlowerFrom(std::int64_t, std::int64_t, std::uint32_t) override {}
  void OnChatMessage(std::uint8_t, std::int64_t, std::int64_t, const std::string&, const std::string&,
                     const std::string&) override {}
  void OnBroadCast(std::int64_t, const std::string&) override {}
  void OnChatVerifyCode(const std::string&) override {}
  void OnUserBeOperatedNotify(std::int64_t, std::int64_t, std::uint8_t, const std::string&) override {}
  void OnRoomPropertyChangedNotify(std::int64_t, const std::string&, const std::string&,
                                   const std::optional<std::string>&, bool, bool) override {}
  void OnRoomStateChangedNotify(std::int64_t, std::uint16_t, bool) override {}
  void OnUserHermitStateChanged(std::int64_t, bool) override {}
  void OnUserInfoChanged(std::int64_t, std::uint8_t, const std::string&) override {}
  void OnUserGeneralInfo(std::int64_t, std::uint16_t) override {}
  void OnPeerNotify(std::int64_t, std::uint32_t, bool) override {}
  void OnSellerNotify(std::int64_t, bool) override {}
  void OnManageUserResult(std::int64_t, std::uint32_t, std::uint32_t, const std::string&) override {}
  void OnUserDataEx(const QVUserDataEx&) override {}
  void OnUserEnter(std::int64_t, const std::string& nick, std::uint16_t, std::uint8_t, std::uint32_t, std::uint8_t,
                   std::uint8_t, bool) override {
    // The nick is bounded by the size of the record's nick array, whether or not that array holds
    // a zero.
    checkWithin(nick, sizeof(RKN_STRU_USER_INFO::mszNick));
  }
  void OnMicOrderList(const std::vector<std::int64_t>&) override {}
  void OnMicItem(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::int64_t, std::uint32_t,
                 const RKN_STRU_AUDIO_CONFIG&, const RKN_STRU_VIDEO_CONFIG&) override {}
  void OnMicCount() override {}
  void OnDstUserID(std::int64_t, std::int64_t, std::uint8_t, const RKN_STRU_VIDEO_INFO&,
                   const RKN_STRU_AUDIO_INFO&) override {}
  void OnSpeakerList() override {}
  void OnApplyMicRs(std::uint8_t) override {}
  void OnBeginSpeak(std::uint8_t) override {}
  void OnGiveMic(std::int64_t, std::int64_t) override {}
  void OnMicTimeChanged(std::int64_t, std::uint8_t, std::uint32_t) override {}
  void OnManageMicStateNotify(std::int64_t, std::uint8_t, std::uint8_t, bool) override {}
  // Each server's name is checked against the size of the record's mszIp field.
  void OnAVSChangedType(std::uint32_t, const std::vector<QVAvsEntry>& servers) override {
    for (const QVAvsEntry& server : servers) checkWithin(server.name, sizeof(RKN_STRU_AVS_INFO::mszIp));
  }
  void OnSendGiftResult(std::uint8_t, std::int64_t, std::int64_t, const std::string&, std::uint32_t) override {}
  void OnGiftNotifyWithFromId(const QVGiftNotice& notice) override {
    // A name the adapter leaves out arrives as nullopt. value_or("") turns it into an empty text,
    // which always passes.
    checkWithin(notice.fromName.value_or(""), sizeof(RKN_STRU_GIFT_NOTIFY::mszFromName));
    checkWithin(notice.toName.value_or(""), sizeof(RKN_STRU_GIFT_NOTIFY::mszToName));
    checkWithin(notice.giftName, sizeof(RKN_STRU_GIFT_NOTIFY::mszGiftName));
  }
  void OnBalanceNotify(std::uint32_t) override {}
  void OnLoudSpeakerResult(std::uint8_t, const std::optional<std::string>&) override {}
  void OnLoudSpeakerNotify(const QVLoudSpeakerNotice& notice) override {
    checkWithin(notice.fromName, sizeof(RKN_STRU_LOUDSPEAKER_NOTIFY::mszFromName));
    checkWithin(notice.content, sizeof(RKN_STRU_LOUDSPEAKER_NOTIFY::mszContent));
    checkWithin(notice.control, sizeof(RKN_STRU_LOUDSPEAKER_NOTIFY::mszControl));
  }
  void OnLoudSpeaker2011Notify(const QVLoudSpeakerNotice& notice) override {
    checkWithin(notice.fromName, sizeof(RKN_STRU_LOUDSPEAKER2011_NOTIFY::mszFirstName));
    // roomName is held to a fixed 20 bytes instead of a sizeof taken from the record.
    checkWithin(notice.roomName.value_or(""), 20);
    checkWithin(notice.mood, sizeof(RKN_STRU_LOUDSPEAKER2011_NOTIFY::mszFirstText));
    checkWithin(notice.control, sizeof(RKN_STRU_LOUDSPEAKER2011_NOTIFY::mszSecondText));
    checkWithin(notice.content, sizeof(RKN_STRU_LOUDSPEAKER2011_NOTIFY::mszThirdText));
  }
  void OnAwardBIGsurprise(const QVBigAward& award) override {
    // A big award must reach this callback with awardTimes of at least 500; any smaller count
    // aborts.
    if (award.awardTimes < 500) std::abort();
  }
  void OnAwardPropInfo(std::int64_t, const std::string&, std::int64_t, std::uint32_t, std::int32_t,
                       std::int32_t times) override {
    // A prop award must arrive with a times count above zero.
    if (times <= 0) std::abort();
  }
  void OnAwardPropList(const std::vector<QVAwardProp>&, std::uint32_t, std::int64_t) override {}
  void OnFireWorksNotify(std::int64_t, const std::string&, std::int64_t, std::uint32_t, std::int64_t) override {}
  void OnMpsNotifyWithData(const std::optional<std::string>&) override {}
};

// Fills a record of plain integers and byte arrays with the input's bytes.
template <typename Record>
Record recordFrom(const std::uint8_t* data, std::size_t size) {
  // When the input is shorter than the record, only the front is overwritten. The remaining bytes
  // keep whatever Record's default construction left in them.
  Record record;
  // min caps the copy at the record's size, so a longer input is cut off. For example, a 10-byte
  // input into a 100-byte record fills bytes 0 to 9.
  std::memcpy(static_cast<void*>(&record), data, std::min(size, sizeof(record)));
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // After the first byte is taken, the rest of the input serves both as the record's bytes and as
  // the text passed alongside it.
  if (size < 1) return 0;
  const std::uint8_t kind = data[0];
  ++data;
  --size;
  CheckingCallbacks manager;
  qv::CRoomProcess process(manager);
  void* face = nullptr;
  // Each kernel interface is asked of the process by its id and cast to its own type. The single
  // face slot is reused for every query.
  process.QueryProcess(roomkernel::kBaseKernelId, &face);
  auto* base = static_cast<IBaseProcess*>(face);
  process.QueryProcess(roomkernel::kMediaKernelId, &face);
  auto* media = static_cast<IMediaProcess*>(face);
  process.QueryProcess(roomkernel::kValueAddedKernelId, &face);
  auto* valueAdded = static_cast<IValueAddedProcess*>(face);
  process.QueryProcess(roomkernel::kMpsKernelId, &face);
  auto* mps = static_cast<IMpsProcess*>(face);
  // text owns a zero-terminated copy, so c_str() gives the adapters a C string that ends inside
  // the copy even when the input holds no zero.
  const std::string text(reinterpret_cast<const char*>(data), size);

  // kind % 9 picks one of nine cases. For example, kind 20 gives case 2 (gift notice), and kind 17
  // gives 8, which falls to default.
  switch (kind % 9) {
    case 0: {
      const auto users = recordFrom<std::array<RKN_STRU_USER_INFO, 3>>(data, size);
      // kind also goes in as the third argument, so the adapter sees the same byte that chose this
      // case.
      base->OnUserEnter(users.data(), users.size(), kind);
      break;
    }
    case 1: {
      const auto servers = recordFrom<std::array<RKN_STRU_AVS_INFO, 2>>(data, size);
      // The server count of 2 comes from the array's size, so the adapter never reads past the two
      // records.
      media->OnAvsChanged(kind, servers.size(), servers.data());
      break;
    }
    case 2: {
      const auto gift = recordFrom<RKN_STRU_GIFT_NOTIFY>(data, size);
      valueAdded->OnGiftNotifyEx(&gift);
      break;
    }
    case 3: {
      const auto notice = recordFrom<RKN_STRU_LOUDSPEAKER_NOTIFY>(data, size);
      valueAdded->OnLoudSpeakerNotify(&notice);
      break;
    }
    case 4: {
      const auto notice = recordFrom<RKN_STRU_LOUDSPEAKER2011_NOTIFY>(data, size);
      valueAdded->OnLoudSpeaker2011Notify(&notice);
      break;
    }
    case 5: {
      const auto awards = recordFrom<std::array<RKN_STRU_AWARD_INFO, 4>>(data, size);
      // The count of 4 comes from the array's size, matching the records actually filled.
      valueAdded->OnAwardBigSurprise(0, 1, text.c_str(), 2, 0, awards.size(), awards.data());
      break;
    }
    case 6: {
      // Four 64-bit values built from the input bytes go in as the prop list, with count 4.
      const auto pairs = recordFrom<std::array<std::uint64_t, 4>>(data, size);
      valueAdded->OnAwardPropList(0, 1, text.c_str(), 2, 3, pairs.size(), pairs.data());
      break;
    }
    // The length is cast to uint16, so a size above 65535 wraps; for example, 65537 becomes 1. The
    // adapter then sees a shorter length than the text holds.
    case 7: base->OnBroadcast(1, text.c_str(), static_cast<std::uint16_t>(size)); break;
    // Only kinds with kind % 9 equal to 8 reach this case. kind / 9 then becomes the notice's
    // first argument, so kind 8 passes 0, kind 17 passes 1, and kind 251 passes 27.
    default: mps->OnMpsNotify(kind / 9, text.c_str()); break;
  }
  return 0;
}
