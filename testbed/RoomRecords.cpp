/*
 * Reads and writes the room server's message bodies as little-endian fields. Each parser opens a
 * Reader through Open, which rejects a body of another id and steps past the id. It then reads the
 * fields in wire order and checks the outcome once, at the end, with Done. A failed Reader keeps
 * failing and yields zeros and empty texts, so the reads in between need no checks of their own.
 * Each builder chains Writer calls in the same field order and hands the bytes over with Take.
 */
#include "testbed/RoomRecords.h"

namespace testbed {
namespace {

// Reads little-endian fields off a body; any read past the end marks the
// reader failed and yields zeros.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> aBytes) : mBytes(aBytes) {}

  // Builds the value byte by byte, lowest first, so the result does not depend on the host's byte
  // order.
  template <typename T>
  T Int() {
    if (!Has(sizeof(T))) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<std::uint64_t>(mBytes[muiPos + i]) << (8 * i);
    }
    muiPos += sizeof(T);
    return static_cast<T>(value);
  }

  // A text of at most `auiLimit` bytes.
  std::string Text(std::size_t auiLimit) {
    // The count is read before the limit check, so a too-long text still consumes its two count
    // bytes. Going over the limit fails the whole reader, not just this text.
    const std::size_t count = Int<std::uint16_t>();
    if (count > auiLimit) mbOk = false;
    if (!mbOk || !Has(count)) return {};
    std::string text(mBytes.begin() + static_cast<std::ptrdiff_t>(muiPos),
                     mBytes.begin() + static_cast<std::ptrdiff_t>(muiPos + count));
    muiPos += count;
    return text;
  }

  // `auiCount` bytes with no count of their own.
  std::string Raw(std::size_t auiCount) {
    if (!Has(auiCount)) return {};
    std::string text(mBytes.begin() + static_cast<std::ptrdiff_t>(muiPos),
                     mBytes.begin() + static_cast<std::ptrdiff_t>(muiPos + auiCount));
    muiPos += auiCount;
    return text;
  }

  // Whole and nothing left over.
  bool Done() const { return mbOk && muiPos == mBytes.size(); }

 private:
  // Once false, every later read fails too. The subtraction cannot go below zero because muiPos
  // only advances after this check has passed.
  bool Has(std::size_t auiCount) {
    if (mbOk && mBytes.size() - muiPos >= auiCount) return true;
    mbOk = false;
    return false;
  }

  std::span<const std::uint8_t> mBytes;
  std::size_t muiPos = 0;
  bool mbOk = true;
};

// Appends fields little-endian in the order of the chained calls; Take moves the gathered bytes
// out.
class Writer {
 public:
  template <typename T>
  Writer& Int(T aValue) {
    const auto value = static_cast<std::uint64_t>(aValue);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      mBytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
  }
  Writer& Text(const std::string& astrText) {
    Int(static_cast<std::uint16_t>(astrText.size()));
    mBytes.insert(mBytes.end(), astrText.begin(), astrText.end());
    return *this;
  }
  Writer& Raw(std::span<const std::uint8_t> aBytes) {
    mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
    return *this;
  }
  Writer& Raw(const std::string& astrBytes) {
    mBytes.insert(mBytes.end(), astrBytes.begin(), astrBytes.end());
    return *this;
  }
  Bytes Take() { return std::move(mBytes); }

 private:
  Bytes mBytes;
};

// The longest text of a chat message, and the message part's bytes besides
// its texts.
constexpr std::size_t kChatTextLimit = 1025;
// The fixed bytes are the two uint16 text counts (4), the from and to ids (16) and the chat type
// (1): 4 + 16 + 1 = 21.
constexpr std::size_t kChatFixedBytes = 21;

// A reader past the message id, when the body carries `ausId`.
std::optional<Reader> Open(std::span<const std::uint8_t> aBody, std::uint16_t ausId) {
  // MessageId gives none for a body under two bytes, and none never equals an id, so such a body
  // is rejected here as well.
  if (MessageId(aBody) != ausId) return std::nullopt;
  Reader reader(aBody);
  reader.Int<std::uint16_t>();
  return reader;
}

}  // namespace

std::optional<std::uint16_t> MessageId(std::span<const std::uint8_t> aBody) {
  if (aBody.size() < 2) return std::nullopt;
  return GetLe16(aBody.data());
}

std::optional<VisitorRequest> ParseVisitorRequest(std::span<const std::uint8_t> aBody) {
  auto reader = Open(aBody, kMsgVisitorRequest);
  if (!reader) return std::nullopt;
  // Done rejects anything after the version, so a valid body is exactly the id, a two-byte count
  // and at most 10 bytes.
  VisitorRequest request{reader->Text(10)};
  if (!reader->Done()) return std::nullopt;
  return request;
}

std::optional<HallLogin> ParseHallLogin(std::span<const std::uint8_t> aBody) {
  auto reader = Open(aBody, kMsgHallLogin);
  if (!reader) return std::nullopt;
  HallLogin login;
  login.mstrVersion = reader->Text(10);
  login.muiRoomId = reader->Int<std::uint32_t>();
  login.mi64UserId = reader->Int<std::int64_t>();
  login.mstrName = reader->Text(20);
  login.musPhotoNum = reader->Int<std::uint16_t>();
  login.mstrRoomPassword = reader->Text(128);
  login.mbyClientType = reader->Int<std::uint8_t>();
  login.miLoginFlag = reader->Int<std::int32_t>();
  login.mstrPasswordDigest = reader->Text(32);
  login.mbyReserved = reader->Int<std::uint8_t>();
  // The item count is one byte, so there are at most 255 items. Each item's own length field
  // serves as the limit on its text's count.
  const std::size_t count = reader->Int<std::uint8_t>();
  for (std::size_t i = 0; i < count; ++i) {
    HallLoginItem item;
    item.muiIndex = reader->Int<std::uint32_t>();
    item.muiLength = reader->Int<std::uint32_t>();
    item.mstrText = reader->Text(item.muiLength);
    login.mvecItems.push_back(std::move(item));
  }
  if (!reader->Done()) return std::nullopt;
  return login;
}

std::optional<KeepAlive> ParseKeepAlive(std::span<const std::uint8_t> aBody) {
  auto reader = Open(aBody, kMsgKeepAlive);
  if (!reader) return std::nullopt;
  KeepAlive keepAlive;
  keepAlive.mi64UserId = reader->Int<std::int64_t>();
  keepAlive.muiRoomId = reader->Int<std::uint32_t>();
  if (!reader->Done()) return std::nullopt;
  return keepAlive;
}

std::optional<ChatRecord> ParseChatRecord(std::span<const std::uint8_t> aBody) {
  auto reader = Open(aBody, kMsgChat);
  if (!reader) return std::nullopt;
  ChatRecord record;
  record.muiRoomId = reader->Int<std::uint32_t>();
  record.mi64Addressee = reader->Int<std::int64_t>();
  // The total covers the whole message part, including both text counts, so the content length has
  // to be derived from it rather than read.
  const std::size_t total = reader->Int<std::uint16_t>();
  record.mstrMood = reader->Text(kChatTextLimit);
  record.mstrControl = reader->Text(kChatTextLimit);
  const std::size_t texts = record.mstrMood.size() + record.mstrControl.size() + kChatFixedBytes;
  // Example: a 6-byte mood and a 10-byte control give texts = 6 + 10 + 21 = 37. A total of 60 then
  // leaves 23 content bytes. A total under 37, or one leaving more than 1025 content bytes, gives
  // none.
  if (total < texts || total - texts > kChatTextLimit) return std::nullopt;
  record.mstrContent = reader->Raw(total - texts);
  record.mi64FromId = reader->Int<std::int64_t>();
  record.mi64ToId = reader->Int<std::int64_t>();
  record.mbyChatType = reader->Int<std::uint8_t>();
  record.mi64Sender = reader->Int<std::int64_t>();
  if (!reader->Done()) return std::nullopt;
  return record;
}

// Computes the same total the parser checks, so a record whose three texts fit their limits parses
// back with its content intact.
Bytes BuildChatRecord(const ChatRecord& aRecord) {
  const std::size_t total =
      aRecord.mstrMood.size() + aRecord.mstrControl.size() + aRecord.mstrContent.size() + kChatFixedBytes;
  return Writer()
      .Int(kMsgChat)
      .Int(aRecord.muiRoomId)
      .Int(aRecord.mi64Addressee)
      .Int(static_cast<std::uint16_t>(total))
      .Text(aRecord.mstrMood)
      .Text(aRecord.mstrControl)
      .Raw(aRecord.mstrContent)
      .Int(aRecord.mi64FromId)
      .Int(aRecord.mi64ToId)
      .Int(aRecord.mbyChatType)
      .Int(aRecord.mi64Sender)
      .Take();
}

//    0  u16 message id 5326
//    2  u32 field 1
//    6  u16 inner length
//    8  inner body
Bytes BuildEnvelope(std::span<const std::uint8_t> aInnerBody, std::uint32_t auiField1) {
  // The inner length is written as a uint16, so it is exact only for inner bodies under 65536
  // bytes.
  return Writer()
      .Int(kMsgRoomData)
      .Int(auiField1)
      .Int(static_cast<std::uint16_t>(aInnerBody.size()))
      .Raw(aInnerBody)
      .Take();
}

Bytes BuildVisitorAnswer(std::int64_t ai64VisitorId, const std::string& astrNick,
                         std::uint16_t ausPhotoNum) {
  return Writer().Int(kMsgVisitorAnswer).Int(ai64VisitorId).Text(astrNick).Int(ausPhotoNum).Take();
}

Bytes BuildLoginAnswer(const LoginAnswer& aAnswer) {
  // Fields the client does not read go out as zero integers and empty texts, each a lone two-byte
  // zero count. This keeps the later fields at their wire positions.
  return Writer()
      .Int(kMsgLoginAnswer)
      .Int(aAnswer.muiToken)
      .Int(aAnswer.mbyResult)
      .Int(std::uint32_t{0})
      .Int(std::uint32_t{0})
      .Text(aAnswer.mstrReason)
      .Text("")
      .Int(std::uint16_t{0})
      .Text(aAnswer.mstrTopic)
      .Text(aAnswer.mstrSalutatory)
      .Text(aAnswer.mstrRoomPassword)
      .Text("")
      .Int(aAnswer.muiRoomState)
      .Int(std::uint8_t{0})
      .Text("")
      .Int(aAnswer.mui64RoomProperty)
      .Take();
}

}  // namespace testbed
