/*
 * Encodes and decodes the message bodies the local room service adds, using the Writer and Reader
 * byte helpers. Each Build function starts a Writer with the message id, appends fields in wire
 * order and takes the bytes. Each Parse function opens a Reader on the body with the expected id
 * and reads the same fields in the same order. It returns nullopt when the Reader's Done check
 * fails after the last field. Fields the service neither uses nor sets are read and discarded when
 * parsing, or written as zero or fixed values when building.
 */
#include "testbed/local/LocalRoomRecords.h"

#include "testbed/local/RecordBytes.h"

namespace testbed::local {
namespace {

// A record of one user id and nothing else.
std::optional<std::int64_t> ParseUserIdRecord(std::span<const std::uint8_t> aBody, std::uint16_t ausMsgId) {
  // Shared by apply-mic and stop-speak, whose bodies carry the same single user id.
  Reader reader(aBody, ausMsgId);
  const auto user = reader.Int<std::int64_t>();
  if (!reader.Done()) return std::nullopt;
  return user;
}

}  // namespace

Bytes BuildUserList(std::uint8_t aucKind, const std::vector<RoomUser>& aUsers) {
  Writer body(kMsgUserList);
  // The kind, then the user count, then schema 0; each user then follows as a length-prefixed
  // entry.
  body.Int(aucKind).Int(static_cast<std::uint32_t>(aUsers.size())).Int(std::uint32_t{0});
  for (const RoomUser& user : aUsers) {
    // Each entry gets its own Writer so that its byte length is known before it is appended.
    // Writer(0) still writes a two-byte id, which is cut off below.
    Writer entry(0);
    // The nick uses a u32 count here, not the u16 count of Text. A 4-byte nick gives an entry of
    // 8+4+4+2+4+1+1 = 24 bytes once the id is cut.
    Bytes fields = entry.Int(user.mi64Id)
                       .Int(static_cast<std::uint32_t>(user.mstrNick.size()))
                       .Raw(Bytes(user.mstrNick.begin(), user.mstrNick.end()))
                       .Int(user.musPhoto)
                       .Int(user.muiState)
                       .Int(std::uint8_t{0})
                       .Int(user.mucPower)
                       .Take();
    fields.erase(fields.begin(), fields.begin() + 2);  // the entry has no message id
    body.Int(static_cast<std::uint32_t>(fields.size())).Raw(fields);
  }
  return body.Take();
}

Bytes BuildUserLeave(std::int64_t ai64UserId) {
  // Writes a zero leading field, leave type 0 and an empty reason.
  return Writer(kMsgUserLeave).Int(std::uint32_t{0}).Int(ai64UserId).Int(std::uint8_t{0}).Text("").Take();
}

std::optional<Flowers> ParseFlowers(std::span<const std::uint8_t> aBody) {
  Reader reader(aBody, kMsgFlowers);
  Flowers flowers;
  // The leading u32 and the u8 after the ids are read only to stay in step; BuildFlowers writes
  // zeros in both places.
  reader.Int<std::uint32_t>();
  flowers.mi64ToId = reader.Int<std::int64_t>();
  flowers.mi64FromId = reader.Int<std::int64_t>();
  reader.Int<std::uint8_t>();
  flowers.muiIndex = reader.Int<std::uint32_t>();
  if (!reader.Done()) return std::nullopt;
  return flowers;
}

std::optional<UserInfoChange> ParseUserInfoChange(std::span<const std::uint8_t> aBody) {
  Reader reader(aBody, kMsgUserInfoChange);
  UserInfoChange change;
  change.mi64UserId = reader.Int<std::int64_t>();
  const auto count = reader.Int<std::uint8_t>();
  // The count is one byte, so at most 255 items; each value is read with a 200-byte limit.
  for (std::uint8_t i = 0; i < count; ++i) {
    const auto type = reader.Int<std::uint8_t>();
    change.mItems.emplace_back(type, reader.Text(200));
  }
  if (!reader.Done()) return std::nullopt;
  return change;
}

Bytes BuildUserInfoChange(const UserInfoChange& aChange) {
  Writer body(kMsgUserInfoChange);
  // The count is cast to one byte, so callers keep to at most 255 items.
  body.Int(aChange.mi64UserId).Int(static_cast<std::uint8_t>(aChange.mItems.size()));
  for (const auto& [type, value] : aChange.mItems) body.Int(type).Text(value);
  return body.Take();
}

Bytes BuildFlowers(const Flowers& aFlowers) {
  return Writer(kMsgFlowers)
      .Int(std::uint32_t{0})
      .Int(aFlowers.mi64ToId)
      .Int(aFlowers.mi64FromId)
      .Int(std::uint8_t{0})
      .Int(aFlowers.muiIndex)
      .Take();
}

std::optional<GiftRequest> ParseGiftRequest(std::span<const std::uint8_t> aBody) {
  Reader reader(aBody, kMsgGiftRequest);
  GiftRequest request;
  request.mi64FromId = reader.Int<std::int64_t>();
  request.mi64ToId = reader.Int<std::int64_t>();
  request.muiGiftId = reader.Int<std::uint32_t>();
  // LongText reads the extensible encoding's u32-counted text, with the limit the header gives.
  request.mstrGiftName = reader.LongText(256);
  request.muiCount = reader.Int<std::uint32_t>();
  reader.Int<std::uint8_t>();
  request.mstrText = reader.LongText(41);
  // The extension block's contents are skipped, not kept.
  reader.SkipBlock();
  if (!reader.Done()) return std::nullopt;
  return request;
}

// The gift name is passed separately so the answer carries the catalogue's name. The service
// passes "" when the gift id is unknown.
Bytes BuildGiftAnswer(std::uint8_t aucResult, const GiftRequest& aRequest, const std::string& astrGiftName) {
  return Writer(kMsgGiftAnswer)
      .Int(aucResult)
      .Int(aRequest.mi64FromId)
      .Int(aRequest.mi64ToId)
      .Int(aRequest.muiGiftId)
      .Text(astrGiftName)
      .Int(aRequest.muiCount)
      .Int(std::uint32_t{0})
      .Take();
}

Bytes BuildGiftNotice(const GiftRequest& aRequest, const std::string& astrGiftName, const std::string& astrSender,
                      const std::string& astrReceiver) {
  // One notice for the whole pack: use count, pack mark 1 and first number 1, then zero fourth and
  // fifth counts. After the names come extra byte 0, an empty text, and a zero u32 as the empty
  // extension block.
  return Writer(kMsgGiftNotice)
      .Int(aRequest.mi64FromId)
      .Int(aRequest.mi64ToId)
      .Int(aRequest.muiGiftId)
      .LongText(astrGiftName)
      .Int(aRequest.muiCount)
      .Int(std::uint32_t{1})
      .Int(std::uint32_t{1})
      .Int(std::uint32_t{0})
      .Int(std::uint32_t{0})
      .LongText(astrSender)
      .LongText(astrReceiver)
      .Int(std::uint8_t{0})
      .LongText("")
      .Int(std::uint32_t{0})
      .Take();
}

Bytes BuildBalance(std::int64_t ai64UserId, std::uint32_t auiBalance) {
  // The two trailing fields are written as zero.
  return Writer(kMsgBalance).Int(ai64UserId).Int(auiBalance).Int(std::uint8_t{0}).Int(std::uint32_t{0}).Take();
}

std::optional<std::int64_t> ParseApplyMic(std::span<const std::uint8_t> aBody) {
  return ParseUserIdRecord(aBody, kMsgApplyMic);
}

Bytes BuildApplyMicAnswer(std::int64_t ai64UserId, std::uint16_t ausResult) {
  return Writer(kMsgApplyMicAnswer).Int(ai64UserId).Int(ausResult).Take();
}

Bytes BuildMicQueue(const std::vector<std::int64_t>& aUserIds) {
  Writer body(kMsgMicQueue);
  // The count is one byte; the ids follow in queue order, so the first is next to get a mic.
  body.Int(static_cast<std::uint8_t>(aUserIds.size()));
  for (const std::int64_t id : aUserIds) body.Int(id);
  return body.Take();
}

Bytes BuildMediaServers(const std::vector<MediaServer>& aServers) {
  Writer body(kMsgMediaServers);
  // List type 0, then a u16 server count.
  body.Int(std::uint32_t{0}).Int(static_cast<std::uint16_t>(aServers.size()));
  for (const MediaServer& server : aServers) body.Text(server.mstrName).Int(server.muiAddress).Int(server.musPort);
  return body.Take();
}

Bytes BuildMicList(std::uint8_t aucMicCount, const MicFormats& aFormats) {
  // Every mic open, its video too (state bits 2 and 4): a closed mic shows
  // its speaker's picture to nobody.
  constexpr std::uint16_t kMicAndVideoOpen = 0x2 | 0x4;
  Writer body(kMsgMicList);
  // Mic indexes run from 0 to aucMicCount - 1, and every mic shares the same formats.
  body.Int(std::uint16_t{aucMicCount});
  for (std::uint8_t index = 0; index < aucMicCount; ++index) {
    // Kind 1, the index, and the video flag 1.
    body.Int(std::uint8_t{1}).Int(index).Int(std::uint8_t{1});
    body.Int(aFormats.mucAudioCodec)
        .Int(aFormats.miSamplesPerSec)
        .Int(aFormats.musKbps)
        .Int(aFormats.mucChannels)
        .Int(aFormats.mucBitsPerSample);
    body.Int(aFormats.mucVideoCodec).Int(aFormats.mucSizeType).Int(aFormats.muiBandwidth).Int(aFormats.mucFps);
    // After the state come a zero time length, no manager (0) and a zero speak time.
    body.Int(kMicAndVideoOpen).Int(std::uint16_t{0}).Int(std::int64_t{0}).Int(std::uint32_t{0});
  }
  return body.Take();
}

Bytes BuildBeginSpeak(std::uint8_t aucMicIndex, std::int64_t ai64UserId) {
  return Writer(kMsgBeginSpeak).Int(aucMicIndex).Int(ai64UserId).Take();
}

// A speaker id of 0 marks a freed mic and ends its entry after the speaker field. A body with one
// freed entry is therefore 1+8+1+8 = 18 bytes after the id. Otherwise each stream block is present
// only when its flag byte is not 0.
std::optional<std::vector<Speaker>> ParseSpeakers(std::span<const std::uint8_t> aBody) {
  Reader reader(aBody, kMsgSpeakers);
  const auto count = reader.Int<std::uint8_t>();
  std::vector<Speaker> speakers;
  for (std::uint8_t i = 0; i < count; ++i) {
    Speaker speaker;
    speaker.mi64DestId = reader.Int<std::int64_t>();
    speaker.mucMicIndex = reader.Int<std::uint8_t>();
    speaker.mi64SpeakerId = reader.Int<std::int64_t>();
    if (speaker.mi64SpeakerId != 0) {
      speaker.mbHasAudio = reader.Int<std::uint8_t>() != 0;
      if (speaker.mbHasAudio) {
        speaker.mucAudioCodec = reader.Int<std::uint8_t>();
        speaker.miSamplesPerSec = reader.Int<std::int32_t>();
        speaker.musKbps = reader.Int<std::uint16_t>();
        speaker.mucChannels = reader.Int<std::uint8_t>();
        speaker.mucBitsPerSample = reader.Int<std::uint8_t>();
        speaker.muiAudioChannel = reader.Int<std::uint32_t>();
      }
      speaker.mbHasVideo = reader.Int<std::uint8_t>() != 0;
      if (speaker.mbHasVideo) {
        speaker.mucVideoCodec = reader.Int<std::uint8_t>();
        speaker.mucFps = reader.Int<std::uint8_t>();
        speaker.musWidth = reader.Int<std::uint16_t>();
        speaker.musHeight = reader.Int<std::uint16_t>();
        speaker.musBitCount = reader.Int<std::uint16_t>();
        speaker.muiVideoChannel = reader.Int<std::uint32_t>();
      }
    }
    speakers.push_back(speaker);
  }
  // An entry count larger than the entries present leaves the Reader unable to finish, and the
  // whole list is refused.
  if (!reader.Done()) return std::nullopt;
  return speakers;
}

Bytes BuildSpeakers(const std::vector<Speaker>& aSpeakers) {
  Writer body(kMsgSpeakers);
  body.Int(static_cast<std::uint8_t>(aSpeakers.size()));
  for (const Speaker& speaker : aSpeakers) {
    body.Int(speaker.mi64DestId).Int(speaker.mucMicIndex).Int(speaker.mi64SpeakerId);
    // Mirrors the parser: a freed mic's entry stops here, so no stream flags are written.
    if (speaker.mi64SpeakerId == 0) continue;
    // A bool widens to 0 or 1, which the parser reads back as false or true.
    body.Int(std::uint8_t{speaker.mbHasAudio});
    if (speaker.mbHasAudio) {
      body.Int(speaker.mucAudioCodec)
          .Int(speaker.miSamplesPerSec)
          .Int(speaker.musKbps)
          .Int(speaker.mucChannels)
          .Int(speaker.mucBitsPerSample)
          .Int(speaker.muiAudioChannel);
    }
    body.Int(std::uint8_t{speaker.mbHasVideo});
    if (speaker.mbHasVideo) {
      body.Int(speaker.mucVideoCodec)
          .Int(speaker.mucFps)
          .Int(speaker.musWidth)
          .Int(speaker.musHeight)
          .Int(speaker.musBitCount)
          .Int(speaker.muiVideoChannel);
    }
  }
  return body.Take();
}

std::optional<std::int64_t> ParseStopSpeak(std::span<const std::uint8_t> aBody) {
  return ParseUserIdRecord(aBody, kMsgStopSpeak);
}

std::optional<UserOperation> ParseUserOperation(std::span<const std::uint8_t> aBody) {
  Reader reader(aBody, kMsgUserOperation);
  UserOperation operation;
  operation.mi64OperatorId = reader.Int<std::int64_t>();
  operation.mucType = reader.Int<std::uint8_t>();
  operation.mi64UserId = reader.Int<std::int64_t>();
  operation.muiParameter = reader.Int<std::uint32_t>();
  // The reason is read with a 256-byte limit.
  operation.mstrReason = reader.Text(256);
  if (!reader.Done()) return std::nullopt;
  return operation;
}

Bytes BuildUserOperationAnswer(std::uint8_t aucResult, const UserOperation& aOperation,
                               const std::string& astrDescription) {
  // The answer echoes the operator, the action and the target, with the description in place of
  // the reason.
  return Writer(kMsgUserOperationAnswer)
      .Int(aucResult)
      .Int(aOperation.mi64OperatorId)
      .Int(aOperation.mucType)
      .Int(aOperation.mi64UserId)
      .Text(astrDescription)
      .Take();
}

Bytes BuildUserOperationNotice(const UserOperation& aOperation) {
  // Unlike the answer, the notice puts the target before the action and carries the operator's own
  // reason.
  return Writer(kMsgUserOperationNotice)
      .Int(aOperation.mi64OperatorId)
      .Int(aOperation.mi64UserId)
      .Int(aOperation.mucType)
      .Text(aOperation.mstrReason)
      .Take();
}

}  // namespace testbed::local
