#pragma once

#include <cstdint>

// Wire constants of the account-server protocol. The server speaks them; they
// are not secrets, and nothing uses them to protect local data.
namespace omg {

// Blowfish key of every account datagram.
inline constexpr char kAccountFrameKey[] = "Zr#4wTvn";
inline constexpr int kAccountFrameKeyLength = 8;

// Session key that frames carry until a login or redirect answer hands out the
// server's own (32 lower-case hex characters).
inline constexpr char kDefaultSessionKey[] = "7b1e93a0d4c68f25e0a1b97c3d56f804";

// Fixed value the client writes after every enciphered frame.
inline constexpr std::uint32_t kFrameTrailer = 101100;

}  // namespace omg

namespace omg {

// The account servers: a primary and two alternates of the same service, all
// reached on one port (until a redirect names another). Each name fits a
// pack's 30-character host field.
inline constexpr char kPrimaryServerHost[] = "acs1.quaver.example";
inline constexpr char kFirstAlternateServerHost[] = "acs2.quaver.example";
inline constexpr char kSecondAlternateServerHost[] = "acs3.quaver.example";
inline constexpr std::uint16_t kAccountServerPort = 8007;

}  // namespace omg
