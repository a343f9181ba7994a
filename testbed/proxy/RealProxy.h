#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testbed {

// A real proxy from the system's packages, started by a test on a free
// loopback port with its configuration in a scratch folder, running as the
// current user and ended with the test (and with the test process, should
// that die first).
class CRealProxy {
 public:
  ~CRealProxy();
  CRealProxy(const CRealProxy&) = delete;
  CRealProxy& operator=(const CRealProxy&) = delete;

  // Dante's SOCKS5 server without authentication, CONNECT, BIND and UDP
  // ASSOCIATE allowed between loopback addresses. Null when it is missing or
  // does not start; `astrWhy` says which.
  static std::unique_ptr<CRealProxy> StartDante(std::string& astrWhy);
  // tinyproxy, for CONNECT to any port; with Basic authentication when
  // `astrUser` is not empty.
  static std::unique_ptr<CRealProxy> StartTinyproxy(const std::string& astrUser,
                                                    const std::string& astrPassword,
                                                    std::string& astrWhy);
  // Where the binaries are looked for; empty when missing.
  static std::string DantePath();
  static std::string TinyproxyPath();

  std::uint16_t Port() const { return musPort; }
  // What the proxy wrote to its log so far.
  std::string Log() const;

 private:
  // Writes the configuration into the scratch folder for the port given and
  // returns the binary's arguments.
  using Configure =
      std::function<std::vector<std::string>(const std::filesystem::path&, std::uint16_t)>;

  CRealProxy() = default;
  static std::unique_ptr<CRealProxy> Start(const std::string& astrBinary, const char* apName,
                                           const Configure& aConfigure, std::string& astrWhy);
  bool Launch(const std::string& astrBinary, const std::vector<std::string>& aArguments,
              std::string& astrWhy);

  std::string mstrFolder;
  std::uint16_t musPort = 0;
  pid_t miPid = -1;
};

}  // namespace testbed
