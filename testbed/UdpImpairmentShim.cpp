/*
 * Runs one thread that relays UDP datagrams between two loopback endpoints through two sockets of
 * its own, impairing each direction separately. The constructor binds both sockets to free ports
 * and opens two eventfds, one to stop the thread and one to request a flush. It starts Run only if
 * all four exist. Receive checks each datagram's sender against the ports from Connect, records it
 * with its fate and queues its copies in mHeld, due on the test's clock. ReleaseDue sends what is
 * due, and mRecorded wakes the test's waits.
 */
#include "testbed/UdpImpairmentShim.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "testbed/LoopbackUdp.h"

namespace testbed {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr std::size_t kMaxDatagram = 65536;
// While datagrams are held, the shim looks at the test's clock this often.
constexpr int kHeldPollMs = 1;

std::size_t Index(CUdpImpairmentShim::EDirection aDirection) {
  return static_cast<std::size_t>(aDirection);
}

}  // namespace

CUdpImpairmentShim::CUdpImpairmentShim(const IClock& aClock, std::uint32_t auiSeed)
    : mClock(aClock), mSides{SSide(auiSeed), SSide(auiSeed + 1)} {
  miSocketA = BindLoopbackUdp(kLoopback, 0, &musPortFacingA);
  miSocketB = BindLoopbackUdp(kLoopback, 0, &musPortFacingB);
  miStopDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  miFlushDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (IsBound() && miStopDescriptor != -1 && miFlushDescriptor != -1) {
    mThread = std::thread([this] { Run(); });
  }
}

CUdpImpairmentShim::~CUdpImpairmentShim() {
  if (mThread.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(miStopDescriptor, &one, sizeof(one));
    mThread.join();
  }
  for (const int descriptor : {miSocketA, miSocketB, miStopDescriptor, miFlushDescriptor}) {
    if (descriptor != -1) close(descriptor);
  }
}

void CUdpImpairmentShim::Connect(std::uint16_t ausPortA, std::uint16_t ausPortB) {
  std::lock_guard<std::mutex> lock(mLock);
  musPortA = ausPortA;
  musPortB = ausPortB;
}

void CUdpImpairmentShim::Set(EDirection aDirection, const SImpairment& aSettings) {
  std::lock_guard<std::mutex> lock(mLock);
  mSides[Index(aDirection)].mImpairment.Set(aSettings);
}

void CUdpImpairmentShim::DropWhen(EDirection aDirection, Predicate aPredicate) {
  std::lock_guard<std::mutex> lock(mLock);
  mSides[Index(aDirection)].mDrop = std::move(aPredicate);
}

std::vector<CUdpImpairmentShim::SRecord> CUdpImpairmentShim::Records(EDirection aDirection) {
  std::lock_guard<std::mutex> lock(mLock);
  return mSides[Index(aDirection)].mRecords;
}

bool CUdpImpairmentShim::WaitFor(EDirection aDirection, const RecordCheck& aCheck,
                                 std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  return mRecorded.wait_for(lock, aTimeout,
                            [&] { return aCheck(mSides[Index(aDirection)].mRecords); });
}

std::size_t CUdpImpairmentShim::StrayCount() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiStrays;
}

bool CUdpImpairmentShim::Flush(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  // The flush number is taken and the eventfd is written under one lock. The thread reads
  // muiFlushesAsked only after draining the eventfd, so it always sees this number.
  const std::uint64_t asked = ++muiFlushesAsked;
  const std::uint64_t one = 1;
  (void)!write(miFlushDescriptor, &one, sizeof(one));
  return mRecorded.wait_for(lock, aTimeout, [&] { return muiFlushesDone >= asked; });
}

void CUdpImpairmentShim::Run() {
  for (;;) {
    // poll cannot wait on the test's clock, so while anything is held the thread wakes every
    // kHeldPollMs to check it. With nothing held, it sleeps until a descriptor is ready.
    int timeout = -1;
    {
      std::lock_guard<std::mutex> lock(mLock);
      if (!mHeld.empty()) timeout = kHeldPollMs;
    }
    pollfd watched[4] = {{miSocketA, POLLIN, 0},
                         {miSocketB, POLLIN, 0},
                         {miStopDescriptor, POLLIN, 0},
                         {miFlushDescriptor, POLLIN, 0}};
    if (poll(watched, 4, timeout) < 0) continue;
    // Stop is checked first, so once the destructor asks, nothing more is passed on.
    if (watched[2].revents != 0) return;
    if (watched[3].revents != 0) {
      std::uint64_t count = 0;
      (void)!read(miFlushDescriptor, &count, sizeof(count));
      std::uint64_t asked = 0;
      {
        std::lock_guard<std::mutex> lock(mLock);
        asked = muiFlushesAsked;
      }
      // Drains socket A, then B, and repeats until both are empty. Several Flush calls merged into
      // one eventfd count are all met by this pass, because `asked` was read after the eventfd was
      // drained.
      while (Receive(miSocketA) || Receive(miSocketB)) {
      }
      ReleaseDue();
      {
        std::lock_guard<std::mutex> lock(mLock);
        muiFlushesDone = asked;
      }
      mRecorded.notify_all();
      continue;
    }
    if ((watched[0].revents & POLLIN) != 0) Receive(miSocketA);
    if ((watched[1].revents & POLLIN) != 0) Receive(miSocketB);
    ReleaseDue();
  }
}

bool CUdpImpairmentShim::Receive(int aiSocket) {
  std::vector<std::uint8_t> bytes(kMaxDatagram);
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  const ssize_t n = recvfrom(aiSocket, bytes.data(), bytes.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n < 0) return false;
  bytes.resize(static_cast<std::size_t>(n));
  const std::uint16_t fromPort = ntohs(from.sin_port);
  const bool fromA = aiSocket == miSocketA;
  std::vector<std::uint8_t> now;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The ports from Connect start at 0, so datagrams that arrive before Connect count as strays.
    // A stray still returns true so that the flush drain keeps going.
    if (ntohl(from.sin_addr.s_addr) != INADDR_LOOPBACK || fromPort != (fromA ? musPortA : musPortB)) {
      ++muiStrays;
      return true;
    }
    SSide& side = mSides[Index(fromA ? EDirection::kAToB : EDirection::kBToA)];
    // The impairment draws even when the predicate drops the datagram, so its sequence does not
    // depend on the script.
    SFate fate = side.mImpairment.Decide();
    if (side.mDrop && side.mDrop(bytes)) fate.mbDropped = true;
    side.mRecords.push_back({bytes, mClock.NowMs(), fate});
    if (!fate.mbDropped) {
      const int toSocket = fromA ? miSocketB : miSocketA;
      const std::uint16_t toPort = fromA ? musPortB : musPortA;
      for (int copy = 0; copy < fate.miCopies; ++copy) {
        // Each copy gets its own order number, so copies with equal due times leave in arrival
        // order.
        mHeld.push_back({mClock.NowMs() + fate.miDelayMs, muiNextOrder++, toSocket, toPort, bytes});
      }
    }
  }
  mRecorded.notify_all();
  return true;
}

int CUdpImpairmentShim::ReleaseDue() {
  std::vector<SHeld> due;
  {
    std::lock_guard<std::mutex> lock(mLock);
    const std::int64_t now = mClock.NowMs();
    // stable_partition moves the due entries to the back and keeps the rest in order. Example:
    // entries due at 30 (order 0) and 10 (order 1), with now at 30, leave as order 1 then order 0.
    // This is how delays reorder datagrams.
    const auto notDue = std::stable_partition(mHeld.begin(), mHeld.end(),
                                              [&](const SHeld& aHeld) { return aHeld.miDueMs > now; });
    due.assign(std::make_move_iterator(notDue), std::make_move_iterator(mHeld.end()));
    mHeld.erase(notDue, mHeld.end());
  }
  std::sort(due.begin(), due.end(), [](const SHeld& aLeft, const SHeld& aRight) {
    return aLeft.miDueMs != aRight.miDueMs ? aLeft.miDueMs < aRight.miDueMs
                                           : aLeft.muiOrder < aRight.muiOrder;
  });
  for (const SHeld& held : due) SendTo(held.miToSocket, held.musToPort, held.mBytes);
  return static_cast<int>(due.size());
}

void CUdpImpairmentShim::SendTo(int aiSocket, std::uint16_t ausPort,
                                const std::vector<std::uint8_t>& aBytes) {
  sockaddr_in to;
  // Sends from the socket that faces the receiver, so the receiver sees the shim's port as the
  // sender. A failed send is not retried.
  if (!ToLoopbackAddress(kLoopback, ausPort, &to)) return;
  sendto(aiSocket, aBytes.data(), aBytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof(to));
}

}  // namespace testbed
