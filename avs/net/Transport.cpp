/*
 * Implements CreateTransport. Each overload checks the kind against its own, "UDP" or "TCP", and
 * only then stores a new transport, so a mismatch leaves the out pointer as it was.
 */
#include "avs/net/Transport.h"

#include <cstring>

#include "avs/net/Tcp.h"
#include "avs/net/Udp.h"

namespace avs {
namespace {

constexpr char kDatagramKind[] = "UDP";
constexpr char kStreamKind[] = "TCP";

// Checks the kind against the one the caller's pointer can hold, and says
// why it cannot be made.
bool KindMatches(const char* apKind, const void* apOut, const char* apWanted, const SEnv& aEnv) {
  if (apKind == nullptr || apOut == nullptr) {
    LogLine(*aEnv.mpLog, "CreateTransport: no kind or no place for the transport");
    return false;
  }
  if (std::strcmp(apKind, apWanted) == 0) return true;
  // A known kind asked for through the other overload gets a message of its own; any other text is
  // logged cut to 32 characters, so a 40-character kind shows only its first 32.
  if (std::strcmp(apKind, kDatagramKind) == 0 || std::strcmp(apKind, kStreamKind) == 0) {
    LogLine(*aEnv.mpLog, "CreateTransport: a \"%s\" transport was asked for as \"%s\"", apKind,
            apWanted);
  } else {
    LogLine(*aEnv.mpLog, "CreateTransport: unknown transport kind \"%.32s\"", apKind);
  }
  return false;
}

}  // namespace

bool CreateTransport(const char* apKind, IUDP** appOut, const SEnv& aEnv) {
  if (!KindMatches(apKind, appOut, kDatagramKind, aEnv)) return false;
  *appOut = new CUDP(aEnv);
  return true;
}

bool CreateTransport(const char* apKind, ITCP** appOut, const SEnv& aEnv) {
  if (!KindMatches(apKind, appOut, kStreamKind, aEnv)) return false;
  *appOut = new CTCP(aEnv);
  return true;
}

}  // namespace avs
