/*
 * Reads and writes INI-style settings files and derives the relay server from one. ReadLines loads
 * the whole file; FindValue and ListNames then walk its trimmed lines with case-insensitive
 * section and key matching and ";" comments. CopyOut and CopyList put results into caller buffers
 * cut to size. WriteProfileString rebuilds the whole text and swaps it in through ReplaceFile.
 * ReadProfileInt and ReadProfileValue scan with their own case-sensitive prefix matching, and
 * ReadRelayServer combines a string read and an int read with length, character and range checks.
 */
#include "avs/net/RelaySettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace avs {
namespace {

constexpr char kCommentMark = ';';
constexpr char kConfigFolder[] = "quaver";

// Only these ASCII blanks are trimmed; bytes above 127 never are.
bool IsBlank(char acValue) {
  return acValue == ' ' || acValue == '\t' || acValue == '\r' || acValue == '\n' ||
         acValue == '\v' || acValue == '\f';
}

std::string_view TrimEnd(std::string_view aText) {
  while (!aText.empty() && IsBlank(aText.back())) aText.remove_suffix(1);
  return aText;
}

std::string_view Trim(std::string_view aText) {
  aText = TrimEnd(aText);
  while (!aText.empty() && IsBlank(aText.front())) aText.remove_prefix(1);
  return aText;
}

// Only ASCII letters match regardless of case; any other byte must be equal.
bool EqualNoCase(std::string_view aA, std::string_view aB) {
  if (aA.size() != aB.size()) return false;
  for (std::size_t i = 0; i < aA.size(); ++i) {
    if (ToUpperAscii(aA[i]) != ToUpperAscii(aB[i])) return false;
  }
  return true;
}

// The name of a header line "[name]" (at least the two brackets); nothing
// for any other line.
std::optional<std::string_view> HeaderName(std::string_view aLine) {
  // "[]" gives an empty name. Lines are trimmed before they get here, so "[a]  " is a header, but
  // "[a] x" is not.
  if (aLine.size() < 2 || aLine.front() != '[' || aLine.back() != ']') return std::nullopt;
  return aLine.substr(1, aLine.size() - 2);
}

bool IsComment(std::string_view aTrimmedLine) {
  return !aTrimmedLine.empty() && aTrimmedLine.front() == kCommentMark;
}

// One pair of matching quotes taken off a text of at least 2 characters.
std::string_view Unquote(std::string_view aText) {
  // "'abc'" gives abc, while "'abc\"" and a lone quote stay as they are.
  if (aText.size() >= 2 && (aText.front() == '"' || aText.front() == '\'') &&
      aText.back() == aText.front()) {
    return aText.substr(1, aText.size() - 2);
  }
  return aText;
}

// The key part of an entry line (before its first "=", end trimmed) and
// whether it has an "=".
struct SEntry {
  std::string_view mKey;
  std::optional<std::string_view> mValue;  // after the first "="
};

// The value is left untrimmed for the caller; "a=b=c" gives key a and value "b=c".
SEntry SplitEntry(std::string_view aTrimmedLine) {
  const std::size_t equals = aTrimmedLine.find('=');
  if (equals == std::string_view::npos) return {TrimEnd(aTrimmedLine), std::nullopt};
  return {TrimEnd(aTrimmedLine.substr(0, equals)), aTrimmedLine.substr(equals + 1)};
}

// Every line of a file, without its line feed; nothing when it cannot be
// read.
std::optional<std::vector<std::string>> ReadLines(const char* apPath) {
  // "e": a program started meanwhile must not inherit it.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(apPath, "rbe"), &std::fclose);
  if (!file) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  // Lines are split at line feeds only. A carriage return stays in the line until Trim, or
  // ReadProfileValue's own check, removes it.
  for (int c; (c = std::getc(file.get())) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  // A last line without a line feed still counts; the empty text after a final line feed does not.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

int CopyOut(std::string_view aText, char* apBuffer, int aiSize) {
  // Callers guarantee aiSize is at least 1. With size 4, "hello" becomes "hel" and the result is
  // 3.
  const std::size_t length = std::min(aText.size(), static_cast<std::size_t>(aiSize - 1));
  std::memcpy(apBuffer, aText.data(), length);
  apBuffer[length] = '\0';
  return static_cast<int>(length);
}

// Names, each followed by a zero byte, and one more zero byte at the end,
// within `aiSize` bytes.
int CopyList(const std::vector<std::string_view>& aNames, char* apBuffer, int aiSize) {
  apBuffer[0] = '\0';
  // A 1-byte buffer holds only the empty text.
  if (aiSize < 2) return 0;
  apBuffer[1] = '\0';
  const auto size = static_cast<std::size_t>(aiSize);
  std::size_t at = 0;
  for (const std::string_view name : aNames) {
    // Room for the name's zero byte and the list's.
    if (at + 2 >= size) break;
    const std::size_t room = size - 2 - at;
    const std::size_t length = std::min(name.size(), room);
    std::memcpy(apBuffer + at, name.data(), length);
    at += length;
    apBuffer[at++] = '\0';
    if (length < name.size()) break;
  }
  apBuffer[at] = '\0';
  // The count leaves out the list's final zero byte; an empty list gives 0.
  return at == 0 ? 0 : static_cast<int>(at) - 1;
}

std::optional<std::string_view> FindValue(const std::vector<std::string>& aLines,
                                          std::string_view aSection, std::string_view aKey) {
  bool inSection = false;
  for (const std::string& raw : aLines) {
    const std::string_view line = Trim(raw);
    if (IsComment(line)) continue;
    const std::optional<std::string_view> header = HeaderName(line);
    if (!inSection) {
      // Only a header can open the section; everything before it and in other sections is skipped.
      inSection = header && EqualNoCase(*header, aSection);
      continue;
    }
    // The next header ends the search, so a later section with the same name is never looked at.
    if (header) return std::nullopt;
    const SEntry entry = SplitEntry(line);
    if (!EqualNoCase(entry.mKey, aKey)) continue;
    return entry.mValue;  // a matching key without "=" ends the search too
  }
  return std::nullopt;
}

std::vector<std::string_view> ListNames(const std::vector<std::string>& aLines,
                                        const char* apSection) {
  std::vector<std::string_view> names;
  bool inSection = false;
  for (const std::string& raw : aLines) {
    const std::string_view line = Trim(raw);
    if (line.empty() || IsComment(line)) continue;
    const std::optional<std::string_view> header = HeaderName(line);
    // A null section lists the section names; otherwise the keys of the first matching section are
    // listed.
    if (apSection == nullptr) {
      if (header) names.push_back(*header);
      continue;
    }
    if (header) {
      // As in FindValue, only the first matching section is listed.
      if (inSection) break;
      inSection = EqualNoCase(*header, apSection);
      continue;
    }
    if (inSection) names.push_back(SplitEntry(line).mKey);
  }
  return names;
}

// Writes `aText` to a new file beside `apPath` and puts it in its place.
bool ReplaceFile(const char* apPath, const std::string& aText) {
  // mkostemp replaces the six X characters. The file lies in the same folder as the target, so
  // rename puts it in place in one step.
  std::string temporary = std::string(apPath) + ".XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return false;
  std::size_t written = 0;
  while (written < aText.size()) {
    const ssize_t count = ::write(descriptor, aText.data() + written, aText.size() - written);
    // An interrupted write is retried; any other error, or a write of 0 bytes, stops the loop
    // short.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  // fsync runs before the rename, so the new text is on disk before it takes the old name.
  const bool complete = written == aText.size() && ::fsync(descriptor) == 0;
  // On any failure the temporary file is removed and the original stays as it was.
  if (::close(descriptor) != 0 || !complete || std::rename(temporary.c_str(), apPath) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string EntryLine(const char* apKey, const char* apValue) {
  return std::string(apKey) + "=" + apValue + "\n";
}

// Letters, digits and ".", "-", "_" only: no blank, colon, CR or LF can pass.
bool IsHostCharacter(char acValue) {
  return (acValue >= 'a' && acValue <= 'z') || (acValue >= 'A' && acValue <= 'Z') ||
         (acValue >= '0' && acValue <= '9') || acValue == '.' || acValue == '-' || acValue == '_';
}

}  // namespace

char ToUpperAscii(char acValue) {
  return acValue >= 'a' && acValue <= 'z' ? static_cast<char>(acValue - 'a' + 'A') : acValue;
}

int ReadProfileString(const char* apSection, const char* apKey, const char* apDefault,
                      char* apBuffer, int aiSize, const char* apPath) {
  // A null buffer or a size below 1 is left untouched.
  if (apBuffer == nullptr || apPath == nullptr || aiSize < 1) return 0;
  apBuffer[0] = '\0';
  const std::optional<std::vector<std::string>> lines = ReadLines(apPath);
  // A null section or key asks for a list of names instead of a value; an unreadable file falls
  // through to the default.
  if (lines && (apSection == nullptr || apKey == nullptr)) {
    return CopyList(ListNames(*lines, apSection), apBuffer, aiSize);
  }
  if (lines) {
    if (const std::optional<std::string_view> value = FindValue(*lines, apSection, apKey)) {
      // The value is trimmed and then unquoted, so blanks inside quotes stay: a value of " a " in
      // quotes gives " a ".
      return CopyOut(Unquote(Trim(*value)), apBuffer, aiSize);
    }
  }
  // The default also applies when the key is missing or its line has no "=".
  if (apDefault == nullptr) return 0;
  // The default is cut first and trimmed after, as a value read from the
  // file would have been.
  const std::string_view cut(apDefault, std::min(std::strlen(apDefault),
                                                 static_cast<std::size_t>(aiSize - 1)));
  return CopyOut(Unquote(Trim(cut)), apBuffer, aiSize);
}

std::int32_t ReadProfileInt(const char* apSection, const char* apKey, std::int32_t aiDefault,
                            const char* apPath) {
  if (apSection == nullptr || apKey == nullptr || apPath == nullptr) return aiDefault;
  const std::optional<std::vector<std::string>> lines = ReadLines(apPath);
  if (!lines) return aiDefault;
  const std::string header = std::string("[") + apSection + "]";
  const std::string_view key(apKey);
  bool inSection = false;
  for (const std::string& line : *lines) {
    if (!inSection) {
      // Untrimmed, case-sensitive prefix match: a line such as "[relay]x" also opens the section
      // "relay".
      inSection = line.starts_with(header);
      continue;
    }
    // Any line starting with "[" ends the search with the default.
    if (line.starts_with('[')) return aiDefault;
    if (!line.starts_with(key)) continue;
    const std::size_t rest = line.find_first_not_of('=', key.size());
    // The key is matched as a prefix followed directly by "=". "port=5" and "port==5" give 5,
    // while "port = 5" and "portx=5" are skipped.
    if (rest == key.size() || rest == std::string::npos) continue;  // no "=", or nothing after
    const char* const text = line.c_str() + rest;
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31 and "010" as 8. The result is cut to 32 bits, so "4294967295"
    // becomes -1.
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text) return aiDefault;  // no digits
    return static_cast<std::int32_t>(value);
  }
  return aiDefault;
}

int WriteProfileString(const char* apSection, const char* apKey, const char* apValue,
                       const char* apPath) {
  if (apSection == nullptr || apPath == nullptr) return 0;
  // There are three modes: a key with a value sets it, a key with a null value removes the entry,
  // and a null key removes the section.
  const bool setting = apKey != nullptr && apValue != nullptr;
  const std::optional<std::vector<std::string>> lines = ReadLines(apPath);
  if (!lines) {
    if (!setting) return 0;
    // "x" refuses a file created meanwhile instead of overwriting it; "e" sets close-on-exec.
    std::FILE* file = std::fopen(apPath, "wxe");
    if (file == nullptr) return 0;
    const bool written = std::fprintf(file, "[%s]\n%s=%s\n", apSection, apKey, apValue) > 0;
    return std::fclose(file) == 0 && written ? 1 : 0;
  }

  std::string text;
  bool found = false;
  bool inSection = false;
  bool done = false;
  for (const std::string& raw : *lines) {
    const std::string_view line = Trim(raw);
    const std::optional<std::string_view> header = HeaderName(line);
    // Once the change is made, every remaining line is copied. Comments are always kept, even
    // inside a removed section. Every kept line is written trimmed.
    if (done || IsComment(line)) {
      text.append(line).append("\n");
      continue;
    }
    if (!inSection) {
      if (header && EqualNoCase(*header, apSection)) {
        found = inSection = true;
        // When removing the section, its header is not copied and its entries are skipped further
        // down.
        if (apKey == nullptr) continue;  // the section goes
      }
      text.append(line).append("\n");
      continue;
    }
    if (header) {
      // The section ends: a new entry goes at its end.
      if (setting) text += EntryLine(apKey, apValue);
      text.append(line).append("\n");
      done = true;
      continue;
    }
    if (apKey == nullptr) continue;
    if (EqualNoCase(SplitEntry(line).mKey, apKey)) {
      // The first matching entry is replaced in place, or dropped when the value is null.
      if (apValue != nullptr) text += EntryLine(apKey, apValue);
      done = true;
      continue;
    }
    text.append(line).append("\n");
  }
  if (!found && apKey != nullptr) text += std::string("[") + apSection + "]\n";
  if (!done && setting) text += EntryLine(apKey, apValue);
  // A section removed up to the end of the file is a change made too.
  const bool changed = done || setting || (found && apKey == nullptr);
  // The file is rewritten in every case that reaches here; the result only tells whether anything
  // changed.
  if (!ReplaceFile(apPath, text)) return 0;
  return changed ? 1 : 0;
}

std::string ReadProfileValue(const char* apSection, const char* apKey, const char* apPath,
                             ILogSink& aLog) {
  if (apSection == nullptr || apKey == nullptr || apPath == nullptr) return {};
  const std::optional<std::vector<std::string>> lines = ReadLines(apPath);
  if (!lines) {
    LogLine(aLog, "have   no   such   file ");
    return {};
  }
  const std::string header = std::string("[") + apSection + "]";
  bool started = false;
  for (std::string_view line : *lines) {
    // Lines are not trimmed here, so one trailing carriage return is removed by hand.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!started) {
      // The section is opened by a prefix match and never closed, so later sections are searched
      // as well.
      started = line.starts_with(header);
      continue;
    }
    const std::size_t equals = line.find('=');
    // The key text may appear anywhere in the line: key "port" also matches "relay_port=9". Lines
    // starting with "#" or "//" are skipped.
    if (equals == std::string_view::npos || line.find(apKey) == std::string_view::npos ||
        line.starts_with("#") || line.starts_with("//")) {
      continue;
    }
    // Everything after the first "=" is returned untrimmed.
    return std::string(line.substr(equals + 1));
  }
  return {};
}

std::int32_t ReadProfileValueInt(const char* apSection, const char* apKey, const char* apPath,
                                 ILogSink& aLog) {
  const std::string value = ReadProfileValue(apSection, apKey, apPath, aLog);
  // Base 10; a value without leading digits, or an empty value, gives 0.
  return static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
}

std::string RelaySettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // Only absolute paths count: a relative XDG_CONFIG_HOME falls back to HOME.
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.config";
  } else {
    // With neither variable set to an absolute path, the result is an empty path.
    return {};
  }
  return folder + "/" + kConfigFolder + "/" + kRelaySettingsFileName;
}

std::optional<SRelayServer> ReadRelayServer(const SEnv& aEnv, std::uint16_t ausDefaultPort) {
  // A path set in the environment takes the place of the default settings file.
  const std::string path =
      aEnv.mstrRelaySettingsFile.empty() ? RelaySettingsFile() : aEnv.mstrRelaySettingsFile;
  // One character more than a host may have, so that a longer one is seen
  // rather than cut.
  char host[kMaxRelayHostLength + 2] = {};
  // The default host is used when the file cannot be read or has no host entry.
  const int length = ReadProfileString(kRelaySection, kRelayHostKey, kDefaultRelayHost, host,
                                       sizeof(host), path.c_str());
  const std::int32_t port =
      ReadProfileInt(kRelaySection, kRelayPortKey, ausDefaultPort, path.c_str());
  // A length above the maximum means the buffer took one character more than allowed, so the text
  // was longer.
  if (length == 0 || static_cast<std::size_t>(length) > kMaxRelayHostLength) {
    LogLine(*aEnv.mpLog, "relay settings %s: the relay host must have 1 to %zu characters",
            path.c_str(), kMaxRelayHostLength);
    return std::nullopt;
  }
  // The host goes into a proxy request line: nothing in it may end the line
  // or start another field.
  for (int i = 0; i < length; ++i) {
    // Only the characters IsHostCharacter accepts may appear anywhere in the host.
    if (!IsHostCharacter(host[i])) {
      LogLine(*aEnv.mpLog, "relay settings %s: the relay host holds a character other than "
              "letters, digits, \".\", \"-\" and \"_\"", path.c_str());
      return std::nullopt;
    }
  }
  // The port has already passed through a 32-bit cut in ReadProfileInt; values such as 0 or 70000
  // are refused here.
  if (port < 1 || port > 0xFFFF) {
    LogLine(*aEnv.mpLog, "relay settings %s: relay port %d is outside 1..65535", path.c_str(),
            static_cast<int>(port));
    return std::nullopt;
  }
  return SRelayServer{host, static_cast<std::uint16_t>(port)};
}

}  // namespace avs
