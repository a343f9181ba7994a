#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testbed/proxy/ThreadedTcpServer.h"

namespace testbed {

// An HTTP proxy on 127.0.0.1 that serves CONNECT only, written with its own
// header handling. It records each request, checks the credentials it was
// given, answers as told, and on success splices the connection with the
// target (loopback addresses and the names it was told only).
class FakeHttpProxy final : public CThreadedTcpServer {
 public:
  struct Options {
    // The Proxy-Authorization value wanted ("" : none), e.g. "Basic YTpi".
    std::string mstrAuthorization;
    bool mbAnswer = true;
    // The answer's status line when the proxy agrees (CR LF added).
    std::string mstrStatusLine = "HTTP/1.1 200 Connection established";
    // Header lines after the status line.
    std::string mstrHeaders = "Proxy-Agent: fake\r\n";
    // Bytes that follow the blank line in the same write.
    Bytes mAfterHeader;
    // The answer in two writes, the first this long (0: one write).
    std::size_t muiSplitAt = 0;
    // Answer without connecting anywhere.
    bool mbConnectOnward = true;
  };

  FakeHttpProxy();
  explicit FakeHttpProxy(const Options& aOptions);
  ~FakeHttpProxy() override;

  void AddName(const std::string& astrName, const std::string& astrDotted);
  // The request header of connection `auiIndex`, once it has arrived.
  std::optional<std::string> WaitForRequest(std::size_t auiIndex, std::chrono::milliseconds aTimeout);

 protected:
  void Serve(int aiFd, std::size_t auiIndex) override;

 private:
  bool Answer(int aiFd, const std::string& astrStatusLine, const std::string& astrHeaders);

  const Options mOptions;
  CNameTable mNames;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::map<std::size_t, std::string> mRequests;    // guarded by mLock
};

}  // namespace testbed
