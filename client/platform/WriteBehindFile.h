#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace qv {

// Files written behind the changes made to them, so that the thread making
// them never waits for the disk. The owner hands in the whole new content of
// a file at each change, or a producer of it; one worker thread writes the
// latest content of each file atomically (writeFileAtomically) once `settle`
// has passed since the first change of a burst, so a burst is one write per
// file. flush() waits until everything handed in is on disk; the destructor
// flushes too, so nothing is written once the owner is gone.
class WriteBehindFiles {
 public:
  static constexpr std::chrono::milliseconds kDefaultSettle{50};
  // Makes a file's content on the worker, when it is written: a burst of
  // changes then costs the thread making them no formatting at all. It runs
  // with none of this class's locks held, so it may take its owner's; the
  // owner must outlive the writer (flush or destroy the writer first).
  using Producer = std::function<std::string()>;

  explicit WriteBehindFiles(std::chrono::milliseconds settle = kDefaultSettle);
  ~WriteBehindFiles();
  WriteBehindFiles(const WriteBehindFiles&) = delete;
  WriteBehindFiles& operator=(const WriteBehindFiles&) = delete;

  // Any thread. `bytes` replace whatever was waiting to be written to `path`.
  void replace(const std::filesystem::path& path, std::string bytes);
  // Any thread. What `produce` returns at write time replaces whatever was
  // waiting to be written to `path`.
  void replaceLater(const std::filesystem::path& path, Producer produce);
  // Any thread. Blocks until every content handed in was written, or its
  // write failed (a failed one is tried once more first). True when every
  // file holds its content.
  bool flush();
  // Whether the last write of `path` failed; the next change or flush tries
  // again.
  bool failed(const std::filesystem::path& path) const;

 private:
  void run();

  const std::chrono::milliseconds mSettle;
  mutable std::mutex mLock;
  std::condition_variable mChanged;
  // All guarded by mLock.
  std::map<std::filesystem::path, Producer> mPending;    // not yet taken by the worker
  std::map<std::filesystem::path, Producer> mUnwritten;  // the content of failed writes
  std::set<std::filesystem::path> mFailed;
  std::uint64_t mHanded = 0;  // contents handed in
  std::uint64_t mDone = 0;    // the last one written or failed
  int mWaiters = 0;           // flushes waiting
  bool mStopping = false;
  std::thread mThread;
};

// One file written behind its changes (see WriteBehindFiles).
class WriteBehindFile {
 public:
  static constexpr std::chrono::milliseconds kDefaultSettle = WriteBehindFiles::kDefaultSettle;

  explicit WriteBehindFile(std::filesystem::path path, std::chrono::milliseconds settle = kDefaultSettle)
      : mPath(std::move(path)), mFiles(settle) {}

  void replace(std::string bytes) { mFiles.replace(mPath, std::move(bytes)); }
  void replaceLater(WriteBehindFiles::Producer produce) { mFiles.replaceLater(mPath, std::move(produce)); }
  bool flush() { return mFiles.flush(); }
  bool failed() const { return mFiles.failed(mPath); }

  const std::filesystem::path& path() const { return mPath; }

 private:
  const std::filesystem::path mPath;
  WriteBehindFiles mFiles;
};

}  // namespace qv
