#pragma once

#include <memory>

// Result codes of the filter's load operations.
inline constexpr int kIllegalOk = 0;
inline constexpr int kIllegalNoMemory = -1;
inline constexpr int kIllegalBadWordFile = -4;

// Where a word file comes from. A downloaded copy that fails to load is
// deleted, so that the next download can put a good one in its place; the
// copy that ships with the application is never deleted, since nothing could
// restore it.
enum class EWordFileOrigin {
  kDownloaded,
  kBundled,
};

// The forbidden-word filter as callers hold it. It keeps two lists: the
// built-in words, tested against UTF-8 text, and the words of the word file,
// tested against GB18030 text. A text is a zero-terminated byte string and is
// never null. A word is found only where it starts and ends on whole
// characters of the text; ASCII letters match in either case, in tests and
// masks alike.
//
// Tests and masks may run on several threads at once, also while the word file
// is reloaded. LoadMemWords must finish before the first test.
class icheckillegal {
 public:
  virtual ~icheckillegal() = default;

  // Appends each non-empty word of `appWords[0 .. aiCount)` to the built-in
  // list (a second call appends the table again). kIllegalOk, or
  // kIllegalNoMemory with the list unchanged.
  virtual int LoadMemWords(const char* const* appWords, int aiCount) = 0;
  // Replaces the word-file list with the words of category 5 in the file at
  // the UTF-8 path `apPath`. kIllegalOk; kIllegalBadWordFile when the file is
  // missing, empty or malformed (a downloaded copy is then deleted);
  // kIllegalNoMemory. On failure the list keeps its previous words.
  virtual int LoadFileWords(const char* apPath, EWordFileOrigin aeOrigin) = 0;

  // True when no word of either list is found.
  virtual bool IsClean(const char* apText) const = 0;
  virtual bool IsCleanInFile(const char* apText) const = 0;
  virtual bool IsCleanInMem(const char* apText) const = 0;

  // Overwrite every occurrence of the lists' words with as many '*' bytes; the
  // text keeps its length. Each word works on the text as the words before it
  // left it. MaskWordsInMem returns the number of built-in words, the others 0.
  virtual int MaskWords(char* apText) const = 0;
  virtual int MaskWordsInFile(char* apText) const = 0;
  virtual int MaskWordsInMem(char* apText) const = 0;
};

// A filter with both lists empty, or null when it cannot be allocated.
std::unique_ptr<icheckillegal> CreateCheckIllegalWord();
