// quaver-console: the client without windows, driven by typed lines. It
// prints what the managers tell the windows, one line each; "help" lists the
// commands; "speak" speaks on a mic with a generated picture and tone ("speak
// devices": the camera and the microphone). With --meter-audio, received
// audio is measured instead of played. SIGINT and SIGTERM end it through the quit duties (logout,
// statistics, purge) on the main loop, like "quit" and the end of input; then
// it returns from main like any program, so the process's objects end too.
// The libraries' diagnostics go to its log (--verbose: to standard error as
// well), so that standard output carries the console's own lines only.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "RoomKernel/base/Endpoints.h"
#include "client/console/ConsoleClient.h"
#include "client/console/ConsoleMedia.h"
#include "client/console/LocalNetwork.h"
#include "client/platform/LogFile.h"
#include "client/platform/NetworkMonitor.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"
#include "client/platform/Paths.h"
#include "client/platform/ThreadedMainLoop.h"
#include "client/services/QVHeadlessHost.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVProcessPeers.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace {

std::mutex gOutputLock;

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(gOutputLock);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr, "usage: quaver-console [--endpoints FILE] [--meter-audio] [--verbose]\n");
  return 2;
}

// Reads the typed lines on a thread of its own and hands each over; the end
// of input is handed over too. stop() ends the thread even while it waits
// for input, so that the program can join it before it returns.
class LineReader {
 public:
  LineReader(std::function<void(std::string)> line, std::function<void()> ended)
      : mLine(std::move(line)), mEnded(std::move(ended)) {}
  ~LineReader() {
    stop();
    for (const int fd : mWake) {
      if (fd >= 0) ::close(fd);
    }
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool start() {
    if (::pipe2(mWake, O_CLOEXEC) != 0) return false;
    mThread = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    if (!mThread.joinable()) return;
    const char wake = 1;
    while (::write(mWake[1], &wake, 1) < 0 && errno == EINTR) {
    }
    mThread.join();
  }

 private:
  void run() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {mWake[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Stopped: the program is ending already.
      if (waits[1].revents != 0) return;
      const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(count));
      for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        mLine(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    // A last line without its line feed counts too.
    if (!pending.empty()) mLine(std::move(pending));
    mEnded();
  }

  std::function<void(std::string)> mLine;
  std::function<void()> mEnded;
  int mWake[2] = {-1, -1};
  std::thread mThread;
};

}  // namespace

int main(int argc, char** argv) {
  std::string endpointsFile;
  bool meterAudio = false;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--meter-audio") == 0) {
      meterAudio = true;
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--endpoints") == 0 && i + 1 < argc && endpointsFile.empty()) {
      endpointsFile = argv[++i];
    } else {
      return usage();
    }
  }
  if (const std::optional<std::string> why = qv::defaultPaths().unusableReason()) {
    std::fprintf(stderr, "quaver-console: %s\n", why->c_str());
    return 1;
  }
  qv::startProcessLog(qv::defaultPaths(), "quaver-console", verbose);

  // The quit signals wait for the signal thread below, so every thread
  // started from here on keeps them blocked; they end the program through
  // the quit duties. A write to a closed socket only fails.
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (!endpointsFile.empty() && !UseEndpointsFile(endpointsFile)) return 1;
  const CEndpoints& endpoints = ProcessEndpoints();
  say(endpoints.HasOverrides() ? "endpoints: overrides active from " + endpoints.Source()
                               : "endpoints: the service's own");
  // The whole service on this machine: the loopback is the network it needs,
  // whether or not a route leads out.
  if (qv::console::isLocalService(endpoints) &&
      qv::setDefaultNetworkMonitor(std::make_unique<qv::console::LoopbackNetworkMonitor>())) {
    say("network: the service is on this machine; the loopback is the network");
  }

  auto owned = std::make_unique<qv::ThreadedMainLoop>();
  qv::ThreadedMainLoop& loop = *owned;
  if (!qv::setDefaultMainLoop(std::move(owned))) {
    std::fprintf(stderr, "quaver-console: the main loop was made before\n");
    return 1;
  }
  qv::QVWebClientManager& web = qv::QVWebClientManager::defaultWebClient();
  qv::console::ConsoleMedia::Environment mediaEnvironment;
  mediaEnvironment.session = &qv::QVSession::defaultSession();
  mediaEnvironment.web = &web;
  mediaEnvironment.room = &qv::QVRoomWebClientManager::defaultWebClient();
  mediaEnvironment.processPeers = &qv::QVProcessPeers::defaultPeers();
  mediaEnvironment.meterAudio = meterAudio;
  mediaEnvironment.say = say;
  qv::console::ConsoleMedia media(std::move(mediaEnvironment));
  qv::QVWebClientPeers& peers = media.peers();
  web.setPeers(&peers);
  qv::QVHeadlessHost host(loop, qv::QVUitily::defaultUitily(), web, &peers);

  qv::console::ConsoleClient::Environment environment;
  environment.session = &qv::QVSession::defaultSession();
  environment.web = &web;
  environment.account = &qv::QVOMGWebClientManager::defaultWebClient();
  environment.room = &qv::QVRoomWebClientManager::defaultWebClient();
  environment.media = &media;
  environment.say = say;
  environment.quit = [&host] { host.quit([] { say("bye"); }); };
  qv::console::ConsoleClient console(std::move(environment));

  // Both threads are joined before the program returns: the signal thread
  // is woken by a signal of its own once the loop has ended.
  std::atomic<bool> ending{false};
  std::thread signals([&host, &ending, quitSignals] {
    int signal = 0;
    if (sigwait(&quitSignals, &signal) != 0 || ending.load()) return;
    say(std::string("signal: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", quitting");
    host.quit([] { say("bye"); });
  });
  LineReader input([&loop, &console](std::string line) { loop.post([&console, line] { console.run(line); }); },
                   [&host] { host.quit([] { say("bye"); }); });
  if (!input.start()) {
    std::fprintf(stderr, "quaver-console: no pipe for the input thread: %s\n", std::strerror(errno));
    ending = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return 1;
  }

  // After the launch duties, which run() posts first.
  loop.post([&loop] { loop.post([] { say("ready"); }); });
  host.run(loop);

  ending = true;
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  input.stop();
  web.setPeers(nullptr);
  std::fflush(stdout);
  return 0;
}
