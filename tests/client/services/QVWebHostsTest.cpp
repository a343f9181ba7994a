/*
 * Tests how webHostAddress picks a base address for each web host. A built-in default applies
 * unless "web.all" sets every host at once, and a host's own key wins over web.all. Values that
 * are not a bare scheme-and-host address are ignored at either level.
 */
#include "client/services/QVWebHosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomKernel/base/Endpoints.h"

namespace qv {
namespace {

// Parses endpoint text under the source name "test". Any diagnostic line from the parser fails the
// test, so every text here must be well formed.
CEndpoints parse(const std::string& text) {
  return CEndpoints::Parse(text, "test", [](std::string_view line) { ADD_FAILURE() << line; });
}

TEST(QVWebHostsTest, TheProductsHostsStayUnlessTheEndpointsSayOtherwise) {
  const CEndpoints none;
  EXPECT_EQ(webHostAddress(QVWebHost::kList, none), "http://list.quaver.example");
  EXPECT_EQ(webHostAddress(QVWebHost::kHallInfo, none), "http://mlist.quaver.example:18010");
  EXPECT_EQ(webHostAddress(QVWebHost::kPayment, none), "https://pay.quaver.example");
  EXPECT_EQ(webHostAddress(QVWebHost::kPassport, none), "https://passport.quaver.example");
  EXPECT_EQ(webHostAddress(QVWebHost::kClient, none), "https://client.quaver.example");

  const CEndpoints testbed = parse(
      "web.all = http://127.0.0.1:8080/\n"
      "web.payment = https://127.0.0.2:8443\n");
  // The trailing slash of the web.all value is dropped.
  EXPECT_EQ(webHostAddress(QVWebHost::kList, testbed), "http://127.0.0.1:8080");
  EXPECT_EQ(webHostAddress(QVWebHost::kHallInfo, testbed), "http://127.0.0.1:8080")
      << "one value points every host at the testbed, ports included";
  EXPECT_EQ(webHostAddress(QVWebHost::kActivityImage, testbed), "http://127.0.0.1:8080");
  // The host's own key, web.payment, wins over web.all.
  EXPECT_EQ(webHostAddress(QVWebHost::kPayment, testbed), "https://127.0.0.2:8443");

  const CEndpoints one = parse("web.update = http://[::1]:9000\n");
  // A bracketed IPv6 host with a port is accepted. Hosts without their own key keep the default.
  EXPECT_EQ(webHostAddress(QVWebHost::kUpdate, one), "http://[::1]:9000");
  EXPECT_EQ(webHostAddress(QVWebHost::kOperator, one), "http://isp.quaver.example");
}

// Each rejected value has no scheme, a wrong scheme, no host, or a path, query, fragment or user
// part.
TEST(QVWebHostsTest, AValueThatIsNoHostAddressIsPassedOver) {
  const std::vector<std::string> bad = {
      "127.0.0.1:8080",       "ftp://127.0.0.1",         "http://",
      "http://h/path",        "http://h?x=1",            "http://user@h",
      "file:///etc/passwd",   "https://h/#x",
  };
  for (const std::string& value : bad) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(isWebHostAddress(value));
    const CEndpoints endpoints = parse("web.all = http://127.0.0.1:1\nweb.list = " + value + "\n");
    // The bad host key is passed over and web.all applies.
    EXPECT_EQ(webHostAddress(QVWebHost::kList, endpoints), "http://127.0.0.1:1");
  }
  // An invalid web.all is ignored too, leaving the built-in default.
  EXPECT_EQ(webHostAddress(QVWebHost::kList, parse("web.all = 127.0.0.1\n")),
            "http://list.quaver.example");
}

}  // namespace
}  // namespace qv
