#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A datagram endpoint on a loopback address: the byte-level stand-in for an
// account server. It binds 127.x.y.z on a given port (0: any free one),
// records every datagram that arrives, with its sender and arrival time, on
// its own thread, and sends raw bytes (also malformed or oversized ones) when
// the test says so. Only loopback addresses are accepted, to bind or to send.
class CUdpPeer {
 public:
  struct SDatagram {
    std::vector<std::uint8_t> mBytes;
    std::string mstrFromAddress;
    std::uint16_t musFromPort = 0;
    std::chrono::steady_clock::time_point mArrival;
  };

  explicit CUdpPeer(const std::string& astrAddress = "127.0.0.1", std::uint16_t ausPort = 0);
  ~CUdpPeer();
  CUdpPeer(const CUdpPeer&) = delete;
  CUdpPeer& operator=(const CUdpPeer&) = delete;

  // False when the address could not be bound (then nothing is received).
  bool IsBound() const { return miSocket != -1; }
  const std::string& Address() const { return mstrAddress; }
  std::uint16_t Port() const { return musPort; }

  // The oldest datagram not taken yet, waiting up to `aTimeout` for one.
  std::optional<SDatagram> Receive(std::chrono::milliseconds aTimeout);
  // Waits until `auiCount` datagrams have arrived in all (taken or not).
  bool WaitForCount(std::size_t auiCount, std::chrono::milliseconds aTimeout);
  std::size_t ReceivedCount();

  // Sends `aBytes` as one datagram to a loopback address. False on failure.
  bool SendRaw(const std::vector<std::uint8_t>& aBytes, const std::string& astrToAddress,
               std::uint16_t ausToPort);
  // Sends `aBytes` back to where `aDatagram` came from.
  bool Reply(const SDatagram& aDatagram, const std::vector<std::uint8_t>& aBytes);

 private:
  void ReadLoop();

  std::string mstrAddress;
  std::uint16_t musPort = 0;
  int miSocket = -1;
  int miStopDescriptor = -1;  // an eventfd that ends the read loop

  std::mutex mLock;
  std::condition_variable mArrived;
  std::deque<SDatagram> mInbox;      // guarded by mLock
  std::size_t muiReceivedCount = 0;  // guarded by mLock

  std::thread mReader;
};
