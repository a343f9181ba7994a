#pragma once

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "RoomKernel/FrameReceiver.h"
#include "RoomKernel/base/Lock.h"

class CNetPack;
class CSelectManager;

enum class ESocketState : int {
  kConnecting = 5,
  kConnected = 6,
  kIdle = 7,  // no descriptor, or one not yet connecting
};

// One non-blocking TCP connection to the room or the push server: a frame
// codec, a send cache with an overflow list, and a receive cache whose frames
// are decoded into a list of bodies.
//
// Threads: any thread may call `SendData`. Everything else (create, connect,
// flush, receive, close) is serialised by the select manager's lock, which
// its owner and its dispatch hold; only the network thread flushes and
// receives.
class CNetSocket {
 public:
  // Frames are appended to one contiguous cache so that one send carries many.
  static constexpr int kSendCacheSize = 10240;
  // One receive reads at most this much, and the kernel's socket buffers are
  // set to it both ways.
  static constexpr int kRecvChunkSize = 10240;
  // The largest frame `SendData` builds (the body buffer size of the peers).
  static constexpr int kMaxFrameLength = 2560;
  // Frames that wait behind a full cache may take this much memory; a peer
  // that stops reading for longer breaks the connection instead of growing it.
  static constexpr std::size_t kMaxSendListBytes = 1 << 20;

  // `apPack` must outlive this socket.
  explicit CNetSocket(CNetPack* apPack);
  ~CNetSocket();  // closes the descriptor and drops both queues
  CNetSocket(const CNetSocket&) = delete;
  CNetSocket& operator=(const CNetSocket&) = delete;

  // A new IPv4 stream socket, non-blocking and close-on-exec. Any earlier
  // connection must have been closed.
  bool Create();
  // 10240-byte buffers each way and TCP keep-alive.
  bool SetSocketOptions();
  // Starts connecting to a dotted IPv4 address (null means 0.0.0.0). True
  // when the connect completed or is in progress (the socket is connecting
  // either way: the select manager reports it connected once it is writable).
  // False when it could not be started, the text is no IPv4 address or there
  // is no descriptor; the socket is then broken and the select manager
  // reports the failure.
  bool Connect(const char* apIp, std::uint16_t ausPort);
  // Closes the descriptor (after a shutdown of both directions), drops
  // everything queued either way and clears the broken mark. Always true.
  bool CloseSocket();

  // Frames the body and queues the frame behind everything queued before.
  // False when the codec refuses the body, the socket is not connecting or
  // connected, or the overflow list passed its bound (the connection is then
  // broken and the select manager reports it).
  bool SendData(const char* apBody, std::uint16_t ausLength);

  // Network thread. Sends what is queued, in order, until the socket holds
  // back: 0 all sent, 1 held back (rest kept), 2 nothing was queued, -1 the
  // connection failed.
  int FlushSendData();
  // Network thread. Reads what the socket holds and decodes complete frames.
  // False when the connection ended (end of stream, reset, a receive error)
  // or sent a frame that cannot be decoded.
  bool RecvData();
  // Moves the oldest decoded body into `apBody`; false when none waits.
  bool GetRecvData(std::vector<char>* apBody);

  int GetDescriptor() const { return miDescriptor; }
  ESocketState GetState() const { return mState; }
  // Bumped by every create and close, so that a readiness report about an
  // earlier connection is not applied to a later one.
  std::uint64_t GetGeneration() const { return muiGeneration; }
  bool IsBroken() const { return mbBroken.load(std::memory_order_acquire); }
  bool HasQueuedData();

  // Called by the select manager when the socket has turned writable while
  // connecting: true when the connect succeeded (the socket is connected).
  bool FinishConnect();

 private:
  friend class CSelectManager;

  // Sends the cache once (send lock held): 0 all sent, 1 held back, -1 failed.
  int SendCacheData();
  void MarkBroken(const char* apWhy);
  void Wake();

  CNetPack* const mpPack;

  // Guarded by the select manager's lock.
  int miDescriptor = -1;
  ESocketState mState = ESocketState::kIdle;
  std::uint64_t muiGeneration = 0;
  CFrameReceiver mReceiver;

  // Set from any thread; cleared only by `CloseSocket`.
  std::atomic<bool> mbBroken{false};
  // The manager that watches this socket, for a wake-up when the first frame
  // is queued; set and cleared by the manager, which outlives the socket's
  // registration.
  std::atomic<CSelectManager*> mpManager{nullptr};

  COCriticalSection mSendLock;
  bool mbSendOpen = false;                  // guarded by mSendLock: a connection takes frames
  std::vector<char> mSendCache;             // guarded by mSendLock; kSendCacheSize bytes
  int miSendCacheLength = 0;                // guarded by mSendLock
  std::deque<std::vector<char>> mSendList;  // guarded by mSendLock
  std::size_t muiSendListBytes = 0;         // guarded by mSendLock
};

// What the select manager reports, on the network thread. The socket is the
// one registered; the callee may remove and close it.
class ISelectSink {
 public:
  // The connection failed, ended or sent an undecodable frame. Reported once:
  // the socket is no longer registered when this is called.
  virtual void OnSocketError(CNetSocket* apSocket) = 0;
  virtual void OnSocketConnected(CNetSocket* apSocket) = 0;
  // One decoded frame body, valid during the call.
  virtual void OnSocketData(CNetSocket* apSocket, const char* apBody, std::uint16_t ausLength) = 0;

 protected:
  ~ISelectSink() = default;
};

// Watches at most two sockets with poll on the network thread and turns
// their readiness into the sink's callbacks. A wake descriptor in the poll set
// lets other threads interrupt the wait, so registering, closing and queueing
// never wait for a poll to end.
class CSelectManager {
 public:
  static constexpr int kMaxSockets = 2;

  // `apSink` must outlive the manager.
  explicit CSelectManager(ISelectSink* apSink);
  ~CSelectManager();
  CSelectManager(const CSelectManager&) = delete;
  CSelectManager& operator=(const CSelectManager&) = delete;

  // False for null, for a socket already registered, or when two are.
  bool AddSocket(CNetSocket* apSocket);
  // Forgets the socket; false when it was not registered. After it returns,
  // no dispatch touches the socket (dispatch holds the same lock).
  bool RemoveSocket(CNetSocket* apSocket);
  int GetSocketCount();

  // Serialises registration, connects and closes with the dispatch. An owner
  // holds it across a sequence that must not interleave with one (close,
  // create, connect, register). Never held while polling.
  COCriticalSection* GetLock() { return &mLock; }

  // Interrupts the current or next `Select`. Any thread; never blocks.
  void Wake();

  // Network thread. Waits until a registered socket is ready, a wake-up
  // arrives or `aiTimeoutMs` pass (-1: no limit). With `abSleepWhileIdle`
  // and no socket registered it waits for a wake-up alone, however long.
  // Returns the number of ready descriptors.
  int Select(int aiTimeoutMs, bool abSleepWhileIdle = false);
  // Network thread. Handles what the last `Select` found: reads and delivers
  // frames, completes connects, flushes queued frames, reports failures.
  // Returns 1 when a connect completed, else 0.
  int Dispatch();

 private:
  struct SWatch {
    CNetSocket* mpSocket;
    std::uint64_t muiGeneration;
    int miPollIndex;  // into mPollFds; -1 for a broken socket, which is not polled
    short msReady;
  };

  void ReportError(CNetSocket* apSocket);
  void DeliverBodies(CNetSocket* apSocket);

  ISelectSink* const mpSink;
  int miWakeFd = -1;

  COCriticalSection mLock;
  CNetSocket* mSlots[kMaxSockets] = {};  // guarded by mLock

  // Network thread only: what the last Select polled, parallel to mPollFds
  // from index 1 (index 0 is the wake descriptor).
  std::vector<SWatch> mWatches;
  std::vector<pollfd> mPollFds;
};
