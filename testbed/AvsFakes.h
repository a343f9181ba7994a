#pragma once

// Stand-ins for what the media engine takes from the outside world: a log
// sink that records the engine's lines, a wall clock the test sets, a name
// table in place of the system's resolver, the base of senders that stand
// in for a transport, and a transfer layer that carries nothing.

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/base/NameResolver.h"
#include "avs/transfer/SendPacket.h"
#include "avs/transfer/TransferInterface.h"

namespace testbed {

class RecordingLogSink final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view aLine) override {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mLines.emplace_back(aLine);
    }
    mWritten.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLines;
  }
  // How many lines contain `aPart`.
  std::size_t CountContaining(std::string_view aPart) {
    std::lock_guard<std::mutex> lock(mLock);
    std::size_t count = 0;
    for (const std::string& line : mLines) count += line.find(aPart) != std::string::npos;
    return count;
  }
  // Waits until a line containing `aPart` was written.
  bool WaitForLine(std::string_view aPart, std::chrono::milliseconds aTimeout) {
    std::unique_lock<std::mutex> lock(mLock);
    return mWritten.wait_for(lock, aTimeout, [&] {
      for (const std::string& line : mLines) {
        if (line.find(aPart) != std::string::npos) return true;
      }
      return false;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mLines.clear();
  }

 private:
  std::mutex mLock;
  std::condition_variable mWritten;
  std::vector<std::string> mLines;
};

class FakeWallClock final : public avs::IWallClock {
 public:
  explicit FakeWallClock(std::int64_t aiUnixUs = 0) : miNowUs(aiUnixUs) {}
  std::int64_t NowUs() const override { return miNowUs.load(); }
  void Set(std::int64_t aiUnixUs) { miNowUs.store(aiUnixUs); }

 private:
  std::atomic<std::int64_t> miNowUs;
};

// Answers from a table of names; every other name has no address. Counts the
// lookups, so a test can tell that a dotted text was never looked up.
class TableNameResolver final : public avs::INameResolver {
 public:
  // `aDotted` are dotted IPv4 texts.
  void Add(const std::string& astrName, const std::vector<std::string>& aDotted) {
    std::vector<std::uint32_t> addresses;
    for (const std::string& dotted : aDotted) {
      in_addr address{};
      inet_pton(AF_INET, dotted.c_str(), &address);
      addresses.push_back(address.s_addr);
    }
    std::lock_guard<std::mutex> lock(mLock);
    mTable[astrName] = std::move(addresses);
  }
  std::vector<std::uint32_t> ResolveIPv4(const char* apHost) override {
    std::lock_guard<std::mutex> lock(mLock);
    ++muiLookups;
    const auto found = mTable.find(apHost == nullptr ? "" : apHost);
    return found == mTable.end() ? std::vector<std::uint32_t>{} : found->second;
  }
  std::size_t Lookups() {
    std::lock_guard<std::mutex> lock(mLock);
    return muiLookups;
  }

 private:
  std::mutex mLock;
  std::map<std::string, std::vector<std::uint32_t>> mTable;
  std::size_t muiLookups = 0;
};

// What the transfer layer's parts send through, for stand-ins that carry
// plain datagrams only (OnSendData is theirs): reliable sends and
// acknowledgements are refused.
class PlainDatagramSender : public avs::ISendPacket {
 public:
  bool SendReliableData(std::span<const std::uint8_t>, const char*, std::uint16_t, std::uint8_t,
                        const avs::STRU_RESEND_OPTION*) override {
    return false;
  }
  bool SendControlData(std::span<const std::uint8_t>, const char*, std::uint16_t, std::uint8_t,
                       const avs::STRU_RESEND_OPTION*) override {
    return false;
  }
  bool SendAck(std::uint16_t, const char*, std::uint16_t, std::uint8_t) override { return false; }
  void Close() override {}
};

// The transfer layer as its users see it, carrying nothing: sends fail, peers
// and streams are refused, events go nowhere. Stand-ins derive from it and
// override what they watch.
class NullTransfer : public avs::ITransfer {
 public:
  std::uint16_t GetBoundPort() override { return 0; }
  std::string GetLastLocalAddress() override { return {}; }
  std::int32_t FireEvent(std::int16_t, const void*) override { return 0; }
  bool SendRtpData(const char*, std::uint16_t, std::uint8_t, const avs::CRtpPacket&) override {
    return false;
  }
  bool SendControlData(const char*, std::uint16_t, std::uint8_t, std::span<const std::uint8_t>,
                       std::int32_t, std::int32_t) override {
    return false;
  }
  bool SendRawData(std::span<const std::uint8_t>, const char*, std::uint16_t,
                   std::uint8_t) override {
    return false;
  }
  bool AddPeer(std::uint64_t) override { return false; }
  bool SetPeerAddress(std::uint64_t, const char*, std::uint16_t, std::uint8_t) override {
    return false;
  }
  void RemovePeer(std::uint64_t) override {}
  bool AddRecvStream(std::uint64_t, std::uint32_t, std::uint8_t, std::int32_t,
                     std::uint8_t) override {
    return false;
  }
  void RemoveRecvStream(std::uint32_t, std::uint8_t) override {}
  bool AddSendStream(std::uint32_t, std::uint8_t, std::int32_t) override { return false; }
  void RemoveSendStream(std::uint32_t, std::uint8_t) override {}
  void ReportLoss(std::uint8_t, std::uint8_t) override {}
  void SetEventCallBack(avs::TransferEventCallback, void*) override {}
  std::uint16_t GetPort() override { return 0; }

 protected:
  ~NullTransfer() = default;
};

}  // namespace testbed
