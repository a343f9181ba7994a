/*
 * Checks the byte layouts of the account protocol's request and answer records against hand-built
 * golden bodies. Golden bodies are assembled with Concat and Txt from labelled little-endian
 * fragments. ExpectGolden then checks that packing gives those bytes, and that unpacking them into
 * a fresh record and packing again gives the same bytes. Other tests cover the edge cases: the
 * login layout per protocol version, the password digest, texts that overflow their fields, a
 * buffer that is too small, bodies that are short or rejected, and list counts of one or two bytes
 * that are checked against the bytes left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/OAnswerRecords.h"
#include "omgSDK/RoomKernel/base/pack/ORequestRecords.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the parts in the order given, so a golden body reads top to bottom in wire order.
Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const auto& part : aParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A text field on the wire: uint16 count, then the bytes.
Bytes Txt(const std::string& astrText) {
  // Builds the text first and then puts its two-byte count in front, low byte first: "lobby"
  // becomes 05 00 followed by five bytes, and "" becomes just 00 00.
  Bytes bytes(astrText.begin(), astrText.end());
  const std::uint8_t count[] = {static_cast<std::uint8_t>(astrText.size()),
                                static_cast<std::uint8_t>(astrText.size() >> 8)};
  bytes.insert(bytes.begin(), std::begin(count), std::end(count));
  return bytes;
}

// An empty result stands for a refused pack, which is how the tests below detect refusals without
// reading Pack's return value themselves.
template <typename R>
Bytes Packed(R& aRecord, int aiRoom = 1025) {
  // Zero-filled room of aiRoom bytes; 1025 by default, enough for every fixed record here.
  std::vector<char> buffer(aiRoom, 0);
  const int length = aRecord.Pack(buffer.data(), aiRoom);
  // Pack reports refusal with a negative length; that is turned into an empty vector.
  if (length < 0) return {};
  return Bytes(buffer.begin(), buffer.begin() + length);
}

// Returns Unpack's result unchanged; the tests expect 1 for an accepted body and -1 for a rejected
// one.
template <typename R>
int UnpackInto(R& aRecord, const Bytes& aBody) {
  return aRecord.Unpack(reinterpret_cast<const char*>(aBody.data()),
                        static_cast<int>(aBody.size()));
}

// Packing gives the golden bytes, and reading them back then packing again
// gives them once more.
template <typename R>
void ExpectGolden(R& aRecord, const Bytes& aGolden) {
  EXPECT_EQ(Packed(aRecord), aGolden);
  // A default-constructed record, so every field compared by the second pack must have come from
  // the golden bytes.
  R back;
  ASSERT_EQ(UnpackInto(back, aGolden), 1);
  EXPECT_EQ(Packed(back), aGolden);
}

// clang-format off
const Bytes kUserId = {0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00};  // 123456789
// Little-endian: 0xA1B2C3D4 goes out lowest byte first.
const Bytes kSession = {0xD4, 0xC3, 0xB2, 0xA1};                          // 0xA1B2C3D4
// clang-format on
constexpr std::int64_t kUserIdValue = 123456789;
constexpr std::uint32_t kSessionValue = 0xA1B2C3D4;

// Only the protocol varies between calls; SetPassword stores the digest, which is what goes on the
// wire.
STRU_ZELL_CL_ACS_LGI_RQ Login(std::uint8_t aucProtocol) {
  STRU_ZELL_CL_ACS_LGI_RQ login;
  std::strcpy(login.mszUserName, "alice");
  login.mucProtocol = aucProtocol;
  login.SetPassword("secret");
  std::strcpy(login.mszDeviceId, "dev1");
  std::strcpy(login.mszVersion, "1.0");
  std::strcpy(login.mszChannel, "web");
  login.mucGuest = 0;
  login.miProductId = 34;
  return login;
}

// The protocol byte decides which blocks follow: 20 has no channel block, 21 adds it, 33 also adds
// the product id. Every version ends with five copies of the device id.
TEST(LoginRecordTest, LayoutFollowsTheProtocolVersion) {
  // clang-format off
  const Bytes head = Concat({
      {0x66, 0x00},                                  // message id 102
      Txt("alice"),                                  // user name
  });
  // The password field carries the hex digest as a counted text.
  const Bytes afterProtocol = Concat({
      Txt("5eb65d433a752f20d1da4eb86c784c8a"),       // MD5 of "secret"
      Txt("dev1"),                                   // device id
      Txt("1.0"),                                    // version
  });
  const Bytes channelBlock = Concat({
      Txt(""),                                       // reserved, always empty
      Txt("web"),                                    // channel
      {0x00},                                        // guest
  });
  // 34 is 0x22, written as four little-endian bytes.
  const Bytes productId = {0x22, 0x00, 0x00, 0x00};  // 34
  const Bytes deviceCopies = Concat({
      Txt("dev1"), Txt("dev1"), Txt("dev1"), Txt("dev1"), Txt("dev1"),
  });
  // clang-format on
  const struct {
    std::uint8_t mProtocol;
    Bytes mGolden;
  } cases[] = {
      {20, Concat({head, {20}, afterProtocol, deviceCopies})},
      {21, Concat({head, {21}, afterProtocol, channelBlock, deviceCopies})},
      {33, Concat({head, {33}, afterProtocol, channelBlock, productId, deviceCopies})},
  };
  // SCOPED_TRACE labels any failure with the protocol number being checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mProtocol));
    auto login = Login(c.mProtocol);
    ExpectGolden(login, c.mGolden);
  }
  // 33 is the newest of the three layouts above.
  EXPECT_EQ(STRU_ZELL_CL_ACS_LGI_RQ::kProtocol, 33);
}

TEST(LoginRecordTest, CarriesTheDigestNeverTheClearPassword) {
  auto login = Login(33);
  const Bytes body = Packed(login);
  const std::string clear = "secret";
  // std::search returns end() only when "secret" appears nowhere in the packed body.
  EXPECT_EQ(std::search(body.begin(), body.end(), clear.begin(), clear.end()), body.end());

  STRU_ZELL_CL_ACS_LGI_RQ empty;
  empty.SetPassword("");
  EXPECT_STREQ(empty.mszPassword, "d47674ac2c7e54972b55dccb0338e717");
  // A null password is treated like an empty one and gives the same digest.
  empty.SetPassword(nullptr);
  EXPECT_STREQ(empty.mszPassword, "d47674ac2c7e54972b55dccb0338e717");
}

// The trailing copies of the device id are written on pack but not read back on unpack.
TEST(LoginRecordTest, ReadBackKeepsTheFirstDeviceId) {
  auto login = Login(20);
  Bytes body = Packed(login);
  // Rewrite the five trailing copies to another id of the same length.
  for (int i = 0; i < 5; ++i) {
    // Each copy is Txt("dev1"), six bytes long, so the text of the i-th copy from the end starts
    // at size - 6*i - 4. With i = 0 that is the last four bytes; with i = 1 it starts ten bytes
    // from the end.
    std::memcpy(&body[body.size() - 6 * i - 4], "evil", 4);
  }
  STRU_ZELL_CL_ACS_LGI_RQ back;
  ASSERT_EQ(UnpackInto(back, body), 1);
  // The id comes from the field after the password, so the rewritten copies leave it as "dev1".
  EXPECT_STREQ(back.mszDeviceId, "dev1");
}

TEST(LoginRecordTest, RefusesToSendATextThatDoesNotFit) {
  auto login = Login(33);
  // With no terminating zero the name has no fitting length, and Pack returns -1 instead of
  // cutting it short.
  std::memset(login.mszUserName, 'u', sizeof(login.mszUserName));  // 51 bytes, no zero
  EXPECT_TRUE(Packed(login).empty());
  std::vector<char> buffer(1025);
  EXPECT_EQ(login.Pack(buffer.data(), 1025), -1);
}

// Message ids are little-endian (500 = 0x01F4 gives F4 01), and field order differs by record: the
// heartbeat sends the user before the session, the saved-rooms request the session first.
TEST(RequestRecordTest, FixedRecordsHaveTheirWireLayout) {
  STRU_ZELL_CL_ACS_HEARTBEAT_RQ heartbeat;
  heartbeat.miUserId = kUserIdValue;
  heartbeat.muiSession = kSessionValue;
  // clang-format off
  ExpectGolden(heartbeat, Concat({
      {0xF4, 0x01},                                  // 500
      kUserId,
      kSession,
  }));

  STRU_ZELL_CL_ACS_GETUSERINFO_RQ userInfo;
  // Eight distinct bytes make the reversed order visible in the golden body.
  userInfo.miUserId = 0x0102030405060708;
  userInfo.muiSession = kSessionValue;
  ExpectGolden(userInfo, Concat({
      {0x5D, 0x02},                                  // 605
      {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},  // user asked for
      kSession,
  }));

  STRU_ZELL_CL_ACS_DOWN_HALLROOM_RQ rooms;
  rooms.muiSession = kSessionValue;
  rooms.miUserId = kUserIdValue;
  ExpectGolden(rooms, Concat({
      {0x21, 0x03},                                  // 801
      kSession,
      kUserId,
  }));

  STRU_ZELL_CL_ACS_GETUSERVALUEINFO_RQ values;
  values.miUserId = kUserIdValue;
  values.muiSession = kSessionValue;
  // This record has a reserved zero byte between the id and the user.
  ExpectGolden(values, Concat({
      {0x5B, 0x02},                                  // 603
      {0x00},                                        // reserved
      kUserId,
      kSession,
  }));

  STRU_ZELL_CL_ACS_STORE_ROOM_ID store;
  store.miUserId = kUserIdValue;
  // 0x12345 goes out as 45 23 01 00.
  store.miRoomId = 0x12345;
  store.mucOperation = STRU_ZELL_CL_ACS_STORE_ROOM_ID::kAdd;
  std::strcpy(store.mszRoomName, "lobby");
  store.muiSession = kSessionValue;
  ExpectGolden(store, Concat({
      {0x85, 0x03},                                  // 901
      kSession,
      kUserId,
      {0x01},                                        // add
      {0x45, 0x23, 0x01, 0x00},                      // room id
      Txt("lobby"),
  }));

  STRU_ZELL_CL_ACS_CHG_STATUS_CM status;
  status.miUserId = kUserIdValue;
  status.mucOldStatus = 2;
  status.mucNewStatus = 0;
  status.muiSession = kSessionValue;
  ExpectGolden(status, Concat({
      {0x91, 0x01},                                  // 401
      kUserId,
      {0x02},                                        // old status
      {0x00},                                        // new status
      kSession,
  }));
  // clang-format on
}

// The item count is a single byte, unlike the two-byte count in the user values answer.
TEST(RequestRecordTest, ProfileChangeCarriesAUint8CountedList) {
  STRU_ZELL_CL_ACS_CHG_SELF_INFO_ID_390 change;
  change.miUserId = kUserIdValue;
  change.muiSession = kSessionValue;
  change.mItems.resize(2);
  change.mItems[0].mucType = 1;
  std::strcpy(change.mItems[0].mszValue, "Bob");
  // The second item's value is never set and packs as an empty text, 00 00.
  change.mItems[1].mucType = 7;
  change.mucTrailValue = 8;
  // clang-format off
  ExpectGolden(change, Concat({
      {0x87, 0x03},                                  // 903
      kUserId,
      kSession,
      {0x02},                                        // count
      {0x01}, Txt("Bob"),                            // item 1
      {0x07}, Txt(""),                               // item 2
      {0x08},                                        // trail value
  }));
  // clang-format on

  change.mItems.resize(256);
  // 256 does not fit in the count byte, whose maximum is 255, so Pack refuses even with 65535
  // bytes of room.
  EXPECT_TRUE(Packed(change, 65535).empty()) << "a count that does not fit its byte";
}

TEST(RequestRecordTest, AFullBufferRefusesTheRecord) {
  STRU_ZELL_CL_ACS_HEARTBEAT_RQ heartbeat;
  // A heartbeat is 2 + 8 + 4 = 14 bytes, so exactly 14 bytes of room is enough and 13 is not.
  EXPECT_EQ(Packed(heartbeat, 14).size(), 14u);
  std::vector<char> buffer(13);
  EXPECT_EQ(heartbeat.Pack(buffer.data(), 13), -1);

  STRU_ZELL_CL_ACS_STORE_ROOM_ID store;
  // The 41-byte name has no zero; the record is refused as a whole rather than sent without the
  // name.
  std::memset(store.mszRoomName, 'r', sizeof(store.mszRoomName));  // 41 bytes, no zero
  EXPECT_TRUE(Packed(store).empty()) << "a room name left out would shift nothing but lose it";
}

TEST(AnswerRecordTest, LoginAnswer) {
  // clang-format off
  const Bytes golden = Concat({
      {0x67, 0x00},                                  // 103
      {0x00},                                        // reserved
      {0x01},                                        // result: success
      kUserId,
      kSession,
      Txt("ok"),                                     // reason
      {0x01},                                        // is new
  });
  // clang-format on
  STRU_ZELL_ACS_CL_LGI_RS answer;
  ASSERT_EQ(UnpackInto(answer, golden), 1);
  EXPECT_EQ(answer.mucResult, STRU_ZELL_ACS_CL_LGI_RS::kSuccess);
  EXPECT_EQ(answer.miUserId, kUserIdValue);
  EXPECT_EQ(answer.muiSession, kSessionValue);
  EXPECT_STREQ(answer.mszReason, "ok");
  EXPECT_EQ(answer.mucIsNew, 1);
  // The answer packs back to the same body, so ExpectGolden applies to answers as well.
  ExpectGolden(answer, golden);

  // 104 carries the same record.
  Bytes as104 = golden;
  // Only the low byte of the id changes, 0x67 to 0x68; the record still unpacks, so it does not
  // reject id 104.
  as104[0] = 0x68;
  STRU_ZELL_ACS_CL_LGI_RS other;
  ASSERT_EQ(UnpackInto(other, as104), 1);
  EXPECT_EQ(other.miUserId, kUserIdValue);
}

TEST(AnswerRecordTest, HeartbeatAnswerAndProfileChangeAnswer) {
  // clang-format off
  const Bytes heartbeat = Concat({
      {0xF5, 0x01},                                  // 501
      kUserId,
      kSession,
      {0x34, 0x12},
  });
  const Bytes changed = Concat({
      {0x86, 0x03},                                  // 902
      kUserId,
      {0x01},                                        // result
      {0x04},                                        // option
  });
  // clang-format on
  STRU_ZELL_ACS_CL_HEARTBEAT_RS beat;
  ASSERT_EQ(UnpackInto(beat, heartbeat), 1);
  // 34 12 reads as 0x1234, low byte first.
  EXPECT_EQ(beat.musValue, 0x1234);
  ExpectGolden(beat, heartbeat);

  STRU_ZELL_ACS_CL_CHG_SELF_INFO_RS change;
  ASSERT_EQ(UnpackInto(change, changed), 1);
  EXPECT_EQ(change.miUserId, kUserIdValue);
  EXPECT_EQ(change.mucResult, 1);
  EXPECT_EQ(change.mucOption, 4);
  ExpectGolden(change, changed);
}

// clang-format off
const Bytes kUserInfoGolden = Concat({
    {0x5E, 0x02},                                    // 606
    kUserId,
    Txt("Ann"),                                      // name
    {0x07, 0x00},                                    // photo number
    {0x01},                                          // sex
    {0x10, 0x0E, 0x00, 0x00},                        // total online time 3600
    {0xC6, 0x07},                                    // birth year 1990
    {0x05},                                          // month
    {0x11},                                          // day
    {0x56},                                          // country
    Txt("GD"),                                       // province
    Txt("SZ"),                                       // city
    Txt("hi"),                                       // introduction
    Txt(""),                                         // mood
    Txt("A"),                                        // blood type
});
// clang-format on

TEST(AnswerRecordTest, UserInfo) {
  // The golden fields decode as follows: 0x0E10 is 3600, 0x07C6 is 1990, 0x11 is 17 and 0x56 is
  // 86; a sex byte of 1 reads as true.
  STRU_ZELL_ACS_CL_GETUSERINFO_RS info;
  ASSERT_EQ(UnpackInto(info, kUserInfoGolden), 1);
  EXPECT_EQ(info.miUserId, kUserIdValue);
  EXPECT_STREQ(info.mszName, "Ann");
  EXPECT_EQ(info.musPhotoNumber, 7);
  EXPECT_TRUE(info.mbSex);
  EXPECT_EQ(info.miTotalOnlineTime, 3600);
  EXPECT_EQ(info.musBirthYear, 1990);
  EXPECT_EQ(info.mucBirthMonth, 5);
  EXPECT_EQ(info.mucBirthDay, 17);
  EXPECT_EQ(info.mucCountry, 86);
  EXPECT_STREQ(info.mszProvince, "GD");
  EXPECT_STREQ(info.mszCity, "SZ");
  EXPECT_STREQ(info.mszIntroduction, "hi");
  EXPECT_STREQ(info.mszMood, "");
  EXPECT_STREQ(info.mszBloodType, "A");
  ExpectGolden(info, kUserInfoGolden);
}

TEST(AnswerRecordTest, ShortBodyLeavesTheMissingFieldsZero) {
  // Ten bytes are the message id and the user id only. The body ends before the name, yet Unpack
  // still accepts it and leaves the rest empty or zero.
  const Bytes onlyUser(kUserInfoGolden.begin(), kUserInfoGolden.begin() + 10);
  STRU_ZELL_ACS_CL_GETUSERINFO_RS info;
  ASSERT_EQ(UnpackInto(info, onlyUser), 1);
  EXPECT_EQ(info.miUserId, kUserIdValue);
  EXPECT_STREQ(info.mszName, "");
  EXPECT_EQ(info.musPhotoNumber, 0);

  // Cut inside the birth year: it and everything behind stay zero.
  const Bytes cut(kUserInfoGolden.begin(), kUserInfoGolden.begin() + 23);
  STRU_ZELL_ACS_CL_GETUSERINFO_RS partial;
  ASSERT_EQ(UnpackInto(partial, cut), 1);
  EXPECT_EQ(partial.miTotalOnlineTime, 3600);
  EXPECT_EQ(partial.musBirthYear, 0);
  EXPECT_EQ(partial.mucBirthMonth, 0);
}

TEST(AnswerRecordTest, OversizedTextDropsTheRecordAndKeepsTheOldOne) {
  // A name count of 21 followed by 21 bytes, which the test expects the name field to refuse.
  Bytes body = Concat({{0x5E, 0x02}, kUserId, {21, 0x00}});
  body.insert(body.end(), 21, 'n');
  body.insert(body.end(), {0x07, 0x00, 0x01});
  STRU_ZELL_ACS_CL_GETUSERINFO_RS info;
  ASSERT_EQ(UnpackInto(info, kUserInfoGolden), 1);
  // Filled from the good body first, so the check that follows shows the refused body changed
  // nothing.
  EXPECT_EQ(UnpackInto(info, body), -1);
  EXPECT_STREQ(info.mszName, "Ann") << "a rejected body leaves nothing half-filled";
  EXPECT_EQ(info.musPhotoNumber, 7);
}

// The address bytes are read most significant first, so 0A 01 02 03 gives 0x0A010203. The port
// stays little-endian: 47 1F is 0x1F47, which is 8007.
TEST(AnswerRecordTest, RedirectAddressTravelsInNetworkOrder) {
  // clang-format off
  const Bytes golden = Concat({
      {0x01, 0x00},                                  // 1
      {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},  // not used
      {0x99},                                        // not used
      {0x0A, 0x01, 0x02, 0x03},                      // 10.1.2.3, first octet first
      {0x47, 0x1F},                                  // port 8007
  });
  // clang-format on
  STRU_ZELL_ACS_CL_REDIRECT redirect;
  ASSERT_EQ(UnpackInto(redirect, golden), 1);
  EXPECT_EQ(redirect.muiAddress, 0x0A010203u);
  EXPECT_EQ(redirect.musPort, 8007);
  ExpectGolden(redirect, golden);
}

TEST(AnswerRecordTest, SavedRoomsUseAUint8Count) {
  // clang-format off
  const Bytes golden = Concat({
      {0x22, 0x03},                                  // 802
      {0x01},                                        // result: list follows
      {0x02},                                        // count
      Txt("lobby"), {0x45, 0x23, 0x01, 0x00},        // room 0x12345
      Txt("bar"), {0x07, 0x00, 0x00, 0x00},          // room 7
  });
  // clang-format on
  STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS rooms;
  ASSERT_EQ(UnpackInto(rooms, golden), 1);
  EXPECT_EQ(rooms.mucResult, 1);
  ASSERT_EQ(rooms.mItems.size(), 2u);
  EXPECT_STREQ(rooms.mItems[0].mszRoomName, "lobby");
  EXPECT_EQ(rooms.mItems[0].miRoomId, 0x12345);
  EXPECT_STREQ(rooms.mItems[1].mszRoomName, "bar");
  EXPECT_EQ(rooms.mItems[1].miRoomId, 7);
  ExpectGolden(rooms, golden);

  STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS none;
  // The id, a result of 1 and a count of 0 give an empty list.
  ASSERT_EQ(UnpackInto(none, Bytes{0x22, 0x03, 0x01, 0x00}), 1);
  EXPECT_TRUE(none.mItems.empty());

  // A result other than 1 is still read whole.
  Bytes refused = golden;
  // Index 2 is the result byte, right after the two-byte id.
  refused[2] = 0;
  STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS other;
  ASSERT_EQ(UnpackInto(other, refused), 1);
  EXPECT_EQ(other.mucResult, 0);
  EXPECT_EQ(other.mItems.size(), 2u);
}

// A count larger than the entries actually present rejects the body, and each failed read leaves
// mItems empty.
TEST(AnswerRecordTest, ListCountsAreCheckedAgainstTheBytesLeft) {
  // clang-format off
  const struct {
    const char* mName;
    Bytes mBody;
    // Selects which record type the body is unpacked into.
    bool mSavedRooms;  // else user values
  } cases[] = {
      {"saved rooms: count 5, one entry", Concat({
           {0x22, 0x03}, {0x01}, {0x05}, Txt("lobby"), {0x45, 0x23, 0x01, 0x00}}), true},
      {"saved rooms: body ends inside the second entry", Concat({
           {0x22, 0x03}, {0x01}, {0x02}, Txt("lobby"), {0x45, 0x23, 0x01, 0x00},
           Txt("bar")}), true},
      {"user values: count 0xFFFF, two entries", Concat({
           {0x5C, 0x02}, kUserId, {0xE8, 0x03, 0x00, 0x00}, {0xFF, 0xFF},
           {0x01, 0x03, 0x64, 0x00, 0x00, 0x00}, {0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}}), false},
      {"user values: count 3, two entries", Concat({
           {0x5C, 0x02}, kUserId, {0xE8, 0x03, 0x00, 0x00}, {0x03, 0x00},
           {0x01, 0x03, 0x64, 0x00, 0x00, 0x00}, {0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}}), false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    if (c.mSavedRooms) {
      STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS rooms;
      EXPECT_EQ(UnpackInto(rooms, c.mBody), -1);
      EXPECT_TRUE(rooms.mItems.empty());
    } else {
      STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS values;
      EXPECT_EQ(UnpackInto(values, c.mBody), -1);
      EXPECT_TRUE(values.mItems.empty());
    }
  }
}

TEST(AnswerRecordTest, UserValuesUseAUint16Count) {
  // clang-format off
  const Bytes golden = Concat({
      {0x5C, 0x02},                                  // 604
      kUserId,
      {0xE8, 0x03, 0x00, 0x00},                      // value sum 1000
      {0x02, 0x00},                                  // count, two bytes
      {0x01}, {0x03}, {0x64, 0x00, 0x00, 0x00},      // type 1, level 3, grow 100
      {0x02}, {0x01}, {0xFF, 0xFF, 0xFF, 0xFF},      // type 2, level 1, grow -1
  });
  // clang-format on
  STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS values;
  ASSERT_EQ(UnpackInto(values, golden), 1);
  EXPECT_EQ(values.miUserId, kUserIdValue);
  EXPECT_EQ(values.muiValueSum, 1000u);
  ASSERT_EQ(values.mItems.size(), 2u);
  EXPECT_EQ(values.mItems[0].mucServiceType, 1);
  EXPECT_EQ(values.mItems[0].mucLevel, 3);
  EXPECT_EQ(values.mItems[0].miGrowValue, 100);
  EXPECT_EQ(values.mItems[1].mucServiceType, 2);
  // FF FF FF FF reads as -1 in the signed grow value.
  EXPECT_EQ(values.mItems[1].miGrowValue, -1);
  ExpectGolden(values, golden);

  // 300 entries need the second count byte.
  STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS many;
  many.mItems.resize(300);
  // 300 default entries need more than the default room, hence 4096 bytes.
  const Bytes body = Packed(many, 4096);
  // 2 bytes of id, 8 of user, 4 of value sum and 2 of count, then 300 entries of 6 bytes each:
  // 1816 bytes in total.
  ASSERT_EQ(body.size(), 2u + 8 + 4 + 2 + 300 * 6);
  // The count sits at offsets 14 and 15; 300 is 0x012C, which is written as 2C 01.
  EXPECT_EQ(body[14], 0x2C);
  EXPECT_EQ(body[15], 0x01);
}

}  // namespace
