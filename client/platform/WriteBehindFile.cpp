/*
 * Writes the latest content of each path behind the caller on one worker thread. Callers put
 * producers into mPending by path, and the worker takes all of them as a batch after the settle
 * wait. It writes each one atomically and keeps failed ones in mUnwritten for a retry. mHanded and
 * mDone work as generation counters that let flush() wait for every content handed in up to its
 * call.
 */
#include "client/platform/WriteBehindFile.h"

#include <pthread.h>

#include <vector>

#include "client/platform/AtomicFile.h"

namespace qv {

WriteBehindFiles::WriteBehindFiles(std::chrono::milliseconds settle)
    : mSettle(settle), mThread([this] { run(); }) {}

WriteBehindFiles::~WriteBehindFiles() {
  // Flushing first means run() only sees mStopping with nothing pending.
  flush();
  {
    std::lock_guard lock(mLock);
    mStopping = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void WriteBehindFiles::replace(const std::filesystem::path& path, std::string bytes) {
  replaceLater(path, [bytes = std::move(bytes)] { return bytes; });
}

void WriteBehindFiles::replaceLater(const std::filesystem::path& path, Producer produce) {
  {
    std::lock_guard lock(mLock);
    mPending.insert_or_assign(path, std::move(produce));
    mUnwritten.erase(path);
    ++mHanded;
  }
  mChanged.notify_all();
}

bool WriteBehindFiles::flush() {
  std::unique_lock lock(mLock);
  if (!mUnwritten.empty()) {
    // Newer content of the same file, if any, is already waiting.
    mPending.merge(mUnwritten);
    mUnwritten.clear();
    ++mHanded;
  }
  const std::uint64_t target = mHanded;
  ++mWaiters;
  mChanged.notify_all();
  mChanged.wait(lock, [&] { return mDone >= target; });
  --mWaiters;
  return mFailed.empty();
}

bool WriteBehindFiles::failed(const std::filesystem::path& path) const {
  std::lock_guard lock(mLock);
  return mFailed.contains(path);
}

void WriteBehindFiles::run() {
  ::pthread_setname_np(::pthread_self(), "qv-write-behind");
  std::unique_lock lock(mLock);
  for (;;) {
    mChanged.wait(lock, [&] { return !mPending.empty() || mStopping; });
    if (mPending.empty()) return;  // stopping, and everything is written
    // The rest of the burst joins this write, unless someone waits for it.
    mChanged.wait_for(lock, mSettle, [&] { return mWaiters > 0 || mStopping; });
    std::map<std::filesystem::path, Producer> batch;
    batch.swap(mPending);
    // Content handed in after this point gets a higher number, so it does not count as done.
    const std::uint64_t generation = mHanded;
    lock.unlock();
    std::vector<std::filesystem::path> failures;
    for (const auto& [path, produce] : batch) {
      if (!writeFileAtomically(path, produce())) failures.push_back(path);
    }
    lock.lock();
    // Every path in the batch loses its failed mark, and those that failed again get it back.
    for (const auto& entry : batch) mFailed.erase(entry.first);
    for (const auto& path : failures) {
      mFailed.insert(path);
      // Kept for a retry unless newer content came meanwhile.
      if (!mPending.contains(path)) mUnwritten.insert_or_assign(path, std::move(batch[path]));
    }
    mDone = generation;
    mChanged.notify_all();
  }
}

}  // namespace qv
