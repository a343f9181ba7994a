#include "client/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "client/platform/Log.h"

namespace qv {

namespace {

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

bool syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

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
  if (!folder.empty()) std::filesystem::create_directories(folder, error);

  if (!reached(AtomicWriteStep::kCreateTemp)) return false;
  // mkstemp makes the file 0600 and with a name no other writer can share.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    Log("cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  temp = name.data();
  const auto fail = [&](const char* what) {
    Log("cannot write %s (%s): %s", path.c_str(), what, std::strerror(errno));
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  // A stop requested by the test hook: the temporary file stays, as a crash
  // would leave it.
  const auto abandon = [&] {
    ::close(fd);
    return false;
  };

  const std::size_t half = bytes.size() / 2;
  if (!writeAll(fd, bytes.data(), half)) return fail("write");
  if (!reached(AtomicWriteStep::kWriteHalf)) return abandon();
  if (!writeAll(fd, bytes.data() + half, bytes.size() - half)) return fail("write");
  if (!reached(AtomicWriteStep::kWriteAll)) return abandon();
  if (::fsync(fd) != 0) return fail("fsync");
  if (!reached(AtomicWriteStep::kSync)) return abandon();
  if (::close(fd) != 0) {
    Log("cannot write %s (close): %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Log("cannot write %s (rename): %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  if (!reached(AtomicWriteStep::kRename)) return false;
  // The new file is in place; a failed folder flush only weakens durability.
  syncFolder(folder);
  reached(AtomicWriteStep::kSyncFolder);
  return true;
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
