// Any file as the relay settings file: every reader stays within the
// buffer it is given and terminates what it copies, the lists end in two
// zero bytes, the relay found is one a proxy request line can carry, and a
// value written is the value read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "avs/net/RelaySettings.h"
#include "fuzz/avs/FuzzSupport.h"

namespace {

// One scratch file for the whole run, in memory where the machine offers
// it (every write of the settings is synced); the process's id keeps
// parallel workers apart.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    const std::string base = folder != nullptr && folder[0] == '/'  ? folder
                             : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                : "/tmp";
    return base + "/fuzz_relay_settings." + std::to_string(::getpid()) + ".ini";
  }();
  return path;
}

void WriteScratch(const std::uint8_t* apData, std::size_t aSize) {
  std::ofstream file(ScratchPath(), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(apData), static_cast<std::streamsize>(aSize));
  Check(static_cast<bool>(file));
}

// Guards after the buffer show a write past the size given.
constexpr char kGuard = '\x5A';

void CheckValue(const char* apSection, const char* apKey, const char* apDefault, int aiSize) {
  char buffer[80];
  std::memset(buffer, kGuard, sizeof buffer);
  const int length =
      avs::ReadProfileString(apSection, apKey, apDefault, buffer, aiSize, ScratchPath().c_str());
  for (std::size_t i = static_cast<std::size_t>(aiSize); i < sizeof buffer; ++i) Check(buffer[i] == kGuard);
  Check(length >= 0 && length < aiSize);
  Check(buffer[length] == '\0');
}

void CheckList(const char* apSection, int aiSize) {
  char buffer[80];
  std::memset(buffer, kGuard, sizeof buffer);
  const int length = avs::ReadProfileString(apSection, nullptr, nullptr, buffer, aiSize, ScratchPath().c_str());
  for (std::size_t i = static_cast<std::size_t>(aiSize); i < sizeof buffer; ++i) Check(buffer[i] == kGuard);
  Check(length >= 0);
  if (aiSize < 2) {
    Check(length == 0 && buffer[0] == '\0');
    return;
  }
  // The list ends in two zero bytes right after the result's bytes.
  Check(length + 2 <= aiSize && buffer[length] == '\0' && buffer[length + 1] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  WriteScratch(apData, aSize);
  const char* const path = ScratchPath().c_str();

  for (const int size : {1, 2, 7, 64}) {
    CheckValue(avs::kRelaySection, avs::kRelayHostKey, avs::kDefaultRelayHost, size);
    CheckValue("server", "port", nullptr, size);
    CheckList(avs::kRelaySection, size);
    CheckList(nullptr, size);
  }
  static_cast<void>(avs::ReadProfileInt(avs::kRelaySection, avs::kRelayPortKey, 80, path));
  NullLog log;
  const std::string loose = avs::ReadProfileValue(avs::kRelaySection, avs::kRelayHostKey, path, log);
  Check(loose.size() <= aSize);
  static_cast<void>(avs::ReadProfileValueInt(avs::kRelaySection, avs::kRelayPortKey, path, log));

  avs::SEnv env;
  env.mpLog = &log;
  env.mstrRelaySettingsFile = ScratchPath();
  if (const std::optional<avs::SRelayServer> relay = avs::ReadRelayServer(env, avs::kDefaultRelayPort)) {
    Check(!relay->mstrHost.empty() && relay->mstrHost.size() <= avs::kMaxRelayHostLength);
    Check(relay->mstrHost.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") ==
          std::string::npos);
    Check(relay->musPort >= 1);
  }

  // What the settings dialog writes is what the transports read next.
  if (avs::WriteProfileString(avs::kRelaySection, avs::kRelayHostKey, "relay.test", path) == 1) {
    char host[32];
    avs::ReadProfileString(avs::kRelaySection, avs::kRelayHostKey, nullptr, host, sizeof host, path);
    Check(std::string_view(host) == "relay.test");
  }
  ::unlink(path);
  return 0;
}
