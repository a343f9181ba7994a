#include "client/platform/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

int CommandLine::refuse(const std::string& why) const {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", mDescription.program.c_str(), why.c_str(),
               mDescription.program.c_str());
  return 2;
}

int CommandLine::answer(const std::string& text) const {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", mDescription.program.c_str(),
               std::strerror(errno));
  return 1;
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
  // Help and version have short forms; the index of every other option is
  // its place in the description.
  constexpr int kHelp = 'h';
  constexpr int kVersion = 'V';
  constexpr int kFirstOption = 256;
  std::vector<option> table;
  for (std::size_t i = 0; i < mDescription.options.size(); ++i) {
    const Option& given = mDescription.options[i];
    table.push_back({given.name.c_str(), given.value.empty() ? no_argument : required_argument, nullptr,
                     kFirstOption + static_cast<int>(i)});
  }
  table.push_back({"help", no_argument, nullptr, kHelp});
  table.push_back({"version", no_argument, nullptr, kVersion});
  table.push_back({nullptr, 0, nullptr, 0});

  // "+": the first argument that is no option ends the options (and is
  // refused); ":": a missing value is told apart from an unknown option.
  // getopt says nothing itself.
  opterr = 0;
  optind = 0;
  for (;;) {
    // The argument getopt reads next (it moves on only once an argument is
    // read to its end).
    const int reading = std::max(optind, 1);
    const int found = getopt_long(argc, argv, "+:hV", table.data(), nullptr);
    if (found == -1) break;
    // What it failed on, as the user wrote it, without a value given with
    // "=": a word with one dash ("-platform") as a whole, not as its first
    // letter.
    const std::string argument = reading < argc ? argv[reading] : "";
    const std::string shown = argument.substr(0, argument.find('='));
    if (found == kHelp) return answer(helpText());
    if (found == kVersion) return answer(versionText());
    if (found == ':') {
      const std::string wants =
          optopt >= kFirstOption ? mDescription.options[static_cast<std::size_t>(optopt - kFirstOption)].value : "";
      return refuse("option '" + shown + "' needs a value" + (wants.empty() ? "" : " (" + wants + ")"));
    }
    if (found == '?') {
      if (optopt >= kFirstOption || optopt == kHelp || optopt == kVersion) {
        return refuse("option '" + shown + "' takes no value");
      }
      return refuse("unknown option '" + shown + "'");
    }
    const Option& given = mDescription.options[static_cast<std::size_t>(found - kFirstOption)];
    mGiven[given.name] = optarg != nullptr ? optarg : "";
  }
  if (optind < argc) return refuse("unexpected argument '" + std::string(argv[optind]) + "'");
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
  if (!mDescription.moreOptions.empty()) text += "\n" + column("", mDescription.moreOptions, 2);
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
