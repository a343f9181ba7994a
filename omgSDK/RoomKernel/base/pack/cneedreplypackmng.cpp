/*
 * Runs the need-reply manager's lifecycle and its two worker loops. Construction creates the three
 * events and starts both threads, which block on their gate events until Start sets them. Stop
 * resets the gates, waits on the send lock, then empties the map and the queue. The check thread
 * copies due requests from the pending map into the resend queue. The resend thread pops one copy
 * per pass and hands it to the sender after the queue lock is released. The destructor calls Stop
 * before it raises the quit flag.
 */
#include "omgSDK/RoomKernel/base/pack/cneedreplypackmng.h"

#include <cassert>
#include <utility>

#include "RoomKernel/base/Clock.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"

namespace {

constexpr std::uint8_t kReplyAnswer = 1;
constexpr std::uint8_t kReplyAcknowledgement = 2;

}  // namespace

CNeedReplyPackMng::CNeedReplyPackMng(IOPackSender* apSender, const IClock* apClock)
    : mpSender(apSender), mpClock(apClock) {
  // Checked only in debug builds; both pointers are dereferenced later without a test.
  assert(apSender != nullptr && apClock != nullptr);
  mResendEvent.Create(true, false);
  mCheckEvent.Create(true, false);
  mQuitEvent.Create(true, false);
  // The threads run at once but block at their first gate wait until Start sets the events.
  mCheckThreads.Start(&CNeedReplyPackMng::CheckPackThreadFunc, this, 1, "CheckPackThreadFunc", 0);
  mResendThreads.Start(&CNeedReplyPackMng::ReSendPackThreadFunc, this, 1, "ReSendPackThreadFunc",
                       0);
}

CNeedReplyPackMng::~CNeedReplyPackMng() {
  Stop();
  // Raised after Stop, so a thread woken by the events below leaves its loop instead of running a
  // pass.
  mbQuit = true;
  // Open every door a thread may be waiting behind, then join.
  mQuitEvent.Set();
  mCheckEvent.Set();
  mResendEvent.Set();
  mCheckThreads.Stop();
  mResendThreads.Stop();
}

bool CNeedReplyPackMng::Start() {
  std::lock_guard<std::mutex> lock(mRunLock);
  if (mbStarted) {
    return true;
  }
  mbStarted = true;
  mResendEvent.Set();
  mCheckEvent.Set();
  return true;
}

bool CNeedReplyPackMng::Stop() {
  std::lock_guard<std::mutex> lock(mRunLock);
  if (!mbStarted) {
    return true;
  }
  mbStarted = false;
  // A thread already past its gate finishes the current pass and then blocks at its next wait.
  mResendEvent.Reset();
  mCheckEvent.Reset();
  {
    // Waits for a resend under way; the next one sees the flag and stays.
    std::lock_guard<std::mutex> sending(mSendLock);
  }
  ClearAll();
  return true;
}

std::int32_t CNeedReplyPackMng::NowSeconds() const {
  // Whole seconds, truncated: 12999 ms gives 12.
  return static_cast<std::int32_t>(mpClock->NowMs() / 1000);
}

void CNeedReplyPackMng::AddNeedReplyPack(const CSendPack& aPack) {
  auto copy = std::make_unique<CSendPack>(aPack);
  // Stamped now, so the first resend comes one interval after this send.
  copy->SetLastSendTime(NowSeconds());
  std::lock_guard<std::mutex> lock(mMapLock);
  // After the 16-bit sequence wrapped, the newer request takes the number.
  mPending[copy->GetSeq()] = std::move(copy);
}

void CNeedReplyPackMng::RemovePack(std::uint16_t ausSeq) {
  std::lock_guard<std::mutex> lock(mMapLock);
  mPending.erase(ausSeq);
}

bool CNeedReplyPackMng::OnRecvPack(const CRecvPack& aPack) {
  const std::uint8_t ucReplyType = aPack.GetReplyType();
  if (ucReplyType == kReplyAnswer || ucReplyType == kReplyAcknowledgement) {
    RemovePack(aPack.GetSeq());
  }
  // An answer gives false, so the caller still dispatches its body.
  return ucReplyType == kReplyAcknowledgement;
}

void CNeedReplyPackMng::ClearAll() {
  {
    std::lock_guard<std::mutex> lock(mMapLock);
    mPending.clear();
  }
  std::lock_guard<std::mutex> lock(mResendLock);
  mResendQueue.clear();
}

void CNeedReplyPackMng::QueueResend(const CSendPack& aPack) {
  auto copy = std::make_unique<CSendPack>(aPack);
  std::lock_guard<std::mutex> lock(mResendLock);
  mResendQueue.push_back(std::move(copy));
}

void CNeedReplyPackMng::CheckPending() {
  // Held for the whole pass; QueueResend takes the resend lock inside it, which fixes the lock
  // order.
  std::lock_guard<std::mutex> lock(mMapLock);
  for (auto it = mPending.begin(); it != mPending.end();) {
    CSendPack& pack = *it->second;
    const std::int32_t iNow = NowSeconds();
    // Example: interval 5 and last send at 10. At 15 the difference is 5, so the copy is not due
    // yet; at 16 it is queued.
    if (iNow - pack.GetLastSendTime() <= pack.GetResendInterval()) {
      ++it;
      continue;
    }
    // With 3 retries a copy is queued three times, then dropped at its fourth due check.
    if (pack.GetRetriesLeft() <= 0) {
      it = mPending.erase(it);  // given up: the caller learns it from the missing answer
      continue;
    }
    // The map keeps its own copy; only the duplicate goes to the queue.
    QueueResend(pack);
    pack.SetRetriesLeft(pack.GetRetriesLeft() - 1);
    pack.SetLastSendTime(iNow);
    ++it;
  }
}

bool CNeedReplyPackMng::ResendOne() {
  std::lock_guard<std::mutex> sending(mSendLock);
  return SendOneQueuedLocked();
}

bool CNeedReplyPackMng::SendOneQueuedLocked() {
  std::unique_ptr<CSendPack> pack;
  {
    std::lock_guard<std::mutex> lock(mResendLock);
    if (mResendQueue.empty()) {
      return false;
    }
    // Taken out of the queue so the sender runs without the resend lock held.
    pack = std::move(mResendQueue.front());
    mResendQueue.pop_front();
  }
  // The copy is freed when this function returns.
  mpSender->SendPack(pack.get());
  return true;
}

std::size_t CNeedReplyPackMng::PendingCount() {
  std::lock_guard<std::mutex> lock(mMapLock);
  return mPending.size();
}

std::size_t CNeedReplyPackMng::QueuedCount() {
  std::lock_guard<std::mutex> lock(mResendLock);
  return mResendQueue.size();
}

unsigned CNeedReplyPackMng::CheckPackThreadFunc(STRU_THREAD_CONTEXT* apContext) {
  auto* self = static_cast<CNeedReplyPackMng*>(apContext->mpArgument);
  for (;;) {
    self->mCheckEvent.Wait(-1);
    if (self->mbQuit) {
      break;
    }
    if (self->mbStarted) {
      self->CheckPending();
    }
    // A zero return ends the loop. Only the destructor sets the quit event, so otherwise this wait
    // is the 100 ms pause between passes.
    if (self->mQuitEvent.Wait(kPaceMs) == 0) {
      break;
    }
  }
  return 0;
}

unsigned CNeedReplyPackMng::ReSendPackThreadFunc(STRU_THREAD_CONTEXT* apContext) {
  auto* self = static_cast<CNeedReplyPackMng*>(apContext->mpArgument);
  for (;;) {
    self->mResendEvent.Wait(-1);
    if (self->mbQuit) {
      break;
    }
    {
      std::lock_guard<std::mutex> sending(self->mSendLock);
      // Checked under the send lock: once Stop holds it, no copy leaves.
      if (self->mbStarted) {
        self->SendOneQueuedLocked();
      }
    }
    if (self->mQuitEvent.Wait(kPaceMs) == 0) {
      break;
    }
  }
  return 0;
}
