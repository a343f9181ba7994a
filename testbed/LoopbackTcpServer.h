#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

// The TCP side of a fake server: a listening socket on a loopback address, a
// thread of its own that accepts every connection and reads what arrives,
// and the verbs that act on the current connection (the one the last
// `Accept` took). What the bytes mean is the derived fake's business: it
// decodes them in `OnReceived` with its own codec.
//
// A derived class calls `Start` at the end of its constructor and `Stop` at
// the start of its destructor, so the thread never calls a hook on an object
// that is not fully built.
class CLoopbackTcpServer {
 public:
  CLoopbackTcpServer(const CLoopbackTcpServer&) = delete;
  CLoopbackTcpServer& operator=(const CLoopbackTcpServer&) = delete;

  const std::string& Address() const { return mstrAddress; }
  std::uint16_t Port() const { return musPort; }

  // Waits for a connection that no earlier `Accept` took and makes it current.
  bool Accept(std::chrono::milliseconds aTimeout);
  // Waits until the client closed the current connection.
  bool WaitForPeerClose(std::chrono::milliseconds aTimeout);
  bool SendRaw(std::span<const std::uint8_t> aBytes);
  // End of stream on the current connection (the server's side shut down).
  void Close();
  // Connection reset: the current connection is closed with SO_LINGER 0.
  void Reset();
  std::size_t AcceptedCount();

 protected:
  // `apName` prefixes the errors thrown. `apAddress` must be a dotted
  // 127.x.y.z address. `aiRecvBufferBytes` is the receive buffer of accepted
  // connections (0: the system's default).
  CLoopbackTcpServer(const char* apName, const char* apAddress, int aiRecvBufferBytes);
  virtual ~CLoopbackTcpServer();

  void Start();
  void Stop();

  // Hooks, called on the server's thread with the lock held. Connections are
  // numbered from 0 in the order they were accepted.
  virtual void OnAccepted() = 0;
  virtual void OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) = 0;
  // The client closed (or broke) connection `auiConnection`.
  virtual void OnPeerClosed(std::size_t /*auiConnection*/) {}

  // The lock that guards every connection, and the derived fake's state for
  // them.
  std::unique_lock<std::mutex> Lock();
  // With `aLock` held: the number of the current connection.
  std::optional<std::size_t> CurrentConnection() const;
  // With `aLock` held: waits until `aReady` holds for the current connection
  // and returns its number; nullopt when none is current or time ran out.
  std::optional<std::size_t> WaitForCurrent(std::unique_lock<std::mutex>& aLock,
                                            std::chrono::milliseconds aTimeout,
                                            const std::function<bool(std::size_t)>& aReady);
  // Stops (resumes) reading every connection: what the client sends stays in
  // the socket buffers.
  void StopReading();
  void ResumeReading();
  // Any thread, without the lock: writes to connection `auiConnection`, current
  // or not. False when it is gone or the client stopped reading.
  bool SendOn(std::size_t auiConnection, std::span<const std::uint8_t> aBytes);
  // Any thread, without the lock: ends the server's side of connection
  // `auiConnection` (the client reads to the end of the stream).
  void CloseOn(std::size_t auiConnection);

 private:
  struct Connection {
    int miFd = -1;  // -1 once reset
    bool mbPeerClosed = false;
  };

  void Run();
  void Wake();
  void ReadFrom(std::size_t auiConnection);

  const char* const mpName;
  std::string mstrAddress;
  int miListenFd = -1;
  int miWakeFd = -1;
  std::uint16_t musPort = 0;

  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mbStop = false;                   // guarded by mMutex
  bool mbReading = true;                 // guarded by mMutex
  std::vector<Connection> mConnections;  // guarded by mMutex
  std::size_t muiTaken = 0;  // guarded by mMutex: connections accepted by the test
  std::thread mThread;
};

}  // namespace testbed
