#include "client/platform/WriteBehindFile.h"

#include <pthread.h>

#include "client/platform/AtomicFile.h"

namespace qv {

WriteBehindFile::WriteBehindFile(std::filesystem::path path, std::chrono::milliseconds settle)
    : mPath(std::move(path)), mSettle(settle), mThread([this] { run(); }) {}

WriteBehindFile::~WriteBehindFile() {
  flush();
  {
    std::lock_guard lock(mLock);
    mStopping = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void WriteBehindFile::replace(std::string bytes) {
  {
    std::lock_guard lock(mLock);
    mPending = std::move(bytes);
    mUnwritten.reset();
    ++mHanded;
  }
  mChanged.notify_all();
}

bool WriteBehindFile::flush() {
  std::unique_lock lock(mLock);
  if (!mPending && mUnwritten) {
    mPending = std::move(mUnwritten);
    mUnwritten.reset();
    ++mHanded;
  }
  const std::uint64_t target = mHanded;
  ++mWaiters;
  mChanged.notify_all();
  mChanged.wait(lock, [&] { return mDone >= target; });
  --mWaiters;
  return !mFailed;
}

bool WriteBehindFile::failed() const {
  std::lock_guard lock(mLock);
  return mFailed;
}

void WriteBehindFile::run() {
  ::pthread_setname_np(::pthread_self(), "qv-write-behind");
  std::unique_lock lock(mLock);
  for (;;) {
    mChanged.wait(lock, [&] { return mPending.has_value() || mStopping; });
    if (!mPending) return;  // stopping, and everything is written
    // The rest of the burst joins this write, unless someone waits for it.
    mChanged.wait_for(lock, mSettle, [&] { return mWaiters > 0 || mStopping; });
    std::string bytes = std::move(*mPending);
    mPending.reset();
    const std::uint64_t generation = mHanded;
    lock.unlock();
    const bool written = writeFileAtomically(mPath, bytes);
    lock.lock();
    mFailed = !written;
    // Kept for a retry unless newer content came meanwhile.
    if (!written && !mPending) mUnwritten = std::move(bytes);
    mDone = generation;
    mChanged.notify_all();
  }
}

}  // namespace qv
