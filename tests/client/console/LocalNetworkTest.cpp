// A run whose endpoints put the whole service on loopback counts the
// loopback as the network.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "client/console/LocalNetwork.h"

namespace qv::console {
namespace {

// Any line that Parse reports fails the test, so every case text below must parse without
// complaint.
CEndpoints parse(const std::string& text) {
  return CEndpoints::Parse(text, "test", [](std::string_view line) { ADD_FAILURE() << line; });
}

// Only the account hosts, the push host and every web host being on loopback make the service
// local. An empty text, missing web hosts, one outside web host, a non-loopback alternate account
// address or a hostname that merely begins with 127. each make it not local.
TEST(LocalNetworkTest, OnlyAServiceWhollyOnLoopbackIsLocal) {
  const std::string local =
      "account.primary = 127.0.0.1\naccount.port = 4000\npush.host = 127.0.0.2\npush.port = 4001\n";
  struct Case {
    std::string text;
    bool local;
  };
  const Case cases[] = {
      {local + "web.all = http://127.0.0.1:8080\n", true},
      {local + "web.all = http://localhost:8080/base\nweb.gift = http://[::1]:81\n", true},
      {"", false},  // the product's own endpoints
      {local, false},  // the web hosts stay the product's
      {local + "web.all = http://127.0.0.1:8080\nweb.gift = http://gifts.example:80\n", false},
      {local + "web.all = http://127.0.0.1:8080\naccount.alternate1 = 192.0.2.7\n", false},
      {"account.primary = 10.0.0.1\npush.host = 127.0.0.1\nweb.all = http://127.0.0.1:1\n", false},
      {local + "web.all = http://127.evil.example:8080\n", false},
  };
  // Each case is checked independently, and a failure prints the endpoints text it came from.
  for (const Case& c : cases) EXPECT_EQ(isLocalService(parse(c.text)), c.local) << c.text;
}

// readFlags reports reachable even before start. Only the first start succeeds, and its callback
// is sent reachable.
TEST(LocalNetworkTest, TheLoopbackMonitorAlwaysReportsANetwork) {
  LoopbackNetworkMonitor monitor;
  EXPECT_EQ(monitor.readFlags(), kReachabilityReachable);
  std::promise<ReachabilityFlags> first;
  ASSERT_TRUE(monitor.start([&](ReachabilityFlags flags) { first.set_value(flags); }));
  // A second start while the first is running is refused and returns false.
  EXPECT_FALSE(monitor.start([](ReachabilityFlags) {}));
  // get() blocks with no timeout until the first callback has run, so the test hangs rather than
  // fails if it never arrives.
  EXPECT_EQ(first.get_future().get(), kReachabilityReachable);
  monitor.stop();
}

}  // namespace
}  // namespace qv::console
