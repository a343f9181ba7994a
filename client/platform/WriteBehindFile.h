#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv {

// A file written behind the changes made to it, so that the thread making
// them never waits for the disk. The owner hands in the whole new content at
// each change; a worker thread of its own writes the latest content
// atomically (writeFileAtomically) once `settle` has passed since the first
// change of a burst, so a burst is one write. flush() waits until what was
// handed in is on disk; the destructor flushes too.
class WriteBehindFile {
 public:
  static constexpr std::chrono::milliseconds kDefaultSettle{50};

  explicit WriteBehindFile(std::filesystem::path path, std::chrono::milliseconds settle = kDefaultSettle);
  ~WriteBehindFile();
  WriteBehindFile(const WriteBehindFile&) = delete;
  WriteBehindFile& operator=(const WriteBehindFile&) = delete;

  // Any thread. `bytes` replace whatever was waiting to be written.
  void replace(std::string bytes);
  // Any thread. Blocks until the content last handed in was written, or its
  // write failed (then it is tried once more first). True when the file holds
  // it.
  bool flush();
  // Whether the last write failed; the next change or flush tries again.
  bool failed() const;

  const std::filesystem::path& path() const { return mPath; }

 private:
  void run();

  const std::filesystem::path mPath;
  const std::chrono::milliseconds mSettle;
  mutable std::mutex mLock;
  std::condition_variable mChanged;
  std::optional<std::string> mPending;  // guarded by mLock: not yet taken by the worker
  std::optional<std::string> mUnwritten;  // guarded by mLock: the content of a failed write
  std::uint64_t mHanded = 0;            // guarded by mLock: contents handed in
  std::uint64_t mDone = 0;              // guarded by mLock: the last one written or failed
  int mWaiters = 0;                     // guarded by mLock: flushes waiting
  bool mFailed = false;                 // guarded by mLock
  bool mStopping = false;               // guarded by mLock
  std::thread mThread;
};

}  // namespace qv
