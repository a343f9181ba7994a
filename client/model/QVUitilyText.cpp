/*
 * Converts text between the client's UTF-8 and the kernels' GB18030, decodes URL-coded bytes, and
 * formats numbers and IPv4 addresses both ways. It also finds the device's address among the
 * interfaces, answers small look-ups (constellation, zodiac animal, level title, bar count, photo
 * file name), reads the wall clock into date texts and orders event dictionaries by id. Most
 * helpers keep no state. The chat face table is read once, on first use, and the delegate is read
 * only for the signed-in user's id.
 */
#include "client/model/QVUitilyText.h"

#include <arpa/inet.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>

#include <nlohmann/json.hpp>

#include "client/model/QVDateCategory.h"
#include "client/model/QVInterfaceList.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/platform/MainLoop.h"
#include "omgSDK/RoomKernel/base/OCommon.h"

namespace qv {

namespace {

// Photo numbers from here on are the user's own uploads.
constexpr int kFirstUploadedPhoto = 32000;

// The value 0 to 15 of one hex digit of either case, or -1; a "%" escape needs two of these.
int hexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

QVUitilyText::QVUitilyText(const IMainLoop& clock, IInterfaceLister& interfaces, const Paths& paths)
    : mClock(clock), mInterfaces(interfaces), mPaths(paths) {}

std::optional<std::string> QVUitilyText::exchangeC(std::string_view text) {
  return convertText(text, kEncodingUTF8, kEncodingGB18030);
}

std::optional<std::string> QVUitilyText::exchangeC(std::string_view text, std::size_t maxBytes) {
  std::optional<std::string> bytes = exchangeC(text);
  // The cut applies to the converted bytes, so `maxBytes` counts GB18030 bytes, not UTF-8 ones.
  if (bytes) bytes->resize(COCommon::Gb18030PrefixLength(bytes->c_str(), maxBytes));
  return bytes;
}

std::string QVUitilyText::exchangeString(const char* bytes) {
  return exchangeString(bytes, kEncodingGB18030);
}

std::string QVUitilyText::exchangeString(const char* bytes, std::string_view encoding) {
  // Checked before a string_view is built from the pointer, which needs a non-null one.
  if (bytes == nullptr) return {};
  return exchangeString(std::string_view(bytes), encoding);
}

std::string QVUitilyText::exchangeString(std::string_view bytes, std::string_view encoding) {
  // A failed conversion and an empty input both come back as "".
  return convertText(bytes, encoding, kEncodingUTF8).value_or("");
}

std::string QVUitilyText::exchangeStringHasURLCode(const char* bytes, std::string_view encoding) {
  if (bytes == nullptr) return {};
  std::string decoded;
  for (const char* at = bytes; *at != '\0'; ++at) {
    // All escapes are decoded to raw bytes before the whole result is converted once, so a
    // character spread over two escapes ("%B0%A1") is rebuilt before GB18030 decoding.
    if (*at == '+') {
      decoded += ' ';
    } else if (*at == '%') {
      const int high = hexNibble(at[1]);
      // `at[2]` is read only when `at[1]` is a hex digit, so a "%" just before the terminating
      // zero never reads past it.
      const int low = high < 0 ? -1 : hexNibble(at[2]);
      if (low < 0) return {};  // a "%" that escapes nothing: not URL-coded text
      // "%4A" gives 4 * 16 + 10 = 74, a "J"; skipping two here and one in the loop steps past all
      // three characters.
      decoded += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      decoded += *at;
    }
  }
  return exchangeString(std::string_view(decoded), encoding);
}

std::string QVUitilyText::exchangeCWithInt(int value) { return std::to_string(value); }

std::string QVUitilyText::exchangeTenToSixteen(std::uint64_t value) {
  char text[24];
  // 255 gives "FF"; 24 bytes hold the 16 digits of the largest value and the zero.
  std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string QVUitilyText::exchangeIpToLongValue(std::string_view ip) {
  in_addr parsed{};
  const std::string text(ip);
  if (text.find('\0') != std::string::npos || ::inet_aton(text.c_str(), &parsed) == 0) return "-1";
  const auto* b = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
  const std::uint32_t value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return std::to_string(static_cast<std::int32_t>(value));
}

std::string QVUitilyText::exchangeLongValueToIP(std::uint32_t networkOrder) {
  return std::to_string(networkOrder & 0xFF) + "." + std::to_string((networkOrder >> 8) & 0xFF) + "." +
         std::to_string((networkOrder >> 16) & 0xFF) + "." + std::to_string(networkOrder >> 24);
}

int QVUitilyText::exchangeNetValueToHostValue(int value) {
  // Swaps the two low bytes and drops the rest: 0x1F90 (8080) gives 0x901F (36895).
  return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

std::int32_t QVUitilyText::exchageValue(std::string_view hex) { return QVStringCategory::exchageValue(hex); }

float QVUitilyText::deleteFraction(float value) { return std::trunc(value); }

std::optional<std::string> QVUitilyText::macaddress() { return deviceHardwareAddress(mInterfaces); }

std::string QVUitilyText::deviceIPAdress() {
  for (const QVInterfaceEntry& entry : FillInterfaceList(mInterfaces)) {
    // The first byte in memory of a network-order address is its first octet.
    const bool loopback = (entry.address & 0xFF) == 127;  // 127.0.0.0/8, first byte in memory
    if (!loopback) return entry.addressText;
  }
  return {};
}

std::string QVUitilyText::constellationWithDay(int day, int month) {
  // Inclusive (month, day) ranges; Capricorn runs over the year's end.
  struct Sign {
    int fromMonth, fromDay, toMonth, toDay;
    const char* name;
  };
  static constexpr std::array<Sign, 11> kSigns = {{
      {3, 21, 4, 19, "白羊座"},  {4, 20, 5, 20, "金牛座"},  {5, 21, 6, 21, "双子座"},
      {6, 22, 7, 22, "巨蟹座"},  {7, 23, 8, 22, "狮子座"},  {8, 23, 9, 22, "处女座"},
      {9, 23, 10, 23, "天秤座"}, {10, 24, 11, 22, "天蝎座"}, {11, 23, 12, 21, "射手座"},
      {1, 20, 2, 18, "水瓶座"},  {2, 19, 3, 20, "双鱼座"},
  }};
  const auto date = std::tie(month, day);
  // Capricorn is tested first because its range wraps the year's end. The pairs compare month
  // first, then day, so (12, 25) >= (12, 22).
  if (date >= std::make_tuple(12, 22) || date <= std::make_tuple(1, 19)) return "魔蝎座";
  for (const Sign& sign : kSigns) {
    // Day 5 of month 4 is (4, 5), which lies between (3, 21) and (4, 19).
    if (date >= std::tie(sign.fromMonth, sign.fromDay) && date <= std::tie(sign.toMonth, sign.toDay)) {
      return sign.name;
    }
  }
  return {};
}

std::string QVUitilyText::zodiacWithYear(int year) {
  static constexpr std::array<const char*, 12> kAnimals = {"猴", "鸡", "狗", "猪", "鼠", "牛",
                                                           "虎", "兔", "龙", "蛇", "马", "羊"};
  // 2016 % 12 is 0, which selects the first entry.
  const int remainder = year % 12;
  return remainder < 0 ? "鼠" : kAnimals[static_cast<std::size_t>(remainder)];
}

std::string QVUitilyText::peerLevelTitle(int level) {
  static constexpr std::array<const char*, 5> kTitles = {"紫金皇冠", "黄金皇冠", "宝石皇冠", "钻石皇冠",
                                                         "王者皇冠"};
  // Levels 1 to 5 map to entries 0 to 4; any other level gives "".
  if (level < 1 || level > static_cast<int>(kTitles.size())) return {};
  return kTitles[static_cast<std::size_t>(level - 1)];
}

bool QVUitilyText::isNotUserItem(std::int64_t userID) {
  // Id 0 and the two ranges 8001-8003 and 9001-9003 count as not users.
  return userID == 0 || (userID >= 8001 && userID <= 8003) || (userID >= 9001 && userID <= 9003);
}

int QVUitilyText::avgNetworkLostRate(float lossPercent) {
  // A 12.5 percent loss gives 3 bars; a negative rate gives 0.
  if (lossPercent < 0) return 0;
  if (lossPercent < 4) return 5;
  if (lossPercent < 10) return 4;
  if (lossPercent < 14) return 3;
  if (lossPercent < 30) return 2;
  return 1;
}

std::string QVUitilyText::photoImageString(int photoNum) const {
  // With no delegate the user id is 0, so photo 32001 becomes "0_32001.png".
  return photoImageString(mDelegate != nullptr ? mDelegate->currentUserID() : 0, photoNum);
}

std::string QVUitilyText::photoImageString(std::int64_t userID, int photoNum) {
  // Photo 5 gives "5.png"; photo 32001 of user 42 gives "42_32001.png".
  if (photoNum < kFirstUploadedPhoto) return std::to_string(photoNum) + ".png";
  return std::to_string(userID) + "_" + std::to_string(photoNum) + ".png";
}

const QVFaceTable& QVUitilyText::chatFaceList() {
  // call_once makes concurrent first callers wait for a single load; later reads need no lock,
  // since mFaces is never written again.
  std::call_once(mFacesLoaded, [this] { mFaces = QVFaceTable::load(mPaths.bundleResource("QVChatFaceList", "json")); });
  return mFaces;
}

std::string QVUitilyText::chatFaceImageNameWithStringExpress(std::string_view code) {
  return chatFaceList().imageNameForCode(code);
}

bool QVUitilyText::isExistChatFaceAtChatFaceList(std::string_view imageName) {
  return chatFaceList().containsImageName(imageName);
}

std::optional<std::string> QVUitilyText::getChatFaceStringExpressWithImageName(std::string_view imageName) {
  return chatFaceList().codeForImageName(imageName);
}

// Each of these four reads the wall clock at the moment of the call.
std::string QVUitilyText::currentDate2() const { return QVDateCategory::dateDayString(mClock.wallNow()); }
std::string QVUitilyText::currentDateMonth() const { return QVDateCategory::monthString(mClock.wallNow()); }
std::string QVUitilyText::currentDate() const { return QVDateCategory::dateString(mClock.wallNow()); }
std::string QVUitilyText::currentTime() const { return QVDateCategory::timeString(mClock.wallNow()); }

int sortActivityList(const nlohmann::json& a, const nlohmann::json& b) {
  const auto id = [](const nlohmann::json& event) { return jsonInt(event, "id"); };
  const std::int32_t mine = id(a);
  const std::int32_t other = id(b);
  // Reverse order: ids 7 and 3 give -1, so the higher id comes first.
  if (mine > other) return -1;
  if (mine < other) return 1;
  return 0;
}

}  // namespace qv
