/*
 * Reads "key = value" lines into a map of endpoint settings and keeps the one set the process
 * uses. Parse walks the text line by line: it strips comments and blanks, validates key and value
 * with Check, reports each rejected or repeated line with its number through the caller's sink,
 * and lets a later duplicate replace the earlier one. ReadFile wraps Parse with a size limit;
 * Find, Get and GetPort look values up. ProcessEndpoints adopts, on its first call, the file named
 * by an environment variable or else an empty set; UseEndpointsFile can install a file only before
 * that, and the adopted set is never replaced.
 */
#include "RoomKernel/base/Endpoints.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "RoomKernel/base/Diagnostics.h"

namespace {

// No '\n' here because Parse has already split lines on it.
constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kPortSuffix = ".port";
constexpr unsigned kHighestPort = 65535;
// Far beyond any endpoints file; a path to something else is refused.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Adapts WriteDiagnostic to the LineSink shape, so reports reach standard error unless a writer is
// installed.
void ToStandardError(std::string_view aLine) { roomkernel::WriteDiagnostic(stderr, aLine); }

std::string_view Trim(std::string_view aText) {
  const std::size_t first = aText.find_first_not_of(kBlanks);
  // A line of blanks only trims to an empty view.
  if (first == std::string_view::npos) return {};
  const std::size_t last = aText.find_last_not_of(kBlanks);
  return aText.substr(first, last - first + 1);
}

bool IsKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool IsPortKey(std::string_view aKey) {
  // The key must be longer than the suffix, so ".port" alone is an ordinary key.
  return aKey.size() > kPortSuffix.size() && aKey.ends_with(kPortSuffix);
}

std::optional<std::uint16_t> ParsePort(std::string_view aText) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  // The whole text must be consumed: "80x", "+80", " 80", "-1", "0" and "65536" are all refused.
  if (error != std::errc() || end != aText.data() + aText.size() || value == 0 ||
      value > kHighestPort) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Cuts a comment off: a "#" that opens the line or follows a blank. One inside
// a word (a URL's fragment) belongs to the value.
std::string_view StripComment(std::string_view aLine) {
  for (std::size_t at = aLine.find('#'); at != std::string_view::npos;
       at = aLine.find('#', at + 1)) {
    if (at == 0 || kBlanks.find(aLine[at - 1]) != std::string_view::npos) {
      return aLine.substr(0, at);
    }
  }
  return aLine;
}

// Why a "key = value" line is not one, or "" when it is.
std::string Check(std::string_view aKey, std::string_view aValue) {
  // Checks run in order and only the first failure is reported.
  if (aKey.empty()) return "no key before '='";
  for (char c : aKey) {
    if (!IsKeyCharacter(c)) {
      return "the key \"" + std::string(aKey) +
             "\" holds other characters than letters, digits, '.', '_' and '-'";
    }
  }
  if (aValue.empty()) return "no value for " + std::string(aKey);
  if (aValue.find_first_of(kBlanks) != std::string_view::npos) {
    return "the value of " + std::string(aKey) + " is more than one word";
  }
  for (unsigned char c : aValue) {
    // Bytes are read unsigned so UTF-8 bytes above 0x7F pass; only control characters below 0x20
    // and DEL fail.
    if (c < 0x20 || c == 0x7F) {
      return "the value of " + std::string(aKey) + " holds a control character";
    }
  }
  // Only keys ending in ".port" are held to the port range; other keys take any one-word value.
  if (IsPortKey(aKey) && !ParsePort(aValue)) {
    return "the value of " + std::string(aKey) + " is no port from 1 to 65535";
  }
  return {};
}

}  // namespace

CEndpoints CEndpoints::Parse(std::string_view aText, std::string astrSource,
                             const LineSink& aReport) {
  CEndpoints endpoints;
  endpoints.mstrSource = std::move(astrSource);
  // Each report names the source and the 1-based line; with no sink the line is still skipped,
  // just silently.
  const auto report = [&](std::size_t auiLine, const std::string& astrWhy) {
    if (!aReport) return;
    std::ostringstream line;
    line << "endpoints: " << endpoints.mstrSource << ":" << auiLine << ": " << astrWhy;
    aReport(line.str());
  };
  // Remembers where each key was last set, only to name that line in a duplicate report.
  std::map<std::string, std::size_t, std::less<>> lineOfKey;
  std::size_t lineNumber = 0;
  while (!aText.empty()) {
    ++lineNumber;
    const std::size_t end = aText.find('\n');
    const std::string_view raw = aText.substr(0, end);
    // A final line without '\n' is still read, and a trailing '\n' ends the loop without an extra
    // empty line.
    aText = end == std::string_view::npos ? std::string_view{} : aText.substr(end + 1);

    // Comment first, then trim, so "key = v # note" becomes "key = v".
    const std::string_view line = Trim(StripComment(raw));
    if (line.empty()) continue;
    // Splits at the first '=', so a later one stays in the value: "a = b=c" gives a the value
    // "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      report(lineNumber, "no '=' between a key and its value; line ignored");
      continue;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (const std::string why = Check(key, value); !why.empty()) {
      report(lineNumber, why + "; line ignored");
      continue;
    }
    if (const auto earlier = lineOfKey.find(key); earlier != lineOfKey.end()) {
      // The later line wins, as a reader of the file expects.
      report(lineNumber, std::string(key) + " was given on line " +
                             std::to_string(earlier->second) + " already; this line counts");
    }
    // Both the line number and the value are replaced, so a third repeat names the second line as
    // the earlier one.
    lineOfKey.insert_or_assign(std::string(key), lineNumber);
    endpoints.mValues.insert_or_assign(std::string(key), std::string(value));
  }
  return endpoints;
}

std::optional<CEndpoints> CEndpoints::ReadFile(const std::string& astrPath,
                                               const LineSink& aReport) {
  const auto fail = [&](const std::string& astrWhy) {
    if (aReport) aReport("endpoints: cannot read " + astrPath + ": " + astrWhy);
    return std::nullopt;
  };
  // The "e" flag asks glibc for close-on-exec; the unique_ptr closes the file on every return
  // path.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(astrPath.c_str(), "rbe"),
                                                             &std::fclose);
  if (!file) return fail(std::strerror(errno));
  // One byte more than allowed, to tell a file at the limit from a longer one
  // (or from a device that never ends).
  std::string text(kMaxFileBytes + 1, '\0');
  const std::size_t read = std::fread(text.data(), 1, text.size(), file.get());
  if (std::ferror(file.get())) return fail(std::strerror(errno));
  // Having read kMaxFileBytes + 1 bytes proves the file is over the limit; it is refused whole,
  // not cut short.
  if (read > kMaxFileBytes) return fail("longer than " + std::to_string(kMaxFileBytes) + " bytes");
  text.resize(read);
  // The path doubles as the source name in line reports.
  return Parse(text, astrPath, aReport);
}

std::optional<std::string> CEndpoints::Find(std::string_view aKey) const {
  const auto found = mValues.find(aKey);
  if (found == mValues.end()) return std::nullopt;
  return found->second;
}

std::string CEndpoints::Get(std::string_view aKey, std::string_view aDefault) const {
  return Find(aKey).value_or(std::string(aDefault));
}

std::uint16_t CEndpoints::GetPort(std::string_view aKey, std::uint16_t ausDefault) const {
  const std::optional<std::string> value = Find(aKey);
  // Parse let only valid ports in under port keys; any other value that is
  // no port answers with the default.
  const std::optional<std::uint16_t> port = value ? ParsePort(*value) : std::nullopt;
  return port.value_or(ausDefault);
}

// ---------------------------------------------------------------------------
// The process's setting

namespace {

struct ProcessSetting {
  std::mutex mLock;
  // Set once and never replaced: references to it stay valid.
  std::unique_ptr<const CEndpoints> mpEndpoints;  // guarded by mLock
};

ProcessSetting& Setting() {
  // A function-local static is built on first call, thread-safely, so the mutex exists before any
  // caller locks it.
  static ProcessSetting setting;
  return setting;
}

// Needs the setting's lock.
const CEndpoints& AdoptLocked(ProcessSetting& aSetting, CEndpoints aEndpoints) {
  aSetting.mpEndpoints = std::make_unique<const CEndpoints>(std::move(aEndpoints));
  if (aSetting.mpEndpoints->HasOverrides()) {
    roomkernel::PrintDiagnostic(stderr, "endpoints: overrides active from %s\n",
                                aSetting.mpEndpoints->Source().c_str());
  }
  return *aSetting.mpEndpoints;
}

CEndpoints FromEnvironment() {
  const char* path = std::getenv(endpoints::kFileVariable);
  // An unset or empty variable means an empty set, with no overrides.
  if (path == nullptr || path[0] == '\0') return CEndpoints();
  std::optional<CEndpoints> read = CEndpoints::ReadFile(path, ToStandardError);
  // ReadFile has already reported why; this adds that the built-in endpoints stay in force.
  if (!read) {
    roomkernel::PrintDiagnostic(stderr,
                                "endpoints: %s names no readable file; the product's endpoints are used\n",
                                endpoints::kFileVariable);
    return CEndpoints();
  }
  return std::move(*read);
}

}  // namespace

const CEndpoints& ProcessEndpoints() {
  ProcessSetting& setting = Setting();
  std::lock_guard<std::mutex> lock(setting.mLock);
  // Only the first caller reads the environment, under the lock, so concurrent first callers read
  // it once and all get the same set.
  if (setting.mpEndpoints) return *setting.mpEndpoints;
  return AdoptLocked(setting, FromEnvironment());
}

bool UseEndpointsFile(const std::string& astrPath) {
  // The file is read before the lock is taken, so a slow read holds up no caller of
  // ProcessEndpoints; a set adopted meanwhile still wins.
  std::optional<CEndpoints> read = CEndpoints::ReadFile(astrPath, ToStandardError);
  if (!read) return false;
  ProcessSetting& setting = Setting();
  std::lock_guard<std::mutex> lock(setting.mLock);
  // Once a set exists, from an earlier call or from ProcessEndpoints, the file is refused, so
  // every holder of the reference keeps seeing the same values.
  if (setting.mpEndpoints) {
    roomkernel::PrintDiagnostic(stderr, "endpoints: %s not used: the endpoints are in use already\n",
                                astrPath.c_str());
    return false;
  }
  AdoptLocked(setting, std::move(*read));
  return true;
}
