/*
 * Starts a packaged proxy binary as a child process. Each attempt makes a scratch folder under the
 * temp directory and picks a loopback port that was free a moment ago. A per-proxy callback then
 * writes the configuration into that folder and returns the arguments, and the binary is forked
 * and exec'd with its output appended to a log file in the folder. Launch polls until the port
 * accepts a connection, the child exits or 15 s pass. The destructor sends SIGTERM, reaps the
 * child and deletes the folder, so a failed attempt cleans up when its object goes out of scope.
 */
#include "testbed/proxy/RealProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testbed {
namespace {

namespace fs = std::filesystem;

// Launch probes every kStartPoll until kStartPatience runs out, so up to 750 probes; Start tries
// kAttempts fresh ports before giving up.
constexpr std::chrono::seconds kStartPatience(15);
constexpr std::chrono::milliseconds kStartPoll(20);
constexpr int kAttempts = 3;

// Returns the first candidate the current user may execute, in the order given; empty when none
// is.
std::string Find(std::initializer_list<const char*> aCandidates) {
  for (const char* candidate : aCandidates) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// A port that nothing holds on 127.0.0.1 right now.
std::uint16_t FreePort() {
  // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
  // closed before returning, so the port is free again and another process may take it before the
  // proxy binds; 0 when any step fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

bool Accepts(std::uint16_t ausPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(ausPort);
  const bool connected =
      fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// Name of the effective user, written into Dante's configuration; falls back to "root" when the
// user database has no entry.
std::string UserName() {
  const passwd* user = ::getpwuid(::geteuid());
  return user != nullptr ? user->pw_name : "root";
}

// mkdtemp replaces the six X's in place and creates the directory, so pattern then holds the real
// path; empty on failure.
std::string MakeFolder(const char* apPrefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(apPrefix) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

std::string CRealProxy::DantePath() { return Find({"/usr/sbin/danted", "/usr/bin/danted"}); }

std::string CRealProxy::TinyproxyPath() {
  return Find({"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"});
}

// miPid is -1 when Launch saw the child exit on its own, so there is nothing to signal; otherwise
// the blocking waitpid returns only once the child is reaped.
CRealProxy::~CRealProxy() {
  if (miPid > 0) {
    ::kill(miPid, SIGTERM);
    int status = 0;
    ::waitpid(miPid, &status, 0);
  }
  // The error_code overload keeps remove_all from throwing in a destructor.
  std::error_code ignored;
  if (!mstrFolder.empty()) fs::remove_all(mstrFolder, ignored);
}

// The whole log so far, or empty if the file cannot be opened.
std::string CRealProxy::Log() const {
  std::ifstream file(fs::path(mstrFolder) / "log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool CRealProxy::Launch(const std::string& astrBinary, const std::vector<std::string>& aArguments,
                        std::string& astrWhy) {
  const std::string log = (fs::path(mstrFolder) / "log").string();
  const pid_t parent = ::getpid();
  miPid = ::fork();
  if (miPid < 0) {
    astrWhy = "fork failed";
    return false;
  }
  if (miPid == 0) {
    // The proxy ends with the test process, whatever way that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // PR_SET_PDEATHSIG only covers a parent that dies after the call; if the parent had already
    // died, getppid no longer matches and the child quits instead of running on.
    if (::getppid() != parent) ::_exit(1);
    // Both stdout and stderr are appended to the folder's log, which Log reads back for failure
    // messages; if the file cannot be opened the child keeps the inherited streams.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    // The binary path is argv[0] and a null ends the array as execv requires; exit code 127 marks
    // an exec that failed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(astrBinary.c_str()));
    for (const std::string& argument : aArguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(astrBinary.c_str(), argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns the pid only once the child has exited, which includes a binary that
    // detaches into the background; the pid is cleared so the destructor does not signal it.
    if (::waitpid(miPid, &status, WNOHANG) == miPid) {
      miPid = -1;
      astrWhy = astrBinary + " ended at start: " + Log();
      return false;
    }
    if (Accepts(musPort)) return true;
    std::this_thread::sleep_for(kStartPoll);
  }
  // After the deadline the child is left running with miPid set, so the object's destructor stops
  // it.
  astrWhy = astrBinary + " did not listen within 15 s: " + Log();
  return false;
}

std::unique_ptr<CRealProxy> CRealProxy::Start(const std::string& astrBinary, const char* apName,
                                              const Configure& aConfigure, std::string& astrWhy) {
  if (astrBinary.empty()) {
    astrWhy = std::string(apName) + " is not installed (tools/setup.sh installs it)";
    return nullptr;
  }
  // Another process may take the free port first: then try another.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // A failed attempt's object is destroyed at the end of its iteration, killing its child and
    // removing its folder; astrWhy keeps the last attempt's reason.
    std::unique_ptr<CRealProxy> proxy(new CRealProxy());
    proxy->mstrFolder = MakeFolder(apName);
    proxy->musPort = FreePort();
    const std::vector<std::string> arguments = aConfigure(fs::path(proxy->mstrFolder), proxy->musPort);
    if (proxy->Launch(astrBinary, arguments, astrWhy)) return proxy;
  }
  return nullptr;
}

std::unique_ptr<CRealProxy> CRealProxy::StartDante(std::string& astrWhy) {
  return Start(DantePath(), "danted", [](const fs::path& aFolder, std::uint16_t ausPort) {
    std::ofstream(aFolder / "danted.conf")
        << "logoutput: stderr\n"
        << "internal: 127.0.0.1 port = " << ausPort << "\n"
        << "external: 127.0.0.1\n"
        << "socksmethod: none\n"
        << "clientmethod: none\n"
        << "user.privileged: " << UserName() << "\n"
        << "user.unprivileged: " << UserName() << "\n"
        << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 "
           "command: bind connect udpassociate bindreply udpreply }\n";
    return std::vector<std::string>{"-f", (aFolder / "danted.conf").string(), "-p",
                                    (aFolder / "danted.pid").string(), "-N", "1"};
  }, astrWhy);
}

std::unique_ptr<CRealProxy> CRealProxy::StartTinyproxy(const std::string& astrUser,
                                                       const std::string& astrPassword,
                                                       std::string& astrWhy) {
  // The lambda captures the credentials by reference; Start calls it before StartTinyproxy
  // returns, while they are still alive.
  return Start(TinyproxyPath(), "tinyproxy", [&](const fs::path& aFolder, std::uint16_t ausPort) {
    std::ofstream config(aFolder / "tinyproxy.conf");
    config << "Port " << ausPort << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 30\n"
           << "MaxClients 16\n"
           << "Allow 127.0.0.1\n"
           << "LogLevel Info\n"
           << "PidFile \"" << (aFolder / "tinyproxy.pid").string() << "\"\n";
    // Without a user no BasicAuth line is written, so the proxy asks for no credentials.
    if (!astrUser.empty()) config << "BasicAuth " << astrUser << " " << astrPassword << "\n";
    return std::vector<std::string>{"-d", "-c", (aFolder / "tinyproxy.conf").string()};
  }, astrWhy);
}

}  // namespace testbed
