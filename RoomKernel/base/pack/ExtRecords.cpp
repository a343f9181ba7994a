/*
 * Implements loading and saving for the room messages and nested records of the extensible
 * encoding. Each message record has one templated Fields list. QV_DP_LOAD_SAVE runs that list with
 * a Reader for load and with a const self and a Writer for save, so the wire order is exactly the
 * order of the field calls. Nested records wrap their fields in Dp::load_nested or save_nested.
 * The extra-data record also reads tagged optional fields through a callback keyed by field
 * number. The anonymous-namespace helpers share one field list between both directions, and they
 * choose list forms at compile time from Io::kLoading.
 */
#include "RoomKernel/base/pack/ExtRecords.h"

namespace {

using Dp::MakeTag;

// Moves a list with a type schema in the direction of `aIo`.
template <typename Io, typename List>
void SchemaList(Io& aIo, List& aList) {
  // Io::kLoading must be a constant expression; only the matching branch is instantiated, so a
  // Reader type never needs the save functions and a Writer never needs the load ones.
  if constexpr (Io::kLoading) {
    // The message stands or falls with the reader's ok flag alone: a list
    // that stops at a malformed item is delivered with the items before it.
    Dp::load_some(aIo, aList);
  } else {
    Dp::save_some(aIo, aList);
  }
}

// Moves a raw list in the direction of `aIo`.
template <typename Io, typename List>
void RawList(Io& aIo, List& aList) {
  if constexpr (Io::kLoading) {
    // Users beyond the list's capacity stay unread; the body ends with them.
    Dp::raw_load_some(aIo, aList);
  } else {
    Dp::raw_save_some(aIo, aList);
  }
}

// Each element of a fixed-size array is its own field, in index order, with no count on the wire.
// For example, a watcher's five values take exactly five successive field calls.
template <typename Io, typename Bytes>
void EachItem(Io& aIo, Bytes& aBytes) {
  for (auto& byte : aBytes) {
    aIo.field(byte);
  }
}

// The fixed fields of the nested records, one list for both directions (a
// const record when saving), as the message records keep theirs in Fields.
template <typename User, typename Io>
void UserFixedFields(User& aUser, Io& aIo) {
  // This order is the wire order in both directions. Reordering or inserting a field changes the
  // layout of every record that carries a user, including the watcher records built on it.
  aIo.field(aUser.mui64UserId);
  aIo.field(aUser.mstrNickName);
  aIo.field(aUser.musPhotoNum);
  aIo.field(aUser.muiUserState);
  aIo.field(aUser.mucVoiceState);
  aIo.field(aUser.mucPower);
}

// The user's fields come first and are not wrapped in a nested frame of their own, followed
// directly by the five values.
template <typename Watcher, typename Io>
void WatcherFixedFields(Watcher& aWatcher, Io& aIo) {
  UserFixedFields(aWatcher.mUser, aIo);
  EachItem(aIo, aWatcher.mauiValues);
}

template <typename Triple, typename Io>
void TripleFields(Triple& aTriple, Io& aIo) {
  aIo.field(aTriple.mstrFirst);
  aIo.field(aTriple.mstrSecond);
  aIo.field(aTriple.mstrThird);
}

}  // namespace

#define QV_DP_LOAD_SAVE(Type)            \
  bool Type::load(Dp::Reader& aReader) { \
    Fields(*this, aReader);              \
    return aReader.ok();                 \
  }                                      \
  void Type::save(Dp::Writer& aWriter) const { Fields(*this, aWriter); }

// ---- USER_PROFESSION_INFO ---------------------------------------------------

USER_PROFESSION_INFO USER_PROFESSION_INFO::from_wire(const std::uint8_t* apBytes) {
  USER_PROFESSION_INFO info;
  info.mucType = apBytes[0];
  info.mucLevel = apBytes[1];
  info.muiGrowValue = Dp::detail::LoadLe<std::uint32_t>(apBytes + 4);
  return info;
}

// All eight bytes are written, with the two gap bytes zeroed, so equal records always produce
// equal bytes.
void USER_PROFESSION_INFO::to_wire(std::uint8_t* apBytes) const {
  apBytes[0] = mucType;
  apBytes[1] = mucLevel;
  apBytes[2] = 0;
  apBytes[3] = 0;
  Dp::detail::StoreLe(muiGrowValue, apBytes + 4);
}

// ---- Nested records ----------------------------------------------------------

void STRU_ZELL_CRS_CL_USER_DATA::load_fixed(Dp::Reader& aReader) {
  // Carries the fixed fields without a nested frame; load and save below add the frame around this
  // same list.
  UserFixedFields(*this, aReader);
}

void STRU_ZELL_CRS_CL_USER_DATA::save_fixed(Dp::Writer& aWriter) const {
  UserFixedFields(*this, aWriter);
}

bool STRU_ZELL_CRS_CL_USER_DATA::load(Dp::Reader& aReader) {
  // The result is what load_nested returns; the lambda only reads the fields through the inner
  // reader it is given.
  return Dp::load_nested(aReader, [this](Dp::Reader& aInner) { load_fixed(aInner); });
}

void STRU_ZELL_CRS_CL_USER_DATA::save(Dp::Writer& aWriter) const {
  Dp::save_nested(aWriter, [this](Dp::Writer& aInner) { save_fixed(aInner); });
}

void stWatchUserInfo::load_fixed(Dp::Reader& aReader) { WatcherFixedFields(*this, aReader); }

void stWatchUserInfo::save_fixed(Dp::Writer& aWriter) const {
  WatcherFixedFields(*this, aWriter);
}

bool stWatchUserInfo::load(Dp::Reader& aReader) {
  return Dp::load_nested(aReader, [this](Dp::Reader& aInner) { load_fixed(aInner); });
}

void stWatchUserInfo::save(Dp::Writer& aWriter) const {
  Dp::save_nested(aWriter, [this](Dp::Writer& aInner) { save_fixed(aInner); });
}

bool STRU_ZELL_CRS_CL_USER_EXTRA_DATA::load(Dp::Reader& aReader) {
  // A known field is read by its number whatever wire type its tag names,
  // as the server's own reader does.
  return Dp::load_nested(
      aReader, [this](Dp::Reader& aInner) { aInner.field(mui64UserId); },
      [this](Dp::Reader& aInner, unsigned auiField) {
        // The callback returns true after reading a known field number and false for any other
        // number, which leaves that field to load_nested. For example, field 6 goes into
        // muiApplaudCount, and field 11 returns false.
        switch (auiField) {
          case kPeerLevel:
            aInner.field(mucPeerLevel);
            return true;
          case kVipLevel:
            aInner.field(mucVipLevel);
            return true;
          case kSeller:
            aInner.field(mucSeller);
            return true;
          case kField4:
            aInner.field(mucField4);
            return true;
          case kField5:
            aInner.field(mucField5);
            return true;
          case kApplaudCount:
            aInner.field(muiApplaudCount);
            return true;
          case kBabyCount:
            aInner.field(muiBabyCount);
            return true;
          case kMasterCount:
            aInner.field(muiMasterCount);
            return true;
          case kWealthGodCount:
            aInner.field(muiWealthGodCount);
            return true;
          case kProfessions:
            aInner.field(mProfessions);
            return true;
          default:
            return false;
        }
      });
}

void STRU_ZELL_CRS_CL_USER_EXTRA_DATA::save(Dp::Writer& aWriter) const {
  Dp::save_nested(aWriter, [this](Dp::Writer& aInner) {
    // The user id is untagged and always written first; load reads it in its first callback before
    // any tagged field.
    aInner.field(mui64UserId);
    // aValue's type is deduced per call, so a byte field writes one byte and a dword field four;
    // aType must match that width. A zero value writes neither tag nor value, and a load leaves
    // the member at its default of 0. For example, mucVipLevel 3 writes the tag for field 2 and
    // then byte 3, while mucPeerLevel 0 writes nothing.
    const auto optional = [&aInner](unsigned auiField, Dp::WireType aType, auto aValue) {
      if (aValue != 0) {
        aInner.field(MakeTag(auiField, aType));
        aInner.field(aValue);
      }
    };
    optional(kPeerLevel, Dp::kWireByte, mucPeerLevel);
    optional(kVipLevel, Dp::kWireByte, mucVipLevel);
    optional(kSeller, Dp::kWireByte, mucSeller);
    optional(kField4, Dp::kWireByte, mucField4);
    optional(kField5, Dp::kWireByte, mucField5);
    optional(kApplaudCount, Dp::kWireDword, muiApplaudCount);
    optional(kBabyCount, Dp::kWireDword, muiBabyCount);
    optional(kMasterCount, Dp::kWireDword, muiMasterCount);
    optional(kWealthGodCount, Dp::kWireDword, muiWealthGodCount);
    // Professions are tested by their count rather than by value, so an empty list writes no tag
    // at all.
    if (mProfessions.muiCount != 0) {
      aInner.field(MakeTag(kProfessions, Dp::kWireBuffer));
      aInner.field(mProfessions);
    }
  });
}

bool STRU_ZELL_TEXT_TRIPLE::load(Dp::Reader& aReader) {
  // The three strings are read in declaration order inside one nested frame; save writes the same
  // order.
  return Dp::load_nested(aReader, [this](Dp::Reader& aInner) { TripleFields(*this, aInner); });
}

void STRU_ZELL_TEXT_TRIPLE::save(Dp::Writer& aWriter) const {
  Dp::save_nested(aWriter, [this](Dp::Writer& aInner) { TripleFields(*this, aInner); });
}

// ---- Message records -----------------------------------------------------------

template <typename Self, typename Io>
void STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ_EX::Fields(Self& aSelf, Io& aIo) {
  // The id is read into musMsgId like any other field; nothing here compares it with kMsgId.
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mui64SenderId);
  aIo.field(aSelf.mui64ReceiverId);
  aIo.field(aSelf.muiGiftId);
  aIo.field(aSelf.mstrGiftName);
  aIo.field(aSelf.muiCount);
  aIo.field(aSelf.mucExtra);
  aIo.field(aSelf.mstrText);
  // The extension call comes after every fixed field, so a new fixed field belongs before it, not
  // after.
  aIo.extension();
}
QV_DP_LOAD_SAVE(STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ_EX)

template <typename Self, typename Io>
void STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mui64SenderId);
  aIo.field(aSelf.mui64ReceiverId);
  aIo.field(aSelf.muiGiftId);
  aIo.field(aSelf.mstrGiftName);
  // The use, fourth and fifth counts sit between the gift name and the sender name; their order
  // matters because the shown count combines three of them.
  aIo.field(aSelf.muiUseCount);
  aIo.field(aSelf.muiPackMark);
  aIo.field(aSelf.muiPackBeginNum);
  aIo.field(aSelf.muiFourthCount);
  aIo.field(aSelf.muiFifthCount);
  aIo.field(aSelf.mstrSenderName);
  aIo.field(aSelf.mstrReceiverName);
  aIo.field(aSelf.mucExtra);
  aIo.field(aSelf.mstrText);
  aIo.extension();
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID)

template <typename Self, typename Io>
void STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mui64UserId);
  aIo.field(aSelf.mstrUserName);
  aIo.field(aSelf.muiGiftId);
  aIo.field(aSelf.muiUseCount);
  aIo.field(aSelf.mui64GainPoints);
  aIo.field(aSelf.mstrText);
  aIo.extension();
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID)

template <typename Self, typename Io>
void STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mui64SenderId);
  aIo.field(aSelf.mstrSenderName);
  aIo.field(aSelf.mui64ReceiverId);
  aIo.field(aSelf.mstrReceiverName);
  aIo.field(aSelf.muiGiftId);
  aIo.field(aSelf.mstrGiftName);
  aIo.field(aSelf.muiUseCount);
  aIo.field(aSelf.muiField8);
  aIo.field(aSelf.mstrField9);
  aIo.field(aSelf.muiField10);
  aIo.field(aSelf.muiField11);
  aIo.field(aSelf.musField12);
  aIo.field(aSelf.muiField13);
  aIo.field(aSelf.muiField14);
  // The sender's five level bytes come before the receiver's five, with no count or tag between
  // them.
  EachItem(aIo, aSelf.maucSenderLevels);
  EachItem(aIo, aSelf.maucReceiverLevels);
  aIo.field(aSelf.mstrText);
  aIo.extension();
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID)

template <typename Self, typename Io>
void STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID::Fields(Self& aSelf, Io& aIo) {
  // These lists carry no extension call, so the body ends with the user list.
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mucFlag);
  // The extra-data users go through the raw list form, while the entering users below use the
  // schema form; the two cannot be swapped without changing the wire layout.
  RawList(aIo, aSelf.mUsers);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID)

template <typename Self, typename Io>
void STRU_ZELL_CRS_CL_USER_DATA_LIST_ID::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mucFlag);
  // Each entering user is carried in the list's schema form, bounded by kMaxUsers.
  SchemaList(aIo, aSelf.mUsers);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_CL_USER_DATA_LIST_ID)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5571::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.mucField2);
  aIo.field(aSelf.mstrField3);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5571)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5572::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  // Watchers travel in the schema form, as user fields followed by five values each, up to
  // kMaxWatchers.
  SchemaList(aIo, aSelf.mWatchers);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5572)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5573::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.mui64Field2);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5573)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5575::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.mui64Field2);
  aIo.field(aSelf.mui64Field3);
  aIo.field(aSelf.musField4);
  aIo.field(aSelf.mstrField5);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5575)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5576::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.mucField2);
  aIo.field(aSelf.muiField3);
  // The watcher here is a single field placed between the third number and the data array, not a
  // list.
  aIo.field(aSelf.mWatcher);
  aIo.field(aSelf.mData);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5576)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5577::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.musField1);
  aIo.field(aSelf.muiField2);
  aIo.field(aSelf.mstrField3);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5577)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5578::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.mui64Field2);
  aIo.field(aSelf.musField3);
  aIo.field(aSelf.mstrField4);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5578)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5580::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.mui64Field1);
  aIo.field(aSelf.muiField2);
  aIo.field(aSelf.muiField3);
  aIo.field(aSelf.mstrField4);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5580)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5582::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.muiField2);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5582)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5584::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.mui64Field2);
  // A single watcher sits in the middle of this record, between the 64-bit field and three more
  // numbers.
  aIo.field(aSelf.mWatcher);
  aIo.field(aSelf.muiField4);
  aIo.field(aSelf.muiField5);
  aIo.field(aSelf.muiField6);
  aIo.field(aSelf.mstrField7);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5584)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_5585::Fields(Self& aSelf, Io& aIo) {
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.muiField2);
  aIo.field(aSelf.mstrField3);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_5585)

template <typename Self, typename Io>
void STRU_ZELL_CRS_RECORD_UNNUMBERED::Fields(Self& aSelf, Io& aIo) {
  // Save writes whatever id is stored, which is 0 by default, and load stores whatever id arrives
  // first.
  aIo.field(aSelf.musMsgId);
  aIo.field(aSelf.muiField1);
  aIo.field(aSelf.muiField2);
  aIo.field(aSelf.musField3);
  aIo.field(aSelf.mstrField4);
}
QV_DP_LOAD_SAVE(STRU_ZELL_CRS_RECORD_UNNUMBERED)

#undef QV_DP_LOAD_SAVE
