// quaver-local-service: the whole service on loopback, for running the client
// against it. Writes the endpoints file, prints "ready FILE", then logs what
// happens, one line each, until SIGINT or SIGTERM (or "quit" on standard
// input). Standard input also takes "drop USERID": the room server drops that
// user's connections, and "busy LINES USERID": the demo members say LINES
// lines a second in room 101, a third of them whispered to USERID, with a
// gift and a loudspeaker line now and then ("busy 0 0" stops them; each line
// is logged with the time it was sent). Unless --quiet is given, two demo members sit in room
// 101 and a scripted member speaks on its mic 1 with a moving test picture
// and a tone.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "testbed/local/LocalService.h"

namespace {

std::mutex gOutputLock;

void Say(const std::string& astrLine) {
  std::lock_guard<std::mutex> lock(gOutputLock);
  std::fprintf(stdout, "%s\n", astrLine.c_str());
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr, "usage: quaver-local-service --endpoints FILE [--quiet]\n");
  return 2;
}

// More would be no room a person could read.
constexpr unsigned long kMostBusyLines = 1000;

// Reads commands until "quit" or the end of input; the end of input alone
// leaves the service running (it may run in the background).
void ReadCommands(testbed::local::CLocalService& aService) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") {
      ::kill(::getpid(), SIGTERM);
      return;
    }
    if (line.rfind("drop ", 0) == 0) {
      char* end = nullptr;
      const long long user = std::strtoll(line.c_str() + 5, &end, 10);
      if (end == line.c_str() + 5 || *end != '\0') {
        Say("error: drop takes a user id");
        continue;
      }
      Say(aService.DropRoomUser(user) ? "dropped " + std::to_string(user)
                                      : "error: user " + std::to_string(user) + " has no room connection");
      continue;
    }
    if (line.rfind("busy ", 0) == 0) {
      unsigned long rate = 0;
      long long user = 0;
      char rest = 0;
      if (std::sscanf(line.c_str() + 5, "%lu %lld %c", &rate, &user, &rest) != 2 || rate > kMostBusyLines) {
        Say("error: busy takes the lines a second (0 to " + std::to_string(kMostBusyLines) +
            ") and the user to whisper to");
        continue;
      }
      if (!aService.SetBusy(static_cast<unsigned>(rate), user)) {
        Say("error: the demo members are not here (--quiet)");
        continue;
      }
      Say(rate == 0 ? std::string("busy: off")
                    : "busy: " + std::to_string(rate) + " lines a second, whispering to " + std::to_string(user));
      continue;
    }
    if (!line.empty()) Say("error: unknown command (drop USERID, busy LINES USERID, quit)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || std::strcmp(argv[1], "--endpoints") != 0) return Usage();
  if (argc == 4 && std::strcmp(argv[3], "--quiet") != 0) return Usage();
  const bool quiet = argc == 4;
  const std::string path = argv[2];

  // The quit signals are taken by sigwait below, so every thread started
  // from here on keeps them blocked; a write to a closed socket only fails.
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  testbed::local::CLocalService service(Say, !quiet);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "quaver-local-service: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  const std::string text = service.EndpointsText();
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "quaver-local-service: cannot write %s\n", path.c_str());
    return 1;
  }
  const std::size_t pictures = service.ServePictures(QV_LOCAL_PICTURES);
  Say(pictures > 0 ? "pictures: " + std::to_string(pictures) + " from " QV_LOCAL_PICTURES
                   : "pictures: none (" QV_LOCAL_PICTURES " is missing); no faces or gift pictures");
  Say("ready " + path);

  std::thread commands([&service] { ReadCommands(service); });
  commands.detach();
  int signal = 0;
  sigwait(&quit, &signal);
  Say("stopping");
  return 0;
}
