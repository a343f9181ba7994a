#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "avs/base/Env.h"

// Steps shared by the sockets that speak to the TCP relay, directly or
// through an HTTP proxy tunnel.
namespace avs {

class CSocketDescriptor;
class CRelayFrameCodec;

// How long the relay may take to answer a registration or a stream connect.
inline constexpr std::int64_t kRelayAnswerTimeoutMs = 5000;

// Connects a stream socket to a host text (dotted, or a name to look up).
// `apWhat` names the peer in the log line of a failure.
bool ConnectStream(CSocketDescriptor& aSocket, const SEnv& aEnv, const std::string& astrHost,
                   std::uint16_t ausPort, const char* apWhat);

// Sends `aRequest` and waits up to kRelayAnswerTimeoutMs for the relay's
// next whole frame, reading into `aCodec` (whose buffered bytes count
// first), and deciphers it into `aAnswer`. Bytes that follow the frame stay
// in the codec. False, with a log line naming `apWhat`, when the request
// cannot be sent, on time-out or when the connection ends.
bool AskRelay(const CSocketDescriptor& aSocket, CRelayFrameCodec& aCodec, const SEnv& aEnv,
              const char* apWhat, std::span<const std::uint8_t> aRequest,
              std::vector<std::uint8_t>& aAnswer);

}  // namespace avs
