#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// The frame of the proxy fakes: a listening socket on 127.0.0.1 and one
// thread per accepted connection that runs the fake's script with blocking
// calls (proxies speak in turns, so a script reads more plainly than a poll
// loop). Stopping shuts every socket down, which ends each script's blocked
// call, and joins the threads.
namespace testbed {

using Bytes = std::vector<std::uint8_t>;

// Blocking helpers on descriptors, with time-outs where a peer may stay
// silent. Writes go out whole or fail.
bool WriteAll(int aiFd, std::span<const std::uint8_t> aBytes);
bool WriteText(int aiFd, const std::string& astrText);
// Exactly `auiCount` bytes within `aTimeout`; nothing on time-out or end of
// stream.
std::optional<Bytes> ReadExactly(int aiFd, std::size_t auiCount, std::chrono::milliseconds aTimeout);
// What one read brings within `aTimeout`; nothing on time-out, end of stream
// or error.
std::optional<Bytes> ReadSome(int aiFd, std::chrono::milliseconds aTimeout);
// Reads up to and including the blank line that ends an HTTP header.
std::optional<std::string> ReadHeader(int aiFd, std::chrono::milliseconds aTimeout);
// A TCP connection to a loopback address (network byte order); -1 for any
// other address or when it fails.
int ConnectLoopback(std::uint32_t auiAddress, std::uint16_t ausPort);
// Copies bytes both ways until either side ends; shuts the other down then.
void Splice(int aiA, int aiB);
// A UDP socket bound to 127.0.0.1 on a free port; -1 on failure.
int BindLoopbackUdp(std::uint16_t* apPort);
bool IsLoopback(std::uint32_t auiAddress);

// The names a fake resolves for its peers; unknown names have no address.
class CNameTable {
 public:
  void Add(const std::string& astrName, const std::string& astrDotted);
  // Network byte order; 0 for an unknown name.
  std::uint32_t Lookup(const std::string& astrName);

 private:
  std::mutex mLock;
  std::map<std::string, std::uint32_t> mNames;  // guarded by mLock
};

class CThreadedTcpServer {
 public:
  CThreadedTcpServer(const CThreadedTcpServer&) = delete;
  CThreadedTcpServer& operator=(const CThreadedTcpServer&) = delete;

  const std::string& Address() const { return mstrAddress; }
  std::uint16_t Port() const { return musPort; }
  std::size_t AcceptedCount();
  // Waits until at least `auiCount` connections were accepted.
  bool WaitForAccepted(std::size_t auiCount, std::chrono::milliseconds aTimeout);

 protected:
  explicit CThreadedTcpServer(const char* apName);
  virtual ~CThreadedTcpServer();

  // A derived fake calls Start at the end of its constructor and Stop at
  // the start of its destructor.
  void Start();
  void Stop();
  bool Stopping();

  // Runs on the connection's own thread; the connection is closed when it
  // returns.
  virtual void Serve(int aiFd, std::size_t auiIndex) = 0;
  // Descriptors a script opens (onward connections, UDP relays) that Stop
  // must shut down too; closed by the server.
  void Adopt(int aiFd);

 private:
  void AcceptLoop();
  void Retire(int aiFd);

  const char* const mpName;
  std::string mstrAddress = "127.0.0.1";
  std::uint16_t musPort = 0;
  int miListenFd = -1;
  std::thread mAcceptor;

  std::mutex mLock;
  std::condition_variable mAccepted;
  bool mbStopping = false;            // guarded by mLock
  std::vector<int> mFds;              // guarded by mLock
  std::vector<std::thread> mThreads;  // guarded by mLock
  std::size_t muiAccepted = 0;        // guarded by mLock
};

}  // namespace testbed
