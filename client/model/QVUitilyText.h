#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVFaceTable.h"
#include "client/platform/Paths.h"
#include "client/platform/TextCodec.h"

namespace qv {

class IInterfaceLister;
class IMainLoop;
class QVUitilyDelegate;

// One row of the province table: a province and its cities.
struct QVProvince {
  std::string name;
  std::vector<std::string> cities;
};

// The helpers side of the settings object: text conversion at the boundary to
// the kernels (which speak GB18030), the device id and local addresses, and
// small names and look-ups. Every helper returns a value of its own; the
// conversions and names may be called from any thread.
class QVUitilyText {
 public:
  // `clock` and `interfaces` must outlive this object.
  QVUitilyText(const IMainLoop& clock, IInterfaceLister& interfaces, const Paths& paths);

  // Not owned; null while no one is signed in.
  void setDelegate(QVUitilyDelegate* delegate) { mDelegate = delegate; }

  // Text conversion. Texts inside the client are UTF-8.
  static std::string_view encGB() { return kEncodingGB18030; }
  // GB18030 bytes of a text (an empty text gives empty bytes); nothing when
  // the text is not valid UTF-8.
  static std::optional<std::string> exchangeC(std::string_view text);
  // The same, cut to at most `maxBytes` bytes on a character boundary, for a
  // field of fixed size.
  static std::optional<std::string> exchangeC(std::string_view text, std::size_t maxBytes);
  // The text of GB18030 bytes (up to a zero byte); "" for null or bytes that
  // are not valid GB18030.
  static std::string exchangeString(const char* bytes);
  static std::string exchangeString(const char* bytes, std::string_view encoding);
  // The same for bytes with their length.
  static std::string exchangeString(std::string_view bytes, std::string_view encoding = kEncodingGB18030);
  // URL-coded bytes ("+" a space, "%XX" a byte) to text; "" for null, a bad
  // escape or bytes that do not decode.
  static std::string exchangeStringHasURLCode(const char* bytes,
                                              std::string_view encoding = kEncodingGB18030);
  static std::string exchangeCWithInt(int value);
  // Upper-case hexadecimal.
  static std::string exchangeTenToSixteen(std::uint64_t value);
  static bool exchageboolToBOOL(std::uint8_t value) { return value != 0; }
  // The dotted address as the 32-bit value of its network-order bytes read
  // on a little-endian machine, in decimal ("1.0.0.0" gives "1"); "-1" for
  // anything that is not an IPv4 address.
  static std::string exchangeIpToLongValue(std::string_view ip);
  static std::string exchangeLongValueToIP(std::uint32_t networkOrder);
  static int exchangeNetValueToHostValue(int value);
  static std::int32_t exchageValue(std::string_view hex);
  // The fraction dropped, toward zero.
  static float deleteFraction(float value);

  // Device and product.
  std::optional<std::string> macaddress();
  std::optional<std::string> uniqueGlobalDeviceIdentifier() { return macaddress(); }
  // The address of the first up IPv4 interface that is not a loopback; "" when
  // there is none.
  std::string deviceIPAdress();
  static constexpr int quaverProductID() { return 34; }
  static constexpr int deviceVersion() { return 0; }
  static constexpr bool isAdvanceVersion() { return deviceVersion() >= 5; }

  // Names and look-ups.
  static std::string constellationWithDay(int day, int month);
  static std::string zodiacWithYear(int year);
  static std::string peerLevelTitle(int level);
  static bool isNotUserItem(std::int64_t userID);
  // Signal bars (0-5) for a loss rate in percent.
  static int avgNetworkLostRate(float lossPercent);
  // A stock photo below 32000 ("%d.png"), else the signed-in user's upload
  // ("%lld_%d.png").
  std::string photoImageString(int photoNum) const;
  // The same for the photos of the user `userID`.
  static std::string photoImageString(std::int64_t userID, int photoNum);
  std::string chatFaceImageNameWithStringExpress(std::string_view code);
  bool isExistChatFaceAtChatFaceList(std::string_view imageName);
  std::optional<std::string> getChatFaceStringExpressWithImageName(std::string_view imageName);
  // The face table, read from the application's resources on first use.
  const QVFaceTable& chatFaceList();
  std::string currentDate2() const;      // "yyyy-MM-dd"
  std::string currentDateMonth() const;  // "yyyy-MM"
  std::string currentDate() const;       // "yyyy-MM-dd HH:mm:ss"
  std::string currentTime() const;       // "HH:mm:ss"
  static std::vector<QVProvince> getAdressConfigList();
  // 0 when not found.
  static int indexOfProvinceName(std::string_view name);
  static int indexOfCityName(std::string_view name, int provinceIndex);

 private:
  const IMainLoop& mClock;
  IInterfaceLister& mInterfaces;
  const Paths mPaths;
  QVUitilyDelegate* mDelegate = nullptr;
  std::once_flag mFacesLoaded;
  QVFaceTable mFaces;  // written once under mFacesLoaded
};

// Orders event dictionaries by their "id" (a number or a numeric text),
// highest first: -1 when `a` goes first.
int sortActivityList(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace qv
