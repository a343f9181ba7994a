/*
 * Checks the view utility's naming rules: level, power and seller icon names, photo file names and
 * addresses split at photo number 32000, and which addresses open in the browser. It then checks
 * the image cache's two ways of turning an address into a local file name. Static name functions
 * are called directly, while photo addresses and browser hand-offs go through the fixture's view
 * utility, whose recording browser lists each address it receives. Cache names are checked by
 * their shape, 32 hex digits plus an extension, not by fixed values, and every refused input must
 * give nullopt.
 */
#include "ui/core/QMViewUitily.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/ImageCache.h"
#include "ui/core/WebAddress.h"

namespace qv::ui {
namespace {

using std::nullopt;
using Name = std::optional<std::string>;

// A positive peer level picks Icon_peerN whatever the VIP level. Otherwise VIP 1 to 127 gives
// QuaverStarN and 128 to 136 gives PurpleVip counted from 1, so 136 gives PurpleVip9. Zero,
// negatives and 137 give no icon. Both forms must agree, since these names already carry their
// extension.
TEST(QMViewUitilyNamesTest, LevelIconsLetThePeerLevelWinThenTheVipRanges) {
  struct Case {
    std::int32_t peer;
    std::int32_t vip;
    Name name;
  };
  const Case cases[] = {
      {2, 50, "Icon_peer2.gif"},      // the peer level wins, whatever the VIP level
      {1, 0, "Icon_peer1.gif"},
      {0, 50, "QuaverStar50.gif"},
      {0, 1, "QuaverStar1.gif"},
      {-3, 127, "QuaverStar127.gif"},
      {0, 128, "PurpleVip1.gif"},
      {0, 136, "PurpleVip9.gif"},
      {0, 137, nullopt},
      {0, 0, nullopt},
      {-1, -1, nullopt},
  };
  for (const Case& c : cases) {
    // The trace names both inputs, so a failing row can be found in the table.
    SCOPED_TRACE("peer " + std::to_string(c.peer) + ", vip " + std::to_string(c.vip));
    EXPECT_EQ(QMViewUitily::userLevelImageName(c.peer, c.vip), c.name);
    EXPECT_EQ(QMViewUitily::userLevelFullImageName(c.peer, c.vip), c.name);
  }
}

// The short form has no extension and the full form adds .png. A power of zero or below and a
// false seller flag give no name, and 255 shows the power number is used as given.
TEST(QMViewUitilyNamesTest, PowerAndSellerIconsInShortAndFullForm) {
  EXPECT_EQ(QMViewUitily::userPowerImageName(0), nullopt);
  EXPECT_EQ(QMViewUitily::userPowerFullImageName(-5), nullopt);
  EXPECT_EQ(QMViewUitily::userPowerImageName(3), Name("Icon_user_power3"));
  EXPECT_EQ(QMViewUitily::userPowerFullImageName(3), Name("Icon_user_power3.png"));
  EXPECT_EQ(QMViewUitily::userPowerImageName(255), Name("Icon_user_power255"));
  EXPECT_EQ(QMViewUitily::userSellerImageName(true), Name("Icon_user_seller"));
  EXPECT_EQ(QMViewUitily::userSellerFullImageName(true), Name("Icon_user_seller.png"));
  EXPECT_EQ(QMViewUitily::userSellerImageName(false), nullopt);
  EXPECT_EQ(QMViewUitily::userSellerFullImageName(false), nullopt);
}

class QMViewUitilyTest : public testing::ViewUitilyFixture {};

// Below 32000 a photo is a stock face named by its number alone on the stock host. From 32000 up
// it is an upload named with the user id in front, so (32000, 1234) becomes 1234_32000.png on the
// upload host. -1 falls on the stock side, so a negative number is not taken for an upload.
TEST_F(QMViewUitilyTest, PhotoNamesAndAddressesSplitAt32000) {
  struct Case {
    std::int32_t number;
    const char* name;
    const char* address;
  };
  const Case cases[] = {
      {31999, "31999.png", "http://stock.test/zell/client/3.0/face/80/31999.png"},
      {32000, "1234_32000.png", "http://upload.test/upload/uploadimg/1234_32000.png"},
      {-1, "-1.png", "http://stock.test/zell/client/3.0/face/80/-1.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(QMViewUitily::photoImageString(c.number, 1234), c.name);
    EXPECT_EQ(viewUitily->photoImageURL(c.number, 1234), c.address);
  }
}

TEST_F(QMViewUitilyTest, OnlyWebAddressesOpenInTheBrowser) {
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"http://dl.quaver.example/Quaver.dmg", true},
      {"HTTPS://dl.quaver.example/a?b=1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://dl.quaver.example/q.dmg", false},
      {"/tmp/Quaver.dmg", false},
      {"http://", false},
      {"", false},
      {"http://dl.quaver.example/a b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Cleared for each row, so the check below sees only this row's hand-off.
    browser.opened.clear();
    EXPECT_EQ(viewUitily->openUpgradeUrl(c.address), c.opens);
    EXPECT_EQ(browser.opened, c.opens ? std::vector<std::string>{c.address} : std::vector<std::string>{});
  }
  // With the recording browser set to fail, a valid address still reports false, so the result
  // carries the browser's answer as well as the address check.
  browser.opens = false;
  EXPECT_FALSE(viewUitily->openUpgradeUrl("https://dl.quaver.example/q.dmg")) << "a browser that failed";
}

// The name is the percent-decoded last path segment, with query and fragment dropped. It is
// refused when empty, a dot segment or starting with a dot, or when decoding yields a slash,
// backslash or NUL, so no accepted name holds a separator or is a dot segment.
TEST(ImageCacheTest, AnAddressFileNameIsTheLastPathComponentUnlessItCouldLeaveItsFolder) {
  const struct {
    const char* address;
    Name name;
  } cases[] = {
      {"http://img.test/zell/2011/03/17/thumbnail/42_a_t.png", "42_a_t.png"},
      {"http://img.test/a/b.png?size=80#top", "b.png"},
      {"http://img.test/a/%E7%A4%BC.png", "礼.png"},
      {"http://img.test/a/x%20y.gif", "x y.gif"},
      {"http://img.test/", nullopt},
      {"http://img.test", nullopt},
      {"http://img.test/a/.", nullopt},
      {"http://img.test/a/..", nullopt},
      {"http://img.test/a/%2e%2E", nullopt},
      {"http://img.test/a/.hidden.png", nullopt},
      {"http://img.test/a/%2E.png", nullopt},
      {"http://img.test/a/..%2F..%2Fevil.png", nullopt},
      {"http://img.test/a/b%2fc.png", nullopt},
      {"http://img.test/a/b%5Cc.png", nullopt},
      {"http://img.test/a/b%00c.png", nullopt},
      {"not an address", nullopt},
      {"", nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(addressFileName(c.address), c.name);
  }
  // The explicit length of 23 keeps the raw NUL inside the view, and that address must be refused
  // like its encoded form.
  EXPECT_EQ(addressFileName(std::string_view("http://img.test/a\0b.png", 23)), nullopt);
}

// The cache keys a picture by its whole address: two addresses that end in
// the same file name never share a file, and the name keeps the type.
TEST(ImageCacheTest, TheCacheNameIsADigestOfTheWholeAddressWithItsExtension) {
  // These two addresses differ only in a folder and share the file name logo.png, so distinct
  // results show the name depends on more than the last segment.
  const std::optional<std::string> one = imageCacheFileName("http://img.test/room/1/logo.png");
  const std::optional<std::string> two = imageCacheFileName("http://img.test/room/2/logo.png");
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(imageCacheFileName("http://img.test/room/1/logo.png"), one) << "the same address, the same file";
  EXPECT_NE(imageCacheFileName("http://other.test/room/1/logo.png"), one);
  EXPECT_NE(imageCacheFileName("http://img.test/room/1/logo.png?size=80"), one);

  // The extension comes from the last segment and is lowercased. It is dropped when absent, too
  // long or holding an encoded slash, and then only the hex part remains.
  const struct {
    const char* address;
    const char* extension;
  } cases[] = {
      {"http://img.test/room/1/logo.png", ".png"},
      {"http://img.test/a/FACE.GIF", ".gif"},
      {"http://img.test/a/b.jpeg?x=1", ".jpeg"},
      {"http://img.test/a/noextension", ""},
      {"http://img.test/a/b.toolongext", ""},
      {"http://img.test/a/b.p%2Fg", ""},
      {"http://img.test/", ""},
      {"http://img.test/a/..%2F..%2Fevil.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<std::string> name = imageCacheFileName(c.address);
    ASSERT_TRUE(name);
    // Only hex digits and the extension: nothing that could leave the folder.
    const std::string extension(c.extension);
    // The hex part is 32 characters in every row, so the length pins both parts.
    ASSERT_EQ(name->size(), 32 + extension.size());
    // With an extension, the first non-hex character must be its leading dot at index 32.
    EXPECT_EQ(name->find_first_not_of("0123456789abcdef"), extension.empty() ? std::string::npos : 32U);
    EXPECT_EQ(name->substr(32), extension);
  }
  // Text that is no address gets no cache name at all, unlike an address whose extension is merely
  // dropped.
  EXPECT_EQ(imageCacheFileName("not an address"), nullopt);
  EXPECT_EQ(imageCacheFileName(""), nullopt);
}

}  // namespace
}  // namespace qv::ui
