#pragma once

#include <array>
#include <cstdint>

#include "RoomKernel/base/pack/ExtCodec.h"

// The room messages of the extensible encoding (ExtCodec.h). Each record
// loads from a reader over the whole body (message id included) and returns
// the reader's ok flag, and saves into a writer.
//
// Messages 5586 to 5589 end in an extension block (written empty, read and
// skipped); the others have none. Fields named after their position carry
// values that nothing on this side looks at.

// One profession of a user, 8 bytes on the wire:
//   0  uint8   profession type
//   1  uint8   profession level
//   2  2 bytes ignored (0 when written)
//   4  uint32  grow value
struct USER_PROFESSION_INFO {
  static constexpr std::uint32_t kWireSize = 8;

  std::uint8_t mucType = 0;
  std::uint8_t mucLevel = 0;
  std::uint32_t muiGrowValue = 0;

  static USER_PROFESSION_INFO from_wire(const std::uint8_t* apBytes);
  void to_wire(std::uint8_t* apBytes) const;
};

// Nested: a user in a room's user list.
struct STRU_ZELL_CRS_CL_USER_DATA {
  std::uint64_t mui64UserId = 0;
  Dp::String<20> mstrNickName{};
  std::uint16_t musPhotoNum = 0;
  std::uint32_t muiUserState = 0;
  std::uint8_t mucVoiceState = 0;
  std::uint8_t mucPower = 0;

  // The fixed fields alone, as lists with a type schema carry them.
  void load_fixed(Dp::Reader& aReader);
  void save_fixed(Dp::Writer& aWriter) const;
  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;
};

// Nested: a watching user, the user fields and five values.
struct stWatchUserInfo {
  STRU_ZELL_CRS_CL_USER_DATA mUser{};
  std::array<std::uint32_t, 5> mauiValues{};

  void load_fixed(Dp::Reader& aReader);
  void save_fixed(Dp::Writer& aWriter) const;
  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;
};

// Nested: the user id, then optional tagged fields. A save writes only the
// fields that are not 0.
struct STRU_ZELL_CRS_CL_USER_EXTRA_DATA {
  enum Field : unsigned {
    kPeerLevel = 1,
    kVipLevel = 2,
    kSeller = 3,
    kField4 = 4,
    kField5 = 5,
    kApplaudCount = 6,
    kBabyCount = 7,
    kMasterCount = 8,
    kWealthGodCount = 9,
    kProfessions = 10,
  };

  std::uint64_t mui64UserId = 0;
  std::uint8_t mucPeerLevel = 0;
  std::uint8_t mucVipLevel = 0;
  std::uint8_t mucSeller = 0;
  std::uint8_t mucField4 = 0;
  std::uint8_t mucField5 = 0;
  std::uint32_t muiApplaudCount = 0;
  std::uint32_t muiBabyCount = 0;
  std::uint32_t muiMasterCount = 0;
  std::uint32_t muiWealthGodCount = 0;
  Dp::Array<USER_PROFESSION_INFO, 16> mProfessions{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;
};

// Nested: three texts.
struct STRU_ZELL_TEXT_TRIPLE {
  Dp::String<1024> mstrFirst{};
  Dp::String<1024> mstrSecond{};
  Dp::String<1024> mstrThird{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;
};

// Message records carry their id (set on construction) and one field list,
// `Fields`, that both load and save run, so a save mirrors its load.

// 5586, sent: the extended gift request. The server takes a gift name of up
// to 256 bytes and a text of up to 41, each ending in a zero when it is that
// long: one byte more than the strings of the notices.
struct STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ_EX {
  static constexpr std::uint16_t kMsgId = 5586;
  std::uint16_t musMsgId = kMsgId;
  std::uint64_t mui64SenderId = 0;
  std::uint64_t mui64ReceiverId = 0;
  std::uint32_t muiGiftId = 0;
  Dp::String<256> mstrGiftName{};
  std::uint32_t muiCount = 0;
  std::uint8_t mucExtra = 0;
  Dp::String<41> mstrText{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// 5587, received: a gift notice. The count shown is use count + fifth count
// - fourth count.
struct STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID {
  static constexpr std::uint16_t kMsgId = 5587;
  std::uint16_t musMsgId = kMsgId;
  std::uint64_t mui64SenderId = 0;
  std::uint64_t mui64ReceiverId = 0;
  std::uint32_t muiGiftId = 0;
  Dp::String<255> mstrGiftName{};
  std::uint32_t muiUseCount = 0;
  std::uint32_t muiPackMark = 0;
  std::uint32_t muiPackBeginNum = 0;
  std::uint32_t muiFourthCount = 0;
  std::uint32_t muiFifthCount = 0;
  Dp::String<20> mstrSenderName{};
  Dp::String<20> mstrReceiverName{};
  std::uint8_t mucExtra = 0;
  Dp::String<40> mstrText{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// 5588, received: a firework notice.
struct STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID {
  static constexpr std::uint16_t kMsgId = 5588;
  std::uint16_t musMsgId = kMsgId;
  std::uint64_t mui64UserId = 0;
  Dp::String<20> mstrUserName{};
  std::uint32_t muiGiftId = 0;
  std::uint32_t muiUseCount = 0;
  std::uint64_t mui64GainPoints = 0;
  Dp::String<40> mstrText{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// Five level bytes of a user in the order VIP, peer, power and two more.
inline constexpr std::size_t kGiftNoticeLevels = 5;

// 5589, received: the gift notice with both users' levels.
struct STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID {
  static constexpr std::uint16_t kMsgId = 5589;
  std::uint16_t musMsgId = kMsgId;
  std::uint64_t mui64SenderId = 0;
  Dp::String<20> mstrSenderName{};
  std::uint64_t mui64ReceiverId = 0;
  Dp::String<20> mstrReceiverName{};
  std::uint32_t muiGiftId = 0;
  Dp::String<255> mstrGiftName{};
  std::uint32_t muiUseCount = 0;
  std::uint32_t muiField8 = 0;
  Dp::String<30> mstrField9{};
  std::uint32_t muiField10 = 0;
  std::uint32_t muiField11 = 0;
  std::uint16_t musField12 = 0;
  std::uint32_t muiField13 = 0;
  std::uint32_t muiField14 = 0;
  std::array<std::uint8_t, kGiftNoticeLevels> maucSenderLevels{};
  std::array<std::uint8_t, kGiftNoticeLevels> maucReceiverLevels{};
  Dp::String<40> mstrText{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// 5590, received: extra data of up to 100 users. Further users stay unread.
struct STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5590;
  std::uint16_t musMsgId = kMsgId;
  static constexpr std::size_t kMaxUsers = 100;
  std::uint8_t mucFlag = 0;
  Dp::Array<STRU_ZELL_CRS_CL_USER_EXTRA_DATA, kMaxUsers> mUsers{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// 5591, received: users entering, the first 150 kept.
struct STRU_ZELL_CRS_CL_USER_DATA_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5591;
  std::uint16_t musMsgId = kMsgId;
  static constexpr std::size_t kMaxUsers = 150;
  std::uint8_t mucFlag = 0;
  Dp::Array<STRU_ZELL_CRS_CL_USER_DATA, kMaxUsers> mUsers{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// The rest of the family: nothing on this side sends or reads them.

struct STRU_ZELL_CRS_RECORD_5571 {
  static constexpr std::uint16_t kMsgId = 5571;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint8_t mucField2 = 0;
  Dp::String<256> mstrField3{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5572 {
  static constexpr std::uint16_t kMsgId = 5572;
  std::uint16_t musMsgId = kMsgId;
  static constexpr std::size_t kMaxWatchers = 30;
  std::uint32_t muiField1 = 0;
  Dp::Array<stWatchUserInfo, kMaxWatchers> mWatchers{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5573 {
  static constexpr std::uint16_t kMsgId = 5573;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint64_t mui64Field2 = 0;

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5575 {
  static constexpr std::uint16_t kMsgId = 5575;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint64_t mui64Field2 = 0;
  std::uint64_t mui64Field3 = 0;
  std::uint16_t musField4 = 0;
  Dp::String<1024> mstrField5{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5576 {
  static constexpr std::uint16_t kMsgId = 5576;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint8_t mucField2 = 0;
  std::uint32_t muiField3 = 0;
  stWatchUserInfo mWatcher{};
  Dp::Array<char, 2048> mData{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5577 {
  static constexpr std::uint16_t kMsgId = 5577;
  std::uint16_t musMsgId = kMsgId;
  std::uint16_t musField1 = 0;
  std::uint32_t muiField2 = 0;
  Dp::String<1024> mstrField3{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5578 {
  static constexpr std::uint16_t kMsgId = 5578;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint64_t mui64Field2 = 0;
  std::uint16_t musField3 = 0;
  Dp::String<1024> mstrField4{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5580 {
  static constexpr std::uint16_t kMsgId = 5580;
  std::uint16_t musMsgId = kMsgId;
  std::uint64_t mui64Field1 = 0;
  std::uint32_t muiField2 = 0;
  std::uint32_t muiField3 = 0;
  Dp::String<32> mstrField4{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5582 {
  static constexpr std::uint16_t kMsgId = 5582;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint32_t muiField2 = 0;

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5584 {
  static constexpr std::uint16_t kMsgId = 5584;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint64_t mui64Field2 = 0;
  stWatchUserInfo mWatcher{};
  std::uint32_t muiField4 = 0;
  std::uint32_t muiField5 = 0;
  std::uint32_t muiField6 = 0;
  Dp::String<255> mstrField7{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

struct STRU_ZELL_CRS_RECORD_5585 {
  static constexpr std::uint16_t kMsgId = 5585;
  std::uint16_t musMsgId = kMsgId;
  std::uint32_t muiField1 = 0;
  std::uint32_t muiField2 = 0;
  Dp::String<32> mstrField3{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};

// The one member of the family without an id of its own: it travels with
// whatever id the sender puts first (0 unless set).
struct STRU_ZELL_CRS_RECORD_UNNUMBERED {
  std::uint16_t musMsgId = 0;  // set by the sender
  std::uint32_t muiField1 = 0;
  std::uint32_t muiField2 = 0;
  std::uint16_t musField3 = 0;
  Dp::String<1024> mstrField4{};

  bool load(Dp::Reader& aReader);
  void save(Dp::Writer& aWriter) const;

 private:
  template <typename Self, typename Io>
  static void Fields(Self& aSelf, Io& aIo);
};
