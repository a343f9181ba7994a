#pragma once

#include <cstdint>
#include <mutex>

class CONetSocket;

// Waits for the kernel's one socket and serves it: the network thread calls
// Select, then Dispatch with its result. Built on poll, so a descriptor of any
// number can be watched, and with a wake-up descriptor so that the thread's
// owner can end a wait at once (to stop the thread).
class COSelectManager {
 public:
  // Longest wait of one Select.
  static constexpr int kSelectTimeoutMs = 3000;
  // Most datagrams one Dispatch reads: the pass that follows (heartbeat,
  // re-login) is never held off for long, however fast datagrams come.
  static constexpr int kMaxReadsPerDispatch = 64;

  COSelectManager();
  ~COSelectManager();
  COSelectManager(const COSelectManager&) = delete;
  COSelectManager& operator=(const COSelectManager&) = delete;

  // `apSocket` must stay alive while it is registered. Ends a wait under way,
  // and so does every descriptor the socket makes while registered: a wait
  // that began without one would not see it.
  void RegisterSocket(CONetSocket* apSocket);
  // Forgets `apSocket` when it is the registered one. 1, or 0 for null.
  int RemoveSocket(CONetSocket* apSocket);
  // Forgets the socket. Returns 1.
  int Release();

  // With a registered socket and `aiSkip` 0: waits up to kSelectTimeoutMs
  // for it to be readable, writable or in error (a closed socket is not
  // watched: the call just waits), or until Wake. Returns 1 when the socket
  // is ready, 0 on time-out or wake-up, -1 on a failed wait. Otherwise
  // returns 0 at once.
  int Select(int aiSkip);
  // Serves what the last Select saw. An error closes the socket (direction
  // 1) and gives -1; writable flushes the send queue (a failed send gives -1
  // and nothing is read in this pass); readable reads the datagrams waiting,
  // up to kMaxReadsPerDispatch, into the receive queue and gives 2, or -1
  // when none was queued. Otherwise 0.
  int Dispatch(int aiReady);
  // Waits up to `aiTimeoutMs` for the registered socket to have a datagram
  // to read (at once when one waits), or until Wake: the network thread's
  // pause between passes, which a datagram ends.
  void WaitReadable(int aiTimeoutMs);
  // The registered socket's RecvData; false without a socket.
  bool RecvData(char* apBuffer, int aiCapacity, int* apLength, std::uint32_t* apAddress,
                std::uint16_t* apPort);

  // Ends the current or next Select at once. Any thread.
  void Wake();

 private:
  CONetSocket* GetSocket() const;
  // Select's wait, for `asEvents` of the socket: 1 when the socket is
  // ready, 0 on time-out or wake-up, -1 on a failed wait.
  int Poll(short asEvents, int aiTimeoutMs);

  mutable std::mutex mLock;
  CONetSocket* mpSocket = nullptr;  // guarded by mLock

  // What the last Select saw; written by Select and read by Dispatch, both on
  // the network thread.
  short msReadyEvents = 0;
  std::uint64_t muiPolledGeneration = 0;

  int miWakeDescriptor = -1;  // an eventfd; constant after construction
};
