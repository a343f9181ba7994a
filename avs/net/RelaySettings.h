#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "avs/base/Env.h"

// Small settings files of sections and key=value lines:
//
//   ; a comment
//   [Server]
//   IP = relay.example
//   Port=0x1BB
//
// read and written by path; nothing is cached, so an edit counts at the next
// read. The relay transports find their relay in such a file
// ("ZellSocket.ini"), which lives in the user's configuration folder.
namespace avs {

// a-z become A-Z; every other character is returned as it is.
char ToUpperAscii(char acValue);

// The value of `apKey` in `apSection` (both compared without regard to ASCII
// case), trimmed and stripped of one pair of matching quotes, copied into
// `apBuffer` (cut to `aiSize` - 1 characters and terminated); its length.
// The first matching entry counts; a section ends at the next header, and a
// line whose first non-blank character is ";" is a comment. Not found: the
// default treated the same way, or an empty text and 0 when it is null.
//
// Listing forms: with `apKey` null, the keys of the section; with
// `apSection` null, the names of every section. Each name is followed by a
// zero byte and one more ends the list (a name that does not fit is cut so
// that the list still ends in two zero bytes within `aiSize`); the result is
// the bytes before the final zero, less one.
//
// A null buffer or path, or a size below 1, gives 0.
int ReadProfileString(const char* apSection, const char* apKey, const char* apDefault,
                      char* apBuffer, int aiSize, const char* apPath);

// The stricter reader of numbers: lines as they stand, the header exactly
// "[section]" at the start of a line, the entry exactly "key=" (case
// included, the "=" right after the key; several "=" are allowed) with a
// non-empty rest. The rest is a number in the base its prefix gives ("0x"
// hexadecimal, a leading 0 octal, else decimal); a rest without digits, a
// missing entry or an unreadable file give `aiDefault`.
std::int32_t ReadProfileInt(const char* apSection, const char* apKey, std::int32_t aiDefault,
                            const char* apPath);

// Sets `apKey` in `apSection` to `apValue`, creating the file, the section
// or the entry as needed; a null value removes the entry, a null key the
// whole section. Keys and sections are matched without regard to case; the
// other lines are kept (trimmed). The file is replaced in one step through a
// temporary file beside it, so a failure midway leaves it as it was. 1 when
// the file was changed as asked, 0 when not (a null section or path, an
// unwritable folder).
int WriteProfileString(const char* apSection, const char* apKey, const char* apValue,
                       const char* apPath);

// The looser reader: from the first line that starts with "[section]"
// (exactly) to the end of the file, the first line that holds "=" and the
// key text anywhere and does not start with "#" or "//" gives the text after
// its first "=". Empty when nothing matches; a missing file also writes
// "have   no   such   file " to `aLog`.
std::string ReadProfileValue(const char* apSection, const char* apKey, const char* apPath,
                             ILogSink& aLog = StdoutLogSink());
// The decimal number at the start of ReadProfileValue's result; 0 when there
// is none.
std::int32_t ReadProfileValueInt(const char* apSection, const char* apKey, const char* apPath,
                                 ILogSink& aLog = StdoutLogSink());

// The relay settings file.
inline constexpr char kRelaySettingsFileName[] = "ZellSocket.ini";
inline constexpr char kRelaySection[] = "Server";
inline constexpr char kRelayHostKey[] = "IP";
inline constexpr char kRelayPortKey[] = "Port";
// The service's relay, used when the file names none. A placeholder until
// the service's own host is set.
inline constexpr char kDefaultRelayHost[] = "relay.quaver.example";
// Relay ports when the file gives none: the direct connection and the one
// through an HTTP proxy.
inline constexpr std::uint16_t kDefaultRelayPort = 80;
inline constexpr std::uint16_t kDefaultTunnelRelayPort = 443;
// The longest relay host the file may give.
inline constexpr std::size_t kMaxRelayHostLength = 63;

// The user's relay settings file: $XDG_CONFIG_HOME/quaver/ZellSocket.ini,
// or ~/.config/quaver/ZellSocket.ini when the variable is unset or not an
// absolute path; empty when neither gives a folder.
std::string RelaySettingsFile();

struct SRelayServer {
  std::string mstrHost;  // a dotted address or a host name
  std::uint16_t musPort = 0;
};

// The relay named in `aEnv`'s settings file (or the user's), with the
// defaults for what it leaves out. Nothing when the file names a host that
// is too long or holds other characters than letters, digits, ".", "-" and
// "_", or a port outside 1..65535; the reason goes to `aEnv`'s log.
std::optional<SRelayServer> ReadRelayServer(const SEnv& aEnv, std::uint16_t ausDefaultPort);

}  // namespace avs
