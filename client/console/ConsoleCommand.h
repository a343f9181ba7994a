#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::console {

// One line typed into the console: its verb and what follows. Words are
// separated by blanks; `rest` keeps the text after the verb's first word
// arguments as typed, for commands whose last argument is free text (chat).
struct ConsoleCommand {
  std::string verb;
  std::vector<std::string> words;  // after the verb
  // The text after the first `n` words (leading blanks dropped); "" when
  // there is none.
  std::string restAfter(std::size_t n) const;
  std::string line;  // after the verb, as typed
};

// Nothing for a blank line.
std::optional<ConsoleCommand> parseConsoleLine(std::string_view line);

// Whether the line carries a password ("login NAME PASSWORD", "enter ROOM
// PASSWORD"): such a line is kept out of the typed history.
bool carriesPassword(const ConsoleCommand& command);

// A whole decimal number (optional minus sign, at most 18 digits); nothing
// otherwise.
std::optional<long long> parseId(std::string_view text);

}  // namespace qv::console
