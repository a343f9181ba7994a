#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "avs/net/RelayFrameCodec.h"
#include "avs/net/UdpSocket.h"

namespace avs {

// Datagrams carried over one TCP connection to a relay, each in a relay
// frame (RelayFrameCodec.h, RelayBodies.h). The relay sends them on to
// their targets from a public address of its own and frames the datagrams
// that come back to it.
//
// Threads: as CUDPSocket: one receiving thread, any number of senders (one
// frame goes out at a time), the owner binding and closing.
class CUdpSocketByTcp : public CUDPSocket {
 public:
  explicit CUdpSocketByTcp(const SEnv& aEnv);
  ~CUdpSocketByTcp() override;

  // Opens a stream socket, closing an open one first.
  bool Create() override;
  // Connects to the relay that the settings file names (port 80 when it
  // gives none) and registers: `astrLocalAddress` and `ausPort` become the
  // public address and port the relay reports. Each Bind starts on a new
  // connection, so a failed one may be tried again.
  bool Bind(std::string& astrLocalAddress, std::uint16_t& ausPort) override;
  // A host text that is a dotted address or that the name lookup resolves
  // goes to the relay as an address; any other name goes as a name for the
  // relay to look up. The bytes of the frame sent, or -1 (after a 100 ms
  // pause when the connection failed, so a caller that keeps sending does
  // not spin).
  int SendTo(const char* apHost, std::uint16_t ausPort, const std::uint8_t* apData,
             int aiLength) override;
  int SendToAddr(std::uint32_t auiAddress, std::uint16_t ausPort, const std::uint8_t* apData,
                 int aiLength) override;
  // The next datagram the relay framed: its length, with its source. 0 for
  // a datagram longer than `aiCapacity` (dropped with a log line); after a
  // 100 ms pause, 0 when the connection ended (or was shut down) and -1 when
  // it failed. (RecvFrom is CUDPSocket's, over this.)
  int RecvFromAddr(std::uint32_t* apAddress, std::uint16_t* apPort, std::uint8_t* apBuffer,
                   int aiCapacity) override;

 protected:
  // Registers over the connection made, with the codec holding whatever the
  // connection brought before; writes the public address and port.
  bool Register(std::string& astrPublicAddress, std::uint16_t& ausPublicPort);

  CRelayFrameCodec mCodec;

 private:
  int SendBody(const std::vector<std::uint8_t>& aBody);

  std::mutex mSendLock;  // one frame on the connection at a time
  std::vector<std::uint8_t> mReadChunk;  // the receiving thread's
};

}  // namespace avs
