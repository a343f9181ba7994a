#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "avs/base/Env.h"

// The engine's transports: one reference-counted datagram transport per
// endpoint (`IUDP`) and its stream twin (`ITCP`), made by name through
// `CreateTransport`. A transport hides how the traffic travels: straight
// out of a socket, or through a SOCKS5 proxy, an HTTP CONNECT tunnel or a
// TCP relay, chosen by the proxy kind before `Create`.
namespace avs {

// Proxy kinds (set before Create).
inline constexpr std::uint16_t kProxyNone = 0;
inline constexpr std::uint16_t kProxySocks5 = 2;
inline constexpr std::uint16_t kProxyHttpTunnel = 6;
inline constexpr std::uint16_t kProxyTcpRelay = 7;

// Last-error codes.
inline constexpr std::uint16_t kTransportOk = 0;
inline constexpr std::uint16_t kTransportOptionRefused = 4;    // the system refused SetSockOpt
inline constexpr std::uint16_t kTransportCreated = 5;          // settings or Create while created
inline constexpr std::uint16_t kTransportNotCreated = 6;       // operation needs Create first
inline constexpr std::uint16_t kTransportOpened = 7;           // Bind while bound
inline constexpr std::uint16_t kTransportNotOpened = 8;        // traffic or Close before Bind
inline constexpr std::uint16_t kTransportProxySendFailed = 19;  // a send through the proxy failed
inline constexpr std::uint16_t kTransportSendRefused = 20;     // the system refused a datagram

// Local IPv4 addresses recorded by Create, at most.
inline constexpr int kMaxLocalAddresses = 10;

// What both transports offer.
class ITransport {
 public:
  // The new count.
  virtual std::int64_t AddRef() = 0;
  // The new count; at 0 the transport closes its sockets and deletes
  // itself.
  virtual std::int64_t Release() = 0;

  // Both fail with error 5 once created.
  virtual bool SetProxyType(std::uint16_t ausKind) = 0;
  // `apUser` null keeps the user and password as they were; an empty user
  // means no authentication.
  virtual bool SetProxyServer(const char* apHost, std::uint16_t ausPort, const char* apUser,
                              const char* apPassword) = 0;
  // setsockopt on the socket that carries the traffic (Linux's own levels
  // and names).
  virtual bool SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) = 0;
  // Wakes a thread blocked in the socket; it takes no more traffic. Always
  // true.
  virtual bool Shutdown() = 0;

  // The time-out setting: stored and read back, used by nothing.
  virtual std::uint16_t GetTimeout() = 0;
  virtual std::uint16_t GetLastError() = 0;
  virtual std::uint8_t IsOpen() = 0;

 protected:
  virtual ~ITransport() = default;  // Release deletes
};

// The datagram transport. States: made (count 1) → proxy settings → Create
// → Bind (open) → traffic → Shutdown → Close → Destroy → Release to 0.
//
// Threads: the owner sets it up and closes it on one thread; one receive
// thread may sit in RecvFrom while other threads send. To stop the
// receiver: Shutdown (wakes it), join it, then Close.
class IUDP : public ITransport {
 public:
  // Builds the socket of the proxy kind and records the machine's host name
  // and IPv4 addresses.
  virtual bool Create() = 0;
  // Binds `ausPort` on `apLocalAddress` (null: any address); 0 lets the
  // system choose. The port bound is then GetBoundPort.
  virtual bool Bind(const char* apLocalAddress, std::uint16_t ausPort) = 0;

  // Sends one datagram, through the proxy when there is one. False when not
  // open (error 8), when the host has no address or the system refuses the
  // datagram (error 20), or when the proxy failed (error 19).
  virtual bool SentTo(const std::uint8_t* apData, int aiLength, const char* apHost,
                      std::uint16_t ausPort) = 0;
  // The same to an address in network byte order.
  virtual bool SendToAddr(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                          std::uint16_t ausPort) = 0;
  // Straight to the target, bypassing a SOCKS5 relay.
  virtual bool SendToDirect(const std::uint8_t* apData, int aiLength, const char* apHost,
                            std::uint16_t ausPort) = 0;
  virtual bool SendToAddrDirect(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                                std::uint16_t ausPort) = 0;

  // Waits for one datagram. `*apSize` is the buffer's capacity in and the
  // datagram's length out (0 on failure). `*apDirect` is 1 when the
  // datagram came straight from its sender rather than through a SOCKS5
  // relay. The source goes to the out pointers that are not null, and to
  // GetPeerAddress and GetPeerPort.
  virtual bool RecvFrom(std::uint8_t* apBuffer, int* apSize, std::string* apAddress,
                        std::uint16_t* apPort, std::uint8_t* apDirect) = 0;
  virtual bool RecvFromAddr(std::uint8_t* apBuffer, int* apSize, std::uint32_t* apAddress,
                            std::uint16_t* apPort, std::uint8_t* apDirect) = 0;

  // (SetSockOpt fails with error 6 before Create, 4 when refused.)

  // Closes the sockets. Not open: error 8 and nothing closed. True either
  // way. No thread may still be inside a receive (see Shutdown).
  virtual bool Close() = 0;
  // Deletes the sockets; Create may run again. Not created: error 6. True.
  virtual bool Destroy() = 0;

  // Stored; GetTimeout reads it back.
  virtual void SetTimeout(std::uint16_t ausTimeout) = 0;
  // After Bind: the local address given (plain), or the public address the
  // relay reported, or the SOCKS5 control connection's local address.
  virtual std::string GetBoundAddress() = 0;
  // The source of the last datagram received.
  virtual std::string GetPeerAddress() = 0;
  virtual std::uint16_t GetPeerPort() = 0;
  // The proxy port; after Bind the port bound (or the relay's UDP port).
  virtual std::uint16_t GetPort() = 0;
  // Entry `aiIndex` of the addresses recorded by Create; none past the
  // count; none with error 5 before Create.
  virtual std::optional<std::string> GetLocalAddress(int aiIndex) = 0;
  virtual std::uint8_t GetLocalAddressCount() = 0;
  virtual std::string GetHostName() = 0;
  // The last of the recorded addresses.
  virtual std::string GetLastLocalAddress() = 0;
  virtual std::uint16_t GetBoundPort() = 0;
  // Whether the SOCKS5 proxy still holds the control connection; false on
  // every other path.
  virtual bool IsProxyAlive() = 0;
  // Whether the path's socket exists: error 8 when not, 0 when it does.
  virtual bool HasSocket() = 0;

 protected:
  ~IUDP() override = default;
};

// The stream transport, made and released like IUDP.
class ITCP : public ITransport {
 public:
  // Builds the socket of `ausKind` with its proxy settings. Error 5 when
  // created.
  virtual bool Create(std::uint16_t ausKind, const char* apHost, std::uint16_t ausPort,
                      const char* apUser, const char* apPassword) = 0;
  // Binds and listens; a port of 0 is replaced by the one chosen. Error 7
  // when already open; sets open.
  virtual bool Listen(const char* apLocalAddress, std::uint16_t* apPort) = 0;
  // Listens (backlog 128) and accepts one connection: its descriptor, which
  // the caller owns, or -1 (error 7 when not open).
  virtual int Accept() = 0;
  virtual bool Connect(const char* apHost, std::uint16_t ausPort) = 0;
  // True when more than 0 bytes went out.
  virtual bool Send(const std::uint8_t* apData, int aiLength) = 0;
  // One read: the count when above 0, else 0.
  virtual int Recv(std::uint8_t* apBuffer, int aiSize) = 0;
  // Not open: error 8, false.
  virtual bool Close() = 0;
  // Not created: error 6.
  virtual void Destroy() = 0;

  // Stored; always true.
  virtual bool SetTimeout(std::uint16_t ausTimeout) = 0;
  // The socket's descriptor, -1 without one.
  virtual int GetSocket() = 0;
  // Every setting back to its first value; the sockets are closed. True.
  virtual bool Reset() = 0;
  // Error 8 when the path's socket is missing, else 0. Returns 0.
  virtual int UpdateError() = 0;

 protected:
  ~ITCP() override = default;
};

// Makes a transport by name: "UDP" gives a datagram transport, "TCP" a
// stream one, each with a count of 1 that the caller owns. Any other kind,
// a kind that does not match the pointer's type, or a null kind or pointer
// fails with a log line and leaves `*appOut` untouched. `aEnv`'s objects
// must outlive the transport.
bool CreateTransport(const char* apKind, IUDP** appOut, const SEnv& aEnv = SEnv());
bool CreateTransport(const char* apKind, ITCP** appOut, const SEnv& aEnv = SEnv());

}  // namespace avs
