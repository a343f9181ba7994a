/*
 * Splits a typed console line into a verb, its blank-separated words and the raw text after the
 * verb. It also offers helpers built on the same blank rules: recovering free text after the first
 * n words, spotting lines that carry passwords, and reading whole decimal ids.
 */
#include "client/console/ConsoleCommand.h"

#include <charconv>

namespace qv::console {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// The first word of `text` (which starts at a non-blank) and what follows it.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  return {text.substr(0, end), text.substr(end)};
}

}  // namespace

// Skips n words with the same word rule as parsing, then trims both ends, so for the text "  bob
// hi there " after the verb, restAfter(1) gives "hi there".
std::string ConsoleCommand::restAfter(std::size_t n) const {
  std::string_view text = skipBlanks(line);
  for (std::size_t i = 0; i < n && !text.empty(); ++i) text = skipBlanks(firstWord(text).second);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<ConsoleCommand> parseConsoleLine(std::string_view line) {
  std::string_view text = skipBlanks(line);
  if (text.empty()) return std::nullopt;
  ConsoleCommand command;
  auto [verb, rest] = firstWord(text);
  command.verb = std::string(verb);
  command.line = std::string(rest);
  // Each pass starts at a non-blank character, so firstWord never returns an empty word.
  for (rest = skipBlanks(rest); !rest.empty(); rest = skipBlanks(rest)) {
    auto [word, after] = firstWord(rest);
    command.words.emplace_back(word);
    rest = after;
  }
  return command;
}

bool carriesPassword(const ConsoleCommand& command) {
  // Only the word count is checked, so "enter 12 x" counts even if x is not a password.
  return (command.verb == "login" || command.verb == "enter") && command.words.size() >= 2;
}

std::optional<long long> parseId(std::string_view text) {
  constexpr std::size_t kMaxDigits = 18;
  // A lone "-" leaves zero digits and is refused; 18 digits always fit in a long long, so
  // from_chars cannot overflow here.
  const std::size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
  if (digits == 0 || digits > kMaxDigits) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partial read such as "12ab" is refused because the parse must end exactly at the end of the
  // text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qv::console
