/*
 * Splits the compiled-in word text into lines once, on first call, and keeps each line that is not
 * empty and does not start with '#' as a word, without any trailing '\r'. It then hands out
 * pointers to those strings, which end in a zero. The table is a function-local static, so it is
 * built once and its pointers last until the process ends.
 */
#include "illegalword/BuiltinWords.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The word file's text, from the generated BuiltinWordsData.cpp.
extern const unsigned char kBuiltinWordsText[];
extern const std::size_t kBuiltinWordsTextSize;

namespace {

constexpr char kCommentMark = '#';

class CBuiltinTable {
 public:
  CBuiltinTable() {
    std::string_view text(reinterpret_cast<const char*>(kBuiltinWordsText), kBuiltinWordsTextSize);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // When no newline is left, the rest of the text is the last line and is consumed whole.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty() || line.front() == kCommentMark) continue;
      mWords.emplace_back(line);
    }
    // Pointers are taken only once mWords has stopped growing.
    for (const std::string& word : mWords) mPointers.push_back(word.c_str());
  }

  std::span<const char* const> Words() const { return mPointers; }

 private:
  std::vector<std::string> mWords;
  std::vector<const char*> mPointers;
};

}  // namespace

std::span<const char* const> BuiltinIllegalWords() {
  static const CBuiltinTable table;
  return table.Words();
}
