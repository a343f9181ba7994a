/*
 * The datagram codec of the account protocol, the builders for message bodies, and a reader for
 * them. A frame's plain part holds kind, body length, body, sequence, reply type, need-reply flag,
 * user id and a 32-byte key. It is prefixed with its own length, zero-padded to 8-byte blocks and
 * enciphered with one cipher keyed from kOmgFrameKey. Around that go an outer length, the clear
 * message id and a 4-byte trailer. All integers are little-endian.
 */
#include "testbed/omg/OmgWire.h"

#include <cstring>

namespace testbed {

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kBlock = 8;

void PutLE(std::vector<std::uint8_t>* apOut, std::uint64_t auiValue, int aiSize) {
  for (int i = 0; i < aiSize; ++i) {
    apOut->push_back(static_cast<std::uint8_t>(auiValue >> (8 * i)));
  }
}

std::uint64_t GetLE(const std::uint8_t* apBytes, int aiSize) {
  std::uint64_t value = 0;
  for (int i = aiSize - 1; i >= 0; --i) {
    value = value << 8 | apBytes[i];
  }
  return value;
}

// Builds the 18 key words from the key bytes taken in turn, going back to the first byte after the
// last. Each byte is sign-extended to 32 bits before it is ORed in.
AccountCipherOracle::PArray FoldKey(const char* apKey, std::size_t auiLength) {
  AccountCipherOracle::PArray words{};
  std::size_t next = 0;
  for (auto& word : words) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(
          static_cast<std::int8_t>(static_cast<unsigned char>(apKey[next]))));
      w = (w | extended) << 8;
      next = (next + 1) % auiLength;
    }
    word = w;
  }
  return words;
}

}  // namespace

std::uint16_t OmgFrame::MsgId() const {
  // The first two body bytes, little-endian. A body shorter than two bytes gives 0.
  return mBody.size() >= 2 ? static_cast<std::uint16_t>(GetLE(mBody.data(), 2)) : 0;
}

const AccountCipherOracle& OmgServerCipher() {
  // Built once, on first use, and shared by encoding and decoding. C++ makes that one-time
  // initialisation thread-safe.
  static const AccountCipherOracle cipher =
      AccountCipherOracle::FromKeyWords(FoldKey(kOmgFrameKey, std::strlen(kOmgFrameKey)));
  return cipher;
}

std::vector<std::uint8_t> EncodeOmgDatagram(const OmgFrame& aFrame) {
  std::vector<std::uint8_t> plain;
  plain.push_back(aFrame.mucKind);
  PutLE(&plain, aFrame.mBody.size(), 2);
  plain.insert(plain.end(), aFrame.mBody.begin(), aFrame.mBody.end());
  PutLE(&plain, aFrame.musSeq, 2);
  plain.push_back(aFrame.mucReplyType);
  plain.push_back(aFrame.mucNeedReply);
  PutLE(&plain, aFrame.muiUserId, 8);
  // The session key is cut to 32 bytes or padded with NULs to 32.
  std::string key = aFrame.mstrSessionKey.substr(0, kKeyLength);
  key.resize(kKeyLength, '\0');
  plain.insert(plain.end(), key.begin(), key.end());

  // Each takes its whole size first: growing it piece by piece, inlined
  // here, has GCC 12 warn of writes past an end that is not the end.
  const std::size_t padded = (2 + plain.size() + kBlock - 1) / kBlock * kBlock;
  std::vector<std::uint8_t> cipher;
  cipher.reserve(padded);
  PutLE(&cipher, plain.size(), 2);
  cipher.insert(cipher.end(), plain.begin(), plain.end());
  cipher.resize(padded, 0);
  OmgServerCipher().EncryptBlocks(cipher);

  std::vector<std::uint8_t> datagram;
  datagram.reserve(2 + 2 + cipher.size() + 4);
  // The outer length counts the message id, ciphertext and trailer but not itself. For the 56-byte
  // case it is 62, in a 64-byte datagram.
  PutLE(&datagram, 2 + cipher.size() + 4, 2);
  PutLE(&datagram, aFrame.musClearMsgId, 2);
  datagram.insert(datagram.end(), cipher.begin(), cipher.end());
  PutLE(&datagram, aFrame.muiTrailer, 4);
  return datagram;
}

std::optional<OmgFrame> DecodeOmgDatagram(const std::vector<std::uint8_t>& aBytes,
                                          std::string* apWhy) {
  const auto fail = [apWhy](const std::string& astrWhy) -> std::optional<OmgFrame> {
    if (apWhy != nullptr) *apWhy = astrWhy;
    return std::nullopt;
  };
  if (aBytes.size() < 2) return fail("no length prefix");
  const std::size_t n = GetLE(aBytes.data(), 2);
  // The prefix must match the datagram exactly. Extra or missing bytes are rejected, not ignored.
  if (aBytes.size() != n + 2) {
    return fail("length prefix " + std::to_string(n) + " for " + std::to_string(aBytes.size()) +
                " bytes");
  }
  // n covers the clear id and the trailer, 6 bytes in all. The rest must be at least one block and
  // a whole number of blocks: 62 - 6 = 56 passes.
  if (n < 2 + kBlock + 4 || (n - 6) % kBlock != 0) {
    return fail("ciphertext of " + std::to_string(n) + " - 6 bytes is not whole blocks");
  }
  OmgFrame frame;
  frame.musClearMsgId = static_cast<std::uint16_t>(GetLE(&aBytes[2], 2));
  frame.muiTrailer = static_cast<std::uint32_t>(GetLE(&aBytes[aBytes.size() - 4], 4));
  std::vector<std::uint8_t> cipher(aBytes.begin() + 4, aBytes.end() - 4);
  OmgServerCipher().DecryptBlocks(cipher);
  const std::size_t plainLength = GetLE(cipher.data(), 2);
  if (plainLength + 2 > cipher.size()) return fail("plain length runs past the ciphertext");
  const std::uint8_t* plain = cipher.data() + 2;
  // 47 is the fixed part of a plain frame with an empty body: 1 + 2 + 2 + 1 + 1 + 8 + 32. The
  // check comes before the body length is read.
  if (plainLength < 47) return fail("plain frame below 47 bytes");
  frame.mucKind = plain[0];
  const std::size_t bodyLength = GetLE(plain + 1, 2);
  if (bodyLength + 47 != plainLength) return fail("body length does not match the plain length");
  frame.mBody.assign(plain + 3, plain + 3 + bodyLength);
  const std::uint8_t* tail = plain + 3 + bodyLength;
  frame.musSeq = static_cast<std::uint16_t>(GetLE(tail, 2));
  frame.mucReplyType = tail[2];
  frame.mucNeedReply = tail[3];
  frame.muiUserId = GetLE(tail + 4, 8);
  // All 32 key bytes are kept, including NUL padding, so a short key decodes with trailing NULs.
  frame.mstrSessionKey.assign(reinterpret_cast<const char*>(tail + 12), kKeyLength);
  return frame;
}

OmgBody& OmgBody::Int(std::uint64_t auiValue, int aiSize) {
  PutLE(&mBytes, auiValue, aiSize);
  return *this;
}

OmgBody& OmgBody::Text(std::string_view aText) {
  PutLE(&mBytes, aText.size(), 2);
  mBytes.insert(mBytes.end(), aText.begin(), aText.end());
  return *this;
}

OmgBody& OmgBody::Raw(const std::vector<std::uint8_t>& aBytes) {
  mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
  return *this;
}

std::uint64_t OmgBodyReader::Int(int aiSize) {
  // Once a read fails, mbOk stays false and every later read returns 0 without moving. muiPos only
  // grows after a check, so the subtraction cannot wrap.
  if (!mbOk || mBody.size() - muiPos < static_cast<std::size_t>(aiSize)) {
    mbOk = false;
    return 0;
  }
  const std::uint64_t value = GetLE(mBody.data() + muiPos, aiSize);
  muiPos += static_cast<std::size_t>(aiSize);
  return value;
}

std::string OmgBodyReader::Text() {
  // A 2-byte length comes first. A length running past the body fails the reader and returns an
  // empty string.
  const std::size_t count = U16();
  if (!mbOk || mBody.size() - muiPos < count) {
    mbOk = false;
    return {};
  }
  std::string text(reinterpret_cast<const char*>(mBody.data() + muiPos), count);
  muiPos += count;
  return text;
}

OmgBody OmgLoginAnswer(std::uint8_t aucResult, std::int64_t aiUserId, std::uint32_t auiSession,
                       std::string_view aReason, std::uint8_t aucIsNew, std::uint16_t ausMsgId) {
  OmgBody body(ausMsgId);
  body.U8(0).U8(aucResult).I64(aiUserId).U32(auiSession).Text(aReason).U8(aucIsNew);
  return body;
}

OmgBody OmgHeartbeatAnswer(std::int64_t aiUserId, std::uint32_t auiSession) {
  OmgBody body(501);
  body.I64(aiUserId).U32(auiSession).U16(0);
  return body;
}

OmgBody OmgRedirect(std::uint32_t auiAddressHostOrder, std::uint16_t ausPort) {
  OmgBody body(1);
  // The address is written most significant byte first, so 0x7F000002 goes out as 7F 00 00 02.
  body.I64(0).U8(0);
  // The address travels first octet first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    body.U8(static_cast<std::uint8_t>(auiAddressHostOrder >> shift));
  }
  body.U16(ausPort);
  return body;
}

OmgBody OmgUserInfoAnswer(const OmgUserInfoFields& f) {
  OmgBody body(606);
  body.I64(f.miUserId)
      .Text(f.mstrName)
      .U16(f.musPhotoNumber)
      .U8(f.mbSex ? 1 : 0)
      .I32(f.miTotalOnlineTime)
      .U16(f.musBirthYear)
      .U8(f.mucBirthMonth)
      .U8(f.mucBirthDay)
      .U8(f.mucCountry)
      .Text(f.mstrProvince)
      .Text(f.mstrCity)
      .Text(f.mstrIntroduction)
      .Text(f.mstrMood)
      .Text(f.mstrBloodType);
  return body;
}

OmgBody OmgSavedRoomsAnswer(std::uint8_t aucResult, const std::vector<OmgSavedRoom>& aRooms) {
  OmgBody body(802);
  // The count is cut to one byte, so 256 rooms are counted as 0 while all of them are still
  // written.
  body.U8(aucResult).U8(static_cast<std::uint8_t>(aRooms.size()));
  for (const OmgSavedRoom& room : aRooms) {
    body.Text(room.mstrName).I32(room.miRoomId);
  }
  return body;
}

OmgBody OmgUserValueAnswer(std::int64_t aiUserId, std::uint32_t auiValueSum,
                           const std::vector<OmgUserValueEntry>& aEntries) {
  OmgBody body(604);
  // The entry count is cut to two bytes in the same way, while every entry is still written.
  body.I64(aiUserId).U32(auiValueSum).U16(static_cast<std::uint16_t>(aEntries.size()));
  for (const OmgUserValueEntry& entry : aEntries) {
    body.U8(entry.mucServiceType).U8(entry.mucLevel).I32(entry.miGrowValue);
  }
  return body;
}

OmgBody OmgChgInfoAnswer(std::int64_t aiUserId, std::uint8_t aucResult, std::uint8_t aucOption) {
  OmgBody body(902);
  body.I64(aiUserId).U8(aucResult).U8(aucOption);
  return body;
}

OmgBody OmgSavedRoomChange(std::uint32_t auiSession, std::int64_t aiUserId,
                           std::uint8_t aucOperation, std::int32_t aiRoomId,
                           std::string_view aName) {
  OmgBody body(901);
  // The body starts with the session, unlike OmgStatusMessage, which writes its session last.
  body.U32(auiSession).I64(aiUserId).U8(aucOperation).I32(aiRoomId).Text(aName);
  return body;
}

OmgBody OmgStatusMessage(std::int64_t aiUserId, std::uint8_t aucOldStatus,
                         std::uint8_t aucNewStatus, std::uint32_t auiSession) {
  OmgBody body(401);
  body.I64(aiUserId).U8(aucOldStatus).U8(aucNewStatus).U32(auiSession);
  return body;
}

}  // namespace testbed
