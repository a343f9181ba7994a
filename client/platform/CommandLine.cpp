#include "client/platform/CommandLine.h"

#include <algorithm>
#include <cstdio>

namespace qv {
namespace {

constexpr std::size_t kLineWidth = 79;

// `text` after a first column of `indent` characters, its words wrapped at
// the line width; `head` fills the first column of the first line (a
// longer head puts the text on a line of its own).
std::string column(const std::string& head, const std::string& text, std::size_t indent) {
  std::string out = head;
  std::size_t lineStart = 0;
  if (out.size() >= indent) {
    out += '\n';
    lineStart = out.size();
  }
  out.append(indent - (out.size() - lineStart), ' ');
  std::size_t used = indent;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::size_t length = end - at;
    if (!first && used + 1 + length > kLineWidth) {
      out += '\n';
      out.append(indent, ' ');
      used = indent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++used;
    }
    out.append(text, at, length);
    used += length;
    first = false;
    at = end + 1;
  }
  return out + '\n';
}

}  // namespace

CommandLine::CommandLine(Description description) : mDescription(std::move(description)) {}

const CommandLine::Option* CommandLine::find(std::string_view name) const {
  for (const Option& option : mDescription.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
  const auto fail = [this](const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", mDescription.program.c_str(),
                 why.c_str(), mDescription.program.c_str());
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(helpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argument == "-V" || argument == "--version") {
      std::fputs(versionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!argument.starts_with("--") || argument.size() == 2) {
      return fail("unexpected argument '" + std::string(argument) + "'");
    }
    const std::size_t equals = argument.find('=');
    const std::string name(argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2));
    const Option* option = find(name);
    if (option == nullptr) return fail("unknown option '--" + name + "'");
    if (option->value.empty()) {
      if (equals != std::string_view::npos) return fail("option '--" + name + "' takes no value");
      mGiven[name] = "";
    } else if (equals != std::string_view::npos) {
      mGiven[name] = std::string(argument.substr(equals + 1));
    } else if (i + 1 < argc) {
      mGiven[name] = argv[++i];
    } else {
      return fail("option '--" + name + "' needs a value (" + option->value + ")");
    }
  }
  return std::nullopt;
}

std::optional<std::string> CommandLine::value(std::string_view name) const {
  const auto given = mGiven.find(std::string(name));
  if (given == mGiven.end()) return std::nullopt;
  return given->second;
}

std::string CommandLine::helpText() const {
  std::string text = "Usage: " + mDescription.program + " [OPTION]...\n" + mDescription.summary + "\n\nOptions:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& option : mDescription.options) {
    rows.emplace_back("      --" + option.name + (option.value.empty() ? "" : "=" + option.value), option.help);
  }
  rows.emplace_back("  -h, --help", "show this help and exit");
  rows.emplace_back("  -V, --version", "show the version and exit");
  std::size_t indent = 0;
  for (const auto& [head, help] : rows) indent = std::max(indent, head.size() + 2);
  for (const auto& [head, help] : rows) text += column(head, help, indent);
  if (!mDescription.environment.empty()) {
    text += "\nEnvironment:\n";
    indent = 0;
    for (const Variable& variable : mDescription.environment) indent = std::max(indent, variable.name.size() + 4);
    // A name far longer than the others goes on a line of its own.
    indent = std::min<std::size_t>(indent, 24);
    for (const Variable& variable : mDescription.environment) text += column("  " + variable.name, variable.help, indent);
  }
  return text;
}

std::string CommandLine::versionText() const { return mDescription.program + " " + mDescription.version + "\n"; }

std::vector<CommandLine::Variable> sharedEnvironmentHelp() {
  return {
      {"QUAVER_ENDPOINTS", "an endpoints file, as --endpoints (which takes its place)"},
      {"QUAVER_RESOURCE_DIR",
       "the program's data (settings list, faces, style sheet, pictures); by default share/quaver beside the "
       "program's bin/ folder"},
      {"XDG_CONFIG_HOME", "the settings, in quaver/ under it (by default ~/.config)"},
      {"XDG_DATA_HOME", "downloaded and archived data, in quaver/ under it (by default ~/.local/share)"},
      {"XDG_STATE_HOME", "the log, in quaver/ under it (by default ~/.local/state)"},
  };
}

}  // namespace qv
