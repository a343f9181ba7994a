#include "client/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "client/platform/Log.h"

namespace qv {

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : mFd(fd) {}
  ~Fd() {
    if (mFd >= 0) ::close(mFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return mFd; }
  explicit operator bool() const { return mFd >= 0; }
  // Hands the descriptor over; this object no longer closes it.
  int release() {
    const int fd = mFd;
    mFd = -1;
    return fd;
  }

 private:
  int mFd;
};

bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// mkostemp's six letters and digits after the target's name: ".<name>.XXXXXX".
constexpr std::size_t kTempSuffix = 6;

// The name of the file that `name` would be a temporary of; nullopt when it
// is none.
std::optional<std::string> targetOfTemporary(std::string_view name) {
  if (name.size() < 3 + kTempSuffix || name.front() != '.' || name[name.size() - kTempSuffix - 1] != '.' ||
      !std::ranges::all_of(name.substr(name.size() - kTempSuffix),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  return std::string(name.substr(1, name.size() - kTempSuffix - 2));
}

// What earlier runs left in each folder this process writes into, listed at
// its first write there: temporaries by the name of the file they were for.
std::mutex gLeftLock;
std::map<std::filesystem::path, std::map<std::string, std::vector<std::string>>> gLeft;  // guarded by gLeftLock

// The temporaries of `name` found in `folder`, handed out once a run. Only
// a file's own are ever taken: a folder may be shared with other programs
// (the autostart folder), whose files merely look alike.
std::vector<std::string> leftoversOf(const std::filesystem::path& folder, const std::string& name) {
  std::lock_guard guard(gLeftLock);
  const auto [left, first] = gLeft.try_emplace(folder);
  if (first) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string found = entry.path().filename().string();
      if (const std::optional<std::string> target = targetOfTemporary(found)) left->second[*target].push_back(found);
    }
  }
  const auto mine = left->second.find(name);
  if (mine == left->second.end()) return {};
  std::vector<std::string> temporaries = std::move(mine->second);
  left->second.erase(mine);
  return temporaries;
}

// Removes those of `temporaries` whose writer is gone: a writer holds its
// temporary locked from the moment it exists (it makes and locks it under a
// shared lock of the folder, which this holds exclusively), so one that can
// be locked here was left by a crash.
void removeLeftovers(const std::filesystem::path& folder, int folderFd, const std::vector<std::string>& temporaries) {
  if (temporaries.empty() || !lock(folderFd, LOCK_EX)) return;  // no locks: nothing is known to be stale
  int removed = 0;
  for (const std::string& name : temporaries) {
    const Fd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
  }
  lock(folderFd, LOCK_UN);
  if (removed > 0) Log("removed %d unfinished temporary file(s) left in %s", removed, folder.c_str());
}

}  // namespace

void removeLeftoverTemporaries(const std::filesystem::path& path) {
  if (!path.is_absolute()) return;
  const std::filesystem::path folder = path.parent_path();
  const Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd) removeLeftovers(folder, folderFd.get(), leftoversOf(folder, path.filename().string()));
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteFault& fault) {
  const auto reached = [&](AtomicWriteStep step) { return !fault || fault(step); };
  // A relative path would land wherever the process happens to run.
  if (!path.is_absolute()) {
    Log("cannot write %s: not an absolute path", path.c_str());
    return false;
  }
  const std::filesystem::path folder = path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd) removeLeftovers(folder, folderFd.get(), leftoversOf(folder, path.filename().string()));

  if (!reached(AtomicWriteStep::kCreateTemp)) return false;
  // mkostemp makes the file 0600 and with a name no other writer can share;
  // close-on-exec, or a program started meanwhile would hold it and its lock
  // and keep it from ever being swept.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // Made and locked while the folder is held shared, so that a sweep never
  // sees it unlocked.
  const bool folderHeld = folderFd && lock(folderFd.get(), LOCK_SH);
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  const int made = errno;
  if (fd) lock(fd.get(), LOCK_EX);
  if (folderHeld) lock(folderFd.get(), LOCK_UN);
  if (!fd) {
    Log("cannot write %s: %s", path.c_str(), std::strerror(made));
    return false;
  }
  temp = name.data();
  const auto fail = [&](const char* what) {
    Log("cannot write %s (%s): %s", path.c_str(), what, std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  };
  // A stop requested by the test hook returns at once: the temporary file
  // stays as a crash would leave it (closed, so no longer locked).
  const std::size_t half = bytes.size() / 2;
  if (!writeAll(fd.get(), bytes.data(), half)) return fail("write");
  if (!reached(AtomicWriteStep::kWriteHalf)) return false;
  if (!writeAll(fd.get(), bytes.data() + half, bytes.size() - half)) return fail("write");
  if (!reached(AtomicWriteStep::kWriteAll)) return false;
  if (::fsync(fd.get()) != 0) return fail("fsync");
  if (!reached(AtomicWriteStep::kSync)) return false;
  // Renamed while still locked: until then a sweep must not take it.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename");
  // Its bytes are on disk already (fsync); a late error of close only says
  // so.
  if (::close(fd.release()) != 0) Log("closing %s: %s", path.c_str(), std::strerror(errno));
  if (!reached(AtomicWriteStep::kRename)) return false;
  // The new file is in place; a failed folder flush only weakens durability.
  if (folderFd) ::fsync(folderFd.get());
  reached(AtomicWriteStep::kSyncFolder);
  return true;
}

KeptAside moveAsideDamagedFile(const std::filesystem::path& file) {
  for (int copy = 1; copy <= kDamagedCopies; ++copy) {
    std::filesystem::path aside = file;
    aside += copy == 1 ? std::string(".corrupt") : ".corrupt-" + std::to_string(copy);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error))) continue;
    std::filesystem::rename(file, aside, error);
    if (error) return {{}, "it cannot be moved aside (" + error.message() + ")"};
    return {aside, {}};
  }
  return {{}, "its " + std::to_string(kDamagedCopies) + " names for damaged copies are taken"};
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace qv
