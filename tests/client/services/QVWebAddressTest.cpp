/*
 * Tests the percent-escape helpers. percentEscapeAddress leaves an address's structure (scheme,
 * host, port, path, '?', '&', '=', '#') as it is, and escapes everything else as uppercase %XX per
 * byte. percentEscapeQueryValue escapes every byte outside the unreserved set. webAddressWithQuery
 * and formEncode escape each key and each value separately.
 */
#include "client/services/QVWebAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testbed/web/FakeWebServer.h"

namespace qv {
namespace {

TEST(QVWebAddressTest, AnAddressKeepsItsPartsAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"http://h:80/p/a.fcgi?p_id=34&ver=1.0#top", "http://h:80/p/a.fcgi?p_id=34&ver=1.0#top"},
      {"http://h/s?name=中文", "http://h/s?name=%E4%B8%AD%E6%96%87"},
      {"http://h/s?a b\"<>", "http://h/s?a%20b%22%3C%3E"},
      {"http://h/s?v=100%", "http://h/s?v=100%25"},
      {"http://h/s?[x]{y}|\\^`", "http://h/s?%5Bx%5D%7By%7D%7C%5C%5E%60"},
      {std::string("http://h/s?\x01\x7F", 13), "http://h/s?%01%7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentEscapeAddress(c.text), c.escaped);
  }
}

TEST(QVWebAddressTest, EveryByteOfAValueComesBackWhole) {
  std::string every;
  // All 256 byte values, including NUL and the bytes above 0x7F.
  for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  const std::string escaped = percentEscapeQueryValue(every);
  // Only unreserved characters and the '%' of escapes may remain.
  EXPECT_EQ(escaped.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string::npos);
  EXPECT_EQ(testbed::WebUnescape(escaped, false), every);
  // Both escapes must round-trip through the test server's unescape, so neither of them drops or
  // merges a byte.
  EXPECT_EQ(testbed::WebUnescape(percentEscapeAddress(every), false), every)
      << "the whole-address escape is undone by resolving its escapes";
}

TEST(QVWebAddressTest, QueriesAndFormsEscapeEachKeyAndValueOnTheirOwn) {
  // The value holds '&', '=' and '#', and one key holds a space; each must stay inside its own
  // field.
  const QVFormFields fields = {{"content", "a&b=c#d"}, {"k y", "+%"}, {"empty", ""}};
  EXPECT_EQ(webAddressWithQuery("http://h/feedback", fields),
            "http://h/feedback?content=a%26b%3Dc%23d&k%20y=%2B%25&empty=");
  // With no fields, no '?' is added.
  EXPECT_EQ(webAddressWithQuery("http://h/feedback", {}), "http://h/feedback");
  EXPECT_EQ(formEncode(fields), "content=a%26b%3Dc%23d&k%20y=%2B%25&empty=");
}

}  // namespace
}  // namespace qv
