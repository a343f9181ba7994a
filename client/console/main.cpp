// quaver-console: the client without windows, driven by typed lines. It
// prints what the managers tell the windows, one line each; "help" lists the
// commands; "speak" speaks on a mic with a generated picture and tone ("speak
// devices": the camera and the microphone). With --meter-audio, received
// audio is measured instead of played. SIGINT and SIGTERM end it through the quit duties (logout,
// statistics, purge) on the main loop, like "quit" and the end of input.

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "RoomKernel/base/Endpoints.h"
#include "client/console/ConsoleClient.h"
#include "client/console/ConsoleMedia.h"
#include "client/console/LocalNetwork.h"
#include "client/platform/NetworkMonitor.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"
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

// Typing goes unseen while a password is asked for on a terminal; the
// terminal's settings from before come back with the line, or at the end.
std::mutex gTerminalLock;
std::optional<termios> gEchoingTerminal;

void hideTyping() {
  std::lock_guard<std::mutex> lock(gTerminalLock);
  termios settings{};
  if (gEchoingTerminal || ::tcgetattr(STDIN_FILENO, &settings) != 0) return;
  gEchoingTerminal = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  settings.c_lflag |= ECHONL;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
}

void showTyping() {
  std::lock_guard<std::mutex> lock(gTerminalLock);
  if (!gEchoingTerminal) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &*gEchoingTerminal);
  gEchoingTerminal.reset();
}

// The prompt stays on the line the user types on.
void ask(const std::string& prompt) {
  std::lock_guard<std::mutex> lock(gOutputLock);
  std::fprintf(stdout, "%s", prompt.c_str());
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr, "usage: quaver-console [--endpoints FILE] [--meter-audio]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string endpointsFile;
  bool meterAudio = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--meter-audio") == 0) {
      meterAudio = true;
    } else if (std::strcmp(argv[i], "--endpoints") == 0 && i + 1 < argc && endpointsFile.empty()) {
      endpointsFile = argv[++i];
    } else {
      return usage();
    }
  }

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
  // Prompts are for a person at a terminal; a script reads lines.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal && ::isatty(STDOUT_FILENO) == 1) environment.prompt = ask;
  environment.askSecret = [terminal](const std::string& question) {
    if (!terminal) return say(question);
    hideTyping();
    ask(question + " ");
  };
  environment.faces = &qv::QVUitily::defaultUitily().chatFaceList();
  environment.quit = [&host] { host.quit([] { say("bye"); }); };
  qv::console::ConsoleClient console(std::move(environment));

  // Both threads outlive the loop's run and end with the process.
  std::thread([&host, quitSignals] {
    int signal = 0;
    if (sigwait(&quitSignals, &signal) != 0) return;
    showTyping();
    say(std::string("signal: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", quitting");
    host.quit([] { say("bye"); });
  }).detach();
  std::thread([&loop, &console, &host] {
    std::string line;
    while (std::getline(std::cin, line)) {
      showTyping();
      loop.post([&console, line] { console.run(line); });
    }
    showTyping();
    host.quit([] { say("bye"); });
  }).detach();

  // After the launch duties, which run() posts first.
  loop.post([&loop] { loop.post([] { say("ready"); }); });
  host.run(loop);
  std::fflush(stdout);
  showTyping();
  // The managers and kernels live to the end of the process; their threads
  // must not meet static destruction.
  std::_Exit(0);
}
