#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "RoomKernel/base/Clock.h"
#include "testbed/Impairment.h"

// A lossy network between two UDP endpoints A and B on 127.0.0.1: each
// endpoint sends to the shim's port that faces it, and the shim passes the
// datagram on to the other endpoint, out of the port that faces that one,
// after dropping, duplicating, delaying or reordering it as its seeded
// impairment (one per direction) decides. Delays run on the clock the test
// drives, so a datagram held for 30 ms leaves once the test has moved the
// clock on by 30 ms. Every datagram is recorded with its fate.
//
// Datagrams from anywhere but the two endpoints' ports are not passed on.
namespace testbed {

class CUdpImpairmentShim {
 public:
  enum class EDirection { kAToB = 0, kBToA = 1 };

  struct SRecord {
    std::vector<std::uint8_t> mBytes;
    std::int64_t miArrivalMs = 0;  // on the test's clock
    SFate mFate;                   // dropped by the impairment or the script
  };
  using Predicate = std::function<bool(std::span<const std::uint8_t>)>;
  using RecordCheck = std::function<bool(const std::vector<SRecord>&)>;

  // `aClock` must outlive the shim. Direction A→B draws from `auiSeed`,
  // B→A from `auiSeed + 1`.
  CUdpImpairmentShim(const IClock& aClock, std::uint32_t auiSeed);
  ~CUdpImpairmentShim();
  CUdpImpairmentShim(const CUdpImpairmentShim&) = delete;
  CUdpImpairmentShim& operator=(const CUdpImpairmentShim&) = delete;

  bool IsBound() const { return miSocketA != -1 && miSocketB != -1; }
  // Where A sends to reach B, and where B sends to reach A.
  std::uint16_t PortFacingA() const { return musPortFacingA; }
  std::uint16_t PortFacingB() const { return musPortFacingB; }
  // The endpoints' ports on 127.0.0.1.
  void Connect(std::uint16_t ausPortA, std::uint16_t ausPortB);

  void Set(EDirection aDirection, const SImpairment& aSettings);
  // Drops, on top of the impairment, every datagram the predicate picks
  // (called on the shim's thread); null picks none.
  void DropWhen(EDirection aDirection, Predicate aPredicate);

  std::vector<SRecord> Records(EDirection aDirection);
  // Waits until `aCheck` holds for the records of `aDirection`.
  bool WaitFor(EDirection aDirection, const RecordCheck& aCheck, std::chrono::milliseconds aTimeout);
  // Datagrams from a port that is neither endpoint's.
  std::size_t StrayCount();
  // Returns once every datagram sent to the shim before the call has been
  // taken and, unless held for later, passed on: a sender on loopback has
  // its datagram in the shim's socket when its send returns, so after
  // Flush it is in the receiver's socket. False after `aTimeout`.
  bool Flush(std::chrono::milliseconds aTimeout);

 private:
  struct SHeld {
    std::int64_t miDueMs;
    std::uint64_t muiOrder;  // keeps arrival order among equal due times
    int miToSocket;
    std::uint16_t musToPort;
    std::vector<std::uint8_t> mBytes;
  };
  struct SSide {
    explicit SSide(std::uint32_t auiSeed) : mImpairment(auiSeed) {}
    CImpairment mImpairment;
    Predicate mDrop;
    std::vector<SRecord> mRecords;
  };

  void Run();
  // Takes one datagram waiting on `aiSocket`; false when none waits.
  bool Receive(int aiSocket);
  // Sends what is due by now; how many went.
  int ReleaseDue();
  void SendTo(int aiSocket, std::uint16_t ausPort, const std::vector<std::uint8_t>& aBytes);

  const IClock& mClock;
  int miSocketA = -1;
  int miSocketB = -1;
  int miStopDescriptor = -1;
  int miFlushDescriptor = -1;
  std::uint16_t musPortFacingA = 0;
  std::uint16_t musPortFacingB = 0;

  std::mutex mLock;
  std::condition_variable mRecorded;
  std::uint16_t musPortA = 0;         // guarded by mLock
  std::uint16_t musPortB = 0;         // guarded by mLock
  SSide mSides[2];                    // guarded by mLock
  std::vector<SHeld> mHeld;           // guarded by mLock
  std::uint64_t muiNextOrder = 0;     // guarded by mLock
  std::size_t muiStrays = 0;          // guarded by mLock
  std::uint64_t muiFlushesAsked = 0;  // guarded by mLock
  std::uint64_t muiFlushesDone = 0;   // guarded by mLock

  std::thread mThread;
};

}  // namespace testbed
