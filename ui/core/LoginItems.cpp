/*
 * Manages autostart entries for one program in one desktop-entry folder. It writes a single entry
 * whose Exec key launches the program, and it finds or removes every .desktop file there whose
 * Exec runs that program. Writing escapes the path twice, first as a quoted Exec argument and then
 * as a string value; reading undoes the two in reverse order, through execValue and then
 * firstWord. An entry counts as the program's when its first Exec word is an absolute path equal
 * to the program, either lexically or as the same file. The folder and the program are fixed at
 * construction.
 */
#include "ui/core/LoginItems.h"

#include <optional>
#include <system_error>
#include <utility>

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"
#include "client/platform/Paths.h"

namespace qv::ui {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

// A quoted argument of an "Exec" key: inside the quotes these four take a
// backslash, and "%" (the start of a field code) is doubled.
std::string quotedArgument(std::string_view word) {
  // Example: /opt/a"b becomes "/opt/a\"b", and 100% becomes "100%%".
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  out += '"';
  return out;
}

// The escapes every string value may carry, written.
std::string escapedValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // Backslashes are doubled so that the ones quotedArgument added survive the reader's value
    // unescaping: \" is stored as \\".
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// ... and read.
std::string unescapedValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone trailing backslash is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (const char next = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += next; break;
    }
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The value of the main group's "Exec" key, escapes read; nothing when the
// bytes hold no such key.
std::optional<std::string> execValue(std::string_view bytes) {
  bool inGroup = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = trimmed(bytes.substr(0, end));
    // Keys are read only inside the [Desktop Entry] group, where comment lines are skipped; any
    // other group header ends it, and the first Exec found there is returned.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (line.starts_with('[')) {
      inGroup = line == kGroup;
      continue;
    }
    if (!inGroup || line.starts_with('#')) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "Exec") continue;
    return unescapedValue(trimmed(line.substr(equals + 1)));
  }
  return std::nullopt;
}

// The command's first word, its quoting and field-code escapes read.
std::string firstWord(std::string_view command) {
  std::string word;
  std::size_t i = command.find_first_not_of(" \t");
  if (i == std::string_view::npos) return word;
  // A quoted word ends at its closing quote, and a backslash takes the next character; an unquoted
  // word ends at a space or tab. A doubled % reads as one % in both cases. Example: "/opt/my
  // app/q" --x gives /opt/my app/q.
  const bool quoted = command[i] == '"';
  if (quoted) ++i;
  for (; i < command.size(); ++i) {
    const char c = command[i];
    if (quoted && c == '"') break;
    if (!quoted && (c == ' ' || c == '\t')) break;
    if (quoted && c == '\\' && i + 1 < command.size()) {
      word += command[++i];
    } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      word += '%';
      ++i;
    } else {
      word += c;
    }
  }
  return word;
}

bool hasControlCharacter(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

LoginItems::LoginItems(std::filesystem::path folder, std::filesystem::path program)
    : mFolder(std::move(folder)), mProgram(std::move(program)) {}

std::filesystem::path LoginItems::folderOf(const Paths& paths) {
  // The folder sits beside the config folder: a configDir of ~/.config/quaver gives
  // ~/.config/autostart.
  if (paths.configDir().empty()) return {};
  return paths.configDir().parent_path() / "autostart";
}

std::filesystem::path LoginItems::runningProgram() {
  std::error_code error;
  // This is empty when the link cannot be read.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program;
}

std::string LoginItems::entryText(const std::filesystem::path& program) {
  const std::string file = program.string();
  // An empty path, or one holding control characters such as a newline that would split the Exec
  // line, gives empty text, which addAppAsLoginItem treats as failure.
  if (file.empty() || hasControlCharacter(file)) return {};
  return std::string(kGroup) +
         "\n"
         "Type=Application\n"
         "Name=Quaver\n"
         "Exec=" +
         escapedValue(quotedArgument(file)) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool LoginItems::entryRuns(std::string_view bytes, const std::filesystem::path& program) {
  const std::optional<std::string> command = execValue(bytes);
  if (!command || program.empty()) return false;
  const std::filesystem::path file = firstWord(*command);
  // A bare name is looked up in the search path: never this file for sure.
  if (!file.is_absolute()) return false;
  if (file.lexically_normal() == program.lexically_normal()) return true;
  std::error_code error;
  // Lexical equality catches the same spelling; equivalent also matches another path to the same
  // file, and any error, such as a missing file, counts as no match.
  return std::filesystem::equivalent(file, program, error) && !error;
}

bool LoginItems::addAppAsLoginItem() {
  const std::string text = entryText(mProgram);
  if (mFolder.empty() || text.empty()) {
    Log("login items: nowhere to start %s from", mProgram.c_str());
    return false;
  }
  if (!writeFileAtomically(mFolder / kEntryName, text)) return false;
  Log("login items: wrote %s", (mFolder / kEntryName).c_str());
  return true;
}

bool LoginItems::entriesRunningProgram(std::vector<std::filesystem::path>* found) const {
  if (mFolder.empty() || mProgram.empty()) return false;
  std::error_code error;
  std::filesystem::directory_iterator entries(mFolder, error);
  // No folder, no entries.
  if (error) return error == std::errc::no_such_file_or_directory;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    const std::filesystem::path& path = entry.path();
    std::error_code skip;
    if (path.extension() != ".desktop" || !entry.is_regular_file(skip)) continue;
    // Files that are too large, or whose size cannot be read, are skipped without being read;
    // matching files that cannot be read are skipped as well.
    if (entry.file_size(skip) > kMaxEntryBytes || skip) continue;
    const std::optional<std::string> bytes = readWholeFile(path);
    if (bytes && entryRuns(*bytes, mProgram)) found->push_back(path);
  }
  // A read error during the loop makes the whole search fail, even after matches were collected.
  if (error) {
    Log("login items: could not read %s: %s", mFolder.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

bool LoginItems::deleteAppFromLoginItem() {
  std::vector<std::filesystem::path> entries;
  // When the search fails, the matches it did find are still removed, but the result stays false.
  bool removedAll = entriesRunningProgram(&entries);
  for (const std::filesystem::path& path : entries) {
    std::error_code error;
    if (!std::filesystem::remove(path, error)) {
      Log("login items: could not remove %s: %s", path.c_str(), error.message().c_str());
      removedAll = false;
    } else {
      Log("login items: removed %s", path.c_str());
    }
  }
  return removedAll;
}

bool LoginItems::hasAppAsLoginItem() const {
  std::vector<std::filesystem::path> entries;
  // This is false both when nothing matches and when the search failed.
  return entriesRunningProgram(&entries) && !entries.empty();
}

void LoginItems::removeLeftovers() const {
  // There is nothing to clear when no folder is known.
  if (!mFolder.empty()) removeLeftoverTemporaries(mFolder / kEntryName);
}

}  // namespace qv::ui
