// quaver-console: the client without windows, driven by typed lines. It
// prints what the managers tell the windows, one line each; "help" lists the
// commands; "speak" speaks on a mic with a generated picture and tone ("speak
// devices": the camera and the microphone). With --meter-audio, received
// audio is measured instead of played. At a terminal the typed line is
// edited (ConsoleTerminal); from a pipe lines are read as they come. SIGINT
// and SIGTERM end it through the quit duties (logout, statistics, purge) on
// the main loop, like "quit" and the end of input; then it returns from main
// like any program, so the process's objects end too. The libraries'
// diagnostics and whatever is written to standard error go to its log
// (--verbose: to the terminal as well), so that standard output carries the
// console's own lines only.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "RoomKernel/base/Endpoints.h"
#include "client/console/ConsoleClient.h"
#include "client/console/ConsoleCommand.h"
#include "client/console/ConsoleMedia.h"
#include "client/console/ConsoleTerminal.h"
#include "client/console/LocalNetwork.h"
#include "client/platform/CommandLine.h"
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

qv::CommandLine::Description commandLine() {
  qv::CommandLine::Description description;
  description.program = "quaver-console";
  description.version = qv::kQuaverShortVersion;
  description.summary =
      "The Quaver client without windows, driven by typed lines: type \"help\" for the commands.";
  description.options = {
      {"endpoints", "FILE", "talk to the servers named in FILE (\"key = value\" lines) instead of the product's"},
      {"meter-audio", "", "measure the received audio instead of playing it"},
      {"verbose", "", "show the log's lines on standard error as well"},
  };
  description.environment = qv::sharedEnvironmentHelp();
  description.environment.push_back({"INPUTRC", "the line editor's key bindings (by default ~/.inputrc)"});
  return description;
}

}  // namespace

int main(int argc, char** argv) {
  qv::openClosedStandardStreams();
  // Typed Chinese is edited by character, in the user's encoding.
  std::setlocale(LC_CTYPE, "");
  qv::CommandLine options(commandLine());
  if (const std::optional<int> status = options.parse(argc, argv)) return *status;
  if (const std::optional<std::string> why = qv::defaultPaths().unusableReason()) {
    std::fprintf(stderr, "quaver-console: %s\n", why->c_str());
    return 1;
  }
  const std::filesystem::path log = qv::startProcessLog(qv::defaultPaths(), "quaver-console", options.has("verbose"));

  // The quit signals wait for the signal thread below, so every thread
  // started from here on keeps them blocked; they end the program through
  // the quit duties. A write to a closed socket only fails.
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (const std::optional<std::string> file = options.value("endpoints"); file && !UseEndpointsFile(*file)) {
    qv::tellUser("quaver-console: the endpoints file " + *file + " cannot be used" +
                 (log.empty() ? std::string() : "; why is in " + log.string()));
    return qv::programEnds(1);
  }

  // Lines are read and written from here on through the terminal, which
  // hands each typed line to the main loop and lets the next be read once
  // it is handled.
  std::function<void(std::string)> typed;
  std::function<void()> ended;
  qv::console::ConsoleTerminal terminal({
      [&typed](std::string line) { typed(std::move(line)); },
      [&ended] { ended(); },
      [](const std::string& line) {
        const std::optional<qv::console::ConsoleCommand> command = qv::console::parseConsoleLine(line);
        return !command || !qv::console::carriesPassword(*command);
      },
  });
  const auto say = [&terminal](const std::string& line) { terminal.say(line); };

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
    qv::tellUser("quaver-console: the main loop was made before");
    return qv::programEnds(1);
  }
  qv::QVWebClientManager& web = qv::QVWebClientManager::defaultWebClient();
  qv::console::ConsoleMedia::Environment mediaEnvironment;
  mediaEnvironment.session = &qv::QVSession::defaultSession();
  mediaEnvironment.web = &web;
  mediaEnvironment.room = &qv::QVRoomWebClientManager::defaultWebClient();
  mediaEnvironment.processPeers = &qv::QVProcessPeers::defaultPeers();
  mediaEnvironment.meterAudio = options.has("meter-audio");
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
  if (terminal.editsLines()) environment.prompt = [&terminal](const std::string& text) { terminal.setPrompt(text); };
  environment.askSecret = [&terminal](const std::string& question) { terminal.askSecret(question); };
  environment.faces = &qv::QVUitily::defaultUitily().chatFaceList();
  environment.quit = [&host, say] { host.quit([say] { say("bye"); }); };
  qv::console::ConsoleClient console(std::move(environment));

  typed = [&loop, &console, &terminal](std::string line) {
    loop.post([&console, &terminal, line = std::move(line)] {
      console.run(line);
      terminal.resume();
    });
  };
  ended = [&host, say] { host.quit([say] { say("bye"); }); };

  // Both threads are joined before the program returns: the signal thread
  // is woken by a signal of its own once the loop has ended.
  std::atomic<bool> ending{false};
  std::thread signals([&host, &ending, quitSignals, say] {
    int signal = 0;
    if (sigwait(&quitSignals, &signal) != 0 || ending.load()) return;
    say(std::string("signal: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", quitting");
    host.quit([say] { say("bye"); });
  });
  if (!terminal.start()) {
    qv::tellUser(std::string("quaver-console: no pipe for the input thread: ") + std::strerror(errno));
    ending = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return qv::programEnds(1);
  }

  // After the launch duties, which run() posts first.
  loop.post([&loop, &console, &terminal, say] {
    loop.post([&console, &terminal, say] {
      say("ready");
      terminal.setPrompt(console.prompt());
      terminal.resume();
    });
  });
  host.run(loop);

  ending = true;
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  terminal.stop();
  web.setPeers(nullptr);
  std::fflush(stdout);
  return qv::programEnds(0);
}
