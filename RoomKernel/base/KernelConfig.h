#pragma once

#include <cstdint>

// Wire constants of the room protocol, and the service's compiled-in
// addresses. The constants are part of what the room server speaks, not
// secrets: every frame codec and the relay frame read them from here, and
// nothing uses them to protect local data.
namespace roomkernel {

// Blowfish key of the room frame and of the media relay frame.
inline constexpr char kRoomFrameKey[] = "Qmu;7zoK";
inline constexpr int kRoomFrameKeyLength = 8;

// Where the room server's verification links point: the "/identify/" page of
// the chat service's web host. Service configuration; a broadcast from the
// server that carries a link starting with this is a verification request.
inline constexpr char kIdentifyLinkPrefix[] = "http://chat.quaver.example/identify/";

// The push server: a host name (or dotted address) and port. The endpoints
// setting ("push.host", "push.port") overrides them.
inline constexpr char kPushServerHost[] = "push.quaver.example";
inline constexpr std::uint16_t kPushServerPort = 5000;

}  // namespace roomkernel
