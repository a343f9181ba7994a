/*
 * Counts renames onto one file by watching its folder with inotify for entries moved in and
 * matching each event's name against the file name. count() drains pending events into a running
 * total, and waitForCount() polls the descriptor until that total is reached or 20 seconds pass.
 */
#include "tests/client/support/FileWrites.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>

namespace qv::testing {

FileWrites::FileWrites(const std::filesystem::path& file) : mName(file.filename().string()) {
  mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(mFd, file.parent_path().c_str(), IN_MOVED_TO);
}

FileWrites::~FileWrites() { ::close(mFd); }

int FileWrites::count() {
  alignas(inotify_event) char buffer[4096];
  ssize_t length = 0;
  // Non-blocking reads end the loop once no events are pending. Each event is a header plus a name
  // of len bytes.
  while ((length = ::read(mFd, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && mName == event->name) ++mCount;
      at += sizeof(inotify_event) + event->len;
    }
  }
  return mCount;
}

bool FileWrites::waitForCount(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (this->count() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{mFd, POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
  return true;
}

}  // namespace qv::testing
