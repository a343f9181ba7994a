/*
 * Stands in for a bound datagram transport in the transfer fuzzers. Every send variant funnels
 * into SentTo, which appends the bytes and destination port to one list under mLock, in call
 * order. Receives block until Shutdown and then fail with size zero, so a receive thread that the
 * transfer starts stays idle while the fuzzer feeds datagrams itself. Sent() hands back a copy of
 * that list, and the remaining members return fixed answers.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avs/base/Log.h"
#include "avs/net/Transport.h"
#include "fuzz/avs/FuzzSupport.h"

// What the transfer fuzzers share.

// A bound datagram transport for the transfer fuzzers: it records what is
// sent, and its receive waits until it is shut down, since the fuzzer feeds
// the datagrams itself. Thread-safe: the time thread may send too.
class RecordingUdp final : public avs::IUDP {
 public:
  struct SSent {
    std::vector<std::uint8_t> mBytes;
    // Only the port is kept, not the address, so checks on a send can compare its bytes and port
    // alone.
    std::uint16_t musPort;
  };

  std::int64_t AddRef() override { return 1; }
  std::int64_t Release() override { return 1; }
  bool SetProxyType(std::uint16_t) override { return true; }
  bool SetProxyServer(const char*, std::uint16_t, const char*, const char*) override { return true; }
  bool SetSockOpt(int, int, const void*, socklen_t) override { return true; }
  // The flag is set under the lock before notify_all, so a RecvFrom that is about to wait still
  // sees it and returns.
  bool Shutdown() override {
    std::lock_guard<std::mutex> lock(mLock);
    mbShut = true;
    mShut.notify_all();
    return true;
  }
  std::uint16_t GetTimeout() override { return 0; }
  std::uint16_t GetLastError() override { return 0; }
  std::uint8_t IsOpen() override { return 1; }
  bool Create() override { return true; }
  bool Bind(const char*, std::uint16_t) override { return true; }
  // Copies aiLength bytes starting at apData, and the lock lets sends from the time thread and the
  // fuzzer's thread interleave.
  bool SentTo(const std::uint8_t* apData, int aiLength, const char*, std::uint16_t ausPort) override {
    std::lock_guard<std::mutex> lock(mLock);
    mSent.push_back({{apData, apData + aiLength}, ausPort});
    return true;
  }
  bool SendToAddr(const std::uint8_t* apData, int aiLength, std::uint32_t,
                  std::uint16_t ausPort) override {
    // The address is dropped here as in the two variants below, so every send lands in mSent the
    // same way.
    return SentTo(apData, aiLength, nullptr, ausPort);
  }
  bool SendToDirect(const std::uint8_t* apData, int aiLength, const char*,
                    std::uint16_t ausPort) override {
    return SentTo(apData, aiLength, nullptr, ausPort);
  }
  bool SendToAddrDirect(const std::uint8_t* apData, int aiLength, std::uint32_t,
                        std::uint16_t ausPort) override {
    return SentTo(apData, aiLength, nullptr, ausPort);
  }
  bool RecvFrom(std::uint8_t*, int* apSize, std::string*, std::uint16_t*, std::uint8_t*) override {
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate covers a Shutdown that came before the wait and spurious wakeups; once shut,
    // every later call returns at once.
    mShut.wait(lock, [this] { return mbShut; });
    *apSize = 0;
    return false;
  }
  bool RecvFromAddr(std::uint8_t*, int* apSize, std::uint32_t*, std::uint16_t*, std::uint8_t*) override {
    return RecvFrom(nullptr, apSize, nullptr, nullptr, nullptr);
  }
  bool Close() override { return true; }
  bool Destroy() override { return true; }
  void SetTimeout(std::uint16_t) override {}
  std::string GetBoundAddress() override { return "127.0.0.1"; }
  std::string GetPeerAddress() override { return {}; }
  std::uint16_t GetPeerPort() override { return 0; }
  std::uint16_t GetPort() override { return 0; }
  std::optional<std::string> GetLocalAddress(int) override { return std::nullopt; }
  std::uint8_t GetLocalAddressCount() override { return 0; }
  std::string GetHostName() override { return {}; }
  std::string GetLastLocalAddress() override { return {}; }
  std::uint16_t GetBoundPort() override { return 4410; }
  bool IsProxyAlive() override { return false; }
  bool HasSocket() override { return true; }

  // Returns a copy taken under the lock, so the caller can walk it while another thread still
  // appends.
  std::vector<SSent> Sent() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSent;
  }

 private:
  std::mutex mLock;
  std::condition_variable mShut;
  bool mbShut = false;                // guarded by mLock
  std::vector<SSent> mSent;           // guarded by mLock
};
