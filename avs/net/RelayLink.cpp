/*
 * Helpers for the relay handshake. ConnectStream resolves a host text and connects the socket;
 * AskRelay sends one framed request through the codec and reads until the codec yields the next
 * frame. Each logs one line on failure and returns false, leaving the socket to the caller.
 */
#include "avs/net/RelayLink.h"

#include "avs/net/NetAddress.h"
#include "avs/net/RelayFrameCodec.h"
#include "avs/net/SocketDescriptor.h"

namespace avs {

bool ConnectStream(CSocketDescriptor& aSocket, const SEnv& aEnv, const std::string& astrHost,
                   std::uint16_t ausPort, const char* apWhat) {
  std::uint32_t address = 0;
  // A name goes through the environment's resolver; a dotted text that is not a valid address also
  // fails here.
  if (!ResolveIPv4(*aEnv.mpResolver, astrHost.c_str(), &address)) {
    LogLine(*aEnv.mpLog, "%s %s has no IPv4 address", apWhat, astrHost.c_str());
    return false;
  }
  if (!aSocket.ConnectIPv4(address, ausPort)) {
    LogLine(*aEnv.mpLog, "cannot connect to the %s at %s:%u", apWhat, astrHost.c_str(),
            static_cast<unsigned>(ausPort));
    return false;
  }
  return true;
}

bool AskRelay(const CSocketDescriptor& aSocket, CRelayFrameCodec& aCodec, const SEnv& aEnv,
              const char* apWhat, std::span<const std::uint8_t> aRequest,
              std::vector<std::uint8_t>& aAnswer) {
  // Counted from before the request, so an answer's wait never starts late.
  const std::int64_t deadline = aEnv.mpClock->NowMs() + kRelayAnswerTimeoutMs;
  std::vector<std::uint8_t> frame;
  int error = 0;
  // Packing takes a sequence number even when the send that follows fails.
  const bool packed = aCodec.Pack(aRequest, frame) == CRelayFrameCodec::kOk;
  if (packed) aSocket.SendAll(frame, &error);
  // SendAll runs only when packing worked; either failure ends the request with the same log line.
  if (!packed || error != 0) {
    LogLine(*aEnv.mpLog, "relay: the %s could not be sent", apWhat);
    return false;
  }
  std::vector<std::uint8_t> chunk;
  for (;;) {
    std::uint16_t sequence = 0;
    // Unpack comes first, so bytes already buffered in the codec can answer before the socket is
    // read.
    const int unpacked = aCodec.Unpack(aAnswer, sequence);
    if (unpacked == CRelayFrameCodec::kOk) return true;
    if (unpacked == CRelayFrameCodec::kUndecipherable) {
      LogLine(*aEnv.mpLog, "relay: dropped a frame whose body does not decipher");
      // An undecipherable frame is already out of the buffer, so the loop goes on to the next one
      // instead of giving up.
      continue;
    }
    const CSocketDescriptor::EWait wait = aSocket.WaitReadable(*aEnv.mpClock, deadline);
    if (wait == CSocketDescriptor::EWait::kTimedOut) {
      LogLine(*aEnv.mpLog, "relay: no answer to the %s within %lld ms", apWhat,
              static_cast<long long>(kRelayAnswerTimeoutMs));
      return false;
    }
    // Reading at most FreeSpace bytes keeps Append from refusing the chunk and emptying the
    // buffer.
    chunk.resize(aCodec.FreeSpace());
    // Any wait result other than readable or timed out counts as the end of the connection, as
    // does a read of 0 bytes.
    const int count = wait == CSocketDescriptor::EWait::kReadable ? aSocket.ReceiveSome(chunk) : -1;
    if (count <= 0) {
      LogLine(*aEnv.mpLog, "relay: the connection ended before the answer to the %s", apWhat);
      return false;
    }
    // The Append result is not checked, because the chunk was sized to fit.
    aCodec.Append(std::span(chunk).first(static_cast<std::size_t>(count)));
  }
}

}  // namespace avs
