#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/omg/AccountCipherOracle.h"

// The account server's side of the wire, written independently of the
// client's codec: its own byte helpers, its own key folding and OpenSSL's
// Blowfish over tables rewritten for the account round (AccountCipherOracle).
namespace testbed {

// What the server speaks, written out here rather than taken from the
// client's headers.
inline constexpr char kOmgFrameKey[] = "Zr#4wTvn";
inline constexpr char kOmgDefaultSessionKey[] = "7b1e93a0d4c68f25e0a1b97c3d56f804";
inline constexpr std::uint32_t kOmgTrailer = 101100;

// One account frame, field by field.
struct OmgFrame {
  std::uint16_t musClearMsgId = 0;
  std::uint8_t mucKind = 0;
  std::vector<std::uint8_t> mBody;  // message id, then the record
  std::uint16_t musSeq = 0;
  std::uint8_t mucReplyType = 0;
  std::uint8_t mucNeedReply = 0;
  std::uint64_t muiUserId = 0;
  std::string mstrSessionKey = kOmgDefaultSessionKey;  // 32 characters on the wire
  std::uint32_t muiTrailer = kOmgTrailer;

  // The message id at the front of the body; 0 for a shorter body.
  std::uint16_t MsgId() const;
};

// The cipher keyed with the frame key, folded the account way: each P word
// takes four key bytes, sign-extended, OR-ed in before a shift by 8.
const AccountCipherOracle& OmgServerCipher();

// Length prefix, clear id, ciphertext (uint16 plain length, plain frame, zero
// padding to whole blocks), trailer.
std::vector<std::uint8_t> EncodeOmgDatagram(const OmgFrame& aFrame);
// The frame of a whole datagram, or nullopt with the reason in `*apWhy`.
std::optional<OmgFrame> DecodeOmgDatagram(const std::vector<std::uint8_t>& aBytes,
                                          std::string* apWhy);

// Writes a record body: the message id, then fields in wire order
// (little-endian; a text is a uint16 count and its bytes).
class OmgBody {
 public:
  explicit OmgBody(std::uint16_t ausMsgId) { U16(ausMsgId); }

  OmgBody& U8(std::uint8_t aucValue) { return Int(aucValue, 1); }
  OmgBody& U16(std::uint16_t ausValue) { return Int(ausValue, 2); }
  OmgBody& U32(std::uint32_t auiValue) { return Int(auiValue, 4); }
  OmgBody& I32(std::int32_t aiValue) { return Int(static_cast<std::uint32_t>(aiValue), 4); }
  OmgBody& I64(std::int64_t aiValue) { return Int(static_cast<std::uint64_t>(aiValue), 8); }
  // Any count, also one that does not fit the field: for malformed records.
  OmgBody& Text(std::string_view aText);
  OmgBody& Raw(const std::vector<std::uint8_t>& aBytes);

  const std::vector<std::uint8_t>& Bytes() const { return mBytes; }

 private:
  OmgBody& Int(std::uint64_t auiValue, int aiSize);

  std::vector<std::uint8_t> mBytes;
};

// Reads a record body field by field; a read past the end fails stickily
// and yields zero.
class OmgBodyReader {
 public:
  explicit OmgBodyReader(const std::vector<std::uint8_t>& aBody) : mBody(aBody) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Int(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Int(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Int(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(Int(4)); }
  std::int64_t I64() { return static_cast<std::int64_t>(Int(8)); }
  std::string Text();

  bool Ok() const { return mbOk; }
  std::size_t Left() const { return mbOk ? mBody.size() - muiPos : 0; }

 private:
  std::uint64_t Int(int aiSize);

  const std::vector<std::uint8_t>& mBody;
  std::size_t muiPos = 0;
  bool mbOk = true;
};

// Answers and messages of the account server (bodies).
OmgBody OmgLoginAnswer(std::uint8_t aucResult, std::int64_t aiUserId, std::uint32_t auiSession,
                       std::string_view aReason, std::uint8_t aucIsNew,
                       std::uint16_t ausMsgId = 103);
OmgBody OmgHeartbeatAnswer(std::int64_t aiUserId, std::uint32_t auiSession);
OmgBody OmgRedirect(std::uint32_t auiAddressHostOrder, std::uint16_t ausPort);

struct OmgUserInfoFields {
  std::int64_t miUserId = 0;
  std::string mstrName;
  std::uint16_t musPhotoNumber = 0;
  bool mbSex = false;
  std::int32_t miTotalOnlineTime = 0;
  std::uint16_t musBirthYear = 0;
  std::uint8_t mucBirthMonth = 0;
  std::uint8_t mucBirthDay = 0;
  std::uint8_t mucCountry = 0;
  std::string mstrProvince;
  std::string mstrCity;
  std::string mstrIntroduction;
  std::string mstrMood;
  std::string mstrBloodType;
};
OmgBody OmgUserInfoAnswer(const OmgUserInfoFields& aFields);

struct OmgSavedRoom {
  std::int32_t miRoomId = 0;
  std::string mstrName;
};
OmgBody OmgSavedRoomsAnswer(std::uint8_t aucResult, const std::vector<OmgSavedRoom>& aRooms);

struct OmgUserValueEntry {
  std::uint8_t mucServiceType = 0;
  std::uint8_t mucLevel = 0;
  std::int32_t miGrowValue = 0;
};
OmgBody OmgUserValueAnswer(std::int64_t aiUserId, std::uint32_t auiValueSum,
                           const std::vector<OmgUserValueEntry>& aEntries);
OmgBody OmgChgInfoAnswer(std::int64_t aiUserId, std::uint8_t aucResult, std::uint8_t aucOption);
OmgBody OmgSavedRoomChange(std::uint32_t auiSession, std::int64_t aiUserId,
                           std::uint8_t aucOperation, std::int32_t aiRoomId,
                           std::string_view aName);
OmgBody OmgStatusMessage(std::int64_t aiUserId, std::uint8_t aucOldStatus,
                         std::uint8_t aucNewStatus, std::uint32_t auiSession);

}  // namespace testbed
