#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::ui {

// What a second launch of the application says to the running one over the
// per-user local socket: one line, "reopen". The running instance answers it
// as a reopen (the hall when signed in, else the login window).
namespace instance_message {

inline constexpr std::string_view kReopen = "reopen\n";
// A peer that sends more than this without a complete message is dropped.
inline constexpr std::size_t kMaxBytes = 64;

enum class Verdict {
  kIncomplete,  // wait for more bytes
  kReopen,      // a complete reopen request
  kInvalid,     // anything else: drop the connection
};

// Judges the bytes a peer has sent so far.
Verdict judge(std::span<const std::uint8_t> received);

}  // namespace instance_message
}  // namespace qv::ui
