#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "omgSDK/RoomKernel/base/OEvent.h"
#include "omgSDK/RoomKernel/base/OThreadGroup.h"

class CRecvPack;
class CSendPack;
class IClock;
struct STRU_THREAD_CONTEXT;

// How the need-reply manager sends a copy again: the kernel's SendPack, which
// frames it anew with the current server choice.
class IOPackSender {
 public:
  virtual ~IOPackSender() = default;
  // Frames and queues one datagram. The pack stays the caller's.
  virtual void SendPack(CSendPack* apPack) = 0;
};

// Keeps a copy of every request that asks for an answer and sends it again
// while no answer or acknowledgement with its sequence number arrives, until
// its retries run out; then the request is given up without a report.
//
// Two threads do the work, each paced at 100 ms and parked while the manager
// is stopped: the check thread finds the copies that are due and queues them,
// the resend thread sends one queued copy per pass. Due means that the
// monotonic clock, in whole seconds, has moved on by more than the pack's
// resend interval since its last send: with the kernel's 5 s interval a copy
// goes out again 5 to 6 s after the previous send.
//
// Locks: the map lock before the resend lock (the check thread queues under
// the map lock); the send lock is held only while the resend thread sends one
// copy, so that Stop can wait for a send under way and nothing goes out once
// Stop has returned. No lock but the send lock is held while calling the
// sender.
class CNeedReplyPackMng {
 public:
  // Pace of the two threads.
  static constexpr int kPaceMs = 100;

  // Starts the check and resend threads, parked until Start. `apSender` and
  // `apClock` must outlive the manager.
  CNeedReplyPackMng(IOPackSender* apSender, const IClock* apClock);
  // Stops, then wakes and joins both threads.
  ~CNeedReplyPackMng();
  CNeedReplyPackMng(const CNeedReplyPackMng&) = delete;
  CNeedReplyPackMng& operator=(const CNeedReplyPackMng&) = delete;

  // Lets the threads run. Always true.
  bool Start();
  // Parks the threads and drops every pending and queued copy; a resend under
  // way finishes before Stop returns, so the caller must hold no lock that
  // the sender's SendPack takes, and the sender must not call Stop. Always
  // true.
  bool Stop();
  bool IsStarted() const { return mbStarted.load(); }

  // Keeps a copy of `aPack` under its sequence number, replacing an older
  // copy with the same number; its last send time is now.
  void AddNeedReplyPack(const CSendPack& aPack);
  // An answer or an acknowledgement with `ausSeq` arrived.
  void RemovePack(std::uint16_t ausSeq);
  // The receive path's part: an answer (reply type 1) or a bare
  // acknowledgement (2) ends the pending request with its sequence number,
  // whatever its message id; other reply types are the server's own
  // messages and end nothing. True for a bare acknowledgement, which carries
  // nothing further to dispatch.
  bool OnRecvPack(const CRecvPack& aPack);
  // Drops every pending copy, then every queued one.
  void ClearAll();
  // Appends a copy of `aPack` to the resend queue.
  void QueueResend(const CSendPack& aPack);

  // One pass of the check thread: queues the due copies, gives up those
  // without retries left.
  void CheckPending();
  // One pass of the resend thread: sends the oldest queued copy. False when
  // the queue was empty.
  bool ResendOne();

  std::size_t PendingCount();
  std::size_t QueuedCount();

 private:
  static unsigned CheckPackThreadFunc(STRU_THREAD_CONTEXT* apContext);
  static unsigned ReSendPackThreadFunc(STRU_THREAD_CONTEXT* apContext);
  // Needs mSendLock held.
  bool SendOneQueuedLocked();
  std::int32_t NowSeconds() const;

  // Constant after construction.
  IOPackSender* const mpSender;
  const IClock* const mpClock;

  std::mutex mRunLock;  // serialises Start and Stop
  // Read by the threads outside mRunLock; written under it.
  std::atomic<bool> mbStarted{false};
  // Set once, by the destructor; the threads end when they see it.
  std::atomic<bool> mbQuit{false};

  std::mutex mMapLock;
  std::map<std::uint16_t, std::unique_ptr<CSendPack>> mPending;  // guarded by mMapLock

  std::mutex mResendLock;
  std::deque<std::unique_ptr<CSendPack>> mResendQueue;  // guarded by mResendLock

  std::mutex mSendLock;

  // Gates the threads park on while stopped (manual reset), and the event
  // that ends their pacing wait at once when the manager is destroyed.
  COEvent mResendEvent;
  COEvent mCheckEvent;
  COEvent mQuitEvent;

  // Last, so that the threads are joined before anything they use goes.
  COThreadGroup mCheckThreads;
  COThreadGroup mResendThreads;
};
