#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/model/QVUitilyReachability.h"
#include "client/platform/ManualMainLoop.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVWebClientEngine.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/FakeNetworkMonitor.h"

namespace qv::testing {

// A client of the engine that keeps every answer and failure it hears.
class RecordingWebClient : public QVWebClientHTTPDelegate {
 public:
  struct Heard {
    std::string name;
    std::shared_ptr<QVFormRequest> request;  // answers
    std::optional<QVHTTPError> error;         // failures
  };

  void receiveData(const Notification& notification) override;
  void receiveErro(const Notification& notification) override;

  std::vector<Heard> heard;
};

// A loopback port that refuses connections: bound, never listening, for as
// long as the object lives (so no other server can take it meanwhile).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return mPort; }

 private:
  int mFd = -1;
  std::uint16_t mPort = 0;
};

// The web-request engine of a client on the test's main loop, with a fake
// network that is there, and the fake web services on loopback.
class WebFixture : public ::testing::Test {
 protected:
  WebFixture();

  // "http://127.0.0.1:PORT" + `path`.
  std::string url(const std::string& path) const { return server.BaseUrl() + path; }
  // Runs the main loop until `client` has heard `count` things in all.
  bool waitHeard(const RecordingWebClient& client, std::size_t count);
  // Sends `address` as `client`.
  void send(RecordingWebClient& client, const std::string& address,
            std::optional<QVFormFields> fields = std::nullopt);

  ManualMainLoop loop;
  FakeNetworkMonitor network;
  NotificationCenter notifications{loop};
  QVUitilyReachability reachability{network, loop, notifications};
  QVHTTPClient http{loop};
  testbed::FakeWebServer server;
  QVWebClientEngine engine{loop, http, reachability};
};

}  // namespace qv::testing
