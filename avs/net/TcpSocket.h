#pragma once

#include <cstdint>

#include "avs/net/SocketDescriptor.h"

namespace avs {

// The engine's blocking IPv4 stream socket: the plain path of the stream
// transport and the base of the HTTP tunnel socket. The socket is opened on
// construction. No operation has a time-out.
class CTCPSocket : public CSocketBase {
 public:
  explicit CTCPSocket(const SEnv& aEnv);
  virtual ~CTCPSocket();  // closes the socket

  // True when construction opened a socket (and it is not closed yet).
  bool IsCreated() const { return mDescriptor.IsOpen(); }

  // Proxy settings of the tunnel socket; the plain socket has none.
  virtual void SetProxy(const char* apHost, std::uint16_t ausPort, const char* apUser,
                        const char* apPassword);
  // Connects to a host text (dotted, or a name to look up). A failed
  // connection closes the socket.
  virtual bool Connect(const char* apHost, std::uint16_t ausPort);

  // Shuts the socket down both ways and closes it. Always true.
  bool Close();
  // One read: the count (0 at the end of the stream), or a negative result
  // with the line "Recv( )  ß∞‹!" when the read fails.
  virtual int Recv(std::uint8_t* apBuffer, int aiSize);
  // Sends every byte, in order. The count sent: less than `aiLength` when
  // the system would block (after a 100 ms pause), 0 when it fails (the
  // line "send()  ß∞‹!" is printed and the socket closed).
  int Send(const std::uint8_t* apData, int aiLength);
  // Binds to a host text (any address when null or empty) and a port; a
  // port of 0 is replaced by the one the system chose.
  bool Bind(const char* apLocalAddress, std::uint16_t& ausPort);
  // Listens with a backlog of 128; a refusal closes the socket.
  bool Listen();
  // One connection: its descriptor, which the caller then owns, or -1.
  int Accept();

 private:
  int miLastRead = 0;  // the result of the last Recv
};

}  // namespace avs
