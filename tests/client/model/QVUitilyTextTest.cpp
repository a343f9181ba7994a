/*
 * Checks the text helpers of QVUitilyText. The static tests cover GB18030 and UTF-8 conversion,
 * URL unescaping, number and IPv4 text, star sign and zodiac names, the province table and
 * activity ordering. The fixture tests drive the `uitily` object through a fake interface list, a
 * settable wall clock, a delegate and files written into the test bundle, so each expectation
 * rests on what that test set up just before. The last test runs on the real machine and checks
 * only the form of the answers.
 */
#include "client/model/QVUitilyText.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <climits>
#include <ctime>
#include <set>

#include "client/model/QVInterfaceList.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/InterfaceLister.h"
#include "tests/client/support/UitilyFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Each int is narrowed to `char`, so bytes above 0x7F can be listed as plain numbers without
// escape sequences.
std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int v : values) result += static_cast<char>(v);
  return result;
}

// GB18030 bytes of each text, written by hand from the GB18030 code tables.
TEST(QVUitilyTextConversionTest, TextsRoundTripThroughGb18030) {
  struct Case {
    const char* text;
    std::string gb;
  };
  const Case cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"中文", bytes({0xD6, 0xD0, 0xCE, 0xC4})},
      {"€", bytes({0xA2, 0xE3})},
      {"𠀀", bytes({0x95, 0x32, 0x82, 0x36})},  // outside the BMP: four bytes
      {"😀", bytes({0x94, 0x39, 0xFC, 0x36})},
      {"é", bytes({0xA8, 0xA6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case goes both ways. The `const char*` form of `exchangeString` and the form with
    // explicit `kEncodingGB18030` must agree, and the empty text must map to the empty text rather
    // than to a failure.
    EXPECT_EQ(QVUitilyText::exchangeC(c.text), c.gb);
    // The `const char*` overload stops at the first zero byte, so no case here may contain one;
    // the `string_view` overload on the next line takes the length as given.
    EXPECT_EQ(QVUitilyText::exchangeString(c.gb.c_str()), c.text);
    EXPECT_EQ(QVUitilyText::exchangeString(std::string_view(c.gb), kEncodingGB18030), c.text);
  }
}

// Conversion is all or nothing. A bad or cut-off sequence anywhere, even after valid text such as
// "ok" and a complete character, makes the whole result empty, never the part decoded before it.
TEST(QVUitilyTextConversionTest, InvalidInputGivesTheEmptyResultNeverPartOfIt) {
  EXPECT_EQ(QVUitilyText::exchangeString(nullptr), "");
  for (const std::string& bad : {bytes({0x81}), bytes({0x81, 0x30}), bytes({0x81, 0x30, 0x81}),
                                 bytes({0xFF}), bytes({'o', 'k', 0xD6, 0xD0, 0x80}),
                                 bytes({0xD6, 0xD0, 0xD6})}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    EXPECT_EQ(QVUitilyText::exchangeString(bad.c_str()), "");
  }
  // Malformed UTF-8 input. `exchangeC` reports failure as `nullopt` rather than "", so a caller
  // can tell a failure from converting the empty text, which gives "" in the first test.
  for (const std::string& bad : {bytes({0xFF}), bytes({0xED, 0xA0, 0x80}), bytes({0xC0, 0xAF}),
                                 bytes({'a', 0xE4, 0xB8})}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    EXPECT_EQ(QVUitilyText::exchangeC(bad), std::nullopt);
    EXPECT_EQ(QVUitilyText::exchangeString(std::string_view(bad), kEncodingUTF8), "");
  }
  // An encoding name the converter does not know also gives "", with no exception.
  EXPECT_EQ(QVUitilyText::exchangeString(std::string_view("x"), "NO-SUCH-ENCODING"), "");
}

// The limit counts output bytes, and a character whose bytes would cross it is dropped whole. For
// "中文" with limit 3, the first character takes 2 bytes and the second would need bytes 3 and 4, so
// 2 bytes come out. For "a𠀀" with limit 4, 1 + 4 = 5 > 4, so only "a" comes out. Limit 0 gives "",
// not `nullopt`.
TEST(QVUitilyTextConversionTest, TextsCutToAByteLimitEndOnACharacter) {
  struct Case {
    const char* text;
    std::size_t limit;
    std::string gb;
  };
  const Case cases[] = {
      {"中文", 3, bytes({0xD6, 0xD0})},
      {"中文", 4, bytes({0xD6, 0xD0, 0xCE, 0xC4})},
      {"a𠀀", 4, "a"},
      {"a𠀀", 5, bytes({'a', 0x95, 0x32, 0x82, 0x36})},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QVUitilyText::exchangeC(c.text, c.limit), c.gb);
  }
}

TEST(QVUitilyTextConversionTest, UrlCodedTextIsUnescapedThenDecoded) {
  // "你好 世界" in GB18030, escaped, with "+" for the space.
  EXPECT_EQ(QVUitilyText::exchangeStringHasURLCode("%C4%E3%BA%C3+%CA%C0%BD%E7"), "你好 世界");
  // Hex digits are read in either case, and an escaped "%2B" stays a literal "+" instead of
  // turning into a space.
  EXPECT_EQ(QVUitilyText::exchangeStringHasURLCode("%e4%bd%a0%2B", kEncodingUTF8), "你+");
  EXPECT_EQ(QVUitilyText::exchangeStringHasURLCode("plain"), "plain");
  EXPECT_EQ(QVUitilyText::exchangeStringHasURLCode(nullptr), "");
  // A "%" followed by fewer than two hex digits or by non-hex fails the whole call. "%FF"
  // unescapes, but the resulting byte fails the GB18030 decode step, so it also gives "".
  for (const char* bad : {"%", "%4", "%zz", "ok%G1", "%FF"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(QVUitilyText::exchangeStringHasURLCode(bad), "");
  }
}

TEST(QVUitilyTextConversionTest, NumbersAndAddresses) {
  // The hex text is uppercase with no leading zeros ("0" for zero) and covers the full 64-bit
  // range.
  EXPECT_EQ(QVUitilyText::exchangeTenToSixteen(255), "FF");
  EXPECT_EQ(QVUitilyText::exchangeTenToSixteen(0), "0");
  EXPECT_EQ(QVUitilyText::exchangeTenToSixteen(UINT64_MAX), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(QVUitilyText::exchangeCWithInt(7), "7");
  EXPECT_EQ(QVUitilyText::exchangeCWithInt(INT_MIN), "-2147483648");
  // Any nonzero value counts as true, not just 1.
  EXPECT_TRUE(QVUitilyText::exchageboolToBOOL(2));
  EXPECT_FALSE(QVUitilyText::exchageboolToBOOL(0));

  struct Address {
    const char* dotted;
    const char* value;
  };
  const Address addresses[] = {
      {"1.0.0.0", "1"},
      {"0.0.0.1", "16777216"},
      {"192.168.1.1", "16885952"},
      {"10.0.0.200", "-939524086"},
      {"255.255.255.255", "-1"},
      {"not an address", "-1"},
      {"", "-1"},
  };
  for (const Address& a : addresses) {
    SCOPED_TRACE(a.dotted);
    EXPECT_EQ(QVUitilyText::exchangeIpToLongValue(a.dotted), a.value);
  }
  EXPECT_EQ(QVUitilyText::exchangeLongValueToIP(1), "1.0.0.0");
  EXPECT_EQ(QVUitilyText::exchangeLongValueToIP(16885952), "192.168.1.1");
  // Only the low 16 bits are swapped: 0x12345678 keeps 0x5678 and turns it into 0x7856.
  EXPECT_EQ(QVUitilyText::exchangeNetValueToHostValue(0x1234), 0x3412);
  EXPECT_EQ(QVUitilyText::exchangeNetValueToHostValue(0x12345678), 0x7856);
  EXPECT_EQ(QVUitilyText::exchageValue("1A"), 26);
  // The fraction is dropped toward zero, so -3.7 becomes -3, not -4.
  EXPECT_EQ(QVUitilyText::deleteFraction(3.7f), 3.0f);
  EXPECT_EQ(QVUitilyText::deleteFraction(-3.7f), -3.0f);
}

TEST(QVUitilyTextNamesTest, StarSigns) {
  struct Case {
    int month, day;
    const char* sign;
  };
  // Each cut-off date is checked on both sides, for example 4/19 and 4/20. The 魔蝎座 range wraps
  // from 12/22 through 12/31 to 1/19.
  const Case cases[] = {
      {4, 19, "白羊座"}, {4, 20, "金牛座"}, {6, 21, "双子座"},  {6, 22, "巨蟹座"},  {7, 23, "狮子座"},
      {8, 23, "处女座"}, {9, 23, "天秤座"}, {10, 24, "天蝎座"}, {11, 23, "射手座"}, {12, 21, "射手座"},
      {12, 22, "魔蝎座"}, {12, 31, "魔蝎座"}, {1, 19, "魔蝎座"}, {1, 20, "水瓶座"},  {2, 18, "水瓶座"},
      {2, 19, "双鱼座"}, {3, 2, "双鱼座"},  {3, 20, "双鱼座"},  {3, 21, "白羊座"},  {5, 20, "金牛座"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day));
    // The day comes first and the month second, the reverse of the `Case` fields.
    EXPECT_EQ(QVUitilyText::constellationWithDay(c.day, c.month), c.sign);
  }
}

TEST(QVUitilyTextNamesTest, ZodiacTitlesSystemIdsAndSignalBars) {
  // A 12-year cycle: 2008 and 2020 give 鼠, and 2016 gives 猴. A negative year gives 鼠 as well, even
  // though -5 is not a multiple of 12 away from 2008.
  EXPECT_EQ(QVUitilyText::zodiacWithYear(2008), "鼠");
  EXPECT_EQ(QVUitilyText::zodiacWithYear(2016), "猴");
  EXPECT_EQ(QVUitilyText::zodiacWithYear(2019), "猪");
  EXPECT_EQ(QVUitilyText::zodiacWithYear(-5), "鼠");

  // Only levels 1 through 5 have a title here; 0 and 6 give "".
  EXPECT_EQ(QVUitilyText::peerLevelTitle(1), "紫金皇冠");
  EXPECT_EQ(QVUitilyText::peerLevelTitle(5), "王者皇冠");
  EXPECT_EQ(QVUitilyText::peerLevelTitle(0), "");
  EXPECT_EQ(QVUitilyText::peerLevelTitle(6), "");

  // Id 0 and the two runs 8001–8003 and 9001–9003 are not users. The ids just outside each run are
  // users.
  for (std::int64_t id : {0, 8001, 8002, 8003, 9001, 9002, 9003}) EXPECT_TRUE(QVUitilyText::isNotUserItem(id)) << id;
  for (std::int64_t id : {1, 8000, 8004, 9000, 9004, 100000}) EXPECT_FALSE(QVUitilyText::isNotUserItem(id)) << id;

  struct Bars {
    float loss;
    int bars;
  };
  // The loss is a percentage, and the lower bound of each band is inclusive: [0,4) gives 5 bars,
  // [4,10) gives 4, [10,14) gives 3, [14,30) gives 2, and 30 or more gives 1. A negative loss,
  // meaning none measured, gives 0.
  for (const Bars& b : {Bars{-1, 0}, Bars{0, 5}, Bars{3.9f, 5}, Bars{4, 4}, Bars{9.9f, 4}, Bars{10, 3},
                        Bars{13.9f, 3}, Bars{14, 2}, Bars{29.9f, 2}, Bars{30, 1}, Bars{100, 1}}) {
    EXPECT_EQ(QVUitilyText::avgNetworkLostRate(b.loss), b.bars) << b.loss;
  }
}

TEST(QVUitilyTextNamesTest, TheProvinceTable) {
  // The table order is fixed, so the indexes below depend on it. A province at index 31 has no
  // cities.
  const std::vector<QVProvince> provinces = QVUitilyText::getAdressConfigList();
  ASSERT_EQ(provinces.size(), 34u);
  EXPECT_EQ(provinces[0].name, "北京");
  EXPECT_EQ(provinces[0].cities.size(), 18u);
  EXPECT_EQ(provinces[12].name, "福建");
  EXPECT_EQ(provinces[12].cities.front(), "福州");
  EXPECT_EQ(provinces[12].cities.back(), "宁德");
  EXPECT_EQ(provinces[21].cities.size(), 40u);
  EXPECT_TRUE(provinces[31].cities.empty());
  EXPECT_EQ(provinces[33].name, "台湾");
  EXPECT_EQ(provinces[33].cities.back(), "澎湖县");
  EXPECT_EQ(QVUitilyText::indexOfProvinceName("广东"), 18);
  // An unknown name gives 0, the same as the first province. The same holds for a city that is not
  // in the given province, or a province index out of range, as the lines below show.
  EXPECT_EQ(QVUitilyText::indexOfProvinceName("nowhere"), 0);
  EXPECT_EQ(QVUitilyText::indexOfCityName("深圳", 18), 2);
  EXPECT_EQ(QVUitilyText::indexOfCityName("深圳", 0), 0);
  EXPECT_EQ(QVUitilyText::indexOfCityName("深圳", 99), 0);
}

TEST(QVUitilyTextNamesTest, SortActivityListPutsHigherIdsFirst) {
  // An id may be a number or a string of digits, and they are compared numerically, so "10" goes
  // before 7.
  std::vector<nlohmann::json> events = {{{"id", 3}}, {{"id", "10"}}, {{"id", 7}}};
  std::ranges::sort(events, [](const auto& a, const auto& b) { return sortActivityList(a, b) < 0; });
  EXPECT_EQ(events[0]["id"], "10");
  EXPECT_EQ(events[1]["id"], 7);
  EXPECT_EQ(events[2]["id"], 3);
  // Equal numeric ids compare as 0 whatever their JSON type, and a value that is not an object
  // also compares as 0.
  EXPECT_EQ(sortActivityList({{"id", 1}}, {{"id", "1"}}), 0);
  EXPECT_EQ(sortActivityList(nlohmann::json::array(), {{"id", 1e300}}), 0);
}

using QVUitilyTextTest = testing::UitilyFixture;

// Uploaded photo numbers, 32000 and up here, are prefixed with the signed-in user's id, which the
// delegate supplies. Lower numbers keep their bare name.
TEST_F(QVUitilyTextTest, PhotoNamesUseTheSignedInUserFromUploadsOn) {
  struct SignedIn : QVUitilyDelegate {
    std::int64_t currentUserID() const override { return 123456789012; }
  } signedIn;
  uitily->setDelegate(&signedIn);
  EXPECT_EQ(uitily->photoImageString(31999), "31999.png");
  EXPECT_EQ(uitily->photoImageString(32000), "123456789012_32000.png");
  // `signedIn` lives on this test's stack, and clearing the delegate leaves `uitily` holding no
  // pointer to it. Stock numbers still get their bare name without a delegate.
  uitily->setDelegate(nullptr);
  EXPECT_EQ(uitily->photoImageString(5), "5.png");
}

TEST_F(QVUitilyTextTest, FaceLookUpsReadTheFaceTable) {
  // The face list is written into the bundle before `uitily` first reads it. Entries without a
  // string "image" and a string "code" are skipped, so only two of the four entries count.
  ASSERT_TRUE(writeFileAtomically(dir.paths().bundleResource("QVChatFaceList", "json"),
                                  R"([{"image": "5", "code": "/smile"}, {"image": "6", "code": "/cry"},
                                      {"broken": true}, {"image": 7, "code": "/x"}])"));
  EXPECT_EQ(uitily->chatFaceList().faces().size(), 2u);
  EXPECT_EQ(uitily->chatFaceImageNameWithStringExpress("/cry"), "6");
  // An unknown code gives the placeholder image name rather than an empty result.
  // `isExistChatFaceAtChatFaceList` matches image names, not codes.
  EXPECT_EQ(uitily->chatFaceImageNameWithStringExpress("/none"), "Icon_notFound");
  EXPECT_TRUE(uitily->isExistChatFaceAtChatFaceList("5"));
  EXPECT_FALSE(uitily->isExistChatFaceAtChatFaceList("/smile"));
  EXPECT_EQ(uitily->getChatFaceStringExpressWithImageName("5"), "/smile");
  EXPECT_EQ(uitily->getChatFaceStringExpressWithImageName("9"), std::nullopt);
}

TEST(QVFaceTableTest, TheShippedFaceTableIsUsable) {
  // The face table shipped in the bundle must have a code starting with "/" on every face and no
  // image listed twice. A missing file loads as an empty table rather than failing.
  const QVFaceTable faces = QVFaceTable::load(Paths::fromEnvironment().bundleResource("QVChatFaceList", "json"));
  ASSERT_FALSE(faces.empty());
  std::set<std::string> images;
  for (const QVFaceTable::Face& face : faces.faces()) {
    EXPECT_TRUE(face.code.starts_with("/")) << face.code;
    EXPECT_TRUE(images.insert(face.imageName).second) << "twice: " << face.imageName;
  }
  EXPECT_TRUE(QVFaceTable::load("/nonexistent/QVChatFaceList.json").empty());
}

// Sets the process's time zone for one test.
class ScopedTimeZone {
 public:
  // `tzset` makes the C library read `TZ` again, so the time calls in the test use the new zone.
  // `mOld` stays empty when `TZ` was unset, and the destructor then removes `TZ` rather than
  // setting it to "".
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) mOld = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (mOld) {
      ::setenv("TZ", mOld->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> mOld;
};

// The 999 ms show that the fraction is cut off, not rounded, so the seconds stay at 20. Each
// `ScopedTimeZone` restores `TZ` at the end of its block.
TEST_F(QVUitilyTextTest, DateTextsAreInTheLocalTimeZone) {
  // 2014-05-13 16:53:20 UTC.
  loop.setWallNow(WallTime(1'400'000'000s) + 999ms);
  {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(uitily->currentDate(), "2014-05-13 16:53:20");
    EXPECT_EQ(uitily->currentDate2(), "2014-05-13");
    EXPECT_EQ(uitily->currentDateMonth(), "2014-05");
    EXPECT_EQ(uitily->currentTime(), "16:53:20");
  }
  {
    // In POSIX `TZ` syntax, "CST-8" is 8 hours east of UTC, so 16:53:20 becomes 00:53:20 on the
    // next day.
    ScopedTimeZone beijing("CST-8");
    EXPECT_EQ(uitily->currentDate(), "2014-05-14 00:53:20");
    EXPECT_EQ(uitily->currentTime(), "00:53:20");
  }
}

TEST_F(QVUitilyTextTest, TheDeviceIdIsTheDefaultRouteInterfacesHardwareAddress) {
  // `wlan0` carries the default route, so its address is the answer, printed as uppercase hex
  // pairs joined by colons.
  interfaces.hardware("lo", {0, 0, 0, 0, 0, 0}, true)
      .hardware("wlan0", {0xa4, 0x5e, 0x60, 0x01, 0x02, 0x03})
      .hardware("eth0", {0x02, 0x1a, 0xfe, 0x00, 0x0b, 0xcd})
      .hardware("docker0", {0x02, 0x42, 0xac, 0x11, 0x00, 0x01});
  interfaces.defaultRoute = "wlan0";
  EXPECT_EQ(uitily->macaddress(), "A4:5E:60:01:02:03");
  EXPECT_EQ(uitily->uniqueGlobalDeviceIdentifier(), uitily->macaddress()) << "stable across calls";

  // No default route, or one through an interface without a hardware
  // address: the first interface by name.
  interfaces.defaultRoute.reset();
  // Falling back by name puts `docker0` first, ahead of `eth0`, `lo` and `wlan0`.
  EXPECT_EQ(uitily->macaddress(), "02:42:AC:11:00:01");
  interfaces.defaultRoute = "tun0";
  EXPECT_EQ(uitily->macaddress(), "02:42:AC:11:00:01");

  interfaces.list.clear();
  interfaces.hardware("lo", {0, 0, 0, 0, 0, 0}, true).hardware("dummy0", {0, 0, 0, 0, 0, 0});
  // Interfaces whose hardware address is all zeros are not used. With only those, there is no
  // identifier.
  EXPECT_EQ(uitily->macaddress(), std::nullopt);
}

TEST_F(QVUitilyTextTest, TheInterfaceListKeepsUpIpv4InterfacesOncePerName) {
  // `wlan0` is passed `false` and is left out. The alias `eth0:1` is dropped as a second entry for
  // `eth0`, so `eth0` keeps its own first address.
  interfaces.ipv4("lo", "127.0.0.1")
      .ipv4("eth0", "192.168.1.20")
      .ipv4("eth0:1", "192.168.1.21")  // an alias of eth0
      .ipv4("wlan0", "10.0.0.5", false)
      .ipv4("tun0", "172.16.0.2");
  const std::vector<QVInterfaceEntry> list = FillInterfaceList(interfaces);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "lo");
  EXPECT_EQ(list[1].name, "eth0");
  EXPECT_EQ(list[1].addressText, "192.168.1.20");
  // `address` holds the same 32-bit form that `exchangeLongValueToIP` turns back into dotted text.
  EXPECT_EQ(QVUitilyText::exchangeLongValueToIP(list[1].address), "192.168.1.20");
  EXPECT_EQ(list[2].name, "tun0");
  // The device address is the first listed entry after the loopback one. With only `lo`, it is ""
  // (see the end of this test).
  EXPECT_EQ(uitily->deviceIPAdress(), "192.168.1.20");
  EXPECT_EQ(uitily->deviceIPAdress(), "192.168.1.20") << "each call lists afresh";

  interfaces.list.clear();
  for (int i = 0; i < 40; ++i) interfaces.ipv4("eth" + std::to_string(i), "10.1.1.1");
  // With 40 interfaces listed, the result stops at `kMaxInterfaces` entries.
  EXPECT_EQ(FillInterfaceList(interfaces).size(), kMaxInterfaces);

  interfaces.list.clear();
  interfaces.ipv4("lo", "127.0.0.1");
  EXPECT_EQ(uitily->deviceIPAdress(), "");
}

// The real machine, whatever it has: answers are well formed.
TEST(QVUitilyTextSystemTest, TheSystemListerGivesWellFormedAnswers) {
  IInterfaceLister& system = systemInterfaceLister();
  if (const std::optional<std::string> id = deviceHardwareAddress(system)) {
    // 17 characters: six pairs of uppercase hex digits, with a colon at every index where i % 3 ==
    // 2.
    ASSERT_EQ(id->size(), 17u) << *id;
    for (std::size_t i = 0; i < id->size(); ++i) {
      const char c = (*id)[i];
      EXPECT_TRUE(i % 3 == 2 ? c == ':' : (std::isdigit(c) || (c >= 'A' && c <= 'F'))) << *id;
    }
    EXPECT_EQ(deviceHardwareAddress(system), id);
  }
  for (const QVInterfaceEntry& entry : FillInterfaceList(system)) {
    in_addr parsed{};
    // Each entry's text and numeric address must describe the same IPv4 address, and no name may
    // be an alias containing ":".
    EXPECT_EQ(::inet_pton(AF_INET, entry.addressText.c_str(), &parsed), 1) << entry.addressText;
    EXPECT_EQ(parsed.s_addr, entry.address);
    EXPECT_EQ(entry.name.find(':'), std::string::npos);
  }
}

}  // namespace
}  // namespace qv
