#include "client/platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>

#include "RoomKernel/base/Diagnostics.h"
#include "client/platform/Paths.h"

namespace qv {
namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// At most `limit` bytes of `line`, not ending inside a UTF-8 sequence.
std::string_view cutTo(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path folder, std::string name, Limits limits)
    : mFolder(std::move(folder)), mName(std::move(name)), mLimits(limits) {}

RotatingLogFile::~RotatingLogFile() {
  if (mFd >= 0) ::close(mFd);
}

bool RotatingLogFile::open(std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(mFolder, error);
  if (error) {
    if (why != nullptr) *why = "cannot make " + mFolder.string() + ": " + error.message();
    return false;
  }
  // Lines name hosts, rooms and users: nobody else's business.
  ::chmod(mFolder.c_str(), 0700);
  std::lock_guard<std::mutex> lock(mLock);
  return openLocked(why);
}

bool RotatingLogFile::openLocked(std::string* why) {
  const std::filesystem::path path = file();
  mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (mFd < 0) {
    if (why != nullptr) *why = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  mSize = ::fstat(mFd, &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
  return true;
}

void RotatingLogFile::rotateLocked() {
  ::close(mFd);
  mFd = -1;
  const std::string base = file().string();
  // A missing older file is no error: the chain is simply shorter.
  for (int i = mLimits.keptFiles - 1; i >= 1; --i) {
    std::rename((base + '.' + std::to_string(i)).c_str(), (base + '.' + std::to_string(i + 1)).c_str());
  }
  if (mLimits.keptFiles > 0) {
    std::rename(base.c_str(), (base + ".1").c_str());
  } else {
    ::unlink(base.c_str());
  }
  openLocked(nullptr);
}

void RotatingLogFile::writeLine(std::string_view line) {
  const std::size_t room = mLimits.maxBytes > 1 ? static_cast<std::size_t>(mLimits.maxBytes - 1) : 0;
  std::string record(cutTo(line, room));
  record += '\n';
  std::lock_guard<std::mutex> lock(mLock);
  if (mFd < 0) return;
  if (mSize > 0 && mSize + record.size() > mLimits.maxBytes) {
    rotateLocked();
    if (mFd < 0) return;
  }
  writeAll(mFd, record);
  mSize += record.size();
}

namespace {

// Both live to the end of the process: engine threads may log while it
// exits.
RotatingLogFile* gLog = nullptr;
bool gMirror = false;

std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

void toStandardError(std::string_view line) {
  std::string record(line);
  record += '\n';
  writeAll(STDERR_FILENO, record);
}

void toLog(std::string_view line) {
  gLog->writeLine(timeStamp() + std::string(line));
  if (gMirror) toStandardError(line);
}

}  // namespace

std::filesystem::path startProcessLog(const Paths& paths, std::string_view program, bool mirror) {
  const std::string name = std::string(program) + ".log";
  std::string why = "no state folder (neither $XDG_STATE_HOME nor $HOME is set)";
  if (!paths.stateDir().empty()) {
    auto log = std::make_unique<RotatingLogFile>(paths.stateDir(), name, RotatingLogFile::Limits{});
    if (log->open(&why)) {
      gLog = log.release();
      gMirror = mirror;
      roomkernel::SetDiagnosticWriter(toLog);
      roomkernel::PrintDiagnostic(stderr, "%.*s started (pid %d)", static_cast<int>(program.size()),
                                  program.data(), static_cast<int>(::getpid()));
      return gLog->file();
    }
  }
  toStandardError(std::string(program) + ": no log kept: " + why + "; diagnostics go to standard error");
  roomkernel::SetDiagnosticWriter(toStandardError);
  return {};
}

}  // namespace qv
