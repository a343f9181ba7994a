#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// Datagram sockets of the testbed's UDP stand-ins, on loopback only.
namespace testbed {

// The socket address of `astrAddress` and `ausPort`; false for a text that
// is not a dotted address in 127.0.0.0/8, so nothing a test does may leave
// the machine.
bool ToLoopbackAddress(const std::string& astrAddress, std::uint16_t ausPort, sockaddr_in* apOut);

// A datagram socket bound on a loopback address (port 0: any free one)
// with a generous receive buffer, so a burst sent by the code under test is
// kept whole. Its descriptor, which the caller closes, and the port bound;
// -1 on failure.
int BindLoopbackUdp(const std::string& astrAddress, std::uint16_t ausPort,
                    std::uint16_t* apBoundPort);

}  // namespace testbed
