#pragma once

// What the transfer layer's parts send, recorded in place of a transport:
// the buffers and the resend buffer are checked through it without sockets.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "RoomKernel/base/Clock.h"
#include "avs/base/Env.h"
#include "testbed/AvsFakes.h"

namespace transfertest {

using Bytes = std::vector<std::uint8_t>;

class RecordingSender final : public testbed::PlainDatagramSender {
 public:
  struct SSent {
    std::int64_t miAtMs;
    Bytes mBytes;
    std::string mstrAddress;
    std::uint16_t musPort;
    std::uint8_t mucDirect;
  };

  explicit RecordingSender(const IClock& aClock) : mClock(aClock) {}

  bool OnSendData(std::span<const std::uint8_t> aData, const char* apAddress,
                  std::uint16_t ausPort, std::uint8_t aucDirect) override {
    mSent.push_back({mClock.NowMs(), Bytes(aData.begin(), aData.end()), apAddress, ausPort, aucDirect});
    return true;
  }

  std::vector<SSent> mSent;

 private:
  const IClock& mClock;
};

inline avs::SEnv FakeEnv(const IClock& aClock, avs::ILogSink& aLog, avs::INameResolver& aResolver) {
  avs::SEnv env;
  env.mpClock = &aClock;
  env.mpLog = &aLog;
  env.mpResolver = &aResolver;
  return env;
}

}  // namespace transfertest
