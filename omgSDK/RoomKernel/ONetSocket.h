#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RoomKernel/base/DropCounter.h"
#include "omgSDK/RoomKernel/base/Olist.h"

class IONameResolver;

// One datagram in a socket queue.
struct STRU_ONET_DATA_INFO {
  std::vector<char> mData;
  // Received: the source IPv4 address, host order.
  std::uint32_t muiAddress = 0;
  // To send: the destination host text (a name or a dotted address).
  std::string mstrHost;
  // Destination port (to send) or source port (received), host order.
  std::uint16_t musPort = 0;
};

// What the socket tells its owner.
class IONetSocketOwner {
 public:
  virtual ~IONetSocketOwner() = default;
  // A host name was looked up to send a datagram; `apDottedAddress` is the
  // address it went to. Called on the network thread, with no socket lock
  // held.
  virtual void OnHostResolved(const char* apHost, const char* apDottedAddress) = 0;
};

// The account kernel's one IPv4 datagram socket, with a queue of datagrams to
// send and a queue of received ones. Any thread may queue a datagram; the
// network thread flushes and reads (through COSelectManager).
//
// Locks: the descriptor lock (the descriptor, held across each system call on
// it so that no other thread closes it under the call), the send lock (the
// send queue) and the receive lock (the receive queue). No two are ever held
// together, and none while the resolver or the owner is called.
class CONetSocket {
 public:
  // Largest datagram taken off the wire; a longer one is dropped whole.
  static constexpr std::size_t kMaxDatagramSize = 10240;
  // Size of the system's send and receive buffers.
  static constexpr int kSystemBufferSize = 10240;

  // `apResolver` must outlive the socket; `apOwner` may be null, else it must
  // outlive the socket too.
  CONetSocket(IONameResolver* apResolver, IONetSocketOwner* apOwner);
  ~CONetSocket();  // Close(2)
  CONetSocket(const CONetSocket&) = delete;
  CONetSocket& operator=(const CONetSocket&) = delete;

  // Runs after every new descriptor (Create, or PushSend on a closed
  // socket), with the descriptor lock held: it must not call the socket. The
  // select manager wakes its wait with it, since a wait that began while the
  // socket was closed does not watch the new descriptor. Empty: nothing.
  void SetCreatedHook(std::function<void()> aHook);
  // Opens a new descriptor (closing a previous one). True when it is valid.
  bool Create();
  // System send and receive buffers of kSystemBufferSize bytes; true when
  // both were set.
  bool SetOptions();
  // `aiHow` 2: frees both queues, then shuts the descriptor down both ways
  // and closes it. 1: closes the descriptor (no more sending) and keeps the
  // queues. Returns 1.
  int Close(int aiHow);
  bool IsOpen() const;

  // Queues a copy of the datagram for `apHost`:`ausPort`. A closed socket is
  // opened again first, so the kernel recovers from a socket error at its
  // next send. Returns 1, or -1 for a missing or empty datagram.
  int PushSend(const char* apHost, std::uint16_t ausPort, const char* apBytes, int aiLength);
  // Sends the datagrams queued when it starts, oldest first. Returns 2 when
  // the queue was empty, -2 when the socket is closed, else the last SendTo
  // result. A datagram that meets a closed socket stays queued, with the
  // rest, for the next socket (unless a Close(2) dropped the rest meanwhile);
  // one whose send fails otherwise is dropped.
  int FlushSend();
  // One datagram: a dotted host text is used as it is; a name goes through
  // the resolver and its address is reported to the owner. Returns the bytes
  // sent (> 0), 0 when the system could not take it now, -1 on failure
  // (unknown host, send error), -2 when the socket is closed.
  int SendTo(const char* apHost, std::uint16_t ausPort, const char* apBytes, int aiLength);

  // What one read gave.
  enum class Read {
    kQueued,   // a datagram, now in the receive queue
    kDropped,  // a datagram taken off the socket and dropped
    kNothing,  // none was waiting, or the read failed
  };
  // Reads one datagram without blocking and queues it. Dropped: one longer
  // than kMaxDatagramSize (counted as too long), an empty one, one from a
  // source that is not IPv4.
  Read RecvFrom();
  // Hands out the oldest received datagram that fits `aiCapacity` bytes.
  // Longer ones are dropped on the way (counted as too long), never cut.
  // False when nothing is left.
  bool RecvData(char* apBuffer, int aiCapacity, int* apLength, std::uint32_t* apAddress,
                std::uint16_t* apPort);
  // Datagrams dropped so far as too long, by RecvFrom or RecvData. Anyone
  // can send to the socket, so they get a log line only at the first drop
  // and each doubling of the count.
  std::uint64_t DroppedTooLong() const { return mTooLong.Total(); }

  // For the select manager: the descriptor (-1 while closed) and a number
  // that changes whenever the descriptor does, so that readiness seen for a
  // descriptor since closed is not applied to its successor.
  int GetDescriptor(std::uint64_t* apGeneration) const;
  // After an error reported for the descriptor of `auiGeneration`: closes it
  // (direction 1) when it is still the current one.
  void CloseAfterError(std::uint64_t auiGeneration);

 private:
  // All three need mDescriptorLock held.
  void CloseDescriptorLocked(int aiHow);
  bool CreateLocked();
  bool SetOptionsLocked();

  IONameResolver* const mpResolver;
  IONetSocketOwner* const mpOwner;

  mutable std::mutex mDescriptorLock;
  int miDescriptor = -1;               // guarded by mDescriptorLock
  std::uint64_t muiGeneration = 0;     // guarded by mDescriptorLock
  std::function<void()> mCreatedHook;  // guarded by mDescriptorLock

  std::mutex mSendLock;
  O_List<STRU_ONET_DATA_INFO> mSendQueue;  // guarded by mSendLock
  // Counts the Close(2) calls, so that a flush that took a datagram before
  // the queue was dropped does not put it back.
  std::uint64_t muiSendQueueDrops = 0;  // guarded by mSendLock

  std::mutex mRecvLock;
  O_List<STRU_ONET_DATA_INFO> mRecvQueue;  // guarded by mRecvLock

  CDropCounter mTooLong;
};
