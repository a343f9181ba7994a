/*
 * Lists this process's descriptors that a child started now would inherit, each with the target of
 * its /proc/self/fd link, and prints those added since a snapshot taken earlier, so a test can
 * spot descriptors leaked to child processes.
 */
#include "tests/client/support/Descriptors.h"

#include <fcntl.h>

#include <filesystem>
#include <system_error>

namespace qv::testing {

std::map<int, std::string> inheritableDescriptors() {
  std::map<int, std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // Each entry in /proc/self/fd is named by its descriptor number.
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    // The listing's own descriptor is gone by now.
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    std::error_code unreadable;
    // If the link cannot be read, the error code swallows the failure and the descriptor is kept
    // with an empty description.
    found.emplace(fd, std::filesystem::read_symlink(entry.path(), unreadable).string());
  }
  return found;
}

std::string newInheritableDescriptors(const std::map<int, std::string>& before) {
  std::string listed;
  for (const auto& [fd, what] : inheritableDescriptors()) {
    // Only the number is compared: if fd 5 was in `before` and now points at another file, it is
    // still not listed.
    if (before.contains(fd)) continue;
    listed += std::to_string(fd) + " " + what + "\n";
  }
  return listed;
}

}  // namespace qv::testing
