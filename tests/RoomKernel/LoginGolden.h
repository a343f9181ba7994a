#pragma once

#include <cstdint>
#include <vector>

// The hall login of a signed-in user, written out by hand: the record test
// checks that packing gives these bytes, the connection test that the kernel
// sends them for the same account, room and device.
namespace logingolden {

inline constexpr char kVersion[] = "2.41.390";
inline constexpr std::uint32_t kRoomId = 123456;
inline constexpr std::int64_t kUserId = 123456789;
inline constexpr char kName[] = "abcdefghijklmnopqrst";  // 20 bytes, the longest
inline constexpr std::uint16_t kPhotoNum = 258;
// 128 bytes, the longest.
inline constexpr char kRoomPassword[] =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The account password, and characters 5 to 28 of its MD5
// 54ef36ec71201fdf9d1423fd26f97f6b.
inline constexpr char kAccountPassword[] = "open sesame";
inline constexpr char kDigestSlice[] = "6ec71201fdf9d1423fd26f97";
inline constexpr char kDeviceId[] = "00:1c:42:9a:5b:7e";  // 17 bytes

// 2 + 10 + 4 + 8 + 22 + 2 + 130 + 1 + 4 + 26 + 1 + 1 + 16 x 10 + (10 + 17)
// = 398 bytes.
// clang-format off
inline std::vector<std::uint8_t> HallLogin() {
  std::vector<std::uint8_t> body = {
    0xFC, 0x14,                                      // message id 5372
    0x08, 0x00,                                      // version count
    '2', '.', '4', '1', '.', '3', '9', '0',          // version
    0x40, 0xE2, 0x01, 0x00,                          // room id 123456
    0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00,  // user id 123456789
    0x14, 0x00,                                      // name count
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
    'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', // name
    0x02, 0x01,                                      // photo number 258
    0x80, 0x00,                                      // room password count
  };
  for (int i = 0; i < 8; ++i) {
    const char* sixteen = "0123456789abcdef";  // room password, 8 x 16 bytes
    body.insert(body.end(), sixteen, sixteen + 16);
  }
  const std::vector<std::uint8_t> rest = {
    0x22,                                            // client type 34
    0x01, 0x00, 0x00, 0x00,                          // login flag
    0x18, 0x00,                                      // digest count
    '6', 'e', 'c', '7', '1', '2', '0', '1',
    'f', 'd', 'f', '9', 'd', '1', '4', '2',
    '3', 'f', 'd', '2', '6', 'f', '9', '7',          // digest slice
    0x00,                                            // always 0
    0x11,                                            // item count 17
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 0: index 0, length 1, count 0
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 1
    0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 2
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 3
    0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 4
    0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 5
    0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 6
    0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 7
    0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 8
    0x09, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 9
    0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 10
    0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 11
    0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 12
    0x0D, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 13
    0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 14
    0x0F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // item 15
    0x10, 0x00, 0x00, 0x00,                          // item 16: index
    0x11, 0x00, 0x00, 0x00,                          //          length 17
    0x11, 0x00,                                      //          count 17
    '0', '0', ':', '1', 'c', ':', '4', '2', ':',
    '9', 'a', ':', '5', 'b', ':', '7', 'e',          //          device id
  };
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}
// clang-format on

}  // namespace logingolden
