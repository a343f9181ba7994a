#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avs/net/Socks5Client.h"

namespace avs {

// Datagrams through a SOCKS5 proxy's UDP relay: a control connection that
// holds the association and a UDP socket. Datagrams go to the relay with
// the SOCKS5 UDP header, or bare and straight to their target with the
// direct sends; a received datagram counts as relayed only when it comes
// from the proxy's address and relay port.
//
// Threads: as the transport: the owner associates and closes, one thread
// receives, others send.
class CUdpSocketBySocks5 final : public CSocks5Client {
 public:
  // Opens the UDP socket and a control socket.
  explicit CUdpSocketBySocks5(const SEnv& aEnv);
  ~CUdpSocketBySocks5();

  bool IsCreated() const { return mUdp.IsOpen() && mControl.IsOpen(); }
  // Wakes a thread blocked in a receive.
  void Shutdown();
  void Close();

  // Binds the UDP socket to `apLocalAddress` (any address when null) and
  // `ausPort` (0: the system chooses and the port is written back) and asks
  // the proxy for a UDP association. A failure closes both sockets.
  bool Associate(const char* apDestination, const char* apLocalAddress, std::uint16_t& ausPort);

  // Through the relay: the bytes sent with the header, or -1 (also once the
  // control connection is closed).
  int SentTo(const char* apHost, std::uint16_t ausPort, const std::uint8_t* apData, int aiLength);
  int SendToAddr(std::uint32_t auiAddress, std::uint16_t ausPort, const std::uint8_t* apData,
                 int aiLength);
  // Straight to the target: the bytes sent, or -1 when the host has no
  // address or the system refuses.
  int SendToDirect(const char* apHost, std::uint16_t ausPort, const std::uint8_t* apData,
                   int aiLength);
  int SendToAddrDirect(std::uint32_t auiAddress, std::uint16_t ausPort, const std::uint8_t* apData,
                       int aiLength);

  // Waits for one datagram: its data's length (0 or less on failure, or
  // when it was dropped with a log line: too long for `aiCapacity`, or a
  // relayed one whose header is cut short, a fragment or of an unknown
  // address type). `*apDirect` is 0 for a relayed datagram (the source is
  // the one its header names, an address or a name) and 1 for one that came
  // straight from its sender.
  int RecvFrom(std::string* apAddress, std::uint16_t* apPort, std::uint8_t* apBuffer,
               int aiCapacity, std::uint8_t* apDirect);
  // The same with a numeric source; a relayed datagram from a name is
  // dropped.
  int RecvFromAddr(std::uint32_t* apAddress, std::uint16_t* apPort, std::uint8_t* apBuffer,
                   int aiCapacity, std::uint8_t* apDirect);

  // setsockopt on the UDP socket.
  int SetOption(int aiLevel, int aiName, const void* apValue, unsigned aLength);

 private:
  int Relay(const std::vector<std::uint8_t>& aDatagram);
  struct SSource;
  int Receive(SSource& aSource, std::uint8_t* apBuffer, int aiCapacity);

  CSocketDescriptor mUdp;
  std::vector<std::uint8_t> mDatagram;  // the receiving thread's
};

}  // namespace avs
